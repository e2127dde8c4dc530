// Script passes against the running runtime: support and drawing follow the script's answers,
// the methods see the material and the renderer component being drawn, "OnCleanup" runs before
// the next pass reaches the device, and classes without the two leading reference fields are
// refused without being written.
#include "GfxDeviceFixture.h"
#include "ScriptingEnvironment.h"

#include "camera/BaseRenderer.h"
#include "camera/IntermediateRenderer.h"
#include "core/BaseObject.h"
#include "core/GameObject.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "shaders/SpecialPasses.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"
#include "support/LogCapture.h"

#include <sdk/sdkctl_gx.h>

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace scriptingtest;

namespace scriptpasstest {

// The drawable parts a renderer needs, doing nothing.
template <class Base> class QuietRenderer : public Base {
public:
    // A renderer drawn with this base does nothing here; the tests need its identity as a slot's
    // renderer, not its picture.
    void Render(int) override {}
    void GetRenderData(Matrix4x4f& objectToWorld, Matrix4x4f& worldToObject) override {
        // Identity is its own inverse, so the two matrices stay a matching pair.
        objectToWorld = worldToObject = Matrix4x4f::identity;
    }
    void GetObjectToWorldMatrix(Matrix4x4f& out) const override { out = Matrix4x4f::identity; }
    void GetWorldAABB(AABB&) override {}
    void GetLocalAABB(AABB&) override {}
    void FillSceneInfo(SceneNode*, SceneSlot*, int) override {}
    UInt32 GetLayerMask() const override { return 1; }
    // Zero materials goes with the empty reference that GetMaterial returns for whatever index it
    // is given.
    int GetMaterialCount() const override { return 0; }
    PPtr<Kelvo::Material> GetMaterial(int) override { return PPtr<Kelvo::Material>(); }
};

// A renderer component (type 0) that draws nothing, so the test needs no mesh. The test wraps
// it as the managed Renderer, as the engine wraps its renderer components.
class StandInRenderer : public Kelvo::Component, public QuietRenderer<BaseRenderer> {
    // The class ID 960 is the same number the tests hand to Object::Produce to make one; change
    // both together.
    REGISTER_DERIVED_CLASS(StandInRenderer, Kelvo::Component, 960)
public:
    int GetRendererType() const override { return 0; }
};
IMPLEMENT_CLASS(StandInRenderer)

} // namespace scriptpasstest

