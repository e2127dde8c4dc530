#pragma once
// A fixed input of the TV mix beside the voices (the movie player's sound): called once per
// audio frame after the voices are mixed, with the frame's main buses, before the returns,
// the master volume and the clamp. It takes none of the 96 voices.
#include "sdk/types.h"

namespace sdk {
namespace ax {
typedef void (*FixedInput)(s32* left, s32* right, u32 count);
// Null removes it.
void SetFixedInput(FixedInput input);
} // namespace ax
} // namespace sdk
