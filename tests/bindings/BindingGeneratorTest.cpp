// The binding generator run as the build runs it: small bad manifests are refused with their
// file, line and reason and nothing is written; the real manifests give the same bytes on every
// run.
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The engine's manifests, as the build lists them (a folder cannot be listed under the emulator).
std::vector<std::string> Manifests() {
    // KELVO_BINDING_MANIFESTS is one comma-separated string fixed when the test is built. Empty
    // pieces are dropped, so "a.manifest,,b.manifest" gives two paths and an empty string gives
    // none.
    std::vector<std::string> paths;
    std::string list = KELVO_BINDING_MANIFESTS;
    // The bound is inclusive, so the pass that starts at the very end after a trailing comma is
    // harmless: it finds an empty piece. The last piece sets start to size + 1, which ends the
    // loop.
    for (size_t start = 0; start <= list.size();) {
        // find gives npos when no comma is left, and min turns that into the end of the list, so
        // the last path needs no comma after it.
        const size_t end = std::min(list.find(',', start), list.size());
        if (end > start)
            paths.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

// True for a folder as well as for a file, which the refusal test needs: it asks about the output
// folder itself.
bool Exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// What the generator writes for the engine's families.
std::vector<std::string> EngineOutputs(const std::vector<std::string>& manifests) {
    // These four names follow from the options Generate passes: the "Binding" unit name starts
    // three of them and the --csharp option names the fourth. Change them together with those
    // options.
    std::vector<std::string> names = {"BindingBodies.gen.h", "BindingFamilies.gen.cpp", "BindingLayouts.gen.cpp",
                                      "KelvoEngine.gen.cs"};
    for (const std::string& path : manifests) {
        // A path without a slash works too: find_last_of gives npos, adding 1 wraps it to 0, and
        // the whole path is kept.
        const std::string file = path.substr(path.find_last_of('/') + 1);
        // Relies on each path ending in ".manifest": "dir/Math.manifest" becomes "Math.manifest",
        // loses its last nine characters and gives "Math.gen.cpp".
        names.push_back(file.substr(0, file.size() - std::string(".manifest").size()) + ".gen.cpp");
    }
    return names;
}

// Manifests are the ones to generate from. Types are further manifests passed under --types, so
// that a small test manifest can name engine classes such as Transform or Collider without
// repeating them. Player adds the --player switch. The caller gets the exit code and the error
// text and decides what counts as success.
testsupport::ProcessResult Generate(const std::vector<std::string>& manifests, const std::vector<std::string>& types,
                                    const std::string& out, bool player) {
    // The generator's path comes first because the process started is the Python interpreter,
    // which takes the script to run as its first argument.
    std::vector<std::string> args = {KELVO_BINDING_GENERATOR, "--unit", "Binding", "--csharp", "KelvoEngine.gen.cs",
                                     "--include-prefix", "bindings/", "--out", out};
    if (player)
        args.push_back("--player");
    // The option is left out altogether when there are no further manifests, so it never stands
    // without a value.
    if (!types.empty()) {
        args.push_back("--types");
        args.insert(args.end(), types.begin(), types.end());
    }
    // Both lists vary in length, so this option also marks where the --types list ends.
    args.push_back("--manifests");
    args.insert(args.end(), manifests.begin(), manifests.end());
    return testsupport::RunHostProcess(KELVO_PYTHON, args);
}

} // namespace

TEST(BindingGenerator, RefusesBadManifestsWithFileLineAndReason) {
    const std::string head = "family Bad calls=4 namespace=KelvoTest\n\nclass Bad\n";
    const struct {
        const char* name;
        std::string text;
        int line;
        // Only a part of the message is compared. The "(first at " reasons stop there because the
        // path that follows lies in a temporary folder and changes with each run.
        const char* reason;
    } cases[] = {
        {"a managed name twice",
         head + "    static int F(int a)    Bad_CUSTOM_F    custom\n    static int F(int a)    Bad_CUSTOM_F    custom\n", 5,
         "managed name KelvoTest.Bad::F twice (first at "},
        {"two externs under one managed name",
         head + "    static int F(int a)    Bad_CUSTOM_F    custom\n    static int F(float a)  Bad_CUSTOM_F    custom\n", 5,
         "two externs under one managed name KelvoTest.Bad::F"},
        {"a native name twice",
         "family Bad calls=4 namespace=KelvoTest\nclass Bad : Object wrapper=Object include=core/BaseObject.h\n"
         "    int get_layer()    Bad_GetLayer    accessor GetLayer\n    int GetLayer()    Bad_GetLayer    accessor GetLayer\n",
         4, "native name Bad_GetLayer twice (first at "},
        {"a body of its own named as an accessor", head + "    static int F()    Bad_F    custom\n", 4,
         "native name Bad_F does not follow the pattern of a body of its own: expected Bad_CUSTOM_F"},
        {"a property with a body of its own", head + "    static int get_count()    Bad_GetCount    custom\n", 4,
         "expected Bad_Get_Custom_PropCount"},
        {"a constructor", head + "    .ctor()    Bad_CUSTOM_ctor    nothing\n", 4, "expected Bad_CUSTOM_Bad"},
        {"a generated accessor named as a custom body",
         "family Bad calls=4 namespace=KelvoTest\nclass Bad : Object wrapper=Object include=core/BaseObject.h\n"
         "    int get_hideFlags()    Bad_CUSTOM_GetHideFlags    accessor GetHideFlags\n",
         3, "does not follow the generated accessor's pattern: expected Bad_GetHideFlags"},
        {"an engine object passed to an accessor without its Reference",
         "family Bad calls=4 namespace=KelvoTest\nclass Bad : Object wrapper=Object include=core/BaseObject.h\n"
         "    void set_parent(Transform value)    Bad_SetParent    accessor SetParent\n",
         3, "parameter value needs a custom body"},
        {"an unknown type", head + "    static Gizmo F()    Bad_CUSTOM_F    custom\n", 4, "unknown type Gizmo"},
        {"an unknown parameter type", head + "    static void F(Gizmo g)    Bad_CUSTOM_F    custom\n", 4,
         "unknown type Gizmo"},
        {"a Reference wider than its class",
         head + "    static void F(Object target as Reference<Transform>)    Bad_CUSTOM_F    custom\n", 4,
         "Reference<Transform> on parameter target of managed type KelvoEngine.Object, which is wider than "
         "Transform's class"},
        {"a Reference on no engine object",
         head + "    static void F(string name as Reference<Transform>)    Bad_CUSTOM_F    custom\n", 4,
         "Reference<Transform> on parameter name, which is no engine object class"},
        {"more rows than the family's count",
         "family Bad calls=1 namespace=KelvoTest\nclass Bad\n    static void F()    Bad_CUSTOM_F    custom\n"
         "    static void G()    Bad_CUSTOM_G    custom\n",
         4, "family Bad has more rows than its 1 calls"},
        {"a complete family with fewer rows",
         "family Bad calls=3 complete=yes namespace=KelvoTest\nclass Bad\n    static void F()    Bad_CUSTOM_F    custom\n", 1,
         "family Bad is marked complete but has 1 of its 3 calls"},
        {"an unknown body kind", head + "    static void F()    Bad_CUSTOM_F    magic\n", 4, "unknown body kind magic"},
        {"a struct without a mirror in a signature",
         "family Bad calls=4 namespace=KelvoTest\nstruct BadRecord\n    field int a\nclass Bad\n"
         "    static BadRecord F()    Bad_CUSTOM_F    custom\n",
         5, "struct BadRecord has no native mirror yet"},
        {"a string held by a record", "family Bad calls=4 namespace=KelvoTest\nstruct BadHit\n    field string name\n",
         3, "a field is a number, a bool, an IntPtr, an enumeration, a struct, object, a class or an array, not string"},
        {"a Type held by a record", "family Bad calls=4 namespace=KelvoTest\nstruct BadHit\n    field Type kind\n", 3,
         "not Type"},
    };
    const std::vector<std::string> engine = Manifests();
    // One manifest per engine family. A new family needs this number raised, here and in the test
    // below; a lost or cut list stops the test before its cases run with too few types.
    ASSERT_EQ(engine.size(), 13u);
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const std::string manifest = dir.File("Bad.manifest");
        ASSERT_TRUE(testsupport::WriteFile(manifest, c.text));
        // The test only names this folder and does not create it, so its presence after the run
        // would mean that the generator had started writing.
        const std::string out = dir.File("out");
        const testsupport::ProcessResult r = Generate({manifest}, engine, out, false);
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.err;
        // The expected start of the error text, such as "<folder>/Bad.manifest:5: " for a second
        // row after the head.
        const std::string where = manifest + ":" + std::to_string(c.line) + ": ";
        // Searching backwards from position 0 can match only at the very start, so any output
        // ahead of the file and line fails the case.
        EXPECT_EQ(r.err.rfind(where, 0), 0u) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_FALSE(Exists(out)) << c.name << ": nothing is written";
    }
}

