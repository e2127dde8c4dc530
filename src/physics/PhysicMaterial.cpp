/*
 * Keeps friction and bounce values in a library material and mirrors them to scene material 0 when
 * this asset is the manager's default. The library material is the store for the values: getters,
 * copying and serialization all read it through GetDesc. The second friction direction is the
 * exception, held in a member and pushed by UpdateFrictionDirection2. A change must therefore
 * reach the library before DidChange or AwakeFromLoad copies the description to the default.
 */
#include "physics/PhysicMaterial.h"

#include "physics/PhysicsConversions.h"
#include "physics/PhysicsManager.h"
#include "serialize/TransferVisitors.h"

#include <sdk/px/Physics.h>

#include <cmath>

IMPLEMENT_CLASS(PhysicMaterial)

namespace {
// What a reset material holds, and what the getters answer without a library material.
px::MaterialDesc ResetDesc() {
    px::MaterialDesc desc;
    desc.dynamicFriction = 0.4f;
    desc.staticFriction = 0.4f;
    return desc;
}
} // namespace

PhysicMaterial::PhysicMaterial() : m_LibraryMaterial(nullptr), m_MaterialIndex(0), m_FrictionDirection2(0, 0, 0) {
    if (px::Scene* scene = GetDynamicsScene()) {
        px::MaterialDesc desc;
        // Made from the descriptor's own defaults; the 0.4 frictions of ResetDesc arrive only
        // through Reset.
        m_LibraryMaterial = scene->createMaterial(desc);
        if (m_LibraryMaterial)
            m_MaterialIndex = m_LibraryMaterial->getMaterialIndex();
    }
    // Registers whether or not a library material was made, so the manager knows of this one when
    // it later hands out library materials through SetLibraryMaterial.
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->RegisterMaterial(PPtr<PhysicMaterial>(this));
}

PhysicMaterial::~PhysicMaterial() {
    // Released through the scene that made it, which need not be the active scene by now.
    if (m_LibraryMaterial)
        m_LibraryMaterial->getScene().releaseMaterial(*m_LibraryMaterial);
}

void PhysicMaterial::SetLibraryMaterial(px::Material* material) {
    m_LibraryMaterial = material;
    // The cached index must change together with the pointer, since colliders put it on their
    // shapes. Null falls back to 0, the default material. The previous library material is not
    // released here.
    m_MaterialIndex = material ? material->getMaterialIndex() : 0;
}

px::MaterialDesc PhysicMaterial::GetDesc() const {
    // Starts from the reset values so that there is an answer without a library material; with
    // one, saveToDesc writes the live values over them.
    px::MaterialDesc desc = ResetDesc();
    if (m_LibraryMaterial)
        m_LibraryMaterial->saveToDesc(desc);
    return desc;
}

void PhysicMaterial::Reset() {
    Super::Reset();
    if (m_LibraryMaterial)
        m_LibraryMaterial->loadFromDesc(ResetDesc());
    m_FrictionDirection2 = Vector3f(0, 0, 0);
    // Passes the cleared direction on to the library, which switches anisotropy off, and then
    // refreshes material 0 if this is the default.
    AwakeFromLoad(false);
}

void PhysicMaterial::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Loading fills only the direction member, so the library gets it here. This has to precede
    // the copy below, which takes its values from the library.
    UpdateFrictionDirection2();
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager && manager->GetCachedDefaultMaterial() == this)
        CopyMaterialToDefault();
}

void PhysicMaterial::UpdateFrictionDirection2() {
    if (!m_LibraryMaterial)
        return;
    // Direction (0, 0, 2) has length 2 and is passed as (0, 0, 1) with the flag set; (0.05, 0, 0)
    // has length 0.05 and is passed as zero with the flag cleared. The threshold also keeps the
    // division away from a zero length.
    const float length = Magnitude(m_FrictionDirection2);
    // Anisotropy from length 0.1 on; a shorter direction switches it off.
    if (length < 0.1f) {
        m_LibraryMaterial->setDirOfAnisotropy(px::Vec3(0, 0, 0));
        m_LibraryMaterial->setFlags(m_LibraryMaterial->getFlags() & ~static_cast<px::u32>(px::kMaterialAnisotropic));
    } else {
        m_LibraryMaterial->setDirOfAnisotropy(ToPx(m_FrictionDirection2 / length));
        m_LibraryMaterial->setFlags(m_LibraryMaterial->getFlags() | px::kMaterialAnisotropic);
    }
}

void PhysicMaterial::DidChange() {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // Setters call this after writing to the library, because the copy reads the values back from
    // there; called earlier, it would give material 0 the old ones.
    if (manager && manager->GetCachedDefaultMaterial() == this)
        CopyMaterialToDefault();
    SetDirty();
}

void PhysicMaterial::CopyMaterialToDefault() const {
    px::Scene* scene = GetDynamicsScene();
    px::Material* defaultMaterial = scene ? scene->getMaterialFromIndex(0) : nullptr;
    // Loads the whole description, so material 0 matches this one in every value the description
    // holds and not just in the one that changed.
    if (defaultMaterial && m_LibraryMaterial)
        defaultMaterial->loadFromDesc(GetDesc());
}

