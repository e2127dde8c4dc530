#pragma once
// A persistent manager that can also stand where an editor writes files: between BeginFile and
// EndFile, references written in serialized-file mode are laid out relative to that file, as
// (file index, local ID) of the objects made persistent in it and in its externals.
#include "serialize/PersistentManager.h"

#include <string>
#include <vector>

namespace testsupport {

class WritingPersistentManager : public PathNamePersistentManager {
public:
    WritingPersistentManager() : PathNamePersistentManager(0, 2) {}
    // The externals in file-index order (the first is file index 1), as given to the
    // SerializedFileWriter. A file that is open already keeps the indices its reader gave.
    void BeginFile(const std::string& path, const std::vector<std::string>& externals);
    void EndFile();
};

} // namespace testsupport
