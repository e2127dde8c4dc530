/*
 * Replays an object's stored type tree against the fields a class asks for, so data written with
 * another layout can still be placed and read. BeginTransfer finds the stored node for a name,
 * works out its byte position by walking the siblings before it, and pushes it on a stack;
 * EndTransfer pops it, so every nonzero result needs its matching end call. Open arrays add an
 * entry to a second stack, whose running index places the next element. Where stored and asked
 * names or types differ, process-wide tables filled by the Register functions decide what is
 * accepted or converted.
 */
#include "serialize/SafeBinaryRead.h"

#include "core/Logging.h"
#include "core/dynamic_bitset.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

// Orders by text, not by pointer, so a lookup through c_str() finds an entry registered from a
// literal. The tables keep only the pointers, so registered strings must outlive them.
struct smaller_cstring {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
struct smaller_cstring_pair {
    bool operator()(const std::pair<const char*, const char*>& a,
                    const std::pair<const char*, const char*>& b) const {
        const int first = std::strcmp(a.first, b.first);
        return first != 0 ? first < 0 : std::strcmp(a.second, b.second) < 0;
    }
};

typedef std::pair<const char*, const char*> NamePair;
// Keyed by stored type, then declared type.
typedef std::map<NamePair, SafeBinaryRead::ConversionFunction*, smaller_cstring_pair>
    ConverterFunctions;
typedef std::multimap<const char*, const char*, smaller_cstring> AllowTypeNameConversions;
typedef std::set<const char*, smaller_cstring> OldNames;
// Keyed by the enclosing type and the field's present name; the value holds its accepted older
// names.
typedef std::map<NamePair, OldNames, smaller_cstring_pair> AllowNameConversions;

// Built on first call, so registration during static initialisation doesn't depend on the order of
// source files; the table is not destroyed at exit.
ConverterFunctions& gConverterFunctions() {
    static ConverterFunctions* s = new ConverterFunctions();
    return *s;
}
AllowTypeNameConversions& gAllowTypeNameConversions() {
    static AllowTypeNameConversions* s = new AllowTypeNameConversions();
    return *s;
}
AllowNameConversions& gAllowNameConversion() {
    static AllowNameConversions* s = new AllowNameConversions();
    return *s;
}

// A node whose byte size may be used to skip it and to place its array elements.
bool IsFixedSize(const TypeTree& node) {
    // Alignment makes the stride depend on position: a 5-byte node aligned afterwards takes 8
    // bytes from position 0, so multiplying by 5 would misplace the second element.
    return node.m_ByteSize >= 0 && !(node.m_MetaFlag & (kAlignAfterFieldFlag | kAlignsInsideFlag));
}

// The fewest bytes a stored node can take: what bounds stored counts of its elements.
long long MinimumByteSize(const TypeTree& node) {
    // Padding after the node can only add bytes, so the plain size remains a valid lower bound.
    if (node.m_ByteSize >= 0 && !(node.m_MetaFlag & kAlignsInsideFlag))
        return node.m_ByteSize;
    // Even an empty array stores its 4-byte count.
    if (node.m_IsArray)
        return 4;
    long long size = 0;
    for (const TypeTree& child : node.m_Children)
        size += MinimumByteSize(child);
    return size;
}

// Whether count elements of the node fit between position and end.
bool CountFits(SInt32 count, const TypeTree& element, long long position, long long end) {
    // Counting at least one byte per element keeps zero-size elements from permitting an unlimited
    // count. The product is 64-bit: 1000 elements of 4 bytes need 4000, so 3999 remaining bytes
    // fail.
    return count >= 0 && count * std::max(MinimumByteSize(element), 1LL) <= end - position;
}

} // namespace

