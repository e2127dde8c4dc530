// The graphics bindings: managed tables of cases (KelvoTest.GraphicsTests) over a small scene
// made here on a fresh graphics device (two on-screen cameras of depths 1 and 0, one rendering
// into a texture, quads in front of them), with drawing checked on the GX draw log and logs on
// the log capture.
#include "BindingsEnvironment.h"
#include "CameraRenderFixture.h"
#include "FamilyTableChecks.h"
#include "PictureSupport.h"

#include "bindings/BindingRegistration.h"
#include "bindings/BindingUtility.h"
#include "bindings/GraphicsBindings.h"
#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "camera/IntermediateRenderer.h"
#include "camera/LensFlare.h"
#include "camera/Light.h"
#include "camera/Projector.h"
#include "camera/RenderManager.h"
#include "camera/Renderable.h"
#include "camera/Skybox.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Tags.h"
#include "core/Transform.h"
#include "core/math/Plane.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/MovieTexture.h"
#include "gfx/RenderTexture.h"
#include "gfx/Texture2D.h"
#include "gui/GUILayer.h"
#include "gui/GUITexture.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "mesh/Renderer.h"
#include "mesh/SkinnedMeshRenderer.h"
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"
#include "player/LevelLoading.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "settings/LightmapSettings.h"
#include "settings/QualitySettings.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/ScriptMapper.h"
#include "shaders/Shader.h"
#include "shaders/ShaderKeywords.h"
#include "shaders/TexEnv.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <set>
#include <string>
#include <vector>

using namespace bindingstest;
using namespace cameratest;
using Kelvo::GameObject;

namespace {

const char kCases[] = "GraphicsTests";

// Arguments follow Mono's rule for invoking a method: an object is passed as its own pointer, and
// a value such as an int or a bool as the address of a native variable. That variable has to live
// until the call returns, and its size has to match the managed type, hence the MonoBoolean locals
// in the tests.
std::string Cases(const char* method, std::vector<void*> arguments = {}) { return CasesOf(kCases, method, arguments); }

// A static method of GraphicsTests; its result, with no exception expected.
MonoObject* Invoke(const char* method, std::vector<void*> arguments = {}) { return InvokeOf(kCases, method, arguments); }

// Tests compare managed results with this by pointer. That works as long as a native object gives
// the same managed object each time it is asked for.
MonoObject* Wrapper(Object* object) {
    return ObjectToMonoObjectImpl(object);
}

// Builds the scene the tests share and keeps two lists of what has to be destroyed after a test:
// game objects in m_Objects, and meshes, textures, materials and the like in m_Assets. A test that
// makes something of its own adds it to the matching list, mostly straight after creation, so a
// failed assertion further down does not leave it behind for the next test.
class GraphicsBindingsFixture : public cameratest::CameraRenderFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        CameraRenderFixture::SetUp();
        RegisterDefaultTagsAndLayerMasks();
        m_Quad = MakeQuadMesh();
        // Goes into the list before anything further can fail. The test framework runs TearDown
        // even after a fatal failure in SetUp, so both the mesh and the target are destroyed in
        // that case too.
        m_Assets.push_back(m_Quad);
        m_Target = new RenderTexture();
        m_Assets.push_back(m_Target);
        m_Target->SetWidth(64);
        m_Target->SetHeight(64);
        ASSERT_TRUE(m_Target->Create());
        // The target has to exist before the third camera is made with it. The two screen cameras
        // get different depths, so their drawing order is fixed: m_Low with depth 0 comes before
        // m_High with depth 1.
        m_High = &MakeCamera(1, nullptr);
        m_Low = &MakeCamera(0, nullptr);
        m_Offscreen = &MakeCamera(2, m_Target);
    }
    void TearDown() override {
        // Game objects go first because their renderers and cameras refer to the meshes, materials
        // and targets in the second list. In the other order live components would refer to
        // destroyed assets.
        for (GameObject* go : m_Objects)
            DestroyObject(go);
        for (Object* o : m_Assets)
            DestroyObject(o);
        // Destroyed elements leave the registry with the next draw.
        GUILayer::ms_GUIElements.apply_delayed();
        // The current camera may be one of those just destroyed, so it is cleared before the base
        // fixture takes its part down.
        m_Manager.SetCurrentCamera(nullptr);
        CameraRenderFixture::TearDown();
    }
    // The material goes into the asset list, so the caller must not destroy it or add it again.
    // Its shader is not listed here.
    Kelvo::Material* MakeMaterial(const std::string& shaderText) {
        Kelvo::Material* material = Kelvo::Material::CreateMaterial(shaderText.c_str(), 0);
        m_Assets.push_back(material);
        return material;
    }
    // The quads share the one mesh m_Quad, so a test that changes a mesh makes its own. Mesh and
    // material are set before the object is activated, so a renderer becomes active with both in
    // place.
    GameObject& MakeQuad(Kelvo::Material* material, const Vector3f& position) {
        GameObject& go =
            CreateGameObject("Drawn", "Transform", "MeshFilter", "MeshRenderer", nullptr);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(position);
        go.QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(m_Quad));
        go.QueryComponent<MeshRenderer>()->SetMaterial(PPtr<Kelvo::Material>(material), 0);
        go.Activate();
        return go;
    }
    // At the origin looking along z.
    Camera& MakeCamera(float depth, RenderTexture* target) {
        // The camera is made by hand instead of by name, so that depth and target are set before
        // it joins the game object and becomes active. These two decide whether it draws to the
        // screen and at which place in the order.
        GameObject& go = CreateGameObject("Camera", "Transform", nullptr);
        m_Objects.push_back(&go);
        Camera* camera = new Camera();
        camera->Reset();
        camera->SetDepth(depth);
        camera->SetTargetTexture(target);
        go.AddComponent(*camera);
        go.Activate();
        return *camera;
    }
    // The draw log keeps growing during a test, so the tests take the count before a call and look
    // at the difference.
    static size_t DrawCount() { return Draws().size(); }

    Mesh* m_Quad = nullptr;
    RenderTexture* m_Target = nullptr;
    Camera* m_High = nullptr;
    Camera* m_Low = nullptr;
    Camera* m_Offscreen = nullptr;
    std::vector<GameObject*> m_Objects;
    std::vector<Object*> m_Assets;
};

class CameraScreenBindings : public GraphicsBindingsFixture {};
class MaterialShaderBindings : public GraphicsBindingsFixture {};
class TextureBindings : public GraphicsBindingsFixture {};
class MeshRendererBindings : public GraphicsBindingsFixture {};
class ImmediateDrawingBindings : public GraphicsBindingsFixture {};
// Puts its own quality and lightmap settings in place as the managers the bindings look up, so a
// test can read from its members what a script has set.
class LightSettingsBindings : public GraphicsBindingsFixture {
protected:
    void SetUp() override {
        GraphicsBindingsFixture::SetUp();
        m_Quality.Reset();
        SetManagerPtrInContext(ManagerContext::kQualitySettings, &m_Quality);
        SetManagerPtrInContext(ManagerContext::kLightmapSettings, &m_Lightmaps);
    }
    void TearDown() override {
        // The two managers are members of this fixture and go away with it. The context must not
        // keep pointers to them, so both entries are cleared before the base fixture is taken
        // down.
        SetManagerPtrInContext(ManagerContext::kLightmapSettings, nullptr);
        SetManagerPtrInContext(ManagerContext::kQualitySettings, nullptr);
        GraphicsBindingsFixture::TearDown();
    }
    // Type and culling mask are set first and Precalc runs last, so that whatever it works out is
    // based on the final values. The light's object belongs to the fixture's list.
    Light& MakeLight(int type, UInt32 mask) {
        GameObject& go = CreateGameObject("Lamp", "Transform", "Light", nullptr);
        m_Objects.push_back(&go);
        Light& light = *go.QueryComponent<Light>();
        light.SetType(type);
        light.SetCullingMask(mask);
        light.Precalc();
        return light;
    }
    QualitySettings m_Quality;
    LightmapSettings m_Lightmaps;
};
class GraphicsFamilyBindings : public GraphicsBindingsFixture {};

} // namespace

// ---- Cameras and the screen -----------------------------------------------------------------

TEST_F(CameraScreenBindings, FieldsViewportMatricesAndConversions) {
    EXPECT_EQ(Cases("CameraFieldCases", {Wrapper(m_Low)}), "");
}

TEST_F(CameraScreenBindings, AllCamerasAreTheOnScreenListByDepth) {
    EXPECT_EQ(Cases("AllCamerasCases", {Wrapper(m_Low), Wrapper(m_High), Wrapper(m_Offscreen)}),
              "");
    EXPECT_EQ(m_Offscreen->GetTargetTexture(), m_Target);
    // Three cameras exist and two are counted. The third draws into m_Target, so it is not in the
    // on-screen list although it is as active as the others.
    EXPECT_EQ(m_Manager.GetOnscreenCameras().size(), 2u);
}

TEST_F(CameraScreenBindings, SetupCurrentAndADestroyedCurrentCamera) {
    // Starts with a texture as the target. If the screen were the target already, the check below
    // could not tell whether SetupCurrent(null) changed it.
    RenderTexture::SetActive(m_Target);
    EXPECT_EQ(Cases("SetupCurrentCases", {Wrapper(m_Low)}), "");
    EXPECT_EQ(RenderTexture::GetActive(), nullptr)
        << "SetupCurrent(null) makes the screen the target";
}

