// Render-to-texture passes: the grab's sizes, its once-a-frame-and-camera copy, what it
// publishes and what the target keeps; the off-screen pass's clears and its clean-up; and the
// buffer clear's question for the active render texture.
#include "ShaderParseFixture.h"
#include "TextureFixtures.h"

#include "camera/BaseRenderer.h"
#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "core/ManagerContext.h"
#include "core/math/Color.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/RenderBufferManager.h"
#include "gfx/RenderTexture.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "settings/TimeManager.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "shaders/SpecialPasses.h"
#include "shaders/SubShader.h"
#include "shaders/TexEnv.h"

#include <sdk/gxtexdecode.h>
#include <sdk/sdkctl_vi.h>

#include <memory>
#include <string>
#include <vector>

namespace shadertest {
namespace {

using gfxtest::ObjectPtr;
using namespace Tintora;

// A drawable whose object-to-world matrix is given.
class TestRenderer : public BaseRenderer {
public:
    void Render(int) override {}
    void GetRenderData(Matrix4x4f& objectToWorld, Matrix4x4f& worldToObject) override {
        objectToWorld = m_Matrix;
        worldToObject = Matrix4x4f::identity;
    }
    void GetObjectToWorldMatrix(Matrix4x4f& out) const override { out = m_Matrix; }
    void GetWorldAABB(AABB& out) override { out = AABB(); }
    void GetLocalAABB(AABB& out) override { out = AABB(); }
    void FillSceneInfo(SceneNode*, SceneSlot*, int) override {}
    UInt32 GetLayerMask() const override { return 1; }
    int GetRendererType() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    PPtr<Kelvo::Material> GetMaterial(int) override { return PPtr<Kelvo::Material>(); }

    Matrix4x4f m_Matrix = Matrix4x4f::identity;
};

std::vector<sdk_gx_copy> TextureCopies() {
    int n = 0;
    const sdk_gx_copy* copies = sdkctl_gx_copies(sdkctl_vi_frame_count(), &n);
    std::vector<sdk_gx_copy> out;
    for (int i = 0; i < n; ++i)
        if (copies[i].kind == SDK_GX_COPY_TEX)
            out.push_back(copies[i]);
    return out;
}

class R2TPassTest : public gfxtest::TextureDeviceTest {
protected:
    void SetUp() override {
        TextureDeviceTest::SetUp();
        SetBaseState(nullptr);
        m_SavedGlobal = GetGlobalProperties(kGlobalSheet);
        m_SavedLight = GetGlobalProperties(kLightSheet);
        m_SavedShader = currentShader;
        SetGlobalProperties(kGlobalSheet, m_Global.get());
        SetGlobalProperties(kLightSheet, nullptr);
        currentShader = nullptr;
        SetManagerPtrInContext(ManagerContext::kRenderManager, &m_RenderManager);
        // The cameras' pixel rects are parts of the window.
        m_RenderManager.SetWindowRect(Rectf(0, 0, 640, 448));
        m_Camera.SetScreenViewportRect(Rectf(0, 0, 640, 448));
        m_OtherCamera.SetScreenViewportRect(Rectf(0, 0, 640, 448));
        m_RenderManager.SetCurrentCamera(&m_Camera);
        SetManagerPtrInContext(ManagerContext::kTimeManager, &m_Time);
        s_LastFrameCount = -1;
        s_LastCamera = nullptr;
        m_Node.reset(new SceneNode(AABB(), &m_Renderer));
        m_Slot.reset(new SceneSlot(m_Node.get()));
    }
    void TearDown() override {
        CleanupAfterShader();
        renderqueue::SetCurrentSlot(nullptr);
        // The blit shader's pass holds a combiner set of this test's device.
        delete s_GrabShader;
        s_GrabShader = nullptr;
        RenderTexture::SetActive(nullptr);
        SetGlobalProperties(kGlobalSheet, m_SavedGlobal);
        SetGlobalProperties(kLightSheet, m_SavedLight);
        currentShader = m_SavedShader;
        m_Global.reset();
        // The kept textures go back to the pool, and the pool is emptied.
        for (RenderTexture*& rt : s_RenderTextures) {
            if (rt)
                RenderBufferManager::ReleaseTempBuffer(rt);
            rt = nullptr;
        }
        for (int i = 0; i < 6; ++i)
            RenderBufferManager::GarbageCollect();
        SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        TextureDeviceTest::TearDown();
    }

