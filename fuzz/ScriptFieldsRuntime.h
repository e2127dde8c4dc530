#pragma once
// The script runtime of the script-field fuzz target and its seeds, started once on a disc of
// its own with the fuzz assembly (the script tests' field classes), and the input layout they
// share: a flags byte (bit 0: the data is in the other byte order), a 32-bit big-endian length
// L, L bytes of stored type tree in the serialized file's form, then the object's data.
#include "serialize/TypeTree.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MonoBehaviour;
class MonoScript;

namespace scriptfuzz {

const int kTreeVersion = 6; // the serialized file's current form of type trees
const uint8_t kOtherByteOrder = 1;

// Starts the runtime and the object model the first time; false when either fails.
bool Start();
// The script of a class of the fuzz assembly, made once per class; null when it is missing.
MonoScript* Script(const char* className);
// A new component of the script with its managed instance.
MonoBehaviour* NewComponent(MonoScript* script);

std::vector<uint8_t> EncodeInput(uint8_t flags, const TypeTree& tree, const std::vector<unsigned char>& data);
// False when the input is too short or its tree does not decode.
bool DecodeInput(const uint8_t* bytes, size_t size, uint8_t& flags, TypeTree& tree, std::vector<unsigned char>& data);

} // namespace scriptfuzz
