// What the Home button menu and the disc-error screens do to the game's sound: every voice
// paused (nested), the effect returns faded, and the mixer shut down before a reset.
#include "audio/AudioManager.h"
#include "audio/RemoteSpeakerContext.h"
#include "audio/StreamingSound.h"
#include "audio/WiiMoviePlayer.h"
#include "platform/wii/HomeButtonMenu.h"

namespace screenseams {

// Called with interrupts disabled.
void PauseGameAudio() {
    PauseAxVoices(true);
    wii::PausePlayingStreams();
    if (g_MoviePlayer)
        g_MoviePlayer->InternalPause();
}

// Called with interrupts disabled, after ResumeMovie.
void ResumeGameAudio() {
    PauseAxVoices(false);
    wii::RestorePausedStreams();
}

// Called after the gradual unmute and before the interrupts-disabled block of ResumeGameAudio.
void ResumeMovie() {
    if (g_MoviePlayer)
        g_MoviePlayer->InternalResume();
}

void GraduallyMute() { AudioManager::GraduallyMute(); }
void GraduallyUnmute() { AudioManager::GraduallyUnmute(); }
void FreeAX() { ::FreeAX(); }
// Called first by the reset and power-off preparation.
void ShutdownRemoteAudioAndRumble() { wii::ShutdownRemoteAudioAndRumble(); }

} // namespace screenseams
