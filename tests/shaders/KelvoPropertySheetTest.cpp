// Saved property sheets: their stored form in each visitor, and the operations between saved
// and run-time sheets (validation, culling, assignment, completion). The object model is
// started by this folder's environment (TexturedStageTest.cpp).
#include "TextureFixtures.h"

#include "core/Endian.h"
#include "gfx/CubemapTexture.h"
#include "serialize/MemoryCacher.h"
#include "serialize/TransferVisitors.h"
#include "shaders/KelvoPropertySheet.h"
#include "shaders/PropertyInfoSheet.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Tintora;
using gfxtest::ObjectPtr;
using Bytes = std::vector<unsigned char>;
// Exercises a saved sheet of textures, floats and colours keyed by interned names. The first half
// sends it through the transfer visitors (binary write and read, type tree, tolerant read,
// reference remapping), which share the sheet's one Transfer method, and compares bytes, trees or
// maps. The second half moves values between saved sheets and run-time sheets built from
// declarations. Property interns a name when it is first used and the maps follow that order, so
// the sequence in which a test first mentions its names can decide the result.
typedef KelvoPropertySheet::KelvoTexEnv SavedTexEnv;

// The arguments are scale x and y, then offset x and y. The ID need not belong to a loaded
// texture: 0 stands for no texture, and several tests pass bare numbers such as 3 or 7 and compare
// just the number.
SavedTexEnv Saved(int textureID, float sx, float sy, float ox, float oy) {
    SavedTexEnv env;
    env.m_Texture = PPtr<Texture>::FromInstanceID(textureID);
    env.m_Scale.Set(sx, sy);
    env.m_Offset.Set(ox, oy);
    return env;
}

// The sheet is not const because the same Transfer method also fills sheets when reading. With the
// false argument the writer emits big-endian words, which is the layout StreamBytes builds for
// comparison.
Bytes Write(KelvoPropertySheet& sheet) {
    Bytes bytes;
    MemoryCacher cacher(bytes);
    StreamedBinaryWrite<false> writer;
    writer.Init(cacher, 0, 0, false);
    sheet.Transfer(writer);
    writer.End();
    return bytes;
}

// The bytes come by value, so the cacher works on its own copy and callers can pass a temporary or
// keep their vector. The range given to Init ends exactly at the data's size. A false result means
// the reader recorded an error; the sheet may have been touched by then.
bool Read(Bytes bytes, KelvoPropertySheet& sheet) {
    MemoryCacher cacher(bytes);
    StreamedBinaryRead<false> reader;
    reader.Init(cacher, 0, int(bytes.size()), true);
    sheet.Transfer(reader);
    reader.End();
    return !reader.HasError();
}

// Reads the stored bytes of any structure with the tolerant reader, against that structure's
// own tree.
template <class Stored> bool ReadTolerant(Stored& stored, KelvoPropertySheet& sheet) {
    // The tree describes Stored, not KelvoPropertySheet. That difference is what lets the reader
    // notice a field that the stored data lacks.
    TypeTree tree;
    GenerateTypeTree(stored, &tree, 0);
    Bytes bytes;
    {
        // The inner block ends the writer's and its cacher's lifetimes before a second cacher
        // opens the same vector for reading.
        MemoryCacher cacher(bytes);
        StreamedBinaryWrite<false> writer;
        writer.Init(cacher, 0, 0, false);
        stored.Transfer(writer);
        writer.End();
    }
    MemoryCacher cacher(bytes);
    SafeBinaryRead reader;
    // Init is called twice on purpose: the first call supplies the tree, the second the bytes that
    // the tree describes. Both get the same range, 0 to the data's size.
    reader.Init(tree, 0, int(bytes.size()), nullptr, 0);
    reader.Init(cacher, 0, int(bytes.size()), true);
    // The type string is the one that SheetWithoutFloats declares for itself too, so the root of
    // the stored tree and the requested type agree.
    reader.TransferWithTypeString(sheet, "Base", "KelvoPropertySheet", 0);
    reader.End();
    return !reader.HasError();
}

