// The resource, asset bundle, asset utility and text asset bindings: managed cases
// (KelvoTest.ResourceTests) over a resource manager, an asset bundle and text assets made here,
// and over the test disc's "echo.assets" (three text assets the persistent manager knows but has
// not loaded) for the rows that load from a file.
#include "BindingsEnvironment.h"

#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "bindings/BindingUtility.h"
#include "scripting/MonoUtility.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "shaders/TextAsset.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <set>
#include <string>
#include <vector>

using namespace bindingstest;

namespace {

const char kCases[] = "ResourceTests";

std::string Cases(const char* method, std::vector<void*> arguments = {}) { return CasesOf(kCases, method, arguments); }

// A static method of ResourceTests; its result, with no exception expected.
MonoObject* Invoke(const char* method, std::vector<void*> arguments = {}) { return InvokeOf(kCases, method, arguments); }

std::string Text(MonoObject* text) { return text ? MonoStringToCpp(reinterpret_cast<MonoString*>(text)) : "(null)"; }

TextAsset* NewTextAsset(const char* name, const std::string& script = std::string()) {
    TextAsset* asset = static_cast<TextAsset*>(Object::Produce(TextAsset::GetClassIDStatic()));
    asset->SetName(name);
    asset->SetScriptDontDirty(TextAsset::ScriptString(script.begin(), script.end()));
    return asset;
}

// A resource manager of its own in its slot; what the cases made is destroyed afterwards.
class ResourceBindingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        saved = GetManagerPtrFromContext(ManagerContext::kResourceManager);
        resources = static_cast<ResourceManager*>(Object::Produce(ResourceManager::GetClassIDStatic()));
        SetManagerPtrInContext(ManagerContext::kResourceManager, resources);
    }
    void TearDown() override {
        SetManagerPtrInContext(ManagerContext::kResourceManager, saved);
        DestroyObject(resources);
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* object = Object::IDToPointer(*it))
                DestroyObject(object);
    }
    template <class T> T* Keep(T* object) {
        made.push_back(object->GetInstanceID());
        return object;
    }
    void Register(const char* path, Object* object) {
        resources->m_Container.insert(std::make_pair(std::string(path), PPtr<Object>(object)));
    }
    // "Thing" with a transform and a light, and three text assets, under "a", "a/b" and "ab".
    Kelvo::GameObject& RegisterThings() {
        Kelvo::GameObject& thing = CreateGameObject("Thing", "Transform", "Light", nullptr);
        Keep(&thing);
        Register("ab", Keep(NewTextAsset("inAb")));
        Register("a", &thing);
        Register("a", Keep(NewTextAsset("inA")));
        Register("a/b", Keep(NewTextAsset("inAB")));
        return thing;
    }

    Object* saved = nullptr;
    ResourceManager* resources = nullptr;
    std::vector<int> made;
};

class ResourceBindings : public ResourceBindingsFixture {};
class AssetBundleBindings : public ResourceBindingsFixture {};
class TextAssetBindings : public ResourceBindingsFixture {};

} // namespace

TEST_F(ResourceBindings, LoadAndLoadAllMatchEntriesAndComponents) {
    RegisterThings();
    EXPECT_EQ(Cases("ResourceCases"), "");
}

// An asset is deleted and loads again from its file; game objects and components are refused.
TEST_F(ResourceBindings, UnloadAssetFreesAssetsOnlyAndALaterLoadReadsThemAgain) {
    Kelvo::GameObject& thing = RegisterThings();
    const int first = GetPersistentManager().GetInstanceIDFromPathAndFileID(EchoAssetsPath(), 1);
    ASSERT_NE(first, 0);
    resources->m_Container.insert(std::make_pair(std::string("echo/first"), PPtr<Object>::FromInstanceID(first)));
    MonoObject* loaded = Invoke("Load", {MonoStringNew(std::string("Echo/First"))});
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(Object::IDToPointer(first), nullptr);
    EXPECT_EQ(Object::IDToPointer(first)->GetName(), std::string("first"));
    Invoke("UnloadAsset", {loaded});
    EXPECT_EQ(Object::IDToPointer(first), nullptr) << "deleted";
    MonoObject* again = Invoke("Load", {MonoStringNew(std::string("echo/first"))});
    ASSERT_NE(again, nullptr);
    ASSERT_NE(Object::IDToPointer(first), nullptr) << "read from its file again";
    EXPECT_EQ(Object::IDToPointer(first)->GetName(), std::string("first"));

    const struct {
        Object* object;
        const char* className;
    } refused[] = {{&thing, "GameObject"}, {&thing.GetComponent<Transform>(), "Transform"}, {resources, "ResourceManager"}};
    for (const auto& r : refused) {
        testsupport::LogCapture log;
        const int id = r.object->GetInstanceID();
        Invoke("UnloadAsset", {ObjectToMonoObjectImpl(r.object)});
        EXPECT_NE(Object::IDToPointer(id), nullptr) << r.className;
        EXPECT_NE(log.All().find(std::string("Resources.UnloadAsset can only unload assets, not a ") + r.className),
                  std::string::npos)
            << log.All();
    }
    Invoke("UnloadAsset", {nullptr});
}

