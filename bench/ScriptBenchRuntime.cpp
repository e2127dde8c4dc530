#include "ScriptBenchRuntime.h"

#include "core/ManagerContext.h"
#include "platform/wii/File.h"
#include "scripting/MonoManager.h"
#include "support/DiscBuilder.h"
#include "support/EngineStartup.h"
#include "support/TempDir.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

#include <cstdio>
#include <string>

namespace benchscripting {

namespace {

MonoManager* Start() {
    testsupport::StartObjectModel();
    static testsupport::TempDir* s_Disc = new testsupport::TempDir();
    testsupport::DiscBuilder disc(s_Disc->Path());
    if (!disc.AddRuntimeFiles() ||
        !disc.CopyFile(KELVO_BENCH_MANAGED_DIR "/UpdateBench.dll", "kelvo/Data/UpdateBench.dll")) {
        std::fprintf(stderr, "bench_scripting: cannot write the runtime files\n");
        return nullptr;
    }
    static const std::string s_Root = s_Disc->Path();
    sdk_config config = *sdkctl_config();
    config.disc_root = s_Root.c_str();
    sdkctl_init(&config);
    DVDInit();
    File::SetCurrentDirectory("/kelvo/Data");
    const char* argv[] = {""};
    if (!InitializeMonoFromMain("/kelvo/Data", "/kelvo/Data", 1, argv)) {
        std::fprintf(stderr, "bench_scripting: the runtime did not start\n");
        return nullptr;
    }
    MonoManager* manager = static_cast<MonoManager*>(Object::Produce(MonoManager::GetClassIDStatic()));
    SetManagerPtrInContext(ManagerContext::kMonoManager, manager);
    manager->SetAssemblyName(2, "UpdateBench.dll", "UpdateBench.dll");
    manager->AwakeFromLoad(true);
    if (!manager->GetEngineImage()) {
        std::fprintf(stderr, "bench_scripting: the engine assembly did not load\n");
        return nullptr;
    }
    return manager;
}

} // namespace

MonoManager* StartScriptRuntime() {
    static MonoManager* s_Manager = Start();
    return s_Manager;
}

} // namespace benchscripting
