#pragma once
// The walk over an image's assembly references that both the host runtime's shim and the
// console port use to preload them.

namespace rvlport {

// Loads the references 0 to count - 1 in table order through load(index, context); stops at
// the first one that does not load. True when every reference loaded.
bool PreloadReferences(int count, bool (*load)(int index, void* context), void* context);

} // namespace rvlport
