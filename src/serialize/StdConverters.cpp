/*
 * Lets stored basic values be read into fields declared with another basic type, and registers
 * which stored and declared type names may be paired. InitializeStdConverters fills the tables of
 * SafeBinaryRead once; the registered functions are instances of one template that reads the
 * stored type and casts it. Integer pairs come from the row and column macros, so a new integer
 * type has to be added to both lists.
 */
#include "serialize/StdConverters.h"

#include "core/Types.h"
#include "serialize/SafeBinaryRead.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// Integers follow the plain cast: 300 stored for an unsigned char gives 44, and any nonzero value
// gives true for a bool. A double of 1e300 becomes infinity as a float, while a NaN fails the
// comparison and is simply cast.
template <class Declared, class Stored> Declared Convert(Stored value) {
    if constexpr (std::is_same_v<Declared, float> && std::is_same_v<Stored, double>) {
        // Past the largest float the result is the infinity of the sign, never undefined.
        if (std::fabs(value) > std::numeric_limits<float>::max())
            return value > 0 ? std::numeric_limits<float>::infinity()
                             : -std::numeric_limits<float>::infinity();
    }
    return static_cast<Declared>(value);
}

} // namespace

// Here data must point to a Declared object. A second reader, set up from the calling one, reads
// the value as Stored, and its error state is handed back through InheritError. The result is true
// even then, so errors travel only by that route.
template <class Stored, class Declared>
bool StdTemplateConversionFunction(void* data, SafeBinaryRead& transfer) {
    SafeBinaryRead stored;
    stored.Init(transfer);
    // Starts at zero, so the cast has a defined input even if the read leaves it untouched.
    Stored value{};
    // Asks for the value under the name in the stored tree and with the stored type's own string,
    // so the request fits the data and not the declared field.
    const TypeTree& root = transfer.GetActiveOldTypeTree();
    stored.TransferWithTypeString(value, root.m_Name.c_str(),
                                  SerializeTraits<Stored>::GetTypeString(), kNoTransferFlags);
    stored.End();
    transfer.InheritError(stored);
    *static_cast<Declared*>(data) = Convert<Declared>(value);
    return true;
}

// The ten integer types ("SInt32", "UInt32", "int", "unsigned int", "UInt16", "SInt16",
// "UInt8", "SInt8", "char", "bool") in registration order: stored types by row, declared
// types by column (a macro cannot expand itself, hence two lists).
// clang-format off
#define KELVO_STD_INTEGER_ROWS(M) \
    M(long) M(unsigned long) M(int) M(unsigned int) M(unsigned short) \
    M(short) M(unsigned char) M(signed char) M(char) M(bool)
#define KELVO_STD_INTEGER_COLUMNS(M, S) \
    M(S, long) M(S, unsigned long) M(S, int) M(S, unsigned int) M(S, unsigned short) \
    M(S, short) M(S, unsigned char) M(S, signed char) M(S, char) M(S, bool)
// clang-format on
#define KELVO_STD_INSTANTIATE(S, D) template bool StdTemplateConversionFunction<S, D>(void*, SafeBinaryRead&);
#define KELVO_STD_INSTANTIATE_ROW(S) KELVO_STD_INTEGER_COLUMNS(KELVO_STD_INSTANTIATE, S)
// Ten rows by ten columns give 100 instances, including pairs of a type with itself.
KELVO_STD_INTEGER_ROWS(KELVO_STD_INSTANTIATE_ROW)
KELVO_STD_INSTANTIATE(float, double)
KELVO_STD_INSTANTIATE(double, float)

namespace {
// Takes both names from SerializeTraits, the source of the names in type trees: unsigned short and
// int register as "UInt16" and "int".
#define KELVO_STD_REGISTER(S, D)                                                                  \
    SafeBinaryRead::RegisterConverter(SerializeTraits<S>::GetTypeString(),                       \
                                      SerializeTraits<D>::GetTypeString(),                       \
                                      &StdTemplateConversionFunction<S, D>);
#define KELVO_STD_REGISTER_ROW(S) KELVO_STD_INTEGER_COLUMNS(KELVO_STD_REGISTER, S)

void RegisterStdConverters() {
    const char* const renames[][2] = {
        {"PPtr<TransformComponent>", "PPtr<Transform>"},
        {"PPtr<FileTexture>", "PPtr<Texture2D>"},
        {"PPtr<FileTexture>", "PPtr<Texture>"},
        {"PPtr<Animation>", "PPtr<AnimationClip>"},
        {"PPtr<GOComponent>", "PPtr<Component>"},
        {"PPtr<Script>", "PPtr<TextAsset>"},
        {"UniqueIdentifier", "GUID"},
        {"Vector3f", "Vector2f"},
        {"vector_set", "set"},
        {"vector_map", "map"},
        {"set", "vector"},
        {"list", "vector"},
        {"deque", "vector"},
    };
    // These pairs concern names only; no conversion function goes with them.
    for (const auto& rename : renames)
        SafeBinaryRead::RegisterAllowTypeNameConversion(rename[0], rename[1]);
    KELVO_STD_REGISTER(float, double)
    KELVO_STD_REGISTER(double, float)
    KELVO_STD_INTEGER_ROWS(KELVO_STD_REGISTER_ROW)
}
} // namespace

void InitializeStdConverters() {
    static bool s_Done;
    if (s_Done)
        return;
    // Set before the registration runs, so later calls return without registering anything twice.
    s_Done = true;
    RegisterStdConverters();
}
