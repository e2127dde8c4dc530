/*
 * Stores material values by name in four maps, for floats, vectors, matrices and texture stages,
 * with optional direct slots to the common values so that updates can skip the lookup. Slots and
 * texel size pointers lead to entries in the vector and matrix maps, so copying rebuilds them and
 * swapping moves them along with the maps. Matrices are also stored as four row vectors. The sheet
 * owns its texture stages, and the texture setters create a missing stage on demand. Global sheets
 * are registered by pointer next to this.
 */
#include "shaders/PropertySheet.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "gfx/Texture.h"
#include "shaders/TexEnv.h"

#include <string>
#include <utility>

namespace Tintora {

// One definition order: the matrices register before the vectors.
FastPropertyName kCommonMatrixProps[kShaderMatCount] = {
    Property("_Object2World"),
    Property("_World2Object"),
    Property("_Object2Light0"),
    Property("_SpotlightProjectionMatrix0"),
    Property("_SpotlightProjectionMatrixB0"),
};

// Indexed by CommonColorProperty, so the order must follow that enum. The first twenty names are
// matrix rows, with row r of matrix m at 4 * m + r: row 3 of matrix 2 is entry 11,
// _Object2Light0_3.
FastPropertyName kCommonColorProps[kShaderVecCount] = {
    Property("_Object2World_0"),
    Property("_Object2World_1"),
    Property("_Object2World_2"),
    Property("_Object2World_3"),
    Property("_World2Object_0"),
    Property("_World2Object_1"),
    Property("_World2Object_2"),
    Property("_World2Object_3"),
    Property("_Object2Light0_0"),
    Property("_Object2Light0_1"),
    Property("_Object2Light0_2"),
    Property("_Object2Light0_3"),
    Property("_SpotlightProjectionMatrix0_0"),
    Property("_SpotlightProjectionMatrix0_1"),
    Property("_SpotlightProjectionMatrix0_2"),
    Property("_SpotlightProjectionMatrix0_3"),
    Property("_SpotlightProjectionMatrixB0_0"),
    Property("_SpotlightProjectionMatrixB0_1"),
    Property("_SpotlightProjectionMatrixB0_2"),
    Property("_SpotlightProjectionMatrixB0_3"),
    Property("_ObjectSpaceCameraPos"),
    Property("_LightColor0"),
    Property("_LightHackedDiffuse0"),
    Property("_ModelLightColor0"),
    Property("_SpecularLightColor0"),
    Property("_ObjectSpaceLightPos0"),
    Property("_ObjectCenterModelLightColor0"),
    Property("_PPLAmbient"),
    Property("_SceneAmbient"),
    Property("_MultiModelAmbient"),
    Property("_MultiAmbient"),
    Property("_ModelAmbient"),
    Property("_AddFog"),
    Property("_MultiplyFog"),
};

namespace {

// Not owned: replacing a sheet leaves the old one alive, and whoever deletes a registered sheet
// has to clear its slot first.
PropertySheet* g_GlobalProperties[kGlobalSheetCount] = {nullptr, nullptr};

// GetVector returns a reference to this for a missing name, so it has to be a lasting object and
// not a temporary.
const Vector4f kZeroVector(0.0f, 0.0f, 0.0f, 0.0f);
const Vector4f kCommonColorStart(1.0f, 0.0f, 0.0f, 0.0f);

// Elements are stored column by column, so a row takes every fourth one: row 1 is m[1], m[5],
// m[9], m[13].
Vector4f MatrixRow(const Matrix4x4f& m, int row) {
    return Vector4f(m[row], m[4 + row], m[8 + row], m[12 + row]);
}

const char* DimensionName(int dimension) {
    // The names are looked up by dimension value and have to follow the order of that enum.
    static const char* const kNames[kTexDimCount] = {"NONE",    "1D",           "2D", "3D",
                                                     "cubemap", "2D rectangle", "any"};
    return dimension >= 0 && dimension < kTexDimCount ? kNames[dimension] : "unknown";
}

FastPropertyName TexelSizeName(FastPropertyName name) {
    // For example, _MainTex becomes _MainTex_TexelSize, an ordinary entry of the vector map.
    return Property((std::string(name.GetName()) + "_TexelSize").c_str());
}

} // namespace

PropertySheet* GetGlobalProperties(int index) {
    if (index < 0 || index >= kGlobalSheetCount)
        return nullptr;
    return g_GlobalProperties[index];
}

void SetGlobalProperties(int index, PropertySheet* sheet) {
    if (index < 0 || index >= kGlobalSheetCount)
        return;
    g_GlobalProperties[index] = sheet;
}

int FindGlobalTexture(FastPropertyName name) {
    const PropertySheet* global = g_GlobalProperties[kGlobalSheet];
    if (!global || !name.IsValid())
        return 0;
    const TexEnv* texEnv = global->GetTexEnv(name);
    // Zero stands for no texture, so callers can't tell a missing sheet from a missing name.
    return texEnv ? texEnv->GetBoundTextureID() : 0;
}

PropertySheet::PropertySheet() {}

PropertySheet::PropertySheet(const PropertySheet& other)
    : m_Floats(other.m_Floats), m_Vectors(other.m_Vectors), m_Matrices(other.m_Matrices) {
    // The initialisers have already copied the plain values, so the texel size vectors exist
    // before the stages link to them.
    for (const TexEnvs::value_type& source : other.m_TexEnvs) {
        TexEnvProperty& entry = m_TexEnvs[source.first];
        CopyTexEnvEntry(source.first, entry, source.second);
    }
    if (other.m_CommonColors) {
        // The other sheet's slots point into its own maps, so new ones are made. InsertVector
        // finds the value already copied, and the start colour would apply only to a missing one.
        // The trailing parentheses null the table, which the tests for unused slots rely on.
        m_CommonColors.reset(new Vector4f*[kShaderVecCount]());
        for (int c = 0; c < kShaderVecCount; ++c)
            if (other.m_CommonColors[c])
                m_CommonColors[c] = &InsertVector(kCommonColorProps[c], kCommonColorStart);
    }
    if (other.m_CommonMatrices) {
        m_CommonMatrices.reset(new Matrix4x4f*[kShaderMatCount]());
        for (int m = 0; m < kShaderMatCount; ++m)
            if (other.m_CommonMatrices[m])
                m_CommonMatrices[m] =
                    &m_Matrices.insert(std::make_pair(kCommonMatrixProps[m], Matrix4x4f::identity))
                         .first->second;
    }
}

PropertySheet& PropertySheet::operator=(const PropertySheet& other) {
    // Map nodes keep their addresses through a swap, so the copy's slots stay valid.
    PropertySheet copy(other);
    // The copy leaves with the old contents, and its destructor frees the old stages.
    // Self-assignment works because the copy is complete before anything changes.
    Swap(copy);
    return *this;
}

PropertySheet::~PropertySheet() { DeleteTexEnvs(); }

// The six members have to move together: slots or texel size pointers left behind would lead into
// the other sheet's maps.
void PropertySheet::Swap(PropertySheet& other) {
    m_Floats.swap(other.m_Floats);
    m_Vectors.swap(other.m_Vectors);
    m_Matrices.swap(other.m_Matrices);
    m_TexEnvs.swap(other.m_TexEnvs);
    m_CommonColors.swap(other.m_CommonColors);
    m_CommonMatrices.swap(other.m_CommonMatrices);
}

void PropertySheet::DeleteTexEnvs() {
    for (TexEnvs::value_type& entry : m_TexEnvs) {
        delete entry.second.texEnv;
        entry.second.texEnv = nullptr;
    }
}

// An existing value is left untouched, so initial matters only for a new name. The reference stays
// good while the entry exists, which slots and texel sizes depend on.
Vector4f& PropertySheet::InsertVector(FastPropertyName name, const Vector4f& initial) {
    return m_Vectors.insert(std::make_pair(name, initial)).first->second;
}

void PropertySheet::SetFloat(FastPropertyName name, float value) { m_Floats[name] = value; }

void PropertySheet::SetVector(FastPropertyName name, const float* four) {
    m_Vectors[name] = Vector4f(four);
}

void PropertySheet::SetVector(FastPropertyName name, float x, float y, float z, float w) {
    m_Vectors[name] = Vector4f(x, y, z, w);
}

void PropertySheet::SetVectorIndexed(FastPropertyName name, int index, float value) {
    if (index < 0 || index > 3)
        return;
    // A new vector starts at zero: index 2 with value 5 gives (0, 0, 5, 0). An existing one keeps
    // its other components.
    InsertVector(name, kZeroVector)[index] = value;
}

void PropertySheet::SetMatrix(FastPropertyName name, const Matrix4x4f& m) {
    // The rows are stored as vectors besides the matrix itself, so both forms have to be written
    // together. Existing entries are assigned in place, so common slots leading to them see the
    // new values.
    const MatrixPropertys& rows = GetMatrixProperty(name);
    for (int k = 0; k < 4; ++k)
        m_Vectors[rows.rows[k]] = MatrixRow(m, k);
    m_Matrices[name] = m;
}

bool PropertySheet::AssignTexture(FastPropertyName name, TexEnvProperty& entry,
                                  Texture* texture) {
    TexEnv& stage = *entry.texEnv;
    // The stage stays, without a texture. False tells SetTextureWithPlacement to leave scale and
    // offset alone.
    if (!texture) {
        stage.SetTextureInfo(0, 0, kTexDimNone);
        entry.texelSize = nullptr;
        return false;
    }
    const TextureDimension dimension = texture->GetDimension();
    const int id = texture->GetInstanceID();
    stage.SetTextureInfo(id, id, dimension);
    // Rectangle textures get a texel size vector: the texel size in x and y, the texture's width
    // and height in z and w.
    if (dimension == kTexDimRECT) {
        SetupTexEnvTexelSize(name, entry);
        entry.texelSize->Set(texture->GetTexelSizeX(), texture->GetTexelSizeY(),
                             float(texture->GetGLWidth()), float(texture->GetGLHeight()));
    } else {
        // The vector stays in the sheet with its last value.
        entry.texelSize = nullptr;
    }
    // A mismatch is only logged: the texture is bound by now, and true is still returned. A
    // property declared as any takes each dimension without a message.
    const TextureDimension declared = stage.GetDeclaredDimension();
    if (declared != kTexDimAny && declared != dimension) {
        const std::string message = Format(
            "Error assigning %s texture to %s texture property '%s': Dimensions must match",
            DimensionName(dimension), DimensionName(declared), name.GetName());
        DebugStringToFile(message.c_str(), 0, "PropertySheet", __LINE__, kLogError);
    }
    return true;
}

void PropertySheet::SetTexture(FastPropertyName name, Texture* texture) {
    AssignTexture(name, GetOrCreateTexEnvProperty(name), texture);
}

void PropertySheet::SetTextureWithPlacement(FastPropertyName name, Texture* texture,
                                            float scaleX, float scaleY, float offsetX,
                                            float offsetY) {
    TexEnvProperty& entry = GetOrCreateTexEnvProperty(name);
    if (!AssignTexture(name, entry, texture))
        return;
    entry.texEnv->SetTextureOffset(offsetX, offsetY);
    entry.texEnv->SetTextureScale(scaleX, scaleY);
}

void PropertySheet::SetTextureOffset(FastPropertyName name, float x, float y) {
    GetOrCreateTexEnvProperty(name).texEnv->SetTextureOffset(x, y);
}

void PropertySheet::SetTextureScale(FastPropertyName name, float x, float y) {
    GetOrCreateTexEnvProperty(name).texEnv->SetTextureScale(x, y);
}

void PropertySheet::SetTextureRotation(FastPropertyName name, float angle) {
    GetOrCreateTexEnvProperty(name).texEnv->SetTextureRotation(angle);
}

void PropertySheet::SetTextureScaleAndOffsetIndexed(FastPropertyName name, int index,
                                                    float value) {
    // The index is checked first, so a bad one doesn't create a stage.
    if (index < 0 || index > 3)
        return;
    GetOrCreateTexEnvProperty(name).texEnv->SetTextureScaleAndOffsetIndexed(index, value);
}

float PropertySheet::GetFloat(FastPropertyName name) const {
    Floats::const_iterator found = m_Floats.find(name);
    return found != m_Floats.end() ? found->second : 0.0f;
}

// The result refers to the stored vector, so later writes to the name show through it. A missing
// name reads as zero; FindColor returns null instead, which tells the two cases apart.
const Vector4f& PropertySheet::GetVector(FastPropertyName name) const {
    Vectors::const_iterator found = m_Vectors.find(name);
    return found != m_Vectors.end() ? found->second : kZeroVector;
}

const Matrix4x4f* PropertySheet::GetMatrix(FastPropertyName name) const {
    Matrices::const_iterator found = m_Matrices.find(name);
    return found != m_Matrices.end() ? &found->second : nullptr;
}

TexEnv* PropertySheet::GetTexEnv(FastPropertyName name) const {
    TexEnvs::const_iterator found = m_TexEnvs.find(name);
    return found != m_TexEnvs.end() ? found->second.texEnv : nullptr;
}

const float* PropertySheet::FindFloat(FastPropertyName name) const {
    Floats::const_iterator found = m_Floats.find(name);
    return found != m_Floats.end() ? &found->second : nullptr;
}

const Vector4f* PropertySheet::FindColor(FastPropertyName name) const {
    Vectors::const_iterator found = m_Vectors.find(name);
    return found != m_Vectors.end() ? &found->second : nullptr;
}

// Derived names count too: after SetMatrix the row vectors answer to their own names, as does a
// texel size vector once made.
bool PropertySheet::HasProperty(FastPropertyName name) const {
    return m_Floats.count(name) || m_Vectors.count(name) || m_Matrices.count(name) ||
           m_TexEnvs.count(name);
}

void PropertySheet::AddCommonColor(CommonColorProperty c) {
    // The table is allocated with the first slot and starts out null. A vector already stored
    // under the name keeps its value, and c is used as an index unchecked.
    if (!m_CommonColors)
        m_CommonColors.reset(new Vector4f*[kShaderVecCount]());
    m_CommonColors[c] = &InsertVector(kCommonColorProps[c], kCommonColorStart);
}

void PropertySheet::AddCommonMatrix(CommonMatrixProperty m) {
    if (!m_CommonMatrices)
        m_CommonMatrices.reset(new Matrix4x4f*[kShaderMatCount]());
    m_CommonMatrices[m] =
        &m_Matrices.insert(std::make_pair(kCommonMatrixProps[m], Matrix4x4f::identity)).first->second;
    // Matrix 1 takes colour slots 4 to 7. SetCommonMatrix writes through the row slots without
    // testing them, so a matrix slot must come with its four rows.
    for (int row = 0; row < 4; ++row)
        AddCommonColor(CommonColorProperty(4 * m + row));
}

void PropertySheet::SetCommonMatrix(CommonMatrixProperty m, const Matrix4x4f& value) {
    // A sheet that never had the matrix gets it first, instead of a write through empty slots.
    if (!m_CommonMatrices || !m_CommonMatrices[m])
        AddCommonMatrix(m);
    for (int row = 0; row < 4; ++row)
        *m_CommonColors[4 * m + row] = MatrixRow(value, row);
    *m_CommonMatrices[m] = value;
}

PropertySheet::TexEnvProperty& PropertySheet::GetOrCreateTexEnvProperty(FastPropertyName name) {
    TexEnvs::iterator found = m_TexEnvs.find(name);
    if (found != m_TexEnvs.end())
        return found->second;
    // The entry needs its stage at once, because methods such as AssignTexture use texEnv without
    // a test.
    TexEnvProperty& entry = m_TexEnvs[name];
    entry.texEnv = new TexEnv();
    SetupTexEnvProperty(name, entry, nullptr);
    return entry;
}

void PropertySheet::SetupTexEnvTexelSize(FastPropertyName name, TexEnvProperty& entry) {
    // A linked vector is kept. After a texture of another dimension the link is null, and the
    // insert finds the old vector again, whose value AssignTexture then overwrites.
    if (entry.texelSize)
        return;
    entry.texelSize = &InsertVector(TexelSizeName(name), Vector4f(1.0f, 1.0f, 0.0f, 0.0f));
}

void PropertySheet::SetupTexEnvProperty(FastPropertyName name, TexEnvProperty& entry,
                                        const TexEnvProperty* source) {
    // The value is copied and not the pointer, which leads into the source sheet's map.
    if (source && source->texelSize) {
        entry.texelSize = &InsertVector(TexelSizeName(name), Vector4f(1.0f, 1.0f, 0.0f, 0.0f));
        *entry.texelSize = *source->texelSize;
    } else {
        entry.texelSize = nullptr;
    }
}

void PropertySheet::CopyTexEnvEntry(FastPropertyName name, TexEnvProperty& entry,
                                    const TexEnvProperty& source) {
    // The old pointer is overwritten without a delete, so callers pass a new entry or free its
    // stage first. The source must have a stage.
    entry.texEnv = new TexEnv(*source.texEnv);
    SetupTexEnvProperty(name, entry, &source);
}

void PropertySheet::AddTexEnv(FastPropertyName name, TexEnv* texEnv) {
    TexEnvProperty& entry = m_TexEnvs[name];
    // The sheet takes texEnv over and frees the stage it replaces. The texel size is linked again
    // with the next rectangle texture.
    delete entry.texEnv;
    entry.texEnv = texEnv;
    SetupTexEnvProperty(name, entry, nullptr);
}

void PropertySheet::AddSheet(const PropertySheet& other, bool overwrite) {
    // Replacing this sheet's stages by copies of themselves would read deleted stages.
    if (&other == this)
        return;
    if (overwrite) {
        // Assigning in place keeps the entries, so this sheet's slots stay good and show the new
        // values. The other sheet's slots aren't taken over.
        for (const Floats::value_type& value : other.m_Floats)
            m_Floats[value.first] = value.second;
        for (const Vectors::value_type& value : other.m_Vectors)
            m_Vectors[value.first] = value.second;
        for (const Matrices::value_type& value : other.m_Matrices)
            m_Matrices[value.first] = value.second;
        for (const TexEnvs::value_type& source : other.m_TexEnvs) {
            TexEnvProperty& entry = m_TexEnvs[source.first];
            delete entry.texEnv;
            CopyTexEnvEntry(source.first, entry, source.second);
        }
    } else {
        // A map insert skips names that exist, so this sheet's values win.
        m_Floats.insert(other.m_Floats.begin(), other.m_Floats.end());
        m_Vectors.insert(other.m_Vectors.begin(), other.m_Vectors.end());
        m_Matrices.insert(other.m_Matrices.begin(), other.m_Matrices.end());
        for (const TexEnvs::value_type& source : other.m_TexEnvs) {
            // An existing stage is kept whole; CopyTexEnvEntry would replace it and lose the
            // pointer to it.
            if (m_TexEnvs.count(source.first))
                continue;
            TexEnvProperty& entry = m_TexEnvs[source.first];
            CopyTexEnvEntry(source.first, entry, source.second);
        }
    }
}

// Walks the names in a: one found only in b is ignored, and one missing in b blends towards zero.
// With 2 in a, 6 in b and t = 0.25 the result is 1.5 + 1.5 = 3; without b's entry it is 1.5. t
// isn't clamped, and the matrix and texture maps aren't touched.
void PropertySheet::LerpProperties(const PropertySheet& a, const PropertySheet& b, float t) {
    for (const Floats::value_type& value : a.m_Floats)
        m_Floats[value.first] = b.GetFloat(value.first) * t + value.second * (1.0f - t);
    for (const Vectors::value_type& value : a.m_Vectors) {
        const Vector4f& to = b.GetVector(value.first);
        Vector4f result;
        for (int i = 0; i < 4; ++i)
            result[i] = value.second[i] * (1.0f - t) + to[i] * t;
        m_Vectors[value.first] = result;
    }
}

} // namespace Tintora
