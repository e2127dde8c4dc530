/*
 * Checks which fields, flags, version and values the math types hand to a visitor through
 * Transfer, and where values written back by a visitor end up in storage. RecordingTransfer plays
 * the visitor: Walk sends a fresh one through a value and returns its log, which the tests compare
 * with expected names and numbers. Reading is played by filling the recorder's replacements first
 * and calling Transfer directly, because Walk starts with none.
 */
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"
#include "core/math/Rect.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Records what a Transfer function hands a visitor; optionally replaces each value, as a
// reader would.
struct RecordingTransfer {
    // The value is kept as a double because a double holds each float and each 32-bit word
    // exactly, so one field type serves both and the tests can compare without a tolerance.
    struct Field {
        std::string name;
        std::string type;
        int flags;
        double value;
    };
    std::vector<Field> fields;
    int nodeFlags = 0;
    int version = 1;
    // A flag added after the first field still reaches nodeFlags but not this count, so a count of
    // 1 shows that a single call came ahead of the fields.
    int flagCallsBeforeFirstField = 0;
    std::vector<double> replacements; // consumed in field order when not empty

    void AddMetaFlag(int flag) {
        nodeFlags |= flag;
        if (fields.empty())
            ++flagCallsBeforeFirstField;
    }
    void SetVersion(int v) {
        EXPECT_TRUE(fields.empty()) << "the version is set before the fields";
        version = v;
    }
    template <class T> void Transfer(T& data, const char* name, int flags = 0) {
        // A math type that hands over any other field type fails to compile here.
        static_assert(std::is_same_v<T, float> || std::is_same_v<T, UInt32>,
                      "math types transfer floats and UInt32 words only");
        fields.push_back({name, std::is_same_v<T, float> ? "float" : "UInt32", flags,
                          static_cast<double>(data)});
        // The field has just been pushed, so its index is size() - 1, and the log keeps the value
        // from before the replacement. With one replacement, field 0 takes it and later fields
        // keep their own values.
        if (fields.size() <= replacements.size())
            data = static_cast<T>(replacements[fields.size() - 1]);
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Field& f : fields)
            names.push_back(f.name);
        return names;
    }
};

template <class T> RecordingTransfer Walk(T& value) {
    RecordingTransfer transfer;
    value.Transfer(transfer);
    return transfer;
}

typedef std::vector<std::string> Names;

TEST(MathTransfer, VectorsAndQuaternions) {
    Vector2f v2(1, 2);
    Vector3f v3(1, 2, 3);
    Vector4f v4(1, 2, 3, 4);
    Quaternionf q(0.5f, -0.5f, 0.25f, 1);
    const struct {
        RecordingTransfer walk;
        const char* typeName;
        Names names;
        int nodeFlags;
    } cases[] = {
        {Walk(v2), Vector2f::GetTypeString(), {"x", "y"}, 0},
        {Walk(v3), Vector3f::GetTypeString(), {"x", "y", "z"}, 0x2000},
        {Walk(v4), Vector4f::GetTypeString(), {"x", "y", "z", "w"}, 0x2000},
        {Walk(q), Quaternionf::GetTypeString(), {"x", "y", "z", "w"}, 0x2000},
    };
    const char* expectedTypes[] = {"Vector2f", "Vector3f", "Vector3f", "Quaternionf"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_STREQ(c.typeName, expectedTypes[i]);
        EXPECT_EQ(c.walk.Names(), c.names) << c.typeName;
        EXPECT_EQ(c.walk.nodeFlags, c.nodeFlags) << c.typeName;
        EXPECT_EQ(c.walk.version, 1) << c.typeName;
        // Vector2f expects no flag, so the position of the call is checked for the others alone.
        if (c.nodeFlags) {
            EXPECT_EQ(c.walk.flagCallsBeforeFirstField, 1) << c.typeName;
        }
        for (const auto& f : c.walk.fields) {
            EXPECT_EQ(f.type, "float");
            EXPECT_EQ(f.flags, 0);
        }
    }
    const RecordingTransfer quaternion = Walk(q);
    EXPECT_EQ(quaternion.fields[1].value, -0.5);
    EXPECT_EQ(quaternion.fields[3].value, 1.0);
}

