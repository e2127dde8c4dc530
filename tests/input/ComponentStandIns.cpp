#include "ComponentStandIns.h"

IMPLEMENT_CLASS(HingeJoint)
IMPLEMENT_CLASS(FixedJoint)
IMPLEMENT_CLASS(SpringJoint)
