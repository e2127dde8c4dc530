/*
 * Checks how references between objects are rewritten and gathered while an object's fields are
 * walked. RemapPPtrTransfer hands each reference's instance ID and flags to a functor and stores
 * what comes back; RemapPPtrs uses this with a table of old and new IDs, and CollectPPtrs gathers
 * the IDs reachable from an object. Holder supplies references under different flags, and Marker
 * serves as a plain component. The last test first writes a file and then reads it back, so that
 * collecting has to load an object.
 */
#include "DiscFolder.h"

#include "core/GameObject.h"
#include "core/NamedObject.h"
#include "core/PPtr.h"
#include "core/Transform.h"
#include "serialize/PersistentManager.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/TransferVisitors.h"
#include "support/SerializedFileWriter.h"
#include "support/WritingPersistentManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using Kelvo::GameObject;

// References under every flag the remapper and the collector act on, beside fields that hold
// none.
class Holder : public NamedObject {
    REGISTER_DERIVED_CLASS(Holder, NamedObject, 901)
    DECLARE_OBJECT_SERIALIZE()
public:
    // These three hold no references. They are here so that a walk which passed ordinary fields to
    // the functor would be noticed.
    float m_Float = 0;
    std::string m_Text;
    std::vector<float> m_Floats;
    PPtr<Object> m_Plain;
    PPtr<Object> m_Kept;     // 0x2
    PPtr<Object> m_Cleared;  // 0x4
    PPtr<Object> m_Father;   // 0x80
    PPtr<Object> m_Owned;    // 0x40
    // The flag is given to the container, so the test relies on it reaching the elements. The same
    // goes for m_Container, whose values are references but whose keys are not.
    std::vector<PPtr<Object>> m_OwnedList; // 0x40 on the container
    std::multimap<std::string, PPtr<Object>> m_Container; // 0x40
    ImmediatePtr<Transform> m_Immediate;
};
IMPLEMENT_CLASS(Holder)
template <class TransferFunction> void Holder::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Float, "m_Float");
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_Floats, "m_Floats");
    // The order of the transfers from here on is the order in which the functor sees the
    // references. The expected list in OnlyReferencesReachTheFunctorWithTheirAccumulatedFlags has
    // to follow it when a field is added or moved.
    transfer.Transfer(m_Plain, "m_Plain");
    transfer.Transfer(m_Kept, "m_Kept", kKeepReferenceOnCloneFlag);
    transfer.Transfer(m_Cleared, "m_Cleared", kClearReferenceOnCloneFlag);
    transfer.Transfer(m_Father, "m_Father", kClearUnmappedReferenceFlag);
    transfer.Transfer(m_Owned, "m_Owned", kCollectReferencesFlag);
    transfer.Transfer(m_OwnedList, "m_OwnedList", kCollectReferencesFlag);
    transfer.Transfer(m_Container, "m_Container", kCollectReferencesFlag);
    transfer.Transfer(m_Immediate, "m_Immediate");
}
IMPLEMENT_OBJECT_SERIALIZE(Holder)

// A component without fields of its own.
class Marker : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(Marker, Kelvo::Component, 902)
    DECLARE_OBJECT_SERIALIZE()
};
IMPLEMENT_CLASS(Marker)
template <class TransferFunction> void Marker::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(Marker)

