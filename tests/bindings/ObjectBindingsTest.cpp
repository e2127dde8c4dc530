// The object, game object, component, behaviour and transform bindings: managed tables of cases
// (KelvoTest.ObjectTests) that build what they need through the bindings themselves, with the
// native fixtures scripts cannot make, the frames of the delayed-call and behaviour managers on
// the virtual clock, and the native Transform's own results to compare with.
#include "BindingsEnvironment.h"

#include "animation/AnimationClip.h"
#include "core/Behaviour.h"
#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Tags.h"
#include "core/Transform.h"
#include "core/math/Quaternion.h"
#include "player/LevelLoading.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoExportUtility.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "serialize/MemoryCacher.h"
#include "serialize/SerializedFile.h"
#include "settings/TimeManager.h"
#include "support/AnimationWriter.h"
#include "support/LogCapture.h"
#include "support/ScriptFrameManagers.h"
#include "support/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include <bit>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace bindingstest;

namespace {

const char kCases[] = "ObjectTests";

MonoReflectionType* TypeOf(MonoClass* klass) {
    return mono_type_get_object(mono_domain_get(), mono_class_get_type(klass));
}

MonoObject* Wrapper(Object* object) { return ObjectToMonoObjectImpl(object); }

// A static method of ObjectTests; its result, with no exception expected.
MonoObject* Invoke(const char* method, std::vector<void*> arguments = {}) { return InvokeOf(kCases, method, arguments); }

std::string Cases(const char* method, std::vector<void*> arguments = {}) { return CasesOf(kCases, method, arguments); }

std::vector<int> IDs(const std::string& text) {
    std::istringstream in(text);
    std::vector<int> ids;
    int id = 0;
    while (in >> id)
        ids.push_back(id);
    return ids;
}

MonoArray* FloatArray(std::vector<float> values) {
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_single_class(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        mono_array_set(array, float, i, values[i]);
    return array;
}

std::vector<float> Floats(MonoObject* array) {
    std::vector<float> values;
    MonoArray* a = reinterpret_cast<MonoArray*>(array);
    for (uintptr_t i = 0; a && i < mono_array_length(a); ++i)
        values.push_back(mono_array_get(a, float, i));
    return values;
}

std::vector<float> Floats(const Vector3f& v) { return {v.x, v.y, v.z}; }
std::vector<float> Floats(const Quaternionf& q) { return {q.x, q.y, q.z, q.w}; }
std::vector<float> Floats(const Matrix4x4f& m) { return std::vector<float>(m.m_Data, m.m_Data + 16); }

void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " [" << i << "]";
}

// The same rotation, q or -q.
void ExpectSameRotation(const Quaternionf& a, const Quaternionf& b, const std::string& what) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << what;
}

// Time, the delayed calls and the behaviour managers, on the virtual clock (an eighth of a second
// a frame); what the cases made is destroyed afterwards.
class ObjectBindingsFixture : public ::testing::Test, protected testsupport::ScriptFrames {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        RegisterDefaultTagsAndLayerMasks();
        for (const char* script : {"ProbeReceiver", "ProbeBase", "ProbeDerived", "ProbeDestroyer", "ProbeAdder",
                                   "ProbeThrower", "ProbeRelay", "ProbeCounter", "ProbeSettings"})
            ASSERT_NE(TestScript(script)->GetClass(), nullptr) << script;
        InstallFrameManagers();
    }
    void TearDown() override {
        for (int id : IDs(Cases("TakeMade")))
            objects.push_back(id);
        DestroyKeptAndManagers();
    }

    MonoBehaviour* AddScript(Kelvo::GameObject& go, const char* className) {
        return testsupport::AddScriptComponent(go, TestScript(className));
    }
};

class ObjectBindings : public ObjectBindingsFixture {};
class GameObjectBindings : public ObjectBindingsFixture {};
class ComponentBindings : public ObjectBindingsFixture {};
class BehaviourBindings : public ObjectBindingsFixture {};
class TransformBindings : public ObjectBindingsFixture {};

} // namespace

// ---- Object ---------------------------------------------------------------------------------

