// Image filters: the chain's order, the buffer each step draws into, the copy filter that the
// render-to-texture requirement brings, chains that cannot be prepared, filters that change the
// chain while it runs, and the pictures a chain leaves on the screen.
#include "PictureSupport.h"
#include "TextureFixtures.h"

#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "camera/ImageFilters.h"
#include "camera/RenderManager.h"
#include "core/ManagerContext.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/RenderBufferManager.h"
#include "gfx/RenderTexture.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace gfxtest;

struct Step {
    std::string filter;
    RenderTexture* source;
    RenderTexture* destination;
};
std::vector<Step> g_Steps;

// Records its runs; a test may give it something to do while it runs.
class RecordingFilter : public ImageFilter {
public:
    RecordingFilter(const std::string& name, int sortIndex) : m_Name(name), m_SortIndex(sortIndex) {}
    void RenderImageFilter(RenderTexture* source, RenderTexture* destination) override {
        g_Steps.push_back({m_Name, source, destination});
        if (m_WhileRunning)
            m_WhileRunning();
    }
    int GetImageFilterSortIndex() override { return m_SortIndex; }

    std::string m_Name;
    int m_SortIndex;
    std::function<void()> m_WhileRunning;
};

std::vector<std::string> Names(const ImageFilters& filters) {
    std::vector<std::string> out;
    for (ImageFilter* f : filters.GetFilters())
        out.push_back(f == &GetCameraCopyFilter() ? "copy" : static_cast<RecordingFilter*>(f)->m_Name);
    return out;
}

class ImageFiltersTest : public TextureDeviceTest {
protected:
    void SetUp() override {
        TextureDeviceTest::SetUp();
        SetManagerPtrInContext(ManagerContext::kRenderManager, &m_Manager);
        // The camera's pixel rect is a part of the window.
        m_Manager.SetWindowRect(Rectf(0, 0, 640, 456));
        m_Camera.SetScreenViewportRect(Rectf(0, 0, 640, 456));
        m_Manager.SetCurrentCamera(&m_Camera);
        g_Steps.clear();
        gRenderTextureRequired = false;
        m_SavedGlobal = Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
        Tintora::SetGlobalProperties(Tintora::kGlobalSheet, &m_Global);
    }
    void TearDown() override {
        m_Filters.Cleanup();
        CameraCopyFilter::DestroyMaterial();
        RenderTexture::SetActive(nullptr);
        for (int i = 0; i < 7; ++i)
            RenderBufferManager::GarbageCollect();
        m_Manager.SetCurrentCamera(nullptr);
        SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
        gRenderTextureRequired = false;
        Tintora::SetGlobalProperties(Tintora::kGlobalSheet, m_SavedGlobal);
        m_Global = Tintora::PropertySheet();
        TextureDeviceTest::TearDown();
    }
    ObjectPtr<RenderTexture> MakeRT(int width, int height, bool powerOfTwo) {
        ObjectPtr<RenderTexture> rt = Make<RenderTexture>();
        rt->SetIsPowerOfTwo(powerOfTwo);
        rt->SetWidth(width);
        rt->SetHeight(height);
        return rt;
    }
    void ExpectPictureThrough(ImageFilter* tint);
    // Prepares for the target and returns what the camera draws into.
    RenderTexture* Prepare(RenderTexture* target) {
        m_Filters.Prepare(target);
        return m_Filters.CalcSourceTexture(0, target);
    }

    RenderManager m_Manager;
    Camera m_Camera;
    ImageFilters m_Filters;
    Tintora::PropertySheet m_Global; // where the filters show their sources
    Tintora::PropertySheet* m_SavedGlobal = nullptr;
};

TEST_F(ImageFiltersTest, FiltersRunInSortIndexOrderEqualOnesAsAdded) {
    RecordingFilter a("a", 5), b("b", 5), first("first", 0), late("late", 7), c("c", 5);
    m_Filters.AddImageFilter(&a);
    m_Filters.AddImageFilter(&GetCameraCopyFilter());
    m_Filters.AddImageFilter(&b);
    m_Filters.AddImageFilter(&late);
    m_Filters.AddImageFilter(&first);
    m_Filters.AddImageFilter(&c);
    m_Filters.AddImageFilter(&a); // listed once
    m_Filters.AddImageFilter(nullptr);
    EXPECT_EQ(Names(m_Filters), (std::vector<std::string>{"first", "a", "b", "c", "late", "copy"}));
    m_Filters.RemoveImageFilter(&b);
    m_Filters.RemoveImageFilter(&b);
    EXPECT_EQ(Names(m_Filters), (std::vector<std::string>{"first", "a", "c", "late", "copy"}));

    Prepare(nullptr);
    m_Filters.DoRender(nullptr);
    ASSERT_EQ(g_Steps.size(), 4u) << "the copy filter draws, but records nothing";
    EXPECT_EQ(g_Steps[0].filter, "first");
    EXPECT_EQ(g_Steps[3].filter, "late");
}

