/*
 * Checks that stored Pipeline and PipelineManager objects still load under their class IDs without
 * logging anything, and that class 16 cannot be created. The load test writes both objects to
 * bytes, mounts those as a level file and reads them back by path and file ID.
 */
#include "MeshTestSupport.h"

#include "core/ManagerContext.h"
#include "mesh/Pipeline.h"
#include "serialize/PersistentManager.h"
#include "support/LogCapture.h"
#include "support/SerializedFileWriter.h"

#include <gtest/gtest.h>

namespace {

TEST(LegacyClasses, APipelineAndItsManagerLoadWithoutEffect) {
    std::vector<UInt8> level;
    {
        // The originals die with this block, so what is read later comes from the bytes alone.
        Pipeline pipeline;
        PipelineManager manager;
        testsupport::SerializedFileWriter file;
        file.AddObject(manager, 1);
        file.AddObject(pipeline, 2);
        level = file.Build();
    }
    MountedDisc disc;
    disc.Put("level1", level);
    PathNamePersistentManager persistent(0, 2);
    // Capture begins before the first read, so a message from either load fails the check below.
    testsupport::LogCapture log;
    Object* manager =
        persistent.ReadObject(persistent.GetInstanceIDFromPathAndFileID("/kelvo/Data/level1", 1));
    Object* pipeline =
        persistent.ReadObject(persistent.GetInstanceIDFromPathAndFileID("/kelvo/Data/level1", 2));
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(manager->GetClassID(), 31);
    EXPECT_EQ(pipeline->GetClassID(), 17);
    EXPECT_EQ(log.All(), "");
    EXPECT_EQ(GetManagerContext().m_ManagerClassIDs[ManagerContext::kPipelineManager], 31);
    // The loaded objects are deleted by the test itself.
    delete pipeline;
    delete manager;
}

TEST(LegacyClasses, TheFilterIsAbstractAndNeverProduced) {
    // An abstract class has type information but yields no instance.
    EXPECT_EQ(Object::Produce(16), nullptr);
    EXPECT_TRUE(Object::ClassIDToRTTI(16)->isAbstract);
    EXPECT_EQ(Object::ClassIDToString(17), "Pipeline");
    EXPECT_EQ(Object::GetSuperCassID(31), 3);
}

} // namespace
