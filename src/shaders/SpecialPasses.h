#pragma once
// The special passes a shader text can hold beside plain passes: render-to-texture passes (grab
// and off-screen), script passes and pass references, with what the shader text gives them.
// Until their own drawing exists they apply, support and collect channels as plain passes; a
// pass reference is never supported and stays unresolved, so its subshader is dropped.
#include "shaders/FastPropertyName.h"
#include "shaders/FloatVal.h"
#include "shaders/Pass.h"

#include <string>

namespace Tintora {

// The sizing rules of a render-to-texture pass.
class R2TPass : public Pass {
public:
    explicit R2TPass(const ShaderState& state);
    Pass* Clone() const override;

    // The fraction of the target's size; the fixed size is dropped.
    void SetTextureScale(float scale) {
        m_TextureScale = scale;
        m_TextureSize = 0;
    }

    FloatVal m_BorderScale;  // literal 0 by default
    int m_TextureSize;       // pixels; 0: the target's size times the scale
    float m_TextureScale;    // 0.5 by default
    FastPropertyName m_TextureName;
    int m_TextureIndex;      // the pass kind's slot of kept textures
};

// Copies what has been drawn so far into a texture for the passes that follow.
class GrabPass : public R2TPass {
public:
    explicit GrabPass(const ShaderState& state);
    Pass* Clone() const override;
};

// Draws its pass into a texture instead of the current target.
class OffScreenPass : public R2TPass {
public:
    explicit OffScreenPass(const ShaderState& state);
    Pass* Clone() const override;

    void SetClearColor(const vec4& color) {
        m_ClearColor = color;
        m_ClearColorBuffer = true;
    }
    void SetClearDepth(bool clear) { m_ClearDepthBuffer = clear; }

    vec4 m_ClearColor;
    bool m_ClearColorBuffer;
    bool m_ClearDepthBuffer;
};

// Hands the pass to an instance of a script class.
class ScriptPass : public Pass {
public:
    explicit ScriptPass(const ShaderState& state);
    Pass* Clone() const override;

    std::string m_ScriptName;
};

// Names a pass of another shader as "shader/pass".
class UsePass : public Pass {
public:
    explicit UsePass(const char* name);
    bool ApplyPass() override { return false; }
    bool IsPassSupported() override { return false; }
    bool ResolveUsePasses(std::vector<Pass*>& out) override;
    Pass* Clone() const override;

    std::string m_PassName;
};

} // namespace Tintora
