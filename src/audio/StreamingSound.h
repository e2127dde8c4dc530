#pragma once
// Streamed sounds: a stereo pair of mono DSP-ADPCM disc files, each played by one looping voice
// over a 32 KB MEM2 ring that asynchronous disc reads refill half by half behind the play
// position. At most eight exist at once; scripts address them by (id, handle). The frame step
// and the read completions run in interrupt context; the script-side calls disable interrupts
// around every change of a sound's state, volume or voices.
#include "audio/AudioVoice.h"
#include "core/Types.h"

#include <sdk/dvd.h>

namespace wii {

class StreamingSound {
public:
    enum State : UInt32 {
        kStateStopped = 0,
        kStateLoading = 1,
        kStatePlaying = 2,
        kStatePaused = 3,
        kStateInterrupted = 4,
    };
    static const UInt32 kRingBytes = 32768;
    static const UInt32 kHalfBytes = 16384;
    static const UInt32 kHeaderBytes = 96;
    static const int kMaxStreams = 8;
    static const s32 kReadPriority = 2;

    struct Voice : AudioVoice {
        enum Flags : UInt8 {
            kFlagFileOpened = 1 << 3,
            kFlagEndOfFile = 1 << 5,
            kFlagReadInFlight = 1 << 6,
            kFlagStarted = 1 << 7,
        };
        DVDFileInfo m_File;    // its user data points back to this record
        UInt8* m_Ring;         // 32 KB, 32-byte aligned; null when it could not be had
        _AXVPB* m_Voice;       // null once dropped or never acquired
        UInt32 m_FileOffset;   // where the next read starts
        UInt64 m_PlayedBytes;  // 32 KB per wrap of the play position
        StreamingSound* m_Owner;
        UInt8* m_WritePos;     // where the next read's data goes (may equal the ring's end)
        UInt32 m_LastPlayPos;  // the voice's nibble address at the last frame step
        UInt8 m_Flags;
        // Bytes the reads put into the ring, and (at the end of a file that does not loop) the
        // count where its data ends, both counted as the played bytes are.
        UInt64 m_WrittenBytes;
        UInt64 m_EndBytes;

        Voice();
        // Acquires a voice, allocates the ring, opens the file and issues the first read.
        void Setup(const char* path, StreamingSound* owner, UInt32 priority);
        bool IsOpened() const { return (m_Flags & kFlagFileOpened) != 0; }
        bool HasReadInFlight() const { return (m_Flags & kFlagReadInFlight) != 0; }
        bool HasFirstBlock() const { return m_FileOffset != 0; }
        void IssueRead();
        void OnChunkRead(s32 result);
        // Sets the voice up once (side 0 right, side 1 left), then posts run.
        void Play(int side);
        void ApplyVolume(UInt32 volume16);
        // Stops the voice and cancels a read in flight.
        void Stop();
        void FrameUpdate();
        // Whether the ring wants the next read: each half is refilled once playback has moved
        // into the other.
        bool streamInMore() const;
        // The file fits the ring whole: it is read once and the voice plays the file itself.
        bool IsWhole() const { return m_File.length <= kRingBytes; }
        // Bytes one wrap of the play position stands for: the ring, or a whole file's data.
        UInt32 WrapBytes() const;
        // Bytes played (wraps counted plus the offset in the ring) reached the end of the data.
        bool IsPastLength() const;
        // After the last read of a file that does not loop: the rest of the ring goes silent.
        void SilenceAfterData();
        UInt32 LengthMilliseconds() const;
        UInt32 PositionMilliseconds() const;
        // Gives the voice and the ring back and closes the file (interrupts disabled).
        void Release();
        UInt32 RingNibbles() const;
        UInt32 PlayPosition() const;

        void VoiceWasDropped(_AXVPB* voice) override;
        void VoiceStoppedPlaying(_AXVPB* voice) override;
    };

    StreamingSound(UInt32 id, UInt32 volume16);
    ~StreamingSound();
    StreamingSound(const StreamingSound&) = delete;
    StreamingSound& operator=(const StreamingSound&) = delete;

    void Play(const char* first, const char* second, UInt32 priority);
    void Stop();
    void Pause(bool pause);
    void SetVolume(float volume);
    // The loop flag; it takes effect at the next end of the file.
    void SetLoop(bool loop);
    float GetVolume() const { return float(m_Volume) / 32768.0f; }
    void FrameCallback();
    // Both first blocks are in: voice 1 starts, then voice 0.
    void StartIfLoaded();
    bool HasReadInFlight() const { return m_Voices[0].HasReadInFlight() || m_Voices[1].HasReadInFlight(); }

    Voice m_Voices[2];
    UInt32 m_Id;
    UInt32 m_Volume; // 0 to 32768
    UInt32 m_State;
    UInt32 m_SavedState; // kStateInterrupted when none is saved
    bool m_Loop;
};

// trunc(32768 × volume clamped to [0, 1]); NaN gives 0.
UInt32 StreamVolume16(float volume);

// Starts a pair; the id goes through outId. Null (and outId untouched) when all eight slots
// hold live sounds.
StreamingSound* PlayStreamingSound(const char* first, const char* second, UInt32 priority, float volume,
                                   UInt32* outId);
// The frame step, run by the audio frame callback.
void StreamingSoundCallback();
// Nested interruption of every stream (the Home button menu, disc errors).
void PausePlayingStreams();
void RestorePausedStreams();

// The sound is in the table and carries that id (the pointer is compared before any read).
bool IsStreamAlive(UInt32 id, StreamingSound* sound);
int CountStreams();
bool IsStreamActive(UInt32 id, StreamingSound* sound);
void StopStream(UInt32 id, StreamingSound* sound);
// The rest raise "Streaming sound object reference is invalid" when the sound is not alive.
bool IsStreamPaused(UInt32 id, StreamingSound* sound);
void PauseStream(UInt32 id, StreamingSound* sound, bool pause);
void SetStreamVolume(UInt32 id, StreamingSound* sound, float volume);
float GetStreamVolume(UInt32 id, StreamingSound* sound);
UInt32 GetStreamPosition(UInt32 id, StreamingSound* sound);
UInt32 GetStreamLength(UInt32 id, StreamingSound* sound);
void LoopStream(UInt32 id, StreamingSound* sound, bool loop);
bool IsStreamLooped(UInt32 id, StreamingSound* sound);

// The table and its counters, for the tests.
extern StreamingSound* s_StreamingSounds[StreamingSound::kMaxStreams];
extern UInt32 s_SoundHashId;
extern UInt8 s_StreamsPausedRefCount;
extern bool s_PausedBecauseAudioManagerIsNotAvailable;
// Destroys every sound and clears the counters (tests, after the voices are gone).
void DestroyAllStreams();

} // namespace wii
