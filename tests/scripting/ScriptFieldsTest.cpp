// Script fields: the type tree the walk builds from a script class, and the values that come
// back through the streamed and the tolerant reader, the other byte order and the reference
// walk.
#include "ScriptingEnvironment.h"

#include "animation/AnimationCurve.h"
#include "core/ObjectSerialize.h"
#include "core/Transform.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "serialize/MemoryCacher.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/SerializedFile.h"
#include "serialize/TransferUtility.h"
#include "support/LogCapture.h"
#include "support/SerializedFileWriter.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace scriptingtest;

namespace {

// One line per node: depth, type, name, byte size and meta flags.
void Dump(const TypeTree& node, int depth, std::string& out) {
    // Sixteen chars are enough: a 32-bit flag word prints as at most eight hex digits plus the
    // terminator.
    char flags[16];
    std::snprintf(flags, sizeof(flags), "%x", static_cast<unsigned>(node.m_MetaFlag));
    // Two blanks per level show the nesting. The byte size is printed signed, so a node without a
    // fixed size shows as -1, as strings and arrays do in the expected tree.
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + node.m_Type + " " + node.m_Name + " " +
           std::to_string(node.m_ByteSize) + " " + flags + "\n";
    // Children follow their parent in stored order, so the text fixes the order of the fields as
    // well as their shape.
    for (const TypeTree& child : node.m_Children)
        Dump(child, depth + 1, out);
}

// Starts at depth 0, so the root node is a line of the result too.
std::string Dump(const TypeTree& tree) {
    std::string out;
    Dump(tree, 0, out);
    return out;
}

// Lists the direct children only, in tree order and with duplicates kept. Tests can therefore
// count a name to tell a missing field (0) from one that was walked twice (2).
std::vector<std::string> FieldNames(const TypeTree& tree) {
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    return names;
}

// Runs a managed method on the instance and turns a managed exception into a test failure. Each
// entry of the arguments follows the runtime's invoke convention: a pointer to the value for a
// value type such as int, the object pointer itself for a reference. The result is null for a void
// method, and a value type comes back boxed.
MonoObject* Call(MonoObject* instance, const char* method, void** arguments = nullptr) {
    // The -1 accepts any parameter count, so the lookup goes by name alone and an overloaded name
    // would be ambiguous.
    MonoMethod* m = mono_class_get_method_from_name(mono_object_get_class(instance), method, -1);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. That is why the
    // next step still has to handle a null method.
    EXPECT_NE(m, nullptr) << method;
    MonoObject* exception = nullptr;
    MonoObject* result = m ? mono_runtime_invoke(m, instance, arguments, &exception) : nullptr;
    if (exception) {
        MonoString* text = mono_object_to_string(exception, nullptr);
        ADD_FAILURE() << method << ": " << MonoStringToCpp(text);
    }
    return result;
}

std::string CallString(MonoObject* instance, const char* method) {
    return MonoStringToCpp(reinterpret_cast<MonoString*>(Call(instance, method)));
}

// Unboxes the int that the managed method returned. A null result gives -999, a value none of the
// expected counts has, so the caller's comparison fails instead of reading through null.
int CallInt(MonoObject* instance, const char* method) {
    MonoObject* boxed = Call(instance, method);
    return boxed ? *static_cast<int*>(mono_object_unbox(boxed)) : -999;
}

// Reverses every basic value of a stored object in place, following its tree: the same data
// in the other byte order.
size_t SwapStored(const TypeTree& node, std::vector<unsigned char>& bytes, size_t at) {
    if (node.m_IsArray) {
        const size_t countAt = at;
        // The count has to be read before its bytes are reversed, as it steers the loop below.
        // Stored bytes 00 00 00 03 give 3 and then become 03 00 00 00. Each byte is widened to
        // UInt32 first, so that shifting by 24 cannot run into the sign bit of an int.
        const SInt32 count = static_cast<SInt32>((UInt32(bytes[at]) << 24) | (UInt32(bytes[at + 1]) << 16) |
                                                 (UInt32(bytes[at + 2]) << 8) | UInt32(bytes[at + 3]));
        std::reverse(bytes.begin() + static_cast<long>(countAt), bytes.begin() + static_cast<long>(countAt) + 4);
        at += 4;
        // The last child describes one element and is applied count times; the size child before
        // it was handled by hand above. An empty array takes just its four count bytes.
        for (SInt32 i = 0; i < count; ++i)
            at = SwapStored(node.m_Children.back(), bytes, at);
    } else if (node.m_Children.empty()) {
        // A leaf is reversed over its own size: eight bytes for a double, four for an int.
        // One-byte values such as chars and bools stay as they are, so text survives unchanged.
        std::reverse(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + node.m_ByteSize);
        at += static_cast<size_t>(node.m_ByteSize);
    } else {
        // A composite has no bytes of its own; its size is the sum of what its children consume.
        for (const TypeTree& child : node.m_Children)
            at = SwapStored(child, bytes, at);
    }
    // Padding is skipped, not swapped. Offsets count from the start of the object, so an offset of
    // 9 moves on to 12 while 12 stays. Without this step each later value would be reversed at the
    // wrong place.
    if (node.m_MetaFlag & kAlignAfterFieldFlag)
        at = (at + 3) & ~size_t(3);
    return at;
}

// Owns whatever a test creates. TearDown deletes the objects while the scripts still exist, and
// the scripts go with the fixture afterwards, so no component outlives the script it was given.
class ScriptFields : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test touches the runtime if
    // it did not start.
    void SetUp() override { ASSERT_TRUE(RuntimeStarted()); }
    void TearDown() override {
        for (Object* object : objects)
            delete object;
    }

