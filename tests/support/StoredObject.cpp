/*
 * Turns an object into a type tree and bytes and reads such a pair back, with the stored tree
 * describing the bytes, so an edited tree changes how they are read.
 */
#include "support/StoredObject.h"

#include "core/BaseObject.h"
#include "core/ObjectSerialize.h"
#include "serialize/MemoryCacher.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/TransferUtility.h"

namespace testsupport {

StoredObject StoreObject(Object& object) {
    StoredObject stored;
    GenerateTypeTree(object, &stored.tree);
    WriteObjectToVector(object, &stored.bytes, 0);
    return stored;
}

bool ReadStoredTolerant(StoredObject& stored, Object& object) {
    MemoryCacher cacher(stored.bytes);
    const int n = static_cast<int>(stored.bytes.size());
    SafeBinaryRead reader;
    // The first Init takes the stored tree, the second the bytes, both over the range 0 to n.
    reader.Init(stored.tree, 0, n, nullptr, 0);
    reader.Init(cacher, 0, n, true);
    object.VirtualRedirectTransfer(reader);
    reader.End();
    return !reader.HasError();
}

} // namespace testsupport
