// The engine's start-up steps that the object model needs, once per test program, in start-up
// order: class registry, message IDs, manager classes, class initialisation, handler tables.
#include "core/BaseObject.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"

#include <gtest/gtest.h>

namespace {
struct CoreEnvironment : ::testing::Environment {
    void SetUp() override {
        Object::InitializeAllClasses();
        Kelvo::GameObject::InitializeMessageIdentifiers();
        GetManagerContext().InitializeClasses();
        Object::CallInitializeClass();
        Kelvo::GameObject::InitializeMessageHandlers();
    }
};
::testing::Environment* const s_Core = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);
} // namespace
