#pragma once
// The base of the joint components, as far as a broken joint's report reaches it: the handle of
// its library joint, whose user data is the component.
#include "core/GameObject.h"

namespace px {
class Joint;
}

namespace Kelvo {

class Joint : public Component {
    REGISTER_DERIVED_ABSTRACT_CLASS(Joint, Component, 57)
public:
    Joint() : m_Joint(nullptr) {}
    ~Joint() override;

    px::Joint* GetLibraryJoint() const { return m_Joint; }
    // The library releases a broken joint itself; the report clears the handle first.
    void SetLibraryJoint(px::Joint* joint) { m_Joint = joint; }

protected:
    px::Joint* m_Joint;
};

} // namespace Kelvo
