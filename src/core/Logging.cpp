/*
 * Formats engine messages and passes the text to the platform's report and then to an optional
 * hook. DebugStringToFile lets the preprocessor rewrite a message, picks the log or error sink and
 * adds a footer with the source position. The sink functions go through Emit, which records the
 * sink in shared state while printf_consolev does the formatting and output.
 */
#include "core/Logging.h"

#include <sdk/host.h>
#include <sdk/os.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wii {
bool g_LogCallStack = false;
}

namespace {
LogPreprocessor s_Preprocessor;
// 1 while DebugStringToFile is at work, otherwise 0.
int s_Depth;
LogSinkHook s_SinkHook;
LogSink s_CurrentSink = kLogSinkConsole;

void Emit(LogSink sink, const char* format, va_list args) {
    // The earlier sink is put back afterwards, so a hook that prints through another sink does not
    // change the label of what follows.
    LogSink previous = s_CurrentSink;
    s_CurrentSink = sink;
    printf_consolev(format, args);
    s_CurrentSink = previous;
}
} // namespace

void SetLogSinkHook(LogSinkHook hook) { s_SinkHook = hook; }

void RegisterLogPreprocessor(LogPreprocessor preprocessor) { s_Preprocessor = preprocessor; }

bool LogFirstOfRepeats(const std::string& message) { return HOSTFirstOfRepeatedLine(message.c_str()); }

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
// A message longer than the buffer is formatted whole, so it keeps its footer and line end.
void printf_consolev(const char* format, va_list args) {
    char shortText[10240];
    va_list again;
    // The first formatting pass uses up args, so the second one needs its own copy.
    va_copy(again, args);
    const int n = vsnprintf(shortText, sizeof(shortText), format, args);
    char* text = shortText;
    char* longText = nullptr;
    if (n < 0) {
        shortText[0] = 0;
    } else if (static_cast<size_t>(n) >= sizeof(shortText)) {
        longText = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (longText) {
            vsnprintf(longText, static_cast<size_t>(n) + 1, format, again);
            text = longText;
        } else {
            // Without memory for the whole text the cut version is sent, its last five bytes
            // replaced by dots, a line end and the terminator.
            std::memcpy(shortText + sizeof(shortText) - 5, "...\n", 5);
        }
    }
    va_end(again);
    // The text goes through "%s" so that percent signs in it are not read as format directives.
    OSReport("%s", text);
    if (s_SinkHook)
        s_SinkHook(s_CurrentSink, text);
    // The hook's text pointer is valid only during its call, because the buffer ends here.
    std::free(longText);
}

void DebugStringToFile(const char* message, int errorNum, const char* file, int line, int mode,
                       const Object* context, int /*identifier*/) {
    // A preprocessor or hook that calls back in here would otherwise recurse without end.
    if (s_Depth == 1)
        return; // logged while logging: dropped
    s_Depth = 1;

    const char* text = message ? message : "";
    const char* fileName = file ? file : "";
    // These strings own the rewritten text and must outlive the sink call that reads text and
    // fileName.
    std::string messageCopy, fileCopy;
    if (s_Preprocessor && !(mode & kLogDontPreprocess)) {
        messageCopy = text;
        fileCopy = fileName;
        s_Preprocessor(messageCopy, errorNum, fileCopy, &line, mode, context);
        text = messageCopy.c_str();
        fileName = fileCopy.c_str();
    }

    // Force-log wins over the error bits: kLogError with kLogForceLog (0x0009) goes to the log
    // sink, kLogError alone to the error sink.
    bool toLog = (mode & kLogForceLog) || (mode & (kLogWarning | kLogScriptLog));
    void (*sink)(const char*, ...) = toLog ? InternalLogConsole : InternalErrorConsole;
    // A message that already spans lines gets its footer on a line of its own, followed by a blank
    // line.
    bool twoLines = std::strchr(text, '\n') != nullptr;
    long lineNumber = line;
    // The error number appears in the footer only when it is not zero.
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
    // With the call stack switched off, this bit makes the other overload skip the preprocessor.
    if (!wii::g_LogCallStack)
        mode |= kLogDontPreprocess;
    DebugStringToFile(message.c_str(), errorNum, file, line, mode, context, identifier);
}
