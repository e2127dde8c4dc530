#pragma once
// The queue of the draws set up and not yet filled (FillDraws, in GXInternal.h, fills it).
#include "gx/GXInternal.h"

#include <memory>

namespace sdk::gx {

struct Raster;

// Queues a draw that has been set up; the band threads may start filling the queue at once.
// The queue is filled when it holds too many draws or too much memory, or the decoded levels
// pass their budget.
void Queue(std::unique_ptr<Raster> r);
// The draws queued and not yet filled.
int QueuedDraws();

} // namespace sdk::gx
