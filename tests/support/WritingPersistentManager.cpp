/*
 * Maps a file's local indices to global path IDs and back, with index 0 for the file itself.
 * Active files form a stack, so each BeginFile needs its EndFile, and the last one begun ends
 * first.
 */
#include "support/WritingPersistentManager.h"

namespace testsupport {

void WritingPersistentManager::BeginFile(const std::string& path,
                                         const std::vector<std::string>& externals) {
    int pathID = InsertPathName(path, true);
    if (!m_Streams[pathID].stream) {
        m_LocalToGlobalNameSpace[pathID][0] = pathID;
        m_GlobalToLocalNameSpace[pathID][pathID] = 0;
        for (size_t i = 0; i < externals.size(); ++i) {
            int external = InsertPathName(externals[i], true);
            SInt32 index = static_cast<SInt32>(i + 1);
            m_LocalToGlobalNameSpace[pathID][index] = external;
            // If two externals yield the same ID, both indices lead to it, but this map keeps the
            // later one.
            m_GlobalToLocalNameSpace[pathID][external] = index;
        }
    }
    m_ActiveNameSpace.push_back(pathID);
}

void WritingPersistentManager::EndFile() {
    int pathID = m_ActiveNameSpace.back();
    m_ActiveNameSpace.pop_back();
    if (!m_Streams[pathID].stream) {
        m_LocalToGlobalNameSpace[pathID].clear();
        m_GlobalToLocalNameSpace[pathID].clear();
    }
}

} // namespace testsupport