// Big-endian words and names as the streamed writer lays them out.
struct StreamBytes {
    // Each method appends whole 4-byte units and returns the object, so calls can be chained in
    // stored order. Name relies on this when it pads.
    Bytes bytes;
    // The value goes through an unsigned type so that shifting a negative number is well defined.
    // The highest byte is written first: 1 becomes 00 00 00 01.
    StreamBytes& Int(SInt32 v) {
        const UInt32 u = UInt32(v);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back((u >> shift) & 0xFF);
        return *this;
    }
    // The bit pattern is copied, not the numeric value, and then written as a word: 1.5 is
    // 0x3FC00000 and becomes 3F C0 00 00.
    StreamBytes& Float(float f) {
        UInt32 u;
        std::memcpy(&u, &f, 4);
        return Int(SInt32(u));
    }
    // The length counts the text alone, without terminator or padding. "_SavedF" has 7 characters,
    // so it takes 4 bytes of length, 7 of text and one zero; "_Dup" has 4 and needs no padding.
    // The loop tests the size of the whole buffer, which works because everything before the name
    // already ends on a multiple of 4.
    StreamBytes& Name(const char* text) {
        const int n = int(std::strlen(text));
        Int(n);
        bytes.insert(bytes.end(), text, text + n);
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }
};

// Equal sizes plus each name of a found in b mean that both have the same names. A failed ASSERT
// leaves this helper, not the calling test, and keeps the at() calls from running on a missing
// name.
void ExpectSameSheet(const KelvoPropertySheet& a, const KelvoPropertySheet& b) {
    ASSERT_EQ(a.m_TexEnvs.size(), b.m_TexEnvs.size());
    for (const auto& [name, env] : a.m_TexEnvs) {
        ASSERT_TRUE(b.m_TexEnvs.count(name)) << name.GetName();
        const SavedTexEnv& other = b.m_TexEnvs.at(name);
        EXPECT_EQ(env.m_Texture.GetInstanceID(), other.m_Texture.GetInstanceID()) << name.GetName();
        EXPECT_EQ(env.m_Scale.x, other.m_Scale.x);
        EXPECT_EQ(env.m_Scale.y, other.m_Scale.y);
        EXPECT_EQ(env.m_Offset.x, other.m_Offset.x);
        EXPECT_EQ(env.m_Offset.y, other.m_Offset.y);
    }
    EXPECT_EQ(a.m_Floats, b.m_Floats);
    ASSERT_EQ(a.m_Colors.size(), b.m_Colors.size());
    for (const auto& [name, c] : a.m_Colors) {
        ASSERT_TRUE(b.m_Colors.count(name)) << name.GetName();
        // Colours are compared by their bytes, which is stricter than float equality: 0 and -0
        // would differ.
        EXPECT_EQ(0, std::memcmp(&c, &b.m_Colors.at(name), sizeof c)) << name.GetName();
    }
}

// Flattens a tree into one line by recursion: a leaf gives name:type, and a parent adds its
// children in parentheses, separated by spaces, as in m_Scale:Vector2f(x:float y:float).
std::string Describe(const TypeTree& node) {
    std::string s = node.m_Name + ":" + node.m_Type;
    if (node.m_Children.empty())
        return s;
    s += "(";
    for (const TypeTree& child : node.m_Children) {
        // The first child is recognised by its address, so the loop must go over references; a
        // copied child would not match and would get a leading space.
        if (&child != &node.m_Children.front())
            s += ' ';
        s += Describe(child);
    }
    return s + ")";
}

// ---- Stored form ----

TEST(KelvoPropertySheetTest, StreamedBytesNameTextThenValuesInNameOrder) {
    // One entry per map keeps the expected bytes independent of the order in which names were
    // interned.
    KelvoPropertySheet sheet;
    sheet.m_TexEnvs[Property("_SavedTex")] = Saved(0, 2.0f, 3.0f, 0.5f, 0.25f);
    sheet.m_Floats[Property("_SavedF")] = 1.5f;
    sheet.m_Colors[Property("_SavedColor")] = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
    StreamBytes expected;
    // Texture reference (instance ID and 0 outside a file), scale, offset.
    expected.Int(1).Name("_SavedTex").Int(0).Int(0).Float(2).Float(3).Float(0.5f).Float(0.25f);
    expected.Int(1).Name("_SavedF").Float(1.5f);
    expected.Int(1).Name("_SavedColor").Float(0.25f).Float(0.5f).Float(0.75f).Float(1);
    // The comparison covers 100 bytes: 44 for the texture map, 20 for the floats and 36 for the
    // colours, each including its 4-byte count.
    EXPECT_EQ(Write(sheet), expected.bytes);
}

