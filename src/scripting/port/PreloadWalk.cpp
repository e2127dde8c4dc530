#include "scripting/port/PreloadWalk.h"

#include <cstdio>
#include <cstring>

namespace rvlport {

bool PreloadReferences(int count, bool (*load)(int index, void* context), void* context) {
    for (int i = 0; i < count; ++i)
        if (!load(i, context))
            return false;
    return true;
}

namespace {

// ---- Metadata tables ---------------------------------------------------------------------------
// The tables an assembly may hold, 0x00 to 0x2C, each row a list of columns. A column is a fixed
// width, a heap index, an index into one table, or a coded index into one of several tables.

enum Table {
    kModule = 0x00, kTypeRef, kTypeDef, kFieldPtr, kField, kMethodPtr, kMethodDef, kParamPtr, kParam,
    kInterfaceImpl, kMemberRef, kConstant, kCustomAttribute, kFieldMarshal, kDeclSecurity, kClassLayout,
    kFieldLayout, kStandAloneSig, kEventMap, kEventPtr, kEvent, kPropertyMap, kPropertyPtr, kProperty,
    kMethodSemantics, kMethodImpl, kModuleRef, kTypeSpec, kImplMap, kFieldRVA, kEncLog, kEncMap,
    kAssembly, kAssemblyProcessor, kAssemblyOS, kAssemblyRef, kAssemblyRefProcessor, kAssemblyRefOS,
    kFile, kExportedType, kManifestResource, kNestedClass, kGenericParam, kMethodSpec,
    kGenericParamConstraint,
    kTableCount
};

enum Coded {
    kTypeDefOrRef, kHasConstant, kHasCustomAttribute, kHasFieldMarshal, kHasDeclSecurity,
    kMemberRefParent, kHasSemantics, kMethodDefOrRef, kMemberForwarded, kImplementation,
    kCustomAttributeType, kResolutionScope, kTypeOrMethodDef,
    kCodedCount
};

// The tables a coded index points into, by tag (-1: a tag that names no table).
struct CodedIndex {
    int tagBits;
    int tables[22];
    int count;
};

const CodedIndex kCodedIndexes[kCodedCount] = {
    {2, {kTypeDef, kTypeRef, kTypeSpec}, 3},
    {2, {kField, kParam, kProperty}, 3},
    {5,
     {kMethodDef, kField, kTypeRef, kTypeDef, kParam, kInterfaceImpl, kMemberRef, kModule, kDeclSecurity,
      kProperty, kEvent, kStandAloneSig, kModuleRef, kTypeSpec, kAssembly, kAssemblyRef, kFile,
      kExportedType, kManifestResource, kGenericParam, kGenericParamConstraint, kMethodSpec},
     22},
    {1, {kField, kParam}, 2},
    {2, {kTypeDef, kMethodDef, kAssembly}, 3},
    {3, {kTypeDef, kTypeRef, kModuleRef, kMethodDef, kTypeSpec}, 5},
    {1, {kEvent, kProperty}, 2},
    {1, {kMethodDef, kMemberRef}, 2},
    {1, {kField, kMethodDef}, 2},
    {2, {kFile, kAssemblyRef, kExportedType}, 3},
    {3, {-1, -1, kMethodDef, kMemberRef, -1}, 5},
    {2, {kModule, kModuleRef, kAssemblyRef, kTypeRef}, 4},
    {1, {kTypeDef, kMethodDef}, 2},
};

// Column codes: fixed widths and heap indexes below 0x40, coded indexes 0x40 + kind, indexes of
// one row 0x80 + table, and the first row of a run ("list") 0xC0 + table; 0 ends a row.
enum : u8 { kU8 = 1, kU16, kU32, kString, kGuid, kBlob };
constexpr u8 C(int coded) { return static_cast<u8>(0x40 + coded); }
constexpr u8 T(int table) { return static_cast<u8>(0x80 + table); }
constexpr u8 L(int table) { return static_cast<u8>(0xC0 + table); }

const u8 kSchemas[kTableCount][10] = {
    /* Module */ {kU16, kString, kGuid, kGuid, kGuid},
    /* TypeRef */ {C(kResolutionScope), kString, kString},
    /* TypeDef */ {kU32, kString, kString, C(kTypeDefOrRef), L(kField), L(kMethodDef)},
    /* FieldPtr */ {T(kField)},
    /* Field */ {kU16, kString, kBlob},
    /* MethodPtr */ {T(kMethodDef)},
    /* MethodDef */ {kU32, kU16, kU16, kString, kBlob, L(kParam)},
    /* ParamPtr */ {T(kParam)},
    /* Param */ {kU16, kU16, kString},
    /* InterfaceImpl */ {T(kTypeDef), C(kTypeDefOrRef)},
    /* MemberRef */ {C(kMemberRefParent), kString, kBlob},
    /* Constant */ {kU8, kU8, C(kHasConstant), kBlob},
    /* CustomAttribute */ {C(kHasCustomAttribute), C(kCustomAttributeType), kBlob},
    /* FieldMarshal */ {C(kHasFieldMarshal), kBlob},
    /* DeclSecurity */ {kU16, C(kHasDeclSecurity), kBlob},
    /* ClassLayout */ {kU16, kU32, T(kTypeDef)},
    /* FieldLayout */ {kU32, T(kField)},
    /* StandAloneSig */ {kBlob},
    /* EventMap */ {T(kTypeDef), L(kEvent)},
    /* EventPtr */ {T(kEvent)},
    /* Event */ {kU16, kString, C(kTypeDefOrRef)},
    /* PropertyMap */ {T(kTypeDef), L(kProperty)},
    /* PropertyPtr */ {T(kProperty)},
    /* Property */ {kU16, kString, kBlob},
    /* MethodSemantics */ {kU16, T(kMethodDef), C(kHasSemantics)},
    /* MethodImpl */ {T(kTypeDef), C(kMethodDefOrRef), C(kMethodDefOrRef)},
    /* ModuleRef */ {kString},
    /* TypeSpec */ {kBlob},
    /* ImplMap */ {kU16, C(kMemberForwarded), kString, T(kModuleRef)},
    /* FieldRVA */ {kU32, T(kField)},
    /* EncLog */ {kU32, kU32},
    /* EncMap */ {kU32},
    /* Assembly */ {kU32, kU16, kU16, kU16, kU16, kU32, kBlob, kString, kString},
    /* AssemblyProcessor */ {kU32},
    /* AssemblyOS */ {kU32, kU32, kU32},
    /* AssemblyRef */ {kU16, kU16, kU16, kU16, kU32, kBlob, kString, kString, kBlob},
    /* AssemblyRefProcessor */ {kU32, T(kAssemblyRef)},
    /* AssemblyRefOS */ {kU32, kU32, kU32, T(kAssemblyRef)},
    /* File */ {kU32, kString, kBlob},
    // The type's index lies in another module's table: always 4 bytes.
    /* ExportedType */ {kU32, kU32, kString, kString, C(kImplementation)},
    /* ManifestResource */ {kU32, kU32, kString, C(kImplementation)},
    /* NestedClass */ {T(kTypeDef), T(kTypeDef)},
    /* GenericParam */ {kU16, kU16, C(kTypeOrMethodDef), kString},
    /* MethodSpec */ {C(kMethodDefOrRef), kBlob},
    /* GenericParamConstraint */ {T(kGenericParam), C(kTypeDefOrRef)},
};

// ---- Bounded reading ---------------------------------------------------------------------------

struct Bytes {
    const u8* data;
    u64 size;

