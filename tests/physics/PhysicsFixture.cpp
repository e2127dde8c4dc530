/*
 * Builds and takes down the small world the physics tests run in, and drives its clock. SetUp puts
 * a new clock and a new manager into their slots, the Make functions fill the list of owned
 * objects, and TearDown empties everything in the opposite order. The SDK and its scenes outlive
 * each test, so a test has to leave both scenes without actors. Frame plays one rendered frame,
 * and the recorder at the end logs the physics messages its game object receives.
 */
#include "PhysicsFixture.h"

#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"
#include "physics/Collision.h"
#include "support/EngineStartup.h"

#include <sdk/px/Physics.h>

void PhysicsTest::SetUp() {
    time = new TimeManager();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    physics = static_cast<PhysicsManager*>(Object::Produce(PhysicsManager::GetClassIDStatic()));
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, physics);
    // Waking comes after both slots are filled, as it would in a running engine.
    physics->AwakeFromLoad(false);
}

void PhysicsTest::TearDown() {
    // Newest first, so a child made under a parent is destroyed before that parent.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        DestroyObject(*it);
    objects.clear();
    SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
    SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    DestroyObject(physics);
    DestroyObject(time);
    // Nothing of a test stays in the scenes.
    ASSERT_EQ(GetDynamicsScene()->getNbActors(), 0u);
    ASSERT_EQ(GetInactiveDynamicsScene()->getNbActors(), 0u);
}

Kelvo::GameObject& PhysicsTest::MakeObject(const Vector3f& position, Transform* parent) {
    Kelvo::GameObject* go = new Kelvo::GameObject();
    Transform* t = new Transform();
    t->Reset();
    go->AddComponent(*t);
    if (parent)
        t->SetParent(parent);
    // The position is set after the parent, so it holds as a world position whatever the parent's
    // own pose is.
    t->SetPosition(position);
    objects.push_back(go);
    return *go;
}

Rigidbody& PhysicsTest::MakeBody(const Vector3f& position, Transform* parent) {
    Kelvo::GameObject& go = MakeObject(position, parent);
    Rigidbody* body = new Rigidbody();
    body->Reset();
    go.AddComponent(*body);
    return *body;
}

void PhysicsTest::Frame(double t) {
    time->SetTime(t);
    bool first = true;
    while (time->StepFixedTime()) {
        // The smoothed pose is undone once, before the first step due. A frame with no step due
        // leaves it alone.
        if (first)
            physics->ResetInterpolatedTransformPosition();
        first = false;
        physics->FixedUpdate();
    }
    physics->DynamicUpdate();
}

IMPLEMENT_CLASS_HAS_INIT(PhysicsMessageRecorder, &PhysicsMessageRecorder::InitializeClass,
                         &PhysicsMessageRecorder::CleanupClass)

namespace {
void Record(void* receiver, int messageID, MessageData& data) {
    PhysicsMessageRecorder& recorder = *static_cast<PhysicsMessageRecorder*>(static_cast<Object*>(receiver));
    PhysicsMessageRecorder::Entry entry;
    entry.message = Kelvo::GameObject::GetMessageHandler().MessageIDToName(messageID);
    entry.payloadType = data.type ? data.type : "";
    entry.payload = data.data;
    entry.flipped = false;
    // The type name is checked before the payload is read as a pointer. The flag is copied now
    // because the collision may change after delivery.
    if (entry.payloadType == "Collision *")
        entry.flipped = data.GetData<Collision*>()->flipped;
    recorder.entries.push_back(entry);
    // Runs after the entry is stored, so the callback finds its own message in the list.
    if (recorder.onMessage)
        recorder.onMessage(recorder, recorder.entries.back());
}
} // namespace

void PhysicsMessageRecorder::InitializeClass() {
    const MessageIdentifier* messages[] = {&kEnterTrigger, &kExitTrigger,  &kStayTrigger, &kEnterContact,
                                           &kExitContact,  &kStayContact, &kJointBreak};
    for (const MessageIdentifier* message : messages)
        Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), *message, &Record, message->m_ParameterType);
}

namespace {
struct PhysicsEnvironment : ::testing::Environment {
    // Runs once before the first test, since the classes must be registered before Produce can
    // make objects.
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_Physics = ::testing::AddGlobalTestEnvironment(new PhysicsEnvironment);
} // namespace
