/*
 * Holds the sample bytes of a clip's channels, owned or borrowed from a bundle, and converts them
 * into the addresses and lengths voices use. Loading runs from Transfer through
 * AudioClipChannelList to TransferChannel, which fills the slots directly; SetChannelData fills a
 * slot from memory, and OwnDataBorrowedFrom swaps bundle views for copies. Paths that let go of a
 * channel's bytes stop their readers first, and paths that fill a MEM2 block flush the data cache
 * afterwards.
 */
#include "audio/AudioClip.h"

#include "audio/AudioManager.h"
#include "audio/RemoteSpeakerContext.h"
#include "core/Logging.h"
#include "platform/wii/WiiMemory.h"
#include "serialize/ResourceBundle.h"
#include "serialize/TransferVisitors.h"

#include <sdk/os.h>

#include <algorithm>
#include <cstring>
#include <vector>

IMPLEMENT_CLASS(AudioClip)

namespace {

const AudioClip::ChannelInfo kEmptyChannel;

// Turns a cached virtual address into the physical one: 0x90001000 in MEM2 becomes 0x10001000.
UInt32 Physical(const void* p) {
    return static_cast<UInt32>(reinterpret_cast<uintptr_t>(p)) - 0x80000000u;
}

// A channel's length in the voice's unit: samples for PCM, nibbles for ADPCM (frame headers
// counted); 0 without data or for an ADPCM channel shorter than its header.
UInt32 LengthInUnits(const AudioClip::ChannelInfo& c) {
    if (!c.data)
        return 0;
    switch (c.format) {
    case AudioClip::kFormatAdpcm:
        // The size check keeps the unsigned subtraction from wrapping to a huge length. A channel
        // of 104 bytes gives (104 - 96) * 2 = 16 nibbles.
        return c.size_bytes < UInt32(AudioClip::kAdpcmHeaderBytes)
                   ? 0
                   : (c.size_bytes - AudioClip::kAdpcmHeaderBytes) * 2;
    case AudioClip::kFormatPcm16:
        return c.size_bytes / 2;
    default:
        return c.size_bytes;
    }
}

} // namespace

// The stored channel list, "m_Channels_vector": an array whose elements go straight into the
// clip's two slots. Entries past the second are read and dropped, with nothing allocated.
class AudioClipChannelList {
public:
    struct Entry {
        AudioClip* clip = nullptr;
        int slot = -1; // -1: read past
        static const char* GetTypeString() { return "WiiAudioClip_ChannelInfo"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer) {
            AudioClip::TransferChannel(transfer, clip && slot >= 0 ? &clip->m_Channels[slot] : nullptr);
        }
    };
    typedef Entry value_type;

    AudioClipChannelList(AudioClip* clip, UInt32 count) : m_Clip(clip) { resize(count); }

    size_t size() const { return m_Entries.size(); }
    void resize(size_t count) {
        m_Entries.resize(count);
        // Rebinds old entries as well as new ones. With a stored count of 3, entries 0 and 1 get
        // slots 0 and 1, and entry 2 gets -1 while m_Filled stays at 2.
        for (size_t i = 0; i < count; ++i)
            m_Entries[i] = Entry{m_Clip, i < AudioClip::kMaxChannels ? int(i) : -1};
        m_Filled = std::min<size_t>(count, AudioClip::kMaxChannels);
    }
    std::vector<Entry>::iterator begin() { return m_Entries.begin(); }
    std::vector<Entry>::iterator end() { return m_Entries.end(); }
    // Slots the last resize bound to entries.
    size_t Filled() const { return m_Filled; }

    static const char* GetTypeString() { return "vector"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.TransferSTLStyleArray(*this);
    }

private:
    AudioClip* m_Clip;
    std::vector<Entry> m_Entries;
    size_t m_Filled = 0;
};

AudioClip::AudioClip() : m_ChannelCount(0), m_Length(0.0f) {}

AudioClip::~AudioClip() {
    for (ChannelInfo& c : m_Channels)
        FreeData(c);
}

