#include "shaders/TexEnv.h"

#include "shaders/PropertySheet.h"

#include <cmath>

namespace Tintora {

namespace {
const float kPlacementEpsilon = 0.000001f;
}

TexEnvProperty::TexEnvProperty()
    : matrix(Matrix4x4f::identity), declaredDimension(kTexDimAny), textureDimension(kTexDimAny),
      texGen(kTexGenDisabled), explicitMatrix(false), lightmap(false) {}

void TexEnvProperty::SetMatrix(const Matrix4x4f& m) {
    matrix = m;
    matrixName = FastPropertyName();
    explicitMatrix = true;
}

TexEnv::TexEnv() : m_ChangeCount(0) { Reset(); }

TexEnv::TexEnv(const TexEnv& other) : m_ChangeCount(0) { CopyValues(other); }

TexEnv::TexEnv(const TexEnvProperty& property)
    : m_TextureDimension(property.textureDimension),
      m_DeclaredDimension(property.declaredDimension), m_TextureID(0), m_BoundTextureID(0),
      m_Bias(0.0f), m_ChangeCount(0), m_MatrixName(property.matrixName),
      m_Matrix(property.matrix), m_Rotation(0.0f), m_IdentityMatrix(!property.explicitMatrix),
      m_Lightmap(property.lightmap), m_TexGen(property.texGen),
      m_GlobalTextureName(property.globalTextureName) {
    m_UVScale[0] = m_UVScale[1] = 1.0f;
    m_Scale[0] = m_Scale[1] = 1.0f;
    m_Offset[0] = m_Offset[1] = 0.0f;
}

TexEnv::~TexEnv() {}

void TexEnv::CopyValues(const TexEnv& other) {
    m_GlobalTextureName = other.m_GlobalTextureName;
    m_TextureID = other.m_TextureID;
    m_MatrixName = other.m_MatrixName;
    m_Matrix = other.m_Matrix;
    m_Scale[0] = other.m_Scale[0];
    m_Scale[1] = other.m_Scale[1];
    m_Offset[0] = other.m_Offset[0];
    m_Offset[1] = other.m_Offset[1];
    m_Rotation = other.m_Rotation;
    m_IdentityMatrix = other.m_IdentityMatrix;
    m_Lightmap = other.m_Lightmap;
    m_BoundTextureID = other.m_BoundTextureID;
    m_UVScale[0] = other.m_UVScale[0];
    m_UVScale[1] = other.m_UVScale[1];
    m_Bias = other.m_Bias;
    m_TexGen = other.m_TexGen;
    m_TextureDimension = other.m_TextureDimension;
    m_DeclaredDimension = other.m_DeclaredDimension;
}

void TexEnv::Reset() {
    m_GlobalTextureName = FastPropertyName();
    m_TextureID = 0;
    m_BoundTextureID = 0;
    m_TexGen = kTexGenDisabled;
    m_TextureDimension = kTexDimNone;
    m_DeclaredDimension = kTexDimAny;
    m_UVScale[0] = m_UVScale[1] = 1.0f;
    m_Bias = 0.0f;
    m_Lightmap = false;
    ClearMatrix();
}

void TexEnv::ClearMatrix() {
    m_Matrix = Matrix4x4f::identity;
    m_MatrixName = FastPropertyName();
    m_IdentityMatrix = true;
    m_Scale[0] = m_Scale[1] = 1.0f;
    m_Offset[0] = m_Offset[1] = 0.0f;
    m_Rotation = 0.0f;
}

void TexEnv::SetTextureScale(float x, float y) {
    if (std::fabs(x - 1.0f) < kPlacementEpsilon && std::fabs(y - 1.0f) < kPlacementEpsilon) {
        m_Scale[0] = m_Scale[1] = 1.0f;
    } else {
        m_Scale[0] = x;
        m_Scale[1] = y;
        m_IdentityMatrix = false;
    }
    if (m_Rotation == 0.0f) {
        m_Matrix.Get(0, 0) = x;
        m_Matrix.Get(1, 1) = y;
    } else {
        CalculateFullMatrix();
    }
}

void TexEnv::SetTextureOffset(float x, float y) {
    if (std::fabs(x) < kPlacementEpsilon && std::fabs(y) < kPlacementEpsilon) {
        m_Offset[0] = m_Offset[1] = 0.0f;
    } else {
        m_Offset[0] = x;
        m_Offset[1] = y;
        m_IdentityMatrix = false;
    }
    if (m_Rotation == 0.0f) {
        m_Matrix.Get(0, 3) = x;
        m_Matrix.Get(1, 3) = y;
        m_Matrix.Get(2, 3) = 0.0f;
    } else {
        CalculateFullMatrix();
    }
}

void TexEnv::SetTextureRotation(float degrees) {
    m_IdentityMatrix = false;
    m_Rotation = degrees;
    CalculateFullMatrix();
}

void TexEnv::SetTextureScaleAndOffsetIndexed(int index, float value) {
    // Scripts supply the index.
    if (index < 0 || index > 3)
        return;
    m_IdentityMatrix = false;
    if (index < 2)
        m_Scale[index] = value;
    else
        m_Offset[index - 2] = value;
    if (m_Rotation == 0.0f) {
        m_Matrix.Get(0, 0) = m_Scale[0];
        m_Matrix.Get(1, 1) = m_Scale[1];
        m_Matrix.Get(0, 3) = m_Offset[0];
        m_Matrix.Get(1, 3) = m_Offset[1];
    } else {
        CalculateFullMatrix();
    }
}

void TexEnv::CalculateFullMatrix() {
    const double angle = 3.14159265358979323846 * 2.0 * (double(m_Rotation) / 360.0);
    const float s = float(std::sin(angle));
    const float c = float(std::cos(angle));
    m_Matrix.Get(0, 0) = m_Scale[0];
    m_Matrix.Get(1, 0) = 0.0f;
    m_Matrix.Get(0, 1) = 0.0f;
    m_Matrix.Get(1, 1) = m_Scale[1];
    m_Matrix.Get(0, 3) = m_Offset[0];
    m_Matrix.Get(1, 3) = m_Offset[1];
    Matrix4x4f rotation = Matrix4x4f::identity;
    rotation.Get(0, 0) = c;
    rotation.Get(0, 1) = s;
    rotation.Get(1, 0) = -s;
    rotation.Get(1, 1) = c;
    rotation *= m_Matrix;
    m_Matrix = rotation;
}

void TexEnv::SetTextureMatrix(const Matrix4x4f& m) {
    m_Matrix = m;
    m_MatrixName = FastPropertyName();
    m_IdentityMatrix = false;
}

void TexEnv::SetMatrixName(FastPropertyName name) {
    m_MatrixName = name;
    m_IdentityMatrix = false;
}

void TexEnv::SetTextureInfo(int textureID, int boundID, TextureDimension dimension) {
    m_BoundTextureID = boundID != 0 ? boundID : FindGlobalTexture(m_GlobalTextureName);
    m_TextureDimension = dimension;
    m_UVScale[0] = m_UVScale[1] = 1.0f;
    m_TextureID = textureID;
}

} // namespace Tintora