namespace {

// Notes each call in order and returns the ID it was given, so walking an object with it leaves
// the references as they were.
struct Recording : GenerateIDFunctor {
    std::vector<std::pair<SInt32, int>> seen;
    SInt32 GenerateInstanceID(SInt32 id, int flags) override {
        seen.push_back(std::make_pair(id, flags));
        return id;
    }
};

TEST(RemapPPtrTransfer, OnlyReferencesReachTheFunctorWithTheirAccumulatedFlags) {
    Holder h, a, b;
    h.m_Float = 1;
    h.m_Text = "text";
    h.m_Floats = {1, 2};
    h.m_Plain = &a;
    h.m_OwnedList = {PPtr<Object>(&a), PPtr<Object>(&b)};
    h.m_Container.insert(std::make_pair("x", PPtr<Object>(&b)));
    Recording r;
    RemapPPtrTransfer transfer(0);
    transfer.SetGenerateIDFunctor(&r);
    h.VirtualRedirectTransfer(transfer);
    // Null references are reported too, as ID 0 with their field's flags. The nine entries are
    // m_Plain, the four single flagged fields, two elements of m_OwnedList, the one value of
    // m_Container and m_Immediate. The number, the text, the floats and the map's key give none.
    std::vector<std::pair<SInt32, int>> expected = {
        {a.GetInstanceID(), 0},
        {0, kKeepReferenceOnCloneFlag},
        {0, kClearReferenceOnCloneFlag},
        {0, kClearUnmappedReferenceFlag},
        {0, kCollectReferencesFlag},
        {a.GetInstanceID(), kCollectReferencesFlag},
        {b.GetInstanceID(), kCollectReferencesFlag},
        {b.GetInstanceID(), kCollectReferencesFlag},
        {0, 0},
    };
    EXPECT_EQ(r.seen, expected);
    // Flags added on the way into a container must be taken off again, or they would leak into the
    // fields that follow.
    EXPECT_EQ(transfer.GetCurrentMetaFlags(), 0);
}

TEST(RemapPPtrTransfer, CloneRulesByFlag) {
    Holder h, source, twin, outside;
    // Stands for a clone operation in which source was copied to twin. The object outside is
    // missing from the table, as a target that was not cloned would be.
    std::map<SInt32, SInt32> table = {{source.GetInstanceID(), twin.GetInstanceID()}};
    // A member pointer selects which field, and so which flag, a case tests. Option value 6
    // includes the bit 4 that makes m_Cleared lose its reference; with 0 the same field is
    // redirected like an unflagged one.
    struct Case {
        PPtr<Object> Holder::*field;
        Object* target;
        int options;
        Object* expected;
    } cases[] = {
        {&Holder::m_Kept, &source, 6, &source},      // 0x2 keeps even a cloned target
        {&Holder::m_Cleared, &source, 6, nullptr},   // 0x4 with option 4 clears
        {&Holder::m_Cleared, &source, 0, &twin},     // 0x4 without option 4: redirected
        {&Holder::m_Plain, &source, 6, &twin},       // redirected into the clones
        {&Holder::m_Plain, &outside, 6, &outside},   // unflagged outside: unchanged
        {&Holder::m_Father, &outside, 6, nullptr},   // 0x80 outside: cleared
        {&Holder::m_Father, &source, 6, &twin},      // 0x80 inside: redirected
    };
    for (const Case& c : cases) {
        h.*c.field = c.target;
        RemapPPtrs(h, table, c.options);
        Object* now = h.*c.field;
        EXPECT_EQ(now, c.expected) << (&c - cases);
        // Resetting the field keeps one case's target from being remapped again in the next.
        h.*c.field = nullptr;
    }
}

TEST(RemapPPtrTransfer, AnImmediateReferenceIsStoredUnresolved) {
    Holder h;
    Transform source, twin;
    h.m_Immediate = &source;
    RemapPPtrs(h, {{source.GetInstanceID(), twin.GetInstanceID()}}, 6);
    // Remapping has to store the new ID without looking the object up. This is checked before
    // GetPtr, which needs the object itself.
    EXPECT_FALSE(h.m_Immediate.IsResolved());
    EXPECT_EQ(h.m_Immediate.GetInstanceID(), twin.GetInstanceID());
    EXPECT_EQ(h.m_Immediate.GetPtr(), &twin);
}

TEST(RemapPPtrTransfer, MapValuesAreSeenButNotChanged) {
    Holder h, source, twin;
    h.m_Container.insert(std::make_pair("a", PPtr<Object>(&source)));
    // The table does hold an entry for source, so an unchanged ID afterwards shows that the new
    // value was not written back into the map. Collecting needs no write and still finds the
    // reference.
    RemapPPtrs(h, {{source.GetInstanceID(), twin.GetInstanceID()}}, 6);
    EXPECT_EQ(h.m_Container.begin()->second.GetInstanceID(), source.GetInstanceID());
    std::set<SInt32> ids;
    CollectPPtrs(h, &ids);
    EXPECT_EQ(ids, (std::set<SInt32>{h.GetInstanceID(), source.GetInstanceID()}));
}

TEST(RemapPPtrTransfer, CollectingFollowsOnlyCollectedReferencesAndEndsOnCycles) {
    Holder a, b, c, d;
    // The walk goes from a to b and from there to a and c. Since a is in the set already, it is
    // not walked again, which ends the cycle. The references from c to d lack
    // kCollectReferencesFlag, so d stays out.
    a.m_Owned = &b;
    b.m_OwnedList = {PPtr<Object>(&a), PPtr<Object>(&c)}; // back to a: a cycle
    c.m_Plain = &d;                                        // not followed
    c.m_Father = &d;                                       // not followed
    std::set<SInt32> ids;
    CollectPPtrs(a, &ids);
    EXPECT_EQ(ids, (std::set<SInt32>{a.GetInstanceID(), b.GetInstanceID(), c.GetInstanceID()}));
    // The starting object belongs to the result even when it refers to nothing.
    std::set<SInt32> alone;
    CollectPPtrs(d, &alone);
    EXPECT_EQ(alone, std::set<SInt32>{d.GetInstanceID()});
    // A reference to a missing object is skipped.
    d.m_Owned = PPtr<Object>::FromInstanceID(-123456);
    alone.clear();
    CollectPPtrs(d, &alone);
    EXPECT_EQ(alone, std::set<SInt32>{d.GetInstanceID()});
}

TEST(RemapPPtrTransfer, CollectingAGameObjectTakesItsComponentsAndChildren) {
    GameObject* root = new GameObject();
    Transform* rootTransform = new Transform();
    rootTransform->Reset();
    root->AddComponent(*rootTransform);
    Marker* first = new Marker();
    Marker* second = new Marker();
    root->AddComponent(*first);
    root->AddComponent(*second);
    GameObject* child = new GameObject();
    Transform* childTransform = new Transform();
    childTransform->Reset();
    child->AddComponent(*childTransform);
    Marker* childMarker = new Marker();
    child->AddComponent(*childMarker);
    // This link is what ties the child to root. The collector has to go from root through its
    // Transform to the child Transform and on to the child GameObject and its Marker, which makes
    // seven IDs in all.
    childTransform->SetParent(rootTransform);
    std::set<SInt32> ids;
    CollectPPtrs(*root, &ids);
    std::set<SInt32> expected;
    for (Object* o : std::vector<Object*>{root, rootTransform, first, second, child, childTransform,
                                          childMarker})
        expected.insert(o->GetInstanceID());
    EXPECT_EQ(ids, expected);
    DestroyObject(root);
}

// The collector loads what it reaches from the files of the persistent manager.
TEST(RemapPPtrTransfer, CollectingLoadsReachedObjectsFromTheirFiles) {
    DiscFolder disc;
    // Declared outside the block so that the file's contents outlive the writing manager and the
    // two objects, which are gone before anything is read.
    std::vector<UInt8> bytes;
    {
        testsupport::WritingPersistentManager writing;
        Holder a, b;
        a.m_Owned = &b;
        // Both objects are registered under the file IDs that AddObject uses below, so that the
        // reference from a to b can be written as a place in the file.
        writing.MakeObjectPersistentAtFileID(a.GetInstanceID(), 1, "/h.assets");
        writing.MakeObjectPersistentAtFileID(b.GetInstanceID(), 2, "/h.assets");
        testsupport::SerializedFileWriter writer;
        writer.SetWriteOptions(kSerializedFileMode);
        writing.BeginFile("/h.assets", {});
        writer.AddObject(a, 1);
        writer.AddObject(b, 2);
        writing.EndFile();
        bytes = writer.Build();
    }
    ASSERT_TRUE(disc.Put("/h.assets", std::string(bytes.begin(), bytes.end())));
    disc.Mount();
    {
        // A new manager knows nothing of the objects that were written, so they have to come from
        // the file.
        PathNamePersistentManager pm(0, 2);
        SInt32 idA = pm.GetInstanceIDFromPathAndFileID("/h.assets", 1);
        SInt32 idB = pm.GetInstanceIDFromPathAndFileID("/h.assets", 2);
        Object* a = pm.ReadObject(idA);
        ASSERT_NE(a, nullptr);
        // Asking for an instance ID does not load the object, and neither does reading a, which
        // refers to it. Without this check, the one after CollectPPtrs would not show that
        // collecting did the loading.
        EXPECT_EQ(Object::IDToPointer(idB), nullptr);
        std::set<SInt32> ids;
        CollectPPtrs(*a, &ids);
        EXPECT_EQ(ids, (std::set<SInt32>{idA, idB}));
        EXPECT_NE(Object::IDToPointer(idB), nullptr);
        // The test deletes what was loaded, including b, which it never read itself. The last call
        // passes null and must simply return.
        delete_object(Object::IDToPointer(idB));
        delete_object(a);
        delete_object(nullptr);
    }
}

} // namespace
