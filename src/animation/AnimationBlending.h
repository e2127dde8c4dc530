#pragma once
// The weighting of the animation blender, a plain function over the sorted states of one curve.
#include "core/Types.h"

class AnimationState;

// The transform notice bit of an animated hierarchy whose component animates physics.
enum { kAnimatePhysicsChanged = 0x10 };

// One weight per state for one curve, from the states marked in inUse (sorted by layer, highest
// first): higher layers take weight first, lower layers share what is left, and the weights of
// the states in use sum to 1 (all 0 when they add up to 0.0001 or less). sums, scales and
// groups are scratch arrays of count entries.
void CalculateWeights(AnimationState* const* states, int count, const UInt8* inUse, float* weights, float* sums,
                      float* scales, int* groups);
