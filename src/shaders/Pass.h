#pragma once
// One pass of a subshader: its fixed-function state, its texture stages and the device's
// combiner set for them, and the options the shader asset reads from its tags. Passes are
// counted references: a pass can be shared between subshaders and shaders (pass references).
#include "core/Types.h"
#include "gfx/GfxDeviceTypes.h"
#include "shaders/IntShader.h"
#include "shaders/ShaderState.h"

#include <vector>

namespace Tintora {

// Pass light modes, the index kept in the pass options (compared without regard to case).
enum { kPassLightModeCount = 12 };
extern const char* const kPassLightModeTypeNames[kPassLightModeCount];
// Render options a pass can require, each a bit of the pass options.
enum { kPassRenderOptionCount = 1 };
extern const char* const kPassRenderOptionNames[kPassRenderOptionCount];

class Pass : public ShaderState {
public:
    Pass();
    explicit Pass(const ShaderState& state);
    // Frees the combiner set; clears currentPass when it is this pass.
    ~Pass() override;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    void CollectChannels(ChannelAssigns& out, bool& requiresRenderToTexture) override;

    // Sends the state, then the texture stages; whether the geometry is to be drawn.
    virtual bool ApplyPass();
    virtual bool WantsVisibilityEvents() { return false; }
    virtual void BecameVisible() {}
    virtual void BecameInvisible() {}
    // Whether the device can draw the pass; prepares its combiner set.
    virtual bool IsPassSupported();
    // Passes that stand in for this one; false for a plain pass (it stands for itself).
    virtual bool ResolveUsePasses(std::vector<Pass*>& out);
    // A new pass from this pass's state (so without name and options) and its stages.
    virtual Pass* Clone() const;
    // The channels of a pass whose text binds none.
    virtual void BuildDefaultChannels();

    void Ref() { ++m_RefCount; }
    // Deletes the pass with its last reference.
    void Release();
    int GetRefCount() const { return m_RefCount; }

    // Takes copies of the bindings and frees the given ones.
    void SetTexEnvs(std::vector<TextureBinding*>& bindings);
    const std::vector<TextureBinding>& GetTexEnvs() const { return m_TexEnvs; }
    const TextureCombinersHandle& GetCombiners() const { return m_Combiners; }

    // Light mode, requirements and light texture counts from the tags.
    void SetupPassOptions();
    // Bits 0-15 required render options, 16-23 light mode, 24-26 light texture counts 0-2.
    UInt32 GetPassOptions() const { return m_PassOptions; }

protected:
    std::vector<TextureBinding> m_TexEnvs;
    TextureCombinersHandle m_Combiners;
    int m_RefCount;
    UInt32 m_PassOptions;
};

// The pass applied last; cleared when that pass is destroyed.
extern Pass* currentPass;

} // namespace Tintora
