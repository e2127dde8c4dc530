/*
 * Moves an object's fields into a byte vector and back, and joins both to copy one object onto
 * another. The two directions walk the same Transfer code, so the options of the read must match
 * those of the write.
 */
#include "serialize/TransferUtility.h"

#include "core/BaseObject.h"
#include "core/Logging.h"
#include "serialize/MemoryCacher.h"
#include "serialize/StreamedBinaryRead.h"
#include "serialize/StreamedBinaryWrite.h"

void WriteObjectToVector(Object& object, std::vector<unsigned char>* data, int options) {
    data->clear();
    MemoryCacher cacher(*data);
    StreamedBinaryWrite<false> writer(options);
    writer.Init(cacher, 0, 0, false);
    object.VirtualRedirectTransfer(writer);
    const int end = writer.End();
    if (end != static_cast<int>(data->size()))
        DebugStringToFile("Error while writing serialized data.", 0, "TransferUtility", 37,
                          kLogError);
}

bool ReadObjectFromVector(Object* object, std::vector<unsigned char>& data, int options) {
    MemoryCacher cacher(data);
    StreamedBinaryRead<false> reader(options);
    reader.Init(cacher, 0, static_cast<int>(data.size()), true);
    object->VirtualRedirectTransfer(reader);
    const int end = reader.End();
    // Stopping short of the end is accepted here; errors met on the way are caught by the sticky
    // flag below.
    if (end > static_cast<int>(data.size())) {
        DebugStringToFile("Error while reading serialized data.", 0, "TransferUtility", 69,
                          kLogError);
        return false;
    }
    return !reader.HasError();
}

void CopySerialized(Object& source, Object& target) {
    std::vector<unsigned char> data;
    WriteObjectToVector(source, &data, 0);
    ReadObjectFromVector(&target, data, 0);
    // Clearing comes after the read, which would otherwise refill the cleared fields, and before
    // the wake-up.
    target.ClearPropertiesForCloning();
    target.AwakeFromLoad(false);
    target.SetDirty();
}
