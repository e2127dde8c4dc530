#pragma once
// Plain structures that describe themselves through one Transfer template each, declared here
// and instantiated in Fixtures.cpp the way engine classes are.
#include "core/DateTime.h"
#include "core/PPtr.h"
#include "core/Types.h"
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"
#include "core/math/Rect.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"
#include "serialize/SerializationMacros.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

template <bool kAlign> struct FloatAndBool {
    float m_Float = 0;
    bool m_Bool = false;
    KELVO_DECLARE_SERIALIZE("FloatAndBool")
};

// A bool padded before the float that follows it.
struct AlignBetween {
    bool m_Bool = false;
    float m_Float = 0;
    KELVO_DECLARE_SERIALIZE("AlignBetween")
};

// Calls Align before it has any field.
struct AlignFirst {
    bool m_Bool = false;
    KELVO_DECLARE_SERIALIZE("AlignFirst")
};

struct Nested {
    FloatAndBool<true> m_Inner;
    AlignBetween m_Between;
    AlignFirst m_First;
    int m_Flagged = 0;
    KELVO_DECLARE_SERIALIZE("Nested")
};

struct Containers {
    std::string m_Name;
    std::vector<float> m_Values;
    std::set<SInt16> m_Set;
    std::map<std::string, int> m_Map;
    std::multimap<int, UInt8> m_Multi;
    std::pair<float, bool> m_Pair;
    int m_After = 0;
    KELVO_DECLARE_SERIALIZE("Containers")
};

struct Blob {
    int m_Format = 0;
    int m_ByteSize = 7;
    int m_DataHandle = 9;
    int m_After = 0;
    KELVO_DECLARE_SERIALIZE("Blob")
};

struct AllBasic {
    bool m_Bool = false;
    char m_Char = 0;
    signed char m_SInt8 = 0;
    unsigned char m_UInt8 = 0;
    short m_SInt16 = 0;
    unsigned short m_UInt16 = 0;
    long m_SInt32 = 0;
    unsigned long m_UInt32 = 0;
    int m_Int = 0;
    unsigned int m_UnsignedInt = 0;
    float m_Float = 0;
    double m_Double = 0;
    DateTime m_Stamp;
    KELVO_DECLARE_SERIALIZE("AllBasic")
};

// A value type marks its own node; a layout of version 2.
struct Vector3 {
    float x = 0, y = 0, z = 0;
    KELVO_DECLARE_SERIALIZE("Vector3f")
};
struct Colour {
    float r = 0, g = 0, b = 0, a = 0;
    KELVO_DECLARE_SERIALIZE("ColorRGBA")
};
struct Versioned {
    float m_Width = 0;
    KELVO_DECLARE_SERIALIZE("Versioned")
};
struct Shape {
    Vector3 m_Position;
    Colour m_Color;
    Versioned m_Size;
    std::vector<Vector3> m_Points;
    KELVO_DECLARE_SERIALIZE("Shape")
};

// A field flagged to go without an index under the matching option.
struct Indexed {
    int m_A = 0;
    std::vector<int> m_B;
    int m_C = 0;
    KELVO_DECLARE_SERIALIZE("Indexed")
};

// A component-like structure: its link to the owner is left out under the hierarchy option.
struct Linked {
    SInt32 m_Owner = 0;
    int m_Value = 0;
    KELVO_DECLARE_SERIALIZE("Linked")
};

struct Placed {
    int m_A = 0;
    FloatAndBool<false> m_Inner;
    std::vector<int> m_List;
    std::string m_Text;
    KELVO_DECLARE_SERIALIZE("Placed")
};

// One field of any type, to look at its stream bytes alone.
template <class T> struct Field {
    T m_Value{};
    KELVO_DECLARE_SERIALIZE("Field")
};

// Every shared field type: basic types, strings, containers, value types, a typeless block
// and references.
struct Everything {
    AllBasic m_Basic;
    Containers m_Containers;
    std::vector<std::string> m_Strings;
    std::set<std::string> m_Names;
    std::vector<UInt8> m_Bytes;
    std::vector<UInt16> m_Shorts;
    std::vector<double> m_Doubles;
    Vector2f m_Vector2{};
    Vector4f m_Vector4{};
    Rectf m_Rect;
    Matrix4x4f m_Matrix{};
    std::vector<Vector3f> m_Points;
    std::vector<Quaternionf> m_Rotations;
    std::vector<ColorRGBAf> m_Tints;
    std::vector<ColorRGBA32> m_Colors;
    std::vector<std::pair<int, std::string>> m_Pairs;
    PPtr<Object> m_Target;
    std::vector<PPtr<Object>> m_Targets;
    std::vector<UInt8> m_Image; // a typeless block
    int m_After = 0;
    KELVO_DECLARE_SERIALIZE("Everything")
};

// An older and the current layout of one type, "Layout": a field renamed (m_Old to m_New),
// fields reordered, one dropped (m_Extra), one added (m_Missing), and numeric types changed.
struct LayoutV1 {
    int m_Old = 0;
    float m_A = 0;
    std::vector<std::string> m_Extra;
    std::vector<std::string> m_Names;
    std::string m_B;
    SInt32 m_Count = 0;
    float m_Scale = 0;
    double m_Precise = 0;
    std::vector<SInt16> m_List;
    bool m_Flag = false;
    KELVO_DECLARE_SERIALIZE("Layout")
};
struct LayoutV2 {
    std::string m_B = "default";
    float m_A = 0;
    int m_New = 0;
    int m_Count = 0;
    Vector3f m_Scale{7, 7, 7};
    float m_Precise = 0;
    std::vector<int> m_List;
    std::vector<std::string> m_Names;
    int m_Missing = 99;
    bool m_Flag = false;
    KELVO_DECLARE_SERIALIZE("Layout")
};

} // namespace fixture
