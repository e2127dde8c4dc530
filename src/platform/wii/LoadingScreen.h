#pragma once
// The player's full-screen pictures outside the renderer: the wrist-strap reminder at power-on,
// the fade images around a chain-load, and the animated loading screen.
#include "core/Types.h"

#include <sdk/gx.h>
#include <sdk/tpl.h>

namespace wii {

extern const GXColor black;
extern const GXColor white;

namespace startup {

struct StrapReminderResources {
    TPLPalette* file = nullptr; // MEM1
};

// "strap/4_3_<language>.tpl" or "strap/16_9_<language>.tpl"; a missing file is fatal.
void LoadStrapReminder(StrapReminderResources* resources);
// Shows the reminder until a button (not HOME) on a supported remote ends it after 1.5 s, or
// for at most 21 s. The nunchuk variant alternates the file's two images.
void ProcessStrapReminder(bool nunchuk, StrapReminderResources* resources);
void CleanUpStrapReminder(StrapReminderResources* resources);

// Fades image 0 of the file at (x, y) in from black or out to black over fadeTime ms (one
// frame when fadeTime <= 0). A null file draws nothing.
void ProcessImage(TPLPalette* image, bool fadeIn, int x, int y, int fadeTime);
// Per channel (from x (0x10000 - t) + to x t) >> 16, t from 0 to 0x10000.
GXColor lerp_gxcolor(GXColor from, GXColor to, u32 t);

} // namespace startup

class LoadingScreen {
public:
    // Loads and binds the file; the screen starts inactive.
    LoadingScreen(UInt32 period, const char* file, int x, int y, int width, int height,
                  UInt32 colour);
    // Draws the animation's step when it changed; force makes an inactive screen active.
    void Process(bool force);
    // When active: inactive, a black screen presented once.
    void End();
    void Activate();
    bool IsActive() const { return m_Active; }
    SInt32 GetCurrentStep() const { return m_CurrentStep; }
    TPLPalette* GetImageFile() const { return m_ImageFile; }

private:
    UInt32 m_Period; // ms per step; 0 keeps the first step
    SInt64 m_StartTime;
    int m_X, m_Y, m_Width, m_Height; // -1: automatic
    UInt32 m_Colour;                 // stored, not drawn
    SInt32 m_CurrentStep;            // -1: none drawn yet
    TPLPalette* m_ImageFile;
    bool m_Active;
};

extern LoadingScreen* ls;
// 0 off, 1 on until the next end of a load, 2 on across loads.
extern UInt8 g_LoadingScreenEnabled;

void InitLoadingScreen(UInt32 period, const char* file, int x, int y, int width, int height,
                       UInt32 colour);
void EnableLoadingScreen(UInt8 mode);
void ProcessLoadingScreen(bool force);
void EndLoadingScreen();

} // namespace wii
