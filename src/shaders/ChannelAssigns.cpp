/*
 * Checks and records which mesh channel feeds which vertex input. Each binding passes through the
 * pair check, and a refused pair is reported as a parse error and changes nothing. An accepted one
 * is written to a table indexed by target and to two bit masks, which must be kept in step with
 * it. Merging replays another object's table through the same path.
 */
#include "shaders/ChannelAssigns.h"

#include "core/StringHelpers.h"
#include "shaders/ParseErrors.h"

// Indexed by ShaderChannel, so the order must follow the enum: "TEXCOORD" is channel 3 and
// "TANGENT" channel 5.
const char* const kShaderChannelName[kShaderChannelCount] = {
    "VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT",
};

namespace {
bool IsTexCoordComponent(int target) {
    return target >= kVertexCompTexCoord && target <= kVertexCompTexCoord7;
}

bool IsBindable(ShaderChannel source, VertexComponent target) {
    // Bind shifts by both and indexes by the target: values outside the tables are refused.
    if (source < 0 || source >= kShaderChannelCount || target < 0 || target >= kVertexCompCount)
        return false;
    // Generic attributes take every source, so this test comes before the per-source rules.
    if (target >= kVertexCompAttrib0)
        return true;
    switch (source) {
    case kShaderChannelVertex:
        return target == kVertexCompVertex;
    case kShaderChannelNormal:
        return target == kVertexCompNormal;
    case kShaderChannelColor:
        return target == kVertexCompColor;
    case kShaderChannelTexCoord0:
    case kShaderChannelTexCoord1:
    case kShaderChannelTangent:
        return IsTexCoordComponent(target);
    default:
        return false;
    }
}
} // namespace

bool CheckChannelBinding(ShaderChannel source, VertexComponent target) {
    if (IsBindable(source, target))
        return true;
    // A source outside the table, such as -1, must not index the names. Normal to component 2
    // reports "Invalid channel binding (NORMAL to 2)".
    const char* name =
        source >= 0 && source < kShaderChannelCount ? kShaderChannelName[source] : "<none>";
    Tintora::AddParseError(Format("Invalid channel binding (%s to %d)", name, int(target)), 0, 0);
    return false;
}

namespace Tintora {

// The whole name has to match a table entry, so "TEXCOORD0" gives none while "TEXCOORD1" gives
// channel 4.
ShaderChannel GetShaderChannelFromName(const std::string& name) {
    std::string upper = ToUpper(name);
    for (int i = 0; i < kShaderChannelCount; ++i)
        if (upper == kShaderChannelName[i])
            return static_cast<ShaderChannel>(i);
    return kShaderChannelNone;
}

ChannelAssigns::ChannelAssigns() : m_TargetMap(0), m_SourceMap(0) {
    for (SInt32& channel : m_Channels)
        channel = kShaderChannelNone;
}

void ChannelAssigns::Bind(ShaderChannel source, VertexComponent target) {
    if (!CheckChannelBinding(source, target))
        return;
    m_Channels[target] = source;
    // Targets end at 28, so the shift fits 32 bits. Component 13 sets 0x2000.
    m_TargetMap |= UInt32(1) << target;
    m_SourceMap |= UInt32(1) << source;
}

void ChannelAssigns::Unbind(VertexComponent target) {
    if (target < 0 || target >= kVertexCompCount)
        return;
    m_TargetMap &= ~(UInt32(1) << target);
    m_Channels[target] = kShaderChannelNone;
}

// Where both objects bind a component, the other's source replaces this one's; components the
// other leaves unbound are kept.
void ChannelAssigns::MergeWith(const ChannelAssigns& other) {
    for (int c = 0; c < kVertexCompCount; ++c)
        if (other.m_Channels[c] != kShaderChannelNone)
            Bind(static_cast<ShaderChannel>(other.m_Channels[c]), static_cast<VertexComponent>(c));
}

ShaderChannel ChannelAssigns::GetSourceForTarget(VertexComponent target) const {
    if (target < 0 || target >= kVertexCompCount)
        return kShaderChannelNone;
    return static_cast<ShaderChannel>(m_Channels[target]);
}

} // namespace Tintora
