#pragma once
// The look of a lens flare. Only its name is kept so far: lights and lens flares refer to it,
// and the flare drawing gives it its elements and texture.
#include "core/NamedObject.h"

class Flare : public NamedObject {
    REGISTER_DERIVED_CLASS(Flare, NamedObject, 121)
    DECLARE_OBJECT_SERIALIZE()
};