void AudioClip::StopReaders(const ChannelInfo& c) {
    if (!c.data)
        return;
    // The remote speaker channels playing the data go off and forget it first, giving their
    // voices back; then every mixer voice still reading it stops now and its owner lets go of
    // it as of a dropped voice.
    wii::StopRemoteAudioReading(c.data);
    AudioManager::DropVoicesReading(c.data, c.size_bytes);
}

void AudioClip::FreeData(ChannelInfo& c) {
    // Nothing may read the data once the clip lets go of it.
    StopReaders(c);
    if (c.owned && c.data)
        wii::FreeMem2(c.data);
    c.data = nullptr;
    c.size_bytes = 0;
    // SetChannelData and the inline path of TransferChannel rely on this reset: they allocate a
    // block without setting owned or bundleID themselves.
    c.owned = true;
    c.bundleID = -1;
}

const AudioClip::ChannelInfo& AudioClip::GetChannel(int channel) const {
    return channel >= 0 && channel < kMaxChannels ? m_Channels[channel] : kEmptyChannel;
}

UInt32 AudioClip::GetPtrInSamples(int channel) const {
    const ChannelInfo& c = GetChannel(channel);
    if (!c.data)
        return 0;
    const UInt32 physical = Physical(c.data);
    switch (c.format) {
    case kFormatAdpcm:
        // A nibble address is twice the byte address, and the 96-byte header takes 192 nibbles.
        // Data at physical 0x10001000 starts at 0x20002000 + 0xC0 = 0x200020C0.
        return physical * 2 + kAdpcmHeaderBytes * 2;
    case kFormatPcm16:
        return physical / 2;
    default:
        return physical;
    }
}

UInt32 AudioClip::GetLengthAndPtrInSamples(int channel, UInt32* length) const {
    if (length)
        *length = LengthInUnits(GetChannel(channel));
    return GetPtrInSamples(channel);
}

UInt32 AudioClip::GetLenghtInMilliseonds(int channel) const {
    const ChannelInfo& c = GetChannel(channel);
    if (c.frequency == 0 || !c.data)
        return 0;
    // 64 bits, because n * 1000 would overflow 32 bits above about 4.29 million units. For PCM16,
    // 64000 bytes at 32000 Hz are 32000 samples, which gives 1000 ms.
    UInt64 n;
    switch (c.format) {
    case kFormatAdpcm:
    case kFormatPcm16:
    case kFormatPcm8:
        n = LengthInUnits(c);
        break;
    default:
        n = 0;
        break;
    }
    return UInt32(n * 1000u / c.frequency);
}

bool AudioClip::SetChannelData(int slot, const void* bytes, UInt32 size, UInt8 format,
                               UInt16 frequency) {
    if (slot < 0 || slot >= kMaxChannels)
        return false;
    ChannelInfo& c = m_Channels[slot];
    // The old block goes before the new one is allocated, so bytes must not point into this slot's
    // current data.
    FreeData(c);
    c.format = format;
    c.frequency = frequency;
    if (size) {
        c.data = static_cast<UInt8*>(wii::AllocMem2(size, 32));
        // On failure the slot stays empty, with size_bytes still 0 from FreeData, and the channel
        // count is not raised.
        if (!c.data)
            return false;
        if (bytes)
            std::memcpy(c.data, bytes, size);
        c.size_bytes = size;
        // The audio hardware reads main memory, so bytes still sitting in the CPU cache have to be
        // written out before a voice plays them.
        DCFlushRange(c.data, size);
    }
    m_ChannelCount = std::max(m_ChannelCount, static_cast<unsigned int>(slot + 1));
    return true;
}

