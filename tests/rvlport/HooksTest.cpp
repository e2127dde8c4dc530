// The runtime's hooks: directories, images, configuration, symbols, the version string,
// reference preloading and exceptions; and the collector's roots and world stop.
#include "DiscFixture.h"
#include "FakeRuntime.h"

#include "platform/wii/WiiMemory.h"
#include "scripting/RvlSupportFile.h"
#include "scripting/port/Collector.h"
#include "scripting/port/Pthread.h"
#include "scripting/port/RuntimeHooks.h"
#include "scripting/port/RuntimeInterface.h"

#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

namespace rvlport {
namespace {

using porttest::FakeRuntime;
// The expected form of FakeRuntime's call list, so that a test can compare names, arguments and
// order in one go.
typedef std::vector<std::string> Calls;

class PortHooks : public dvdtest::DiscTest {
protected:
    // "Both" exists plain and packed, "Plain" and "Packed" in one form each, which covers the
    // choices made when an image is opened.
    PortHooks() {
        AddFile("/kelvo/Data/Managed/Both.dll", "plain bytes");
        AddFile("/kelvo/Data/Managed/Both.dll.zz", "packed");
        AddFile("/kelvo/Data/Managed/Plain.dll", "the plain image");
        AddFile("/kelvo/Data/Managed/Packed.dll.zz", "packed");
        AddFile("/kelvo/Data/Managed/Game.exe.config", "<configuration/>");
        AddFile("/kelvo/Data/Managed/Game.dll.mdb", "symbols");
        Mount();
    }
    FakeRuntime m_Runtime;
};

TEST_F(PortHooks, DirectoriesComeFromTheApplicationDirectory) {
    EXPECT_STREQ(rvl_support_get_application_directory(), "/kelvo");
    // Null directories fall back to lib and etc under the application directory; given directories
    // are passed on unchanged.
    mono_set_dirs(nullptr, nullptr);
    mono_set_dirs("/kelvo/Data/Managed", "/kelvo/Data/Managed");
    // The parent of the parent of "/kelvo" is "/".
    mono_set_rootdir();
    EXPECT_EQ(m_Runtime.calls,
              (Calls{"assembly_root(/kelvo/lib)", "config_dir(/kelvo/etc)",
                     "assembly_root(/kelvo/Data/Managed)", "config_dir(/kelvo/Data/Managed)",
                     "assembly_root(/lib)", "config_dir(/lib/../etc)"}));
}

TEST_F(PortHooks, ImagesOpenTheCompressedVariantFirst) {
    // The last name is 7 characters of "/kelvo/" and kImageNameMax - 10 more, together
    // kImageNameMax - 3. With ".zz" it fills the buffer exactly and leaves no room for the ending
    // zero.
    struct Case {
        std::string name;
        int status;
        bool loaded;
    } cases[] = {
        {"/kelvo/Data/Managed/Plain.dll", MONO_IMAGE_OK, true},
        // The compressed file wins, and this player's hook yields nothing from it.
        {"/kelvo/Data/Managed/Both.dll", MONO_IMAGE_ERROR_ERRNO, false},
        {"/kelvo/Data/Managed/Packed.dll", MONO_IMAGE_ERROR_ERRNO, false},
        {"/kelvo/Data/Managed/Missing.dll", MONO_IMAGE_ERROR_ERRNO, false},
        // Too long for the name buffer with ".zz".
        {"/kelvo/" + std::string(kImageNameMax - 10, 'x'), MONO_IMAGE_ERROR_ERRNO, false},
    };
    for (const Case& c : cases) {
        m_Runtime.calls.clear();
        // Starts at -1, so the status found afterwards must have been written by the call, on
        // failure as well.
        int status = -1;
        void* image = do_mono_image_open(c.name.c_str(), &status, true, false);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(image != nullptr, c.loaded) << c.name;
        // The runtime's loader is reached only when there are bytes to give it; the failing rows
        // stop before it and record nothing.
        EXPECT_EQ(m_Runtime.calls.size(), c.loaded ? 1u : 0u) << c.name;
        // A loaded image is three allocations, freed by the test: the raw bytes through their own
        // routine, then the name, and the record last because it holds the other two pointers.
        if (ImageRecord* loaded = static_cast<ImageRecord*>(image)) {
            wii_g_free_image(loaded->raw_data);
            wii_g_free(loaded->name);
            wii_g_free(loaded);
        }
    }
    m_Runtime.calls.clear();
    // The last two flags are swapped against the loop above, and the final one shows up as
    // "refonly" in the recorded call.
    int status = -1;
    ImageRecord* image = static_cast<ImageRecord*>(
        do_mono_image_open("/kelvo/Data/Managed/Plain.dll", &status, false, true));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(m_Runtime.calls, (Calls{"image_load(/kelvo/Data/Managed/Plain.dll, refonly)"}));
    EXPECT_EQ(image->ref_count, 1);
    EXPECT_EQ(std::string(m_Runtime.lastImageData.begin(), m_Runtime.lastImageData.end()),
              "the plain image");
    // The loader's own status comes back.
    m_Runtime.imageStatus = 3;
    EXPECT_EQ(do_mono_image_open("/kelvo/Data/Managed/Plain.dll", &status, true, false), nullptr);
    EXPECT_EQ(status, 3);
    // The failed load also left a record, reachable through lastImage, so there are two to free.
    for (ImageRecord* i : {image, m_Runtime.lastImage}) {
        wii_g_free_image(i->raw_data);
        wii_g_free(i->name);
        wii_g_free(i);
    }
}

TEST_F(PortHooks, ConfigurationPrefersTheRegisteredText) {
    m_Runtime.registeredConfig = "<registered/>";
    // Game.exe.config is on the disc as well, so this shows that the registered text wins over the
    // file.
    AppConfig* config = app_config_parse("/kelvo/Data/Managed/Game.exe");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(m_Runtime.lastConfigText, "<registered/>");
    EXPECT_EQ(config->configuration_count, 1);
    wii_g_free(config);
    // Without registered text the name is the given path with ".config" added. Other.exe has
    // neither, and the result is null.
    m_Runtime.registeredConfig = nullptr;
    config = app_config_parse("/kelvo/Data/Managed/Game.exe");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(m_Runtime.lastConfigText, "<configuration/>");
    wii_g_free(config);
    EXPECT_EQ(app_config_parse("/kelvo/Data/Managed/Other.exe"), nullptr);
}

TEST_F(PortHooks, SymbolsFromMemoryOrTheMdbFile) {
    const u8 raw[] = {1, 2, 3, 4};
    // Symbols given in memory have no file name, so a fixed one is passed to the reader. The bytes
    // are copied, and the caller may drop its own afterwards.
    SymbolFile* symbols = mono_debug_open_mono_symbols(nullptr, raw, 4, false);
    ASSERT_NE(symbols, nullptr);
    EXPECT_EQ(m_Runtime.lastSymbolName, "LoadedFromMemory");
    EXPECT_NE(symbols->raw_contents, raw); // a copy
    EXPECT_EQ(m_Runtime.lastSymbolData, (std::vector<char>{1, 2, 3, 4}));
    // The lock is the first call and the unlock the last, so the work on the symbols lies between
    // them.
    EXPECT_EQ(m_Runtime.calls.front(), "debugger_lock");
    EXPECT_EQ(m_Runtime.calls.back(), "debugger_unlock");
    Runtime().symfile_close(symbols);

    // Without bytes the name is built from the image's file name, "/kelvo/Data/Managed/Game.dll",
    // with ".mdb" added.
    symbols = mono_debug_open_mono_symbols(nullptr, nullptr, 0, false);
    ASSERT_NE(symbols, nullptr);
    EXPECT_EQ(m_Runtime.lastSymbolName, "/kelvo/Data/Managed/Game.dll.mdb");
    EXPECT_EQ(std::string(m_Runtime.lastSymbolData.begin(), m_Runtime.lastSymbolData.end()),
              "symbols");
    Runtime().symfile_close(symbols);

    // The reader fails: outside the debugger the record is closed; inside it is kept.
    m_Runtime.symfileLoads = false;
    m_Runtime.calls.clear();
    EXPECT_EQ(mono_debug_open_mono_symbols(nullptr, raw, 4, false), nullptr);
    EXPECT_EQ(m_Runtime.calls,
              (Calls{"debugger_lock", "symfile_load()", "symfile_close", "debugger_unlock"}));
    // The last argument says that the debugger is asking. The record then comes back although the
    // reader failed, so the caller has to close it.
    symbols = mono_debug_open_mono_symbols(nullptr, raw, 4, true);
    ASSERT_NE(symbols, nullptr);
    Runtime().symfile_close(symbols);
}

TEST_F(PortHooks, TheVersionStringSplitsTheConsoleType) {
    // The console settings are global, so they are saved here and put back at the end for the
    // tests that follow.
    sdk_config saved = *sdkctl_config();
    // The top 4 bits become the first number and the low 28 the second: 0x10000006 gives "1.6" and
    // 0x20000100 gives "2.256".
    for (u32 type : {0x00000000u, 0x10000006u, 0x20000100u}) {
        sdk_config c = saved;
        c.console_type = type;
        sdkctl_init(&c);
        m_Runtime.calls.clear();
        char* text = static_cast<char*>(ves_icall_System_Environment_GetOSVersionString());
        EXPECT_EQ(std::string(text),
                  std::to_string(type >> 28) + "." + std::to_string(type & 0x0FFFFFFF));
        wii_g_free(text);
    }
    sdkctl_init(&saved);
}

TEST_F(PortHooks, PreloadingStopsAtTheFirstReferenceThatDoesNotLoad) {
    // Only the addresses are used, as two references that loaded.
    int a, b;
    m_Runtime.references = {&a, &b};
    EXPECT_TRUE(mono_assembly_preload_references(nullptr));
    // A reference can fail in two ways, as null or as the marker kReferenceMissing, and both must
    // stop the loop. Index 2 would load, but is not asked for.
    for (void* missing : {static_cast<void*>(nullptr), kReferenceMissing}) {
        m_Runtime.references = {&a, missing, &b};
        m_Runtime.calls.clear();
        EXPECT_FALSE(mono_assembly_preload_references(nullptr));
        EXPECT_EQ(m_Runtime.calls, (Calls{"load_reference(0)", "load_reference(1)"}));
    }
}

void* g_Handled;
void Handler(void* exception) {
    g_Handled = exception;
}

// Formats a pointer for the expected call text; it has to give the same form as the fake's
// records.
std::string P(const void* p) {
    char text[24];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

TEST_F(PortHooks, UnhandledExceptionsReachTheDelegateTheHandlerOrThePrinter) {
    int exception, delegate, thrown;
    m_Runtime.threadAbort = true;
    m_Runtime.mainThread = true;
    // A thread abort is not treated as unhandled: even on the main thread the exit code keeps the
    // fake's starting value of -1 and no call is made.
    mono_unhandled_exception(&exception);
    EXPECT_EQ(m_Runtime.exitCode, -1);
    EXPECT_TRUE(m_Runtime.calls.empty());
    m_Runtime.threadAbort = false;

    // No handler yet: the runtime prints it; the main thread's exit code becomes 1.
    mono_set_unhandled_exception_handler(nullptr);
    mono_unhandled_exception(&exception);
    EXPECT_EQ(m_Runtime.exitCode, 1);
    EXPECT_EQ(m_Runtime.calls, (Calls{"print_unhandled(" + P(&exception) + ")"}));
    m_Runtime.calls.clear();
    mono_set_unhandled_exception_handler(Handler);
    // Cleared before a call so that the value checked afterwards comes from that call.
    g_Handled = nullptr;
    mono_unhandled_exception(&exception);
    EXPECT_EQ(g_Handled, &exception);
    EXPECT_TRUE(m_Runtime.calls.empty());

    // The root domain's delegate comes first; what it throws is reported.
    m_Runtime.rootDomain = true;
    m_Runtime.delegate = &delegate;
    g_Handled = nullptr;
    // The handler is still set, but the delegate takes the exception and the handler is left out.
    mono_unhandled_exception(&exception);
    EXPECT_EQ(g_Handled, nullptr);
    EXPECT_EQ(m_Runtime.calls, (Calls{"invoke(" + P(&delegate) + ", " + P(&exception) + ")"}));
    // What the delegate throws comes back to the port, which prints its message, here the fake's
    // "boom", and carries on.
    m_Runtime.delegateThrows = &thrown;
    testing::internal::CaptureStdout();
    mono_unhandled_exception(&exception);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "exception inside UnhandledException handler: boom\n");
    // Outside the root domain the delegate is not asked.
    m_Runtime.rootDomain = false;
    mono_unhandled_exception(&exception);
    EXPECT_EQ(g_Handled, &exception);
    // The handler is kept outside the fake runtime and would outlive this test, so it is removed.
    mono_set_unhandled_exception_handler(nullptr);
}

TEST_F(PortHooks, ARaisedExceptionIsPrintedAndThrown) {
    int exception;
    std::jmp_buf target;
    // A throw must not return to its caller, so the fake's throw routine jumps back into this
    // function instead.
    m_Runtime.throwTarget = &target;
    m_Runtime.threadAbort = true;
    testing::internal::CaptureStdout();
    // setjmp returns 0 the first time and the exception is raised. The jump comes back here with
    // another value, which skips the call and goes on to the checks.
    if (setjmp(target) == 0)
        mono_raise_exception(&exception);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(kelvo/wii): mono_raise_exception - class 'Exception', msg 'boom', source "
              "'unknown', stack-trace '  at Game.Update ()'\n");
    // For a thread abort the exception is stored with the thread before it is thrown. The fake has
    // no source text, which is why the message above says 'unknown'.
    EXPECT_EQ(m_Runtime.calls, (Calls{"set_thread_abort_exception(" + P(&exception) + ")",
                                      "throw(" + P(&exception) + ")"}));
    // Without a target the throw routine returns. The port then ends the process, so this runs in
    // a child process under EXPECT_EXIT.
    m_Runtime.throwTarget = nullptr;
    EXPECT_EXIT(mono_raise_exception(&exception), ::testing::ExitedWithCode(SDK_EXIT_FATAL),
                "was not thrown");
}

// ---- Collector ----

int g_Initialised = 5;
// Together with the initialised variable above, this checks both kinds of global data, which a
// program keeps in separate sections.
int g_Zeroed;

// Ranges are half open: the first address belongs to the range and the second does not.
bool Covers(const std::vector<std::pair<void*, void*>>& ranges, const void* p) {
    for (const auto& r : ranges)
        if (p >= r.first && p < r.second)
            return true;
    return false;
}

TEST(PortCollector, RootsAndTheStackBase) {
    FakeRuntime runtime;
    int local = 0;
    char* base = static_cast<char*>(GC_get_stack_base());
    // The stack grows downwards, so its base lies above a local variable; 16 MB bounds how far.
    EXPECT_GT(static_cast<void*>(base), static_cast<void*>(&local));
    EXPECT_LT(base - reinterpret_cast<char*>(&local), 16 << 20);
    GC_register_data_segments();
    ASSERT_EQ(runtime.roots.size(), 1u);
    EXPECT_TRUE(Covers(runtime.roots, &g_Initialised));
    EXPECT_TRUE(Covers(runtime.roots, &g_Zeroed));
    // Stacks are not part of the data roots; they are pushed separately.
    EXPECT_FALSE(Covers(runtime.roots, &local));
    EXPECT_EQ(GC_thread_is_registered(), 1);
    EXPECT_EQ(GC_thread_register_foreign(nullptr), 1);
}

std::string g_Trace;
// g_Held tells the test that the thread has got as far as waiting, and g_Hold lets the thread go
// on.
sem_t g_Hold, g_Held;
void* const* g_ThreadLocal;

// Leaves a trace, publishes the address of a local variable and waits. Reading that variable again
// after the wait keeps it in use for the whole wait; the null result says it was unchanged.
void* RunAndHold(void*) {
    g_Trace += "ran ";
    void* reference = &g_Trace; // a reference only this thread's stack holds
    g_ThreadLocal = &reference;
    sem_post(&g_Held);
    sem_wait(&g_Hold);
    return reference == &g_Trace ? nullptr : &g_Trace;
}

int g_Alarms;
void CountAlarm(OSAlarm*, OSContext*) {
    ++g_Alarms;
}

TEST_F(PortHooks, AStoppedWorldKeepsOtherThreadsOutWhileEventsRun) {
    FakeRuntime& runtime = m_Runtime;
    sem_init(&g_Hold, 0, 0);
    sem_init(&g_Held, 0, 0);
    g_Trace.clear();
    g_Alarms = 0;
    pthread_t t;
    // The world is stopped before the thread is created, so the thread must not get to run until
    // the world starts again.
    GC_stop_world();
    ASSERT_EQ(pthread_create(&t, nullptr, RunAndHold, nullptr), 0);
    OSAlarm alarm;
    OSCreateAlarm(&alarm);
    // Due after 1 millisecond, inside the 2 millisecond sleep below, so it has to fire while the
    // world is stopped.
    OSSetAlarm(&alarm, OSMillisecondsToTicks(1), CountAlarm);
    // The yield, the sleep and the disc read are all points where the new thread would otherwise
    // get its turn.
    sched_yield();
    OSSleepTicks(OSMillisecondsToTicks(2));
    // A disc read completes too: its polls sleep without a switch.
    sdkctl_dvd_set_latency(OSMicrosecondsToTicks(300));
    DVDFileInfo file;
    ASSERT_TRUE(rvl_support_open_fast_file("/kelvo/Data/Managed/Plain.dll", &file));
    alignas(32) char bytes[32];
    // 15 bytes is the whole file, "the plain image".
    EXPECT_EQ(rvl_support_read_file(&file, bytes, 15, 0), 15);
    rvl_support_close_file(&file);
    EXPECT_EQ(g_Trace, "");
    EXPECT_EQ(g_Alarms, 1);
    // Interrupts stay enabled while the world is stopped.
    BOOL level = OSDisableInterrupts();
    EXPECT_EQ(level, TRUE);
    OSRestoreInterrupts(level);
    GC_start_world();
    // Waiting here lets the new thread run. It posts after writing its trace, so the trace is
    // complete when the wait returns.
    sem_wait(&g_Held);
    EXPECT_EQ(g_Trace, "ran ");

    // The thread waits holding a reference on its stack: its stack is pushed from where it
    // stopped, and so is this thread's own.
    int local = 0;
    GC_push_all_stacks();
    EXPECT_TRUE(Covers(runtime.pushed, g_ThreadLocal));
    EXPECT_TRUE(Covers(runtime.pushed, &local));
    sem_post(&g_Hold);
    // Gives the thread a few short turns to finish, with a limit so that a stuck thread fails the
    // test and does not hang it.
    for (int i = 0; i < 4 && !OSIsThreadTerminated(ConsoleThreadOf(t)); ++i)
        OSSleepTicks(OSMicrosecondsToTicks(10));
    // Null is what RunAndHold returns when its reference was intact after the wait.
    EXPECT_EQ(ConsoleThreadOf(t)->val, nullptr);
    pthread_detach(t);
}

} // namespace
} // namespace rvlport
