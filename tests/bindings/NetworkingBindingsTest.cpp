// The Networking family: its 107 rows class by class in table order, one managed table of every
// row's fixed answer and raise (KelvoTest.NetworkingTests, which names each row it calls so the
// table is checked against the registration table), nothing logged, and the ping's native record.
#include "BindingsEnvironment.h"

#include "bindings/BindingRegistration.h"
#include "bindings/BindingUtility.h"
#include "bindings/NetworkingRecords.h"
#include "scripting/MonoUtility.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace bindingstest;

namespace {

const BindingTable* FamilyTable(const char* name) {
    for (const BindingTable* t : gBindingTables)
        if (std::string(t->family) == name)
            return t;
    return nullptr;
}

MonoObject* CallStatic(const char* method, void** arguments, int count) {
    MonoMethod* m = mono_class_get_method_from_name(TestClass("NetworkingTests"), method, count);
    EXPECT_NE(m, nullptr) << method;
    MonoObject* thrown = nullptr;
    MonoObject* result = m ? mono_runtime_invoke(m, nullptr, arguments, &thrown) : nullptr;
    EXPECT_EQ(thrown, nullptr) << method;
    return result;
}

TEST(NetworkingNetworkTest, TheFamilyIsCompleteWithItsClassesInTableOrder) {
    const BindingTable* table = FamilyTable("Networking");
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->complete);
    ASSERT_EQ(table->count, 107);
    // Runs of one class each, in the family's order.
    std::vector<std::pair<std::string, int>> runs;
    for (int i = 0; i < table->count; ++i) {
        std::string name = table->names[i];
        std::string cls = name.substr(0, name.find("::"));
        if (runs.empty() || runs.back().first != cls)
            runs.push_back({cls, 0});
        ++runs.back().second;
    }
    const std::vector<std::pair<std::string, int>> expected = {
        {"KelvoEngine.NetworkPlayer", 7}, {"KelvoEngine.NetworkViewID", 5}, {"KelvoEngine.Ping", 5},
        {"KelvoEngine.NetworkView", 12},  {"KelvoEngine.Network", 54},      {"KelvoEngine.BitStream", 11},
        {"KelvoEngine.MasterServer", 13}};
    EXPECT_EQ(runs, expected);
}

// The managed table names every registered row once, in table order: each row below was called.
TEST(NetworkingNetworkTest, TheManagedTableCoversEveryRowInOrder) {
    const BindingTable* table = FamilyTable("Networking");
    ASSERT_NE(table, nullptr);
    std::string registered;
    for (int i = 0; i < table->count; ++i)
        registered += std::string(table->names[i]) + "\n";
    EXPECT_EQ(RunCasesOf("NetworkingTests", "Names"), registered);
}

TEST(NetworkingNetworkTest, EveryRowGivesItsFixedAnswerOrRaisesAndNothingIsLogged) {
    testsupport::LogCapture log;
    EXPECT_EQ(RunCasesOf("NetworkingTests", "Rows"), "");
    EXPECT_EQ(log.All(), "");
}

// The record is made by the constructor with the address dropped, freed by the first release,
// and the field cleared so that the second release (the finalizer's) finds nothing.
TEST(NetworkingNetworkTest, APingRecordKeepsNoAddressAndIsFreedOnce) {
    void* make[] = {MonoStringNew("192.168.0.7")};
    MonoObject* ping = CallStatic("MakePing", make, 1);
    ASSERT_NE(ping, nullptr);
    Ping* record = GetHandleField<Ping>(ping);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->address, "");
    void* destroy[] = {ping};
    CallStatic("DestroyPing", destroy, 1);
    EXPECT_EQ(GetHandleField<Ping>(ping), nullptr);
    CallStatic("DestroyPing", destroy, 1);
    EXPECT_EQ(GetHandleField<Ping>(ping), nullptr);
}

} // namespace
