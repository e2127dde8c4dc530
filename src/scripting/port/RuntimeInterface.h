#pragma once
// The script runtime's own internals that the console port calls: its handle and share tables,
// image and symbol loaders, configuration parser, exception machinery, managed strings and the
// collector's root registration. The host's runtime does not expose them (nor does it call the
// port), so they are reached through this one table: the player leaves it empty, tests fill it.
#include <sdk/types.h>

#include <cstddef>

namespace rvlport {

constexpr u32 kInvalidHandle = 0xFFFFFFFFu;

// The runtime's record of one shared file (keyed by device and inode; on the disc the inode
// is the entry number).
struct FileShare {
    u32 device;
    u32 inode;
    u32 opened_by_pid;
    u32 sharemode;
    u32 access;
    u32 handle_refs;
    u32 timestamp;
};

// The runtime's image record as the port fills it before the runtime's loader takes over.
struct ImageRecord {
    int ref_count;
    char* raw_data;
    u32 raw_data_len;
    char* name;
    int ref_only;
};

// The runtime's symbol-file record as the port fills it before the runtime's reader takes over.
struct SymbolFile {
    const u8* raw_contents;
    int raw_contents_size;
    char* filename;
};

// The runtime's application-configuration result.
struct AppConfig {
    void* supported_runtimes;
    char* required_runtime;
    int configuration_count;
    int startup_count;
};

// Returned by load_reference for a reference the runtime marks as missing.
inline void* const kReferenceMissing = reinterpret_cast<void*>(-1);

struct RuntimeInterface {
    // ---- Handle table: blocks of 4096 handles, numbers below 0x400000, reference counts ----
    // A new handle of that kind holding the record (at a number above the ones kept for file
    // descriptors), or kInvalidHandle.
    u32 (*handle_new)(int kind, void* record);
    // The handle for a file descriptor (the standard handles 0, 1, 2), or kInvalidHandle.
    u32 (*handle_new_fd)(u32 fd, int kind, void* record);
    // Whether the block of the handle table holding this number is allocated.
    bool (*handle_slot_allocated)(u32 handle);
    // Kind and record of a handle in use; false for a free one.
    bool (*handle_lookup)(u32 handle, int* kind, void** record);
    void (*handle_ref)(u32 handle);
    // Drops a reference; when it was the last the handle is free and its record is returned.
    void* (*handle_unref)(u32 handle);
    // The share record of a file, made with these modes when there is none (false then): true
    // and the recorded modes when one exists. Either way the record gains a reference; *share
    // is null when the table is full.
    bool (*share_get)(u32 device, u32 inode, u32 sharemode, u32 access, u32* old_sharemode,
                      u32* old_access, FileShare** share);
    // Frees the handles no longer in use.
    void (*handle_collect)();

    // ---- Directories, configuration, symbols ----
    void (*set_assembly_root)(const char* directory);
    void (*set_config_dir)(const char* directory);
    // The configuration text registered for an assembly file, or null.
    const char* (*registered_config)(const char* name);
    void (*parse_app_config)(const char* text, size_t length, AppConfig* result);
    void (*debugger_lock)();
    void (*debugger_unlock)();
    const char* (*image_file_name)(void* image);
    bool (*symfile_load)(SymbolFile* file, bool in_debugger);
    void (*symfile_close)(SymbolFile* file);
    // A managed string of UTF-8 text.
    void* (*new_string)(const char* text);

    // ---- Assemblies and images ----
    int (*assemblyref_count)(void* image);
    // The assembly a reference names, null, or kReferenceMissing.
    void* (*load_reference)(void* image, int index);
    // A copy of the name with symbolic links resolved (runtime memory).
    char* (*resolve_symlinks)(const char* name);
    // The runtime's image loader: the image, or null with *status set.
    void* (*image_load)(ImageRecord* image, int* status, bool care_about_cli);

    // ---- Exceptions (strings in runtime memory, null when missing) ----
    bool (*is_thread_abort)(void* exception);
    bool (*on_main_thread)();
    void (*set_exit_code)(int code);
    bool (*in_root_domain)();
    // The application domain's unhandled-exception delegate, or null.
    void* (*unhandled_delegate)();
    // Invokes it with the domain and new event arguments; the exception it threw, or null.
    void* (*invoke_unhandled_delegate)(void* delegate, void* exception);
    void (*print_unhandled)(void* exception);
    void (*set_thread_abort_exception)(void* exception);
    char* (*exception_class_name)(void* exception);
    char* (*exception_message)(void* exception);
    char* (*exception_source)(void* exception);
    char* (*exception_stack_trace)(void* exception);
    // The runtime's throw routine; does not return.
    void (*throw_exception)(void* exception);

    // ---- Collector ----
    void (*add_roots)(void* low, void* high);
    void (*push_range)(void* low, void* high);
};

// The table in force (all null until set); the port checks nothing, so a caller that reaches a
// null entry has broken this contract.
const RuntimeInterface& Runtime();
void SetRuntimeInterface(const RuntimeInterface* table);

} // namespace rvlport
