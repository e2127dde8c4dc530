#pragma once
// A fresh graphics device with what a camera render reaches in their slots: the render manager
// (window of the screen manager's size), the time manager, the level's scene and render
// settings, and a global property sheet of the test's own. The capability record is put back
// after each test.
#include "GfxDeviceFixture.h"

#include "camera/RenderManager.h"
#include "camera/RenderSettings.h"
#include "camera/Scene.h"
#include "gfx/GraphicsCaps.h"
#include "settings/TimeManager.h"
#include "shaders/PropertySheet.h"

namespace cameratest {

class CameraRenderFixture : public gfxtest::GfxDeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    Tintora::PropertySheet m_Global;
    Tintora::PropertySheet* m_Saved = nullptr;
    RenderManager m_Manager;
    TimeManager m_Time;
    Kelvo::Scene m_Scene;
    RenderSettings m_Settings;
    GraphicsCaps m_Caps;
};

} // namespace cameratest