// A hook inside a camera's render that asks scripts for the current camera and for a render
// of the same camera.
struct ScriptHook : CameraRenderable {
    Camera* camera = nullptr;
    MonoObject* current = nullptr;
    void PreRender(Shader*, const std::string&) override {}
    // Runs while the camera is still rendering. The script's answer is kept in a member and
    // compared after the render, when the test has control again.
    void PostRender(Shader*, const std::string&) override {
        current = Invoke("Current");
        // Asks for the same camera that is being rendered. Without a guard this would run
        // PostRender again and recurse without end.
        Invoke("Render", {ObjectToMonoObjectImpl(camera)});
    }
};

// During a render the current camera is the one rendered (afterwards it stays the last one);
// a script's render of that camera from inside its own render reaches the camera's guard.
TEST_F(CameraScreenBindings, CurrentDuringARenderAndTheRecursionGuard) {
    ScriptHook hook;
    hook.camera = m_Low;
    m_Low->AddRenderable(&hook);
    testsupport::LogCapture log;
    m_Manager.RenderCameras();
    // The hook lives on the stack, so the camera has to let go of it before the test returns.
    m_Low->RemoveRenderable(&hook);
    EXPECT_EQ(hook.current, Wrapper(m_Low));
    EXPECT_TRUE(log.Contains("A camera cannot be rendered from inside its own rendering"))
        << log.All();
    // The screen cameras render by rising depth: m_Low with 0 first and then m_High with 1. The
    // hook therefore saw m_Low, and m_High is what stays current afterwards.
    EXPECT_EQ(Invoke("Current"), Wrapper(m_High)) << "the last camera rendered";
}

TEST_F(CameraScreenBindings, CubemapRendersRefuseNull) {
    testsupport::LogCapture log;
    MonoObject* result = Invoke("RenderToNullCubemaps", {Wrapper(m_Low)});
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(*static_cast<MonoBoolean*>(mono_object_unbox(result)));
    // Both calls have to log, one entry each. The exact count is asserted first because the loop
    // below indexes the entries.
    ASSERT_EQ(log.Entries().size(), 2u) << log.All();
    // Each message carries the line it names as its source. The first refusal has to name 820 and
    // the second 835, which tells the two apart and fixes their order.
    const int lines[] = {820, 835};
    for (int i = 0; i < 2; ++i) {
        const std::string& text = log.Entries()[i].text;
        EXPECT_NE(text.find("Cubemap must not be null"), std::string::npos) << text;
        EXPECT_NE(text.find("Graphics"), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(lines[i])), std::string::npos) << text;
    }
}

// Render draws both quads; a replacement shader with a tag draws only the tagged one.
TEST_F(CameraScreenBindings, RenderAndRenderWithShader) {
    // The quads stand side by side at x = -1 and x = 1, five units in front of the camera, so
    // neither hides the other. Their shaders differ in that the second has a RenderType tag, which
    // the replacement is matched by.
    MakeQuad(MakeMaterial(ColorShaderText("Untagged", "(1,0,0,1)")), Vector3f(-1, 0, 5));
    MakeQuad(MakeMaterial("Shader \"Tagged\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } "
                          "Pass { Color (0,1,0,1) } } }"),
             Vector3f(1, 0, 5));
    Kelvo::Material* replacement =
        MakeMaterial("Shader \"Replacement\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } "
                     "Pass { Color (0,0,1,1) } } }");

    size_t before = DrawCount();
    Invoke("Render", {Wrapper(m_Low)});
    const size_t plain = DrawCount() - before;
    // This is a lower bound, because a render may log more draws than the two quads. The
    // comparison below is exact: with 2 plain draws the replacement must give 1.
    EXPECT_GE(plain, 2u);

    before = DrawCount();
    MonoString* tag = MonoStringNew("RenderType");
    Invoke("RenderWithShader", {Wrapper(m_Low), Wrapper(replacement->GetShader()), tag});
    const size_t replaced = DrawCount() - before;
    EXPECT_EQ(replaced + 1, plain) << "only the tagged quad is drawn with the replacement";
}

TEST_F(CameraScreenBindings, RenderRestoresAndRenderDontRestoreLeavesTheCamera) {
    EXPECT_EQ(Cases("RenderRestores", {Wrapper(m_Low)}), "");
}

TEST_F(CameraScreenBindings, ScreenIsTheScreenManagers) {
    // Width and height are read natively and handed to the script, so the cases compare with the
    // size the screen manager really has and not with a fixed one.
    int width = GetScreenManager().GetWidth(), height = GetScreenManager().GetHeight();
    EXPECT_EQ(width, wii::vscr_width);
    EXPECT_EQ(Cases("ScreenCases", {&width, &height}), "");

    // The lock holds only while the screen manager allows it.
    const bool allowed = GetScreenManager().GetAllowCursorLock();
    // Refused first, then allowed. With false the lock must not take effect although the script
    // asks for it, and the value the script reads back must agree with the screen manager's.
    for (bool allow : {false, true}) {
        GetScreenManager().SetAllowCursorLock(allow);
        MonoBoolean value = 1;
        MonoObject* locked = Invoke("LockCursor", {&value});
        ASSERT_NE(locked, nullptr);
        EXPECT_EQ(*static_cast<MonoBoolean*>(mono_object_unbox(locked)) != 0, allow);
        EXPECT_EQ(GetScreenManager().GetLockCursor(), allow);
    }
    // The loop ends with the cursor locked, so the lock is released while locking is still
    // allowed. After that the setting found at the start is put back.
    MonoBoolean off = 0;
    Invoke("LockCursor", {&off});
    EXPECT_FALSE(GetScreenManager().GetLockCursor());
    GetScreenManager().SetAllowCursorLock(allowed);
}

// The element under a point after a draw; nothing outside the camera's viewport.
TEST_F(CameraScreenBindings, GuiLayerHitTest) {
    GUILayer* layer = new GUILayer();
    layer->Reset();
    m_Low->GetGameObject().AddComponent(*layer);
    Texture2D* texture = new Texture2D();
    m_Assets.push_back(texture);
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 0, 1));
    GameObject& go = CreateGameObject("GUITexture", "Transform", nullptr);
    m_Objects.push_back(&go);
    GUITexture* element = new GUITexture();
    element->Reset();
    go.AddComponent(*element);
    element->SetTexture(texture);
    // The element sits at the middle of the view, (0.5, 0.5), with a scale of 0 in x and y, so its
    // size comes from the inset alone. That makes a square of 64 pixels reaching 32 to each side
    // of the centre.
    element->m_PixelInset = Rectf(-32, -32, 64, 64);
    go.GetComponent<Transform>().SetLocalPosition(Vector3f(0.5f, 0.5f, 1));
    go.GetComponent<Transform>().SetLocalScale(Vector3f(0, 0, 1));
    go.Activate();
    m_Low->SetDepth(5); // drawn last, over the other screen camera
    // The hit test goes by what has been drawn, so a whole frame is rendered before the script
    // asks.
    Renderer::UpdateAllRenderers();
    m_Manager.RenderOffscreenCameras();
    m_Manager.RenderCameras();

    const float w = m_Manager.GetWindowRect().width, h = m_Manager.GetWindowRect().height;
    // The points are in pixels. The centre hits, and 40 to the right of it is 8 past the element's
    // edge at 32. The other two lie 10 pixels outside the view, left of it and beyond its height.
    struct {
        float x, y;
        GUIElement* expected;
    } cases[] = {{w / 2, h / 2, element},
                 {w / 2 + 40, h / 2, nullptr},
                 {-10, h / 2, nullptr},
                 {w / 2, h + 10, nullptr}};
    for (const auto& c : cases) {
        float x = c.x, y = c.y;
        MonoObject* hit = Invoke("HitTest", {Wrapper(layer), &x, &y});
        EXPECT_EQ(hit, c.expected ? Wrapper(c.expected) : nullptr) << x << ", " << y;
    }
}

// ---- Materials, shaders and property blocks ----------------------------------------------

int PropertyID(MonoString* name) {
    // -2 stands for a missing result, so an absent box is not mistaken for an ID that the script
    // gave back.
    MonoObject* boxed = Invoke("PropertyToID", {name});
    return boxed ? *static_cast<int*>(mono_object_unbox(boxed)) : -2;
}

// The script's ID of a name is the native one: the narrow path, a 255-character name, the UTF-8
// path of 256 ASCII characters and of a character at or above 128, and null as "".
TEST_F(MaterialShaderBindings, PropertyToIDIsTheNativeID) {
    const std::string long255(255, 'p'), long256(256, 'q');
    const std::string accented = "_Farbe\xC3\xA4"; // "_Farbe" and U+00E4 in UTF-8
    for (const std::string& name : {std::string("_Glow"), long255, long256, accented}) {
        const int first = PropertyID(MonoStringNew(name));
        // Asking twice, each time with a newly made string, shows that the ID depends on the
        // characters and not on the string object. The native lookup that follows has to give the
        // same number.
        EXPECT_EQ(first, PropertyID(MonoStringNew(name))) << name;
        EXPECT_EQ(first, Tintora::Property(name.c_str()).index) << name;
    }
    EXPECT_EQ(PropertyID(nullptr), Tintora::Property("").index);
}