bool Walk(const TypeTree& node, CacheWrap& cache, SInt32* position, SInt32 end, bool swap) {
    // -1 marks a variable size; anything lower would move the position backwards.
    if (node.m_ByteSize < -1)
        return false;
    // Kept in 64 bits so that a sum beyond the SInt32 range is caught by the comparison with end
    // before it is narrowed.
    long long at = *position;
    // A fixed size is skipped without touching the data, but padding inside a node depends on
    // where it starts, so such a node is walked through its children.
    if (node.m_ByteSize != -1 && !(node.m_MetaFlag & kAlignsInsideFlag)) {
        at += node.m_ByteSize;
    } else if (node.m_IsArray) {
        if (at < 0 || at + 4 > end || node.m_Children.empty())
            return false;
        uint32_t bits = 0;
        cache.Read(bits, static_cast<int>(at));
        // Made signed after the swap, so a negative count is seen and refused by CountFits.
        const SInt32 count = static_cast<SInt32>(swap ? SwapBytes(bits) : bits);
        at += 4;
        const TypeTree& element = node.m_Children.back();
        if (!CountFits(count, element, at, end))
            return false;
        if (IsFixedSize(element)) {
            // Three elements of 12 bytes starting at 104 end at 140 without being visited.
            at += static_cast<long long>(count) * element.m_ByteSize;
        } else {
            *position = static_cast<SInt32>(at);
            for (SInt32 i = 0; i < count; ++i)
                if (!Walk(element, cache, position, end, swap))
                    return false;
            at = *position;
        }
    } else {
        *position = static_cast<SInt32>(at);
        for (const TypeTree& child : node.m_Children)
            if (!Walk(child, cache, position, end, swap))
                return false;
        at = *position;
    }
    // Rounds the cache position, not an offset within the object, up to a multiple of 4: 13
    // becomes 16 and 16 stays. The padding counts against end too.
    if (node.m_MetaFlag & kAlignAfterFieldFlag)
        at = (at + 3) & ~3LL;
    if (at > end)
        return false;
    *position = static_cast<SInt32>(at);
    return true;
}

SafeBinaryRead::SafeBinaryRead()
    : m_BaseBytePosition(0), m_BaseByteSize(0), m_BaseByteEnd(0), m_OldBaseType(nullptr),
      m_CurrentStackInfo(nullptr), m_CurrentArrayPosition(nullptr), m_FieldMask(nullptr) {}

// Keeps pointers to the tree and the mask, so both must outlive the reading. A negative size gives
// an empty range, and an end past INT_MAX is clamped. Clearing both stacks makes the next
// BeginTransfer open the root.
void SafeBinaryRead::Init(const TypeTree& oldBaseType, int byteStart, int byteSize,
                          dynamic_bitset* mask, int options) {
    m_OldBaseType = &oldBaseType;
    m_BaseBytePosition = byteStart;
    m_BaseByteSize = byteSize;
    m_BaseByteEnd = static_cast<SInt32>(
        std::min<long long>(static_cast<long long>(byteStart) + std::max(byteSize, 0), INT_MAX));
    m_FieldMask = mask;
    SetFlags(options);
    m_StackInfo.clear();
    m_PositionInArray.clear();
    m_CurrentStackInfo = nullptr;
    m_CurrentArrayPosition = nullptr;
}

void SafeBinaryRead::Init(SafeBinaryRead& parent) {
    if (!parent.m_CurrentStackInfo)
        return;
    const StackedInfo& current = *parent.m_CurrentStackInfo;
    // The range runs to the parent's end because a variable-size node's own end isn't known
    // without walking it.
    Init(*current.type, current.bytePosition, parent.m_BaseByteEnd - current.bytePosition,
         parent.m_FieldMask, parent.GetFlags());
    CacheWrap::Init(parent, current.bytePosition, true);
}

// The result is 0 so that BeginTransfer can return it directly as "nothing opened".
int SafeBinaryRead::Corrupted(const char* reason, int line) {
    ReportCorruption(reason, "SafeBinaryRead", line);
    return 0;
}

bool SafeBinaryRead::IsInsideObject(SInt32 position, int size) {
    if (position >= m_BaseBytePosition && static_cast<long long>(position) + size <= m_BaseByteEnd)
        return true;
    Corrupted("Field out of bounds", __LINE__);
    return false;
}

