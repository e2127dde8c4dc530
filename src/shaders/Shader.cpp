/*
 * Turns a shader asset's text into a parsed shader and applies its passes for drawing. Parse
 * replaces the parsed form and PostLoad then derives the queue, flags, shadow passes and saved
 * sheets from it, so loading, a new text and a reload run the two in that order. Shaders whose
 * text gives nothing usable share one parsed default, and a comparison with that pointer decides
 * both what may be deleted and what counts as supported. Applying a pass records the shader in
 * shared statics, selects the parsed form and runs the pending clean-up before the pass itself.
 * Changes to static values are pushed into the sheets of the materials listed as users.
 */
#include "shaders/Shader.h"

#include "core/Logging.h"
#include "core/PPtr.h"
#include "core/StringHelpers.h"
#include "gfx/Texture.h"
#include "serialize/TransferVisitors.h"
#include "settings/BuildSettings.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/Pass.h"
#include "shaders/PropertySheet.h"
#include "shaders/ScriptMapper.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"

#include <cerrno>
#include <cstdlib>
#include <type_traits>

IMPLEMENT_CLASS(Shader)

Shader* Shader::s_CurrentShader = nullptr;
int Shader::s_CurrentSubshaderIndex = 0;

// Stays null if the built-in text does not parse, so the code below also copes with a shader that
// has no parsed form at all.
Tintora::IntShader* gDefaultTintoraShader = nullptr;
Tintora::PropertySheet* gDefaultProps = nullptr;

namespace {

// The Shader object that GetDefault hands out, as distinct from the parsed form that it and the
// failed shaders stand on. The destructor clears it, so a later GetDefault makes a new one.
Shader* gDefaultShader = nullptr;

// The length must equal the character count of the name: ParseQueueAndOffset compares that many
// characters and looks for the offset right behind them.
struct RenderQueueName {
    const char* name;
    size_t length;
    int base;
};
// Upper case, because the value is upper-cased before the comparison. No name is the beginning of
// another, so the order of the rows does not matter.
const RenderQueueName kRenderQueueNames[] = {
    {"BACKGROUND", 10, 1000},
    {"GEOMETRY", 8, 2000},
    {"TRANSPARENT", 11, 3000},
    {"OVERLAY", 7, 4000},
};

// The two pixel types are compared with bits 16 to 23 of a pass's options; the two shadow types go
// to FindLightModePass, where they index the table of light mode names.
enum { kPassTypePixelOnly = 3, kPassTypePixel = 4, kPassTypeShadowCaster = 10, kPassTypeShadowCollector = 11 };

} // namespace

// The version text is converted on the first call and kept, since GetName may ask for it at each
// call.
int GetBuildVersion2_1() {
    static const int s_Version = GetNumericVersion("2.1a1");
    return s_Version;
}

// Case does not matter, and queue is left untouched when the result is false. "Transparent+1"
// matches the third row, leaves "+1" for strtol and gives 3000 + 1 = 3001; "Overlay-10" gives
// 3990. Text behind the digits is ignored.
bool ParseQueueAndOffset(const std::string& value, int& queue) {
    const std::string upper = ToUpper(value);
    for (const RenderQueueName& row : kRenderQueueNames) {
        if (upper.size() < row.length || upper.compare(0, row.length, row.name) != 0)
            continue;
        if (upper.size() == row.length) {
            queue = row.base;
            return true;
        }
        const char* rest = upper.c_str() + row.length;
        char* end = nullptr;
        errno = 0;
        const long offset = strtol(rest, &end, 10);
        // strtol leaves end at the start when it finds no number, so "GeometryX" is refused
        // instead of being read as plain Geometry.
        if (end == rest)
            continue;
        // A huge or negative offset would wrap or set the bit materials keep for queues that
        // scripts assigned.
        long long sum = static_cast<long long>(row.base) + offset;
        // "Background-5000" would be 1000 - 5000 = -4000 and becomes 0. At the other end
        // "Geometry+2147483647" would be 2147485647 and becomes 0x7FFFFFFF.
        if (sum < 0)
            sum = 0;
        if (sum > 0x7FFFFFFF)
            sum = 0x7FFFFFFF;
        queue = static_cast<int>(sum);
        return true;
    }
    return false;
}

