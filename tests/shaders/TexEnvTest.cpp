// Texture stages: placement, rotation and matrices, copies and declared stages.
#include "shaders/TexEnv.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Tintora;

// Checks how a texture stage turns scale, offset, rotation or a given matrix into its stored
// matrix, and when it reports that matrix as identity. Scale and offset are kept apart from the
// matrix, so the tests read both and compare them. Setting a rotation changes how later placement
// is written, while giving a matrix drops the matrix name. The last test takes a declared stage
// through construction, copying and Reset. Each test works on its own objects, with no device.
TEST(TexEnvTest, PlacementSnapsStoredValuesButWritesTheGivenOnes) {
    TexEnv stage;
    stage.SetTextureScale(1.0000005f, 1.0f);
    EXPECT_EQ(stage.GetScale()[0], 1.0f);
    EXPECT_EQ(stage.GetScale()[1], 1.0f);
    // The float nearest 1.0000005 lies about four steps above 1, so this exact comparison does
    // tell the given value from the snapped one.
    EXPECT_EQ(stage.GetMatrix().Get(0, 0), 1.0000005f);
    // The flag follows the snapped values, not the matrix, and so stays true although the entry is
    // not exactly 1.
    EXPECT_TRUE(stage.IsIdentityMatrix());

    stage.SetTextureOffset(0.0000004f, 0.0f);
    EXPECT_EQ(stage.GetOffset()[0], 0.0f);
    EXPECT_EQ(stage.GetMatrix().Get(0, 3), 0.0000004f);
    EXPECT_TRUE(stage.IsIdentityMatrix());

    stage.SetTextureOffset(0.25f, 0.5f);
    EXPECT_FALSE(stage.IsIdentityMatrix());
    // The offset goes into the last column, x in row 0 and y in row 1.
    EXPECT_EQ(stage.GetMatrix().Get(0, 3), 0.25f);
    EXPECT_EQ(stage.GetMatrix().Get(1, 3), 0.5f);
    EXPECT_EQ(stage.GetMatrix().Get(2, 3), 0.0f);

    // A new stage, so only the scale can turn the identity flag off.
    TexEnv scaled;
    scaled.SetTextureScale(2.0f, 3.0f);
    EXPECT_FALSE(scaled.IsIdentityMatrix());
    EXPECT_EQ(scaled.GetMatrix().Get(1, 1), 3.0f);
}

TEST(TexEnvTest, RotationMultipliesThePlacementOnTheLeft) {
    TexEnv stage;
    stage.SetTextureScale(2.0f, 1.0f);
    stage.SetTextureRotation(90.0f);
    // The rotation is [c s; -s c], applied after the scale (2, 1). Row 1, column 0 is then -2s =
    // -2; with the order reversed it would be -1, and row 0, column 1 would be 2.
    const double c = std::cos(3.14159265358979323846 / 2.0), s = 1.0;
    const Matrix4x4f& m = stage.GetMatrix();
    EXPECT_NEAR(m.Get(0, 0), 2.0 * c, 1e-6);
    EXPECT_NEAR(m.Get(0, 1), s, 1e-6);
    EXPECT_NEAR(m.Get(1, 0), -2.0 * s, 1e-6);
    EXPECT_NEAR(m.Get(1, 1), c, 1e-6);
    EXPECT_FALSE(stage.IsIdentityMatrix());

    // With a rotation, placement changes rebuild the whole matrix: the offset is rotated too.
    stage.SetTextureOffset(1.0f, 0.0f);
    // The offset (1, 0) turned by 90 degrees becomes (c, -s), that is (0, -1).
    EXPECT_NEAR(stage.GetMatrix().Get(0, 3), c, 1e-6);
    EXPECT_NEAR(stage.GetMatrix().Get(1, 3), -1.0, 1e-6);

    // Indexed placement: 0 to 3 only.
    TexEnv indexed;
    // An index outside the range is ignored, leaving flag and matrix alone.
    indexed.SetTextureScaleAndOffsetIndexed(9, 5.0f);
    EXPECT_TRUE(indexed.IsIdentityMatrix());
    EXPECT_TRUE(indexed.GetMatrix().IsIdentity());
    indexed.SetTextureScaleAndOffsetIndexed(3, 0.75f);
    EXPECT_FALSE(indexed.IsIdentityMatrix());
    // Index 3 is the y offset.
    EXPECT_EQ(indexed.GetMatrix().Get(1, 3), 0.75f);
    EXPECT_EQ(indexed.GetMatrix().Get(0, 0), 1.0f);
}