TEST(KelvoPropertySheetTest, StreamedRoundTripReplacesEveryMap) {
    ObjectPtr<Texture2D> main = gfxtest::Make<Texture2D>();
    KelvoPropertySheet sheet;
    // Interned in the reverse order of their text, so name order is not alphabetical.
    sheet.m_TexEnvs[Property("_RoundTripZ")] = Saved(main->GetInstanceID(), 2, 3, 0.5f, 0.25f);
    sheet.m_TexEnvs[Property("_RoundTripA")] = Saved(0, 1, 1, 0, 0);
    sheet.m_Floats[Property("_RoundTripShine")] = 0.625f;
    sheet.m_Floats[Property("_RoundTripCut")] = -4.0f;
    sheet.m_Colors[Property("_RoundTripColor")] = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);

    // The target starts with names that the written sheet lacks. Reading has to drop them, or the
    // size checks in ExpectSameSheet fail.
    KelvoPropertySheet read;
    read.m_Floats[Property("_RoundTripStale")] = 9.0f;
    read.m_TexEnvs[Property("_RoundTripStaleTex")] = Saved(0, 5, 5, 5, 5);
    ASSERT_TRUE(Read(Write(sheet), read));
    ExpectSameSheet(sheet, read);
}

TEST(KelvoPropertySheetTest, ReadInternsStoredTextAndKeepsTheFirstOfDuplicateNames) {
    // A name no one has registered yet, and one name stored twice.
    const char* const fresh = "_InternedOnlyByTheReader";
    // This must hold before the read, or the later check could not show that reading interned the
    // name. So the text is kept in a plain string, and Property(fresh) is called only after the
    // read.
    ASSERT_EQ(gFastPropertyMap->count(fresh), 0u);
    StreamBytes stored;
    // An empty map still stores its count, so the zero is needed for the floats to be read from
    // the right place.
    stored.Int(0);
    stored.Int(3).Name("_Dup").Float(1.0f).Name(fresh).Float(2.0f).Name("_Dup").Float(3.0f);
    stored.Int(2).Name("_DupColor").Float(0.1f).Float(0.2f).Float(0.3f).Float(0.4f);
    stored.Name("_DupColor").Float(1).Float(1).Float(1).Float(1);
    KelvoPropertySheet read;
    ASSERT_TRUE(Read(stored.bytes, read));

    ASSERT_EQ(gFastPropertyMap->count(fresh), 1u);
    // Three stored floats give two entries. "_Dup" keeps 1, not 3, so a later duplicate is read
    // past without replacing the first.
    EXPECT_EQ(read.m_Floats.size(), 2u);
    EXPECT_EQ(read.m_Floats.at(Property("_Dup")), 1.0f);
    EXPECT_EQ(read.m_Floats.at(Property(fresh)), 2.0f);
    ASSERT_EQ(read.m_Colors.size(), 1u);
    EXPECT_EQ(read.m_Colors.at(Property("_DupColor")).r, 0.1f);
}

TEST(KelvoPropertySheetTest, TreeDeclaresVersionTwoAndTheStoredFieldOrder) {
    KelvoPropertySheet sheet;
    TypeTree tree;
    GenerateTypeTree(sheet, &tree, 0);
    EXPECT_EQ(tree.m_Version, 2);
    // The key is stored as text inside a FastPropertyName. The interned number depends on the
    // order of first use, so it would not identify a name in another run.
    const std::string name = "first:FastPropertyName(name:string(Array:Array(size:SInt32 data:char)))";
    EXPECT_EQ(Describe(tree),
              "Base:KelvoPropertySheet("
              "m_TexEnvs:map(Array:Array(size:SInt32 data:pair(" + name +
                  " second:KelvoTexEnv(m_Texture:PPtr<Texture>(m_FileID:SInt32 m_PathID:SInt32)"
                  " m_Scale:Vector2f(x:float y:float) m_Offset:Vector2f(x:float y:float)))))"
                  " m_Floats:map(Array:Array(size:SInt32 data:pair(" + name + " second:float)))"
                  " m_Colors:map(Array:Array(size:SInt32 data:pair(" + name +
                  " second:ColorRGBA(r:float g:float b:float a:float)))))");
}

