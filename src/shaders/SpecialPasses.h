#pragma once
// The special passes a shader text can hold beside plain passes: render-to-texture passes (grab
// and off-screen), script passes and pass references, with what the shader text gives them.
// The render-to-texture passes draw through temporary textures (R2TPasses.cpp).
#include "shaders/FastPropertyName.h"
#include "shaders/FloatVal.h"
#include "shaders/Pass.h"

#include <string>
#include <vector>

class Camera;
class RenderTexture;

namespace Tintora {

// The sizing rules of a render-to-texture pass: a temporary texture per pass kind, published to
// the passes that follow as a scene-wide texture looked up at the screen position of each vertex.
class R2TPass : public Pass {
public:
    explicit R2TPass(const ShaderState& state);
    Pass* Clone() const override;

    // The fraction of the target's size; the fixed size is dropped.
    void SetTextureScale(float scale) {
        m_TextureScale = scale;
        m_TextureSize = 0;
    }

    // The kind's kept temporary texture at the wanted size: the fixed size, else the scale of
    // the active render texture's (the screen's without one), each side within 1 and the
    // largest render texture. Null when the pool has none to give.
    RenderTexture* GetSizedTexture();
    // "_BorderSize" of the scene-wide sheet: a tenth of the border scale, in texels of rt.
    void CalcBorderSize(RenderTexture* rt);
    // While a scene slot is drawn: rt as the scene-wide texture of that name, projected from
    // the current camera onto the object being drawn. Otherwise nothing.
    static void SetScreenTexture(RenderTexture* rt, FastPropertyName name);

    FloatVal m_BorderScale;  // literal 0 by default
    int m_TextureSize;       // pixels; 0: the target's size times the scale
    float m_TextureScale;    // 0.5 by default
    FastPropertyName m_TextureName;
    int m_TextureIndex;      // the pass kind's slot of kept textures
};

// Copies what has been drawn so far into a texture for the passes that follow ("_GrabTexture"),
// once a frame and camera. Draws no geometry itself.
class GrabPass : public R2TPass {
public:
    explicit GrabPass(const ShaderState& state);
    Pass* Clone() const override;
    // The plain pass's channels; a grab needs a render texture as the target.
    void CollectChannels(ChannelAssigns& out, bool& requiresRenderToTexture) override;
    // Always false.
    bool ApplyPass() override;
    bool IsPassSupported() override;
};

// Draws its pass into a texture instead of the current target; the next pass applied finds the
// target back and the texture as "_OffScreenTexture".
class OffScreenPass : public R2TPass {
public:
    explicit OffScreenPass(const ShaderState& state);
    Pass* Clone() const override;
    // False, drawing nothing, when there is no texture to draw into.
    bool ApplyPass() override;
    bool IsPassSupported() override;
    // The clean-up the pass leaves: the previous target back, the texture published.
    static void PostApply();

    void SetClearColor(const vec4& color) {
        m_ClearColor = color;
        m_ClearColorBuffer = true;
    }
    void SetClearDepth(bool clear) { m_ClearDepthBuffer = clear; }

    vec4 m_ClearColor;
    bool m_ClearColorBuffer;
    bool m_ClearDepthBuffer;
};

// The textures kept by the render-to-texture passes, one per kind (0 grab, 1 off-screen), taken
// from the temporary pool and kept taken.
extern std::vector<RenderTexture*> s_RenderTextures;
extern const FastPropertyName kSLPropGrabTexture;
extern const FastPropertyName kSLPropOffScreenTexture;
extern const FastPropertyName kSLPropBorderSize;
// The frame and camera of the last grab (-1 and null before the first).
extern int s_LastFrameCount;
extern const Camera* s_LastCamera;
// The grab's blit shader, parsed on first use and kept (its pass belongs to the device it was
// parsed with).
extern IntShader* s_GrabShader;

} // namespace Tintora

class MonoBehaviour;

namespace Tintora {

// Hands the pass to an instance of a script class, made on first use: "OnApply",
// "OnIsSupported", "OnBecameVisible", "OnBecameInvisible" and "OnCleanup" run at the matching
// moments, with the material being drawn in the instance's first reference field and the
// renderer component being drawn (or null) in its second.
class ScriptPass : public Pass {
public:
    explicit ScriptPass(const ShaderState& state);
    // Cancels this pass's pending clean-up and destroys its script.
    ~ScriptPass() override;
    // Leaves "OnCleanup" pending for the next pass; "OnApply"'s answer, false without one.
    bool ApplyPass() override;
    bool WantsVisibilityEvents() override { return true; }
    void BecameVisible() override;
    void BecameInvisible() override;
    // "OnIsSupported"'s answer, true without one; false when there is no usable script.
    bool IsPassSupported() override;
    // The state, the stages and the script name.
    Pass* Clone() const override;

    // Makes the script when there is none and fills its two reference fields; false when there
    // is no instance or its class lacks the fields.
    bool SetupScript(bool setRenderer);
    // The method's boxed bool result; resultWhenMissing when the class has no such method.
    bool CallScript(const char* method, bool resultWhenMissing, bool setRenderer);
    // The pending "OnCleanup" of the last script pass applied.
    static void DoCleanup();
    MonoBehaviour* GetScript() const;

    std::string m_ScriptName;

private:
    int m_Script = 0; // instance ID of the script component, 0 until made
};

// The script pass whose "OnCleanup" is pending; null otherwise.
extern ScriptPass* s_PostApplyScript;

// Names a pass of another shader as "shader/pass"; linking puts references to that shader's
// passes of the name in its place.
class UsePass : public Pass {
public:
    // A reference to another shader's pass: it shares that pass (holding one reference) and
    // draws, tags and collects channels as it does.
    class PassReference : public Pass {
    public:
        explicit PassReference(Pass* pass);
        ~PassReference() override;
        TagMap& GetTags() override { return m_Pass->GetTags(); }
        const TagMap& GetTags() const override { return m_Pass->GetTags(); }
        void CollectChannels(ChannelAssigns& out, bool& requiresRenderToTexture) override {
            m_Pass->CollectChannels(out, requiresRenderToTexture);
        }
        ChannelAssigns& GetChannels() override { return m_Pass->GetChannels(); }
        int GetSupportsShadows() const override { return m_Pass->GetSupportsShadows(); }
        bool ApplyPass() override { return m_Pass->ApplyPass(); }
        Pass* Clone() const override { return new PassReference(m_Pass); }
        void BuildDefaultChannels() override { m_Pass->BuildDefaultChannels(); }
        Pass* GetReferencedPass() const { return m_Pass; }

    private:
        Pass* m_Pass;
    };

    explicit UsePass(const char* name);
    bool ApplyPass() override { return false; }
    bool IsPassSupported() override { return false; }
    // References to the named passes of subshader 0 of the named shader (none is still true);
    // false for a text without a usable '/' (a parse error) or a shader that does not exist.
    bool ResolveUsePasses(std::vector<Pass*>& out) override;
    Pass* Clone() const override;

    std::string m_PassName;
};

} // namespace Tintora
