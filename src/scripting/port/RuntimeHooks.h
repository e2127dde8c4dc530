#pragma once
// Single functions of the script runtime replaced for the console: where it finds its
// libraries and configuration, how it opens assembly images, debug symbols and application
// configuration files from the disc, the operating-system version, and how unhandled and raised
// exceptions reach the engine and the console.
#include <sdk/dvd.h>

namespace rvlport {

struct AppConfig;
struct SymbolFile;

// "/kelvo"; the default library and configuration directories are below it.
const char* rvl_support_get_application_directory();
void mono_set_dirs(const char* library, const char* config);
void mono_set_rootdir();

AppConfig* app_config_parse(const char* executable);
SymbolFile* mono_debug_open_mono_symbols(void* image, const u8* rawContents, int size,
                                         bool inDebugger);
void* ves_icall_System_Environment_GetOSVersionString();
// Loads every referenced assembly in table order; false at the first that does not load.
bool mono_assembly_preload_references(void* image);

// Image status: 0 loaded, 1 the file could not be read.
constexpr int MONO_IMAGE_OK = 0;
constexpr int MONO_IMAGE_ERROR_ERRNO = 1;
// Names longer than this (with ".zz") are refused.
constexpr int kImageNameMax = 256;
void* do_mono_image_open(const char* name, int* status, bool careAboutCli, bool refonly);
// The decompression hook of a compressed image; produces nothing in this player.
void mono_rvl_read_compressed_file(DVDFileInfo* file, char** data, u32* length,
                                   void* (*allocate)(u32 size));
void* ArcAlloc(u32 size);

typedef void (*MonoUnhandledExceptionHandler)(void* exception);
void mono_set_unhandled_exception_handler(MonoUnhandledExceptionHandler handler);
void mono_unhandled_exception(void* exception);
[[noreturn]] void mono_raise_exception(void* exception);

} // namespace rvlport
