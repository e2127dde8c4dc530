#pragma once
// Copying an object's state through a byte vector with the streamed writer and reader.
#include <vector>

class Object;

// Replaces the vector's contents with the object's fields.
void WriteObjectToVector(Object& object, std::vector<unsigned char>* data, int options);
// Reads the object's fields from the vector; false when the data was short or corrupted (the
// object then keeps what could be read).
bool ReadObjectFromVector(Object* object, std::vector<unsigned char>& data, int options);
// Gives target the field values of source (references travel as instance IDs, so both refer
// to the same objects), then prepares and wakes it as a clone.
void CopySerialized(Object& source, Object& target);
