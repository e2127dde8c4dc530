/*
 * Describes one texture stage: the texture to bind and the matrix that places it, built from
 * scale, offset and rotation, set whole, or looked up by name on each apply. SetTextureInfo picks
 * the texture and enters the stage in that texture's list of users. ApplyTexEnv then combines the
 * matrix with the texture's UV scale and the lightmap placement and sends the result to the
 * device. An identity flag travels with the matrix, so code that changes the matrix has to clear
 * the flag as well.
 */
#include "shaders/TexEnv.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "gfx/BuiltinTextures.h"
#include "gfx/GfxDevice.h"
#include "shaders/IntShader.h"
#include "shaders/PropertySheet.h"
#include "shaders/Tintora.h"

#include <cmath>

namespace Tintora {

namespace {
// Scales this close to 1 and offsets this close to 0 count as exact: 1.0000005 is taken as 1.
const float kPlacementEpsilon = 0.000001f;
}

TexEnvProperty::TexEnvProperty()
    : matrix(Matrix4x4f::identity), declaredDimension(kTexDimAny), textureDimension(kTexDimAny),
      texGen(kTexGenDisabled), explicitMatrix(false), lightmap(false) {}

// The name is emptied because ApplyTexEnv prefers a named matrix over a stored one. Marking the
// matrix explicit makes a stage built from this property start with its identity flag off.
void TexEnvProperty::SetMatrix(const Matrix4x4f& m) {
    matrix = m;
    matrixName = FastPropertyName();
    explicitMatrix = true;
}

TexEnv::TexEnv() { Reset(); }

// The base is default-constructed rather than copied, as list links belong to one node. When the
// source is in a texture's user list the copy is linked in beside it; that changes the source's
// own links, hence the cast.
TexEnv::TexEnv(const TexEnv& other) : TextureUser() {
    CopyValues(other);
    if (other.IsInList())
        InsertAfter(const_cast<TexEnv&>(other));
}

// Starts with no texture: unless SetTextureInfo supplies one, ApplyTexEnv falls back to the
// default texture for the declared dimension.
TexEnv::TexEnv(const TexEnvProperty& property)
    : m_TextureDimension(property.textureDimension),
      m_DeclaredDimension(property.declaredDimension), m_TextureID(0), m_BoundTextureID(0),
      m_MatrixName(property.matrixName),
      m_Matrix(property.matrix), m_Rotation(0.0f), m_IdentityMatrix(!property.explicitMatrix),
      m_Lightmap(property.lightmap), m_TexGen(property.texGen),
      m_GlobalTextureName(property.globalTextureName) {
    m_Scale[0] = m_Scale[1] = 1.0f;
    m_Offset[0] = m_Offset[1] = 0.0f;
}

TexEnv::~TexEnv() {}

// Copies values only, not membership of a texture's user list, which the copy constructor handles.
// A new field has to be added here too.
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
    uvScale[0] = other.uvScale[0];
    uvScale[1] = other.uvScale[1];
    mipBias = other.mipBias;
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
    uvScale[0] = uvScale[1] = 1.0f;
    mipBias = 0.0f;
    m_Lightmap = false;
    // Leaves the texture's user list, so that the old texture cannot write its values into the
    // cleared stage.
    RemoveNode();
    ClearMatrix();
}

// Turns the identity flag back on, which the scale, offset and rotation setters do not do even
// when given neutral values.
void TexEnv::ClearMatrix() {
    m_Matrix = Matrix4x4f::identity;
    m_MatrixName = FastPropertyName();
    m_IdentityMatrix = true;
    m_Scale[0] = m_Scale[1] = 1.0f;
    m_Offset[0] = m_Offset[1] = 0.0f;
    m_Rotation = 0.0f;
}

