/*
 * Lays out bootable disc folders on the host and points the console's disc drive at them. The
 * static Make functions produce the objects, WriteSerializedFile turns a list of them into one
 * file, and the two Add...Game functions combine both with the runtime files. A single
 * WritingPersistentManager, made on first use, remembers where every registered object is stored,
 * so references can cross files; an object must therefore be registered before a file that refers
 * to it is written. Mount and Unmount change the process-wide console configuration, not the
 * folder.
 */
#include "support/DiscBuilder.h"

#include "core/BaseObject.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/ObjectSerialize.h"
#include "gfx/GfxDevice.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "serialize/MemoryCacher.h"
#include "serialize/ResourceManager.h"
#include "serialize/StreamedBinaryWrite.h"
#include "serialize/TransferFlags.h"
#include "serialize/TypeTree.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "shaders/Shader.h"
#include "support/SerializedFileWriter.h"
#include "support/WritingPersistentManager.h"
#include "support/TempDir.h"
#include "support/TplWriter.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <sys/stat.h>

namespace testsupport {

namespace {
// Makes each leading part of the path in turn: "/tmp/d/kelvo" gives "/tmp", "/tmp/d" and
// "/tmp/d/kelvo". Starting at 1 skips the leading slash, which would give an empty name. A part
// that exists already is accepted, and an empty path succeeds with nothing made.
bool MakeDirectories(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// A path without a slash gives an empty folder, which MakeDirectories accepts.
std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The resource manager is only ever read, so its streamed writer's slot writes nothing: its
// fields are written through its Transfer function itself.
bool AddReadOnlyObject(SerializedFileWriter& writer, Object& object, SInt32 localID) {
    // False means the object is of another class and nothing was added; the caller then hands it
    // to the writer's AddObject.
    ResourceManager* resources = dynamic_pptr_cast<ResourceManager>(&object);
    if (!resources)
        return false;
    std::vector<unsigned char> bytes;
    MemoryCacher cacher(bytes);
    StreamedBinaryWrite<false> stream(kSerializedFileMode);
    stream.Init(cacher, 0, 0, false);
    resources->Transfer(stream);
    // The stream is ended before the bytes go into the entry.
    stream.End();
    TypeTree tree;
    GenerateTypeTree(object, &tree, kGenerateForSerializedFile);
    writer.AddEntry(localID, object.GetClassID(), bytes, tree);
    return true;
}

// Gives null for a class ID that is negative, unregistered or abstract, since none of these can be
// produced. Callers decide whether null keeps a place in the list or is dropped.
Object* MakeManager(int classID) {
    if (classID < 0 || !Object::ClassIDToRTTI(classID) || Object::ClassIDToRTTI(classID)->isAbstract)
        return nullptr;
    Object* manager = Object::Produce(classID);
    if (manager) {
        manager->Reset();
        manager->SetName(Object::ClassIDToString(classID));
    }
    return manager;
}
} // namespace

std::string ManagedAssemblyPath(const std::string& name) { return std::string(KELVO_MANAGED_DIR) + "/" + name; }
std::string CoreLibraryPath() { return KELVO_MSCORLIB; }

DiscBuilder::DiscBuilder(const std::string& root) : m_Root(root) { MakeDirectories(HostPath("kelvo/Data")); }

// Defined here, where WritingPersistentManager is a complete type; the header only declares it,
// and the unique_ptr needs the full type to delete it.
DiscBuilder::~DiscBuilder() {}

std::string DiscBuilder::HostPath(const std::string& discPath) const { return m_Root + "/" + discPath; }

// Missing parent folders are made first, so a disc path may name a folder that does not exist yet.
bool DiscBuilder::WriteFile(const std::string& discPath, const std::string& bytes) const {
    std::string host = HostPath(discPath);
    return MakeDirectories(Folder(host)) && testsupport::WriteFile(host, bytes);
}

bool DiscBuilder::WriteFile(const std::string& discPath, const std::vector<UInt8>& bytes) const {
    return WriteFile(discPath, std::string(bytes.begin(), bytes.end()));
}

// The source is read whole before anything is written, so an unreadable source leaves the target
// untouched.
bool DiscBuilder::CopyFile(const std::string& hostSource, const std::string& discPath) const {
    std::string bytes;
    return ReadFile(hostSource, &bytes) && WriteFile(discPath, bytes);
}

// Takes folders with their contents as well as files. A path that does not exist counts as
// removed, because rm -f succeeds on it.
bool DiscBuilder::Remove(const std::string& discPath) const {
    std::string command = "rm -rf '" + HostPath(discPath) + "'";
    return std::system(command.c_str()) == 0;
}

bool DiscBuilder::AddStrapReminder(const std::vector<UInt8>& tpl) const {
    // The one buffer is written 20 times, two shapes by ten digits, from strap/4_3_0.tpl to
    // strap/16_9_9.tpl.
    const std::vector<UInt8> file =
        tpl.empty() ? WriteTpl({SolidRgba8(8, 8, 200, 40, 40, 255)}) : tpl;
    // One picture for every console language (the digit) and both screen shapes, so the disc
    // plays in each (copies: a test that damages one damages that one alone).
    for (const char* shape : {"4_3_", "16_9_"})
        for (char language = '0'; language <= '9'; ++language)
            if (!WriteFile(std::string("strap/") + shape + language + ".tpl", file))
                return false;
    return true;
}

bool DiscBuilder::AddRuntimeFiles() const {
    return CopyFile(ManagedAssemblyPath("KelvoDomainLoad.exe"), "kelvo/Data/KelvoDomainLoad.exe") &&
           CopyFile(ManagedAssemblyPath("KelvoEngine.dll"), "kelvo/Data/KelvoEngine.dll") &&
           CopyFile(ManagedAssemblyPath("KelvoEngine.dll.mdb"), "kelvo/Data/KelvoEngine.dll.mdb") &&
           CopyFile(CoreLibraryPath(), "kelvo/Data/mono/4.5/mscorlib.dll");
}

// Only records the place; no file is written. It has to be called before the file holding the
// reference is written.
void DiscBuilder::MakePersistentAt(Object& object, int localID, const std::string& name) {
    if (!m_Writer)
        m_Writer.reset(new WritingPersistentManager());
    m_Writer->MakeObjectPersistentAtFileID(object.GetInstanceID(), localID, name);
}

bool DiscBuilder::WriteSerializedFile(const std::string& name, const std::vector<Object*>& objects,
                                      const std::vector<std::string>& externals) {
    return WriteSerializedFile(name, objects, externals, {});
}

bool DiscBuilder::WriteSerializedFile(const std::string& name, const std::vector<Object*>& objects,
                                      const std::vector<std::string>& externals,
                                      const std::function<void(SerializedFileWriter&)>& addEntries) {
    // The writer is kept for the builder's whole life, so that later files can refer to objects of
    // earlier ones.
    if (!m_Writer)
        m_Writer.reset(new WritingPersistentManager());
    // All objects are registered before the first is serialized, because an early object may refer
    // to a later one, as a game object does to its components. The ID is the list index plus one
    // even after a null: in {a, null, b}, b gets 3.
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i])
            m_Writer->MakeObjectPersistentAtFileID(objects[i]->GetInstanceID(), static_cast<int>(i + 1), name);
    SerializedFileWriter writer;
    writer.SetWriteOptions(kSerializedFileMode);
    for (const std::string& external : externals)
        writer.AddExternal(external);
    // References are stored relative to the file being written, so its name and externals must be
    // set while the objects are serialized. The externals are in the order given to the
    // SerializedFileWriter above, which keeps the file indexes of both in step.
    m_Writer->BeginFile(name, externals);
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i] && !AddReadOnlyObject(writer, *objects[i], static_cast<SInt32>(i + 1)))
            writer.AddObject(*objects[i], static_cast<SInt32>(i + 1));
    m_Writer->EndFile();
    // The caller's entries come after the objects and before Build, which produces the bytes of
    // the whole file.
    if (addEntries)
        addEntries(writer);
    return WriteFile("kelvo/Data/" + name, writer.Build());
}

