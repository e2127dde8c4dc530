#pragma once
// Small console helpers of the script runtime's port.

extern "C" {
// Copies in 32-byte lines (each destination line cleared in the cache first, so it is never
// read from memory); the bytes past the last whole line are copied one by one.
void rvl_zero_copy32(void* destination, const void* source, unsigned long length);
}
