// The axis list as the global settings store it: keys by name, read back by the streamed and
// the tolerant reader.
#include "core/ManagerContext.h"
#include "core/ObjectSerialize.h"
#include "serialize/MemoryCacher.h"
#include "serialize/SerializedFile.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "settings/InputManager.h"
#include "settings/KeyNames.h"
#include "support/SerializedFileWriter.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Stores input managers and reads them back, checking that key codes travel as key names and
// return as codes. One path builds a whole serialized file in memory with FileWith and opens it
// through OpenFile. The other keeps a stored object beside its type tree, so a test can rename
// nodes of the tree before the tolerant reader matches them against the axis fields. The tests
// that store or read a manager call SetupKeyNameMapping first, because the conversion between
// names and codes rests on that table.
typedef std::vector<UInt8> Bytes;

// The four keys differ from one another, and so do the numbers, so two of them read back in the
// wrong order fail the comparison. The floats are exact in binary, which lets ExpectSameAxis use
// plain equality.
InputAxis Throttle() {
    InputAxis a("Throttle");
    a.descriptiveName = "faster";
    a.descriptiveNegativeName = "slower";
    a.positiveButton = StringToKey("joystick 2 button 5");
    a.negativeButton = StringToKey("[+]");
    a.altPositiveButton = StringToKey("mouse 6");
    a.altNegativeButton = StringToKey("right");
    a.gravity = 2.5f;
    a.dead = 0.25f;
    a.sensitivity = 4;
    a.snap = true;
    a.invert = true;
    a.type = 2;
    a.axis = 3;
    a.joyNum = 7;
    return a;
}

// Uses EXPECT throughout, so one wrong field does not hide the others. It covers the same 15
// fields as the table in TypeTreeStoresKeysAsNames; a field added to the axis belongs in both.
void ExpectSameAxis(const InputAxis& a, const InputAxis& b) {
    EXPECT_EQ(a.m_Name, b.m_Name);
    EXPECT_EQ(a.descriptiveName, b.descriptiveName);
    EXPECT_EQ(a.descriptiveNegativeName, b.descriptiveNegativeName);
    EXPECT_EQ(a.positiveButton, b.positiveButton);
    EXPECT_EQ(a.negativeButton, b.negativeButton);
    EXPECT_EQ(a.altPositiveButton, b.altPositiveButton);
    EXPECT_EQ(a.altNegativeButton, b.altNegativeButton);
    EXPECT_EQ(a.gravity, b.gravity);
    EXPECT_EQ(a.dead, b.dead);
    EXPECT_EQ(a.sensitivity, b.sensitivity);
    EXPECT_EQ(a.snap, b.snap);
    EXPECT_EQ(a.invert, b.invert);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.axis, b.axis);
    EXPECT_EQ(a.joyNum, b.joyNum);
}

