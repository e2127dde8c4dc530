// Texture combiner sets as TEV stages, and the per-draw texture coordinate set-up.
#include "GfxDeviceFixture.h"
#include "ShaderTestSupport.h"

#include "gfx/TextureCombinersWii.h"
#include "shaders/ChannelAssigns.h"
#include "shaders/IntShader.h"

#include <vector>

namespace {

using namespace Tintora;
// Turns texture bindings into TEV stages and checks their inputs, operations and constant
// registers, then checks what the per-draw set-up loads for texture coordinates. The first tests
// pack combiner words into bindings, create a set and read its stages; a set that cannot be
// expressed comes back null. The later ones fill the device's texture units through
// SetTextureTransform, which only records, and then call UpdateTevSetup and read back the GX
// state. Recorded calls are cleared just before the step under test, so that counts cover that
// step alone.
typedef TextureCombinersWii::GxTevStage Stage;

// Stores both words as given; the two Combine forms below decide how the alpha word is made.
TextureBinding Binding(UInt32 color, UInt32 alpha) {
    TextureBinding binding;
    binding.m_TextureName = Property("_MainTex");
    binding.m_CombColor = color;
    binding.m_CombAlpha = alpha;
    return binding;
}

// As the language writes "combine c" (both words equal) and "combine c1, c2".
TextureBinding Combine(UInt32 color) { return Binding(color, color); }
// Sets the alpha bit in both source bytes of the alpha word: 0x01000101 becomes 0x01040105,
// previous alpha and texture alpha.
TextureBinding Combine(UInt32 color, UInt32 alpha) { return Binding(color, alpha | 0x00040004); }

// Owns a set for the length of a scope. The bindings are moved into the member before Create is
// given their address, and they outlive the set, because the destructor body runs before the
// members are destroyed.
struct SetHolder {
    explicit SetHolder(std::vector<TextureBinding> b) : bindings(std::move(b)) {
        set = TextureCombinersWii::Create(int(bindings.size()), bindings.data(), false);
    }
    ~SetHolder() { TextureCombinersWii::Destroy(set); }
    std::vector<TextureBinding> bindings;
    TextureCombinersWii* set;
};

// The four values are the TEV inputs a, b, c and d. A stage computes d plus or minus ((1 - c) * a
// + c * b), adds the bias and then scales, which is how the expected inputs below are to be read.
void ExpectIn(const int in[4], int a, int b, int c, int d, const char* what) {
    EXPECT_EQ(in[0], a) << what;
    EXPECT_EQ(in[1], b) << what;
    EXPECT_EQ(in[2], c) << what;
    EXPECT_EQ(in[3], d) << what;
}

// Also the base of TevSetupTest, so both groups run with empty global sheets and no current
// shader.
class CombinerTest : public gfxtest::GfxDeviceTest {
protected:
    shadertest::GlobalSheetsGuard m_Guard;
};

TEST_F(CombinerTest, NoBindingsPassThePrimaryColour) {
    TextureCombinersWii* set = TextureCombinersWii::Create(0, nullptr, false);
    ASSERT_NE(set, nullptr);
    // Even an empty set needs one stage. With a, b and c zero, d passes the vertex colour through.
    EXPECT_EQ(set->stageCount, 1);
    const Stage& stage = set->stages[0];
    ExpectIn(stage.colorIn, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, "colour");
    ExpectIn(stage.alphaIn, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA, "alpha");
    EXPECT_EQ(stage.colorOp, GX_TEV_ADD);
    EXPECT_EQ(stage.colorScale, GX_CS_SCALE_1);
    EXPECT_EQ(stage.colorOut, GX_TEVPREV);
    EXPECT_FALSE(stage.usesTexture);
    TextureCombinersWii::Destroy(set);

    TextureCombinersHandle handle = Device().CreateSetTextures(0, nullptr, false, false);
    EXPECT_TRUE(handle.IsValid());
    // The handle is taken by reference and made invalid as the set is deleted.
    Device().DeleteSetTextures(handle);
    EXPECT_FALSE(handle.IsValid());
}

// From the top byte down, a word holds the scale, the first source, the operation and the second
// source. 0x01010103 is scale 1, texture, multiply, primary. Adding 8 to a source reads it as one
// minus the source, adding 4 reads its alpha.
TEST_F(CombinerTest, InputsOfEachCombinerOnTheFirstStage) {
    struct Case {
        const char* what;
        UInt32 color, alpha;
        int colorIn[4];
        int alphaIn[4];
        int colorOp, colorBias, colorScale;
    };
    const int Z = GX_CC_ZERO, AZ = GX_CA_ZERO;
    // A product goes through b and c. An inverted factor goes into c with the other in a: primary,
    // 0, texture gives (1 - texture) * primary. A sum puts one into b, so c + d remains; a
    // subtraction swaps c and d, because TEV subtracts the product from d. Alpha has no input for
    // one, so "One - texture" takes the constant input instead.
    const Case cases[] = {
        {"texture", 0x01010000, 0x01050004, {GX_CC_TEXC, Z, Z, Z}, {AZ, AZ, AZ, GX_CA_TEXA},
         GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1},
        {"texture * primary", 0x01010103, 0x01010103, {Z, GX_CC_TEXC, GX_CC_RASC, Z},
         {AZ, GX_CA_TEXA, GX_CA_RASA, AZ}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1},
        {"One - texture * primary", 0x01090103, 0x01050004, {GX_CC_RASC, Z, GX_CC_TEXC, Z},
         {AZ, AZ, AZ, GX_CA_TEXA}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1},
        {"texture * One - primary", 0x0101010B, 0x01050004, {GX_CC_TEXC, Z, GX_CC_RASC, Z},
         {AZ, AZ, AZ, GX_CA_TEXA}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1},
        {"previous (primary here) Double", 0x02000000, 0x01040004, {GX_CC_RASC, Z, Z, Z},
         {AZ, AZ, AZ, GX_CA_RASA}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2},
        {"texture + primary Quad", 0x04010203, 0x01050004, {Z, GX_CC_ONE, GX_CC_TEXC, GX_CC_RASC},
         {AZ, AZ, AZ, GX_CA_TEXA}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_4},
        {"texture + - primary", 0x01010303, 0x01050004, {Z, GX_CC_ONE, GX_CC_TEXC, GX_CC_RASC},
         {AZ, AZ, AZ, GX_CA_TEXA}, GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_1},
        {"texture - primary", 0x01010403, 0x01050004, {Z, GX_CC_ONE, GX_CC_RASC, GX_CC_TEXC},
         {AZ, AZ, AZ, GX_CA_TEXA}, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1},
        {"texture Lerp(texture) primary", 0x01018103, 0x01050004,
         {GX_CC_RASC, GX_CC_TEXC, GX_CC_TEXA, Z}, {AZ, AZ, AZ, GX_CA_TEXA}, GX_TEV_ADD,
         GX_TB_ZERO, GX_CS_SCALE_1},
        {"texture alpha Lerp primary", 0x01010503, 0x01050004,
         {GX_CC_RASC, GX_CC_TEXC, GX_CC_TEXA, Z}, {AZ, AZ, AZ, GX_CA_TEXA}, GX_TEV_ADD,
         GX_TB_ZERO, GX_CS_SCALE_1},
        {"texture * primary + previous", 0x0101A300, 0x01050004,
         {Z, GX_CC_TEXC, GX_CC_RASA, GX_CC_RASC}, {AZ, AZ, AZ, GX_CA_TEXA}, GX_TEV_ADD,
         GX_TB_ZERO, GX_CS_SCALE_1},
        {"texture * primary - previous", 0x0101C300, 0x01050004,
         {Z, GX_CC_TEXC, GX_CC_RASA, GX_CC_RASC}, {AZ, AZ, AZ, GX_CA_TEXA}, GX_TEV_ADD,
         GX_TB_SUBHALF, GX_CS_SCALE_1},
        {"alpha: One - texture", 0x01010000, 0x010D0004, {GX_CC_TEXC, Z, Z, Z},
         {GX_CA_KONST, AZ, GX_CA_TEXA, AZ}, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1},
        {"op byte 8 keeps the initial inputs", 0x01010800, 0x01050004,
         {GX_CC_ONE, GX_CC_ONE, GX_CC_ONE, GX_CC_ONE}, {AZ, AZ, AZ, GX_CA_TEXA}, GX_TEV_ADD,
         GX_TB_ZERO, GX_CS_SCALE_1},
    };
    for (const Case& c : cases) {
        // With a single binding there is no earlier stage, so source 0, the previous result, reads
        // the primary colour.
        SetHolder holder({Binding(c.color, c.alpha)});
        ASSERT_NE(holder.set, nullptr) << c.what;
        const Stage& stage = holder.set->stages[0];
        ExpectIn(stage.colorIn, c.colorIn[0], c.colorIn[1], c.colorIn[2], c.colorIn[3], c.what);
        ExpectIn(stage.alphaIn, c.alphaIn[0], c.alphaIn[1], c.alphaIn[2], c.alphaIn[3], c.what);
        EXPECT_EQ(stage.colorOp, c.colorOp) << c.what;
        EXPECT_EQ(stage.colorBias, c.colorBias) << c.what;
        EXPECT_EQ(stage.colorScale, c.colorScale) << c.what;
        // True even where the words name no texture, as in the "previous" case; it is the binding
        // that counts.
        EXPECT_TRUE(stage.usesTexture) << c.what;
        // None of these cases reads the binding's constant colour. The inverted alpha uses the
        // constant input but still takes no TEV register.
        EXPECT_EQ(stage.constantRegister, -1) << c.what;
    }
}

TEST_F(CombinerTest, LaterStagesReadThePreviousStage) {
    // Source 0 in the second binding now has a stage before it, so it reads CPREV and APREV rather
    // than the primary colour.
    SetHolder holder({Combine(0x01010103), Combine(0x01000101, 0x01000101)});
    ASSERT_NE(holder.set, nullptr);
    EXPECT_EQ(holder.set->stageCount, 2);
    ExpectIn(holder.set->stages[0].colorIn, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO,
             "stage 0");
    ExpectIn(holder.set->stages[1].colorIn, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO,
             "stage 1");
    ExpectIn(holder.set->stages[1].alphaIn, GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO,
             "stage 1 alpha");
}

TEST_F(CombinerTest, ConstantsTakeTheThreeTevRegisters) {
    shadertest::GlobalSheetsGuard guard;
    // Constant times primary, in both the colour and the alpha word.
    TextureBinding first = Combine(0x01020103);
    first.m_ConstantColor.set(0.2f, 0.4f, 0.6f, 0.8f);
    // "constant alpha * primary": the register's alpha.
    TextureBinding second = Binding(0x01060103, 0x01050004);
    // "texture * constant + primary": the third source is read as an alpha.
    TextureBinding third = Binding(0x0101A203, 0x01020004);
    // Alpha "One - texture" reads the constant input as one, which takes no register.
    TextureBinding oneMinus = Binding(0x01010000, 0x010D0004);
    // The binding without a constant sits between the others, to show that registers are numbered
    // by use and not by stage: stages 0, 2 and 3 get registers 1, 2 and 3.
    SetHolder holder({first, oneMinus, second, third});
    ASSERT_NE(holder.set, nullptr);
    const Stage* s = holder.set->stages;
    // Register 1 is GX_TEVREG0, read by the inputs C0 and A0; 0 would be the previous-result
    // register.
    EXPECT_EQ(s[0].constantRegister, 1);
    ExpectIn(s[0].colorIn, GX_CC_ZERO, GX_CC_C0, GX_CC_RASC, GX_CC_ZERO, "first");
    ExpectIn(s[0].alphaIn, GX_CA_ZERO, GX_CA_A0, GX_CA_RASA, GX_CA_ZERO, "first alpha");
    EXPECT_EQ(s[1].constantRegister, -1);
    EXPECT_EQ(s[2].constantRegister, 2);
    ExpectIn(s[2].colorIn, GX_CC_ZERO, GX_CC_A1, GX_CC_RASC, GX_CC_ZERO, "second");
    EXPECT_EQ(s[3].constantRegister, 3);
    ExpectIn(s[3].colorIn, GX_CC_ZERO, GX_CC_TEXC, GX_CC_A2, GX_CC_RASC, "third");
    // The alpha word reads the same register as the colour word, so a binding takes at most one.
    ExpectIn(s[3].alphaIn, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A2, "third alpha");

    ClearCalls();
    for (int i = 0; i < holder.set->stageCount; ++i)
        s[i].apply(GXTevStageID(i));
    const std::vector<std::string> colors = CallsOf("GXSetTevColor");
    // Four stages are applied but only three send a colour. ASSERT guards the indexing below.
    ASSERT_EQ(colors.size(), 3u);
    // Each component is multiplied by 255: 0.2, 0.4, 0.6 and 0.8 give 51, 102, 153 and 204.
    EXPECT_EQ(colors[0], "GXSetTevColor(1, (51, 102, 153, 204))");
    // Only the register number is compared here, as the test sets no colour for these bindings.
    EXPECT_EQ(colors[1].substr(0, 16), "GXSetTevColor(2,");
    EXPECT_EQ(colors[2].substr(0, 16), "GXSetTevColor(3,");
    const std::vector<std::string> selections = CallsOf("GXSetTevKAlphaSel");
    ASSERT_EQ(selections.size(), 1u);
    // Stage 1 selects the fixed constant one, so its alpha is 1 - texture without a register being
    // loaded.
    EXPECT_EQ(selections[0], "GXSetTevKAlphaSel(1, 0)");
    EXPECT_EQ(Gx().tev[1].alphaIn[0], GX_CA_KONST);
    EXPECT_EQ(Gx().tev[1].kaSel, GX_TEV_KASEL_1);
    EXPECT_EQ(Gx().tevReg[GX_TEVREG0].r, 51);
}

TEST_F(CombinerTest, BindingsThatCannotBeExpressedMakeNoSet) {
    struct Case {
        const char* what;
        std::vector<TextureBinding> bindings;
    };
    // A stage can invert one factor, by putting it into c, but not both. Each constant binding
    // takes a register of its own, even when the words are the same, so a fourth finds none left.
    // More than eight bindings exceed the texture units.
    const std::vector<Case> cases = {
        {"Dot3", {Combine(0x01010603)}},
        {"Dot3RGBA", {Combine(0x01010703)}},
        {"three-source kind 3", {Combine(0x0101E303)}},
        {"both inverted multiply", {Combine(0x0109010B)}},
        {"inverted subtract", {Combine(0x01090403)}},
        {"inverted interpolation", {Combine(0x01098103)}},
        {"a fourth constant", {Combine(0x01020103), Combine(0x01020103), Combine(0x01020103),
                               Combine(0x01020103)}},
        {"nine bindings", std::vector<TextureBinding>(9, Combine(0x01010000))},
        {"seventeen bindings", std::vector<TextureBinding>(17, Combine(0x01010000))},
    };
    for (const Case& c : cases) {
        SetHolder holder(c.bindings);
        // The holder's destructor then passes this null to Destroy, which has to accept it.
        EXPECT_EQ(holder.set, nullptr) << c.what;
    }
    // Eight is the number of units.
    SetHolder eight(std::vector<TextureBinding>(8, Combine(0x01010000)));
    ASSERT_NE(eight.set, nullptr);
    EXPECT_EQ(eight.set->stageCount, 8);
    std::vector<TextureBinding> bindings(9, Combine(0x01010000));
    // Through the device the same failure shows as an invalid handle.
    EXPECT_FALSE(Device().CreateSetTextures(9, bindings.data(), true, false).IsValid());
}

TEST_F(CombinerTest, TextureTransformDerivesTheGenerationType) {
    Matrix4x4f affine = Matrix4x4f::identity;
    affine.Get(0, 3) = 0.5f;
    Device().SetTextureTransform(2, kTexDim2D, kTexGenDisabled, false, affine.GetPtr(), 7,
                                 nullptr);
    // A reference, so the checks after the second call read the values that call stored.
    const TextureUnitStateWii& unit = State().textures[2];
    // Type 1 is the two-row form, enough for a matrix whose last row is 0, 0, 0, 1.
    EXPECT_EQ(unit.texGenType, 1);
    EXPECT_EQ(unit.matrixLoadType, 1);
    EXPECT_FALSE(unit.identityMatrix);
    EXPECT_EQ(unit.matrix.Get(0, 3), 0.5f);
    EXPECT_EQ(unit.texDim, kTexDim2D);
    Matrix4x4f projective = Matrix4x4f::identity;
    // Any other last row needs the three-row form, type 0, so that GX can divide by the third
    // coordinate. The types come from the matrix itself: this call passes true for identity and
    // still gets 0.
    projective.Get(3, 2) = 1.0f;
    Device().SetTextureTransform(2, kTexDim2D, kTexGenObject, true, projective.GetPtr(), 7,
                                 nullptr);
    EXPECT_EQ(unit.texGenType, 0);
    EXPECT_EQ(unit.matrixLoadType, 0);
    EXPECT_EQ(unit.texGen, kTexGenObject);
    // Setting a transform only stores it; GX hears of it in UpdateTevSetup.
    EXPECT_TRUE(Calls().empty());
    // Unit numbers out of range, 16 here and -1 below, must be ignored; the check is just that the
    // calls return.
    Device().SetTextureTransform(16, kTexDim2D, kTexGenObject, true, projective.GetPtr(), 7,
                                 nullptr);
    Device().SetTextureTransform(-1, kTexDim2D, kTexGenObject, true, projective.GetPtr(), 7,
                                 nullptr);
}

// Fills texture units directly and compares the matrices that UpdateTevSetup loads.
class TevSetupTest : public CombinerTest {
protected:
    // Unit i shows a texture with this generation and matrix.
    void Unit(int i, TexGenMode texGen, const Matrix4x4f& m, bool identity) {
        // A texture ID is what makes a unit count as textured; a unit left without one gets a
        // stage with null coordinate and map.
        State().textures[i].texID = 100 + i;
        Device().SetTextureTransform(i, kTexDim2D, texGen, identity, m.GetPtr(), 0, nullptr);
    }
    // Compares the first count rows only, because a two-row load says nothing about the third.
    static void ExpectRows(const f32 rows[3][4], const Matrix4x4f& m, int count) {
        for (int r = 0; r < count; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(rows[r][c], m.Get(r, c), 1e-6) << r << "," << c;
    }
};

TEST_F(TevSetupTest, NoSetSendsThePassThroughStage) {
    // With no set and no unit in use, one stage passes the vertex colour and no coordinate is
    // generated.
    Device().UpdateTevSetup();
    EXPECT_EQ(Gx().numTevStages, 1);
    EXPECT_EQ(Gx().numTexGens, 0);
    EXPECT_EQ(Gx().tev[0].colorIn[3], GX_CC_RASC);
    EXPECT_EQ(Gx().tev[0].map, GX_TEXMAP_NULL);
}

TEST_F(TevSetupTest, PlainCoordinatesLoadOnlyAMatrixThatIsNotIdentity) {
    // Units 0 to 2 are in use, the untextured one among them, and each still gets a stage.
    State().textureUnitsInUse = 3;
    Matrix4x4f scale = Matrix4x4f::identity;
    scale.Get(0, 0) = 2.0f;
    Unit(0, kTexGenDisabled, Matrix4x4f::identity, true);
    // Unit 1 has no texture.
    Unit(2, kTexGenDisabled, scale, false);

    Tintora::ChannelAssigns channels;
    channels.Bind(kShaderChannelTexCoord0, VertexComponent(kVertexCompTexCoord0));
    // Component 2 past the first belongs to unit 2, which therefore reads the mesh's second
    // coordinate set.
    channels.Bind(kShaderChannelTexCoord1, VertexComponent(kVertexCompTexCoord0 + 2));
    // Fills texCoordSource, which the set-up below reads to choose GX_TG_TEX0 or GX_TG_TEX1.
    Device().UpdateVertexBindings(channels);
    EXPECT_EQ(State().textures[0].texCoordSource, 0);
    EXPECT_EQ(State().textures[2].texCoordSource, 1);
    ClearCalls();
    Device().UpdateTevSetup();

    // Both recorded forms of the load are added up. Only unit 2 has a matrix to load; unit 0 uses
    // GX_IDENTITY.
    EXPECT_EQ(CallsOf("GXLoadTexMtxImm[0]").size() + CallsOf("GXLoadTexMtxImm[1]").size(), 1u);
    EXPECT_EQ(Gx().tev[0].coord, GX_TEXCOORD0);
    EXPECT_EQ(Gx().tev[0].map, GX_TEXMAP0);
    EXPECT_EQ(Gx().tev[1].coord, GX_TEXCOORD_NULL);
    EXPECT_EQ(Gx().tev[1].map, GX_TEXMAP_NULL);
    // Coordinates are handed out in a row to textured units, so unit 2 gets the second one, while
    // its map keeps the unit's number.
    EXPECT_EQ(Gx().tev[2].coord, GX_TEXCOORD1);
    EXPECT_EQ(Gx().tev[2].map, GX_TEXMAP2);
    EXPECT_EQ(Gx().texGen[0].mtx, u32(GX_IDENTITY));
    EXPECT_EQ(Gx().texGen[0].src, GX_TG_TEX0);
    // A texture matrix takes three slots and is placed by unit, not by coordinate: unit 2 gives 2
    // * 3 = 6.
    EXPECT_EQ(Gx().texGen[1].mtx, u32(GX_TEXMTX0 + 6));
    EXPECT_EQ(Gx().texGen[1].src, GX_TG_TEX1);
    EXPECT_EQ(Gx().texGen[1].type, GX_TG_MTX2x4);
    EXPECT_EQ(Gx().texGen[1].postMtx, u32(GX_PTIDENTITY));
    ExpectRows(Gx().texMtx[2], scale, 2);
    EXPECT_EQ(Gx().numTexGens, 2);
    EXPECT_EQ(Gx().numTevStages, 3);
    const std::vector<std::string> counts = CallsOf("GXSetNumTexGens");
    // The count is sent once, after all units have been gone through.
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0], "GXSetNumTexGens(2)");
}

