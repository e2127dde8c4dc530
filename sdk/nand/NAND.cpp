// The flash stand-in: a host folder as the flash root, operations that complete on the event
// scheduler, open files, status records kept beside the files, a space model and the host's
// controls (latency, space limits, injected failures).
#include "core/Core.h"
#include "nand/NANDInternal.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(NANDBanner) == NAND_BANNER_SIZE, "banner layout");
static_assert(offsetof(NANDBanner, iconSpeed) == 8, "banner layout");
static_assert(offsetof(NANDBanner, title) == 0x20, "banner layout");
static_assert(offsetof(NANDBanner, subtitle) == 0x60, "banner layout");
static_assert(offsetof(NANDBanner, bannerImage) == 0xA0, "banner layout");
static_assert(offsetof(NANDBanner, iconImage) == 0x60A0, "banner layout");
static_assert(sizeof(NANDStatus) == 8, "status layout");

namespace sdk {
namespace nand {
using sdk::InterruptsOff;
namespace {

struct OpenFile {
    NANDFileInfo* owner; // null: the slot is free
    int fd;
    std::string path;
    u32 position;
    u8 mode;
};

struct Failure {
    s32 op;
    s32 result;
    s32 when;
    bool say = false; // the input file's: said on a host line when it acts
};

struct Space {
    u32 flashBlocks = SDK_NAND_DEFAULT_FLASH_BLOCKS;
    u32 flashInodes = SDK_NAND_DEFAULT_FLASH_INODES;
    u32 homeBlocks = SDK_NAND_DEFAULT_HOME_BLOCKS;
    u32 homeInodes = SDK_NAND_DEFAULT_HOME_INODES;
};

struct Usage {
    u32 blocks = 0;
    u32 inodes = 0;
};

std::string s_root;     // host folder; empty until taken
std::string s_setRoot;  // set by the host control; empty: the configuration's
bool s_rootTaken;
std::string s_home = SDK_NAND_DEFAULT_HOME;
std::string s_current = SDK_NAND_DEFAULT_HOME;
s64 s_latency;
Space s_space;
std::vector<Failure> s_failures;
std::vector<NANDCommandBlock*> s_inFlight;
OpenFile s_files[SDK_NAND_MAX_OPEN_FILES];

const NANDStatus kRootStatus = {0, 0, 0, NAND_PERM_OWNER_MASK | NAND_PERM_OTHER_READ};
const NANDStatus kDefaultStatus = {SDK_NAND_OWNER_ID, SDK_NAND_GROUP_ID, 0, SDK_NAND_DEFAULT_PERM};

void CompleteEvent(void* arg);

// ---- What the host says ----

// The input file's words for the operations and results.
const char* OpName(s32 op) {
    static const char* const kNames[SDK_NAND_OP_COUNT] = {
        "operation", "create",  "create-dir", "delete",      "move",           "change-dir",
        "open",      "close",   "read",       "write",       "seek",           "tell",
        "get-length", "read-dir", "free-blocks", "check",    "available-area", "home-usage",
        "tmp-usage", "get-type", "get-status", "set-status"};
    return op >= 0 && op < SDK_NAND_OP_COUNT ? kNames[op] : "operation";
}

const char* ResultName(s32 result) {
    switch (result) {
    case NAND_RESULT_ACCESS: return "access";
    case NAND_RESULT_ALLOC_FAILED: return "alloc-failed";
    case NAND_RESULT_BUSY: return "busy";
    case NAND_RESULT_CORRUPT: return "corrupt";
    case NAND_RESULT_ECC_CRIT: return "ecc-crit";
    case NAND_RESULT_EXISTS: return "exists";
    case NAND_RESULT_INVALID: return "invalid";
    case NAND_RESULT_MAXBLOCKS: return "maxblocks";
    case NAND_RESULT_MAXFD: return "maxfd";
    case NAND_RESULT_MAXFILES: return "maxfiles";
    case NAND_RESULT_NOEXISTS: return "noexists";
    case NAND_RESULT_NOTEMPTY: return "notempty";
    case NAND_RESULT_OPENFD: return "openfd";
    case NAND_RESULT_AUTHENTICATION: return "authentication";
    case NAND_RESULT_MAXDEPTH: return "maxdepth";
    case NAND_RESULT_UNKNOWN: return "unknown";
    case NAND_RESULT_FATAL_ERROR: return "fatal-error";
    default: return "a result of its own";
    }
}

// A host call on the flash folder failed (errno says why). The game sees only
// NAND_RESULT_FATAL_ERROR, so the host names the file and the host's reason, once for each.
s32 HostFailed(const char* doing, const std::string& host) {
    const int error = errno ? errno : EIO;
    static std::set<std::string> s_said;
    const std::string line = std::string("NAND: error: ") + doing + " " + host +
                             " in the flash folder failed: " + strerror(error) +
                             "; the game's operation answers -128 (fatal-error)\n";
    if (s_said.insert(line).second)
        OSReport("%s", line.c_str());
    errno = error;
    return NAND_RESULT_FATAL_ERROR;
}

// ---- Host folder ----

bool MakeHostDirs(const std::string& root, const std::string& consoleDir) {
    std::string host = root;
    size_t at = 1;
    while (at <= consoleDir.size()) {
        size_t slash = consoleDir.find('/', at);
        if (slash == std::string::npos)
            slash = consoleDir.size();
        host += '/';
        host.append(consoleDir, at, slash - at);
        struct stat st;
        if (lstat(host.c_str(), &st) != 0) {
            if (mkdir(host.c_str(), 0755) != 0)
                return false;
        } else if (!S_ISDIR(st.st_mode)) {
            return false;
        }
        at = slash + 1;
    }
    return true;
}

// Takes the root folder on first use and makes the home and temporary directories in it.
bool EnsureRoot() {
    if (s_rootTaken)
        return !s_root.empty();
    s_rootTaken = true;
    std::string root = s_setRoot;
    if (root.empty() && Config().nand_root)
        root = Config().nand_root;
    if (root.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvo-nand-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (!mkdtemp(buffer.data())) {
            OSReport("NAND: error: no flash folder given and none could be made\n");
            return false;
        }
        root = buffer.data();
        OSReport("NAND: no flash folder given; save data goes to %s for this run\n", root.c_str());
    }
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !MakeHostDirs(root, s_home) ||
        !MakeHostDirs(root, SDK_NAND_TMP_DIR)) {
        OSReport("NAND: error: the flash folder %s cannot be used\n", root.c_str());
        return false;
    }
    s_root = root;
    return true;
}

// The host path of a normal console path; false when a link stands in the way.
bool HostPath(const std::string& path, std::string* out) {
    char buffer[4096];
    if (!ResolvePath(s_root.c_str(), path.c_str(), buffer, sizeof(buffer)))
        return false;
    *out = buffer;
    return true;
}

// NAND_TYPE_* of a console path, NAND_TYPE_NONE when it names nothing the console can see.
u8 TypeOf(const std::string& path) {
    std::string host;
    if (!HostPath(path, &host))
        return NAND_TYPE_NONE;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0)
        return NAND_TYPE_NONE;
    if (S_ISDIR(st.st_mode))
        return NAND_TYPE_DIR;
    if (S_ISREG(st.st_mode))
        return NAND_TYPE_FILE;
    return NAND_TYPE_NONE;
}

// ---- Status records ----

bool ReadWhole(const std::string& host, std::string* out) {
    int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    out->clear();
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out->append(chunk, static_cast<size_t>(n));
        if (out->size() > (1u << 20))
            break; // no console directory holds that many records
    }
    close(fd);
    return true;
}

