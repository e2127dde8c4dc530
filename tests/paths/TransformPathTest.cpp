#include "support/EngineStartup.h"

#include "core/Transform.h"
#include "core/TransformPath.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using Kelvo::GameObject;

namespace {

struct Environment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new Environment);

// A small scene built from "parent/child" lines; names may repeat, so nodes are kept by their
// full line.
class Scene : public ::testing::Test {
protected:
    Transform* Add(const std::string& key, const std::string& name, Transform* parent,
                   bool active = true, UInt32 tag = 0) {
        GameObject* go = new GameObject();
        go->SetName(name);
        Transform* t = new Transform();
        t->Reset();
        go->AddComponent(*t);
        if (parent)
            t->SetParent(parent);
        if (tag)
            go->SetTag(tag);
        if (!active)
            go->Deactivate(kNormalDeactivate);
        objects.push_back(go);
        nodes[key] = t;
        return t;
    }
    void TearDown() override {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DestroyObject(*it);
    }
    Transform* N(const std::string& key) { return nodes.at(key); }

    std::vector<GameObject*> objects;
    std::map<std::string, Transform*> nodes;
};

TEST(TransformPath, FindSeperator) {
    const char* a = "ab/cd";
    EXPECT_EQ(FindSeperator(a), a + 2);
    const char* b = "abcd";
    EXPECT_EQ(FindSeperator(b), b + 4);
    const char* c = "/x";
    EXPECT_EQ(FindSeperator(c), c);
}

TEST_F(Scene, RelativePaths) {
    Transform* a = Add("a", "a", nullptr);
    Add("a/b", "b", a);
    Add("a/b/c", "c", N("a/b"));
    Add("a/b'", "b", a); // a second child named "b"
    Add("a/b'/d", "d", N("a/b'"));
    Add("a/...", "...", a);
    Add("a/b/c/e", "e", N("a/b/c"));
    struct Case {
        const char* from;
        const char* path;
        const char* expected; // key, or null
    } cases[] = {
        {"a", "b", "a/b"},
        {"a", "b/c", "a/b/c"},
        {"a", "b/c/e", "a/b/c/e"},
        {"a", "b/d", nullptr},        // only the first "b" is searched further
        {"a", "x/c", nullptr},        // a missing link
        {"a", "b/c/x", nullptr},
        {"a", "...", "a/..."},        // three dots are a name
        {"a/b/c", "..", "a/b"},
        {"a/b/c", "../..", "a"},
        {"a/b/c", "../c/e", "a/b/c/e"},
        {"a/b/c", "e/../../c", "a/b/c"},
        {"a", "..", nullptr},         // a root has no father
        {"a", "../b", nullptr},
        {"a", "", nullptr},           // empty names reach nothing
        {"a", "b/", nullptr},
        {"a", "b//c", nullptr},
        {"a", "bc", nullptr},
        {"a/b", "c/e", "a/b/c/e"},
    };
    for (const Case& c : cases) {
        Transform* found = FindRelativeTransformWithPath(*N(c.from), c.path);
        Transform* expected = c.expected ? N(c.expected) : nullptr;
        EXPECT_EQ(found, expected) << c.from << " + \"" << c.path << "\"";
    }
}

TEST_F(Scene, AbsolutePaths) {
    Transform* cube = Add("Cube", "Cube", nullptr);
    Add("Cube/Lid", "Lid", cube);
    Add("Cube/s", "s", cube); // what "Cubes" would reach if "Cube" were taken as its start
    Transform* cubes = Add("Cubes", "Cubes", nullptr);
    Add("Cubes/s", "s", cubes);
    Transform* holder = Add("Holder", "Holder", nullptr);
    Add("Holder/Cube", "Cube", holder, true, 5); // tagged, not a root
    Add("Holder/Cube/Lid", "Lid", N("Holder/Cube"));
    Transform* sleeper = Add("Sleeper", "Sleeper", nullptr, false);
    Add("Sleeper/Awake", "Awake", sleeper);
    Add("Holder/Off", "Off", holder, false);

    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/Cube", "Cube"},               // rooted: the tagged non-root "Cube" is passed over
        {"/Cube/Lid", "Cube/Lid"},
        {"Cube", "Holder/Cube"},         // unrooted: tagged game objects come first, any depth
        {"Cube/Lid", "Holder/Cube/Lid"},
        {"/Cubes/s", "Cubes/s"},         // "Cube" is not the start of "Cubes"
        {"Cubes", "Cubes"},
        {"Cubes/s", "Cubes/s"},
        {"/Holder/Cube/Lid", "Holder/Cube/Lid"},
        {"/Cube/", "Cube"},
        {"/Sleeper", nullptr},           // inactive game objects are not candidates
        {"/Sleeper/Awake", nullptr},
        {"Awake", "Sleeper/Awake"},      // an active child of an inactive root is one
        {"/Holder/Off", nullptr},        // a match below counts only when active
        {"/Nothing", nullptr},
        {"", nullptr},
        {"/", nullptr},
    };
    for (const Case& c : cases) {
        Transform* expected = c.expected ? N(c.expected) : nullptr;
        EXPECT_EQ(FindActiveTransformWithPath(c.path), expected) << "\"" << c.path << "\"";
    }
    // A relative search with a leading '/' ignores where it starts.
    EXPECT_EQ(FindRelativeTransformWithPath(*N("Cubes/s"), "/Cube/Lid"), N("Cube/Lid"));
    // One candidate's step.
    EXPECT_EQ(FindActiveTransformWithPathImpl("Cubes", *cube->GetGameObjectPtr(), false), nullptr);
    EXPECT_EQ(FindActiveTransformWithPathImpl("Cube/Lid", *cube->GetGameObjectPtr(), true), N("Cube/Lid"));
    EXPECT_EQ(FindActiveTransformWithPathImpl("Cube", *N("Holder/Cube")->GetGameObjectPtr(), true), nullptr);
}

} // namespace
