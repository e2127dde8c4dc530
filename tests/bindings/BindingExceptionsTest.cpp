// Script exceptions raised by bindings, and the fixed responses of unsupported operations.
#include "BindingsEnvironment.h"

#include "AbiEchoBodies.gen.h"

#include "bindings/BindingRegistration.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sdk/sdkctl.h>

#include <cstring>

using namespace bindingstest;

extern const BindingTable* const gAbiEchoTables[];

namespace {

// The function the echo family registers under the managed name: its thunk.
const void* RegisteredFunction(const char* name) {
    const BindingTable& table = *gAbiEchoTables[0];
    for (int i = 0; i < table.count; ++i)
        if (std::strcmp(table.names[i], name) == 0)
            return table.functions[i];
    return nullptr;
}

} // namespace

// Each helper's type and text; a raise leaves the body with its C++ objects destroyed and runs
// nothing after it; a raise inside a script method that a binding called reaches that method's
// caller while the outer binding returns normally.
TEST(BindingExceptions, RaisesReachTheManagedCallerAfterTheBindingsObjectsAreGone) {
    ASSERT_TRUE(RuntimeStarted());
    EXPECT_EQ(RunCases("Exceptions"), "");
    EXPECT_EQ(gBindingThunkDepth, 0) << "no thunk is left active";
}

TEST(BindingExceptions, UnsupportedOperationsGiveTheirFixedResponses) {
    ASSERT_TRUE(RuntimeStarted());
    testsupport::LogCapture log;
    EXPECT_EQ(RunCases("Stubs"), "");
    // An error with the family's file and the manifest's line; logged while a script runs, the
    // message carries the script's trace and names the binding's file and line after it.
    ExpectEachLoggedOnceAsError(log, {{"LogStub is not supported in the player!", "[AbiEcho line 489]"},
                                      {"LogStubWithResult is not supported in the player!", "[AbiEcho line 39]"}});
}

TEST(BindingExceptionsDeathTest, AFatalStubStopsThePlayer) {
    EXPECT_EXIT(Echo_CUSTOM_FatalStub(nullptr), ::testing::ExitedWithCode(SDK_EXIT_FATAL),
                "KELVO FATAL: FatalStub not supported");
}

// Anything else a body throws never reaches the runtime: the thunk names the native function
// and the player stops.
TEST(BindingExceptionsDeathTest, AnotherExceptionFromABodyStopsThePlayer) {
    const void* thunk = RegisteredFunction("KelvoTest.Echo::ThrowNative");
    ASSERT_NE(thunk, nullptr);
    EXPECT_EXIT(reinterpret_cast<void (*)()>(const_cast<void*>(thunk))(), ::testing::ExitedWithCode(SDK_EXIT_FATAL),
                "KELVO FATAL: Internal call Echo_CUSTOM_ThrowNative threw a native exception");
}
