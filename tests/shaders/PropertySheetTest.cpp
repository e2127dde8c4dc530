// Property names, property sheets, resolution through the global sheets, and declared
// properties.
#include "ShaderTestSupport.h"

#include "shaders/FastPropertyName.h"
#include "shaders/IntShader.h"
#include "shaders/PropertyInfoSheet.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Tintora;

// EXPECT_FLOAT_EQ accepts a few units in the last place of difference, so blended values can be
// compared here as well as stored ones. The checks are non-fatal: a wrong x still lets y, z and w
// be reported.
void ExpectVector(const Vector4f& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

// Element i of the flat array is base + i, so no two elements are equal and a swapped row and
// column shows up. Row k is read back with a stride of four: for Counting(0), row 1 is (1, 5, 9,
// 13).
Matrix4x4f Counting(float base) {
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m[i] = base + float(i);
    return m;
}

// The name table is shared by the whole test program, so the number of names already in it depends
// on what ran before. Indices are therefore compared with each other or with the table's size, not
// with fixed numbers.
TEST(FastPropertyNameTest, NamesAreInternedInOrderOfFirstRegistration) {
    const FastPropertyName color = Property("_Color");
    EXPECT_EQ(Property("_Color"), color);
    FastPropertyName again;
    again.SetName("_Color");
    EXPECT_EQ(again.index, color.index);

    // Must be read before the next registration: the size of the table now is the index the next
    // new name gets. The name below must appear nowhere else in the program, or it would already
    // have a lower index.
    const int registered = int(gFastPropertyMap->size());
    const FastPropertyName fresh = Property("_NameRegisteredOnlyByThisTest");
    EXPECT_EQ(fresh.index, registered);
    EXPECT_STREQ(fresh.GetName(), "_NameRegisteredOnlyByThisTest");
    // Looking up a known name returns its first index and adds no second entry.
    EXPECT_EQ(Property("_NameRegisteredOnlyByThisTest").index, registered);

    EXPECT_STREQ(FastPropertyName().GetName(), "<noninit>");
    // The table holds about registered + 1 names here, so this index is far past its end. It gives
    // the same placeholder text as a name that was never set.
    EXPECT_STREQ(PropertyFromIndex(registered + 1000).GetName(), "<noninit>");
    // Case counts.
    EXPECT_NE(Property("_color"), color);
}

// The index of the last name checked is carried from the matrix loop into the vector loop, so the
// first vector name must also come after the last matrix name.
TEST(FastPropertyNameTest, CommonNamesAreRegisteredBeforeMainMatricesFirst) {
    const char* const matrices[] = {"_Object2World", "_World2Object", "_Object2Light0",
                                    "_SpotlightProjectionMatrix0",
                                    "_SpotlightProjectionMatrixB0"};
    // Starts below zero so that a first matrix name at index 0 passes the greater-than check.
    int previous = -1;
    for (int m = 0; m < kShaderMatCount; ++m) {
        EXPECT_STREQ(kCommonMatrixProps[m].GetName(), matrices[m]);
        EXPECT_GT(kCommonMatrixProps[m].index, previous);
        previous = kCommonMatrixProps[m].index;
    }
    for (int c = 0; c < kShaderVecCount; ++c) {
        EXPECT_GT(kCommonColorProps[c].index, previous) << c;
        previous = kCommonColorProps[c].index;
    }
    // The first 20 vector slots are the four rows of each of the five matrices. For c = 6, 6 / 4
    // picks "_World2Object" and 6 % 4 the row, giving "_World2Object_2".
    for (int c = 0; c < 20; ++c)
        EXPECT_EQ(std::string(kCommonColorProps[c].GetName()),
                  std::string(matrices[c / 4]) + "_" + char('0' + c % 4));
    EXPECT_STREQ(kCommonColorProps[kShaderVecObjectSpaceCameraPos].GetName(),
                 "_ObjectSpaceCameraPos");
    EXPECT_STREQ(kCommonColorProps[kShaderVecLightColor0].GetName(), "_LightColor0");
    EXPECT_STREQ(kCommonColorProps[kShaderVecPPLAmbient].GetName(), "_PPLAmbient");
    EXPECT_STREQ(kCommonColorProps[kShaderVecMultiplyFog].GetName(), "_MultiplyFog");
}

TEST(FastPropertyNameTest, MatrixRowNamesAppendTheRowNumber) {
    const MatrixPropertys& rows = GetMatrixProperty(Property("_RowsOfThisMatrix"));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(std::string(rows.rows[k].GetName()), "_RowsOfThisMatrix_" + std::to_string(k));
    // Equal addresses show that the row names of a matrix are made once and found again, and that
    // the reference taken above still refers to them.
    EXPECT_EQ(&GetMatrixProperty(Property("_RowsOfThisMatrix")), &rows);
}

TEST(PropertySheetTest, ValuesOfEveryKindAreWrittenReadAndDefaulted) {
    PropertySheet sheet;
    const FastPropertyName f = Property("_F"), v = Property("_V"), m = Property("_M");
    // Get returns zeros for a name that was never written, while Find returns null. Find is thus
    // the way to tell an unset value from a stored zero.
    EXPECT_EQ(sheet.GetFloat(f), 0.0f);
    EXPECT_EQ(sheet.FindFloat(f), nullptr);
    ExpectVector(sheet.GetVector(v), 0, 0, 0, 0);
    EXPECT_EQ(sheet.FindColor(v), nullptr);
    EXPECT_EQ(sheet.GetMatrix(m), nullptr);
    EXPECT_EQ(sheet.GetTexEnv(Property("_T")), nullptr);
    // The reads above must not have created the property.
    EXPECT_FALSE(sheet.HasProperty(f));

    sheet.SetFloat(f, 2.5f);
    sheet.SetFloat(f, 3.5f);
    EXPECT_EQ(sheet.GetFloat(f), 3.5f);
    sheet.SetVector(v, 1, 2, 3, 4);
    ExpectVector(sheet.GetVector(v), 1, 2, 3, 4);
    const float four[4] = {5, 6, 7, 8};
    sheet.SetVector(v, four);
    // SetVector and FindColor work on the same stored value: a vector and a colour of one name are
    // one property.
    ExpectVector(*sheet.FindColor(v), 5, 6, 7, 8);

    // An index from a script: only 0 to 3 writes.
    const FastPropertyName indexed = Property("_Indexed");
    // The vector does not exist yet. Writing one component creates it with the other three at
    // zero, and the next write, to x, keeps the 9 in z.
    sheet.SetVectorIndexed(indexed, 2, 9.0f);
    ExpectVector(sheet.GetVector(indexed), 0, 0, 9, 0);
    sheet.SetVectorIndexed(indexed, 0, 1.0f);
    ExpectVector(sheet.GetVector(indexed), 1, 0, 9, 0);
    for (int bad : {-1, 4, 1000})
        sheet.SetVectorIndexed(Property("_IndexedBad"), bad, 1.0f);
    // A refused index does not even create the property, so a later lookup can still fall through
    // to another sheet.
    EXPECT_FALSE(sheet.HasProperty(Property("_IndexedBad")));

    const Matrix4x4f first = Counting(0.0f);
    sheet.SetMatrix(m, first);
    const MatrixPropertys& rows = GetMatrixProperty(m);
    // Storing a matrix also stores its four rows as vectors under the row names. Here row 2 must
    // read (2, 6, 10, 14).
    for (int k = 0; k < 4; ++k)
        ExpectVector(sheet.GetVector(rows.rows[k]), first[k], first[4 + k], first[8 + k],
                     first[12 + k]);
    // These values run from 100 to 115 and share none with the first matrix, so a row left over
    // from the first write would be noticed. Rewriting a matrix has to refresh its rows too.
    const Matrix4x4f second = Counting(100.0f);
    sheet.SetMatrix(m, second);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((*sheet.GetMatrix(m))[i], second[i]);
    for (int k = 0; k < 4; ++k)
        ExpectVector(sheet.GetVector(rows.rows[k]), second[k], second[4 + k], second[8 + k],
                     second[12 + k]);

    const FastPropertyName t = Property("_T");
    // Setting the offset creates the stage when the name has none.
    sheet.SetTextureOffset(t, 0.5f, 0.25f);
    ASSERT_NE(sheet.GetTexEnv(t), nullptr);
    EXPECT_EQ(sheet.GetTexEnv(t)->GetOffset()[1], 0.25f);
    sheet.SetTextureScaleAndOffsetIndexed(t, 0, 3.0f);
    // An index out of range is ignored. The 5 must not reach the y scale, which stays at its
    // default of 1.
    sheet.SetTextureScaleAndOffsetIndexed(t, 7, 5.0f);
    EXPECT_EQ(sheet.GetTexEnv(t)->GetScale()[0], 3.0f);
    EXPECT_EQ(sheet.GetTexEnv(t)->GetScale()[1], 1.0f);
    // One check for each kind of storage: float, vector, matrix and texture stage.
    for (FastPropertyName name : {f, v, m, t})
        EXPECT_TRUE(sheet.HasProperty(name));
}

TEST(PropertySheetTest, CommonSlotsStartAtOneZeroZeroZeroAndKeepValues) {
    PropertySheet sheet;
    const FastPropertyName ambient = kCommonColorProps[kShaderVecSceneAmbient];
    sheet.SetVector(ambient, 0.2f, 0.3f, 0.4f, 0.5f);
    // The value was written before the slot was added. Adding the slot has to carry it over
    // instead of resetting it to (1, 0, 0, 0).
    sheet.AddCommonColor(kShaderVecSceneAmbient);
    ExpectVector(sheet.GetVector(ambient), 0.2f, 0.3f, 0.4f, 0.5f);
    sheet.AddCommonColor(kShaderVecAddFog);
    ExpectVector(sheet.GetVector(kCommonColorProps[kShaderVecAddFog]), 1, 0, 0, 0);

    // Adding a common matrix adds its four row vectors as well. Object2World is the first matrix,
    // so its rows are vector slots 0 to 3.
    sheet.AddCommonMatrix(kShaderMatObject2World);
    const Matrix4x4f* matrix = sheet.GetMatrix(kCommonMatrixProps[kShaderMatObject2World]);
    ASSERT_NE(matrix, nullptr);
    EXPECT_TRUE(matrix->IsIdentity());
    // The rows start as (1, 0, 0, 0), not as the rows of the identity.
    for (int k = 0; k < 4; ++k)
        ExpectVector(sheet.GetVector(kCommonColorProps[k]), 1, 0, 0, 0);

    const Matrix4x4f value = Counting(10.0f);
    // From here on matrix and rows agree: row 2 of Counting(10) is (12, 16, 20, 24), replacing the
    // starting (1, 0, 0, 0).
    sheet.SetCommonMatrix(kShaderMatObject2World, value);
    for (int k = 0; k < 4; ++k)
        ExpectVector(sheet.GetVector(kCommonColorProps[k]), value[k], value[4 + k],
                     value[8 + k], value[12 + k]);
    // Element 13 of Counting(10) is 10 + 13.
    EXPECT_EQ((*sheet.GetMatrix(kCommonMatrixProps[kShaderMatObject2World]))[13], 23.0f);
}

// Without a slot added beforehand, the write still has to store both the matrix and its rows under
// their names.
TEST(PropertySheetTest, CommonMatrixWrittenOnASheetThatNeverAddedIt) {
    PropertySheet sheet;
    const Matrix4x4f value = Counting(1.0f);
    sheet.SetCommonMatrix(kShaderMatSpotlightProjectionB0, value);
    const Matrix4x4f* stored =
        sheet.GetMatrix(kCommonMatrixProps[kShaderMatSpotlightProjectionB0]);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ((*stored)[5], 6.0f);
    // Row 1 of the last common matrix: elements 1, 5, 9 and 13 of Counting(1), which are 2, 6, 10
    // and 14.
    ExpectVector(sheet.GetVector(kCommonColorProps[kShaderVecSpotlightProjectionB00 + 1]),
                 value[1], value[5], value[9], value[13]);
}

TEST(PropertySheetTest, CopiesAndAssignmentsOwnTheirStagesAndSlots) {
    PropertySheet source;
    source.SetFloat(Property("_F"), 1.0f);
    source.SetTextureScale(Property("_MainTex"), 2.0f, 2.0f);
    source.AddCommonMatrix(kShaderMatWorld2Object);
    source.AddCommonColor(kShaderVecMultiAmbient);

    PropertySheet copy(source);
    EXPECT_EQ(copy.GetFloat(Property("_F")), 1.0f);
    TexEnv* copied = copy.GetTexEnv(Property("_MainTex"));
    ASSERT_NE(copied, nullptr);
    // A copy gets a stage object of its own with the same contents. A shared one would let either
    // sheet change or free what the other uses.
    EXPECT_NE(copied, source.GetTexEnv(Property("_MainTex")));
    EXPECT_EQ(copied->GetScale()[0], 2.0f);

    // If the copy's common slots still referred to storage in the source, this write would land
    // there. The source must keep its identity matrix and its starting rows.
    copy.SetCommonMatrix(kShaderMatWorld2Object, Counting(0.0f));
    EXPECT_TRUE(source.GetMatrix(kCommonMatrixProps[kShaderMatWorld2Object])->IsIdentity());
    ExpectVector(source.GetVector(kCommonColorProps[kShaderVecWorld2Object0 + 2]), 1, 0, 0, 0);
    ExpectVector(copy.GetVector(kCommonColorProps[kShaderVecWorld2Object0 + 2]), 2, 6, 10, 14);

    PropertySheet assigned;
    // Gives the target a stage before the assignment, which has to drop it, since the source has
    // no stage of that name.
    assigned.SetTextureScale(Property("_Other"), 3.0f, 3.0f);
    assigned = copy;
    // Self-assignment must not drop the stages before they are copied. The checks on "_MainTex"
    // below come after it for that reason.
    assigned = assigned;
    EXPECT_EQ(assigned.GetTexEnv(Property("_Other")), nullptr);
    ASSERT_NE(assigned.GetTexEnv(Property("_MainTex")), nullptr);
    EXPECT_NE(assigned.GetTexEnv(Property("_MainTex")), copied);
    assigned.SetCommonMatrix(kShaderMatWorld2Object, Counting(50.0f));
    EXPECT_EQ((*copy.GetMatrix(kCommonMatrixProps[kShaderMatWorld2Object]))[0], 0.0f);
    EXPECT_EQ((*assigned.GetMatrix(kCommonMatrixProps[kShaderMatWorld2Object]))[0], 50.0f);
}

TEST(PropertySheetTest, AddSheetWithAndWithoutOverwrite) {
    const FastPropertyName f = Property("_F"), v = Property("_V"), m = Property("_M"),
                           t = Property("_T"), onlyOther = Property("_OnlyOther");
    PropertySheet other;
    other.SetFloat(f, 2.0f);
    other.SetFloat(onlyOther, 7.0f);
    other.SetVector(v, 2, 2, 2, 2);
    other.SetMatrix(m, Counting(2.0f));
    other.SetTextureScale(t, 2.0f, 2.0f);

    PropertySheet kept;
    kept.SetFloat(f, 1.0f);
    kept.SetVector(v, 1, 1, 1, 1);
    kept.SetTextureScale(t, 1.5f, 1.5f);
    // Held so that the merge can be checked for leaving the very same stage object in place, not
    // just an equal one.
    TexEnv* keptStage = kept.GetTexEnv(t);
    // Without overwrite, names already present keep their values and missing ones are added: f
    // stays 1, while onlyOther becomes 7 and the matrix arrives.
    kept.AddSheet(other, false);
    EXPECT_EQ(kept.GetFloat(f), 1.0f);
    EXPECT_EQ(kept.GetFloat(onlyOther), 7.0f);
    ExpectVector(kept.GetVector(v), 1, 1, 1, 1);
    EXPECT_EQ((*kept.GetMatrix(m))[0], 2.0f);
    EXPECT_EQ(kept.GetTexEnv(t), keptStage);
    EXPECT_EQ(keptStage->GetScale()[0], 1.5f);

    PropertySheet replaced;
    replaced.SetFloat(f, 1.0f);
    replaced.SetTextureScale(t, 1.5f, 1.5f);
    replaced.AddSheet(other, true);
    EXPECT_EQ(replaced.GetFloat(f), 2.0f);
    ExpectVector(replaced.GetVector(v), 2, 2, 2, 2);
    ASSERT_NE(replaced.GetTexEnv(t), nullptr);
    // The overwriting merge replaces the contents but does not take over the other sheet's stage
    // object.
    EXPECT_NE(replaced.GetTexEnv(t), other.GetTexEnv(t));
    EXPECT_EQ(replaced.GetTexEnv(t)->GetScale()[0], 2.0f);

    // Onto itself: nothing changes, its stages stay usable.
    TexEnv* own = replaced.GetTexEnv(t);
    // With overwrite the source stage is also the one to be replaced, so freeing it before reading
    // it would leave a dangling pointer. The unchanged address and scale rule that out.
    replaced.AddSheet(replaced, true);
    replaced.AddSheet(replaced, false);
    EXPECT_EQ(replaced.GetTexEnv(t), own);
    EXPECT_EQ(own->GetScale()[0], 2.0f);
    EXPECT_EQ(replaced.GetFloat(f), 2.0f);
}

// The result holds the names of the first sheet. A name missing from the second sheet is blended
// towards zero, and a name found only in the second is left out.
TEST(PropertySheetTest, LerpBlendsFloatsAndVectorsOfTheFirstSheet) {
    PropertySheet a, b, result;
    a.SetFloat(Property("_X"), 0.0f);
    b.SetFloat(Property("_X"), 4.0f);
    a.SetFloat(Property("_OnlyA"), 8.0f);
    a.SetVector(Property("_C"), 0, 4, 8, 12);
    b.SetVector(Property("_C"), 4, 4, 0, 0);
    a.SetVector(Property("_CA"), 4, 4, 4, 4);
    b.SetFloat(Property("_OnlyB"), 1.0f);
    result.LerpProperties(a, b, 0.25f);
    EXPECT_FLOAT_EQ(result.GetFloat(Property("_X")), 1.0f);
    // The second sheet has no such float, so 8 is blended with 0: 8 x 0.75 = 6.
    EXPECT_FLOAT_EQ(result.GetFloat(Property("_OnlyA")), 6.0f);
    EXPECT_FALSE(result.HasProperty(Property("_OnlyB")));
    // Each component is blended by itself at 0.25: 0 to 4 gives 1, 4 stays, 8 to 0 gives 6 and 12
    // to 0 gives 9.
    ExpectVector(result.GetVector(Property("_C")), 1, 4, 6, 9);
    ExpectVector(result.GetVector(Property("_CA")), 3, 3, 3, 3);
}

TEST(PropertySheetTest, GlobalSlotsTakeOnlyIndicesZeroAndOne) {
    shadertest::GlobalSheetsGuard guard;
    PropertySheet sheet;
    SetGlobalProperties(2, &sheet);
    SetGlobalProperties(-1, &sheet);
    EXPECT_EQ(GetGlobalProperties(2), nullptr);
    EXPECT_EQ(GetGlobalProperties(-1), nullptr);
    // The refused writes must not have landed in a valid slot either.
    EXPECT_EQ(GetGlobalProperties(kGlobalSheet), nullptr);
    SetGlobalProperties(kLightSheet, &sheet);
    EXPECT_EQ(GetGlobalProperties(kLightSheet), &sheet);
}

// A shader with a drawing sheet of its own and both global sheets filled in, all three empty at
// the start. Members are destroyed in reverse order, so the shader goes before the sheets it
// points to, and the guard goes last.
class ResolutionTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGlobalProperties(kGlobalSheet, &m_Scene);
        SetGlobalProperties(kLightSheet, &m_Light);
        m_Shader.SetPropertySheet(&m_Material);
        m_Shader.SetName("X");
    }
    shadertest::GlobalSheetsGuard m_Guard;
    PropertySheet m_Scene, m_Light, m_Material;
    IntShader m_Shader;
};

