#include "shaders/Shader.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "serialize/TransferVisitors.h"
#include "shaders/IntShader.h"
#include "shaders/Pass.h"
#include "shaders/ScriptMapper.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"

IMPLEMENT_CLASS(Shader)

Shader* Shader::s_CurrentShader = nullptr;
int Shader::s_CurrentSubshaderIndex = 0;

Tintora::IntShader* gDefaultTintoraShader = nullptr;
Tintora::PropertySheet* gDefaultProps = nullptr;

void MakeDefaultTintoraShader() {
    if (gDefaultTintoraShader)
        return;
    Tintora::InitTintora();
    if (Tintora::IntShader* base = Tintora::ParseShader(gBaseString)) {
        Tintora::SetBaseState(base->GetSubShaders()[0]);
        delete base;
    }
    gDefaultTintoraShader = Tintora::ParseShader(gDefaultString);
    if (gDefaultTintoraShader)
        gDefaultProps = gDefaultTintoraShader->MakeProperties();
}

Shader::Shader() : m_ParsePending(false), m_ParsedShader(nullptr) {
    MakeDefaultTintoraShader();
    m_ParsedShader = gDefaultTintoraShader;
    PostLoad();
}

Shader::~Shader() {
    if (s_CurrentShader == this) {
        s_CurrentShader = nullptr;
        s_CurrentSubshaderIndex = 0;
    }
    if (m_ParsedShader != gDefaultTintoraShader)
        delete m_ParsedShader;
    if (!IsPersistent())
        if (ScriptMapper* mapper = GetScriptMapperPtr())
            mapper->RemoveShader(*this);
}

// Stored as its text asset: text and path.
template <class TransferFunction> void Shader::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(Shader)

void Shader::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    ParseAndPostLoad(GetScript().c_str());
}

void Shader::ParseAndPostLoad(const char* text) {
    Parse(text);
    PostLoad();
}

void Shader::Parse(const char* text) {
    m_ParsePending = false;
    // A shader parsed again gives its earlier parsed form up first.
    if (m_ParsedShader != gDefaultTintoraShader)
        delete m_ParsedShader;
    m_ParsedShader = nullptr;
    Tintora::IntShader* parsed = Tintora::ParseShader(text);
    if (!parsed) {
        m_ParsedShader = gDefaultTintoraShader;
        return;
    }
    if (parsed->GetSubShaders().empty()) {
        std::string message = Format("No valid subshaders in '%s'.shader", parsed->GetName().c_str());
        if (message.size() > 254)
            message.resize(254);
        DebugStringToFile(message.c_str(), 0, "Shader", __LINE__, kLogError, this);
        delete parsed;
        m_ParsedShader = gDefaultTintoraShader;
        return;
    }
    m_ParsedShader = parsed;
}

// The queue, the projector flag, the pass options and the shadow passes come with the
// shader asset's drawing.
void Shader::PostLoad() {}

bool Shader::IsSupported() const { return m_ParsedShader != gDefaultTintoraShader; }

std::string Shader::GetScriptClassName() const {
    return m_ParsedShader ? m_ParsedShader->GetName() : std::string();
}

const Tintora::ChannelAssigns& Shader::GetChannels() const {
    static const Tintora::ChannelAssigns s_None;
    return Tintora::currentPass ? Tintora::currentPass->GetChannels() : s_None;
}

UInt32 Shader::GetSourceChannelsMask(int subshaderIndex) const {
    if (!m_ParsedShader || subshaderIndex < 0 ||
        subshaderIndex >= int(m_ParsedShader->GetSubShaders().size()))
        return 0;
    return m_ParsedShader->GetSubShaders()[subshaderIndex]->GetChannels().GetSourceMap();
}
