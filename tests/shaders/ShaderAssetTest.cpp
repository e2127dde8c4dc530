// The shader asset: queue, tags and shadow passes read after parsing, the name by content
// version, the built-in default standing in for broken texts, pass application, static
// properties reaching the user materials, the stored form and the reloads.
#include "GfxDeviceFixture.h"
#include "ShaderTestSupport.h"

#include "core/ManagerContext.h"
#include "core/PPtr.h"
#include "platform/wii/ScreenManager.h"
#include "serialize/RemapPPtrTransfer.h"
#include "settings/BuildSettings.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/Pass.h"
#include "shaders/PropertySheet.h"
#include "shaders/ScriptMapper.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"
#include "support/LogCapture.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Tintora;

class ShaderAssetTest : public gfxtest::GfxDeviceTest {
protected:
    void TearDown() override {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObject(*it);
        m_Objects.clear();
        GfxDeviceTest::TearDown();
    }
    Shader* MakeShader(const std::string& text, const std::string& objectName = "Object Name") {
        Shader* shader = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
        shader->SetName(objectName);
        shader->SetScript(TextAsset::ScriptString(text.c_str()));
        m_Objects.push_back(shader);
        return shader;
    }
    Kelvo::Material* MakeMaterial(Shader& shader) {
        Kelvo::Material* material = Kelvo::Material::CreateMaterial(shader, 0);
        m_Objects.push_back(material);
        return material;
    }
    static std::string WithSubShaderTags(const std::string& tags) {
        return "Shader \"Tagged\" { SubShader { Tags { " + tags + " } Pass { } } }";
    }

    shadertest::GlobalSheetsGuard m_Guard;
    testsupport::LogCapture m_Log;
    std::vector<Object*> m_Objects;
};

TEST_F(ShaderAssetTest, QueueFromTheQueueTag) {
    struct Row {
        const char* tags;
        int queue;
    };
    const Row rows[] = {
        {"\"Queue\" = \"Geometry\"", 2000},
        {"\"Queue\" = \"transparent+2\"", 3002},
        {"\"Queue\" = \"Overlay\"", 4000},
        {"\"Queue\" = \"Overlay-10\"", 3990},
        {"\"Queue\" = \"Background 5\"", 1005},
        {"\"Queue\" = \"Geometry+1x\"", 2001},
        {"\"RenderType\" = \"Opaque\"", 2000},
        // Offsets that would leave the queue range are kept inside it: a negative queue would
        // read as one a script set.
        {"\"Queue\" = \"Background-1001\"", 0},
        {"\"Queue\" = \"Overlay+99999999999\"", 0x7FFFFFFF},
        {"\"Queue\" = \"Overlay+2147483000\"", 0x7FFFFFFF},
    };
    for (const Row& row : rows) {
        Shader* shader = MakeShader(WithSubShaderTags(row.tags));
        EXPECT_EQ(shader->GetRenderQueue(), row.queue) << row.tags;
    }
    EXPECT_FALSE(m_Log.Contains("Undefined Queue")) << m_Log.All();

    for (const char* undefined : {"Foreground", "GeometryX", "Queue"}) {
        m_Log.Clear();
        Shader* shader = MakeShader(WithSubShaderTags(std::string("\"Queue\" = \"") + undefined + "\""));
        EXPECT_EQ(shader->GetRenderQueue(), 2000);
        EXPECT_TRUE(m_Log.Contains(std::string("Undefined Queue: '") + undefined + "'")) << m_Log.All();
    }
}

