#include "scripting/MonoShim.h"

#include "scripting/RvlSupportFile.h"
#include "scripting/port/PreloadWalk.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/mono-debug.h>
#include <mono/utils/mono-logger.h>

#include <sdk/os.h>

#include <asm/ldt.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> s_AssemblyPaths;
std::string s_CoreLibrary;
MonoDomain* s_RootDomain = nullptr;
bool s_PreloadHookInstalled = false;
MonoUnhandledExceptionHandler s_UnhandledHandler = nullptr;
// The assembly references of every image the engine opened, read and checked from its bytes
// before the runtime saw them. An image's address is taken anew when it is opened again.
std::map<MonoImage*, std::vector<rvlport::AssemblyReference>> s_References;

bool IsDiscFile(const std::string& path) {
    s32 entry = rvl_support_convert_path_to_entrynum(path.c_str());
    return entry >= 0 && !rvl_support_entrynum_is_dir(entry);
}

// Reads a whole disc file; false when it is missing or a read falls short.
bool ReadDiscFile(const std::string& path, std::vector<char>* out) {
    DVDFileInfo file;
    if (!rvl_support_open_fast_file(path.c_str(), &file))
        return false;
    u32 length = rvl_support_get_length(&file);
    out->resize(length);
    int got = length ? rvl_support_read_file(&file, out->data(), static_cast<int>(length), 0) : 0;
    rvl_support_close_file(&file);
    return got == static_cast<int>(length);
}