// The stored form of a sheet written before it had floats.
struct SheetWithoutFloats {
    // Declares the same type name as the real sheet, so the generated tree looks like a
    // KelvoPropertySheet with one field missing.
    KELVO_DECLARE_SERIALIZE("KelvoPropertySheet")
    KelvoPropertySheet::TexEnvMap m_TexEnvs;
    KelvoPropertySheet::ColorMap m_Colors;
};
// Version and field names match the real sheet's, which leaves the absent m_Floats as the one
// difference for the tolerant reader to handle.
template <class TransferFunction> void SheetWithoutFloats::Transfer(TransferFunction& transfer) {
    transfer.SetVersion(2);
    transfer.Transfer(m_TexEnvs, "m_TexEnvs");
    transfer.Transfer(m_Colors, "m_Colors");
}

TEST(KelvoPropertySheetTest, TolerantReadWithoutFloatsKeepsTheFloats) {
    SheetWithoutFloats stored;
    stored.m_TexEnvs[Property("_TolerantTex")] = Saved(0, 4, 4, 0, 0);
    stored.m_Colors[Property("_TolerantColor")] = ColorRGBAf(1, 0, 0, 1);
    KelvoPropertySheet read;
    read.m_Floats[Property("_TolerantKept")] = 7.0f;
    read.m_Colors[Property("_TolerantStale")] = ColorRGBAf(0, 0, 0, 0);
    // The two outcomes differ by field: a map present in the data replaces what was there, so
    // "_TolerantStale" goes, while a map absent from the data is left as it was, so
    // "_TolerantKept" stays.
    ASSERT_TRUE(ReadTolerant(stored, read));

    ASSERT_EQ(read.m_Floats.size(), 1u);
    EXPECT_EQ(read.m_Floats.at(Property("_TolerantKept")), 7.0f);
    ASSERT_EQ(read.m_TexEnvs.size(), 1u);
    EXPECT_EQ(read.m_TexEnvs.at(Property("_TolerantTex")).m_Scale.x, 4.0f);
    ASSERT_EQ(read.m_Colors.size(), 1u);
    EXPECT_EQ(read.m_Colors.count(Property("_TolerantColor")), 1u);
}

// Maps every ID to ID + 1000 and records what it saw.
struct ShiftIDs : GenerateIDFunctor {
    // The returned number is what the walker stores back into the reference. The second argument
    // plays no part in the mapping.
    SInt32 GenerateInstanceID(SInt32 id, int) override {
        seen.push_back(id);
        return id + 1000;
    }
    std::vector<SInt32> seen;
};

TEST(KelvoPropertySheetTest, ReferenceWalkStoresTheWalkersIDsBackInNameOrder) {
    KelvoPropertySheet sheet;
    // The declarators run from left to right, so "_WalkSecond" is interned first and sorts first,
    // whatever the order of insertion into the map. That is why 7 is seen before 5.
    const FastPropertyName later = Property("_WalkSecond"), earlier = Property("_WalkFirst");
    sheet.m_TexEnvs[later] = Saved(7, 1, 1, 0, 0);
    sheet.m_TexEnvs[earlier] = Saved(5, 1, 1, 0, 0);
    sheet.m_Floats[Property("_WalkFloat")] = 1.0f;
    ShiftIDs shift;
    RemapPPtrTransfer walker(0);
    walker.SetGenerateIDFunctor(&shift);
    // This is the same Transfer method that reads and writes, here used to visit references. The
    // float adds nothing to the IDs seen.
    sheet.Transfer(walker);
    EXPECT_EQ(shift.seen, (std::vector<SInt32>{7, 5}));
    EXPECT_EQ(sheet.m_TexEnvs.at(later).m_Texture.GetInstanceID(), 1007);
    EXPECT_EQ(sheet.m_TexEnvs.at(earlier).m_Texture.GetInstanceID(), 1005);
}

// ---- Saved and run-time sheets ----

