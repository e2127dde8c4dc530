// The custom bodies of the NewDynamics family's collider, material and character controller rows
// (src/bindings/manifest/NewDynamics.manifest): the material accessors, the collider's own ray
// test, the wheel's ground hit, materials made from script, and the managed hit object of the
// controller's hit report.
#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingUtility.h"
#include "bindings/NewDynamicsColliderRecords.h"
#include "core/math/Ray.h"
#include "mesh/Mesh.h"
#include "physics/CharacterController.h"
#include "physics/Collider.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicMaterial.h"
#include "physics/RaycastHit.h"
#include "physics/Rigidbody.h"
#include "physics/WheelCollider.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/metadata.h>

#include <cstring>

namespace {

// An object argument that may be null, as a reference by instance ID (no lookup, no raise).
template <class T> PPtr<T> ReferenceOf(MonoObject* wrapper) { return PPtr<T>::FromInstanceID(ExtractInstanceID(wrapper)); }

} // namespace

// ---- KelvoEngine.Collider ----

MonoObject* Collider_Get_Custom_PropAttachedRigidbody(Reference<Collider> self) {
    return ObjectToMonoObjectImpl(self->GetRigidbody());
}

// The collider's own instance of its material, made on first use and then used by it.
MonoObject* Collider_Get_Custom_PropMaterial(Reference<Collider> self) {
    Collider& collider = *self;
    PhysicMaterial* material = collider.GetMaterial();
    PhysicMaterial* instance = PhysicMaterial::GetInstantiatedMaterial(material, &collider);
    if (instance != material)
        collider.SetMaterial(PPtr<PhysicMaterial>(instance));
    return ObjectToMonoObjectImpl(instance);
}

void Collider_Set_Custom_PropMaterial(Reference<Collider> self, MonoObject* value) {
    const PPtr<PhysicMaterial> material = ReferenceOf<PhysicMaterial>(value);
    self->SetMaterial(material);
}

MonoObject* Collider_Get_Custom_PropSharedMaterial(Reference<Collider> self) {
    return ObjectToMonoObject<PhysicMaterial>(self->GetMaterial());
}

void Collider_Set_Custom_PropSharedMaterial(Reference<Collider> self, MonoObject* value) {
    const PPtr<PhysicMaterial> material = ReferenceOf<PhysicMaterial>(value);
    self->SetMaterial(material);
}

// The point only; the distance is dropped.
Vector3f Collider_CUSTOM_ClosestPointOnBounds(Reference<Collider> self, Vector3f position) {
    Vector3f closest(0.0f, 0.0f, 0.0f);
    float sqrDistance = 0.0f;
    self->ClosestPointOnBounds(position, closest, sqrDistance);
    return closest;
}

// The collider field is cleared before this is resolved; the query writes the managed record
// directly, and a hit names this very managed collider. The direction is used as given.
bool Collider_CUSTOM_Internal_Raycast(Reference<Collider> self, Ray ray, RaycastHit* hitInfo, float distance) {
    if (hitInfo)
        std::memset(&hitInfo->collider, 0, sizeof(hitInfo->collider));
    Collider& collider = *self;
    RaycastHit hit;
    if (!collider.Raycast(ray, distance, hit))
        return false;
    if (hitInfo) {
        *hitInfo = hit;
        MonoObject* managed = self.GetWrapper();
        std::memcpy(&hitInfo->collider, &managed, sizeof(managed));
    }
    return true;
}

// ---- KelvoEngine.MeshCollider ----

MonoObject* MeshCollider_Get_Custom_PropSharedMesh(Reference<MeshCollider> self) {
    return ObjectToMonoObject<Mesh>(self->GetSharedMesh());
}

void MeshCollider_Set_Custom_PropSharedMesh(Reference<MeshCollider> self, MonoObject* value) {
    const PPtr<Mesh> mesh = ReferenceOf<Mesh>(value);
    self->SetSharedMesh(mesh);
}

// ---- KelvoEngine.WheelCollider ----

// Without contact the record stays as passed; with one it is copied field by field and its
// collider converted.
bool WheelCollider_CUSTOM_GetGroundHit(Reference<WheelCollider> self, MonoWheelHit* hit) {
    WheelHit native;
    if (!self->GetGroundHit(native))
        return false;
    if (!hit)
        return true;
    hit->point = native.point;
    hit->normal = native.normal;
    hit->forwardDir = native.forwardDir;
    hit->sidewaysDir = native.sidewaysDir;
    hit->force = native.force;
    hit->forwardSlip = native.forwardSlip;
    hit->sidewaysSlip = native.sidewaysSlip;
    hit->collider = ObjectToMonoObjectImpl(native.collider);
    return true;
}

// ---- KelvoEngine.PhysicMaterial ----

void PhysicMaterial_CUSTOM_Internal_CreateDynamicsMaterial(MonoObject* mat, MonoString* name) {
    PhysicMaterial* material = static_cast<PhysicMaterial*>(Object::Produce(PhysicMaterial::GetClassIDStatic()));
    if (!material)
        return;
    material->Reset();
    material->SetName(MonoStringToCpp(name).c_str());
    SetWrappedPtr(mat, material);
}

// ---- KelvoEngine.CharacterController ----

int CharacterController_Get_Custom_PropCollisionFlags(Reference<CharacterController> self) {
    return static_cast<int>(self->GetCollisionFlags());
}

// ---- The controller's hit objects ----

// A new managed hit filled in field order, the push request 0; null without a script runtime.
void* ConvertControllerHitToMono(const ControllerHitData& hit) {
    MonoManager* mono = GetMonoManagerPtr();
    MonoClass* klass = mono ? mono->GetCommonClasses().controllerColliderHit : nullptr;
    MonoObject* object = klass ? mono->CreateInstance(klass) : nullptr;
    if (!object)
        return nullptr;
    MonoControllerColliderHitFields* fields = reinterpret_cast<MonoControllerColliderHitFields*>(
        reinterpret_cast<char*>(object) + sizeof(MonoObject));
    fields->controller = ObjectToMonoObjectImpl(hit.controller);
    fields->collider = ObjectToMonoObjectImpl(hit.collider);
    fields->point = hit.point;
    fields->normal = hit.normal;
    fields->moveDirection = hit.moveDirection;
    fields->moveLength = hit.moveLength;
    fields->push = 0;
    return object;
}

// The push request a script left in the hit object.
bool ControllerHitPushRequested(void* managedHit) {
    if (!managedHit)
        return false;
    const MonoControllerColliderHitFields* fields = reinterpret_cast<const MonoControllerColliderHitFields*>(
        static_cast<const char*>(managedHit) + sizeof(MonoObject));
    return fields->push != 0;
}

namespace {

// Installs the controller's hit converters during static initialisation.
struct RegisterControllerHitConverter {
    RegisterControllerHitConverter() {
        gControllerHitToMono = &ConvertControllerHitToMono;
        gControllerHitPushRequest = &ControllerHitPushRequested;
    }
} s_RegisterControllerHitConverter;

} // namespace
