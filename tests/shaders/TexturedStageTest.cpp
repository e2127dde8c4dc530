// Texture stages with real textures: sheets showing textures, the users list, applying a
// stage to a texture unit, combiner sets applied to the device, the built-in textures published
// into the scene sheet, and the pictures combiners draw.
#include "ShaderTestSupport.h"
#include "TextureFixtures.h"

#include "gfx/BuiltinTextures.h"
#include "gfx/TextureCombinersWii.h"
#include "gfx/TextureRect.h"
#include "shaders/IntShader.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"
#include "shaders/Tintora.h"
#include "support/EngineStartup.h"
#include "support/LogCapture.h"

#include <cstring>
#include <memory>

namespace {

using namespace Tintora;
using gfxtest::ObjectPtr;
using gfxtest::OneColour;
using gfxtest::TexMap;

// GoogleTest runs this SetUp once, before the first test, because the tests create textures
// through the object model. The framework owns the registered object and deletes it itself.
struct ObjectModelEnvironment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_ObjectModel =
    ::testing::AddGlobalTestEnvironment(new ObjectModelEnvironment);

// Makes a shader named "X" the current one, so a stage or combiner set that looks up a property by
// name finds what the test stored through Sheet(). The outcome is then read from the device state
// through Unit(), or from the recorded GX calls.
class StageTest : public gfxtest::TextureDeviceTest {
protected:
    void SetUp() override {
        TextureDeviceTest::SetUp();
        m_Shader.SetName("X");
        // GoogleTest builds a new fixture for each test, so the shader and whatever a test puts
        // into its sheet start afresh each time.
        currentShader = &m_Shader;
    }
    void TearDown() override {
        // The current lightmap is state outside the fixture. Left set, it would alter the lightmap
        // stages of a later test, so it is cleared here while the device is still up.
        ClearCurrentLightmap();
        TextureDeviceTest::TearDown();
    }
    PropertySheet& Sheet() { return *m_Shader.GetDefaultProperties(); }
    const TextureUnitStateWii& Unit(int i) { return State().textures[i]; }

    // Declared before m_Shader, so it is constructed first and destroyed last and spans the whole
    // life of the shader and its sheet.
    shadertest::GlobalSheetsGuard m_Guard;
    IntShader m_Shader;
};

TEST_F(StageTest, SheetsShowTexturesAndTheTexelSizeOfRectangles) {
    ObjectPtr<Texture2D> plain = OneColour(8, 4, 1, 2, 3, 4);
    ObjectPtr<TextureRect> rect = OneColour<TextureRect>(8, 4, 1, 2, 3, 4);
    PropertySheet sheet;
    const FastPropertyName main = Property("_MainTex"), texel = Property("_MainTex_TexelSize");

    sheet.SetTexture(main, plain.get());
    EXPECT_EQ(sheet.GetTexEnv(main)->GetTextureID(), plain->GetInstanceID());
    EXPECT_EQ(sheet.GetTexEnv(main)->GetBoundTextureID(), plain->GetInstanceID());
    EXPECT_EQ(sheet.GetTexEnv(main)->GetTextureDimension(), kTexDim2D);
    // A 2D texture brings no texel size into the sheet; the vector first appears when a rectangle
    // is assigned.
    EXPECT_FALSE(sheet.HasProperty(texel));

    sheet.SetTexture(main, rect.get());
    // An 8 by 4 rectangle gives (1/8, 1/4, 8, 4). These values are exact in binary floating point,
    // so they can be compared for equality.
    const Vector4f* size = sheet.FindColor(texel);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->x, 0.125f);
    EXPECT_EQ(size->y, 0.25f);
    EXPECT_EQ(size->z, 8.0f);
    EXPECT_EQ(size->w, 4.0f);
    // A copy keeps its own texel size, filled from the source.
    PropertySheet copy(sheet);
    ASSERT_NE(copy.FindColor(texel), nullptr);
    EXPECT_NE(copy.FindColor(texel), size);
    EXPECT_EQ(copy.FindColor(texel)->z, 8.0f);

    // Back to a 2D texture: the vector stays with its last value, the entry no longer writes it.
    sheet.SetTexture(main, plain.get());
    // The nines are a marker: if the entry still drove the vector, assigning the 2D texture once
    // more would overwrite them.
    sheet.SetVector(texel, 9, 9, 9, 9);
    sheet.SetTexture(main, plain.get());
    EXPECT_EQ(sheet.FindColor(texel)->x, 9.0f);