TEST_F(ResolutionTest, DrawingSheetThenLightThenSceneThenDefault) {
    const FastPropertyName f = Property("_ResolvedF"), v = Property("_ResolvedV"),
                           m = Property("_ResolvedM");
    EXPECT_EQ(m_Shader.GetFloat(f), 0.0f);
    ExpectVector(m_Shader.GetVector(v), 0, 0, 0, 0);
    EXPECT_TRUE(m_Shader.GetMatrix(m).IsIdentity());
    // GetMatrix gives the identity for a missing matrix, so FindMatrix is what tells a missing one
    // from a stored identity.
    EXPECT_EQ(m_Shader.FindMatrix(m), nullptr);

    // The sheets are filled from the lowest priority to the highest, each with a different number.
    // Every step must change the result, which shows that the newly filled sheet wins over those
    // already holding the name.
    m_Scene.SetFloat(f, 3.0f);
    m_Scene.SetVector(v, 3, 3, 3, 3);
    m_Scene.SetMatrix(m, Counting(3.0f));
    EXPECT_EQ(m_Shader.GetFloat(f), 3.0f);
    m_Light.SetFloat(f, 2.0f);
    m_Light.SetVector(v, 2, 2, 2, 2);
    m_Light.SetMatrix(m, Counting(2.0f));
    EXPECT_EQ(m_Shader.GetFloat(f), 2.0f);
    ExpectVector(m_Shader.GetVector(v), 2, 2, 2, 2);
    EXPECT_EQ(m_Shader.GetMatrix(m)[0], 2.0f);
    m_Material.SetFloat(f, 1.0f);
    m_Material.SetVector(v, 1, 1, 1, 1);
    m_Material.SetMatrix(m, Counting(1.0f));
    EXPECT_EQ(m_Shader.GetFloat(f), 1.0f);
    ExpectVector(m_Shader.GetVector(v), 1, 1, 1, 1);
    EXPECT_EQ(m_Shader.GetMatrix(m)[0], 1.0f);

    // Empty slots are skipped.
    SetGlobalProperties(kLightSheet, nullptr);
    m_Shader.SetPropertySheet(nullptr);
    EXPECT_EQ(m_Shader.GetFloat(f), 3.0f);
}