TEST_F(MaterialShaderBindings, CreationKeepsWhatSurvivesALoad) {
    Kelvo::Material* source = MakeMaterial(
        "Shader \"Source\" { Properties { _Saved (\"S\", Float) = 0 } SubShader { Pass { } } }");
    // 2.5 differs from the shader's default of 0. The copy further down can only show 2.5 if it
    // took the source's values and not the shader's defaults.
    source->SetFloat(Tintora::Property("_Saved"), 2.5f);
    // The world plays while the materials are made; then the flag is as the case found it.
    const bool playing = IsWorldPlaying();
    SetIsWorldPlaying(true);
    // Gives three materials in a fixed order: 0 made from shader text, 1 made from the source's
    // shader, 2 copied from the source. The checks below rely on these places.
    MonoObject* made = Invoke("MakeMaterials",
                              {MonoStringNew("Shader \"Text\" { SubShader { Pass { } Pass { } } }"),
                               Wrapper(source->GetShader()), Wrapper(source)});
    SetIsWorldPlaying(playing);
    ASSERT_NE(made, nullptr);
    MonoArray* array = reinterpret_cast<MonoArray*>(made);
    ASSERT_EQ(mono_array_length(array), 3u);
    Kelvo::Material* materials[3];
    for (int i = 0; i < 3; ++i) {
        materials[i] = MonoObjectToObject<Kelvo::Material>(mono_array_get(array, MonoObject*, i));
        ASSERT_NE(materials[i], nullptr) << i;
        m_Assets.push_back(materials[i]);
    }
    // Text brings a new shader with it, so the test has to destroy that one as well. The other two
    // materials use the source's shader.
    m_Assets.push_back(materials[0]->GetShader());
    // Collects the instance IDs of the objects that are marked to survive a level load. The
    // expectations below look up membership in this set.
    std::set<SInt32> kept;
    FindDontDestroyObjects(kept);
    EXPECT_EQ(materials[0]->GetPassCount(), 2);
    EXPECT_TRUE(kept.count(materials[0]->GetInstanceID())) << "from text: the material";
    EXPECT_TRUE(kept.count(materials[0]->GetShader()->GetInstanceID()))
        << "from text: its new shader";
    EXPECT_FALSE(kept.count(materials[1]->GetInstanceID())) << "from a shader: not the material";
    EXPECT_TRUE(kept.count(source->GetShader()->GetInstanceID())) << "from a shader: the shader";
    EXPECT_TRUE(kept.count(materials[2]->GetInstanceID())) << "a copy";
    EXPECT_EQ(materials[1]->GetShader(), source->GetShader());
    EXPECT_EQ(materials[2]->GetShader(), source->GetShader());
    EXPECT_EQ(materials[2]->GetFloat(Tintora::Property("_Saved")), 2.5f);
    // Takes the mark off the four objects that were expected to have it, so they do not outlast a
    // level load in a later test. materials[1] is left out because it was not marked.
    for (Object* o :
         {static_cast<Object*>(materials[0]), static_cast<Object*>(materials[0]->GetShader()),
          static_cast<Object*>(source->GetShader()), static_cast<Object*>(materials[2])})
        DestroyOnLoad(*o);
    EXPECT_EQ(Cases("NullSourcesRaise"), "");
}

TEST_F(MaterialShaderBindings, MaterialPropertiesTagsPassesAndQueue) {
    // The first shader has a plain and a Static property of the same kind side by side, for a
    // float, a colour and a texture. The second shader has two subshaders with different tags. The
    // managed cases work with these names, so text and cases have to change together.
    MonoString* twoPass = MonoStringNew(
        "Shader \"TwoPass\" { Properties { _Shininess (\"S\", Float) = 1 _Other (\"O\", Float) = 0 "
        "_Color (\"C\", Color) = (1,1,1,1) _MainTex (\"T\", 2D) = \"white\" { } "
        "_Static (\"SF\", Static Float) = 0 _StaticColor (\"SC\", Static Color) = (0,0,0,1) "
        "_StaticTex (\"ST\", Static 2D) = \"white\" { } } SubShader { Pass { } Pass { } } }");
    MonoString* tags =
        MonoStringNew("Shader \"Tagged\" { SubShader { Tags { \"First\" = \"yes\" } Pass { } } "
                      "SubShader { Tags { \"Kind\" = \"second\" } Pass { } } }");
    EXPECT_EQ(Cases("MaterialPropertyCases", {twoPass, tags}), "");
}

TEST_F(MaterialShaderBindings, RenderQueueIsStoredWithTheScriptBit) {
    Kelvo::Material* material = MakeMaterial(ColorShaderText("Queue", "(1,1,1,1)"));
    MonoObject* wrapper = Wrapper(material);
    MonoClass* klass = mono_object_get_class(wrapper);
    // The engine's own managed property is set by reflection, so no method of the test assembly is
    // needed. A managed exception would come back in thrown.
    MonoProperty* queue = mono_class_get_property_from_name(klass, "renderQueue");
    ASSERT_NE(queue, nullptr);
    int value = 3000;
    void* arguments[] = {&value};
    MonoObject* thrown = nullptr;
    mono_property_set_value(queue, wrapper, arguments, &thrown);
    EXPECT_EQ(thrown, nullptr);
    // The word keeps the queue in its low bits and sets the top bit for a value from a script:
    // 3000 is 0xBB8, so the word is 0x80000BB8. GetRenderQueue gives the number without that bit.
    EXPECT_EQ(material->GetRenderQueueWord(), 3000u | 0x80000000u);
    EXPECT_EQ(material->GetRenderQueue(), 3000);
}

TEST_F(MaterialShaderBindings, FindGoesThroughTheScriptMapperWithOldNames) {
    ScriptMapper mapper;
    Kelvo::Material* material = MakeMaterial("Shader \"Diffuse\" { SubShader { Pass { } } }");
    // The entry is written straight into the map from shader to name, so the lookup has to be
    // rebuilt before a search by name can find it.
    mapper.GetShaders().GetObjectToName()[PPtr<Shader>(material->GetShader())] = "Diffuse";
    mapper.GetShaders().Rebuild();
    SetManagerPtrInContext(ManagerContext::kScriptMapper, &mapper);
    EXPECT_EQ(Invoke("FindShader", {MonoStringNew("Diffuse")}), Wrapper(material->GetShader()));
    EXPECT_EQ(Invoke("FindShader", {MonoStringNew(" Diffuse")}), Wrapper(material->GetShader()))
        << "an old name";
    EXPECT_EQ(Invoke("FindShader", {MonoStringNew("Nothing")}), nullptr);
    // Clears the context for the last check, and also because the mapper lives on the stack and
    // must not be reachable after the test returns.
    SetManagerPtrInContext(ManagerContext::kScriptMapper, nullptr);
    EXPECT_EQ(Invoke("FindShader", {MonoStringNew("Diffuse")}), nullptr) << "no script mapper";
}

TEST_F(MaterialShaderBindings, KeywordsSetAndClearTheirBit) {
    // The keyword gets its index natively before the script names it, so the test knows which bit
    // to watch. Going on and off twice shows that the bit can be set again after it has been
    // cleared.
    const int index = keywords::Create("SCRIPT_KEYWORD");
    for (bool on : {true, false, true, false}) {
        MonoBoolean value = on;
        Invoke("Keyword", {MonoStringNew("SCRIPT_KEYWORD"), &value});
        EXPECT_EQ(keywords::GetCurrentKeywords().test(index), on);
    }
}

TEST_F(MaterialShaderBindings, GlobalRowsWriteSheetZero) {
    Texture2D* texture = new Texture2D();
    m_Assets.push_back(texture);
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 0, 1));
    EXPECT_EQ(Cases("GlobalCases", {Wrapper(texture)}), "");
    // m_Global is the fixture's property sheet, read natively here to see where the script's
    // global values went.
    const Vector4f& tint = m_Global.GetVector(Tintora::Property("_GlobalTint"));
    EXPECT_EQ((std::vector<float>{tint.x, tint.y, tint.z, tint.w}),
              (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(m_Global.GetFloat(Tintora::Property("_GlobalFloat")), 1.5f);
    const Matrix4x4f* matrix = m_Global.GetMatrix(Tintora::Property("_GlobalMatrix"));
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->Get(0, 3), 2.0f);
    // A global matrix is also stored row by row under its name with the row number added. Row 1 is
    // (0, 1, 0, 3), whose last element is the shift in y, while the shift in x, 2, was read from
    // element (0, 3) of the whole matrix.
    const Vector4f& row1 = m_Global.GetVector(Tintora::Property("_GlobalMatrix_1"));
    EXPECT_EQ((std::vector<float>{row1.x, row1.y, row1.z, row1.w}),
              (std::vector<float>{0, 1, 0, 3}))
        << "the rows too";
    Tintora::TexEnv* env = m_Global.GetTexEnv(Tintora::Property("_GlobalTex"));
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->GetTexGen(), static_cast<TexGenMode>(2));
    // The texture entry refers to its matrix by property name, not by a copy, so the name is what
    // is compared.
    EXPECT_EQ(env->GetMatrixName(), Tintora::Property("_GlobalMatrix"));
    EXPECT_EQ(m_Global.GetTexEnv(Tintora::Property("_NoSuchTexture")), nullptr)
        << "nothing made for a missing name";
}

