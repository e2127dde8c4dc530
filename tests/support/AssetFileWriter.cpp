/*
 * Turns live engine objects into the bytes of one serialized file. The first overload only numbers
 * the objects and passes them on to the second. That one registers them all with a temporary
 * persistent manager before it writes any, so an object can refer to one later in the list. The
 * global manager is swapped for the duration and put back before the file is built.
 */
#include "support/AssetFileWriter.h"

#include "core/BaseObject.h"
#include "core/ObjectSerialize.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "support/SerializedFileWriter.h"
#include "support/WritingPersistentManager.h"

#include <memory>

namespace testsupport {

const char* const kTintedShaderText =
    "Shader \"Tinted\" {\n"
    " Properties { _Color (\"Main Color\", Color) = (1,1,1,1) _MainTex (\"Base\", 2D) = \"white\" { } }\n"
    " SubShader { Tags { \"Queue\" = \"Transparent\" }\n"
    "  Pass { Lighting Off ZWrite Off ZTest Always Cull Off\n"
    "   SetTexture [_MainTex] { constantColor [_Color] combine texture * constant } } } }\n";

std::vector<UInt8> WriteAssetFile(const std::string& path, const std::vector<Object*>& objects,
                                  const std::vector<std::string>& externals,
                                  const std::map<Object*, int>& storedVersions) {
    std::vector<std::pair<SInt32, Object*>> entries;
    // The ID follows the position even past a null entry: {A, null, B} gives A the ID 1 and B the
    // ID 3.
    for (size_t i = 0; i < objects.size(); ++i)
        entries.emplace_back(SInt32(i + 1), objects[i]);
    return WriteAssetFile(path, entries, externals, storedVersions);
}

std::vector<UInt8> WriteAssetFile(const std::string& path,
                                  const std::vector<std::pair<SInt32, Object*>>& entries,
                                  const std::vector<std::string>& externals,
                                  const std::map<Object*, int>& storedVersions) {
    // The program's persistent manager, if any, comes back when the writer goes.
    PersistentManager* previous = gPersistentManager;
    std::unique_ptr<WritingPersistentManager> own(new WritingPersistentManager());
    WritingPersistentManager& writer = *own;
    for (const auto& entry : entries)
        if (entry.second)
            writer.MakeObjectPersistentAtFileID(entry.second->GetInstanceID(), entry.first, path);
    SerializedFileWriter file;
    file.SetWriteOptions(kSerializedFileMode);
    for (const std::string& external : externals)
        file.AddExternal(external);
    writer.BeginFile(path, externals);
    for (const auto& entry : entries) {
        Object* object = entry.second;
        if (!object)
            continue;
        std::map<Object*, int>::const_iterator version = storedVersions.find(object);
        // Objects without a stored version take the plain route; the others are serialized by hand
        // below so that their tree can be altered before it is added.
        if (version == storedVersions.end()) {
            file.AddObject(*object, entry.first);
            continue;
        }
        std::vector<unsigned char> data;
        WriteObjectToVector(*object, &data, kSerializedFileMode);
        TypeTree tree;
        GenerateTypeTree(*object, &tree, kGenerateForSerializedFile);
        // Only the version on the tree's root changes; the data was already written with the
        // current fields.
        tree.m_Version = version->second;
        file.AddEntry(entry.first, object->GetClassID(), data, tree);
    }
    writer.EndFile();
    // The writer is destroyed before the global is restored, so nothing its destructor does to the
    // global can undo the restore.
    own.reset();
    gPersistentManager = previous;
    return file.Build();
}

} // namespace testsupport