bool StoreStatusFile(const std::string& dir, const std::vector<StatusEntry>& entries);
bool ListDir(const std::string& dir, std::vector<std::string>* names);

void LoadStatusFile(const std::string& dir, std::vector<StatusEntry>* entries) {
    entries->clear();
    std::string host, text;
    if (!HostPath(dir, &host) || !ReadWhole(host + "/" SDK_NAND_META_NAME, &text))
        return;
    const size_t damaged = ParseStatusFile(text.data(), text.size(), entries);
    if (!damaged)
        return;
    // Lines that are no records (a file written over, or cut short): the records are made again
    // from the folder, the whole ones kept and every other entry given the default status, so
    // no entry of the folder is left without its line. Said once for each file.
    static std::set<std::string> s_rebuilt;
    const std::string file = host + "/" SDK_NAND_META_NAME;
    if (!s_rebuilt.insert(file).second)
        return;
    const size_t kept = entries->size();
    std::vector<std::string> names;
    if (ListDir(dir, &names))
        for (const std::string& name : names)
            if (std::none_of(entries->begin(), entries->end(),
                             [&](const StatusEntry& e) { return e.name == name; }))
                entries->push_back(StatusEntry{name, kDefaultStatus});
    OSReport("NAND: the status file %s is damaged (%u of its lines are no records); it is made "
             "again from the folder: %u entries keep their records, %u get the default status\n",
             file.c_str(), static_cast<unsigned>(damaged), static_cast<unsigned>(kept),
             static_cast<unsigned>(entries->size() - kept));
    StoreStatusFile(dir, *entries);
}

// Writes the records through a new file moved over the old one, so a failure leaves the old.
bool StoreStatusFile(const std::string& dir, const std::vector<StatusEntry>& entries) {
    std::string host;
    if (!HostPath(dir, &host))
        return false;
    std::string file = host + "/" SDK_NAND_META_NAME;
    if (entries.empty())
        return unlink(file.c_str()) == 0 || errno == ENOENT;
    std::string temp = file + ".new";
    std::string text = FormatStatusFile(entries);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        HostFailed("writing the status records", temp);
        return false;
    }
    size_t done = 0;
    errno = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == text.size();
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), file.c_str()) != 0)
        ok = false;
    if (!ok) {
        HostFailed("writing the status records", temp);
        unlink(temp.c_str());
    }
    return ok;
}

NANDStatus StatusOf(const std::string& path) {
    if (path == "/")
        return kRootStatus;
    std::vector<StatusEntry> entries;
    LoadStatusFile(ParentOf(path), &entries);
    std::string name = NameOf(path);
    for (const StatusEntry& e : entries)
        if (e.name == name)
            return e.status;
    return kDefaultStatus;
}

bool SetStatusRecord(const std::string& path, const NANDStatus* status) {
    std::vector<StatusEntry> entries;
    std::string dir = ParentOf(path), name = NameOf(path);
    LoadStatusFile(dir, &entries);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const StatusEntry& e) { return e.name == name; });
    if (status) {
        if (it != entries.end())
            it->status = *status;
        else
            entries.push_back(StatusEntry{name, *status});
    } else if (it != entries.end()) {
        entries.erase(it);
    } else {
        return true;
    }
    return StoreStatusFile(dir, entries);
}

// The two permission bits (read 1, write 2) the program has on an entry.
u32 Rights(const NANDStatus& s) {
    if (s.ownerId == SDK_NAND_OWNER_ID)
        return (s.permission >> 4) & 3u;
    if (s.groupId == SDK_NAND_GROUP_ID)
        return (s.permission >> 2) & 3u;
    return s.permission & 3u;
}
bool CanRead(const std::string& path) { return (Rights(StatusOf(path)) & 1u) != 0; }
bool CanWrite(const std::string& path) { return (Rights(StatusOf(path)) & 2u) != 0; }

// ---- Space ----