// Every instance row of the five classes, on a dead wrapper of its class (and on null, which the
// runtime refuses before the binding).
TEST_F(ObjectBindings, EveryInstanceRowRaisesTheEmptyNullReferenceExceptionWithoutItsObject) {
    int rows = 4 + 32 + 26 + 2 + 29;
    EXPECT_EQ(Cases("NullAndDeadSelves", {&rows}), "");
}

TEST_F(ObjectBindings, NamesHideFlagsClonesAndInstances) {
    EXPECT_EQ(Cases("NamesAndHideFlags"), "");
    EXPECT_EQ(Cases("CloneAndInstantiate"), "");
}

// A component is removed, a game object destroyed, once the delay is over; null and dead
// wrappers destroy nothing.
TEST_F(ObjectBindings, DestroyActsAfterTheDelay) {
    float delay = 0.25f;
    const std::string result = Cases("DestroyLater", {&delay});
    const std::vector<int> ids = IDs(result);
    ASSERT_EQ(ids.size(), 4u) << result;
    const int light = ids[0], holder = ids[1], destroyed = ids[2], objectDestroyed = ids[3];
    for (int id : ids)
        EXPECT_NE(Object::IDToPointer(id), nullptr) << "nothing goes at once";
    Frame();
    for (int id : ids)
        EXPECT_NE(Object::IDToPointer(id), nullptr) << "nothing goes before the delay";
    Frame();
    Frame();
    EXPECT_EQ(Object::IDToPointer(light), nullptr) << "the component is removed";
    Kelvo::GameObject* go = dynamic_instanceID_cast<Kelvo::GameObject>(holder);
    ASSERT_NE(go, nullptr) << "its game object stays";
    EXPECT_EQ(go->GetComponentCount(), 1);
    EXPECT_EQ(Object::IDToPointer(destroyed), nullptr);
    EXPECT_EQ(Object::IDToPointer(objectDestroyed), nullptr);
}

// At once, but not while immediate destruction is disabled (as in the physics callbacks).
TEST_F(ObjectBindings, DestroyImmediateActsAtOnceUnlessItIsDisabled) {
    SetDisableImmediateDestruction(true);
    {
        testsupport::LogCapture log;
        EXPECT_EQ(Cases("DestroyNow"), "False False False");
        EXPECT_TRUE(log.Contains("Destroying object immediately is not permitted during physics trigger and contact "
                                 "callbacks. You must use Destroy instead."))
            << log.All();
    }
    SetDisableImmediateDestruction(false);
    testsupport::LogCapture log;
    EXPECT_EQ(Cases("DestroyNow"), "True True True");
    EXPECT_EQ(log.All(), "");
}

// One fixture: an active scene object, one on an inactive game object, a hidden one (hide flags
// 4), an asset, a script found by its base class and a scriptable object made at run time.
TEST_F(ObjectBindings, TheFindsSelectByMode) {
    Kelvo::GameObject& active = NewGameObject("active");
    Kelvo::GameObject& inactive = NewGameObject("inactive");
    inactive.Deactivate();
    Kelvo::GameObject& hidden = NewGameObject("hidden");
    hidden.GetComponent<Transform>().SetHideFlags(4);
    Kelvo::GameObject& asset = NewGameObject("asset");
    asset.GetComponent<Transform>().SetIsPersistent(true);
    MonoBehaviour* derived = AddScript(active, "ProbeDerived");
    const int settingsID = std::stoi(Cases("ScriptableSettings"));
    Keep(Object::IDToPointer(settingsID));

    const std::vector<Object*> transforms = {&active.GetComponent<Transform>(), &inactive.GetComponent<Transform>(),
                                             &hidden.GetComponent<Transform>(), &asset.GetComponent<Transform>()};
    auto run = [&](MonoReflectionType* type, const std::vector<Object*>& objects) {
        MonoArray* array = mono_array_new(mono_domain_get(), EngineClass("Object"), objects.size());
        for (size_t i = 0; i < objects.size(); ++i)
            mono_array_setref(array, i, Wrapper(objects[i]));
        return Cases("Finds", {type, array});
    };
    // FindObjectsOfType, FindSceneObjectsOfType, ...IncludingAssets, ...All, FindAllObjectsOfType.
    EXPECT_EQ(run(TypeOf(EngineClass("Transform")), transforms), "1000 1000 1101 1111 1111");
    EXPECT_EQ(run(TypeOf(mono_class_from_name(TestImage(), "", "ProbeBase")), {derived}), "1 1 1 1 1");
    EXPECT_EQ(run(TypeOf(mono_class_from_name(TestImage(), "", "ProbeSettings")), {Object::IDToPointer(settingsID)}),
              "1 1 1 1 1");
    asset.GetComponent<Transform>().SetIsPersistent(false);

    // A null type is no engine object class: the mode finds log that and give null.
    testsupport::LogCapture log;
    EXPECT_EQ(run(nullptr, {}), "null null null null null");
    size_t logged = 0;
    for (const auto& entry : log.Entries())
        logged += entry.text.find("FindAllObjectsOfType: The type has to be derived from Object. Type is .") !=
                  std::string::npos;
    EXPECT_EQ(logged, 4u) << log.All();
}

