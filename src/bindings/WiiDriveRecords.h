#pragma once
// The native record of a KelvoEngine.WiiDVDFile: the open disc file's 60-byte file record first,
// then the script block the read in flight targets (pinned while the read runs, so that the
// block is not freed under the drive).
#include "core/Types.h"

#include <cstddef>

#include <sdk/dvd.h>

struct WiiDVDFileRecord {
    DVDFileInfo info;
    UInt32 pinnedAddress; // the read's destination while one is in flight, else 0
};
static_assert(offsetof(WiiDVDFileRecord, info) == 0, "the file record comes first");
