// Instance-ID look-ups across the live-object tables: the flat table of the common IDs, the
// look-up cache of the others, and the ordered map behind both must always agree.
#include "core/BaseObject.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Class 38 is a plain test class registered by BaseObjectTest.cpp.
const int kTestClass = 38;

bool InMap(int id) { return Object::GetIDToPointerMap().count(id) != 0; }

// IDs at the flat table's borders, just beyond them, odd ones (which the table does not hold)
// and far ones; each looked up before it exists, while it lives and after it is gone.
TEST(ObjectIDTable, EveryRangeAnswersWhatTheMapSays) {
    const std::vector<int> ids = {2,      32766,  -32768,   32768,       -32770,      7,
                                  32767,  -32769, 1 << 30,  (1 << 30) + 2048,  INT_MAX - 1,
                                  INT_MIN + 2};
    for (int id : ids) {
        SCOPED_TRACE(id);
        ASSERT_FALSE(InMap(id));
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
    }
    std::vector<Object*> objects;
    for (int id : ids) {
        Object* o = Object::Produce(kTestClass, id);
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->GetInstanceID(), id);
        objects.push_back(o);
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(Object::IDToPointer(ids[i]), objects[i]);
        // The odd neighbour of an even ID shares its flat slot's arithmetic but names nothing.
        if (ids[i] % 2 == 0 && !InMap(ids[i] + 1)) {
            EXPECT_EQ(Object::IDToPointer(ids[i] + 1), nullptr);
        }
    }
    // An ID already live keeps its object.
    testsupport::LogCapture log;
    EXPECT_EQ(Object::Produce(kTestClass, 32766), nullptr);
    EXPECT_TRUE(log.Contains("already in use"));
    EXPECT_EQ(Object::IDToPointer(32766), objects[1]);
    for (size_t i = 0; i < ids.size(); ++i)
        DestroyObject(objects[i]);
    for (int id : ids) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(InMap(id));
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
    }
}

} // namespace
