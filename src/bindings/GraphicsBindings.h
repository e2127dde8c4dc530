#pragma once
// Shared by the Graphics family's bodies: the native record behind a managed property block and
// the conversion of managed property names into interned property IDs.
#include "core/Mutex.h"
#include "core/Types.h"
#include "shaders/FastPropertyName.h"
#include "shaders/MaterialPropertyBlock.h"

typedef struct _MonoString MonoString;

// A property block with the count of its owners; the mutex guards only the count.
struct MonoMaterialPropertyBlock : MaterialPropertyBlock {
    Mutex mutex;
    SInt32 count = 0;
};

// The interned ID of a property name: up to 255 characters below 128 are narrowed in place,
// anything else goes through the runtime's UTF-8 conversion. A null name is "".
Tintora::FastPropertyName MonoStringToProperty(MonoString* name);

// KelvoEngine.BoneWeight: four weights, then four bone indices, in the host's byte order.
struct BoneWeightMirror {
    float weight[4];
    SInt32 boneIndex[4];
};
static_assert(sizeof(BoneWeightMirror) == 32);