    std::unique_ptr<IntShader> Parse(const std::string& text) {
        std::unique_ptr<IntShader> shader(ParseShader(text.c_str()));
        EXPECT_NE(shader, nullptr) << text << "\n" << m_Log.All();
        return shader;
    }
    static Pass* PassOf(IntShader& shader, int index) {
        return shader.GetSubShaders()[0]->GetPass(index);
    }
    // What a material does before a pass: the shader becomes current, the clean-up runs.
    static bool Apply(IntShader& shader, int index) {
        currentShader = &shader;
        CleanupAfterShader();
        return PassOf(shader, index)->ApplyPass();
    }
    void DrawInSlot() { renderqueue::SetCurrentSlot(m_Slot.get()); }
    ObjectPtr<RenderTexture> MakeTarget(int width, int height, bool powerOfTwo = false) {
        ObjectPtr<RenderTexture> rt = gfxtest::Make<RenderTexture>();
        rt->SetIsPowerOfTwo(powerOfTwo);
        rt->SetWidth(width);
        rt->SetHeight(height);
        EXPECT_TRUE(rt->Create());
        return rt;
    }
    void* Image(const RenderTexture& rt) {
        const WiiTexture* entry = Table().GetTexture(rt.GetInstanceID());
        return entry ? entry->image : nullptr;
    }
    int CopiesInto(const RenderTexture& rt) {
        int n = 0;
        for (const sdk_gx_copy& copy : TextureCopies())
            n += copy.dst == Image(rt);
        return n;
    }
    // The scene-wide stage of a name; null when nothing was published there.
    TexEnv* Published(const char* name) { return m_Global->GetTexEnv(Property(name)); }
    static RenderTexture* Kept(int slot) {
        return slot < int(s_RenderTextures.size()) ? s_RenderTextures[slot] : nullptr;
    }

    // Pixel work on, and a new w x h render texture as the target.
    ObjectPtr<RenderTexture> StartDrawingInto(int width, int height) {
        const float black[4] = {0, 0, 0, 1};
        SetUpScreenDrawing(black);
        ObjectPtr<RenderTexture> target = MakeTarget(width, height);
        RenderTexture::SetActive(target.get());
        return target;
    }
    // Coloured quads in the pixels of a w x h target, through the pass-through stage.
    void DrawRect(int w, int h, float x0, float y0, float x1, float y1, const float rgba[4]) {
        Matrix4x4f ortho;
        ortho.SetOrtho(0.0f, float(w), float(h), 0.0f, -1.0f, 1.0f);
        Device().SetProjectionMatrix(ortho.GetPtr(), true);
        Device().SetIdentityMatrix();
        Device().SetDepthParams(kDepthWriteOff, kFuncDisabled);
        Device().SetCulling(kCullOff);
        Device().SetBlending(kBlendOne, kBlendZero);
        TextureCombinersHandle plain = Device().CreateSetTextures(0, nullptr, false, false);
        Device().ApplySetTextures(plain, 0);
        Device().ImmediateBegin(kPrimitiveQuads);
        Device().ImmediateColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& c : corners)
            Device().ImmediateVertex(c[0], c[1], 0.0f);
        Device().ImmediateEnd();
        Device().DeleteSetTextures(plain);
    }
    // A texel of a render texture, rows counted as the texture is addressed (bottom first).
    GXColor Texel(const RenderTexture& rt, int x, int y) {
        GXColor c = {};
        EXPECT_TRUE(GXHostDecodeTexel(Image(rt), u16(rt.GetWidth()), u16(rt.GetHeight()),
                                      GX_TF_RGB5A3, x, y, &c));
        return c;
    }

