/*
 * Must run before DiscBuilder makes managers, since MakeManager looks classes up by ID and gives
 * null for those the registry lacks.
 */
#include "support/EngineStartup.h"

#include "core/BaseObject.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "serialize/StdConverters.h"

namespace testsupport {
void StartObjectModel() {
    Object::InitializeAllClasses();
    Kelvo::GameObject::InitializeMessageIdentifiers();
    GetManagerContext().InitializeClasses();
    Object::CallInitializeClass();
    Kelvo::GameObject::InitializeMessageHandlers();
    InitializeStdConverters();
}
} // namespace testsupport