// Null and dead wrappers are ignored; a kept object is in the set the level loader spares.
TEST_F(ObjectBindings, KeepingForTheNextLevel) {
    gLoadLevel.ResetLoadLevel(0);
    Kelvo::GameObject& kept = NewGameObject("kept");
    Kelvo::GameObject& unkept = NewGameObject("unkept");
    Kelvo::GameObject& gone = NewGameObject("gone");
    MonoObject* dead = Wrapper(&gone);
    DestroyObject(&gone);
    Invoke("Keeping", {Wrapper(&kept), Wrapper(&unkept), dead});
    ASSERT_EQ(gLoadLevel.GetKeepSet().size(), 1u);
    EXPECT_EQ(gLoadLevel.GetKeepSet().begin()->GetInstanceID(), kept.GetInstanceID());
    std::set<SInt32> spared;
    FindDontDestroyObjects(spared);
    EXPECT_EQ(spared.count(kept.GetComponent<Transform>().GetInstanceID()), 1u) << "with its components";
    gLoadLevel.ResetLoadLevel(0);
}

// ---- GameObject -----------------------------------------------------------------------------

TEST_F(GameObjectBindings, CreatingGameObjectsAndPrimitives) { EXPECT_EQ(Cases("Creating"), ""); }

TEST_F(GameObjectBindings, ComponentsByTypeNameAndOrder) {
    EXPECT_EQ(Cases("Components"), "");
    testsupport::LogCapture log;
    EXPECT_EQ(Cases("AddUnknown"), "True");
    EXPECT_TRUE(log.Contains("Can't add")) << log.All();
}

TEST_F(GameObjectBindings, ShortcutsGiveTheComponentsOfTheirClasses) {
    EXPECT_EQ(Cases("ShortcutsGiveTheirComponents"), "");
}

TEST_F(GameObjectBindings, LayersActivationAndTags) {
    testsupport::LogCapture log;
    EXPECT_EQ(Cases("Layers"), "");
    EXPECT_TRUE(log.Contains("A game object can only be in one layer. The layer needs to be in the range [0...32]"))
        << log.All();
    EXPECT_EQ(Cases("Activation"), "");
    Kelvo::GameObject& unnamed = NewGameObject("unnamed tag");
    unnamed.SetTag(12345);
    ASSERT_EQ(TagToString(12345), "");
    EXPECT_EQ(Cases("Tags", {Wrapper(&unnamed)}), "");
}

TEST_F(GameObjectBindings, FindingByTag) { EXPECT_EQ(Cases("TagFinds"), ""); }

TEST_F(GameObjectBindings, MessagesReachTheScriptsOfTheRightGameObjects) { EXPECT_EQ(Cases("Messages"), ""); }

// A receiver may destroy the game object, add components or raise; the raise stays with the
// method's caller, which logs it, also when the send runs inside a script another send called.
TEST_F(GameObjectBindings, ReceiversMayChangeTheWorldWhileASendRuns) {
    testsupport::LogCapture log;
    EXPECT_EQ(Cases("ReceiversThatChangeTheWorld"), "");
    int raised = 0;
    for (const auto& entry : log.Entries())
        raised += entry.text.find("Transform child out of bounds") != std::string::npos;
    EXPECT_EQ(raised, 2) << "the direct and the nested send each logged its receiver's raise\n" << log.All();
    EXPECT_EQ(gBindingThunkDepth, 0) << "no thunk is left active";
}

