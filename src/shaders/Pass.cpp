/*
 * Prepares one drawing pass and applies it to the device. IsPassSupported makes the combiner set
 * that ApplyPass later hands over, so the support test has to come first. CollectChannels settles
 * which vertex data feeds each input, and SetupPassOptions packs the pass's tags into one word.
 * The texture bindings in m_TexEnvs drive both the combiner set and the channels.
 */
#include "shaders/Pass.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "gfx/GfxDevice.h"
#include "gfx/GpuProgram.h"
#include "shaders/Program.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"

#include <algorithm>

namespace Tintora {

// The position in this table is the number stored as the light mode, so the order must match the
// values used in SetupPassOptions, such as 1 and 2.
const char* const kPassLightModeTypeNames[kPassLightModeCount] = {
    "VERTEX", "VERTEXORNONE",   "VERTEXONLY",    "PIXELONLY", "PIXEL",        "VERTEXORPIXEL",
    "VERTEXANDPIXEL", "PIXELORNONE", "NONE", "ALWAYS", "SHADOWCASTER", "SHADOWCOLLECTOR"};

const char* const kPassRenderOptionNames[kPassRenderOptionCount] = {"SOFTVEGETATION"};

Pass* currentPass = nullptr;

namespace {

// Texture stages past the eight texture coordinate inputs take no channel: component 5 + i
// would reach the generic attributes, and past 24 stages run off the component table. The
// combiner set refuses such passes anyway.
const int kMaxTexCoordStages = 8;

// The combiner set's textures and TEV stages, after the units a fragment program took.
void ApplyPassStages(const TextureCombinersHandle& combiners, int firstUnit) {
    if (s_device)
        s_device->ApplySetTextures(combiners, firstUnit);
}

void LogPassError(const std::string& message, int line) {
    DebugStringToFile(message.c_str(), 0, "Pass", line, kLogError);
}

} // namespace

// The count starts at 1 for the creator, who gives the pass up through Release.
Pass::Pass() : m_RefCount(1), m_PassOptions(0) {}

Pass::Pass(const ShaderState& state) : ShaderState(state), m_RefCount(1), m_PassOptions(0) {}

Pass::~Pass() {
    if (m_Combiners.IsValid() && s_device)
        s_device->DeleteSetTextures(m_Combiners);
    if (currentPass == this)
        currentPass = nullptr;
}

void Pass::Release() {
    // The last holder's call deletes the pass, so the caller must not touch it afterwards.
    if (m_RefCount == 1)
        delete this;
    else
        --m_RefCount;
}

// Takes over the bindings: each is copied and then deleted, so they must be non-null and come from
// new. Clearing the list leaves the caller no dangling pointers.
void Pass::SetTexEnvs(std::vector<TextureBinding*>& bindings) {
    for (TextureBinding* binding : bindings) {
        m_TexEnvs.push_back(*binding);
        delete binding;
    }
    bindings.clear();
}

bool Pass::ApplyPass() {
    currentPass = this;
    // Reset before the state is applied, because the count is read right after it to find the
    // first free unit. If a fragment program took 2 textures, the pass's own stages start at unit
    // 2; without an active one they start at 0.
    GpuProgram::s_NumTexturesApplied = 0;
    bool result = ApplyShaderState();
    const int programTextures =
        GetGfxDevice().IsShaderActive(kShaderFragment) ? GpuProgram::s_NumTexturesApplied : 0;
    ApplyPassStages(m_Combiners, programTextures);
    return result;
}

// Not a pure query: a supported state replaces m_Combiners with a new set, while an unsupported
// one returns early and leaves the old set in place.
bool Pass::IsPassSupported() {
    if (!IsShaderStateSupported())
        return false;
    bool usesVertexColor = m_Lighting || m_VertexProgram ||
                           m_Channels.GetSourceForTarget(kVertexCompColor) != kShaderChannelNone ||
                           m_ColorMaterial != 0;
    // Without a device nothing can be drawn.
    if (!s_device)
        return false;
    GfxDevice& device = *s_device;
    // Every support test makes the set anew; the earlier one is freed, not lost.
    if (m_Combiners.IsValid())
        device.DeleteSetTextures(m_Combiners);
    m_Combiners = device.CreateSetTextures(int(m_TexEnvs.size()),
                                           m_TexEnvs.empty() ? nullptr : m_TexEnvs.data(),
                                           usesVertexColor, m_SeparateSpecular);
    return m_Combiners.IsValid();
}

bool Pass::ResolveUsePasses(std::vector<Pass*>&) { return false; }

// The clone has its own reference count of 1, and its options are 0 until SetupPassOptions runs on
// it.
Pass* Pass::Clone() const {
    Pass* pass = new Pass(static_cast<const ShaderState&>(*this));
    pass->m_TexEnvs = m_TexEnvs;
    return pass;
}

void Pass::BuildDefaultChannels() {
    m_Channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    if (m_Lighting)
        m_Channels.Bind(kShaderChannelNormal, kVertexCompNormal);
    if (m_ColorMaterial != 0)
        m_Channels.Bind(kShaderChannelColor, kVertexCompColor);
    const int stages = std::min(int(m_TexEnvs.size()), kMaxTexCoordStages);
    for (int i = 0; i < stages; ++i) {
        TextureDimension dimension;
        TexGenMode texGen;
        GetTexEnvInfoFromName(m_TexEnvs[i].m_TextureName, dimension, texGen);
        // Generated coordinates need the normal in the first group and only the already bound
        // position in mode 2. Otherwise stage i reads the first texture coordinates, so stage 2
        // binds them to kVertexCompTexCoord0 + 2.
        switch (int(texGen)) {
        case 1: // sphere map
        case 4: // cube reflect
        case 5: // cube normal
            m_Channels.Bind(kShaderChannelNormal, kVertexCompNormal);
            break;
        case 2: // object linear
            break;
        default:
            m_Channels.Bind(kShaderChannelTexCoord0, VertexComponent(kVertexCompTexCoord0 + i));
            break;
        }
    }
    if (m_FragmentProgram)
        m_FragmentProgram->CollectFragmentChannels(m_Channels);
}

void Pass::CollectChannels(ChannelAssigns& out, bool& requiresRenderToTexture) {
    // An empty target map means that nothing has been bound yet. The defaults stay in m_Channels,
    // so a second call no longer takes this branch.
    if (m_Channels.GetTargetMap() == 0) {
        BuildDefaultChannels();
    } else if (m_VertexProgram) {
        m_Channels.Unbind(kVertexCompTexCoord);
    } else {
        ShaderChannel source = m_Channels.GetSourceForTarget(kVertexCompTexCoord);
        if (source != kShaderChannelNone) {
            // Only the drawing sheet's stages count here; the sheet may be absent.
            const PropertySheet* sheet = currentShader ? currentShader->GetPropertySheet() : nullptr;
            const int stages = std::min(int(m_TexEnvs.size()), kMaxTexCoordStages);
            for (int i = 0; i < stages; ++i) {
                const TexEnv* stage = sheet ? sheet->GetTexEnv(m_TexEnvs[i].m_TextureName) : nullptr;
                // The general texture coordinate binding is split into one per stage that does not
                // generate its own. With three stages of which the middle one generates, the
                // source goes to components 0 and 2, and the general binding is then removed.
                if (stage && stage->GetTexGen() == 0)
                    m_Channels.Bind(source, VertexComponent(kVertexCompTexCoord0 + i));
            }
            m_Channels.Unbind(kVertexCompTexCoord);
        }
    }
    // Comes last, once m_Channels has its final bindings.
    ShaderState::CollectChannels(out, requiresRenderToTexture);
}

void Pass::SetupPassOptions() {
    const TagMap& tags = GetTags();

    UInt32 lightMode = 1; // VERTEXORNONE
    TagMap::const_iterator tag = tags.find("LIGHTMODE");
    if (tag != tags.end()) {
        // The table's size stands for "not found", as no valid index reaches it.
        lightMode = kPassLightModeCount;
        for (int i = 0; i < kPassLightModeCount; ++i) {
            if (stricmp(tag->second.c_str(), kPassLightModeTypeNames[i]) == 0) {
                lightMode = i;
                break;
            }
        }
        if (lightMode == kPassLightModeCount) {
            LogPassError("Invalid lightMode: " + tag->second, __LINE__);
            lightMode = 2; // VERTEXONLY
        }
    }

    UInt32 requirements = 0;
    tag = tags.find("REQUIREOPTIONS");
    if (tag != tags.end()) {
        // The search is case-sensitive and the table is in capitals. Looking for each name inside
        // the value lets one tag list several options; unknown words are ignored.
        std::string value = ToUpper(tag->second);
        for (int i = 0; i < kPassRenderOptionCount; ++i)
            if (value.find(kPassRenderOptionNames[i]) != std::string::npos)
                requirements |= 1u << i;
    }

    UInt32 counts = 7; // used with zero, one and two light textures
    tag = tags.find("LIGHTTEXCOUNT");
    if (tag != tags.end()) {
        // Each digit sets its own bit: "02" gives 1 + 4 = 5. Any other character is logged and
        // skipped, so "0,2" also gives 5, with one error. An empty tag leaves 0.
        counts = 0;
        for (char c : tag->second) {
            if (c >= '0' && c <= '2')
                counts |= 1u << (c - '0');
            else
                LogPassError("Invalid character in LightTexCount - must be 0, 1, or 2", __LINE__);
        }
    }

    // Requirements fill the low bits, the light mode starts at bit 16 and the counts at bit 24. A
    // pass without these tags gets 0x07010000.
    m_PassOptions = (lightMode << 16) | requirements | (counts << 24);
}

} // namespace Tintora