    bool Has(u64 offset, u64 count) const { return offset <= size && count <= size - offset; }
    u32 U16(u64 offset) const { return data[offset] | (data[offset + 1] << 8); }
    u32 U32(u64 offset) const {
        return data[offset] | (data[offset + 1] << 8) | (data[offset + 2] << 16) |
               (static_cast<u32>(data[offset + 3]) << 24);
    }
    u64 U64(u64 offset) const { return U32(offset) | (static_cast<u64>(U32(offset + 4)) << 32); }
};

struct Heap {
    u64 offset = 0; // in the file
    u64 size = 0;
    bool present = false;
};

struct Image {
    Bytes file;
    u64 sections = 0; // the section table's offset
    u32 sectionCount = 0;
    u32 entryPoint = 0; // the token of the entry point, 0 for none
    Heap strings, blobs, guids, tables;
    bool wideStrings = false, wideGuids = false, wideBlobs = false;
    u32 rows[kTableCount] = {};
    u64 tableOffset[kTableCount] = {}; // in the file
    u32 rowSize[kTableCount] = {};
};

// The file offset of an RVA range inside one section's stored bytes, as the runtime maps it:
// the first section whose stored bytes hold the address.
bool MapRva(const Bytes& file, u64 sections, u32 sectionCount, u32 rva, u64 length, u64* offset) {
    for (u32 i = 0; i < sectionCount; ++i) {
        const u64 at = sections + 40ull * i;
        if (!file.Has(at, 40))
            return false;
        const u32 address = file.U32(at + 12);
        const u32 stored = file.U32(at + 16);
        const u32 pointer = file.U32(at + 20);
        if (rva < address || rva - address >= stored)
            continue;
        const u64 within = rva - address;
        if (length > stored - within || !file.Has(static_cast<u64>(pointer) + within, length))
            return false;
        *offset = pointer + within;
        return true;
    }
    return false;
}

// The metadata block of the image: where it starts in the file and its size.
bool FindMetadata(Image* image, u64* metadata, u64* metadataSize) {
    const Bytes& file = image->file;
    if (!file.Has(0, 0x40) || file.data[0] != 'M' || file.data[1] != 'Z')
        return false;
    const u64 pe = file.U32(0x3C);
    if (!file.Has(pe, 24) || std::memcmp(file.data + pe, "PE\0\0", 4) != 0)
        return false;
    const u32 sectionCount = file.U16(pe + 6);
    const u32 optionalSize = file.U16(pe + 20);
    const u64 optional = pe + 24;
    if (!file.Has(optional, 2))
        return false;
    // The runtime reads the optional header at its standard size whatever the file header says,
    // so only that size is taken.
    u64 cliDirectory = 0;
    const u32 magic = file.U16(optional);
    if (magic == 0x10B && optionalSize == 0xE0)
        cliDirectory = optional + 208;
    else if (magic == 0x20B && optionalSize == 0xF0)
        cliDirectory = optional + 224;
    else
        return false;
    const u64 sections = optional + optionalSize;
    if (!file.Has(cliDirectory, 8) || !file.Has(sections, 40ull * sectionCount))
        return false;
    image->sections = sections;
    image->sectionCount = sectionCount;
    u64 cli = 0;
    if (!MapRva(file, sections, sectionCount, file.U32(cliDirectory), 72, &cli))
        return false;
    *metadataSize = file.U32(cli + 12);
    image->entryPoint = file.U32(cli + 20);
    return MapRva(file, sections, sectionCount, file.U32(cli + 8), *metadataSize, metadata);
}

// The metadata streams the references are read from; the last header of a name counts.
bool FindStreams(Image* image, u64 metadata, u64 size) {
    const Bytes& file = image->file;
    if (size < 16 || file.U32(metadata) != 0x424A5342u) // "BSJB"
        return false;
    const u64 versionLength = file.U32(metadata + 12);
    u64 at = 16 + versionLength;
    at += (4 - at % 4) % 4;
    if (at > size || size - at < 4)
        return false;
    const u32 streams = file.U16(metadata + at + 2);
    at += 4;
    for (u32 i = 0; i < streams; ++i) {
        if (size - at < 9)
            return false;
        const u64 offset = file.U32(metadata + at);
        const u64 length = file.U32(metadata + at + 4);
        const char* name = reinterpret_cast<const char*>(file.data + metadata + at + 8);
        const u64 room = size - at - 8 < 32 ? size - at - 8 : 32;
        const void* end = std::memchr(name, 0, room);
        if (!end)
            return false;
        if (offset > size || length > size - offset)
            return false;
        const std::string streamName(name);
        Heap heap;
        heap.offset = metadata + offset;
        heap.size = length;
        heap.present = true;
        if (streamName == "#~" || streamName == "#-")
            image->tables = heap;
        else if (streamName == "#Strings")
            image->strings = heap;
        else if (streamName == "#Blob")
            image->blobs = heap;
        else if (streamName == "#GUID")
            image->guids = heap;
        else if (streamName == "#Pdb")
            return false; // a symbol file's stream, which changes the table sizes: no assembly
        at += 8 + streamName.size() + 1;
        at += (4 - at % 4) % 4;
    }
    return image->tables.present;
}

u32 ColumnSize(const Image& image, u8 column) {
    switch (column) {
    case kU8: return 1;
    case kU16: return 2;
    case kU32: return 4;
    case kString: return image.wideStrings ? 4 : 2;
    case kGuid: return image.wideGuids ? 4 : 2;
    case kBlob: return image.wideBlobs ? 4 : 2;
    default: break;
    }
    if (column & 0x80)
        return image.rows[column & 0x3F] < 65536 ? 2 : 4;
    const CodedIndex& coded = kCodedIndexes[column & 0x3F];
    u32 most = 0;
    for (int i = 0; i < coded.count; ++i)
        if (coded.tables[i] >= 0 && image.rows[coded.tables[i]] > most)
            most = image.rows[coded.tables[i]];
    return most < (1u << (16 - coded.tagBits)) ? 2 : 4;
}

u32 RowSize(const Image& image, int table) {
    u32 size = 0;
    for (u8 column : kSchemas[table]) {
        if (!column)
            break;
        size += ColumnSize(image, column);
    }
    return size;
}

// The table header: heap widths and row counts; then every table must lie inside the stream.
bool ReadTableHeader(Image* image) {
    const Bytes& file = image->file;
    const Heap& tables = image->tables;
    if (tables.size < 24)
        return false;
    const u32 heapSizes = file.data[tables.offset + 6];
    // Flags beyond the three heap widths (extra data after the row counts, edit-and-continue
    // markers) change where the tables lie; no compiler the engine takes assemblies from sets them.
    if (heapSizes & ~0x07u)
        return false;
    image->wideStrings = heapSizes & 0x01;
    image->wideGuids = heapSizes & 0x02;
    image->wideBlobs = heapSizes & 0x04;
    const u64 valid = file.U64(tables.offset + 8);
    // Tables past the last an assembly may have (and the symbol-file tables) are not read.
    if (valid >> kTableCount)
        return false;
    u64 at = 24;
    for (int t = 0; t < kTableCount; ++t) {
        if (!(valid & (1ull << t)))
            continue;
        if (tables.size - at < 4)
            return false;
        image->rows[t] = file.U32(tables.offset + at);
        at += 4;
    }
    for (int t = 0; t < kTableCount; ++t) {
        image->tableOffset[t] = tables.offset + at;
        image->rowSize[t] = RowSize(*image, t);
        const u64 bytes = static_cast<u64>(image->rows[t]) * image->rowSize[t];
        if (bytes > tables.size - at)
            return false;
        at += bytes;
    }
    return true;
}

bool ReadString(const Image& image, u32 index, std::string* out) {
    const Heap& heap = image.strings;
    if (!heap.present || index >= heap.size)
        return false;
    const char* start = reinterpret_cast<const char*>(image.file.data + heap.offset + index);
    const void* end = std::memchr(start, 0, heap.size - index);
    if (!end)
        return false;
    out->assign(start, static_cast<const char*>(end));
    return true;
}

// Where a blob's bytes lie in the file: its compressed length and bytes, all inside the heap.
// Index 0 of an image without blobs is the empty blob.
bool FindBlob(const Image& image, u32 index, u64* offset, u64* length) {
    const Heap& heap = image.blobs;
    *offset = heap.offset;
    *length = 0;
    if (index == 0 && heap.size == 0)
        return true;
    if (!heap.present || index >= heap.size)
        return false;
    const u8* p = image.file.data + heap.offset + index;
    const u64 room = heap.size - index;
    u64 header = 1;
    if (!(p[0] & 0x80)) {
        *length = p[0] & 0x7F;
    } else if (!(p[0] & 0x40)) {
        header = 2;
        if (room < header)
            return false;
        *length = ((p[0] & 0x3Fu) << 8) | p[1];
    } else {
        header = 4;
        if (room < header)
            return false;
        *length = ((p[0] & 0x1Fu) << 24) | (static_cast<u32>(p[1]) << 16) | (p[2] << 8) | p[3];
    }
    if (*length > room - header)
        return false;
    *offset = heap.offset + index + header;
    return true;
}

bool ReadBlob(const Image& image, u32 index, std::string* out) {
    u64 offset = 0, length = 0;
    if (!FindBlob(image, index, &offset, &length))
        return false;
    out->assign(reinterpret_cast<const char*>(image.file.data + offset), static_cast<size_t>(length));
    return true;
}

u32 Column(const Bytes& file, u64 at, u32 size) { return size == 2 ? file.U16(at) : file.U32(at); }

// A method body at an RVA: its tiny or fat header, its code and the data sections after it lie
// inside one section's stored bytes.
bool MethodBodyFits(const Image& image, u32 rva) {
    const Bytes& file = image.file;
    u64 at = 0;
    if (!MapRva(file, image.sections, image.sectionCount, rva, 1, &at))
        return false;
    const u8 first = file.data[at];
    if ((first & 3) == 2) // tiny: the code size in the header byte
        return MapRva(file, image.sections, image.sectionCount, rva, 1 + (first >> 2), &at);
    if ((first & 3) != 3 || !MapRva(file, image.sections, image.sectionCount, rva, 12, &at))
        return false;
    const u32 flags = file.U16(at);
    if ((flags >> 12) != 3)
        return false;
    u64 end = 12ull + file.U32(at + 4);
    bool more = flags & 0x08;
    while (true) {
        if (end > 0xFFFFFFFFull - rva || !MapRva(file, image.sections, image.sectionCount, rva, end, &at))
            return false;
        if (!more)
            return true;
        end = (end + 3) / 4 * 4;
        if (!MapRva(file, image.sections, image.sectionCount, rva, end + 4, &at))
            return false;
        const u64 header = at + end;
        const u8 kind = file.data[header];
        const u64 size = (kind & 0x40) ? (file.U32(header) >> 8) : file.data[header + 1];
        if (size < 4)
            return false;
        more = kind & 0x80;
        end += size;
    }
}

// Every row of every table: heap indexes inside their heaps, indexes inside the table they name
// (the first rows of runs inside it or one past it, in order), coded indexes with a tag that
// names a table and a row inside it, and method bodies inside the image.
bool CheckRows(const Image& image) {
    // The entry point is a method of this image (or a file of a multi-file assembly).
    const u32 entryTable = image.entryPoint >> 24, entryRow = image.entryPoint & 0xFFFFFF;
    if (image.entryPoint &&
        !((entryTable == kMethodDef || entryTable == kFile) && entryRow >= 1 && entryRow <= image.rows[entryTable]))
        return false;
    if (image.strings.present && (image.strings.size == 0 ||
                                  image.file.data[image.strings.offset + image.strings.size - 1] != 0))
        return false;
    for (int t = 0; t < kTableCount; ++t) {
        u32 previous[10] = {};
        for (u32 row = 0; row < image.rows[t]; ++row) {
            u64 at = image.tableOffset[t] + static_cast<u64>(row) * image.rowSize[t];
            for (int c = 0; c < 10 && kSchemas[t][c]; ++c) {
                const u8 column = kSchemas[t][c];
                const u32 size = ColumnSize(image, column);
                const u32 value = size == 1 ? image.file.data[at] : Column(image.file, at, size);
                at += size;
                bool ok = true;
                u64 offset = 0, length = 0;
                if (column == kString) {
                    ok = image.strings.present && value < image.strings.size;
                } else if (column == kGuid) {
                    ok = value == 0 || static_cast<u64>(value) * 16 <= image.guids.size;
                } else if (column == kBlob) {
                    ok = FindBlob(image, value, &offset, &length);
                } else if ((column & 0xC0) == 0xC0) {
                    ok = value >= 1 && value <= static_cast<u64>(image.rows[column & 0x3F]) + 1 &&
                         value >= previous[c];
                    previous[c] = value;
                } else if (column & 0x80) {
                    ok = value >= 1 && value <= image.rows[column & 0x3F];
                } else if (column & 0x40) {
                    const CodedIndex& coded = kCodedIndexes[column & 0x3F];
                    const u32 tag = value & ((1u << coded.tagBits) - 1);
                    ok = static_cast<int>(tag) < coded.count && coded.tables[tag] >= 0 &&
                         (value >> coded.tagBits) <= image.rows[coded.tables[tag]];
                }
                if (!ok)
                    return false;
            }
            const u64 first = image.tableOffset[t] + static_cast<u64>(row) * image.rowSize[t];
            if (t == kMethodDef && image.file.U32(first) != 0 && !MethodBodyFits(image, image.file.U32(first)))
                return false;
        }
    }
    return true;
}

} // namespace

bool ReadAssemblyReferences(const void* data, size_t size, std::vector<AssemblyReference>* references) {
    references->clear();
    if (!data)
        return false;
    Image image;
    image.file = {static_cast<const u8*>(data), size};
    u64 metadata = 0, metadataSize = 0;
    if (!FindMetadata(&image, &metadata, &metadataSize) || !FindStreams(&image, metadata, metadataSize) ||
        !ReadTableHeader(&image) || !CheckRows(image))
        return false;
    const u64 table = image.tableOffset[kAssemblyRef];
    const u32 blobSize = image.wideBlobs ? 4 : 2;
    const u32 stringSize = image.wideStrings ? 4 : 2;
    const u32 rowSize = image.rowSize[kAssemblyRef];
    std::vector<AssemblyReference> read(image.rows[kAssemblyRef]);
    for (u32 i = 0; i < image.rows[kAssemblyRef]; ++i) {
        const Bytes& file = image.file;
        u64 at = table + static_cast<u64>(i) * rowSize;
        AssemblyReference& reference = read[i];
        for (u16& part : reference.version) {
            part = static_cast<u16>(file.U16(at));
            at += 2;
        }
        reference.flags = file.U32(at);
        at += 4;
        const u32 key = Column(file, at, blobSize);
        at += blobSize;
        const u32 name = Column(file, at, stringSize);
        at += stringSize;
        const u32 culture = Column(file, at, stringSize);
        at += stringSize;
        const u32 hash = Column(file, at, blobSize);
        std::string hashValue;
        if (!ReadBlob(image, key, &reference.publicKeyOrToken) || !ReadString(image, name, &reference.name) ||
            reference.name.empty() || !ReadString(image, culture, &reference.culture) ||
            !ReadBlob(image, hash, &hashValue))
            return false;
    }
    references->swap(read);
    return true;
}

std::string AssemblyDisplayName(const AssemblyReference& reference) {
    char version[64];
    std::snprintf(version, sizeof(version), ", Version=%u.%u.%u.%u", reference.version[0], reference.version[1],
                  reference.version[2], reference.version[3]);
    std::string text = reference.name + version + ", Culture=" +
                       (reference.culture.empty() ? std::string("neutral") : reference.culture);
    if (!(reference.flags & 1) && reference.publicKeyOrToken.size() == 8) {
        text += ", PublicKeyToken=";
        for (unsigned char byte : reference.publicKeyOrToken) {
            char hex[3];
            std::snprintf(hex, sizeof(hex), "%02x", byte);
            text += hex;
        }
    }
    return text;
}

} // namespace rvlport
