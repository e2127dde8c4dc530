#include "scripting/port/PreloadWalk.h"

namespace rvlport {

bool PreloadReferences(int count, bool (*load)(int index, void* context), void* context) {
    for (int i = 0; i < count; ++i)
        if (!load(i, context))
            return false;
    return true;
}

} // namespace rvlport
