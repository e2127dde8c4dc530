// The families' registration: what the export functions hand the runtime, in which order, and
// what the runtime then binds in the engine assembly and the test assembly.
#include "BindingsEnvironment.h"

#include "bindings/BindingRegistration.h"
#include "scripting/MonoManager.h"

#include <gtest/gtest.h>

#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/tokentype.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace bindingstest;

namespace {

// One call made to the recorder: the index of the family whose export function was running, and
// the name and function it handed over.
struct Registered {
    int family;
    std::string name;
    const void* function;
};
std::vector<Registered> s_Registered;
// Set by the test before each export function runs, because the recorder's signature has no room
// for the family.
int s_Family = -1;

// Has the signature of the runtime's own registration call, so it can take its place in
// gAddInternalCall. A plain function pointer carries no state, hence the statics above.
void Record(const char* name, const void* function) { s_Registered.push_back({s_Family, name, function}); }

// The thirteen families in their registration order, each with its number of internal calls.
const struct {
    const char* name;
    // The size of the finished family. A table may hold fewer rows until it is marked complete.
    int calls;
} kFamilies[] = {
    {"BaseClass", 292}, {"Animations", 86},  {"Graphics", 491},    {"GUI", 4},          {"GUIUtility", 27},
    {"Handles", 14},    {"Math", 26},        {"Networking", 107},  {"NewDynamics", 281}, {"ScriptAssets", 2},
    {"WiiInput", 151},  {"WiiDrive", 13},    {"WiiHomeMenu", 1},
};

// Every method of the image implemented as an internal call, by managed name.
std::map<std::string, MonoMethod*> InternalCallsOf(MonoImage* image) {
    // The key has no parameter list, so overloads would fall on one entry and the last would win.
    // The generator refuses two externs under one managed name, which keeps the key unique for
    // generated classes.
    std::map<std::string, MonoMethod*> calls;
    const int types = mono_image_get_table_rows(image, MONO_TABLE_TYPEDEF);
    for (int row = 2; row <= types; ++row) { // row 1 is the module's
        // A metadata token is the table's code in the top byte and the row below it: row 2 of the
        // type table is 0x02000002. Rows count from 1, so the loop includes the last one.
        MonoClass* klass = mono_class_get(image, MONO_TOKEN_TYPE_DEF | static_cast<uint32_t>(row));
        if (!klass)
            continue;
        // Must start as null for each class; the runtime keeps its place in it and returns null
        // after the last method.
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator)) {
            uint32_t implementation = 0;
            // The return value holds the ordinary method flags; the internal call bit is among the
            // implementation flags, which come back through the pointer.
            mono_method_get_flags(method, &implementation);
            if (implementation & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL)
                calls[std::string(mono_class_get_namespace(klass)) + "." + mono_class_get_name(klass) +
                      "::" + mono_method_get_name(method)] = method;
        }
    }
    return calls;
}

} // namespace