// 12 floats, 6 vectors or colours, or 2 matrices fill a block; a further record is dropped.
TEST_F(MaterialShaderBindings, PropertyBlocksFillAndDrop) {
    const int id = Tintora::Property("_BlockValue").index;
    // A block holds 144 bytes of records, and each fill here uses them up: 12 floats take 12 bytes
    // each, 6 vectors or colours take 24 each, and 2 matrices take 72 each. A change to a record's
    // size or to the block's capacity has to be followed in this table.
    const struct { int kind, fill; } cases[] = {{0, 12}, {1, 6}, {2, 6}, {3, 2}};
    for (const auto& c : cases) {
        MonoObject* block = Invoke("NewBlock");
        ASSERT_NE(block, nullptr);
        MonoMaterialPropertyBlock* native = GetHandleField<MonoMaterialPropertyBlock>(block);
        ASSERT_NE(native, nullptr);
        EXPECT_EQ(native->count, 1) << "InitBlock gives count 1";
        int kind = c.kind, count = c.fill, name = id;
        Invoke("FillBlock", {block, &kind, &count, &name});
        EXPECT_EQ(native->GetUsedBytes(), 144) << c.kind;
        // The counter is passed as the record kind, so all four kinds are tried on the full block.
        // The smallest record needs 12 bytes and no longer fits either, so the used size must stay
        // the same.
        for (int more = 0; more < 4; ++more) {
            int one = 1;
            Invoke("FillBlock", {block, &more, &one, &name});
            EXPECT_EQ(native->GetUsedBytes(), 144) << c.kind << " then " << more;
        }
        Invoke("ClearBlock", {block});
        // Clearing brings the used size back to 0, whatever kind of record had filled the block.
        EXPECT_EQ(native->GetUsedBytes(), 0);
    }
    EXPECT_EQ(Cases("DestroyedBlockRaises"), "");
}

// ---- Textures ----------------------------------------------------------------------------

int TextureCount() {
    // With a null list the search just returns how many objects it found.
    return Object::FindObjectsOfType(Texture2D::GetClassIDStatic(), nullptr);
}

// The result is boxed as a plain object although it is a string, hence the cast. "?" marks a null
// result, so it cannot pass for an empty message.
std::string Text(MonoObject* boxed) {
    return boxed ? MonoStringToCpp(reinterpret_cast<MonoString*>(boxed)) : "?";
}

// Compressed formats and bad parameters raise and leave no texture behind; a cube map does not
// test the format itself.
TEST_F(TextureBindings, CreationRefusals) {
    const std::string compressed = "KelvoEngine.KelvoException: Failed to create texture (can't "
                                   "create with compressed format).";
    const std::string invalid =
        "KelvoEngine.KelvoException: Failed to create texture because of invalid parameters.";
    // Each case has one reason to fail. The compressed formats and format 99 come with a good size
    // of 8 by 8, and the bad sizes come with format 5. The bad sizes are 0 and 10001, tried for
    // width and height separately.
    const struct {
        int width, height, format;
        const std::string* expected;
    } cases[] = {{8, 8, 12, &compressed}, {8, 8, 10, &compressed}, {8, 8, 11, &compressed},
                 {8, 8, 20, &compressed}, {8, 8, 99, &invalid},    {0, 8, 5, &invalid},
                 {8, 0, 5, &invalid},     {10001, 8, 5, &invalid}, {8, 10001, 5, &invalid}};
    testsupport::LogCapture log;
    for (const auto& c : cases) {
        // The count is taken anew for each case, so a texture left behind is reported with the
        // case that made it.
        const int before = TextureCount();
        int w = c.width, h = c.height, f = c.format;
        EXPECT_EQ(Text(Invoke("CreateTexture2D", {&w, &h, &f})), *c.expected)
            << w << " x " << h << " format " << f;
        EXPECT_EQ(TextureCount(), before) << "nothing left behind";
    }
    // Format 12 is one that the 2D texture above refuses as compressed. For the cube map the test
    // asks only that this message does not come, and leaves open what initialisation then answers.
    int size = 16, format = 12;
    EXPECT_NE(Text(Invoke("CreateCubemap", {&size, &format})), compressed)
        << "the cube map goes on to initialisation";
    size = 0;
    format = 5;
    EXPECT_EQ(Text(Invoke("CreateCubemap", {&size, &format})), invalid);
}

TEST_F(TextureBindings, Texture2DAndCubemapRows) {
    EXPECT_EQ(Cases("TextureCases"), "");
}

// Apply(true) rebuilds the mip levels of an uncompressed texture, never of a compressed one.
TEST_F(TextureBindings, ApplyRebuildsMipmapsOfUncompressedTexturesOnly) {
    Texture2D* texture = new Texture2D();
    m_Assets.push_back(texture);
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 1, 1));
    std::vector<ColorRGBAf> red(16, ColorRGBAf(1, 0, 0, 1));
    // Writes the largest level alone: 16 red pixels into level 0. Level 1, which is 2 by 2, keeps
    // its old content until the levels are rebuilt.
    texture->SetPixels(0, 0, 4, 4, 16, red.data(), 0);
    ColorRGBAf mip[4];
    ASSERT_TRUE(texture->GetPixels(0, 0, 2, 2, 1, mip));
    const float before = mip[0].r;
    MonoBoolean no = 0, yes = 1;
    Invoke("Apply", {Wrapper(texture), &no});
    ASSERT_TRUE(texture->GetPixels(0, 0, 2, 2, 1, mip));
    EXPECT_EQ(mip[0].r, before) << "Apply(false) leaves the mipmaps";
    Invoke("Apply", {Wrapper(texture), &yes});
    ASSERT_TRUE(texture->GetPixels(0, 0, 2, 2, 1, mip));
    // A rebuilt level averages red pixels and so must be red itself. The tolerance of 1/255 is one
    // step of an 8-bit channel.
    EXPECT_NEAR(mip[0].r, 1.0f, 1.0f / 255) << "Apply(true) rebuilds them";

    Texture2D* dxt = new Texture2D();
    m_Assets.push_back(dxt);
    ASSERT_TRUE(dxt->InitTexture(8, 8, kTexFormatDXT1, 1, 1));
    testsupport::LogCapture log;
    // Apply with true has to skip the rebuild for this compressed texture. The capture starts just
    // before the call, so the missing message refers to this call alone.
    Invoke("Apply", {Wrapper(dxt), &yes});
    EXPECT_FALSE(log.Contains("Rebuilding mipmaps")) << log.All();
}

// A null element gets (0, 0, 0, 0), repeats the same rectangle; null when packing fails.
TEST_F(TextureBindings, PackTextures) {
    Texture2D* atlas = new Texture2D();
    Texture2D* a = new Texture2D();
    Texture2D* b = new Texture2D();
    for (Texture2D* t : {atlas, a, b}) {
        m_Assets.push_back(t);
        ASSERT_TRUE(t->InitTexture(8, 8, kTexFormatARGB32, 0, 1));
    }
    // The array has four places and place 1 is not filled, so it stays null. Places 0 and 3 both
    // hold a, which sets up the repeated input.
    MonoArray* inputs = mono_array_new(mono_domain_get(), mono_object_get_class(Wrapper(a)), 4);
    mono_array_setref(inputs, 0, Wrapper(a));
    mono_array_setref(inputs, 2, Wrapper(b));
    mono_array_setref(inputs, 3, Wrapper(a));
    int maximum = 64;
    MonoObject* result = Invoke("Pack", {Wrapper(atlas), inputs, &maximum});
    ASSERT_NE(result, nullptr);
    MonoArray* rects = reinterpret_cast<MonoArray*>(result);
    ASSERT_EQ(mono_array_length(rects), 4u);
    const Rectf r0 = mono_array_get(rects, Rectf, 0), r1 = mono_array_get(rects, Rectf, 1);
    const Rectf r2 = mono_array_get(rects, Rectf, 2), r3 = mono_array_get(rects, Rectf, 3);
    EXPECT_GT(r0.width, 0.0f);
    EXPECT_EQ((std::vector<float>{r1.x, r1.y, r1.width, r1.height}),
              (std::vector<float>{0, 0, 0, 0}));
    // The fourth rectangle must equal the first in position and size, since both belong to the
    // same texture.
    EXPECT_EQ((std::vector<float>{r3.x, r3.y, r3.width, r3.height}),
              (std::vector<float>{r0.x, r0.y, r0.width, r0.height}));
    EXPECT_FALSE(r2.x == r0.x && r2.y == r0.y) << "b has a place of its own";
    // The packer refuses an atlas that is one of its own inputs.
    mono_array_setref(inputs, 2, Wrapper(atlas));
    testsupport::LogCapture log;
    // The capture above takes in whatever the refusal logs. The script must see null here and not
    // an array with unusable rectangles.
    EXPECT_EQ(Invoke("Pack", {Wrapper(atlas), inputs, &maximum}), nullptr) << "packing failed";
}

TEST_F(TextureBindings, MasterTextureLimitAndSettings) {
    int limit = 1;
    Invoke("SetMasterTextureLimit", {&limit});
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 1);
    // The limit is static and holds for textures in general. Setting it back to 0 tests the setter
    // a second time and leaves later tests with full-size textures.
    limit = 0;
    Invoke("SetMasterTextureLimit", {&limit});
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 0);
    Texture2D* texture = new Texture2D();
    m_Assets.push_back(texture);
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 0, 1));
    int mode = 2;
    Invoke("SetFilterMode", {Wrapper(texture), &mode});
    EXPECT_EQ(texture->GetFilterMode(), 2);
}

