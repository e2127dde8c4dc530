/*
 * Checks the class registry and the table of live objects behind Object, using four small classes
 * registered under IDs 36 to 39. Classes 36, 37 and 39 form one chain of derivation and 38 stands
 * apart, which gives the lookups both positive and negative cases. The tests share the registry,
 * the live-object table and g_DerivedInitCalls, so most expectations are relative to an earlier
 * value. One is absolute: the test expecting a single initialisation call must run before the one
 * that calls CallInitializeClass again.
 */
#include "ClassTable.h"
#include "core/BaseObject.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

// Classes of this test alone, under IDs the engine leaves free.
class TestBase : public Object {
    REGISTER_DERIVED_ABSTRACT_CLASS(TestBase, Object, 36)
public:
    // Keeps the class abstract in C++ as well as in the registry, so ID 36 can be looked up but
    // not produced.
    virtual void Pure() = 0;
};
class TestDerived : public TestBase {
    REGISTER_DERIVED_CLASS(TestDerived, TestBase, 37)
public:
    void Pure() override {}
};
// Derives straight from Object, so it must stay out of results for class 36.
class TestOther : public Object {
    REGISTER_DERIVED_CLASS(TestOther, Object, 38)
};
namespace Kelvo {
class TestNamespaced : public TestDerived {
    REGISTER_DERIVED_CLASS(TestNamespaced, TestDerived, 39)
};
} // namespace Kelvo

IMPLEMENT_CLASS(TestBase)
int g_DerivedInitCalls;
// Counts runs of the class initialisation. Class 37 uses it from the start and a later test
// attaches it to 38 too.
void InitTestDerived() { ++g_DerivedInitCalls; }
IMPLEMENT_CLASS_HAS_INIT(TestDerived, &InitTestDerived, nullptr)
IMPLEMENT_CLASS(TestOther)
namespace Kelvo {
IMPLEMENT_CLASS(TestNamespaced)
}

