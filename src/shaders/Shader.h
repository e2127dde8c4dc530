#pragma once
// The shader asset as far as the device's draw helpers read it: the channel assignment of the
// pass applied last, the source channels a subshader reads, and which shader and subshader are
// current. This is the least the device draws; the shader asset replaces this header with the
// real class (same calls). Until then whoever applies a pass sets these values.
#include "core/Types.h"
#include "shaders/ChannelAssigns.h"

class Shader {
public:
    // The shader and subshader of the pass applied last; null and 0 when none is.
    static inline Shader* s_CurrentShader = nullptr;
    static inline int s_CurrentSubshaderIndex = 0;

    const Tintora::ChannelAssigns& GetChannels() const { return m_Channels; }
    // Bit c: the subshader reads vertex channel c.
    UInt32 GetSourceChannelsMask(int /*subshaderIndex*/) const { return m_Channels.GetSourceMap(); }

    // Stand-in only: what applying a pass sets.
    void SetChannels(const Tintora::ChannelAssigns& channels) { m_Channels = channels; }

private:
    Tintora::ChannelAssigns m_Channels;
};