// Subshaders are searched in order and their passes in order, so a match in an earlier subshader
// wins. The tag's value is compared without regard to case; a pass without the tag is passed over.
Tintora::Pass* FindLightModePass(const Tintora::IntShader& shader, int passType) {
    // The type indexes the name table below, so anything outside it has to be turned away first.
    if (passType < 0 || passType >= Tintora::kPassLightModeCount)
        return nullptr;
    for (Tintora::SubShader* subShader : shader.GetSubShaders()) {
        for (Tintora::Pass* pass : subShader->GetPasses()) {
            const Tintora::TagMap& tags = pass->GetTags();
            Tintora::TagMap::const_iterator tag = tags.find("LIGHTMODE");
            if (tag != tags.end() &&
                stricmp(tag->second.c_str(), Tintora::kPassLightModeTypeNames[passType]) == 0)
                return pass;
        }
    }
    return nullptr;
}

// Each Shader constructor calls this; once the default exists the call costs one test. If the
// default text fails to parse, the pointer stays null and the next call goes through all the steps
// again.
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

Shader::Shader()
    : m_ParsePending(false),
      m_ParsedShader(nullptr),
      m_ShadowCasterPass(nullptr),
      m_ShadowCollectorPass(nullptr),
      m_RenderQueue(2000),
      m_IgnoreProjector(false),
      m_ShadowSupportFlags(0),
      m_HasPixelLitPass(false),
      m_WantsVisibilityEvents(false) {
    // Has to come before the pointer is copied, since the first shader constructed is what creates
    // the default. PostLoad then fills the derived fields from it, so a shader whose text has not
    // been loaded yet already has a queue and flags.
    MakeDefaultTintoraShader();
    m_ParsedShader = gDefaultTintoraShader;
    PostLoad();
}

Shader::~Shader() {
    // The statics hold plain pointers, so any that names this shader is cleared before the object
    // goes.
    if (s_CurrentShader == this) {
        s_CurrentShader = nullptr;
        s_CurrentSubshaderIndex = 0;
    }
    // The material's record of the pass applied last names its shader too: a camera's render
    // stores and restores that record.
    if (Kelvo::s_CurrentShader == this)
        Kelvo::s_CurrentShader = nullptr;
    if (gDefaultShader == this)
        gDefaultShader = nullptr;
    DeleteParsedShader();
    if (!IsPersistent())
        if (ScriptMapper* mapper = GetScriptMapperPtr())
            mapper->RemoveShader(*this);
}

// The shadow pass pointers lead into the parsed form and must go with it. The shader is left with
// no form at all, so a caller that keeps it alive must parse or put it on the default next. A
// second call in a row does nothing.
void Shader::DeleteParsedShader() {
    if (m_ParsedShader != gDefaultTintoraShader)
        delete m_ParsedShader;
    m_ParsedShader = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
}

// The text asset's text and path, then the saved default and static values. The reference
// walk also reaches the included texts and the fallback shader, which are not stored.
template <class TransferFunction> void Shader::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_DefaultProperties, "m_DefaultProperties");
    transfer.Transfer(m_StaticProperties, "m_StaticProperties");
    // Chosen at compile time: other kinds of transfer have no trace of these two entries, so their
    // data ends with the static sheet. Both entries are locals, so whatever the transfer writes
    // into them is not kept.
    if constexpr (std::is_same_v<TransferFunction, RemapPPtrTransfer>) {
        ScriptMapper* mapper = GetScriptMapperPtr();
        std::vector<PPtr<TextAsset>> included;
        if (mapper)
            mapper->GetIncludedScripts(*this, included);
        transfer.Transfer(included, "usedScriptsPPtrHack", kRecordedFlag1);
        if (m_ParsedShader && !m_ParsedShader->GetFallbackName().empty()) {
            PPtr<Shader> fallback(mapper ? mapper->GetShader(m_ParsedShader->GetFallbackName()) : nullptr);
            transfer.Transfer(fallback, "m_Fallback", kRecordedFlag1);
        }
    }
}
IMPLEMENT_OBJECT_SERIALIZE(Shader)