TEST_F(ShaderAssetTest, ProjectorFlagShadowPassesAndSummaryFlags) {
    EXPECT_TRUE(MakeShader(WithSubShaderTags("\"IgnoreProjector\" = \"TRUE\""))->GetIgnoreProjector());
    EXPECT_FALSE(MakeShader(WithSubShaderTags("\"IgnoreProjector\" = \"yes\""))->GetIgnoreProjector());

    // The shadow caster lies in subshader 1 and is still found; the pixel-lit flag comes from
    // subshader 0 only.
    Shader* shader = MakeShader(
        "Shader \"Shadows\" {"
        " SubShader { Pass { Tags { \"LightMode\" = \"Vertex\" } } }"
        " SubShader { Pass { Tags { \"LightMode\" = \"Pixel\" } }"
        "   Pass { Name \"CASTER\" Tags { \"LightMode\" = \"ShadowCaster\" } } } }");
    ASSERT_EQ(shader->GetParsedShader()->GetSubShaders().size(), 2u);
    ASSERT_NE(shader->GetShadowCasterPass(), nullptr);
    EXPECT_EQ(shader->GetShadowCasterPass()->GetName(), "CASTER");
    EXPECT_EQ(shader->GetShadowCollectorPass(), nullptr);
    EXPECT_FALSE(shader->GetHasPixelLitPass());
    EXPECT_EQ(shader->GetShadowSupportFlags(), 0u);

    EXPECT_TRUE(shader->SetShadowCasterPass(nullptr));
    EXPECT_EQ(Shader::s_CurrentShader, shader);
    EXPECT_EQ(currentPass, shader->GetShadowCasterPass());
    EXPECT_EQ(shader->GetParsedShader()->GetPropertySheet(), shader->GetParsedShader()->GetDefaultProperties());
    EXPECT_FALSE(shader->SetShadowCollectorPass(nullptr)) << "no such pass";

    EXPECT_TRUE(MakeShader("Shader \"P\" { SubShader { Pass { Tags { \"LightMode\" = \"PixelOnly\" } } } }")
                    ->GetHasPixelLitPass());
}

TEST_F(ShaderAssetTest, TagsAndSubShadersByTagValue) {
    Shader* shader = MakeShader(
        "Shader \"T\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { } }"
        " SubShader { Tags { \"RenderType\" = \"Transparent\" } Pass { } } }");
    EXPECT_EQ(shader->GetTag("rendertype", false, "none"), "Opaque");
    EXPECT_EQ(shader->GetTag("Missing", false, "none"), "none");
    EXPECT_EQ(shader->GetSubShaderWithTagValue("RENDERTYPE", "Transparent"), 1);
    EXPECT_EQ(shader->GetSubShaderWithTagValue("RenderType", "transparent"), -1) << "values match exactly";
}

TEST_F(ShaderAssetTest, NameByContentVersion) {
    BuildSettings* settings = static_cast<BuildSettings*>(Object::Produce(BuildSettings::GetClassIDStatic()));
    m_Objects.push_back(settings);
    Object* saved = GetManagerPtrFromContext(ManagerContext::kBuildSettings);
    SetManagerPtrInContext(ManagerContext::kBuildSettings, settings);
    Shader* shader = MakeShader("Shader \"Text Name\" { SubShader { Pass { } } }", "Object Name");
    struct Row {
        const char* version;
        const char* name;
    };
    for (const Row& row : {Row{"2.0.2f1", "Object Name"}, Row{"2.1a1", "Text Name"}, Row{"2.5.0f5", "Text Name"}}) {
        settings->m_Version = row.version;
        settings->AwakeFromLoad(false);
        EXPECT_EQ(shader->GetName(), row.name) << row.version;
    }
    SetManagerPtrInContext(ManagerContext::kBuildSettings, saved);
}

