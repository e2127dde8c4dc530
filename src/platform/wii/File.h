#pragma once
// The engine's read-only file layer over the disc, and the process-wide current directory.
#include "core/Allocator.h"

#include <sdk/dvd.h>

#include <string>

// Whole-file contents read for a moment: kept in the temporary-I/O heap.
typedef std::basic_string<char, std::char_traits<char>, Allocator<char, AllocId::IOTemp>>
    IOTempString;

// The current directory relative paths are joined to: empty at start, the data folder once the
// player has started.
extern std::string gCurrentDirectory;

class File {
public:
    File();
    // Does not close the file.
    ~File();

    // Closes any open file, then opens the disc file; the permission is unused (read-only).
    bool Open(const std::string& path, int permission);
    bool Close();
    // Both read every byte or fail; a short read leaves the position at -1. The position counts
    // the bytes read so far.
    bool Read(void* buffer, int size);
    bool Read(int position, void* buffer, int size);
    int GetPosition() const { return m_Position; }
    bool IsOpen() const { return m_Open; }
    const std::string& GetPath() const { return m_Path; }

    static void SetCurrentDirectory(const std::string& path);
    static const std::string& GetCurrentDirectory();

private:
    int m_Position;
    std::string m_Path;
    bool m_Open;
    DVDFileInfo m_FileInfo;
};

std::string PathToAbsolutePath(const std::string& path);
bool IsFileCreatedAtAbsolutePath(const std::string& path);
bool IsFileCreated(const std::string& path);
int GetFileLength(const std::string& path);
bool ReadStringFromFile(IOTempString* out, const std::string& path);
std::string GetFormattedFileError(const std::string& operation, const std::string& path);

// The host's line for a disc file that is there but cut short or damaged, printed once a file:
// "hint: the disc folder's PATH could not be read: WHAT; FOLLOWS" (PATH as the disc root holds
// it, without its leading slash). What the engine does about the file is unchanged; the line
// says which file and why, where the engine's own messages name neither.
void PrintDiscFileHint(const std::string& path, const std::string& what, const std::string& follows);