    // Assigning null keeps the entry in the sheet; it then reports ID 0 and no dimension.
    sheet.SetTexture(main, nullptr);
    EXPECT_EQ(sheet.GetTexEnv(main)->GetTextureID(), 0);
    EXPECT_EQ(sheet.GetTexEnv(main)->GetTextureDimension(), kTexDimNone);

    sheet.SetTextureWithPlacement(main, plain.get(), 2.0f, 3.0f, 0.5f, 0.25f);
    EXPECT_EQ(sheet.GetTexEnv(main)->GetScale()[1], 3.0f);
    EXPECT_EQ(sheet.GetTexEnv(main)->GetOffset()[0], 0.5f);
    // With a null texture the placement arguments are ignored: the scale stays at 2 from the call
    // before instead of becoming 5.
    sheet.SetTextureWithPlacement(main, nullptr, 5.0f, 5.0f, 5.0f, 5.0f);
    EXPECT_EQ(sheet.GetTexEnv(main)->GetTextureID(), 0);
    EXPECT_EQ(sheet.GetTexEnv(main)->GetScale()[0], 2.0f);
}

TEST_F(StageTest, ATextureOfAnotherDimensionIsReportedAndStaysAssigned) {
    ObjectPtr<Texture2D> plain = OneColour(4, 4, 1, 2, 3, 4);
    PropertySheet sheet;
    const FastPropertyName cube = Property("_Cube");
    // The declared dimension has to be on the entry before the assignment, since SetTexture
    // compares the new texture against it.
    sheet.GetOrCreateTexEnvProperty(cube).texEnv->SetDeclaredDimension(kTexDimCUBE);
    testsupport::LogCapture log;
    sheet.SetTexture(cube, plain.get());
    EXPECT_TRUE(log.Contains("Error assigning 2D texture to cubemap texture property '_Cube': "
                             "Dimensions must match"));
    // The mismatch is only reported. The entry still takes the 2D texture's ID, so the message is
    // the sole sign of the error.
    EXPECT_EQ(sheet.GetTexEnv(cube)->GetTextureID(), plain->GetInstanceID());
    log.Clear();
    // This property never had a dimension declared, so there is nothing to compare and nothing is
    // logged.
    sheet.SetTexture(Property("_AnyDimension"), plain.get());
    EXPECT_EQ(log.All(), "");
}

TEST_F(StageTest, StagesAreTheUsersOfTheirTexture) {
    ObjectPtr<Texture2D> texture = OneColour(4, 4, 1, 2, 3, 4);
    ObjectPtr<Texture2D> other = OneColour(4, 4, 1, 2, 3, 4);
    // Set before any stage refers to the texture, so the first two checks cover the values a stage
    // takes over in SetTextureInfo; later changes reach it through the users list.
    texture->SetUVScale(0.5f, 0.25f);
    TexEnv stage;
    stage.SetTextureInfo(texture->GetInstanceID(), texture->GetInstanceID(), kTexDim2D);
    EXPECT_EQ(stage.GetUVScaleX(), 0.5f);
    EXPECT_EQ(stage.GetUVScaleY(), 0.25f);

    // Copying a stage makes the copy a user of the same texture. The copies below each leave the
    // list in a different way: by destruction, by Reset, by moving to another texture and by
    // dropping to ID 0. The destroyed one must be off the list before the texture next tells its
    // users, or the texture would reach into freed memory.
    TexEnv copy(stage);
    std::unique_ptr<TexEnv> destroyed(new TexEnv(stage));
    destroyed.reset();
    TexEnv reset(stage);
    reset.Reset();
    TexEnv moved(stage);
    moved.SetTextureInfo(other->GetInstanceID(), other->GetInstanceID(), kTexDim2D);
    TexEnv cleared(stage);
    cleared.SetTextureInfo(0, 0, kTexDimNone);
    EXPECT_EQ(cleared.GetUVScaleX(), 1.0f);

    // Taken just before the texture changes, so the difference counts notifications: exactly one,
    // even though both U and V change in the call.
    const int before = stage.GetChangeCount();
    texture->SetUVScale(0.75f, 1.0f);
    for (const TexEnv* told : {&stage, &copy}) {
        EXPECT_EQ(told->GetUVScaleX(), 0.75f);
        EXPECT_EQ(told->GetUVScaleY(), 1.0f);
    }
    EXPECT_EQ(stage.GetChangeCount(), before + 1);
    // All three are back at a scale of 1, though by different routes: two have no texture left,
    // and the moved one shows the scale of its new texture, which was never changed.
    for (const TexEnv* untold : {&reset, &moved, &cleared})
        EXPECT_EQ(untold->GetUVScaleX(), 1.0f);

    // The mip bias travels to the users in the same way as the UV scale, and the stage that moved
    // away keeps 0.
    texture->SetMipMapBias(-0.5f);
    EXPECT_EQ(copy.GetBias(), -0.5f);
    EXPECT_EQ(moved.GetBias(), 0.0f);
}

