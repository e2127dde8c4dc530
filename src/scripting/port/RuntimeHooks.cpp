/*
 * Replaces parts of the script runtime with disc-based versions that call back into it through the
 * Runtime() table. Images, symbols and configuration texts are fetched into memory and handed with
 * a zeroed record to the runtime's own loader or parser, which finishes the job. A raised
 * exception is printed and then thrown, while an unhandled one goes to a single receiver: the
 * domain's delegate, the engine's handler or a plain print. The table has to be filled first,
 * because its entries are called without a check.
 */
#include "scripting/port/RuntimeHooks.h"

#include "core/PathNameUtility.h"
#include "platform/wii/WiiMemory.h"
#include "scripting/RvlSupportFile.h"
#include "scripting/port/GLibFile.h"
#include "scripting/port/PreloadWalk.h"
#include "scripting/port/Pthread.h"
#include "scripting/port/RuntimeFile.h"
#include "scripting/port/RuntimeInterface.h"

#include <sdk/os.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace rvlport {
namespace {

// Null until mono_set_unhandled_exception_handler sets it; an exception without a delegate is then
// printed.
MonoUnhandledExceptionHandler mono_unhandled_exception_handler;

// The parent directory of a '/'-separated path ("/" for "/kelvo" and for "/").
std::string Parent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Adds no second slash when a already ends in one: "/" and "lib" give "/lib", "/kelvo" and "lib"
// give "/kelvo/lib".
std::string Join(const std::string& a, const std::string& b) {
    return !a.empty() && a.back() == '/' ? a + b : a + "/" + b;
}

// Callback for PreloadReferences. A missing reference comes back as -1 and not as null, so both
// values must count as failure.
bool LoadReference(int index, void* image) {
    void* assembly = Runtime().load_reference(image, index);
    return assembly && assembly != kReferenceMissing;
}

void FreeText(char* text) {
    wii_g_free(text);
}

} // namespace

const char* rvl_support_get_application_directory() {
    return kApplicationFolder;
}

void mono_set_dirs(const char* library, const char* config) {
    static const std::string s_Library = Join(kApplicationFolder, "lib");
    static const std::string s_Config = Join(kApplicationFolder, "etc");
    Runtime().set_assembly_root(library ? library : s_Library.c_str());
    Runtime().set_config_dir(config ? config : s_Config.c_str());
}

void mono_set_rootdir() {
    // Going up twice from "/kelvo" stays at "/", so the directories become "/lib" and
    // "/lib/../etc".
    std::string root = Parent(Parent(rvl_support_get_application_directory()));
    std::string library = Join(root, "lib");
    std::string config = Join(Join(library, ".."), "etc");
    mono_set_dirs(library.c_str(), config.c_str());
}

// Text registered with the runtime wins over the executable's ".config" file; null when there is
// neither, or no memory for the result.
AppConfig* app_config_parse(const char* executable) {
    const char* text = Runtime().registered_config(executable);
    // Stays null for registered text, so that only text read from a file is released at the end.
    char* owned = nullptr;
    size_t length = 0;
    if (text) {
        length = std::strlen(text);
    } else {
        std::string name = std::string(executable) + ".config";
        if (!g_file_get_contents(name.c_str(), &owned, &length, nullptr))
            return nullptr;
        text = owned;
    }
    AppConfig* result = static_cast<AppConfig*>(wii_g_calloc(1, sizeof(AppConfig)));
    if (result)
        Runtime().parse_app_config(text, length, result);
    wii_g_free(owned);
    return result;
}

// The debugger lock is held throughout, so each path must run down to the unlock. Symbols come
// from a copy of rawContents when it is given, otherwise from the image's file name plus ".mdb".
SymbolFile* mono_debug_open_mono_symbols(void* image, const u8* rawContents, int size,
                                         bool inDebugger) {
    Runtime().debugger_lock();
    SymbolFile* symfile = static_cast<SymbolFile*>(wii_g_calloc(1, sizeof(SymbolFile)));
    if (symfile && rawContents) {
        u8* copy = static_cast<u8*>(wii_g_malloc(size > 0 ? static_cast<size_t>(size) : 0));
        if (copy && size > 0)
            std::memcpy(copy, rawContents, static_cast<size_t>(size));
        symfile->raw_contents = copy;
        symfile->raw_contents_size = copy ? size : 0;
        symfile->filename = g_strdup("LoadedFromMemory");
    } else if (symfile) {
        std::string name = std::string(Runtime().image_file_name(image)) + ".mdb";
        symfile->filename = g_strdup(name.c_str());
        DVDFileInfo file;
        if (rvl_support_open_fast_file(name.c_str(), &file)) {
            u32 length = rvl_support_get_length(&file);
            symfile->raw_contents = static_cast<const u8*>(
                mono_rvl_raw_buffer_load_malloc(&file, 0, static_cast<int>(length)));
            symfile->raw_contents_size = symfile->raw_contents ? static_cast<int>(length) : 0;
            rvl_support_close_file(&file);
        }
    }
    // A record that fails to load is closed and dropped, except under the debugger, which gets it
    // back even so.
    if (symfile && !Runtime().symfile_load(symfile, inDebugger) && !inDebugger) {
        Runtime().symfile_close(symfile);
        symfile = nullptr;
    }
    Runtime().debugger_unlock();
    return symfile;
}

