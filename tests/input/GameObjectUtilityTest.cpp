/*
 * Tests how components are added to game objects, removed and looked up, and how primitives,
 * bounds and tags build on that. Objects come from NewObject, CreateGameObject or CreatePrimitive,
 * and Owned destroys them when the test ends. FakeMeshSupport and FakeScripts stand in for the
 * mesh and script services. They are installed through global setters that keep a pointer, so a
 * test has to set null again before its fake goes out of scope. In the script tests the
 * ScriptComponents fixture does this, and the engine asks the fake for classes, requirements and
 * script states.
 */
#include "camera/Camera.h"
#include "camera/Light.h"
#include "core/Behaviour.h"
#include "core/GameObjectUtility.h"
#include "core/Tags.h"
#include "core/Transform.h"
#include "core/math/AABB.h"
#include "mesh/MeshRenderer.h"
#include "physics/BoxCollider.h"
#include "physics/CapsuleCollider.h"
#include "physics/FixedJoint.h"
#include "physics/HingeJoint.h"
#include "physics/Joint.h"
#include "physics/MeshCollider.h"
#include "physics/Rigidbody.h"
#include "physics/SphereCollider.h"
#include "physics/SpringJoint.h"
#include "scripting/MonoBehaviour.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Kelvo::Component;
using Kelvo::FixedJoint;
using Kelvo::GameObject;
using Kelvo::HingeJoint;
using Kelvo::SpringJoint;

