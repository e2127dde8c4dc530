/*
 * Reads disc files through the support calls and resolves paths against one process-wide current
 * directory. File tracks an open flag and a position, and its two Read forms share ReadFully,
 * which succeeds only when the full size arrives. Open and GetFileLength hand their path on
 * unchanged, while IsFileCreated and PrintDiscFileHint join a relative one to the current
 * directory first. ReadStringFromFile combines these steps to load a whole file into a string.
 */
#include "platform/wii/File.h"

#include "core/Logging.h"
#include "core/PathNameUtility.h"
#include "platform/wii/WiiMemory.h"
#include "scripting/RvlSupportFile.h"

#include <cstring>
#include <set>

std::string gCurrentDirectory;

namespace {

// Reads size bytes at 'at'; the position counts them, or becomes -1 when fewer arrive. 'line'
// is where the caller logs a read of a file that is not open.
bool ReadFully(bool open, DVDFileInfo* info, int* position, int at, void* buffer, int size,
               int line) {
    if (!open) {
        DebugStringToFile("Reading failed because the file was not opened", 0, "File", line,
                          kLogError);
        return false;
    }
    // A zero-size read passes this test without a buffer; a negative size or a missing buffer
    // fails before the drive is asked and leaves the position alone.
    if (size < 0 || (size > 0 && !buffer))
        return false;
    if (rvl_support_read_file(info, buffer, size, at) != size) {
        *position = -1;
        return false;
    }
    *position += size;
    return true;
}

} // namespace

File::File() : m_Position(0), m_Open(false) {
    std::memset(&m_FileInfo, 0, sizeof(m_FileInfo));
}

File::~File() {}

bool File::Open(const std::string& path, int /*permission*/) {
    Close();
    m_Path = path;
    m_Open = rvl_support_open_fast_file(path.c_str(), &m_FileInfo) != 0;
    m_Position = 0;
    return m_Open;
}

// Returns true even when the support call fails; that is only logged, and the path is cleared
// after the message has used it.
bool File::Close() {
    if (m_Open && !rvl_support_close_file(&m_FileInfo))
        DebugStringToFile(GetFormattedFileError("Closing file", m_Path).c_str(), 0, "File", 147,
                          kLogError);
    m_Open = false;
    m_Path.clear();
    return true;
}

bool File::Read(void* buffer, int size) {
    return ReadFully(m_Open, &m_FileInfo, &m_Position, m_Position, buffer, size, 187);
}

// The position grows by size wherever the bytes came from: on a newly opened file, 10 bytes read
// at offset 100 leave it at 10, and the next sequential read starts there.
bool File::Read(int position, void* buffer, int size) {
    return ReadFully(m_Open, &m_FileInfo, &m_Position, position, buffer, size, 220);
}

void File::SetCurrentDirectory(const std::string& path) {
    gCurrentDirectory = path;
}

const std::string& File::GetCurrentDirectory() {
    return gCurrentDirectory;
}

std::string PathToAbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    return AppendPathName(gCurrentDirectory, path);
}

// Directories have entry numbers too, so finding an entry is not enough.
bool IsFileCreatedAtAbsolutePath(const std::string& path) {
    s32 entry = rvl_support_convert_path_to_entrynum(path.c_str());
    return entry != -1 && !rvl_support_entrynum_is_dir(entry);
}

bool IsFileCreated(const std::string& path) {
    return IsFileCreatedAtAbsolutePath(PathToAbsolutePath(path));
}

// Zero means either an empty file or one that could not be opened.
int GetFileLength(const std::string& path) {
    DVDFileInfo info;
    std::memset(&info, 0, sizeof(info));
    if (!rvl_support_open_fast_file(path.c_str(), &info))
        return 0;
    u32 length = rvl_support_get_length(&info);
    rvl_support_close_file(&info);
    return static_cast<int>(length);
}

bool ReadStringFromFile(IOTempString* out, const std::string& path) {
    if (!out)
        return false;
    File file;
    if (!file.Open(path, 0))
        return false;
    // A length past the int range turns negative and is refused. Otherwise 64 bytes are asked on
    // top: 1000 bytes need a free block of at least 1064.
    int length = GetFileLength(path);
    // The heap cannot give a string that large: report failure instead of running out.
    bool fits =
        length >= 0 && static_cast<unsigned long>(length) + 64 <= wii::GetLargestFreeBlock(1);
    bool ok = false;
    if (fits) {
        out->resize(static_cast<size_t>(length));
        ok = file.Read(0, &(*out)[0], length);
    }
    // The destructor does not close the file, so this has to run after a failed read as well.
    file.Close();
    return ok;
}

std::string GetFormattedFileError(const std::string& operation, const std::string& path) {
    return operation + " file " + path + " failed because the operation was not permitted";
}

void PrintDiscFileHint(const std::string& path, const std::string& what, const std::string& follows) {
    static std::set<std::string> s_Reported;
    const std::string absolute = PathToAbsolutePath(path);
    // Inserting and testing are one step, so a second call for the same absolute path ends here,
    // whatever reason it gives.
    if (!s_Reported.insert(absolute).second)
        return;
    const char* shown = absolute.c_str();
    while (*shown == '/')
        ++shown;
    // A file whose read the drive failed is not known to be damaged: the hint says what failed.
    const s32 entry = rvl_support_convert_path_to_entrynum(absolute.c_str());
    const bool driveFailed = entry >= 0 && rvl_support_drive_failed(entry);
    const char* why = driveFailed
                          ? "the disc drive failed to read it (an error of the drive, not of the "
                            "file's bytes)"
                          : what.c_str();
    printf_console("hint: the disc folder's %s could not be read: %s; %s\n", shown, why,
                   follows.c_str());
}
