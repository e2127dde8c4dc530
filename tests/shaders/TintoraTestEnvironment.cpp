// The shader runtime starts once per program, before any test: global sheet 0 is made then, so
// tests that empty the global slots for themselves put the start-up sheet back.
#include "shaders/Tintora.h"

#include <gtest/gtest.h>

namespace {

class TintoraEnvironment : public testing::Environment {
public:
    void SetUp() override { Tintora::InitTintora(); }
};

const testing::Environment* const s_Environment =
    testing::AddGlobalTestEnvironment(new TintoraEnvironment);

} // namespace