void Shader::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    ParseAndPostLoad(GetScript().c_str());
}

// Parse alone would leave the queue and flags describing the earlier text and the shadow passes
// null, so PostLoad has to follow it.
void Shader::ParseAndPostLoad(const char* text) {
    Parse(text);
    PostLoad();
}

// The text is kept even when it is unusable; false then means that the shader now draws as the
// built-in default.
bool Shader::SetScript(const ScriptString& script) {
    Super::SetScript(script);
    DeleteParsedShader();
    Parse(GetScript().c_str());
    PostLoad();
    return IsSupported();
}

void Shader::Parse(const char* text) {
    m_ParsePending = false;
    // A shader parsed again gives its earlier parsed form up first.
    DeleteParsedShader();
    Tintora::IntShader* parsed = Tintora::ParseShader(text);
    if (!parsed) {
        m_ParsedShader = gDefaultTintoraShader;
        return;
    }
    // Text can parse and still leave nothing to draw with. The later code relies on subshader 0,
    // so such a form is dropped for the default.
    if (parsed->GetSubShaders().empty()) {
        std::string message = Format("No valid subshaders in '%s'.shader", parsed->GetName().c_str());
        if (message.size() > 254)
            message.resize(254);
        DebugStringToFile(message.c_str(), 0, "Shader", __LINE__, kLogError, this);
        // Deleted only after the message is built, because the message takes the shader's name
        // from it.
        delete parsed;
        m_ParsedShader = gDefaultTintoraShader;
        return;
    }
    m_ParsedShader = parsed;
}

// Everything derived is reset first, so nothing from an earlier text survives a new one, even when
// the function returns early. The queue, projector flag and summary flags come from subshader 0
// alone, while pass options and shadow passes take in all subshaders.
void Shader::PostLoad() {
    m_RenderQueue = 2000;
    m_IgnoreProjector = false;
    m_WantsVisibilityEvents = false;
    m_ShadowSupportFlags = 0;
    m_HasPixelLitPass = false;
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
    if (!m_ParsedShader || m_ParsedShader->GetSubShaders().empty())
        return;
    Tintora::SubShader& subShader = *m_ParsedShader->GetSubShaders()[0];
    const Tintora::TagMap& tags = subShader.GetTags();

    Tintora::TagMap::const_iterator tag = tags.find("QUEUE");
    if (tag != tags.end() && !ParseQueueAndOffset(tag->second, m_RenderQueue)) {
        DebugStringToFile("Undefined Queue: '" + tag->second + "'", 0, "Shader", __LINE__,
                          kLogError, this);
        m_RenderQueue = 2000;
    }
    tag = tags.find("IGNOREPROJECTOR");
    m_IgnoreProjector = tag != tags.end() && stricmp(tag->second.c_str(), "true") == 0;

    // Missing entries are added to both sheets, but only the static one is also culled against the
    // declarations. SetStaticColor decides by a lookup in that sheet whether a colour may be set.
    m_DefaultProperties.AddProperties(*m_ParsedShader->GetDefaultProperties());
    m_StaticProperties.AddProperties(*m_ParsedShader->GetStaticProperties());
    m_StaticProperties.CullUnusedProperties(*m_ParsedShader->GetStaticProperties());

    // Every subshader's passes: a replacement shader draws with the subshader whose tag matches.
    for (Tintora::SubShader* sub : m_ParsedShader->GetSubShaders())
        for (Tintora::Pass* pass : sub->GetPasses())
            pass->SetupPassOptions();
    for (Tintora::Pass* pass : subShader.GetPasses()) {
        if (pass->WantsVisibilityEvents())
            m_WantsVisibilityEvents = true;
        // The pass type sits in bits 16 to 23: options of 0x00040000 give 4, which counts as a
        // pixel-lit pass.
        const UInt32 type = (pass->GetPassOptions() >> 16) & 0xFF;
        if (type == kPassTypePixelOnly || type == kPassTypePixel)
            m_HasPixelLitPass = true;
        // The flags are combined, so a bit is set as soon as one pass of the subshader has it.
        m_ShadowSupportFlags |= UInt32(pass->GetSupportsShadows());
    }
    // These point into the parsed form and hold until DeleteParsedShader. Finding them here spares
    // a tag search each time a shadow pass is applied.
    m_ShadowCasterPass = FindLightModePass(*m_ParsedShader, kPassTypeShadowCaster);
    m_ShadowCollectorPass = FindLightModePass(*m_ParsedShader, kPassTypeShadowCollector);
}

