// Shadow casters and the shadowed passes of the render queue, on this device with a capability
// record that has shadow support (and with the console's own record, which has none).
#include "RenderQueueFixture.h"

#include "camera/Light.h"
#include "camera/Shadows.h"
#include "core/math/Quaternion.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/RenderBufferManager.h"
#include "gfx/RenderTexture.h"
#include "gfx/TexturesWii.h"
#include "gfx/GpuProgram.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "shaders/IntShader.h"
#include "shaders/Pass.h"
#include "shaders/Program.h"
#include "shaders/PropertySheet.h"
#include "shaders/ShaderKeywords.h"
#include "shaders/SubShader.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

using namespace queuetest;

// The capability fields of shadow support, set for one test and put back with the queue's
// statics afterwards.
class ShadowCapsScope {
public:
    // The default matches a device whose soft shadows are limited; passing false lifts that limit.
    // The saved copy is taken in the initialiser, before the body changes a field. The statics are
    // evaluated last because they follow from the fields written above them.
    explicit ShadowCapsScope(bool softLimited = true) : m_Saved(gGraphicsCaps) {
        gGraphicsCaps.hasShadowFeatureA = true;
        gGraphicsCaps.hasShadowFeatureB = true;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.hasRenderToDepthTexture = true;
        gGraphicsCaps.hasImageEffects = true;
        gGraphicsCaps.hasRenderToCubemap = true;
        gGraphicsCaps.numberC = 512;
        gGraphicsCaps.flagsD[0] = softLimited;
        EvaluateRenderQueueStatics();
    }
    // The record goes back first and the statics are evaluated again after it. In the other order
    // they would keep describing the test's capabilities, and the next test would start from them.
    ~ShadowCapsScope() {
        gGraphicsCaps = m_Saved;
        EvaluateRenderQueueStatics();
    }

private:
    GraphicsCaps m_Saved;
};

// The value Create returns for the name serves as the bit position in the current keyword set.
bool KeywordOn(const char* name) { return keywords::GetCurrentKeywords().test(keywords::Create(name)); }

// Each name loses its first eight characters, the length of "SHADOWS_", and the rest is joined
// with spaces in the order of the list. With SHADOWS_SCREEN and SHADOWS_PCF4 on, the result is
// "SCREEN PCF4", whichever was switched on first.
std::string ShadowKeywordState() {
    std::string out;
    for (const char* name : {"SHADOWS_OFF", "SHADOWS_NATIVE", "SHADOWS_SCREEN", "SHADOWS_CUBE", "SHADOWS_PCF4"})
        if (KeywordOn(name))
            out += std::string(out.empty() ? "" : " ") + (name + 8);
    return out;
}

// What a receiver saw when drawn by the shadowed passes (or by the normal list).
struct ReceiverDraw {
    std::string name;
    bool intoTexture; // drawn into a render texture (a caster or a collector pass)
    std::string keywords;
    int shadowMap; // the texture ID the light handed over
    // Read from the device state at the moment of the draw, and compared between draws to tell
    // laying down from adding.
    int srcBlend, dstBlend;
    // The global "_FirstPass" value during the draw: 1 for the pass that lays down the object's
    // colour, 0 for one that adds to it.
    float firstPass;
};