// References to open entries are held while deeper nodes are pushed and popped; a deque keeps them
// valid, which a vector would not.
void SafeBinaryRead::PushStackedInfo(const TypeTree& type, const char* typeName, SInt32 position) {
    m_StackInfo.push_back(StackedInfo{&type, typeName, position, 1, position, type.m_Children.begin()});
    m_CurrentStackInfo = &m_StackInfo.back();
}

bool SafeBinaryRead::Walk(const TypeTree& node, SInt32* position) {
    return ::Walk(node, *this, position, m_BaseByteEnd, ConvertsByteOrder());
}

int SafeBinaryRead::BeginTransfer(const char* name, const char* typeName,
                                  ConversionFunction** converter) {
    if (converter)
        *converter = nullptr;
    // The first call opens the root whatever it is called: a different name is only logged, and
    // neither its type nor the mask is checked.
    if (!m_CurrentStackInfo) {
        if (!m_OldBaseType)
            return 0;
        if (m_OldBaseType->m_Name != name)
            DebugStringToFile("name != m_OldBaseType->m_Name", 0, "SafeBinaryRead", 199, kLogError);
        PushStackedInfo(*m_OldBaseType, typeName, m_BaseBytePosition);
        return 1;
    }

    StackedInfo& parent = *m_CurrentStackInfo;
    const TypeTree::TypeTreeList& children = parent.type->m_Children;
    // From the child matched last: fields are normally asked for in stored order.
    SInt32 position = parent.cachedBytePosition;
    // With a, b and c stored and b matched last, asking for c walks only b. Asking for a runs off
    // the end here and is found by the second search.
    TypeTree::TypeTreeList::const_iterator child = parent.cachedIterator;
    for (; child != children.end() && child->m_Name != name; ++child)
        if (!Walk(*child, &position))
            return Corrupted("Stored field out of bounds", __LINE__);
    if (child == children.end()) {
        // Again from the first child, accepting the field's older names.
        const OldNames* oldNames = nullptr;
        AllowNameConversions& renames = gAllowNameConversion();
        // The key uses the type name the code opened the parent with, not the stored one.
        AllowNameConversions::const_iterator found = renames.find(NamePair(parent.currentTypeName, name));
        if (found != renames.end())
            oldNames = &found->second;
        position = parent.bytePosition;
        for (child = children.begin(); child != children.end(); ++child) {
            if (child->m_Name == name || (oldNames && oldNames->count(child->m_Name.c_str())))
                break;
            if (!Walk(*child, &position))
                return Corrupted("Stored field out of bounds", __LINE__);
        }
        if (child == children.end())
            return 0;
    }
    // Saved before an element offset is added, so in an array it stays at element 0 and the index
    // below is applied once.
    parent.cachedIterator = child;
    parent.cachedBytePosition = position;

    // An element of an open array: placed by the element index.
    if (parent.type->m_IsArray && child != children.begin() && m_CurrentArrayPosition) {
        // The first child is the count and isn't indexed. Fields of a structure inside an element
        // don't come here either, since their parent is not the array node.
        ArrayPositionInfo& array = m_PositionInArray.back();
        const SInt32 index = *m_CurrentArrayPosition;
        if (IsFixedSize(*child)) {
            const long long at = position + static_cast<long long>(index) * child->m_ByteSize;
            if (at > m_BaseByteEnd)
                return Corrupted("Array element out of bounds", __LINE__);
            position = static_cast<SInt32>(at);
        } else {
            // Variable-size elements must be walked. Resuming from the element placed last costs
            // one walk per step in sequential reading; a lower index starts again from element 0.
            SInt32 walked = 0;
            if (array.cachedArrayPosition <= index) {
                walked = array.cachedArrayPosition;
                position = array.cachedBytePosition;
            }
            for (; walked < index; ++walked)
                if (!Walk(*child, &position))
                    return Corrupted("Array element out of bounds", __LINE__);
            array.cachedArrayPosition = index;
            array.cachedBytePosition = position;
        }
        *m_CurrentArrayPosition = index + 1;
    }

    PushStackedInfo(*child, typeName, position);
    // A masked-out field is closed again and looks absent to the caller, but it has still advanced
    // the array index and the parent's cached match.
    if (!ShouldOverride(child->m_Index)) {
        EndTransfer();
        return 0;
    }
    // With a mask the answer is 1 even for a fixed size, so array elements are opened one by one
    // instead of taking the block path.
    if (child->m_Type == typeName || AllowTypeNameConversion(child->m_Type, typeName))
        return IsFixedSize(*child) && !m_FieldMask ? 2 : 1;
    if (converter)
        *converter = FindConverter(child->m_Type, typeName);
    // The node stays open even when no converter exists, so the caller must still end it.
    return -1;
}