// Also false while a reload is pending, since DeleteAllShaders puts the shader on the default.
bool Shader::IsSupported() const { return m_ParsedShader != gDefaultTintoraShader; }

// A shader standing on the built-in default reports the default's name here, not its own, unless
// the content is old enough to use object names.
const std::string& Shader::GetName() const {
    // Without build settings the content counts as current.
    const BuildSettings* settings = GetBuildSettings();
    if ((settings && settings->GetNumericVersion() < GetBuildVersion2_1()) || !m_ParsedShader)
        return Super::GetName();
    return m_ParsedShader->GetName();
}

// Takes no sheet: a shader with a parsed form of its own draws with whatever sheet was installed
// on it before the call.
bool Shader::SetPass(int subshaderIndex, int passIndex) {
    Tintora::IntShader* parsed = m_ParsedShader;
    // Indices come from scripts and the camera code unchecked.
    if (!parsed || subshaderIndex < 0 || subshaderIndex >= int(parsed->GetSubShaders().size()))
        return false;
    Tintora::SubShader& subShader = *parsed->GetSubShaders()[subshaderIndex];
    if (passIndex < 0 || passIndex >= subShader.GetPassCount())
        return false;
    // Set after the index checks, so a refused call leaves the previous record alone. A pass that
    // then fails to apply still leaves this shader recorded.
    s_CurrentShader = this;
    s_CurrentSubshaderIndex = subshaderIndex;
    // The built-in default draws with its own values whatever sheet a material installed.
    if (parsed == gDefaultTintoraShader)
        parsed->SetPropertySheet(gDefaultProps ? gDefaultProps : parsed->GetDefaultProperties());
    Tintora::currentShader = parsed;
    // Must come before ApplyPass, which may register a clean-up of its own: ScriptPass overwrites
    // g_CleanupFunction and s_PostApplyScript there, and what the previous pass left would be
    // lost.
    Tintora::CleanupAfterShader();
    return subShader.GetPass(passIndex)->ApplyPass();
}

namespace {
// A sheet is installed in either case, so one left by an earlier draw is not used by accident. The
// former sheet is not put back afterwards.
bool SetPassExplicit(Tintora::IntShader& shader, Tintora::Pass& pass, Tintora::PropertySheet* sheet) {
    shader.SetPropertySheet(sheet ? sheet : shader.GetDefaultProperties());
    Tintora::currentShader = &shader;
    Tintora::CleanupAfterShader();
    return pass.ApplyPass();
}
} // namespace

bool Shader::SetShadowCasterPass(Tintora::PropertySheet* sheet) {
    if (!m_ShadowCasterPass || !m_ParsedShader)
        return false;
    s_CurrentShader = this;
    s_CurrentSubshaderIndex = 0;
    return SetPassExplicit(*m_ParsedShader, *m_ShadowCasterPass, sheet);
}

bool Shader::SetShadowCollectorPass(Tintora::PropertySheet* sheet) {
    if (!m_ShadowCollectorPass || !m_ParsedShader)
        return false;
    s_CurrentShader = this;
    s_CurrentSubshaderIndex = 0;
    return SetPassExplicit(*m_ParsedShader, *m_ShadowCollectorPass, sheet);
}

