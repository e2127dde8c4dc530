// Script component fields as anything may leave them in a level: a stored type tree and object
// data for a component of the fixture class with a field of every kind. Each input is read
// through the tolerant reader against its tree (and, when that tree is the one the class
// generates, through the streamed reader) into a new component, written back, walked for its
// references and destroyed. The runtime starts once, in LLVMFuzzerInitialize.
//
// Input: see ScriptFieldsRuntime.h.
#include "ScriptFieldsRuntime.h"

#include "core/BaseObject.h"
#include "core/ObjectSerialize.h"
#include "scripting/MonoBehaviour.h"
#include "serialize/MemoryCacher.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace {

MonoScript* s_Script = nullptr;
TypeTree* s_Generated = nullptr; // the tree the fixture class generates

// Writes the component back, walks its references (once collecting, once remapping each to
// itself and one to nothing) and destroys it.
void Exercise(MonoBehaviour* b) {
    std::vector<unsigned char> written;
    WriteObjectToVector(*b, &written, 0);
    std::set<SInt32> references;
    CollectPPtrs(*b, &references);
    std::map<SInt32, SInt32> remap;
    for (SInt32 id : references)
        remap[id] = id;
    if (!references.empty())
        remap[*references.begin()] = 0;
    RemapPPtrs(*b, remap, 0);
    WriteObjectToVector(*b, &written, 0);
    DestroyObject(b);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_Script = scriptfuzz::Script("FieldKinds");
    if (!s_Script) {
        std::fprintf(stderr, "fuzz_script_fields: the script runtime or the fixture class is missing\n");
        std::abort();
    }
    MonoBehaviour* b = scriptfuzz::NewComponent(s_Script);
    s_Generated = new TypeTree();
    GenerateTypeTree(*b, s_Generated);
    DestroyObject(b);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    uint8_t flags = 0;
    TypeTree stored;
    std::vector<unsigned char> data;
    if (!scriptfuzz::DecodeInput(bytes, size, flags, stored, data))
        return 0;
    const bool otherOrder = (flags & scriptfuzz::kOtherByteOrder) != 0;

    MonoBehaviour* tolerant = scriptfuzz::NewComponent(s_Script);
    {
        MemoryCacher cacher(data);
        const int n = static_cast<int>(data.size());
        SafeBinaryRead reader;
        reader.Init(stored, 0, n, nullptr, otherOrder ? kSwapByteOrder : 0);
        reader.Init(cacher, 0, n, true);
        tolerant->VirtualRedirectTransfer(reader);
        reader.End();
    }
    Exercise(tolerant);

    if (!otherOrder && IsStreamedBinaryCompatbile(stored, *s_Generated)) {
        MonoBehaviour* streamed = scriptfuzz::NewComponent(s_Script);
        ReadObjectFromVector(streamed, data, 0);
        Exercise(streamed);
    }
    return 0;
}
