#pragma once
// The walk over an image's assembly references that both the host runtime's shim and the
// console port use to preload them, and the reader that takes the references out of an image's
// bytes before the image goes to the runtime.
#include <sdk/types.h>

#include <string>
#include <vector>

namespace rvlport {

// Loads the references 0 to count - 1 in table order through load(index, context); stops at
// the first one that does not load. True when every reference loaded.
bool PreloadReferences(int count, bool (*load)(int index, void* context), void* context);

// One row of an image's assembly-reference table.
struct AssemblyReference {
    u16 version[4] = {}; // major, minor, build, revision
    u32 flags = 0;
    std::string name;
    std::string culture;
    std::string publicKeyOrToken; // the blob's bytes; a whole key when flags has bit 0
};

// Reads the assembly-reference table of a managed image from its bytes, checking the image on
// the way: the file and CLI headers, the metadata streams and the table header are followed with
// each offset, size and row count checked against the bytes, and every row of every table is
// checked (heap indexes inside their heaps, indexes and coded indexes naming rows that exist,
// runs of rows in order, method bodies and the entry point inside the image), as is every name
// of a reference (not empty). A damaged image is refused: false, and the list is left empty.
bool ReadAssemblyReferences(const void* data, size_t size, std::vector<AssemblyReference>* references);

// The reference as a display name ("Name, Version=1.2.3.4, Culture=neutral,
// PublicKeyToken=0123456789abcdef"); a token of another length than 8 bytes or a whole key is
// left out, so the reference matches by name, version and culture.
std::string AssemblyDisplayName(const AssemblyReference& reference);

} // namespace rvlport
