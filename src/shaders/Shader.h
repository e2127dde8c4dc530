#pragma once
// The shader asset: a text asset whose text is a shader, parsed when the asset loads. A shader
// whose text does not parse, or leaves no subshader this device can run, draws as the built-in
// default shader (lit grey, then its back faces in dark red), which all such shaders share.
#include "core/LinkedList.h"
#include "core/Types.h"
#include "core/math/Color.h"
#include "shaders/BuiltinShaderTexts.h"
#include "shaders/ChannelAssigns.h"
#include "shaders/FastPropertyName.h"
#include "shaders/KelvoPropertySheet.h"
#include "shaders/TextAsset.h"

#include <string>
#include <vector>

class Texture;
namespace Kelvo {
class Material;
}
namespace Tintora {
class IntShader;
class Pass;
class PropertySheet;
} // namespace Tintora

class Shader : public TextAsset {
    REGISTER_DERIVED_CLASS(Shader, TextAsset, 48)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Stands on the built-in default until its text is parsed.
    Shader();
    // Never deletes the shared default; a shader not loaded from a file leaves the script
    // mapper's names.
    ~Shader() override;

    typedef List<ListNode<Kelvo::Material*>> MaterialList;

    // The text asset's step, then the text is parsed.
    void AwakeFromLoad(bool awakeFromLoad) override;
    std::string GetScriptClassName() const override;
    // The object name for content built before 2.1a1, else the name the text gives.
    const std::string& GetName() const override;
    // Stores and parses the text; true when it gave a usable shader.
    bool SetScript(const ScriptString& script) override;

    void ParseAndPostLoad(const char* text);
    // The parsed shader of the text, or the built-in default when it has errors or no
    // subshader; clears the parse-pending flag.
    void Parse(const char* text);
    // Reads the queue, projector flag, pass options, shadow passes and summary flags from the
    // parsed shader, and completes the saved default and static sheets from its declarations.
    void PostLoad();

    // False while the shader stands on the built-in default.
    bool IsSupported() const;

    // Applies that pass; false for indices outside the shader.
    bool SetPass(int subshaderIndex, int passIndex);
    // Apply the shadow pass with the sheet (the shader's defaults for null); false when the
    // shader has no such pass.
    bool SetShadowCasterPass(Tintora::PropertySheet* sheet);
    bool SetShadowCollectorPass(Tintora::PropertySheet* sheet);
    Tintora::Pass* GetShadowCasterPass() const { return m_ShadowCasterPass; }
    Tintora::Pass* GetShadowCollectorPass() const { return m_ShadowCollectorPass; }

    // Forwarded to every pass of subshader 0.
    void BecameVisible();
    void BecameInvisible();
    // A copy of the declared defaults; the caller owns it.
    Tintora::PropertySheet* MakeProperties() const;

    std::string GetTag(const std::string& tag, bool searchFallbacks,
                       const std::string& defaultValue) const;
    // The first subshader whose tag has exactly that value, or -1.
    int GetSubShaderWithTagValue(const std::string& tag, const std::string& value) const;

    int GetRenderQueue() const { return m_RenderQueue; }
    bool GetIgnoreProjector() const { return m_IgnoreProjector; }
    UInt32 GetShadowSupportFlags() const { return m_ShadowSupportFlags; }
    bool GetHasPixelLitPass() const { return m_HasPixelLitPass; }
    bool GetWantsVisibilityEvents() const { return m_WantsVisibilityEvents; }
    KelvoPropertySheet& GetDefaultProperties() { return m_DefaultProperties; }
    KelvoPropertySheet& GetStaticProperties() { return m_StaticProperties; }

    // A colour that is not a saved static property changes nothing; floats and textures
    // always reach the user materials, and are stored when saved.
    void SetStaticColor(Tintora::FastPropertyName name, const ColorRGBAf& color);
    void SetStaticFloat(Tintora::FastPropertyName name, float value);
    void SetStaticTexture(Tintora::FastPropertyName name, Texture* texture);
    // Colour and float from the parsed shader's static values, the texture from the saved sheet.
    ColorRGBAf GetStaticColor(Tintora::FastPropertyName name) const;
    float GetStaticFloat(Tintora::FastPropertyName name) const;
    Texture* GetStaticTexture(Tintora::FastPropertyName name) const;

    // Writes the static values over the material's sheet and lists it as a user.
    void AddMaterialUser(Kelvo::Material& material, ListNode<Kelvo::Material*>& node);
    MaterialList& GetMaterialUsers() { return m_MaterialUsers; }

    // The shader every missing or broken shader stands in for, made on first use.
    static Shader* GetDefault();
    // Every live shader's parsed form goes (the built-in default stays), then all are parsed
    // again from their texts. After a resolution change and on script request.
    static void ReloadAllShaders();
    // Fills ids with every live shader; their parsed forms go and they are marked pending,
    // standing on the built-in default meanwhile.
    static void DeleteAllShaders(std::vector<SInt32>& ids);
    static void RecreateAllShaders(const std::vector<SInt32>& ids);
    bool IsParsePending() const { return m_ParsePending; }
    void SetParsePending(bool pending) { m_ParsePending = pending; }
    Tintora::IntShader* GetParsedShader() const { return m_ParsedShader; }

    // The channels of the pass applied last, whichever shader it belongs to; callers ask right
    // after applying a pass.
    const Tintora::ChannelAssigns& GetChannels() const;
    // Bit c: the subshader reads vertex channel c.
    UInt32 GetSourceChannelsMask(int subshaderIndex) const;

    // The shader and subshader of the pass applied last; null and 0 when none is.
    static Shader* s_CurrentShader;
    static int s_CurrentSubshaderIndex;

private:
    void DeleteParsedShader();

    bool m_ParsePending;
    Tintora::IntShader* m_ParsedShader;
    Tintora::Pass* m_ShadowCasterPass;
    Tintora::Pass* m_ShadowCollectorPass;
    int m_RenderQueue;
    bool m_IgnoreProjector;
    UInt32 m_ShadowSupportFlags;
    bool m_HasPixelLitPass;
    KelvoPropertySheet m_DefaultProperties;
    KelvoPropertySheet m_StaticProperties;
    MaterialList m_MaterialUsers;
    bool m_WantsVisibilityEvents;
};

// A render-queue name with an optional offset ("Geometry", "Transparent+1", "Overlay-10");
// false when no name matches. The result is kept within 0 .. 0x7FFFFFFF.
bool ParseQueueAndOffset(const std::string& value, int& queue);
// The first pass of any subshader whose light mode is that type, or null.
Tintora::Pass* FindLightModePass(const Tintora::IntShader& shader, int passType);
// The packed version "2.1a1"; content older than it names shaders by their object names.
int GetBuildVersion2_1();

// The parsed default shader and the sheet of its declared properties, made once.
extern Tintora::IntShader* gDefaultTintoraShader;
extern Tintora::PropertySheet* gDefaultProps;
// Starts the shader runtime, installs the base state and parses the default shader, once.
void MakeDefaultTintoraShader();
