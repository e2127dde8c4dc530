#pragma once
// The tolerant reader: reads an object laid out by a stored (older) type tree. Each field the
// class's Transfer asks for is looked up by name among the stored fields of its enclosing
// node and placed by walking the stored fields before it; it is read when the stored type is
// the declared one (or an allowed rename), converted when a conversion function exists, and
// otherwise left as it was. Stored fields nobody asks for are never read.
//
// Stored counts and sizes are bounded by the object's bytes: a field placed outside them, or
// an array whose count needs more bytes than the object has left, is reported through the
// cursor's sticky error and left unread.
#include "core/Types.h"
#include "serialize/CacheWrap.h"
#include "serialize/PlainDataTraits.h"
#include "serialize/SerializeTraits.h"
#include "serialize/SwapEndianBytes.h"
#include "serialize/TransferBase.h"
#include "serialize/TypeTree.h"

#include <deque>
#include <string>
#include <type_traits>

class dynamic_bitset;

class SafeBinaryRead : public CacheWrap, public TransferBase {
public:
    // Fills the field at data from the reader's current node, the stored field.
    typedef bool ConversionFunction(void* data, SafeBinaryRead& transfer);

    // One open stored node.
    struct StackedInfo {
        const TypeTree* type;
        const char* currentTypeName; // the type name the code opened it with
        SInt32 bytePosition;
        SInt32 version; // declared with SetVersion; 1 when none was
        SInt32 cachedBytePosition;
        TypeTree::TypeTreeList::const_iterator cachedIterator; // the child matched last
    };
    // One open array.
    struct ArrayPositionInfo {
        SInt32 arrayPosition; // index the next element opened gets
        SInt32 cachedBytePosition;
        SInt32 cachedArrayPosition;
    };

    SafeBinaryRead();
    using CacheWrap::Init;

    // The caller initialises the cursor on the cache at byteStart separately and ends it after
    // the walk. A null mask reads every stored node.
    void Init(const TypeTree& oldBaseType, int byteStart, int byteSize, dynamic_bitset* mask,
              int options);
    // A reader rooted at the parent's current node, its cursor on the parent's cache.
    void Init(SafeBinaryRead& parent);

    bool IsReading() const { return true; }
    bool IsTolerantReading() const { return true; }

    // 0: the field is absent (nothing opened); 1: open, to be read field by field; 2: open and
    // a block of fixed size; -1: open but stored as another type, *converter the conversion
    // function or null.
    int BeginTransfer(const char* name, const char* typeName, ConversionFunction** converter);
    void EndTransfer();
    // Opens an array and reads its stored count into size; false when absent or when the
    // count does not fit the object's bytes.
    bool BeginArrayTransfer(const char* name, const char* typeName, SInt32& size);
    void EndArrayTransfer();

    template <class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeName, int metaFlags);
    template <class T> void Transfer(T& data, const char* name, int metaFlags = kNoTransferFlags) {
        TransferWithTypeString(data, name, SerializeTraits<T>::GetTypeString(), metaFlags);
    }
    template <class T> void TransferBasicData(T& data);
    template <class T> void TransferSTLStyleArray(T& data, int metaFlags = kNoTransferFlags);
    template <class T> void TransferSTLStyleMap(T& data, int metaFlags = kNoTransferFlags);
    // An absent block gives byte size 0 and handle -6666.
    void TransferTypeless(int* byteSize, int* dataHandle, const char* name,
                          int metaFlags = kNoTransferFlags);
    void TransferTypelessData(int dataHandle, int offset, int byteSize, void* data,
                              int metaFlags = kNoTransferFlags);
    // Positions come from the stored tree.
    void Align() {}

    void SetVersion(int version);
    bool IsCurrentVersion() const;
    bool IsOldVersion(int version) const;
    bool CompareVersion(int version) const { return IsOldVersion(version); }

    bool ShouldOverride(int index) const;
    // Moves position past the stored node's data; false when the data is corrupted.
    bool Walk(const TypeTree& node, SInt32* position);

    const TypeTree& GetActiveOldTypeTree() const { return *m_CurrentStackInfo->type; }
    SInt32 GetObjectEnd() const { return m_BaseByteEnd; }

    static void RegisterConverter(const char* storedType, const char* declaredType,
                                  ConversionFunction* converter);
    static void RegisterAllowTypeNameConversion(const char* storedType, const char* declaredType);
    static void RegisterAllowNameConversion(const char* type, const char* oldName,
                                            const char* newName);
    static ConversionFunction* FindConverter(const std::string& storedType,
                                             const char* declaredType);
    static bool AllowTypeNameConversion(const std::string& storedType, const char* declaredType);