TEST_F(ResolutionTest, TextureStagesAndGlobalTextures) {
    const FastPropertyName main = Property("_ResolvedTex"), white = Property("white");
    // A name found nowhere resolves to the shared empty stage, not to null.
    EXPECT_EQ(m_Shader.GetTexEnv(main), GetEmptyTexEnv());
    TextureDimension dimension;
    TexGenMode texGen;
    m_Shader.GetTexEnvInfo(main, dimension, texGen);
    EXPECT_EQ(dimension, kTexDimUnknown);
    EXPECT_EQ(texGen, kTexGenUnknown);

    // The second number, 42, is the one that the global lookup returns. An unknown or unset name
    // gives 0.
    m_Scene.GetOrCreateTexEnvProperty(white).texEnv->SetTextureInfo(0, 42, kTexDim2D);
    EXPECT_EQ(FindGlobalTexture(white), 42);
    EXPECT_EQ(FindGlobalTexture(Property("_NoGlobalOfThisName")), 0);
    EXPECT_EQ(FindGlobalTexture(FastPropertyName()), 0);

    // A material stage without a texture shows the global texture it names.
    TexEnv* material = m_Material.GetOrCreateTexEnvProperty(main).texEnv;
    material->SetGlobalTextureName(white);
    material->SetTexGen(kTexGenSphereMap);
    // The material's stage has no texture yet, so the lookup goes on to the scene stage it names.
    EXPECT_EQ(m_Shader.GetTexEnv(main), m_Scene.GetTexEnv(white));
    // Unlike GetTexEnv, this reports the texture generation of the material's own stage, even
    // while the texture comes from the global one.
    m_Shader.GetTexEnvInfo(main, dimension, texGen);
    EXPECT_EQ(texGen, kTexGenSphereMap);
    // The global texture is taken when the stage is given no texture of its own.
    material->SetTextureInfo(0, 0, kTexDim2D);
    // Zeros count as no texture, so the stage binds the 42 stored under "white".
    EXPECT_EQ(material->GetBoundTextureID(), 42);

    // With a texture of its own the stage is used.
    material->SetTextureInfo(77, 77, kTexDim2D);
    EXPECT_EQ(m_Shader.GetTexEnv(main), material);

    // Names no drawing-sheet stage has come from the light sheet, then the scene sheet.
    const FastPropertyName globalOnly = Property("_ResolvedGlobalTex");
    TexEnv* scene = m_Scene.GetOrCreateTexEnvProperty(globalOnly).texEnv;
    EXPECT_EQ(m_Shader.GetTexEnv(globalOnly), scene);
    // The light stage is added after the name was already resolved to the scene stage, and the
    // next lookup must find it.
    TexEnv* light = m_Light.GetOrCreateTexEnvProperty(globalOnly).texEnv;
    EXPECT_EQ(m_Shader.GetTexEnv(globalOnly), light);

    // The binding lookups below take no shader argument and go through currentShader, so it has to
    // be set first.
    currentShader = &m_Shader;
    TextureBinding binding;
    binding.m_TextureName = main;
    binding.m_MatrixName = Property("_Rot");
    EXPECT_EQ(GetTexEnvForBinding(binding), material);
    // The binding's matrix is not stored in the stage it found.
    EXPECT_FALSE(material->GetMatrixName().IsValid());
    // The light stage exists but has no texture, which reads as "none". The empty stage at the
    // start of the test read as "unknown".
    GetTexEnvInfoFromName(globalOnly, dimension, texGen);
    EXPECT_EQ(dimension, kTexDimNone);
}

