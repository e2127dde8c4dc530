#pragma once
// A parsed shader as far as property resolution goes: its default and static property sheets,
// the sheet it draws with and its name. A value is found in the drawing sheet, then in global
// sheet 1 (the light), then in global sheet 0 (the scene), else a default.
#include "core/Types.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Vector4.h"
#include "gfx/GfxDeviceTypes.h"
#include "shaders/FastPropertyName.h"
#include "shaders/FloatVal.h"

#include <string>
#include <vector>

namespace Tintora {

class Program;
class PropertyInfoSheet;
class PropertySheet;
class SubShader;
class TexEnv;

// One SetTexture of a pass: the texture property, an optional matrix property, the packed
// colour and alpha combiners and the constant colour.
struct TextureBinding {
    FastPropertyName m_TextureName;
    FastPropertyName m_MatrixName; // -1: none
    UInt32 m_CombColor = 0x01010000;
    UInt32 m_CombAlpha = 0x01050004;
    vec4 m_ConstantColor;
};

class IntShader {
public:
    // Two empty sheets (default and static); the drawing sheet is the default one.
    IntShader();
    // Clears currentShader when it is this shader; deletes the subshaders and programs.
    ~IntShader();
    IntShader(const IntShader&) = delete;
    IntShader& operator=(const IntShader&) = delete;

    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }

    PropertySheet* GetDefaultProperties() const { return m_DefaultProperties; }
    PropertySheet* GetStaticProperties() const { return m_StaticProperties; }
    // The sheet lookups start from (not owned; null skips it).
    PropertySheet* GetPropertySheet() const { return m_PropertySheet; }
    void SetPropertySheet(PropertySheet* sheet) { m_PropertySheet = sheet; }

    float GetFloat(FastPropertyName name) const;
    const Vector4f& GetVector(FastPropertyName name) const;
    // Identity when no sheet has the matrix.
    const Matrix4x4f& GetMatrix(FastPropertyName name) const;
    // Null when no sheet has the matrix.
    const Matrix4x4f* FindMatrix(FastPropertyName name) const;
    // A drawing-sheet stage with a texture; else the global texture it names; else a global
    // stage of the name; else the process-wide empty stage.
    TexEnv* GetTexEnv(FastPropertyName name) const;
    // The dimension and coordinate generation of the stage of that name, -1 and -1 for none.
    void GetTexEnvInfo(FastPropertyName name, TextureDimension& dimension,
                       TexGenMode& texGen) const;

    // The shader takes the subshader or program.
    void AddSubShader(SubShader* subShader) { m_SubShaders.push_back(subShader); }
    void AddProgram(Program* program) { m_Programs.push_back(program); }
    const std::vector<SubShader*>& GetSubShaders() const { return m_SubShaders; }
    const std::vector<Program*>& GetPrograms() const { return m_Programs; }

    const std::string& GetFallbackName() const { return m_FallbackName; }
    void SetFallbackName(const std::string& name) { m_FallbackName = name; }
    // "Fallback Off": no message when no subshader can run.
    bool GetFallbackOff() const { return m_FallbackOff; }
    void SetFallbackOff(bool off) { m_FallbackOff = off; }
    // Set while collecting channels when a pass needs the screen as a texture.
    bool GetRequiresRenderToTexture() const { return m_RequiresRenderToTexture; }

    // Merges the declarations into the shader's and makes both property sheets anew.
    void MergeProperties(const PropertyInfoSheet& declared, const PropertyInfoSheet& staticDeclared);
    // Brings in the fallback's subshaders, resolves pass references, drops what this device
    // cannot run and collects the vertex channels; always true.
    bool Link();
    // A copy of the default properties; the caller owns it.
    PropertySheet* MakeProperties() const;
    // The tag of subshader 0 only, or of the first subshader that has it; else the default.
    std::string GetTag(const std::string& name, bool currentSubShaderOnly,
                       const std::string& defaultValue) const;
    const PropertyInfoSheet* GetDeclaredProperties() const { return m_DeclaredProperties; }
    const PropertyInfoSheet* GetStaticDeclaredProperties() const { return m_StaticDeclaredProperties; }

private:
    void RebuildSheets();

    PropertySheet* m_DefaultProperties;
    PropertySheet* m_StaticProperties;
    PropertySheet* m_PropertySheet;
    PropertyInfoSheet* m_DeclaredProperties;
    PropertyInfoSheet* m_StaticDeclaredProperties;
    std::vector<SubShader*> m_SubShaders;
    std::string m_Name;
    std::string m_FallbackName;
    std::vector<Program*> m_Programs;
    bool m_FallbackOff;
    bool m_RequiresRenderToTexture;
};

// The shader whose properties are being resolved; cleared when that shader is destroyed.
extern IntShader* currentShader;

// The stage of a binding's texture property through the current shader (through the global
// sheets alone without one). The binding's matrix name is applied by the caller, for that one
// use only: the stage found may be shared.
TexEnv* GetTexEnvForBinding(const TextureBinding& binding);
void GetTexEnvInfoFromName(const FastPropertyName& name, TextureDimension& dimension,
                           TexGenMode& texGen);
// The default stage handed out for names no sheet holds; made on first use.
TexEnv* GetEmptyTexEnv();

} // namespace Tintora
