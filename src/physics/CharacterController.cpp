/*
 * Moves a capsule through the physics scene by way of a library controller and carries the result
 * back to the Transform. Create builds the controller and enters the component in a shared list;
 * Cleanup releases it and takes the component out again. SimpleMove adds gravity and calls Move,
 * which sweeps the capsule, records flags and velocity and writes the Transform silently.
 * UpdateControllers later walks the list and sets the Transforms with notification. During a move
 * the shared hit report sends each touched shape to the game object, so script code can run, and
 * even release the controller, before Move returns.
 */
#include "physics/CharacterController.h"

#include "core/GameObjectUtility.h"
#include "core/MessageHandler.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "physics/PhysicsConversions.h"
#include "physics/PhysicsManager.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"

#include <sdk/px/Controller.h>
#include <sdk/px/Physics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

IMPLEMENT_CLASS_HAS_INIT(CharacterController, &CharacterController::InitializeClass,
                         &CharacterController::CleanupClass)

ControllerHitToMonoFunc gControllerHitToMono = nullptr;
// Asked after the hit message has been delivered. While it is null no body is pushed.
ControllerHitPushRequestFunc gControllerHitPushRequest = nullptr;

// The components that hold a library controller, each listed once. The list does not own them;
// Cleanup and the destructor take them out.
std::vector<CharacterController*> CharacterController::s_Controllers;

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kControllerMinSize = 1e-5f;

void OnControllerTransformChanged(void* receiver, int, MessageData& data) {
    static_cast<CharacterController*>(static_cast<Object*>(receiver))->ControllerTransformChanged(data.GetData<int>());
}

// The hit report every controller shares: each touched shape becomes a managed hit object sent
// to the controller's game object; a script that sets its push request has the body pushed.
class ControllerHitReport : public px::UserControllerHitReport {
public:
    px::ControllerAction onShapeHit(const px::ControllerShapeHit& hit) override {
        // The user data is the component pointer that Create put into the descriptor.
        CharacterController* controller =
            hit.controller ? static_cast<CharacterController*>(hit.controller->getUserData()) : nullptr;
        if (!controller)
            return px::kActionNone;
        ControllerHitData data;
        data.controller = controller;
        data.collider = hit.shape ? static_cast<Collider*>(hit.shape->userData) : nullptr;
        data.point = Vector3f(static_cast<float>(hit.worldPos.x), static_cast<float>(hit.worldPos.y),
                              static_cast<float>(hit.worldPos.z));
        data.normal = FromPx(hit.worldNormal);
        data.moveDirection = FromPx(hit.dir);
        data.moveLength = hit.length;
        void* managed = gControllerHitToMono ? gControllerHitToMono(data) : nullptr;
        MessageData message;
        message.type = kMonoObjectPtrType;
        // The payload carries the bytes of the pointer itself. Without a hook the message still
        // goes out, with a null object.
        std::memcpy(&message.data, &managed, sizeof(managed));
        controller->SendMessageAny(kControllerColliderHit, message);
        // The order matters: handlers set the request on the managed object during the message, so
        // it can be read only afterwards.
        const bool push = managed && gControllerHitPushRequest && gControllerHitPushRequest(managed);
        return push ? px::kActionPush : px::kActionNone;
    }
    // Controllers touching controllers are not told.
    px::ControllerAction onControllerHit(const px::ControllersHit&) override { return px::kActionNone; }
};

ControllerHitReport& GetHitReport() {
    // One instance serves all controllers because it keeps no state; the hit itself names its
    // controller.
    static ControllerHitReport report;
    return report;
}

Vector3f Scale(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }
Vector3f FromExtended(const px::ExtendedVec3& v) {
    return Vector3f(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}
px::ExtendedVec3 ToExtended(const Vector3f& v) { return px::ExtendedVec3(v.x, v.y, v.z); }

// Both managers are optional (a disc without physics settings, plain fixtures): without a time
// manager no time passes, without a physics manager the scene's default gravity pulls.
float FrameDeltaTime() {
    const TimeManager* time = GetTimeManagerPtr();
    return time ? time->GetDeltaTime() : 0.0f;
}
Vector3f ManagerGravity() {
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager ? manager->GetGravity() : Vector3f(0.0f, -9.81f, 0.0f);
}
} // namespace

