// The physic material: its library material and values, anisotropy, the manager's default
// material and scene material 0, private copies, the registry, scene re-creation, its stored
// form and what friction and bounce do to bodies.
#include "PhysicsFixture.h"

#include "core/ManagerContext.h"
#include "physics/BoxCollider.h"
#include "physics/PhysicMaterial.h"
#include "serialize/TransferUtility.h"
#include "support/StoredObject.h"

#include <sdk/px/Physics.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {
// Produce gives a bare object, and Reset then puts in the default values the tests count on. There
// is no AwakeFromLoad here, yet the tests find a library material straight afterwards. The caller
// owns the result, which is why tests go through Make.
PhysicMaterial& NewMaterial(const char* name = "Mat") {
    PhysicMaterial* m = static_cast<PhysicMaterial*>(Object::Produce(PhysicMaterial::GetClassIDStatic()));
    m->Reset();
    m->SetName(name);
    return *m;
}

// Looks the material up on each call. RecreateScene can replace the scene together with its
// materials, so a reference kept across that call would dangle.
px::Material& SceneMaterial0() { return *GetDynamicsScene()->getMaterialFromIndex(0); }
} // namespace

class PhysicMaterialTest : public PhysicsTest {
protected:
    // The materials go first, while the manager is still in its slot; the base class then empties
    // the slot and destroys the manager. A test that destroys a material itself must take the
    // pointer out of the list, or it would be destroyed a second time here.
    void TearDown() override {
        for (PhysicMaterial* m : materials)
            DestroyObject(m);
        materials.clear();
        PhysicsTest::TearDown();
    }
    // The reference is to the object and not to the vector's slot, so it stays valid when a later
    // Make grows the list.
    PhysicMaterial& Make(const char* name = "Mat") {
        materials.push_back(&NewMaterial(name));
        return *materials.back();
    }
    // Owning pointers. Tests add the copies they get from GetInstantiatedMaterial by hand, so that
    // TearDown destroys those too.
    std::vector<PhysicMaterial*> materials;
};

TEST_F(PhysicMaterialTest, OwnsALibraryMaterialWithTheResetValues) {
    PhysicMaterial& m = Make();
    ASSERT_NE(m.GetLibraryMaterial(), nullptr);
    EXPECT_GT(m.GetMaterialIndex(), 2) << "0 is the default, 1 and 2 belong to the scene";
    // The index and the pointer have to name the same material, because shapes refer to a material
    // by its 16-bit index and not by pointer.
    EXPECT_EQ(GetDynamicsScene()->getMaterialFromIndex(static_cast<px::u16>(m.GetMaterialIndex())),
              m.GetLibraryMaterial());
    EXPECT_FLOAT_EQ(m.GetDynamicFriction(), 0.4f);
    EXPECT_FLOAT_EQ(m.GetStaticFriction(), 0.4f);
    EXPECT_FLOAT_EQ(m.GetBouncyness(), 0.0f);
    EXPECT_EQ(m.GetFrictionCombine(), 0);
    EXPECT_EQ(m.GetBounceCombine(), 0);
    EXPECT_FLOAT_EQ(m.GetDynamicFriction2(), 0.0f);
    EXPECT_FLOAT_EQ(m.GetStaticFriction2(), 0.0f);
    EXPECT_EQ(m.GetFrictionDirection2(), Vector3f(0, 0, 0));
    EXPECT_TRUE(physics->GetRegisteredMaterials().count(PPtr<PhysicMaterial>(&m)));

    // Destroying it frees its library material.
    const px::u16 index = static_cast<px::u16>(m.GetMaterialIndex());
    // The index is read beforehand because m dangles from here on. Clearing the list, which held
    // just this one material, keeps TearDown from destroying it again.
    DestroyObject(&m);
    materials.clear();
    EXPECT_EQ(GetDynamicsScene()->getMaterialFromIndex(index), nullptr);

    // Without a manager in slot 10 there is no registration, and nothing else changes.
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
    // The slot is empty just while Make runs, since that is when a material registers itself. It
    // is filled again at once, so the rest of the test and TearDown see the usual world.
    PhysicMaterial& loose = Make();
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, physics);
    EXPECT_FALSE(physics->GetRegisteredMaterials().count(PPtr<PhysicMaterial>(&loose)));
    EXPECT_NE(loose.GetLibraryMaterial(), nullptr);
}