// Which buffer each step draws into: the camera into one with depth; filters alternate; the
// last writes the target. A rectangle target stands in for the second buffer.
TEST_F(ImageFiltersTest, EachStepDrawsIntoTheBufferTheChainGivesIt) {
    ObjectPtr<RenderTexture> square = MakeRT(256, 256, true);
    ObjectPtr<RenderTexture> rectangle = MakeRT(200, 100, false);
    // Buffer letters: T the target, X the first temporary made, Y the second.
    const struct {
        const char* name;
        RenderTexture* target;
        int filters;
        const char* chain; // what the camera draws into, then each filter's destination
    } cases[] = {
        {"one filter, screen", nullptr, 1, "XT"},
        {"two filters, screen", nullptr, 2, "XYT"},
        {"three filters, screen", nullptr, 3, "XYXT"},
        {"three filters, square texture", square.get(), 3, "XYXT"},
        {"two filters, rectangle", rectangle.get(), 2, "TXT"},
        {"three filters, rectangle", rectangle.get(), 3, "XTXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<RecordingFilter>> filters;
        ImageFilters chain;
        for (int i = 0; i < c.filters; ++i) {
            filters.emplace_back(new RecordingFilter(std::to_string(i), i));
            chain.AddImageFilter(filters.back().get());
        }
        g_Steps.clear();
        chain.Prepare(c.target);
        ASSERT_EQ(chain.GetPreparedCount(), c.filters);
        RenderTexture* camera = chain.CalcSourceTexture(0, c.target);
        chain.DoRender(c.target);
        ASSERT_EQ(int(g_Steps.size()), c.filters);

        std::vector<RenderTexture*> seen; // X, Y in order of appearance
        auto letter = [&](RenderTexture* rt) {
            if (rt == c.target)
                return 'T';
            auto it = std::find(seen.begin(), seen.end(), rt);
            if (it == seen.end())
                it = seen.insert(seen.end(), rt);
            return char('X' + (it - seen.begin()));
        };
        std::string chainSeen(1, letter(camera));
        for (int i = 0; i < c.filters; ++i) {
            chainSeen += letter(g_Steps[i].destination);
            EXPECT_EQ(g_Steps[i].source, i == 0 ? camera : g_Steps[i - 1].destination) << "reads the last step";
        }
        EXPECT_EQ(chainSeen, c.chain);
        for (RenderTexture* rt : seen)
            ASSERT_NE(rt, nullptr);
        if (camera != c.target) {
            EXPECT_NE(camera->GetDepthFormat(), kDepthFormatNone) << "the camera's buffer has depth";
            EXPECT_EQ(camera->GetWidth(), 640);
            EXPECT_EQ(camera->GetHeight(), 456);
        }
        if (seen.size() == 2) {
            EXPECT_EQ(seen[1]->GetDepthFormat(), kDepthFormatNone);
        }
        chain.Cleanup();
        EXPECT_EQ(chain.CalcSourceTexture(0, c.target), c.target);
    }
}

TEST_F(ImageFiltersTest, TheRenderToTextureRequirementGivesScreenCamerasTheCopyFilter) {
    ObjectPtr<RenderTexture> target = MakeRT(256, 256, true);
    EXPECT_EQ(Prepare(nullptr), nullptr) << "no filters, no requirement";
    ImageFilters::SetRender2TextureRequired(true);
    RenderTexture* drawn = Prepare(nullptr);
    EXPECT_EQ(Names(m_Filters), std::vector<std::string>{"copy"});
    EXPECT_NE(drawn, nullptr);
    EXPECT_EQ(m_Filters.CalcSourceTexture(1, nullptr), nullptr) << "copied onto the screen";
    m_Filters.Cleanup();
    EXPECT_EQ(Prepare(target.get()), target.get()) << "a camera with a target texture loses it";
    EXPECT_TRUE(m_Filters.GetFilters().empty());

    // Another filter keeps the chain as it is: no copy is added.
    RecordingFilter tint("tint", 0);
    m_Filters.AddImageFilter(&tint);
    Prepare(nullptr);
    EXPECT_EQ(Names(m_Filters), std::vector<std::string>{"tint"});
}

// Without a prepared chain (a replacement-shader render, no image-effect support, no temporary
// texture to be had) the camera draws into its target and no filter runs.
TEST_F(ImageFiltersTest, WithoutAPreparedChainTheCameraDrawsIntoItsTarget) {
    ObjectPtr<RenderTexture> target = MakeRT(256, 256, true);
    RecordingFilter a("a", 0), b("b", 1);
    m_Filters.AddImageFilter(&a);
    m_Filters.AddImageFilter(&b);
    const struct {
        const char* name;
        bool prepare, imageEffects, currentCamera;
    } cases[] = {
        {"Prepare not run", false, true, true},
        {"no image effects", true, false, true},
        {"no temporary texture", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (RenderTexture* t : {static_cast<RenderTexture*>(nullptr), target.get()}) {
            const bool savedEffects = gGraphicsCaps.hasImageEffects;
            gGraphicsCaps.hasImageEffects = c.imageEffects;
            m_Manager.SetCurrentCamera(c.currentCamera ? &m_Camera : nullptr);
            g_Steps.clear();
            if (c.prepare)
                m_Filters.Prepare(t);
            EXPECT_EQ(m_Filters.CalcSourceTexture(0, t), t);
            EXPECT_EQ(m_Filters.CalcSourceTexture(1, t), t);
            m_Filters.DoRender(t);
            EXPECT_TRUE(g_Steps.empty());
            m_Filters.Cleanup();
            gGraphicsCaps.hasImageEffects = savedEffects;
        }
    }
    m_Manager.SetCurrentCamera(&m_Camera);
    EXPECT_NE(Prepare(nullptr), nullptr) << "and with all of it, a temporary";
}

// A filter that changes the chain while it runs: the prepared chain runs to the end, a removed
// filter passing its picture on unchanged, an added one waiting for the next render.
TEST_F(ImageFiltersTest, TheChainRunsAsPreparedWhileFiltersChangeIt) {
    RecordingFilter a("a", 0), b("b", 1), c("c", 2), added("added", 1);
    m_Filters.AddImageFilter(&a);
    m_Filters.AddImageFilter(&b);
    m_Filters.AddImageFilter(&c);
    a.m_WhileRunning = [&] {
        m_Filters.RemoveImageFilter(&b);
        m_Filters.AddImageFilter(&added);
    };
    RenderTexture* camera = Prepare(nullptr);
    m_Filters.DoRender(nullptr);
    ASSERT_EQ(g_Steps.size(), 2u);
    EXPECT_EQ(g_Steps[0].filter, "a");
    EXPECT_EQ(g_Steps[0].source, camera);
    EXPECT_EQ(g_Steps[1].filter, "c");
    EXPECT_NE(g_Steps[1].source, g_Steps[0].destination) << "b's step was a copy into the next buffer";
    EXPECT_EQ(g_Steps[1].destination, nullptr) << "the last step still writes the screen";
    m_Filters.Cleanup();

    a.m_WhileRunning = nullptr;
    g_Steps.clear();
    Prepare(nullptr);
    m_Filters.DoRender(nullptr);
    ASSERT_EQ(g_Steps.size(), 3u);
    EXPECT_EQ(g_Steps[1].filter, "added");
}

// The pictures: a camera's drawing through a tinting filter and the copy filter reaches the
// screen tinted and upright; through the copy filter alone it looks unchanged.
// The camera's picture (white in the upper left quarter, green in the lower right) drawn into
// what the chain gives the camera, then the chain run onto the screen; the screen pixels
// checked against the tint. Each case on a fresh device: the draws here are untextured.
void ImageFiltersTest::ExpectPictureThrough(ImageFilter* tint) {
    const float black[4] = {0, 0, 0, 1};
    SetUpScreenDrawing(black);
    if (tint) {
        m_Filters.AddImageFilter(tint);
        m_Filters.AddImageFilter(&GetCameraCopyFilter());
    } else {
        ImageFilters::SetRender2TextureRequired(true);
    }
    RenderTexture* drawn = Prepare(nullptr);
    ASSERT_NE(drawn, nullptr);
    RenderTexture::SetActive(drawn);
    Device().Clear(true, true, black, 1.0f);
    Matrix4x4f ortho;
    ortho.SetOrtho(0.0f, 640.0f, 456.0f, 0.0f, -1.0f, 1.0f);
    Device().SetProjectionMatrix(ortho.GetPtr(), true);
    Device().SetIdentityMatrix();
    auto quad = [&](float x0, float y0, float x1, float y1, float r, float g, float b) {
        Device().ImmediateBegin(kPrimitiveQuads);
        Device().ImmediateColor(r, g, b, 1.0f);
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& p : corners)
            Device().ImmediateVertex(p[0], p[1], 0.0f);
        Device().ImmediateEnd();
    };
    quad(0, 0, 320, 228, 1, 1, 1);
    quad(320, 228, 640, 456, 0, 1, 0);

    m_Filters.DoRender(nullptr);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    const int half = tint ? 128 : 255;
    const struct {
        int x, y, r, g, b;
    } points[] = {
        {100, 100, 255, half, half},
        {500, 350, 0, half, 0},
        {500, 100, 0, 0, 0},
        {100, 350, 0, 0, 0},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << "at " << p.x << ", " << p.y);
        int rgba[4];
        EfbPixel(p.x * SDK_GX_EFB_WIDTH / 640, p.y, rgba);
        EXPECT_NEAR(rgba[0], p.r, 8);
        EXPECT_NEAR(rgba[1], p.g, 8);
        EXPECT_NEAR(rgba[2], p.b, 8);
    }
}

TEST_F(ImageFiltersTest, ThroughTheCopyFilterThePictureLooksUnchanged) { ExpectPictureThrough(nullptr); }

TEST_F(ImageFiltersTest, AFilterTintsThePictureAndKeepsItUpright) {
    cameratest::TintFilter tint("(1, 0.5, 0.5, 1)", 0);
    ExpectPictureThrough(&tint);
}

} // namespace