px::ControllerManager& GetControllerManager() {
    // Never destroyed: controllers may still be released while the process ends.
    static px::ControllerManager* manager = new px::ControllerManager();
    return *manager;
}

void CharacterController::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged, &OnControllerTransformChanged,
                                              "int");
}

CharacterController::CharacterController()
    : m_Controller(nullptr), m_MinMoveDistance(0.0f), m_SkinWidth(0.1f), m_SlopeLimit(90.0f), m_StepOffset(0.3f),
      m_Height(2.0f), m_Radius(0.3f), m_Center(0, 0, 0), m_DetectCollisions(true), m_FallSpeed(0.0f),
      m_Velocity(0, 0, 0), m_GroundedVelocity(0, 0, 0), m_CollisionFlags(0) {}

CharacterController::~CharacterController() {
    CharacterController::Cleanup();
    Unlink();
}

void CharacterController::Unlink() {
    s_Controllers.erase(std::remove(s_Controllers.begin(), s_Controllers.end(), this), s_Controllers.end());
}

void CharacterController::Reset() {
    Super::Reset();
    AABB bounds;
    if (Kelvo::GameObject* go = GetGameObjectPtr(); go && CalculateLocalAABB(*go, &bounds)) {
        // The farthest corner on the positive side, measured from the object's origin and not from
        // the centre of the bounds. A centre of (0, 1, 0) with extent (0.5, 1, 0.5) gives (0.5, 2,
        // 0.5).
        const Vector3f m = bounds.GetCenter() + bounds.GetExtent();
        SetRadius(std::max(m.x, m.z));
        SetHeight(2.0f * m.y);
    } else {
        SetRadius(0.5f);
        SetHeight(2.0f);
    }
    // The fitted size decides only the skin width.
    const float fitted = m_Radius;
    m_MinMoveDistance = 0.0f;
    // A fitted radius of 0.5 gives a skin of 0.08; one of 0.05 would give 0.008 and is raised to
    // 0.01.
    m_SkinWidth = std::max(0.16f * fitted, 0.01f);
    m_SlopeLimit = 90.0f;
    m_StepOffset = 0.3f;
    m_Height = 2.0f;
    m_Radius = 0.3f;
    m_Center = Vector3f(0, 0, 0);
}

Vector3f CharacterController::GetWorldCenterPosition() const {
    Transform* transform = GetTransformPtr();
    if (!transform)
        return m_Center;
    // The offset is scaled but not rotated, so turning the object does not swing the capsule
    // around it. Move and UpdateControllers subtract the same offset to get back to the Transform,
    // so the three must agree.
    return transform->GetPosition() + Scale(transform->GetWorldScaleLossy(), m_Center);
}

Vector2f CharacterController::GetGlobalExtents() const {
    Transform* transform = GetTransformPtr();
    const Vector3f s = transform ? transform->GetWorldScaleLossy() : Vector3f(1, 1, 1);
    // With the default height 2 and radius 0.3 at scale 1 the result is (0.3, 1.4): the total
    // height less two caps.
    const float h = std::max(std::fabs(m_Height * s.y), kControllerMinSize);
    const float r = m_Radius * std::max(std::fabs(s.x), std::fabs(s.z));
    // The caps come off with the radius before its clamp.
    return Vector2f(std::max(r, kControllerMinSize), std::max(h - 2.0f * r, kControllerMinSize));
}

// ---- The library controller ----

void CharacterController::Create() {
    px::Scene* scene = GetDynamicsScene();
    Kelvo::GameObject* go = GetGameObjectPtr();
    if (m_Controller)
        Cleanup();
    // Checked after Cleanup, so a failed rebuild leaves no controller and not a stale one.
    if (!scene || !go || !GetTransformPtr())
        return;
    px::CapsuleControllerDesc desc;
    // The limit goes over as a cosine: 90 degrees becomes a quarter of a full turn and a cosine of
    // about 0, 45 degrees about 0.707.
    desc.slopeLimit = std::cos(kPi * (2.0f * (m_SlopeLimit / 360.0f)));
    desc.skinWidth = m_SkinWidth;
    desc.stepOffset = m_StepOffset;
    desc.callback = &GetHitReport();
    desc.interactionFlag = px::kInteractionUseFilter;
    desc.userData = this;
    const Vector2f extents = GetGlobalExtents();
    desc.radius = extents.x;
    desc.height = extents.y;
    desc.position = ToExtended(GetWorldCenterPosition());
    m_Controller = GetControllerManager().createController(scene, desc);
    if (!m_Controller)
        return;
    px::Actor* actor = m_Controller->getActor();
    // Borrowed from the controller's actor, so it is valid only as long as the controller is.
    m_Shape = actor && actor->getNbShapes() ? actor->getShapes()[0] : nullptr;
    if (m_Shape) {
        // onShapeHit reads a shape's user data back as the collider that was touched.
        m_Shape->userData = this;
        m_Shape->setGroup(static_cast<px::u16>(go->GetLayer()));
    }
    m_Controller->setCollision(m_DetectCollisions);
    if (std::find(s_Controllers.begin(), s_Controllers.end(), this) == s_Controllers.end())
        s_Controllers.push_back(this);
}