// Fixture whose receivers record what they see while being drawn. A test sets up lights and
// receivers, renders, and then reads m_ReceiverDraws, mostly through ScreenDraws or ScreenOrder,
// which leave out draws into a texture. CameraParams lets a test call the shadow code directly,
// without the queue.
class ShadowPassTest : public QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        // CameraParams repeats this size as the view size, so the two have to change together.
        m_Manager->SetWindowRect(Rectf(0, 0, 640, 456));
        m_Camera->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
        // GetLevel gives a reference, so these lines edit the current quality level in place. Hard
        // shadows, one cascade and a distance of 1000 are the starting point; tests change single
        // fields through Level().
        QualitySettings::QualitySetting& level = m_Quality->GetLevel(m_Quality->GetCurrentIndex());
        level.shadows = 1;
        level.shadowDistance = 1000.0f;
        level.shadowCascades = 1;
        level.shadowResolution = 2;
        // The current keywords are global state, so a test begins, and in TearDown ends, with
        // shadows off; otherwise ShadowKeywordState would report what an earlier test left on.
        SetNoShadowsKeywords();
    }
    void TearDown() override {
        QueueTest::TearDown();
        // Passes of the shaders made by ShadowShader were handed these raw pointers, so the
        // programs are deleted only after the base class has torn down its own objects.
        for (Tintora::Program* p : m_Programs)
            delete p;
        SetNoShadowsKeywords();
    }

    QualitySettings::QualitySetting& Level() { return m_Quality->GetLevel(m_Quality->GetCurrentIndex()); }

    // A receiver's shader: a pixel pass drawn with the application's blending, a shadow caster and
    // a shadow collector pass, and variants that say which light types it shadows.
    Shader* ShadowShader(const std::string& name, int queue = 2000, const std::vector<std::string>& variants =
                                                                         {"SHADOWS_NATIVE", "SHADOWS_SCREEN", "SHADOWS_CUBE"}) {
        // The order matters: the pixel pass has to be pass 0, which the receiver test expects in
        // the sort key, and the vertex-only pass has to be pass 3, where the variants are added
        // below.
        const std::string passes = PassText("Pixel", "(1,1,1,1)") + PassText("ShadowCaster", "(1,1,1,1)") +
                                   PassText("ShadowCollector", "(1,1,1,1)") + PassText("VertexOnly", "(1,1,1,1)");
        // Builds the tag as an offset from Geometry. Queue 2000 gives "Geometry", 2500 gives
        // "Geometry+500" and 1499 gives "Geometry-501"; the minus comes from to_string, so only
        // the plus is added by hand.
        std::string tags = "\"Queue\" = \"Geometry";
        if (queue != 2000) {
            if (queue > 2000)
                tags += '+';
            tags += std::to_string(queue - 2000);
        }
        tags += '"';
        Shader* shader = MakeShader(ShaderText(name, passes, tags));
        // One sub-program per keyword, each carrying just that keyword. The set of keywords is how
        // the shader tells which light types it can shadow; a list without a SHADOWS_ entry makes
        // a shader that receives none.
        Tintora::Program* program = new Tintora::Program();
        for (const std::string& keyword : variants) {
            Tintora::SubProgram* variant = new Tintora::SubProgram();
            variant->SetGpuProgram(new GpuProgram(1));
            variant->SetKeywords({keyword});
            program->AddSubProgram(variant);
        }
        // The fixture keeps the pointer and deletes the program in TearDown.
        m_Programs.push_back(program);
        // The vertex-only pass never draws for objects with pixel lights only.
        shader->GetParsedShader()->GetSubShaders()[0]->GetPasses()[3]->AddProgram(program);
        // Has to follow AddProgram, so that whatever the shader works out on loading already sees
        // the variants.
        shader->PostLoad();
        return shader;
    }

    QueueDrawable& AddReceiver(const std::string& name, const Vector3f& center, Kelvo::Material* material,
                               float half = 20.0f) {
        QueueDrawable& d = Add(name, center, {material}, half);
        // The callback holds the drawable by reference, so it must not run once the drawable is
        // gone. Tests that empty m_Drawables take the objects out of the scene first.
        d.m_OnRender = [this, &d]() {
            // The light sheet and its texture entry may both be missing, as with an unshadowed
            // light; the recorded texture ID is then 0, which the tests read as "no map handed
            // over".
            Tintora::PropertySheet* lightSheet = Tintora::GetGlobalProperties(Tintora::kLightSheet);
            const Tintora::TexEnv* env =
                lightSheet ? lightSheet->GetTexEnv(Tintora::Property("_ShadowMapTexture")) : nullptr;
            const DeviceStateWii& state = s_device->GetDeviceState();
            Tintora::PropertySheet* global = Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
            // All state is read here, inside the draw, because keywords, blending and the active
            // render texture change from one pass to the next and are reset by the end of the
            // render.
            m_ReceiverDraws.push_back(ReceiverDraw{d.m_Name, RenderTexture::GetActive() != nullptr,
                                                   ShadowKeywordState(), env ? env->GetTextureID() : 0,
                                                   state.srcBlend, state.destBlend,
                                                   global->GetFloat(Tintora::Property("_FirstPass"))});
        };
        return d;
    }

    // A spot light above the screen centre shining towards the drawables (down -Z).
    Light& ShadowSpot(int shadows = ShadowSettings::kHardShadows) {
        // The quaternion (0, 1, 0, 0) is a half turn about Y and takes the light's +Z to -Z. From
        // z = 200 a range of 400 reaches down to z = -200, well past drawables near z = 0.
        Light& light = MakeLight(kLightSpot, Vector3f(320, 228, 200), Quaternionf(0, 1, 0, 0));
        light.SetRange(400.0f);
        light.SetSpotAngle(60.0f);
        light.GetShadows().m_Type = shadows;
        // Comes after the range, angle and shadow type, so that what the light derives from its
        // settings is up to date.
        light.Precalc();
        return light;
    }

    // Returns copies in draw order, so out[0] is the draw that reached the screen first. Caster
    // and collector draws are skipped, which is why a shadowed receiver still counts as drawn
    // once.
    std::vector<ReceiverDraw> ScreenDraws(const std::string& name) const {
        std::vector<ReceiverDraw> out;
        for (const ReceiverDraw& d : m_ReceiverDraws)
            if (d.name == name && !d.intoTexture)
                out.push_back(d);
        return out;
    }

    // A spot light shining down -Z from the position onto the drawables in front of the camera.
    Light& SpotDown(const Vector3f& position, int shadows = ShadowSettings::kHardShadows) {
        Light& light = MakeLight(kLightSpot, position, Quaternionf(0, 1, 0, 0));
        light.SetRange(400.0f);
        light.SetSpotAngle(90.0f);
        light.GetShadows().m_Type = shadows;
        light.Precalc();
        return light;
    }
    // The shadow code's view of the test camera.
    ShadowCameraParams CameraParams() const {
        // Only the matrices, view size and culling mask are filled in. Near and far clip, shadow
        // distance and splits keep their defaults, so a test with directional splits must set them
        // itself.
        ShadowCameraParams params;
        params.worldToClip = m_Camera->GetWorldToClipMatrix();
        m_Camera->GetClipToWorldMatrix(params.clipToWorld);
        params.viewWidth = 640;
        params.viewHeight = 456;
        params.cullingMask = ~0u;
        return params;
    }
    // A perspective camera at the origin looking down -Z.
    void UsePerspective() {
        m_Camera->SetOrthographic(false);
        // The split test computes its expected distances from this near plane of 0.3.
        m_Camera->SetNear(0.3f);
        m_Camera->SetFar(1000.0f);
        m_Camera->SetFov(60.0f);
    }
    // Renders every drawable as seen, each with a slot held for the render.
    void RenderAll() {
        std::vector<SceneSlot*> visible;
        for (auto& d : m_Drawables) {
            SceneNode* node = d->GetSceneNode();
            // A node that already has a slot keeps it; otherwise one is made. The camera count is
            // raised so that the slot is held while the queue works with it, and ReleaseSceneSlot
            // below gives it back.
            SceneSlot* slot = node->m_Slot ? node->m_Slot : Kelvo::MakeSceneSlot(node);
            ++slot->m_CameraCount;
            visible.push_back(slot);
        }
        // Cleared just before rendering, so both records describe this render alone and a test can
        // call RenderAll several times.
        m_Journal.clear();
        m_ReceiverDraws.clear();
        RenderRetained(*m_Queue, visible, nullptr, "");
        for (SceneSlot* slot : visible)
            Kelvo::ReleaseSceneSlot(*slot);
    }
    TestRenderable& AddNotedRenderable(const std::string& name, int queue) {
        TestRenderable& r = AddRenderable(name, queue);
        // Leaves a record named like "R:a@2500", marked as drawn to the screen, so that
        // ScreenOrder shows renderables and drawables in one sequence. The zeros are fillers, not
        // observed state.
        r.m_OnRender = [this, name, queue]() {
            m_ReceiverDraws.push_back(ReceiverDraw{"R:" + name + "@" + std::to_string(queue), false, "", 0, 0, 0, 0});
        };
        return r;
    }
    // Names of everything drawn to the screen in draw order, drawables and noted renderables
    // mixed.
    std::vector<std::string> ScreenOrder() const {
        std::vector<std::string> out;
        for (const ReceiverDraw& d : m_ReceiverDraws)
            if (!d.intoTexture)
                out.push_back(d.name);
        return out;
    }
    // A temporary texture still lent is released here without complaint; one already back in
    // the pool is reported.
    static bool WasReleased(int id) {
        // An ID that no longer resolves to a texture counts as not released.
        RenderTexture* rt = dynamic_instanceID_cast<RenderTexture>(id);
        if (!rt)
            return false;
        // The capture has to exist before the release, since the message logged there is the
        // answer. The question changes the state: a texture that was still lent is in the pool
        // afterwards, so asking a second time would give true.
        testsupport::LogCapture log;
        RenderBufferManager::ReleaseTempBuffer(rt);
        return log.Contains("not gotten as a temp buffer");
    }

    // Owned here; filled by ShadowShader and deleted in TearDown.
    std::vector<Tintora::Program*> m_Programs;
    // Filled by the callbacks of AddReceiver and AddNotedRenderable during a render.
    std::vector<ReceiverDraw> m_ReceiverDraws;
};

// ---- The console's record ----