TEST_F(TextureBindings, RenderTextureRows) {
    // The capability is a global flag, so it is set explicitly instead of relying on what an
    // earlier test left there.
    gGraphicsCaps.hasRenderToTexture = true;
    EXPECT_EQ(Cases("RenderTextureCases"), "");
    MonoObject* fresh = Invoke("NewRenderTexture");
    RenderTexture* rt = MonoObjectToObject<RenderTexture>(fresh);
    ASSERT_NE(rt, nullptr);
    m_Assets.push_back(rt);
    EXPECT_EQ(rt->GetWidth(), 256);
    EXPECT_EQ(rt->GetHeight(), 256);
    EXPECT_EQ(rt->GetDepthFormat(), kDepthFormat24);

    // After Create the size, depth and cube-map setters are refused with the texture's messages.
    ASSERT_TRUE(rt->Create());
    {
        testsupport::LogCapture log;
        // Each value differs from what the texture has at this point: 128 instead of 256, no depth
        // instead of 24 bits, a cube map instead of a flat texture. A setter that wrongly went
        // through would therefore show.
        int width = 128, depth = 0;
        MonoBoolean cubemap = 1;
        Invoke("SetRenderTextureSize", {fresh, &width, &depth, &cubemap});
        EXPECT_EQ(rt->GetWidth(), 256);
        EXPECT_EQ(rt->GetDepthFormat(), kDepthFormat24);
        EXPECT_FALSE(rt->GetIsCubemap());
        // Three setters are refused, so at least three messages are expected. The check leaves
        // room for further ones.
        EXPECT_GE(log.Entries().size(), 3u) << log.All();
    }
    {
        testsupport::LogCapture log;
        Invoke("ReleaseTemporary", {fresh});
        EXPECT_TRUE(log.Contains(
            "Attempting to release RenderTexture that were not gotten as a temp buffer"))
            << log.All();
    }
    // Off releases every render texture; the capability then reads false.
    MonoBoolean off = 0, on = 1;
    MonoObject* result = Invoke("SetRenderTexturesEnabled", {&off});
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(*static_cast<MonoBoolean*>(mono_object_unbox(result)));
    // The texture was created above, so finding it not created here shows that switching off did
    // release it.
    EXPECT_FALSE(rt->IsCreated());
    // Switching back on tests the other direction and also leaves the global capability enabled
    // for the tests that follow.
    result = Invoke("SetRenderTexturesEnabled", {&on});
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(*static_cast<MonoBoolean*>(mono_object_unbox(result)));
}

TEST_F(TextureBindings, MovieTexturesNeverPlay) {
    MovieTexture* movie =
        static_cast<MovieTexture*>(Object::Produce(MovieTexture::GetClassIDStatic()));
    ASSERT_NE(movie, nullptr);
    m_Assets.push_back(movie);
    EXPECT_EQ(Cases("MovieCases", {Wrapper(movie)}), "");
}

// ---- Meshes and renderers ----------------------------------------------------------------

TEST_F(MeshRendererBindings, MeshChannels) {
    EXPECT_EQ(Cases("MeshChannelCases"), "");
}

TEST_F(MeshRendererBindings, TangentsAreNotStored) {
    // Makes a mesh of its own, so the shared m_Quad is not the one the script writes to.
    Mesh* mesh = MakeQuadMesh();
    m_Assets.push_back(mesh);
    testsupport::LogCapture log;
    Invoke("SetTangents", {Wrapper(mesh)});
    EXPECT_TRUE(log.Contains("Mesh::SetTangents is not supported on Wii")) << log.All();
}

TEST_F(MeshRendererBindings, TrianglesAndStrips) {
    // The capture covers the managed cases as a whole. The two messages are looked up afterwards,
    // so their order does not matter.
    testsupport::LogCapture log;
    EXPECT_EQ(Cases("TriangleCases"), "");
    EXPECT_TRUE(log.Contains(
        "Failed getting triangle strip, triangle indices are not stripified. use Optimize to "
        "stripify them."))
        << log.All();
    EXPECT_TRUE(log.Contains("Failed setting triangles. Submesh index is out of bounds."))
        << log.All();
}

// Two material slots on a quad's renderer and an empty renderer.
TEST_F(MeshRendererBindings, RendererSlotsFlagsAndLightmaps) {
    GameObject& go = MakeQuad(MakeMaterial(ColorShaderText("A", "(1,0,0,1)")), Vector3f(0, 0, 5));
    MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
    // The count has to be raised first, because MakeQuad filled slot 0 alone and slot 1 does not
    // exist until then.
    renderer->SetMaterialCount(2);
    renderer->SetMaterial(PPtr<Kelvo::Material>(MakeMaterial(ColorShaderText("B", "(0,1,0,1)"))),
                          1);
    // This renderer has neither a mesh nor a material assigned, which gives the cases an empty one
    // beside the filled one.
    GameObject& bare = CreateGameObject("Bare", "Transform", "MeshRenderer", nullptr);
    m_Objects.push_back(&bare);
    EXPECT_EQ(
        Cases("RendererCases", {Wrapper(renderer), Wrapper(bare.QueryComponent<MeshRenderer>())}),
        "");
    // The cases may have made the renderer its own copies of materials. Those name the renderer as
    // their owner and are not in the asset list yet, so they are added here. Materials from
    // MakeMaterial are listed already and must not be added twice.
    for (int i = 0; i < renderer->GetMaterialCount(); ++i)
        if (Kelvo::Material* m = renderer->GetMaterial(i))
            if (m->GetOwner() == PPtr<Object>(renderer))
                m_Assets.push_back(m);
}

TEST_F(MeshRendererBindings, BoundsAreTheWorldBox) {
    GameObject& go = MakeQuad(MakeMaterial(ColorShaderText("A", "(1,0,0,1)")), Vector3f(3, 2, 5));
    go.QueryComponent<Transform>()->SetLocalScale(Vector3f(2, 2, 2));
    MonoObject* boxed = Invoke("RendererBounds", {Wrapper(go.QueryComponent<MeshRenderer>())});
    ASSERT_NE(boxed, nullptr);
    const AABB bounds = *static_cast<AABB*>(mono_object_unbox(boxed));
    AABB expected;
    ASSERT_TRUE(CalculateWorldAABB(go, &expected));
    // Compared twice: exactly with the native function, and then with plain numbers. The quad is 1
    // wide, so a scale of 2 gives a half width of 0.5 * 2 = 1 around x = 3.
    EXPECT_EQ(bounds.GetCenter().x, expected.GetCenter().x);
    EXPECT_EQ(bounds.GetExtent().y, expected.GetExtent().y);
    EXPECT_NEAR(bounds.GetCenter().x, 3.0f, 1e-5f);
    EXPECT_NEAR(bounds.GetExtent().x, 1.0f, 1e-5f);
}

// Render(0) draws once and leaves the model-view stack; -1 draws nothing.
TEST_F(MeshRendererBindings, RenderDrawsTheIndexGiven) {
    Kelvo::Material* material = MakeMaterial(ColorShaderText("A", "(1,0,0,1)"));
    GameObject& go = MakeQuad(material, Vector3f(0, 0, 5));
    // Drawing straight from a script has no frame around it, so the renderers are brought up to
    // date and the camera's matrices are set by hand before the first draw.
    Renderer::UpdateAllRenderers();
    m_Low->StandaloneSetup();
    ASSERT_TRUE(material->SetPass(0)); // as a script does before drawing
    float before[16], after[16];
    Device().GetMatrix(before);
    const struct {
        int index;
        size_t draws;
    } cases[] = {{0, 1}, {-1, 0}};
    for (const auto& c : cases) {
        const size_t start = DrawCount();
        int index = c.index;
        Invoke("RenderNow", {Wrapper(go.QueryComponent<MeshRenderer>()), &index});
        // Index 0 adds one draw to the log and -1 adds none. The matrix is compared after both, so
        // a refused draw must leave the model-view matrix alone too.
        EXPECT_EQ(DrawCount() - start, c.draws) << c.index;
        Device().GetMatrix(after);
        EXPECT_EQ(std::vector<float>(before, before + 16), std::vector<float>(after, after + 16))
            << c.index;
    }
}

TEST_F(MeshRendererBindings, MeshFilterCopiesOnce) {
    GameObject& go = MakeQuad(MakeMaterial(ColorShaderText("A", "(1,0,0,1)")), Vector3f(0, 0, 5));
    MeshFilter* filter = go.QueryComponent<MeshFilter>();
    EXPECT_EQ(Cases("MeshFilterCases", {Wrapper(filter)}), "");
    // The filter's mesh may have been replaced by a copy during the cases. The renderer has to
    // show the same mesh as the filter, or it would go on drawing the old one.
    EXPECT_EQ(go.QueryComponent<MeshRenderer>()->GetSharedMesh(), filter->GetSharedMesh())
        << "the renderer has it";
    // A copy made for the filter names the filter as its owner. Searching the loaded meshes for
    // that owner finds it, so it can be destroyed with the other assets.
    std::vector<Object*> meshes;
    Object::FindObjectsOfType(Mesh::GetClassIDStatic(), &meshes);
    for (Object* o : meshes)
        if (static_cast<Mesh*>(o)->GetOwner() == PPtr<Object>(filter))
            m_Assets.push_back(o);
}

// A skinned renderer with three bones.
TEST_F(MeshRendererBindings, SkinnedRendererRows) {
    GameObject& root = CreateGameObject("Skinned", "Transform", "SkinnedMeshRenderer", nullptr);
    m_Objects.push_back(&root);
    std::vector<Transform*> bones;
    SkinnedMeshRenderer::Bones refs;
    for (int i = 0; i < 3; ++i) {
        GameObject& bone = CreateGameObject("Bone", "Transform", nullptr);
        m_Objects.push_back(&bone);
        bones.push_back(bone.QueryComponent<Transform>());
        refs.push_back(PPtr<Transform>(bones.back()));
    }
    SkinnedMeshRenderer* skinned = root.QueryComponent<SkinnedMeshRenderer>();
    skinned->SetBones(refs);
    skinned->SetMesh(m_Quad);
    // Three bones are set, and the first and the last are passed along, which lets the cases check
    // both ends of the list.
    EXPECT_EQ(Cases("SkinnedCases", {Wrapper(skinned), Wrapper(bones[0]), Wrapper(bones[2])}), "");
    EXPECT_EQ(skinned->GetQuality(), 2);
    EXPECT_TRUE(skinned->GetUpdateWhenOffscreen());
}