    // Makes a new script object on each call, even for a class name used before. Components that
    // must share a script therefore have to be given the same pointer through the other Component
    // overload.
    MonoScript* Script(const char* className) {
        // The vector holds pointers, so the raw pointer returned here stays valid when later
        // scripts make the vector grow.
        scripts.emplace_back(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
        MonoScript* script = scripts.back().get();
        script->Init("", 0, className, "FixtureScripts.dll", false);
        // Rebuild binds the script to the managed class and must come before SetScript, since a
        // component gets its instance from a script that knows its class.
        script->Rebuild(FixtureClass(className), mono_domain_get(), Manager());
        return script;
    }

    // Returns a component that already has its managed instance. A class that cannot be
    // instantiated fails the expectation below, so the test for a missing class builds its
    // component by hand.
    MonoBehaviour* Component(MonoScript* script) {
        MonoBehaviour* b = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
        // Registered before anything can fail, so TearDown frees it in any case.
        objects.push_back(b);
        b->SetScript(PPtr<MonoScript>(script), nullptr);
        EXPECT_NE(b->GetInstance(), nullptr) << script->GetScriptClassName();
        return b;
    }
    MonoBehaviour* Component(const char* className) { return Component(Script(className)); }

    // Walks the live object, so nodes may hold pointers into it. The tree's shape can be used at
    // any time, its m_DirectPtr values only while the object and its instance exist.
    TypeTree Tree(Object& object) {
        TypeTree tree;
        GenerateTypeTree(object, &tree);
        return tree;
    }

    Transform* NewTransform() {
        Transform* t = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
        objects.push_back(t);
        return t;
    }

    std::vector<Object*> objects;
    std::vector<std::unique_ptr<MonoScript>> scripts;
};

} // namespace

