#pragma once
// GPU programs of a pass: variants for the vertex, fragment or both stages, each built for a
// set of shader keywords. Applying a pass picks, per stage, the variant that matches the
// current keywords best. On this device no variant builds, so a program that needs one reports
// itself unsupported and its pass drops out.
#include "gfx/GfxDeviceTypes.h"
#include "gfx/GpuProgram.h"
#include "shaders/ChannelAssigns.h"
#include "shaders/ShaderKeywords.h"

#include <string>
#include <vector>

namespace Tintora {

class SubProgram {
public:
    SubProgram();
    // Gives the GPU program's reference back.
    ~SubProgram();
    SubProgram(const SubProgram&) = delete;
    SubProgram& operator=(const SubProgram&) = delete;

    // The GPU program of the text; true when one was made.
    bool SetString(const char* text);
    // Takes a reference that the caller made (null clears).
    void SetGpuProgram(GpuProgram* program);
    GpuProgram* GetGpuProgram() const { return m_GpuProgram; }
    void SetKeywords(const std::vector<std::string>& names);
    bool HasKeyword(int index) const;
    const std::vector<int>& GetKeywords() const { return m_Keywords; }
    void AddBinding(ShaderChannel source, VertexComponent target);
    const ChannelAssigns& GetChannels() const { return m_Channels; }
    GpuProgramParameters& GetParameters() { return m_Parameters; }
    const GpuProgramParameters& GetParameters() const { return m_Parameters; }

    void ApplySubProgram() const;
    // The texture coordinates (or normals) the variant's textures read, from the stages of
    // the shader being applied; only the eight texture coordinate inputs take one.
    void CollectFragmentChannels(ChannelAssigns& out) const;

private:
    GpuProgramParameters m_Parameters;
    ChannelAssigns m_Channels;
    std::vector<int> m_Keywords;
    GpuProgram* m_GpuProgram;
};

class Program {
public:
    // Shadow techniques a variant supports.
    enum { kShadowNative = 1, kShadowScreen = 2, kShadowCube = 4 };

    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Keeps a usable variant in the list of its stages; an unusable one only counts its
    // stages as offered. The program takes the variant either way.
    void AddSubProgram(SubProgram* subProgram);
    // Every stage offered has a usable variant.
    bool IsSupported() const;
    // The best variant for the current keywords, for the vertex (1) or fragment (2) stage;
    // null for any other type or when there is none.
    SubProgram* GetSubProgram(ShaderType type);
    // The choice kept for the type since the last keyword change, or null.
    SubProgram* GetCachedSubProgram(ShaderType type) const {
        return type == kShaderVertex || type == kShaderFragment ? m_Cached[type] : nullptr;
    }
    void CollectChannelsAndShadows(ChannelAssigns& out);
    void CollectFragmentChannels(ChannelAssigns& out) const;
    void ComputeSupportsShadows();

    int GetSupportedTypes() const { return m_SupportedTypes; }
    int GetAllTypes() const { return m_AllTypes; }
    int GetSupportsShadows() const { return m_ShadowSupport; }
    const std::vector<SubProgram*>& GetCombined() const { return m_Combined; }
    const std::vector<SubProgram*>& GetVertex() const { return m_Vertex; }
    const std::vector<SubProgram*>& GetFragment() const { return m_Fragment; }

private:
    std::vector<SubProgram*> m_Combined;
    std::vector<SubProgram*> m_Vertex;
    std::vector<SubProgram*> m_Fragment;
    keywords::KeywordSet m_CachedKeywords;
    SubProgram* m_Cached[kShaderTypeCount];
    int m_SupportedTypes;
    int m_AllTypes;
    int m_ShadowSupport;
};

} // namespace Tintora
