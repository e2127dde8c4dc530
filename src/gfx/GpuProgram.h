#pragma once
// GPU program records. This device has no programmable shading: it keeps the records the
// shader objects exchange with it, turns every program text into no program (remembering the
// answer per text for the whole run) and reports that no program is bound.
#include "gfx/GfxDeviceTypes.h"
#include "shaders/FloatVal.h"

#include <map>
#include <string>
#include <vector>

namespace Tintora {
class ChannelAssigns;
}

class GpuProgramParameters {
public:
    struct VectorParameter {
        int index;
        Tintora::vec4 value;
        int dimension;
        int textureProperty; // a texture's scale and offset ("_ST" parameters), -1 none
    };
    struct MatrixParameter {
        int index;
        Tintora::FastPropertyName name;
    };
    struct TextureParameter {
        Tintora::FastPropertyName name;
        int samplerIndex;
    };

    // A four-component parameter named after a texture property and "_ST" carries that
    // texture's scale and offset.
    void AddVectorParam(int index, int dimension, const std::string& name,
                        const Tintora::vec4& value);
    void AddMatrixParam(int index, Tintora::FastPropertyName name);
    void AddTextureParam(const char* name, TextureDimension dimension, int index);

    const std::vector<VectorParameter>& GetVectorParams() const { return m_VectorParams; }
    const std::vector<MatrixParameter>& GetMatrixParams() const { return m_MatrixParams; }
    const std::vector<TextureParameter>& GetTextureParams() const { return m_TextureParams; }

private:
    std::vector<VectorParameter> m_VectorParams;
    std::vector<MatrixParameter> m_MatrixParams;
    std::vector<TextureParameter> m_TextureParams;
};

class GpuProgram {
public:
    // Program types: 0 and 4 vertex, 1, 2 and 5 fragment, 3 both; -1 none.
    explicit GpuProgram(int type);
    virtual ~GpuProgram();
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    void Retain() { ++m_RefCount; }
    // At zero references the program leaves the cache and is deleted.
    void Release();
    bool IsSupported() const { return !m_NotSupported; }
    // 1 vertex, 2 fragment, 3 both, 0 none.
    int GetShaderTypesMask() const;
    int GetImplType() const { return m_Type; }
    virtual void ApplyGpuProgram(const GpuProgramParameters&) {}

    // Textures the programs applied for the pass being drawn: always 0 here.
    static int s_NumTexturesApplied;
    static int s_CacheHits;
    static int s_CacheMisses;

protected:
    void SetNotSupported(bool notSupported) { m_NotSupported = notSupported; }

private:
    friend GpuProgram* CreateGpuProgram(const std::string&, GpuProgramParameters&,
                                        Tintora::ChannelAssigns&);
    int m_RefCount;
    const std::string* m_CacheEntry; // the cache key, null when not cached
    int m_Type;
    bool m_NotSupported;
};

// The program of a text: always none on this device. Known kinds are taken silently, "!!error"
// is reported on the console, an empty or unknown text as a parse error. The answer is kept
// per text, and a refused text reports its message again whenever it is asked for.
GpuProgram* CreateGpuProgram(const std::string& text, GpuProgramParameters& parameters,
                             Tintora::ChannelAssigns& channels);
