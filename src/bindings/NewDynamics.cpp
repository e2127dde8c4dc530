// The custom bodies of the NewDynamics family (src/bindings/manifest/NewDynamics.manifest): the
// physics world's settings and queries for scripts, the two rigid-body rows of their own, the
// texture coordinate of a ray hit, and the conversion of a collision message's contact pair into
// the managed Collision.
#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingUtility.h"
#include "bindings/NewDynamicsRecords.h"
#include "core/math/Ray.h"
#include "mesh/Mesh.h"
#include "physics/Collider.h"
#include "physics/Collision.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicsManager.h"
#include "physics/RaycastHit.h"
#include "physics/Rigidbody.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <cmath>
#include <cstring>

namespace {

// A direction no longer than this makes no query.
constexpr float kMinRayDirection = 0.00001f;

// The ray of a query, or false when the direction is too short to give one.
bool MakeRay(const Vector3f& origin, const Vector3f& direction, Ray& ray) {
    const float length = std::sqrt(Dot(direction, direction));
    if (!(length > kMinRayDirection))
        return false;
    ray = Ray(origin, direction / length);
    return true;
}

// The collider pointer the native query left in a managed hit, replaced by its managed object.
// The record lives in managed memory; the collector does not move it.
void SwapColliderForManaged(RaycastHit& hit) {
    Collider* native = hit.collider;
    MonoObject* managed = ObjectToMonoObjectImpl(native);
    std::memcpy(&hit.collider, &managed, sizeof(managed));
}

MonoObject* ManagedOf(Object* object) { return ObjectToMonoObjectImpl(object); }

} // namespace

// ---- KelvoEngine.Physics ----

Vector3f Physics_Get_Custom_PropGravity() {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager ? manager->GetGravity() : Vector3f(0.0f, 0.0f, 0.0f);
}

void Physics_Set_Custom_PropGravity(Vector3f value) {
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->SetGravity(value);
}

float Physics_Get_Custom_PropMinPenetrationForPenalty() {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager ? manager->GetMinPenetrationForPenalty() : 0.0f;
}

void Physics_Set_Custom_PropMinPenetrationForPenalty(float value) {
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->SetMinPenetrationForPenalty(value);
}

float Physics_Get_Custom_PropBounceThreshold() {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager ? manager->GetBounceThreshold() : 0.0f;
}

void Physics_Set_Custom_PropBounceThreshold(float value) {
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->SetBounceThreshold(value);
}

float Physics_Get_Custom_PropSleepVelocity() {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager ? manager->GetSleepVelocity() : 0.0f;
}

void Physics_Set_Custom_PropSleepVelocity(float value) {
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->SetSleepVelocity(value);
}

float Physics_Get_Custom_PropSleepAngularVelocity() {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager ? manager->GetSleepAngularVelocity() : 0.0f;
}

void Physics_Set_Custom_PropSleepAngularVelocity(float value) {
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->SetSleepAngularVelocity(value);
}

float Physics_Get_Custom_PropMaxAngularVelocity() {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager ? manager->GetMaxAngularVelocity() : 0.0f;
}

void Physics_Set_Custom_PropMaxAngularVelocity(float value) {
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->SetMaxAngularVelocity(value);
}

int Physics_Get_Custom_PropSolverIterationCount() {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager ? manager->GetSolverIterationCount() : 0;
}

void Physics_Set_Custom_PropSolverIterationCount(int value) {
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->SetSolverIterationCount(value);
}

bool Physics_CUSTOM_Internal_Raycast(Vector3f origin, Vector3f direction, RaycastHit* hitInfo, float distance,
                                     int layermask) {
    // The managed record is written in place: its collider is cleared first, whatever follows.
    hitInfo->collider = nullptr;
    Ray ray;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (!manager || !MakeRay(origin, direction, ray))
        return false;
    if (!manager->Raycast(ray, distance, *hitInfo, layermask))
        return false;
    SwapColliderForManaged(*hitInfo);
    return true;
}

bool Physics_CUSTOM_Internal_RaycastTest(Vector3f origin, Vector3f direction, float distance, int layermask) {
    Ray ray;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (!manager || !MakeRay(origin, direction, ray))
        return false;
    return manager->RaycastTest(ray, distance, layermask);
}

MonoArray* Physics_CUSTOM_RaycastAll(Vector3f origin, Vector3f direction, float distance, int layermask) {
    MonoClass* klass = GetMonoManager().GetCommonClasses().raycastHit;
    Ray ray;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (!manager || !MakeRay(origin, direction, ray))
        return mono_array_new(mono_domain_get(), klass, 0);
    const std::vector<RaycastHit>& hits = manager->RaycastAll(ray, distance, layermask);
    MonoArray* array = CreateStructArray(hits.data(), static_cast<int>(hits.size()), klass);
    if (!array)
        return nullptr;
    RaycastHit* elements = reinterpret_cast<RaycastHit*>(mono_array_addr_with_size(array, sizeof(RaycastHit), 0));
    for (size_t i = 0; i < hits.size(); ++i)
        SwapColliderForManaged(elements[i]);
    return array;
}

MonoArray* Physics_CUSTOM_OverlapSphere(Vector3f position, float radius, int layerMask) {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (!manager)
        return ContainerToMonoObjectArray(std::vector<Collider*>(), Collider::GetClassIDStatic());
    return ContainerToMonoObjectArray(manager->OverlapSphere(position, radius, layerMask), Collider::GetClassIDStatic());
}

bool Physics_CUSTOM_CheckSphere(Vector3f position, float radius, int layerMask) {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager && manager->SphereTest(position, radius, layerMask);
}

