#pragma once
// Collects what the engine's log sinks print while it exists.
#include "core/Logging.h"

#include <string>
#include <vector>

namespace testsupport {

class LogCapture {
public:
    struct Entry {
        LogSink sink;
        std::string text;
    };
    LogCapture();
    ~LogCapture();
    const std::vector<Entry>& Entries() const { return m_Entries; }
    std::string All() const;
    bool Contains(const std::string& text) const { return All().find(text) != std::string::npos; }
    void Clear() { m_Entries.clear(); }

private:
    static void Hook(LogSink sink, const char* text);
    std::vector<Entry> m_Entries;
};

} // namespace testsupport