TEST(BindingGenerator, TheRealManifestsGiveTheSameBytesEveryRun) {
    const std::vector<std::string> manifests = Manifests();
    ASSERT_EQ(manifests.size(), 13u);
    testsupport::TempDir first, second;
    // No further types are passed, since the full set of manifests already holds the classes they
    // name.
    const testsupport::ProcessResult a = Generate(manifests, {}, first.Path(), true);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    const testsupport::ProcessResult b = Generate(manifests, {}, second.Path(), true);
    ASSERT_EQ(b.exitCode, 0) << b.err;
    // The names come from EngineOutputs and not from the folders, so an output that is missing
    // fails at ReadFile, while an extra one goes unnoticed.
    for (const std::string& name : EngineOutputs(manifests)) {
        std::string x, y;
        ASSERT_TRUE(testsupport::ReadFile(first.File(name), &x)) << name;
        ASSERT_TRUE(testsupport::ReadFile(second.File(name), &y)) << name;
        // Two empty files would compare equal, so emptiness is ruled out separately.
        EXPECT_FALSE(x.empty()) << name;
        // Compared inside EXPECT_TRUE so that a difference prints the file's name and not two
        // whole generated sources.
        EXPECT_TRUE(x == y) << name << " differs between two runs";
    }
}

// A class's fields end unpadded, its native mirror is padded to its widest field: a 16-bit
// field last leaves two bytes after it.
TEST(BindingGenerator, AClassMirrorEndingInA16BitFieldIsPaddedToItsWidestField) {
    testsupport::TempDir dir;
    const std::string manifest = dir.File("Hits.manifest");
    ASSERT_TRUE(testsupport::WriteFile(manifest, "family Hits calls=1 namespace=KelvoTest\n"
                                                 "class PushHit mirror=PushHitFields include=PushHit.h\n"
                                                 "    field internal Collider m_Collider = collider\n"
                                                 "    field internal float m_Length = length\n"
                                                 "    field internal short m_Push = push\n"));
    const std::string out = dir.File("out");
    // The engine's manifests go in as types because the row for m_Collider names Collider, which
    // this manifest does not declare.
    const testsupport::ProcessResult r = Generate({manifest}, Manifests(), out, false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string layouts, csharp;
    ASSERT_TRUE(testsupport::ReadFile(out + "/BindingLayouts.gen.cpp", &layouts));
    ASSERT_TRUE(testsupport::ReadFile(out + "/KelvoEngine.gen.cs", &csharp));
    // The mirror has the reference at 0, the float at 4 and the short at 8. It ends at 10 and is
    // padded to 12, a multiple of 4. The managed offset also counts the 8-byte object header, so
    // m_Push is at 8 + 8 = 16.
    for (const char* line : {"static_assert(sizeof(PushHitFields) == 12,", "offsetof(PushHitFields, length) == 4,",
                             "offsetof(PushHitFields, push) == 8,", "{\"m_Push\", 16}"})
        EXPECT_NE(layouts.find(line), std::string::npos) << line << "\n" << layouts;
    EXPECT_NE(csharp.find("internal short m_Push;"), std::string::npos) << csharp;
}

// A record may hold managed object references (an engine class, object, an array): each is one
// 4-byte word on this runtime, declared in the C# as its class and checked against its mirror.
TEST(BindingGenerator, RecordFieldsHoldObjectReferencesAsOneWord) {
    testsupport::TempDir dir;
    const std::string manifest = dir.File("Refs.manifest");
    ASSERT_TRUE(testsupport::WriteFile(manifest, "family Refs calls=1 namespace=KelvoTest\n"
                                                 "struct RefHit mirror=RefHitMirror include=RefHit.h\n"
                                                 "    field float distance = distance\n"
                                                 "    field Collider collider = collider\n"
                                                 "    field bool hit = hit\n"
                                                 "    field object tag = tag\n"
                                                 "    field Vector3[] path = path\n"
                                                 "class RefHolder\n"
                                                 "    field bool seen\n"
                                                 "    field Rigidbody body\n"));
    const std::string out = dir.File("out");
    const testsupport::ProcessResult r = Generate({manifest}, Manifests(), out, false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string layouts, csharp;
    // The layouts hold compile-time asserts for a mirror and table rows for the managed side.
    // RefHolder names no mirror, so only its row is looked for: seen follows the 8-byte object
    // header at 8, and body is aligned from 9 up to 12.
    ASSERT_TRUE(testsupport::ReadFile(out + "/BindingLayouts.gen.cpp", &layouts));
    ASSERT_TRUE(testsupport::ReadFile(out + "/KelvoEngine.gen.cs", &csharp));
    // distance 0, collider 4, hit 8, tag aligned to 12, path 16: 20 bytes.
    for (const char* line : {"static_assert(sizeof(RefHitMirror) == 20,", "offsetof(RefHitMirror, collider) == 4,",
                             "offsetof(RefHitMirror, hit) == 8,", "offsetof(RefHitMirror, tag) == 12,",
                             "offsetof(RefHitMirror, path) == 16,", "{\"body\", 12}"})
        EXPECT_NE(layouts.find(line), std::string::npos) << line << "\n" << layouts;
    // A field without a modifier comes out public in the struct and private in the class. Engine
    // types are written in full from global::, so they resolve from inside the KelvoTest namespace
    // too.
    for (const char* line : {"public global::KelvoEngine.Collider collider;", "public object tag;",
                             "public global::KelvoEngine.Vector3[] path;", "private global::KelvoEngine.Rigidbody body;"})
        EXPECT_NE(csharp.find(line), std::string::npos) << line << "\n" << csharp;
}