// A sheet of defaults as a shader's declarations make it: _MainTex 2D, _Cube a cube map,
// _AnyTex any dimension, a float and a colour.
struct Declared {
    Declared() {
        auto texture = [&](const char* name, TextureDimension dimension) {
            TexEnvProperty* property = new TexEnvProperty;
            // Both dimensions are set to the same value, so the property's current dimension
            // starts out equal to the declared one.
            property->declaredDimension = property->textureDimension = dimension;
            infos.AddTexEnvProperty(Property(name), name, property);
        };
        texture("_MainTex", kTexDim2D);
        texture("_Cube", kTexDimCUBE);
        texture("_AnyTex", kTexDimAny);
        infos.AddFloatProperty(Property("_Shininess"), "Shininess", 0.7f);
        infos.AddColorProperty(Property("_Color"), "Main Color", Vector4f(1, 1, 1, 1));
        sheet.reset(infos.MakeSheet());
    }
    PropertyInfoSheet infos;
    // Owns the sheet that MakeSheet returns as a raw pointer. Being declared after infos, it is
    // destroyed before it.
    std::unique_ptr<PropertySheet> sheet;
};

TEST(KelvoPropertySheetTest, ValidateClearsTexturesOfTheWrongDimensionOnly) {
    ObjectPtr<Cubemap> cube = gfxtest::Make<Cubemap>();
    ObjectPtr<Texture2D> flat = gfxtest::Make<Texture2D>();
    Declared declared;
    KelvoPropertySheet saved;
    saved.m_TexEnvs[Property("_MainTex")] = Saved(cube->GetInstanceID(), 2, 3, 0.5f, 0.25f);
    saved.m_TexEnvs[Property("_Cube")] = Saved(cube->GetInstanceID(), 1, 1, 0, 0);
    saved.m_TexEnvs[Property("_AnyTex")] = Saved(cube->GetInstanceID(), 1, 1, 0, 0);
    // Not declared: never looked at.
    saved.m_TexEnvs[Property("_Undeclared")] = Saved(flat->GetInstanceID(), 1, 1, 0, 0);

    // The result reports whether something was cleared. Here it is the cube map on the 2D
    // property; just the reference is dropped, and scale and offset keep their values.
    EXPECT_TRUE(saved.Validate(*declared.sheet));
    const SavedTexEnv& main = saved.m_TexEnvs.at(Property("_MainTex"));
    EXPECT_EQ(main.m_Texture.GetInstanceID(), 0);
    EXPECT_EQ(main.m_Scale.y, 3.0f);
    EXPECT_EQ(main.m_Offset.x, 0.5f);
    EXPECT_EQ(saved.m_TexEnvs.at(Property("_Cube")).m_Texture.GetInstanceID(), cube->GetInstanceID());
    EXPECT_EQ(saved.m_TexEnvs.at(Property("_AnyTex")).m_Texture.GetInstanceID(),
              cube->GetInstanceID());
    EXPECT_EQ(saved.m_TexEnvs.at(Property("_Undeclared")).m_Texture.GetInstanceID(),
              flat->GetInstanceID());
    // A second pass finds nothing left to clear, so it returns false.
    EXPECT_FALSE(saved.Validate(*declared.sheet));

    // A two-dimensional texture on the cube-map property; a missing texture is not checked.
    saved.m_TexEnvs[Property("_Cube")] = Saved(flat->GetInstanceID(), 1, 1, 0, 0);
    saved.m_TexEnvs[Property("_MainTex")] = Saved(123456, 1, 1, 0, 0);
    // True on account of "_Cube" alone, since the unknown ID 123456 is left in place.
    EXPECT_TRUE(saved.Validate(*declared.sheet));
    EXPECT_EQ(saved.m_TexEnvs.at(Property("_Cube")).m_Texture.GetInstanceID(), 0);
    EXPECT_EQ(saved.m_TexEnvs.at(Property("_MainTex")).m_Texture.GetInstanceID(), 123456);
}

