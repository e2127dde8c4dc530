#pragma once
// The engine's integer types. On the console's 32-bit model `long` is 32 bits and a type of its
// own, so SInt32/UInt32 and int/unsigned int stay distinct (they serialize under different
// type names).
#include <cstddef>
#include <cstdint>

typedef signed char SInt8;
typedef unsigned char UInt8;
typedef short SInt16;
typedef unsigned short UInt16;
typedef long SInt32;
typedef unsigned long UInt32;
typedef long long SInt64;
typedef unsigned long long UInt64;

static_assert(sizeof(long) == 4, "the engine is built for a 32-bit data model");
static_assert(sizeof(void*) == 4, "the engine is built for 32-bit pointers");
