// Camera rendering through the records: background modes and clears, the camera's shader
// properties, the order of the hooks around a render, on-demand and cube-map renders.
#include "CameraRenderFixture.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "camera/RenderSettings.h"
#include "camera/Renderable.h"
#include "camera/Scene.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "gfx/CubemapTexture.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/RenderTexture.h"
#include "settings/TimeManager.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Tintora.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {
// Points at the running test's journal. It is null outside a test, and Note then drops the line.
std::vector<std::string>* gJournal = nullptr;
void Note(const std::string& line) {
    if (gJournal)
        gJournal->push_back(line);
}
} // namespace

// Writes the camera messages of its game object into the journal.
class CameraHookRecorder : public Kelvo::Component {
    // The number 962 is this class's ID. The handlers below are registered under the same number,
    // so the two must change together.
    REGISTER_DERIVED_CLASS(CameraHookRecorder, Kelvo::Component, 962)
public:
    static void InitializeClass() {
        Kelvo::GameObject::RegisterMessageHandler(962, kPreCull, &OnPreCull, nullptr);
        Kelvo::GameObject::RegisterMessageHandler(962, kPreRender, &OnPreRender, nullptr);
        Kelvo::GameObject::RegisterMessageHandler(962, kPostRender, &OnPostRender, nullptr);
    }
    // The handler receives the component as an untyped pointer, so the cast is right only while
    // the registration above names this class's own ID.
    static void OnPreCull(void* r, int, MessageData&) { static_cast<CameraHookRecorder*>(r)->Hear("OnPreCull"); }
    static void OnPreRender(void* r, int, MessageData&) { static_cast<CameraHookRecorder*>(r)->Hear("OnPreRender"); }
    static void OnPostRender(void* r, int, MessageData&) { static_cast<CameraHookRecorder*>(r)->Hear("OnPostRender"); }
    // The line is written before the hook runs, so anything the hook notes itself lands after the
    // message's name in the journal.
    void Hear(const char* what) {
        Note(what);
        if (hook)
            hook(what);
    }
    // Empty unless a test sets it. It runs in the middle of the camera's render, so a test can use
    // it to look at state that is gone afterwards or to call back into the camera.
    std::function<void(const char*)> hook;
};
IMPLEMENT_CLASS_HAS_INIT(CameraHookRecorder, &CameraHookRecorder::InitializeClass, nullptr)

namespace {

// Notes each call before running its callback, so the journal shows the order in which layers were
// reached even when a callback changes the camera's list. Only the line from PreRender tells
// whether a replacement shader was passed.
struct LayerRecorder : CameraRenderable {
    explicit LayerRecorder(const char* inName) : name(inName) {}
    void PreRender(Shader* replacement, const std::string&) override {
        Note(std::string("pre ") + name + (replacement ? " replaced" : ""));
        if (onPre)
            onPre();
    }
    void PostRender(Shader*, const std::string&) override {
        Note(std::string("post ") + name);
        if (onPost)
            onPost();
    }
    const char* name;
    std::function<void()> onPre, onPost;
};

struct PreCullRecorder : Renderable {
    void RenderRenderable(int, Shader*, const std::string&) override {}
    void PreCull() override { Note("renderable PreCull"); }
};

// Gives each test a journal and cameras that have a hook recorder on the same game object. Tests
// drive a camera directly and then compare the journal, the recorded device calls or the global
// properties with what they expect.
class CameraRenderTest : public cameratest::CameraRenderFixture {
protected:
    void SetUp() override {
        CameraRenderFixture::SetUp();
        gJournal = &journal;
    }
    // The objects go while the journal and the fixture's managers are still in place, so whatever
    // their destruction reaches is still there.
    void TearDown() override {
        for (Kelvo::GameObject* go : m_Objects)
            DestroyObject(go);
        gJournal = nullptr;
        CameraRenderFixture::TearDown();
    }
    // The components are added and the position is set before the object is activated. The
    // recorder member is overwritten by each call, so with two cameras it refers to the one made
    // last.
    Camera& MakeCamera(const Vector3f& position = Vector3f::zero) {
        Kelvo::GameObject* go = new Kelvo::GameObject();
        m_Objects.push_back(go);
        Transform* t = new Transform();
        t->Reset();
        go->AddComponent(*t);
        t->SetPosition(position);
        recorder = new CameraHookRecorder();
        go->AddComponent(*recorder);
        Camera* camera = new Camera();
        camera->Reset();
        go->AddComponent(*camera);
        go->Activate();
        return *camera;
    }
    // Display copies so far, with whether each cleared colour.
    static std::vector<std::string> Clears() {
        std::vector<std::string> out;
        // Colour writing counts as on until a call says otherwise, so a copy with no earlier
        // GXSetColorUpdate in the record is a colour clear. A GXSetColorUpdate without a 1
        // followed by GXCopyDisp gives "depth". A call to ClearCalls also discards earlier colour
        // switches, so the walk starts from this default again.
        bool color = true;
        for (const std::string& call : Calls()) {
            if (call.rfind("GXSetColorUpdate", 0) == 0)
                color = call.find("1") != std::string::npos;
            if (call.rfind("GXCopyDisp", 0) == 0)
                out.push_back(color ? "colour+depth" : "depth");
        }
        return out;
    }
    // Reads the fixture's own sheet, which set-up installed as the global one, so it sees what the
    // camera wrote there.
    Vector4f Global(const char* name) { return m_Global.GetVector(Tintora::Property(name)); }

