#pragma once
// Audio clip objects for fixtures. Inline clips are written by the engine's own Transfer
// (MakeAudioClip, then SerializedFileWriter::AddObject); bundle-backed channels are laid out
// here, since the engine's writer always stores the data inline: the channel's bytes go into
// the bundle (32-byte aligned) and the object keeps the reference and a 4-byte placeholder blob.
#include "core/Types.h"
#include "serialize/TypeTree.h"

#include <cstdint>
#include <string>
#include <vector>

class AudioClip;

namespace testsupport {

class BundleWriter;
class SerializedFileWriter;

struct AudioChannelFixture {
    std::vector<uint8_t> bytes; // DSP-ADPCM with its header, or big-endian PCM
    UInt8 format = 0;
    UInt16 frequency = 32000;
};

struct AudioClipFixture {
    std::string name;
    float length = 0.0f;
    std::vector<AudioChannelFixture> channels;
    SInt32 storedCount = -1; // "m_ChannelCount" as stored; -1: the number of channels
};

// A new clip object with the fixture's channels copied into MEM2 (destroy it with
// DestroyObject).
AudioClip* MakeAudioClip(const AudioClipFixture& clip);
// The stored object: channels whose bit is set in bundled go into the bundle.
std::vector<UInt8> WriteAudioClipStream(const AudioClipFixture& clip, BundleWriter* bundle,
                                        unsigned bundled = ~0u);
// The clip's generated type tree.
TypeTree AudioClipTree();
void AddAudioClip(SerializedFileWriter& file, SInt32 localID, const AudioClipFixture& clip,
                  BundleWriter* bundle, unsigned bundled = ~0u);

} // namespace testsupport