namespace {

// Destroys a game object and its components at the end of a test.
struct Owned {
    explicit Owned(GameObject* g) : go(g) {}
    // One Owned stands for one object: a copy would destroy it a second time. NewObject therefore
    // returns its result directly.
    ~Owned() { DestroyObject(go); }
    GameObject* operator->() const { return go; }
    GameObject& operator*() const { return *go; }
    // Public, because tests compare the raw pointer with what the engine returns.
    GameObject* go;
};

// The null ends the list of component names that CreateGameObject takes. With no names the object
// starts without components, not even a Transform.
Owned NewObject(const char* name) { return Owned(&CreateGameObject(name, nullptr)); }

// Lists the names by index, so a comparison checks the order in which components joined as well as
// which ones are there.
std::vector<std::string> ClassNames(GameObject& go) {
    std::vector<std::string> names;
    for (int i = 0; i < go.GetComponentCount(); ++i)
        names.push_back(Object::ClassIDToString(go.GetComponentClassIDAtIndex(i)));
    return names;
}
typedef std::vector<std::string> Names;

TEST(ComponentRequirements, TablesFollowTheClassHierarchy) {
    const int transform = Transform::GetClassIDStatic();
    EXPECT_EQ(FindRequiredComponentsForComponent(Camera::GetClassIDStatic()), std::vector<SInt32>{transform});
    // Declared for the abstract base, applied to the derived classes.
    EXPECT_EQ(FindRequiredComponentsForComponent(HingeJoint::GetClassIDStatic()),
              std::vector<SInt32>{Rigidbody::GetClassIDStatic()});
    EXPECT_EQ(FindRequiredComponentsForComponent(MeshRenderer::GetClassIDStatic()),
              std::vector<SInt32>{transform});
    EXPECT_EQ(FindRequiredComponentsForComponent(BoxCollider::GetClassIDStatic()),
              std::vector<SInt32>{transform});
    // A class without requirements and class IDs that no class has both give an empty list.
    EXPECT_TRUE(FindRequiredComponentsForComponent(transform).empty());
    EXPECT_TRUE(FindRequiredComponentsForComponent(-1).empty());
    EXPECT_TRUE(FindRequiredComponentsForComponent(INT_MAX).empty());

    // The permission belongs to the single class: HingeJoint and FixedJoint have it, while
    // SpringJoint and their common base Joint do not. An unknown ID gives false.
    const struct {
        int classID;
        bool multiple;
    } multiple[] = {{HingeJoint::GetClassIDStatic(), true}, {FixedJoint::GetClassIDStatic(), true},
                    {SpringJoint::GetClassIDStatic(), false}, {Kelvo::Joint::GetClassIDStatic(), false},
                    {MonoBehaviour::GetClassIDStatic(), true}, {Rigidbody::GetClassIDStatic(), false},
                    {transform, false}, {-5, false}};
    for (const auto& m : multiple)
        EXPECT_EQ(DoesComponentAllowMultipleInclusion(m.classID), m.multiple) << m.classID;
}

TEST(AddComponent, RequirementsFirstAndOneOfAKind) {
    Owned go = NewObject("Box");
    // A marker text, to show whether a call wrote to the string at all.
    std::string error = "untouched";
    Component* box = AddComponent(*go, BoxCollider::GetClassIDStatic(), nullptr, &error);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(error, "untouched"); // success writes nothing
    // The collider requires a Transform, which joins first and so has index 0.
    EXPECT_EQ(ClassNames(*go), (Names{"Transform", "BoxCollider"}));
    EXPECT_EQ(&box->GetGameObject(), go.go);
    // Reset when it joined: without a renderer or mesh, the default box.
    EXPECT_EQ(static_cast<BoxCollider*>(box)->GetSize(), Vector3f(1, 1, 1));
    EXPECT_EQ(static_cast<BoxCollider*>(box)->GetCenter(), Vector3f(0, 0, 0));
    EXPECT_EQ(AddComponent(*go, BoxCollider::GetClassIDStatic(), nullptr, &error), nullptr);
    // The message names both the class and the game object, here Box.
    EXPECT_EQ(error, "Can't add component 'BoxCollider' to Box because such a component is already "
                     "added to the game object!");
    // A mesh collider is a collider too, but the test is on the class added.
    EXPECT_NE(AddComponent(*go, MeshCollider::GetClassIDStatic(), nullptr, &error), nullptr);

    // The first hinge brings a Rigidbody with it and the second finds that one in place, so the
    // list below has two hinges but one body.
    EXPECT_NE(AddComponent(*go, HingeJoint::GetClassIDStatic(), nullptr, &error), nullptr);
    EXPECT_NE(AddComponent(*go, HingeJoint::GetClassIDStatic(), nullptr, &error), nullptr);
    EXPECT_NE(AddComponent(*go, SpringJoint::GetClassIDStatic(), nullptr, &error), nullptr);
    // The error pointer may be null on a refusal too; the null result then is the sole sign.
    EXPECT_EQ(AddComponent(*go, SpringJoint::GetClassIDStatic(), nullptr, nullptr), nullptr);
    EXPECT_EQ(ClassNames(*go), (Names{"Transform", "BoxCollider", "MeshCollider", "Rigidbody",
                                      "HingeJoint", "HingeJoint", "SpringJoint"}));
}

TEST(AddComponent, RequiredChainIsAddedInOrder) {
    Owned go = NewObject("Door");
    ASSERT_NE(AddComponent(*go, HingeJoint::GetClassIDStatic(), nullptr, nullptr), nullptr);
    // The hinge requires a Rigidbody, which in turn requires a Transform. Requirements are met
    // from the deepest up, so the class asked for comes last.
    EXPECT_EQ(ClassNames(*go), (Names{"Transform", "Rigidbody", "HingeJoint"}));
}

TEST(AddComponent, Refusals) {
    Owned go = NewObject("Thing");
    // GameObject and TimeManager are real classes, so the message can name them. For an ID without
    // a class the name stays empty.
    const struct {
        int classID;
        const char* message;
    } byID[] = {
        {1, "Can't add component because 'GameObject' is not derived from Component."},
        {5, "Can't add component because 'TimeManager' is not derived from Component."},
        // Class IDs from scripts that no class has.
        {-1, "Can't add component because '' is not derived from Component."},
        {9999, "Can't add component because '' is not derived from Component."},
        {INT_MAX, "Can't add component because '' is not derived from Component."},
        {INT_MIN, "Can't add component because '' is not derived from Component."},
    };
    for (const auto& c : byID) {
        std::string error;
        EXPECT_EQ(AddComponent(*go, c.classID, nullptr, &error), nullptr);
        EXPECT_EQ(error, c.message);
        // The same refusal again without a string to write to.
        EXPECT_EQ(AddComponent(*go, c.classID, nullptr, nullptr), nullptr);
    }
    // The prefix KelvoEngine. is taken off before the lookup, so the message says just Nothing.
    // Case counts: kelvoengine.Light keeps its prefix and is not found, and neither is light.
    const struct {
        const char* name;
        const char* message;
    } byName[] = {
        {"Nothing", "Can't add component because class 'Nothing' doesn't exist!"},
        {"KelvoEngine.Nothing", "Can't add component because class 'Nothing' doesn't exist!"},
        {"kelvoengine.Light", "Can't add component because class 'kelvoengine.Light' doesn't exist!"},
        {"light", "Can't add component because class 'light' doesn't exist!"},
        {"", "Can't add component because class '' doesn't exist!"},
        {"GameObject", "Can't add component because 'GameObject' is not derived from Component."},
        {"KelvoEngine.TimeManager", "Can't add component because 'TimeManager' is not derived from Component."},
    };
    for (const auto& c : byName) {
        std::string error;
        EXPECT_EQ(AddComponent(*go, c.name, &error), nullptr);
        EXPECT_EQ(error, c.message);
    }
    // A refusal for the class itself comes before any requirement is added, so the object is still
    // empty.
    EXPECT_EQ(go->GetComponentCount(), 0);

    // An abstract class cannot be produced; its requirements stay.
    std::string error;
    EXPECT_EQ(AddComponent(*go, Collider::GetClassIDStatic(), nullptr, &error), nullptr);
    EXPECT_EQ(error, "Can't add component because the component 'Collider' can't be produced.");
    EXPECT_EQ(ClassNames(*go), (Names{"Transform"}));
    // A script component needs a script.
    EXPECT_EQ(AddComponent(*go, MonoBehaviour::GetClassIDStatic(), nullptr, &error), nullptr);
    EXPECT_EQ(error, "Can't add script behaviour because the script couldn't be found.");
}

TEST(AddComponent, ByEngineName) {
    Owned go = NewObject("Lamp");
    // The class name works with the engine prefix, as here, and without it, as for the camera
    // below.
    Component* light = AddComponent(*go, "KelvoEngine.Light", nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetClassID(), Light::GetClassIDStatic());
    EXPECT_NE(AddComponent(*go, "Camera", nullptr), nullptr);
    EXPECT_EQ(ClassNames(*go), (Names{"Transform", "Light", "Camera"}));
    // A null name is refused with a null result, with no string to report to.
    EXPECT_EQ(AddComponent(*go, static_cast<const char*>(nullptr), nullptr), nullptr);
}

TEST(RemoveComponent, DependentsKeepTheirRequirements) {
    Owned go = NewObject("Rig");
    Component* body = AddComponent(*go, Rigidbody::GetClassIDStatic(), nullptr, nullptr);
    Component* joint = AddComponent(*go, FixedJoint::GetClassIDStatic(), nullptr, nullptr);
    std::string error;
    // The joint requires the body, so the body has to stay as long as the joint does.
    EXPECT_FALSE(RemoveComponent(*body, &error));
    EXPECT_EQ(error, "Can't remove Rigidbody because FixedJoint depend on it!");
    EXPECT_FALSE(RemoveComponent(*body, nullptr)); // the reason is optional
    // A refused removal leaves the component attached to its object.
    EXPECT_EQ(body->GetGameObjectPtr(), go.go);

    Component* transform = go->QueryComponent<Transform>();
    ASSERT_NE(AddComponent(*go, Camera::GetClassIDStatic(), nullptr, nullptr), nullptr);
    ASSERT_NE(AddComponent(*go, Light::GetClassIDStatic(), nullptr, nullptr), nullptr);
    EXPECT_FALSE(RemoveComponent(*transform, &error));
    // Dependents are named in component order, separated by commas. FixedJoint is absent because
    // what it requires directly is the Rigidbody, not the Transform.
    EXPECT_EQ(error, "Can't remove Transform because Rigidbody, Camera, Light depend on it!");

    EXPECT_TRUE(RemoveComponent(*joint, &error));
    // Unlike AddComponent, a successful removal empties the string, which still held the refusal
    // from above.
    EXPECT_EQ(error, "");
    // Removal detaches the component but does not destroy it; the pointer stays usable and the
    // caller now owns it.
    EXPECT_EQ(joint->GetGameObjectPtr(), nullptr);
    EXPECT_TRUE(RemoveComponent(*body, nullptr));
    // Without a game object there is nothing to depend on it.
    EXPECT_TRUE(RemoveComponent(*joint, nullptr));
    // Both were detached, so destroying the game object would no longer reach them.
    DestroyObject(joint);
    DestroyObject(body);
    EXPECT_EQ(ClassNames(*go), (Names{"Transform", "Camera", "Light"}));
}

TEST(GameObjects, CreateGameObjectLogsWhatItCannotAdd) {
    // Set up before the object is created, because the messages are logged during that call.
    testsupport::LogCapture log;
    // An entry that cannot be added is logged and skipped, and the rest of the list still goes in:
    // Light follows the unknown name, and the second Rigidbody is refused as a duplicate.
    Owned go(&CreateGameObject("Player", "Rigidbody", "Nothing", "Light", "Rigidbody", nullptr));
    EXPECT_EQ(go->GetName(), "Player");
    EXPECT_EQ(ClassNames(*go), (Names{"Transform", "Rigidbody", "Light"}));
    EXPECT_TRUE(log.Contains("Can't add component because class 'Nothing' doesn't exist!"));
    EXPECT_TRUE(log.Contains("Can't add component 'Rigidbody' to Player because such a component "
                             "is already added to the game object!"));
}

// Answers the bounds queries with fixed boxes and records which built-in mesh and material were
// set. The boxes of renderer and mesh filter differ, so a test can tell which one was used.
class FakeMeshSupport : public MeshComponentSupport {
public:
    // Bounds only once a mesh is set, so a collider fitted to them was reset after it.
    bool GetRendererAABB(Component& renderer, bool world, AABB* out) override {
        if (!rendererEnabled || !renderer.IsActive() || mesh.empty())
            return false;
        *out = world ? AABB(Vector3f(10, 0, 0), Vector3f(1, 1, 1)) : AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
        return true;
    }
    // Centre (0, 1, 0) with half sizes of 0.5, in the local space of the mesh; moving it into the
    // world is left to the caller.
    bool GetMeshFilterAABB(Component&, AABB* out) override {
        if (!hasMesh)
            return false;
        *out = AABB(Vector3f(0, 1, 0), Vector3f(0.5f, 0.5f, 0.5f));
        return true;
    }
    void SetBuiltinMesh(Component&, const char* meshName) override { mesh = meshName; }
    void SetBuiltinMaterial(Component& renderer, const char* materialName) override {
        material = materialName;
        // Keeps the class of the component given, to show that the material went to the renderer
        // and not to the mesh filter.
        materialOn = renderer.GetClassID();
    }
    bool rendererEnabled = true;
    bool hasMesh = true;
    std::string mesh, material;
    int materialOn = 0;
};

TEST(GameObjects, Primitives) {
    FakeMeshSupport mesh;
    SetMeshComponentSupport(&mesh);
    const struct {
        int type;
        const char* name;
        const char* collider;
        const char* mesh;
    } cases[] = {
        {0, "Sphere", "SphereCollider", "New-Sphere.mb"},
        {1, "Capsule", "CapsuleCollider", "New-Capsule.mb"},
        {2, "Cylinder", "CapsuleCollider", "New-Cylinder.mb"},
        {3, "Cube", "BoxCollider", "Cube.mb"},
        {4, "Plane", "MeshCollider", "New-Plane.mb"},
    };
    for (const auto& c : cases) {
        // Without this, the mesh of the previous case would make the renderer bounds available
        // before this primitive has its own mesh.
        mesh.mesh.clear();
        Owned go(CreatePrimitive(c.type));
        ASSERT_NE(go.go, nullptr);
        EXPECT_EQ(go->GetName(), c.name);
        // The collider joins before the renderer, so the reset on joining finds no renderer bounds
        // to fit to.
        EXPECT_EQ(ClassNames(*go), (Names{"Transform", "MeshFilter", c.collider, "MeshRenderer"}));
        EXPECT_EQ(mesh.mesh, c.mesh);
        EXPECT_EQ(mesh.material, "Default-Diffuse.mat");
        EXPECT_EQ(mesh.materialOn, MeshRenderer::GetClassIDStatic());
        // The collider is reset once more after the mesh is set, to fit the renderer's local
        // bounds (centre 0, extents 1).
        Component* collider = go->QueryComponentImplementation(Collider::GetClassIDStatic());
        ASSERT_NE(collider, nullptr);
        // A box size is the full width, twice the extents of 1, and so is the capsule's height of
        // 2; the radii equal the extent itself.
        if (BoxCollider* box = dynamic_cast<BoxCollider*>(collider)) {
            EXPECT_EQ(box->GetSize(), Vector3f(2, 2, 2));
            EXPECT_EQ(box->GetCenter(), Vector3f(0, 0, 0));
        } else if (SphereCollider* sphere = dynamic_cast<SphereCollider*>(collider)) {
            EXPECT_EQ(sphere->GetRadius(), 1.0f);
        } else if (CapsuleCollider* capsule = dynamic_cast<CapsuleCollider*>(collider)) {
            EXPECT_EQ(capsule->GetRadius(), 1.0f);
            EXPECT_EQ(capsule->GetHeight(), 2.0f);
            EXPECT_EQ(capsule->GetDirection(), 1);
        } else {
            MeshCollider* meshCollider = dynamic_cast<MeshCollider*>(collider);
            ASSERT_NE(meshCollider, nullptr) << "the real mesh collider";
            // The collider must use the very mesh that the filter holds.
            EXPECT_EQ(meshCollider->GetSharedMesh(), go->GetComponent<MeshFilter>().GetSharedMesh());
            EXPECT_FALSE(meshCollider->GetConvex());
        }
    }
    // Types run from 0 to 4; anything else gives null and no object.
    const int others[] = {5, -1, INT_MAX};
    for (int type : others)
        EXPECT_EQ(CreatePrimitive(type), nullptr) << type;
    // Without the support object a primitive still gets its four components; there is just nothing
    // to set a mesh with.
    SetMeshComponentSupport(nullptr);
    Owned bare(CreatePrimitive(3));
    EXPECT_EQ(ClassNames(*bare), (Names{"Transform", "MeshFilter", "BoxCollider", "MeshRenderer"}));
}

TEST(GameObjects, Bounds) {
    Owned empty = NewObject("Empty");
    // Filled with sevens, so the zeros checked below show that a failed call writes an empty box
    // to the result.
    AABB box(Vector3f(7, 7, 7), Vector3f(7, 7, 7));
    EXPECT_FALSE(CalculateWorldAABB(*empty, &box));
    EXPECT_EQ(box.GetCenter().x, 0.0f);
    EXPECT_EQ(box.GetExtent().z, 0.0f);
    EXPECT_FALSE(CalculateLocalAABB(*empty, &box));

    FakeMeshSupport mesh;
    SetMeshComponentSupport(&mesh);
    Owned go(CreatePrimitive(kPrimitiveCube));
    go->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 5));
    EXPECT_TRUE(CalculateWorldAABB(*go, &box));
    // The renderer's world box is used as it is: its centre x is 10 although the transform stands
    // at (0, 0, 5).
    EXPECT_EQ(box.GetCenter().x, 10.0f); // the renderer's
    // The form without an output argument returns the box itself.
    EXPECT_EQ(CalculateWorldAABB(*go).GetCenter().x, 10.0f);
    mesh.rendererEnabled = false; // the mesh filter's mesh then, through the transform
    EXPECT_TRUE(CalculateWorldAABB(*go, &box));
    // The filter's centre (0, 1, 0) plus the position (0, 0, 5) gives (0, 1, 5), with a small
    // tolerance for the matrix arithmetic.
    EXPECT_NEAR(box.GetCenter().y, 1.0f, 1e-6f);
    EXPECT_NEAR(box.GetCenter().z, 5.0f, 1e-6f);
    EXPECT_NEAR(box.GetExtent().x, 0.5f, 1e-6f);
    EXPECT_TRUE(CalculateLocalAABB(*go, &box));
    // The local box leaves the position out, so z is 0 where the world box had 5.
    EXPECT_NEAR(box.GetCenter().z, 0.0f, 1e-6f);
    mesh.hasMesh = false;
    // With neither renderer bounds nor a mesh left, the call fails and resets the box again.
    EXPECT_FALSE(CalculateWorldAABB(*go, &box));
    EXPECT_EQ(box.GetCenter().y, 0.0f);
    SetMeshComponentSupport(nullptr);
}