// The component keeps the direction as given, while the library gets it normalised: (0, 3, 4) has
// length 5 and becomes (0, 0.6, 0.8). At length 0.05 the library gets neither the flag nor a
// direction, and at exactly 0.1 it gets both.
TEST_F(PhysicMaterialTest, AnisotropyStartsAtADirectionOfLengthOneTenth) {
    const struct {
        Vector3f direction;
        bool anisotropic;
        px::Vec3 library;
    } cases[] = {
        {Vector3f(0.05f, 0, 0), false, px::Vec3(0, 0, 0)},
        {Vector3f(0, 0.1f, 0), true, px::Vec3(0, 1, 0)},
        {Vector3f(0, 3, 4), true, px::Vec3(0, 0.6f, 0.8f)},
        {Vector3f(0, 0, 0), false, px::Vec3(0, 0, 0)},
    };
    PhysicMaterial& m = Make();
    // One material runs through the cases in turn. The closing zero vector therefore follows an
    // anisotropic direction and shows that the flag and the library's direction are cleared again,
    // not just left unset.
    for (const auto& c : cases) {
        m.SetFrictionDirection2(c.direction);
        EXPECT_EQ(m.GetFrictionDirection2(), c.direction) << "kept as given";
        px::Material& library = *m.GetLibraryMaterial();
        EXPECT_EQ((library.getFlags() & px::kMaterialAnisotropic) != 0, c.anisotropic) << c.direction.y;
        EXPECT_NEAR(library.getDirOfAnisotropy().x, c.library.x, 1e-6f);
        EXPECT_NEAR(library.getDirOfAnisotropy().y, c.library.y, 1e-6f);
        EXPECT_NEAR(library.getDirOfAnisotropy().z, c.library.z, 1e-6f);
    }
}

TEST_F(PhysicMaterialTest, SceneMaterialZeroFollowsTheDefaultMaterial) {
    EXPECT_FLOAT_EQ(SceneMaterial0().getDynamicFriction(), 0.6f) << "built-in values without one";
    EXPECT_FLOAT_EQ(SceneMaterial0().getStaticFriction(), 0.6f);

    PhysicMaterial& m = Make();
    // An edit to a material that is not the default must stay out of the scene's material 0, which
    // keeps its built-in 0.6.
    m.SetDynamicFriction(0.2f);
    EXPECT_FLOAT_EQ(SceneMaterial0().getDynamicFriction(), 0.6f) << "not the default yet";
    physics->SetDefaultMaterial(PPtr<PhysicMaterial>(&m));
    EXPECT_EQ(physics->GetCachedDefaultMaterial(), &m);
    EXPECT_FLOAT_EQ(SceneMaterial0().getDynamicFriction(), 0.2f);
    // 0.4 comes from Reset and was not set in this test, so becoming the default carries over
    // untouched values as well as the edited one.
    EXPECT_FLOAT_EQ(SceneMaterial0().getStaticFriction(), 0.4f);

    // Every setter of the default material reaches material 0 at once.
    const std::function<void()> edits[] = {
        [&] { m.SetDynamicFriction(0.11f); }, [&] { m.SetStaticFriction(0.12f); },
        [&] { m.SetBouncyness(0.13f); },      [&] { m.SetFrictionCombine(2); },
        [&] { m.SetBounceCombine(3); },       [&] { m.SetDynamicFriction2(0.14f); },
        [&] { m.SetStaticFriction2(0.15f); }, [&] { m.SetFrictionDirection2(Vector3f(0, 0, 2)); },
    };
    // The comparison runs after each single edit and not once at the end. A setter that failed to
    // pass its value on would otherwise be hidden by a later one that copies the whole
    // description.
    for (const auto& edit : edits) {
        edit();
        px::MaterialDesc mine, zero;
        m.GetLibraryMaterial()->saveToDesc(mine);
        SceneMaterial0().saveToDesc(zero);
        // Compared exactly, without a tolerance: both descriptions should hold the same float,
        // copied and not recomputed.
        EXPECT_EQ(zero.dynamicFriction, mine.dynamicFriction);
        EXPECT_EQ(zero.staticFriction, mine.staticFriction);
        EXPECT_EQ(zero.restitution, mine.restitution);
        EXPECT_EQ(zero.frictionCombineMode, mine.frictionCombineMode);
        EXPECT_EQ(zero.restitutionCombineMode, mine.restitutionCombineMode);
        EXPECT_EQ(zero.dynamicFrictionV, mine.dynamicFrictionV);
        EXPECT_EQ(zero.staticFrictionV, mine.staticFrictionV);
        EXPECT_EQ(zero.flags, mine.flags);
    }
    // The last edit set the direction (0, 0, 2), which is long enough to turn anisotropy on. This
    // makes sure that the flags compared above were not simply zero on both sides.
    EXPECT_EQ(SceneMaterial0().getFlags() & px::kMaterialAnisotropic, px::u32(px::kMaterialAnisotropic));

    // Without a default again, the built-in values come back.
    physics->SetDefaultMaterial(PPtr<PhysicMaterial>());
    // With the default cleared, the manager no longer refers to m when TearDown destroys it.
    EXPECT_EQ(physics->GetCachedDefaultMaterial(), nullptr);
    EXPECT_FLOAT_EQ(SceneMaterial0().getDynamicFriction(), 0.6f);
}