void* ves_icall_System_Environment_GetOSVersionString() {
    // The top 4 bits become the major number and the lower 28 the minor: 0x10000021 gives "1.33".
    u32 type = OSGetConsoleType();
    char text[32];
    std::snprintf(text, sizeof(text), "%ld.%ld", static_cast<long>(type >> 28),
                  static_cast<long>(type & 0x0FFFFFFFu));
    return Runtime().new_string(text);
}

bool mono_assembly_preload_references(void* image) {
    return PreloadReferences(Runtime().assemblyref_count(image), LoadReference, image);
}

// Takes image memory, so decompressed data can be released by wii_g_free_image just like a plain
// image.
void* ArcAlloc(u32 size) {
    return wii_g_malloc_image(size);
}

void mono_rvl_read_compressed_file(DVDFileInfo* file, char** data, u32* length,
                                   void* (*allocate)(u32 size)) {
    rvl_support_uncompress_any_data(file, reinterpret_cast<void**>(data), length, allocate);
}

void* do_mono_image_open(const char* name, int* status, bool careAboutCli, bool refonly) {
    char compressedName[kImageNameMax];
    // A null name counts as having the full limit as its length and so fails the test below. The
    // longest accepted name is 251 characters: with ".zz" and the terminator it takes 255 of the
    // 256 bytes.
    size_t n = name ? std::strlen(name) : kImageNameMax;
    if (n + 4 >= sizeof(compressedName)) {
        *status = MONO_IMAGE_ERROR_ERRNO;
        return nullptr;
    }
    std::snprintf(compressedName, sizeof(compressedName), "%s.zz", name);
    DVDFileInfo file;
    // The ".zz" file is tried first and the plain name only when that does not open; file then
    // describes whichever one did.
    bool compressed = rvl_support_open_fast_file(compressedName, &file) != 0;
    if (!compressed && !rvl_support_open_fast_file(name, &file)) {
        *status = MONO_IMAGE_ERROR_ERRNO;
        return nullptr;
    }
    ImageRecord* image = static_cast<ImageRecord*>(wii_g_calloc(1, sizeof(ImageRecord)));
    bool read = false;
    if (image) {
        image->ref_count = 1;
        image->raw_data_len = rvl_support_get_length(&file);
        if (compressed) {
            // Without a decompressor nothing comes back, and an empty image is no image.
            image->raw_data = nullptr;
            mono_rvl_read_compressed_file(&file, &image->raw_data, &image->raw_data_len, ArcAlloc);
            read = image->raw_data != nullptr;
        } else {
            image->raw_data = static_cast<char*>(wii_g_malloc_image(image->raw_data_len));
            read = image->raw_data && mono_rvl_read_file(image->raw_data, &file, 0,
                                                         static_cast<int>(image->raw_data_len)) ==
                                          static_cast<int>(image->raw_data_len);
        }
    }
    rvl_support_close_file(&file);
    // The runtime has not seen the record yet, so data and record are freed here; once image_load
    // is called they are the loader's.
    if (!read) {
        if (image)
            wii_g_free_image(image->raw_data);
        wii_g_free(image);
        *status = MONO_IMAGE_ERROR_ERRNO;
        return nullptr;
    }
    image->name = Runtime().resolve_symlinks(name);
    image->ref_only = refonly ? 1 : 0;
    return Runtime().image_load(image, status, careAboutCli);
}

void mono_set_unhandled_exception_handler(MonoUnhandledExceptionHandler handler) {
    mono_unhandled_exception_handler = handler;
}

void mono_unhandled_exception(void* exception) {
    const RuntimeInterface& rt = Runtime();
    if (rt.is_thread_abort(exception))
        return;
    if (rt.on_main_thread())
        rt.set_exit_code(1);
    // Outside the root domain the delegate is not asked for, and the engine's handler or the print
    // takes the exception.
    void* delegate = rt.in_root_domain() ? rt.unhandled_delegate() : nullptr;
    if (delegate) {
        if (void* thrown = rt.invoke_unhandled_delegate(delegate, exception)) {
            char* message = rt.exception_message(thrown);
            std::printf("exception inside UnhandledException handler: %s\n",
                        message ? message : "");
            FreeText(message);
        }
    } else if (mono_unhandled_exception_handler) {
        mono_unhandled_exception_handler(exception);
    } else {
        rt.print_unhandled(exception);
    }
}

void mono_raise_exception(void* exception) {
    const RuntimeInterface& rt = Runtime();
    if (rt.is_thread_abort(exception))
        rt.set_thread_abort_exception(exception);
    char* className = rt.exception_class_name(exception);
    char* message = rt.exception_message(exception);
    char* source = rt.exception_source(exception);
    char* trace = rt.exception_stack_trace(exception);
    std::printf("(kelvo/wii): mono_raise_exception - class '%s', msg '%s', source '%s', "
                "stack-trace '%s'\n",
                className ? className : "unknown", message ? message : "unknown",
                source ? source : "unknown", trace ? trace : "unknown");
    std::fflush(stdout);
    // The texts are freed before the throw because throw_exception does not return.
    FreeText(className);
    FreeText(message);
    FreeText(source);
    FreeText(trace);
    rt.throw_exception(exception);
    // Reached only if the throw came back: the function is declared noreturn and must not run off
    // its end.
    FatalError("mono_raise_exception: the exception was not thrown\n");
}

} // namespace rvlport