TEST_F(TevSetupTest, GenerationModes) {
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 0) = 2.0f;
    m.Get(1, 3) = 0.25f;
    m.Get(3, 1) = 0.5f; // projective: the last row counts
    Matrix4x4f modelView = Matrix4x4f::identity;
    modelView.Get(0, 3) = 3.0f;
    modelView.Get(1, 1) = 4.0f;
    // Must be set before the set-up, since the eye-linear and sphere-map units derive their
    // matrices from it.
    Device().SetMatrix(modelView.GetPtr());

    State().textureUnitsInUse = 6;
    Unit(0, kTexGenObject, m, false);
    Unit(1, kTexGenEyeLinear, m, false);
    Unit(2, kTexGenSphereMap, m, false);
    Unit(3, kTexGenSphereMap, Matrix4x4f::identity, true);
    Unit(4, kTexGenCubeReflect, m, false);
    // Given a matrix but flagged as identity: the flag decides, and the unit ends up with
    // GX_IDENTITY.
    Unit(5, kTexGenCubeNormal, m, true);
    ClearCalls();
    Device().UpdateTevSetup();

    // Object linear: the last row stands in for row 2, from positions.
    Matrix4x4f objectLinear = m;
    // Row 2 becomes 0, 0.5, 0, 1, so GX divides by the value that the last row yields.
    for (int c = 0; c < 4; ++c)
        objectLinear.Get(2, c) = m.Get(3, c);
    ExpectRows(Gx().texMtx[0], objectLinear, 3);
    EXPECT_EQ(Gx().texMtxType[0], GX_MTX3x4);
    EXPECT_EQ(Gx().texGen[0].src, GX_TG_POS);
    EXPECT_EQ(Gx().texGen[0].type, GX_TG_MTX3x4);
    EXPECT_EQ(Gx().texGen[0].mtx, u32(GX_TEXMTX0));

    // Eye linear: the unit matrix times the model-view, two rows.
    Matrix4x4f eye = m;
    // Row 0 becomes 2, 0, 0, 6 and row 1 becomes 0, 4, 0, 0.25. Two rows are loaded although the
    // unit's matrix is projective.
    eye *= modelView;
    ExpectRows(Gx().texMtx[1], eye, 2);
    EXPECT_EQ(Gx().texMtxType[1], GX_MTX2x4);
    EXPECT_EQ(Gx().texGen[1].src, GX_TG_POS);
    EXPECT_EQ(Gx().texGen[1].type, GX_TG_MTX2x4);
    EXPECT_EQ(Gx().texGen[1].mtx, u32(GX_TEXMTX0 + 3));

    // Sphere map: normals through the inverse transpose, then the unit's own post matrix.
    Matrix4x4f inverseTranspose = Matrix4x4f::identity;
    // The model-view scales y by 4, so its inverse transpose scales by a quarter; the translation
    // does not apply to normals.
    inverseTranspose.Get(1, 1) = 0.25f;
    ExpectRows(Gx().texMtx[2], inverseTranspose, 2);
    EXPECT_EQ(Gx().texGen[2].src, GX_TG_NRM);
    // The matrix can change the length of the normals, so they are normalized before the post
    // matrix.
    EXPECT_EQ(Gx().texGen[2].normalize, 1);
    EXPECT_EQ(Gx().texGen[2].type, GX_TG_MTX2x4);
    EXPECT_EQ(Gx().texGen[2].postMtx, u32(GX_PTTEXMTX0 + 6));
    // Unit 3 has an identity matrix but still needs a post matrix, for the step from normal to
    // coordinate.
    EXPECT_EQ(Gx().texGen[3].postMtx, u32(GX_PTTEXMTX0 + 9));
    Matrix4x4f post = Matrix4x4f::identity;
    // Halving and adding a half takes -1 to 1 into 0 to 1, so -1 gives 0 and 1 gives 1. The third
    // row yields a constant 1, so a divide by it changes nothing.
    post.Get(0, 0) = 0.5f;
    post.Get(1, 1) = 0.5f;
    post.Get(2, 2) = 0.0f;
    post.Get(0, 3) = 0.5f;
    post.Get(1, 3) = 0.5f;
    post.Get(2, 3) = 1.0f;
    Matrix4x4f sphere = m;
    // The unit's matrix acts after the mapping: row 0 becomes 1, 0, 0, 1.
    sphere *= post;
    ExpectRows(Gx().postMtx[2], sphere, 3);
    ExpectRows(Gx().postMtx[3], post, 3);

    // Cube modes: normals, no matrix loaded.
    EXPECT_EQ(Gx().texGen[4].src, GX_TG_NRM);
    EXPECT_EQ(Gx().texGen[4].mtx, u32(GX_TEXMTX0 + 12));
    EXPECT_EQ(Gx().texGen[5].mtx, u32(GX_IDENTITY));
    int loads = 0;
    for (const std::string& call : Calls())
        if (call.rfind("GXLoadTexMtxImm", 0) == 0)
            ++loads;
    EXPECT_EQ(loads, 6); // object, eye, two sphere matrices each for units 2 and 3
    EXPECT_EQ(Gx().numTexGens, 6);
    EXPECT_EQ(Gx().numTevStages, 6);
    int problems = 0;
    sdkctl_gx_problems(&problems);
    EXPECT_EQ(problems, 0);
}

} // namespace