    std::unique_ptr<PropertySheet> m_Global{new PropertySheet};
    PropertySheet* m_SavedGlobal = nullptr;
    PropertySheet* m_SavedLight = nullptr;
    IntShader* m_SavedShader = nullptr;
    RenderManager m_RenderManager;
    TimeManager m_Time;
    Camera m_Camera;
    Camera m_OtherCamera;
    TestRenderer m_Renderer;
    std::unique_ptr<SceneNode> m_Node;
    std::unique_ptr<SceneSlot> m_Slot;
    testsupport::LogCapture m_Log;
};

const float kOrange[4] = {200 / 255.0f, 100 / 255.0f, 48 / 255.0f, 1.0f};
const float kTeal[4] = {16 / 255.0f, 160 / 255.0f, 152 / 255.0f, 1.0f};

const char* const kGrabThenDraw =
    "Shader \"Grab\" { SubShader { GrabPass { } "
    "Pass { SetTexture [_GrabTexture] { combine texture } } } }";

TEST_F(R2TPassTest, TheGrabTextureIsSizedFromTheTargetOrTheText) {
    wii::vscr_width = 640;
    wii::vscr_height = 456;
    ObjectPtr<RenderTexture> target = MakeTarget(640, 448);
    struct Case {
        const char* options;
        bool activeTarget;
        int width, height;
    };
    const Case cases[] = {
        {"", true, 320, 224},                       // half the active target
        {"", false, 320, 228},                      // half the screen
        {"TextureSize 128", true, 128, 128},        // whatever the target
        {"TextureScale 0.25", true, 160, 112},
        {"TextureScale 0.001", true, 1, 1},         // never below one texel...
        {"TextureSize -5", true, 1, 1},             // ...which would mean a screen fraction
        {"TextureScale -2", false, 1, 1},
        {"TextureSize 99999999999", true, 1024, 1024}, // the largest render texture
        {"TextureScale 4", true, 1024, 1024},
    };
    for (const Case& c : cases) {
        std::unique_ptr<IntShader> shader =
            Parse(std::string("Shader \"S\" { SubShader { GrabPass { ") + c.options + " } } }");
        ASSERT_NE(shader, nullptr);
        R2TPass* pass = dynamic_cast<R2TPass*>(PassOf(*shader, 0));
        ASSERT_NE(pass, nullptr);
        RenderTexture::SetActive(c.activeTarget ? target.get() : nullptr);
        RenderTexture* rt = pass->GetSizedTexture();
        ASSERT_NE(rt, nullptr) << c.options;
        EXPECT_EQ(rt->GetWidth(), c.width) << c.options << (c.activeTarget ? " on the target" : "");
        EXPECT_EQ(rt->GetHeight(), c.height) << c.options;
        EXPECT_EQ(pass->GetSizedTexture(), rt) << "kept while the size holds";
    }
    // Grab passes share slot 0, off-screen passes slot 1.
    std::unique_ptr<IntShader> off = Parse("Shader \"O\" { SubShader { OffscreenPass { TextureSize 64 } } }");
    static_cast<R2TPass*>(PassOf(*off, 0))->GetSizedTexture();
    ASSERT_NE(Kept(1), nullptr);
    EXPECT_EQ(Kept(1)->GetWidth(), 64);
    EXPECT_EQ(Kept(0)->GetWidth(), 1024);
}

TEST_F(R2TPassTest, GrabsOncePerFrameAndCameraAndPublishesTheSameTexture) {
    ObjectPtr<RenderTexture> target = MakeTarget(640, 448);
    std::unique_ptr<IntShader> first = Parse(kGrabThenDraw);
    std::unique_ptr<IntShader> second = Parse(
        "Shader \"Grab2\" { SubShader { GrabPass { BorderScale 2 } "
        "Pass { SetTexture [_GrabTexture] { combine texture } } } }");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->GetRequiresRenderToTexture()) << "cameras must render into a texture";