TEST(KelvoPropertySheetTest, AssignWritesSavedValuesIntoExistingNamesOnly) {
    ObjectPtr<Texture2D> texture = gfxtest::Make<Texture2D>();
    Declared declared;
    KelvoPropertySheet saved;
    saved.m_Floats[Property("_Shininess")] = 0.25f;
    saved.m_Floats[Property("_AssignUndeclaredFloat")] = 3.0f;
    saved.m_Colors[Property("_Color")] = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
    saved.m_Colors[Property("_AssignUndeclaredColor")] = ColorRGBAf(1, 1, 1, 1);
    saved.m_TexEnvs[Property("_MainTex")] = Saved(texture->GetInstanceID(), 2, 3, 0.5f, 0.25f);
    saved.m_TexEnvs[Property("_AssignUndeclaredTex")] = Saved(texture->GetInstanceID(), 1, 1, 0, 0);

    PropertySheet& runtime = *declared.sheet;
    // Sizes are taken before the assignment, so the comparison at the end catches an added entry
    // under any name, not just the three that are asked for.
    const size_t floats = runtime.GetFloats().size(), vectors = runtime.GetVectors().size(),
                 textures = runtime.GetTexEnvs().size();
    saved.AssignDefinedPropertiesTo(runtime);
    EXPECT_EQ(runtime.GetFloat(Property("_Shininess")), 0.25f);
    // Run-time colours are stored as vectors, so green is read as y and blue as z.
    const Vector4f& color = runtime.GetVector(Property("_Color"));
    EXPECT_EQ(color.y, 0.5f);
    EXPECT_EQ(color.z, 0.75f);
    const TexEnv& main = *runtime.GetTexEnv(Property("_MainTex"));
    EXPECT_EQ(main.GetTextureID(), texture->GetInstanceID());
    EXPECT_EQ(main.GetScale()[0], 2.0f);
    EXPECT_EQ(main.GetScale()[1], 3.0f);
    EXPECT_EQ(main.GetOffset()[0], 0.5f);
    EXPECT_EQ(main.GetOffset()[1], 0.25f);
    EXPECT_FALSE(runtime.HasProperty(Property("_AssignUndeclaredFloat")));
    EXPECT_FALSE(runtime.HasProperty(Property("_AssignUndeclaredColor")));
    EXPECT_FALSE(runtime.HasProperty(Property("_AssignUndeclaredTex")));
    EXPECT_EQ(runtime.GetFloats().size(), floats);
    EXPECT_EQ(runtime.GetVectors().size(), vectors);
    EXPECT_EQ(runtime.GetTexEnvs().size(), textures);
}

TEST(KelvoPropertySheetTest, AddPropertiesFromDeclarationsTakesPlacementFromTheStageMatrix) {
    ObjectPtr<Texture2D> texture = gfxtest::Make<Texture2D>();
    PropertyInfoSheet infos;
    // A declared stage whose matrix is given outright: its placement fields stay at identity.
    TexEnvProperty* explicitMatrix = new TexEnvProperty;
    Matrix4x4f m = Matrix4x4f::identity;
    // The elements are stored column by column: 0 and 5 are the x and y scale on the diagonal, 12
    // and 13 the x and y translation in the last column. They should come back as scale (4, 5) and
    // offset (0.125, 0.375).
    m[0] = 4.0f;
    m[5] = 5.0f;
    m[12] = 0.125f;
    m[13] = 0.375f;
    explicitMatrix->SetMatrix(m);
    infos.AddTexEnvProperty(Property("_AddMatrixTex"), "", explicitMatrix);
    infos.AddTexEnvProperty(Property("_AddPlacedTex"), "", new TexEnvProperty);
    infos.AddTexEnvProperty(Property("_AddExistingTex"), "", new TexEnvProperty);
    infos.AddFloatProperty(Property("_AddFloat"), "", 0.5f);
    infos.AddFloatProperty(Property("_AddExistingFloat"), "", 0.5f);
    infos.AddColorProperty(Property("_AddColor"), "", Vector4f(0.1f, 0.2f, 0.3f, 0.4f));
    std::unique_ptr<PropertySheet> declared(infos.MakeSheet());
    // Placement is set on the finished sheet and not on the declaration, which covers the usual
    // route beside the explicit matrix.
    declared->SetTextureWithPlacement(Property("_AddPlacedTex"), texture.get(), 2, 3, 0.5f, 0.25f);

    KelvoPropertySheet saved;
    // These two names are also declared, with other values. They must keep 9 and 8, because
    // AddProperties fills in missing names without overwriting.
    saved.m_TexEnvs[Property("_AddExistingTex")] = Saved(0, 9, 9, 9, 9);
    saved.m_Floats[Property("_AddExistingFloat")] = 8.0f;
    saved.AddProperties(*declared);

    const SavedTexEnv& placed = saved.m_TexEnvs.at(Property("_AddPlacedTex"));
    EXPECT_EQ(placed.m_Texture.GetInstanceID(), texture->GetInstanceID());
    EXPECT_EQ(placed.m_Scale.x, 2.0f);
    EXPECT_EQ(placed.m_Scale.y, 3.0f);
    EXPECT_EQ(placed.m_Offset.x, 0.5f);
    EXPECT_EQ(placed.m_Offset.y, 0.25f);
    const SavedTexEnv& fromMatrix = saved.m_TexEnvs.at(Property("_AddMatrixTex"));
    EXPECT_EQ(fromMatrix.m_Texture.GetInstanceID(), 0);
    EXPECT_EQ(fromMatrix.m_Scale.x, 4.0f);
    EXPECT_EQ(fromMatrix.m_Scale.y, 5.0f);
    EXPECT_EQ(fromMatrix.m_Offset.x, 0.125f);
    EXPECT_EQ(fromMatrix.m_Offset.y, 0.375f);
    EXPECT_EQ(saved.m_TexEnvs.at(Property("_AddExistingTex")).m_Scale.x, 9.0f);
    EXPECT_EQ(saved.m_Floats.at(Property("_AddFloat")), 0.5f);
    EXPECT_EQ(saved.m_Floats.at(Property("_AddExistingFloat")), 8.0f);
    EXPECT_EQ(saved.m_Colors.at(Property("_AddColor")).a, 0.4f);
}

