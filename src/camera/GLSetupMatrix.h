#pragma once
// Multiplies a renderer's object-to-world matrix onto the device's model-view matrix and sets
// how normals are treated from the transform flags: none without bits 1 and 2, scale
// normalisation with bit 1, full normalisation with bit 2 alone. Bit 2 also sets the device's
// application backface flip, which stays until the next call.
class Matrix4x4f;

void GLSetupMatrix(const Matrix4x4f& model, int transformFlags);