MonoAssembly* LoadDiscAssembly(const std::string& path) {
    std::vector<char> bytes;
    if (!ReadDiscFile(path, &bytes) || bytes.empty())
        return nullptr;
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoImage* image = kelvo_mono::OpenImage(bytes.data(), static_cast<uint32_t>(bytes.size()), &status);
    if (!image)
        return nullptr;
    kelvo_mono::OpenSymbolsFromDisc(image, path.c_str());
    MonoAssembly* assembly = mono_assembly_load_from_full(image, path.c_str(), &status, 0);
    // The assembly holds its own reference to the image.
    mono_image_close(image);
    return status == MONO_IMAGE_OK ? assembly : nullptr;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Every assembly the runtime loads by name comes from the disc.
MonoAssembly* PreloadFromDisc(MonoAssemblyName* name, char** /*hostPaths*/, void* /*data*/) {
    std::string simple = mono_assembly_name_get_name(name);
    if (simple.size() > 4 && (simple.compare(simple.size() - 4, 4, ".dll") == 0 ||
                              simple.compare(simple.size() - 4, 4, ".exe") == 0))
        simple.resize(simple.size() - 4);
    if (simple == "mscorlib")
        return s_CoreLibrary.empty() ? nullptr : LoadDiscAssembly(s_CoreLibrary);
    for (const std::string& folder : s_AssemblyPaths) {
        for (const char* extension : {".dll", ".exe"}) {
            std::string path = JoinPath(folder, simple + extension);
            if (IsDiscFile(path))
                return LoadDiscAssembly(path);
        }
    }
    return nullptr;
}

// One entry of the image's reference table, loaded by its name.
bool LoadReference(int index, void* context) {
    const auto& references = *static_cast<const std::vector<rvlport::AssemblyReference>*>(context);
    MonoAssemblyName* name =
        mono_assembly_name_new(rvlport::AssemblyDisplayName(references[static_cast<size_t>(index)]).c_str());
    if (!name)
        return false;
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    const bool loaded = mono_assembly_load(name, nullptr, &status) != nullptr;
    // The name's members, then the record itself.
    mono_assembly_name_free(name);
    mono_free(name);
    return loaded;
}

std::string WithoutTrailingSpace(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// The runtime's own log: fatal messages (failed assertions, errors) end the run on the
// console's panic path with the runtime's text instead of its crash report; the rest is
// printed as the runtime would.
void OnRuntimeLog(const char* /*domain*/, const char* /*level*/, const char* message, mono_bool fatal,
                  void* /*data*/) {
    const std::string text = WithoutTrailingSpace(message ? message : "");
    if (fatal)
        OSPanic("MonoShim", __LINE__, "%s", text.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
}

// An exception no managed code caught. The runtime cannot go on once this returns, so after the
// engine's handler has seen it the run ends on the panic path with the exception's text.
void ForwardUnhandledException(MonoObject* exception, void* /*data*/) {
    if (s_UnhandledHandler)
        s_UnhandledHandler(exception);
    std::string text = exception ? mono_class_get_name(mono_object_get_class(exception)) : "null";
    MonoObject* failure = nullptr;
    MonoString* described = exception ? mono_object_to_string(exception, &failure) : nullptr;
    if (described && !failure) {
        char* utf8 = mono_string_to_utf8(described);
        if (utf8)
            text = utf8;
        mono_free(utf8);
    }
    OSPanic("MonoShim", __LINE__, "Unhandled managed exception: %s", WithoutTrailingSpace(text).c_str());
}

// Adds one option to the runtime's debug options (MONO_DEBUG, read when the runtime starts),
// keeping any the environment already lists.
void AddRuntimeDebugOption(const char* option) {
    const char* given = std::getenv("MONO_DEBUG");
    std::string options = given ? given : "";
    size_t start = 0;
    while (start <= options.size()) {
        const size_t end = std::min(options.find(',', start), options.size());
        if (options.compare(start, end - start, option) == 0)
            return;
        start = end + 1;
    }
    if (!options.empty())
        options += ',';
    options += option;
    setenv("MONO_DEBUG", options.c_str(), 1);
}

// ---- Thread-local storage across signal returns under the user-mode emulator ----------------
//
// A thread reaches its thread-local storage through the descriptor its %gs selector names. The
// host kernel keeps those descriptors per thread; qemu's user-mode emulator keeps one table for
// all threads, so the entry every thread's selector names holds the base of the thread that set
// it last (the newest thread). A thread keeps its own base while it runs, but the emulator's
// return from a signal handler reloads the segment from the table: the runtime's handlers (a
// managed stack overflow, the collector's suspension) then went on with another thread's
// storage. Under the emulator every handler installed once the runtime has started is wrapped
// so that, as it returns, the entry holds the returning thread's own base again.

struct sigaction s_RuntimeHandlers[NSIG];

unsigned ThreadStorageEntry() {
    unsigned short selector = 0;
    asm volatile("movw %%gs, %0" : "=r"(selector));
    return selector >> 3;
}

// The thread's own storage: its thread control block starts with a pointer to itself.
uintptr_t ThreadStorageBase() {
    uintptr_t self = 0;
    asm volatile("movl %%gs:0, %0" : "=r"(self));
    return self;
}

// The descriptor of the calling thread's storage entry; false when it cannot be read.
bool ReadThreadStorageDescriptor(user_desc* descriptor) {
    std::memset(descriptor, 0, sizeof(*descriptor));
    descriptor->entry_number = ThreadStorageEntry();
    return syscall(SYS_get_thread_area, descriptor) == 0;
}

void* ProbeThread(void*) { return nullptr; }

// True when the entry the calling thread's storage comes from is shared with other threads: a
// thread started just now has made it hold that thread's base.
bool ThreadStorageTableIsShared() {
    pthread_t probe;
    if (pthread_create(&probe, nullptr, ProbeThread, nullptr) != 0)
        return false;
    pthread_join(probe, nullptr);
    user_desc descriptor;
    return ReadThreadStorageDescriptor(&descriptor) && descriptor.base_addr != ThreadStorageBase();
}

void ReclaimThreadStorageEntry() {
    const int saved = errno;
    user_desc descriptor;
    if (ReadThreadStorageDescriptor(&descriptor) && descriptor.base_addr != ThreadStorageBase()) {
        descriptor.base_addr = ThreadStorageBase();
        syscall(SYS_set_thread_area, &descriptor);
    }
    errno = saved;
}

void ForwardRuntimeSignal(int signal, siginfo_t* info, void* context) {
    const struct sigaction& handler = s_RuntimeHandlers[signal];
    if (handler.sa_flags & SA_SIGINFO)
        handler.sa_sigaction(signal, info, context);
    else
        handler.sa_handler(signal);
    ReclaimThreadStorageEntry();
}

void WrapRuntimeSignalHandlers() {
    if (!ThreadStorageTableIsShared())
        return;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_DFL ||
            current.sa_handler == SIG_IGN)
            continue;
        s_RuntimeHandlers[signal] = current;
        struct sigaction wrapped = current;
        wrapped.sa_flags |= SA_SIGINFO;
        wrapped.sa_sigaction = ForwardRuntimeSignal;
        sigaction(signal, &wrapped, nullptr);
    }
}

} // namespace

extern "C" {

void mono_set_assembly_paths(const char** paths) {
    s_AssemblyPaths.clear();
    for (const char** p = paths; p && *p; ++p)
        s_AssemblyPaths.push_back(*p);
    s_CoreLibrary = s_AssemblyPaths.empty() ? std::string()
                                            : JoinPath(s_AssemblyPaths[0], "mono/4.5/mscorlib.dll");
    if (!s_PreloadHookInstalled) {
        mono_install_assembly_preload_hook(PreloadFromDisc, nullptr);
        s_PreloadHookInstalled = true;
    }
}

void mono_set_unhandled_exception_handler(MonoUnhandledExceptionHandler handler) {
    s_UnhandledHandler = handler;
}

void mono_thread_pop_appdomain_ref(void) {}

int mono_assembly_preload_references(MonoImage* image) {
    // Only an image the engine opened has references that were checked.
    auto found = s_References.find(image);
    if (found == s_References.end())
        return 0;
    return rvlport::PreloadReferences(static_cast<int>(found->second.size()), LoadReference, &found->second) ? 1
                                                                                                          : 0;
}

} // extern "C"