// ---- Immediate drawing -------------------------------------------------------------------

std::string Batch(int mode, int count) {
    // Gives "" for a batch that went through, or the described exception when Begin refused the
    // mode.
    return Text(Invoke("Batch", {&mode, &count}));
}

// Begin's modes as GX primitives; a whole primitive count of the batch is drawn.
TEST_F(ImmediateDrawingBindings, BeginModesAndBatches) {
    // With mode 4, which draws triangles, a fourth vertex completes nothing, so 3 of 4 are drawn.
    // In the last case 1026 is a whole number of lines but 1024 vertices are drawn, so a batch is
    // also limited in length.
    const struct {
        int mode, vertices;
        u8 prim;
        u32 drawn;
    } cases[] = {{4, 3, 0x90, 3}, {4, 4, 0x90, 3}, {5, 4, 0x98, 4},
                 {7, 4, 0x80, 4}, {1, 2, 0xA8, 2}, {1, 1026, 0xA8, 1024}};
    for (const auto& c : cases) {
        const size_t before = DrawCount();
        EXPECT_EQ(Batch(c.mode, c.vertices), "") << c.mode;
        const std::vector<sdk_gx_draw> draws = Draws();
        // A batch has to come out as one single draw. This is asserted because the lines below
        // take the last entry as the batch's own.
        ASSERT_EQ(draws.size(), before + 1) << c.mode << " " << c.vertices;
        EXPECT_EQ(draws.back().prim, c.prim) << c.mode;
        EXPECT_EQ(draws.back().n, c.drawn) << c.mode << " " << c.vertices;
    }
    // A refused Begin starts no batch: End draws nothing new (the previous batch again).
    ASSERT_EQ(Batch(4, 3), "");
    const sdk_gx_draw last = Draws().back();
    EXPECT_EQ(Batch(2, 3), "KelvoEngine.KelvoException: Invalid mode for GL.Begin");
    Invoke("End");
    const sdk_gx_draw again = Draws().back();
    // Primitive and vertex count equal those of the batch of three made just before. The refused
    // mode 2 has therefore left no trace in the pending batch.
    EXPECT_EQ(again.prim, last.prim);
    EXPECT_EQ(again.n, last.n);
}

TEST_F(ImmediateDrawingBindings, TexCoordsAndOtherUnits) {
    Invoke("TexCoords");
    // Reads the device's current vertex state, which the script's texture coordinate calls write
    // to without drawing anything.
    const auto& current = State().immediate.current;
    EXPECT_EQ(current.texCoords[0][0], 0.25f);
    EXPECT_EQ(current.texCoords[1][1], 0.5f) << "both channels; units 2 and -1 change nothing";
}

TEST_F(ImmediateDrawingBindings, LoadOrthoDrawsOverTheMiddle) {
    const float black[4] = {0, 0, 0, 1};
    // Clears the ground to opaque black, so that the green quad stands out in the middle and an
    // untouched corner reads as 0, 0, 0.
    SetUpScreenDrawing(black);
    Invoke("OrthoQuad");
    int rgba[4];
    EfbPixel(320, 228, rgba);
    EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2]}), (std::vector<int>{0, 255, 0}))
        << "the middle";
    EfbPixel(40, 40, rgba);
    EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2]}), (std::vector<int>{0, 0, 0}))
        << "a corner";
    // Pixel output is switched off again, so later tests do not run with it.
    sdkctl_gx_set_pixels(0);
}

TEST_F(ImmediateDrawingBindings, PixelMatrixViewportAndStacks) {
    m_Manager.SetCurrentCamera(nullptr);
    float before[16], after[16];
    Matrix4x4f projection;
    projection.SetOrtho(0, 1, 0, 1, -1, 1);
    // Puts a known orthographic projection in place first. With no current camera the script's
    // call must leave it, which the type read afterwards confirms.
    Device().SetProjectionMatrix(projection.GetPtr(), true);
    Invoke("LoadPixelMatrix");
    EXPECT_EQ(Device().GetProjectionMatrixType(), 1) << "without a current camera nothing changes";

    // Halves are rounded away from zero: 0.5 gives 1, -0.5 gives -1 and -1.5 gives -2. Adding a
    // half and rounding down would give 0 and -1 for the two negative ones. The width of 100.5
    // becomes 101 in the same way.
    const struct {
        float x;
        int expected;
    } rounding[] = {{0.5f, 1}, {-0.5f, -1}, {1.49f, 1}, {-1.5f, -2}};
    for (const auto& c : rounding) {
        float x = c.x, y = 0, w = 100.5f, h = 50;
        Invoke("Viewport", {&x, &y, &w, &h});
        int rect[4] = {c.expected, 0, 101, 50};
        // The device may count rows from the other end of the screen. The expected rectangle goes
        // through the same flip, so the test holds for either direction.
        FlipScreenRectIfNeeded(Device(), rect);
        EXPECT_EQ(std::vector<int>(State().viewport, State().viewport + 4),
                  std::vector<int>(rect, rect + 4))
            << c.x;
    }

    Device().GetMatrix(before);
    EXPECT_EQ(Cases("MatrixCases"), "");
    Device().GetMatrix(after);
    EXPECT_EQ(std::vector<float>(before, before + 16), std::vector<float>(after, after + 16))
        << "push and pop restore";
    testsupport::LogCapture log;
    // 17 pushes are enough to reach the full depth and bring up the message. The same number of
    // pops follows, so the pushed matrices do not stay for the steps below.
    int times = 17;
    Invoke("Push", {&times});
    EXPECT_TRUE(log.Contains("Matrix stack full depth reached")) << log.All();
    Invoke("Pop", {&times});

    // False comes last, which also leaves the device with its normal facing.
    for (bool on : {true, false}) {
        MonoBoolean value = on;
        Invoke("RevertBackfacing", {&value});
        EXPECT_EQ(State().userBackfaceMode, on);
    }
    // The third pair of flags asks for both at once. Taken together, the cases show that depth and
    // colour are passed on separately and in the right order.
    const struct { bool depth, color; } clears[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& c : clears) {
        MonoBoolean depth = c.depth, color = c.color;
        Invoke("Clear", {&depth, &color});
        EXPECT_EQ(State().clearDepthRequested, c.depth);
        EXPECT_EQ(State().clearColorRequested, c.color);
    }
    EXPECT_EQ(State().clearColor[2], 1.0f);
}

// For one camera only that camera's list; for null the scene's (every camera); layers 0 and 31
// their bit, 32, 40 and -1 an empty mask. The block is copied when the draw is queued.
TEST_F(ImmediateDrawingBindings, DrawMeshQueuesOneFrameRenderers) {
    Kelvo::Material* material = MakeMaterial(ColorShaderText("A", "(1,0,0,1)"));
    // Layers 32 and 40 are there for the shift: if the layer were reduced modulo 32, they would
    // give the bits of layers 0 and 8, masks 1 and 256, and the mesh would appear on a wrong
    // layer.
    const struct {
        int layer;
        UInt32 mask;
    } layers[] = {{0, 1u}, {31, 0x80000000u}, {32, 0}, {40, 0}, {-1, 0}};
    for (const auto& c : layers) {
        int layer = c.layer;
        // The queued draws of earlier cases are still in the lists, so each case compares with the
        // sizes it found.
        const size_t low = m_Low->GetIntermediateRenderers().size(),
                     high = m_High->GetIntermediateRenderers().size();
        Invoke("DrawMesh", {Wrapper(m_Quad), Wrapper(material), &layer, Wrapper(m_Low), nullptr});
        ASSERT_EQ(m_Low->GetIntermediateRenderers().size(), low + 1);
        EXPECT_EQ(m_High->GetIntermediateRenderers().size(), high);
        EXPECT_EQ(m_Low->GetIntermediateRenderers().back()->GetLayerMask(), c.mask) << c.layer;
    }
    const size_t scene = m_Scene.GetIntermediateRenderers().size();
    int layer = 0;
    Invoke("DrawMeshTR", {Wrapper(m_Quad), Wrapper(material), &layer, nullptr});
    EXPECT_EQ(m_Scene.GetIntermediateRenderers().size(), scene + 1) << "null: every camera";
    Invoke("DrawMeshTR", {nullptr, Wrapper(material), &layer, nullptr});
    EXPECT_EQ(m_Scene.GetIntermediateRenderers().size(), scene + 2)
        << "a null mesh is queued and draws nothing";

    MonoObject* block = Invoke("NewBlock");
    // One float record takes 12 bytes. The block is cleared straight after the draw has been
    // queued, so the 12 bytes found below can only come from a copy made at that time.
    int kind = 0, count = 1, name = Tintora::Property("_Color").index;
    Invoke("FillBlock", {block, &kind, &count, &name});
    Invoke("DrawMesh", {Wrapper(m_Quad), Wrapper(material), &layer, Wrapper(m_Low), block});
    Invoke("ClearBlock", {block});
    const MaterialPropertyBlock* copy =
        m_Low->GetIntermediateRenderers().back()->GetPropertyBlock();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetUsedBytes(), 12) << "the queued copy keeps the old values";
}

