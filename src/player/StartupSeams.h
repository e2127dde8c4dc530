#pragma once
// Services that the program's start-up calls in parts of the player built elsewhere: the
// platform bring-up (crash handlers, remotes, video, audio), the strap, loading, fade and Home
// menu screens, the persistent manager and the global settings, the built-in resources, the
// screen manager, level loading and the frame. Each entry does nothing, or answers the value
// that lets start-up go on, until its service is connected here.
#include "core/Types.h"

#include <string>
#include <vector>

namespace startup_seams {

// ---- Platform bring-up ----
void InstallCrashHandlers();
void InputInit();
void InitializeVI();
void InitializeAX();
void PreallocateMovieBuffer(int bytes);
// Takes the configured bundle masks, by level, as the resource bundles available.
void SetAvailableBundles(std::vector<UInt16>& bundles);
const std::vector<UInt16>& GetAvailableBundles();

// ---- Screens ----
void ShowStrapReminder(bool nunchuk);
void InitLoadingScreen(int period, const std::string& file, int x, int y, int width, int height,
                       UInt32 color);
void EnableLoadingScreen(bool start);
void EndLoadingScreen();
// A texture-palette image bound for drawing; null when it cannot be loaded.
void* LoadBindImage(const std::string& path);
void ProcessImage(void* image, bool fadeIn, int x, int y, int milliseconds);
void InitHBM();
// "KELVO FATAL: " and the message on the fatal screen; never returns.
[[noreturn]] void FatalError(const char* message);

// ---- Persistence and the global settings ----
void CreatePersistentManager();
void SetPathRemap(const std::string& from, const std::string& to);
// Each returns an error text, empty on success.
std::string PlayerLoadSettingsAndInput();
std::string PlayerLoadGlobalManagers();
void InitializeBuiltinResources();
void RegisterBuiltinScripts();

// ---- Screen manager ----
bool SetResolution(int width, int height, bool fullscreen, int refreshRate);
void SetShowCursor(bool show);
void SetAllowCursorLock(bool allow);

// ---- Levels, input and the frame ----
void PlayerLoadFirstLevel();
void InputProcess();
void PlayerLoop(bool noRender);
void PresentVI(bool clear);

} // namespace startup_seams
