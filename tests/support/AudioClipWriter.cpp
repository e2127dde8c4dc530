/*
 * Gives a clip fixture two forms: MakeAudioClip fills a live engine object, while
 * WriteAudioClipStream lays out the stored bytes by hand. AddAudioClip uses the second form and
 * takes the matching type tree from a throwaway clip. The handwritten order of fields therefore
 * has to follow what the engine's class describes.
 */
#include "support/AudioClipWriter.h"

#include "audio/AudioClip.h"
#include "support/BundleWriter.h"
#include "support/SerializedFileWriter.h"
#include "support/StoredObject.h"

#include <cstring>

namespace testsupport {
namespace {

void Pad(std::vector<UInt8>& out) {
    while (out.size() % 4)
        out.push_back(0);
}

} // namespace

AudioClip* MakeAudioClip(const AudioClipFixture& fixture) {
    AudioClip* clip = static_cast<AudioClip*>(Object::Produce(AudioClip::GetClassIDStatic()));
    clip->SetName(fixture.name);
    clip->SetLength(fixture.length);
    // Channels past the second are ignored here, whereas the stream writer below stores them all.
    for (size_t i = 0; i < fixture.channels.size() && i < 2; ++i) {
        const AudioChannelFixture& c = fixture.channels[i];
        clip->SetChannelData(int(i), c.bytes.data(), UInt32(c.bytes.size()), c.format, c.frequency);
    }
    return clip;
}

std::vector<UInt8> WriteAudioClipStream(const AudioClipFixture& clip, BundleWriter* bundle,
                                        unsigned bundled) {
    std::vector<UInt8> out;
    Put32(out, UInt32(clip.name.size()));
    out.insert(out.end(), clip.name.begin(), clip.name.end());
    Pad(out);
    // This count can be made to disagree with the array length written after the clip's length,
    // which is the real number of channels.
    Put32(out, clip.storedCount >= 0 ? UInt32(clip.storedCount) : UInt32(clip.channels.size()));
    UInt32 length;
    static_assert(sizeof(length) == sizeof(clip.length), "a float word");
    // Copies the float's bits unchanged so that Put32 can store them as a word.
    std::memcpy(&length, &clip.length, 4);
    Put32(out, length);
    Put32(out, UInt32(clip.channels.size()));
    for (size_t i = 0; i < clip.channels.size(); ++i) {
        const AudioChannelFixture& c = clip.channels[i];
        out.insert(out.end(), {c.format, 0, 0, 0});
        Put32(out, UInt32(c.bytes.size()));
        // High byte first, then two zeros to fill the word: 32000 is stored as 7D 00 00 00.
        out.insert(out.end(), {UInt8(c.frequency >> 8), UInt8(c.frequency), 0, 0});
        // The test i < 32 comes first because shifting a 32-bit value by 32 or more is undefined;
        // such channels stay inline. A mask of 1 bundles channel 0 only.
        if (bundle && i < 32 && (bundled >> i & 1u)) {
            bundle::ResourceId id = bundle->AddBytes(c.bytes, 32);
            Put32(out, id.data);
            Put32(out, id.bundleId);
            Put32(out, 4); // a placeholder blob, read past
            Put32(out, 0xDEADBEEFu);
        } else {
            Put32(out, 0xFFFFFFFFu);
            Put32(out, 0xFFFFFFFFu);
            Put32(out, UInt32(c.bytes.size()));
            out.insert(out.end(), c.bytes.begin(), c.bytes.end());
            Pad(out);
        }
    }
    return out;
}

TypeTree AudioClipTree() {
    AudioClip* clip = static_cast<AudioClip*>(Object::Produce(AudioClip::GetClassIDStatic()));
    TypeTree tree = StoreObject(*clip).tree;
    DestroyObject(clip);
    return tree;
}

void AddAudioClip(SerializedFileWriter& file, SInt32 localID, const AudioClipFixture& clip,
                  BundleWriter* bundle, unsigned bundled) {
    file.AddEntry(localID, 83, WriteAudioClipStream(clip, bundle, bundled), AudioClipTree());
}

} // namespace testsupport