TEST(GameObjects, FindByTag) {
    RegisterDefaultTagsAndLayerMasks();
    Owned a = NewObject("A");
    Owned b = NewObject("B");
    Owned c = NewObject("C");
    a->SetTag(6);
    b->SetTag(7);
    c->SetTag(6);
    EXPECT_EQ(FindGameObjectWithTag(0), nullptr); // untagged objects are not in the tagged list
    EXPECT_EQ(FindGameObjectWithTag(6), c.go);   // the most recently linked first
    EXPECT_EQ(FindGameObjectWithTag(7), b.go);
    // Holds an object beforehand, to show that the search replaces the contents of the vector and
    // does not append to them.
    std::vector<GameObject*> found = {a.go};
    FindGameObjectsWithTag(6, found);
    EXPECT_EQ(found, (std::vector<GameObject*>{c.go, a.go}));
    // A tag that no object has empties the vector as well.
    FindGameObjectsWithTag(12345, found);
    EXPECT_TRUE(found.empty());
    // Deactivating takes the object off the tagged list, so the next one with tag 6 is found.
    c->Deactivate();
    EXPECT_EQ(FindGameObjectWithTag(6), a.go);
}

// ---- Script components, against a stand-in of the script runtime ----

struct FakeClass {
    std::string name;
    // Empty for the script classes of these tests and KelvoEngine for the engine's own. It goes
    // out with the name in GetRequiredComponents.
    std::string nameSpace;
    // The base class, or null at the top; IsSubclassOf follows this chain.
    FakeClass* parent = nullptr;
    bool isAbstract = false;
    // Order matters: the components are added in the order listed here.
    std::vector<FakeClass*> required;
};
// Holds the state that the engine gets from GetScriptState. Its address serves as the MonoScript
// handle.
struct FakeScript {
    ScriptComponentSupport::ScriptState state;
};
// The fakes' addresses pass through the engine as opaque handles and are cast back here to the
// type they came from. They must not be used as real Mono objects.
MonoClass* AsMono(FakeClass* k) { return reinterpret_cast<MonoClass*>(k); }
FakeClass* AsFake(MonoClass* k) { return reinterpret_cast<FakeClass*>(k); }
MonoScript* AsMono(FakeScript* s) { return reinterpret_cast<MonoScript*>(s); }
FakeScript* AsFake(MonoScript* s) { return reinterpret_cast<FakeScript*>(s); }