    // Outside the drawing of a scene slot a grab does nothing.
    RenderTexture::SetActive(target.get());
    EXPECT_FALSE(Apply(*first, 0));
    EXPECT_TRUE(TextureCopies().empty());
    EXPECT_EQ(Published("_GrabTexture"), nullptr);

    // Cameras render into a render texture when a grab pass needs one; the test makes the
    // texture the target as the camera would.
    DrawInSlot();
    EXPECT_FALSE(Apply(*first, 0)) << "the grab draws no geometry";
    RenderTexture* grab = Kept(0);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(CopiesInto(*grab), 1);
    EXPECT_EQ(CopiesInto(*target), 1) << "the target's picture, taken when the grab began";
    TexEnv* published = Published("_GrabTexture");
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->GetTextureID(), grab->GetInstanceID());
    EXPECT_TRUE(Apply(*first, 1)) << "the next pass draws with the grab";

    // Another material in the same frame and camera reads the same grab.
    m_Global->SetTexture(Property("_GrabTexture"), nullptr);
    EXPECT_FALSE(Apply(*second, 0));
    EXPECT_EQ(CopiesInto(*grab), 1);
    EXPECT_EQ(Published("_GrabTexture")->GetTextureID(), grab->GetInstanceID());
    EXPECT_FLOAT_EQ(m_Global->GetFloat(Property("_BorderSize")), 64.0f) << "0.1 x 2 x 320";
    EXPECT_EQ(RenderTexture::GetActive(), target.get());

    // A new frame grabs again, and so does another camera; the record holds one camera only,
    // so going back to the first grabs once more.
    m_Time.Update();
    Apply(*first, 0);
    EXPECT_EQ(CopiesInto(*grab), 2);
    m_RenderManager.SetCurrentCamera(&m_OtherCamera);
    Apply(*first, 0);
    Apply(*second, 0);
    EXPECT_EQ(CopiesInto(*grab), 3);
    m_RenderManager.SetCurrentCamera(&m_Camera);
    Apply(*first, 0);
    EXPECT_EQ(CopiesInto(*grab), 4);
    EXPECT_EQ(RenderTexture::GetActive(), target.get());
}

// Through materials, as renderers draw: the second material's grab finds the frame and camera
// grabbed already, and both draw with the one picture.
TEST_F(R2TPassTest, TwoGrabMaterialsInOneFrameShareOneGrab) {
    ObjectPtr<RenderTexture> target = MakeTarget(640, 448);
    Kelvo::Material* materials[2] = {
        Kelvo::Material::CreateMaterial(kGrabThenDraw, 0),
        Kelvo::Material::CreateMaterial("Shader \"Grab2\" { SubShader { GrabPass { } "
                                        "Pass { SetTexture [_GrabTexture] { combine texture } } } }",
                                        0)};
    ASSERT_TRUE(materials[0] && materials[1]);
    RenderTexture::SetActive(target.get());
    DrawInSlot();
    for (int frame = 1; frame <= 2; ++frame) {
        for (Kelvo::Material* material : materials) {
            ASSERT_EQ(material->GetPassCount(), 2);
            EXPECT_FALSE(material->SetPass(0)) << "the grab draws no geometry";
            EXPECT_TRUE(material->SetPass(1));
            RenderTexture* grab = Kept(0);
            ASSERT_NE(grab, nullptr);
            EXPECT_EQ(CopiesInto(*grab), frame) << material->GetName();
            ASSERT_NE(Published("_GrabTexture"), nullptr);
            EXPECT_EQ(Published("_GrabTexture")->GetTextureID(), grab->GetInstanceID());
            EXPECT_EQ(gfxtest::TexMap(0).image, Image(*grab)) << "the drawing pass samples the grab";
        }
        m_Time.Update();
    }
    EXPECT_EQ(RenderTexture::GetActive(), target.get());
    for (Kelvo::Material* material : materials) {
        Shader* shader = material->GetShader();
        DestroyObject(material);
        DestroyObject(shader);
    }
}