namespace {

using namespace scriptpasstest;
using Tintora::ScriptPass;

// Each "Mark" from a script: the method and how many device calls had been logged by then.
std::vector<std::pair<std::string, int>> g_Marks;

// The internal call behind PassJournal::Mark. It runs while the script method is still running, so
// the count shows how far the device had got at that moment: 0 means no call was logged since the
// log was last cleared.
void MarkCall(MonoString* method) {
    int calls = 0;
    sdkctl_gx_calls(&calls);
    g_Marks.emplace_back(MonoStringToCpp(method), calls);
}

// ScriptPasses.dll is the third game assembly the environment loads, and the first one has index
// 2, so this one has index 4. With four images or fewer the result is null, which SetUp turns into
// a test failure before a class is looked up.
MonoImage* PassImage() {
    const std::vector<MonoImage*>& images = Manager().GetScriptImages();
    return images.size() > 4 ? images[4] : nullptr;
}
MonoClass* PassClass(const char* name) { return mono_class_from_name(PassImage(), "", name); }

// Sets one of the static switches that a script class reads for its answers. Being static, a
// switch reaches passes made before the change as well as later ones.
void SetStaticBool(const char* className, const char* name, bool value) {
    MonoClass* klass = PassClass(className);
    mono_bool v = value;
    mono_field_static_set_value(mono_class_vtable(mono_domain_get(), klass), mono_class_get_field_from_name(klass, name),
                                &v);
}

// Reads a field through the instance's own class. T must match the managed field's type, since
// Mono copies the raw value into it: MonoString* or MonoObject* for a reference, int for a managed
// int.
template <class T> T FieldValue(MonoObject* instance, const char* name) {
    T value{};
    mono_field_get_value(instance, mono_class_get_field_from_name(mono_object_get_class(instance), name), &value);
    return value;
}

// Sets up the graphics device, the shader system and the script records for each test, and takes
// them down again. Tests make passes directly with MakePass or through shader text with
// MakeMaterial, then compare the script's journal, the marks and the captured log with what they
// expect.
class ScriptPassTest : public gfxtest::GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        ASSERT_TRUE(RuntimeStarted());
        ASSERT_NE(PassImage(), nullptr);
        static bool s_Bound = false;
        // SetUp runs for each test but the runtime starts once per program, so the internal call
        // is bound the first time only.
        if (!s_Bound) {
            mono_add_internal_call("PassJournal::Mark", reinterpret_cast<const void*>(&MarkCall));
            s_Bound = true;
        }
        Tintora::InitTintora();
        Tintora::SetBaseState(nullptr);
        // These classes get a script record. NoSuchPass is left out on purpose, so that a test can
        // see the error for a name without one.
        for (const char* name :
             {"FullPass", "BarePass", "DerivedPass", "VoidPass", "WrongFieldsPass", "OneFieldPass", "BehaviourPass"})
            Script(name);
        // The runtime and its static fields outlive a test, and some tests turn these switches
        // off, so both are put back on here.
        SetStaticBool("FullPass", "s_Supported", true);
        SetStaticBool("FullPass", "s_Draw", true);
        ClearJournal();
        renderqueue::SetCurrentSlot(nullptr);
    }
    void TearDown() override {
        // A test may leave the current slot pointing at one of its own local variables, which are
        // gone by now. The slot must be cleared before the pending clean-up runs, because
        // OnCleanup looks at the renderer being drawn.
        renderqueue::SetCurrentSlot(nullptr);
        // Comes before the objects are destroyed, since a pending OnCleanup still sees the
        // material.
        Tintora::CleanupAfterShader();
        // Goes backwards, so a shader goes before the material that was kept ahead of it. Looking
        // up the ID skips an object that has already been destroyed.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object* object = Object::IDToPointer(*it))
                DestroyObject(object);
        // The script records go after the objects made during the test.
        for (MonoScript* script : m_Scripts)
            delete script;
        GfxDeviceTest::TearDown();
    }

    // Makes the script record by which a pass finds its class from a name: Init stores the class
    // and assembly names, Rebuild ties the record to the loaded class, and AddScript makes it
    // known to the manager. The fixture owns the record and deletes it in TearDown.
    void Script(const char* className) {
        MonoScript* script = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
        script->Init("", 0, className, "ScriptPasses.dll", false);
        script->Rebuild(PassClass(className), mono_domain_get(), Manager());
        Manager().AddScript(PPtr<MonoScript>(script));
        m_Scripts.push_back(script);
    }
    // The whole text the script classes have written since the last ClearJournal. An entry is a
    // method name, a space, what the method saw, and a semicolon.
    static std::string Journal() {
        MonoClass* journal = PassClass("PassJournal");
        MonoString* text = nullptr;
        mono_field_static_get_value(mono_class_vtable(mono_domain_get(), journal),
                                    mono_class_get_field_from_name(journal, "s_Text"), &text);
        return MonoStringToCpp(text);
    }
    // The journal's method names alone.
    static std::string Methods() {
        std::string out;
        const std::string journal = Journal();
        // Takes the text up to the first space of each entry and jumps past its semicolon.
        // "OnApply m5 -;OnCleanup m5 r7;" becomes "OnApply;OnCleanup;". Both searches rely on an
        // entry having a space and a closing semicolon.
        for (size_t start = 0; start < journal.size();) {
            const size_t end = journal.find(';', start);
            out += journal.substr(start, journal.find(' ', start) - start) + ";";
            start = end + 1;
        }
        return out;
    }
    static void ClearJournal() {
        MonoClass* journal = PassClass("PassJournal");
        // A reference field takes the object pointer itself, whereas SetStaticBool has to pass the
        // address of its value.
        mono_field_static_set_value(mono_class_vtable(mono_domain_get(), journal),
                                    mono_class_get_field_from_name(journal, "s_Text"), MonoStringNew(""));
        // The marks go with the text, so a test that clears the journal counts both from the same
        // point.
        g_Marks.clear();
    }
    // Makes a script pass with default state, outside any shader. The deleter calls Release
    // instead of delete, so the pass ends through its reference count.
    static std::unique_ptr<ScriptPass, void (*)(ScriptPass*)> MakePass(const char* className) {
        std::unique_ptr<ScriptPass, void (*)(ScriptPass*)> pass(new ScriptPass(Tintora::ShaderState()),
                                                                [](ScriptPass* p) { p->Release(); });
        pass->m_ScriptName = className;
        return pass;
    }
    // Makes a material from shader text and keeps both the material and its shader for TearDown.
    Kelvo::Material* MakeMaterial(const std::string& shaderText) {
        Kelvo::Material* material = Kelvo::Material::CreateMaterial(shaderText.c_str(), 0);
        Keep(material);
        Keep(material->GetShader());
        return material;
    }
    // Stores the instance ID and not the pointer, so an object destroyed during the test leaves
    // nothing dangling in the list.
    void Keep(Object* object) { m_Objects.push_back(object->GetInstanceID()); }
    // Builds the form the journal uses for an object: "m" or "r" followed by the instance ID, so
    // ID 12 gives "m12". The journal shows "-" where there was no object.
    static std::string Id(const char* prefix, Object* object) {
        return prefix + std::to_string(object->GetInstanceID());
    }

    testsupport::LogCapture m_Log;
    std::vector<int> m_Objects;
    std::vector<MonoScript*> m_Scripts;
};

