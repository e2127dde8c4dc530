#pragma once
// The physic material asset: friction and bounce for colliders. Each one owns a material of the
// physics library in the active scene, which holds its values; colliders put its index on their
// shapes. A collider without one uses scene material 0, the manager's default.
#include "core/NamedObject.h"
#include "core/PPtr.h"
#include "core/math/Vector3.h"

namespace px {
class Material;
struct MaterialDesc;
} // namespace px

class PhysicMaterial : public NamedObject {
    REGISTER_DERIVED_CLASS(PhysicMaterial, NamedObject, 134)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Makes the library material in the active scene and registers with the manager (without a
    // scene there is no library material and the getters answer the defaults).
    PhysicMaterial();
    ~PhysicMaterial() override;

    void Reset() override;
    void AwakeFromLoad(bool awakeFromLoad) override;

    float GetDynamicFriction() const;
    void SetDynamicFriction(float friction);
    float GetStaticFriction() const;
    void SetStaticFriction(float friction);
    float GetBouncyness() const;
    void SetBouncyness(float bouncyness);
    // 0 average, 1 minimum, 2 multiply, 3 maximum; other codes are kept and combine as average.
    int GetFrictionCombine() const;
    void SetFrictionCombine(int mode);
    int GetBounceCombine() const;
    void SetBounceCombine(int mode);
    float GetDynamicFriction2() const;
    void SetDynamicFriction2(float friction);
    float GetStaticFriction2() const;
    void SetStaticFriction2(float friction);
    // Kept as given; the library gets it normalised, and anisotropy only from length 0.1 on.
    const Vector3f& GetFrictionDirection2() const { return m_FrictionDirection2; }
    void SetFrictionDirection2(const Vector3f& direction);

    // Loads this material's values into scene material 0.
    void CopyMaterialToDefault() const;

    // The owner's private copy of the material (made on first request), or a new default one
    // for a null material.
    static PhysicMaterial* GetInstantiatedMaterial(PhysicMaterial* material, Object* owner);

    px::Material* GetLibraryMaterial() const { return m_LibraryMaterial; }
    int GetMaterialIndex() const { return m_MaterialIndex; }
    // Set by the manager when it re-creates the scene.
    void SetLibraryMaterial(px::Material* material);

private:
    // The library's description, or the defaults without a library material.
    px::MaterialDesc GetDesc() const;
    void UpdateFrictionDirection2();
    // After a change: scene material 0 follows when this is the manager's default; dirty.
    void DidChange();

    px::Material* m_LibraryMaterial;
    int m_MaterialIndex;
    Vector3f m_FrictionDirection2;
    PPtr<Object> m_Owner;
};