TEST(IntShaderTest, StartsWithItsDefaultSheetAndClearsCurrentShader) {
    shadertest::GlobalSheetsGuard guard;
    // Made on the heap so that it can be destroyed in the middle of the test, while currentShader
    // still points to it.
    IntShader* shader = new IntShader;
    EXPECT_NE(shader->GetDefaultProperties(), nullptr);
    EXPECT_NE(shader->GetStaticProperties(), shader->GetDefaultProperties());
    EXPECT_EQ(shader->GetPropertySheet(), shader->GetDefaultProperties());
    currentShader = shader;
    delete shader;
    EXPECT_EQ(currentShader, nullptr);
    IntShader other;
    currentShader = &other;
    {
        // Destroying a shader that is not the current one must leave currentShader alone.
        IntShader unrelated;
    }
    EXPECT_EQ(currentShader, &other);
}

// Both sheets declare "_Tint" and "_X" with different types. The first declaration wins in type
// and default value, and new names are appended in order.
TEST(PropertyInfoSheetTest, MergeKeepsTheFirstDeclaration) {
    testsupport::LogCapture log;
    PropertyInfoSheet mine, other;
    mine.AddColorProperty(Property("_Tint"), "Tint", Vector4f(1, 0, 0, 1));
    mine.AddRangeProperty(Property("_X"), "X", 0.5f, 0.0f, 1.0f);
    other.AddVectorProperty(Property("_Tint"), "Tint vector", Vector4f(0, 1, 0, 1));
    other.AddFloatProperty(Property("_X"), "X float", 3.0f);
    other.AddFloatProperty(Property("_New"), "New", 4.0f);
    mine.MergeProperties(&other);
    mine.MergeProperties(nullptr);
    // Just one message is expected: a colour against a vector is accepted in silence, while a
    // range against a float is reported. Merging null adds nothing to the log.
    EXPECT_EQ(log.All(), "Global type mismatch on _X\n");

    // Fatal, because the next lines index the list up to element 2.
    ASSERT_EQ(mine.GetProperties().size(), 3u);
    EXPECT_EQ(mine.GetProperties()[0]->type, PropertyInfo::kColor);
    EXPECT_EQ(mine.GetProperties()[1]->type, PropertyInfo::kRange);
    EXPECT_EQ(mine.GetProperties()[2]->description, "New");
    // The caller owns the sheet that is made and deletes it below. Its values come from the
    // surviving defaults, so "_X" is 0.5 and not 3.
    PropertySheet* sheet = mine.MakeSheet();
    ExpectVector(sheet->GetVector(Property("_Tint")), 1, 0, 0, 1);
    EXPECT_EQ(sheet->GetFloat(Property("_X")), 0.5f);
    EXPECT_EQ(sheet->GetFloat(Property("_New")), 4.0f);
    delete sheet;
}

