#pragma once
// The one movie player (g_MoviePlayer) over the platform's movie player: prepares a file with a
// decode buffer (the one preallocated at start-up when it is large enough, else one per movie),
// plays it into a screen rectangle, draws the current frame once per frame from the frame loop,
// stops at the end, and pauses and resumes (nested) around the Home button menu and disc errors.
#include "core/Types.h"
#include "core/math/Vector2.h"

#include <sdk/thp.h>

class WiiMoviePlayer {
public:
    WiiMoviePlayer();
    ~WiiMoviePlayer();
    WiiMoviePlayer(const WiiMoviePlayer&) = delete;
    WiiMoviePlayer& operator=(const WiiMoviePlayer&) = delete;

    // Start-up: replaces the preallocated buffer (a playing movie is stopped first).
    void InternalPreallocateBuffer(UInt32 size);
    void InternalPrepareMovie(const char* path, bool loop, UInt8 audioTrack);
    void InternalPlayMovie(int x, int y, int width, int height);
    void InternalStopMovie();
    void InternalPause();
    void InternalResume();
    // Once per frame, after the end-of-frame calls.
    void DrawFrame();
    bool IsPlaying() const { return m_Playing; }

    struct Info {
        THPVideoInfo video;
        THPAudioInfo audio;
    };
    Info m_Info;
    Vector2f m_Position;
    Vector2f m_Size;
    UInt32 m_NeededMemory;
    void* m_MovieBuffer;
    void* m_PreallocatedBuffer;
    UInt32 m_PreallocatedSize;
    UInt8 m_AudioTrack;
    bool m_Loop;
    bool m_Playing;
    bool m_Prepared;
    bool m_Paused;
    SInt32 m_PauseCount;

private:
    // Closes the platform player and frees the movie buffer (never the preallocated one).
    void ClosePlatformPlayer();
};

// Made by start-up when video starts; null until then, and in programs that do not start up.
extern WiiMoviePlayer* g_MoviePlayer;
