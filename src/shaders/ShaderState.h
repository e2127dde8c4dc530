#pragma once
// The fixed-function render state of a subshader or pass: depth, culling, blending, alpha
// test, colour mask, fog, lighting, material colours, polygon offset, the constant colour, the
// vertex channel bindings, the GPU programs and the tags. Numeric values may name properties;
// they are resolved through the current shader each time the state is applied.
#include "core/StringHelpers.h"
#include "gfx/GfxDeviceTypes.h"
#include "shaders/ChannelAssigns.h"
#include "shaders/FloatVal.h"

#include <map>
#include <string>

namespace Tintora {

class Program;

struct TagNameLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return stricmp(a.c_str(), b.c_str()) < 0;
    }
};
// Tag keys compare without regard to case.
typedef std::map<std::string, std::string, TagNameLess> TagMap;

class ShaderState {
public:
    ShaderState();
    // Copies everything but the name.
    ShaderState(const ShaderState& other);
    ShaderState& operator=(const ShaderState&) = delete;
    virtual ~ShaderState();
    virtual TagMap& GetTags() { return m_Tags; }
    virtual const TagMap& GetTags() const { return m_Tags; }
    virtual void CollectChannels(ChannelAssigns& out, bool& requiresRenderToTexture);
    virtual ChannelAssigns& GetChannels() { return m_Channels; }
    virtual int GetSupportsShadows() const;

    // The defaults; the programs are dropped, the tags, name and channels kept.
    void Reset();
    void SetName(const std::string& name) { m_Name = name; }
    const std::string& GetName() const { return m_Name; }
    // Tags the state has already keep their values.
    void AddTags(const TagMap& tags);
    void AddChannels(const ChannelAssigns& channels);
    // A vertex and/or fragment program by its supported stages; an unsupported program marks
    // the state unsupported. Null is ignored.
    void AddProgram(Program* program);
    // Mask bit 1 asks for a vertex program, bit 2 for a fragment program.
    bool HasProgram(int mask) const;

    bool IsShaderStateSupported() const;
    // Sends the state to the device, values resolved now; always true.
    bool ApplyShaderState();

    CompareFunction m_ZTest;
    CompareFunction m_AlphaTest;
    FloatVal m_AlphaRef;
    FloatVal m_Shininess;
    CullMode m_Culling;
    DepthWriteMode m_ZWrite;
    bool m_Lighting;
    bool m_AlphaToMask;
    BlendMode m_SrcBlend;
    BlendMode m_DstBlend;
    int m_ColorMask;
    vec4 m_Color;
    vec4 m_BlendColor;
    vec4 m_Diffuse;
    vec4 m_Ambient;
    vec4 m_Specular;
    vec4 m_Emission;
    bool m_SeparateSpecular;
    FloatVal m_FogStart;
    FloatVal m_FogEnd;
    FloatVal m_FogDensity;
    // Read when the fog mode is -1; Reset leaves it alone.
    FloatVal m_FogModeValue;
    vec4 m_FogColor;
    // -1: from the fog mode value; 0 off; 1 linear; 2 exponential; 3 exponential squared.
    int m_FogMode;
    FloatVal m_OffsetFactor;
    FloatVal m_OffsetUnits;
    ChannelAssigns m_Channels;
    bool m_UnsupportedProgram;
    ColorMaterialMode m_ColorMaterial;
    Program* m_VertexProgram;   // owned by the shader
    Program* m_FragmentProgram; // owned by the shader

protected:
    std::string m_Name;
    TagMap m_Tags;
};

} // namespace Tintora