TEST_F(ShaderAssetTest, ABrokenTextStandsOnTheDefaultShader) {
    Shader* shader = MakeShader("Shader \"Broken\" {\nSubShader {\n Pass { Cull Sideways }\n}\n}");
    EXPECT_TRUE(m_Log.Contains("Tintora error: Syntax error in Broken: Sideways at line 3")) << m_Log.All();
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_EQ(shader->GetParsedShader(), gDefaultTintoraShader);

    Kelvo::Material* material = MakeMaterial(*shader);
    EXPECT_EQ(material->GetPassCount(), 2);
    // The material installs its sheet, and the default still draws with its own values.
    EXPECT_TRUE(material->SetPass(1));
    EXPECT_EQ(gDefaultTintoraShader->GetPropertySheet(), gDefaultProps);
    EXPECT_FALSE(material->SetPass(2));
    EXPECT_FALSE(shader->SetPass(0, -1));
    EXPECT_FALSE(shader->SetPass(1, 0));

    // A usable text later makes it a shader of its own.
    EXPECT_TRUE(shader->SetScript("Shader \"Fixed\" { SubShader { Pass { } } }"));
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_FALSE(MakeShader("Shader \"Empty\" { }")->IsSupported());
}

TEST_F(ShaderAssetTest, StaticPropertiesReachTheUserMaterials) {
    Shader* shader = MakeShader(
        "Shader \"S\" { Properties { _Glow (\"Glow\", Static Float) = 2"
        " _Tint (\"Tint\", Static Color) = (1,0,0,1) _Color (\"Color\", Color) = (1,1,1,1) }"
        " SubShader { Pass { } } }");
    const FastPropertyName glow = Property("_Glow"), tint = Property("_Tint"), other = Property("_NotSaved");
    ASSERT_EQ(shader->GetStaticProperties().m_Floats.count(glow), 1u);
    ASSERT_EQ(shader->GetStaticProperties().m_Colors.count(tint), 1u);
    Kelvo::Material* a = MakeMaterial(*shader);
    Kelvo::Material* b = MakeMaterial(*shader);
    EXPECT_EQ(a->GetFloat(glow), 2.0f) << "the static values are written over the material's sheet";

    shader->SetStaticFloat(other, 7.0f);
    EXPECT_EQ(a->GetFloat(other), 7.0f);
    EXPECT_EQ(b->GetFloat(other), 7.0f);
    EXPECT_EQ(shader->GetStaticProperties().m_Floats.count(other), 0u);
    shader->SetStaticFloat(glow, 3.0f);
    EXPECT_EQ(shader->GetStaticProperties().m_Floats[glow], 3.0f);
    EXPECT_EQ(b->GetFloat(glow), 3.0f);

    shader->SetStaticColor(Property("_NoColor"), ColorRGBAf(0, 1, 0, 1));
    EXPECT_FALSE(a->HasProperty(Property("_NoColor")));
    shader->SetStaticColor(tint, ColorRGBAf(0, 1, 0, 1));
    EXPECT_EQ(a->GetColor(tint).g, 1.0f);
    EXPECT_EQ(shader->GetStaticProperties().m_Colors[tint].g, 1.0f);
    // The getters read the parsed shader's static values, not what was just set.
    EXPECT_EQ(shader->GetStaticColor(tint).r, 1.0f);
    EXPECT_EQ(shader->GetStaticColor(tint).g, 0.0f);
    EXPECT_EQ(shader->GetStaticFloat(glow), 2.0f);
    EXPECT_EQ(shader->GetStaticTexture(Property("_None")), nullptr);

    // A material that leaves for another shader is no longer a user.
    a->SetShader(nullptr);
    shader->SetStaticFloat(other, 9.0f);
    EXPECT_EQ(a->GetFloat(other), 7.0f);
    EXPECT_EQ(b->GetFloat(other), 9.0f);
}