TEST(BindingRegistration, TheFamiliesRegisterInOrderEveryNameOnceWithAFunctionOfItsOwn) {
    int total = 0;
    for (const auto& family : kFamilies)
        total += family.calls;
    EXPECT_EQ(total, 1495) << "the API once every family is complete";

    // Cleared so that a repeated run in the same process does not count the earlier run's calls.
    s_Registered.clear();
    const AddInternalCallFunction saved = gAddInternalCall;
    gAddInternalCall = &Record;
    for (int i = 0; i < kBindingFamilyCount; ++i) {
        s_Family = i;
        sMonoBindingsRegistration[i]();
    }
    // Put back before the first ASSERT, which returns from the test on failure and would otherwise
    // leave the recorder in place for later registrations.
    gAddInternalCall = saved;

    ASSERT_EQ(gBindingTableCount, kBindingFamilyCount);
    // Runs on across all families and is not reset, so a row out of order, missing or extra in one
    // family shows up as a mismatch there or in the next.
    size_t at = 0;
    for (int i = 0; i < kBindingFamilyCount; ++i) {
        const BindingTable& table = *gBindingTables[i];
        EXPECT_STREQ(table.family, kFamilies[i].name) << i;
        EXPECT_EQ(table.calls, kFamilies[i].calls) << table.family;
        EXPECT_EQ(table.exportFunction, sMonoBindingsRegistration[i]) << table.family;
        EXPECT_LE(table.count, kFamilies[i].calls) << table.family;
        if (table.complete) {
            EXPECT_EQ(table.count, kFamilies[i].calls) << table.family << " is marked complete";
        }
        // The family's rows, in table order, as one run of the recorder.
        for (int row = 0; row < table.count; ++row, ++at) {
            // An ASSERT because the lines after it index the recorded calls at this position.
            ASSERT_LT(at, s_Registered.size()) << table.family;
            EXPECT_EQ(s_Registered[at].family, i) << table.family << " row " << row;
            EXPECT_EQ(s_Registered[at].name, table.names[row]) << table.family << " row " << row;
            EXPECT_EQ(s_Registered[at].function, table.functions[row]) << table.names[row];
        }
    }
    EXPECT_EQ(at, s_Registered.size()) << "nothing is registered outside the tables";

    std::set<std::string> names;
    std::set<const void*> functions;
    // insert reports false in second when the value was already there, which catches a duplicate
    // within a family as well as between two.
    for (const Registered& r : s_Registered) {
        EXPECT_TRUE(names.insert(r.name).second) << r.name << " is registered twice";
        EXPECT_TRUE(functions.insert(r.function).second) << r.name << " shares its function";
        EXPECT_EQ(r.name.rfind("KelvoEngine.", 0), 0u) << r.name << ": the player registers the engine's names only";
        EXPECT_NE(r.name.find("::"), std::string::npos) << r.name;
    }
    // The first family's table starts with the object comparison.
    ASSERT_GE(gBindingTables[0]->count, 1);
    EXPECT_STREQ(gBindingTables[0]->names[0], "KelvoEngine.Object::CompareBaseObjects");
}

TEST(BindingRegistration, EachFamilysStaticObjectHandsItsExportFunctionToTheScriptManager) {
    const std::vector<RegisterInternalCallsFunction>* list = MonoManager::GetRegisterInternalCalls();
    ASSERT_NE(list, nullptr);
    // Each function is counted once and the size is compared afterwards; together these leave no
    // room for an entry that belongs to no family.
    for (int i = 0; i < kBindingFamilyCount; ++i)
        EXPECT_EQ(std::count(list->begin(), list->end(), sMonoBindingsRegistration[i]), 1) << kFamilies[i].name;
    EXPECT_EQ(list->size(), static_cast<size_t>(kBindingFamilyCount)) << "the echo family has no such object";
}

TEST(BindingRegistration, EveryExternOfTheEngineAssemblyIsBoundToItsTablesFunction) {
    ASSERT_TRUE(RuntimeStarted());
    const std::map<std::string, MonoMethod*> externs = InternalCallsOf(EngineImage());
    std::map<std::string, const void*> registered;
    for (int i = 0; i < gBindingTableCount; ++i)
        for (int row = 0; row < gBindingTables[i]->count; ++row)
            registered[gBindingTables[i]->names[row]] = gBindingTables[i]->functions[row];
    // Without this, an assembly with no externs would pass the loop below without a single check.
    EXPECT_FALSE(externs.empty());
    // First every extern must have a table row and be bound to that row's function; the second
    // loop goes the other way and finds rows whose extern does not exist.
    for (const auto& call : externs) {
        auto found = registered.find(call.first);
        ASSERT_NE(found, registered.end()) << call.first << " is an extern no table names";
        EXPECT_EQ(mono_lookup_internal_call(call.second), found->second) << call.first;
    }
    for (const auto& name : registered)
        EXPECT_EQ(externs.count(name.first), 1u) << name.first << " names no extern of the engine assembly";
}

TEST(BindingRegistration, AnExternNoTableNamesStaysUnbound) {
    ASSERT_TRUE(RuntimeStarted());
    const std::map<std::string, MonoMethod*> externs = InternalCallsOf(TestImage());
    auto unbound = externs.find("KelvoTest.Unbound::NotInAnyTable");
    // The extern must exist in the assembly; otherwise a missing method could be mistaken for an
    // unbound one.
    ASSERT_NE(unbound, externs.end());
    // The runtime prints that it cannot resolve the call.
    EXPECT_EQ(mono_lookup_internal_call(unbound->second), nullptr);
    // The echo family, registered after start-up, binds the test assembly's other externs.
    auto echo = externs.find("KelvoTest.Echo::Bool");
    ASSERT_NE(echo, externs.end());
    EXPECT_NE(mono_lookup_internal_call(echo->second), nullptr);
}
