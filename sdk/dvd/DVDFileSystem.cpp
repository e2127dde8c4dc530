// The disc's file system: a table of the disc folder built once, path lookup inside it, file
// records and directory listing.
#include "core/Core.h"
#include "dvd/DVDInternal.h"

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sdk {
namespace dvd {
namespace {

// Deeper folders are left off the disc; the host path sandbox counts components up to 256.
constexpr int kMaxDepth = 128;

// Entries lie in preorder and their index is the entry number, with the root at 0. For a folder
// 'a' holding 'x', followed by a file 'b', the order is root 0, a 1, x 2, b 3, and the 'next' of
// 'a' is 3.
std::vector<Entry> s_entries;
// A copy of the folder name the table was built from, so that RemountIfRootChanged can tell when
// the setting differs.
std::string s_root;
bool s_mounted = false;

// Only ASCII letters change, whatever the locale; bytes of other characters pass through.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// 'a' is a piece of a longer path and has no terminator of its own, hence the explicit length.
bool EqualIgnoringCase(const char* a, size_t n, const std::string& b) {
    if (b.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Names sort ignoring ASCII case; names equal that way sort by their bytes, so the order never
// depends on the host's directory order.
bool NameBefore(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = Lower(a[i]), y = Lower(b[i]);
        // Compared as unsigned bytes, so non-ASCII names sort after ASCII ones whether or not char
        // is signed on the host.
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

struct Child {
    std::string name;
    bool isDir;
    u32 length;
};

// Appends the contents of the open directory 'fd' (the entry 'self') in preorder. Takes 'fd'.
void Scan(int fd, s32 self, int depth) {
    // On success the stream owns 'fd' and closedir closes it; on failure it must be closed by
    // hand, and the folder stays in the table as an empty one.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        s_entries[self].next = static_cast<s32>(s_entries.size());
        return;
    }
    // The names are gathered and sorted before any is appended, because an entry's number depends
    // on its place in the order.
    std::vector<Child> children;
    while (dirent* d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            children.push_back(Child{d->d_name, true, 0});
        } else if (S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(0xffffffffu)) {
            // The size check above makes this cast exact. A file of 4 GiB or more does not fit the
            // 32-bit length and is left out.
            children.push_back(Child{d->d_name, false, static_cast<u32>(st.st_size)});
        }
        // Links and special files are not on the disc.
    }
    std::sort(children.begin(), children.end(),
              [](const Child& a, const Child& b) { return NameBefore(a.name, b.name); });
    for (const Child& c : children) {
        // Kept as an index because appending entries, here or in the nested scan, can move the
        // vector's storage.
        s32 at = static_cast<s32>(s_entries.size());
        Entry e;
        e.name = c.name;
        // The root's path is empty, so its children get no leading slash.
        e.path = s_entries[self].path.empty() ? c.name : s_entries[self].path + "/" + c.name;
        e.next = at + 1;
        e.length = c.length;
        e.isDir = c.isDir;
        e.caseWarned = false;
        s_entries.push_back(e);
        if (!c.isDir)
            continue;
        // A folder that is too deep or cannot be opened keeps its entry but has no contents. Each
        // level holds its descriptor open during the nested scan, so the depth limit also bounds
        // how many are open at once.
        int sub = depth < kMaxDepth ? openat(dirfd(dir), c.name.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                    : -1;
        if (sub >= 0)
            Scan(sub, at, depth + 1);
        else
            s_entries[at].next = at + 1;
    }
    // Set after all children and their contents are in, so it points just past the whole subtree.
    s_entries[self].next = static_cast<s32>(s_entries.size());
    closedir(dir);
}

// The root entry is added even when there is no readable folder, so lookups can rely on entry 0.
// The table then counts as mounted too, and the folder is not tried again on every call.
void Mount() {
    s_entries.clear();
    const char* root = Config().disc_root;
    s_root = root ? root : "";
    Entry rootEntry;
    rootEntry.next = 1;
    rootEntry.length = 0;
    rootEntry.isDir = true;
    rootEntry.caseWarned = false;
    s_entries.push_back(rootEntry);
    s_mounted = true;
    if (!root)
        return;
    int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        OSReport("DVDInit: the disc folder %s cannot be read; the disc is empty\n", root);
        return;
    }
    Scan(fd, 0, 0);
}

// The child of directory 'dir' named name[0..n): the exact name, else the first that matches
// ignoring case. -1 when there is none.
s32 FindChild(s32 dir, const char* name, size_t n, bool* byCase) {
    s32 caseMatch = -1;
    // Jumping by 'next' visits direct children only and skips what lies inside subfolders. An
    // empty folder has 'next' at dir + 1, so the loop does not run.
    for (s32 i = dir + 1; i < s_entries[dir].next; i = s_entries[i].next) {
        const std::string& candidate = s_entries[i].name;
        if (candidate.size() == n && memcmp(candidate.data(), name, n) == 0) {
            *byCase = false;
            return i;
        }
        // The first match by case is only remembered, since an exact match may still follow.
        if (caseMatch < 0 && EqualIgnoringCase(name, n, candidate))
            caseMatch = i;
    }
    *byCase = caseMatch >= 0;
    return caseMatch;
}

// Paths start at the root with or without a leading slash, and repeated slashes count as one. "/"
// alone gives 0, the root, while an empty or null path gives -1.
s32 Lookup(const char* path) {
    if (!path || !*path)
        return -1;
    s32 at = 0;
    const char* p = path;
    bool trailingSlash = false;
    while (*p) {
        if (*p == '/') {
            ++p;
            trailingSlash = true;
            continue;
        }
        trailingSlash = false;
        const char* end = strchr(p, '/');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            OSReport(
                "DVDConvertPathToEntrynum: \"%s\" refused: \"..\" is not allowed on the disc\n",
                path);
            return -1;
        }
        if (memchr(p, '\\', n)) {
            OSReport(
                "DVDConvertPathToEntrynum: \"%s\" refused: '\\' is not a separator on the disc\n",
                path);
            return -1;
        }
        // Something follows a file's name, as in "file/x" or "file/.", so the path leads nowhere.
        if (!s_entries[at].isDir)
            return -1;
        if (!(n == 1 && p[0] == '.')) {
            bool byCase = false;
            s32 child = FindChild(at, p, n, &byCase);
            if (child < 0)
                return -1;
            // Warned once per entry, so a game that keeps using the same spelling does not flood
            // the log.
            if (byCase && !s_entries[child].caseWarned) {
                s_entries[child].caseWarned = true;
                OSReport(
                    "DVDConvertPathToEntrynum: warning: \"%s\" differs in case from the disc's "
                    "\"/%s\"\n",
                    path, s_entries[child].path.c_str());
            }
            at = child;
        }
        p += n;
    }
    // "name/" is accepted for a folder but not for a file.
    if (trailingSlash && !s_entries[at].isDir)
        return -1;
    return at;
}

} // namespace

// Call before touching s_entries directly; GetEntry does so itself.
void EnsureMounted() {
    Boot();
    if (!s_mounted)
        Mount();
}

// Compares only the folder's name, so changed contents of the same folder are not picked up.
void RemountIfRootChanged() {
    const char* root = Config().disc_root;
    if (s_mounted && s_root == (root ? root : ""))
        return;
    // Pending reads hold entry numbers of the old table, which could mean other files in the new
    // one, so they are dropped first.
    ResetDrive();
    Mount();
}

void ForgetTable() {
    s_entries.clear();
    s_root.clear();
    s_mounted = false;
}

// The pointer leads into the table and is good only until the table is forgotten or rebuilt.
const Entry* GetEntry(s32 entrynum) {
    EnsureMounted();
    if (entrynum < 0 || static_cast<size_t>(entrynum) >= s_entries.size())
        return nullptr;
    return &s_entries[entrynum];
}

bool IsFileEntry(s32 entrynum) {
    const Entry* e = GetEntry(entrynum);
    return e && !e->isDir;
}

bool HostPathOf(s32 entrynum, std::string* out) {
    const Entry* e = GetEntry(entrynum);
    if (!e || e->isDir || s_root.empty())
        return false;
    // Two extra bytes for the joining slash and the terminator: root "/d" and path "a/b" need 2 +
    // 3 + 2 = 7 bytes for "/d/a/b".
    std::vector<char> buffer(s_root.size() + e->path.size() + 2);
    if (!ResolvePath(s_root.c_str(), e->path.c_str(), buffer.data(), buffer.size()))
        return false;
    *out = buffer.data();
    return true;
}

} // namespace dvd
} // namespace sdk

