#pragma once
// Multiplies an object's matrix onto the device's model-view matrix and sets how normals are
// treated from its transform type: none for a rigid matrix, rescaling with the uniform-scale bit
// (2), full normalisation with the non-uniform bit (4) alone. The odd-negative-scale bit (8)
// turns the device's application backface flip on (and its absence off), so a mirrored object
// keeps its outside faces; it stays until the next call.
class Matrix4x4f;
class Transform;

void GLSetupMatrix(const Matrix4x4f& m, int transformType);
// The same with the transform's full matrix and type.
void GLSetupMatrix(Transform& transform);