TEST_F(GameObjectBindings, PlayAndStopAnimationOnlyLog) {
    testsupport::LogCapture log;
    EXPECT_EQ(Cases("AnimationStubs"), "");
    ExpectEachLoggedOnceAsError(
        log, {{"gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();", "[BaseClass line 489]"},
              {"gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();", "[BaseClass line 496]"}});
}

// A clip written as files store it moves the child of the game object it is sampled on.
TEST_F(GameObjectBindings, SampleAnimationWritesTheClipsValuesAtThatTime) {
    testsupport::ClipFixture fixture;
    fixture.name = "Slide";
    testsupport::PathCurveFixture<Vector3f> slide;
    slide.path = "Slider";
    slide.curve.keys = {KeyframeTpl<Vector3f>(0, Vector3f(0, 0, 0)), KeyframeTpl<Vector3f>(1, Vector3f(2, 4, 6))};
    fixture.positions.push_back(slide);
    testsupport::SerializedFileWriter writer;
    testsupport::AddClip(writer, 1, fixture, nullptr);
    const std::vector<UInt8> bytes = writer.Build();
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    SerializedFile file;
    ASSERT_TRUE(file.InitializeWithCacher(new MemoryCacher(data), 0));
    bool destroyed = false, tolerant = false;
    TypeTree* stored = nullptr;
    AnimationClip* clip = dynamic_pptr_cast<AnimationClip>(file.ReadObject(1, -90000, &destroyed, &stored, &tolerant));
    ASSERT_NE(clip, nullptr);
    Keep(clip);
    clip->AwakeFromLoad(true);

    Kelvo::GameObject& root = NewGameObject("Sampled");
    Kelvo::GameObject& slider = NewGameObject("Slider");
    slider.GetComponent<Transform>().SetParent(&root.GetComponent<Transform>());
    float half = 0.5f;
    Invoke("Sample", {Wrapper(&root), Wrapper(clip), &half});
    ExpectNear(Floats(slider.GetComponent<Transform>().GetLocalPosition()), {1, 2, 3}, "at half the clip");
    float end = 1.0f;
    Invoke("Sample", {Wrapper(&root), Wrapper(clip), &end});
    ExpectNear(Floats(slider.GetComponent<Transform>().GetLocalPosition()), {2, 4, 6}, "at its end");
    EXPECT_EQ(Cases("SampleNull", {Wrapper(&root)}), "System.NullReferenceException: ") << "the clip is resolved";
}

TEST_F(GameObjectBindings, FindByPath) { EXPECT_EQ(Cases("FindsByPath"), ""); }

// ---- Component ------------------------------------------------------------------------------

TEST_F(ComponentBindings, WithoutAGameObjectOnlyGameObjectAndActiveAnswer) {
    Kelvo::Component* detached = static_cast<Kelvo::Component*>(Object::Produce(Object::StringToClassID("MeshFilter")));
    ASSERT_NE(detached, nullptr);
    Keep(detached);
    ASSERT_EQ(detached->GetGameObjectPtr(), nullptr);
    EXPECT_EQ(Cases("DetachedComponent", {Wrapper(detached)}), "");
}

TEST_F(ComponentBindings, AttachedItActsOnItsGameObject) { EXPECT_EQ(Cases("AttachedComponent"), ""); }

// ---- Behaviour ------------------------------------------------------------------------------

// Disabled, a behaviour leaves its update manager: no Update in the next frame.
TEST_F(BehaviourBindings, EnabledIsReadAndWrittenAndDisablingStopsUpdates) {
    MonoObject* counter = Invoke("AddCounter");
    ASSERT_NE(counter, nullptr);
    auto updates = [&] { return *static_cast<int*>(mono_object_unbox(Invoke("Updates", {counter}))); };
    auto update = [] { GetBehaviourManager()->Update(); };
    update();
    EXPECT_EQ(updates(), 1);
    int step = 0;
    EXPECT_EQ(Cases("Enabled", {counter, &step}), "");
    update();
    EXPECT_EQ(updates(), 1) << "no Update once disabled";
    step = 1;
    EXPECT_EQ(Cases("Enabled", {counter, &step}), "");
    update();
    EXPECT_EQ(updates(), 2) << "enabled again by a bool holding 2";
}