TEST_F(ScriptPassTest, SupportAndDrawingFollowTheScriptsAnswers) {
    const struct {
        const char* className;
        bool supported;
        bool draws;
        const char* methods; // that ran, of the support test and the apply
        const char* logged;  // "" for nothing
    } cases[] = {
        {"FullPass", true, true, "OnIsSupported;OnApply;", ""},
        {"BarePass", true, false, "", ""}, // no methods: supported, draws nothing
        {"DerivedPass", true, true, "DerivedApply;", ""},
        {"VoidPass", false, false, "VoidSupported;", "apply failed"}, // void and throwing: false
        {"WrongFieldsPass", false, false, "",
         "Script pass class WrongFieldsPass needs a Material field and a Renderer field as its first two fields"},
        {"OneFieldPass", false, false, "", "Script pass class OneFieldPass needs"},
        {"BehaviourPass", false, false, "", "The the script class needs to derive from ScriptableObject."},
        {"NoSuchPass", false, false, "", "Instance of NoSuchPass couldn't be created because there is no script"},
    };
    // Every row gets a fresh pass, an empty journal and an empty log, so its answers cannot come
    // from the row before.
    for (const auto& c : cases) {
        ClearJournal();
        m_Log.Clear();
        auto pass = MakePass(c.className);
        EXPECT_EQ(pass->IsPassSupported(), c.supported) << c.className;
        EXPECT_EQ(pass->ApplyPass(), c.draws) << c.className;
        EXPECT_EQ(Methods(), c.methods) << c.className;
        // A row with text needs only that text somewhere in the log; a row without it demands that
        // nothing at all was logged.
        if (*c.logged)
            EXPECT_TRUE(m_Log.Contains(c.logged)) << c.className << ": " << m_Log.All();
        else
            EXPECT_EQ(m_Log.All(), "") << c.className;
        // Runs a clean-up left by ApplyPass while its pass still exists. It stands after the
        // Methods check, which would otherwise list OnCleanup too.
        Tintora::CleanupAfterShader();
    }
    // A changed switch changes the answers of a pass made already.
    auto pass = MakePass("FullPass");
    SetStaticBool("FullPass", "s_Supported", false);
    SetStaticBool("FullPass", "s_Draw", false);
    EXPECT_FALSE(pass->IsPassSupported());
    EXPECT_FALSE(pass->ApplyPass());
}

TEST_F(ScriptPassTest, TheParserMakesThemAndLinkKeepsOnlySupportedOnes) {
    // The first subshader has only a script pass and the second only a plain one, so the script's
    // answer alone decides whether one or two subshaders remain.
    const std::string text = "Shader \"K\" { SubShader { ScriptPass { ScriptName \"FullPass\" Cull Front "
                             "Name \"Glow\" } } SubShader { Pass { Name \"Plain\" } } }";
    std::unique_ptr<Tintora::IntShader> shader(Tintora::ParseShader(text.c_str()));
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->GetSubShaders().size(), 2u);
    // The cast proves that the parser made a real script pass; the ordinary settings around the
    // script name, such as Cull and Name, must still reach it.
    const ScriptPass* script = dynamic_cast<const ScriptPass*>(shader->GetSubShaders()[0]->GetPass(0));
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->m_ScriptName, "FullPass");
    EXPECT_EQ(script->m_Culling, 1);
    EXPECT_EQ(script->GetName(), "Glow");
    // A fallback's copy runs the same script.
    std::unique_ptr<Tintora::Pass, void (*)(Tintora::Pass*)> copy(script->Clone(),
                                                                  [](Tintora::Pass* p) { p->Release(); });
    EXPECT_EQ(static_cast<ScriptPass*>(copy.get())->m_ScriptName, "FullPass");
    EXPECT_TRUE(copy->WantsVisibilityEvents());

    // Support is asked while parsing, so the text is parsed again. The subshader whose only pass
    // is refused drops out, the count falls from 2 to 1, and "Plain" moves from index 1 to 0.
    SetStaticBool("FullPass", "s_Supported", false);
    shader.reset(Tintora::ParseShader(text.c_str()));
    ASSERT_EQ(shader->GetSubShaders().size(), 1u);
    EXPECT_EQ(shader->GetSubShaders()[0]->GetPass(0)->GetName(), "Plain");
}

