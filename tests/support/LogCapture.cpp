/*
 * Routes the engine's log hook to the one active capture through a shared static pointer, so a
 * newer capture takes over and destroying either stops collection.
 */
#include "support/LogCapture.h"

namespace testsupport {

namespace {
LogCapture* s_Active;
}

LogCapture::LogCapture() {
    s_Active = this;
    SetLogSinkHook(Hook);
}

LogCapture::~LogCapture() {
    SetLogSinkHook(nullptr);
    s_Active = nullptr;
}

void LogCapture::Hook(LogSink sink, const char* text) {
    if (s_Active)
        s_Active->m_Entries.push_back(Entry{sink, text});
}

std::string LogCapture::All() const {
    std::string s;
    for (const Entry& e : m_Entries)
        s += e.text;
    return s;
}

} // namespace testsupport
