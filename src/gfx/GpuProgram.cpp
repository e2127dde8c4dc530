/*
 * Sorts GPU program text by its prefix and remembers the outcome for each text, so a repeated text
 * gets the same answer and the same report without a second check. New text yields null from
 * CreateGpuProgram whether its kind is known or not; only an unknown kind is reported. Programs
 * are reference counted, and the last Release also takes the program's entry out of the cache. The
 * parameter lists are filled separately through the Add methods.
 */
#include "gfx/GpuProgram.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "gfx/DeviceStateWii.h"
#include "gfx/GfxDevice.h"
#include "shaders/ParseErrors.h"

int GpuProgram::s_NumTexturesApplied = 0;
int GpuProgram::s_CacheHits = 0;
int GpuProgram::s_CacheMisses = 0;

namespace {

// A null program with both strings empty marks text of a known kind: callers get null and nothing
// is reported.
struct CachedProgram {
    GpuProgram* program = nullptr;
    // What refusing the text reported: a parse error, or a console line.
    std::string parseError;
    std::string consoleLine;
};
typedef std::map<std::string, CachedProgram> ProgramCache;

// Made on first use; programs are cached for the whole run.
ProgramCache& Cache() {
    // Allocated and not deleted, so a Release during static destruction still finds the map.
    static ProgramCache* s_Cache = new ProgramCache;
    return *s_Cache;
}

const char* const kKnownProgramKinds[] = {
    "!!ARBvp1.0", "3.0-!!ARBvp1.0", "!!ARBfp1.0", "3.0-!!ARBfp1.0", "!!GLSL",
    "!!ATIfs1.0", "vs_1_1",         "vs_2_0",     "vs_3_0",         "ps_2_0",
    "ps_3_0",     "!!TS1.0",        "!!RC1.0",
};

void Report(const CachedProgram& entry) {
    if (!entry.consoleLine.empty())
        printf_console("%s", entry.consoleLine.c_str());
    if (!entry.parseError.empty())
        Tintora::AddParseError(entry.parseError, -1, 0);
}

} // namespace

void GpuProgramParameters::AddVectorParam(int index, int dimension, const std::string& name,
                                          const Tintora::vec4& value) {
    VectorParameter parameter;
    parameter.index = index;
    parameter.value = value;
    parameter.dimension = dimension;
    parameter.textureProperty = -1;
    const size_t n = name.size();
    // A four-component "_MainTex_ST" is tied to the texture property "_MainTex". The name must be
    // longer than the suffix; other vectors keep -1.
    if (dimension == 4 && n > 3 && name.compare(n - 3, 3, "_ST") == 0)
        parameter.textureProperty = Tintora::Property(name.substr(0, n - 3).c_str()).index;
    m_VectorParams.push_back(parameter);
}

void GpuProgramParameters::AddMatrixParam(int index, Tintora::FastPropertyName name) {
    MatrixParameter parameter;
    parameter.index = index;
    parameter.name = name;
    m_MatrixParams.push_back(parameter);
}

void GpuProgramParameters::AddTextureParam(const char* name, TextureDimension, int index) {
    TextureParameter parameter;
    parameter.name = Tintora::Property(name);
    parameter.samplerIndex = index;
    m_TextureParams.push_back(parameter);
}

// The count starts at 1, so whoever creates the program owes one Release.
GpuProgram::GpuProgram(int type)
    : m_RefCount(1), m_CacheEntry(nullptr), m_Type(type), m_NotSupported(false) {}

GpuProgram::~GpuProgram() {}

void GpuProgram::Release() {
    if (--m_RefCount > 0)
        return;
    // The cache holds a plain pointer, so the entry must go before the delete; otherwise a later
    // lookup would retain a destroyed program.
    if (m_CacheEntry)
        Cache().erase(*m_CacheEntry);
    delete this;
}

int GpuProgram::GetShaderTypesMask() const {
    switch (m_Type) {
    case 0:
    case 4:
        return kShaderVertex;
    case 1:
    case 2:
    case 5:
        return kShaderFragment;
    case 3:
        return kShaderVertex | kShaderFragment;
    default:
        return 0;
    }
}

GpuProgram* CreateGpuProgram(const std::string& text, GpuProgramParameters&,
                             Tintora::ChannelAssigns&) {
    ProgramCache& cache = Cache();
    ProgramCache::iterator found = cache.find(text);
    if (found != cache.end()) {
        ++GpuProgram::s_CacheHits;
        // A hit on a live program adds a reference that the caller must release; a hit on refused
        // text repeats its message.
        if (found->second.program)
            found->second.program->Retain();
        else
            Report(found->second);
        return found->second.program;
    }

    CachedProgram entry;
    bool known = false;
    for (const char* kind : kKnownProgramKinds)
        if (BeginsWith(text, kind))
            known = true;
    if (!known) {
        // This exact marker gets a console line instead of a parse error.
        if (text == "!!error")
            entry.consoleLine = "Shader had programs with errors, disabling subshader\n";
        else if (text.empty())
            entry.parseError = "Empty program string";
        else
            entry.parseError = Format("Unrecognized program string: %.10s ...", text.c_str());
    }
    Report(entry);
    // Refused text is stored too, so the next request for it counts as a hit.
    cache.insert(std::make_pair(text, entry));
    ++GpuProgram::s_CacheMisses;
    return nullptr;
}

void GfxDevice::SetShaders(int, GpuProgram*, int, GpuProgram*) {}

bool GfxDevice::IsShaderActive(ShaderType type) const {
    if (type < 0 || type >= kShaderTypeCount)
        return false;
    const int slot = m_State->activeProgram[type];
    // Both 0 and -1 mean that no program is active in the slot.
    return slot != 0 && slot != -1;
}
