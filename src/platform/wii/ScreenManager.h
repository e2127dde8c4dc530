#pragma once
// The screen as the engine and the scripts see it: the console's one fixed video mode, and the
// cursor state.
#include <vector>

extern const char* const kResolutionWidth;  // "Screenmanager Resolution Width"
extern const char* const kResolutionHeight; // "Screenmanager Resolution Height"
extern const char* const kIsFullScreen;     // "Screenmanager Is Fullscreen mode"

class ScreenManager {
public:
    struct Resolution {
        int width;
        int height;
        int refreshRate;
    };

    ScreenManager();

    // The virtual screen: 608 or 810 by 456.
    int GetWidth() const;
    int GetHeight() const;
    // Always true; the screen stays at the console's size whatever is asked. Reloads the
    // graphics resources and stores the virtual size (and full screen) in the preferences.
    bool SetResolution(int width, int height, bool fullScreen, int refreshRate);
    std::vector<Resolution> GetResolutions() const { return {}; }
    // The virtual screen size, refresh rate 0.
    Resolution GetCurrentResolution() const;
    void SetIsFullScreen(bool fullScreen);
    bool GetIsFullScreen() const { return true; }

    void SetShowCursor(bool show);
    bool GetShowCursor() const { return m_ShowCursor; }
    bool GetCursorShown() const { return m_CursorShown; }
    void SetLockCursor(bool lock);
    bool GetLockCursor() const { return m_CursorLocked; }
    void SetAllowCursorLock(bool allow);
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    void SetMouseInsideWindow(bool inside) { m_MouseInsideWindow = inside; }
    bool GetMouseInsideWindow() const { return m_MouseInsideWindow; }

private:
    bool m_ShowCursor;
    bool m_MouseInsideWindow;
    bool m_CursorShown;
    bool m_CursorLocked;
    bool m_AllowCursorLock;
};

ScreenManager& GetScreenManager();

