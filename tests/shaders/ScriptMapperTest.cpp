// The script mapper and the shader asset: names to shaders (old names, built-in objects, removal
// on destruction), included texts, parse-pending shaders, fallbacks found through it, its
// stored form, and a shader asset's parse on load.
#include "ScriptMapperFixture.h"

#include "core/ManagerContext.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "shaders/IntShader.h"
#include "shaders/Pass.h"
#include "shaders/ScriptMapper.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"
#include "shaders/TextAsset.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace Tintora;

// Nothing is added to the fixture. Google Test builds a new fixture object for each test, so names
// registered in one test do not reach the next.
class ScriptMapperTest : public shadertest::ScriptMapperFixture {};

// The leading space is part of an old name: " Glossy" is looked up as "Specular", while "Glossy"
// without the space is an ordinary name that nobody registered and gives null.
TEST_F(ScriptMapperTest, OldNamesAreTranslatedOnce) {
    Shader* specular = MakeShader("Specular");
    Register(specular, "Specular");
    EXPECT_EQ(m_Mapper->GetShader("Specular"), specular);
    EXPECT_EQ(m_Mapper->GetShader(" Glossy"), specular);
    EXPECT_EQ(m_Mapper->GetShader("Glossy"), nullptr);
    EXPECT_EQ(m_Mapper->GetShader(" Diffuse"), nullptr); // its current name is missing too
    EXPECT_EQ(m_Mapper->GetShader(""), nullptr);
}

TEST_F(ScriptMapperTest, BuiltInObjectsOfANameAreTakenOnlyWhenNothingElseIs) {
    // Both stored orders are tried, because a plain first-match search would pass one of them by
    // luck. With hiddenFirst 0, b is ordinary and stands before the hidden a; with 1, the hidden b
    // stands before the ordinary a.
    for (int hiddenFirst = 0; hiddenFirst < 2; ++hiddenFirst) {
        // Later objects have lower instance IDs and so come first in the stored order.
        Shader* a = MakeShader("a", hiddenFirst ? 0 : 13);
        Shader* b = MakeShader("b", hiddenFirst ? 13 : 0);
        // The map is keyed by the shader reference and not by the name, so two shaders can hold
        // the name "Dup" side by side.
        Register(a, "Dup");
        Register(b, "Dup");
        Shader* ordinary = hiddenFirst ? a : b;
        EXPECT_EQ(m_Mapper->GetShader("Dup"), ordinary) << hiddenFirst;
        // With the ordinary shader out of the map, the built-in one is the only holder left and is
        // now returned rather than null.
        m_Mapper->RemoveShader(*ordinary);
        EXPECT_EQ(m_Mapper->GetShader("Dup"), hiddenFirst ? b : a) << hiddenFirst;
        // The name has to be free again before the second round, or the shader left from the first
        // would take part in its lookups.
        m_Mapper->RemoveShader(*(hiddenFirst ? b : a));
    }
    // Hide flags with only some of the three bits count as ordinary.
    Shader* partly = MakeShader("p", 5);
    // 13 is 8 + 4 + 1 and 5 is 4 + 1, so the other shader lacks the 8 bit. This one is made later
    // and so stands first in the stored order; the flags, not the order, must decide for the
    // other.
    Shader* hidden = MakeShader("h", 13);
    Register(partly, "Mixed");
    Register(hidden, "Mixed");
    EXPECT_EQ(m_Mapper->GetShader("Mixed"), partly);
}

TEST_F(ScriptMapperTest, ADestroyedShaderLeavesTheNames) {
    Shader* shader = MakeShader("Gone");
    Register(shader, "Gone");
    Shader* other = MakeShader("Other");
    // Removing a shader that was not registered reports false and leaves the entry of "Gone"
    // alone.
    EXPECT_FALSE(m_Mapper->RemoveShader(*other));
    // TearDown deletes what is still in m_Objects, so the shader must leave that list before the
    // test deletes it itself, or it would be deleted twice.
    Forget(shader);
    delete shader;
    EXPECT_EQ(m_Mapper->GetShader("Gone"), nullptr);
    // The stored map is checked as well as the lookup, so that no dangling reference stays behind
    // to be written out later. The other shader was not registered, hence the map is empty.
    EXPECT_TRUE(m_Mapper->GetShaders().GetObjectToName().empty());

    Shader* again = MakeShader("Again");
    Register(again, "Again");
    EXPECT_TRUE(m_Mapper->RemoveShader(*again));
    EXPECT_FALSE(m_Mapper->RemoveShader(*again));
}