// Answers the engine's questions about scripts from plain maps and lists. SetScript links a
// component to a script, SetupAwake then gives it an instance class, and both leave an entry in
// order for the tests to check.
class FakeScripts : public ScriptComponentSupport {
public:
    // Registers a script for the class so that it can be found by name or class. Type 0 and the
    // false editor flag make it one that can be added.
    FakeScript* Script(FakeClass* k) {
        auto s = std::make_unique<FakeScript>();
        s->state = {0, false, AsMono(k), k->name, k->name};
        // Held by pointer, so the address given out as a handle stays the same when the vector
        // grows.
        scripts.push_back(std::move(s));
        return scripts.back().get();
    }
    MonoScript* FindRuntimeScript(const std::string& className) override {
        for (auto& s : scripts)
            if (s->state.className == className)
                return AsMono(s.get());
        return nullptr;
    }
    // The same search by class, as needed for a required type that is itself a script class.
    MonoScript* FindRuntimeScript(MonoClass* klass) override {
        for (auto& s : scripts)
            if (s->state.klass == klass)
                return AsMono(s.get());
        return nullptr;
    }
    ScriptState GetScriptState(MonoScript& script) override { return AsFake(&script)->state; }
    bool HasCompileErrors() override { return compileErrors; }
    bool IsAbstract(MonoClass* klass) override { return AsFake(klass)->isAbstract; }
    // Starts at the class itself, so a class counts as its own subclass. FastMover reaches
    // MonoBehaviour by way of Mover. A null class skips the loop and gives false.
    bool IsSubclassOf(MonoClass* klass, MonoClass* base) override {
        for (FakeClass* k = AsFake(klass); k; k = k->parent)
            if (k == AsFake(base))
                return true;
        return false;
    }
    std::string GetClassName(MonoClass* klass) override { return AsFake(klass)->name; }
    std::vector<RequiredType> GetRequiredComponents(MonoClass* klass) override {
        std::vector<RequiredType> types;
        for (FakeClass* r : AsFake(klass)->required)
            types.push_back({AsMono(r), r->nameSpace, r->name});
        return types;
    }
    // Gives null for an engine class that the fixture did not map.
    MonoClass* ClassIDToMonoClass(int classID) override {
        auto it = engineClasses.find(classID);
        return it == engineClasses.end() ? nullptr : AsMono(it->second);
    }
    MonoClass* GetScriptClass(Component& behaviour) override {
        MonoScript* s = GetScript(behaviour);
        return s ? AsFake(s)->state.klass : nullptr;
    }
    // A component has an instance class just after SetupAwake; before that, or once the map is
    // cleared, this gives null.
    MonoClass* GetInstanceClass(Component& behaviour) override {
        auto it = instances.find(&behaviour);
        return it == instances.end() ? nullptr : it->second;
    }
    MonoScript* GetScript(Component& behaviour) override {
        auto it = behaviourScripts.find(&behaviour);
        return it == behaviourScripts.end() ? nullptr : it->second;
    }
    void SetScript(Component& behaviour, MonoScript* script) override {
        behaviourScripts[&behaviour] = script;
        order.push_back("SetScript");
    }
    // Takes the class from the component's script, so SetScript has to come first; otherwise a
    // null class would be stored.
    void SetupAwake(Component& behaviour) override {
        instances[&behaviour] = GetScriptClass(behaviour);
        order.push_back("SetupAwake");
    }