    std::vector<std::string> journal;
    CameraHookRecorder* recorder = nullptr;
    std::vector<Kelvo::GameObject*> m_Objects;
};

TEST_F(CameraRenderTest, BackgroundModesAndTheirClears) {
    Camera& camera = MakeCamera();
    Kelvo::Material sky;
    struct Case {
        int clearFlags;
        bool skyboxMaterial;
        int mode;
        // The clears DoClear should make, in order. An empty list means no display copy at all.
        std::vector<std::string> scriptClear;
    };
    // The skybox mode clears depth only on this device: the skybox is drawn after it.
    const Case cases[] = {
        {1, true, 1, {"depth"}},  {1, false, 2, {"colour+depth"}}, {2, true, 2, {"colour+depth"}},
        {3, true, 3, {"depth"}},  {4, true, 4, {}},
    };
    for (const Case& c : cases) {
        // Clear flag 1 gives mode 1 only when a skybox material is set. Without one it falls back
        // to mode 2, which clears colour as well. The other flags are tried with a material
        // present to show that it does not affect them.
        m_Settings.SetSkyboxMaterial(c.skyboxMaterial ? &sky : nullptr);
        camera.SetClearFlags(c.clearFlags);
        EXPECT_EQ(camera.CalcBackgroundMode(), c.mode) << c.clearFlags;
        ClearCalls();
        camera.DoClear();
        EXPECT_EQ(Clears(), c.scriptClear) << c.clearFlags;
    }
    // The material is a local and the settings outlive it, so the pointer is taken out before the
    // test ends.
    m_Settings.SetSkyboxMaterial(nullptr);
    bool color, depth;
    // Indexed by mode, as colour then depth. Mode 1 gives neither flag here, although DoClear
    // cleared depth for it above: the two functions answer differently for the skybox.
    const bool flags[5][2] = {{false, false}, {false, false}, {true, true}, {false, true}, {false, false}};
    for (int mode = 0; mode <= 4; ++mode) {
        Camera::CalcClearFlagsFromBackgroundMode(mode, color, depth);
        EXPECT_EQ(color, flags[mode][0]) << mode;
        EXPECT_EQ(depth, flags[mode][1]) << mode;
    }
}

TEST_F(CameraRenderTest, ClearSetsAndDropsTheScissor) {
    Camera& camera = MakeCamera();
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 0.5f));
    ClearCalls();
    camera.DoClear(true, true);
    EXPECT_EQ(State().scissor, 0);
    std::vector<std::string> scissors = CallsOf("GXSetScissor");
    ASSERT_GE(scissors.size(), 2u);
    EXPECT_NE(scissors.front(), scissors.back()) << "the camera's rectangle, then the whole screen";
    ClearCalls();
    // With nothing to clear, the camera must not touch the device at all, not even to set the
    // scissor.
    camera.DoClear(false, false);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(CameraRenderTest, CameraShaderPropertiesAtTimeTen) {
    Camera& camera = MakeCamera(Vector3f(1, 2, 3));
    camera.SetNear(0.5f);
    camera.SetFar(100);
    m_Time.SetTime(10.0);
    camera.DoSetup(0);
    const float t = 10;
    const float pi = 3.14159265f;
    struct Case {
        const char* name;
        Vector4f want;
    };
    // With time 10, _Time is t/20, t, 2t and 3t. With near 0.5 and far 100, far/near is 200, so
    // _ZBufferParams is 1-200, 200, -199/100 and 200/100, while _ProjectionParams ends in 1/far,
    // which is 0.01. _PiTime wraps multiples of the time at pi: 10 less three times pi leaves
    // about 0.575.
    const Case cases[] = {
        {"_Time", Vector4f(0.5f, 10, 20, 30)},
        {"_SinTime", Vector4f(std::sin(t / 8), std::sin(t / 4), std::sin(t / 2), std::sin(t))},
        {"_CosTime", Vector4f(std::cos(t / 8), std::cos(t / 4), std::cos(t / 2), std::cos(t))},
        {"_PiTime", Vector4f(std::fmod(t, pi), std::fmod(2 * t, pi), std::fmod(3 * t, pi), std::fmod(4 * t, pi))},
        {"_ProjectionParams", Vector4f(1, 0.5f, 100, 0.01f)},
        {"_ZBufferParams", Vector4f(1 - 200, 200, (1 - 200) / 100.0f, 2)},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(Global(c.name)[i], c.want[i], 1e-3f) << c.name << " " << i;
    // Translations are dropped; the camera-to-world matrix is flipped in y.
    const Matrix4x4f* toWorld = m_Global.GetMatrix(Tintora::Property("_CameraToWorld"));
    ASSERT_NE(toWorld, nullptr);
    // Elements 12 to 14 hold a matrix's translation. The camera stands at (1, 2, 3), so a
    // translation that was kept would show here as 1, and in element 14 of the inverse matrix as a
    // value other than 0.
    EXPECT_EQ((*toWorld)[12], 0.0f);
    EXPECT_EQ((*toWorld)[5], -1.0f);
    EXPECT_EQ((*m_Global.GetMatrix(Tintora::Property("_WorldToCamera")))[14], 0.0f);

    // Into a render texture the device inverts the projection.
    RenderTexture target;
    target.SetWidth(64);
    target.SetHeight(64);
    camera.SetTargetTexture(&target);
    camera.DoSetup(Camera::kRenderFlagSetRenderTarget);
    EXPECT_EQ(Global("_ProjectionParams")[0], -1.0f);
    // Going back to the screen must undo the inversion. It also detaches the local texture, since
    // the camera lives until tear-down and would otherwise keep a pointer to it.
    camera.SetTargetTexture(nullptr);
    camera.DoSetup(Camera::kRenderFlagSetRenderTarget);
    EXPECT_EQ(Global("_ProjectionParams")[0], 1.0f);

    // An orthographic camera may have its near plane at 0: the values stay finite.
    camera.SetOrthographic(true);
    // Dividing far by this near plane, as the values above do, would give infinity.
    camera.SetNear(0);
    camera.DoSetup(0);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(Global("_ZBufferParams")[i])) << i;
}