TEST_F(ScriptMapperTest, IncludedTextsInOrderSkippingNamesThatAreNoText) {
    // These texts belong to the test and not to m_Objects, so TearDown does not delete them.
    std::unique_ptr<TextAsset> script(new TextAsset), include(new TextAsset), other(new TextAsset);
    auto& includes = m_Mapper->GetShaderIncludes().GetObjectToName();
    // One text may have several entries, even equal ones. The script asks for "Inc", "Missing" and
    // "Inc"; the entry under the other text must not be mixed in.
    includes.insert(std::make_pair(PPtr<TextAsset>(script.get()), std::string("Inc")));
    includes.insert(std::make_pair(PPtr<TextAsset>(script.get()), std::string("Missing")));
    includes.insert(std::make_pair(PPtr<TextAsset>(script.get()), std::string("Inc")));
    includes.insert(std::make_pair(PPtr<TextAsset>(other.get()), std::string("Inc")));
    m_Mapper->GetShaderIncludes().Rebuild();
    m_Mapper->GetTextScripts().GetObjectToName()[PPtr<TextAsset>(include.get())] = "Inc";
    m_Mapper->GetTextScripts().Rebuild();

    // The list starts with one element to show that results are appended: 1 already there plus 2
    // for the repeated "Inc" gives 3, and "Missing" leaves no gap or null reference.
    std::vector<PPtr<TextAsset>> out(1, PPtr<TextAsset>(other.get()));
    m_Mapper->GetIncludedScripts(*script, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], PPtr<TextAsset>(other.get()));
    EXPECT_EQ(out[1], PPtr<TextAsset>(include.get()));
    EXPECT_EQ(out[2], PPtr<TextAsset>(include.get()));
}

TEST_F(ScriptMapperTest, FindTintoraShaderParsesAPendingShaderFirst) {
    Shader* shader = MakeShader("P", 0, "Shader \"P\" { SubShader { Pass { Cull Front } } }");
    Register(shader, "P");
    EXPECT_EQ(FindTintoraShader("P"), shader->GetParsedShader()); // the default, not parsed yet
    // Being registered does not start a parse; the pending flag does. The next lookup by name
    // parses the text, clears the flag and returns the shader's new parsed form in place of the
    // default.
    shader->SetParsePending(true);
    IntShader* parsed = FindTintoraShader("P");
    ASSERT_NE(parsed, nullptr);
    EXPECT_FALSE(shader->IsParsePending());
    EXPECT_EQ(parsed->GetName(), "P");
    EXPECT_EQ(parsed, shader->GetParsedShader());
    EXPECT_EQ(FindTintoraShader("Nope"), nullptr);

    SetManagerPtrInContext(ManagerContext::kScriptMapper, nullptr);
    EXPECT_EQ(FindTintoraShader("P"), nullptr);
    // The mapper goes back into its slot because TearDown deletes the shaders while it expects the
    // mapper to be there still.
    SetManagerPtrInContext(ManagerContext::kScriptMapper, m_Mapper);
}

TEST_F(ScriptMapperTest, FallbacksAppendCopiesOfTheirSubshaders) {
    Shader* base = MakeShader("Base", 0, "Shader \"Base\" { SubShader { Pass { Cull Front } Pass { } } }");
    // The parse has to come before the fallback is used; until then the shader only points at the
    // default, and its own two passes do not exist.
    base->AwakeFromLoad(true);
    Register(base, "Base");
    std::unique_ptr<IntShader> shader(ParseShader(
        "Shader \"G\" { SubShader { Pass { Blend ConstantColor Zero } } SubShader { Pass { ZTest Less } } "
        "Fallback \"Base\" }"));
    ASSERT_NE(shader, nullptr);
    // The subshader blending with ConstantColor is not kept, so the count is one of G's own, the
    // ZTest one, plus one from "Base".
    ASSERT_EQ(shader->GetSubShaders().size(), 2u);
    EXPECT_EQ(shader->GetSubShaders()[0]->GetPass(0)->m_ZTest, 2);
    const SubShader& copy = *shader->GetSubShaders()[1];
    ASSERT_EQ(copy.GetPassCount(), 2);
    EXPECT_EQ(copy.GetPass(0)->m_Culling, 1);
    // The passes are separate objects, so freeing this shader at the end of the test leaves those
    // of "Base" intact.
    EXPECT_NE(copy.GetPass(0), base->GetParsedShader()->GetSubShaders()[0]->GetPass(0));
    EXPECT_FALSE(m_Log.Contains("not found"));
}