    bool compileErrors = false;
    std::vector<std::unique_ptr<FakeScript>> scripts;
    // From engine class ID to its managed class; the fixture enters Rigidbody alone.
    std::map<int, FakeClass*> engineClasses;
    std::map<Component*, MonoScript*> behaviourScripts;
    std::map<Component*, MonoClass*> instances;
    std::vector<std::string> order;
};

// Sets up a small class tree: FastMover derives from Mover, and Mover and Driver derive from
// MonoBehaviour. The classes are members, so the pointers between them hold for the whole test.
class ScriptComponents : public ::testing::Test {
protected:
    void SetUp() override {
        rigidbody.name = "Rigidbody";
        rigidbody.nameSpace = "KelvoEngine";
        behaviour.name = "MonoBehaviour";
        behaviour.nameSpace = "KelvoEngine";
        mover.name = "Mover";
        mover.parent = &behaviour;
        fastMover.name = "FastMover";
        fastMover.parent = &mover;
        driver.name = "Driver";
        driver.parent = &behaviour;
        // One script class and one engine class, to take both ways of meeting a requirement.
        driver.required = {&mover, &rigidbody};
        scripts.engineClasses[Rigidbody::GetClassIDStatic()] = &rigidbody;
        SetScriptComponentSupport(&scripts);
    }
    // Runs while the members still exist, so the engine drops its pointer before scripts is
    // destroyed.
    void TearDown() override { SetScriptComponentSupport(nullptr); }