bool Physics_CUSTOM_CheckCapsule(Vector3f start, Vector3f end, float radius, int layermask) {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager && manager->CapsuleTest(start, end, radius, layermask);
}

void Physics_CUSTOM_IgnoreCollision(Reference<Collider> collider1, Reference<Collider> collider2, bool ignore) {
    // The second collider is resolved first: a null one raises before the first is looked at.
    Collider& b = *collider2;
    Collider& a = *collider1;
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->IgnoreCollision(a, b, ignore);
}

// ---- KelvoEngine.Rigidbody ----

Vector3f Rigidbody_CUSTOM_ClosestPointOnBounds(Reference<Rigidbody> self, Vector3f position) {
    Vector3f closest(0.0f, 0.0f, 0.0f);
    float sqrDistance = 0.0f;
    self->ClosestPointOnBounds(position, closest, sqrDistance);
    return closest;
}

// The stored byte as it is, even outside the three modes (a damaged file's value).
int Rigidbody_Get_Custom_PropInterpolation(Reference<Rigidbody> self) { return self->GetInterpolation(); }

// ---- KelvoEngine.RaycastHit ----

namespace {

// The texture coordinate of a ray hit on a mesh collider's triangle, from its barycentric
// coordinate: (0, 0) for anything but a mesh collider with a mesh, a face the mesh cannot give,
// or a triangle index outside the chosen UV set. The point plays no part.
Vector2f CalculateRaycastTexcoord(Collider* collider, const Vector2f& uv, const Vector3f& point, int face,
                                  int textcoord) {
    (void)point;
    const Vector2f none(0.0f, 0.0f);
    if (!collider || !Object::IsDerivedFromClassID(collider->GetClassID(), MeshCollider::GetClassIDStatic()))
        return none;
    Mesh* mesh = static_cast<MeshCollider*>(collider)->GetSharedMesh();
    if (!mesh)
        return none;
    UInt32 index[3];
    if (!mesh->ExtractTriangle(static_cast<UInt32>(face), index))
        return none;
    const Mesh::UVContainer* set = &mesh->GetUV();
    if (textcoord == 1 && !mesh->GetUV1().empty())
        set = &mesh->GetUV1();
    // The triangle's indices are checked against the chosen set: it may be shorter than the
    // positions.
    const size_t count = set->size();
    if (index[0] >= count || index[1] >= count || index[2] >= count)
        return none;
    const Vector2f uv0 = set->data()[index[0]].GetVector2f();
    const Vector2f uv1 = set->data()[index[1]].GetVector2f();
    const Vector2f uv2 = set->data()[index[2]].GetVector2f();
    return uv1 * uv.x + uv2 * uv.y + uv0 * (1.0f - uv.x - uv.y);
}

} // namespace

// The collider is taken without raising: a null or dead wrapper is no collider.
Vector2f RaycastHit_CUSTOM_CalculateRaycastTexCoord(Reference<Collider> collider, Vector2f uv, Vector3f point, int face,
                                                    int textcoord) {
    return CalculateRaycastTexcoord(collider, uv, point, face, textcoord);
}

// ---- Collision messages ----

// The managed Collision of one delivery of a contact pair: side A (not flipped) hears of B's body
// and collider and the negated relative velocity; side B (flipped) of A's, with the stored
// velocity, its contacts' colliders swapped and their normals negated.
MonoObject* ConvertContactToMono(void* data) {
    const Collision* collision = static_cast<const Collision*>(data);
    MonoManager* mono = GetMonoManagerPtr();
    if (!collision || !mono)
        return nullptr;
    const CommonMonoClasses& classes = mono->GetCommonClasses();
    if (!classes.collision || !classes.contactPoint)
        return nullptr;
    MonoObject* object = mono_object_new(mono_domain_get(), classes.collision);
    if (!object)
        return nullptr;
    MonoCollisionFields* fields = reinterpret_cast<MonoCollisionFields*>(reinterpret_cast<char*>(object) +
                                                                          sizeof(MonoObject));
    const bool flipped = collision->flipped;
    if (flipped) {
        fields->rigidbody = ManagedOf(collision->rigidbodyA);
        fields->collider = ManagedOf(collision->colliderA);
        fields->relativeVelocity = collision->relativeVelocity;
    } else {
        fields->rigidbody = ManagedOf(collision->rigidbodyB);
        fields->collider = ManagedOf(collision->colliderB);
        fields->relativeVelocity = -collision->relativeVelocity;
    }
    const size_t count = collision->contacts.size();
    MonoArray* contacts = mono_array_new(mono_domain_get(), classes.contactPoint, count);
    fields->contacts = contacts;
    if (!contacts)
        return object;
    MonoContactPoint* out =
        reinterpret_cast<MonoContactPoint*>(mono_array_addr_with_size(contacts, sizeof(MonoContactPoint), 0));
    for (size_t i = 0; i < count; ++i) {
        const ContactPoint& in = collision->contacts[i];
        out[i].point = in.point;
        if (flipped) {
            out[i].thisCollider = ManagedOf(in.otherCollider);
            out[i].otherCollider = ManagedOf(in.thisCollider);
            out[i].normal = -in.normal;
        } else {
            out[i].thisCollider = ManagedOf(in.thisCollider);
            out[i].otherCollider = ManagedOf(in.otherCollider);
            out[i].normal = in.normal;
        }
    }
    return object;
}

namespace {

// Installs the converter during static initialisation, before any level is loaded.
struct RegisterMessageConverter {
    RegisterMessageConverter() { gContactMessageConverter = &ConvertContactToMono; }
} s_RegisterMessageConverter;

} // namespace
