// Custom bodies of the Graphics family's movie-player rows (WiiMoviePlayer): each forwards to
// the one movie player and does nothing, or answers false, while there is none.
#include "bindings/BindingBodies.gen.h"

#include "audio/WiiMoviePlayer.h"
#include "scripting/MonoUtility.h"

#include <string>

void WiiMoviePlayer_CUSTOM_Prepare(MonoString* path, bool loop, int audioTrack) {
    if (!g_MoviePlayer)
        return;
    const std::string file = MonoStringToCpp(path);
    g_MoviePlayer->InternalPrepareMovie(file.c_str(), loop, UInt8(audioTrack));
}

void WiiMoviePlayer_CUSTOM_Play(int x, int y, int width, int height) {
    if (g_MoviePlayer)
        g_MoviePlayer->InternalPlayMovie(x, y, width, height);
}

void WiiMoviePlayer_CUSTOM_Stop() {
    if (g_MoviePlayer)
        g_MoviePlayer->InternalStopMovie();
}

bool WiiMoviePlayer_CUSTOM_IsPlaying() { return g_MoviePlayer && g_MoviePlayer->IsPlaying(); }