TEST_F(ScriptFields, TypeTreeOfEveryKindOfField) {
    MonoBehaviour* b = Component("FieldKinds");
    const std::string dump = Dump(Tree(*b));
    // The first four children are the component's engine fields, the rest come from the script.
    // Fixed sizes add up from the children: node is 12, made of a Leaf of 8 and its own int of 4.
    // One string inside, as in inner, turns the size of the whole into -1. The full actual text is
    // printed on failure, which makes an intended change easy to compare.
    EXPECT_EQ(dump, R"(MonoBehaviour Base -1 8000
  PPtr<GameObject> m_GameObject 8 10061
    SInt32 m_FileID 4 10061
    SInt32 m_PathID 4 10061
  bool m_Enabled 1 4001
  PPtr<MonoScript> m_Script 8 22
    SInt32 m_FileID 4 23
    SInt32 m_PathID 4 23
  string m_Name -1 8001
    Array Array -1 4001
      SInt32 size 4 1
      char data 1 1
  int baseInt 4 800
  UInt8 flag 1 4900
  UInt8 small 1 4900
  int number 4 800
  float real 4 800
  double precise 8 800
  string text -1 8800
    Array Array -1 4801
      SInt32 size 4 801
      char data 1 801
  int plain 4 800
  int narrow 4 800
  UInt8 afterNarrow 1 4900
  Vector2f v2 8 800
    float x 4 800
    float y 4 800
  Vector3f v3 12 2800
    float x 4 2800
    float y 4 2800
    float z 4 2800
  Vector3f v4 16 2800
    float x 4 2800
    float y 4 2800
    float z 4 2800
    float w 4 2800
  Rectf rect 16 800
    float x 4 800
    float y 4 800
    float width 4 800
    float height 4 800
  Quaternionf rotation 16 2800
    float x 4 2800
    float y 4 2800
    float z 4 2800
    float w 4 2800
  Matrix4x4f matrix 64 800
    float e00 4 800
    float e01 4 800
    float e02 4 800
    float e03 4 800
    float e10 4 800
    float e11 4 800
    float e12 4 800
    float e13 4 800
    float e20 4 800
    float e21 4 800
    float e22 4 800
    float e23 4 800
    float e30 4 800
    float e31 4 800
    float e32 4 800
    float e33 4 800
  ColorRGBA color 16 2800
    float r 4 2801
    float g 4 2801
    float b 4 2801
    float a 4 2801
  BitField mask 4 800
    UInt32 m_Bits 4 801
  AnimationCurve curve -1 800
    ResourceId curve_RID 8 801
      UInt32 data 4 801
      UInt32 bundleId 4 801
    UInt32 curve_SIZE 4 801
    vector m_Curve -1 801
      Array Array -1 801
        SInt32 size 4 801
        Keyframe data 16 801
          float time 4 801
          float value 4 801
          float inSlope 4 801
          float outSlope 4 801
    int m_PreInfinity 4 801
    int m_PostInfinity 4 801
  PPtr<$Transform> target 8 800
    SInt32 m_FileID 4 801
    SInt32 m_PathID 4 801
  PPtr<$FieldKinds> buddy 8 800
    SInt32 m_FileID 4 801
    SInt32 m_PathID 4 801
  Inner inner -1 8800
    int a 4 800
    string s -1 8800
      Array Array -1 4801
        SInt32 size 4 801
        char data 1 801
  CycleA cycle 8 800
    CycleB b 4 800
      int valueB 4 800
    int valueA 4 800
  Node node 12 800
    Leaf next 8 800
      int valueNode 4 800
      int valueLeaf 4 800
    int valueNode 4 800
  Branch branch -1 800
    Twig twigs -1 800
      Array Array -1 800
        SInt32 size 4 800
        Generic Mono data 8 800
          int valueBranch 4 800
          int valueTwig 4 800
    int valueBranch 4 800
  vector ints -1 800
    Array Array -1 800
      SInt32 size 4 800
      int data 4 800
  vector floats -1 800
    Array Array -1 800
      SInt32 size 4 800
      float data 4 800
  vector bytes -1 4800
    Array Array -1 800
      SInt32 size 4 800
      UInt8 data 1 800
  vector bools -1 4800
    Array Array -1 800
      SInt32 size 4 800
      UInt8 data 1 800
  vector strings -1 8800
    Array Array -1 8800
      SInt32 size 4 800
      string data -1 8800
        Array Array -1 4801
          SInt32 size 4 801
          char data 1 801
  vector enums -1 800
    Array Array -1 800
      SInt32 size 4 800
      int data 4 800
  vector points -1 800
    Array Array -1 800
      SInt32 size 4 800
      Vector3f data 12 2800
        float x 4 2800
        float y 4 2800
        float z 4 2800
  vector flats -1 800
    Array Array -1 800
      SInt32 size 4 800
      Vector2f data 8 800
        float x 4 800
        float y 4 800
  vector quads -1 800
    Array Array -1 800
      SInt32 size 4 800
      Vector3f data 16 2800
        float x 4 2800
        float y 4 2800
        float z 4 2800
        float w 4 2800
  vector rotations -1 800
    Array Array -1 800
      SInt32 size 4 800
      Quaternionf data 16 2800
        float x 4 2800
        float y 4 2800
        float z 4 2800
        float w 4 2800
  vector matrices -1 800
    Array Array -1 800
      SInt32 size 4 800
      Matrix4x4f data 64 800
        float e00 4 800
        float e01 4 800
        float e02 4 800
        float e03 4 800
        float e10 4 800
        float e11 4 800
        float e12 4 800
        float e13 4 800
        float e20 4 800
        float e21 4 800
        float e22 4 800
        float e23 4 800
        float e30 4 800
        float e31 4 800
        float e32 4 800
        float e33 4 800
  vector colors -1 800
    Array Array -1 800
      SInt32 size 4 800
      ColorRGBA data 16 2800
        float r 4 2801
        float g 4 2801
        float b 4 2801
        float a 4 2801
  vector rects -1 800
    Array Array -1 800
      SInt32 size 4 800
      Rectf data 16 800
        float x 4 800
        float y 4 800
        float width 4 800
        float height 4 800
  vector masks -1 800
    Array Array -1 800
      SInt32 size 4 800
      BitField data 4 800
        UInt32 m_Bits 4 801
  vector targets -1 800
    Array Array -1 800
      SInt32 size 4 800
      PPtr<$Transform> data 8 800
        SInt32 m_FileID 4 801
        SInt32 m_PathID 4 801
  Inner items -1 8800
    Array Array -1 8800
      SInt32 size 4 800
      Generic Mono data -1 8800
        int a 4 800
        string s -1 8800
          Array Array -1 4801
            SInt32 size 4 801
            char data 1 801
  int secret 4 800
  int known 4 800
  int guarded 4 800
)") << dump;
}

