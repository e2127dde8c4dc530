#pragma once
// What the grammar's actions build beyond one-line state changes: the declared properties of a
// Properties block, vectors with their property names, combiner words, texture matrices and the
// fog and material blocks copied into a state.
#include "core/Types.h"
#include "shaders/FloatVal.h"
#include "shaders/PropertyInfoSheet.h"
#include "gfx/GfxDeviceTypes.h"

#include <string>
#include <vector>

class Matrix4x4f;

namespace Tintora {

class Pass;
class ShaderState;
struct TexEnvProperty;
struct TextureBinding;

// The declarations of one Properties block: plain and "Static" ones.
struct PropertyDeclarations {
    PropertyInfoSheet declared;
    PropertyInfoSheet staticDeclared;
};

// A vector as written: its four values, and the property name of a bracketed vector.
struct VectorValue {
    std::string name;
    vec4 value;
};

// A number truncated toward zero, held at the limits of int (0 for not a number).
int TruncateToInt(float value);

// Modifier (1, 2 "Double", 4 "Quad"), first source, operation and second source of one combiner.
inline int PackCombiner(int modifier, int first, int operation, int second) {
    return int((UInt32(modifier) << 24) | (UInt32(first & 0xFF) << 16) |
               (UInt32(operation & 0xFF) << 8) | UInt32(second & 0xFF));
}

void SetVectorValues(vec4& out, const FloatVal& x, const FloatVal& y, const FloatVal& z,
                     const FloatVal& w);

Matrix4x4f* NewIdentityMatrix();
// The diagonal of the first three rows, replaced.
void SetMatrixScale(Matrix4x4f& m, float x, float y, float z);
// The translation column, replaced.
void SetMatrixTranslation(Matrix4x4f& m, float x, float y, float z);

// The fog colour, mode, mode value, density, start and end of a Fog block.
void CopyFogVals(ShaderState& to, const ShaderState& from);
// The ambient, diffuse, specular and emission colours and the shininess of a Material block.
void CopyMaterialVals(ShaderState& to, const ShaderState& from);

void DeclareColor(PropertyDeclarations& d, bool isStatic, const char* name,
                  const char* description, const VectorValue& value);
void DeclareVector(PropertyDeclarations& d, bool isStatic, const char* name,
                   const char* description, const VectorValue& value);
void DeclareFloat(PropertyDeclarations& d, bool isStatic, const char* name,
                  const char* description, float value);
void DeclareRange(PropertyDeclarations& d, bool isStatic, const char* name,
                  const char* description, float value, float minimum, float maximum);
// The declaration takes the texture options.
void DeclareTexture(PropertyDeclarations& d, bool isStatic, const char* name,
                    const char* description, int dimension, const char* defaultTexture,
                    TexEnvProperty* options);
// Frees what a declaration's action consumed.
void FreeDeclaration(char* name, char* description, VectorValue* value);

// The pass takes copies of the stages, which are freed with their list.
Pass* FinishPass(Pass* pass, std::vector<TextureBinding*>* stages);
void ReleasePasses(std::vector<Pass*>* passes);
void DeleteStages(std::vector<TextureBinding*>* stages);

// "Syntax error in <shader>: <what> at line <current line>", as a parse error at that line.
void ReportSyntaxError(const char* what);

} // namespace Tintora