    FakeClass rigidbody, behaviour, mover, fastMover, driver;
    FakeScripts scripts;
};

TEST_F(ScriptComponents, AddedWithTheirScriptAndRequirements) {
    FakeScript* moverScript = scripts.Script(&mover);
    FakeScript* driverScript = scripts.Script(&driver);
    Owned go = NewObject("Car");
    std::string error;
    Component* d = AddComponent(*go, MonoBehaviour::GetClassIDStatic(), AsMono(driverScript), &error);
    ASSERT_NE(d, nullptr) << error;
    // The script's own requirements first, in its order: the script class as a script
    // component, the engine class by name (after the transform it requires).
    EXPECT_EQ(ClassNames(*go), (Names{"MonoBehaviour", "Transform", "Rigidbody", "MonoBehaviour"}));
    // Index 0 is the Mover that the Driver required, and it carries the Mover's script; the Driver
    // itself is last.
    EXPECT_EQ(scripts.GetScript(go->GetComponentAtIndex(0)), AsMono(moverScript));
    EXPECT_EQ(scripts.GetScript(*d), AsMono(driverScript));
    // A script component goes by the name of its script class with (Script) after it, an engine
    // component by its class name.
    EXPECT_EQ(GetComponentOrScriptName(*d), "Driver (Script)");
    EXPECT_EQ(GetComponentOrScriptName(go->GetComponentAtIndex(2)), "Rigidbody");
    // Joined, script set, awake prepared.
    EXPECT_EQ(scripts.order.back(), "SetupAwake");

    // A second driver finds its requirements in place.
    ASSERT_NE(AddComponent(*go, "Driver", &error), nullptr) << error;
    // Four components plus the new Driver. Script components may repeat, but the Mover and the
    // Rigidbody already there are not added again.
    EXPECT_EQ(go->GetComponentCount(), 5);

    EXPECT_EQ(GetComponentWithScript(*go, MonoBehaviour::GetClassIDStatic(), AsMono(moverScript)),
              &go->GetComponentAtIndex(0));
    // Two Drivers are on the object by now, and the first is the one returned.
    EXPECT_EQ(GetComponentWithScript(*go, MonoBehaviour::GetClassIDStatic(), AsMono(driverScript)), d);
    // For script components a null script matches nothing; for an engine class, as in the next
    // check, the script is not needed.
    EXPECT_EQ(GetComponentWithScript(*go, MonoBehaviour::GetClassIDStatic(), nullptr), nullptr);
    EXPECT_EQ(GetComponentWithScript(*go, Rigidbody::GetClassIDStatic(), nullptr),
              &go->GetComponentAtIndex(2));
    EXPECT_TRUE(IsComponentSubclassOfMonoClass(go->GetComponentAtIndex(2), AsMono(&rigidbody)));
    // Index 1 is the Transform, which has no managed class in the fake and so is no subclass of
    // anything.
    EXPECT_FALSE(IsComponentSubclassOfMonoClass(go->GetComponentAtIndex(1), AsMono(&rigidbody)));
    EXPECT_TRUE(IsComponentSubclassOfMonoClass(*d, AsMono(&behaviour)));
    // Requiring a Mover does not make the Driver one; what counts is the parent chain.
    EXPECT_FALSE(IsComponentSubclassOfMonoClass(*d, AsMono(&mover)));
}