TEST_F(ShadowPassTest, TheConsolesRecordDrawsNoShadows) {
    sdkctl_gx_set_pixels(1);
    // The light, shader and quality level all ask for shadows and no ShadowCapsScope is made, so
    // only the console's own capability record can turn them off.
    Light& light = ShadowSpot();
    Kelvo::Material* material = MakeMaterial(*ShadowShader("Receiver"));
    QueueDrawable& floor = AddReceiver("floor", Vector3f(320, 228, 0), material, 100.0f);
    floor.m_DrawQuad = true;
    QueueDrawable& box = AddReceiver("box", Vector3f(330, 238, 1), material, 20.0f);
    box.m_DrawQuad = true;

    // Draws one frame from a cleared buffer and returns samples of it. The clear keeps the first
    // frame's pixels out of the second, so the two results can be compared directly.
    const auto frame = [&]() {
        const float black[4] = {0, 0, 0, 1};
        Device().Clear(true, true, black, 1.0f);
        m_ReceiverDraws.clear();
        // Read before the render and compared after it: a temporary texture made on the way would
        // raise the count.
        const int bytes = Device().GetFrameStats().GetRenderTextureBytes();
        Render();
        EXPECT_TRUE(m_Queue->m_ShadowLights.empty());
        EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), bytes) << "no temporary texture";
        EXPECT_EQ(ShadowKeywordState(), "OFF");
        for (const ReceiverDraw& d : m_ReceiverDraws) {
            EXPECT_FALSE(d.intoTexture);
            EXPECT_EQ(d.shadowMap, 0);
        }
        std::vector<int> pixels;
        // Takes 20 rows of 26 samples (y from 100 to 347, x from 180 to 455), four channels each.
        // The grid spans the box around (330, 238) and the floor around it, where a shadow of the
        // box would fall.
        for (int y = 100; y < 360; y += 13)
            for (int x = 180; x < 460; x += 11) {
                int rgba[4];
                EfbPixel(x, y, rgba);
                pixels.insert(pixels.end(), rgba, rgba + 4);
            }
        return pixels;
    };
    const std::vector<int> shadowed = frame();
    // Same light and scene, only without shadows; equal samples show that asking for shadows
    // changed nothing on this record.
    light.GetShadows().m_Type = ShadowSettings::kNoShadows;
    const std::vector<int> plain = frame();
    EXPECT_EQ(shadowed, plain);
    // The frame lambda clears the list, so this counts the second frame only: floor and box once
    // each.
    EXPECT_EQ(m_ReceiverDraws.size(), 2u);
}

// ---- Receivers ----

TEST_F(ShadowPassTest, ReceiverRuleTakesOnlyNearPixelPassesOfGeometryQueues) {
    ShadowCapsScope caps;
    struct Case {
        const char* what;
        int queue;
        bool receives;
        float z;      // the object's depth: far objects leave the shadow distance
        float lightZ; // the light's position along the view
        bool lightFacesCamera;
        float range;
        int shadowType;
        bool shaderShadows; // the shader has variants for the light type
        bool taken;
    };
    // Each row after the first changes one condition or moves the scene near the shadow distance
    // of 1000. Queues 1500 and 2500 are both inside the accepted range. In the two rows with a
    // light facing the camera, its range ends at -2100 + 1100 = -1000, which is taken, and at
    // -2200 + 1190 = -1010, which is not, although both lights reach the object at -1015.
    const Case cases[] = {
        {"a near opaque receiver", 2000, true, 0, 200, false, 400, 1, true, true},
        {"queue 1500", 1500, true, 0, 200, false, 400, 1, true, true},
        {"queue 2500", 2500, true, 0, 200, false, 400, 1, true, true},
        {"queue 1499", 1499, true, 0, 200, false, 400, 1, true, false},
        {"transparent queue", 3000, true, 0, 200, false, 400, 1, true, false},
        {"receive shadows off", 2000, false, 0, 200, false, 400, 1, true, false},
        {"beyond the shadow distance", 2000, true, -1100, -700, false, 1000, 1, true, false},
        {"reaching into the shadow distance", 2000, true, -1015, -700, false, 1000, 1, true, true},
        {"light range reaching the shadow distance", 2000, true, -1015, -2100, true, 1100, 1, true, true},
        {"light too far off", 2000, true, -1015, -2200, true, 1190, 1, true, false},
        {"light shadows off", 2000, true, 0, 200, false, 400, 0, true, false},
        {"shader without shadow variants", 2000, true, 0, 200, false, 400, 1, false, false},
    };
    for (const Case& c : cases) {
        // The identity rotation leaves the light shining along +Z, towards the camera; the half
        // turn about Y sends it down -Z like the other spots.
        Light& light = MakeLight(kLightSpot, Vector3f(320, 228, c.lightZ),
                                 c.lightFacesCamera ? Quaternionf(0, 0, 0, 1) : Quaternionf(0, 1, 0, 0));
        light.SetRange(c.range);
        light.GetShadows().m_Type = c.shadowType;
        light.Precalc();
        // The "SPOT" variant gives the shader a program all the same, so the row tests for missing
        // shadow keywords rather than for a missing program.
        Shader* shader = ShadowShader(c.what, c.queue, c.shaderShadows ? std::vector<std::string>{"SHADOWS_NATIVE"}
                                                                    : std::vector<std::string>{"SPOT"});
        QueueDrawable& d = AddReceiver("r", Vector3f(320, 228, c.z), MakeMaterial(*shader));
        // This extent has length 30 (400 + 400 + 100 = 900). Centred at z = -1015, a sphere of
        // that radius reaches -985, while the box's own near face is at -1005.
        d.m_Box.m_Extent = Vector3f(20, 20, 10);
        d.SetReceiveShadows(c.receives);
        // The box was changed behind the scene's back, so the scene is told; culling would
        // otherwise go on with the old bounds.
        m_Scene->BoundingVolumeChanged(d.GetSceneNode());
        std::vector<SceneSlot*> visible;
        SceneSlot* slot = Kelvo::MakeSceneSlot(d.GetSceneNode());
        slot->m_CameraCount = 1;
        visible.push_back(slot);
        // Builds the queue without drawing it, so the records can still be inspected before they
        // are used up.
        ASSERT_TRUE(BuildRetainedQueue(*m_Queue, visible, nullptr, ""));
        if (c.taken) {
            // Asserted rather than expected, because the lines below read the first entry of the
            // map.
            ASSERT_EQ(m_Queue->m_ShadowLights.size(), 1u) << c.what;
            const ShadowLightData& data = m_Queue->m_ShadowLights.begin()->second;
            EXPECT_EQ(m_Queue->m_ShadowLights.begin()->first, &light) << c.what;
            ASSERT_EQ(data.receiverPasses.size(), 1u) << c.what;
            EXPECT_EQ(GetPassKeyPass(data.receiverPasses[0].key), 0) << c.what;
            EXPECT_TRUE(GetPassKeyFirstPass(data.receiverPasses[0].key)) << c.what;
            // With a single receiver, the light's receiver bounds are exactly that drawable's box.
            lighttest::ExpectNear(data.receiverBounds.GetMin(), d.m_Box.GetMin());
            lighttest::ExpectNear(data.receiverBounds.GetMax(), d.m_Box.GetMax());
            EXPECT_TRUE(m_Queue->m_PassData.empty()) << c.what << ": its only pixel light took the pass";
        } else {
            EXPECT_TRUE(m_Queue->m_ShadowLights.empty()) << c.what;
            // A pass that is not taken by the shadowed light stays in the normal list as one
            // record, so the object is still lit.
            EXPECT_EQ(m_Queue->m_PassData.size(), 1u) << c.what;
        }
        // The slot, the drawable and the light all go before the next row, which expects exactly
        // one light and one pass in its queue.
        Kelvo::ReleaseSceneSlot(*slot);
        d.RemoveFromScene();
        light.GetGameObject().Deactivate();
    }
}

