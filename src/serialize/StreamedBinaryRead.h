#pragma once
// The fast reader: an object's fields in the order of its Transfer function, with no names or
// types in the stream. kSwap false: the data is big-endian (the console's order and that of
// every data file); values are converted to the host's order where they are read, and arrays
// of plain data are read as one block and swapped in place.
//
// Stored counts are checked: a negative count, or one that needs more bytes than the object
// has left, is reported through the cursor's sticky error and leaves the container unchanged.
#include "serialize/CacheWrap.h"
#include "serialize/PlainDataTraits.h"
#include "serialize/SerializeTraits.h"
#include "serialize/SwapEndianBytes.h"
#include "serialize/TransferBase.h"

#include <algorithm>

// The fewest stream bytes an element can take, to bound stored counts.
template <class T> struct StreamedMinimumSize {
    static const int value = PlainDataTraits<T>::kWordSize ? static_cast<int>(sizeof(T)) : 1;
};
template <class C, class Tr, class A> struct StreamedMinimumSize<std::basic_string<C, Tr, A>> {
    static const int value = 4;
};
template <class T, class A> struct StreamedMinimumSize<std::vector<T, A>> {
    static const int value = 4;
};
template <class A, class B> struct StreamedMinimumSize<std::pair<A, B>> {
    static const int value = StreamedMinimumSize<A>::value + StreamedMinimumSize<B>::value;
};

template <bool kSwap> class StreamedBinaryRead : public CacheWrap, public TransferBase {
public:
    // Whether stored values need their bytes reversed on this host.
    static constexpr bool kConvert = kSwap == kHostIsBigEndian;

    explicit StreamedBinaryRead(int options = kNoTransferOptions) : TransferBase(options) {}
    using CacheWrap::Init;
    void Init(int options) { SetFlags(options); }

    bool IsReading() const { return true; }

    template <class T> void Transfer(T& data, const char* name, int metaFlags = kNoTransferFlags);
    template <class T> void TransferBasicData(T& data);
    template <class T> void TransferSTLStyleArray(T& data, int metaFlags = kNoTransferFlags);
    template <class T> void TransferSTLStyleMap(T& data, int metaFlags = kNoTransferFlags);
    // Reads the byte count and leaves the bytes, skipped, for TransferTypelessData.
    void TransferTypeless(int* byteSize, int* dataHandle, const char* name,
                          int metaFlags = kNoTransferFlags);
    // Reads byteSize bytes at dataHandle + offset; the position stays where it was.
    void TransferTypelessData(int dataHandle, int offset, int byteSize, void* data,
                              int metaFlags = kNoTransferFlags);
    void ReadDirect(void* data, int byteSize) { Read(data, byteSize); }
    void Align() { Align4Read(); }

    // Reads a stored count of elements of at least elementSize bytes each; false, with the
    // error reported, when it is negative or the object has not that many bytes left.
    bool ReadCount(SInt32& count, int elementSize);
};

template <bool kSwap>
template <class T>
inline void StreamedBinaryRead<kSwap>::Transfer(T& data, const char*, int) {
    SerializeTraits<T>::Transfer(data, *this);
}

// A value the cursor cannot read stays as it was.
template <bool kSwap> template <class T> inline void StreamedBinaryRead<kSwap>::TransferBasicData(T& data) {
    typename UnsignedOfSize<sizeof(T)>::type bits = BitsOf(data);
    if (kConvert)
        bits = SwapBytes(bits);
    Read(bits);
    if (kConvert)
        bits = SwapBytes(bits);
    if constexpr (std::is_same_v<T, bool>)
        data = bits != 0;
    else
        SetBits(data, bits);
}

template <bool kSwap>
template <class T>
void StreamedBinaryRead<kSwap>::TransferSTLStyleArray(T& data, int) {
    typedef typename NonConstContainerValueType<T>::value_type Element;
    SInt32 count;
    if (!ReadCount(count, StreamedMinimumSize<Element>::value))
        return;
    data.resize(static_cast<size_t>(count));
    if constexpr (kIsPlainArray<T, Element>) {
        if (!count)
            return;
        const int bytes = count * static_cast<int>(sizeof(Element));
        ReadDirect(data.data(), bytes);
        if (kConvert && PlainDataTraits<Element>::kWordSize > 1)
            SwapEndianArray(data.data(), PlainDataTraits<Element>::kWordSize,
                            bytes / PlainDataTraits<Element>::kWordSize);
    } else {
        for (auto& element : data) {
            Transfer(element, "data");
            if (HasError())
                break;
        }
    }
}

// Each element is read into one reused temporary and a copy inserted.
template <bool kSwap>
template <class T>
void StreamedBinaryRead<kSwap>::TransferSTLStyleMap(T& data, int) {
    typedef typename NonConstContainerValueType<T>::value_type Element;
    SInt32 count;
    if (!ReadCount(count, StreamedMinimumSize<Element>::value))
        return;
    data.clear();
    Element element{};
    for (SInt32 i = 0; i < count && !HasError(); ++i) {
        Transfer(element, "data");
        data.insert(element);
    }
}

extern template class StreamedBinaryRead<false>;
extern template void StreamedBinaryRead<false>::Transfer<std::string>(std::string&, const char*, int);