TEST(PropertyInfoSheetTest, EachMadeSheetHasStagesOfItsOwn) {
    PropertyInfoSheet declared;
    TexEnvProperty* texture = new TexEnvProperty;
    texture->declaredDimension = kTexDimCUBE;
    texture->texGen = kTexGenCubeReflect;
    texture->globalTextureName = Property("white");
    declared.AddTexEnvProperty(Property("_Cube"), "Cube", texture);
    // Copied and then assigned over, so that the sheet made from it below has been through both
    // ways of copying.
    PropertyInfoSheet copy(declared);
    copy = declared;

    // Two sheets from one declaration and one from its copy. All three need separate stages, since
    // a change to one must not show in another.
    PropertySheet* a = declared.MakeSheet();
    PropertySheet* again = declared.MakeSheet();
    PropertySheet* b = copy.MakeSheet();
    TexEnv* stageA = a->GetTexEnv(Property("_Cube"));
    TexEnv* stageAgain = again->GetTexEnv(Property("_Cube"));
    TexEnv* stageB = b->GetTexEnv(Property("_Cube"));
    ASSERT_NE(stageA, nullptr);
    ASSERT_NE(stageAgain, nullptr);
    ASSERT_NE(stageB, nullptr);
    EXPECT_NE(stageA, stageAgain);
    EXPECT_NE(stageA, stageB);
    EXPECT_EQ(stageA->GetDeclaredDimension(), kTexDimCUBE);
    EXPECT_EQ(stageB->GetTexGen(), kTexGenCubeReflect);
    EXPECT_EQ(stageB->GetGlobalTextureName(), Property("white"));
    EXPECT_TRUE(stageA->IsIdentityMatrix());
    // No texel size and no common slots.
    EXPECT_FALSE(a->HasProperty(Property("_Cube_TexelSize")));
    // The made sheet has no vectors at all, so drawing values such as the common matrix rows are
    // not set up here.
    EXPECT_EQ(a->GetVectors().size(), 0u);
    // A stage of one sheet changed leaves the other sheet's alone.
    stageA->SetTextureScale(2.0f, 2.0f);
    EXPECT_EQ(stageAgain->GetScale()[0], 1.0f);
    // Each sheet is deleted by itself, which works because no stage belongs to two of them.
    delete a;
    delete again;
    delete b;
}

} // namespace