// Renders a floor and a box once per row and checks what the floor was handed: the keywords, the
// kind of texture, its return to the pool, the split distances on the light and, for soft
// cascades, the blur's offsets. The rows share one scene and camera, so each ends by removing its
// objects and putting the camera back.
TEST_F(ShadowPassTest, ShadowedPassesByLightTypeAndSplits) {
    struct Case {
        const char* what;
        int type;
        int cascades;
        bool orthographic;
        bool softAllowed; // the device's soft-shadow limitation is off
        int qualityShadows;
        int lightShadows;
        const char* keywords;
        bool collected; // a screen-size texture is handed over instead of the map
        bool blurred;
        int splitCount;
    };
    // Only a directional light under a perspective camera with more than one cascade is collected
    // into a screen-size texture; spot, point, orthographic and one-split rows hand over the map
    // itself. PCF4 needs three things at once: the device allows it, the quality level is 2 and
    // the light's type is 2. Each of the last two rows lacks one of them.
    const Case cases[] = {
        {"spot", kLightSpot, 4, false, false, 1, 1, "NATIVE", false, false, 1},
        {"point", kLightPoint, 4, false, false, 1, 1, "CUBE", false, false, 1},
        {"directional, one split", kLightDirectional, 1, false, false, 1, 1, "NATIVE", false, false, 1},
        {"directional, orthographic camera", kLightDirectional, 4, true, false, 1, 1, "NATIVE", false, false, 1},
        {"directional, two cascades", kLightDirectional, 2, false, false, 1, 1, "SCREEN", true, false, 2},
        {"directional, four cascades", kLightDirectional, 4, false, false, 1, 1, "SCREEN", true, false, 4},
        {"soft cascades", kLightDirectional, 4, false, true, 2, 2, "SCREEN PCF4", true, true, 4},
        {"soft light, soft shadows not allowed", kLightDirectional, 4, false, false, 2, 2, "SCREEN", true, false, 4},
        {"hard light where soft is allowed", kLightDirectional, 4, false, true, 2, 1, "SCREEN", true, false, 4},
    };
    testsupport::LogCapture quiet;
    std::unique_ptr<PersistentManager> files(new PathNamePersistentManager(0, 2));
    // The built-in resources are shared between tests, so they are set up only if no earlier test
    // has done it.
    if (GetBuiltinResourceManager().GetResources().empty())
        GetBuiltinResourceManager().InitializeResources();
    Shader* blurShader = MakeShader("Shader \"Blur\" { Properties { _MainTex (\"Base\", RECT) = \"white\" { } } "
                                    "SubShader { " + PassText("", "(1,1,1,1)") + "} }");
    // Puts the test's shader at file ID 60 of the resource path. The blurred row below finds a
    // material using this very shader, so the shadow code picked it up from here.
    files->MakeObjectPersistentAtFileID(blurShader->GetInstanceID(), 60, kResourcePath);

    for (const Case& c : cases) {
        // Made anew for each row, since the soft limit differs; the argument is the limitation,
        // hence the negation.
        ShadowCapsScope caps(!c.softAllowed);
        Level().shadowCascades = c.cascades;
        Level().shadows = c.qualityShadows;
        Level().shadowDistance = 500.0f;
        UsePerspective();
        // Overrides the perspective setting just made in the one row that needs an orthographic
        // camera.
        m_Camera->SetOrthographic(c.orthographic);
        m_Camera->SetOrthographicSize(200.0f);
        const Quaternionf down(0, 1, 0, 0); // +Z turned to -Z
        // The directional rotation is also a half turn, about an axis tilted in the XY plane. Its
        // +Z still goes to -Z (1 - 2 * (0.04 + 0.9604) is about -1), but its X axis becomes about
        // (-0.92, 0.39, 0), so the map is rolled against the camera's axes.
        Light& light = MakeLight(c.type, Vector3f(0, 0, -100), c.type == kLightDirectional
                                                                   ? Quaternionf(0.2f, 0.98f, 0, 0)
                                                                   : down);
        light.SetRange(400.0f);
        light.SetSpotAngle(90.0f);
        light.GetShadows().m_Type = c.lightShadows;
        light.Precalc();
        Kelvo::Material* material = MakeMaterial(*ShadowShader(c.what));
        AddReceiver("floor", Vector3f(0, 0, -300), material, 100.0f);
        AddReceiver("box", Vector3f(10, 10, -250), material, 20.0f);
        RenderAll();

        const std::vector<ReceiverDraw> floor = ScreenDraws("floor");
        ASSERT_EQ(floor.size(), 1u) << c.what << ": drawn once, by the shadowed pass";
        EXPECT_EQ(floor[0].keywords, c.keywords) << c.what;
        EXPECT_NE(floor[0].shadowMap, 0) << c.what;
        EXPECT_FLOAT_EQ(floor[0].firstPass, 1.0f) << c.what;
        // The recorded ID still resolves after the render because the pool keeps the texture
        // alive.
        RenderTexture* handed = dynamic_instanceID_cast<RenderTexture>(floor[0].shadowMap);
        ASSERT_NE(handed, nullptr) << c.what;
        if (c.collected) {
            EXPECT_EQ(handed->GetColorFormat(), kRTFormatARGB32) << c.what;
            // The collected texture has depth; the blurred one none.
            EXPECT_EQ(handed->GetDepthFormat(), c.blurred ? kDepthFormatNone : kDepthFormat24) << c.what;
        } else {
            // Uncollected rows hand over the map itself: a colour cubemap for the point light, a
            // depth texture for the others.
            EXPECT_EQ(handed->GetIsCubemap(), c.type == kLightPoint) << c.what;
            EXPECT_EQ(handed->GetColorFormat(), c.type == kLightPoint ? kRTFormatARGB32 : kRTFormatDepth) << c.what;
        }
        EXPECT_TRUE(WasReleased(floor[0].shadowMap)) << c.what;
        EXPECT_EQ(ShadowKeywordState(), "OFF") << c.what << ": the boundary ends without shadows";

        // The split distances the light was given.
        const Vector4f splitsNear = light.GetPropertySheet().GetVector(lightprops::kSLPropLightSplitsNear);
        const Vector4f splitsFar = light.GetPropertySheet().GetVector(lightprops::kSLPropLightSplitsFar);
        const float n = 0.3f, d = 500.0f;
        // One split ends at the shadow distance, and the unused entries go on in steps of 1.1:
        // 0.3, 500, 550, 605, 665.5. They lie beyond the shadow distance, so no shadowed depth
        // falls into an unused split.
        float splits[5] = {n, d, d * 1.1f, d * 1.21f, d * 1.331f};
        if (c.splitCount == 2) {
            // Two splits share the depth 1 : 2, so the border is at 0.3 + 499.7 / 3, about 166.9;
            // 500 ends the second split, and 550 and 605 fill the rest.
            const float s[5] = {n, n + (d - n) / 3.0f, d, d * 1.1f, d * 1.21f};
            std::copy(s, s + 5, splits);
        } else if (c.splitCount == 4) {
            // Four splits have widths 1, 2, 4 and 8 fifteenths of the depth. The borders are about
            // 33.6, 100.2 and 233.5, and the last split ends at 500.
            const float s[5] = {n, n + (d - n) / 15.0f, n + (d - n) * 3.0f / 15.0f, n + (d - n) * 7.0f / 15.0f, d};
            std::copy(s, s + 5, splits);
        }
        if (c.type == kLightDirectional) {
            const float tolerance = 1e-2f;
            // The near vector holds the first four borders and the far vector is the same list
            // moved on by one, so far.w is the only value not already covered.
            EXPECT_NEAR(splitsNear.x, splits[0], tolerance) << c.what;
            EXPECT_NEAR(splitsNear.y, splits[1], tolerance) << c.what;
            EXPECT_NEAR(splitsNear.z, splits[2], tolerance) << c.what;
            EXPECT_NEAR(splitsNear.w, splits[3], tolerance) << c.what;
            EXPECT_NEAR(splitsFar.w, splits[4], tolerance) << c.what;
        }

        // The blur's offsets are the table in units of four texels of the collected texture.
        Kelvo::Material* blur = nullptr;
        if (c.blurred) {
            // The shadow code keeps its blur material to itself, so it is looked up among all
            // materials by the shader registered above.
            std::vector<Object*> materials;
            Object::FindObjectsOfType(Kelvo::Material::GetClassIDStatic(), &materials);
            for (Object* o : materials)
                if (static_cast<Kelvo::Material*>(o)->GetShader() == blurShader)
                    blur = static_cast<Kelvo::Material*>(o);
            ASSERT_NE(blur, nullptr) << c.what;
            // Width and height are taken from the texture handed to the receiver, so the offsets
            // are checked against its real size. At a width of 640, one table unit would be 4 /
            // 640 = 0.00625.
            const float tx = 4.0f / float(handed->GetWidth());
            const float ty = 4.0f / float(handed->GetHeight());
            for (int i = 0; i < 8; ++i) {
                const Vector4f* v = blur->GetProperties()->FindColor(
                    Tintora::Property(("_BlurOffsets" + std::to_string(i)).c_str()));
                ASSERT_NE(v, nullptr) << i;
                EXPECT_NEAR(v->x, GetShadowBlurTable()[i].r * tx, 1e-6f) << i;
                EXPECT_NEAR(v->y, GetShadowBlurTable()[i].g * ty, 1e-6f) << i;
            }
            EXPECT_EQ(blur->GetHideFlags(), 13);
            DestroyObject(blur); // made again by the next test that blurs
        }

        // Each row adds its own "floor" and "box". Left in place, the old ones would be drawn
        // again by RenderAll, and ScreenDraws would find more than one floor. They leave the scene
        // before the list that holds them is emptied.
        for (auto& drawable : m_Drawables)
            drawable->RemoveFromScene();
        m_Drawables.clear();
        light.GetGameObject().Deactivate();
        m_Camera->SetOrthographic(true);
    }
}