TEST_F(ScriptPassTest, MethodsSeeTheMaterialAndOnlyRendererComponents) {
    Kelvo::Material* material =
        MakeMaterial("Shader \"Scripted\" { SubShader { ScriptPass { ScriptName \"FullPass\" } } }");
    StandInRenderer* renderer = static_cast<StandInRenderer*>(Object::Produce(960));
    Keep(renderer);
    // Wrapped as the managed Renderer, as any renderer component is.
    SetWrappedPtr(mono_object_new(mono_domain_get(), EngineClass("Renderer")), renderer);
    SceneNode meshNode(AABB(Vector3f::zero, Vector3f::zero), renderer);
    SceneSlot meshSlot(&meshNode);
    // A renderer that is not a component, and so has no managed Renderer to show to a script.
    std::unique_ptr<IntermediateRenderer> oneFrame(
        new IntermediateRenderer(Matrix4x4f::identity, nullptr, PPtr<Kelvo::Material>(), 1, true, true, 0));

    const std::string m = Id("m", material);
    const std::string r = Id("r", renderer);
    ClearJournal();
    // Three passes with no slot, the component's slot and the one-frame slot. The first OnApply
    // sees "-"; the second SetPass gives OnCleanup and OnApply with r; the third gives both with
    // "-" again, because its renderer is not a component.
    EXPECT_TRUE(material->SetPass(0));
    renderqueue::SetCurrentSlot(&meshSlot);
    EXPECT_TRUE(material->SetPass(0));
    renderqueue::SetCurrentSlot(&oneFrame->GetOwnSlot());
    EXPECT_TRUE(material->SetPass(0));
    // Each clean-up runs as the next pass is set, with that pass's slot current.
    EXPECT_EQ(Journal(), "OnApply " + m + " -;OnCleanup " + m + " " + r + ";OnApply " + m + " " + r + ";OnCleanup " +
                             m + " -;OnApply " + m + " -;");

    ClearJournal();
    renderqueue::SetCurrentSlot(&meshSlot);
    // The pass is called directly from here on. No SetPass follows, so the clean-up still pending
    // from above stays out of the journal until TearDown.
    Tintora::Pass* pass = material->GetShader()->GetParsedShader()->GetSubShaders()[0]->GetPass(0);
    EXPECT_TRUE(pass->IsPassSupported());
    pass->BecameVisible();
    pass->BecameInvisible();
    // The support test never sees the renderer.
    EXPECT_EQ(Journal(), "OnIsSupported " + m + " -;OnBecameVisible " + m + " " + r + ";OnBecameInvisible " + m +
                             " " + r + ";");
}

TEST_F(ScriptPassTest, OnCleanupRunsBeforeTheNextPassReachesTheDevice) {
    Kelvo::Material* scripted =
        MakeMaterial("Shader \"Scripted\" { SubShader { ScriptPass { ScriptName \"FullPass\" } } }");
    Kelvo::Material* plain = MakeMaterial("Shader \"Plain\" { SubShader { Pass { Cull Front ZTest Greater } } }");
    // Leaves the scripted pass's OnCleanup pending; it runs when the next pass is set.
    EXPECT_TRUE(scripted->SetPass(0));
    ClearJournal();
    // Restarts the device log after the scripted pass has sent its state, so a mark of 0 can only
    // mean that the plain pass had sent nothing yet.
    ClearCalls();
    EXPECT_TRUE(plain->SetPass(0));
    ASSERT_EQ(g_Marks.size(), 1u);
    EXPECT_EQ(g_Marks[0].first, "OnCleanup");
    // Nothing of the plain pass had reached the device when the script ran; its state follows.
    EXPECT_EQ(g_Marks[0].second, 0);
    EXPECT_NE(LastCallOf("GXSetCullMode"), "");
    EXPECT_NE(LastCallOf("GXSetZMode"), "");
    // Once only.
    EXPECT_TRUE(plain->SetPass(0));
    // The second SetPass finds no clean-up pending, so the number of marks stays at 1.
    EXPECT_EQ(g_Marks.size(), 1u);
}

