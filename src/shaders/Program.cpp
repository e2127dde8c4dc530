/*
 * Sorts a pass's shader variants by stage and chooses among them by keyword. AddSubProgram files a
 * variant under the stages its GPU program covers, so that program has to be set first, and keeps
 * two masks, stages offered and stages usable, which IsSupported compares. GetSubProgram scores
 * the kept variants against the current keywords and remembers the winner. The collect methods
 * gather the vertex inputs that the variants read.
 */
#include "shaders/Program.h"

#include "shaders/IntShader.h"

#include <algorithm>

namespace Tintora {

SubProgram::SubProgram() : m_GpuProgram(nullptr) {}

SubProgram::~SubProgram() { SetGpuProgram(nullptr); }

bool SubProgram::SetString(const char* text) {
    // A failed build also drops the program held before, so after false the variant has none.
    SetGpuProgram(CreateGpuProgram(text, m_Parameters, m_Channels));
    return m_GpuProgram != nullptr;
}

void SubProgram::SetGpuProgram(GpuProgram* program) {
    if (m_GpuProgram)
        m_GpuProgram->Release();
    m_GpuProgram = program;
}

// Appends to the list, so a second call adds to the first, and a name given twice counts twice
// when GetSubProgram scores the variant.
void SubProgram::SetKeywords(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        m_Keywords.push_back(keywords::Create(name));
}

bool SubProgram::HasKeyword(int index) const {
    return std::find(m_Keywords.begin(), m_Keywords.end(), index) != m_Keywords.end();
}

void SubProgram::AddBinding(ShaderChannel source, VertexComponent target) {
    m_Channels.Bind(source, target);
}

void SubProgram::ApplySubProgram() const {
    if (m_GpuProgram)
        m_GpuProgram->ApplyGpuProgram(m_Parameters);
}

void SubProgram::CollectFragmentChannels(ChannelAssigns& out) const {
    const std::vector<GpuProgramParameters::TextureParameter>& textures =
        m_Parameters.GetTextureParams();
    // Texture i reads component 5 + i; there are eight texture coordinate inputs.
    const int count = std::min(int(textures.size()), kVertexCompTexCoord7 - kVertexCompTexCoord0 + 1);
    for (int i = 0; i < count; ++i) {
        TextureDimension dimension;
        TexGenMode texGen;
        GetTexEnvInfoFromName(textures[i].name, dimension, texGen);
        // Sphere map and cube modes need the normal, object mode binds nothing, and other modes
        // read the first coordinate set: the texture at index 2 binds it to component 5 + 2 = 7.
        if (texGen == kTexGenSphereMap || texGen == kTexGenCubeReflect ||
            texGen == kTexGenCubeNormal)
            out.Bind(kShaderChannelNormal, kVertexCompNormal);
        else if (texGen != kTexGenObject)
            out.Bind(kShaderChannelTexCoord0, VertexComponent(kVertexCompTexCoord0 + i));
    }
}

Program::Program() : m_SupportedTypes(0), m_AllTypes(0), m_ShadowSupport(0) {
    for (SubProgram*& slot : m_Cached)
        slot = nullptr;
}

Program::~Program() {
    // AddSubProgram puts a variant in one list, which owns it; the cached slots merely point at
    // listed variants.
    for (std::vector<SubProgram*>* list : {&m_Combined, &m_Vertex, &m_Fragment})
        for (SubProgram* subProgram : *list)
            delete subProgram;
}

void Program::AddSubProgram(SubProgram* subProgram) {
    if (!subProgram)
        return;
    GpuProgram* gpu = subProgram->GetGpuProgram();
    if (!gpu || !gpu->IsSupported()) {
        // The mask is read before the delete gives the GPU program back. With the vertex stage (1)
        // refused and the fragment stage (2) kept, the masks are 3 and 2 and IsSupported fails.
        // Without a GPU program both masks stay as they are.
        m_AllTypes |= gpu ? gpu->GetShaderTypesMask() : 0;
        delete subProgram;
        return;
    }
    const int types = gpu->GetShaderTypesMask();
    switch (types) {
    case kShaderVertex | kShaderFragment:
        m_Combined.push_back(subProgram);
        break;
    case kShaderVertex:
        m_Vertex.push_back(subProgram);
        break;
    case kShaderFragment:
        m_Fragment.push_back(subProgram);
        break;
    default:
        delete subProgram;
        return;
    }
    m_AllTypes |= types;
    m_SupportedTypes |= types;
}

bool Program::IsSupported() const {
    return m_SupportedTypes != 0 && m_SupportedTypes == m_AllTypes;
}

SubProgram* Program::GetSubProgram(ShaderType type) {
    if (type != kShaderVertex && type != kShaderFragment)
        return nullptr;
    const keywords::KeywordSet& current = keywords::GetCurrentKeywords();
    if (m_Cached[type] && m_CachedKeywords == current)
        return m_Cached[type];

    SubProgram* best = nullptr;
    // Starting below zero lets a variant with no matching keyword win when nothing scores higher,
    // so null means both lists are empty.
    int bestCount = -1;
    const std::vector<SubProgram*>& stageList = type == kShaderVertex ? m_Vertex : m_Fragment;
    const std::vector<SubProgram*>* lists[2] = {&m_Combined, &stageList};
    for (const std::vector<SubProgram*>* list : lists) {
        for (SubProgram* candidate : *list) {
            int count = 0;
            for (int keyword : candidate->GetKeywords())
                if (keyword >= 0 && keyword < keywords::kMaxKeywords && current.test(keyword))
                    ++count;
            // Strictly greater keeps the earliest variant on a tie, and combined ones come first.
            // Keywords that are off cost nothing: with A and B on, a variant for A, B and C scores
            // 2 and beats one for A alone.
            if (count > bestCount) {
                bestCount = count;
                best = candidate;
            }
        }
    }
    m_CachedKeywords = current;
    for (SubProgram*& slot : m_Cached)
        slot = nullptr;
    m_Cached[type] = best;
    return best;
}

void Program::ComputeSupportsShadows() {
    static const int s_Native = keywords::Create("SHADOWS_NATIVE");
    static const int s_Cube = keywords::Create("SHADOWS_CUBE");
    static const int s_Screen = keywords::Create("SHADOWS_SCREEN");
    m_ShadowSupport = 0;
    for (const std::vector<SubProgram*>* list : {&m_Combined, &m_Fragment}) {
        for (const SubProgram* subProgram : *list) {
            if (subProgram->HasKeyword(s_Native))
                m_ShadowSupport |= kShadowNative;
            if (subProgram->HasKeyword(s_Screen))
                m_ShadowSupport |= kShadowScreen;
            if (subProgram->HasKeyword(s_Cube))
                m_ShadowSupport |= kShadowCube;
        }
    }
    // Screen support counts only alongside native support, though not necessarily in the same
    // variant: screen and cube alone give 2 + 4 = 6, reduced here to 4.
    if (!(m_ShadowSupport & kShadowNative))
        m_ShadowSupport &= ~kShadowScreen;
}

void Program::CollectChannelsAndShadows(ChannelAssigns& out) {
    ComputeSupportsShadows();
    for (const std::vector<SubProgram*>* list : {&m_Combined, &m_Vertex})
        for (const SubProgram* subProgram : *list)
            out.MergeWith(subProgram->GetChannels());
}

void Program::CollectFragmentChannels(ChannelAssigns& out) const {
    // With a vertex stage present, the inputs come from its own bindings, so nothing is derived
    // from the texture names.
    if (!m_Combined.empty() || !m_Vertex.empty())
        return;
    for (const SubProgram* subProgram : m_Fragment)
        subProgram->CollectFragmentChannels(out);
}

} // namespace Tintora
