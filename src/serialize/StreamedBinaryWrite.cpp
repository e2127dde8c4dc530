/*
 * Writes word arrays in the stored byte order, and raw blocks in two steps. The first puts the
 * byte count in the stream and hands back the position after it; the second needs that position to
 * place the bytes, and leaves the cursor aligned behind them for the next field.
 */
#include "serialize/StreamedBinaryWrite.h"

#include <algorithm>

template <bool kSwap>
void StreamedBinaryWrite<kSwap>::WriteWords(const void* data, int wordSize, int count) {
    const unsigned char* in = static_cast<const unsigned char*>(data);
    if (!kConvert || wordSize == 1) {
        Write(in, count * wordSize);
        return;
    }
    // Through a small buffer: the source stays untouched.
    unsigned char buffer[512];
    // 512 divides evenly by word sizes 2, 4 and 8, so no word is split: 300 words of 4 bytes go
    // out as 128, 128 and 44.
    const int perChunk = static_cast<int>(sizeof(buffer)) / wordSize;
    for (int done = 0; done < count;) {
        const int n = std::min(perChunk, count - done);
        std::memcpy(buffer, in + done * wordSize, static_cast<size_t>(n * wordSize));
        SwapEndianArray(buffer, wordSize, n);
        Write(buffer, n * wordSize);
        done += n;
    }
}

template <bool kSwap>
void StreamedBinaryWrite<kSwap>::TransferTypeless(int* byteSize, int* dataHandle, const char*, int) {
    SInt32 count = *byteSize;
    TransferBasicData(count);
    *dataHandle = GetPosition();
}

template <bool kSwap>
void StreamedBinaryWrite<kSwap>::TransferTypelessData(int dataHandle, int offset, int byteSize,
                                                       void* data, int) {
    if (!data)
        return;
    SetPosition(dataHandle + offset);
    Write(data, byteSize);
    SetPosition(dataHandle + offset + byteSize);
    Align4Write();
}

template class StreamedBinaryWrite<false>;
template class StreamedBinaryWrite<true>;
template void StreamedBinaryWrite<false>::Transfer<std::string>(std::string&, const char*, int);
