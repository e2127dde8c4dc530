/*
 * Carries out the work behind grammar actions that needs more than an assignment: number
 * conversion, texture matrices, block copies, property declarations and the release of
 * parser-built lists. Each Declare function resolves its name to a property, picks the plain or
 * static sheet through SheetOf and adds one entry there. Temporary strings and vectors are freed
 * separately by FreeDeclaration, so that call must come after the declaration that reads them.
 */
#include "shaders/TintoraConstruction.h"

#include "core/math/Matrix4x4.h"
#include "shaders/FastPropertyName.h"
#include "shaders/IntShader.h"
#include "shaders/Pass.h"
#include "shaders/ShaderState.h"
#include "shaders/TexEnv.h"

#include <climits>
#include <cmath>

namespace Tintora {

int TruncateToInt(float value) {
    // Not-a-number fails every ordered comparison, so it has to be caught before the range tests.
    // Converting it to int would be undefined.
    if (std::isnan(value))
        return 0;
    // The limit is 2 to the power 31, because INT_MAX itself has no exact float. The largest float
    // below it is 2147483520, which converts normally, as does -2.7 to -2.
    if (value >= 2147483648.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return int(value);
}

void SetVectorValues(vec4& out, const FloatVal& x, const FloatVal& y, const FloatVal& z,
                     const FloatVal& w) {
    out.x = x;
    out.y = y;
    out.z = z;
    out.w = w;
}

Matrix4x4f* NewIdentityMatrix() {
    Matrix4x4f* m = new Matrix4x4f;
    m->SetIdentity();
    return m;
}

void SetMatrixScale(Matrix4x4f& m, float x, float y, float z) {
    // Only the diagonal is written, so a translation set earlier survives and the two calls may
    // come in either order. From identity, scale 2 and translation 0.5 in x take x = 1 to 2.5.
    m.Get(0, 0) = x;
    m.Get(1, 1) = y;
    m.Get(2, 2) = z;
}

void SetMatrixTranslation(Matrix4x4f& m, float x, float y, float z) {
    m.SetPosition(Vector3f(x, y, z));
}

void CopyFogVals(ShaderState& to, const ShaderState& from) {
    // Only these fields are touched; the rest of the target state stays. A fog field added to
    // ShaderState has to be copied here too.
    to.m_FogColor = from.m_FogColor;
    to.m_FogMode = from.m_FogMode;
    to.m_FogModeValue = from.m_FogModeValue;
    to.m_FogDensity = from.m_FogDensity;
    to.m_FogStart = from.m_FogStart;
    to.m_FogEnd = from.m_FogEnd;
}

void CopyMaterialVals(ShaderState& to, const ShaderState& from) {
    to.m_Ambient = from.m_Ambient;
    to.m_Diffuse = from.m_Diffuse;
    to.m_Specular = from.m_Specular;
    to.m_Emission = from.m_Emission;
    to.m_Shininess = from.m_Shininess;
}

namespace {

PropertyInfoSheet& SheetOf(PropertyDeclarations& d, bool isStatic) {
    return isStatic ? d.staticDeclared : d.declared;
}

Vector4f Resolve(const VectorValue& value) {
    // A declared default is stored as four plain numbers, so the name held in the VectorValue is
    // not carried over.
    float v[4];
    value.value.get(v);
    return Vector4f(v[0], v[1], v[2], v[3]);
}

} // namespace

void DeclareColor(PropertyDeclarations& d, bool isStatic, const char* name,
                  const char* description, const VectorValue& value) {
    SheetOf(d, isStatic).AddColorProperty(Property(name), description, Resolve(value));
}

void DeclareVector(PropertyDeclarations& d, bool isStatic, const char* name,
                   const char* description, const VectorValue& value) {
    SheetOf(d, isStatic).AddVectorProperty(Property(name), description, Resolve(value));
}

void DeclareFloat(PropertyDeclarations& d, bool isStatic, const char* name,
                  const char* description, float value) {
    SheetOf(d, isStatic).AddFloatProperty(Property(name), description, value);
}

void DeclareRange(PropertyDeclarations& d, bool isStatic, const char* name,
                  const char* description, float value, float minimum, float maximum) {
    SheetOf(d, isStatic).AddRangeProperty(Property(name), description, value, minimum, maximum);
}

void DeclareTexture(PropertyDeclarations& d, bool isStatic, const char* name,
                    const char* description, int dimension, const char* defaultTexture,
                    TexEnvProperty* options) {
    // The options are completed before the sheet takes them over. FreeDeclaration has no parameter
    // for them, since they live on with the declaration.
    options->globalTextureName = Property(defaultTexture);
    options->declaredDimension = TextureDimension(dimension);
    options->textureDimension = TextureDimension(dimension);
    SheetOf(d, isStatic).AddTexEnvProperty(Property(name), description, options);
}

void FreeDeclaration(char* name, char* description, VectorValue* value) {
    // The strings must come from new[] and the vector from new; null is fine for each of them.
    delete[] name;
    delete[] description;
    delete value;
}

Pass* FinishPass(Pass* pass, std::vector<TextureBinding*>* stages) {
    // The list must not be null here, unlike in the two release functions below, and it is gone
    // after the call.
    pass->SetTexEnvs(*stages);
    delete stages;
    return pass;
}

void ReleasePasses(std::vector<Pass*>* passes) {
    if (!passes)
        return;
    // Passes are reference counted, so one that is still held elsewhere outlives this list.
    for (Pass* pass : *passes)
        pass->Release();
    delete passes;
}

void DeleteStages(std::vector<TextureBinding*>* stages) {
    if (!stages)
        return;
    for (TextureBinding* stage : *stages)
        delete stage;
    delete stages;
}

} // namespace Tintora