TEST(MathTransfer, ColoursAndRectangles) {
    ColorRGBAf colour(0.1f, 0.2f, 0.3f, 0.4f);
    const RecordingTransfer c = Walk(colour);
    EXPECT_STREQ(ColorRGBAf::GetTypeString(), "ColorRGBA");
    EXPECT_EQ(c.Names(), (Names{"r", "g", "b", "a"}));
    EXPECT_EQ(c.nodeFlags, 0x2000);
    EXPECT_EQ(c.version, 1);
    // The channels carry a flag of their own here, where the vector components carry 0.
    for (const auto& f : c.fields)
        EXPECT_EQ(f.flags, 1) << f.name;

    Rectf rect(1, 2, 3, 4);
    const RecordingTransfer r = Walk(rect);
    EXPECT_STREQ(Rectf::GetTypeString(), "Rectf");
    EXPECT_EQ(r.Names(), (Names{"x", "y", "width", "height"}));
    EXPECT_EQ(r.nodeFlags, 0);
    EXPECT_EQ(r.version, 2);
    EXPECT_EQ(r.fields[2].value, 3.0);
}

TEST(MathTransfer, ColorRGBA32IsOneWordWithRedOnTop) {
    ColorRGBA32 colour(0x11, 0x22, 0x33, 0x44);
    const RecordingTransfer w = Walk(colour);
    EXPECT_STREQ(ColorRGBA32::GetTypeString(), "ColorRGBA");
    ASSERT_EQ(w.fields.size(), 1u);
    EXPECT_EQ(w.fields[0].name, "rgba");
    EXPECT_EQ(w.fields[0].type, "UInt32");
    EXPECT_EQ(w.fields[0].flags, 1);
    // Red is shifted highest: 0x11 << 24 | 0x22 << 16 | 0x33 << 8 | 0x44 = 0x11223344.
    EXPECT_EQ(w.fields[0].value, double(0x11223344u));
    EXPECT_EQ(w.nodeFlags, 0x2000);
    EXPECT_EQ(w.version, 2);

    // A reader hands back a word; its top byte is red.
    RecordingTransfer reader;
    reader.replacements = {double(0xA1B2C3D4u)};
    colour.Transfer(reader);
    // The bytes are read in memory order, which must be r, g, b, a on any host. Copying the word
    // as it stands would give D4 C3 B2 A1 on a little-endian machine, so Transfer has to convert.
    unsigned char bytes[4];
    std::memcpy(bytes, &colour, 4);
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[1], 0xB2);
    EXPECT_EQ(bytes[2], 0xC3);
    EXPECT_EQ(bytes[3], 0xD4);
}

TEST(MathTransfer, Matrix4x4IsVisitedRowByRow) {
    Matrix4x4f m;
    m.SetTranslate(Vector3f(1, 2, 3));
    const RecordingTransfer t = Walk(m);
    EXPECT_STREQ(Matrix4x4f::GetTypeString(), "Matrix4x4f");
    EXPECT_EQ(t.Names(), (Names{"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13", "e20",
                                "e21", "e22", "e23", "e30", "e31", "e32", "e33"}));
    EXPECT_EQ(t.nodeFlags, 0);
    EXPECT_EQ(t.version, 1);
    // Rows come first, so the translation appears at the end of the first three rows: fields 3, 7
    // and 11, which are e03, e13 and e23.
    const double expected[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(t.fields[i].value, expected[i]) << t.fields[i].name;
        EXPECT_EQ(t.fields[i].flags, 0);
    }

    // Read back in the same order, field k lands at storage index (k % 4) * 4 + k / 4.
    RecordingTransfer reader;
    // Each replacement is its own field index, so a storage slot later tells which field was
    // written to it.
    for (int k = 0; k < 16; ++k)
        reader.replacements.push_back(k);
    m.Transfer(reader);
    const float storageOrder[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], storageOrder[i]) << i;
}

} // namespace
