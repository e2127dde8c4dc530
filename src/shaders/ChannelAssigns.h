#pragma once
// Which mesh channel feeds which vertex input: the bindings of a shader state, pass, subshader
// or program, filled from the shader text and read by the mesh code and the device.
#include "core/Types.h"

#include <string>

// Source vertex channels of a mesh; -1 is none.
enum ShaderChannel {
    kShaderChannelNone = -1,
    kShaderChannelVertex = 0,
    kShaderChannelNormal,
    kShaderChannelColor,
    kShaderChannelTexCoord0,
    kShaderChannelTexCoord1,
    kShaderChannelTangent,
    kShaderChannelCount
};

// Inputs of the vertex pipeline.
enum VertexComponent {
    kVertexCompNone = 0,
    kVertexCompVertex = 1,
    kVertexCompColor = 2,
    kVertexCompNormal = 3,
    kVertexCompTexCoord = 4, // every texture coordinate, until a pass expands it
    kVertexCompTexCoord0 = 5,
    kVertexCompTexCoord7 = 12,
    kVertexCompAttrib0 = 13,
    kVertexCompAttrib15 = 28,
    kVertexCompCount = 29
};

extern const char* const kShaderChannelName[kShaderChannelCount];

// Accepts the pair or reports "Invalid channel binding (...)" as a parse error.
bool CheckChannelBinding(ShaderChannel source, VertexComponent target);

namespace Tintora {

// The channel named (any case), or -1.
ShaderChannel GetShaderChannelFromName(const std::string& name);

class ChannelAssigns {
public:
    ChannelAssigns();

    void Bind(ShaderChannel source, VertexComponent target);
    void Unbind(VertexComponent target);
    void MergeWith(const ChannelAssigns& other);

    // The source bound to a component, or -1 (also for a component outside the table).
    ShaderChannel GetSourceForTarget(VertexComponent target) const;
    UInt32 GetTargetMap() const { return m_TargetMap; }
    UInt32 GetSourceMap() const { return m_SourceMap; }
    bool IsEmpty() const { return m_TargetMap == 0; }

private:
    SInt32 m_Channels[kVertexCompCount]; // the source per component
    UInt32 m_TargetMap;                  // bit c: component c is bound
    UInt32 m_SourceMap;                  // bit s: channel s is bound to some component
};

static_assert(sizeof(ChannelAssigns) == 31 * 4, "channel assignments are 31 words");

} // namespace Tintora