TEST_F(CameraRenderTest, HooksRunInOrderAroundTheRender) {
    Camera& camera = MakeCamera();
    // Flag 2 is a plain background that clears colour and depth together, which makes exactly one
    // display copy. The hook below counts it to show that the clear comes before OnPostRender.
    camera.SetClearFlags(2);
    PreCullRecorder renderable;
    m_Manager.AddCameraRenderable(&renderable, 2000);
    LayerRecorder a("a"), b("b");
    // Layers added later run first before the render and last after it, so b encloses a: pre b,
    // pre a, then post a, post b.
    camera.AddRenderable(&a);
    camera.AddRenderable(&b);
    recorder->hook = [&](const char* what) {
        if (std::string(what) == "OnPostRender")
            Note("clears " + std::to_string(Clears().size()));
    };
    ClearCalls();
    // Culling is a separate step that RenderCamera does not do itself. The first two journal lines
    // come from this call and the rest from the next one.
    camera.DoCull(false);
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, nullptr, "");
    const std::vector<std::string> want = {"renderable PreCull", "OnPreCull", "pre b",    "pre a",
                                           "OnPreRender",        "clears 1",  "OnPostRender", "post a",
                                           "post b"};
    // The message comes before the recorder's note of the clears.
    std::vector<std::string> got = journal;
    // Writing the bound as i + 1 keeps the loop from running on an empty journal, where size() - 1
    // would wrap round to a huge number. The swap turns "OnPostRender", "clears 1" into the order
    // in which things really happened.
    for (size_t i = 0; i + 1 < got.size(); ++i)
        if (got[i] == "OnPostRender" && got[i + 1].rfind("clears", 0) == 0)
            std::swap(got[i], got[i + 1]);
    EXPECT_EQ(got, want);
    EXPECT_EQ(m_Manager.GetCurrentCameraPtr(), &camera);
    EXPECT_EQ(Kelvo::gDebugLocked, 0);

    // With a replacement shader the messages stay away.
    journal.clear();
    recorder->hook = nullptr;
    Shader* replacement = reinterpret_cast<Shader*>(&renderable);
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, replacement, "RenderType");
    EXPECT_EQ(journal, (std::vector<std::string>{"pre b replaced", "pre a replaced", "post a", "post b"}));

    // A disabled camera draws its layers after the scene only when rendered on demand.
    camera.SetEnabled(false);
    // Rendering the disabled camera directly leaves out both post lines. StandaloneRender brings
    // them back and also culls, so the two PreCull lines appear again.
    journal.clear();
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, nullptr, "");
    EXPECT_EQ(journal, (std::vector<std::string>{"pre b", "pre a", "OnPreRender", "OnPostRender"}));
    journal.clear();
    camera.StandaloneRender(0, nullptr, "");
    EXPECT_EQ(journal, (std::vector<std::string>{"renderable PreCull", "OnPreCull", "pre b", "pre a",
                                                 "OnPreRender", "OnPostRender", "post a", "post b"}));

    // An invalid camera neither culls nor renders.
    camera.SetEnabled(true);
    // A near plane of 0 makes a perspective camera invalid. The camera is enabled again first, so
    // that being disabled cannot be the reason for the empty journal.
    camera.SetNear(0);
    journal.clear();
    camera.DoCull(false);
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, nullptr, "");
    EXPECT_TRUE(journal.empty());
    // The manager belongs to the fixture and outlives this local, so it must let go of it before
    // the test returns.
    m_Manager.RemoveCameraRenderable(&renderable);
}

