// The engine's start-up steps that reading and writing engine objects needs, once per test
// program: class registry, message IDs, manager classes, class initialisation, handler tables,
// and the tolerant reader's standard conversions.
#include "core/BaseObject.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "serialize/StdConverters.h"

#include <gtest/gtest.h>

namespace {
struct SerializeEnvironment : ::testing::Environment {
    void SetUp() override {
        Object::InitializeAllClasses();
        Kelvo::GameObject::InitializeMessageIdentifiers();
        GetManagerContext().InitializeClasses();
        Object::CallInitializeClass();
        Kelvo::GameObject::InitializeMessageHandlers();
        InitializeStdConverters();
    }
};
::testing::Environment* const s_Serialize =
    ::testing::AddGlobalTestEnvironment(new SerializeEnvironment);
} // namespace