void CharacterController::Cleanup() {
    // Not the collider base's: the actor is the manager's, released with the controller (after
    // the move when this runs inside one).
    if (m_Controller)
        GetControllerManager().releaseController(*m_Controller);
    m_Controller = nullptr;
    // UpdateControllers looks each entry up in this list, so one released during its walk is
    // skipped.
    Unlink();
    m_Shape = nullptr;
}

void CharacterController::ScaleChanged() {
    if (!m_Controller)
        return;
    const Vector2f extents = GetGlobalExtents();
    m_Controller->setRadius(extents.x);
    m_Controller->setHeight(extents.y);
}

void CharacterController::ControllerTransformChanged(int mask) {
    if (!m_Controller)
        return;
    // The bits are tested separately because one message may carry several. Rotation is ignored:
    // neither the capsule nor its centre offset follows it.
    if (mask & kScaleChanged)
        ScaleChanged();
    if (mask & kPositionChanged) {
        m_Controller->setPosition(ToExtended(GetWorldCenterPosition()));
        m_FallSpeed = 0.0f; // a teleport ends a fall
    }
}

// ---- Moving ----

int CharacterController::Move(const Vector3f& motion) {
    if (!m_Controller)
        return 0;
    // Taken before the sweep so that the velocity comes from the distance really covered, not from
    // the motion asked for.
    const Vector3f before = FromExtended(m_Controller->getDebugPosition());
    m_Controller->reportSceneChanged();
    px::u32 flags = 0;
    // Hit handlers run inside the move: immediate destruction stays off, as in the physics
    // callbacks, and the flag found is put back (a move may run inside a delivery).
    const bool immediateWasDisabled = GetDisableImmediateDestruction();
    SetDisableImmediateDestruction(true);
    m_Controller->move(ToPx(motion), 0xffffffffu, m_MinMoveDistance, flags, 1.0f, nullptr);
    SetDisableImmediateDestruction(immediateWasDisabled);
    // Stored before the check below, so SimpleMove sees the flags of this move even if a handler
    // released the controller.
    m_CollisionFlags = flags;
    // A handler may have released the controller (deactivation): the Transform stays.
    if (!m_Controller)
        return static_cast<int>(flags);
    // Bit 4 is the one SimpleMove takes as grounded. Landing clears a downward speed, which would
    // otherwise grow with each frame spent standing; an upward speed is kept.
    if ((flags & 4) && m_FallSpeed < 0.0f)
        m_FallSpeed = 0.0f;
    const Vector3f after = FromExtended(m_Controller->getDebugPosition());
    const float dt = FrameDeltaTime();
    // Covering 0.1 units in 0.02 seconds gives 5 units per second. With no time passed the
    // velocity is zero, which avoids dividing by zero.
    m_Velocity = dt > 0.0f ? (after - before) * (1.0f / dt) : Vector3f(0, 0, 0);
    // Written without notification, since this component's own handler would treat the change as a
    // teleport and reset the fall speed. Other listeners hear of it when UpdateControllers sets
    // the position.
    if (Transform* transform = GetTransformPtr())
        transform->SetPositionWithoutNotification(after - Scale(transform->GetWorldScaleLossy(), m_Center));
    return static_cast<int>(flags);
}