TEST_F(ScriptMapperTest, TheMapsRoundTripThroughTheReadersAndTheReferenceWalk) {
    Shader* a = MakeShader("a");
    Shader* b = MakeShader("b");
    std::unique_ptr<TextAsset> text(new TextAsset), include(new TextAsset);
    Register(a, "A");
    Register(b, "B");
    // No Rebuild follows the changes to the text maps, since this mapper's texts are only written
    // and walked here; they are looked up on the copies read back.
    m_Mapper->GetTextScripts().GetObjectToName()[PPtr<TextAsset>(include.get())] = "Inc";
    auto& includes = m_Mapper->GetShaderIncludes().GetObjectToName();
    includes.insert(std::make_pair(PPtr<TextAsset>(text.get()), std::string("Inc")));
    includes.insert(std::make_pair(PPtr<TextAsset>(text.get()), std::string("Inc")));

    TypeTree tree;
    GenerateTypeTree(*m_Mapper, &tree);
    EXPECT_EQ(tree.m_Type, "ScriptMapper");
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"m_Shaders", "m_TextScripts", "m_ShaderIncludes"}));

    std::vector<unsigned char> bytes;
    WriteObjectToVector(*m_Mapper, &bytes, 0);
    std::unique_ptr<ScriptMapper> streamed(new ScriptMapper);
    ASSERT_TRUE(ReadObjectFromVector(streamed.get(), bytes, 0));
    testsupport::StoredObject stored = testsupport::StoreObject(*m_Mapper);
    std::unique_ptr<ScriptMapper> tolerant(new ScriptMapper);
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *tolerant));
    // Both ways of reading must give the same result. The stored references lead back to the
    // shaders still alive, and the doubled include entry must survive as two, not merge into one.
    for (ScriptMapper* read : {streamed.get(), tolerant.get()}) {
        // Rebuilt after the read: the names resolve.
        EXPECT_EQ(read->GetShader("A"), a);
        EXPECT_EQ(read->GetShader("B"), b);
        std::vector<PPtr<TextAsset>> out;
        read->GetIncludedScripts(*text, out);
        EXPECT_EQ(out.size(), 2u);
    }

    // Each visited ID is noted and returned unchanged, so the walk remaps nothing. A multiset is
    // used because a set would hide that one reference is visited twice.
    struct Collect : GenerateIDFunctor {
        std::multiset<SInt32> ids;
        SInt32 GenerateInstanceID(SInt32 id, int) override {
            ids.insert(id);
            return id;
        }
    } collect;
    RemapPPtrTransfer walk(0);
    walk.SetGenerateIDFunctor(&collect);
    m_Mapper->VirtualRedirectTransfer(walk);
    // Keys of all three maps are visited: two shaders, the included text once, and the including
    // text twice for its two equal entries.
    EXPECT_EQ(collect.ids, (std::multiset<SInt32>{a->GetInstanceID(), b->GetInstanceID(),
                                                  include->GetInstanceID(), text->GetInstanceID(),
                                                  text->GetInstanceID()}));
    EXPECT_EQ(m_Mapper->GetShader("A"), a); // the walk changes nothing
}

TEST_F(ScriptMapperTest, AShaderStandsOnTheDefaultUntilItsTextParses) {
    MakeDefaultTintoraShader();
    ASSERT_NE(gDefaultTintoraShader, nullptr);
    ASSERT_NE(gDefaultProps, nullptr);
    EXPECT_EQ(gDefaultTintoraShader->GetSubShaders()[0]->GetPassCount(), 2);

    Shader* shader = MakeShader("S", 0, "Shader \"Sparkle\" { SubShader { Pass { } } }");
    // An unparsed shader points at the shared default and not at null, so callers can use the
    // result, but it does not count as supported.
    EXPECT_EQ(shader->GetParsedShader(), gDefaultTintoraShader);
    EXPECT_FALSE(shader->IsSupported());
    shader->AwakeFromLoad(true);
    EXPECT_TRUE(shader->IsSupported());
    // The class name comes from the parsed text, not from the object's name "S".
    EXPECT_EQ(shader->GetScriptClassName(), "Sparkle");

    m_Log.Clear();
    Shader* broken = MakeShader("B", 0, "Shader \"Broken\" { SubShader { } }");
    broken->AwakeFromLoad(true);
    EXPECT_FALSE(broken->IsSupported());
    EXPECT_EQ(broken->GetParsedShader(), gDefaultTintoraShader);
    EXPECT_TRUE(m_Log.Contains("Tintora error: Syntax error in Broken: } at line 1"));

    // The default is shared and never deleted with a shader.
    Shader::s_CurrentShader = broken;
    Forget(broken);
    delete broken;
    // Deleting the current shader also clears the static pointer, which would otherwise dangle.
    EXPECT_EQ(Shader::s_CurrentShader, nullptr);
    EXPECT_EQ(gDefaultTintoraShader->GetSubShaders()[0]->GetPassCount(), 2);
}

TEST_F(ScriptMapperTest, TheShaderClassIsRegisteredAndStoredAsItsTextAndSheets) {
    EXPECT_EQ(Object::ClassIDToString(48), "Shader");
    EXPECT_TRUE(Object::IsDerivedFromClassID(48, 49));
    EXPECT_EQ(Object::ClassIDToString(94), "ScriptMapper");
    Shader* shader = MakeShader("T", 0, "Shader \"T\" { SubShader { Pass { } } }");
    TypeTree tree;
    GenerateTypeTree(*shader, &tree);
    EXPECT_EQ(tree.m_Type, "Shader");
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    // The parsed form is not among the stored fields, which is why a loaded shader has to be
    // parsed again from m_Script.
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_Script", "m_PathName", "m_DefaultProperties",
                                               "m_StaticProperties"}));
    // Counting from zero, child 3 is m_DefaultProperties.
    EXPECT_EQ(std::next(tree.m_Children.begin(), 3)->m_Type, "KelvoPropertySheet");
}

} // namespace