// Each value node of the tree points at its field in the managed object (the collector never
// moves it), a converted value (string, reference, array) at nothing: a pointer into the
// walk's own stack was left dangling once the tree was built.
TEST_F(ScriptFields, TreePointersLeadIntoTheManagedObject) {
    MonoBehaviour* b = Component("FieldKinds");
    MonoObject* instance = b->GetInstance();
    // Fill has to run before the tree is built, because the nodes keep the addresses found during
    // the walk. An object replaced afterwards would no longer be the one they point at.
    Call(instance, "Fill");
    const TypeTree tree = Tree(*b);
    // The runtime counts a field's offset from the start of the object, header included, so it can
    // be added to the object pointer directly.
    auto fieldAt = [](MonoObject* object, const char* field) -> void* {
        MonoClassField* f = mono_class_get_field_from_name(mono_object_get_class(object), field);
        EXPECT_NE(f, nullptr) << field;
        return f ? reinterpret_cast<char*>(object) + mono_field_get_offset(f) : nullptr;
    };
    // Looks a node up by its dotted path, so v3.y means the child y of v3. A missing node is
    // reported here, as the null returned for it would otherwise pass for a converted value.
    auto pointer = [&](const char* path) -> const void* {
        const TypeTree* node = FindAttributeInTypeTree(tree, path);
        EXPECT_NE(node, nullptr) << path;
        return node ? node->m_DirectPtr : nullptr;
    };
    // The offset leads from the start of the managed field to the node's part of it: y lies 4
    // bytes into v3, behind one float, and a lies 12 bytes into color, behind three. A node that
    // wraps the whole field, such as mask.m_Bits, has offset 0.
    const struct {
        const char* path;
        const char* field;
        int offset;
    } values[] = {
        {"baseInt", "baseInt", 0}, {"flag", "flag", 0},     {"small", "small", 0},   {"number", "number", 0},
        {"real", "real", 0},       {"precise", "precise", 0}, {"plain", "plain", 0}, {"v3", "v3", 0},
        {"v3.y", "v3", 4},         {"matrix", "matrix", 0},   {"color.a", "color", 12}, {"mask", "mask", 0},
        {"mask.m_Bits", "mask", 0}, {"secret", "secret", 0},
    };
    for (const auto& v : values)
        EXPECT_EQ(pointer(v.path), static_cast<char*>(fieldAt(instance, v.field)) + v.offset) << v.path;

    // An embedded object's fields lead into that object.
    MonoObject* inner = nullptr;
    // For a field of a reference type the runtime writes the object pointer itself into the
    // variable, so inner is the embedded object and not a copy.
    mono_field_get_value(instance, mono_class_get_field_from_name(FixtureClass("FieldKinds"), "inner"), &inner);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(pointer("inner.a"), fieldAt(inner, "a"));
    // The curve node is the native curve behind the managed one.
    EXPECT_EQ(pointer("curve"),
              PrepareAnimationCurveTransfer(mono_class_get_field_from_name(FixtureClass("FieldKinds"), "curve"),
                                            instance));
    // A byte-wide enumeration is no int in the object; converted values have no native form there.
    for (const char* path : {"narrow", "text", "target", "buddy", "inner", "ints", "strings", "targets", "items"})
        EXPECT_EQ(pointer(path), nullptr) << path;
    // The script component's own fields lie in the component.
    const char* self = reinterpret_cast<const char*>(b);
    for (const char* path : {"m_Script", "m_Name"}) {
        // The check is for the address range of the component only, so it holds wherever these
        // fields sit in the class.
        const char* p = static_cast<const char*>(pointer(path));
        EXPECT_TRUE(p >= self && p < self + sizeof(MonoBehaviour)) << path;
    }
}

TEST_F(ScriptFields, BaseClassesFirstAndTheAttributeOfEachClass) {
    // The base class lacks the attribute, the derived one has it: the base's public field,
    // then all of the derived class's own.
    const std::vector<std::string> kinds = FieldNames(Tree(*Component("FieldKinds")));
    // Guards the index below: entries 0 to 3 are the engine fields, so the first script field is
    // entry 4.
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(kinds[4], "baseInt");
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "basePrivate"), 0);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "baseProtected"), 0);
    // Exactly one, so a field that is walked a second time fails as well as one that is left out.
    for (const char* name : {"secret", "known", "guarded"})
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), name), 1) << name;
    // The other way round: the base's attribute covers its own fields only.
    const std::vector<std::string> derived = FieldNames(Tree(*Component("PublicDerived")));
    const std::vector<std::string> expected = {"m_GameObject", "m_Enabled", "m_Script", "m_Name",
                                               "basePrivate",  "basePublic", "shown"};
    // Compares the whole list, so an unexpected extra field of the derived class fails the test
    // too.
    EXPECT_EQ(derived, expected);
}