void SafeBinaryRead::EndTransfer() {
    if (m_StackInfo.empty())
        return;
    m_StackInfo.pop_back();
    m_CurrentStackInfo = m_StackInfo.empty() ? nullptr : &m_StackInfo.back();
}

// Success leaves both a node and an array entry open, for EndArrayTransfer to close; on failure
// everything opened here is already closed. A result of -1 is accepted, so a differing stored type
// name doesn't prevent the array from opening.
bool SafeBinaryRead::BeginArrayTransfer(const char* name, const char* typeName, SInt32& size) {
    if (BeginTransfer(name, typeName, nullptr) == 0)
        return false;
    const StackedInfo& array = *m_CurrentStackInfo;
    const TypeTree::TypeTreeList& children = array.type->m_Children;
    if (children.empty()) {
        EndTransfer();
        return false;
    }
    Transfer(size, "size");
    // The elements follow the count; together they must fit the object.
    SInt32 first = array.bytePosition;
    if (!Walk(children.front(), &first) || !CountFits(size, children.back(), first, m_BaseByteEnd)) {
        EndTransfer();
        Corrupted("Array size out of bounds", __LINE__);
        return false;
    }
    // INT_MAX means no element has been placed yet: it exceeds any real index, so the first lookup
    // starts from element 0.
    m_PositionInArray.push_back(ArrayPositionInfo{0, -1, INT_MAX});
    m_CurrentArrayPosition = &m_PositionInArray.back().arrayPosition;
    if (!ShouldOverride(children.back().m_Index)) {
        EndArrayTransfer();
        return false;
    }
    return true;
}

void SafeBinaryRead::EndArrayTransfer() {
    if (!m_PositionInArray.empty())
        m_PositionInArray.pop_back();
    // Returns to the enclosing array's index, so nested arrays continue where they were.
    m_CurrentArrayPosition = m_PositionInArray.empty() ? nullptr : &m_PositionInArray.back().arrayPosition;
    EndTransfer();
}

// The stored element size must equal the size in memory, as the bytes go straight into data and
// are swapped there, element by element.
void SafeBinaryRead::ReadBasicArray(void* data, int elementSize, int count, SInt32 position) {
    const long long bytes = static_cast<long long>(elementSize) * count;
    if (position < m_BaseBytePosition || position + bytes > m_BaseByteEnd) {
        Corrupted("Array out of bounds", __LINE__);
        return;
    }
    SetPosition(position);
    Read(data, static_cast<int>(bytes));
    if (ConvertsByteOrder())
        SwapEndianArray(data, elementSize, count);
}

void SafeBinaryRead::TransferTypeless(int* byteSize, int* dataHandle, const char* name, int) {
    SInt32 size = 0;
    if (!BeginArrayTransfer(name, "TypelessData", size)) {
        *dataHandle = -6666;
        *byteSize = 0;
        return;
    }
    // Steps over the count: an array node at 200 gives handle 204, a cache position to pass to
    // TransferTypelessData later.
    SInt32 first = m_CurrentStackInfo->bytePosition;
    Walk(m_CurrentStackInfo->type->m_Children.front(), &first);
    *byteSize = size;
    *dataHandle = first;
    EndArrayTransfer();
}