// Starts from the current configuration and changes only the disc root, so other settings, such as
// the folder frames are written to, survive. The root pointer refers to this builder's own string.
void DiscBuilder::Mount() const {
    sdk_config config = *sdkctl_config();
    config.disc_root = m_Root.c_str();
    sdkctl_init(&config);
    DVDInit();
}

void DiscBuilder::Unmount() {
    // The drive's state is reset before the root is taken away.
    sdkctl_dvd_reset();
    sdk_config config = *sdkctl_config();
    config.disc_root = nullptr;
    sdkctl_init(&config);
}

// Unlike WriteSerializedFile this takes explicit local IDs, and the entries may not be null. The
// objects are registered under kResourcePath, the name other files refer to, while the bytes go to
// the file on the disc.
bool DiscBuilder::WriteBuiltinResources(const std::vector<std::pair<SInt32, Object*>>& entries) {
    if (!m_Writer)
        m_Writer.reset(new WritingPersistentManager());
    for (const auto& entry : entries)
        m_Writer->MakeObjectPersistentAtFileID(entry.second->GetInstanceID(), entry.first, kResourcePath);
    SerializedFileWriter writer;
    writer.SetWriteOptions(kSerializedFileMode);
    m_Writer->BeginFile(kResourcePath, {});
    for (const auto& entry : entries)
        writer.AddObject(*entry.second, entry.first);
    m_Writer->EndFile();
    return WriteFile("kelvo/Data/kelvo default resources", writer.Build());
}

