#pragma once
// The engine's one log entry point and its sinks.
#include <cstdarg>
#include <string>

class Object;

// Mode bits that steer logging; the others classify a message for the log preprocessor.
enum LogMode {
    kLogError = 0x0001,
    kLogAssert = 0x0002,
    kLogWarning = 0x0004,
    kLogForceLog = 0x0008,
    kLogDontPreprocess = 0x0020,
    kLogScriptLog = 0x0400,
    kLogScriptWarning = 0x0200,
    kLogScriptError = 0x0100,
    kLogScriptingMessage = 0x4000,
    kLogFatal = 0x8011,
};

typedef void (*LogPreprocessor)(std::string& message, int errorNum, std::string& file, int* line,
                                int mode, const Object* context);

void DebugStringToFile(const char* message, int errorNum, const char* file, int line, int mode,
                       const Object* context = nullptr, int identifier = 0);
// Script messages: the call stack is appended only when the scripts switched it on.
void DebugStringToFile(const std::string& message, int errorNum, const char* file, int line,
                       int mode, const Object* context = nullptr, int identifier = 0);

// A failure that comes back every frame (a resource that cannot be loaded): true when its
// message is to be logged now. In a player run only the first time is logged; the host counts
// the others and says at the end of the run how often it came.
bool LogFirstOfRepeats(const std::string& message);

void RegisterLogPreprocessor(LogPreprocessor preprocessor);
void RemoveErrorWithIdentifierFromConsole(int identifier);

void InternalLogConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void InternalErrorConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void InternalIgnoreConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printf_console(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printf_consolev(const char* format, va_list args);

namespace wii {
extern bool g_LogCallStack;
}

// Host: where the sinks' text goes. Both sinks and printf_console reach the platform's report
// (the process's error output); a hook, when set, sees every text with the sink it came from.
enum LogSink { kLogSinkLog, kLogSinkError, kLogSinkConsole };
typedef void (*LogSinkHook)(LogSink sink, const char* text);
void SetLogSinkHook(LogSinkHook hook);