private:
    bool ConvertsByteOrder() const { return !HasOption(kSwapByteOrder) != kHostIsBigEndian; }
    // Where a stored basic value of size bytes may be read: inside the object's bytes.
    bool IsInsideObject(SInt32 position, int size);
    int Corrupted(const char* reason, int line);
    void PushStackedInfo(const TypeTree& type, const char* typeName, SInt32 position);
    // Reads count elements stored back to back from position into data in one block.
    void ReadBasicArray(void* data, int elementSize, int count, SInt32 position);

    SInt32 m_BaseBytePosition;
    SInt32 m_BaseByteSize;
    SInt32 m_BaseByteEnd;
    const TypeTree* m_OldBaseType;
    StackedInfo* m_CurrentStackInfo;
    SInt32* m_CurrentArrayPosition;
    std::deque<StackedInfo> m_StackInfo;
    std::deque<ArrayPositionInfo> m_PositionInArray;
    dynamic_bitset* m_FieldMask;
};

// Skips a stored node: position moves past its data, reading stored counts through the
// cursor (their bytes reversed when swap is set). False, with position unusable, when the node
// or its counts reach past end.
bool Walk(const TypeTree& node, CacheWrap& cache, SInt32* position, SInt32 end, bool swap);

template <class T>
void SafeBinaryRead::TransferWithTypeString(T& data, const char* name, const char* typeName,
                                            int) {
    ConversionFunction* converter;
    const int result = BeginTransfer(name, typeName, &converter);
    if (result == 0)
        return;
    if (result > 0)
        SerializeTraits<T>::Transfer(data, *this);
    else if (converter)
        converter(&data, *this);
    EndTransfer();
}

template <class T> void SafeBinaryRead::TransferBasicData(T& data) {
    const SInt32 position = m_CurrentStackInfo->bytePosition;
    if (!IsInsideObject(position, static_cast<int>(sizeof(T))))
        return;
    typename UnsignedOfSize<sizeof(T)>::type bits = 0;
    Read(bits, position);
    if (ConvertsByteOrder())
        bits = SwapBytes(bits);
    if constexpr (std::is_same_v<T, bool>)
        data = bits != 0;
    else
        SetBits(data, bits);
}

template <class T> void SafeBinaryRead::TransferSTLStyleArray(T& data, int) {
    typedef typename NonConstContainerValueType<T>::value_type Element;
    SInt32 size = static_cast<SInt32>(data.size());
    if (!BeginArrayTransfer("Array", "Array", size))
        return;
    data.resize(static_cast<size_t>(size));
    const char* elementType = SerializeTraits<Element>::GetTypeString();
    const int result = size ? BeginTransfer("data", elementType, nullptr) : 0;
    if (result == 2) {
        // Fixed-size elements: each is placed by its index.
        StackedInfo& element = *m_CurrentStackInfo;
        const SInt32 first = element.bytePosition;
        const SInt32 elementSize = element.type->m_ByteSize;
        *m_CurrentArrayPosition = 0;
        if constexpr (std::is_arithmetic_v<Element> && !std::is_same_v<Element, bool> &&
                      IsContiguousContainer<T>::value) {
            if (elementSize == static_cast<SInt32>(sizeof(Element))) {
                ReadBasicArray(data.data(), elementSize, size, first);
                EndTransfer();
                EndArrayTransfer();
                return;
            }
        }
        long long position = first;
        for (auto& value : data) {
            if (position > m_BaseByteEnd) {
                Corrupted("Array element out of bounds", __LINE__);
                break;
            }
            element.bytePosition = element.cachedBytePosition = static_cast<SInt32>(position);
            element.cachedIterator = element.type->m_Children.begin();
            ++*m_CurrentArrayPosition;
            position += elementSize;
            SerializeTraits<Element>::Transfer(value, *this);
            if (HasError())
                break;
        }
        EndTransfer();
    } else if (result != 0) {
        EndTransfer();
        *m_CurrentArrayPosition = 0;
        for (auto& value : data) {
            TransferWithTypeString(value, "data", elementType, kNoTransferFlags);
            if (HasError())
                break;
        }
    }
    EndArrayTransfer();
}

// Each element is read into one reused temporary and a copy inserted.
template <class T> void SafeBinaryRead::TransferSTLStyleMap(T& data, int) {
    typedef typename NonConstContainerValueType<T>::value_type Element;
    SInt32 size = static_cast<SInt32>(data.size());
    if (!BeginArrayTransfer("Array", "Array", size))
        return;
    data.clear();
    Element element{};
    for (SInt32 i = 0; i < size && !HasError(); ++i) {
        Transfer(element, "data");
        data.insert(element);
    }
    EndArrayTransfer();
}

extern template void SafeBinaryRead::TransferWithTypeString<std::string>(std::string&, const char*,
                                                                          const char*, int);
