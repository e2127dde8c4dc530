// The projection stack, the model-view stack as GX position and normal matrix 0, and the
// projection as GX receives it.
#include "GfxDeviceFixture.h"

#include "core/math/FloatConversion.h"

#include "core/math/Quaternion.h"
#include "gfx/MatrixStack.h"
#include "support/LogCapture.h"

#include <cmath>
#include <cstring>

namespace gfxtest {
namespace {

Matrix4x4f Translation(float x, float y, float z) {
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

Matrix4x4f Scale(float x, float y, float z) {
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

// Vectors are columns, so the minus sign belongs in row 0: 30 degrees turns (1, 0, 0) into about
// (0.866, 0.5, 0).
Matrix4x4f RotationZ(float degrees) {
    Matrix4x4f m = Matrix4x4f::identity;
    const float r = degrees * kPI / 180.0f;
    m.Get(0, 0) = std::cos(r);
    m.Get(0, 1) = -std::sin(r);
    m.Get(1, 0) = std::sin(r);
    m.Get(1, 1) = std::cos(r);
    return m;
}

// GX position matrix 0 holds rows 0 to 2 of m, normal matrix 0 the inverse transpose of its
// upper 3x3.
void ExpectLoaded(const Matrix4x4f& m, const char* what) {
    // The position matrix is compared in row, column order. The inverse is read with its indices
    // swapped, which makes the transpose: a scale of (2, 3, 4) must give a normal matrix with 1/2,
    // 1/3 and 1/4 on its diagonal. Inverting all of m is enough, because for a matrix without
    // projection the upper 3x3 of the inverse is the inverse of the upper 3x3. A singular matrix
    // stops the helper at the assertion.
    const sdk_gx_state& gx = *sdkctl_gx_current_state();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(gx.posMtx[0][r][c], m.Get(r, c), 1e-5f) << what << " " << r << c;
    Matrix4x4f inverse;
    ASSERT_TRUE(InvertMatrix4x4_Full(m.GetPtr(), inverse.GetPtr())) << what;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(gx.nrmMtx[0][r][c], inverse.Get(c, r), 1e-4f) << what << " " << r << c;
}

// This checks the device's own copy, while ExpectLoaded checks what GX received; the two can
// differ, so the tests call both.
void ExpectTop(GfxDevice& device, const Matrix4x4f& m, const char* what) {
    float top[16];
    device.GetMatrix(top);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(top[i], m[i], 1e-5f) << what << " " << i;
}

TEST(MatrixStack, RefusesOverAndUnderflowWithAReport) {
    MatrixStack stack;
    EXPECT_EQ(stack.GetCurrentDepth(), 1);
    EXPECT_TRUE(stack.GetMatrix().IsIdentity());
    testsupport::LogCapture log;
    // A fresh stack already holds one identity level, and Pop refuses to remove the last one, so
    // the depth stays 1.
    EXPECT_EQ((stack.Pop(), stack.GetCurrentDepth()), 1);
    EXPECT_TRUE(log.Contains("Matrix stack empty"));
    EXPECT_TRUE(log.Contains("MatrixStack"));
    EXPECT_TRUE(log.Contains("36"));

    const Matrix4x4f t = Translation(1, 2, 3);
    // SetMatrix replaces the top without changing the depth, so the fifteen pushes that follow
    // take the stack from 1 to exactly 16.
    stack.SetMatrix(t.GetPtr());
    for (int i = 1; i < 16; ++i)
        stack.Push();
    EXPECT_EQ(stack.GetCurrentDepth(), 16);
    EXPECT_EQ(stack.GetMatrix()[12], 1.0f); // each push copies the top
    const Matrix4x4f s = Scale(2, 2, 2);
    // The top now differs from the level under it. After the refused push it must still be the
    // scale, and the pop below must uncover the translation, whose element 0 is 1.
    stack.SetMatrix(s.GetPtr());
    log.Clear();
    stack.Push();
    EXPECT_EQ(stack.GetCurrentDepth(), 16);
    EXPECT_EQ(stack.GetMatrix()[0], 2.0f);
    EXPECT_TRUE(log.Contains("Matrix stack full depth reached"));
    EXPECT_TRUE(log.Contains("25"));
    stack.Pop();
    EXPECT_EQ(stack.GetMatrix()[0], 1.0f);
    // Elements 12 to 14 hold the translation, so 13 is the y of 2 that was set in the bottom level
    // before any push.
    EXPECT_EQ(stack.GetMatrix4x4f(0)[13], 2.0f);
    stack.Reset();
    EXPECT_EQ(stack.GetCurrentDepth(), 1);
    EXPECT_TRUE(stack.GetMatrix().IsIdentity());
}

TEST_F(GfxDeviceTest, ModelViewOperationsLoadTheTopIntoGx) {
    ExpectTop(Device(), Matrix4x4f::identity, "empty");

    const Matrix4x4f a = Translation(1, 2, 3) * RotationZ(30);
    Device().SetMatrix(a.GetPtr());
    ExpectLoaded(a, "set");
    ExpectTop(Device(), a, "set");

    const Matrix4x4f b = Scale(2, 3, 4);
    // The new matrix is multiplied on the right, so it acts on a vertex before those already
    // there.
    Device().MultMatrix(b.GetPtr());
    ExpectLoaded(a * b, "mult");
    ExpectTop(Device(), a * b, "mult");

    ClearCalls();
    Device().PushMatrix();
    EXPECT_TRUE(CallsOf("GXLoadPosMtxImm").empty()); // a push reloads nothing
    const Matrix4x4f c = Translation(-5, 0, 0);
    Device().MultMatrix(c.GetPtr());
    ExpectLoaded(a * b * c, "pushed and multiplied");
    Device().SetIdentityMatrix();
    ExpectLoaded(Matrix4x4f::identity, "identity");
    ExpectTop(Device(), Matrix4x4f::identity, "identity");

    // Unlike a push, a pop changes the top, so both GX matrices have to be loaded again.
    Device().PopMatrix();
    ExpectLoaded(a * b, "popped");
    ExpectTop(Device(), a * b, "popped");
    // The first SetMatrix made one level on the empty stack and PushMatrix a second, so this
    // second pop empties it. An empty stack reads as identity, and identity is loaded too.
    Device().PopMatrix();
    ExpectLoaded(Matrix4x4f::identity, "emptied");
    ExpectTop(Device(), Matrix4x4f::identity, "emptied");

    // Multiplying onto the empty stack multiplies identity.
    Device().MultMatrix(c.GetPtr());
    ExpectLoaded(c, "mult on empty");
    ExpectTop(Device(), c, "mult on empty");
    Device().PopMatrix();
    // Identity on an empty stack loads identity and pushes nothing.
    Device().SetIdentityMatrix();
    Device().SetMatrix(a.GetPtr());
    Device().PopMatrix();
    ExpectTop(Device(), Matrix4x4f::identity, "identity pushed nothing");
}

TEST_F(GfxDeviceTest, SingularModelViewLoadsAZeroNormalMatrix) {
    // A zero scale in y leaves no inverse to build the normal matrix from. The nine entries must
    // then be zero, and the position matrix must still be loaded.
    const Matrix4x4f flat = Scale(1, 0, 1);
    Device().SetMatrix(flat.GetPtr());
    const sdk_gx_state& gx = Gx();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(gx.nrmMtx[0][r][c], 0.0f) << r << c;
    EXPECT_EQ(gx.posMtx[0][0][0], 1.0f);
}

TEST_F(GfxDeviceTest, ModelViewPushBeyondSixteenIsReportedAndKeepsTheTop) {
    const Matrix4x4f t = Translation(4, 5, 6);
    Device().SetMatrix(t.GetPtr());
    // SetMatrix already took the first level, so fifteen pushes fill the stack. The log capture
    // starts after them and sees only the sixteenth push.
    for (int i = 1; i < 16; ++i)
        Device().PushMatrix();
    testsupport::LogCapture log;
    Device().PushMatrix();
    EXPECT_TRUE(log.Contains("Matrix stack full depth reached"));
    ExpectTop(Device(), t, "after the refused push");
    const Matrix4x4f s = Scale(2, 2, 2);
    Device().MultMatrix(s.GetPtr());
    ExpectTop(Device(), t * s, "the top still multiplies");
}

TEST_F(GfxDeviceTest, ProjectionIsRemappedToGxDepthAndSentTransposed) {
    Matrix4x4f p;
    p.SetPerspective(60.0f, 4.0f / 3.0f, 0.5f, 100.0f);
    for (bool invert : {false, true}) {
        // The flag is set before the projection, which is then sent anew for each value. Only the
        // y scale and y offset change sign.
        Device().SetInvertProjectionMatrix(invert);
        Device().SetProjectionMatrix(p.GetPtr(), false);
        Matrix4x4f expected = p;
        if (invert) {
            expected.Get(1, 1) = -expected.Get(1, 1);
            expected.Get(1, 3) = -expected.Get(1, 3);
        }
        // GX depth is half of z minus half of w, with w unchanged. A near-plane point with z = -w
        // gives -w, and a far-plane point with z = w gives 0. At eye z -0.5 w is 0.5, so the row
        // yields -0.25 - 0.25 = -0.5, and dividing by w gives -1.
        for (int c = 0; c < 4; ++c)
            expected.Get(2, c) = 0.5f * expected.Get(2, c) - 0.5f * expected.Get(3, c);
        const sdk_gx_state& gx = Gx();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(gx.proj[r][c], expected.Get(r, c)) << invert << r << c;
        EXPECT_EQ(gx.projType, GX_PERSPECTIVE);
        EXPECT_EQ(Device().GetProjectionMatrixType(), 0);
    }
    // A point on the near plane lands at GX clip depth -w, one on the far plane at 0.
    Device().SetInvertProjectionMatrix(false);
    Device().SetProjectionMatrix(p.GetPtr(), false);
    const sdk_gx_state& gx = Gx();
    for (float eyeZ : {-0.5f, -100.0f}) {
        const float z = gx.proj[2][2] * eyeZ + gx.proj[2][3];
        const float w = gx.proj[3][2] * eyeZ + gx.proj[3][3];
        EXPECT_NEAR(z / w, eyeZ == -0.5f ? -1.0f : 0.0f, 1e-4f) << eyeZ;
    }
}

TEST_F(GfxDeviceTest, PopMVPSendsThePreviousProjectionAgainWithItsKind) {
    Matrix4x4f perspective;
    perspective.SetPerspective(45.0f, 1.0f, 1.0f, 50.0f);
    Device().SetProjectionMatrix(perspective.GetPtr(), false);
    // This has to be a copy: Gx returns a reference to the live state, which the next projection
    // overwrites.
    const sdk_gx_state sent = Gx();
    const Matrix4x4f model = Translation(1, 1, 1);
    Device().SetMatrix(model.GetPtr());

    Device().PushMVPMatrices();
    EXPECT_EQ(Device().GetProjectionMatrixType(), 0); // the new level takes the previous kind
    Matrix4x4f ortho;
    ortho.SetOrtho(0, 1, 0, 1, -1, 1);
    // Both the projection and the model-view are changed on the pushed level, so the pop has to
    // restore each of them.
    Device().SetProjectionMatrix(ortho.GetPtr(), true);
    Device().SetIdentityMatrix();
    EXPECT_EQ(Gx().projType, GX_ORTHOGRAPHIC);
    EXPECT_EQ(Device().GetProjectionMatrixType(), 1);

    ClearCalls();
    Device().PopMVPMatrices();
    EXPECT_EQ(CallsOf("GXSetProjection").size(), 1u);
    EXPECT_EQ(Gx().projType, GX_PERSPECTIVE);
    EXPECT_EQ(Device().GetProjectionMatrixType(), 0);
    // The bytes must match exactly. Applying the depth change to an already converted matrix would
    // alter row 2, giving z / 4 - 3w / 4 instead of z / 2 - w / 2.
    EXPECT_EQ(std::memcmp(Gx().proj, sent.proj, sizeof(sent.proj)), 0);
    ExpectLoaded(model, "model-view popped");
}

} // namespace
} // namespace gfxtest
