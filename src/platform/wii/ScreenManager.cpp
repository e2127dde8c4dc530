/*
 * Puts the console's one fixed screen behind an interface of resolutions, full-screen mode and
 * cursor flags. Sizes are read live from the virtual screen that SetupRenderMode fills in, so no
 * copy can go stale. SetResolution does the heavy work, and SetIsFullScreen(false) ends up there
 * too; the cursor setters only change flags.
 */
#include "platform/wii/ScreenManager.h"
#include "camera/RenderManager.h"

#include "gfx/GfxDevice.h"
#include "gfx/RenderTexture.h"
#include "gfx/Texture.h"
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/WiiDeviceContext.h"
#include "shaders/Shader.h"

const char* const kResolutionWidth = "Screenmanager Resolution Width";
const char* const kResolutionHeight = "Screenmanager Resolution Height";
const char* const kIsFullScreen = "Screenmanager Is Fullscreen mode";

ScreenManager::ScreenManager()
    : m_ShowCursor(true),
      m_MouseInsideWindow(false),
      m_CursorShown(true),
      m_CursorLocked(false),
      m_AllowCursorLock(false) {}

int ScreenManager::GetWidth() const { return wii::vscr_width; }
int ScreenManager::GetHeight() const { return wii::vscr_height; }

bool ScreenManager::SetResolution(int, int, bool, int) {
    RenderTexture::ReleaseAll();
    Texture::ReloadAll();
    Shader::ReloadAllShaders();
    if (s_device)
        s_device->InvalidateState();
    // The render manager takes the virtual screen as its window.
    if (RenderManager* renderManager = GetRenderManagerPtr())
        renderManager->SetWindowRect(Rectf(0.0f, 0.0f, float(GetWidth()), float(GetHeight())));
    SetShowCursor(m_ShowCursor);
    // Stores the size in effect, not the one asked for: a request for 1280 by 720 on a 4:3 screen
    // saves 608 by 456.
    PlayerPrefs::SetInt(kResolutionWidth, GetWidth());
    PlayerPrefs::SetInt(kResolutionHeight, GetHeight());
    PlayerPrefs::SetInt(kIsFullScreen, 1);
    return true;
}

ScreenManager::Resolution ScreenManager::GetCurrentResolution() const {
    return Resolution{GetWidth(), GetHeight(), 0};
}

void ScreenManager::SetIsFullScreen(bool fullScreen) {
    // Full screen always holds, so only a request to leave it goes on, and that stores full screen
    // again.
    if (fullScreen)
        return;
    SetResolution(GetWidth(), GetHeight(), false, 0);
}

void ScreenManager::SetShowCursor(bool show) {
    m_ShowCursor = show;
    m_CursorShown = show;
}

// A lock asked for while locking is disallowed is dropped, not remembered; allowing it later needs
// a new call.
void ScreenManager::SetLockCursor(bool lock) { m_CursorLocked = m_AllowCursorLock && lock; }

void ScreenManager::SetAllowCursorLock(bool allow) {
    m_AllowCursorLock = allow;
    if (!allow)
        m_CursorLocked = false;
}

ScreenManager& GetScreenManager() {
    static ScreenManager* s_Manager = new ScreenManager();
    return *s_Manager;
}
