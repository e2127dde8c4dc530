#pragma once
// The one place where the engine's runtime calls meet the host's Mono build. The console's port
// of the runtime has a few entry points the host build lacks, and it reads assemblies from the
// disc where the host build reads the host's files: this shim supplies the missing names and
// makes the host runtime read the disc.
#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/image.h>
#include <mono/metadata/object.h>

#include <string>

typedef void (*MonoUnhandledExceptionHandler)(MonoObject* exception);

extern "C" {
// Exported by the host runtime but not declared in its headers.
void mono_set_defaults(int verboseLevel, unsigned int optimizations);
unsigned int mono_parse_default_optimizations(const char* options);
// Sets up the runtime's log once; the runtime's start calls it again, which keeps a handler
// installed before.
void mono_trace_init(void);

// The assembly search directories (a null-terminated list of disc folders): assemblies named
// by a reference are looked for there, the core library under the first one's "mono/4.5".
void mono_set_assembly_paths(const char** paths);
void mono_set_unhandled_exception_handler(MonoUnhandledExceptionHandler handler);
// Drops the calling thread's reference to a child domain; the player never leaves the root
// domain, so there is nothing to drop.
void mono_thread_pop_appdomain_ref(void);
// Loads the assemblies the image references in table order, stopping at the first that cannot
// be loaded; non-zero when all of them loaded. Only images opened through kelvo_mono::OpenImage
// have references to load (any other gives 0).
int mono_assembly_preload_references(MonoImage* image);
}

namespace kelvo_mono {
// mono_jit_init, once per process, with the thread suspension the engine needs and null
// references tested by the compiled code (so they raise NullReferenceException on any thread,
// under the emulator too; MONO_DEBUG options given outside are kept); null when the core
// library is not on the disc or damaged (the host runtime would end the process instead). The
// runtime's fatal messages and exceptions no managed code catches end the run through OSPanic
// with their text. The runtime's native helper library is the one next to the running program.
MonoDomain* JitInit(const char* rootDomainFile);
// "libmono-native.so.0" next to the running program when it is there, else "".
std::string NativeHelperNextToProgram();
// Maps the core library's native calls ("System.Native") to the helper library at this host
// path; an empty path maps nothing (the calls then throw).
void SetNativeHelper(const std::string& path);
// mono_image_open_from_data_full (the bytes copied) of an image whose assembly references were
// read and checked first; a damaged image is refused with MONO_IMAGE_IMAGE_INVALID.
MonoImage* OpenImage(const char* data, uint32_t size, MonoImageOpenStatus* status);
// mono_jit_exec of an assembly whose entry point loads with its signature; false, running
// nothing, for one whose entry point cannot be loaded (the runtime would end the process).
bool JitExec(MonoDomain* domain, MonoAssembly* assembly, int argc, char** argv);
// mono_domain_assembly_open of a disc path: null when the file is missing or no assembly.
MonoAssembly* DomainAssemblyOpen(MonoDomain* domain, const char* path);
// The disc path of the core library for the first assembly directory.
const char* CoreLibraryPath();
// Attaches the symbols in "<path>.mdb" on the disc, when there is such a file, to an image that
// is not loaded as an assembly yet (file names and lines in managed traces).
void OpenSymbolsFromDisc(MonoImage* image, const char* path);
} // namespace kelvo_mono