u32 BlocksOf(u64 bytes) { return static_cast<u32>((bytes + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE); }

// Files and directories below a host directory, as the console sees them.
void Measure(const std::string& host, Usage* usage, int depth) {
    if (depth > 32)
        return;
    DIR* d = opendir(host.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        if (!IsConsoleName(e->d_name, strlen(e->d_name)))
            continue;
        std::string child = host + "/" + e->d_name;
        struct stat st;
        if (lstat(child.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            usage->blocks += BlocksOf(static_cast<u64>(st.st_size));
            usage->inodes += 1;
        } else if (S_ISDIR(st.st_mode)) {
            usage->inodes += 1;
            Measure(child, usage, depth + 1);
        }
    }
    closedir(d);
}

Usage UsageOf(const std::string& dir) {
    Usage u;
    std::string host;
    if (HostPath(dir, &host))
        Measure(host, &u, 0);
    return u;
}

u32 Left(u32 limit, u32 used) { return used < limit ? limit - used : 0; }

// NAND_RESULT_MAXBLOCKS or NAND_RESULT_MAXFILES when 'blocks' and 'inodes' more at 'path' would
// pass a limit.
s32 CheckSpace(const std::string& path, u32 blocks, u32 inodes) {
    Usage flash = UsageOf("/");
    if (blocks > Left(s_space.flashBlocks, flash.blocks))
        return NAND_RESULT_MAXBLOCKS;
    if (inodes > Left(s_space.flashInodes, flash.inodes))
        return NAND_RESULT_MAXFILES;
    if (IsWithin(path, s_home)) {
        Usage home = UsageOf(s_home);
        if (blocks > Left(s_space.homeBlocks, home.blocks))
            return NAND_RESULT_MAXBLOCKS;
        if (inodes > Left(s_space.homeInodes, home.inodes))
            return NAND_RESULT_MAXFILES;
    }
    return NAND_RESULT_OK;
}

// ---- Open files ----

OpenFile* FileOf(const NANDFileInfo* info) {
    if (!info || info->slot < 1 || info->slot > SDK_NAND_MAX_OPEN_FILES)
        return nullptr;
    OpenFile& f = s_files[info->slot - 1];
    return f.owner == info ? &f : nullptr;
}

bool OpenBelow(const std::string& path) {
    for (const OpenFile& f : s_files)
        if (f.owner && IsWithin(f.path, path))
            return true;
    return false;
}

// The records are left alone (their owners may be gone); a record of a closed slot names
// nothing, since its slot no longer points back at it.
void CloseAll() {
    for (OpenFile& f : s_files) {
        if (f.owner) {
            close(f.fd);
            f.owner = nullptr;
        }
    }
}

bool ReadAt(int fd, void* dst, u32 length, u32 offset, u32* done) {
    *done = 0;
    while (*done < length) {
        ssize_t n = pread(fd, static_cast<u8*>(dst) + *done, length - *done,
                          static_cast<off_t>(offset) + *done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        *done += static_cast<u32>(n);
    }
    return true;
}

bool WriteAt(int fd, const void* src, u32 length, u32 offset) {
    u32 done = 0;
    while (done < length) {
        ssize_t n = pwrite(fd, static_cast<const u8*>(src) + done, length - done,
                           static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<u32>(n);
    }
    return true;
}

// ---- Directories ----

// The console names in a directory, in byte order.
bool ListDir(const std::string& dir, std::vector<std::string>* names) {
    std::string host;
    if (!HostPath(dir, &host))
        return false;
    DIR* d = opendir(host.c_str());
    if (!d)
        return false;
    names->clear();
    while (dirent* e = readdir(d)) {
        if (!IsConsoleName(e->d_name, strlen(e->d_name)))
            continue;
        struct stat st;
        std::string child = host + "/" + e->d_name;
        if (lstat(child.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            names->push_back(e->d_name);
    }
    closedir(d);
    std::sort(names->begin(), names->end());
    return true;
}

// Removes a host entry and everything below it; links are removed, never followed. A tree
// deeper than the walk goes stops the removal with MAXDEPTH, a host failure with FATAL_ERROR.
s32 RemoveTree(const std::string& host, int depth) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0)
        return errno == ENOENT ? NAND_RESULT_OK : HostFailed("deleting", host);
    if (!S_ISDIR(st.st_mode))
        return unlink(host.c_str()) == 0 ? NAND_RESULT_OK : HostFailed("deleting", host);
    if (depth > 32)
        return NAND_RESULT_MAXDEPTH;
    DIR* d = opendir(host.c_str());
    if (!d)
        return HostFailed("deleting", host);
    std::vector<std::string> children;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            children.push_back(e->d_name);
    closedir(d);
    for (const std::string& c : children)
        if (s32 result = RemoveTree(host + "/" + c, depth + 1))
            return result;
    return rmdir(host.c_str()) == 0 ? NAND_RESULT_OK : HostFailed("deleting", host);
}

// ---- Operations ----

s32 DoCreate(NANDCommandBlock* b, bool dir) {
    std::string path = b->path;
    if (path == "/")
        return NAND_RESULT_INVALID;
    std::string parent = ParentOf(path);
    if (TypeOf(parent) != NAND_TYPE_DIR)
        return NAND_RESULT_NOEXISTS;
    if (TypeOf(path) != NAND_TYPE_NONE)
        return NAND_RESULT_EXISTS;
    std::string host;
    if (!HostPath(path, &host))
        return NAND_RESULT_ACCESS;
    struct stat st;
    if (lstat(host.c_str(), &st) == 0)
        return NAND_RESULT_EXISTS; // something the console cannot see holds the name
    if (!CanWrite(parent))
        return NAND_RESULT_ACCESS;
    if (s32 space = CheckSpace(path, 0, 1))
        return space;
    if (dir) {
        if (mkdir(host.c_str(), 0755) != 0)
            return HostFailed("creating", host);
    } else {
        int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return HostFailed("creating", host);
        close(fd);
    }
    NANDStatus status = {SDK_NAND_OWNER_ID, SDK_NAND_GROUP_ID, b->attr, b->perm};
    if (!SetStatusRecord(path, &status)) {
        if (dir)
            rmdir(host.c_str());
        else
            unlink(host.c_str());
        return NAND_RESULT_FATAL_ERROR;
    }
    return NAND_RESULT_OK;
}

s32 DoDelete(NANDCommandBlock* b) {
    std::string path = b->path;
    if (path == "/")
        return NAND_RESULT_INVALID;
    if (TypeOf(path) == NAND_TYPE_NONE)
        return NAND_RESULT_NOEXISTS;
    if (!CanWrite(ParentOf(path)))
        return NAND_RESULT_ACCESS;
    if (OpenBelow(path))
        return NAND_RESULT_OPENFD;
    std::string host;
    if (!HostPath(path, &host))
        return NAND_RESULT_ACCESS;
    if (s32 result = RemoveTree(host, 0))
        return result;
    SetStatusRecord(path, nullptr);
    return NAND_RESULT_OK;
}

s32 DoMove(NANDCommandBlock* b) {
    std::string from = b->path, dest = b->path2;
    if (from == "/")
        return NAND_RESULT_INVALID;
    u8 type = TypeOf(from);
    if (type == NAND_TYPE_NONE)
        return NAND_RESULT_NOEXISTS;
    if (TypeOf(dest) != NAND_TYPE_DIR)
        return NAND_RESULT_NOEXISTS;
    std::string to = (dest == "/" ? "" : dest) + "/" + NameOf(from);
    if (to.size() > NAND_MAX_PATH || (type == NAND_TYPE_DIR && IsWithin(dest, from)))
        return NAND_RESULT_INVALID;
    if (to == from)
        return NAND_RESULT_OK;
    u8 existing = TypeOf(to);
    if (existing == NAND_TYPE_DIR)
        return NAND_RESULT_NOTEMPTY;
    if (existing == NAND_TYPE_FILE && type == NAND_TYPE_DIR)
        return NAND_RESULT_EXISTS;
    if (!CanWrite(ParentOf(from)) || !CanWrite(dest) ||
        (existing == NAND_TYPE_FILE && !CanWrite(to)))
        return NAND_RESULT_ACCESS;
    if (OpenBelow(from) || (existing == NAND_TYPE_FILE && OpenBelow(to)))
        return NAND_RESULT_OPENFD;
    if (IsWithin(to, s_home) && !IsWithin(from, s_home)) {
        std::string host;
        if (!HostPath(from, &host))
            return NAND_RESULT_ACCESS;
        Usage moving;
        struct stat st;
        if (type == NAND_TYPE_FILE && lstat(host.c_str(), &st) == 0)
            moving.blocks = BlocksOf(static_cast<u64>(st.st_size));
        else
            Measure(host, &moving, 0);
        moving.inodes += 1;
        Usage home = UsageOf(s_home);
        if (existing == NAND_TYPE_FILE) {
            std::string replacedHost;
            if (HostPath(to, &replacedHost) && lstat(replacedHost.c_str(), &st) == 0) {
                u32 freed = BlocksOf(static_cast<u64>(st.st_size));
                home.blocks = home.blocks > freed ? home.blocks - freed : 0;
                home.inodes = home.inodes > 0 ? home.inodes - 1 : 0;
            }
        }
        if (moving.blocks > Left(s_space.homeBlocks, home.blocks))
            return NAND_RESULT_MAXBLOCKS;
        if (moving.inodes > Left(s_space.homeInodes, home.inodes))
            return NAND_RESULT_MAXFILES;
    }
    std::string hostFrom, hostTo;
    if (!HostPath(from, &hostFrom) || !HostPath(to, &hostTo))
        return NAND_RESULT_ACCESS;
    NANDStatus status = StatusOf(from);
    if (rename(hostFrom.c_str(), hostTo.c_str()) != 0)
        return HostFailed("moving", hostFrom + " to " + hostTo);
    SetStatusRecord(from, nullptr);
    SetStatusRecord(to, &status);
    return NAND_RESULT_OK;
}

s32 DoChangeDir(NANDCommandBlock* b) {
    u8 type = TypeOf(b->path);
    if (type == NAND_TYPE_NONE)
        return NAND_RESULT_NOEXISTS;
    if (type != NAND_TYPE_DIR)
        return NAND_RESULT_INVALID;
    s_current = b->path;
    return NAND_RESULT_OK;
}

s32 DoOpen(NANDCommandBlock* b) {
    std::string path = b->path;
    u8 type = TypeOf(path);
    if (type == NAND_TYPE_NONE)
        return NAND_RESULT_NOEXISTS;
    if (type != NAND_TYPE_FILE)
        return NAND_RESULT_INVALID;
    if (FileOf(b->info))
        return NAND_RESULT_INVALID; // the record already names an open file
    u32 rights = Rights(StatusOf(path));
    if (((b->mode & NAND_ACCESS_READ) && !(rights & 1u)) ||
        ((b->mode & NAND_ACCESS_WRITE) && !(rights & 2u)))
        return NAND_RESULT_ACCESS;
    OpenFile* slot = nullptr;
    for (OpenFile& f : s_files) {
        if (!f.owner) {
            slot = &f;
            break;
        }
    }
    if (!slot)
        return NAND_RESULT_MAXFD;
    std::string host;
    if (!HostPath(path, &host))
        return NAND_RESULT_ACCESS;
    int flags = (b->mode & NAND_ACCESS_WRITE) ? O_RDWR : O_RDONLY;
    int fd = open(host.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return HostFailed("opening", host);
    slot->owner = b->info;
    slot->fd = fd;
    slot->path = path;
    slot->position = 0;
    slot->mode = b->mode;
    b->info->slot = static_cast<s32>(slot - s_files) + 1;
    b->info->mode = b->mode;
    return NAND_RESULT_OK;
}

s32 DoClose(NANDCommandBlock* b) {
    OpenFile* f = FileOf(b->info);
    if (!f)
        return NAND_RESULT_INVALID;
    int result = close(f->fd);
    f->owner = nullptr;
    b->info->slot = 0;
    std::string host;
    if (result != 0 && HostPath(f->path, &host))
        return HostFailed("closing", host);
    return result == 0 ? NAND_RESULT_OK : NAND_RESULT_FATAL_ERROR;
}

u64 SizeOf(const OpenFile& f) {
    struct stat st;
    return fstat(f.fd, &st) == 0 ? static_cast<u64>(st.st_size) : 0;
}

s32 DoRead(NANDCommandBlock* b) {
    OpenFile* f = FileOf(b->info);
    if (!f)
        return NAND_RESULT_INVALID;
    if (!(f->mode & NAND_ACCESS_READ))
        return NAND_RESULT_ACCESS;
    u64 size = SizeOf(*f);
    u32 length = b->length;
    if (f->position >= size)
        length = 0;
    else if (length > size - f->position)
        length = static_cast<u32>(size - f->position);
    u32 done = 0;
    if (length > 0 && !ReadAt(f->fd, b->buffer, length, f->position, &done)) {
        std::string host;
        HostPath(f->path, &host);
        return HostFailed("reading", host);
    }
    f->position += done;
    return static_cast<s32>(done);
}

// A write happens whole or not at all: the space is checked first, and a host failure part
// way restores the bytes and the length the file had.
s32 DoWrite(NANDCommandBlock* b) {
    OpenFile* f = FileOf(b->info);
    if (!f)
        return NAND_RESULT_INVALID;
    if (!(f->mode & NAND_ACCESS_WRITE))
        return NAND_RESULT_ACCESS;
    u64 size = SizeOf(*f);
    u64 end = static_cast<u64>(f->position) + b->length;
    if (end > 0x7FFFFFFFu)
        return NAND_RESULT_MAXBLOCKS;
    if (end > size) {
        u32 grow = BlocksOf(end) - BlocksOf(size);
        if (s32 space = CheckSpace(f->path, grow, 0))
            return space;
    }
    u32 overlap = 0;
    if (f->position < size)
        overlap = static_cast<u32>(std::min<u64>(size - f->position, b->length));
    std::vector<u8> previous(overlap);
    u32 kept = 0;
    std::string host;
    HostPath(f->path, &host);
    errno = 0;
    if (overlap > 0 && (!ReadAt(f->fd, previous.data(), overlap, f->position, &kept) || kept != overlap))
        return HostFailed("reading", host);
    errno = 0;
    if (!WriteAt(f->fd, b->buffer, b->length, f->position)) {
        HostFailed("writing", host);
        if (overlap > 0)
            WriteAt(f->fd, previous.data(), overlap, f->position);
        if (ftruncate(f->fd, static_cast<off_t>(size)) != 0)
            OSReport("NAND: error: %s could not be restored after a failed write\n", f->path.c_str());
        return NAND_RESULT_FATAL_ERROR;
    }
    f->position = static_cast<u32>(end);
    return static_cast<s32>(b->length);
}

s32 DoSeek(NANDCommandBlock* b) {
    OpenFile* f = FileOf(b->info);
    if (!f)
        return NAND_RESULT_INVALID;
    s64 size = static_cast<s64>(SizeOf(*f));
    s64 base;
    switch (b->whence) {
    case NAND_SEEK_SET: base = 0; break;
    case NAND_SEEK_CUR: base = f->position; break;
    case NAND_SEEK_END: base = size; break;
    default: return NAND_RESULT_INVALID;
    }
    s64 position = base + b->offset;
    if (position < 0 || position > size)
        return NAND_RESULT_INVALID;
    f->position = static_cast<u32>(position);
    return static_cast<s32>(position);
}

s32 DoReadDir(NANDCommandBlock* b) {
    std::string path = b->path;
    u8 type = TypeOf(path);
    if (type == NAND_TYPE_NONE)
        return NAND_RESULT_NOEXISTS;
    if (type != NAND_TYPE_DIR)
        return NAND_RESULT_INVALID;
    if (!CanRead(path))
        return NAND_RESULT_ACCESS;
    std::vector<std::string> names;
    if (!ListDir(path, &names)) {
        std::string host;
        HostPath(path, &host);
        return HostFailed("listing", host);
    }
    u32* count = b->out1;
    if (!b->buffer) {
        *count = static_cast<u32>(names.size());
        return NAND_RESULT_OK;
    }
    u32 n = std::min<u32>(*count, static_cast<u32>(names.size()));
    char* out = static_cast<char*>(b->buffer);
    for (u32 i = 0; i < n; ++i) {
        memcpy(out, names[i].c_str(), names[i].size() + 1);
        out += names[i].size() + 1;
    }
    *count = n;
    return NAND_RESULT_OK;
}

s32 DoSetStatus(NANDCommandBlock* b) {
    std::string path = b->path;
    if (path == "/")
        return NAND_RESULT_ACCESS;
    if (TypeOf(path) == NAND_TYPE_NONE)
        return NAND_RESULT_NOEXISTS;
    if (StatusOf(path).ownerId != SDK_NAND_OWNER_ID)
        return NAND_RESULT_ACCESS;
    return SetStatusRecord(path, &b->status) ? NAND_RESULT_OK : NAND_RESULT_FATAL_ERROR;
}

s32 Execute(NANDCommandBlock* b) {
    switch (b->command) {
    case SDK_NAND_OP_CREATE: return DoCreate(b, false);
    case SDK_NAND_OP_CREATE_DIR: return DoCreate(b, true);
    case SDK_NAND_OP_DELETE: return DoDelete(b);
    case SDK_NAND_OP_MOVE: return DoMove(b);
    case SDK_NAND_OP_CHANGE_DIR: return DoChangeDir(b);
    case SDK_NAND_OP_OPEN: return DoOpen(b);
    case SDK_NAND_OP_CLOSE: return DoClose(b);
    case SDK_NAND_OP_READ: return DoRead(b);
    case SDK_NAND_OP_WRITE: return DoWrite(b);
    case SDK_NAND_OP_SEEK: return DoSeek(b);
    case SDK_NAND_OP_TELL:
    case SDK_NAND_OP_GET_LENGTH: {
        OpenFile* f = FileOf(b->info);
        if (!f)
            return NAND_RESULT_INVALID;
        u64 v = b->command == SDK_NAND_OP_TELL ? f->position : SizeOf(*f);
        *b->out1 = static_cast<u32>(v);
        return NAND_RESULT_OK;
    }
    case SDK_NAND_OP_READ_DIR: return DoReadDir(b);
    case SDK_NAND_OP_FREE_BLOCKS: {
        Usage flash = UsageOf("/");
        u64 bytes = static_cast<u64>(Left(s_space.flashBlocks, flash.blocks)) * NAND_BLOCK_SIZE;
        *b->out1 = static_cast<u32>(std::min<u64>(bytes, 0xFFFFFFFFu));
        *b->out2 = Left(s_space.flashInodes, flash.inodes);
        return NAND_RESULT_OK;
    }
    case SDK_NAND_OP_CHECK: {
        Usage flash = UsageOf("/"), home = UsageOf(s_home);
        u32 answer = 0;
        if (b->length > Left(s_space.homeBlocks, home.blocks))
            answer |= NAND_CHECK_HOME_NOSPACE;
        if (static_cast<u32>(b->offset) > Left(s_space.homeInodes, home.inodes))
            answer |= NAND_CHECK_HOME_NOINODES;
        if (b->length > Left(s_space.flashBlocks, flash.blocks))
            answer |= NAND_CHECK_SYS_NOSPACE;
        if (static_cast<u32>(b->offset) > Left(s_space.flashInodes, flash.inodes))
            answer |= NAND_CHECK_SYS_NOINODES;
        *b->out1 = answer;
        return NAND_RESULT_OK;
    }
    case SDK_NAND_OP_AVAILABLE_AREA: {
        Usage flash = UsageOf("/"), home = UsageOf(s_home);
        *b->out1 = std::min(Left(s_space.homeBlocks, home.blocks), Left(s_space.flashBlocks, flash.blocks));
        *b->out2 = std::min(Left(s_space.homeInodes, home.inodes), Left(s_space.flashInodes, flash.inodes));
        return NAND_RESULT_OK;
    }
    case SDK_NAND_OP_HOME_USAGE:
    case SDK_NAND_OP_TMP_USAGE: {
        Usage u = UsageOf(b->command == SDK_NAND_OP_HOME_USAGE ? s_home : std::string(SDK_NAND_TMP_DIR));
        *b->out1 = u.blocks;
        *b->out2 = u.inodes;
        return NAND_RESULT_OK;
    }
    case SDK_NAND_OP_GET_TYPE: {
        u8 type = TypeOf(b->path);
        if (type == NAND_TYPE_NONE)
            return NAND_RESULT_NOEXISTS;
        *static_cast<u8*>(b->outRecord) = type;
        return NAND_RESULT_OK;
    }
    case SDK_NAND_OP_GET_STATUS:
        if (TypeOf(b->path) == NAND_TYPE_NONE)
            return NAND_RESULT_NOEXISTS;
        *static_cast<NANDStatus*>(b->outRecord) = StatusOf(b->path);
        return NAND_RESULT_OK;
    case SDK_NAND_OP_SET_STATUS: return DoSetStatus(b);
    default: return NAND_RESULT_FATAL_ERROR;
    }
}

void CompleteEvent(void* arg) {
    NANDCommandBlock* b = static_cast<NANDCommandBlock*>(arg);
    auto it = std::find(s_inFlight.begin(), s_inFlight.end(), b);
    if (it == s_inFlight.end())
        return;
    s_inFlight.erase(it);
    if (b->failAtCompletion && b->failSaid) {
        // The operation and what it names: its paths, or the open file's.
        std::string what = OpName(b->command);
        const OpenFile* f = FileOf(b->info);
        if (b->path[0])
            what += std::string(" of ") + b->path;
        else if (f)
            what += " of " + f->path;
        if (b->path2[0])
            what += std::string(" to ") + b->path2;
        OSReport("sdk: input: the flash's %s fails as the input file asks: it answers %s (%d)\n",
                 what.c_str(), ResultName(b->failAtCompletion), static_cast<int>(b->failAtCompletion));
    }
    s32 result = b->failAtCompletion ? b->failAtCompletion : Execute(b);
    b->busy = 0;
    b->failAtCompletion = 0;
    if (b->callback)
        b->callback(result, b);
}

// ---- Starting ----

// The first steps every asynchronous call shares. Null 'path' arguments are not checked here.
struct Start {
    s32 result = NAND_RESULT_OK;
    NANDCommandBlock* block;

    Start(NANDCommandBlock* b, s32 op) : block(b) {
        if (!b) {
            result = NAND_RESULT_INVALID;
            return;
        }
        if (b->busy) {
            result = NAND_RESULT_BUSY;
            return;
        }
        if (!EnsureRoot()) {
            result = NAND_RESULT_FATAL_ERROR;
            return;
        }
        void* user = b->userData;
        memset(b, 0, sizeof(*b));
        b->userData = user;
        b->command = op;
    }
    bool Ok() const { return result == NAND_RESULT_OK; }
    void Fail(s32 code) {
        if (result == NAND_RESULT_OK)
            result = code;
    }
    void Path(const char* path, char* out) {
        if (Ok())
            Fail(NormalisePath(s_current.c_str(), path, out));
    }
    s32 Go(NANDCallback cb) {
        if (!Ok())
            return result;
        for (size_t i = 0; i < s_failures.size(); ++i) {
            const Failure f = s_failures[i];
            if (f.op == SDK_NAND_OP_ANY || f.op == block->command) {
                s_failures.erase(s_failures.begin() + static_cast<std::ptrdiff_t>(i));
                if (f.when == SDK_NAND_AT_START)
                    return f.result;
                block->failAtCompletion = f.result;
                block->failSaid = f.say ? 1 : 0;
                break;
            }
        }
        block->callback = cb;
        block->busy = 1;
        s_inFlight.push_back(block);
        ScheduleEvent(Now() + s_latency, kEventAction, reinterpret_cast<void*>(&CompleteEvent), block);
        return NAND_RESULT_OK;
    }
};

s32 CurrentOrHome(const std::string& dir, char* out) {
    if (!out)
        return NAND_RESULT_INVALID;
    InterruptsOff off;
    if (!EnsureRoot()) {
        out[0] = 0;
        return NAND_RESULT_FATAL_ERROR;
    }
    memcpy(out, dir.c_str(), dir.size() + 1);
    return NAND_RESULT_OK;
}

void ResetState() {
    CancelEvents(reinterpret_cast<void*>(&CompleteEvent));
    for (NANDCommandBlock* b : s_inFlight)
        b->busy = 0;
    s_inFlight.clear();
    CloseAll();
    s_failures.clear();
    s_latency = 0;
    s_space = Space();
    s_home = SDK_NAND_DEFAULT_HOME;
    s_current = s_home;
}

} // namespace
} // namespace nand
} // namespace sdk

using namespace sdk::nand;

extern "C" {

void NANDSetUserData(NANDCommandBlock* block, void* data) {
    if (block)
        block->userData = data;
}
void* NANDGetUserData(const NANDCommandBlock* block) { return block ? block->userData : nullptr; }

namespace {
s32 CreateOp(s32 op, const char* path, u8 perm, u8 attr, NANDCallback cb, NANDCommandBlock* block) {
    InterruptsOff off;
    Start s(block, op);
    s.Path(path, block ? block->path : nullptr);
    if (s.Ok()) {
        block->perm = perm;
        block->attr = attr;
    }
    return s.Go(cb);
}

// An operation on a path that delivers into 'out' (ignored when 'needsOut' is false).
s32 PathOp(s32 op, const char* path, void* out, bool needsOut, NANDCallback cb,
           NANDCommandBlock* block) {
    InterruptsOff off;
    Start s(block, op);
    s.Path(path, block ? block->path : nullptr);
    if (needsOut && !out)
        s.Fail(NAND_RESULT_INVALID);
    if (s.Ok())
        block->outRecord = out;
    return s.Go(cb);
}
} // namespace

s32 NANDCreateAsync(const char* path, u8 perm, u8 attr, NANDCallback cb, NANDCommandBlock* block) {
    return CreateOp(SDK_NAND_OP_CREATE, path, perm, attr, cb, block);
}

s32 NANDCreateDirAsync(const char* path, u8 perm, u8 attr, NANDCallback cb,
                       NANDCommandBlock* block) {
    return CreateOp(SDK_NAND_OP_CREATE_DIR, path, perm, attr, cb, block);
}

s32 NANDDeleteAsync(const char* path, NANDCallback cb, NANDCommandBlock* block) {
    return PathOp(SDK_NAND_OP_DELETE, path, nullptr, false, cb, block);
}

s32 NANDMoveAsync(const char* path, const char* destDir, NANDCallback cb, NANDCommandBlock* block) {
    InterruptsOff off;
    Start s(block, SDK_NAND_OP_MOVE);
    s.Path(path, block ? block->path : nullptr);
    s.Path(destDir, block ? block->path2 : nullptr);
    return s.Go(cb);
}

s32 NANDChangeDirAsync(const char* path, NANDCallback cb, NANDCommandBlock* block) {
    return PathOp(SDK_NAND_OP_CHANGE_DIR, path, nullptr, false, cb, block);
}

s32 NANDOpenAsync(const char* path, NANDFileInfo* info, u8 mode, NANDCallback cb,
                  NANDCommandBlock* block) {
    InterruptsOff off;
    Start s(block, SDK_NAND_OP_OPEN);
    s.Path(path, block ? block->path : nullptr);
    if (!info || mode == 0 || (mode & ~NAND_ACCESS_RW) != 0)
        s.Fail(NAND_RESULT_INVALID);
    if (s.Ok()) {
        block->info = info;
        block->mode = mode;
    }
    return s.Go(cb);
}

namespace {
s32 FileOp(s32 op, NANDFileInfo* info, NANDCallback cb, NANDCommandBlock* block, void* buffer,
           u32 length, u32* out) {
    Start s(block, op);
    if (!info || (!buffer && length > 0 && (op == SDK_NAND_OP_READ || op == SDK_NAND_OP_WRITE)) ||
        ((op == SDK_NAND_OP_TELL || op == SDK_NAND_OP_GET_LENGTH) && !out) ||
        length > 0x7FFFFFFFu)
        s.Fail(NAND_RESULT_INVALID);
    if (s.Ok()) {
        block->info = info;
        block->buffer = buffer;
        block->length = length;
        block->out1 = out;
    }
    return s.Go(cb);
}
} // namespace

s32 NANDCloseAsync(NANDFileInfo* info, NANDCallback cb, NANDCommandBlock* block) {
    InterruptsOff off;
    return FileOp(SDK_NAND_OP_CLOSE, info, cb, block, nullptr, 0, nullptr);
}

s32 NANDReadAsync(NANDFileInfo* info, void* buf, u32 length, NANDCallback cb,
                  NANDCommandBlock* block) {
    InterruptsOff off;
    return FileOp(SDK_NAND_OP_READ, info, cb, block, buf, length, nullptr);
}

s32 NANDWriteAsync(NANDFileInfo* info, const void* buf, u32 length, NANDCallback cb,
                   NANDCommandBlock* block) {
    InterruptsOff off;
    return FileOp(SDK_NAND_OP_WRITE, info, cb, block, const_cast<void*>(buf), length, nullptr);
}

s32 NANDSeekAsync(NANDFileInfo* info, s32 offset, s32 whence, NANDCallback cb,
                  NANDCommandBlock* block) {
    InterruptsOff off;
    Start s(block, SDK_NAND_OP_SEEK);
    if (!info || whence < NAND_SEEK_SET || whence > NAND_SEEK_END)
        s.Fail(NAND_RESULT_INVALID);
    if (s.Ok()) {
        block->info = info;
        block->offset = offset;
        block->whence = whence;
    }
    return s.Go(cb);
}

s32 NANDTellAsync(NANDFileInfo* info, u32* pos, NANDCallback cb, NANDCommandBlock* block) {
    InterruptsOff off;
    return FileOp(SDK_NAND_OP_TELL, info, cb, block, nullptr, 0, pos);
}

s32 NANDGetLengthAsync(NANDFileInfo* info, u32* length, NANDCallback cb, NANDCommandBlock* block) {
    InterruptsOff off;
    return FileOp(SDK_NAND_OP_GET_LENGTH, info, cb, block, nullptr, 0, length);
}

s32 NANDReadDirAsync(const char* path, char* names, u32* count, NANDCallback cb,
                     NANDCommandBlock* block) {
    InterruptsOff off;
    Start s(block, SDK_NAND_OP_READ_DIR);
    s.Path(path, block ? block->path : nullptr);
    if (!count)
        s.Fail(NAND_RESULT_INVALID);
    if (s.Ok()) {
        block->buffer = names;
        block->out1 = count;
    }
    return s.Go(cb);
}

namespace {
s32 SpaceOp(s32 op, u32* a, u32* b, NANDCallback cb, NANDCommandBlock* block) {
    Start s(block, op);
    if (!a || !b)
        s.Fail(NAND_RESULT_INVALID);
    if (s.Ok()) {
        block->out1 = a;
        block->out2 = b;
    }
    return s.Go(cb);
}
} // namespace

s32 NANDFreeBlocksAsync(u32* bytes, u32* inodes, NANDCallback cb, NANDCommandBlock* block) {
    InterruptsOff off;
    return SpaceOp(SDK_NAND_OP_FREE_BLOCKS, bytes, inodes, cb, block);
}

s32 NANDCheckAsync(u32 blocks, u32 inodes, u32* answer, NANDCallback cb, NANDCommandBlock* block) {
    InterruptsOff off;
    Start s(block, SDK_NAND_OP_CHECK);
    if (!answer)
        s.Fail(NAND_RESULT_INVALID);
    if (s.Ok()) {
        block->length = blocks;
        block->offset = static_cast<s32>(inodes);
        block->out1 = answer;
    }
    return s.Go(cb);
}

s32 NANDGetAvailableAreaAsync(u32* blocks, u32* inodes, NANDCallback cb, NANDCommandBlock* block) {
    InterruptsOff off;
    return SpaceOp(SDK_NAND_OP_AVAILABLE_AREA, blocks, inodes, cb, block);
}

s32 NANDGetHomeDirUsageAsync(u32* blocks, u32* inodes, NANDCallback cb, NANDCommandBlock* block) {
    InterruptsOff off;
    return SpaceOp(SDK_NAND_OP_HOME_USAGE, blocks, inodes, cb, block);
}

s32 NANDGetTmpDirUsageAsync(u32* blocks, u32* inodes, NANDCallback cb, NANDCommandBlock* block) {
    InterruptsOff off;
    return SpaceOp(SDK_NAND_OP_TMP_USAGE, blocks, inodes, cb, block);
}

s32 NANDGetTypeAsync(const char* path, u8* type, NANDCallback cb, NANDCommandBlock* block) {
    return PathOp(SDK_NAND_OP_GET_TYPE, path, type, true, cb, block);
}

s32 NANDGetStatusAsync(const char* path, NANDStatus* status, NANDCallback cb,
                       NANDCommandBlock* block) {
    return PathOp(SDK_NAND_OP_GET_STATUS, path, status, true, cb, block);
}

s32 NANDSetStatusAsync(const char* path, const NANDStatus* status, NANDCallback cb,
                       NANDCommandBlock* block) {
    InterruptsOff off;
    Start s(block, SDK_NAND_OP_SET_STATUS);
    s.Path(path, block ? block->path : nullptr);
    if (!status)
        s.Fail(NAND_RESULT_INVALID);
    if (s.Ok())
        block->status = *status;
    return s.Go(cb);
}

s32 NANDGetCurrentDir(char path[NAND_MAX_PATH + 1]) { return CurrentOrHome(s_current, path); }
s32 NANDGetHomeDir(char path[NAND_MAX_PATH + 1]) { return CurrentOrHome(s_home, path); }

s32 NANDInitBanner(NANDBanner* banner, u32 flags, const u16* title, const u16* subtitle) {
    if (!banner)
        return NAND_RESULT_INVALID;
    memset(banner, 0, sizeof(*banner));
    u8* bytes = reinterpret_cast<u8*>(banner);
    auto be32 = [](u8* p, u32 v) {
        p[0] = static_cast<u8>(v >> 24);
        p[1] = static_cast<u8>(v >> 16);
        p[2] = static_cast<u8>(v >> 8);
        p[3] = static_cast<u8>(v);
    };
    be32(bytes, NAND_BANNER_SIGNATURE);
    be32(bytes + 4, flags);
    auto text = [](u8* field, const u16* units) {
        for (int i = 0; units && i < NAND_BANNER_TITLE_UNITS && units[i]; ++i) {
            field[2 * i] = static_cast<u8>(units[i] >> 8);
            field[2 * i + 1] = static_cast<u8>(units[i]);
        }
    };
    text(bytes + offsetof(NANDBanner, title), title);
    text(bytes + offsetof(NANDBanner, subtitle), subtitle);
    return NAND_RESULT_OK;
}

// ---- Host control -----------------------------------------------------------------------------

void sdkctl_nand_reset(void) {
    InterruptsOff off;
    ResetState();
    // The root is taken again (and home made in it) on the next use.
    sdk::nand::s_rootTaken = false;
    sdk::nand::s_root.clear();
}

int sdkctl_nand_set_root(const char* host_dir) {
    InterruptsOff off;
    ResetState();
    sdk::nand::s_setRoot = host_dir ? host_dir : "";
    sdk::nand::s_rootTaken = false;
    sdk::nand::s_root.clear();
    return EnsureRoot() ? TRUE : FALSE;
}

const char* sdkctl_nand_root(void) {
    InterruptsOff off;
    return EnsureRoot() ? sdk::nand::s_root.c_str() : nullptr;
}

int sdkctl_nand_set_home(const char* path) {
    InterruptsOff off;
    char normal[NAND_MAX_PATH + 1];
    if (!path || path[0] != '/' || NormalisePath("/", path, normal) != NAND_RESULT_OK ||
        strcmp(normal, "/") == 0)
        return FALSE;
    if (!EnsureRoot() || !MakeHostDirs(sdk::nand::s_root, normal))
        return FALSE;
    sdk::nand::s_home = normal;
    sdk::nand::s_current = normal;
    return TRUE;
}

void sdkctl_nand_set_latency(s64 ticks) {
    InterruptsOff off;
    sdk::nand::s_latency = ticks > 0 ? ticks : 0;
}

void sdkctl_nand_set_space(u32 flash_blocks, u32 flash_inodes, u32 home_blocks, u32 home_inodes) {
    InterruptsOff off;
    sdk::nand::s_space.flashBlocks = flash_blocks;
    sdk::nand::s_space.flashInodes = flash_inodes;
    sdk::nand::s_space.homeBlocks = home_blocks;
    sdk::nand::s_space.homeInodes = home_inodes;
}

int sdkctl_nand_fail(sdk_nand_op op, s32 result, sdk_nand_when when) {
    if (op < SDK_NAND_OP_ANY || op >= SDK_NAND_OP_COUNT || result >= 0 ||
        (when != SDK_NAND_AT_START && when != SDK_NAND_AT_COMPLETION))
        return FALSE;
    InterruptsOff off;
    sdk::nand::s_failures.push_back(Failure{op, result, when});
    return TRUE;
}

} // extern "C"

void sdk::nand::FailAndSay(s32 op, s32 result) {
    if (op < SDK_NAND_OP_ANY || op >= SDK_NAND_OP_COUNT || result >= 0)
        return;
    InterruptsOff off;
    Failure f{op, result, SDK_NAND_AT_COMPLETION};
    f.say = true;
    s_failures.push_back(f);
}

extern "C" {

int sdkctl_nand_set_status(const char* path, const NANDStatus* status) {
    InterruptsOff off;
    char normal[NAND_MAX_PATH + 1];
    if (!status || !EnsureRoot() ||
        NormalisePath(sdk::nand::s_current.c_str(), path, normal) != NAND_RESULT_OK ||
        strcmp(normal, "/") == 0 || TypeOf(normal) == NAND_TYPE_NONE)
        return FALSE;
    return SetStatusRecord(normal, status) ? TRUE : FALSE;
}

int sdkctl_nand_pending(void) {
    InterruptsOff off;
    return static_cast<int>(sdk::nand::s_inFlight.size());
}

int sdkctl_nand_open_files(void) {
    InterruptsOff off;
    int n = 0;
    for (const OpenFile& f : sdk::nand::s_files)
        n += f.owner ? 1 : 0;
    return n;
}

int sdkctl_nand_host_path(const char* path, char* out, u32 out_size) {
    InterruptsOff off;
    char normal[NAND_MAX_PATH + 1];
    std::string host;
    if (!out || out_size == 0 || !EnsureRoot() ||
        NormalisePath(sdk::nand::s_current.c_str(), path, normal) != NAND_RESULT_OK ||
        !HostPath(normal, &host) || host.size() + 1 > out_size)
        return FALSE;
    memcpy(out, host.c_str(), host.size() + 1);
    return TRUE;
}

} // extern "C"