TEST_F(ShaderAssetTest, TheSavedDefaultsComeFromTheDeclarations) {
    Shader* shader = MakeShader(
        "Shader \"S\" { Properties { _Color (\"Color\", Color) = (1,0.5,1,1) _Glow (\"Glow\", Static Float) = 2"
        " _MainTex (\"Base\", 2D) = \"white\" { } } SubShader { Pass { } } }");
    KelvoPropertySheet& defaults = shader->GetDefaultProperties();
    ASSERT_EQ(defaults.m_Colors.count(Property("_Color")), 1u);
    EXPECT_EQ(defaults.m_Colors[Property("_Color")].g, 0.5f);
    EXPECT_EQ(defaults.m_TexEnvs.count(Property("_MainTex")), 1u);
    EXPECT_EQ(defaults.m_Floats.count(Property("_Glow")), 0u);
    EXPECT_EQ(shader->GetStaticProperties().m_Floats.count(Property("_Glow")), 1u);
    EXPECT_TRUE(shader->GetStaticProperties().m_TexEnvs.empty());
}

// Collects the references a walk reaches, with their flags.
class CollectIDs : public GenerateIDFunctor {
public:
    SInt32 GenerateInstanceID(SInt32 id, int flags) override {
        seen[id] = flags;
        return id;
    }
    std::map<SInt32, int> seen;
};

TEST_F(ShaderAssetTest, TheReferenceWalkReachesIncludedTextsAndTheFallback) {
    ScriptMapper* mapper = static_cast<ScriptMapper*>(Object::Produce(ScriptMapper::GetClassIDStatic()));
    m_Objects.push_back(mapper);
    Object* saved = GetManagerPtrFromContext(ManagerContext::kScriptMapper);
    SetManagerPtrInContext(ManagerContext::kScriptMapper, mapper);
    Shader* fallback = MakeShader("Shader \"Fallen\" { SubShader { Pass { } } }");
    mapper->GetShaders().GetObjectToName()[PPtr<Shader>(fallback)] = "Fallen";
    mapper->GetShaders().Rebuild();
    Shader* shader = MakeShader("Shader \"Main\" { SubShader { Pass { } } Fallback \"Fallen\" }");

    RemapPPtrTransfer walk(0);
    CollectIDs ids;
    walk.SetGenerateIDFunctor(&ids);
    shader->VirtualRedirectTransfer(walk);
    ASSERT_EQ(ids.seen.count(fallback->GetInstanceID()), 1u);
    EXPECT_EQ(ids.seen[fallback->GetInstanceID()] & kRecordedFlag1, kRecordedFlag1);
    SetManagerPtrInContext(ManagerContext::kScriptMapper, saved);
}

TEST_F(ShaderAssetTest, ReloadsParseEveryShaderButTheDefaultAgain) {
    Shader* defaultShader = Shader::GetDefault();
    Shader* shader = MakeShader(WithSubShaderTags("\"Queue\" = \"Overlay\""));
    Kelvo::Material* material = MakeMaterial(*shader);
    shader->SetScriptDontDirty(TextAsset::ScriptString(WithSubShaderTags("\"Queue\" = \"Background\"").c_str()));

    // While pending, the shader stands on the shared default: materials can still ask it.
    std::vector<SInt32> ids;
    Shader::DeleteAllShaders(ids);
    EXPECT_TRUE(shader->IsParsePending());
    EXPECT_EQ(shader->GetParsedShader(), gDefaultTintoraShader);
    EXPECT_EQ(material->GetPassCount(), 2);
    EXPECT_EQ(material->GetTag("Queue", false, "x"), "x");
    EXPECT_FALSE(defaultShader->IsParsePending());
    Shader::RecreateAllShaders(ids);
    EXPECT_FALSE(shader->IsParsePending());
    EXPECT_EQ(shader->GetRenderQueue(), 1000);
    EXPECT_EQ(defaultShader->GetParsedShader(), gDefaultTintoraShader);

    // A resolution change reloads them too.
    shader->SetScriptDontDirty(TextAsset::ScriptString(WithSubShaderTags("\"Queue\" = \"Transparent\"").c_str()));
    GetScreenManager().SetResolution(640, 456, true, 0);
    EXPECT_EQ(shader->GetRenderQueue(), 3000);
    EXPECT_EQ(Shader::GetDefault(), defaultShader);
}

} // namespace