namespace {

TEST(ClassRegistry, EveryRegisteredEngineClassMatchesItsRow) {
    for (int i = 0; i < kClassTableSize; ++i) {
        const ClassTableRow& row = kClassTable[i];
        Object::RTTI* rtti = Object::ClassIDToRTTI(row.id);
        if (!rtti)
            continue; // built by a later part of the engine
        EXPECT_EQ(rtti->className, row.name) << row.id;
        // A class without a base is compared as -1, because 0 is already the ID of Object.
        EXPECT_EQ(rtti->base ? rtti->base->classID : -1, row.base) << row.name;
        EXPECT_EQ(rtti->isAbstract, row.isAbstract) << row.name;
        EXPECT_STREQ(rtti->typeName, row.typeName) << row.name;
        EXPECT_EQ(Object::StringToClassID(row.name), row.id);
    }
    // No engine class registers under an ID the table does not have.
    for (int id = 0; id < 158; ++id) {
        if (!Object::ClassIDToRTTI(id) || id == 14 || id == 19 || (id >= 36 && id <= 42)) // test classes
            continue;
        bool listed = std::any_of(kClassTable, kClassTable + kClassTableSize,
                                  [id](const ClassTableRow& r) { return r.id == id; });
        EXPECT_TRUE(listed) << id;
    }
}

TEST(ClassRegistry, RecordsNamesTypesAndBases) {
    EXPECT_EQ(Object::StringToClassID("TestDerived"), 37);
    // Name lookup is case-sensitive, and an unknown name gives -1.
    EXPECT_EQ(Object::StringToClassID("testderived"), -1);
    EXPECT_EQ(Object::ClassIDToString(37), "TestDerived");
    EXPECT_EQ(Object::ClassIDToString(10), "");
    // The root answers with its own ID, so a loop climbing the bases has to stop at 0 rather than
    // wait for -1.
    EXPECT_EQ(Object::GetSuperCassID(0), 0);
    EXPECT_EQ(Object::GetSuperCassID(37), 36);
    // Type names carry the namespace and a space before the star, unlike the plain class names
    // above.
    EXPECT_EQ(Object::TypeIDToClassID("Kelvo::TestNamespaced *"), 39);
    EXPECT_EQ(Object::TypeIDToClassID("TestDerived *"), 37);
    EXPECT_EQ(Object::TypeIDToClassID("Object *"), 0);
    EXPECT_EQ(Object::TypeIDToClassID("Nothing *"), -1);
    // The test classes end at 42; engine classes reach 157 once all of them are built.
    int highest = 42;
    for (int i = 0; i < kClassTableSize; ++i)
        if (Object::ClassIDToRTTI(kClassTable[i].id))
            highest = std::max(highest, kClassTable[i].id);
    // The count is one past the highest registered ID, not the number of classes: with 42 as the
    // highest it is 43.
    EXPECT_EQ(Object::ms_ClassIDCount, highest + 1);
    EXPECT_EQ(g_DerivedInitCalls, 1); // start-up ran the class initialisation once
}

TEST(ClassRegistry, DerivationMatrix) {
    // An unregistered ID such as 10 derives from nothing, not even itself, while a registered
    // class counts as derived from itself. Negative and very large IDs must give false on either
    // side.
    struct Case {
        int derived, base;
        bool is;
    } cases[] = {{37, 36, true}, {37, 0, true},  {37, 37, true}, {36, 37, false},
                 {39, 36, true}, {38, 36, false}, {10, 10, false}, {0, 0, true},
                 {-1, 0, false}, {0, -1, false}, {10, 0, false},  {1000000, 0, false},
                 {37, 1 << 30, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Object::IsDerivedFromClassID(c.derived, c.base), c.is) << c.derived << " " << c.base;
    std::vector<SInt32> all, concrete;
    Object::FindAllDerivedClasses(36, &all, false);
    Object::FindAllDerivedClasses(36, &concrete, true);
    // The starting class is part of its own result; asking for concrete classes only drops the
    // abstract 36.
    EXPECT_EQ(all, (std::vector<SInt32>{36, 37, 39}));
    EXPECT_EQ(concrete, (std::vector<SInt32>{37, 39}));
}

TEST(ClassRegistry, DuplicateCallbackRegistrationIsReportedAndTheLaterWins) {
    testsupport::LogCapture log;
    // Replaces the entry of 38, which had no initialisation function, with one that has. The
    // change lasts for the rest of the process.
    RegisterInitializeClassCallback(38, &TestOther::RegisterClass, &InitTestDerived, nullptr);
    EXPECT_EQ(log.All(), "ClassID: 38 is already registered. ClassID's have to be unique "
                         "(Filename: BaseObject Line: 652)\n");
    EXPECT_EQ(log.Entries()[0].sink, kLogSinkError);
    int before = g_DerivedInitCalls;
    Object::CallInitializeClass();
    EXPECT_EQ(g_DerivedInitCalls, before + 2); // 37's and now 38's
}

TEST(Object, RunTimeIDsCountDownAndAreNeverReused) {
    std::unique_ptr<Object> a(new TestOther());
    std::unique_ptr<Object> b(new TestOther());
    EXPECT_EQ(a->GetInstanceID() % 2, 0);
    EXPECT_LT(a->GetInstanceID(), 0);
    // IDs go down in steps of two. If a has -10, b gets -12, and c gets -14 even though b is gone
    // by then.
    EXPECT_EQ(b->GetInstanceID(), a->GetInstanceID() - 2);
    int gone = b->GetInstanceID();
    // release() gives up ownership first, otherwise the unique_ptr would delete the object a
    // second time.
    DestroyObject(b.release());
    EXPECT_EQ(Object::IDToPointer(gone), nullptr);
    std::unique_ptr<Object> c(new TestOther());
    EXPECT_EQ(c->GetInstanceID(), gone - 2);
    EXPECT_EQ(Object::IDToPointer(c->GetInstanceID()), c.get());
    DestroyObject(nullptr);
}

TEST(Object, ProduceTakesThePregeneratedIDOnce) {
    std::unique_ptr<Object> fromFile(Object::Produce(37, 10));
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->GetInstanceID(), 10);
    EXPECT_EQ(fromFile->GetClassID(), 37);
    std::unique_ptr<Object> next(new TestOther());
    // The given ID served one construction only; had it stayed pending, this object would have ID
    // 10.
    EXPECT_LT(next->GetInstanceID(), 0);

    // Unknown and abstract classes produce nothing and leave no pending ID behind.
    EXPECT_EQ(Object::Produce(10, 12), nullptr);
    EXPECT_EQ(Object::Produce(36, 14), nullptr);
    std::unique_ptr<Object> after(new TestOther());
    // A leftover 12 or 14 would show up here as a positive ID.
    EXPECT_LT(after->GetInstanceID(), 0);
    EXPECT_EQ(Object::IDToPointer(14), nullptr);

    // An ID that is live already is refused.
    testsupport::LogCapture log;
    EXPECT_EQ(Object::Produce(38, 10), nullptr);
    // The refused call must leave the table entry pointing at the first owner.
    EXPECT_EQ(Object::IDToPointer(10), fromFile.get());
    EXPECT_TRUE(log.Contains("already in use"));
}

TEST(Object, WalksVisitRunTimeObjectsNewestFirstThenFileObjectsAscending) {
    // The file objects are created in descending order, so the ascending result can't come from
    // creation order.
    std::unique_ptr<Object> file4(Object::Produce(38, 4));
    std::unique_ptr<Object> file2(Object::Produce(38, 2));
    std::unique_ptr<Object> older(new TestOther());
    std::unique_ptr<Object> newer(new TestOther());
    std::unique_ptr<Object> derived(new TestDerived());
    std::vector<Object*> found;
    EXPECT_EQ(Object::FindObjectsOfType(38, &found), 4);
    // This is plain ascending ID order: run-time IDs count down, so the newest is lowest, for
    // example -12, -10, 2, 4. The TestDerived object is absent because 38 is not among its bases.
    EXPECT_EQ(found, (std::vector<Object*>{newer.get(), older.get(), file2.get(), file4.get()}));
    std::vector<SInt32> ids;
    EXPECT_EQ(Object::FindAllDerivedObjects(36, &ids), 1);
    EXPECT_EQ(ids, (std::vector<SInt32>{derived->GetInstanceID()}));
    // With a null output the call only counts, and class 0 matches every live object, hence the
    // size of the whole table.
    EXPECT_EQ(Object::FindObjectsOfType(0, nullptr), static_cast<int>(Object::GetIDToPointerMap().size()));
}

TEST(Object, FlagsAndBaseBehaviour) {
    TestOther o;
    o.SetHideFlags(21);
    // 21 is 16 + 4 + 1; the 16 does not fit the stored flags, which leaves 5.
    EXPECT_EQ(o.GetHideFlags(), 5);
    o.ClearPropertiesForCloning();
    EXPECT_EQ(o.GetHideFlags(), 0);
    EXPECT_EQ(o.GetName(), "");
    EXPECT_FALSE(o.GetNeedsPerObjectTypeTree());
    EXPECT_EQ(o.GetClassName(), "TestOther");
    o.SetCachedMonoObject(nullptr); // nothing attached: nothing happens
    EXPECT_EQ(o.GetMonoObjectHandle(), 0u);
    EXPECT_EQ(o.GetCachedMonoObject(), nullptr);
    EXPECT_TRUE(IsObjectAvailable(o.GetInstanceID()));
    EXPECT_FALSE(IsObjectAvailable(123456));
    SetDisableImmediateDestruction(true);
    EXPECT_TRUE(GetDisableImmediateDestruction());
    // The switch is global, so it is put back for the tests that follow.
    SetDisableImmediateDestruction(false);
}

TEST(Object, TypeNamesAreTheCompilersPointerSpelling) {
    EXPECT_STREQ(GetTypeNameString<int>(), "int");
    // The same spelling that TypeIDToClassID looks up.
    EXPECT_STREQ(GetTypeNameString<Kelvo::TestNamespaced*>(), "Kelvo::TestNamespaced *");
    EXPECT_STREQ(GetTypeNameString<unsigned long>(), "unsigned long");
}

} // namespace

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <cstdlib>

