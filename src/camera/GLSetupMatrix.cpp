#include "camera/GLSetupMatrix.h"

#include "gfx/GfxDevice.h"

void GLSetupMatrix(const Matrix4x4f& model, int transformFlags) {
    GfxDevice& device = GetGfxDevice();
    device.MultMatrix(model.GetPtr());
    NormalizationMode normalization = kNormalizationDisabled;
    if (transformFlags & 6)
        normalization = (transformFlags & 2) ? kNormalizationScale : kNormalizationFull;
    device.SetNormalization(normalization);
    device.SetAppBackfaceMode((transformFlags & 4) != 0);
}
