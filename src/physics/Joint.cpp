#include "physics/Joint.h"

namespace Kelvo {

IMPLEMENT_CLASS(Joint)

Joint::~Joint() {}

} // namespace Kelvo
