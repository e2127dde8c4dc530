/*
 * Plays the script runtime for the port tests. The static functions of FakeRuntimeCalls fill a
 * table that the port layer calls through; each works on the current FakeRuntime, whose fields a
 * test sets to choose the answers and reads to see what was called. The constructor installs the
 * table and the destructor removes it, so port code that needs the runtime has to run within the
 * object's lifetime. Handles are reference-counted slots in blocks that are allocated on first
 * use.
 */
#include "FakeRuntime.h"

#include "platform/wii/WiiMemory.h"

#include <cstring>

namespace porttest {
namespace {
// The table holds plain functions without a context argument, so they find their object here. Null
// while no FakeRuntime exists, and there is room for only one at a time.
FakeRuntime* s_current;

// The copy comes from wii_g_malloc and belongs to the caller. A null text stays null, so a test
// can leave a text field unset.
char* Copy(const char* text) {
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(wii_g_malloc(n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

std::string Ptr(const void* p) {
    char text[24];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}
} // namespace

struct FakeRuntimeCalls {
    static FakeRuntime& F() { return *s_current; }

    // Takes the lowest free handle from kFdReserve up; the numbers below are left to HandleNewFd.
    // A missing slot counts as free because Place allocates its block. Freed handles are therefore
    // reused early.
    static u32 HandleNew(int kind, void* record) {
        FakeRuntime& f = F();
        if (f.refuseHandles)
            return rvlport::kInvalidHandle;
        for (u32 h = FakeRuntime::kFdReserve; h < FakeRuntime::kBlocks * FakeRuntime::kBlockSize;
             ++h) {
            FakeRuntime::Slot* s = f.Find(h);
            if (!s || s->refs == 0)
                return f.Place(h, kind, record);
        }
        return rvlport::kInvalidHandle;
    }
    // Here the caller picks the number, which must lie below kFdReserve and not be in use.
    static u32 HandleNewFd(u32 fd, int kind, void* record) {
        FakeRuntime& f = F();
        FakeRuntime::Slot* s = f.Find(fd);
        if (f.refuseHandles || fd >= FakeRuntime::kFdReserve || (s && s->refs))
            return rvlport::kInvalidHandle;
        return f.Place(fd, kind, record);
    }
    // Tells whether the handle's block exists, not whether the handle is in use: one placed handle
    // makes this true for its whole block.
    static bool SlotAllocated(u32 handle) {
        return handle < 0x400000 && !F().m_Blocks[handle / FakeRuntime::kBlockSize].empty();
    }
    // Takes no reference. On failure the two outputs are left as they were.
    static bool Lookup(u32 handle, int* kind, void** record) {
        FakeRuntime::Slot* s = F().Find(handle);
        if (!s || !s->refs)
            return false;
        *kind = s->kind;
        *record = s->record;
        return true;
    }
    static void Ref(u32 handle) {
        if (FakeRuntime::Slot* s = F().Find(handle))
            ++s->refs;
    }
    // Hands back the record only when the last reference goes, which tells the caller to destroy
    // it: with 2 references the first call returns null, the second the record. The zero test
    // comes before the decrement, so a free slot never drops below 0.
    static void* Unref(u32 handle) {
        FakeRuntime::Slot* s = F().Find(handle);
        if (!s || !s->refs || --s->refs)
            return nullptr;
        void* record = s->record;
        *s = FakeRuntime::Slot();
        return record;
    }
    // Returns true for a file that is already shared, with one more handle reference and the modes
    // it was opened with. False means a new entry, or a full table if |share| is null.
    static bool ShareGet(u32 device, u32 inode, u32 sharemode, u32 access, u32* oldSharemode,
                         u32* oldAccess, rvlport::FileShare** share) {
        FakeRuntime& f = F();
        for (rvlport::FileShare& s : f.shares)
            if (s.handle_refs && s.device == device && s.inode == inode) {
                ++s.handle_refs;
                *oldSharemode = s.sharemode;
                *oldAccess = s.access;
                *share = &s;
                return true;
            }
        // shareCapacity may be lowered to play a full table, but must not exceed the size of
        // |shares|.
        for (int i = 0; i < f.shareCapacity; ++i)
            if (!f.shares[size_t(i)].handle_refs) {
                f.shares[size_t(i)] = {device, inode, 1, sharemode, access, 1, 0};
                *share = &f.shares[size_t(i)];
                return false;
            }
        *share = nullptr;
        return false;
    }
    static void Collect() { ++F().collections; }

    static void SetRoot(const char* d) {
        F().calls.push_back(std::string("assembly_root(") + d + ")");
    }
    static void SetConfig(const char* d) {
        F().calls.push_back(std::string("config_dir(") + d + ")");
    }
    static const char* Registered(const char* name) {
        F().calls.push_back(std::string("registered_config(") + name + ")");
        return F().registeredConfig;
    }
    // Nothing is parsed: the text is kept for the test and one configuration is reported.
    static void Parse(const char* text, size_t length, rvlport::AppConfig* result) {
        F().lastConfigText.assign(text, length);
        result->configuration_count = 1;
    }
    static void DebuggerLock() { F().calls.push_back("debugger_lock"); }
    static void DebuggerUnlock() { F().calls.push_back("debugger_unlock"); }
    static const char* ImageFileName(void*) { return F().imageFileName.c_str(); }
    static bool SymfileLoad(rvlport::SymbolFile* file, bool inDebugger) {
        FakeRuntime& f = F();
        f.lastSymbolName = file->filename ? file->filename : "";
        // Copied because SymfileClose frees the contents. Null contents give an empty range
        // whatever size is recorded.
        f.lastSymbolData.assign(reinterpret_cast<const char*>(file->raw_contents),
                                reinterpret_cast<const char*>(file->raw_contents) +
                                    (file->raw_contents ? file->raw_contents_size : 0));
        f.calls.push_back(std::string("symfile_load(") + (inDebugger ? "debugger" : "") + ")");
        return f.symfileLoads;
    }
    // Frees the record with its name and contents, so all three must come from the wii_g
    // allocator. The record goes last, as the other two are read from it.
    static void SymfileClose(rvlport::SymbolFile* file) {
        F().calls.push_back("symfile_close");
        wii_g_free(const_cast<u8*>(file->raw_contents));
        wii_g_free(file->filename);
        wii_g_free(file);
    }
    static void* NewString(const char* text) {
        F().calls.push_back(std::string("new_string(") + text + ")");
        return Copy(text);
    }
    static int RefCount(void*) { return static_cast<int>(F().references.size()); }
    static void* LoadReference(void*, int index) {
        F().calls.push_back("load_reference(" + std::to_string(index) + ")");
        return F().references[size_t(index)];
    }
    static char* Resolve(const char* name) { return Copy(name); }
    // The image bytes and pointer are recorded on failure too. A nonzero imageStatus makes the
    // load return null; otherwise the caller gets its own image back.
    static void* ImageLoad(rvlport::ImageRecord* image, int* status, bool care) {
        FakeRuntime& f = F();
        f.calls.push_back(std::string("image_load(") + image->name + (care ? ", care" : "") +
                          (image->ref_only ? ", refonly" : "") + ")");
        f.lastImageData.assign(image->raw_data, image->raw_data + image->raw_data_len);
        f.lastImage = image;
        *status = f.imageStatus;
        return f.imageStatus ? nullptr : image;
    }
    static bool IsAbort(void*) { return F().threadAbort; }
    static bool OnMain() { return F().mainThread; }
    static void SetExitCode(int code) { F().exitCode = code; }
    static bool InRoot() { return F().rootDomain; }
    static void* Delegate() { return F().delegate; }
    static void* Invoke(void* delegate, void* exception) {
        F().calls.push_back("invoke(" + Ptr(delegate) + ", " + Ptr(exception) + ")");
        return F().delegateThrows;
    }
    static void Print(void* exception) {
        F().calls.push_back("print_unhandled(" + Ptr(exception) + ")");
    }
    static void SetAbort(void* exception) {
        F().calls.push_back("set_thread_abort_exception(" + Ptr(exception) + ")");
    }
    static char* ClassName(void*) { return Copy(F().className); }
    static char* Message(void*) { return Copy(F().message); }
    static char* Source(void*) { return Copy(F().source); }
    static char* Trace(void*) { return Copy(F().stackTrace); }
    // With a throwTarget set, control leaves through longjmp and never returns to the caller, as
    // with a real throw. The log entry is complete by then, since a jump runs no destructors.
    // Without a target the call just returns.
    static void Throw(void* exception) {
        F().calls.push_back("throw(" + Ptr(exception) + ")");
        if (F().throwTarget)
            std::longjmp(*F().throwTarget, 1);
    }
    static void AddRoots(void* low, void* high) { F().roots.push_back({low, high}); }
    static void Push(void* low, void* high) { F().pushed.push_back({low, high}); }
};

FakeRuntime::FakeRuntime() : shares(64), m_Blocks(kBlocks) {
    using C = FakeRuntimeCalls;
    // Filled by position, so the order must match the table's members. Neighbours with the same
    // signature, such as SetRoot and SetConfig, would be swapped without a compile error.
    m_Table = {
        C::HandleNew,   C::HandleNewFd,  C::SlotAllocated, C::Lookup,         C::Ref,
        C::Unref,       C::ShareGet,     C::Collect,       C::SetRoot,        C::SetConfig,
        C::Registered,  C::Parse,        C::DebuggerLock,  C::DebuggerUnlock, C::ImageFileName,
        C::SymfileLoad, C::SymfileClose, C::NewString,     C::RefCount,       C::LoadReference,
        C::Resolve,     C::ImageLoad,    C::IsAbort,       C::OnMain,         C::SetExitCode,
        C::InRoot,      C::Delegate,     C::Invoke,        C::Print,          C::SetAbort,
        C::ClassName,   C::Message,      C::Source,        C::Trace,          C::Throw,
        C::AddRoots,    C::Push};
    // Set before the table is installed, so that a call through it finds an object; the destructor
    // undoes the two steps in reverse.
    s_current = this;
    rvlport::SetRuntimeInterface(&m_Table);
}

FakeRuntime::~FakeRuntime() {
    rvlport::SetRuntimeInterface(nullptr);
    s_current = nullptr;
}

FakeRuntime& FakeRuntime::Current() {
    return *s_current;
}

// Null for a handle out of range or in a block not yet allocated. A free slot is still returned,
// so callers must look at its refs.
FakeRuntime::Slot* FakeRuntime::Find(u32 handle) {
    if (handle >= kBlocks * kBlockSize || m_Blocks[handle / kBlockSize].empty())
        return nullptr;
    return &m_Blocks[handle / kBlockSize][handle % kBlockSize];
}

const FakeRuntime::Slot* FakeRuntime::Find(u32 handle) const {
    return const_cast<FakeRuntime*>(this)->Find(handle);
}

// Checks neither range nor use, which is up to the callers. The new slot starts with one
// reference. A block is sized only once, so pointers to its slots stay valid.
u32 FakeRuntime::Place(u32 handle, int kind, void* record) {
    std::vector<Slot>& block = m_Blocks[handle / kBlockSize];
    if (block.empty())
        block.resize(kBlockSize);
    block[handle % kBlockSize] = {kind, record, 1};
    return handle;
}

int FakeRuntime::HandlesInUse() const {
    int n = 0;
    for (const std::vector<Slot>& block : m_Blocks)
        for (const Slot& s : block)
            n += s.refs > 0;
    return n;
}

// 0 both for a freed handle and for one that was never placed.
int FakeRuntime::RefsOf(u32 handle) const {
    const Slot* s = Find(handle);
    return s ? s->refs : 0;
}

} // namespace porttest