// Follows the screen order as records are added around one shadowed receiver. The normal list
// draws its geometry records, then hands over to the shadowed passes, then draws the rest; the
// renderables come after the hand-over even at queue 2500.
TEST_F(ShadowPassTest, HandOverComesBeforeTheFirstRecordAboveTheGeometryQueues) {
    ShadowCapsScope caps;
    UsePerspective();
    SpotDown(Vector3f(0, 0, -100));
    Kelvo::Material* receiver = MakeMaterial(*ShadowShader("Receiver"));
    Kelvo::Material* glass = MakeMaterial(ShaderText("Glass", PassText("Always", "(1,1,1,1)"), "\"Queue\" = \"Transparent\""));
    Kelvo::Material* wall = MakeMaterial(ShaderText("Wall", PassText("Always", "(1,1,1,1)")));
    AddReceiver("floor", Vector3f(0, 0, -300), receiver, 100.0f);
    AddNotedRenderable("a", 2500);
    AddNotedRenderable("b", 2501);

    // Only the receiver: nothing stays in the normal list, and the hand-over comes at the end.
    RenderAll();
    EXPECT_EQ(ScreenOrder(), (std::vector<std::string>{"floor", "R:a@2500", "R:b@2501"}));
    // The floor's only light took its pass, so no record is left that could trigger the hand-over
    // on the way.
    EXPECT_TRUE(m_Queue->m_PassData.empty());

    // Not receiving shadows keeps the wall in the normal list, in a geometry queue, so it is drawn
    // before the floor's shadowed pass.
    AddReceiver("wall", Vector3f(0, 0, -320), wall, 100.0f).SetReceiveShadows(false);
    AddNotedRenderable("c", 3000);
    RenderAll();
    EXPECT_EQ(ScreenOrder(), (std::vector<std::string>{"wall", "floor", "R:a@2500", "R:b@2501", "R:c@3000"}));

    // The first record above the geometry queues: the hand-over now happens in the middle of the
    // list, and the glass still comes after the floor.
    AddReceiver("glass", Vector3f(0, 0, -200), glass, 10.0f);
    RenderAll();
    EXPECT_EQ(ScreenOrder(),
              (std::vector<std::string>{"wall", "floor", "R:a@2500", "R:b@2501", "R:c@3000", "glass"}));
}