TEST_F(ScriptPassTest, ADestroyedPassCancelsItsPendingCleanup) {
    Kelvo::Material* scripted =
        MakeMaterial("Shader \"Scripted\" { SubShader { ScriptPass { ScriptName \"FullPass\" } } }");
    Kelvo::Material* plain = MakeMaterial("Shader \"Plain\" { SubShader { Pass { Cull Front } } }");
    EXPECT_TRUE(scripted->SetPass(0));
    // The pass whose clean-up is pending. The reload deletes it, so whatever is needed from it
    // later has to be read before that.
    ScriptPass* applied = Tintora::s_PostApplyScript;
    ASSERT_NE(applied, nullptr);
    ASSERT_NE(applied->GetScript(), nullptr);
    EXPECT_EQ(applied->GetScript()->GetHideFlags(), 13);
    // The ID is kept because the script pointer is of no use after the reload; looking up the ID
    // shows whether the object is gone.
    const int scriptID = applied->GetScript()->GetInstanceID();
    // A reload deletes the parsed shaders, the applied script pass among them, before any other
    // pass is applied.
    Shader::ReloadAllShaders();
    EXPECT_EQ(Tintora::s_PostApplyScript, nullptr);
    EXPECT_EQ(Tintora::g_CleanupFunction, nullptr);
    EXPECT_EQ(Object::IDToPointer(scriptID), nullptr); // the script went with the pass
    ClearJournal();
    EXPECT_TRUE(plain->SetPass(0));
    // With the pending clean-up cancelled, setting another pass calls no script method.
    EXPECT_EQ(Journal(), "");

    // A clean-up another pass left after this one's stays.
    static int s_Other = 0;
    // The lambda below captures nothing, so its counter has to be static.
    auto pass = MakePass("FullPass");
    EXPECT_TRUE(pass->ApplyPass());
    // Replaces the function while the script pass is still alive. Destroying the pass may cancel
    // only its own clean-up, so this one must survive the reset and run once, taking s_Other from
    // 0 to 1.
    Tintora::g_CleanupFunction = [] { ++s_Other; };
    pass.reset();
    Tintora::CleanupAfterShader();
    EXPECT_EQ(s_Other, 1);
}

TEST_F(ScriptPassTest, ClassesWithoutTheTwoFieldsAreNeverWritten) {
    for (const char* className : {"WrongFieldsPass", "OneFieldPass"}) {
        auto pass = MakePass(className);
        Kelvo::Material* material = MakeMaterial("Shader \"P\" { SubShader { Pass { } } }");
        EXPECT_TRUE(material->SetPass(0)); // a current material the pass could have written
        EXPECT_FALSE(pass->IsPassSupported());
        EXPECT_FALSE(pass->ApplyPass());
        // A refused class still gets an instance, and its fields can be read to show that they
        // hold their starting values.
        ASSERT_NE(pass->GetScript(), nullptr) << className;
        MonoObject* instance = pass->GetScript()->GetInstance();
        // Writing the material and renderer references into the first two fields would replace the
        // two strings here, or the null reference and the 7 in the other class.
        if (std::string(className) == "WrongFieldsPass") {
            EXPECT_EQ(MonoStringToCpp(FieldValue<MonoString*>(instance, "first")), "first");
            EXPECT_EQ(MonoStringToCpp(FieldValue<MonoString*>(instance, "second")), "second");
        } else {
            EXPECT_EQ(FieldValue<MonoObject*>(instance, "material"), nullptr);
            EXPECT_EQ(FieldValue<int>(instance, "count"), 7);
        }
        Tintora::CleanupAfterShader();
    }
    // Reported once per class, however many passes use it.
    m_Log.Clear();
    // The loop has already used this class, so a second pass of it must be refused without the
    // message appearing again.
    auto again = MakePass("WrongFieldsPass");
    EXPECT_FALSE(again->IsPassSupported());
    EXPECT_FALSE(m_Log.Contains("Script pass class")) << m_Log.All();
}

} // namespace
