#pragma once
// Stand-ins for component classes that the engine does not have yet, registered under their
// class IDs and names so the requirement rules can be tested; each counts its resets. Remove
// a stand-in when the real class joins the engine.
#include "camera/Camera.h"
#include "camera/Light.h"
#include "core/Behaviour.h"
#include "mesh/MeshRenderer.h"
#include "physics/Collider.h"
#include "physics/MeshCollider.h"
#include "physics/Joint.h"
#include "scripting/MonoBehaviour.h"

#define KELVO_STAND_IN_BODY(NAME, BASE)                                                            \
public:                                                                                            \
    void Reset() override {                                                                        \
        BASE::Reset();                                                                             \
        ++resets;                                                                                  \
    }                                                                                              \
    int resets = 0;

#define KELVO_STAND_IN(NAME, BASE, ID)                                                             \
    class NAME : public BASE {                                                                     \
        REGISTER_DERIVED_CLASS(NAME, BASE, ID)                                                     \
        KELVO_STAND_IN_BODY(NAME, BASE)                                                            \
    };

KELVO_STAND_IN(HingeJoint, Kelvo::Joint, 59)
KELVO_STAND_IN(FixedJoint, Kelvo::Joint, 138)
KELVO_STAND_IN(SpringJoint, Kelvo::Joint, 145)
