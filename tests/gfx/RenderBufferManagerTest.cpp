// Temporary render textures: sizes from the camera, reuse of released ones by age, and their
// destruction after six collections unused.
#include "TextureFixtures.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "core/ManagerContext.h"
#include "gfx/RenderBufferManager.h"
#include "gfx/RenderTexture.h"
#include "support/LogCapture.h"

#include <string>

namespace gfxtest {
namespace {

using testsupport::LogCapture;

class TempBufferTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        SetManagerPtrInContext(ManagerContext::kRenderManager, &m_RenderManager);
        // The camera's pixel rect is a part of the window.
        m_RenderManager.SetWindowRect(Rectf(0, 0, 640, 480));
        m_Camera.SetScreenViewportRect(Rectf(0, 0, 640, 480));
        m_RenderManager.SetCurrentCamera(&m_Camera);
    }
    void TearDown() override {
        // Whatever the test left in the pool goes.
        for (int i = 0; i < 6; ++i)
            RenderBufferManager::GarbageCollect();
        SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
        GfxDeviceTest::TearDown();
    }
    static RenderTexture* Get(int width, int height, bool cubemap = false, bool pow2 = false) {
        return RenderBufferManager::GetTempBuffer(width, height, kDepthFormat24, kRTFormatARGB32,
                                                  cubemap, pow2);
    }
    static bool Alive(int id) { return Object::IDToPointer(id) != nullptr; }

    RenderManager m_RenderManager;
    Camera m_Camera;
};

TEST(TempBufferSize, FractionsOfTheScreen) {
    struct Case {
        int requested, screen, size;
    };
    const Case cases[] = {{-1, 640, 640}, {-2, 640, 320}, {-3, 640, 213}, {-3, 480, 160},
                          {-4, 480, 120}, {-2, 481, 240}, {-5, 640, -5},  {100, 640, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(CalcSize(c.requested, c.screen), c.size) << c.requested << " of " << c.screen;
}

TEST_F(TempBufferTest, NegativeSizesAreFractionsOfTheCameraViewport) {
    RenderTexture* half = Get(-2, -2);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->GetWidth(), 320);
    EXPECT_EQ(half->GetHeight(), 240);
    RenderTexture* third = Get(-3, -3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetWidth(), 213);
    EXPECT_EQ(third->GetHeight(), 160);
    EXPECT_EQ(third->GetHideFlags(), 4);
    EXPECT_FALSE(third->IsCreated()) << "made on the device when first used";
    RenderBufferManager::ReleaseTempBuffer(half);
    RenderBufferManager::ReleaseTempBuffer(third);

    // Refusals: a cube map from the screen, a cube map that is not square and power of two,
    // any screen fraction without a camera.
    EXPECT_EQ(Get(-1, 64, true, true), nullptr);
    EXPECT_EQ(Get(64, 32, true, true), nullptr);
    EXPECT_EQ(Get(64, 64, true, false), nullptr);
    m_RenderManager.SetCurrentCamera(nullptr);
    EXPECT_EQ(Get(-2, -2), nullptr);
    EXPECT_EQ(Get(0, 16), nullptr);
    RenderTexture* cube = Get(64, 64, true, true);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetDimension(), kTexDimCUBE);
    RenderBufferManager::ReleaseTempBuffer(cube);
}

TEST_F(TempBufferTest, NamesCountTheBuffersMade) {
    RenderTexture* a = Get(16, 16);
    RenderTexture* b = Get(16, 16);
    ASSERT_NE(a, b);
    const std::string prefix = "TempBuffer ";
    ASSERT_EQ(a->GetName().compare(0, prefix.size(), prefix), 0) << a->GetName();
    const int first = std::stoi(a->GetName().substr(prefix.size()));
    EXPECT_EQ(b->GetName(), prefix + std::to_string(first + 1));
    RenderBufferManager::ReleaseTempBuffer(a);
    // A reused buffer keeps its name; a new one takes the next number.
    EXPECT_EQ(Get(16, 16), a);
    RenderBufferManager::ReleaseTempBuffer(b);
    RenderTexture* c = Get(32, 16);
    EXPECT_EQ(c->GetName(), prefix + std::to_string(first + 2));
    RenderBufferManager::ReleaseTempBuffer(a);
    RenderBufferManager::ReleaseTempBuffer(c);
}

TEST_F(TempBufferTest, ReleasedBuffersAreReusedOldestFirstAndDestroyedAfterSixFrames) {
    RenderTexture* first = Get(64, 32);
    RenderTexture* second = Get(64, 32);
    RenderTexture* other = Get(32, 64);
    RenderBufferManager::ReleaseTempBuffer(second);
    RenderBufferManager::GarbageCollect();
    RenderBufferManager::ReleaseTempBuffer(first);
    RenderBufferManager::ReleaseTempBuffer(other);
    EXPECT_EQ(Get(64, 32), second) << "released a frame earlier";
    EXPECT_EQ(Get(64, 32), first);
    RenderTexture* fresh = Get(64, 32);
    EXPECT_NE(fresh, first);
    EXPECT_NE(fresh, second);
    RenderBufferManager::ReleaseTempBuffer(fresh);
    RenderBufferManager::ReleaseTempBuffer(first);
    RenderBufferManager::ReleaseTempBuffer(second);
    RenderTexture* lowest = first;
    for (RenderTexture* rt : {second, fresh})
        if (rt->GetInstanceID() < lowest->GetInstanceID())
            lowest = rt;
    EXPECT_EQ(Get(64, 32), lowest) << "same frame: the lower instance ID first";
    RenderBufferManager::ReleaseTempBuffer(lowest);

    // Created on the device, released at frame f: alive through the collections that make the
    // frame f + 1 to f + 5, destroyed (and its device memory freed) by the one making f + 6.
    RenderTexture* used = Get(16, 16);
    ASSERT_TRUE(used->Create());
    const int id = used->GetInstanceID(), otherID = other->GetInstanceID();
    RenderBufferManager::ReleaseTempBuffer(used);
    for (int frame = 1; frame <= 5; ++frame) {
        RenderBufferManager::GarbageCollect();
        EXPECT_TRUE(Alive(id)) << frame;
    }
    RenderBufferManager::GarbageCollect();
    EXPECT_FALSE(Alive(id));
    EXPECT_FALSE(Alive(otherID)) << "released in the same frame";
    EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), 0);
    RenderBufferManager::GarbageCollect();
    EXPECT_NE(Get(16, 16), nullptr) << "a destroyed buffer is never handed out";
}

TEST_F(TempBufferTest, OnlyLentBuffersCanBeReleased) {
    RenderTexture* rt = Get(8, 8);
    RenderBufferManager::ReleaseTempBuffer(rt);
    LogCapture log;
    RenderBufferManager::ReleaseTempBuffer(rt);
    EXPECT_TRUE(
        log.Contains("Attempting to release RenderTexture that were not gotten as a temp buffer"))
        << log.All();
    ObjectPtr<RenderTexture> foreign = Make<RenderTexture>();
    log.Clear();
    RenderBufferManager::ReleaseTempBuffer(foreign.get());
    RenderBufferManager::ReleaseTempBuffer(nullptr);
    EXPECT_EQ(log.Entries().size(), 2u) << log.All();
    // The pool is unchanged: the one released buffer comes back once.
    EXPECT_EQ(Get(8, 8), rt);
    EXPECT_NE(Get(8, 8), rt);
}

} // namespace
} // namespace gfxtest