TEST_F(CameraRenderTest, LayersLeavingOrJoiningDuringHooks) {
    Camera& camera = MakeCamera();
    LayerRecorder a("a"), b("b"), c("c");
    camera.AddRenderable(&a);
    camera.AddRenderable(&b);
    // b runs first before the render: it takes a out and puts c in, which wait for the next walk.
    b.onPre = [&] {
        camera.RemoveRenderable(&a);
        camera.AddRenderable(&c);
    };
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, nullptr, "");
    EXPECT_EQ(journal, (std::vector<std::string>{"pre b", "OnPreRender", "OnPostRender", "post b", "post c"}));
}

TEST_F(CameraRenderTest, ACameraRenderedFromItsOwnRenderIsSkipped) {
    Camera& camera = MakeCamera();
    LayerRecorder a("a");
    camera.AddRenderable(&a);
    int renders = 0;
    recorder->hook = [&](const char* what) {
        // The count stops the recursion after a few levels, so if the camera failed to skip nested
        // renders the test would fail on the count instead of overflowing the stack. Both ways of
        // rendering are tried from inside.
        if (std::string(what) == "OnPreRender" && ++renders < 5) {
            camera.StandaloneRender(0, nullptr, "");
            camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, nullptr, "");
        }
    };
    testsupport::LogCapture log;
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, nullptr, "");
    EXPECT_EQ(renders, 1);
    EXPECT_TRUE(log.Contains("cannot be rendered from inside its own rendering"));
    log.Clear();
    // This render runs the hook again, with the count now at 2, so both nested calls are refused a
    // second time. The log was cleared before, so a repeated message would show.
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, nullptr, "");
    EXPECT_FALSE(log.Contains("cannot be rendered")) << "reported once";
    EXPECT_FALSE(camera.IsRendering());
    EXPECT_EQ(Kelvo::gDebugLocked, 0);
}