TEST_F(R2TPassTest, TheGrabTextureIsProjectedOntoTheObjectBeingDrawn) {
    ObjectPtr<RenderTexture> target = MakeTarget(640, 448);
    std::unique_ptr<IntShader> shader = Parse(kGrabThenDraw);
    Matrix4x4f projection, view, object;
    projection.SetOrtho(-4.0f, 4.0f, -3.0f, 3.0f, 0.5f, 50.0f);
    view.SetIdentity();
    view.m_Data[14] = -10.0f;
    object.SetIdentity();
    object.m_Data[0] = 2.0f;
    object.m_Data[12] = 1.5f;
    m_Camera.SetProjectionMatrix(projection);
    m_Camera.SetWorldToCameraMatrix(view);
    m_Renderer.m_Matrix = object;
    RenderTexture::SetActive(target.get());
    DrawInSlot();
    Apply(*shader, 0);

    Matrix4x4f bias = Matrix4x4f::identity;
    bias.m_Data[0] = bias.m_Data[5] = bias.m_Data[10] = 0.5f;
    bias.m_Data[12] = bias.m_Data[13] = bias.m_Data[14] = 0.5f;
    const Matrix4x4f expected = bias * projection * view * object;
    TexEnv* stage = Published("_GrabTexture");
    ASSERT_NE(stage, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(stage->GetMatrix().m_Data[i], expected.m_Data[i]) << "element " << i;
    EXPECT_EQ(stage->GetTexGen(), kTexGenObject);
    EXPECT_FLOAT_EQ(stage->GetScale()[0], 320.0f);
    EXPECT_FLOAT_EQ(stage->GetScale()[1], 224.0f);
}

TEST_F(R2TPassTest, TheGrabHoldsTheTargetAtHalfSizeAndTheTargetKeepsItsPicture) {
    ObjectPtr<RenderTexture> target = StartDrawingInto(640, 448);
    DrawRect(640, 448, 0, 0, 640, 224, kOrange); // upper half
    DrawRect(640, 448, 0, 224, 640, 448, kTeal); // lower half

    std::unique_ptr<IntShader> shader = Parse(kGrabThenDraw);
    DrawInSlot();
    Apply(*shader, 0);
    RenderTexture* grab = Kept(0);
    ASSERT_NE(grab, nullptr);
    ASSERT_EQ(grab->GetWidth(), 320);
    // Drawing goes on into the target after the grab.
    const float white[4] = {1, 1, 1, 1};
    DrawRect(640, 448, 0, 0, 64, 64, white);
    RenderTexture::SetActive(nullptr);

    // The grab, at 5 bits a channel, bottom row first.
    const GXColor lowerGrab = Texel(*grab, 160, 20);
    const GXColor upperGrab = Texel(*grab, 160, 200);
    EXPECT_NEAR(lowerGrab.g, 160, 8);
    EXPECT_NEAR(lowerGrab.b, 152, 8);
    EXPECT_NEAR(upperGrab.r, 200, 8);
    EXPECT_NEAR(upperGrab.g, 100, 8);
    EXPECT_EQ(upperGrab.a, 255);

    // The target holds what was drawn before the grab and what was drawn after it.
    const GXColor lower = Texel(*target, 320, 40);
    const GXColor upper = Texel(*target, 320, 400);
    const GXColor corner = Texel(*target, 20, 420);
    EXPECT_NEAR(lower.g, 160, 8) << "drawn before the grab";
    EXPECT_NEAR(lower.b, 152, 8);
    EXPECT_NEAR(upper.r, 200, 8);
    EXPECT_NEAR(upper.b, 48, 8);
    EXPECT_EQ(upper.a, 255);
    EXPECT_GE(corner.r, 248) << "drawn after it";
    EXPECT_GE(corner.b, 248);
}

// A camera drawing into the upper right quarter of its target, its scissor at its viewport as its
// clear leaves it. The grab and the off-screen pass each fill a whole texture and draw the whole
// target's picture back, and what the camera draws after them lands in its rectangle, at its size.
TEST_F(R2TPassTest, ThePassesGiveTheCameraItsRectangleBack) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"grab", kGrabThenDraw},
        {"off-screen", "Shader \"O\" { SubShader { OffscreenPass { TextureSize 64 } Pass { } } }"},
    };
    const float white[4] = {1, 1, 1, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectPtr<RenderTexture> target = StartDrawingInto(256, 128);
        DrawRect(256, 128, 0, 0, 128, 128, kOrange); // left half
        DrawRect(256, 128, 128, 0, 256, 128, kTeal); // right half
        Device().SetViewport(128, 64, 128, 64);
        Device().SetScissor(false);
        std::unique_ptr<IntShader> shader = Parse(c.text);
        ASSERT_NE(shader, nullptr);
        DrawInSlot();
        Apply(*shader, 0);
        RenderTexture* texture = Kept(c.text == kGrabThenDraw ? 0 : 1);
        ASSERT_NE(texture, nullptr);
        if (c.text != kGrabThenDraw)
            DrawRect(64, 64, 0, 0, 64, 64, white); // the object, into the pass's texture
        Apply(*shader, 1);
        int viewport[4];
        Device().GetViewport(viewport);
        EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{128, 64, 128, 64}));
        EXPECT_FALSE(Device().GetScissor());
        DrawRect(1, 1, 0, 0, 1, 1, white); // the camera's whole viewport
        RenderTexture::SetActive(nullptr);

        // Texture rows are counted bottom first: the viewport's rows 64 to 127 are its upper half.
        if (c.text == kGrabThenDraw) {
            EXPECT_NEAR(Texel(*texture, 32, 16).r, 200, 8) << "the grab holds the whole target";
            EXPECT_NEAR(Texel(*texture, 32, 48).r, 200, 8);
            EXPECT_NEAR(Texel(*texture, 96, 16).g, 160, 8);
            EXPECT_NEAR(Texel(*texture, 96, 48).g, 160, 8);
        } else {
            for (int x : {4, 60})
                for (int y : {4, 60})
                    EXPECT_GE(Texel(*texture, x, y).b, 248)
                        << "the object fills the texture " << x << "," << y;
        }
        // The white quad covers columns 128 to 255 and rows 64 to 127, and nothing else.
        struct Spot {
            int x, y;
            const float* color;
        };
        const Spot spots[] = {
            {128, 64, white}, {255, 64, white},    {128, 127, white}, {255, 127, white},
            {190, 96, white}, {127, 100, kOrange}, {20, 20, kOrange}, {20, 120, kOrange},
            {190, 63, kTeal}, {250, 0, kTeal},
        };
        for (const Spot& spot : spots) {
            const GXColor got = Texel(*target, spot.x, spot.y);
            EXPECT_NEAR(got.r, spot.color[0] * 255, 8) << spot.x << "," << spot.y;
            EXPECT_NEAR(got.g, spot.color[1] * 255, 8) << spot.x << "," << spot.y;
            EXPECT_NEAR(got.b, spot.color[2] * 255, 8) << spot.x << "," << spot.y;
        }
        renderqueue::SetCurrentSlot(nullptr);
        CleanupAfterShader();
    }
}

