// The player on discs whose assemblies are damaged: a damaged domain loader or core library is
// refused like a missing one (the fatal screen, "Failed to initialize Mono"), a damaged engine
// assembly like a missing one (the script manager's load error, and the game goes on), and what
// the runtime itself cannot go on with ends on the panic path with its text. Never a signal.
#include "support/DiscBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/sdkctl.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {


std::string HostFile(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(testsupport::ReadFile(path, &bytes)) << path;
    return bytes;
}

// The file offset of a metadata stream's header (its offset field), found by its name.
size_t StreamHeader(const std::string& image, const char* name) {
    const size_t at = image.find(std::string(name) + '\0', image.find("BSJB"));
    return at == std::string::npos ? at : at - 8;
}

void PutByte(std::string* image, size_t at, unsigned char value) {
    if (at < image->size())
        (*image)[at] = static_cast<char>(value);
}

struct Case {
    const char* what;
    const char* file; // on the disc, under kelvo/Data
    std::string bytes;
    int exitCode;
    std::string message;
};

// A disc with the least game and the case's file in place of the build's, and a state file for
// a start after a restart (no strap reminder).
struct PlayerRun {
    testsupport::TempDir dir;
    std::string state = dir.File("state");
    std::string disc = dir.File("disc");
};

bool Prepare(const Case& c, const PlayerRun& run) {
    testsupport::DiscBuilder disc(run.disc);
    return disc.AddMinimalGame() && disc.WriteFile(std::string("kelvo/Data/") + c.file, c.bytes) &&
           sdkctl_write_state_file(run.state.c_str(), 0xC0000000u, 0, nullptr, 0);
}

} // namespace

TEST(DamagedAssemblies, EndTheRunOnTheConsolesPaths) {
    const std::string loader = HostFile(testsupport::ManagedAssemblyPath("KelvoDomainLoad.exe"));
    const std::string engine = HostFile(testsupport::ManagedAssemblyPath("KelvoEngine.dll"));
    const std::string core = HostFile(testsupport::CoreLibraryPath());
    const std::string refused = "KELVO FATAL: Failed to initialize Mono";
    const std::string engineRefused = "Loading script assembly \"/kelvo/Data/KelvoEngine.dll\" failed!";

    std::vector<Case> cases;
    // Cut inside the metadata (what follows it, resources and relocations, is not needed).
    cases.push_back({"domain loader cut short", "KelvoDomainLoad.exe", loader.substr(0, loader.find("BSJB") + 200), 10,
                     refused});
    {
        std::string b = loader;
        const size_t streams = StreamHeader(b, "#~");
        if (streams != std::string::npos)
            std::memset(&b[streams], 0, 32);
        cases.push_back({"domain loader with a zeroed run over its streams", "KelvoDomainLoad.exe", b, 10, refused});
    }
    {
        // The strings heap said to be one byte long: every name lies past it.
        std::string b = loader;
        const size_t strings = StreamHeader(b, "#Strings");
        PutByte(&b, strings + 4, 1);
        PutByte(&b, strings + 5, 0);
        cases.push_back({"domain loader with a flipped heap size", "KelvoDomainLoad.exe", b, 10, refused});
    }
    {
        std::string b = core;
        PutByte(&b, 0, 0);
        cases.push_back({"core library without its signature", "mono/4.5/mscorlib.dll", b, 10, refused});
    }
    cases.push_back({"engine assembly cut short", "KelvoEngine.dll", engine.substr(0, engine.find("BSJB") + 200), 0,
                     engineRefused});
    {
        std::string b = engine;
        const size_t blobs = StreamHeader(b, "#Blob");
        PutByte(&b, blobs + 4, 0xFF);
        PutByte(&b, blobs + 7, 0x7F);
        cases.push_back({"engine assembly with a flipped heap size", "KelvoEngine.dll", b, 0, engineRefused});
    }
    cases.push_back({"domain loader whose entry point throws", "KelvoDomainLoad.exe",
                     HostFile(std::string(KELVO_THROWING_LOADER_DIR) + "/KelvoDomainLoad.exe"), 11,
                     "Unhandled managed exception: System.InvalidOperationException: the domain loader fails"});

    // The discs are written one by one, the players run side by side: each is a whole start
    // under the emulator.
    std::vector<PlayerRun> discs(cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(Prepare(cases[i], discs[i])) << cases[i].what;
    std::vector<std::future<testsupport::ProcessResult>> runs;
    for (const PlayerRun& run : discs)
        runs.push_back(std::async(std::launch::async, [&run] {
            return testsupport::RunProcess(KELVO_PLAYER_PATH,
                                           {"--disc", run.disc, "--state", run.state, "--frames", "3"});
        }));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const testsupport::ProcessResult r = runs[i].get();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Native Crash Reporting"), std::string::npos) << r.err;
        if (c.exitCode == 11) {
            EXPECT_NE(r.err.find("sdk: panic: MonoShim"), std::string::npos) << r.err;
        }
    }
}