// Each getter fetches the full description on every call, so there is no cached value to fall out
// of date, but reading several values costs as many fetches.
float PhysicMaterial::GetDynamicFriction() const { return GetDesc().dynamicFriction; }
float PhysicMaterial::GetStaticFriction() const { return GetDesc().staticFriction; }
float PhysicMaterial::GetBouncyness() const { return GetDesc().restitution; }
int PhysicMaterial::GetFrictionCombine() const { return GetDesc().frictionCombineMode; }
int PhysicMaterial::GetBounceCombine() const { return GetDesc().restitutionCombineMode; }
float PhysicMaterial::GetDynamicFriction2() const { return GetDesc().dynamicFrictionV; }
float PhysicMaterial::GetStaticFriction2() const { return GetDesc().staticFrictionV; }

// The setters from here to SetStaticFriction2 share one pattern: write to the library material, if
// there is one, then announce the change. Without one the value has nowhere to be kept, and the
// getters go on answering the defaults.
void PhysicMaterial::SetDynamicFriction(float friction) {
    if (m_LibraryMaterial)
        m_LibraryMaterial->setDynamicFriction(friction);
    DidChange();
}
void PhysicMaterial::SetStaticFriction(float friction) {
    if (m_LibraryMaterial)
        m_LibraryMaterial->setStaticFriction(friction);
    DidChange();
}
void PhysicMaterial::SetBouncyness(float bouncyness) {
    if (m_LibraryMaterial)
        m_LibraryMaterial->setRestitution(bouncyness);
    DidChange();
}
void PhysicMaterial::SetFrictionCombine(int mode) {
    if (m_LibraryMaterial)
        m_LibraryMaterial->setFrictionCombineMode(static_cast<px::CombineMode>(mode));
    DidChange();
}
void PhysicMaterial::SetBounceCombine(int mode) {
    if (m_LibraryMaterial)
        m_LibraryMaterial->setRestitutionCombineMode(static_cast<px::CombineMode>(mode));
    DidChange();
}
void PhysicMaterial::SetDynamicFriction2(float friction) {
    if (m_LibraryMaterial)
        m_LibraryMaterial->setDynamicFrictionV(friction);
    DidChange();
}
void PhysicMaterial::SetStaticFriction2(float friction) {
    if (m_LibraryMaterial)
        m_LibraryMaterial->setStaticFrictionV(friction);
    DidChange();
}
void PhysicMaterial::SetFrictionDirection2(const Vector3f& direction) {
    // The member comes first because UpdateFrictionDirection2 reads it, and DidChange last so that
    // material 0 receives the new direction too.
    m_FrictionDirection2 = direction;
    UpdateFrictionDirection2();
    DidChange();
}

PhysicMaterial* PhysicMaterial::GetInstantiatedMaterial(PhysicMaterial* material, Object* owner) {
    const PPtr<Object> ownerRef(owner);
    // A material already made for this owner is returned as it is, so repeated requests with the
    // instance do not pile up copies. The source is not changed, so the caller must keep the
    // result: asking again with the source makes another copy.
    if (material && material->m_Owner == ownerRef)
        return material;
    PhysicMaterial* instance = static_cast<PhysicMaterial*>(Object::Produce(GetClassIDStatic()));
    if (material) {
        instance->SetName(material->GetName() + " (Instance)");
        if (instance->m_LibraryMaterial)
            instance->m_LibraryMaterial->loadFromDesc(material->GetDesc());
        // Copied apart from the description, which holds only the normalised direction: (0, 0, 2)
        // would come back as (0, 0, 1). AwakeFromLoad then passes it to the new library material.
        instance->m_FrictionDirection2 = material->m_FrictionDirection2;
        instance->m_Owner = ownerRef;
        instance->AwakeFromLoad(false);
    } else {
        instance->Reset();
        instance->SetName("Default (Instance)");
        instance->m_Owner = ownerRef;
    }
    return instance;
}

// Every walk goes through a copy of the library's description: the readers load it back in one
// call at the end, the writer takes its values from the library.
template <class TransferFunction> void PhysicMaterial::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    px::MaterialDesc desc = GetDesc();
    // The combine modes travel as plain integers and are cast back to the enum after reading.
    int frictionCombine = desc.frictionCombineMode;
    int bounceCombine = desc.restitutionCombineMode;
    TransferCopy(transfer, desc.dynamicFriction, "dynamicFriction", kRecordedFlag800);
    TransferCopy(transfer, desc.staticFriction, "staticFriction", kRecordedFlag800);
    TransferCopy(transfer, desc.restitution, "bouncyness", kRecordedFlag800);
    TransferCopy(transfer, frictionCombine, "frictionCombine");
    TransferCopy(transfer, bounceCombine, "bounceCombine");
    transfer.Transfer(m_FrictionDirection2, "frictionDirection2");
    TransferCopy(transfer, desc.dynamicFrictionV, "dynamicFriction2");
    TransferCopy(transfer, desc.staticFrictionV, "staticFriction2");
    // The description began with the current values, so whatever the transfer leaves untouched is
    // loaded back unchanged.
    if (transfer.IsReading()) {
        desc.frictionCombineMode = static_cast<px::CombineMode>(frictionCombine);
        desc.restitutionCombineMode = static_cast<px::CombineMode>(bounceCombine);
        if (m_LibraryMaterial)
            m_LibraryMaterial->loadFromDesc(desc);
    }
}
IMPLEMENT_OBJECT_SERIALIZE(PhysicMaterial)