TEST_F(R2TPassTest, NoGrabWithoutARenderTextureOrWithoutAnyToGrabInto) {
    const float black[4] = {0, 0, 0, 1};
    SetUpScreenDrawing(black);
    const float red[4] = {1, 0, 0, 1};
    DrawRect(640, 456, 0, 0, 640, 456, red);
    std::unique_ptr<IntShader> shader = Parse(kGrabThenDraw);
    DrawInSlot();

    // The screen as the target: its picture is never copied, so the grab's clear would wipe
    // it. Nothing is grabbed and nothing published.
    EXPECT_FALSE(Apply(*shader, 0));
    EXPECT_TRUE(TextureCopies().empty());
    EXPECT_EQ(Published("_GrabTexture"), nullptr);
    EXPECT_EQ(m_Global->FindFloat(Property("_BorderSize")), nullptr);
    int rgba[4];
    EfbPixel(320, 200, rgba);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[1], 0);

    // A grab texture the device cannot make leaves the target as it was.
    sdkctl_gx_set_pixels(0);
    ObjectPtr<RenderTexture> target = MakeTarget(640, 448);
    RenderTexture::SetActive(target.get());
    std::vector<void*> blocks;
    while (void* block = wii::AllocMem2(1 << 16, 32))
        blocks.push_back(block);
    EXPECT_FALSE(Apply(*shader, 0));
    for (void* block : blocks)
        wii::FreeMem2(block);
    EXPECT_EQ(RenderTexture::GetActive(), target.get());
    EXPECT_TRUE(TextureCopies().empty());
    EXPECT_EQ(Published("_GrabTexture"), nullptr);
}