// ---- Transform ------------------------------------------------------------------------------

// Under a rotated parent with a non-uniform scale: what each setter stores, read back through
// its getter and compared with the native Transform.
TEST_F(TransformBindings, SettersAndGettersUnderARotatedScaledParent) {
    Kelvo::GameObject& parentGO = NewGameObject("parent");
    Transform& parent = parentGO.GetComponent<Transform>();
    parent.SetLocalPosition(Vector3f(1, -2, 3));
    parent.SetLocalRotationSafe(NormalizeSafe(Quaternionf(0.2f, 0.4f, -0.1f, 0.9f)));
    parent.SetLocalScale(Vector3f(1, 2, 3));
    Kelvo::GameObject& childGO = NewGameObject("child");
    Transform& child = childGO.GetComponent<Transform>();
    child.SetParent(&parent);
    MonoObject* t = Wrapper(&child);

    const float s = 0.70710678f;
    const struct {
        const char* property;
        std::vector<float> set;
        std::vector<float> stored; // what the native transform then holds
    } cases[] = {
        {"position", {1, 2, 3}, {1, 2, 3}},
        {"localPosition", {0.5f, -1, 2}, {0.5f, -1, 2}},
        {"rotation", {0, 0, 2, 2}, {0, 0, s, s}},                        // normalised
        {"localRotation", {0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}},             // normalised
        {"localRotation", {1e-7f, 0, 0, 0}, {0, 0, 0, 1}},               // near zero: the identity
        {"localScale", {-1, 1, 2}, {-1, 1, 2}},
    };
    for (const auto& c : cases) {
        MonoString* property = MonoStringNew(c.property);
        Invoke("SetProperty", {t, property, FloatArray(c.set)});
        const std::string what = std::string(c.property) + " set";
        std::vector<float> native;
        const std::string name = c.property;
        if (name == "position")
            native = Floats(child.GetPosition());
        else if (name == "localPosition")
            native = Floats(child.GetLocalPosition());
        else if (name == "rotation")
            native = Floats(child.GetRotation());
        else if (name == "localRotation")
            native = Floats(child.GetLocalRotation());
        else
            native = Floats(child.GetLocalScale());
        if (name == "rotation") {
            ExpectSameRotation(child.GetRotation(), Quaternionf(0, 0, s, s), what);
        } else {
            ExpectNear(native, c.stored, what);
        }
        ExpectNear(Floats(Invoke("GetProperty", {t, property, FloatArray({})})), native, what + ", read back");
    }
    // The world values and the conversions, with the negative scale axis in place.
    const Vector3f v(1, 2, 3);
    const struct {
        const char* property;
        std::vector<float> native;
    } reads[] = {
        {"lossyScale", Floats(child.GetWorldScaleLossy())},
        {"position", Floats(child.GetPosition())},
        {"rotation", Floats(child.GetRotation())},
        {"TransformDirection", Floats(child.TransformDirection(v))},
        {"InverseTransformDirection", Floats(child.InverseTransformDirection(v))},
        {"TransformPoint", Floats(child.TransformPoint(v))},
        {"InverseTransformPoint", Floats(child.InverseTransformPoint(v))},
        {"localToWorldMatrix", Floats(child.GetLocalToWorldMatrix())},
        {"worldToLocalMatrix", Floats(child.GetWorldToLocalMatrix())},
    };
    EXPECT_LT(child.GetWorldScaleLossy().x, 0.0f) << "the negative axis shows in the lossy scale";
    for (const auto& r : reads)
        ExpectNear(Floats(Invoke("GetProperty", {t, MonoStringNew(r.property), FloatArray({1, 2, 3})})), r.native,
                   r.property);
    // Directions turn without scale, points move with it.
    const Vector3f turned = child.GetRotation() * v;
    ExpectNear(Floats(child.TransformDirection(v)), Floats(turned), "TransformDirection has no scale");
    EXPECT_GT(std::fabs(Magnitude(child.TransformPoint(v) - child.GetPosition()) - Magnitude(v)), 0.1f)
        << "TransformPoint has the scale";
}