TEST(InputManagerTransfer, TypeTreeStoresKeysAsNames) {
    SetupKeyNameMapping();
    InputManager manager;
    TypeTree tree;
    GenerateTypeTree(manager, &tree);
    EXPECT_EQ(tree.m_Type, "InputManager");
    // Must stop the test on failure, because front() on an empty child list is undefined.
    ASSERT_EQ(tree.m_Children.size(), 1u);
    const TypeTree& axes = tree.m_Children.front();
    EXPECT_EQ(axes.m_Name, "m_Axes");
    EXPECT_EQ(axes.m_Type, "vector");
    EXPECT_EQ(axes.m_MetaFlag & 0x800, 0x800);
    // The path goes through the vector's Array node to data, the node that describes one element.
    const TypeTree* element = FindAttributeInTypeTree(tree, "m_Axes.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "InputAxis");
    EXPECT_EQ(element->m_Version, 3);
    // The order is part of the check: it is the order of the fields in the stream, with the
    // negative key of each pair before the positive one. The four keys are strings here although
    // the axis holds them as integer codes.
    struct Field {
        const char* name;
        const char* type;
    } fields[] = {
        {"m_Name", "string"},          {"descriptiveName", "string"},
        {"descriptiveNegativeName", "string"}, {"negativeButton", "string"},
        {"positiveButton", "string"},  {"altNegativeButton", "string"},
        {"altPositiveButton", "string"}, {"gravity", "float"},
        {"dead", "float"},             {"sensitivity", "float"},
        {"snap", "bool"},              {"invert", "bool"},
        {"type", "int"},               {"axis", "int"},
        {"joyNum", "int"},
    };
    // The loop below advances child without testing for the end, so the counts have to match
    // first.
    ASSERT_EQ(element->m_Children.size(), std::size(fields));
    auto child = element->m_Children.begin();
    for (const Field& f : fields) {
        EXPECT_EQ(child->m_Name, f.name);
        EXPECT_EQ(child->m_Type, f.type) << f.name;
        // Every field inherits the list's flag.
        EXPECT_EQ(child->m_MetaFlag & 0x800, 0x800) << f.name;
        ++child;
    }
    // The stream is aligned after the two flags.
    const TypeTree* invert = FindAttributeInTypeTree(tree, "m_Axes.Array.data.invert");
    ASSERT_NE(invert, nullptr);
    // invert is the second of two adjacent bools, so the flag sits on it and not on snap; the int
    // that follows then starts aligned.
    EXPECT_NE(invert->m_MetaFlag & kAlignAfterFieldFlag, 0);
}

// A file holding one input manager; the cache keeps its own copy of the bytes.
struct OpenFile {
    // data is declared before file and is therefore destroyed after it. The constructor only
    // records whether opening worked, so a test has to check ok before calling Read.
    explicit OpenFile(const Bytes& bytes) : data(bytes.begin(), bytes.end()) {
        ok = file.InitializeWithCacher(new MemoryCacher(data), 0);
    }
    // The first argument, 1, is the id under which FileWith adds the manager; change both
    // together. The caller owns the result, which is null when no object comes back or it is not
    // an InputManager. tolerant may be null if the caller does not need to know which reader ran.
    std::unique_ptr<InputManager> Read(bool* tolerant) {
        bool destroyed = false;
        TypeTree* stored = nullptr;
        Object* o = file.ReadObject(1, 2000, &destroyed, &stored, tolerant);
        return std::unique_ptr<InputManager>(dynamic_cast<InputManager*>(o));
    }
    std::vector<unsigned char> data;
    SerializedFile file;
    bool ok;
};

Bytes FileWith(InputManager& manager) {
    testsupport::SerializedFileWriter writer;
    writer.AddObject(manager, 1);
    return writer.Build();
}

// Replaces every occurrence of a stored string by another of the same length.
int ReplaceAll(Bytes& b, const std::string& from, const std::string& to) {
    // Overwriting in place keeps the offsets and lengths in the file valid, which is why both
    // strings need the same length. from must not be empty, or the search would never advance. The
    // count lets a test prove that it hit exactly the one string it meant.
    int n = 0;
    for (auto it = b.begin(); (it = std::search(it, b.end(), from.begin(), from.end())) != b.end();
         it += static_cast<long>(from.size()), ++n)
        std::copy(to.begin(), to.end(), it);
    return n;
}

TEST(InputManagerTransfer, GlobalManagerReadBackFromAFile) {
    SetupKeyNameMapping();
    InputManager written;
    // A new manager already holds 17 default axes, so Throttle lands at index 17 and the unnamed
    // axis at 18, which gives the 19 expected below.
    written.GetAxes().push_back(Throttle());
    InputAxis unnamed("Unnamed");
    unnamed.positiveButton = 37; // a code without a name is stored as the empty name
    unnamed.negativeButton = 65;
    written.GetAxes().push_back(unnamed);
    OpenFile f(FileWith(written));
    ASSERT_TRUE(f.ok);
    // Starts as true so that the false expected below can only come from the reader.
    bool tolerant = true;
    std::unique_ptr<InputManager> read = f.Read(&tolerant);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(tolerant);
    ASSERT_EQ(read->GetAxes().size(), 19u);
    // Stops before index 18: the codes 37 and 65 of that axis have no name and come back as 0, so
    // it would not compare equal.
    for (size_t i = 0; i < 18; ++i) {
        SCOPED_TRACE(i);
        ExpectSameAxis(read->GetAxes()[i], written.GetAxes()[i]);
    }
    EXPECT_EQ(read->GetAxes()[18].positiveButton, 0);
    EXPECT_EQ(read->GetAxes()[18].negativeButton, 0);

    // In its context slot it answers the queries of the frame.
    SetManagerPtrInContext(ManagerContext::kInputManager, read.get());
    EXPECT_EQ(&GetInputManager(), read.get());
    // "mouse 6" is the alternate positive key of Throttle, so the button answers only if the axis
    // from the file is in use.
    GetInputManager().SetKeyState(StringToKey("mouse 6"), true);
    EXPECT_TRUE(GetInputManager().GetButton("Throttle"));
    // The slot has to be emptied before read goes out of scope and deletes the manager, or the
    // context would keep a dangling pointer.
    SetManagerPtrInContext(ManagerContext::kInputManager, nullptr);
}

TEST(InputManagerTransfer, KeyNamesTheTableDoesNotKnowReadAsNoKey) {
    SetupKeyNameMapping();
    InputManager written;
    Bytes bytes = FileWith(written);
    // "right" and "left ctrl" in capitals, and a name with a trailing blank.
    ASSERT_EQ(ReplaceAll(bytes, "right", "Right"), 1);
    ASSERT_EQ(ReplaceAll(bytes, "left ctrl", "LEFT CTRL"), 1);
    // The explicit length of 3 takes the zero byte into the string. Searching for "up" with that
    // byte avoids other places where the two letters occur inside a longer text.
    ASSERT_EQ(ReplaceAll(bytes, std::string("up\0", 3), std::string("u \0", 3)), 1);
    OpenFile f(bytes);
    ASSERT_TRUE(f.ok);
    std::unique_ptr<InputManager> read = f.Read(nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetAxes()[0].positiveButton, 0);
    // The untouched keys show that an unknown name clears only its own field: "left" stays beside
    // the lost "right", and "mouse 0" beside the lost "left ctrl".
    EXPECT_EQ(read->GetAxes()[0].negativeButton, StringToKey("left"));
    EXPECT_EQ(read->GetAxes()[1].positiveButton, 0);
    EXPECT_EQ(read->GetAxes()[2].positiveButton, 0);
    EXPECT_EQ(read->GetAxes()[2].altPositiveButton, StringToKey("mouse 0"));
}

// Looks at direct children only. The result points into the tree itself, so assigning to its
// m_Name changes the layout the reader will see.
TypeTree* FindChild(TypeTree& node, const char* name) {
    for (TypeTree& child : node.m_Children)
        if (child.m_Name == name)
            return &child;
    return nullptr;
}

TEST(InputManagerTransfer, TolerantReaderKeepsTheKeysTheDataLacks) {
    SetupKeyNameMapping();
    InputManager written;
    written.GetAxes().clear();
    written.GetAxes().push_back(Throttle());
    testsupport::StoredObject stored = testsupport::StoreObject(written);
    // An older layout: the alternate positive key under another name, the sensitivity absent.
    TypeTree* element = const_cast<TypeTree*>(FindAttributeInTypeTree(stored.tree, "m_Axes.Array.data"));
    ASSERT_NE(element, nullptr);
    // Only the names in the tree change, not the data. The reader can still step over these values
    // but finds no field to put them in.
    FindChild(*element, "altPositiveButton")->m_Name = "storedAltPositive";
    FindChild(*element, "sensitivity")->m_Name = "storedSensitivity";

    InputManager read; // starts with the default axes; the first is "Horizontal"
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, read));
    // The list shrinks from 17 axes to 1, and the remaining element is the old "Horizontal" axis,
    // filled in place. That is where unmatched fields get their values.
    ASSERT_EQ(read.GetAxes().size(), 1u);
    const InputAxis& a = read.GetAxes()[0];
    const InputAxis t = Throttle();
    EXPECT_EQ(a.m_Name, "Throttle");
    EXPECT_EQ(a.positiveButton, t.positiveButton);
    EXPECT_EQ(a.negativeButton, t.negativeButton);
    EXPECT_EQ(a.altNegativeButton, t.altNegativeButton);
    EXPECT_EQ(a.altPositiveButton, StringToKey("d")); // kept from the default axis
    // 3 is the sensitivity of the default axis; the stored data holds 4 under the renamed node.
    EXPECT_EQ(a.sensitivity, 3.0f);
    EXPECT_EQ(a.dead, t.dead);
    EXPECT_EQ(a.joyNum, 7);
    EXPECT_TRUE(a.invert);

    // Settings without an axis list keep the default axes.
    testsupport::StoredObject none = testsupport::StoreObject(written);
    // written still holds one axis, so a count of 17 below proves that the renamed list was not
    // applied.
    none.tree.m_Children.front().m_Name = "m_OtherAxes";
    InputManager defaults;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(none, defaults));
    EXPECT_EQ(defaults.GetAxes().size(), 17u);
    EXPECT_EQ(defaults.GetAxes()[0].m_Name, "Horizontal");
}

} // namespace

#include "serialize/RemapPPtrTransfer.h"

namespace {

// Hands each id back unchanged, so any difference after the walk would come from the walk itself.
struct NoRemap : GenerateIDFunctor {
    SInt32 GenerateInstanceID(SInt32 id, int) override { return id; }
};

TEST(InputManagerTransfer, RegisteredManagerAndReferenceWalk) {
    EXPECT_EQ(Object::ClassIDToString(13), "InputManager");
    EXPECT_EQ(Object::GetSuperCassID(13), 6);
    std::unique_ptr<Object> produced(Object::Produce(13));
    // Only a view for the checks; produced keeps ownership.
    InputManager* manager = dynamic_cast<InputManager*>(produced.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetAxes().size(), 17u);
    // An axis holds no references: walking them changes no key.
    const int right = manager->GetAxes()[0].positiveButton;
    NoRemap functor;
    RemapPPtrTransfer remap(0);
    remap.SetGenerateIDFunctor(&functor);
    manager->VirtualRedirectTransfer(remap);
    EXPECT_EQ(manager->GetAxes()[0].positiveButton, right);
    EXPECT_EQ(manager->GetAxes()[0].altNegativeButton, StringToKey("a"));
}

} // namespace
