/*
 * Drives the platform's THP player through prepare, play, draw and stop, with m_Prepared,
 * m_Playing and m_Paused recording how far a movie has got. Preparing opens the file, picks a
 * decode buffer and sets m_Prepared only once every step has succeeded; playing needs that flag.
 * DrawFrame then shows the current frame until the player reports the end or an error. Stopping
 * closes the platform player, so a movie has to be prepared again before it can be replayed.
 */
#include "audio/WiiMoviePlayer.h"

#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/os.h>

#include <algorithm>

WiiMoviePlayer* g_MoviePlayer = nullptr;

WiiMoviePlayer::WiiMoviePlayer()
    : m_Info(), m_Position(0.0f, 0.0f), m_Size(0.0f, 0.0f), m_NeededMemory(0), m_MovieBuffer(nullptr),
      m_PreallocatedBuffer(nullptr), m_PreallocatedSize(0), m_AudioTrack(0), m_Loop(false), m_Playing(false),
      m_Prepared(false), m_Paused(false), m_PauseCount(0) {}

WiiMoviePlayer::~WiiMoviePlayer() {
    InternalStopMovie();
    // Still set only for a movie that was prepared but not playing; stopping a playing one has
    // already cleared it.
    if (m_Prepared)
        ClosePlatformPlayer();
    wii::FreeMem2(m_PreallocatedBuffer);
}

// The buffer is freed only after stop and close, because the player decodes into it until then.
// The quit pairs with the THPPlayerInit of each prepare.
void WiiMoviePlayer::ClosePlatformPlayer() {
    THPPlayerStop();
    THPPlayerClose();
    if (m_MovieBuffer) {
        wii::FreeMem2(m_MovieBuffer);
        m_MovieBuffer = nullptr;
    }
    THPPlayerQuit();
}

void WiiMoviePlayer::InternalPreallocateBuffer(UInt32 size) {
    // A playing movie still works in these buffers.
    InternalStopMovie();
    // A prepared movie that is not playing has been handed its buffer too, so it is closed before
    // the buffers go and must be prepared again.
    if (m_Prepared) {
        ClosePlatformPlayer();
        m_Prepared = false;
    }
    m_PreallocatedSize = size;
    if (m_MovieBuffer) {
        wii::FreeMem2(m_MovieBuffer);
        m_MovieBuffer = nullptr;
    }
    if (m_PreallocatedBuffer) {
        wii::FreeMem2(m_PreallocatedBuffer);
        m_PreallocatedBuffer = nullptr;
    }
    if (size != 0)
        m_PreallocatedBuffer = wii::AllocMem2(size, 32);
}

void WiiMoviePlayer::InternalPrepareMovie(const char* path, bool loop, UInt8 audioTrack) {
    if (m_Prepared) {
        m_Playing = false;
        m_Paused = false;
        m_Prepared = false;
        ClosePlatformPlayer();
    }
    m_AudioTrack = audioTrack;
    m_Loop = loop;
    THPPlayerInit(1);
    if (!path || !THPPlayerOpen(path, FALSE)) {
        OSReport("Fail to open the thp file:%s\n", path ? path : "(null)");
        THPPlayerQuit();
        return;
    }
    THPPlayerGetVideoInfo(&m_Info.video);
    THPPlayerGetAudioInfo(&m_Info.audio);
    m_NeededMemory = THPPlayerCalcNeedMemory();
    void* buffer = nullptr;
    // With 4 MB preallocated, a movie needing 3 MB uses that buffer, while one needing 5 MB gets
    // its own.
    if (m_PreallocatedSize != 0 && m_PreallocatedSize >= m_NeededMemory && m_PreallocatedBuffer) {
        buffer = m_PreallocatedBuffer;
    } else {
        if (m_MovieBuffer)
            wii::FreeMem2(m_MovieBuffer);
        m_MovieBuffer = wii::AllocMem2(m_NeededMemory, 32);
        buffer = m_MovieBuffer;
    }
    if (!buffer) {
        OSReport("Can't allocate the memory for Movie");
        // The platform player is left closed, so the next Prepare starts clean.
        ClosePlatformPlayer();
        return;
    }
    THPPlayerSetBuffer(static_cast<u8*>(buffer));
    UInt32 track = m_AudioTrack;
    // Tracks count from 0: with two tracks, asking for track 2 falls back to track 0.
    if (track >= m_Info.audio.sndNumTracks) {
        OSReport("Movie audio track is out of bounds, %d must be less than %d\n", int(track),
                 int(m_Info.audio.sndNumTracks));
        track = 0;
    }
    if (!THPPlayerPrepare(0, m_Loop ? THP_PLAY_LOOP : THP_PLAY_ONCE, s32(track))) {
        OSReport("Fail to prepare\n");
        ClosePlatformPlayer();
        return;
    }
    m_Prepared = true;
}

void WiiMoviePlayer::InternalPlayMovie(int x, int y, int width, int height) {
    if (!m_Prepared)
        OSReport("Call Prepare before Playing\n");
    if (m_Playing || !m_Prepared)
        return;
    m_Position = Vector2f(float(x), float(y));
    m_Size = Vector2f(float(width), float(height));
    THPPlayerPlay();
    m_Playing = true;
    m_Paused = false;
}

void WiiMoviePlayer::InternalStopMovie() {
    if (!m_Playing)
        return;
    m_Playing = false;
    m_Prepared = false;
    m_Paused = false;
    ClosePlatformPlayer();
}

void WiiMoviePlayer::InternalPause() {
    if (!m_Playing)
        return;
    // Stopping clears m_Paused but leaves the count, so the first pause of a movie restarts it
    // from 0.
    if (!m_Paused)
        m_PauseCount = 0;
    if (m_PauseCount == 0) {
        m_Paused = true;
        THPPlayerPause();
    }
    ++m_PauseCount;
}

void WiiMoviePlayer::InternalResume() {
    if (!m_Paused)
        return;
    // Only the resume matching the first pause restarts playback: after two pauses the count goes
    // 2, 1, 0.
    if (--m_PauseCount == 0) {
        m_Paused = false;
        THPPlayerPlay();
    }
}

namespace {
// Negative or NaN coordinates are taken as 0; the platform player clips to the frame buffer.
u32 ToUnsigned(float v) { return v > 0.0f ? u32(std::min(v, 4294967040.0f)) : 0u; }
} // namespace

void WiiMoviePlayer::DrawFrame() {
    if (!m_Playing)
        return;
    const s32 state = THPPlayerGetState();
    if (state == THP_STATE_PLAYED || state == THP_STATE_ERROR) {
        InternalStopMovie();
        return;
    }
    THPPlayerDrawCurrentFrame(wii::GetFramebufferInfo(), ToUnsigned(m_Position.x), ToUnsigned(m_Position.y),
                              ToUnsigned(m_Size.x), ToUnsigned(m_Size.y));
    THPPlayerDrawDone();
}