using namespace sdk::dvd;

extern "C" {

void DVDInit(void) {
    sdk::Boot();
    InterruptsOff off;
    RemountIfRootChanged();
}

s32 DVDConvertPathToEntrynum(const char* path) {
    InterruptsOff off;
    EnsureMounted();
    return Lookup(path);
}

BOOL DVDEntrynumIsDir(s32 entrynum) {
    InterruptsOff off;
    const Entry* e = GetEntry(entrynum);
    return e && e->isDir;
}

BOOL DVDOpen(const char* path, DVDFileInfo* fileInfo) {
    s32 entry = DVDConvertPathToEntrynum(path);
    return entry >= 0 && DVDFastOpen(entry, fileInfo);
}

// An entry that is no file leaves the record unchanged. The record may hold arbitrary bytes on its
// first use, since DVDCancel finds a pending block by its address, not its contents.
BOOL DVDFastOpen(s32 entrynum, DVDFileInfo* fileInfo) {
    if (!fileInfo)
        return FALSE;
    InterruptsOff off;
    const Entry* e = GetEntry(entrynum);
    BOOL ok = e && !e->isDir;
    if (ok) {
        // Reopening a record drops the read it still had in flight.
        DVDCancel(&fileInfo->cb);
        // The caller's userData is carried over the clearing of the block.
        void* userData = fileInfo->cb.userData;
        memset(&fileInfo->cb, 0, sizeof(fileInfo->cb));
        fileInfo->cb.userData = userData;
        fileInfo->cb.entrynum = entrynum;
        fileInfo->entrynum = entrynum;
        fileInfo->length = e->length;
        fileInfo->callback = nullptr;
    }
    return ok;
}

BOOL DVDClose(DVDFileInfo* fileInfo) {
    if (!fileInfo)
        return FALSE;
    InterruptsOff off;
    // Closing sets the entry number to 0, the root folder, so a second close finds no file and
    // returns FALSE.
    BOOL open = IsFileEntry(fileInfo->entrynum);
    if (open) {
        DVDCancel(&fileInfo->cb);
        fileInfo->entrynum = 0;
    }
    return open;
}

BOOL DVDOpenDir(const char* path, DVDDir* dir) {
    s32 entry = DVDConvertPathToEntrynum(path);
    return entry >= 0 && DVDFastOpenDir(entry, dir);
}

BOOL DVDFastOpenDir(s32 entrynum, DVDDir* dir) {
    if (!dir)
        return FALSE;
    InterruptsOff off;
    const Entry* e = GetEntry(entrynum);
    BOOL ok = e && e->isDir;
    if (ok) {
        dir->entrynum = static_cast<u32>(entrynum);
        // The first child, if there is one. In an empty folder this equals 'next', and the first
        // DVDReadDir returns FALSE.
        dir->location = static_cast<u32>(entrynum) + 1;
        dir->next = static_cast<u32>(e->next);
    }
    return ok;
}

BOOL DVDReadDir(DVDDir* dir, DVDDirEntry* entry) {
    if (!dir || !entry)
        return FALSE;
    InterruptsOff off;
    const Entry* d = GetEntry(static_cast<s32>(dir->entrynum));
    // A record that does not describe an open directory reads as empty.
    BOOL ok = d && d->isDir && dir->next == static_cast<u32>(d->next) &&
              dir->location > dir->entrynum && dir->location < dir->next;
    if (ok) {
        const Entry* e = GetEntry(static_cast<s32>(dir->location));
        entry->entrynum = dir->location;
        entry->isDir = e->isDir;
        // Points at the table's own string, so a caller that keeps the name beyond a rebuild must
        // copy it.
        entry->name = e->name.c_str();
        // For a subfolder this steps over its whole contents to the next sibling; for a file it is
        // simply the following entry.
        dir->location = static_cast<u32>(e->next);
    }
    return ok;
}

void DVDRewindDir(DVDDir* dir) {
    if (dir)
        dir->location = dir->entrynum + 1;
}

BOOL DVDCloseDir(DVDDir* dir) {
    return dir ? TRUE : FALSE;
}

} // extern "C"
