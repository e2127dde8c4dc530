// Pass references: "shader/pass" split at the last '/', the named passes of the other shader's
// first subshader shared in order, and what happens to a subshader whose reference does not
// resolve.
#include "ScriptMapperFixture.h"

#include "shaders/IntShader.h"
#include "shaders/Pass.h"
#include "shaders/ScriptMapper.h"
#include "shaders/Shader.h"
#include "shaders/SpecialPasses.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"
#include "support/LogCapture.h"

#include <memory>
#include <string>

namespace {

using namespace Tintora;

class UsePassTest : public shadertest::ScriptMapperFixture {
protected:
    void SetUp() override {
        ScriptMapperFixture::SetUp();
        // Three passes, two of them of one name; the name's shader holds '/' itself.
        m_Blur = MakeShader("Hidden/Blur", 0,
                            "Shader \"Hidden/Blur\" { SubShader { Pass { Name \"BlurPass\" Cull Front } "
                            "Pass { Name \"Other\" } Pass { Name \"BlurPass\" Tags { \"LightMode\" = \"Vertex\" } "
                            "ZTest Less } } SubShader { Pass { Name \"Late\" } } }");
        m_Blur->AwakeFromLoad(true);
        Register(m_Blur, "Hidden/Blur");
    }
    // The subshader of a text whose first subshader uses a pass and whose second is plain.
    std::unique_ptr<IntShader> ParseUser(const std::string& reference) {
        std::unique_ptr<IntShader> shader(ParseShader(
            ("Shader \"User\" { SubShader { Pass { Name \"Own\" } UsePass \"" + reference +
             "\" } SubShader { Pass { Name \"Spare\" } } }")
                .c_str()));
        EXPECT_NE(shader, nullptr) << m_Log.All();
        return shader;
    }
    Pass* BlurPass(int index) const { return m_Blur->GetParsedShader()->GetSubShaders()[0]->GetPass(index); }

    Shader* m_Blur = nullptr;
};

TEST_F(UsePassTest, ReferencesShareTheNamedPassesInOrder) {
    std::unique_ptr<IntShader> user = ParseUser("Hidden/Blur/BlurPass");
    ASSERT_EQ(user->GetSubShaders().size(), 2u);
    const SubShader& sub = *user->GetSubShaders()[0];
    ASSERT_EQ(sub.GetPassCount(), 3);
    EXPECT_EQ(sub.GetPass(0)->GetName(), "Own");
    for (int i = 1; i < 3; ++i) {
        const auto* reference = dynamic_cast<const UsePass::PassReference*>(sub.GetPass(i));
        ASSERT_NE(reference, nullptr) << i;
        // Passes 0 and 2 of the blur, each now held by the blur's list and one reference.
        Pass* referenced = BlurPass(i == 1 ? 0 : 2);
        EXPECT_EQ(reference->GetReferencedPass(), referenced);
        EXPECT_EQ(referenced->GetRefCount(), 2);
        EXPECT_EQ(reference->GetName(), "BlurPass");
    }
    // Tags, channels and drawing are the referenced pass's.
    Pass* second = sub.GetPass(2);
    EXPECT_EQ(second->GetTags().at("LIGHTMODE"), "Vertex");
    EXPECT_EQ(&second->GetChannels(), &BlurPass(2)->GetChannels());
    ClearCalls();
    EXPECT_TRUE(second->ApplyPass());
    EXPECT_EQ(currentPass, BlurPass(2));
    EXPECT_NE(LastCallOf("GXSetZMode"), "");
    // A copy of the subshader (a fallback's) references the same passes again.
    SubShader copy(sub);
    EXPECT_EQ(dynamic_cast<UsePass::PassReference*>(copy.GetPass(1))->GetReferencedPass(), BlurPass(0));
    EXPECT_EQ(BlurPass(0)->GetRefCount(), 3);
    EXPECT_FALSE(m_Log.Contains("UsePass"));
}

TEST_F(UsePassTest, TheReferencedPassOutlivesItsShader) {
    std::unique_ptr<IntShader> user = ParseUser("Hidden/Blur/BlurPass");
    Pass* shared = BlurPass(0);
    Forget(m_Blur);
    delete m_Blur;
    m_Blur = nullptr;
    ASSERT_EQ(shared->GetRefCount(), 1);
    EXPECT_EQ(shared->GetName(), "BlurPass");
    EXPECT_TRUE(user->GetSubShaders()[0]->GetPass(1)->ApplyPass());
    EXPECT_EQ(currentPass, shared);
}

TEST_F(UsePassTest, AnUnresolvedReferenceDropsItsSubshader) {
    const struct {
        const char* reference;
        bool reported;
    } cases[] = {
        {"BlurPass", true},
        {"/BlurPass", true},
        {"Nobody/BlurPass", false}, // a missing shader is dropped silently
    };
    for (const auto& c : cases) {
        m_Log.Clear();
        std::unique_ptr<IntShader> user = ParseUser(c.reference);
        ASSERT_EQ(user->GetSubShaders().size(), 1u) << c.reference;
        EXPECT_EQ(user->GetSubShaders()[0]->GetPass(0)->GetName(), "Spare");
        const std::string message =
            std::string("Tintora error: UsePass: unable to separate shader/passname part in '") + c.reference + "'";
        EXPECT_EQ(m_Log.Contains(message), c.reported) << m_Log.All();
        if (!c.reported) {
            EXPECT_FALSE(m_Log.Contains("UsePass")) << m_Log.All();
        }
    }
}

TEST_F(UsePassTest, ANameMatchingNothingLeavesTheReferenceUnsupported) {
    // Only the first subshader lends passes; nothing matched keeps the reference, which never
    // runs, so its subshader goes.
    std::unique_ptr<IntShader> user = ParseUser("Hidden/Blur/Late");
    ASSERT_EQ(user->GetSubShaders().size(), 1u);
    EXPECT_EQ(user->GetSubShaders()[0]->GetPass(0)->GetName(), "Spare");
    EXPECT_FALSE(m_Log.Contains("UsePass")) << m_Log.All();
}

} // namespace
