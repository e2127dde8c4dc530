#pragma once
// The streamed writer: an object's fields in the order of its Transfer function. kSwap false
// writes big-endian data (the console's order); kSwap true is the writer for the other byte
// order, which no class walks (only its typeless block operations are used).
#include "serialize/CacheWrap.h"
#include "serialize/PlainDataTraits.h"
#include "serialize/SerializeTraits.h"
#include "serialize/SwapEndianBytes.h"
#include "serialize/TransferBase.h"

#include <utility>

template <bool kSwap> class StreamedBinaryWrite : public CacheWrap, public TransferBase {
public:
    static constexpr bool kConvert = kSwap == kHostIsBigEndian;

    explicit StreamedBinaryWrite(int options = kNoTransferOptions) : TransferBase(options) {}
    using CacheWrap::Init;
    void Init(int options) { SetFlags(options); }

    bool IsWriting() const { return true; }

    template <class T> void Transfer(T& data, const char* name, int metaFlags = kNoTransferFlags);
    template <class T> void TransferBasicData(T& data);
    template <class T> void TransferSTLStyleArray(T& data, int metaFlags = kNoTransferFlags);
    template <class T> void TransferSTLStyleMap(T& data, int metaFlags = kNoTransferFlags);
    // Writes the byte count and stores where the bytes go; TransferTypelessData writes them.
    void TransferTypeless(int* byteSize, int* dataHandle, const char* name,
                          int metaFlags = kNoTransferFlags);
    // The raw bytes at dataHandle + offset, then padding to a multiple of 4.
    void TransferTypelessData(int dataHandle, int offset, int byteSize, void* data,
                              int metaFlags = kNoTransferFlags);
    void Align() { Align4Write(); }

private:
    // count words of wordSize bytes, each in the stored byte order.
    void WriteWords(const void* data, int wordSize, int count);
    template <class K, class V> void TransferMapElement(std::pair<const K, V>& element) {
        Transfer(const_cast<K&>(element.first), "first");
        Transfer(element.second, "second");
    }
    template <class T> void TransferMapElement(const T& element) {
        Transfer(const_cast<T&>(element), "data");
    }
};

template <bool kSwap>
template <class T>
inline void StreamedBinaryWrite<kSwap>::Transfer(T& data, const char*, int) {
    SerializeTraits<T>::Transfer(data, *this);
}

template <bool kSwap>
template <class T>
inline void StreamedBinaryWrite<kSwap>::TransferBasicData(T& data) {
    typename UnsignedOfSize<sizeof(T)>::type bits;
    if constexpr (std::is_same_v<T, bool>)
        bits = data ? 1 : 0;
    else
        bits = BitsOf(data);
    if (kConvert)
        bits = SwapBytes(bits);
    Write(bits);
}

template <bool kSwap>
template <class T>
void StreamedBinaryWrite<kSwap>::TransferSTLStyleArray(T& data, int) {
    typedef typename NonConstContainerValueType<T>::value_type Element;
    SInt32 count = static_cast<SInt32>(data.size());
    TransferBasicData(count);
    if constexpr (kIsPlainArray<T, Element>) {
        const int wordSize = PlainDataTraits<Element>::kWordSize;
        WriteWords(data.data(), wordSize, count * static_cast<int>(sizeof(Element)) / wordSize);
    } else {
        for (auto& element : data)
            Transfer(element, "data");
    }
}

template <bool kSwap>
template <class T>
void StreamedBinaryWrite<kSwap>::TransferSTLStyleMap(T& data, int) {
    SInt32 count = static_cast<SInt32>(data.size());
    TransferBasicData(count);
    for (auto& element : data)
        TransferMapElement(element);
}

extern template class StreamedBinaryWrite<false>;
extern template class StreamedBinaryWrite<true>;
extern template void StreamedBinaryWrite<false>::Transfer<std::string>(std::string&, const char*, int);