namespace {
// The event is a pointer to a member function, so both visibility events share one check for a
// missing or empty shader. PostLoad gathers m_WantsVisibilityEvents from these same passes.
void ForEachPassOfSubShader0(Tintora::IntShader* parsed, void (Tintora::Pass::*event)()) {
    if (!parsed || parsed->GetSubShaders().empty())
        return;
    for (Tintora::Pass* pass : parsed->GetSubShaders()[0]->GetPasses())
        (pass->*event)();
}
} // namespace

void Shader::BecameVisible() { ForEachPassOfSubShader0(m_ParsedShader, &Tintora::Pass::BecameVisible); }
void Shader::BecameInvisible() { ForEachPassOfSubShader0(m_ParsedShader, &Tintora::Pass::BecameInvisible); }

// Without a parsed form the caller gets a new, empty sheet instead of null and owns it just the
// same.
Tintora::PropertySheet* Shader::MakeProperties() const {
    return m_ParsedShader ? m_ParsedShader->MakeProperties() : new Tintora::PropertySheet();
}

std::string Shader::GetTag(const std::string& tag, bool searchFallbacks,
                           const std::string& defaultValue) const {
    return m_ParsedShader ? m_ParsedShader->GetTag(tag, searchFallbacks, defaultValue) : defaultValue;
}

// The comparison respects case, unlike the light mode search. SetPass refuses -1, so a result that
// found nothing leads to no draw there.
int Shader::GetSubShaderWithTagValue(const std::string& tag, const std::string& value) const {
    if (!m_ParsedShader)
        return -1;
    const std::vector<Tintora::SubShader*>& subShaders = m_ParsedShader->GetSubShaders();
    for (size_t i = 0; i < subShaders.size(); ++i) {
        const Tintora::TagMap& tags = subShaders[i]->GetTags();
        Tintora::TagMap::const_iterator found = tags.find(tag);
        if (found != tags.end() && found->second == value)
            return int(i);
    }
    return -1;
}

void Shader::SetStaticColor(Tintora::FastPropertyName name, const ColorRGBAf& color) {
    KelvoPropertySheet::ColorMap::iterator saved = m_StaticProperties.m_Colors.find(name);
    if (saved == m_StaticProperties.m_Colors.end())
        return;
    saved->second = color;
    SetDirty();
    // AddMaterialUser wrote the static values into the materials' own sheets, so a change has to
    // be repeated in each of them.
    for (ListNode<Kelvo::Material*>& node : m_MaterialUsers)
        node.GetData()->GetProperties()->SetVector(name, color.GetPtr());
}

void Shader::SetStaticFloat(Tintora::FastPropertyName name, float value) {
    KelvoPropertySheet::FloatMap::iterator saved = m_StaticProperties.m_Floats.find(name);
    if (saved != m_StaticProperties.m_Floats.end()) {
        saved->second = value;
        // Marked dirty only here: without a saved entry nothing that this object stores has
        // changed, only the materials' sheets.
        SetDirty();
    }
    for (ListNode<Kelvo::Material*>& node : m_MaterialUsers)
        node.GetData()->GetProperties()->SetFloat(name, value);
}

void Shader::SetStaticTexture(Tintora::FastPropertyName name, Texture* texture) {
    KelvoPropertySheet::TexEnvMap::iterator saved = m_StaticProperties.m_TexEnvs.find(name);
    if (saved != m_StaticProperties.m_TexEnvs.end()) {
        saved->second.m_Texture = PPtr<Texture>(texture);
        SetDirty();
    }
    for (ListNode<Kelvo::Material*>& node : m_MaterialUsers)
        node.GetData()->GetProperties()->SetTexture(name, texture);
}

// An unknown name gives (0, 0, 0, 0), which a caller cannot tell from a declared value of all
// zeros.
ColorRGBAf Shader::GetStaticColor(Tintora::FastPropertyName name) const {
    const Tintora::PropertySheet* sheet = m_ParsedShader ? m_ParsedShader->GetStaticProperties() : nullptr;
    const Vector4f* found = sheet ? sheet->FindColor(name) : nullptr;
    return found ? ColorRGBAf(found->x, found->y, found->z, found->w) : ColorRGBAf(0, 0, 0, 0);
}

