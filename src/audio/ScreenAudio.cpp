#include "audio/ScreenAudio.h"

#include "audio/AudioManager.h"
#include "audio/StreamingSound.h"
#include "audio/WiiMoviePlayer.h"

namespace wii {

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

} // namespace wii
