/*
 * Bounds-checks stored element counts and reads raw byte blocks in two steps: the first skips the
 * block and hands out its position, the second copies from that position later.
 */
#include "serialize/StreamedBinaryRead.h"

template <bool kSwap> bool StreamedBinaryRead<kSwap>::ReadCount(SInt32& count, int elementSize) {
    SInt32 stored = 0;
    TransferBasicData(stored);
    const long long left = static_cast<long long>(GetObjectEnd()) - GetPosition();
    // The product is formed in 64 bits, so a large count cannot wrap past the test: with 10 bytes
    // left, 3 elements of 4 bytes need 12 and are refused.
    if (HasError() || stored < 0 || static_cast<long long>(stored) * std::max(elementSize, 1) > left) {
        ReportCorruption("Count out of bounds", "StreamedBinaryRead", __LINE__);
        return false;
    }
    count = stored;
    return true;
}

template <bool kSwap>
void StreamedBinaryRead<kSwap>::TransferTypeless(int* byteSize, int* dataHandle, const char*, int) {
    SInt32 count;
    if (!ReadCount(count, 1)) {
        *byteSize = 0;
        *dataHandle = GetPosition();
        return;
    }
    *byteSize = count;
    *dataHandle = GetPosition();
    SetPosition(GetPosition() + count);
    // The writer pads the block to a multiple of 4, so the next field begins after the padding.
    Align4Read();
}

template <bool kSwap>
void StreamedBinaryRead<kSwap>::TransferTypelessData(int dataHandle, int offset, int byteSize,
                                                      void* data, int) {
    if (!data)
        return;
    const long long start = static_cast<long long>(dataHandle) + offset;
    if (dataHandle < 0 || offset < 0 || byteSize < 0 || start + byteSize > GetObjectEnd()) {
        ReportCorruption("Typeless data out of bounds", "StreamedBinaryRead", __LINE__);
        return;
    }
    const int position = GetPosition();
    SetPosition(static_cast<int>(start));
    Read(data, byteSize);
    SetPosition(position);
}

template class StreamedBinaryRead<false>;
template void StreamedBinaryRead<false>::Transfer<std::string>(std::string&, const char*, int);