bool CharacterController::SimpleMove(const Vector3f& speed) {
    const float dt = FrameDeltaTime();
    // Gravity is added before the move even on the ground. At -9.81 and a step of 0.02 a standing
    // controller gets about -0.196 each call, which presses it down so that the sweep can touch
    // the ground again.
    m_FallSpeed += dt * ManagerGravity().y;
    Vector3f velocity;
    // Grounded by the previous move: the speed given in the air is not used.
    if (m_CollisionFlags & 4) {
        // The Y of the given speed is ignored; vertical movement comes from the fall speed alone.
        velocity = Vector3f(speed.x, m_FallSpeed, speed.z);
        m_GroundedVelocity = velocity;
    } else {
        // In the air the horizontal speed of the last grounded call carries on, so a walk off a
        // ledge keeps its momentum.
        velocity = Vector3f(m_GroundedVelocity.x, m_FallSpeed, m_GroundedVelocity.z);
    }
    Move(velocity * dt);
    // Move has replaced the flags by now, so this answers for the new position, while the branch
    // above used the previous one.
    return (m_CollisionFlags & 4) != 0;
}

void CharacterController::UpdateControllers() {
    MessageHandler& handler = Kelvo::GameObject::GetMessageHandler();
    // The controller's own handler would teleport it and end its fall.
    handler.SetMessageEnabled(GetClassIDStatic(), kTransformChanged.m_MessageID, false);
    GetControllerManager().updateControllers();
    // Others hear of the move and may change the list: walk a copy.
    const std::vector<CharacterController*> controllers = s_Controllers;
    for (CharacterController* c : controllers) {
        // The lookup comes first because it only compares pointers; a component destroyed by an
        // earlier notification must not be dereferenced.
        if (std::find(s_Controllers.begin(), s_Controllers.end(), c) == s_Controllers.end() || !c->m_Controller)
            continue;
        Transform* transform = c->GetTransformPtr();
        if (!transform)
            continue;
        // Move uses the debug position, whereas the Transform that others are told about gets the
        // filtered one.
        const Vector3f centre = FromExtended(c->m_Controller->getFilteredPosition());
        transform->SetPosition(centre - Scale(transform->GetWorldScaleLossy(), c->m_Center));
    }
    // Skipped entries stay inside the loop, so the handler is switched on again once the walk
    // ends. Left off, later teleports would not reach any controller.
    handler.SetMessageEnabled(GetClassIDStatic(), kTransformChanged.m_MessageID, true);
}

// ---- Settings ----

void CharacterController::SetRadius(float radius) {
    m_Radius = radius;
    SetDirty();
    // Sends radius and height together, because the length between the caps depends on the radius.
    // It does nothing without a controller.
    ScaleChanged();
}

void CharacterController::SetHeight(float height) {
    m_Height = height;
    SetDirty();
    ScaleChanged();
}

void CharacterController::SetSlopeLimit(float degrees) {
    m_SlopeLimit = degrees;
    SetDirty();
    // The slope limit is handed over only in the descriptor, so a live controller has to be
    // rebuilt.
    if (m_Controller)
        Create();
}

void CharacterController::SetStepOffset(float offset) {
    m_StepOffset = offset;
    SetDirty();
    if (m_Controller)
        m_Controller->setStepOffset(offset);
}

void CharacterController::SetCenter(const Vector3f& center) {
    m_Center = center;
    // The rebuild places the capsule through GetWorldCenterPosition, so the new centre must be
    // stored before it.
    if (m_Controller)
        Create();
    SetDirty();
}

void CharacterController::SetDetectCollisions(bool detect) {
    // Kept even without a controller, as Create applies it to each new one. Transfer does not
    // include it.
    m_DetectCollisions = detect;
    if (m_Controller)
        m_Controller->setCollision(detect);
}

template <class TransferFunction> void CharacterController::Transfer(TransferFunction& transfer) {
    // No collider fields: the Component's, then the controller's own.
    Kelvo::Component::Transfer(transfer);
    transfer.Align();
    // Reading fills the fields directly, not through the setters, so a live controller is not
    // touched here.
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_SlopeLimit, "m_SlopeLimit");
    transfer.Transfer(m_StepOffset, "m_StepOffset");
    transfer.Transfer(m_SkinWidth, "m_SkinWidth");
    transfer.Transfer(m_MinMoveDistance, "m_MinMoveDistance");
    transfer.Transfer(m_Center, "m_Center");
}
IMPLEMENT_OBJECT_SERIALIZE(CharacterController)