namespace {
// Copies the raw field into a T, so T must have exactly the managed field's size: UInt8 for a
// byte, MonoObject* for a reference. A missing field is reported and gives the zero value.
template <class T> T FieldValue(MonoObject* instance, const char* name) {
    T value{};
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(instance), name);
    EXPECT_NE(field, nullptr) << name;
    if (field)
        mono_field_get_value(instance, field, &value);
    return value;
}

// The value follows the same convention as the arguments of Call: the address of an int or double,
// but the object pointer itself for a reference. A failed assertion leaves only this helper, not
// the calling test.
void SetField(MonoObject* instance, const char* name, void* value) {
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(instance), name);
    ASSERT_NE(field, nullptr) << name;
    mono_field_set_value(instance, field, value);
}

// The stored data keeps the reading component's own script: its "m_Script" is renamed away.
void DropStoredScript(TypeTree& tree) {
    // Only the name changes. The node keeps its place and size in the tree, so the offsets of all
    // later fields still match the stored bytes.
    for (TypeTree& child : tree.m_Children)
        if (child.m_Name == "m_Script")
            child.m_Name = "m_StoredScript";
}

// Reads with explicit options, which the other byte order needs. The tree must describe the bytes
// as they are stored, not the class of the object that is being filled.
bool ReadTolerant(TypeTree& tree, std::vector<unsigned char>& bytes, Object& object, int options) {
    // Declared before the reader, so it is destroyed after it.
    MemoryCacher cacher(bytes);
    const int n = static_cast<int>(bytes.size());
    SafeBinaryRead reader;
    // Two steps set the reader up: this one takes the stored tree and the options, the next one
    // the source of the bytes. Both get the same range, from 0 to n.
    reader.Init(tree, 0, n, nullptr, options);
    reader.Init(cacher, 0, n, true);
    object.VirtualRedirectTransfer(reader);
    reader.End();
    return !reader.HasError();
}

// Replaces the first match only and returns the text unchanged if there is none.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}
} // namespace

TEST_F(ScriptFields, ValuesComeBackThroughBothReaders) {
    MonoBehaviour* source = Component("FieldKinds");
    MonoBehaviour* buddy = Component("FieldKinds");
    Transform* a = NewTransform();
    Transform* b = NewTransform();
    Call(source->GetInstance(), "Fill");
    // Managed wrappers of the two transforms. They are references, so the array entries are the
    // objects themselves and no pointers to them.
    void* targets[2] = {ObjectToMonoObjectImpl(a), ObjectToMonoObjectImpl(b)};
    Call(source->GetInstance(), "SetTargets", targets);
    SetField(source->GetInstance(), "buddy", buddy->GetInstance());

    std::vector<unsigned char> bytes;
    // The write comes before the expected text is taken, because it changes the source: described
    // earlier, the source would still show the null element that the copies do not have.
    WriteObjectToVector(*source, &bytes, 0);
    // Writing creates the missing array element; null strings are written empty.
    const std::string expected =
        Replace(CallString(source->GetInstance(), "Describe"), "strings=[a,null,c]", "strings=[a,,c]");
    // Makes sure the written element really was created, so that the comparisons below cover it.
    EXPECT_NE(expected.find("items=[3/x,1/inner]"), std::string::npos) << expected;

    MonoBehaviour* streamed = Component("FieldKinds");
    ASSERT_TRUE(ReadObjectFromVector(streamed, bytes, 0));
    // The instance is asked for after the read. The copy was made with another script object than
    // the source, and only the same script reference keeps the instance a component already has.
    EXPECT_EQ(CallString(streamed->GetInstance(), "Describe"), expected);

    testsupport::StoredObject stored = testsupport::StoreObject(*source);
    MonoBehaviour* tolerant = Component("FieldKinds");
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *tolerant));
    EXPECT_EQ(CallString(tolerant->GetInstance(), "Describe"), expected);
    // The first transform passed to SetTargets appears before the colon and at the start of the
    // list, the second at its end, with a null between them. Comparing the IDs shows that each
    // reference found its own object and that the null kept its place.
    EXPECT_EQ(CallString(tolerant->GetInstance(), "TargetIDs"),
              std::to_string(a->GetInstanceID()) + ":" + std::to_string(a->GetInstanceID()) + ",null," +
                  std::to_string(b->GetInstanceID()));

    // The curve's keys came along, in time order.
    MonoClassField* curveField = mono_class_get_field_from_name(FixtureClass("FieldKinds"), "curve");
    AnimationCurveTpl<float>* curve = PrepareAnimationCurveTransfer(curveField, tolerant->GetInstance());
    ASSERT_NE(curve, nullptr);
    // Fatal, since the lines below index keys 0 and 1.
    ASSERT_EQ(curve->GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(curve->GetKey(0).value, 5.0f);
    EXPECT_FLOAT_EQ(curve->GetKey(1).time, 1.0f);
}

