// The state carried from one run to the next: the reset code and the saved memory region.
//
// Layout (big-endian): "KSTATE01", reset code, region address, region size, exec path length,
// exec path bytes, region bytes.
#include "core/Core.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace sdk {
namespace {

CarriedState s_state;
const char kMagic[8] = {'K', 'S', 'T', 'A', 'T', 'E', '0', '1'};

u32 Get32(const u8* p) {
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) |
           (static_cast<u32>(p[2]) << 8) | p[3];
}
void Put32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

} // namespace

CarriedState& State() { return s_state; }

bool LoadStateFile(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f)
        return false; // no file: a cold start
    u8 head[24];
    const size_t got = fread(head, 1, sizeof(head), f);
    // An empty file, or one without the mark, is no state: a cold start (the host refuses to
    // overwrite the second kind).
    if (got < sizeof(kMagic) || memcmp(head, kMagic, sizeof(kMagic)) != 0) {
        fclose(f);
        return false;
    }
    bool ok = got == sizeof(head);
    u32 code = ok ? Get32(head + 8) : 0;
    u32 addr = ok ? Get32(head + 12) : 0;
    u32 size = ok ? Get32(head + 16) : 0;
    u32 pathLength = ok ? Get32(head + 20) : 0;
    if (ok && size) {
        // The region must lie inside MEM1, where the previous program had it.
        ok = addr >= OS_MEM1_BASE && size <= OS_MEM1_SIZE &&
             addr - OS_MEM1_BASE <= OS_MEM1_SIZE - size;
    }
    ok = ok && pathLength < 4096 && fseek(f, static_cast<long>(pathLength), SEEK_CUR) == 0;
    u8* data = nullptr;
    if (ok && size) {
        data = static_cast<u8*>(malloc(size));
        ok = data && fread(data, 1, size, f) == size;
    }
    fclose(f);
    if (!ok) {
        fprintf(stderr, "sdk: ignoring malformed state file %s\n", path);
        free(data);
        return false;
    }
    s_state.resetCode = code;
    if (size) {
        void* at = reinterpret_cast<void*>(static_cast<uintptr_t>(addr));
        memcpy(at, data, size);
        s_state.savedStart = at;
        s_state.savedEnd = static_cast<u8*>(at) + size;
    } else {
        s_state.savedStart = s_state.savedEnd = nullptr;
    }
    free(data);
    return true;
}

namespace {
int WriteState(const char* path, u32 resetCode, u32 addr, const void* region, u32 regionSize,
               const char* execPath);
}

bool WriteStateFile(const char* path, u32 resetCode, const void* region, u32 regionSize,
                    const char* execPath) {
    const int error = WriteState(path, resetCode,
                                 static_cast<u32>(reinterpret_cast<uintptr_t>(region)), region,
                                 regionSize, execPath);
    if (error)
        ReportOutputFailure("the state file '%s' could not be written: %s", path, strerror(error));
    return error == 0;
}

namespace {
// 0, or the errno of the failure.
int WriteState(const char* path, u32 resetCode, u32 addr, const void* region, u32 regionSize,
               const char* execPath) {
    // Write beside the target and rename, so a failed write never leaves half a state.
    char tmp[4200];
    snprintf(tmp, sizeof(tmp), "%s.tmp", path);
    FILE* f = fopen(tmp, "wb");
    if (!f)
        return errno ? errno : EIO;
    errno = 0;
    u32 pathLength = execPath ? static_cast<u32>(strlen(execPath)) : 0;
    u8 head[24];
    memcpy(head, kMagic, 8);
    Put32(head + 8, resetCode);
    Put32(head + 12, addr);
    Put32(head + 16, regionSize);
    Put32(head + 20, pathLength);
    bool ok = fwrite(head, 1, sizeof(head), f) == sizeof(head);
    ok = ok && fwrite(execPath ? execPath : "", 1, pathLength, f) == pathLength;
    ok = ok && (!regionSize || fwrite(region, 1, regionSize, f) == regionSize);
    int error = ok ? 0 : (errno ? errno : EIO);
    if (fclose(f) != 0 && ok) {
        ok = false;
        error = errno ? errno : EIO;
    }
    if (ok && rename(tmp, path) != 0) {
        ok = false;
        error = errno ? errno : EIO;
    }
    if (!ok)
        remove(tmp);
    return ok ? 0 : error;
}
} // namespace

} // namespace sdk

extern "C" int sdkctl_write_state_file(const char* path, u32 reset_code, u32 addr,
                                       const void* data, u32 size) {
    return sdk::WriteState(path, reset_code, addr, data, size, nullptr) ? 0 : 1;
}