// A registered name the built-in file does not hold gives null after the manager's error; a
// name no resource has gives null.
TEST_F(ResourceBindings, GetBuiltinResourceOfAMissingResourceIsNull) {
    static bool s_Registered = false;
    if (!s_Registered)
        GetBuiltinResourceManager().RegisterResource(9901, "Probe Text", "TextAsset");
    s_Registered = true;
    {
        testsupport::LogCapture log;
        EXPECT_EQ(Invoke("BuiltinResource", {MonoStringNew(std::string("Probe Text"))}), nullptr);
        EXPECT_NE(log.All().find("The resource Probe Text could not be loaded from the resource file!"), std::string::npos)
            << log.All();
    }
    EXPECT_EQ(Invoke("BuiltinResource", {MonoStringNew(std::string("No Such Resource"))}), nullptr);
}

// A text asset registered as a built-in resource and standing in the resource file at its local
// ID: asked for with its class or a base class it is found; with a class it does not derive from,
// or with an interface, it is not.
TEST_F(ResourceBindings, GetBuiltinResourceMatchesBaseClassesButNotInterfaces) {
    static TextAsset* s_Notes = nullptr;
    if (!s_Notes) {
        s_Notes = NewTextAsset("Probe Notes", "notes");
        GetPersistentManager().MakeObjectPersistentAtFileID(s_Notes->GetInstanceID(), 9902, kResourcePath);
        GetBuiltinResourceManager().RegisterResource(9902, "Probe Notes", "TextAsset");
    }
    testsupport::LogCapture log;
    EXPECT_EQ(Cases("BuiltinMatchCases", {MonoStringNew(std::string("Probe Notes"))}), "");
    EXPECT_EQ(log.All().find("could not be loaded"), std::string::npos) << log.All();
}

TEST_F(AssetBundleBindings, MainAssetLoadLoadAllAndADeadBundle) {
    AssetBundle* bundle = Keep(static_cast<AssetBundle*>(Object::Produce(AssetBundle::GetClassIDStatic())));
    TextAsset* main = Keep(NewTextAsset("main"));
    bundle->m_MainAsset = PPtr<Object>(main);
    bundle->m_Container.insert(std::make_pair(std::string("main"), PPtr<Object>(main)));
    bundle->m_Container.insert(std::make_pair(std::string("tex/one"), PPtr<Object>(Keep(NewTextAsset("one")))));
    bundle->m_Container.insert(std::make_pair(std::string("tex/two"), PPtr<Object>(Keep(NewTextAsset("two")))));
    AssetBundle* dead = static_cast<AssetBundle*>(Object::Produce(AssetBundle::GetClassIDStatic()));
    MonoObject* deadWrapper = ObjectToMonoObjectImpl(dead);
    ASSERT_NE(deadWrapper, nullptr);
    DestroyObject(dead);
    EXPECT_EQ(Cases("BundleCases", {ObjectToMonoObjectImpl(bundle), deadWrapper}), "");
}

TEST_F(ResourceBindings, AssetUtilityMakesObjectsAndReadsFiles) {
    MonoString* path = MonoStringNew(std::string(EchoAssetsPath()));
    std::set<SInt32> ids;
    GetPersistentManager().GetObjectIDsAtPath(EchoAssetsPath(), &ids);
    ASSERT_EQ(ids.size(), 3u);
    int count = 3;
    EXPECT_EQ(Cases("UtilityCases", {path, &count}), "");
    // 0 to count - 1: the objects in instance-ID order, loaded on demand.
    int index = 0;
    for (SInt32 id : ids) {
        MonoObject* object = Invoke("LoadWithPathAndFileID", {path, &index});
        ASSERT_NE(object, nullptr) << index;
        EXPECT_EQ(MonoObjectToObject<Object>(object)->GetInstanceID(), id) << index;
        ++index;
    }
}

TEST_F(ResourceBindings, TheEditorRowsLogTheirRefusals) {
    testsupport::LogCapture log;
    Invoke("EditorRows", {nullptr});
    ASSERT_EQ(log.Entries().size(), 3u) << log.All();
    const char* texts[] = {"SaveAsset is not supported in the player!", "AddAssetToSameFile is not supported in the player!",
                           "SaveAsset is not supported in the player!"};
    const char* lines[] = {"[BaseClass line 1872]", "[BaseClass line 1885]", "[BaseClass line 1897]"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log.Entries()[i].sink, kLogSinkError);
        EXPECT_EQ(log.Entries()[i].text.rfind(texts[i], 0), 0u) << log.Entries()[i].text;
        EXPECT_NE(log.Entries()[i].text.find(lines[i]), std::string::npos) << log.Entries()[i].text;
    }
}

// The text ends at the first zero byte and is read as UTF-8; the bytes are all of them.
TEST_F(TextAssetBindings, TextEndsAtTheZeroByteAndBytesKeepEverything) {
    const std::string script = std::string("h\xC3\xA9llo \xE2\x82\xAC") + '\0' + "after";
    TextAsset* asset = Keep(NewTextAsset("text", script));
    MonoObject* wrapper = ObjectToMonoObjectImpl(asset);
    ASSERT_NE(wrapper, nullptr);
    MonoObject* text = Invoke("TextOf", {wrapper});
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(mono_string_length(reinterpret_cast<MonoString*>(text)), 7);
    EXPECT_EQ(Text(text), "h\xC3\xA9llo \xE2\x82\xAC");
    MonoArray* bytes = reinterpret_cast<MonoArray*>(Invoke("BytesOf", {wrapper}));
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(mono_array_length(bytes), script.size());
    EXPECT_EQ(std::string(mono_array_addr(bytes, char, 0), script.size()), script);

    TextAsset* dead = NewTextAsset("dead");
    MonoObject* deadWrapper = ObjectToMonoObjectImpl(dead);
    DestroyObject(dead);
    EXPECT_EQ(Text(Invoke("DeadText", {deadWrapper})), "System.NullReferenceException: |System.NullReferenceException: ");
}