TEST_F(ScriptFields, NullStringsAndArraysComeBackEmpty) {
    MonoBehaviour* source = Component("FieldKinds");
    // Must run before the object is stored, as both copies are read from that one set of bytes.
    Call(source->GetInstance(), "ClearNullables");
    testsupport::StoredObject stored = testsupport::StoreObject(*source);
    MonoBehaviour* streamed = Component("FieldKinds");
    ASSERT_TRUE(ReadObjectFromVector(streamed, stored.bytes, 0));
    MonoBehaviour* tolerant = Component("FieldKinds");
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *tolerant));
    for (MonoBehaviour* copy : {streamed, tolerant}) {
        EXPECT_EQ(CallString(copy->GetInstance(), "TextState"), "[]");
        const std::string described = CallString(copy->GetInstance(), "Describe");
        // The blanks on both sides tie the match to a whole field: without the leading one,
        // ints=[] would also be found inside points=[].
        for (const char* part : {" ints=[] ", " strings=[] ", " items=[] "})
            EXPECT_NE(described.find(part), std::string::npos) << part << " in " << described;
    }
}

TEST_F(ScriptFields, ArraysAreReusedOnlyByTheTolerantReaderAtTheSameCount) {
    // The columns are the stored and the held length, the reader, and whether the array object
    // survives. Equal lengths keep it with the tolerant reader, 5 stored over 3 held forces a new
    // one, and the streamed reader makes a new one even for 3 over 3.
    const struct {
        int stored, held;
        bool tolerant, reused;
    } cases[] = {{3, 3, true, true}, {5, 3, true, false}, {3, 3, false, false}};
    for (const auto& c : cases) {
        // One script for both: reading the same script reference keeps the target's instance.
        MonoScript* script = Script("FieldKinds");
        MonoBehaviour* source = Component(script);
        // The temporary vector lives until the end of the statement, so the argument array is
        // valid during the call. The cast only drops const for the runtime's interface.
        Call(source->GetInstance(), "SetInts", std::vector<void*>{const_cast<int*>(&c.stored)}.data());
        testsupport::StoredObject stored = testsupport::StoreObject(*source);
        MonoBehaviour* target = Component(script);
        int held = c.held;
        void* arguments[1] = {&held};
        Call(target->GetInstance(), "SetInts", arguments);
        // Taken before the read and compared by address afterwards. That works because the
        // collector does not move objects.
        MonoObject* before = Call(target->GetInstance(), "Ints");
        ASSERT_TRUE(c.tolerant ? testsupport::ReadStoredTolerant(stored, *target)
                               : ReadObjectFromVector(target, stored.bytes, 0));
        MonoArray* after = reinterpret_cast<MonoArray*>(Call(target->GetInstance(), "Ints"));
        EXPECT_EQ(reinterpret_cast<MonoObject*>(after) == before, c.reused) << c.stored << " " << c.tolerant;
        ASSERT_EQ(mono_array_length(after), static_cast<uintptr_t>(c.stored));
        // SetInts fills the array so that the last element equals the length: for 5 stored, index
        // 4 holds 5. This shows that a reused array received the stored values too.
        EXPECT_EQ(mono_array_get(after, int, c.stored - 1), c.stored);
    }
}

TEST_F(ScriptFields, TolerantReadOfAnotherLayout) {
    MonoBehaviour* source = Component("StoredInt");
    // Small enough for a byte, so the conversion below loses nothing.
    int value = 9;
    SetField(source->GetInstance(), "value", &value);
    Transform* transform = NewTransform();
    SetField(source->GetInstance(), "reference", ObjectToMonoObjectImpl(transform));
    testsupport::StoredObject stored = testsupport::StoreObject(*source);
    // Needed before the read: the stored reference names the script of StoredInt and would
    // otherwise take the place of the target's own class.
    DropStoredScript(stored.tree);

    MonoBehaviour* target = Component("ReadAsFloat");
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *target));
    // A stored int goes through the reader's converter into a byte; an int stored for a float
    // has no converter and, like the field the data lacks, keeps its constructor's value.
    EXPECT_EQ(FieldValue<UInt8>(target->GetInstance(), "value"), 9);
    EXPECT_FLOAT_EQ(FieldValue<float>(target->GetInstance(), "real"), 0.5f);
    EXPECT_EQ(FieldValue<int>(target->GetInstance(), "notStored"), 77);
    // A reference to a transform never lands in a field typed GameObject.
    EXPECT_EQ(FieldValue<MonoObject*>(target->GetInstance(), "reference"), nullptr);
}

