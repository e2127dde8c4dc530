/*
 * Copies the runtime files and assemblies onto a temporary disc folder, makes that folder the
 * SDK's disc, then starts Mono and the script manager on it. The order matters: the files are in
 * place before DVDInit, the disc is up before Mono is given its /kelvo/Data paths, and the manager
 * has its assembly names before AwakeFromLoad. A failed step ends the start with null and undoes
 * nothing. FinishFinalizers works on the runtime this has started and returns at once without one.
 */
#include "support/ScriptRuntime.h"

#include "core/BaseObject.h"
#include "core/ManagerContext.h"
#include "platform/wii/File.h"
#include "scripting/MonoManager.h"
#include "support/DiscBuilder.h"
#include "support/EngineStartup.h"
#include "support/TempDir.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>

#include <sys/stat.h>

namespace testsupport {

namespace {

// The file name of a host path.
std::string FileName(const std::string& host) { return host.substr(host.find_last_of('/') + 1); }

// An assembly into the data folder, with its symbols when there are any.
bool CopyAssembly(const DiscBuilder& disc, const std::string& host) {
    const std::string discPath = "kelvo/Data/" + FileName(host);
    // A missing symbol file is fine, so a failing stat counts as success; a symbol file that
    // exists but cannot be copied fails the assembly.
    struct stat symbols;
    return disc.CopyFile(host, discPath) &&
           (stat((host + ".mdb").c_str(), &symbols) != 0 || disc.CopyFile(host + ".mdb", discPath + ".mdb"));
}

} // namespace

MonoManager* StartScriptRuntime(const std::vector<std::string>& gameAssemblies,
                                const std::vector<std::string>& otherAssemblies,
                                const std::function<bool(const DiscBuilder&)>& addFiles) {
    StartObjectModel();
    // Static because the configuration below keeps a pointer into this object's path string, which
    // must outlive the call.
    static TempDir* s_Disc = new TempDir();
    DiscBuilder disc(s_Disc->Path());
    if (!disc.AddRuntimeFiles())
        return nullptr;
    std::vector<std::string> names;
    for (const std::string& host : gameAssemblies) {
        if (!CopyAssembly(disc, host))
            return nullptr;
        names.push_back(FileName(host));
    }
    for (const std::string& host : otherAssemblies)
        if (!CopyAssembly(disc, host))
            return nullptr;
    if (addFiles && !addFiles(disc))
        return nullptr;
    // Starts from the current configuration so that disc_root is the one setting that changes.
    sdk_config config = *sdkctl_config();
    config.disc_root = s_Disc->Path().c_str();
    sdkctl_init(&config);
    DVDInit();
    File::SetCurrentDirectory("/kelvo/Data");
    const char* argv[] = {""};
    if (!InitializeMonoFromMain("/kelvo/Data", "/kelvo/Data", 1, argv))
        return nullptr;
    MonoManager* manager = static_cast<MonoManager*>(Object::Produce(MonoManager::GetClassIDStatic()));
    SetManagerPtrInContext(ManagerContext::kMonoManager, manager);
    // The first game assembly goes to index 2, the second to 3, and the checks below look for
    // their images at the same indices.
    for (size_t i = 0; i < names.size(); ++i)
        manager->SetAssemblyName(static_cast<int>(i) + 2, names[i], names[i]);
    manager->AwakeFromLoad(true);
    const std::vector<MonoImage*>& images = manager->GetScriptImages();
    // Two game assemblies need at least four images; this also keeps images[i + 2] below within
    // range.
    if (!manager->GetEngineImage() || images.size() < names.size() + 2)
        return nullptr;
    for (size_t i = 0; i < names.size(); ++i)
        if (!images[i + 2])
            return nullptr;
    return manager;
}

void FinishFinalizers() {
    MonoImage* corlib = mono_get_corlib();
    if (!corlib)
        return; // no runtime, no finalizer thread
    MonoClass* gc = mono_class_from_name(corlib, "System", "GC");
    // Stays null when the class or method is not found, and the loop then collects without
    // waiting.
    MonoMethod* wait = gc ? mono_class_get_method_from_name(gc, "WaitForPendingFinalizers", 0) : nullptr;
    // A finalizer may drop the last reference to another finalizable object, which the next
    // collection finds.
    for (int i = 0; i < 3; ++i) {
        mono_gc_collect(mono_gc_max_generation());
        if (wait)
            mono_runtime_invoke(wait, nullptr, nullptr, nullptr);
    }
}

} // namespace testsupport
