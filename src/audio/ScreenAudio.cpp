// What the Home button menu and the disc-error screens do to the game's sound: every voice
// paused (nested), the effect returns faded, and the mixer shut down before a reset.
#include "audio/AudioManager.h"
#include "platform/wii/HomeButtonMenu.h"

namespace wii {
// The streamed sounds' interruption; nothing until streams exist.
void PausePlayingStreams() {}
void RestorePausedStreams() {}
} // namespace wii

namespace screenseams {

// Called with interrupts disabled. The movie's pause joins these once the movie player exists.
void PauseGameAudio() {
    PauseAxVoices(true);
    wii::PausePlayingStreams();
}

void ResumeGameAudio() {
    PauseAxVoices(false);
    wii::RestorePausedStreams();
}

void GraduallyMute() { AudioManager::GraduallyMute(); }
void GraduallyUnmute() { AudioManager::GraduallyUnmute(); }
void FreeAX() { ::FreeAX(); }

} // namespace screenseams