TEST_F(CameraRenderTest, VelocityIsMeasuredPerRender) {
    Camera& camera = MakeCamera();
    m_Time.SetTime(1.0);
    // Moving one unit in this half second gives a velocity of 1 / 0.5 = 2. The second render
    // starts from the position of the first, so the distance and the velocity are 0.
    m_Time.SetTime(1.5); // a frame of half a second
    camera.QueryComponent<Transform>()->SetPosition(Vector3f(1, 0, 0));
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, nullptr, "");
    EXPECT_NEAR(camera.GetVelocity().x, 2.0f, 1e-5f);
    camera.RenderCamera(Camera::kRenderFlagSetRenderTarget, nullptr, "");
    EXPECT_EQ(camera.GetVelocity().x, 0.0f) << "a second render in the frame has not moved";
}

TEST_F(CameraRenderTest, StandaloneRenderPutsTheStateBack) {
    Camera& other = MakeCamera(Vector3f(0, 0, -3));
    Camera& camera = MakeCamera(Vector3f(5, 0, 0));
    camera.SetTargetTexture(nullptr);
    // Everything set from here on differs from what the camera's own render would set: another
    // current camera, an active texture, an odd viewport, a shifted view matrix and an
    // orthographic projection. A value that was not put back therefore shows up below.
    RenderTexture active;
    active.SetWidth(32);
    active.SetHeight(32);
    m_Manager.SetCurrentCamera(&other);
    RenderTexture::SetActive(&active);
    Device().SetViewport(1, 2, 30, 20);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(7, 8, 9));
    Device().SetMatrix(view.GetPtr());
    Matrix4x4f ortho;
    ortho.SetOrtho(0, 1, 0, 1, -1, 100);
    Device().SetProjectionMatrix(ortho.GetPtr(), true);

    // Two passes are needed so that pass 1 can be applied. Restoring only the material, and
    // falling back to pass 0, would then be noticed.
    Kelvo::Material* applied = Kelvo::Material::CreateMaterial("Shader \"Applied\" { SubShader { Pass { } Pass { } } }", 0);
    ASSERT_TRUE(applied->SetPass(1));

    camera.StandaloneRender(0, nullptr, "");
    Kelvo::Material* material = nullptr;
    Shader* shader = nullptr;
    int subshader = -1, pass = -1;
    Kelvo::Material::GetCurrentState(material, shader, subshader, pass);
    EXPECT_EQ(material, applied);
    EXPECT_EQ(shader, applied->GetShader());
    EXPECT_EQ(pass, 1);
    EXPECT_EQ(m_Manager.GetCurrentCameraPtr(), &other);
    EXPECT_EQ(RenderTexture::GetActive(), &active);
    int viewport[4];
    Device().GetViewport(viewport);
    EXPECT_EQ((std::vector<int>(viewport, viewport + 4)), (std::vector<int>{1, 2, 30, 20}));
    float m[16];
    Device().GetMatrix(m);
    EXPECT_EQ(m[12], 7.0f);
    EXPECT_EQ(Device().GetProjectionMatrixType(), 1) << "the orthographic projection is back";

    // Options other than 0 leave the render's state.
    camera.StandaloneRender(1, nullptr, "");
    EXPECT_EQ(m_Manager.GetCurrentCameraPtr(), &camera);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    DestroyObject(applied);
}