TEST(KelvoPropertySheetTest, AddPropertiesFromAnotherSavedSheetKeepsExistingEntries) {
    KelvoPropertySheet mine, other;
    mine.m_Floats[Property("_MergeShared")] = 1.0f;
    mine.m_TexEnvs[Property("_MergeTex")] = Saved(3, 1, 1, 0, 0);
    other.m_Floats[Property("_MergeShared")] = 2.0f;
    other.m_Floats[Property("_MergeNew")] = 4.0f;
    other.m_TexEnvs[Property("_MergeTex")] = Saved(4, 2, 2, 0, 0);
    other.m_TexEnvs[Property("_MergeNewTex")] = Saved(5, 1, 1, 0, 0);
    other.m_Colors[Property("_MergeColor")] = ColorRGBAf(0, 1, 0, 1);
    // A shared name keeps the value in mine, so the float stays 1 and the texture ID stays 3
    // instead of 4. Names found just in the other sheet are copied over.
    mine.AddProperties(other);
    EXPECT_EQ(mine.m_Floats.at(Property("_MergeShared")), 1.0f);
    EXPECT_EQ(mine.m_Floats.at(Property("_MergeNew")), 4.0f);
    EXPECT_EQ(mine.m_TexEnvs.at(Property("_MergeTex")).m_Texture.GetInstanceID(), 3);
    EXPECT_EQ(mine.m_TexEnvs.at(Property("_MergeNewTex")).m_Texture.GetInstanceID(), 5);
    EXPECT_EQ(mine.m_Colors.count(Property("_MergeColor")), 1u);
}

TEST(KelvoPropertySheetTest, CullRemovesUndeclaredTexturesOnly) {
    Declared declared;
    KelvoPropertySheet saved;
    saved.m_TexEnvs[Property("_MainTex")] = Saved(0, 1, 1, 0, 0);
    saved.m_TexEnvs[Property("_CullGoneTex")] = Saved(0, 1, 1, 0, 0);
    saved.m_Floats[Property("_CullGoneFloat")] = 1.0f;
    saved.m_Colors[Property("_CullGoneColor")] = ColorRGBAf(1, 1, 1, 1);
    // Of the two textures "_MainTex" alone is declared, so one remains. The undeclared float and
    // colour survive, so callers cannot count on culling to empty those maps.
    saved.CullUnusedProperties(*declared.sheet);
    EXPECT_EQ(saved.m_TexEnvs.size(), 1u);
    EXPECT_EQ(saved.m_TexEnvs.count(Property("_MainTex")), 1u);
    EXPECT_EQ(saved.m_Floats.size(), 1u);
    EXPECT_EQ(saved.m_Colors.size(), 1u);
}

} // namespace
