#pragma once
// Copies of objects at run time: a game object with its components and children, a component
// (which copies its whole game object), or an asset; and delayed destruction.
#include "core/Types.h"

#include <map>

class Object;
class Vector3f;
class Quaternionf;

typedef std::map<SInt32, SInt32> TempRemapTable;

Object* CloneObject(Object& source);
Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation);
// Without the wake-up: the caller runs AwakeAndActivateClonedObjects with the same map.
Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation,
                          TempRemapTable& remap);
void AwakeAndActivateClonedObjects(const TempRemapTable& remap);

void DestroyObjectDelayed(Object* object, float delay);
void DelayedDestroyCallback(Object* object, void* userData);