namespace {

// The managed counterpart is pinned by a handle and its native-pointer field is cleared when the
// object lets it go. A managed string stands in for the engine's wrapper here: its second word
// after the header is where the wrapper keeps the native pointer.
TEST(Object, ManagedCounterpartIsPinnedAndDetached) {
    // Must be set before mono_jit_init, since the runtime reads it while starting.
    setenv("MONO_THREADS_SUSPEND", "preemptive", 1);
    MonoDomain* domain = mono_jit_init("tests_core");
    ASSERT_NE(domain, nullptr);
    MonoString* managed = mono_string_new(domain, "wrapper!");
    std::unique_ptr<Object> o(new TestOther());
    o->SetCachedMonoObject(reinterpret_cast<MonoObject*>(managed));
    EXPECT_NE(o->GetMonoObjectHandle(), 0u);
    EXPECT_EQ(o->GetCachedMonoObject(), reinterpret_cast<MonoObject*>(managed));
    EXPECT_EQ(mono_gchandle_get_target(o->GetMonoObjectHandle()), reinterpret_cast<MonoObject*>(managed));
    // Letting go must release the handle and also write to the managed object, which the
    // characters below reveal.
    o->SetCachedMonoObject(nullptr);
    EXPECT_EQ(o->GetMonoObjectHandle(), 0u);
    EXPECT_EQ(o->GetCachedMonoObject(), nullptr);
    const mono_unichar2* chars = mono_string_chars(managed);
    // Characters are two bytes each, so the cleared four-byte word covers the "wr" of "wrapper!".
    // The 'a' after it shows that nothing beyond that word was touched.
    EXPECT_EQ(chars[0], 0); // the native-pointer word was cleared
    EXPECT_EQ(chars[1], 0);
    EXPECT_EQ(chars[2], 'a');
}

} // namespace
