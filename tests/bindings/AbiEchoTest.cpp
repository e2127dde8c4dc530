// The echo family's conventions, each a table of cases run from managed code (EchoTests.cs).
#include "BindingsEnvironment.h"

#include <gtest/gtest.h>

using namespace bindingstest;

class AbiEcho : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RuntimeStarted()); }
    void TearDown() override { DestroyEchoTargets(); }
};

// Bools arrive as one byte where any non-zero value is true; results are exactly 0 or 1.
TEST_F(AbiEcho, Bools) { EXPECT_EQ(RunCases("Bools"), ""); }

// Integer and enumeration extremes; floats and doubles bit for bit; ref parameters.
TEST_F(AbiEcho, Numbers) { EXPECT_EQ(RunCases("Numbers"), ""); }

// Null reads as empty; 256 ASCII characters take the short path, 257 and non-ASCII text the
// runtime's conversion; engine strings come back.
TEST_F(AbiEcho, Strings) { EXPECT_EQ(RunCases("Strings"), ""); }

// A null array has no elements; elements are read and written in place.
TEST_F(AbiEcho, Arrays) { EXPECT_EQ(RunCases("Arrays"), ""); }

// Every value type by value as argument and result, in static and instance calls; ref and out
// records written by the native side.
TEST_F(AbiEcho, ValueTypes) { EXPECT_EQ(RunCases("ValueTypes"), ""); }

// A System.Type's class, a null one raising through MonoRaiseIfNull; a handle class's pointer
// field and its generated accessors.
TEST_F(AbiEcho, TypesAndHandles) { EXPECT_EQ(RunCases("TypesAndHandles"), ""); }

// Generated accessors of a wrapper class forward to the engine object's members; once the object
// is gone they raise the empty NullReferenceException.
TEST_F(AbiEcho, Accessors) {
    EXPECT_EQ(RunCases("Accessors"), "");
    DestroyEchoTargets();
    EXPECT_EQ(RunCases("AccessorsOfADestroyedObject"), "");
}