// Draws one floor under a shadowed light, then adds an unshadowed light, then gives that one
// shadows too. In every stage exactly one draw has "_FirstPass" at 1 and it comes first; a second
// one would overwrite the light already laid down instead of adding to it.
TEST_F(ShadowPassTest, RedrawIsAdditiveAfterTheFirstPassWasDrawn) {
    ShadowCapsScope caps;
    UsePerspective();
    SpotDown(Vector3f(0, 0, -100));
    Kelvo::Material* material = MakeMaterial(*ShadowShader("Receiver"));
    AddReceiver("floor", Vector3f(0, 0, -300), material, 100.0f);

    RenderAll();
    std::vector<ReceiverDraw> draws = ScreenDraws("floor");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(draws[0].firstPass, 1.0f) << "the shadowed light lays down the first pass";

    // An unshadowed light draws the first pass in the normal list; the shadowed one adds to it.
    Light& plain = SpotDown(Vector3f(0, 0, -110), ShadowSettings::kNoShadows);
    RenderAll();
    draws = ScreenDraws("floor");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_FLOAT_EQ(draws[0].firstPass, 1.0f);
    EXPECT_EQ(draws[0].shadowMap, 0);
    EXPECT_FLOAT_EQ(draws[1].firstPass, 0.0f);
    EXPECT_NE(draws[1].shadowMap, 0);
    // Folds both blend factors into one number, so a change in either is enough to make the two
    // draws differ.
    EXPECT_NE(draws[1].srcBlend * 100 + draws[1].dstBlend, draws[0].srcBlend * 100 + draws[0].dstBlend);

    // Two shadowed lights: one first pass between them, whichever draws first.
    plain.GetShadows().m_Type = ShadowSettings::kHardShadows;
    RenderAll();
    draws = ScreenDraws("floor");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(m_Queue->m_ShadowLights.size(), 2u);
    // The sum and the line after it together fix the pair as 1 then 0, while leaving open which
    // light goes first.
    EXPECT_FLOAT_EQ(draws[0].firstPass + draws[1].firstPass, 1.0f);
    EXPECT_FLOAT_EQ(draws[0].firstPass, 1.0f);
}

// Moves the camera's transform away from its view and checks the camera position given to shaders
// in object space. The transform at z = 50 seen from a floor at z = -300 gives 350; the view's
// origin would have given 300. Caster and screen draws must agree.
TEST_F(ShadowPassTest, CastersSeeTheCameraAtItsTransformUnderAViewSetApart) {
    ShadowCapsScope caps;
    UsePerspective();
    SpotDown(Vector3f(0, 0, -100));
    // The view stays the set one (from the origin); the transform stands 50 behind it.
    m_Camera->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 50));
    QueueDrawable& floor = AddReceiver("floor", Vector3f(0, 0, -300), MakeMaterial(*ShadowShader("Receiver")), 100.0f);
    // The recording callback is copied before it is replaced, so the new one can still call it.
    // The new callback refers to locals of this test, so the floor must not be drawn after the
    // test body ends.
    std::function<void()> noteDraw = floor.m_OnRender;
    std::vector<std::pair<bool, Vector4f>> seen; // (into the map, "_ObjectSpaceCameraPos")
    floor.m_OnRender = [&] {
        noteDraw();
        seen.emplace_back(RenderTexture::GetActive() != nullptr,
                          Tintora::GetGlobalProperties(Tintora::kGlobalSheet)
                              ->GetVector(Tintora::kCommonColorProps[Tintora::kShaderVecObjectSpaceCameraPos]));
    };
    RenderAll();
    ASSERT_EQ(m_Queue->m_ShadowLights.size(), 1u);
    bool caster = false, screen = false;
    for (const auto& [intoMap, p] : seen) {
        (intoMap ? caster : screen) = true;
        lighttest::ExpectNear(Vector3f(p.x, p.y, p.z), Vector3f(0, 0, 350));
    }
    // Both flags are checked because the loop above would also pass if one kind of draw never
    // happened.
    EXPECT_TRUE(caster) << "the floor cast into the light's map";
    EXPECT_TRUE(screen);
}

// First renders a receiver with nothing to cast onto it, then asks for maps directly with a range
// and without one. A null map is an ordinary result: the receiver taken out of the normal list
// must still be drawn once, with shadows off, or it would vanish.
TEST_F(ShadowPassTest, ALightWithoutAMapRedrawsItsReceiversUnshadowed) {
    ShadowCapsScope caps;
    UsePerspective();
    Light& light = SpotDown(Vector3f(0, 0, -100));
    QueueDrawable& floor = AddReceiver("floor", Vector3f(0, 0, -300), MakeMaterial(*ShadowShader("Receiver")), 100.0f);
    floor.SetCastShadows(false);
    RenderAll();
    std::vector<ReceiverDraw> draws = ScreenDraws("floor");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].keywords, "OFF");
    EXPECT_EQ(draws[0].shadowMap, 0);
    EXPECT_EQ(m_ReceiverDraws.size(), 1u) << "no caster drew";

    // A point or spot light of no range makes no map (its shadow camera would have no depth).
    floor.SetCastShadows(true);
    ShadowCameraParams params = CameraParams();
    const MinMaxAABB receivers(Vector3f(-100, -100, -301), Vector3f(100, 100, -299));
    Matrix4x4f worldToShadow[4];
    // The caller gets a temporary texture and has to return it to the pool, after turning
    // rendering away from it.
    RenderTexture* map = RenderShadowMaps(params, receivers, &light, worldToShadow);
    ASSERT_NE(map, nullptr) << "with a range it has one";
    RenderTexture::SetActive(nullptr);
    RenderBufferManager::ReleaseTempBuffer(map);
    for (int type : {kLightSpot, kLightPoint}) {
        // The same light and casters gave a map just above, so the zero range alone accounts for
        // the null result.
        light.SetType(type);
        light.SetRange(0.0f);
        EXPECT_EQ(RenderShadowMaps(params, receivers, &light, worldToShadow), nullptr) << type;
    }
}

// ---- Casters ----

