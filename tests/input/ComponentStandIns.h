#pragma once
// Stand-ins for component classes that the engine does not have yet, registered under their
// class IDs and names so the requirement rules can be tested; each counts its resets. Remove
// a stand-in when the real class joins the engine.
#include "camera/Camera.h"
#include "camera/Light.h"
#include "core/Behaviour.h"
#include "mesh/MeshRenderer.h"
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
#define KELVO_ABSTRACT_STAND_IN(NAME, BASE, ID)                                                    \
    class NAME : public BASE {                                                                     \
        REGISTER_DERIVED_ABSTRACT_CLASS(NAME, BASE, ID)                                            \
        KELVO_STAND_IN_BODY(NAME, BASE)                                                            \
    };

KELVO_ABSTRACT_STAND_IN(Collider, Kelvo::Component, 56)
KELVO_STAND_IN(BoxCollider, Collider, 65)
KELVO_STAND_IN(MeshCollider, Collider, 64)
KELVO_STAND_IN(SphereCollider, Collider, 135)
KELVO_STAND_IN(CapsuleCollider, Collider, 136)
KELVO_ABSTRACT_STAND_IN(Joint, Kelvo::Component, 57)
KELVO_STAND_IN(HingeJoint, Joint, 59)
KELVO_STAND_IN(FixedJoint, Joint, 138)
KELVO_STAND_IN(SpringJoint, Joint, 145)
