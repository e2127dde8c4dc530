// Script assets: resolving and classifying the class, the method cache, and the method table
// with its script errors, one fixture class per rule.
#include "ScriptingEnvironment.h"

#include "core/GameObject.h"
#include "core/Logging.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "scripting/MonoScript.h"
#include "serialize/ResourceManager.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>

#include <memory>

using namespace scriptingtest;

namespace {

// Makes a script asset and resolves its class through the manager by class name, namespace and
// assembly identifier, instead of handing the class in. An unknown class is passed to Rebuild as
// null, which is how ScriptTypes gets its class-not-found case. The runtime must have been started
// before.
std::unique_ptr<MonoScript> MakeScript(const std::string& className, const std::string& identifier = "FixtureScripts.dll",
                                       bool editor = false) {
    std::unique_ptr<MonoScript> script(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
    script->Init("", 0, className, identifier, editor);
    MonoClass* klass = Manager().GetMonoClassWithAssemblyIdentifier(className, script->GetNameSpace(), identifier);
    script->Rebuild(klass, mono_domain_get(), Manager());
    return script;
}

// Null means the class has no usable method for that slot. The checked at() throws for an index
// outside the table instead of reading past its end.
MonoMethod* At(MonoScript& script, int index) { return script.GetMethods().at(static_cast<size_t>(index)); }

// The message methods follow the fixed ones in the same table, starting at kFirstMessage, so a
// message's slot is that base plus its ID.
MonoMethod* Message(MonoScript& script, const char* name) {
    const int id = Kelvo::GameObject::GetMessageHandler().MessageNameToID(name);
    EXPECT_GE(id, 0) << name;
    return At(script, MonoScript::kFirstMessage + id);
}

// Counts how often part occurs. The search goes on one character after each hit, so overlapping
// hits count as well: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// The table has two slots for Start. A plain Start fills both with the same method, a coroutine
// only kStart, so an empty kStartPlain beside a filled kStart marks a coroutine. Neither form is
// an error, and nothing may be logged.
TEST(ScriptAsset, StartAndMainAsCoroutines) {
    ASSERT_TRUE(RuntimeStarted());
    testsupport::LogCapture log;
    auto coroutine = MakeScript("CoroutineStart");
    EXPECT_EQ(At(*coroutine, MonoScript::kStartPlain), nullptr);
    EXPECT_NE(At(*coroutine, MonoScript::kStart), nullptr);
    auto plain = MakeScript("PlainStart");
    EXPECT_NE(At(*plain, MonoScript::kStartPlain), nullptr);
    EXPECT_EQ(At(*plain, MonoScript::kStart), At(*plain, MonoScript::kStartPlain));
    EXPECT_EQ(log.All(), "");
}

// A method whose signature does not fit is left out of the table and reported once the class is
// resolved; one that fits is kept without a word.
TEST(ScriptAsset, SignatureRules) {
    ASSERT_TRUE(RuntimeStarted());
    const struct {
        const char* className;
        int index;
        bool kept;
        const char* error; // empty: nothing is logged
    } cases[] = {
        {"RenderInt", MonoScript::kRenderObject, true, ""},
        {"RenderString", MonoScript::kRenderObject, false,
         "Script error: OnRenderObject.\nThe function parameter has to be of type: Int32\nThe function will be ignored."},
        {"UpdateWithParameter", MonoScript::kUpdate, false, "Script error: Update() can not take parameters."},
        {"CoroutineEnable", MonoScript::kOnEnable, false, "Script error: OnEnable() can not be a coroutine."},
    };
    for (const auto& c : cases) {
        // A new capture for every row, so an error logged for one class cannot satisfy or spoil
        // the check of the next.
        testsupport::LogCapture log;
        auto script = MakeScript(c.className);
        EXPECT_EQ(At(*script, c.index) != nullptr, c.kept) << c.className;
        // Tests the first character, which is the terminator for an empty text.
        if (*c.error)
            EXPECT_TRUE(log.Contains(c.error)) << c.className << ": " << log.All();
        else
            EXPECT_EQ(log.All(), "") << c.className;
    }
}

// Messages have rules of their own: the parameter's type must suit the message, a message without
// data allows no parameter, and none may have more than one. A method that breaks a rule leaves
// its slot null and is named in the log.
TEST(ScriptAsset, MessageRules) {
    ASSERT_TRUE(RuntimeStarted());
    testsupport::LogCapture log;
    auto script = MakeScript("MessageChecks");
    EXPECT_NE(Message(*script, "OnLevelWasLoaded"), nullptr);
    EXPECT_NE(Message(*script, "OnParticleCollision"), nullptr); // System.Object for an engine object
    EXPECT_NE(Message(*script, "OnCollisionEnter"), nullptr);
    EXPECT_NE(Message(*script, "OnBecameVisible"), nullptr);
    EXPECT_EQ(Message(*script, "OnCollisionExit"), nullptr);
    EXPECT_EQ(Message(*script, "OnApplicationQuit"), nullptr);
    EXPECT_EQ(Message(*script, "OnJointBreak"), nullptr);
    EXPECT_TRUE(log.Contains("Script error: OnCollisionExit\nThis message parameter has to be of type: Collision\n"
                             "The message will be ignored."));
    EXPECT_TRUE(log.Contains("Script error: OnApplicationQuit\nThe message may not have any parameters.\n"
                             "The message will be ignored."));
    EXPECT_TRUE(log.Contains("Script error: OnJointBreak\nThe message must have 0 or 1 parameters.\n"
                             "The message will be ignored."));
    // The log already holds a parameter-type error from MessageChecks. Starting afresh ties the
    // last check to the two particle classes.
    log.Clear();
    auto gameObject = MakeScript("ParticleGameObject");
    EXPECT_NE(Message(*gameObject, "OnParticleCollision"), nullptr);
    auto transform = MakeScript("ParticleTransform");
    // OnParticleCollision takes a GameObject or the general System.Object, but not another engine
    // class such as Transform.
    EXPECT_EQ(Message(*transform, "OnParticleCollision"), nullptr);
    EXPECT_TRUE(log.Contains("This message parameter has to be of type: GameObject\n"));
}

// The type depends on the class and on the editor flag together: ScriptableThing is a scriptable
// object without the flag and an editor script with it, while PlainStart becomes invalid with it.
// The last column is what Rebuild returns.
TEST(ScriptAsset, ScriptTypes) {
    ASSERT_TRUE(RuntimeStarted());
    const struct {
        const char* className;
        bool editor;
        int type;
        bool rebuilt;
    } cases[] = {
        {"PlainStart", false, MonoScript::kScriptTypeMonoBehaviour, true},
        {"ScriptableThing", false, MonoScript::kScriptTypeScriptableObject, true},
        {"PlainClass", false, MonoScript::kScriptTypeInvalid, false},
        {"ScriptableThing", true, MonoScript::kScriptTypeEditorScript, true},
        {"PlainStart", true, MonoScript::kScriptTypeInvalid, false},
    };
    for (const auto& c : cases) {
        // Built by hand because MakeScript resolves at once, and this needs both the type before
        // Rebuild and the value Rebuild returns.
        std::unique_ptr<MonoScript> script(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
        script->Init("", 0, c.className, "FixtureScripts.dll", c.editor);
        EXPECT_EQ(script->GetScriptType(), MonoScript::kScriptTypeNotInitialized);
        EXPECT_EQ(script->Rebuild(FixtureClass(c.className), mono_domain_get(), Manager()), c.rebuilt) << c.className;
        EXPECT_EQ(script->GetScriptType(), c.type) << c.className << " editor " << c.editor;
    }

    testsupport::LogCapture log;
    auto missing = MakeScript("NoSuchClass");
    EXPECT_EQ(missing->GetScriptType(), MonoScript::kScriptTypeClassNotFound);
    EXPECT_EQ(missing->GetClass(), nullptr);
    EXPECT_EQ(missing->FindMethod("Update"), nullptr);
    // MakeScript has reported the missing class once already. The second Rebuild has to report it
    // again, which makes the count of 2 below.
    missing->Rebuild(nullptr, mono_domain_get(), Manager());
    EXPECT_EQ(Count(log.All(), "Couldn't load the script \"NoSuchClass\" because its file name doesn't match the "
                               "class name.\nPlease make sure the file name of the script is the same as the class "
                               "defined inside it."),
              2u);
    EXPECT_EQ(log.Entries().at(0).sink, kLogSinkLog);
}

// The cache behind a script's FindMethod holds the methods of the class and its script bases but
// stops short of the engine's own classes. The free lookup functions have no such limit.
TEST(ScriptAsset, MethodCacheStopsAtMonoBehaviour) {
    ASSERT_TRUE(RuntimeStarted());
    auto script = MakeScript("DerivedBehaviour");
    MonoClass* derived = FixtureClass("DerivedBehaviour");
    MonoMethod* update = script->FindMethod("Update");
    ASSERT_NE(update, nullptr);
    // Checking the declaring class shows that the derived Update is the one found. Helper, checked
    // next, comes from the base class.
    EXPECT_EQ(mono_method_get_class(update), derived);
    EXPECT_EQ(At(*script, MonoScript::kUpdate), update);
    MonoMethod* helper = script->FindMethod("Helper");
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(mono_method_get_class(helper), FixtureClass("BaseBehaviour"));
    // Both methods exist further up the hierarchy, so a null shows that the lookup ended before it
    // got there.
    EXPECT_EQ(script->FindMethod("GetInstanceID"), nullptr);
    EXPECT_EQ(script->FindMethod("ToString"), nullptr);
    for (const auto& entry : script->GetMethodCache())
        EXPECT_NE(mono_method_get_class(entry.second), EngineClass("Object")) << entry.first;
    // The plain lookups walk to the root.
    EXPECT_NE(FindMethod(derived, "GetInstanceID", false), nullptr);
    EXPECT_NE(FindVoidMethod(derived, "Helper"), nullptr);
    // The last argument limits the search to the class itself. Helper is declared in
    // BaseBehaviour, so it is not found here, although the call without that limit finds it.
    EXPECT_EQ(FindMethod(derived, "Helper", true), nullptr);
}

// The class name alone does not identify a script; the assembly identifier has to take part in the
// lookup. The two Twin classes differ in their methods, one with Update and one with LateUpdate,
// so a mix-up would also show in the tables.
TEST(ScriptAsset, SameClassNameInTwoAssemblies) {
    ASSERT_TRUE(RuntimeStarted());
    auto fixture = MakeScript("Twin", "FixtureScripts.dll");
    auto other = MakeScript("Twin", "OtherScripts.dll");
    EXPECT_EQ(fixture->GetClass(), FixtureClass("Twin"));
    EXPECT_EQ(other->GetClass(), mono_class_from_name(OtherImage(), "", "Twin"));
    EXPECT_NE(At(*fixture, MonoScript::kUpdate), nullptr);
    EXPECT_EQ(At(*fixture, MonoScript::kLateUpdate), nullptr);
    EXPECT_EQ(At(*other, MonoScript::kUpdate), nullptr);
    EXPECT_NE(At(*other, MonoScript::kLateUpdate), nullptr);
}

TEST(ScriptAsset, BuiltinScriptResolves) {
    ASSERT_TRUE(RuntimeStarted());
    std::unique_ptr<MonoScript> script(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
    InitializeBuiltinMonoScript(*script, "GUISkin", "Kelvo Engine Special", false);
    EXPECT_EQ(script->GetScriptClassName(), "GUISkin");
    EXPECT_EQ(script->GetNameSpace(), "KelvoEngine");
    EXPECT_TRUE(script->GetScript().empty());
    // Nothing has called Rebuild here, so the asset must resolve its class from the stored names
    // while it wakes.
    script->AwakeFromLoad(true);
    EXPECT_EQ(script->GetScriptType(), MonoScript::kScriptTypeScriptableObject);
    EXPECT_EQ(script->GetClass(), EngineClass("GUISkin"));
}

// Classifying a class means comparing it with the engine's base classes. This manager has none
// loaded, so even a proper script class comes out as invalid.
TEST(ScriptAsset, WithoutEngineClassesAClassIsInvalid) {
    ASSERT_TRUE(RuntimeStarted());
    std::unique_ptr<MonoManager> empty(static_cast<MonoManager*>(Object::Produce(MonoManager::GetClassIDStatic())));
    std::unique_ptr<MonoScript> script(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
    script->Init("", 0, "PlainStart", "FixtureScripts.dll", false);
    EXPECT_FALSE(script->Rebuild(FixtureClass("PlainStart"), mono_domain_get(), *empty));
    EXPECT_EQ(script->GetScriptType(), MonoScript::kScriptTypeInvalid);
    // The class-ID table and the log preprocessor are shared with the real manager, and this one's
    // life disturbs them. The next two calls set them up again for the tests that follow, so they
    // must stay after the reset.
    empty.reset();
    Manager().RebuildClassIDToMonoClass(Manager().GetEngineImage(), nullptr);
    RegisterLogPreprocessor(&ExtractMonoException);
}

// Checks the stored layout first and then a write and read back. No class is resolved, so the test
// does not need the runtime.
TEST(ScriptAsset, StoredFields) {
    std::unique_ptr<MonoScript> script(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
    script->Init("text is not kept", 16, "Mover", "Game.dll", true);
    script->SetName("Mover");
    script->SetPathName("Scripts/Mover.cs");
    TypeTree tree;
    GenerateTypeTree(*script, &tree);
    std::vector<std::string> names;
    std::vector<int> flags;
    for (const TypeTree& child : tree.m_Children) {
        names.push_back(child.m_Name);
        // Only the low byte of each flag word is compared.
        flags.push_back(child.m_MetaFlag & 0xFF);
    }
    // The order matters as much as the names, because the fields are written and read in this
    // sequence.
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_PathName", "m_ClassName", "m_AssemblyIdentifier",
                                                "m_IsEditorScript"}));
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0x10);
    EXPECT_EQ(flags[3], 0x10);
    EXPECT_EQ(flags[4], 1);
    std::vector<unsigned char> data;
    WriteObjectToVector(*script, &data, 0);
    std::unique_ptr<MonoScript> copy(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
    // Fatal if it fails, since the checks below would otherwise compare an unread object.
    ASSERT_TRUE(ReadObjectFromVector(copy.get(), data, 0));
    EXPECT_EQ(copy->GetName(), "Mover");
    EXPECT_EQ(copy->GetPathName(), "Scripts/Mover.cs");
    EXPECT_EQ(copy->GetScriptClassName(), "Mover");
    EXPECT_EQ(copy->GetAssemblyIdentifier(), "Game.dll");
    EXPECT_TRUE(copy->IsEditorScript());
    EXPECT_TRUE(copy->GetScript().empty());
}
