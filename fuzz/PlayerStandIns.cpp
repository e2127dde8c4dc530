// The player's start-up and its performance meter are not part of a fuzz target: no movie
// player is made and presenting meters nothing.
#include "platform/wii/VideoSeams.h"

WiiMoviePlayer* g_MoviePlayer = nullptr;

// No remote speaker plays in a fuzz target: no channel reads a clip's data.
#include "audio/RemoteSpeakerContext.h"
void wii::StopRemoteAudioReading(const void*) {}

namespace video_seams {
bool MeteringEnabled() { return false; }
void DrawPerformanceBars() {}
void MarkCpuFree() {}
void WaitGpu() {}
void EndFrame(unsigned long, unsigned long) {}
void BeginFrame(bool) {}
int TargetFramerateRatio() { return 1; }
WiiMoviePlayer* CreateMoviePlayer() { return nullptr; }
} // namespace video_seams

// No one-frame renderer is made in a fuzz target: clearing a list only empties it.
#include "camera/IntermediateRenderer.h"

void ClearIntermediateRendererList(std::vector<IntermediateRenderer*>& list, UInt32 first) {
    if (first < list.size())
        list.resize(first);
}

// No streamed sound is opened in a fuzz target: the audio frame has no streams to feed.
#include "audio/AudioManager.h"

namespace wii {
void StreamingSoundCallback() {}
} // namespace wii