TEST_F(CameraRenderTest, CubemapRenders) {
    Camera& camera = MakeCamera(Vector3f(1, 2, 3));
    testsupport::LogCapture log;
    RenderTexture flat;
    flat.SetWidth(16);
    flat.SetHeight(16);
    // The mask has one bit for each face, so 63 asks for all six.
    EXPECT_FALSE(camera.StandaloneRenderToCubemap(&flat, 63));
    EXPECT_TRUE(log.Contains("Render texture must be a cubemap"));
    RenderTexture cube;
    cube.SetWidth(16);
    cube.SetHeight(16);
    cube.SetIsCubemap(true);
    log.Clear();
    EXPECT_FALSE(camera.StandaloneRenderToCubemap(&cube, 63)) << "this device renders no cube maps";
    // The cast chooses the Cubemap overload, since a bare null pointer would fit the RenderTexture
    // one as well.
    EXPECT_FALSE(camera.StandaloneRenderToCubemap(static_cast<Cubemap*>(nullptr), 63));
    EXPECT_TRUE(log.Contains("Cubemap is null"));
    Cubemap wrongFormat;
    ASSERT_TRUE(wrongFormat.InitTexture(16, 16, kTexFormatRGBA32, 0, 6));
    EXPECT_FALSE(camera.StandaloneRenderToCubemap(&wrongFormat, 63));
    EXPECT_TRUE(log.Contains("Unsupported cubemap format - needs to be ARGB32 or RGB24"));
    // Each refusal comes before culling or rendering starts, so no hook has run.
    EXPECT_TRUE(journal.empty());

    // A device that renders into cube maps.
    gGraphicsCaps.hasRenderToCubemap = true;
    Matrix4x4f before = camera.GetProjectionMatrix();
    // An empty mask counts as success although nothing is drawn. The camera must still end with
    // its own projection and without the cube map as its target.
    EXPECT_TRUE(camera.StandaloneRenderToCubemap(&cube, 0));
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(camera.IsImplicitProjectionMatrix());
    EXPECT_EQ(camera.GetProjectionMatrix()[0], before[0]);
    EXPECT_EQ(camera.GetTargetTexture(), nullptr);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);

    // Each face looks along its axis from the camera: the point one unit along it lies on the
    // view axis.
    std::vector<Vector3f> ahead;
    // The view matrix and the target are read inside the hook because they belong to one face at a
    // time and are put back after the call.
    recorder->hook = [&](const char* what) {
        if (std::string(what) == "OnPreRender") {
            const Matrix4x4f& view = camera.GetWorldToCameraMatrix();
            const Vector3f dirs[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                      Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
            // The directions are in face order: +x, -x, +y, -y, +z, -z. For face 0 the point is
            // (2, 2, 3), one unit from the camera at (1, 2, 3). The view looks along its negative
            // z axis, so the point should come out as (0, 0, -1).
            ahead.push_back(view.MultiplyPoint3(Vector3f(1, 2, 3) + dirs[camera.GetCubemapFace()]));
            EXPECT_EQ(camera.GetTargetTexture(), &cube);
        }
    };
    // 0x15 is binary 10101, so bits 0, 2 and 4 are set and the faces between them must be skipped.
    EXPECT_TRUE(camera.StandaloneRenderToCubemap(&cube, 0x15));
    ASSERT_EQ(ahead.size(), 3u) << "faces 0, 2 and 4";
    for (const Vector3f& p : ahead) {
        EXPECT_NEAR(p.x, 0.0f, 1e-5f);
        EXPECT_NEAR(p.y, 0.0f, 1e-5f);
        EXPECT_NEAR(p.z, -1.0f, 1e-5f);
    }
    EXPECT_TRUE(camera.IsImplicitProjectionMatrix());
}

} // namespace