TEST_F(PhysicMaterialTest, AnOwnerGetsOneCopyAndNullGivesADefaultOne) {
    PhysicMaterial& source = Make("Ice");
    source.SetDynamicFriction(0.05f);
    source.SetBounceCombine(1);
    // A length of 0.5 tells the two forms apart later: the copy must report 0.5 as given, while
    // its library material must hold the unit vector with z = 1.
    source.SetFrictionDirection2(Vector3f(0, 0, 0.5f));
    Kelvo::GameObject& owner = MakeObject(Vector3f(0, 0, 0));

    PhysicMaterial* copy = PhysicMaterial::GetInstantiatedMaterial(&source, &owner);
    ASSERT_NE(copy, nullptr);
    // The copy is a separate object that the test has to destroy, so it joins the list as soon as
    // it is known not to be null.
    materials.push_back(copy);
    EXPECT_NE(copy, &source);
    EXPECT_EQ(copy->GetName(), "Ice (Instance)");
    EXPECT_NE(copy->GetMaterialIndex(), source.GetMaterialIndex());
    EXPECT_FLOAT_EQ(copy->GetDynamicFriction(), 0.05f);
    EXPECT_EQ(copy->GetBounceCombine(), 1);
    EXPECT_EQ(copy->GetFrictionDirection2(), Vector3f(0, 0, 0.5f));
    EXPECT_NEAR(copy->GetLibraryMaterial()->getDirOfAnisotropy().z, 1.0f, 1e-6f) << "woken";
    // Asking again with the copy itself returns the same pointer, because it already belongs to
    // this owner. Without that rule each access would pile up another instance.
    EXPECT_EQ(PhysicMaterial::GetInstantiatedMaterial(copy, &owner), copy) << "the second request";

    // A null source is valid input: the owner gets a new material with the Reset values, under the
    // name Default.
    PhysicMaterial* fresh = PhysicMaterial::GetInstantiatedMaterial(nullptr, &owner);
    ASSERT_NE(fresh, nullptr);
    materials.push_back(fresh);
    EXPECT_EQ(fresh->GetName(), "Default (Instance)");
    EXPECT_FLOAT_EQ(fresh->GetDynamicFriction(), 0.4f);
    EXPECT_FLOAT_EQ(fresh->GetStaticFriction(), 0.4f);
}

