#pragma once
// Named shader values: floats, vectors (colours are vectors), matrices and texture stages, each
// in a map ordered by name ID. Materials and lights own a sheet each; two process-wide global
// sheets hold what every shader can see (slot 0 the scene-wide values, slot 1 the light being
// drawn). Common slots let the per-object and per-light code write its transforms and light
// values without a map search.
#include "core/math/Matrix4x4.h"
#include "core/math/Vector4.h"
#include "shaders/FastPropertyName.h"

#include <map>
#include <memory>

class Texture;

namespace Tintora {

class TexEnv;

enum CommonMatrixProperty {
    kShaderMatObject2World = 0,
    kShaderMatWorld2Object,
    kShaderMatObject2Light0,
    kShaderMatSpotlightProjection0,
    kShaderMatSpotlightProjectionB0,
    kShaderMatCount
};

// 0 to 19 are the four rows of each common matrix in turn (4 * matrix + row).
enum CommonColorProperty {
    kShaderVecObject2World0 = 0,
    kShaderVecWorld2Object0 = 4,
    kShaderVecObject2Light00 = 8,
    kShaderVecSpotlightProjection00 = 12,
    kShaderVecSpotlightProjectionB00 = 16,
    kShaderVecObjectSpaceCameraPos = 20,
    kShaderVecLightColor0,
    kShaderVecLightHackedDiffuse0,
    kShaderVecModelLightColor0,
    kShaderVecSpecularLightColor0,
    kShaderVecObjectSpaceLightPos0,
    kShaderVecObjectCenterModelLightColor0,
    kShaderVecPPLAmbient,
    kShaderVecSceneAmbient,
    kShaderVecMultiModelAmbient,
    kShaderVecMultiAmbient,
    kShaderVecModelAmbient,
    kShaderVecAddFog,
    kShaderVecMultiplyFog,
    kShaderVecCount
};
static_assert(kShaderVecCount == 34);

// Registered while statics are made: the matrices, then the vectors in table order.
extern FastPropertyName kCommonMatrixProps[kShaderMatCount];
extern FastPropertyName kCommonColorProps[kShaderVecCount];

enum GlobalSheetIndex { kGlobalSheet = 0, kLightSheet = 1, kGlobalSheetCount };

class PropertySheet {
public:
    // A texture entry: the stage (owned by the sheet) and, for rectangle textures, the entry
    // name + "_TexelSize" of this sheet's vectors.
    struct TexEnvProperty {
        TexEnv* texEnv = nullptr;
        Vector4f* texelSize = nullptr;
    };
    typedef std::map<FastPropertyName, float> Floats;
    typedef std::map<FastPropertyName, Vector4f> Vectors;
    typedef std::map<FastPropertyName, Matrix4x4f> Matrices;
    typedef std::map<FastPropertyName, TexEnvProperty> TexEnvs;

    PropertySheet();
    // A deep copy: new stages, and common slots that point into the copy.
    PropertySheet(const PropertySheet& other);
    PropertySheet& operator=(const PropertySheet& other);
    ~PropertySheet();

    // ---- Writers: each creates the entry when missing ----
    void SetFloat(FastPropertyName name, float value);
    void SetVector(FastPropertyName name, const float* four);
    void SetVector(FastPropertyName name, float x, float y, float z, float w);
    // Component 0 to 3 of the vector (a missing vector starts at zero); others are ignored.
    void SetVectorIndexed(FastPropertyName name, int index, float value);
    // Also writes the four rows as the vectors name + "_0" to "_3".
    void SetMatrix(FastPropertyName name, const Matrix4x4f& m);
    // The stage shows the texture (none for null). A rectangle texture also sets the vector
    // name + "_TexelSize" to (1 / width, 1 / height, width, height) as uploaded. A texture of
    // another dimension than the property declares is reported and still assigned.
    void SetTexture(FastPropertyName name, Texture* texture);
    // The same, then the placement (offset, then scale); without a texture only the texture
    // is cleared.
    void SetTextureWithPlacement(FastPropertyName name, Texture* texture, float scaleX,
                                 float scaleY, float offsetX, float offsetY);
    void SetTextureOffset(FastPropertyName name, float x, float y);
    void SetTextureScale(FastPropertyName name, float x, float y);
    void SetTextureRotation(FastPropertyName name, float angle);
    void SetTextureScaleAndOffsetIndexed(FastPropertyName name, int index, float value);

    // ---- Readers ----
    float GetFloat(FastPropertyName name) const;
    // The zero vector when absent.
    const Vector4f& GetVector(FastPropertyName name) const;
    const Matrix4x4f* GetMatrix(FastPropertyName name) const;
    TexEnv* GetTexEnv(FastPropertyName name) const;
    const float* FindFloat(FastPropertyName name) const;
    const Vector4f* FindColor(FastPropertyName name) const;
    bool HasProperty(FastPropertyName name) const;

    // ---- Common slots ----
    // Adds the vector (1, 0, 0, 0) unless present, and its slot.
    void AddCommonColor(CommonColorProperty c);
    // Adds the matrix (identity) and its four rows unless present, and their slots.
    void AddCommonMatrix(CommonMatrixProperty m);
    // Writes the matrix and its rows through the slots (adding them first when missing).
    void SetCommonMatrix(CommonMatrixProperty m, const Matrix4x4f& value);

    // ---- Whole sheets ----
    // Takes every value of the other sheet (overwrite) or those this sheet lacks; the common
    // slots stay as they are. A sheet added to itself is left alone.
    void AddSheet(const PropertySheet& other, bool overwrite);
    // Floats and vectors of A blended towards B by t; a value missing in B counts as zero.
    void LerpProperties(const PropertySheet& a, const PropertySheet& b, float t);

    const Floats& GetFloats() const { return m_Floats; }
    const Vectors& GetVectors() const { return m_Vectors; }
    const Matrices& GetMatrices() const { return m_Matrices; }
    const TexEnvs& GetTexEnvs() const { return m_TexEnvs; }

    TexEnvProperty& GetOrCreateTexEnvProperty(FastPropertyName name);
    void SetupTexEnvProperty(FastPropertyName name, TexEnvProperty& entry,
                             const TexEnvProperty* source);
    void SetupTexEnvTexelSize(FastPropertyName name, TexEnvProperty& entry);
    // Stores a stage made elsewhere (the sheet takes it), without a texel-size vector.
    void AddTexEnv(FastPropertyName name, TexEnv* texEnv);

private:
    void Swap(PropertySheet& other);
    void DeleteTexEnvs();
    Vector4f& InsertVector(FastPropertyName name, const Vector4f& initial);
    void CopyTexEnvEntry(FastPropertyName name, TexEnvProperty& entry,
                         const TexEnvProperty& source);
    // The texture part of SetTexture; false without a texture.
    bool AssignTexture(FastPropertyName name, TexEnvProperty& entry, Texture* texture);

    Floats m_Floats;
    Vectors m_Vectors;
    Matrices m_Matrices;
    TexEnvs m_TexEnvs;
    std::unique_ptr<Vector4f*[]> m_CommonColors;    // kShaderVecCount slots, null when empty
    std::unique_ptr<Matrix4x4f*[]> m_CommonMatrices; // kShaderMatCount slots
};

// Slot 0 or 1; null while none is installed (and for any other index). The slots do not own.
PropertySheet* GetGlobalProperties(int index);
void SetGlobalProperties(int index, PropertySheet* sheet);

// The bound texture ID of global sheet 0's stage of that name, or 0.
int FindGlobalTexture(FastPropertyName name);

} // namespace Tintora