TEST_F(ShadowPassTest, CasterSelectionPerLightType) {
    Shader* casterShader = ShadowShader("Caster");
    Kelvo::Material* caster = MakeMaterial(*casterShader);
    Kelvo::Material* plain = MakeMaterial(ShaderText("Plain", PassText("Always", "(1,1,1,1)")));
    // Built by hand instead of from the test camera: the projection alone serves as world-to-clip,
    // which puts the viewer at the origin looking down -Z.
    ShadowCameraParams params;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 1000.0f);
    params.worldToClip = projection;
    params.cullingMask = ~0u;
    params.viewPos = Vector3f::zero;

    struct Item {
        const char* name;
        Vector3f center;
        bool casts;
        bool hasCasterPass;
        UInt32 layers;
    };
    // "near" is the one every light takes. "far" and "behind" lie outside a range of 10,
    // "castsOff" and "noPass" cannot cast, and "otherLayer" has layer bit 2, which the light's
    // culling mask of 1 leaves out.
    const Item items[] = {
        {"near", Vector3f(0, 0, -5), true, true, 1},     {"far", Vector3f(0, 0, -60), true, true, 1},
        {"behind", Vector3f(0, 0, 30), true, true, 1},   {"castsOff", Vector3f(0, 1, -5), false, true, 1},
        {"noPass", Vector3f(1, 0, -5), true, false, 1},  {"otherLayer", Vector3f(0, -1, -5), true, true, 2},
    };
    for (const Item& item : items) {
        QueueDrawable& d = Add(item.name, item.center, {item.hasCasterPass ? caster : plain}, 1.0f);
        d.SetCastShadows(item.casts);
        d.m_Layers = item.layers;
    }
    struct Case {
        const char* what;
        int type;
        Quaternionf rotation;
        std::vector<std::string> taken;
        MinMaxAABB bounds;
    };
    // A directional light also takes "behind", since an object out of view can still throw a
    // shadow into it, but the bounds cover only what the camera sees. They run from the back of
    // "far" at -60.5 to the front of "near" at -4.5 and leave out z = 30.
    const Case cases[] = {
        {"point: the range's sphere", kLightPoint, Quaternionf(0, 0, 0, 1), {"near"},
         MinMaxAABB(Vector3f(-1, -1, -5.5f), Vector3f(1, 1, -4.5f))},
        {"spot: its frustum", kLightSpot, Quaternionf(0, 1, 0, 0), {"near"},
         MinMaxAABB(Vector3f(-1, -1, -5.5f), Vector3f(1, 1, -4.5f))},
        {"directional: all, bounds of those in view", kLightDirectional, Quaternionf(0, 1, 0, 0),
         {"near", "far", "behind"}, MinMaxAABB(Vector3f(-1, -1, -60.5f), Vector3f(1, 1, -4.5f))},
    };
    for (const Case& c : cases) {
        Light& light = MakeLight(c.type, Vector3f(0, 0, 0), c.rotation);
        light.SetRange(10.0f);
        light.SetSpotAngle(60.0f);
        light.SetCullingMask(1);
        // Baseline for the slot checks: culling may add one slot per caster, and releasing them
        // must return to this count.
        const int slotsBefore = Kelvo::gDebugSceneSlotCount;
        std::vector<ShadowCasterData> casters;
        MinMaxAABB bounds;
        CullShadowCasters(light, bounds, casters, params);
        std::vector<std::string> names;
        for (const ShadowCasterData& cd : casters) {
            names.push_back(static_cast<QueueDrawable*>(cd.renderer)->m_Name);
            ASSERT_EQ(cd.parts.size(), 1u);
            EXPECT_EQ(cd.parts[0].shader, casterShader);
            EXPECT_TRUE(cd.flags & ShadowCasterData::kOwnsSlotReference);
        }
        // Both lists are sorted because the test fixes which casters are taken, not their order.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.taken;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.what;
        lighttest::ExpectNear(bounds.GetMin(), c.bounds.GetMin());
        lighttest::ExpectNear(bounds.GetMax(), c.bounds.GetMax());
        EXPECT_EQ(Kelvo::gDebugSceneSlotCount, slotsBefore + int(casters.size())) << c.what;
        // A caster whose slot was made for it heard it became visible, after the walk.
        for (const ShadowCasterData& cd : casters)
            EXPECT_EQ(static_cast<QueueDrawable*>(cd.renderer)->m_Visible, 1) << c.what;
        // The flag checked above says that each caster holds a reference to its slot, so whoever
        // receives the list has to release them.
        for (ShadowCasterData& cd : casters)
            Kelvo::ReleaseSceneSlot(*cd.slot);
        EXPECT_EQ(Kelvo::gDebugSceneSlotCount, slotsBefore) << c.what;
        // Reset for the next light, whose casters are again expected to have been told exactly
        // once.
        for (auto& d : m_Drawables)
            d->m_Visible = d->m_Invisible = 0;
        light.GetGameObject().Deactivate();
    }
}

// Checks the bias a caster sees while drawn into a spot map, then that a light with no casters
// leaves everything as it was: no map, no extra slots and the camera's intermediate renderers
// untouched.
TEST_F(ShadowPassTest, CastersDrawWithTheClampedBiasAndNoCastersGiveNoMap) {
    ShadowCapsScope caps;
    UsePerspective();
    Light& light = MakeLight(kLightSpot, Vector3f(0, 0, 0), Quaternionf(0, 1, 0, 0));
    light.SetRange(100.0f);
    light.SetSpotAngle(90.0f);
    light.GetShadows().m_Type = ShadowSettings::kHardShadows;
    Kelvo::Material* material = MakeMaterial(*ShadowShader("Caster"));
    QueueDrawable& box = Add("box", Vector3f(0, 0, -20), {material}, 2.0f);
    box.m_Box.m_Extent = Vector3f(2, 2, 1); // |extent| = 3
    m_Scene->BoundingVolumeChanged(box.GetSceneNode());
    Vector4f bias;
    // Reads the bias inside the draw, as it is set for each caster in the object's own space.
    box.m_OnRender = [&]() {
        bias = Tintora::GetGlobalProperties(Tintora::kGlobalSheet)->GetVector(Tintora::Property("_LightDirectionBias"));
    };
    ShadowCameraParams params = CameraParams();
    params.intermediates = &m_Camera->GetIntermediateRenderers();
    const MinMaxAABB receivers(Vector3f(-5, -5, -25), Vector3f(5, 5, -15));
    // The bias is the constant plus the object size factor times |extent|, held between 0 and 10.
    // With |extent| = 3 the rows give 0.07 + 0.03 = 0.1, then 50 cut to 10, then -4 + 1.5 = -2.5
    // raised to 0.
    const struct {
        float constant, objectSize, expected;
    } cases[] = {{0.07f, 0.01f, 0.1f}, {50.0f, 0.0f, 10.0f}, {-4.0f, 0.5f, 0.0f}};
    const int slotsBefore = Kelvo::gDebugSceneSlotCount;
    for (const auto& c : cases) {
        light.GetShadows().m_ConstantBias = c.constant;
        light.GetShadows().m_ObjectSizeBias = c.objectSize;
        Matrix4x4f worldToShadow[4];
        m_Journal.clear();
        RenderTexture* map = RenderShadowMaps(params, receivers, &light, worldToShadow);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(m_Journal.size(), 1u);
        EXPECT_NEAR(bias.w, c.expected, 1e-5f);
        // The light's direction in the object's space.
        lighttest::ExpectNear(Vector3f(bias.x, bias.y, bias.z), Vector3f(0, 0, -1));
        RenderTexture::SetActive(nullptr);
        RenderBufferManager::ReleaseTempBuffer(map);
        EXPECT_EQ(Kelvo::gDebugSceneSlotCount, slotsBefore) << "slots made for casters are released";
    }
    // Every slot made for the box told it that it became visible and, on release, invisible, so
    // the two counts match.
    EXPECT_EQ(box.m_Visible, box.m_Invisible);

    // Nothing casting: no map, and the camera's one-frame renderers as they were.
    box.SetCastShadows(false);
    IntermediateRenderer& kept = scenetest::NewIntermediate(AABB(Vector3f(0, 0, -20), Vector3f(1, 1, 1)));
    AddIntermediateRenderer(&kept, m_Camera);
    Matrix4x4f worldToShadow[4];
    EXPECT_EQ(RenderShadowMaps(params, receivers, &light, worldToShadow), nullptr);
    ASSERT_EQ(m_Camera->GetIntermediateRenderers().size(), 1u);
    // The list must hold the very same object, not merely one entry.
    EXPECT_EQ(m_Camera->GetIntermediateRenderers()[0], &kept);
    EXPECT_EQ(Kelvo::gDebugSceneSlotCount, slotsBefore);
}

