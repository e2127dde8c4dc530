/*
 * Puts an object's matrix on the device with the matching normal and backface state; nothing is
 * pushed here, so a caller that needs the old matrix must save it.
 */
#include "camera/GLSetupMatrix.h"

#include "core/Transform.h"
#include "gfx/GfxDevice.h"

void GLSetupMatrix(const Matrix4x4f& m, int transformType) {
    GfxDevice& device = GetGfxDevice();
    device.MultMatrix(m.GetPtr());
    NormalizationMode normalization = kNormalizationDisabled;
    // The uniform bit wins: type 6 (2 + 4) gets rescaling only.
    if (transformType & kUniformScaleTransform)
        normalization = kNormalizationScale;
    else if (transformType & kNonUniformScaleTransform)
        normalization = kNormalizationFull;
    device.SetNormalization(normalization);
    device.SetAppBackfaceMode((transformType & kOddNegativeScaleTransform) != 0);
}

void GLSetupMatrix(Transform& transform) {
    Matrix4x4f m;
    const int type = transform.CalculateTransformMatrix(m);
    GLSetupMatrix(m, type);
}
