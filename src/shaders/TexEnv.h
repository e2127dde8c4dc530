#pragma once
// The run-time state of one texture property: which texture it shows, how its coordinates are
// generated and transformed (scale, offset, rotation, or an explicit or named matrix), and
// whether the current lightmap replaces it. Every texture entry of a property sheet owns one.
// TexEnvProperty is the declared form of a texture property, from which stages are made.
#include "core/math/Matrix4x4.h"
#include "gfx/GfxDeviceTypes.h"
#include "gfx/Texture.h"
#include "shaders/FastPropertyName.h"

namespace Tintora {

struct TexEnvProperty {
    TexEnvProperty();
    // An explicit matrix: the matrix name is dropped.
    void SetMatrix(const Matrix4x4f& m);

    Matrix4x4f matrix;
    FastPropertyName matrixName;
    FastPropertyName globalTextureName;
    TextureDimension declaredDimension;
    TextureDimension textureDimension;
    TexGenMode texGen;
    bool explicitMatrix;
    bool lightmap;
};

// A stage is a user of the texture it shows: the texture pushes its UV scale and mip bias into
// it and raises its change counter. Destroying or resetting a stage unlinks it.
class TexEnv : public TextureUser {
public:
    TexEnv();
    // Shows what the other shows; linked right after it in that texture's users.
    TexEnv(const TexEnv& other);
    explicit TexEnv(const TexEnvProperty& property);
    ~TexEnv();
    // A stage belongs to one sheet entry; entries are copied by making new stages.
    TexEnv& operator=(const TexEnv&) = delete;

    // The defaults: no texture, declared dimension any, no global texture, identity placement.
    void Reset();
    void SetTexGen(TexGenMode mode) { m_TexGen = mode; }
    // Identity matrix and placement, no matrix name.
    void ClearMatrix();

    // Placement. A scale within 1e-6 of (1, 1) (an offset within 1e-6 of (0, 0)) is stored
    // exactly and keeps the identity flag; the matrix receives the values as given.
    void SetTextureScale(float x, float y);
    void SetTextureOffset(float x, float y);
    void SetTextureRotation(float degrees);
    // Component 0 to 3 of (scale x, scale y, offset x, offset y); other indices are ignored.
    void SetTextureScaleAndOffsetIndexed(int index, float value);
    // The matrix from scale, offset and rotation.
    void CalculateFullMatrix();
    void SetTextureMatrix(const Matrix4x4f& m);
    // The matrix comes from that matrix property of the shader being drawn.
    void SetMatrixName(FastPropertyName name);

    // The texture shown (its instance ID, 0 for none), the ID handed to the device (0: the
    // global texture of this stage, if any) and the texture's dimension. A live texture takes
    // the stage into its users; any other ID leaves the users of the texture shown before.
    void SetTextureInfo(int textureID, int boundID, TextureDimension dimension);

    // Binds the texture (the default texture of the declared dimension when there is none, the
    // current lightmap for a lightmap stage) to the unit with the matrix, generation and bias.
    // The matrix is the stage's own or that of its matrix property, or that of matrixOverride
    // when it is set; the UV scale and the lightmap placement are applied to copies.
    void ApplyTexEnv(unsigned unit, int textureProperty,
                     FastPropertyName matrixOverride = FastPropertyName());

    TextureDimension GetTextureDimension() const { return m_TextureDimension; }
    TextureDimension GetDeclaredDimension() const { return m_DeclaredDimension; }
    void SetDeclaredDimension(TextureDimension dimension) { m_DeclaredDimension = dimension; }
    int GetTextureID() const { return m_TextureID; }
    int GetBoundTextureID() const { return m_BoundTextureID; }
    TexGenMode GetTexGen() const { return m_TexGen; }
    FastPropertyName GetMatrixName() const { return m_MatrixName; }
    FastPropertyName GetGlobalTextureName() const { return m_GlobalTextureName; }
    void SetGlobalTextureName(FastPropertyName name) { m_GlobalTextureName = name; }
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    bool IsIdentityMatrix() const { return m_IdentityMatrix; }
    float GetRotation() const { return m_Rotation; }
    const float* GetScale() const { return m_Scale; }
    const float* GetOffset() const { return m_Offset; }
    bool IsLightmap() const { return m_Lightmap; }
    void SetLightmap(bool lightmap) { m_Lightmap = lightmap; }
    float GetUVScaleX() const { return uvScale[0]; }
    float GetUVScaleY() const { return uvScale[1]; }
    float GetBias() const { return mipBias; }
    int GetChangeCount() const { return changeCount; }
    void RaiseChangeCount() { ++changeCount; }

private:
    void CopyValues(const TexEnv& other);

    TextureDimension m_TextureDimension;
    TextureDimension m_DeclaredDimension;
    int m_TextureID;
    int m_BoundTextureID;
    FastPropertyName m_MatrixName;
    Matrix4x4f m_Matrix;
    float m_Rotation;
    float m_Scale[2];
    float m_Offset[2];
    bool m_IdentityMatrix;
    bool m_Lightmap;
    TexGenMode m_TexGen;
    FastPropertyName m_GlobalTextureName;
};

} // namespace Tintora
