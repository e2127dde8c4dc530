#pragma once
// The RGBA pictures of display copies, shared between an XFB's shadow and the presented frames
// that show it: a frame keeps the copy's picture itself instead of a copy of it, and the next
// display copy into that XFB writes a picture of its own. Pictures no one holds any more are
// kept (two at most) for the next one needed: new memory costs a page fault a page.
#include "gx/GXInternal.h"

#include <memory>

namespace sdk::gx {

using Picture = std::vector<u8, HostAllocator<u8>>;
using SharedPicture = std::shared_ptr<Picture>;

// The picture FindXfbShadow gives, to be kept: it is not written again while it is held.
SharedPicture ShareXfbShadow(const void* xfb, u32 widthPixels, u32 height);
// A picture of `bytes` bytes that nothing else holds (its bytes are left as they are).
SharedPicture NewPicture(size_t bytes);
// Lets a picture go; one nothing else holds is kept for NewPicture.
void DropPicture(SharedPicture&& picture);

} // namespace sdk::gx