TEST_F(PhysicMaterialTest, TheRegistryDropsMaterialsThatAreGoneAfterALevelLoad) {
    PhysicMaterial& kept = Make();
    PhysicMaterial& gone = Make();
    // Taken while the object is alive. The reference can still be looked up in the registry after
    // the destruction, when the pointer itself must not be used.
    const PPtr<PhysicMaterial> goneRef(&gone);
    // The fixture makes a new manager for each test, so the two materials made here are the whole
    // registry.
    EXPECT_EQ(physics->GetRegisteredMaterials().size(), 2u);
    DestroyObject(&gone);
    // Removes the right entry because gone was made last.
    materials.pop_back();
    EXPECT_TRUE(physics->GetRegisteredMaterials().count(goneRef)) << "until the level load";
    // Stands in for a level load; it is this call, and not the destruction, that sweeps the
    // registry.
    physics->AwakeFromLoad(false);
    EXPECT_FALSE(physics->GetRegisteredMaterials().count(goneRef));
    EXPECT_TRUE(physics->GetRegisteredMaterials().count(PPtr<PhysicMaterial>(&kept)));
}

// The new scene must get a library material for each registered material, with the values carried
// over. No actor may exist before RecreateScene, since a scene that still has one is kept, so the
// box collider is made afterwards.
TEST_F(PhysicMaterialTest, RecreatingTheSceneKeepsEveryMaterialsValues) {
    PhysicMaterial& a = Make("A");
    PhysicMaterial& b = Make("B");
    a.SetBouncyness(0.7f);
    a.SetFrictionCombine(3);
    b.SetStaticFriction(0.9f);
    b.SetFrictionDirection2(Vector3f(2, 0, 0));
    physics->SetDefaultMaterial(PPtr<PhysicMaterial>(&b));
    px::Material* oldA = a.GetLibraryMaterial();
    // Compared after the re-creation: an equal count means the old scene was released and not left
    // beside the new one.
    const px::u32 scenes = GetDynamicsSDK()->getNbScenes();
    // A scene property only the old scene has: gone with it.
    GetDynamicsScene()->setGroupCollisionFlag(7, 8, false);

    physics->RecreateScene();
    ASSERT_NE(GetDynamicsScene(), nullptr);
    // A changed pair flag marks the old scene. Comparing scene pointers would not do, because the
    // new scene may be allocated at the address of the old one.
    EXPECT_TRUE(GetDynamicsScene()->getGroupCollisionFlag(7, 8)) << "a new scene";
    EXPECT_EQ(GetDynamicsSDK()->getNbScenes(), scenes);
    for (PhysicMaterial* m : {&a, &b}) {
        ASSERT_NE(m->GetLibraryMaterial(), nullptr);
        // Guards against a material that still holds a pointer into the released scene.
        EXPECT_EQ(&m->GetLibraryMaterial()->getScene(), GetDynamicsScene());
        EXPECT_EQ(GetDynamicsScene()->getMaterialFromIndex(static_cast<px::u16>(m->GetMaterialIndex())),
                  m->GetLibraryMaterial());
    }
    (void)oldA;
    EXPECT_NE(a.GetMaterialIndex(), b.GetMaterialIndex());
    EXPECT_FLOAT_EQ(a.GetBouncyness(), 0.7f);
    EXPECT_EQ(a.GetFrictionCombine(), 3);
    EXPECT_FLOAT_EQ(b.GetStaticFriction(), 0.9f);
    EXPECT_TRUE(b.GetLibraryMaterial()->getFlags() & px::kMaterialAnisotropic) << "woken again";
    EXPECT_FLOAT_EQ(SceneMaterial0().getStaticFriction(), 0.9f) << "the new scene's material 0 too";
    // A shape made afterwards takes the new index.
    BoxCollider& box = AddCollider<BoxCollider>(MakeObject(Vector3f(0, 0, 0)));
    box.SetMaterial(PPtr<PhysicMaterial>(&a));
    EXPECT_EQ(box.GetShape()->getMaterial(), a.GetMaterialIndex());
    // Create builds the shape anew, and the index must come from the material again and not fall
    // back to 0.
    box.Create();
    EXPECT_EQ(box.GetShape()->getMaterial(), a.GetMaterialIndex());
    physics->SetDefaultMaterial(PPtr<PhysicMaterial>());
}

