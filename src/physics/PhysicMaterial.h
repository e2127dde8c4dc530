#pragma once
// The physic material asset. Registered so that references to it have their type; its values
// and its library material come with the colliders.
#include "core/NamedObject.h"

class PhysicMaterial : public NamedObject {
    REGISTER_DERIVED_CLASS(PhysicMaterial, NamedObject, 134)
    DECLARE_OBJECT_SERIALIZE()
public:
    PhysicMaterial();
    ~PhysicMaterial() override;
};
