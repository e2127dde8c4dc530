// Records shared by count between the engine and their wrappers: the wrapper count a wrapper
// takes and its release gives back, and releases made on the runtime's finalizer thread.
#include "BindingsEnvironment.h"

#include "animation/AnimationState.h"
#include "bindings/BindingUtility.h"
#include "scripting/FinalizerQueue.h"
#include "scripting/MonoUtility.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>

#include <thread>

using namespace bindingstest;

namespace {

// A record that counts its clean-ups and deletions.
class CountedRecord : public RefCounted {
public:
    // Static so that they can be read after the record is gone; SetUp sets them back to 0 for each
    // test.
    static int s_Deleted;
    static int s_Cleaned;
    ~CountedRecord() override { ++s_Deleted; }
    // Counted apart from deletion because it runs as soon as the native count reaches 0, even
    // while wrappers keep the record alive.
    void Cleanup() override { ++s_Cleaned; }
};
int CountedRecord::s_Deleted = 0;
int CountedRecord::s_Cleaned = 0;

class RefCountedWrapper : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        // Drained before the counters are cleared: a release left over from an earlier test could
        // delete its record here, which would otherwise count against this test.
        DrainFinalizerReleases();
        CountedRecord::s_Deleted = 0;
        CountedRecord::s_Cleaned = 0;
        klass = EngineClass("RefCounted");
        ASSERT_NE(klass, nullptr);
        release = mono_class_get_method_from_name(klass, "Internal_ReleaseRefCounted", 0);
        ASSERT_NE(release, nullptr);
    }

    // The managed release, as the wrapper's finalizer calls it.
    void Release(MonoObject* wrapper) {
        MonoObject* thrown = nullptr;
        mono_runtime_invoke(release, wrapper, nullptr, &thrown);
        EXPECT_EQ(thrown, nullptr);
    }

    MonoClass* klass = nullptr;
    MonoMethod* release = nullptr;
};

} // namespace

TEST_F(RefCountedWrapper, AWrapperTakesAWrapperCountItsReleaseGivesBack) {
    // A new record starts with a native count of 1 and a wrapper count of 0. From here the wrapper
    // count goes 1, 2, 1, 1, 0 while the native count stays 1 until the engine's own Release.
    CountedRecord* record = new CountedRecord();
    MonoObject* first = RefCountedToMonoObjectImpl(record, klass);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetHandleField<CountedRecord>(first), record);
    EXPECT_EQ(record->GetMonoRefCount(), 1) << "the wrapper count goes up";
    EXPECT_EQ(record->GetRefCount(), 1) << "the native count does not";
    MonoObject* second = RefCountedToMonoObjectImpl(record, klass);
    EXPECT_EQ(record->GetMonoRefCount(), 2);
    EXPECT_EQ(RefCountedToMonoObjectImpl(static_cast<CountedRecord*>(nullptr), klass), nullptr);

    Release(first);
    EXPECT_EQ(record->GetMonoRefCount(), 1);
    EXPECT_EQ(GetHandleField<CountedRecord>(first), nullptr) << "a released wrapper no longer points at the record";
    // The emptied handle field is what stops a repeat, so a second release of this wrapper cannot
    // take the count that belongs to the other one.
    Release(first);
    EXPECT_EQ(record->GetMonoRefCount(), 1) << "a second release of one wrapper gives nothing back";
    Release(second);
    EXPECT_EQ(record->GetMonoRefCount(), 0);
    EXPECT_EQ(CountedRecord::s_Deleted, 0) << "the engine still holds its count";
    record->Release();
    EXPECT_EQ(CountedRecord::s_Cleaned, 1);
    EXPECT_EQ(CountedRecord::s_Deleted, 1) << "deleted once both counts are 0";
}

TEST_F(RefCountedWrapper, TheLastWrapperReleaseDeletesARecordTheEngineLetGo) {
    CountedRecord* record = new CountedRecord();
    MonoObject* wrapper = RefCountedToMonoObjectImpl(record, klass);
    // The other order: the native count reaches 0 first, which runs Cleanup at once, and the
    // record stays allocated until the wrapper count drops from 1 to 0.
    record->Release();
    EXPECT_EQ(CountedRecord::s_Cleaned, 1);
    EXPECT_EQ(CountedRecord::s_Deleted, 0) << "a wrapper still counts on it";
    Release(wrapper);
    EXPECT_EQ(CountedRecord::s_Deleted, 1);
}

// The runtime's finalizer thread only queues the release; the main thread's drain makes it,
// once.
TEST_F(RefCountedWrapper, AReleaseOnAnotherThreadWaitsForTheMainThread) {
    CountedRecord* record = new CountedRecord();
    MonoObject* wrapper = RefCountedToMonoObjectImpl(record, klass);
    record->Release();
    ASSERT_EQ(CountedRecord::s_Deleted, 0);
    // Kept as a baseline, as the queue may already hold releases of other wrappers.
    const int queued = GetQueuedFinalizerReleaseCount();
    std::thread([&] {
        // A thread has to be attached to the runtime before it runs managed code, and is detached
        // before it ends. The join makes its effects visible to the checks that follow.
        MonoThread* thread = mono_thread_attach(mono_get_root_domain());
        Release(wrapper);
        mono_thread_detach(thread);
    }).join();
    EXPECT_EQ(record->GetMonoRefCount(), 1) << "nothing changes on that thread";
    EXPECT_EQ(CountedRecord::s_Deleted, 0);
    EXPECT_EQ(GetHandleField<CountedRecord>(wrapper), nullptr) << "the wrapper gave its pointer to the queue";
    EXPECT_EQ(GetQueuedFinalizerReleaseCount(), queued + 1);
    Release(wrapper);
    EXPECT_EQ(GetQueuedFinalizerReleaseCount(), queued + 1) << "the emptied wrapper queues nothing more";
    EXPECT_GE(DrainFinalizerReleases(), 1);
    EXPECT_EQ(CountedRecord::s_Deleted, 1);
    // A release left in the queue would be made again here, on a record already deleted.
    DrainFinalizerReleases();
    EXPECT_EQ(CountedRecord::s_Deleted, 1) << "deleted exactly once";
}