TEST_F(ScriptFields, DataOfTheOtherByteOrder) {
    MonoBehaviour* source = Component("DoubleHolder");
    // One third has differing bytes in its two halves, 3FD55555 and 55555555. A reader that
    // swapped each half but left the halves in place would give another number.
    double third = 1.0 / 3.0;
    SetField(source->GetInstance(), "d", &third);
    const std::string expected = CallString(source->GetInstance(), "Describe");
    testsupport::StoredObject stored = testsupport::StoreObject(*source);
    // The walk must end exactly at the last byte. Any mismatch between tree and data, padding
    // included, would show here before the read is tried.
    ASSERT_EQ(SwapStored(stored.tree, stored.bytes, 0), stored.bytes.size());
    MonoBehaviour* target = Component("DoubleHolder");
    // The engine fields were swapped along with the double, so the script reference passes through
    // the same byte swapping.
    ASSERT_TRUE(ReadTolerant(stored.tree, stored.bytes, *target, kSwapByteOrder));
    EXPECT_EQ(CallString(target->GetInstance(), "Describe"), expected);
}

TEST_F(ScriptFields, TheReferenceWalkRewritesReferencesOnly) {
    MonoBehaviour* b = Component("FieldKinds");
    MonoBehaviour* buddy = Component("FieldKinds");
    Transform* from = NewTransform();
    Transform* to = NewTransform();
    Call(b->GetInstance(), "Fill");
    void* targets[2] = {ObjectToMonoObjectImpl(from), ObjectToMonoObjectImpl(from)};
    Call(b->GetInstance(), "SetTargets", targets);
    SetField(b->GetInstance(), "buddy", buddy->GetInstance());
    // A first walk creates what is missing (the null array element).
    RemapPPtrs(*b, {}, 0);
    const std::string before = CallString(b->GetInstance(), "Describe");

    // The map goes from old to new instance ID. The ID of buddy is not in it.
    RemapPPtrs(*b, {{from->GetInstanceID(), to->GetInstanceID()}}, 0);
    const std::string id = std::to_string(to->GetInstanceID());
    EXPECT_EQ(CallString(b->GetInstance(), "TargetIDs"), id + ":" + id + ",null," + id);
    // Compares the entire text with only the target's ID exchanged, so a plain value that the walk
    // disturbed would show.
    EXPECT_EQ(CallString(b->GetInstance(), "Describe"),
              Replace(before, "target=" + std::to_string(from->GetInstanceID()), "target=" + id));
}

// Classes that hold their own derived class (a Node's next is a Leaf, a Branch's twigs are
// Twigs; the type tree above shows their shape) end every walk: inside the derived class the
// base's field of it is skipped. The reference walk creates what is missing one level deep, and
// the values of both levels come back through both readers.
TEST_F(ScriptFields, CyclesThroughABaseClassEnd) {
    MonoBehaviour* fresh = Component("FieldKinds");
    RemapPPtrs(*fresh, {}, 0);
    const std::string created = CallString(fresh->GetInstance(), "Describe");
    // In the text, 3 is the node's own valueNode, and 3,4,null are the Leaf's valueNode, valueLeaf
    // and its next, which stays empty. The array of twigs remains null, since only the single
    // object is created.
    EXPECT_NE(created.find(" node=3/3,4,null branch=5/null "), std::string::npos) << created;

    MonoBehaviour* source = Component("FieldKinds");
    Call(source->GetInstance(), "Fill");
    // The filled values are all different, so a level that was skipped or read twice cannot go
    // unnoticed: 33 belongs to the node, 34 and 35 to its Leaf, 36 to the branch, 37 and 38 to its
    // one Twig.
    const char* const filled = " node=33/34,35,null branch=36/1:37,38,null ";
    ASSERT_NE(CallString(source->GetInstance(), "Describe").find(filled), std::string::npos);
    testsupport::StoredObject stored = testsupport::StoreObject(*source);
    MonoBehaviour* streamed = Component("FieldKinds");
    ASSERT_TRUE(ReadObjectFromVector(streamed, stored.bytes, 0));
    MonoBehaviour* tolerant = Component("FieldKinds");
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *tolerant));
    for (MonoBehaviour* copy : {streamed, tolerant}) {
        // Walks the copy once more before it is described. The trailing nulls must survive, which
        // shows that the walk adds no further level to objects that already exist.
        RemapPPtrs(*copy, {}, 0);
        const std::string described = CallString(copy->GetInstance(), "Describe");
        EXPECT_NE(described.find(filled), std::string::npos) << described;
    }
}

