#include "scripting/MonoShim.h"

#include "scripting/RvlSupportFile.h"
#include "scripting/port/PreloadWalk.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/mono-debug.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_AssemblyPaths;
std::string s_CoreLibrary;
MonoDomain* s_RootDomain = nullptr;
bool s_PreloadHookInstalled = false;
MonoUnhandledExceptionHandler s_UnhandledHandler = nullptr;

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
    MonoImage* image = mono_image_open_from_data_full(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                      1, &status, 0);
    if (!image || status != MONO_IMAGE_OK)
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

// One entry of the image's reference table, loaded by name.
bool LoadReference(int index, void* context) {
    // The runtime fills the name in place; it points into the image's own strings, so the
    // record is plain storage here and nothing in it is freed.
    alignas(8) unsigned char storage[512] = {};
    MonoAssemblyName* name = reinterpret_cast<MonoAssemblyName*>(storage);
    mono_assembly_get_assemblyref(static_cast<MonoImage*>(context), index, name);
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    return mono_assembly_load(name, nullptr, &status) != nullptr;
}

void ForwardUnhandledException(MonoObject* exception, void* /*data*/) {
    if (s_UnhandledHandler)
        s_UnhandledHandler(exception);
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
    mono_install_unhandled_exception_hook(ForwardUnhandledException, nullptr);
}

void mono_thread_pop_appdomain_ref(void) {}

int mono_assembly_preload_references(MonoImage* image) {
    if (!image)
        return 0;
    int count = mono_image_get_table_rows(image, MONO_TABLE_ASSEMBLYREF);
    return rvlport::PreloadReferences(count, LoadReference, image) ? 1 : 0;
}

} // extern "C"

namespace kelvo_mono {

MonoDomain* JitInit(const char* rootDomainFile) {
    if (s_RootDomain)
        return s_RootDomain;
    if (s_CoreLibrary.empty() || !IsDiscFile(s_CoreLibrary))
        return nullptr;
    // A collection started from native code aborts under the host's default suspension.
    setenv("MONO_THREADS_SUSPEND", "preemptive", 1);
    // Symbols are read only when debugging is on before the runtime starts.
    mono_debug_init(MONO_DEBUG_FORMAT_MONO);
    s_RootDomain = mono_jit_init(rootDomainFile);
    return s_RootDomain;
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
