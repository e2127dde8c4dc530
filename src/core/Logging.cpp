#include "core/Logging.h"

#include <sdk/os.h>

#include <cstdio>
#include <cstring>

namespace wii {
bool g_LogCallStack = false;
}

namespace {
LogPreprocessor s_Preprocessor;
int s_Depth;
LogSinkHook s_SinkHook;
LogSink s_CurrentSink = kLogSinkConsole;

void Emit(LogSink sink, const char* format, va_list args) {
    LogSink previous = s_CurrentSink;
    s_CurrentSink = sink;
    printf_consolev(format, args);
    s_CurrentSink = previous;
}
} // namespace

void SetLogSinkHook(LogSinkHook hook) { s_SinkHook = hook; }

void RegisterLogPreprocessor(LogPreprocessor preprocessor) { s_Preprocessor = preprocessor; }

void RemoveErrorWithIdentifierFromConsole(int) {}

void InternalLogConsole(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    Emit(kLogSinkLog, format, ap);
    va_end(ap);
}

void InternalErrorConsole(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    Emit(kLogSinkError, format, ap);
    va_end(ap);
}

void InternalIgnoreConsole(const char*, ...) {}

void printf_console(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    Emit(kLogSinkConsole, format, ap);
    va_end(ap);
}

// The console's writer showed nothing; on the host the text goes to the platform's report so a
// user sees it.
void printf_consolev(const char* format, va_list args) {
    char text[10240];
    vsnprintf(text, sizeof(text), format, args);
    OSReport("%s", text);
    if (s_SinkHook)
        s_SinkHook(s_CurrentSink, text);
}

void DebugStringToFile(const char* message, int errorNum, const char* file, int line, int mode,
                       const Object* context, int /*identifier*/) {
    if (s_Depth == 1)
        return; // logged while logging: dropped
    s_Depth = 1;

    const char* text = message ? message : "";
    const char* fileName = file ? file : "";
    std::string messageCopy, fileCopy;
    if (s_Preprocessor && !(mode & kLogDontPreprocess)) {
        messageCopy = text;
        fileCopy = fileName;
        s_Preprocessor(messageCopy, errorNum, fileCopy, &line, mode, context);
        text = messageCopy.c_str();
        fileName = fileCopy.c_str();
    }

    bool toLog = (mode & kLogForceLog) || (mode & (kLogWarning | kLogScriptLog));
    void (*sink)(const char*, ...) = toLog ? InternalLogConsole : InternalErrorConsole;
    bool twoLines = std::strchr(text, '\n') != nullptr;
    long lineNumber = line;
    if (errorNum != 0) {
        sink(twoLines ? "%s \n(Error: %li Filename: %s Line: %li)\n\n"
                      : "%s (Error: %li Filename: %s Line: %li)\n",
             text, static_cast<long>(errorNum), fileName, lineNumber);
    } else {
        sink(twoLines ? "%s \n(Filename: %s Line: %li)\n\n" : "%s (Filename: %s Line: %li)\n", text,
             fileName, lineNumber);
    }
    s_Depth = 0;
}

void DebugStringToFile(const std::string& message, int errorNum, const char* file, int line,
                       int mode, const Object* context, int identifier) {
    if (!wii::g_LogCallStack)
        mode |= kLogDontPreprocess;
    DebugStringToFile(message.c_str(), errorNum, file, line, mode, context, identifier);
}