TEST_F(StageTest, ApplyScalesCopiesOfTheMatrixByTheUVScale) {
    ObjectPtr<Texture2D> texture = OneColour(4, 4, 1, 2, 3, 4);
    texture->SetUVScale(0.5f, 0.5f);
    TexEnv stage;
    stage.SetTextureInfo(texture->GetInstanceID(), texture->GetInstanceID(), kTexDim2D);
    stage.SetTextureScale(2.0f, 4.0f);
    stage.SetTextureOffset(1.0f, 1.0f);
    // Two passes show that the scaling does not build up. The stage holds scale (2, 4) and offset
    // (1, 1); times a UV scale of 0.5 that sends (1, 2) and (0.5, 0.5). If the stage's own matrix
    // were scaled in place, the second pass would send 0.5 instead of 1 at (0, 0).
    for (int pass = 0; pass < 2; ++pass) {
        stage.ApplyTexEnv(1, Property("_MainTex").index);
        const Matrix4x4f& sent = Unit(1).matrix;
        EXPECT_EQ(sent.Get(0, 0), 1.0f) << pass;
        EXPECT_EQ(sent.Get(1, 1), 2.0f) << pass;
        EXPECT_EQ(sent.Get(0, 3), 0.5f) << pass;
        EXPECT_EQ(sent.Get(1, 3), 0.5f) << pass;
        // Only the U and V rows are scaled; the third row goes out unchanged.
        EXPECT_EQ(sent.Get(2, 2), 1.0f) << pass;
        EXPECT_FALSE(Unit(1).identityMatrix);
        EXPECT_EQ(Unit(1).texID, texture->GetInstanceID());
    }
    // The stage still reports what was set on it, so the UV scale exists only in the copy sent to
    // the unit.
    EXPECT_EQ(stage.GetScale()[0], 2.0f);
    EXPECT_EQ(stage.GetMatrix().Get(0, 0), 2.0f);
    EXPECT_EQ(TexMap(1).width, 4);
}

