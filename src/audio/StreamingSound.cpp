/*
 * Streams sounds from disc, each made of two ADPCM files played by two voices panned to opposite
 * sides. Each voice owns a ring buffer: disc reads fill one half while the mixer plays the other,
 * and the read completion and the audio frame step drive both reading and end detection. A sound
 * goes from loading to playing once both rings hold their first block, and losing or ending either
 * voice stops the pair. Live sounds sit in a fixed table which the frame step walks, so its
 * entries change with interrupts disabled. Callers hold a pointer plus an id, checked against that
 * table on use.
 */
#include "audio/StreamingSound.h"

#include "audio/AudioManager.h"
#include "core/Endian.h"
#include "platform/wii/WiiMemory.h"
#include "core/Logging.h"
#include "scripting/MonoUtility.h"

#include <sdk/ax.h>
#include <sdk/mix.h>
#include <sdk/os.h>

#include <algorithm>
#include <cstring>

namespace wii {

StreamingSound* s_StreamingSounds[StreamingSound::kMaxStreams];
// The id of the next sound. It tells a new sound from a destroyed one whose address it happens to
// reuse.
UInt32 s_SoundHashId;
// Counts nested interruptions: the first one saves the states, and the last restore brings them
// back.
UInt8 s_StreamsPausedRefCount;
// Remembers that the frame step took one interruption itself, so that it takes just one and gives
// back just one.
bool s_PausedBecauseAudioManagerIsNotAvailable;

namespace {

// The DSP-ADPCM header's fields by byte offset (big-endian).
enum {
    kHeaderSampleRate = 8,
    kHeaderInitialOffset = 24,
    kHeaderCoefficients = 28,
    kHeaderGain = 60,
    kHeaderPredScale = 62,
    kHeaderHistory1 = 64,
    kHeaderHistory2 = 66,
};

// Saves the previous level, so a method that locks can be called from one that already has, as
// SetUp paths and Stop do.
class InterruptsDisabled {
public:
    InterruptsDisabled() : m_Level(OSDisableInterrupts()) {}
    ~InterruptsDisabled() { OSRestoreInterrupts(m_Level); }

private:
    BOOL m_Level;
};

// Works for cached addresses: 0x90001000 becomes 0x10001000. ADPCM voice addresses count nibbles,
// so callers double it, here to 0x20002000.
UInt32 Physical(const void* p) { return UInt32(reinterpret_cast<uintptr_t>(p)) - 0x80000000u; }

// Relies on Setup having stored the voice in userData before the first read was issued.
void OnFileChunkWasRead(s32 result, DVDFileInfo* info) {
    static_cast<StreamingSound::Voice*>(info->cb.userData)->OnChunkRead(result);
}

// Voice parameters for a ring holding the start of a file. The voice loops over the ring and
// keeps its decoder history at the loop (the mixer takes the predictor/scale from the loop
// frame's header byte). A file no longer than the ring is held in it whole: the voice plays
// the file itself, looping from its first data frame when the sound loops and ending at the
// file's end when not.
void InitStreamingADPCM(_AXVPB* voice, const UInt8* ring, UInt32 fileLength, UInt32 limit, bool loop) {
    const UInt32 n = std::min(fileLength, limit);
    const bool whole = fileLength <= limit;
    const UInt32 base = Physical(ring) * 2;
    // The initial offset comes from the file: it is held inside the ring.
    const UInt32 offset = std::min<UInt32>(ReadBE32(ring + kHeaderInitialOffset), 2 * n - 1 - 192);
    AXPBADDR addr = {};
    addr.loopFlag = whole && !loop ? AX_PB_LOOP_OFF : AX_PB_LOOP_ON;
    addr.format = AX_PB_FORMAT_ADPCM;
    // A frame is 8 bytes, or 16 nibbles, and the first two hold its predictor and scale, hence the
    // + 2. A streaming ring loops to its very start, since by then new data has replaced the file
    // header there.
    addr.loopAddress = whole ? base + 2 * StreamingSound::kHeaderBytes + 2 : base + 2;
    // Inclusive, so it is the last nibble of the n bytes.
    addr.endAddress = base + 2 * n - 1;
    addr.currentAddress = base + 192 + offset;
    AXPBADPCM adpcm = {};
    for (int i = 0; i < 16; ++i)
        adpcm.a[i / 2][i % 2] = ReadBE16(ring + kHeaderCoefficients + i * 2);
    adpcm.gain = ReadBE16(ring + kHeaderGain);
    adpcm.pred_scale = ReadBE16(ring + kHeaderPredScale);
    adpcm.yn1 = ReadBE16(ring + kHeaderHistory1);
    adpcm.yn2 = ReadBE16(ring + kHeaderHistory2);
    AXSetVoiceAddr(voice, &addr);
    AXSetVoiceAdpcm(voice, &adpcm);
    AXSetVoiceType(voice, AX_PB_TYPE_STREAM);
    const UInt32 rate = ReadBE32(ring + kHeaderSampleRate);
    // The mixer runs at 32000 Hz, so such a file needs no conversion.
    if (rate == 32000) {
        AXSetVoiceSrcType(voice, AX_SRC_TYPE_NONE);
    } else {
        // A 16.16 ratio, multiplied in 64 bits because 65536 × rate overflows 32 bits from a rate
        // of 65536 up. 16000 gives 32768, that is 0 and 0x8000.
        const UInt32 ratio = UInt32(UInt64(65536) * rate / 32000);
        AXPBSRC src = {};
        src.ratioHi = UInt16(ratio >> 16);
        src.ratioLo = UInt16(ratio & 0xFFFF);
        AXSetVoiceSrcType(voice, AX_SRC_TYPE_LINEAR);
        AXSetVoiceSrc(voice, &src);
    }
}

void RaiseInvalid() { RaiseNullException(std::string("Streaming sound object reference is invalid")); }

// Callers use the result at once, so they rely on the raise leaving the call when the handle is
// dead.
StreamingSound* Checked(UInt32 id, StreamingSound* sound) {
    if (!IsStreamAlive(id, sound))
        RaiseInvalid();
    return sound;
}

} // namespace

// ---- Voice ------------------------------------------------------------------------------------

StreamingSound::Voice::Voice()
    : m_File(), m_Ring(nullptr), m_Voice(nullptr), m_FileOffset(0), m_PlayedBytes(0), m_Owner(nullptr),
      m_WritePos(nullptr), m_LastPlayPos(0), m_Flags(0), m_WrittenBytes(0), m_EndBytes(0) {}

UInt32 StreamingSound::Voice::RingNibbles() const { return Physical(m_Ring) * 2; }

// A nibble address, not an offset. Once the voice is gone it answers the last position the frame
// step saw.
UInt32 StreamingSound::Voice::PlayPosition() const {
    return m_Voice ? m_Voice->pb.addr.currentAddress : m_LastPlayPos;
}

// Each early return leaves kFlagFileOpened unset, which keeps the sound from entering the loading
// state. Whatever was acquired up to then stays with the voice until Release.
void StreamingSound::Voice::Setup(const char* path, StreamingSound* owner, UInt32 priority) {
    m_Flags = 0;
    m_FileOffset = 0;
    m_PlayedBytes = 0;
    m_WrittenBytes = 0;
    m_EndBytes = 0;
    m_Owner = owner;
    m_Voice = AudioManager::AcquireVoice(priority, this);
    if (!m_Voice)
        return;
    // Aligned to 32 bytes, as disc reads and cache flushes work on whole 32-byte lines.
    m_Ring = static_cast<UInt8*>(AllocMem2(kRingBytes, 32));
    if (!m_Ring)
        return; // counts as not opened: nothing is ever read into null
    m_WritePos = m_Ring;
    m_LastPlayPos = RingNibbles();
    std::memset(m_Ring, 0, kRingBytes);
    // The mixer reads main memory, not the CPU cache, so the zeros must be written back.
    DCFlushRange(m_Ring, kRingBytes);
    if (!path || !DVDOpen(path, &m_File))
        return;
    if (m_File.length <= kHeaderBytes) {
        // No data after the header: the length and the header's fields would be meaningless.
        DVDClose(&m_File);
        return;
    }
    m_File.cb.userData = this;
    m_Flags |= kFlagFileOpened;
    InterruptsDisabled lock;
    IssueRead();
}

void StreamingSound::Voice::IssueRead() {
    if (HasReadInFlight() || !IsOpened())
        return;
    // The write position may rest on the ring's end; the modulo turns that into offset 0.
    const UInt32 inRing = UInt32(m_WritePos - m_Ring) % kRingBytes;
    // Reads up to the next half boundary, so one read never runs into the half being played.
    UInt32 size = kHalfBytes - inRing % kHalfBytes;
    const UInt32 left = m_FileOffset < m_File.length ? m_File.length - m_FileOffset : 0;
    size = std::min(size, left);
    // Disc reads take multiples of 32 bytes: 100 bytes left are read as 128.
    size = (size + 31) & ~31u;
    if (size == 0)
        return;
    // Needs interrupts disabled: a completion arriving before the flag is set would clear it too
    // early, and the voice would then count as reading for ever.
    if (DVDReadAsyncPrio(&m_File, m_Ring + inRing, s32(size), s32(m_FileOffset), &OnFileChunkWasRead,
                         kReadPriority))
        m_Flags |= kFlagReadInFlight;
}

void StreamingSound::Voice::OnChunkRead(s32 result) {
    m_Flags &= UInt8(~kFlagReadInFlight);
    if (result < 0)
        return; // the next frame step reads again (while loading or playing)
    const UInt32 bytes = UInt32(result);
    const UInt32 left = m_FileOffset < m_File.length ? m_File.length - m_FileOffset : 0;
    if (bytes >= left) {
        m_Flags |= kFlagEndOfFile;
        // Where the data ends, counted as the played bytes count.
        m_EndBytes = m_WrittenBytes + left;
    }
    // Wraps the old position but not the new one, so a filled second half leaves it on the ring's
    // end. streamInMore and FrameUpdate tell that case apart from the start.
    m_WritePos = m_Ring + UInt32(m_WritePos - m_Ring) % kRingBytes + bytes;
    m_WrittenBytes += bytes;
    m_FileOffset += bytes;
    if ((m_Flags & kFlagEndOfFile) && !IsWhole()) {
        if (m_Owner->m_Loop) {
            // The next read continues with the first data after the header.
            m_FileOffset = kHeaderBytes;
            m_Flags &= UInt8(~kFlagEndOfFile);
        } else {
            SilenceAfterData();
        }
    }
    // An interrupted sound is not started here. When the restore puts it back to loading, the
    // frame step starts it.
    if (m_Owner->m_State == kStateLoading || m_Owner->m_State == kStateInterrupted) {
        InterruptsDisabled lock;
        if (m_Owner->m_State != kStateInterrupted)
            m_Owner->StartIfLoaded();
    }
}

void StreamingSound::Voice::Play(int side) {
    if (!m_Voice)
        return;
    // The voice is configured once, after its ring holds the file header the parameters come from.
    // Side 0 is panned right and side 1 left, with the aux sends off.
    if (!(m_Flags & kFlagStarted)) {
        InterruptsDisabled lock;
        InitStreamingADPCM(m_Voice, m_Ring, m_File.length, kRingBytes, m_Owner->m_Loop);
        MIXInitChannel(m_Voice, MIX_MODE_NORMAL, 0, MIX_VOLUME_OFF, MIX_VOLUME_OFF, MIX_VOLUME_OFF,
                       side == 0 ? MIX_PAN_RIGHT : MIX_PAN_LEFT, 127, 0);
        m_Flags |= kFlagStarted;
        ApplyVolume(m_Owner->m_Volume);
    }
    AudioManager::RunVoice(m_Voice);
}

void StreamingSound::Voice::ApplyVolume(UInt32 volume16) {
    if (!m_Voice)
        return;
    AXPBVE ve = {UInt16(volume16), 0};
    AXSetVoiceVe(m_Voice, &ve);
}

void StreamingSound::Voice::Stop() {
    if (m_Voice)
        AudioManager::StopVoice(m_Voice);
    if (HasReadInFlight())
        DVDCancel(&m_File.cb);
}

// Tells whether the half due to be written is free of the play position. The ring has 2 ×
// kRingBytes nibbles, so kRingBytes nibbles are half of it. With the write position at the middle,
// a read may go ahead while the first half plays; with it on the ring's end, only once playing has
// passed the middle. Equal positions give no read.
bool StreamingSound::Voice::streamInMore() const {
    const UInt32 p = PlayPosition();
    const UInt32 w = Physical(m_WritePos) * 2;
    const UInt32 r = RingNibbles();
    if (p < w)
        return w < r + 2 * kRingBytes || p > r + kRingBytes;
    if (w < p)
        return p >= w + kRingBytes;
    return false;
}

void StreamingSound::Voice::SilenceAfterData() {
    // Everything from the end of the last read round to the frame being played was played
    // already or is older still: silence, so nothing of it sounds after the last sample.
    const UInt32 from = UInt32(m_WritePos - m_Ring) % kRingBytes;
    // Rounded down to the start of an 8-byte frame, so the frame being decoded is not cleared:
    // 1003 becomes 1000.
    const UInt32 to = ((PlayPosition() / 2 - Physical(m_Ring)) % kRingBytes) & ~7u;
    if (from < to) {
        std::memset(m_Ring + from, 0, to - from);
        DCFlushRange(m_Ring + from, to - from);
    } else if (to < from) {
        // The stale part wraps round the ring's end, so it is cleared in two pieces.
        std::memset(m_Ring + from, 0, kRingBytes - from);
        std::memset(m_Ring, 0, to);
        DCFlushRange(m_Ring, kRingBytes);
    }
}

// The bytes of one lap. A whole file loops back to its first frame after the header, so the header
// is not part of the lap.
UInt32 StreamingSound::Voice::WrapBytes() const {
    return IsWhole() ? m_File.length - kHeaderBytes : kRingBytes;
}

void StreamingSound::Voice::FrameUpdate() {
    if (!(m_Flags & kFlagEndOfFile) && !HasReadInFlight() && streamInMore())
        IssueRead();
    const UInt32 p = PlayPosition();
    // A position lower than the last one means the voice has looped. This step must therefore run
    // more than once per lap, or a lap would go uncounted.
    if (p < m_LastPlayPos) {
        m_PlayedBytes += WrapBytes();
        if ((m_Flags & kFlagEndOfFile) && !IsWhole()) {
            // Silence after the last data.
            UInt8* end = m_Ring + kRingBytes;
            if (m_WritePos < end) {
                std::memset(m_WritePos, 0, size_t(end - m_WritePos));
                DCFlushRange(m_WritePos, UInt32(end - m_WritePos));
            }
        }
    }
    m_LastPlayPos = p;
}

// Meaningful only after the end of the file was read, since m_EndBytes is set then; FrameCallback
// tests that flag first.
bool StreamingSound::Voice::IsPastLength() const {
    const UInt64 inRing = (PlayPosition() / 2) - Physical(m_Ring);
    return m_PlayedBytes + inRing >= m_EndBytes;
}

UInt32 StreamingSound::Voice::LengthMilliseconds() const {
    // 8 bytes hold 14 samples and 32 samples make a millisecond; 1344 is 96 header bytes × 14. A
    // file of 32096 bytes gives 448000 / 256 = 1750 ms. In 64 bits, as length × 14 can overflow
    // 32.
    return UInt32((UInt64(m_File.length) * 14 - 1344) / 256);
}

UInt32 StreamingSound::Voice::PositionMilliseconds() const {
    const UInt64 inRing = (PlayPosition() / 2) - Physical(m_Ring);
    // The same scale as the length: 3200 bytes are 5600 samples, or 175 ms. Finished laps come in
    // through m_PlayedBytes.
    return UInt32((inRing * 14 / 8 + m_PlayedBytes * 14 / 8) / 32);
}

// The file is closed before the ring is freed, because a read still in flight writes into that
// memory. Each part is tested and then marked as gone, so a second call does nothing.
void StreamingSound::Voice::Release() {
    if (IsOpened()) {
        DVDClose(&m_File); // cancels a read in flight
        m_Flags &= UInt8(~kFlagFileOpened);
    }
    if (m_Voice) {
        MIXReleaseChannel(m_Voice);
        AudioManager::FreeVoice(m_Voice);
        m_Voice = nullptr;
    }
    if (m_Ring) {
        FreeMem2(m_Ring);
        m_Ring = nullptr;
    }
}

void StreamingSound::Voice::VoiceWasDropped(_AXVPB*) {
    // Cleared before Stop, so no command is posted for a voice that is no longer ours. The other
    // voice stops too, as half a sound is not kept playing.
    m_Voice = nullptr;
    m_Owner->Stop();
}

void StreamingSound::Voice::VoiceStoppedPlaying(_AXVPB*) {
    // A file held whole in the ring that does not loop ended at its last sample: so does the
    // sound. The voice is freed with the sound.
    m_Owner->Stop();
}

// ---- Sound ------------------------------------------------------------------------------------

StreamingSound::StreamingSound(UInt32 id, UInt32 volume16)
    : m_Id(id), m_Volume(volume16), m_State(kStateStopped), m_SavedState(kStateInterrupted), m_Loop(false) {}

// Releases also what a sound that never left the stopped state acquired, for which Stop returns
// early.
StreamingSound::~StreamingSound() {
    Stop();
    InterruptsDisabled lock;
    m_Voices[0].Release();
    m_Voices[1].Release();
}

void StreamingSound::Play(const char* first, const char* second, UInt32 priority) {
    InterruptsDisabled lock;
    m_Voices[0].Setup(first, this, priority);
    m_Voices[1].Setup(second, this, priority);
    // If either file fails to open, the sound stays stopped and a later PlayStreamingSound removes
    // it.
    if (m_Voices[0].IsOpened() && m_Voices[1].IsOpened())
        m_State = kStateLoading;
}

void StreamingSound::StartIfLoaded() {
    if (!m_Voices[0].HasFirstBlock() || !m_Voices[1].HasFirstBlock())
        return;
    // Both run commands are posted with interrupts disabled, so the same audio frame carries them
    // out and the two sides stay in step.
    m_Voices[1].Play(1);
    m_Voices[0].Play(0);
    m_State = kStatePlaying;
}

void StreamingSound::Stop() {
    InterruptsDisabled lock;
    if (m_State == kStateStopped)
        return;
    // Set before the voices stop, so a cancelled read's completion finds a stopped sound and
    // starts nothing.
    m_State = kStateStopped;
    m_Voices[0].Stop();
    m_Voices[1].Stop();
}

void StreamingSound::Pause(bool pause) {
    InterruptsDisabled lock;
    // A sound that is loading, interrupted or stopped ignores the call. Reads in flight go on
    // during a pause, but FrameCallback issues no new ones.
    if (m_State != kStatePlaying && m_State != kStatePaused)
        return;
    for (Voice& v : m_Voices) {
        if (!v.m_Voice)
            continue;
        if (pause)
            AudioManager::StopVoice(v.m_Voice);
        else
            AudioManager::RunVoice(v.m_Voice);
    }
    m_State = pause ? kStatePaused : kStatePlaying;
}

void StreamingSound::SetVolume(float volume) {
    const UInt32 v = StreamVolume16(volume);
    InterruptsDisabled lock;
    m_Volume = v;
    if (m_State != kStateStopped) {
        m_Voices[0].ApplyVolume(v);
        m_Voices[1].ApplyVolume(v);
    }
}

void StreamingSound::SetLoop(bool loop) {
    InterruptsDisabled lock;
    // For a file longer than the ring, OnChunkRead looks at this when a read reaches the end of
    // the file.
    m_Loop = loop;
    // A file held whole in the ring loops by its voice's own loop flag.
    for (Voice& v : m_Voices)
        if (v.m_Voice && (v.m_Flags & Voice::kFlagStarted) && v.IsWhole())
            AXSetVoiceLoop(v.m_Voice, loop ? AX_PB_LOOP_ON : AX_PB_LOOP_OFF);
}

void StreamingSound::FrameCallback() {
    if (m_State == kStateLoading) {
        // A failed first read is issued again, as later reads are.
        for (Voice& v : m_Voices)
            if (!v.HasFirstBlock())
                v.IssueRead();
        StartIfLoaded();
        return;
    }
    if (m_State != kStatePlaying)
        return;
    bool ended = false;
    for (Voice& v : m_Voices) {
        if (!(v.m_Flags & Voice::kFlagStarted) || !v.m_Voice)
            continue;
        // Posts run again on each frame until the voice is seen playing.
        if (!AudioManager::IsPlaying(v.m_Voice))
            AudioManager::RunVoice(v.m_Voice);
        v.FrameUpdate();
        // A file held whole ends by its voice (VoiceStoppedPlaying).
        if ((v.m_Flags & Voice::kFlagEndOfFile) && !v.IsWhole() && v.IsPastLength())
            ended = true;
    }
    // Decided after both voices were stepped; the first side to pass its end stops both.
    if (ended)
        Stop();
}

// ---- Table and handles --------------------------------------------------------------------------

UInt32 StreamVolume16(float volume) {
    // The negated test sends NaN to 0 too. Otherwise 0.25 gives 8192, and 1.0 or more gives 32768.
    if (!(volume > 0.0f))
        return 0;
    return UInt32(32768.0f * std::min(volume, 1.0f));
}

StreamingSound* PlayStreamingSound(const char* first, const char* second, UInt32 priority, float volume,
                                   UInt32* outId) {
    // The frame step walks the table in interrupt context: it changes only with interrupts
    // disabled (a sound taken out is destroyed after).
    for (StreamingSound*& s : s_StreamingSounds) {
        StreamingSound* dead = nullptr;
        {
            InterruptsDisabled lock;
            // A stopped sound whose read is still in flight is kept for a later call, since the
            // drive may still use its file record and ring.
            if (s && s->m_State == StreamingSound::kStateStopped && !s->HasReadInFlight()) {
                dead = s;
                s = nullptr;
            }
        }
        delete dead;
    }
    StreamingSound** slot = nullptr;
    for (StreamingSound*& s : s_StreamingSounds) {
        if (!s) {
            slot = &s;
            break;
        }
    }
    if (!slot) {
        // Eight live sounds: nothing is set up and the handle is null.
        printf_console("PlayStreamingSound: eight streams already play; %s is not started\n",
                       first ? first : "(null)");
        return nullptr;
    }
    StreamingSound* sound = new StreamingSound(s_SoundHashId++, StreamVolume16(volume));
    if (outId)
        *outId = sound->m_Id;
    // The sound is returned even when its files did not open; the handle then names a stopped
    // sound.
    sound->Play(first, second, priority);
    InterruptsDisabled lock;
    *slot = sound;
    return sound;
}

// Without an audio manager the streams count as interrupted. The single pause taken here is given
// back on the first frame that finds a manager again.
void StreamingSoundCallback() {
    if (!GetAudioManagerPtr()) {
        if (!s_PausedBecauseAudioManagerIsNotAvailable) {
            PausePlayingStreams();
            s_PausedBecauseAudioManagerIsNotAvailable = true;
        }
        return;
    }
    if (s_PausedBecauseAudioManagerIsNotAvailable) {
        s_PausedBecauseAudioManagerIsNotAvailable = false;
        RestorePausedStreams();
    }
    for (StreamingSound* s : s_StreamingSounds)
        if (s)
            s->FrameCallback();
}

void PausePlayingStreams() {
    InterruptsDisabled lock;
    // Only the outermost call saves: a nested one would store the interrupted state over the real
    // one. With the count at 2, two restores are needed.
    if (s_StreamsPausedRefCount++ != 0)
        return;
    for (StreamingSound* s : s_StreamingSounds) {
        if (s) {
            s->m_SavedState = s->m_State;
            s->m_State = StreamingSound::kStateInterrupted;
        }
    }
}

void RestorePausedStreams() {
    InterruptsDisabled lock;
    if (s_StreamsPausedRefCount == 0)
        return; // a restore without an interruption
    if (--s_StreamsPausedRefCount != 0)
        return;
    for (StreamingSound* s : s_StreamingSounds) {
        if (!s)
            continue;
        // A sound stopped during the interruption is no longer marked interrupted, so it stays
        // stopped.
        if (s->m_State == StreamingSound::kStateInterrupted)
            s->m_State = s->m_SavedState;
        s->m_SavedState = StreamingSound::kStateInterrupted;
    }
}

// Compares addresses before reading the id, so a pointer to a destroyed sound is never followed.
bool IsStreamAlive(UInt32 id, StreamingSound* sound) {
    if (!sound)
        return false;
    for (StreamingSound* s : s_StreamingSounds)
        if (s == sound)
            return sound->m_Id == id;
    return false;
}

int CountStreams() {
    int n = 0;
    for (StreamingSound* s : s_StreamingSounds)
        n += s && s->m_State != StreamingSound::kStateStopped;
    return n;
}

bool IsStreamActive(UInt32 id, StreamingSound* sound) {
    return IsStreamAlive(id, sound) && sound->m_State != StreamingSound::kStateStopped;
}

// A dead handle is ignored here, whereas the calls that go through Checked raise an error.
void StopStream(UInt32 id, StreamingSound* sound) {
    if (IsStreamAlive(id, sound))
        sound->Stop();
}

bool IsStreamPaused(UInt32 id, StreamingSound* sound) {
    return Checked(id, sound)->m_State == StreamingSound::kStatePaused;
}

void PauseStream(UInt32 id, StreamingSound* sound, bool pause) { Checked(id, sound)->Pause(pause); }

void SetStreamVolume(UInt32 id, StreamingSound* sound, float volume) { Checked(id, sound)->SetVolume(volume); }

float GetStreamVolume(UInt32 id, StreamingSound* sound) { return Checked(id, sound)->GetVolume(); }

UInt32 GetStreamPosition(UInt32 id, StreamingSound* sound) {
    Checked(id, sound);
    if (sound->m_State == StreamingSound::kStateStopped || sound->m_State == StreamingSound::kStateLoading)
        return 0;
    // The first voice answers for both, as the two sides start together.
    return sound->m_Voices[0].PositionMilliseconds();
}

UInt32 GetStreamLength(UInt32 id, StreamingSound* sound) {
    Checked(id, sound);
    if (sound->m_State == StreamingSound::kStateStopped)
        return 0;
    return sound->m_Voices[0].LengthMilliseconds();
}

void LoopStream(UInt32 id, StreamingSound* sound, bool loop) { Checked(id, sound)->SetLoop(loop); }

bool IsStreamLooped(UInt32 id, StreamingSound* sound) { return Checked(id, sound)->m_Loop; }

// Each sound leaves the table before it is destroyed, so the frame step cannot meet one half torn
// down. With no saved states left, the interruption count starts from zero again.
void DestroyAllStreams() {
    for (StreamingSound*& s : s_StreamingSounds) {
        StreamingSound* dead = nullptr;
        {
            InterruptsDisabled lock;
            dead = s;
            s = nullptr;
        }
        delete dead;
    }
    s_SoundHashId = 0;
    s_StreamsPausedRefCount = 0;
    s_PausedBecauseAudioManagerIsNotAvailable = false;
}

} // namespace wii