TEST_F(ScriptComponents, SubclassInstancesAreFound) {
    FakeScript* fastScript = scripts.Script(&fastMover);
    FakeScript* moverScript = scripts.Script(&mover);
    Owned go = NewObject("Fast");
    Component* fast = AddComponent(*go, "FastMover", nullptr);
    ASSERT_NE(fast, nullptr);
    // Asking for the base script finds the derived component, because the class of the instance is
    // compared through IsSubclassOf.
    EXPECT_EQ(GetComponentWithScript(*go, MonoBehaviour::GetClassIDStatic(), AsMono(moverScript)), fast);
    EXPECT_EQ(GetComponentWithScript(*go, MonoBehaviour::GetClassIDStatic(), AsMono(fastScript)), fast);
    // Without a managed instance a component is not found.
    scripts.instances.clear();
    EXPECT_EQ(GetComponentWithScript(*go, MonoBehaviour::GetClassIDStatic(), AsMono(moverScript)), nullptr);
}

TEST_F(ScriptComponents, ScriptsThatCannotBeAdded) {
    FakeClass abstractClass;
    abstractClass.name = "Base";
    abstractClass.isAbstract = true;
    // The first four fields make up the script's state and the fifth sets the fake's compile
    // errors. The same type 4 gives two messages depending on those errors, and so does a type 0
    // script without a class. The type, the editor flag and the class are varied to reach the
    // other refusals.
    const struct {
        int type;
        bool editor;
        bool hasClass;
        bool isAbstract;
        bool compileErrors;
        const char* message;
    } cases[] = {
        {4, false, true, false, true,
         "Can't add script behaviour Thing. You need to fix all compile errors in all scripts first!"},
        {4, false, true, false, false,
         "Can't add script behaviour Thing. The scripts file name does not match the name of the "
         "class defined in the script!"},
        {2, true, true, false, false,
         "Can't add script behaviour Thing because it is an editor script. To attach a script it "
         "needs to be outside the 'Editor' folder."},
        {-1, false, true, false, false,
         "Script Thing has not finished compilation yet. Please wait until compilation of the "
         "script has finished and try again."},
        {3, false, true, false, false,
         "Can't add script behaviour Thing. The script needs to derive from MonoBehaviour!"},
        {0, false, false, false, true,
         "Can't add script behaviour 'Thing'. All scripts need to successfully compile first!"},
        {0, false, false, false, false,
         "Can't add script behaviour 'Thing'. The script needs to derive from MonoBehaviour!"},
        {0, false, true, true, false, "Can't add script behaviour 'Thing'. The script class can't be abstract!"},
    };
    Owned go = NewObject("Holder");
    for (const auto& c : cases) {
        // Not registered with the fake: AddComponent gets the script itself and has no need to
        // look it up.
        FakeScript script;
        script.state = {c.type, c.editor, c.hasClass ? AsMono(c.isAbstract ? &abstractClass : &mover) : nullptr,
                        "Thing", "Thing"};
        scripts.compileErrors = c.compileErrors;
        std::string error;
        EXPECT_EQ(AddComponent(*go, MonoBehaviour::GetClassIDStatic(), AsMono(&script), &error), nullptr);
        EXPECT_EQ(error, c.message);
    }
    // The object is shared by all the cases, and none of them left a component behind.
    EXPECT_EQ(go->GetComponentCount(), 0);
}