TEST_F(ScriptFields, AComponentWithoutItsClassKeepsItsEngineData) {
    // Built without the Component helper, which expects an instance and would fail the test here.
    MonoBehaviour* b = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    objects.push_back(b);
    b->SetScript(PPtr<MonoScript>(Script("NoSuchClassAnywhere")), nullptr);
    ASSERT_EQ(b->GetInstance(), nullptr);
    const std::vector<std::string> expected = {"m_GameObject", "m_Enabled", "m_Script", "m_Name"};
    // Only the engine fields are left, so the tree can still be built without a managed instance.
    EXPECT_EQ(FieldNames(Tree(*b)), expected);
}

TEST_F(ScriptFields, StoredElementCountsAreBounded) {
    std::vector<unsigned char> empty;
    // PlainStart adds no fields of its own to the stream, so its size is the offset where the
    // script fields of another component begin.
    WriteObjectToVector(*Component("PlainStart"), &empty, 0);
    const size_t countAt = empty.size(); // the items' count follows the engine data
    // The largest positive SInt32, and the pattern that reads as -1 when taken as signed: one
    // count far too large and one below zero.
    for (UInt32 count : {0x7fffffffu, 0xffffffffu}) {
        testsupport::StoredObject stored = testsupport::StoreObject(*Component("OnlyItems"));
        // Makes sure that bytes follow the count, so only the count is wrong and the stored item
        // data is still there.
        ASSERT_GT(stored.bytes.size(), countAt + 4);
        // Overwrites the count with the highest byte first, the order in which objects are stored
        // here: i = 0 shifts by 24, i = 3 by 0.
        for (int i = 0; i < 4; ++i)
            stored.bytes[countAt + static_cast<size_t>(i)] = static_cast<unsigned char>(count >> (24 - 8 * i));
        testsupport::LogCapture log;
        MonoBehaviour* streamed = Component("OnlyItems");
        EXPECT_FALSE(ReadObjectFromVector(streamed, stored.bytes, 0));
        // The array is the one the component had before the read, with its single item, so the
        // failed read left it alone.
        EXPECT_EQ(CallInt(streamed->GetInstance(), "Count"), 1);
        MonoBehaviour* tolerant = Component("OnlyItems");
        testsupport::ReadStoredTolerant(stored, *tolerant);
        // Only the array is checked for this reader, not what it returned.
        EXPECT_EQ(CallInt(tolerant->GetInstance(), "Count"), 1);
    }
}

TEST_F(ScriptFields, AFileKeepsATreeForEachScript) {
    // Shared by objects 1 and 3, so the file holds three components but two scripts.
    MonoScript* kinds = Script("FieldKinds");
    testsupport::SerializedFileWriter writer;
    writer.AddObject(*Component(kinds), 1);
    writer.AddObject(*Component("StoredInt"), 2);
    writer.AddObject(*Component(kinds), 3);
    const std::vector<UInt8> bytes = writer.Build();
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    SerializedFile file;
    // The data is declared before the file and so lives at least as long as it.
    ASSERT_TRUE(file.InitializeWithCacher(new MemoryCacher(data), 0));
    // One type per script: not three, one for each object, and not one, although all of them are
    // of the same engine class.
    EXPECT_EQ(file.GetTypes().size(), 2u);
    const struct {
        int localID;
        const char* field;
    } cases[] = {{1, "number"}, {2, "value"}, {3, "number"}};
    for (const auto& c : cases) {
        bool destroyed = false;
        TypeTree* stored = nullptr;
        // Each object gets an instance ID of its own: 5002, 5004 and 5006. The stored tree comes
        // back through the fourth argument.
        Object* read = file.ReadObject(c.localID, 5000 + c.localID * 2, &destroyed, &stored, nullptr);
        ASSERT_NE(read, nullptr);
        // Handed to the fixture once it is known not to be null, so TearDown deletes it like the
        // components the test made itself.
        objects.push_back(read);
        ASSERT_NE(stored, nullptr);
        const std::vector<std::string> names = FieldNames(*stored);
        // The field name tells the trees apart: number belongs to FieldKinds, value to StoredInt.
        // A single tree for all three objects would fail for at least one of them.
        EXPECT_EQ(std::count(names.begin(), names.end(), c.field), 1) << c.localID;
    }
}
