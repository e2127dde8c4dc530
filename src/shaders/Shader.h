#pragma once
// The shader asset: a text asset whose text is a shader, parsed when the asset loads. A shader
// whose text does not parse, or leaves no subshader this device can run, draws as the built-in
// default shader (lit grey, then its back faces in dark red), which all such shaders share.
#include "core/Types.h"
#include "shaders/BuiltinShaderTexts.h"
#include "shaders/ChannelAssigns.h"
#include "shaders/TextAsset.h"

namespace Tintora {
class IntShader;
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

    // The text asset's step, then the text is parsed.
    void AwakeFromLoad(bool awakeFromLoad) override;
    std::string GetScriptClassName() const override;

    void ParseAndPostLoad(const char* text);
    // The parsed shader of the text, or the built-in default when it has errors or no
    // subshader; clears the parse-pending flag.
    void Parse(const char* text);
    void PostLoad();

    // False while the shader stands on the built-in default.
    bool IsSupported() const;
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
    bool m_ParsePending;
    Tintora::IntShader* m_ParsedShader;
};

// The parsed default shader and the sheet of its declared properties, made once.
extern Tintora::IntShader* gDefaultTintoraShader;
extern Tintora::PropertySheet* gDefaultProps;
// Starts the shader runtime, installs the base state and parses the default shader, once.
void MakeDefaultTintoraShader();
