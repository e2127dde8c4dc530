// Managed images as the disc may hold them: the engine reads their assembly references, and
// checks their tables, before the script runtime sees them.
#include "scripting/port/PreloadWalk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A buffer of exactly the file's size, so a read past it is caught.
    void* bytes = std::malloc(size ? size : 1);
    std::memcpy(bytes, data, size);
    std::vector<rvlport::AssemblyReference> references;
    if (rvlport::ReadAssemblyReferences(bytes, size, &references)) {
        volatile size_t sum = 0;
        for (const rvlport::AssemblyReference& reference : references)
            sum = sum + rvlport::AssemblyDisplayName(reference).size() + reference.publicKeyOrToken.size();
    }
    std::free(bytes);
    return 0;
}