// Renders one large caster with one, two and four splits and checks the viewport of each draw,
// along with the matrix that takes world points into that split's tile. The caster must reach into
// every split, because one viewport per split is expected.
TEST_F(ShadowPassTest, DirectionalSplitsDrawIntoTheirTiles) {
    ShadowCapsScope caps;
    UsePerspective();
    Light& light = MakeLight(kLightDirectional, Vector3f(0, 0, 0), Quaternionf(0.2f, 0.98f, 0, 0));
    light.GetShadows().m_Type = ShadowSettings::kHardShadows;
    light.GetShadows().m_Projection = 0;
    QueueDrawable& floor = Add("floor", Vector3f(0, 0, -300), {MakeMaterial(*ShadowShader("Caster"))}, 400.0f);
    std::vector<std::vector<int>> viewports;
    floor.m_OnRender = [&]() {
        int v[4];
        Device().GetViewport(v);
        viewports.push_back(std::vector<int>(v, v + 4));
    };
    const MinMaxAABB receivers(Vector3f(-400, -400, -301), Vector3f(400, 400, -299));
    for (int splits : {1, 2, 4}) {
        ShadowCameraParams params = CameraParams();
        params.nearClip = 0.3f;
        params.farClip = 1000.0f;
        params.shadowDistance = 500.0f;
        params.splitCount = splits;
        // Fills the split distances that RenderShadowMaps reads, so it has to run first; the loop
        // below uses the same distances to pick its sample points.
        CalculatePSSMDistances(params.nearClip, params.shadowDistance, splits, params.splitDistances,
                               params.splitFractions);
        viewports.clear();
        Matrix4x4f worldToShadow[4];
        RenderTexture* map = RenderShadowMaps(params, receivers, &light, worldToShadow);
        ASSERT_NE(map, nullptr) << splits;
        const int width = map->GetWidth(), height = map->GetHeight();
        EXPECT_EQ(height, splits == 2 ? width / 2 : width) << splits;
        // One split fills the map, two lie side by side in a map half as high as wide, and four
        // form a 2 x 2 grid. Only the single split is drawn one texel in from the edge: a 1024 map
        // would give the viewport (1, 1, 1022, 1022).
        const int columns = splits == 1 ? 1 : 2, rows = splits == 4 ? 2 : 1;
        const int inset = splits == 1 ? 1 : 0;
        std::vector<std::vector<int>> expected;
        for (int i = 0; i < splits; ++i) {
            const int column = i % columns, row = i / columns;
            expected.push_back({column * width / columns + inset, row * height / rows + inset,
                                width / columns - 2 * inset, height / rows - 2 * inset});
            // A point in the middle of the split lands inside its tile.
            const float d = 0.5f * (params.splitDistances[i] + params.splitDistances[i + 1]);
            // The matrix leads to coordinates over the whole map, not over one tile. With four
            // splits, split 3 is column 1, row 1, so both u and v must lie between 0.5 and 1. The
            // point is at -d because the camera looks down -Z.
            const Vector3f uv = worldToShadow[i].MultiplyPoint3(Vector3f(0, 0, -d));
            EXPECT_GE(uv.x, float(column) / columns) << splits << "/" << i;
            EXPECT_LE(uv.x, float(column + 1) / columns) << splits << "/" << i;
            EXPECT_GE(uv.y, float(row) / rows) << splits << "/" << i;
            EXPECT_LE(uv.y, float(row + 1) / rows) << splits << "/" << i;
        }
        // Sorted on both sides, as the order in which the splits are drawn is left open.
        std::sort(viewports.begin(), viewports.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(viewports, expected) << splits;
        RenderTexture::SetActive(nullptr);
        RenderBufferManager::ReleaseTempBuffer(map);
    }
}

// Draws a small caster into a spot map, reads the texture's bytes and compares the depth in the
// middle with the one the light's own matrix predicts. This ties the drawn map to worldToShadow: a
// receiver compares against the map through that matrix.
TEST_F(ShadowPassTest, ASpotMapHoldsTheCastersDepth) {
    ShadowCapsScope caps;
    sdkctl_gx_set_pixels(1);
    UsePerspective();
    Light& light = MakeLight(kLightSpot, Vector3f(0, 0, 0), Quaternionf(0, 1, 0, 0));
    light.SetRange(40.0f);
    light.SetSpotAngle(90.0f);
    light.GetShadows().m_Type = ShadowSettings::kHardShadows;
    QueueDrawable& box = Add("box", Vector3f(0, 0, -20), {MakeMaterial(*ShadowShader("Caster"))}, 4.0f);
    box.m_DrawQuad = true;
    ShadowCameraParams params = CameraParams();
    // A size no other test asks for: the pool's textures outlive each test's device.
    params.resolutionShift = 2;
    Matrix4x4f worldToShadow[4];
    RenderTexture* map = RenderShadowMaps(params, MinMaxAABB(Vector3f(-5, -5, -25), Vector3f(5, 5, -15)),
                                          &light, worldToShadow);
    ASSERT_NE(map, nullptr);
    RenderTexture::SetActive(nullptr); // the depth is copied out of the frame buffer
    ASSERT_TRUE(map->IsCreated());
    const WiiTexture* entry = Device().GetTextures().GetTexture(map->GetInstanceID());
    ASSERT_NE(entry, nullptr);
    const UInt8* texels = static_cast<const UInt8*>(entry->image);
    const int w = map->GetWidth();
    // I8 blocks of 8 x 4 texels.
    const auto depthAt = [&](int x, int y) {
        // Finds the 32-byte block first, then the texel in its row of 8. For w = 64, the texel
        // (10, 5) is in block 1 * 8 + 1 = 9, at byte 9 * 32 + 1 * 8 + 2 = 298. Integer division
        // needs a width that is a multiple of 8.
        return int(texels[((y / 4) * (w / 8) + x / 8) * 32 + (y % 4) * 8 + x % 8]);
    };
    // The width serves for both coordinates because a spot map is square; the caster sits on the
    // light's axis and so covers the middle.
    const int centre = depthAt(w / 2, w / 2);
    EXPECT_EQ(depthAt(1, 1), 255) << "cleared depth around the caster";
    EXPECT_EQ(depthAt(w - 2, w - 2), 255);
    EXPECT_LT(centre, 255) << "the caster's nearer depth where it covers";
    Vector3f shadow;
    // A spot's matrix is a perspective one, so the point has to be divided by w; the call returns
    // false when that is not possible.
    ASSERT_TRUE(worldToShadow[0].PerspectiveMultiplyPoint3(Vector3f(0, 0, -20), shadow));
    // Depth from 0 to 1 is stored in 8 bits, hence the factor of 255; three steps are allowed for
    // rounding on the way.
    EXPECT_NEAR(centre, shadow.z * 255.0f, 3.0f);
    RenderBufferManager::ReleaseTempBuffer(map);
}

} // namespace