TEST_F(R2TPassTest, OffScreenPassDrawsIntoItsTextureUntilTheNextPass) {
    ObjectPtr<RenderTexture> target = MakeTarget(640, 448);
    std::unique_ptr<IntShader> plain =
        Parse("Shader \"O\" { SubShader { OffscreenPass { TextureSize 128 } Pass { } } }");
    std::unique_ptr<IntShader> cleared = Parse(
        "Shader \"C\" { SubShader { OffscreenPass { TextureSize 128 ClearColor (0,0,1,1) } } }");
    std::unique_ptr<IntShader> depth = Parse(
        "Shader \"D\" { SubShader { OffscreenPass { TextureSize 128 ClearDepth } } }");
    ASSERT_TRUE(plain && cleared && depth);
    RenderTexture::SetActive(target.get());
    DrawInSlot();

    // Cleared to (1, 1, 0, 0) and depth 1; the pass's own clear only when its text asks.
    struct Case {
        IntShader* shader;
        std::vector<std::string> clears;
    };
    const Case cases[] = {
        {plain.get(), {"GXSetCopyClear((255, 255, 0, 0), 16777215)"}},
        {cleared.get(),
         {"GXSetCopyClear((255, 255, 0, 0), 16777215)", "GXSetCopyClear((0, 0, 255, 255), 16777215)"}},
        {depth.get(),
         {"GXSetCopyClear((255, 255, 0, 0), 16777215)", "GXSetCopyClear((0, 0, 0, 0), 16777215)"}},
    };
    for (const Case& c : cases) {
        ClearCalls();
        EXPECT_TRUE(Apply(*c.shader, 0)) << "the pass draws the object into its texture";
        RenderTexture* texture = Kept(1);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(RenderTexture::GetActive(), texture);
        EXPECT_EQ(CallsOf("GXSetCopyClear"), c.clears) << c.shader->GetName();
        CleanupAfterShader();
    }

    // Applying the next pass puts the target back before that pass's state, draws the target's
    // picture back into it and publishes the texture to that pass.
    Apply(*plain, 0);
    RenderTexture* texture = Kept(1);
    m_Global->SetTexture(Property("_OffScreenTexture"), nullptr);
    const int copies = CopiesInto(*texture);
    ClearCalls();
    EXPECT_TRUE(Apply(*plain, 1));
    EXPECT_EQ(RenderTexture::GetActive(), target.get());
    EXPECT_EQ(CopiesInto(*texture), copies + 1);
    TexEnv* published = Published("_OffScreenTexture");
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->GetTextureID(), texture->GetInstanceID());
    EXPECT_EQ(published->GetTexGen(), kTexGenObject);
    const std::vector<std::string> calls = Calls();
    int targetFormat = -1, restore = -1, lastZMode = -1;
    for (int i = 0; i < int(calls.size()); ++i) {
        if (targetFormat < 0 && calls[i].rfind("GXSetPixelFmt(1, 0)", 0) == 0)
            targetFormat = i;
        if (restore < 0 && calls[i].rfind("GXBegin(", 0) == 0)
            restore = i;
        if (calls[i].rfind("GXSetZMode(", 0) == 0)
            lastZMode = i;
    }
    EXPECT_GE(targetFormat, 0);
    EXPECT_LT(targetFormat, restore) << "the target is back before its picture is drawn";
    EXPECT_LT(restore, lastZMode) << "and both come before the next pass's state";
    EXPECT_EQ(g_CleanupFunction, nullptr);
}