namespace kelvo_mono {

MonoDomain* JitInit(const char* rootDomainFile) {
    if (s_RootDomain)
        return s_RootDomain;
    if (s_CoreLibrary.empty() || !IsDiscFile(s_CoreLibrary))
        return nullptr;
    // A damaged core library would end the process inside the runtime's start.
    std::vector<char> core;
    std::vector<rvlport::AssemblyReference> references;
    if (!ReadDiscFile(s_CoreLibrary, &core) || !rvlport::ReadAssemblyReferences(core.data(), core.size(), &references))
        return nullptr;
    // A collection started from native code aborts under the host's default suspension.
    setenv("MONO_THREADS_SUSPEND", "preemptive", 1);
    // One marker: the collector's parallel marking takes tens of kilobytes of the collecting
    // thread's stack, and a collection may start while a script's stack overflow is handled, in
    // the little stack the overflow left, where it ended the process.
    setenv("GC_MARKERS", "1", 1);
    // Compiled code tests references for null itself instead of letting the access fault. The
    // runtime turns a fault into NullReferenceException by returning from its signal handler into
    // code that raises it; under the host's user-mode emulator that return reloads the thread's
    // thread-local storage from a descriptor all threads share, which holds the newest thread's,
    // so the runtime found another thread's state and ended the process instead.
    AddRuntimeDebugOption("explicit-null-checks");
    // The runtime's messages go through the engine from the start, so a failed assertion while
    // it starts ends on the console's path too.
    mono_trace_init();
    mono_trace_set_log_handler(OnRuntimeLog, nullptr);
    // Symbols are read only when debugging is on before the runtime starts.
    mono_debug_init(MONO_DEBUG_FORMAT_MONO);
    s_RootDomain = mono_jit_init(rootDomainFile);
    if (!s_RootDomain)
        return nullptr;
    // A script's stack overflow reaches the code that raises it by a return from a handler.
    WrapRuntimeSignalHandlers();
    mono_install_unhandled_exception_hook(ForwardUnhandledException, nullptr);
    SetNativeHelper(NativeHelperNextToProgram());
    return s_RootDomain;
}

std::string NativeHelperNextToProgram() {
    char program[4096];
    const ssize_t n = readlink("/proc/self/exe", program, sizeof(program) - 1);
    if (n <= 0)
        return std::string();
    std::string folder(program, static_cast<size_t>(n));
    const size_t slash = folder.find_last_of('/');
    folder.resize(slash == std::string::npos ? 0 : slash);
    const std::string path = folder + "/libmono-native.so.0";
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

void SetNativeHelper(const std::string& path) {
    if (!path.empty())
        mono_dllmap_insert(nullptr, "System.Native", nullptr, path.c_str(), nullptr);
}

MonoImage* OpenImage(const char* data, uint32_t size, MonoImageOpenStatus* status) {
    std::vector<rvlport::AssemblyReference> references;
    if (!rvlport::ReadAssemblyReferences(data, size, &references)) {
        *status = MONO_IMAGE_IMAGE_INVALID;
        return nullptr;
    }
    MonoImage* image = mono_image_open_from_data_full(const_cast<char*>(data), size, 1, status, 0);
    if (!image || *status != MONO_IMAGE_OK)
        return nullptr;
    s_References[image] = std::move(references);
    return image;
}

bool JitExec(MonoDomain* domain, MonoAssembly* assembly, int argc, char** argv) {
    // The runtime ends the process when the entry point or its signature cannot be loaded.
    MonoImage* image = mono_assembly_get_image(assembly);
    const uint32_t entry = mono_image_get_entry_point(image);
    MonoMethod* method = entry ? mono_get_method(image, entry, nullptr) : nullptr;
    if (entry && (!method || !mono_method_signature(method)))
        return false;
    mono_jit_exec(domain, assembly, argc, argv);
    return true;
}

MonoAssembly* DomainAssemblyOpen(MonoDomain* /*domain*/, const char* path) {
    if (!path || !IsDiscFile(path))
        return nullptr;
    return LoadDiscAssembly(path);
}

const char* CoreLibraryPath() { return s_CoreLibrary.c_str(); }

void OpenSymbolsFromDisc(MonoImage* image, const char* path) {
    if (!image || !path)
        return;
    std::vector<char> symbols;
    const std::string symbolPath = std::string(path) + ".mdb";
    if (!IsDiscFile(symbolPath) || !ReadDiscFile(symbolPath, &symbols) || symbols.empty())
        return;
    // The runtime keeps the bytes it is given.
    mono_byte* copy = static_cast<mono_byte*>(std::malloc(symbols.size()));
    if (!copy)
        return;
    std::memcpy(copy, symbols.data(), symbols.size());
    mono_debug_open_image_from_memory(image, copy, static_cast<int>(symbols.size()));
}

} // namespace kelvo_mono
