#pragma once
// The transfer visitors that walk a class's Transfer function, declared for headers that only
// name them (the Object redirections, the class macros). Template argument of the streamed
// visitors: whether the data is in the other byte order.

class TypeTree;
class ProxyTransfer;
class SafeBinaryRead;
template <bool kSwap> class StreamedBinaryRead;
template <bool kSwap> class StreamedBinaryWrite;
class RemapPPtrTransfer;
