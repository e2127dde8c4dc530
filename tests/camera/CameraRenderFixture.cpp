/*
 * Puts the fixture's own managers, render settings and global property sheet into the slots that
 * camera code reads, on top of the base fixture's device, and takes them out again after the test.
 * The base set-up runs first and the base tear-down last, because the steps between them use that
 * device. State a test leaves in statics, such as the active render texture and the grab pass's
 * textures, is cleared before the device goes.
 */
#include "CameraRenderFixture.h"

#include "core/ManagerContext.h"
#include "gfx/RenderBufferManager.h"
#include "gfx/RenderTexture.h"
#include "platform/wii/ScreenManager.h"
#include "shaders/SpecialPasses.h"
#include "shaders/Tintora.h"

namespace cameratest {

void CameraRenderFixture::SetUp() {
    GfxDeviceTest::SetUp();
    m_Saved = Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
    Tintora::SetGlobalProperties(Tintora::kGlobalSheet, &m_Global);
    SetManagerPtrInContext(ManagerContext::kRenderManager, &m_Manager);
    SetManagerPtrInContext(ManagerContext::kTimeManager, &m_Time);
    SetManagerPtrInContext(ManagerContext::kScene, &m_Scene);
    m_Settings.Reset();
    SetManagerPtrInContext(ManagerContext::kRenderSettings, &m_Settings);
    m_Manager.SetWindowRect(
        Rectf(0, 0, float(GetScreenManager().GetWidth()), float(GetScreenManager().GetHeight())));
    m_Caps = gGraphicsCaps;
}

void CameraRenderFixture::TearDown() {
    gGraphicsCaps = m_Caps;
    RenderTexture::SetActive(nullptr);
    // The grab and off-screen passes keep their textures, and the blit shader a combiner set, of
    // this test's device: all go, the pool is emptied, and the next test's first grab grabs.
    for (RenderTexture*& rt : Tintora::s_RenderTextures) {
        if (rt)
            RenderBufferManager::ReleaseTempBuffer(rt);
        rt = nullptr;
    }
    for (int i = 0; i < 6; ++i)
        RenderBufferManager::GarbageCollect();
    delete Tintora::s_GrabShader;
    Tintora::s_GrabShader = nullptr;
    Tintora::s_LastFrameCount = -1;
    Tintora::s_LastCamera = nullptr;
    // The slots hold addresses of this fixture's members, which die with it, so each is emptied
    // here. The saved global sheet goes back for the same reason.
    SetManagerPtrInContext(ManagerContext::kRenderSettings, nullptr);
    SetManagerPtrInContext(ManagerContext::kScene, nullptr);
    SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
    Tintora::SetGlobalProperties(Tintora::kGlobalSheet, m_Saved);
    GfxDeviceTest::TearDown();
}

} // namespace cameratest
