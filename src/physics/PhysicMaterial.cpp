#include "physics/PhysicMaterial.h"

#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(PhysicMaterial)

PhysicMaterial::PhysicMaterial() {}
PhysicMaterial::~PhysicMaterial() {}

template <class TransferFunction> void PhysicMaterial::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(PhysicMaterial)
