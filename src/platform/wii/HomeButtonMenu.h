#pragma once
// The Home button menu, the console's reset and power buttons, and leaving the program.
#include "core/Types.h"

#include <sdk/dvd.h>
#include <sdk/hbm.h>

// The remote channels the game accepts (bit per channel; start-up sets them from its
// configuration), and the flag the power-button callback sets (never cleared).
extern UInt8 g_SupportedControllers;
extern volatile bool g_ShutdownButtonState;
// The power button's callback, which start-up installs.
void power_callback();

namespace wii {

extern const char* const s_dirName; // "hbm/HomeButton2"
extern HBMDataInfo s_hbmdi;
extern void* s_SoundData;
extern void* s_SoundBuffer;
extern bool s_HBMRunning;
extern bool s_allowForcedResetShutdown;

void* AllocHomeMenu(size_t size, int alignment); // MEM2
void InitHomeButtonInfo(HBMDataInfo* info);
// Loads the menu's resources once at start-up.
void InitHBM();
void InitSound();
bool IsHBMLoaded();
void BeginHBM();
// Runs the menu until it closes; 5 after a reset-and-close, else 0.
int ModalHBM();
void PresentBackground();
void PresentHBM();
void InitGX();
void UpdateKPAD(HBMControllerData* controllers);
// HOME on a supported remote opens the menu; remotes on other channels are disconnected.
void ProcessControllersIdling();
[[noreturn]] void PerformReset(int resetCode);
void check_disk_callback(s32 result, DVDCommandBlock* block);
int SoundCallback(int event, int id);

} // namespace wii

// Silences the remotes, blanks the picture and stops the mixer before leaving.
void PrepareForReset();
[[noreturn]] void ShutdownSystem();
// Chain-loads the program at a disc path: outputs stopped, the preferences handed over in the
// saved region marked "_osexec". Returns when the console cannot start it.
void ExecuteDiscProgram(const char* path);
// The console buttons, while s_allowForcedResetShutdown: reset restarts, power powers off.
void ProcessReset();