TEST_F(PhysicMaterialTest, TheStoredFormRoundTripsAndKeepsUnknownCombineCodes) {
    PhysicMaterial& source = Make("Rubber");
    source.SetDynamicFriction(0.8f);
    source.SetStaticFriction(0.9f);
    source.SetBouncyness(0.6f);
    source.SetFrictionCombine(7); // not a code the library knows: kept as is
    source.SetBounceCombine(3);
    source.SetDynamicFriction2(0.3f);
    source.SetStaticFriction2(0.35f);
    source.SetFrictionDirection2(Vector3f(0, 0.5f, 0));
    testsupport::StoredObject stored = testsupport::StoreObject(source);
    std::vector<std::string> names;
    // The order of the names matters as well as the names themselves, since the streamed form is
    // read by position.
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "dynamicFriction", "staticFriction", "bouncyness",
                                               "frictionCombine", "bounceCombine", "frictionDirection2",
                                               "dynamicFriction2", "staticFriction2"}));

    // Two ways back in: the first reads the bytes in sequence, the second matches the fields by
    // name through the stored tree.
    const std::function<bool(PhysicMaterial&)> readers[] = {
        [&](PhysicMaterial& m) { return ReadObjectFromVector(&m, stored.bytes, 0); },
        [&](PhysicMaterial& m) { return testsupport::ReadStoredTolerant(stored, m); },
    };
    for (const auto& read : readers) {
        PhysicMaterial& m = Make();
        ASSERT_TRUE(read(m));
        // Reading fills in the component's values; the wake-up call afterwards belongs to loading,
        // and the anisotropy flag in the library is checked after it.
        m.AwakeFromLoad(true);
        EXPECT_EQ(m.GetName(), "Rubber");
        EXPECT_FLOAT_EQ(m.GetDynamicFriction(), 0.8f);
        EXPECT_FLOAT_EQ(m.GetStaticFriction(), 0.9f);
        EXPECT_FLOAT_EQ(m.GetBouncyness(), 0.6f);
        EXPECT_EQ(m.GetFrictionCombine(), 7);
        EXPECT_EQ(m.GetBounceCombine(), 3);
        EXPECT_FLOAT_EQ(m.GetDynamicFriction2(), 0.3f);
        EXPECT_FLOAT_EQ(m.GetStaticFriction2(), 0.35f);
        EXPECT_EQ(m.GetFrictionDirection2(), Vector3f(0, 0.5f, 0));
        EXPECT_TRUE(m.GetLibraryMaterial()->getFlags() & px::kMaterialAnisotropic);
    }
    // An unknown code combines as average.
    EXPECT_FLOAT_EQ(px::CombineMaterialValues(1.0f, static_cast<px::CombineMode>(7), 0.0f, px::kCombineMax), 0.5f);

    // A field the file lacks keeps the current value.
    for (TypeTree& child : stored.tree.m_Children)
        if (child.m_Name == "bouncyness")
            child.m_Name = "m_Unknown";
    PhysicMaterial& partial = Make();
    // 0.25 differs both from the stored 0.6 and from the Reset value 0, so the check can tell a
    // kept value from a read one and from a default.
    partial.SetBouncyness(0.25f);
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, partial));
    EXPECT_FLOAT_EQ(partial.GetBouncyness(), 0.25f);
    EXPECT_FLOAT_EQ(partial.GetDynamicFriction(), 0.8f);
}

// ---- Effects, on bare library shapes that carry the material's index ----

namespace {
// An actor description without a body gives an immovable actor. The description holds a pointer to
// the local box, which therefore has to live until createActor returns. The caller must release
// the actor, because the fixture's TearDown insists on an empty scene.
px::Actor& StaticBox(const px::Vec3& half, const px::Pose& pose, int material) {
    px::BoxShapeDesc box;
    box.dimensions = half;
    box.materialIndex = static_cast<px::u16>(material);
    px::ActorDesc desc;
    desc.globalPose = pose;
    desc.shapes.push_back(&box);
    return *GetDynamicsScene()->createActor(desc);
}
px::Shape& Attach(Rigidbody& body, const px::ShapeDesc& shape) {
    px::Shape* s = body.GetActor()->createShape(shape);
    // The body had no shape when it was made, so its mass properties are worked out again here:
    // density 0 leaves the total mass of 1 to decide, and the inertia follows from the shape.
    body.GetActor()->updateMassFromShapes(0.0f, 1.0f);
    return *s;
}
} // namespace