bool DiscBuilder::AddMinimalGame(const std::vector<Object*>& sceneObjects,
                                 const std::vector<Object*>& firstLevelObjects) {
    // The managers head each list, so the caller's objects get the local IDs after them. With n
    // global slots the first of firstLevelObjects is at n + 1, because empty slots count too.
    std::vector<Object*> level = MakeLevelManagers();
    level.insert(level.end(), sceneObjects.begin(), sceneObjects.end());
    std::vector<Object*> first = MakeGlobalManagers();
    first.insert(first.end(), firstLevelObjects.begin(), firstLevelObjects.end());
    return AddRuntimeFiles() && WriteSerializedFile("mainData", first) &&
           WriteSerializedFile("sharedassets0.assets", {}) &&
           WriteSerializedFile("level0", level, {"sharedassets0.assets"});
}

bool DiscBuilder::AddScriptedGame(const std::string& assemblyPath, const std::string& className) {
    const size_t slash = assemblyPath.rfind('/');
    // Keeps only the file name: "/build/Game.dll" becomes "Game.dll", which both the copy in the
    // data folder and the script's assembly entry use.
    const std::string assembly = slash == std::string::npos ? assemblyPath : assemblyPath.substr(slash + 1);
    if (!AddRuntimeFiles() || !CopyFile(assemblyPath, "kelvo/Data/" + assembly))
        return false;
    // The same script object is listed by the script manager, written into "mainData" and referred
    // to by the behaviour, so all three name one asset.
    MonoScript* script = MakeScript(className, assembly);
    std::vector<Object*> first = MakeGlobalManagers(script, assembly);
    first.push_back(script);
    for (Object* object : MakeScriptedGameObject(className, script))
        first.push_back(object);
    return WriteSerializedFile("mainData", first) && WriteSerializedFile("sharedassets0.assets", {}) &&
           WriteSerializedFile("level0", MakeLevelManagers(), {"sharedassets0.assets"});
}

Object* DiscBuilder::MakeShader(const std::string& name, const std::string& text) {
    // The device is started once and shared by later calls. The memory heaps and video are set up
    // before it, and a device that fails to start gives null instead of a shader.
    if (!s_device) {
        wii::InitMemoryHeaps();
        InitializeVI();
        sdkctl_gx_set_pixels(0);
        if (!InitializeGfxDevice())
            return nullptr;
    }
    Shader* shader = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
    shader->SetName(name.c_str());
    shader->SetScriptDontDirty(TextAsset::ScriptString(text.c_str(), text.size()));
    return shader;
}

std::vector<Object*> DiscBuilder::MakeGlobalManagers() {
    std::vector<Object*> managers;
    const ManagerContext& context = GetManagerContext();
    // A null from MakeManager is kept, so the list index stays the slot number and
    // WriteSerializedFile puts slot s at local ID s + 1. Dropping nulls would shift every later
    // manager.
    for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
        managers.push_back(MakeManager(context.m_ManagerClassIDs[slot]));
    return managers;
}

std::vector<Object*> DiscBuilder::MakeGlobalManagers(MonoScript* script, const std::string& assembly) {
    std::vector<Object*> managers = MakeGlobalManagers();
    // The list can hold nulls for empty slots, so the script manager is found by a cast that has
    // to accept them, not by a fixed index.
    for (Object* object : managers)
        if (MonoManager* scripts = dynamic_pptr_cast<MonoManager>(object)) {
            scripts->SetAssemblyName(2, assembly, assembly);
            scripts->AddScript(script);
        }
    return managers;
}

MonoScript* DiscBuilder::MakeScript(const std::string& className, const std::string& assembly) {
    MonoScript* script = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    script->Init("", 0, className, assembly, false);
    script->SetName(className);
    script->SetPathName("Scripts/" + className + ".cs");
    return script;
}

std::vector<Object*> DiscBuilder::MakeLevelManagers(
    const std::function<void(Object& manager)>& configure) {
    std::vector<Object*> managers;
    const ManagerContext& context = GetManagerContext();
    // Level slots follow the global ones. Here empty slots are dropped, so a manager's local ID
    // depends on how many before it were made, and callers must use the size of the list to find
    // what comes after.
    for (int slot = ManagerContext::kGlobalManagerCount; slot < ManagerContext::kManagerCount; ++slot)
        if (Object* manager = MakeManager(context.m_ManagerClassIDs[slot])) {
            if (configure)
                configure(*manager);
            managers.push_back(manager);
        }
    return managers;
}

std::vector<Object*> DiscBuilder::MakeScriptedGameObject(const std::string& name, MonoScript* script) {
    Kelvo::GameObject& go = CreateGameObject(name, "Transform", nullptr);
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    behaviour->Reset();
    go.AddComponent(*behaviour);
    behaviour->SetScript(PPtr<MonoScript>(script));
    std::vector<Object*> objects{&go};
    // Runs after AddComponent, so the list includes the behaviour as well as the transform. Every
    // component must be listed to get a local ID of its own in the file.
    for (int c = 0; c < go.GetComponentCount(); ++c)
        objects.push_back(&go.GetComponentAtIndex(c));
    return objects;
}

} // namespace testsupport
