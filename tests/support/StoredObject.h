#pragma once
// An object as a serialized file stores it (its generated type tree and the streamed writer's
// bytes), so tests can change the stored layout and read it back with the tolerant reader.
#include "serialize/TypeTree.h"

#include <vector>

class Object;

namespace testsupport {

struct StoredObject {
    TypeTree tree;
    std::vector<unsigned char> bytes;
};

StoredObject StoreObject(Object& object);
// Reads the stored fields into the object with the tolerant reader; false on a reader error.
bool ReadStoredTolerant(StoredObject& stored, Object& object);

} // namespace testsupport