TEST_F(PhysicMaterialTest, LowFrictionLetsABoxSlideFurther) {
    float distances[2];
    const float frictions[2] = {0.6f, 0.02f};
    for (int i = 0; i < 2; ++i) {
        PhysicMaterial& m = Make();
        m.SetDynamicFriction(frictions[i]);
        m.SetStaticFriction(frictions[i]);
        m.SetFrictionCombine(px::kCombineMin);
        // The floor's centre at -0.5 with a half height of 0.5 puts its top at y = 0. The box,
        // centred at 0.5, starts in contact and slides without falling first.
        px::Actor& floor = StaticBox(px::Vec3(50, 0.5f, 50), px::Pose(px::Vec3(0, -0.5f, 0), px::Quat()), m.GetMaterialIndex());
        Rigidbody& body = MakeBody(Vector3f(0, 0.5f, 0));
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
        box.materialIndex = static_cast<px::u16>(m.GetMaterialIndex());
        Attach(body, box);
        body.SetVelocity(Vector3f(5, 0, 0));
        for (int step = 1; step <= 60; ++step)
            Frame(step * 0.02);
        distances[i] = body.GetPosition().x;
        GetDynamicsScene()->releaseActor(floor);
        // The body must go before the next pass puts another in the same place. The list is
        // emptied with it, so that TearDown does not destroy the object twice.
        DestroyObject(&body.GetGameObject());
        objects.clear();
        // The next pass asks for frames from 0.02 s again, so the clock has to go back with it.
        time->ResetTime();
    }
    EXPECT_GT(distances[1], distances[0] + 1.0f) << distances[0] << " " << distances[1];
}

TEST_F(PhysicMaterialTest, BounceCombineDecidesHowHighASphereRebounds) {
    // Restitution 0.9 on the sphere against a floor of restitution 0: maximum (3) rebounds,
    // average (0) rebounds less.
    PhysicMaterial& floorMaterial = Make("Floor");
    // With 0 on the floor, the average is (0.9 + 0) / 2 = 0.45 and the maximum is 0.9. Rebound
    // height goes with the square, so the 2 m drop gives about 0.4 m against 1.6 m.
    floorMaterial.SetBouncyness(0.0f);
    float peaks[2];
    const int combines[2] = {3, 0};
    for (int i = 0; i < 2; ++i) {
        PhysicMaterial& m = Make("Bouncy");
        m.SetBouncyness(0.9f);
        m.SetBounceCombine(combines[i]);
        px::Actor& floor = StaticBox(px::Vec3(10, 0.5f, 10), px::Pose(px::Vec3(0, -0.5f, 0), px::Quat()),
                                     floorMaterial.GetMaterialIndex());
        // The sphere's lowest point is at 2.5 - 0.5 = 2, hence the 2 m drop. At rest on the floor
        // its centre would be at 0.5, which is included in the peaks.
        Rigidbody& body = MakeBody(Vector3f(0, 2.5f, 0));
        px::SphereShapeDesc sphere;
        sphere.radius = 0.5f;
        sphere.materialIndex = static_cast<px::u16>(m.GetMaterialIndex());
        Attach(body, sphere);
        bool landed = false;
        float peak = 0.0f;
        for (int step = 1; step <= 120; ++step) {
            Frame(step * 0.02);
            const float y = body.GetPosition().y;
            // Heights count only once the sphere moves upwards, otherwise the starting height of
            // 2.5 would be taken for the peak. A sphere that does not rebound leaves the peak at
            // 0.
            if (!landed && body.GetVelocity().y > 0.5f)
                landed = true;
            if (landed)
                peak = std::max(peak, y);
        }
        peaks[i] = peak;
        GetDynamicsScene()->releaseActor(floor);
        DestroyObject(&body.GetGameObject());
        objects.clear();
        time->ResetTime();
    }
    // The expected peak is about 0.5 + 2 x 0.81 = 2.1, so 1.5 leaves room for the losses of
    // stepping.
    EXPECT_GT(peaks[0], 1.5f) << "most of the 2 m drop comes back";
    EXPECT_LT(peaks[1], peaks[0] - 0.5f) << peaks[0] << " " << peaks[1];
}
