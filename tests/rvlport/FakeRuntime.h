#pragma once
// A stand-in for the script runtime's internals behind the port's interface table. The handle
// table keeps the runtime's rules: blocks of 4096 handles allocated as they are first used,
// numbers below 0x400000, numbers below 256 kept for file descriptors, reference counts; share
// records keyed by device and inode. Everything else records what it receives.
#include "scripting/port/RuntimeInterface.h"

#include <csetjmp>
#include <string>
#include <vector>

namespace porttest {

class FakeRuntime {
public:
    // Installs itself as the port's table; the destructor removes it and frees what is left.
    FakeRuntime();
    ~FakeRuntime();
    FakeRuntime(const FakeRuntime&) = delete;
    FakeRuntime& operator=(const FakeRuntime&) = delete;

    static FakeRuntime& Current();

    // Handle table.
    static constexpr unsigned kBlockSize = 4096;
    static constexpr unsigned kBlocks = 0x400000 / kBlockSize;
    static constexpr unsigned kFdReserve = 256;
    bool refuseHandles = false;
    int HandlesInUse() const;
    int RefsOf(u32 handle) const;
    // Share records: at most 'shareCapacity' in use.
    int shareCapacity = 16;
    std::vector<rvlport::FileShare> shares;
    int collections = 0;

    // Every call the port made, as "name(arguments)", in order.
    std::vector<std::string> calls;

    // Configurable answers.
    const char* registeredConfig = nullptr;
    bool symfileLoads = true;
    std::string imageFileName = "/kelvo/Data/Managed/Game.dll";
    std::vector<void*> references; // what load_reference answers, by index
    int imageStatus = 0;           // the image loader's status; 0: it loads
    rvlport::ImageRecord* lastImage = nullptr;
    std::vector<char> lastImageData;
    std::string lastConfigText;
    std::string lastSymbolName;
    std::vector<char> lastSymbolData;
    bool threadAbort = false;
    bool mainThread = false;
    bool rootDomain = false;
    void* delegate = nullptr;
    void* delegateThrows = nullptr;
    const char* className = "Exception";
    const char* message = "boom";
    const char* source = nullptr;
    const char* stackTrace = "  at Game.Update ()";
    int exitCode = -1;
    std::jmp_buf* throwTarget = nullptr; // where the throw routine jumps
    std::vector<std::pair<void*, void*>> roots, pushed;

private:
    struct Slot {
        int kind = 0;
        void* record = nullptr;
        int refs = 0;
    };
    std::vector<std::vector<Slot>> m_Blocks;
    rvlport::RuntimeInterface m_Table{};

    Slot* Find(u32 handle);
    const Slot* Find(u32 handle) const;
    u32 Place(u32 handle, int kind, void* record);
    friend struct FakeRuntimeCalls;
};

} // namespace porttest
