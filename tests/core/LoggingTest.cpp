/*
 * Checks the text and the sink that come out of DebugStringToFile, reading delivered messages back
 * through LogCapture. A table of modes covers the footer with its file, line and error number. A
 * registered preprocessor then covers rewriting and the dropping of messages logged from inside
 * it, and a 12000-character message covers length. The preprocessor and the call-stack switch are
 * global state, so the test that sets them also puts them back.
 */
#include "core/Logging.h"
#include "support/LogCapture.h"

#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::LogCapture;

TEST(Logging, FormatsBySinkErrorNumberAndNewline) {
    // A newline anywhere in the message moves the footer to a line of its own and adds a blank
    // line after it. The error number appears only when it is not 0, and bit 0x0008 sends even an
    // error to the log sink.
    struct Case {
        const char* message;
        int errorNum;
        int mode;
        LogSink sink;
        const char* text;
    } cases[] = {
        {"plain", 0, kLogError, kLogSinkError, "plain (Filename: File Line: 12)\n"},
        {"two\nlines", 0, kLogWarning, kLogSinkLog, "two\nlines \n(Filename: File Line: 12)\n\n"},
        {"numbered", 5, kLogError, kLogSinkError, "numbered (Error: 5 Filename: File Line: 12)\n"},
        {"numbered\n", 5, kLogError, kLogSinkError,
         "numbered\n \n(Error: 5 Filename: File Line: 12)\n\n"},
        {"forced", 0, 0x0008 | kLogError, kLogSinkLog, "forced (Filename: File Line: 12)\n"},
        {"script log", 0, 0x4400, kLogSinkLog, "script log (Filename: File Line: 12)\n"},
        {"script warning", 0, 0x0200, kLogSinkError, "script warning (Filename: File Line: 12)\n"},
        {"script error", 0, 0x0100, kLogSinkError, "script error (Filename: File Line: 12)\n"},
        {"fatal", 0, kLogFatal, kLogSinkError, "fatal (Filename: File Line: 12)\n"},
        {"assembly", 0, 0x0044, kLogSinkLog, "assembly (Filename: File Line: 12)\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        DebugStringToFile(c.message, c.errorNum, "File", 12, c.mode);
        ASSERT_EQ(log.Entries().size(), 1u) << c.message;
        EXPECT_EQ(log.Entries()[0].sink, c.sink) << c.message;
        EXPECT_EQ(log.Entries()[0].text, c.text);
    }
}

int g_PreprocessorCalls;
void Rewriting(std::string& message, int, std::string& file, int* line, int, const Object*) {
    ++g_PreprocessorCalls;
    // Logging from inside the preprocessor would call it again without end if nested messages were
    // let through.
    DebugStringToFile("nested", 0, "Inner", 1, kLogError); // dropped
    message += " [rewritten]";
    file = "Managed";
    *line = 99;
}

TEST(Logging, PreprocessorRewritesAndNestedMessagesAreDropped) {
    LogCapture log;
    g_PreprocessorCalls = 0;
    RegisterLogPreprocessor(Rewriting);
    DebugStringToFile("outer", 0, "File", 3, kLogError);
    EXPECT_EQ(log.All(), "outer [rewritten] (Filename: Managed Line: 99)\n");
    // Bit 0x20 skips the preprocessor; string messages skip it unless the call stack is on.
    log.Clear();
    DebugStringToFile("skip", 0, "File", 3, kLogError | kLogDontPreprocess);
    DebugStringToFile(std::string("as string"), 0, "File", 4, kLogError);
    EXPECT_EQ(log.All(), "skip (Filename: File Line: 3)\nas string (Filename: File Line: 4)\n");
    EXPECT_EQ(g_PreprocessorCalls, 1);
    wii::g_LogCallStack = true;
    DebugStringToFile(std::string("with stack"), 0, "File", 5, kLogError);
    wii::g_LogCallStack = false;
    EXPECT_EQ(g_PreprocessorCalls, 2);
    // Later tests would get their messages rewritten if the function stayed registered.
    RegisterLogPreprocessor(nullptr);
    // The depth went back to 0: the next message is delivered.
    log.Clear();
    DebugStringToFile("after", 0, "File", 6, kLogWarning);
    EXPECT_EQ(log.All(), "after (Filename: File Line: 6)\n");
}

TEST(Logging, ALongMessageKeepsItsFooterAndStaysApartFromTheNext) {
    const std::string message(12000, 'm');
    const std::string footer = " (Filename: File Line: 7)\n";
    LogCapture log;
    // The comparison at the end takes the platform's whole log, so earlier output has to go first.
    sdkctl_clear_os_log();
    DebugStringToFile(message.c_str(), 0, "File", 7, kLogError);
    DebugStringToFile("short", 0, "File", 8, kLogError);
    const std::string want = message + footer + "short (Filename: File Line: 8)\n";
    EXPECT_EQ(log.All(), want);
    EXPECT_EQ(std::string(sdkctl_os_log()), want) << "what the platform's report printed";
}

} // namespace