TEST(TexEnvTest, MatricesNamesAndClearing) {
    TexEnv stage;
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 3) = 4.0f;
    // Set before the matrix, so that SetTextureMatrix has a name to drop. A stage whose name is to
    // last must be given it after the matrix, as below.
    stage.SetMatrixName(Property("_Rot"));
    stage.SetTextureMatrix(m);
    EXPECT_FALSE(stage.GetMatrixName().IsValid());
    EXPECT_FALSE(stage.IsIdentityMatrix());
    EXPECT_EQ(stage.GetMatrix().Get(0, 3), 4.0f);
    stage.SetMatrixName(Property("_Rot"));
    EXPECT_EQ(stage.GetMatrixName(), Property("_Rot"));
    stage.ClearMatrix();
    EXPECT_TRUE(stage.IsIdentityMatrix());
    EXPECT_TRUE(stage.GetMatrix().IsIdentity());
    EXPECT_FALSE(stage.GetMatrixName().IsValid());
}

TEST(TexEnvTest, DeclaredPropertyAndCopy) {
    TexEnvProperty declared;
    EXPECT_EQ(declared.declaredDimension, kTexDimAny);
    EXPECT_EQ(declared.textureDimension, kTexDimAny);
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(1, 1) = 2.0f;
    declared.matrixName = Property("_Rot");
    declared.SetMatrix(m);
    EXPECT_FALSE(declared.matrixName.IsValid());
    // The two dimensions differ, so swapping them on the way into the stage would show.
    declared.declaredDimension = kTexDim2D;
    declared.textureDimension = kTexDim3D;
    declared.texGen = kTexGenEyeLinear;
    declared.lightmap = true;
    declared.globalTextureName = Property("black");

    TexEnv stage(declared);
    EXPECT_FALSE(stage.IsIdentityMatrix());
    EXPECT_EQ(stage.GetMatrix().Get(1, 1), 2.0f);
    EXPECT_EQ(stage.GetDeclaredDimension(), kTexDim2D);
    EXPECT_EQ(stage.GetTextureDimension(), kTexDim3D);
    EXPECT_EQ(stage.GetTexGen(), kTexGenEyeLinear);
    EXPECT_TRUE(stage.IsLightmap());
    EXPECT_EQ(stage.GetTextureID(), 0);
    EXPECT_EQ(stage.GetGlobalTextureName(), Property("black"));

    stage.SetTextureRotation(30.0f);
    TexEnv copy(stage);
    EXPECT_EQ(copy.GetRotation(), 30.0f);
    EXPECT_EQ(copy.GetTexGen(), kTexGenEyeLinear);
    // Exact equality, with no tolerance: the copy must hold the same 16 values even after a
    // rotation.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(copy.GetMatrix()[i], stage.GetMatrix()[i]);

    copy.Reset();
    EXPECT_EQ(copy.GetDeclaredDimension(), kTexDimAny);
    // Reset leaves the actual dimension at none, unlike a new TexEnvProperty, where both
    // dimensions start as any.
    EXPECT_EQ(copy.GetTextureDimension(), kTexDimNone);
    EXPECT_FALSE(copy.IsLightmap());
    EXPECT_FALSE(copy.GetGlobalTextureName().IsValid());
    EXPECT_TRUE(copy.GetMatrix().IsIdentity());
}

} // namespace