void TexEnv::SetTextureScale(float x, float y) {
    // A neutral scale leaves the identity flag as it is instead of setting it, because an offset
    // or rotation may still be in the matrix.
    if (std::fabs(x - 1.0f) < kPlacementEpsilon && std::fabs(y - 1.0f) < kPlacementEpsilon) {
        m_Scale[0] = m_Scale[1] = 1.0f;
    } else {
        m_Scale[0] = x;
        m_Scale[1] = y;
        m_IdentityMatrix = false;
    }
    // Without rotation the two scale cells can be written alone: SetTextureRotation rebuilds the
    // matrix even for 0 degrees, so no sine terms from an earlier angle remain.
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

// The full rebuild is needed at 0 degrees too, to clear the terms of the previous angle.
void TexEnv::SetTextureRotation(float degrees) {
    m_IdentityMatrix = false;
    m_Rotation = degrees;
    CalculateFullMatrix();
}

// Index 0 and 1 are the x and y scale, 2 and 3 the x and y offset: index 3 with 0.25 sets the y
// offset to 0.25. Other indices are ignored.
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

// Multiplies the rotation by the scale and offset matrix, so the offset is turned along with the
// coordinates, about the origin. At 90 degrees s is 1 and c is about 0, and the rotation takes (1,
// 0) to (0, -1).
void TexEnv::CalculateFullMatrix() {
    const double angle = 3.14159265358979323846 * 2.0 * (double(m_Rotation) / 360.0);
    const float s = float(std::sin(angle));
    const float c = float(std::cos(angle));
    // The matrix may still hold the last rotated result, so these cells are written afresh first.
    // Otherwise angles would add up: 30 degrees set twice would turn by 60.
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

// Emptying the name makes this matrix the one applied. The scale, offset and rotation fields keep
// their values.
void TexEnv::SetTextureMatrix(const Matrix4x4f& m) {
    m_Matrix = m;
    m_MatrixName = FastPropertyName();
    m_IdentityMatrix = false;
}

// The name is looked up on each apply; the stored matrix stays as the fallback when the current
// shader does not know it.
void TexEnv::SetMatrixName(FastPropertyName name) {
    m_MatrixName = name;
    m_IdentityMatrix = false;
}

void TexEnv::SetTextureInfo(int textureID, int boundID, TextureDimension dimension) {
    // A bound ID of 0 means the caller has no texture of its own, so the stage's global texture
    // name is tried.
    m_BoundTextureID = boundID != 0 ? boundID : FindGlobalTexture(m_GlobalTextureName);
    m_TextureDimension = dimension;
    uvScale[0] = uvScale[1] = 1.0f;
    m_TextureID = textureID;
    Object* object = textureID != 0 ? Object::IDToPointer(textureID) : nullptr;
    // The ID may belong to no live object or to one that is not a texture, so the class is checked
    // before the cast.
    if (object && Object::IsDerivedFromClassID(object->GetClassID(), Texture::GetClassIDStatic())) {
        Texture& texture = *static_cast<Texture*>(object);
        uvScale[0] = texture.GetUVScaleX();
        uvScale[1] = texture.GetUVScaleY();
        mipBias = texture.GetMipMapBias();
        texture.AddUser(*this);
    } else {
        // No longer shown: the texture shown before must not push its values here.
        RemoveNode();
    }
}

void TexEnv::ApplyTexEnv(unsigned unit, int textureProperty, FastPropertyName matrixOverride) {
    // The default texture is stored in the stage, so it is chosen once and stays until the binding
    // is set again.
    if (m_BoundTextureID == 0) {
        m_BoundTextureID = builtintex::GetDefaultTexture(m_DeclaredDimension);
        if (m_TextureDimension == kTexDimNone || m_TextureDimension == kTexDimAny)
            m_TextureDimension = kTexDim2D;
    }
    int bind = m_BoundTextureID;

    const FastPropertyName matrixName = matrixOverride.IsValid() ? matrixOverride : m_MatrixName;
    // Works on local copies: the scaling below would otherwise build up in the stage with every
    // apply.
    Matrix4x4f matrix = m_Matrix;
    bool identity = m_IdentityMatrix;
    if (matrixName.IsValid()) {
        // The flag goes off even when the lookup fails; the stored matrix is then sent as an
        // ordinary one and the error is logged.
        identity = false;
        const Matrix4x4f* named = currentShader ? currentShader->FindMatrix(matrixName) : nullptr;
        if (named) {
            matrix = *named;
        } else {
            const std::string message =
                Format("Unable to find m_Matrix property '%s' in shader '%s'",
                       matrixName.GetName(), currentShader ? currentShader->GetName().c_str() : "");
            DebugStringToFile(message.c_str(), 0, "TexEnv", __LINE__, kLogError);
        }
    }

    float placement[4] = {m_Scale[0], m_Scale[1], m_Offset[0], m_Offset[1]};
    if (uvScale[0] != 1.0f || uvScale[1] != 1.0f) {
        // Scales the matrix's finished u and v, so the offset column is included: with a UV scale
        // of 0.5 an offset of 0.2 becomes 0.1.
        for (int column = 0; column < 4; ++column) {
            matrix.Get(0, column) *= uvScale[0];
            matrix.Get(1, column) *= uvScale[1];
        }
        placement[0] *= uvScale[0];
        placement[1] *= uvScale[1];
        identity = false;
    }
    if (m_Lightmap) {
        const float* st = GetCurrentLightmapST();
        // Applied after the stage's own matrix, as u * st[0] + st[2]. With st[0] at 0.5 and st[2]
        // at 0.25, a matrix offset of 0.1 becomes 0.3. The neutral 1, 1, 0, 0 is skipped to keep
        // the identity flag.
        if (st[0] != 1.0f || st[1] != 1.0f || st[2] != 0.0f || st[3] != 0.0f) {
            for (int column = 0; column < 3; ++column) {
                matrix.Get(0, column) *= st[0];
                matrix.Get(1, column) *= st[1];
            }
            matrix.Get(0, 3) = matrix.Get(0, 3) * st[0] + st[2];
            matrix.Get(1, 3) = matrix.Get(1, 3) * st[1] + st[3];
            placement[0] *= st[0];
            placement[1] *= st[1];
            placement[2] += st[2];
            placement[3] += st[3];
            identity = false;
        }
        // The object's lightmap replaces the stage's texture for this call alone; with an ID of 0
        // the stage's own texture stays.
        if (const int lightmap = GetCurrentLightmapTexture())
            bind = lightmap;
    }

    GfxDevice& device = GetGfxDevice();
    device.SetTexture(int(unit), bind, m_TextureDimension, true);
    device.SetTextureTransform(int(unit), m_TextureDimension, m_TexGen, identity, matrix.GetPtr(),
                               textureProperty, placement);
    device.SetTextureBias(int(unit), mipBias);
}

} // namespace Tintora