void SafeBinaryRead::TransferTypelessData(int dataHandle, int offset, int byteSize, void* data,
                                          int) {
    // Leaves before the range check, so the handle of an absent block, which comes with size 0, is
    // not reported.
    if (!data || byteSize == 0)
        return;
    const long long start = static_cast<long long>(dataHandle) + offset;
    if (offset < 0 || byteSize < 0 || start < m_BaseBytePosition || start + byteSize > m_BaseByteEnd) {
        Corrupted("Typeless data out of bounds", __LINE__);
        return;
    }
    // The cursor is put back afterwards, so fetching a block doesn't disturb reading in progress.
    const int position = GetPosition();
    SetPosition(static_cast<int>(start));
    Read(data, byteSize);
    SetPosition(position);
}

// The version belongs to the open node and goes when that node ends, so it must be set before
// IsCurrentVersion is asked. With 3 declared and 2 stored, IsCurrentVersion is false and
// IsOldVersion(2) is true.
void SafeBinaryRead::SetVersion(int version) {
    if (m_CurrentStackInfo)
        m_CurrentStackInfo->version = version;
}

bool SafeBinaryRead::IsCurrentVersion() const {
    return m_CurrentStackInfo && m_CurrentStackInfo->version == m_CurrentStackInfo->type->m_Version;
}

bool SafeBinaryRead::IsOldVersion(int version) const {
    return m_CurrentStackInfo && m_CurrentStackInfo->type->m_Version == version;
}

bool SafeBinaryRead::ShouldOverride(int index) const {
    if (!m_FieldMask)
        return true;
    // A negative index becomes a huge unsigned one, so it falls outside the mask and counts as not
    // selected.
    const size_t bit = static_cast<size_t>(static_cast<unsigned>(index));
    return bit < m_FieldMask->size() && m_FieldMask->test(bit);
}

void SafeBinaryRead::RegisterConverter(const char* storedType, const char* declaredType,
                                       ConversionFunction* converter) {
    // Registering the same pair again replaces the earlier function.
    gConverterFunctions()[NamePair(storedType, declaredType)] = converter;
}

void SafeBinaryRead::RegisterAllowTypeNameConversion(const char* storedType,
                                                     const char* declaredType) {
    gAllowTypeNameConversions().insert(std::make_pair(storedType, declaredType));
}

void SafeBinaryRead::RegisterAllowNameConversion(const char* type, const char* oldName,
                                                 const char* newName) {
    // Filed under the new name because lookups start from the name the code asks for; several old
    // names may accumulate.
    gAllowNameConversion()[NamePair(type, newName)].insert(oldName);
}

// The match is exact and one-way: a converter from int to float doesn't serve float to int.
SafeBinaryRead::ConversionFunction* SafeBinaryRead::FindConverter(const std::string& storedType,
                                                                  const char* declaredType) {
    ConverterFunctions& converters = gConverterFunctions();
    ConverterFunctions::const_iterator found =
        converters.find(NamePair(storedType.c_str(), declaredType));
    return found != converters.end() ? found->second : nullptr;
}

bool SafeBinaryRead::AllowTypeNameConversion(const std::string& storedType,
                                             const char* declaredType) {
    // One stored type may be allowed for several declared types, so all its entries are compared.
    auto range = gAllowTypeNameConversions().equal_range(storedType.c_str());
    for (auto it = range.first; it != range.second; ++it)
        if (std::strcmp(it->second, declaredType) == 0)
            return true;
    // A reference typed by a script class accepts any stored reference.
    return std::strncmp(declaredType, "PPtr<$", 6) == 0 && storedType.compare(0, 5, "PPtr<") == 0;
}

// The header declares this instance extern, so other files rely on the one made here; removing it
// can leave them with an unresolved symbol.
template void SafeBinaryRead::TransferWithTypeString<std::string>(std::string&, const char*,
                                                                   const char*, int);
