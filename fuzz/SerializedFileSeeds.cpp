// Writes the seed inputs of the serialized-file fuzz target into the folder given, and their
// comma-separated list into the list file given: files laid out by the test writer, with and
// without a bundle, in every format version.
#include "FuzzAsset.h"
#include "SeedFiles.h"

#include "shaders/TextAsset.h"

#include "serialize/TransferFlags.h"
#include "support/BundleWriter.h"
#include "support/SerializedFileWriter.h"
#include "support/WritingPersistentManager.h"

#include <cstdio>
#include <sys/stat.h>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    Object::InitializeAllClasses();
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);
    testsupport::BundleWriter bundleWriter(kFuzzBundleId, bundle::kAudio);
    bundleWriter.AddBytes({1, 2, 3});
    bundle::ResourceId samples = bundleWriter.Add(std::vector<UInt16>{10, 20, 30, 40});
    std::string list;
    for (int version : {2, 3, 4, 5, 6}) {
        for (bool inBundle : {false, true}) {
            FuzzAsset a, b;
            a.SetName("first");
            a.m_Int = 7;
            a.m_Names = {"x", "yz"};
            a.m_Table = {{"k", 1}, {"l", 2}};
            a.m_Target = &b;
            a.m_Targets = {PPtr<Object>(&a), PPtr<Object>(&b)};
            if (inBundle) {
                a.m_RID = samples;
                a.m_Samples.SetView(nullptr, 4);
            } else {
                a.m_Samples.owned = {5, 6, 7};
            }
            b.SetName("second");
            b.m_Last = 2.5;
            // References in file form: b at local ID 2 of this file, c in the external file.
            testsupport::WritingPersistentManager writing;
            FuzzAsset c;
            writing.MakeObjectPersistentAtFileID(a.GetInstanceID(), 1, "seed");
            writing.MakeObjectPersistentAtFileID(b.GetInstanceID(), 2, "seed");
            writing.MakeObjectPersistentAtFileID(c.GetInstanceID(), 9, "library/other.assets");
            b.m_Target = &c;
            testsupport::SerializedFileWriter writer(version);
            writer.SetWriteOptions(kSerializedFileMode);
            writer.AddExternal("library/other.assets");
            writing.BeginFile("seed", {"library/other.assets"});
            writer.AddObject(a, 1);
            writer.AddObject(b, 2);
            writer.AddObject(b, 3, 1);
            TextAsset text;
            text.SetName("notes");
            text.SetScriptDontDirty(inBundle ? "" : "Shader \"Fuzz\" { }");
            text.SetPathName("Assets/notes.txt");
            writer.AddObject(text, 4);
            writing.EndFile();
            std::string name = folder + "/seed_v" + std::to_string(version) + (inBundle ? "_bundle" : "");
            if (!fuzzseeds::WriteBundleAndFile(
                    name, inBundle ? bundleWriter.Bytes() : std::vector<UInt8>(), writer.Build()))
                return 1;
            list += (list.empty() ? "" : ",") + name;
        }
    }
    return fuzzseeds::WriteBytes(argv[2], std::vector<UInt8>(list.begin(), list.end())) ? 0 : 1;
}