TEST_F(ImmediateDrawingBindings, DrawMeshNowWithAndWithoutACamera) {
    Kelvo::Material* material = MakeMaterial(ColorShaderText("A", "(1,0,0,1)"));
    // Drawing at once uses the pass that is active on the device, so the material's pass has to be
    // set before the script draws.
    ASSERT_TRUE(material->SetPass(0));
    // The null is cast so that both list elements have the same type. The expected number of draws
    // is the same with and without a current camera.
    for (Camera* camera : {m_Low, static_cast<Camera*>(nullptr)}) {
        m_Manager.SetCurrentCamera(camera);
        const size_t before = DrawCount();
        EXPECT_EQ(Cases("DrawMeshNow", {Wrapper(m_Quad)}), "");
        EXPECT_EQ(DrawCount(), before + 2) << (camera ? "with a camera" : "without a camera");
    }
}

TEST_F(ImmediateDrawingBindings, DrawTextureReportsANullTexture) {
    Texture2D* texture = new Texture2D();
    m_Assets.push_back(texture);
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 0, 1));
    const size_t before = DrawCount();
    Invoke("DrawTexture", {Wrapper(texture)});
    EXPECT_GT(DrawCount(), before);
    // The capture starts after the valid draw, so the message has to come from the call with null.
    testsupport::LogCapture log;
    Invoke("DrawTexture", {nullptr});
    EXPECT_TRUE(log.Contains("DrawGUITexture: texture is null")) << log.All();
}

// (null, light) puts the light in slot 0; the ambient is half the scene's; only as many
// elements as the device has vertex lights are looked at.
TEST_F(ImmediateDrawingBindings, SetupVertexLights) {
    // The array below is {null, a, b}, and with a limit of 2 the first two elements are looked at.
    // The null takes up one of these two but no light slot, so a lands in slot 0 and b is not
    // reached.
    gGraphicsCaps.maxLights = 2;
    m_Settings.SetAmbientLight(ColorRGBAf(0.5f, 0.25f, 1, 1));
    GameObject& a = CreateGameObject("Lamp", "Transform", "Light", nullptr);
    GameObject& b = CreateGameObject("Lamp", "Transform", "Light", nullptr);
    m_Objects.push_back(&a);
    m_Objects.push_back(&b);
    MonoClass* lightClass = mono_object_get_class(Wrapper(a.QueryComponent<Light>()));
    MonoArray* lights = mono_array_new(mono_domain_get(), lightClass, 3);
    mono_array_setref(lights, 1, Wrapper(a.QueryComponent<Light>()));
    mono_array_setref(lights, 2, Wrapper(b.QueryComponent<Light>()));
    Invoke("SetupVertexLights", {lights});
    // Half of the scene's ambient (0.5, 0.25, 1) is (0.25, 0.125, 0.5). These fractions are exact
    // in a float, so no tolerance is needed.
    EXPECT_EQ(State().ambient[0], 0.25f);
    EXPECT_EQ(State().ambient[1], 0.125f);
    EXPECT_EQ(State().ambient[2], 0.5f);
    EXPECT_EQ(Device().GetVertexLightOwner(0)->instanceID,
              a.QueryComponent<Light>()->GetInstanceID())
        << "slot 0";
    EXPECT_EQ(Device().GetVertexLightOwner(1)->instanceID, 0)
        << "the third element is not looked at";
}

TEST_F(ImmediateDrawingBindings, GeometryUtilityPlanes) {
    Matrix4x4f projection;
    projection.SetPerspective(60, 1.5f, 0.3f, 100);
    Plane expected[6];
    ExtractProjectionPlanes(projection, expected);
    // The result takes its length from the count asked for: 6 fits exactly, 3 gives the first
    // three planes, and 8 leaves the last two at zero.
    for (int count : {6, 3, 8}) {
        MonoObject* result = Invoke("ExtractPlanes", {&projection, &count});
        ASSERT_NE(result, nullptr);
        MonoArray* planes = reinterpret_cast<MonoArray*>(result);
        ASSERT_EQ(mono_array_length(planes), static_cast<uintptr_t>(count));
        for (int i = 0; i < count; ++i) {
            const Plane p = mono_array_get(planes, Plane, i);
            if (i < 6) {
                EXPECT_EQ(p.normal.x, expected[i].normal.x) << count << " " << i;
                EXPECT_EQ(p.d, expected[i].d) << count << " " << i;
            } else {
                EXPECT_EQ(p.d, 0.0f) << "nothing past the six";
            }
        }
    }

    // Planes facing +x through x = k: a box is behind one when it lies at x < k.
    auto planesOf = [](int count, int rejecting) {
        // The box below reaches from -1 to 1 in x. A plane with distance 100 has it wholly in
        // front, since -1 + 100 is positive. The rejecting one with -100 has it wholly behind,
        // since 1 - 100 is negative.
        MonoArray* planes =
            mono_array_new(mono_domain_get(), GetMonoManager().GetMonoClass("Plane"), count);
        for (int i = 0; i < count; ++i)
            mono_array_set(planes, Plane, i,
                           Plane(Vector3f(1, 0, 0), i == rejecting ? -100.0f : 100.0f));
        return planes;
    };
    Vector3f center(0, 0, 0), extent(1, 1, 1);
    // An index of -1 means that no plane rejects. The last two rows fix the limit: plane 31 still
    // counts, while plane 35 of 40 is ignored, so the first 32 planes are tested. With no planes
    // at all nothing rejects the box.
    const struct {
        int count, rejecting;
        bool inside;
    } tests[] = {{0, -1, true},   {6, -1, true},  {6, 3, false},  {3, 2, false},
                 {40, 10, false}, {40, 35, true}, {32, 31, false}};
    for (const auto& t : tests) {
        MonoObject* result =
            Invoke("TestPlanes", {planesOf(t.count, t.rejecting), &center, &extent});
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(*static_cast<MonoBoolean*>(mono_object_unbox(result)) != 0, t.inside)
            << t.count << " " << t.rejecting;
    }
}

// ---- Lights and settings ------------------------------------------------------------------

TEST_F(LightSettingsBindings, LightClampsAndStoredFields) {
    Light& light = MakeLight(0, 0xFFFFFFFFu);
    EXPECT_EQ(Cases("LightCases", {Wrapper(&light)}), "");
}

// Every plain setter counts a change; the recomputing ones change the light's sheet.
TEST_F(LightSettingsBindings, SettersCountChangesAndRecompute) {
    Light& light = MakeLight(2, 0xFFFFFFFFu);
    const Tintora::FastPropertyName color0 = Tintora::Property("_LightColor0");
    // The number selects one of the script's twelve setters. The stamp is read before each call,
    // so a setter that counts no change is reported by its own number.
    for (int i = 0; i < 12; ++i) {
        const int stamp = light.GetChangeStamp();
        Invoke("SetLightField", {Wrapper(&light), &i});
        EXPECT_GT(light.GetChangeStamp(), stamp) << "setter " << i;
    }
    const Vector4f before = light.GetPropertySheet().GetVector(color0);
    // This is the number of the intensity setter, not an intensity. It goes by address like the
    // loop counter above.
    int intensity = 2;
    Invoke("SetLightField", {Wrapper(&light), &intensity});
    const Vector4f after = light.GetPropertySheet().GetVector(color0);
    EXPECT_NE(before.x, after.x) << "_LightColor0 follows the intensity";
}

// set_type stores any value; the light then stays safe as a vertex light and says so.
TEST_F(LightSettingsBindings, AnUnknownTypeIsStoredAndSafe) {
    Light& light = MakeLight(2, 0xFFFFFFFFu);
    // Leaves room for the light among the vertex lights. With a limit of 0 it would not be looked
    // at and the message could not come.
    gGraphicsCaps.maxLights = 8;
    MonoObject* wrapper = Wrapper(&light);
    MonoProperty* type = mono_class_get_property_from_name(mono_object_get_class(wrapper), "type");
    ASSERT_NE(type, nullptr);
    int value = 5;
    void* arguments[] = {&value};
    MonoObject* thrown = nullptr;
    mono_property_set_value(type, wrapper, arguments, &thrown);
    EXPECT_EQ(thrown, nullptr);
    EXPECT_EQ(light.GetType(), 5);
    // The array type comes from the wrapper's own class, so the script receives a proper array of
    // lights with this light alone in it.
    MonoArray* lights = mono_array_new(mono_domain_get(), mono_object_get_class(wrapper), 1);
    mono_array_setref(lights, 0, wrapper);
    testsupport::LogCapture log;
    Invoke("SetupVertexLights", {lights});
    EXPECT_TRUE(log.Contains("Unsupported light type")) << log.All();
}

TEST_F(LightSettingsBindings, GetLightsByTypeAndLayer) {
    Light& directional = MakeLight(1, 0xFFFFFFFFu);
    // A light of another type that shows on each layer. It must be missing from every result,
    // which tests the filter by type.
    MakeLight(2, 0xFFFFFFFFu);
    Light& high = MakeLight(1, 0x80000000u);
    // Light masks have one bit per layer. Layer 0 is in the first light's mask alone and layer 31
    // in both. Layers 32, 40 and -1 have no bit, so even the light with the full mask is not
    // returned.
    const struct {
        int layer;
        std::vector<Light*> expected;
    } cases[] = {{0, {&directional}}, {31, {&directional, &high}}, {32, {}}, {40, {}}, {-1, {}}};
    for (const auto& c : cases) {
        int type = 1, layer = c.layer;
        MonoObject* result = Invoke("GetLights", {&type, &layer});
        ASSERT_NE(result, nullptr);
        MonoArray* array = reinterpret_cast<MonoArray*>(result);
        std::set<Light*> got;
        for (uintptr_t i = 0; i < mono_array_length(array); ++i)
            got.insert(MonoObjectToObject<Light>(mono_array_get(array, MonoObject*, i)));
        // The sets are compared so that the order does not matter. A set hides repeated entries,
        // so the array's length is checked as well.
        EXPECT_EQ(got, std::set<Light*>(c.expected.begin(), c.expected.end())) << c.layer;
        EXPECT_EQ(mono_array_length(array), c.expected.size()) << c.layer;
    }
}

