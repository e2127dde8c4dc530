#pragma once
// Welds its body to the connected body or to the world: a D6 library joint with all six
// motions locked. Anchor and axis are not stored.
#include "physics/Joint.h"

namespace Kelvo {

class FixedJoint : public Joint {
    REGISTER_DERIVED_CLASS(FixedJoint, Joint, 138)
    DECLARE_OBJECT_SERIALIZE()
public:
    FixedJoint();
    ~FixedJoint() override;

    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void Create() override;
};

} // namespace Kelvo