TEST_F(TransformBindings, ParentsRootsAndChildren) {
    testsupport::LogCapture log;
    EXPECT_EQ(Cases("Parents"), "");
    EXPECT_EQ(log.All(), "") << "a refused cycle logs nothing";
    EXPECT_EQ(Cases("Children"), "");
}

// The angles are radians, passed on unchanged: a twin turned by the native calls ends the same.
TEST_F(TransformBindings, RotationsAboutAnAxisInRadiansAndLookAt) {
    const struct {
        bool local;
        Vector3f axis;
        float angle;
    } cases[] = {
        {false, Vector3f(0, 1, 0), 1.5707964f},
        {true, Vector3f(0, 1, 0), 0.05f},
        {false, Vector3f(1, 2, -0.5f), -2.0f},
        {true, Vector3f(0, 0, 3), 3.0f},
    };
    Kelvo::GameObject& parentGO = NewGameObject("turned parent");
    parentGO.GetComponent<Transform>().SetLocalRotationSafe(NormalizeSafe(Quaternionf(0.3f, 0, 0.1f, 0.9f)));
    for (const auto& c : cases) {
        Kelvo::GameObject& a = NewGameObject("scripted");
        Kelvo::GameObject& b = NewGameObject("native");
        for (Kelvo::GameObject* go : {&a, &b}) {
            Transform& t = go->GetComponent<Transform>();
            t.SetParent(&parentGO.GetComponent<Transform>());
            t.SetLocalRotationSafe(NormalizeSafe(Quaternionf(0, 0.2f, 0, 1)));
        }
        bool local = c.local;
        float angle = c.angle;
        Invoke("Rotate", {Wrapper(&a.GetComponent<Transform>()), &local, FloatArray(Floats(c.axis)), &angle});
        Transform& twin = b.GetComponent<Transform>();
        if (c.local)
            twin.RotateAroundLocalSafe(c.axis, c.angle);
        else
            twin.RotateAroundSafe(c.axis, c.angle);
        ExpectNear(Floats(a.GetComponent<Transform>().GetLocalRotation()), Floats(twin.GetLocalRotation()),
                   c.local ? "RotateAroundLocal" : "RotateAround");
    }
    EXPECT_EQ(Cases("RotationsWithoutAxis"), "");

    // At the boundary: an axis whose squared length is exactly 0.00001 in single precision turns
    // nothing, the next float up turns, about the world axis and the local one alike. (A y axis
    // keeps its length exactly through the inverse of a rotation about y.)
    const float boundary = std::bit_cast<float>(0x3b4f3e37u);
    const float above = std::nextafter(boundary, 1.0f);
    ASSERT_EQ(boundary * boundary, Vector3f::epsilon);
    ASSERT_GT(above * above, Vector3f::epsilon);
    for (bool local : {false, true})
        for (float length : {boundary, above}) {
            Kelvo::GameObject& go = NewGameObject("boundary");
            Transform& t = go.GetComponent<Transform>();
            t.SetLocalRotationSafe(NormalizeSafe(Quaternionf(0, 0.2f, 0, 1)));
            const Quaternionf before = t.GetLocalRotation();
            float angle = 1.0f;
            Invoke("Rotate", {Wrapper(&t), &local, FloatArray({0, length, 0}), &angle});
            const Quaternionf after = t.GetLocalRotation();
            const bool unchanged =
                after.x == before.x && after.y == before.y && after.z == before.z && after.w == before.w;
            EXPECT_EQ(unchanged, length == boundary)
                << (local ? "RotateAroundLocal" : "RotateAround") << " with the squared length " << length * length;
        }

    // The normal LookAt is the native look rotation.
    Kelvo::GameObject& looker = NewGameObject("looker");
    Transform& t = looker.GetComponent<Transform>();
    t.SetParent(&parentGO.GetComponent<Transform>());
    t.SetPosition(Vector3f(1, 2, 3));
    Invoke("LookAt", {Wrapper(&t), FloatArray({-2, 5, 0}), FloatArray({0.2f, 1, 0})});
    Quaternionf expected;
    ASSERT_TRUE(LookRotationToQuaternion(Vector3f(-3, 3, -3), Vector3f(0.2f, 1, 0), &expected));
    ExpectSameRotation(t.GetRotation(), expected, "LookAt");
    EXPECT_EQ(Cases("LookAtCases"), "");
}