float Shader::GetStaticFloat(Tintora::FastPropertyName name) const {
    const Tintora::PropertySheet* sheet = m_ParsedShader ? m_ParsedShader->GetStaticProperties() : nullptr;
    const float* found = sheet ? sheet->FindFloat(name) : nullptr;
    return found ? *found : 0.0f;
}

Texture* Shader::GetStaticTexture(Tintora::FastPropertyName name) const {
    KelvoPropertySheet::TexEnvMap::const_iterator saved = m_StaticProperties.m_TexEnvs.find(name);
    return saved == m_StaticProperties.m_TexEnvs.end() ? nullptr : static_cast<Texture*>(saved->second.m_Texture);
}

void Shader::AddMaterialUser(Kelvo::Material& material, ListNode<Kelvo::Material*>& node) {
    if (m_ParsedShader)
        material.GetProperties()->AddSheet(*m_ParsedShader->GetStaticProperties(), true);
    // A node still linked in a list, such as that of the material's former shader, is taken out
    // first, so it is never in two lists at once.
    node.RemoveNode();
    m_MaterialUsers.push_back(node);
}

Shader* Shader::GetDefault() {
    if (!gDefaultShader) {
        gDefaultShader = new Shader();
        gDefaultShader->SetHideFlags(13);
    }
    return gDefaultShader;
}

// Done in two rounds, so that no text is parsed while another shader still holds its old parsed
// form.
void Shader::ReloadAllShaders() {
    std::vector<SInt32> ids;
    DeleteAllShaders(ids);
    RecreateAllShaders(ids);
}

void Shader::DeleteAllShaders(std::vector<SInt32>& ids) {
    ids.clear();
    Object::FindAllDerivedObjects(Shader::GetClassIDStatic(), &ids);
    // Both may point into a parsed form that is about to be deleted.
    Tintora::currentShader = nullptr;
    Tintora::currentPass = nullptr;
    for (SInt32 id : ids) {
        Shader* shader = dynamic_pptr_cast<Shader>(Object::IDToPointer(id));
        // Nothing to free here, but the ID stays in ids, so a shader whose text failed before is
        // parsed again too.
        if (!shader || shader->m_ParsedShader == gDefaultTintoraShader)
            continue;
        // Stands on the shared default while pending, so materials asking it for passes and
        // tags meanwhile still get an answer.
        shader->DeleteParsedShader();
        shader->m_ParsedShader = gDefaultTintoraShader;
        // The queue and the other derived flags keep their earlier values until PostLoad runs
        // again; the shadow passes are already null.
        shader->m_ParsePending = true;
    }
}

// The IDs are looked up afresh, because a shader may have been destroyed since they were
// collected. The object from GetDefault is passed over: it was made without a text and stays on
// the built-in default.
void Shader::RecreateAllShaders(const std::vector<SInt32>& ids) {
    for (SInt32 id : ids) {
        Shader* shader = dynamic_pptr_cast<Shader>(Object::IDToPointer(id));
        if (!shader || shader == gDefaultShader)
            continue;
        shader->ParseAndPostLoad(shader->GetScript().c_str());
    }
}

// Gives the name from the text whatever version the content was built with, unlike GetName.
std::string Shader::GetScriptClassName() const {
    return m_ParsedShader ? m_ParsedShader->GetName() : std::string();
}

const Tintora::ChannelAssigns& Shader::GetChannels() const {
    // An empty set that outlives the call, so a reference can be returned even when no pass is
    // current.
    static const Tintora::ChannelAssigns s_None;
    return Tintora::currentPass ? Tintora::currentPass->GetChannels() : s_None;
}

// An index outside the shader gives 0, the same as a subshader that reads no channels. A mask of 5
// stands for channels 0 and 2.
UInt32 Shader::GetSourceChannelsMask(int subshaderIndex) const {
    if (!m_ParsedShader || subshaderIndex < 0 ||
        subshaderIndex >= int(m_ParsedShader->GetSubShaders().size()))
        return 0;
    return m_ParsedShader->GetSubShaders()[subshaderIndex]->GetChannels().GetSourceMap();
}