TEST_F(ScriptComponents, RemovalLooksAtWhatScriptsRequire) {
    scripts.Script(&mover);
    scripts.Script(&driver);
    Owned go = NewObject("Car");
    ASSERT_NE(AddComponent(*go, "Driver", nullptr), nullptr);
    // Adding the Driver gives Mover, Transform, Rigidbody, Driver, so index 0 is the Mover and
    // index 2 the body. Both references are taken before any removal can shift the indices.
    Component& firstMover = go->GetComponentAtIndex(0);
    Component& body = go->GetComponentAtIndex(2);
    std::string error;
    EXPECT_FALSE(RemoveComponent(body, &error));
    // The engine class has no rule that asks for the body here; the requirement comes from the
    // Driver's script class.
    EXPECT_EQ(error, "Can't remove Rigidbody because Driver (Script) depend on it!");

    // Two movers: either can go, the last one stays.
    Component* secondMover = AddComponent(*go, "Mover", nullptr);
    ASSERT_NE(secondMover, nullptr);
    // The second Mover still meets the Driver's requirement, so the first may go.
    EXPECT_TRUE(RemoveComponent(firstMover, &error));
    EXPECT_EQ(error, "");
    // Now it is the last Mover, and removing it would leave the Driver without one.
    EXPECT_FALSE(RemoveComponent(*secondMover, &error));
    EXPECT_EQ(error, "Can't remove Mover (Script) because Driver (Script) depend on it!");
    // Detached by the removal above, so it has to be destroyed on its own; the second Mover goes
    // with the game object.
    DestroyObject(&firstMover);
}

} // namespace