TEST_F(LightSettingsBindings, RenderAndQualitySettings) {
    EXPECT_EQ(Cases("SettingsCases"), "");
    EXPECT_TRUE(m_Settings.GetUseFog());
    EXPECT_EQ(m_Settings.GetFogMode(), 3);
    // The per-level rows changed level 1 only.
    EXPECT_EQ(m_Quality.GetLevel(1).pixelLightCount, 3);
    EXPECT_NE(m_Quality.GetLevel(2).pixelLightCount, 3);
    EXPECT_EQ(m_Quality.GetCurrentIndex(), 5);
    // At 5 IncreaseLevel stores nothing.
    PlayerPrefs::SetInt("KelvoGraphicsQuality", 77);
    Invoke("IncreaseLevel");
    EXPECT_EQ(m_Quality.GetCurrentIndex(), 5);
    // 77 was stored by the test just before and is not a level. If IncreaseLevel had saved the
    // current level, this value would be gone.
    EXPECT_EQ(PlayerPrefs::GetInt("KelvoGraphicsQuality", 0), 77);
}

TEST_F(LightSettingsBindings, FogOffIsModeZero) {
    EXPECT_EQ(Cases("FogOff"), "");
    EXPECT_FALSE(m_Settings.GetUseFog());
    EXPECT_EQ(m_Settings.GetFogMode(), 0);
}

TEST_F(LightSettingsBindings, LightmapsAsPacks) {
    Texture2D* texture = new Texture2D();
    m_Assets.push_back(texture);
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 0, 1));
    EXPECT_EQ(Cases("SetLightmaps", {Wrapper(texture)}), "");
    // The size is asserted before the entries are read. The second entry has no texture and so
    // keeps the empty reference, instance ID 0.
    ASSERT_EQ(m_Lightmaps.GetLightmaps().size(), 2u);
    EXPECT_EQ(m_Lightmaps.GetLightmaps()[0].m_Lightmap.GetInstanceID(), texture->GetInstanceID());
    EXPECT_EQ(m_Lightmaps.GetLightmaps()[1].m_Lightmap.GetInstanceID(), 0);
}

// A queued draw with a block shows the block's colour for the property the material's name
// addresses; a Clear of the block after queueing changes nothing of that draw.
TEST_F(ImmediateDrawingBindings, ADrawWithABlockShowsTheBlocksValue) {
    // Turns on pixel output, since this test looks at colours and not just at the draw log. It is
    // turned off again at the end.
    sdkctl_gx_set_pixels(1);
    Kelvo::Material* material =
        MakeMaterial("Shader \"Tinted\" { Properties { _Color (\"C\", Color) = (1,0,0,1) } "
                     "SubShader { Pass { Color [_Color] } } }");
    // The other two cameras are disabled, so the pixel read back can only come from m_Low, and its
    // black ground makes a missing quad visible too.
    m_High->SetEnabled(false);
    m_Offscreen->SetEnabled(false);
    m_Low->SetClearFlags(Camera::kSolidColor);
    m_Low->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
    const int id = PropertyID(MonoStringNew("_Color"));
    EXPECT_EQ(id, Tintora::Property("_Color").index);
    MonoObject* block = Invoke("NewBlock");
    int kind = 2, count = 1, name = id, layer = 0;
    Invoke("FillBlock", {block, &kind, &count, &name}); // red as a colour record: (1, 0, 0, 1)
    Invoke("ClearBlock", {block});
    kind = 1; // the vector (1, 2, 3, 4): green and blue saturate, red stays
    // The cleared colour record must not come back. The block now holds the vector alone, and (1,
    // 2, 3, 4) is cut to 1 in each colour channel, which reads back as white.
    Invoke("FillBlock", {block, &kind, &count, &name});
    Invoke("DrawMesh", {Wrapper(m_Quad), Wrapper(material), &layer, Wrapper(m_Low), block});
    Invoke("ClearBlock", {block});
    m_Low->GetGameObject().GetComponent<Transform>().SetPosition(Vector3f(0, 0, 0));
    // The draw is only queued so far. The renderers are updated and the cameras rendered before a
    // pixel is read.
    Renderer::UpdateAllRenderers();
    m_Manager.RenderCameras();
    const std::vector<int> pixel = EfbPixelAt(*m_Low, Vector3f(0, 0, 5));
    EXPECT_EQ(pixel, (std::vector<int>{255, 255, 255}))
        << "the block's (1, 2, 3, 4), not the material's red";
    // The same draw without a block shows the material's own colour.
    ClearIntermediateRendererList(m_Low->GetIntermediateRenderers(), 0);
    // The list was emptied first, so the white quad of the earlier draw cannot cover the
    // material's own red.
    Invoke("DrawMesh", {Wrapper(m_Quad), Wrapper(material), &layer, Wrapper(m_Low), nullptr});
    m_Manager.RenderCameras();
    EXPECT_EQ(EfbPixelAt(*m_Low, Vector3f(0, 0, 5)), (std::vector<int>{255, 0, 0}));
    sdkctl_gx_set_pixels(0);
}

// The projector's field setters mark it dirty; its material setter does not.
TEST_F(LightSettingsBindings, SkyboxLensFlareAndProjector) {
    GameObject& go =
        CreateGameObject("Effects", "Transform", "Skybox", "LensFlare", "Projector", nullptr);
    m_Objects.push_back(&go);
    Kelvo::Material* material = MakeMaterial(ColorShaderText("Sky", "(1,1,1,1)"));
    Projector* projector = go.QueryComponent<Projector>();
    EXPECT_EQ(Cases("EffectCases",
                    {Wrapper(go.QueryComponent<Skybox>()), Wrapper(go.QueryComponent<LensFlare>()),
                     Wrapper(projector), Wrapper(material)}),
              "");
    // A second projector is used because the managed cases have already called setters on the
    // first one and may have marked it.
    Projector* fresh = static_cast<Projector*>(Object::Produce(Projector::GetClassIDStatic()));
    ASSERT_NE(fresh, nullptr);
    m_Assets.push_back(fresh);
    // The top bit of the flag word is the dirty mark. Its state at the start is remembered instead
    // of assumed, so the check asks only whether setting the material changes it.
    const bool dirtyAtStart = (fresh->GetFlagWord() >> 31) != 0;
    Invoke("SetProjectorMaterial", {Wrapper(fresh), Wrapper(material)});
    EXPECT_EQ(fresh->GetMaterial(), material);
    EXPECT_EQ((fresh->GetFlagWord() >> 31) != 0, dirtyAtStart) << "the material marks nothing";
    float near = 2;
    Invoke("SetProjectorNear", {Wrapper(fresh), &near});
    EXPECT_EQ(fresh->GetNearClipPlane(), 2.0f);
    EXPECT_NE(fresh->GetFlagWord() >> 31, 0u) << "a field marks it dirty";
}

// ---- The family ---------------------------------------------------------------------------

// The family's rows, class by class in the table's class order.
TEST(GraphicsFamilyTable, RowsInClassOrder) {
    const BindingTable* table = FindFamilyTable("Graphics");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->calls, 491);
    EXPECT_TRUE(table->complete);
    // Asserted so that a table of another size is reported by its total before the classes are
    // compared one by one.
    ASSERT_EQ(table->count, 491);
    ExpectClasses(*table, GraphicsFamilyClasses());
}

TEST_F(GraphicsFamilyBindings, EveryInstanceRowRaisesOnADeadWrapper) {
    // Camera, Shader, Texture, Texture2D, Cubemap, MeshFilter, Mesh, SkinnedMeshRenderer, Material,
    // Renderer, RenderTexture, MovieTexture, GUILayer
    // and Light, LensFlare, Projector, Skybox
    int rows = 51 + 7 + 8 + 14 + 4 + 4 + 31 + 10 + 22 + 20 + 16 + 8 + 1 + 28 + 6 + 16 + 2;
    GameObject& skinnedObject =
        CreateGameObject("Doomed skin", "Transform", "SkinnedMeshRenderer", nullptr);
    // The wrapper is taken while the component lives, and the game object is destroyed after that.
    // What remains is a managed object whose native side has gone, which is what the rows are
    // called on. The movie texture below is treated the same way.
    MonoObject* deadSkinned = Wrapper(skinnedObject.QueryComponent<SkinnedMeshRenderer>());
    DestroyObject(&skinnedObject);
    MovieTexture* movie =
        static_cast<MovieTexture*>(Object::Produce(MovieTexture::GetClassIDStatic()));
    ASSERT_NE(movie, nullptr);
    MonoObject* deadMovie = Wrapper(movie);
    DestroyObject(movie);
    // The counts above add up to 248 rows, a part of the family's 491. The number goes to the
    // script together with the two dead objects made here, so a row added to one of these classes
    // has to be added to that sum as well.
    EXPECT_EQ(Cases("DeadWrapperRows", {&rows, deadMovie, deadSkinned}), "");
}
