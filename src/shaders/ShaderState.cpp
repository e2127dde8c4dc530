/*
 * Holds a block of fixed-function state with up to two GPU programs, tests it against the device
 * and sends it there. Setup code fills the public fields, while AddProgram sorts programs into the
 * vertex and fragment slots and merges their channel needs into the state's own. ApplyShaderState
 * reads the fields afresh on each call and sends the shaders first, then fog, depth, blending,
 * lighting and colours. Support is a separate question: ApplyShaderState does not ask
 * IsShaderStateSupported itself.
 */
#include "shaders/ShaderState.h"

#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "shaders/Program.h"
#include "shaders/Tintora.h"

namespace Tintora {

namespace {

// Empties the name along with setting the numbers, so a colour that named a property before
// becomes a plain literal.
void SetLiteral(vec4& v, float x, float y, float z, float w) {
    v.set(x, y, z, w);
    v.name = FastPropertyName();
}

// The mode a fog mode value names: its integer part, or off outside 0 to 3 (and for values
// with no integer part in range, NaN included).
int FogModeFromValue(float value) {
    // The test is negated so that NaN, which fails both comparisons, ends up here too; converting
    // NaN or a huge float to int would be undefined. The conversion cuts toward zero: 2.7 gives 2
    // and -0.5 gives 0, while 4.0 is already out of range.
    if (!(value > -1.0f && value < 4.0f))
        return kFogDisabled;
    return int(value);
}

} // namespace

// Reset leaves the fog mode value alone, so it gets its starting 0 here. The enums, flags and
// program pointers have no initialisers and rely on Reset for their first values.
ShaderState::ShaderState() {
    m_FogModeValue.SetVal(0.0f);
    Reset();
}

// Every member is listed by hand, so a new field must be added here or copies will lack its value.
// The program pointers are copied as they are: both states then point at the same programs.
ShaderState::ShaderState(const ShaderState& other)
    : m_ZTest(other.m_ZTest), m_AlphaTest(other.m_AlphaTest), m_AlphaRef(other.m_AlphaRef),
      m_Shininess(other.m_Shininess), m_Culling(other.m_Culling), m_ZWrite(other.m_ZWrite),
      m_Lighting(other.m_Lighting), m_AlphaToMask(other.m_AlphaToMask),
      m_SrcBlend(other.m_SrcBlend), m_DstBlend(other.m_DstBlend), m_ColorMask(other.m_ColorMask),
      m_Color(other.m_Color), m_BlendColor(other.m_BlendColor), m_Diffuse(other.m_Diffuse),
      m_Ambient(other.m_Ambient), m_Specular(other.m_Specular), m_Emission(other.m_Emission),
      m_SeparateSpecular(other.m_SeparateSpecular), m_FogStart(other.m_FogStart),
      m_FogEnd(other.m_FogEnd), m_FogDensity(other.m_FogDensity),
      m_FogModeValue(other.m_FogModeValue), m_FogColor(other.m_FogColor),
      m_FogMode(other.m_FogMode), m_OffsetFactor(other.m_OffsetFactor),
      m_OffsetUnits(other.m_OffsetUnits), m_Channels(other.m_Channels),
      m_UnsupportedProgram(other.m_UnsupportedProgram), m_ColorMaterial(other.m_ColorMaterial),
      m_VertexProgram(other.m_VertexProgram), m_FragmentProgram(other.m_FragmentProgram),
      m_Tags(other.m_Tags) {}

ShaderState::~ShaderState() {}

void ShaderState::Reset() {
    m_ZTest = kFuncLEqual;
    m_AlphaTest = kFuncDisabled;
    m_AlphaRef.SetVal(0.0f);
    m_Shininess.SetVal(0.0f);
    m_Culling = kCullBack;
    m_ZWrite = kDepthWriteApp;
    m_Lighting = false;
    m_AlphaToMask = false;
    // One and zero mean the drawn colour replaces what is in the target: colour times 1 plus
    // target times 0.
    m_SrcBlend = kBlendOne;
    m_DstBlend = kBlendZero;
    m_ColorMask = kColorWriteAll;
    SetLiteral(m_Color, 0.0f, 0.0f, 0.0f, 1.0f);
    SetLiteral(m_BlendColor, 0.0f, 0.0f, 0.0f, 1.0f);
    SetLiteral(m_Diffuse, 0.0f, 0.0f, 0.0f, 1.0f);
    SetLiteral(m_Ambient, 0.0f, 0.0f, 0.0f, 1.0f);
    SetLiteral(m_Specular, 0.0f, 0.0f, 0.0f, 1.0f);
    SetLiteral(m_Emission, 0.0f, 0.0f, 0.0f, 1.0f);
    m_SeparateSpecular = false;
    m_FogStart.SetVal(0.0f);
    m_FogEnd.SetVal(1.0f);
    m_FogDensity.SetVal(1.0f);
    SetLiteral(m_FogColor, 0.0f, 0.0f, 0.0f, 0.0f);
    // Fog is off outright rather than -1, so the fog mode value stays unread until a caller sets
    // the mode to -1.
    m_FogMode = kFogDisabled;
    m_OffsetFactor.SetVal(0.0f);
    m_OffsetUnits.SetVal(0.0f);
    m_UnsupportedProgram = false;
    m_ColorMaterial = kColorMatDisabled;
    m_VertexProgram = nullptr;
    m_FragmentProgram = nullptr;
}

// Map insertion skips keys that are present, and keys ignore case: adding "LightMode" changes
// nothing when "LIGHTMODE" is there.
void ShaderState::AddTags(const TagMap& tags) { m_Tags.insert(tags.begin(), tags.end()); }

void ShaderState::AddChannels(const ChannelAssigns& channels) { m_Channels.MergeWith(channels); }

void ShaderState::AddProgram(Program* program) {
    if (!program)
        return;
    // The mark is sticky: adding a supported program later does not clear it, only Reset does. The
    // unsupported program still goes into its slots below.
    if (!program->IsSupported())
        m_UnsupportedProgram = true;
    // One program can fill both slots. A later program for the same stage takes the slot over, but
    // the channels merged for the earlier one stay. A program with no supported stage fills no
    // slot and adds no channels.
    const int types = program->GetSupportedTypes();
    if (types & kShaderVertex)
        m_VertexProgram = program;
    if (types & kShaderFragment)
        m_FragmentProgram = program;
    if (types != 0)
        program->CollectChannelsAndShadows(m_Channels);
}

// A mask with both bits needs both programs; a mask of 0 asks for nothing and gives true.
bool ShaderState::HasProgram(int mask) const {
    if ((mask & kShaderVertex) && !m_VertexProgram)
        return false;
    if ((mask & kShaderFragment) && !m_FragmentProgram)
        return false;
    return true;
}

// Support bits of the two slots are joined with OR, so a program sitting in both slots counts the
// same as once. Without programs the answer is 0.
int ShaderState::GetSupportsShadows() const {
    int support = 0;
    if (m_VertexProgram)
        support |= m_VertexProgram->GetSupportsShadows();
    if (m_FragmentProgram)
        support |= m_FragmentProgram->GetSupportsShadows();
    return support;
}

// Merges into what the caller has gathered so far. The render-to-texture flag is left as it came;
// overrides may set it.
void ShaderState::CollectChannels(ChannelAssigns& out, bool&) { out.MergeWith(m_Channels); }

bool ShaderState::IsShaderStateSupported() const {
    if (m_UnsupportedProgram)
        return false;
    // The slots are asked again besides the mark, because a program's answer may differ from the
    // one it gave when it was added.
    if ((m_VertexProgram && !m_VertexProgram->IsSupported()) ||
        (m_FragmentProgram && !m_FragmentProgram->IsSupported()))
        return false;
    // The constant-colour factors, and the factors that read the colour they blend with.
    const bool constantFactor = (m_SrcBlend >= kBlendConstantColor &&
                                 m_SrcBlend <= kBlendOneMinusConstantAlpha) ||
                                (m_DstBlend >= kBlendConstantColor &&
                                 m_DstBlend <= kBlendOneMinusConstantAlpha);
    // The range tests above need the constant-colour factors to stay next to each other in
    // BlendMode.
    if (constantFactor && !gGraphicsCaps.flags[3])
        return false;
    // Only a factor that multiplies a colour by itself counts: with kBlendSrcColor as the source
    // factor, 0.5 contributes 0.25. kBlendDstColor as the source factor, the usual multiply blend,
    // does not need the capability.
    const bool crossedFactor = m_SrcBlend == kBlendSrcColor ||
                               m_SrcBlend == kBlendOneMinusSrcColor ||
                               m_DstBlend == kBlendDstColor ||
                               m_DstBlend == kBlendOneMinusDstColor;
    if (crossedFactor && !gGraphicsCaps.flags[4])
        return false;
    return true;
}

bool ShaderState::ApplyShaderState() {
    GfxDevice& device = GetGfxDevice();
    const int flags = GetControlFlags();

    SubProgram* vertex = m_VertexProgram ? m_VertexProgram->GetSubProgram(kShaderVertex) : nullptr;
    SubProgram* fragment =
        m_FragmentProgram ? m_FragmentProgram->GetSubProgram(kShaderFragment) : nullptr;
    GpuProgram* vertexGpu = vertex ? vertex->GetGpuProgram() : nullptr;
    GpuProgram* fragmentGpu = fragment ? fragment->GetGpuProgram() : nullptr;
    // Both stages go in one call, and a stage without a GPU program is passed as type -1 with
    // null, so a program from the previous state does not stay bound.
    device.SetShaders(vertexGpu ? vertexGpu->GetImplType() : -1, vertexGpu,
                      fragmentGpu ? fragmentGpu->GetImplType() : -1, fragmentGpu);
    if (vertex)
        vertex->ApplySubProgram();
    if (fragment)
        fragment->ApplySubProgram();

    // Without this control flag no fog call is made and the device keeps the fog it had.
    if (flags & kControlFlagFog) {
        // Only -1 reads the fog mode value, which may come from a property: 2.0 there selects
        // exponential fog. Any other mode is used directly.
        const int mode = m_FogMode == -1 ? FogModeFromValue(m_FogModeValue.ToFloat()) : m_FogMode;
        if (mode == kFogDisabled) {
            device.DisableFog();
        } else {
            float color[4];
            m_FogColor.get(color);
            device.EnableFog(FogMode(mode), m_FogStart.ToFloat(), m_FogEnd.ToFloat(),
                             m_FogDensity.ToFloat(), color);
        }
    }
    device.SetDepthParams(m_ZWrite, m_ZTest);
    device.SetPolygonOffset(m_OffsetFactor.ToFloat(), m_OffsetUnits.ToFloat());
    if (flags & kControlFlagColorMask)
        device.SetColorWriteMask(m_ColorMask);
    device.SetAlphaTest(m_AlphaTest, m_AlphaRef.ToFloat(), m_AlphaToMask);
    device.SetCulling(m_Culling);
    device.SetBlending(m_SrcBlend, m_DstBlend);
    device.SetLighting(m_Lighting, m_SeparateSpecular);
    device.SetColorMaterial(m_ColorMaterial);
    // Material colours matter to fixed-function lighting and may be read by a vertex program; with
    // neither, the device keeps the material it had.
    if (m_Lighting || m_VertexProgram) {
        // Each colour in an array of its own: the shared buffer of vec4 holds one at a time.
        float ambient[4], diffuse[4], specular[4], emission[4];
        m_Ambient.get(ambient);
        m_Diffuse.get(diffuse);
        m_Specular.get(specular);
        m_Emission.get(emission);
        device.SetMaterial(ambient, diffuse, specular, emission, m_Shininess.ToFloat());
    }
    float color[4], blendColor[4];
    m_Color.get(color);
    m_BlendColor.get(blendColor);
    device.SetColor(color);
    device.SetBlendColor(blendColor);
    return true;
}

} // namespace Tintora
