// The fatal screen and the crash report.
#include "platform/wii/ErrorHandlers.h"
#include "platform/wii/FatalError.h"

#include "support/Frames.h"
#include "support/TempDir.h"

#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Ends the process after printing the fatal screen's record, so the parent can read it.
void FatalThenPrint(const char* text) {
    // The text goes in as an argument, not as the format, so percent signs in it are printed as
    // they stand.
    wii::FatalError("%s", text);
}

TEST(FatalErrorDeathTest, ShowsThePrefixedTextWhiteOnBlueAndEnds) {
    // Made in the parent, so the folder outlives the child that writes its frames there and can be
    // read back after the child has ended.
    testsupport::TempDir frames;
    EXPECT_EXIT(
        {
            testsupport::WriteFramesTo(frames.Path());
            FatalThenPrint("Failed to switch resolution");
        },
        testing::ExitedWithCode(SDK_EXIT_FATAL),
        "sdk: fatal error screen: KELVO FATAL: Failed to switch resolution");
    const testsupport::FatalScreen screen = testsupport::ReadFatalScreen(frames.Path());
    ASSERT_TRUE(screen.found);
    EXPECT_EQ(screen.background, (testsupport::Rgb{0, 0, 255}));
    EXPECT_EQ(screen.text, (testsupport::Rgb{255, 255, 255}));
}

TEST(FatalErrorDeathTest, FormatsAndTextWithPercentSignsStaysText) {
    // Here the first argument is the format and its conversions are filled in; in the second case
    // the same signs arrive as data and must come out untouched.
    EXPECT_EXIT(wii::FatalError("missing %s (%d)", "mainData", 3),
                testing::ExitedWithCode(SDK_EXIT_FATAL), "KELVO FATAL: missing mainData \\(3\\)");
    EXPECT_EXIT(FatalThenPrint("100%s %d"), testing::ExitedWithCode(SDK_EXIT_FATAL),
                "KELVO FATAL: 100%s %d\n");
}

TEST(FatalErrorDeathTest, LongMessagesAreCut) {
    // The screen's text is at most 1023 characters: the prefix and 1010 of the message.
    std::string longText(3000, 'x');
    // The prefix takes 13 characters, leaving 1010. With the prefix before the run of x and the
    // line break right after it, a message cut one character earlier or later fails to match.
    std::string expected = "KELVO FATAL: " + std::string(1023 - 13, 'x') + "\n";
    EXPECT_EXIT(FatalThenPrint(longText.c_str()), testing::ExitedWithCode(SDK_EXIT_FATAL),
                expected);
}

// The fault text is a piece of a regular expression, so its literal parentheses are escaped.
struct CrashCase {
    u16 error;
    const char* fault;
};

TEST(CrashDeathTest, EachProcessorErrorPrintsTheReportAndHalts) {
    const CrashCase cases[] = {
        {OS_ERROR_DSI, "attempted to access invalid address 0x4 \\(read from DAR\\)"},
        {OS_ERROR_ISI, "Instruction at 0x8 \\(read from SRR0\\) attempted to access invalid "
                       "address 0x8"},
        {OS_ERROR_ALIGNMENT, "attempted to access invalid address"},
    };
    // The pieces stand in output order, so the match checks the sequence too: call stack,
    // registers, back chain, fault line, thread list, halt.
    for (const CrashCase& c : cases) {
        // The walk from the faulting frame lists its return addresses (no managed method
        // names while the runtime has not started).
        std::string pattern = std::string("<Mono call stack>\n") +
                              "(\\[[0-9]{2}\\] (0x)?[0-9a-f]+: )+" +
                              "------------------------- Context 0x[0-9a-f]{8} -----.*" +
                              "Error: " + std::to_string(c.error) + "\n" +
                              "r0   = 0x[0-9a-f]{8} \\( *-?[0-9]+\\)  r16  = 0x00000000.*" +
                              "Address:      Back Chain    LR Save\n0x[0-9a-f]{8}:   .*" +
                              c.fault + ".*" +
                              "---------------- active threads -------------\n" +
                              "Thread \\(0\\): (0x)?[0-9a-f]+\n" +
                              "------------------------- Context.*\nSRR0= 0x[0-9a-f]+\n" +
                              "sdk: crash: main:299: Halt\\.";
        // The handlers are installed in the child, so each case starts from a parent that has none
        // of them.
        EXPECT_EXIT(
            {
                InstallErrorHandlers();
                sdkctl_raise_processor_error(c.error);
            },
            testing::ExitedWithCode(SDK_EXIT_CRASH), testing::ContainsRegex(pattern))
            << c.error;
    }
}

TEST(CrashDeathTest, OneThreadBlockOnlyAndNoFaultLineForThreads) {
    // No capital T may stand between the first thread's heading and its SRR0 line, which rules out
    // a second "Thread" block there. The crash line must follow SRR0 directly, which rules out a
    // fault line after the thread's context.
    EXPECT_EXIT(
        {
            InstallErrorHandlers();
            sdkctl_raise_processor_error(OS_ERROR_DSI);
        },
        testing::ExitedWithCode(SDK_EXIT_CRASH),
        testing::ContainsRegex("Thread \\(0\\)[^T]*\nSRR0= 0x[0-9a-f]+\nsdk: crash"));
}

TEST(CrashDeathTest, ARemovedHandlerStillEndsAsACrash) {
    EXPECT_EXIT(
        {
            InstallErrorHandlers();
            OSSetErrorHandler(OS_ERROR_DSI, nullptr);
            sdkctl_raise_processor_error(OS_ERROR_DSI);
        },
        testing::ExitedWithCode(SDK_EXIT_CRASH), "unhandled processor error");
}

// A stack whose back chain ends early prints fewer than sixteen frames.
TEST(Crash, DumpContextWalksTheBackChainUntilItEnds) {
    // Each pair is a PowerPC stack frame's head: the back chain to the caller's frame, then the
    // saved link register. Frame 0 leads to 1, 1 to 2, and the zero in 2 ends the walk.
    alignas(8) u32 frames[3][2] = {};
    auto at = [&](int i) { return static_cast<u32>(reinterpret_cast<uintptr_t>(frames[i])); };
    frames[0][0] = at(1);
    frames[0][1] = 0x11111111;
    frames[1][0] = at(2);
    frames[1][1] = 0x22222222;
    frames[2][0] = 0;
    frames[2][1] = 0x33333333;
    OSContext context = {};
    // r1 is the stack pointer, where the walk begins.
    context.gpr[1] = at(0);
    // The log is searched as a whole below, so earlier output would spoil the count.
    sdkctl_clear_os_log();
    DumpContext(OS_ERROR_DSI, &context, 0, 0, false);
    std::string log = sdkctl_os_log();
    int lines = 0;
    // Four spaces before "0x" occur once in a frame's line, so the matches count frames: three
    // here.
    for (size_t p = log.find("    0x"); p != std::string::npos; p = log.find("    0x", p + 1))
        ++lines;
    EXPECT_EQ(lines, 3) << log;
    EXPECT_NE(log.find("0x11111111"), std::string::npos);
    EXPECT_NE(log.find("0x33333333"), std::string::npos);
    // The zeroed context gives SRR0 as 0, and with false as the last argument the DSISR line must
    // be absent.
    EXPECT_NE(log.find("\nSRR0= 0x0\n"), std::string::npos);
    EXPECT_EQ(log.find("DSISR="), std::string::npos);
}

} // namespace
