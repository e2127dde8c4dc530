#pragma once
// Animation tracks of an older format: float curves addressing fields of one component class
// by byte offset. Files that still hold them load; nothing plays them.
#include "animation/AnimationCurve.h"
#include "core/NamedObject.h"

#include <string>
#include <vector>

class BaseAnimationTrack : public NamedObject {
    REGISTER_DERIVED_ABSTRACT_CLASS(BaseAnimationTrack, NamedObject, 110)
    DECLARE_OBJECT_SERIALIZE()
};

class NewAnimationTrack : public BaseAnimationTrack {
    REGISTER_DERIVED_CLASS(NewAnimationTrack, BaseAnimationTrack, 118)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct Channel {
        int byteOffset = 0; // stored only: no component is written through it
        AnimationCurve curve;
        std::string attributeName;
        KELVO_DECLARE_SERIALIZE("Channel")
    };

    std::vector<Channel> m_Curves;
    int m_ClassID = 0;
};