bool AudioClip::OwnDataBorrowedFrom(const void* begin, size_t size) {
    const uintptr_t lo = reinterpret_cast<uintptr_t>(begin), hi = lo + size;
    bool changed = false;
    for (ChannelInfo& c : m_Channels) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(c.data);
        // Skips owned and empty channels, and those whose half-open range misses [lo, hi): a
        // channel ending exactly at lo, or starting at hi, is left alone.
        if (c.owned || !c.data || first >= hi || first + c.size_bytes <= lo)
            continue;
        changed = true;
        StopReaders(c);
        UInt8* copy = static_cast<UInt8*>(wii::AllocMem2(c.size_bytes, 32));
        if (!copy) {
            DebugStringToFile(("Could not keep the data of the audio clip '" + GetName() +
                               "' when its bundle goes")
                                  .c_str(),
                              0, "AudioClip", __LINE__, kLogError, this);
            // The channel is still marked as borrowed, so this empties the slot without freeing
            // bundle memory; changed stays true.
            FreeData(c);
            continue;
        }
        std::memcpy(copy, c.data, c.size_bytes);
        DCFlushRange(copy, c.size_bytes);
        c.data = copy;
        c.owned = true;
        c.bundleID = -1;
    }
    return changed;
}

template <class TransferFunction>
void AudioClip::TransferChannel(TransferFunction& transfer, ChannelInfo* slot) {
    ChannelInfo scratch;
    ChannelInfo& c = slot ? *slot : scratch;
    // The fields are read into locals so that the slot keeps its old data, with its readers
    // running, until FreeData is called below.
    UInt8 format = c.format;
    UInt32 size = c.data ? c.size_bytes : 0;
    UInt16 frequency = c.frequency;
    TransferCopy(transfer, format, "format");
    transfer.Align();
    TransferCopy(transfer, size, "size_bytes");
    TransferCopy(transfer, frequency, "frequency");
    transfer.Align();
    // Written as no bundle resource, with the data inline.
    bundle::ResourceId resource;
    resource.bundleId = 0xFFFFFFFFu;
    TransferCopy(transfer, resource, "_RID", 1);
    const bool inBundle = transfer.IsReading() && resource.DesignatesBundleData();
    if (!inBundle)
        transfer.Align();
    int length = int(size);
    int handle = 0;
    transfer.TransferTypeless(&length, &handle, "audio data", 1);
    if (transfer.IsWriting()) {
        // Writing passes the bytes inline even when the channel is a view into a bundle, so the
        // stored clip does not depend on that bundle.
        transfer.TransferTypelessData(handle, 0, length, c.data);
        return;
    }
    if (!transfer.IsReading() || !slot)
        return;

    FreeData(c);
    c.format = format;
    c.frequency = frequency;
    if (!inBundle) {
        if (length <= 0)
            return;
        c.data = static_cast<UInt8*>(wii::AllocMem2(size_t(length), 32));
        if (!c.data)
            return;
        c.size_bytes = UInt32(length);
        transfer.TransferTypelessData(handle, 0, length, c.data);
        DCFlushRange(c.data, c.size_bytes);
    } else {
        c.data = static_cast<UInt8*>(bundle::Get(resource, size));
        // The bundle keeps ownership, so FreeData will not free this pointer. The size is set
        // below just when the data was found, which keeps it at 0 for null data.
        c.owned = false;
        c.bundleID = SInt32(resource.bundleId);
        if (c.data)
            c.size_bytes = size;
        else if (size)
            bundle::ReportBadResourceId(resource, size);
    }
}

template <class TransferFunction> void AudioClip::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    unsigned int count = std::min<unsigned int>(m_ChannelCount, kMaxChannels);
    TransferCopy(transfer, count, "m_ChannelCount", 16);
    transfer.Transfer(m_Length, "m_Length", 16);
    // Reading starts with an empty list, and the slots are bound when the stored array size
    // resizes it. Writing starts with one entry for each channel in use.
    AudioClipChannelList channels(this, transfer.IsReading() ? 0 : count);
    TransferCopy(transfer, channels, "m_Channels_vector");
    if (!transfer.IsReading())
        return;
    // Slots no entry filled are emptied; the count in use is at most the slots filled.
    for (size_t i = channels.Filled(); i < kMaxChannels; ++i) {
        // FreeData leaves format and frequency as they were, so the slot is also set back to its
        // defaults.
        FreeData(m_Channels[i]);
        m_Channels[i] = ChannelInfo();
    }
    // A stored count of 2 with a single entry in the list ends up as 1.
    m_ChannelCount = std::min<unsigned int>(count, static_cast<unsigned int>(channels.Filled()));
}
IMPLEMENT_OBJECT_SERIALIZE(AudioClip)
