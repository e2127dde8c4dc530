#pragma once
// Writes disc folders the player boots: "kelvo/startup.cfg", and in "kelvo/Data" the global
// settings file "mainData", levels with their shared assets, the domain loader and engine
// assemblies and the runtime's core library. Tests leave out the piece whose absence they test.
#include "core/Types.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class MonoScript;
class Object;

namespace testsupport {

class SerializedFileWriter;
class WritingPersistentManager;

// The build's managed assemblies and the core library the discs carry.
std::string ManagedAssemblyPath(const std::string& name); // "KelvoEngine.dll", ...
std::string CoreLibraryPath();

class DiscBuilder {
public:
    // The disc's host folder; "kelvo/Data" is created under it unless the test removes it.
    explicit DiscBuilder(const std::string& root);
    ~DiscBuilder();
    DiscBuilder(const DiscBuilder&) = delete;
    DiscBuilder& operator=(const DiscBuilder&) = delete;

    const std::string& Root() const { return m_Root; }
    std::string HostPath(const std::string& discPath) const; // "kelvo/Data/mainData" -> host
    bool WriteFile(const std::string& discPath, const std::string& bytes) const;
    bool WriteFile(const std::string& discPath, const std::vector<UInt8>& bytes) const;
    bool CopyFile(const std::string& hostSource, const std::string& discPath) const;
    bool Remove(const std::string& discPath) const;
    // Makes the folder the console's disc (the builder must outlive its use); Unmount leaves
    // no disc and forgets what the drive read.
    void Mount() const;
    static void Unmount();

    bool WriteStartupConfig(const std::string& text) const { return WriteFile("kelvo/startup.cfg", text); }
    // "KelvoDomainLoad.exe", "KelvoEngine.dll" and "mono/4.5/mscorlib.dll" in the data folder.
    bool AddRuntimeFiles() const;

    // The strap reminder's pictures for every console language, 4:3 and 16:9 (strap/4_3_N.tpl
    // and strap/16_9_N.tpl, N the language's digit): the given texture-palette file, or when
    // none is given a small picture of one colour (red 200, green 40, blue 40).
    bool AddStrapReminder(const std::vector<UInt8>& tpl = {}) const;

    // Writes objects as one serialized file in the data folder; local IDs count from 1 in
    // the order given (a null entry leaves its ID out). References between objects of the
    // files written by this builder are stored as the player reads them: as (file index,
    // local ID), the externals listed being the file indexes from 1 on.
    bool WriteSerializedFile(const std::string& name, const std::vector<Object*>& objects,
                             const std::vector<std::string>& externals = {});
    // The same, with entries the caller lays out itself (such as fixture meshes) added after
    // the objects; they take local IDs above the objects'.
    bool WriteSerializedFile(const std::string& name, const std::vector<Object*>& objects,
                             const std::vector<std::string>& externals,
                             const std::function<void(SerializedFileWriter&)>& addEntries);
    // Records that an object is written elsewhere (a file laid out by the caller) under a local
    // ID, so references to it from files written later name it there.
    void MakePersistentAt(Object& object, int localID, const std::string& name);

    // The built-in resource file ("kelvo/Data/kelvo default resources") with the objects at
    // the local IDs given; references to them from files written later name that file as an
    // external (kResourcePath).
    bool WriteBuiltinResources(const std::vector<std::pair<SInt32, Object*>>& entries);

    // The least game the player starts: the runtime files, "mainData" with the global
    // managers and the given first-level objects after them (read completely at start-up),
    // and level 0 with its managers and the given scene objects after them, its assets file
    // "sharedassets0.assets" empty. Needs the object model started.
    bool AddMinimalGame(const std::vector<Object*>& sceneObjects = {},
                        const std::vector<Object*>& firstLevelObjects = {});
    // The least game with one scripted game object: the runtime files, the assembly at
    // |assemblyPath| (a host file) copied into the data folder, and in "mainData" the global
    // managers with the script asset |className| listed (MakeGlobalManagers(script, ...)), the
    // asset and a game object of that name running it (MakeScriptedGameObject); an empty
    // "sharedassets0.assets" and level 0 with its managers. Needs the object model started.
    bool AddScriptedGame(const std::string& assemblyPath, const std::string& className);

    // A shader asset of the given name and text, to be written into a file. Making a shader
    // parses the built-in shader texts over the graphics device, which is started here when
    // there is none.
    static Object* MakeShader(const std::string& name, const std::string& text);

    // Every global manager the program's registry knows, each at its slot's file ID, reset to
    // its defaults. Needs the object model started.
    static std::vector<Object*> MakeGlobalManagers();
    // The same, the script manager listing |assembly| at index 2 (the first game assembly) and
    // |script| among its scripts.
    static std::vector<Object*> MakeGlobalManagers(MonoScript* script, const std::string& assembly);
    // A script asset of class |className| from |assembly| (a file name, "Game.dll"), named after
    // its class and kept at "Scripts/<className>.cs".
    static MonoScript* MakeScript(const std::string& className, const std::string& assembly);
    // The level managers the registry knows, for the head of a level file; configure, when
    // given, sets each one's values after the reset.
    static std::vector<Object*> MakeLevelManagers(
        const std::function<void(Object& manager)>& configure = {});
    // A game object NAME with a transform and a script component running |script|: the game
    // object first, then its components, as a serialized file lists them.
    static std::vector<Object*> MakeScriptedGameObject(const std::string& name, MonoScript* script);

private:
    std::string m_Root;
    std::unique_ptr<WritingPersistentManager> m_Writer;
};

} // namespace testsupport
