/*
 * Builds the console test files in memory and writes them under a disc root. Each of the two
 * serialized files comes from FileWithFirst, which puts the caller's object at local ID 1 beside a
 * text asset at 2; AddBundle lays out the one object type the writer cannot take directly. The
 * objects live only until their bytes are built, and Write then stores each byte vector at root
 * plus disc path.
 */
#include "support/ConsoleDisc.h"

#include "core/BaseObject.h"
#include "serialize/MemoryCacher.h"
#include "serialize/ResourceManager.h"
#include "serialize/StreamedBinaryWrite.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "shaders/TextAsset.h"
#include "support/SerializedFileWriter.h"

#include <fstream>
#include <sys/stat.h>

namespace testsupport {
namespace {

// A file that cannot be opened leaves the stream failed, the write then does nothing and the
// result is false.
bool Write(const std::string& root, const std::string& discPath, const std::vector<UInt8>& bytes) {
    std::ofstream out(root + discPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Byte i is seed + i, wrapping at 256. Seed 0x10 with 96 bytes runs from 0x10 to 0x6F, and seed
// 0x40 with 64 bytes from 0x40 to 0x7F, so the two resource bundles differ from their first byte.
std::vector<UInt8> Pattern(int count, UInt8 seed) {
    std::vector<UInt8> bytes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<UInt8>(seed + i);
    return bytes;
}

// An asset bundle writes nothing through the streamed writer's slot: its entry is laid out from
// its Transfer function itself.
void AddBundle(SerializedFileWriter& writer, AssetBundle& bundle, SInt32 localID) {
    std::vector<unsigned char> bytes;
    MemoryCacher cacher(bytes);
    StreamedBinaryWrite<false> stream(kSerializedFileMode);
    stream.Init(cacher, 0, 0, false);
    bundle.Transfer(stream);
    stream.End();
    // The tree is generated from the same object as the bytes, so the entry describes its own
    // layout.
    TypeTree tree;
    GenerateTypeTree(bundle, &tree, kGenerateForSerializedFile);
    writer.AddEntry(localID, bundle.GetClassID(), bytes, tree);
}

// A serialized file with the given object at local ID 1 and a text asset named "inside" at 2.
std::vector<UInt8> FileWithFirst(Object& first) {
    TextAsset* text = static_cast<TextAsset*>(Object::Produce(TextAsset::GetClassIDStatic()));
    text->SetName("inside");
    SerializedFileWriter writer;
    if (AssetBundle* bundle = dynamic_cast<AssetBundle*>(&first))
        AddBundle(writer, *bundle, 1);
    else
        writer.AddObject(first, 1);
    writer.AddObject(*text, 2);
    std::vector<UInt8> bytes = writer.Build();
    // Only the text asset made here is deleted, after Build; the first object stays the caller's.
    delete text;
    return bytes;
}

} // namespace

bool WriteConsoleDiscFiles(const std::string& discRoot) {
    using namespace consoledisc;
    // mkdir makes one level at a time, so parents come first. Its results are ignored because a
    // folder may exist already, and a missing one makes Write fail below.
    mkdir((discRoot + "/kelvo").c_str(), 0755);
    mkdir((discRoot + "/kelvo/Data").c_str(), 0755);
    mkdir((discRoot + "/kelvo/Data/console").c_str(), 0755);
    const std::string text = kTextContents;
    std::vector<UInt8> known(kKnownByteCount);
    for (int i = 0; i < kKnownByteCount; ++i)
        known[static_cast<size_t>(i)] = KnownByte(i);

    AssetBundle* assetBundle = static_cast<AssetBundle*>(Object::Produce(AssetBundle::GetClassIDStatic()));
    assetBundle->SetName("bundle1");
    const std::vector<UInt8> bundleFile = FileWithFirst(*assetBundle);
    delete assetBundle;
    TextAsset* plainFirst = static_cast<TextAsset*>(Object::Produce(TextAsset::GetClassIDStatic()));
    plainFirst->SetName("first");
    const std::vector<UInt8> plainFile = FileWithFirst(*plainFirst);
    delete plainFirst;

    const std::string bundle = kBundle;
    // The chain stops at the first failed write, so the files after it are not written.
    return Write(discRoot, kText, std::vector<UInt8>(text.begin(), text.end())) &&
           Write(discRoot, kKnownBytes, known) && Write(discRoot, bundle + ".wii", bundleFile) &&
           Write(discRoot, bundle + "-Audio.kres", Pattern(kAudioBundleBytes, 0x10)) &&
           Write(discRoot, bundle + "-Animation.kres", Pattern(kAnimationBundleBytes, 0x40)) &&
           Write(discRoot, std::string(kNotABundle) + ".wii", plainFile);
}

} // namespace testsupport