TEST_F(R2TPassTest, TheOffScreenPictureReachesTheTextureAndTheTargetKeepsItsOwn) {
    ObjectPtr<RenderTexture> target = StartDrawingInto(256, 128);
    DrawRect(256, 128, 0, 0, 256, 128, kTeal);
    std::unique_ptr<IntShader> shader = Parse(
        "Shader \"O\" { SubShader { OffscreenPass { TextureSize 64 } Pass { } } }");
    DrawInSlot();
    ASSERT_TRUE(Apply(*shader, 0));
    RenderTexture* texture = Kept(1);
    ASSERT_NE(texture, nullptr);
    // The object, drawn while the pass's texture is the target.
    const float white[4] = {1, 1, 1, 1};
    DrawRect(64, 64, 0, 0, 32, 64, white);
    Apply(*shader, 1);
    RenderTexture::SetActive(nullptr);

    const GXColor drawn = Texel(*texture, 8, 32);
    const GXColor cleared = Texel(*texture, 56, 32);
    EXPECT_GE(drawn.g, 248);
    EXPECT_GE(cleared.r, 248) << "the pass's clear (1, 1, 0, 0)";
    EXPECT_LE(cleared.b, 8);
    EXPECT_LE(cleared.a, 32);
    const GXColor kept = Texel(*target, 128, 64);
    EXPECT_NEAR(kept.g, 160, 8) << "the target's picture survives the pass";
    EXPECT_NEAR(kept.b, 152, 8);
}

TEST_F(R2TPassTest, ThePassesNeedImageEffects) {
    std::unique_ptr<IntShader> shader = Parse(
        "Shader \"S\" { SubShader { GrabPass { } OffscreenPass { } Pass { } } }");
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(PassOf(*shader, 0)->IsPassSupported());
    EXPECT_TRUE(PassOf(*shader, 1)->IsPassSupported());
    gGraphicsCaps.hasImageEffects = false;
    EXPECT_FALSE(PassOf(*shader, 0)->IsPassSupported());
    EXPECT_FALSE(PassOf(*shader, 1)->IsPassSupported());
    EXPECT_TRUE(PassOf(*shader, 2)->IsPassSupported());
    gGraphicsCaps.hasImageEffects = true;
}

// On a device that asks for the drawn clear, only a power-of-two render texture as the target
// takes it.
TEST_F(R2TPassTest, TheBufferClearAsksTheActiveRenderTexture) {
    ObjectPtr<RenderTexture> npot = MakeTarget(100, 60);
    ObjectPtr<RenderTexture> pot = MakeTarget(64, 64, true);
    const bool saved = gGraphicsCaps.flagsE[0];
    gGraphicsCaps.flagsE[0] = true;
    struct Case {
        RenderTexture* target;
        bool drawn;
    };
    const Case cases[] = {{nullptr, false}, {npot.get(), false}, {pot.get(), true}};
    for (const Case& c : cases) {
        RenderTexture::SetActive(c.target);
        ClearCalls();
        ClearBuffers(true, true, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
        EXPECT_EQ(CallsOf("GXCopyDisp").empty(), c.drawn) << (c.target ? c.target->GetWidth() : 0);
        EXPECT_EQ(CallsOf("GXBegin").empty(), !c.drawn);
    }
    gGraphicsCaps.flagsE[0] = saved;
    currentShader = nullptr;
}

} // namespace
} // namespace shadertest
