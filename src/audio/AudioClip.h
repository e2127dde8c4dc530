#pragma once
// The sound asset: up to two channels of sample data (DSP-ADPCM with its 96-byte header,
// PCM16 or PCM8, all big-endian), each in a MEM2 block of its own (copied out of the file) or
// used in place inside a loaded resource bundle. The voice code takes each channel's start
// address and length in the voice's units from here. The data never changes after loading.
#include "core/NamedObject.h"

class AudioClipChannelList;

class AudioClip : public NamedObject {
    REGISTER_DERIVED_CLASS(AudioClip, NamedObject, 83)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum Format : UInt8 { kFormatAdpcm = 0, kFormatPcm16 = 10, kFormatPcm8 = 25, kFormatNone = 255 };
    enum { kMaxChannels = 2, kAdpcmHeaderBytes = 96 };

    struct ChannelInfo {
        UInt8* data = nullptr;  // ADPCM: the header, then the frames; null when none
        UInt32 size_bytes = 0;  // 0 whenever data is null
        UInt8 format = kFormatNone;
        bool owned = true;      // data is a MEM2 block of the clip's
        UInt16 frequency = 0;   // Hz
        SInt32 bundleID = -1;   // the bundle holding the data, -1 when none
    };

    AudioClip();
    ~AudioClip() override;
    void AwakeFromLoad(bool) override {}
    void CheckConsistency() override {}

    bool ReadyToPlay() const { return true; }
    // The voice's start address of the channel's data: physical, in the format's unit (ADPCM:
    // nibbles, at the first frame after the header). 0 for a channel without data.
    UInt32 GetPtrInSamples(int channel) const;
    // The start address, and the length in the same unit into *length.
    UInt32 GetLengthAndPtrInSamples(int channel, UInt32* length) const;
    UInt32 GetLenghtInMilliseonds(int channel) const;

    unsigned int GetChannelCount() const { return m_ChannelCount; }
    float GetLength() const { return m_Length; }
    // Slot 0 or 1 (a slot outside them reads as an empty one).
    const ChannelInfo& GetChannel(int channel) const;

    // Makes channel slot (0 or 1) a copy of the bytes in a MEM2 block of its own, and the
    // channel count at least slot + 1; false when the memory cannot be had.
    bool SetChannelData(int slot, const void* bytes, UInt32 size, UInt8 format, UInt16 frequency);
    void SetLength(float seconds) { m_Length = seconds; }
    // Channel data viewed in bundle memory that meets [begin, begin + size) (memory about to be
    // overwritten or freed) becomes a copy of the clip's own; the voices and remote speakers
    // reading the old bytes stop first. Without memory for a copy the channel is left empty.
    // True when a channel changed.
    bool OwnDataBorrowedFrom(const void* begin, size_t size);

private:
    friend class AudioClipChannelList;
    // One stored channel into slot; a null slot reads the entry past.
    template <class TransferFunction> static void TransferChannel(TransferFunction& transfer, ChannelInfo* slot);
    // Stops everything that reads the channel's data (voices, remote speaker channels), then
    // frees the data when the clip owns it.
    static void FreeData(ChannelInfo& channel);
    static void StopReaders(const ChannelInfo& channel);

    ChannelInfo m_Channels[kMaxChannels];
    unsigned int m_ChannelCount;
    float m_Length;
};
