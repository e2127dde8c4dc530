#include "ComponentStandIns.h"

IMPLEMENT_CLASS(Collider)
IMPLEMENT_CLASS(BoxCollider)
IMPLEMENT_CLASS(MeshCollider)
IMPLEMENT_CLASS(SphereCollider)
IMPLEMENT_CLASS(CapsuleCollider)
IMPLEMENT_CLASS(Joint)
IMPLEMENT_CLASS(HingeJoint)
IMPLEMENT_CLASS(FixedJoint)
IMPLEMENT_CLASS(SpringJoint)