TEST_F(StageTest, LightmapStagesShowTheCurrentLightmap) {
    ObjectPtr<Texture2D> own = OneColour(4, 4, 1, 2, 3, 4);
    ObjectPtr<Texture2D> lightmap = OneColour(8, 8, 1, 2, 3, 4);
    TexEnv stage;
    stage.SetLightmap(true);
    stage.SetTextureInfo(own->GetInstanceID(), own->GetInstanceID(), kTexDim2D);
    stage.SetTextureOffset(0.25f, 0.0f);
    // Scale in the first two numbers, offset in the last two. This one is the identity placement,
    // so the stage's own offset of 0.25 must come through unaltered.
    const float unchanged[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    SetCurrentLightmap(unchanged, lightmap->GetInstanceID());
    stage.ApplyTexEnv(0, -1);
    EXPECT_EQ(Unit(0).texID, lightmap->GetInstanceID());
    EXPECT_EQ(Unit(0).matrix.Get(0, 3), 0.25f);
    EXPECT_EQ(Unit(0).matrix.Get(0, 0), 1.0f);

    const float placed[4] = {0.5f, 0.25f, 0.125f, 0.75f};
    // ID 0 supplies a placement without a lightmap texture, so the stage keeps its own texture and
    // is still placed.
    SetCurrentLightmap(placed, 0);
    stage.ApplyTexEnv(0, -1);
    EXPECT_EQ(Unit(0).texID, own->GetInstanceID());
    EXPECT_EQ(Unit(0).matrix.Get(0, 0), 0.5f);
    EXPECT_EQ(Unit(0).matrix.Get(1, 1), 0.25f);
    // The lightmap's placement is applied after the stage's own: U is 0.25 * 0.5 + 0.125 = 0.25,
    // and V is 0 * 0.25 + 0.75 = 0.75.
    EXPECT_EQ(Unit(0).matrix.Get(0, 3), 0.25f * 0.5f + 0.125f);
    EXPECT_EQ(Unit(0).matrix.Get(1, 3), 0.75f);
    // The placement went into the matrix that was sent; the stage's own matrix keeps its offset.
    EXPECT_EQ(stage.GetMatrix().Get(0, 3), 0.25f);

    // Not a lightmap stage: the lightmap changes nothing.
    TexEnv plain;
    plain.SetTextureInfo(own->GetInstanceID(), own->GetInstanceID(), kTexDim2D);
    SetCurrentLightmap(placed, lightmap->GetInstanceID());
    plain.ApplyTexEnv(0, -1);
    EXPECT_EQ(Unit(0).texID, own->GetInstanceID());
    EXPECT_TRUE(Unit(0).identityMatrix);
}

TEST_F(StageTest, NamedMatricesComeFromTheShaderOrAreReportedAtEachApply) {
    ObjectPtr<Texture2D> texture = OneColour(4, 4, 1, 2, 3, 4);
    TexEnv stage;
    stage.SetTextureInfo(texture->GetInstanceID(), texture->GetInstanceID(), kTexDim2D);
    stage.SetTextureScale(3.0f, 3.0f);
    stage.SetMatrixName(Property("_Rot"));
    testsupport::LogCapture log;
    // Applied twice so that the count below can tell a report at each application from one made
    // only the first time.
    for (int i = 0; i < 2; ++i)
        stage.ApplyTexEnv(0, -1);
    size_t reports = 0;
    for (const testsupport::LogCapture::Entry& entry : log.Entries())
        if (entry.text.find("Unable to find m_Matrix property '_Rot' in shader 'X'") !=
            std::string::npos)
            ++reports;
    EXPECT_EQ(reports, 2u);
    // When the name cannot be resolved, the stage falls back to its own matrix, here the scale of
    // 3.
    EXPECT_EQ(Unit(0).matrix.Get(0, 0), 3.0f);
    EXPECT_FALSE(Unit(0).identityMatrix);

    Matrix4x4f rotation = Matrix4x4f::identity;
    rotation.Get(0, 1) = 1.0f;
    // The sheet belongs to the current shader, which is where the stage looks the name up. The
    // stage is not told of the new matrix and finds it at the next application.
    Sheet().SetMatrix(Property("_Rot"), rotation);
    log.Clear();
    stage.ApplyTexEnv(0, -1);
    EXPECT_EQ(Unit(0).matrix.Get(0, 1), 1.0f);
    // The named matrix replaces the stage's own and is not multiplied with it, or the scale of 3
    // would show here.
    EXPECT_EQ(Unit(0).matrix.Get(0, 0), 1.0f);
    EXPECT_EQ(log.All(), "");

    // A binding's matrix for one application: the stage keeps its own.
    TexEnv unnamed;
    unnamed.SetTextureInfo(texture->GetInstanceID(), texture->GetInstanceID(), kTexDim2D);
    unnamed.ApplyTexEnv(0, -1, Property("_Rot"));
    EXPECT_EQ(Unit(0).matrix.Get(0, 1), 1.0f);
    EXPECT_FALSE(Unit(0).identityMatrix);
    unnamed.ApplyTexEnv(0, -1);
    EXPECT_EQ(Unit(0).matrix.Get(0, 1), 0.0f);
    EXPECT_TRUE(Unit(0).identityMatrix);
}

TEST_F(StageTest, BuiltinTexturesArePublishedAndUnboundStagesBindTheDefault) {
    PropertySheet scene;
    // The sheet must be installed before the textures are generated, because publishing writes
    // into whichever scene sheet is installed at that moment.
    SetGlobalProperties(kGlobalSheet, &scene);
    builtintex::GenerateBuiltinTextures();
    const FastPropertyName white = Property("white"), lightmap = Property("lightmap");
    for (const char* name : {"white", "black", "lightmap", "gray", "grey", "red", "bump",
                             "_SpecFalloff", "_2DFalloff", "RainbowRG"})
        EXPECT_NE(scene.GetTexEnv(Property(name)), nullptr) << name;
    EXPECT_EQ(scene.GetTexEnv(white)->GetTextureID(),
              builtintex::GetWhiteTexture()->GetInstanceID());
    // "lightmap" shares the black texture; only the lightmap flag tells the two entries apart. A
    // stage showing it is therefore black until a current lightmap takes its place.
    EXPECT_TRUE(scene.GetTexEnv(lightmap)->IsLightmap());
    EXPECT_EQ(scene.GetTexEnv(lightmap)->GetChangeCount(), 1);
    EXPECT_FALSE(scene.GetTexEnv(Property("black"))->IsLightmap());
    EXPECT_EQ(scene.GetTexEnv(lightmap)->GetTextureID(),
              scene.GetTexEnv(Property("black"))->GetTextureID());
    // The normalisation cube (made only where cube maps exist) generates cube normals.
    builtintex::PublishGlobalTexture("_CubeNormalize", builtintex::GetWhiteTexture());
    EXPECT_EQ(scene.GetTexEnv(Property("_CubeNormalize"))->GetTexGen(), kTexGenCubeNormal);
    // Nothing is published while no scene sheet is installed.
    SetGlobalProperties(kGlobalSheet, nullptr);
    builtintex::PublishGlobalTexture("_PublishedWithoutASheet", builtintex::GetWhiteTexture());
    SetGlobalProperties(kGlobalSheet, &scene);
    EXPECT_EQ(scene.GetTexEnv(Property("_PublishedWithoutASheet")), nullptr);

    // A stage without a texture binds the global texture it names...
    TexEnv named;
    // The name stands for a property in the scene sheet and is resolved there because the stage
    // has no texture ID of its own.
    named.SetGlobalTextureName(white);
    named.SetTextureInfo(0, 0, kTexDimNone);
    named.ApplyTexEnv(2, -1);
    EXPECT_EQ(Unit(2).texID, builtintex::GetWhiteTexture()->GetInstanceID());

    // ...and one with none at all the default texture of its declared dimension.
    const int defaultTexture = builtintex::GetDefaultTexture(kTexDim2D);
    ASSERT_NE(defaultTexture, 0);
    // Neither value names a concrete kind of texture, so both end at the 2D default. The unit
    // reports 2D, and the stage reports the default as its bound texture.
    for (TextureDimension dimension : {kTexDimNone, kTexDimAny}) {
        TexEnv unbound;
        unbound.SetTextureInfo(0, 0, dimension);
        unbound.ApplyTexEnv(3, -1);
        EXPECT_EQ(Unit(3).texID, defaultTexture);
        EXPECT_EQ(Unit(3).texDim, kTexDim2D);
        EXPECT_EQ(unbound.GetBoundTextureID(), defaultTexture);
    }
    // Never given any texture information, only a declared dimension, which is enough to choose
    // the default.
    TexEnv declared2D;
    declared2D.SetDeclaredDimension(kTexDim2D);
    declared2D.ApplyTexEnv(3, -1);
    EXPECT_EQ(Unit(3).texID, defaultTexture);
}

TEST_F(StageTest, CombinerSetsBindTheirStagesAndClearTheUnitsAfter) {
    ObjectPtr<Texture2D> a = OneColour(4, 4, 1, 2, 3, 4);
    ObjectPtr<Texture2D> b = OneColour(8, 8, 1, 2, 3, 4);
    // The bindings carry only property names. The textures come from the current shader's sheet,
    // and their different sizes let the texture map width show which one was loaded.
    Sheet().SetTexture(Property("_A"), a.get());
    Sheet().SetTexture(Property("_B"), b.get());
    std::vector<TextureBinding> bindings(2);
    bindings[0].m_TextureName = Property("_A");
    bindings[1].m_TextureName = Property("_B");
    // Multiplies the previous stage's result by the texture, as the row with the same word in the
    // colour table below shows.
    bindings[1].m_CombColor = 0x01000101;
    TextureCombinersHandle set =
        Device().CreateSetTextures(int(bindings.size()), bindings.data(), false, false);
    ASSERT_TRUE(set.IsValid());
    // A made-up leftover in a unit beyond the set, to prove that applying the set clears it to -1.
    State().textures[5].texID = 99;
    ClearCalls();
    Device().ApplySetTextures(set, 0);
    EXPECT_EQ(State().textureUnitsInUse, 2);
    EXPECT_EQ(Unit(0).texID, a->GetInstanceID());
    EXPECT_EQ(Unit(1).texID, b->GetInstanceID());
    EXPECT_EQ(Unit(5).texID, -1);
    EXPECT_EQ(TexMap(1).width, 8);
    // Calls are counted from ClearCalls(), so index 1 is the second one, which sets up stage 1.
    EXPECT_EQ(CallsOf("GXSetTevColorIn")[1], "GXSetTevColorIn(1, 15, 0, 8, 15)");

    // From unit 1 on, unit 0 is left to the programs.
    State().textures[0].texID = 77;
    // Bindings keep their own index: starting at 1 skips the first binding, so unit 1 still gets
    // the second texture and does not receive the first.
    Device().ApplySetTextures(set, 1);
    EXPECT_EQ(Unit(0).texID, 77);
    EXPECT_EQ(Unit(1).texID, b->GetInstanceID());
    Device().DeleteSetTextures(set);

    // The empty set clears every unit and passes the colour through.
    TextureCombinersHandle empty = Device().CreateSetTextures(0, nullptr, false, false);
    Device().ApplySetTextures(empty, 0);
    EXPECT_EQ(Unit(0).texID, -1);
    // The count stays at 1 although no texture is bound, since one TEV stage must still run to
    // carry the colour; the calls made by UpdateTevSetup() show that stage.
    EXPECT_EQ(State().textureUnitsInUse, 1);
    ClearCalls();
    Device().UpdateTevSetup();
    EXPECT_EQ(LastCallOf("GXSetTevOrder"), "GXSetTevOrder(0, 255, 255, 4)");
    EXPECT_EQ(LastCallOf("GXSetNumTevStages"), "GXSetNumTevStages(1)");
    Device().DeleteSetTextures(empty);
    // Applies the set again after its deletion; the test asks only that the call returns.
    Device().ApplySetTextures(empty, 0);
}

// The picture of one pass over a square: primary P, a texture T, a constant K.
class CombinerPictureTest : public StageTest {
protected:
    // The base fixture goes first, since it brings up the device the texture needs and makes the
    // shader with this sheet current.
    void SetUp() override {
        StageTest::SetUp();
        m_Texture = OneColour(4, 4, 100, 200, 255, 64);
        Sheet().SetTexture(Property("_MainTex"), m_Texture.get());
    }
    void TearDown() override {
        // The texture is released before the base fixture takes the device down.
        m_Texture.reset();
        StageTest::TearDown();
    }

    // Draws the bindings' pass over (100, 100) to (140, 140) and reads (120, 120).
    void Draw(std::vector<TextureBinding> bindings, bool alphaBuffer, int rgba[4]) {
        // The vector is passed by value, so callers give only combiner words, and each binding
        // gets the same texture T and constant K = (50, 150, 250, 128) here.
        for (TextureBinding& binding : bindings) {
            binding.m_TextureName = Property("_MainTex");
            binding.m_ConstantColor.set(50 / 255.0f, 150 / 255.0f, 250 / 255.0f, 128 / 255.0f);
        }
        // Only the RGBA6 format keeps alpha in the frame buffer. The colour rows use RGB8 instead,
        // for its full eight bits per channel.
        GXSetPixelFmt(alphaBuffer ? GX_PF_RGBA6_Z24 : GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        const float black[4] = {0, 0, 0, 0};
        SetUpScreenDrawing(black);

        TextureCombinersHandle set =
            Device().CreateSetTextures(int(bindings.size()), bindings.data(), false, false);
        ASSERT_TRUE(set.IsValid());
        Device().ApplySetTextures(set, 0);
        Device().ImmediateBegin(kPrimitiveQuads);
        // The primary colour P = (120, 60, 20, 160) is set ahead of the vertices, so all four
        // corners carry it and it is constant across the square.
        Device().ImmediateColor(120 / 255.0f, 60 / 255.0f, 20 / 255.0f, 160 / 255.0f);
        const float corners[4][2] = {{100, 100}, {140, 100}, {140, 140}, {100, 140}};
        for (const auto& c : corners) {
            // The coordinates run from 2.5 to 3.5. Where the texture is sampled does not matter,
            // as it has one colour throughout.
            Device().ImmediateTexCoordAll(c[0] / 40.0f, c[1] / 40.0f, 0.0f);
            Device().ImmediateVertex(c[0], c[1], 0.0f);
        }
        Device().ImmediateEnd();
        Device().DeleteSetTextures(set);
        // The centre of the square, well away from its edges.
        EfbPixel(120, 120, rgba);
        int problems = 0;
        sdkctl_gx_problems(&problems);
        EXPECT_EQ(problems, 0);
    }

    ObjectPtr<Texture2D> m_Texture;
};

// Fills in only the combiner words; Draw() adds the texture name and the constant.
TextureBinding Words(UInt32 color, UInt32 alpha) {
    TextureBinding binding;
    binding.m_CombColor = color;
    binding.m_CombAlpha = alpha;
    return binding;
}

TEST_F(CombinerPictureTest, ColourCombiners) {
    // Each word makes one texture stage, so a row with two words draws through two stages in
    // order.
    struct Row {
        const char* what;
        std::vector<UInt32> words;
        int r, g, b;
    };
    // Taking bytes as fractions of 255, texture * primary is 100 * 120 / 255 = 47 in red, and
    // Double and Quad make that 94 and 188. "One -" inverts the texture first: 155 * 120 / 255 =
    // 73. Sums stop at 255 (200 + 60) and differences at 0 (100 - 120). "+ -" takes off half the
    // range: 100 + 120 - 128 = 92.
    const Row rows[] = {
        {"texture", {0x01010000}, 100, 200, 255},
        {"texture * primary", {0x01010103}, 47, 47, 20},
        {"texture * primary Double", {0x02010103}, 94, 94, 40},
        {"texture * primary Quad", {0x04010103}, 188, 188, 80},
        {"One - texture * primary", {0x01090103}, 73, 13, 0},
        {"texture + primary", {0x01010203}, 220, 255, 255},
        {"texture + - primary", {0x01010303}, 92, 132, 147},
        {"texture - primary", {0x01010403}, 0, 140, 235},
        {"texture Lerp(texture) primary", {0x01018103}, 115, 95, 79},
        {"texture * constant + primary", {0x0101A203}, 170, 160, 148},
        {"constant * primary", {0x01020103}, 24, 35, 20},
        {"previous * texture on stage 0", {0x01000101}, 47, 47, 20},
        {"texture * primary, then previous + constant", {0x01010103, 0x01000202}, 97, 197, 255},
    };
    // The Lerp weighs by the texture's alpha, 64 / 255: 100 * 0.25 + 120 * 0.75 = 115. In "texture
    // * constant + primary" the factor is the constant's alpha: 100 * 128 / 255 + 120 = 170. On
    // stage 0 "previous" means the primary colour. In the two-word row, stage 1 adds the constant
    // to the first product: 47 + 50 = 97.
    for (const Row& row : rows) {
        std::vector<TextureBinding> bindings;
        for (UInt32 word : row.words)
            bindings.push_back(Words(word, 0x01050004));
        int rgba[4];
        Draw(bindings, false, rgba);
        EXPECT_NEAR(rgba[0], row.r, 2) << row.what;
        EXPECT_NEAR(rgba[1], row.g, 2) << row.what;
        EXPECT_NEAR(rgba[2], row.b, 2) << row.what;
    }
}

TEST_F(CombinerPictureTest, AlphaCombiners) {
    struct Row {
        const char* what;
        UInt32 color, alpha;
        int a;
    };
    // With T.a = 64 and P.a = 160, the rows give 64, 255 - 64 = 191 and 64 * 160 / 255 = 40. The
    // first two use different operations for colour and alpha, so alpha must follow its own word.
    const Row rows[] = {
        {"texture * primary, texture", 0x01010103, 0x01010000 | 0x00040004, 64},
        {"texture, One - texture", 0x01010000, 0x01090000 | 0x00040004, 191},
        {"texture * primary", 0x01010103, 0x01010103, 40},
    };
    for (const Row& row : rows) {
        int rgba[4];
        Draw({Words(row.color, row.alpha)}, true, rgba);
        // The tolerance is wider than for colour because six bits per channel store alpha in steps
        // of about 4.
        EXPECT_NEAR(rgba[3], row.a, 4) << row.what;
    }
}

} // namespace
