/*
 * Tests the persistent manager against serialized files that the tests lay out on a disc folder.
 * Make binds Link objects to a path and local ID, Write turns those of one path into a file, and
 * Start deletes the originals and creates the manager under test, so what is found afterwards was
 * loaded from the files. References between objects must be set before Write, and pointers from
 * Make must not be used after Start. Link records wakes and checks in statics that the fixture
 * resets for each test.
 */
#include "DiscFolder.h"

#include "core/NamedObject.h"
#include "core/PPtr.h"
#include "platform/wii/File.h"
#include "serialize/PersistentManager.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferVisitors.h"
#include "support/SerializedFileWriter.h"
#include "support/WritingPersistentManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using testsupport::SerializedFileWriter;
using testsupport::WritingPersistentManager;

// An asset that refers to another object, remembers how it was woken and can follow its
// reference while it wakes.
class Link : public NamedObject {
    // 900 is the class ID that the file's object table holds for a Link; the tests compare it with
    // what GetSerializedClassID returns.
    REGISTER_DERIVED_CLASS(Link, NamedObject, 900)
    DECLARE_OBJECT_SERIALIZE()
public:
    void AwakeFromLoad(bool fromLoad) override {
        // Recorded before the reference is followed, so an outer object is listed ahead of the
        // targets that wake inside its own wake.
        s_Wakes.push_back(std::make_pair(GetInstanceID(), fromLoad));
        if (m_FollowOnAwake)
            m_SeenOnAwake = m_Target;
    }
    // Counts calls instead of checking, so a test can tell whether the manager asked for the
    // check.
    void CheckConsistency() override { ++s_Checks; }

    PPtr<Object> m_Target;
    int m_Value = 0;
    // Transferred with the object, so setting it before Write makes the loaded copy follow its
    // reference.
    bool m_FollowOnAwake = false;
    // Not transferred: it is null in a fresh copy until that copy's own wake fills it.
    Object* m_SeenOnAwake = nullptr;

    // Static because the manager creates the loaded copies, and a test has no pointer to them
    // beforehand. Each entry is the instance ID and the fromLoad argument.
    static std::vector<std::pair<SInt32, bool>> s_Wakes;
    static int s_Checks;
};
std::vector<std::pair<SInt32, bool>> Link::s_Wakes;
int Link::s_Checks;
IMPLEMENT_CLASS(Link)
template <class TransferFunction> void Link::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Target, "m_Target");
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_FollowOnAwake, "m_FollowOnAwake");
    // Pads after the one-byte bool that ends the object's data.
    transfer.Align();
}
IMPLEMENT_OBJECT_SERIALIZE(Link)

namespace {

// Flag word bits. Loading from a file sets the first and leaves both marks clear; making a
// run-time object persistent sets all three.
const UInt32 kPersistentBit = 0x10000000;
const UInt32 kPersistentMarks = 0x60000000;

// Files written on a disc folder by a writing manager, then read by a fresh persistent manager
// whose first instance ID is 2.
class PersistentFiles : public ::testing::Test {
protected:
    // The writing manager exists from the start because Make needs it. m_PM stays null until
    // Start, so PM() and ID() must not be used before that.
    PersistentFiles() : m_Writer(new WritingPersistentManager()) {
        Link::s_Wakes.clear();
        Link::s_Checks = 0;
    }
    // Objects go before the managers that map them. After Mount the list is empty and the loop
    // does nothing, so the written objects are not deleted twice.
    ~PersistentFiles() override {
        for (Link* l : m_Written)
            delete l;
        DeleteObjectsOfFiles();
        m_Writer.reset();
        m_PM.reset();
    }

    // A run-time object that the file written next will hold at the local ID.
    Link* Make(const std::string& path, SInt32 localID, int value) {
        // Owned through m_Written and deleted by Mount or the destructor. The name joins path and
        // local ID, as in "/a.assets#3", so a loaded copy can be recognised.
        Link* l = new Link();
        l->SetName(path + "#" + std::to_string(localID));
        l->m_Value = value;
        m_Written.push_back(l);
        // This binding is what Write later uses to pick the objects of a path and to find their
        // local IDs.
        m_Writer->MakeObjectPersistentAtFileID(l->GetInstanceID(), localID, path);
        return l;
    }

    // Lays the file out with the objects made for its path; references go through the writing
    // manager, relative to the externals the file's table lists (or to other ones, to fake a
    // file whose references name externals it does not have).
    void Write(const std::string& path, const std::vector<std::string>& externals,
               const std::vector<std::string>* referenceExternals = nullptr) {
        SerializedFileWriter writer;
        writer.SetWriteOptions(kSerializedFileMode);
        // The order matters: the first external becomes file index 1, the second index 2, and 0
        // means the file itself.
        for (const std::string& e : externals)
            writer.AddExternal(e);
        m_Writer->BeginFile(path, referenceExternals ? *referenceExternals : externals);
        for (Link* l : m_Written) {
            // An exact comparison, unlike the manager's own lookup, so the path has to be spelled
            // as it was in Make.
            if (m_Writer->GetPathName(l->GetInstanceID()) != path)
                continue;
            SInt32 fileIndex = 0, localID = 0;
            // Only the local ID is used here; the object lies in the file being written, so its
            // file index has no use.
            m_Writer->MemoryIDToFileID(l->GetInstanceID(), &fileIndex, &localID);
            writer.AddObject(*l, localID);
        }
        // The objects are added before this, while references are still mapped relative to the
        // file that BeginFile named.
        m_Writer->EndFile();
        std::vector<UInt8> bytes = writer.Build();
        // A failed ASSERT returns from Write but not from the test that called it.
        ASSERT_TRUE(m_Disc.Put(path, std::string(bytes.begin(), bytes.end())));
    }

    // Drops the written objects and the writer and mounts the disc.
    void Mount() {
        // With the originals gone, a lookup by instance ID cannot find a run-time object in place
        // of a loaded one.
        for (Link* l : m_Written)
            delete l;
        m_Written.clear();
        m_Writer.reset();
        m_Disc.Mount();
    }
    // Mounts the disc and starts the manager under test.
    void Start(int options = 0) {
        Mount();
        // 2 is the first instance ID to hand out, which lets tests expect exact IDs.
        m_PM.reset(new PathNamePersistentManager(options, 2));
    }

    PersistentManager& PM() { return *m_PM; }
    // Not a pure lookup: a pair without an instance ID gets the next one. The order of these calls
    // in a test therefore decides the numbers.
    SInt32 ID(const std::string& path, int localID) {
        return PM().GetInstanceIDFromPathAndFileID(path, localID);
    }
    // Looks in memory alone and gives null for an object not loaded yet, whereas converting a PPtr
    // to a pointer loads it.
    static Link* Loaded(SInt32 id) { return dynamic_pptr_cast<Link>(Object::IDToPointer(id)); }

    DiscFolder m_Disc;
    std::unique_ptr<WritingPersistentManager> m_Writer;
    std::unique_ptr<PersistentManager> m_PM;
    // Raw owning pointers, valid until Mount.
    std::vector<Link*> m_Written;
};

TEST_F(PersistentFiles, InstanceIDsAreHandedOutOncePerPairFromTwo) {
    Start();
    // New pairs get 2, 4 and 6, in steps of two; asking again for a known pair uses up no ID.
    EXPECT_EQ(ID("/a.assets", 1), 2);
    EXPECT_EQ(ID("/a.assets", 7), 4);
    EXPECT_EQ(ID("/a.assets", 1), 2);
    EXPECT_EQ(ID("/A.Assets", 7), 4) << "path names ignore case";
    SInt32 missing = ID("/missing.assets", 3);
    EXPECT_EQ(missing, 6) << "a file that does not exist still gets IDs";
    EXPECT_EQ(PM().ReadObject(missing), nullptr);
    EXPECT_EQ(static_cast<Object*>(PPtr<Object>::FromInstanceID(missing)), nullptr);
    EXPECT_FALSE(IsObjectAvailable(missing));
    EXPECT_EQ(ID("/a.assets", 0), 0) << "local ID 0 names no object";
}

TEST_F(PersistentFiles, PathIDsIgnoreCaseAndKeepTheFirstSpelling) {
    Start();
    // With false an unknown name is just looked up, giving -1; with true it is added.
    EXPECT_EQ(PM().InsertPathName("Library/Some File", false), -1);
    int id = PM().InsertPathName("Library/Some File", true);
    EXPECT_EQ(PM().InsertPathName("library/some file", true), id);
    EXPECT_EQ(PM().InsertPathName("LIBRARY/SOME FILE", false), id);
    EXPECT_EQ(PM().PathIDToPathName(id), "Library/Some File");
    EXPECT_EQ(PM().InsertPathName("other", true), id + 1);
    FileIdentifier identifier;
    identifier.pathName = "OTHER";
    identifier.type = 3;
    // Identifiers and plain path names share one numbering. The entry made for "other" wins, so
    // neither the new spelling nor type 3 replaces what is stored.
    EXPECT_EQ(PM().InsertFileIdentifier(identifier, false), id + 1);
    EXPECT_EQ(PM().PathIDToFileIdentifier(id + 1).pathName, "other");
    EXPECT_EQ(PM().PathIDToFileIdentifier(id + 1).type, 0);
    // An ID past the last entry gives an empty name.
    EXPECT_EQ(PM().PathIDToPathName(id + 2), "");
}

TEST_F(PersistentFiles, AReferenceLoadsItsTargetPersistentAndAwake) {
    Make("/a.assets", 1, 11);
    Make("/a.assets", 3, 33);
    Write("/a.assets", {});
    Start();
    SInt32 id = ID("/a.assets", 3);
    EXPECT_TRUE(IsObjectAvailable(id));
    EXPECT_EQ(Object::IDToPointer(id), nullptr) << "asking for the ID loads nothing";
    // The conversion to a pointer is what triggers the load.
    Link* l = dynamic_pptr_cast<Link>(PPtr<Object>::FromInstanceID(id));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetInstanceID(), id);
    EXPECT_EQ(l->m_Value, 33);
    EXPECT_EQ(l->GetName(), "/a.assets#3");
    EXPECT_TRUE(l->IsPersistent());
    // Masks with all three bits to show that a load sets the persistent bit and neither mark.
    EXPECT_EQ(l->GetFlagWord() & (kPersistentBit | kPersistentMarks), kPersistentBit);
    ASSERT_EQ(Link::s_Wakes.size(), 1u);
    EXPECT_EQ(Link::s_Wakes[0], std::make_pair(id, true));
    EXPECT_EQ(Link::s_Checks, 0) << "consistency is checked only with option 0x800";
    EXPECT_EQ(PM().GetPathName(id), "/a.assets");
    EXPECT_EQ(PM().GetSerializedClassID(id), 900);
    EXPECT_EQ(Object::IDToPointer(ID("/a.assets", 1)), nullptr) << "only what is asked for loads";
}

TEST_F(PersistentFiles, ConsistencyIsCheckedBeforeWakingWithTheOption) {
    Make("/a.assets", 1, 1);
    Write("/a.assets", {});
    Start(kCheckConsistencyBeforeAwake);
    ASSERT_NE(PM().ReadObject(ID("/a.assets", 1)), nullptr);
    EXPECT_EQ(Link::s_Checks, 1);
    EXPECT_EQ(Link::s_Wakes.size(), 1u);
}

TEST_F(PersistentFiles, ReferencesBetweenFilesResolveThroughTheExternals) {
    Link* a = Make("/a.assets", 1, 1);
    Link* b = Make("/b.assets", 5, 2);
    Link* c = Make("/b.assets", 6, 3);
    a->m_Target = b;
    // c becomes local ID 6 under file index 0. The reference from a to b is index 1, local ID 5,
    // since "/b.assets" is a's first external.
    b->m_Target = c; // file index 0: its own file
    c->m_Target = a; // back into the first file
    Write("/a.assets", {"/b.assets"});
    Write("/b.assets", {"/a.assets"});
    Start();
    // Loads a alone; the two casts further down pull in b and then c, one step at a time.
    ASSERT_NE(PM().ReadObject(ID("/a.assets", 1)), nullptr);
    Link* la = Loaded(ID("/a.assets", 1));
    ASSERT_NE(la, nullptr);
    SInt32 idB = ID("/b.assets", 5);
    EXPECT_EQ(la->m_Target.GetInstanceID(), idB);
    EXPECT_EQ(Object::IDToPointer(idB), nullptr) << "reading never loads the target";
    Link* lb = dynamic_pptr_cast<Link>(la->m_Target);
    ASSERT_NE(lb, nullptr);
    EXPECT_EQ(lb->m_Value, 2);
    EXPECT_EQ(lb->m_Target.GetInstanceID(), ID("/b.assets", 6));
    Link* lc = dynamic_pptr_cast<Link>(lb->m_Target);
    ASSERT_NE(lc, nullptr);
    EXPECT_EQ(lc->m_Value, 3);
    // c's target is file index 1, local ID 1 of "/b.assets", which leads to the instance ID a
    // already has, so no second copy is made.
    EXPECT_EQ(static_cast<Object*>(lc->m_Target), la) << "the cycle closes on the loaded object";
}

TEST_F(PersistentFiles, AFileIndexBeyondTheExternalsResolvesToNull) {
    Link* a = Make("/a.assets", 1, 1);
    Link* b = Make("/b.assets", 1, 2);
    Link* c = Make("/c.assets", 1, 3);
    Link* a2 = Make("/a.assets", 2, 4);
    a->m_Target = c;  // written as file index 2
    a2->m_Target = b; // file index 1
    // References are numbered against these two names while the file's table gets just the first,
    // so index 2 points past its end.
    std::vector<std::string> laidOut = {"/b.assets", "/c.assets"};
    Write("/a.assets", {"/b.assets"}, &laidOut);
    Start();
    Link* la = Loaded(ID("/a.assets", 1));
    // Asking for the ID loads nothing, so null is expected here; the next line does the loading.
    ASSERT_EQ(la, nullptr);
    la = dynamic_pptr_cast<Link>(PPtr<Object>::FromInstanceID(ID("/a.assets", 1)));
    ASSERT_NE(la, nullptr);
    // Index 2 with one external in the table becomes instance ID 0, and the object itself still
    // loads.
    EXPECT_EQ(la->m_Target.GetInstanceID(), 0);
    Link* la2 = dynamic_pptr_cast<Link>(PPtr<Object>::FromInstanceID(ID("/a.assets", 2)));
    ASSERT_NE(la2, nullptr);
    // Index 1 in the same file still resolves, so one bad reference does not spoil the others.
    EXPECT_EQ(la2->m_Target.GetInstanceID(), ID("/b.assets", 1));
}

TEST_F(PersistentFiles, AWakeThatFollowsAReferenceLoadsAndWakesTheTargetFirst) {
    Link* a = Make("/a.assets", 1, 1);
    Link* b = Make("/b.assets", 1, 2);
    Link* c = Make("/b.assets", 2, 3);
    a->m_Target = b;
    a->m_FollowOnAwake = true;
    b->m_Target = c;
    b->m_FollowOnAwake = true;
    Write("/a.assets", {"/b.assets"});
    Write("/b.assets", {});
    Start();
    SInt32 idA = ID("/a.assets", 1);
    // A null list with count -1 means the whole file; 0 is the success result.
    ASSERT_EQ(PM().LoadFileCompletely("/a.assets", nullptr, -1), 0);
    SInt32 idB = ID("/b.assets", 1), idC = ID("/b.assets", 2);
    Link* la = Loaded(idA);
    ASSERT_NE(la, nullptr);
    // The target was loaded while a was still waking, although LoadFileCompletely was asked for
    // a's file alone.
    ASSERT_NE(la->m_SeenOnAwake, nullptr);
    EXPECT_EQ(la->m_SeenOnAwake->GetInstanceID(), idB);
    // b's own reference resolved against b, not against the file being loaded.
    EXPECT_EQ(Loaded(idB)->m_SeenOnAwake, Object::IDToPointer(idC));
    // Each target was read and woken from inside the wake of the object that followed it.
    ASSERT_EQ(Link::s_Wakes.size(), 3u);
    // The order is a, b, c because AwakeFromLoad records itself before it follows. The wakes
    // finish the other way round: c, then b, then a.
    EXPECT_EQ(Link::s_Wakes[0].first, idA);
    EXPECT_EQ(Link::s_Wakes[1].first, idB);
    EXPECT_EQ(Link::s_Wakes[2].first, idC);
}

TEST_F(PersistentFiles, LoadFileCompletelyReadsOnlyWhatIsMissing) {
    for (int local = 1; local <= 4; ++local)
        Make("/level", local, local * 10);
    Write("/level", {});
    Start();
    SInt32 second = ID("/level", 2);
    Link* kept = dynamic_pptr_cast<Link>(PPtr<Object>::FromInstanceID(second));
    ASSERT_NE(kept, nullptr);
    // The file holds 20 for this object, so -1 would be lost if the entry were read again.
    kept->m_Value = -1;
    // Drops the wake of the single load above, so the count below covers the other three objects.
    Link::s_Wakes.clear();
    EXPECT_EQ(PM().LoadFileCompletely("/level", nullptr, -1), 0);
    EXPECT_EQ(Link::s_Wakes.size(), 3u);
    EXPECT_EQ(Loaded(second), kept);
    EXPECT_EQ(kept->m_Value, -1) << "a loaded object is not read again";
    for (int local = 1; local <= 4; ++local) {
        Link* l = Loaded(ID("/level", local));
        ASSERT_NE(l, nullptr) << local;
        EXPECT_TRUE(l->IsPersistent());
        EXPECT_EQ(l->GetFlagWord() & kPersistentMarks, 0u);
    }
    // Loading in table order gives loaded objects ascending IDs after the one asked for first.
    EXPECT_LT(ID("/level", 1), ID("/level", 3));
    // A file that cannot be opened gives 1 instead of 0.
    EXPECT_EQ(PM().LoadFileCompletely("/nowhere", nullptr, -1), 1);
}

TEST_F(PersistentFiles, LoadFileCompletelyTakesAListOfLocalIDs) {
    for (int local = 1; local <= 4; ++local)
        Make("/level", local, local);
    Write("/level", {});
    Start();
    // 0 names no object and 99 is not in the file; both are passed over without making the call
    // fail.
    SInt32 list[] = {4, 0, 2, 99};
    EXPECT_EQ(PM().LoadFileCompletely("/level", list, 4), 0);
    EXPECT_NE(Loaded(ID("/level", 4)), nullptr);
    EXPECT_NE(Loaded(ID("/level", 2)), nullptr);
    EXPECT_EQ(Loaded(ID("/level", 1)), nullptr);
    EXPECT_EQ(Loaded(ID("/level", 99)), nullptr);
    // 4 comes first in the list, so it took the first ID, 2.
    EXPECT_EQ(ID("/level", 4), 2) << "IDs in list order";
}

TEST_F(PersistentFiles, DestroyedAndUnloadableEntriesAreNotAvailable) {
    Link* live = Make("/a.assets", 1, 1);
    Link* gone = Make("/a.assets", 2, 2);
    Link* abstractEntry = Make("/a.assets", 3, 3);
    Link* unknownEntry = Make("/a.assets", 4, 4);
    (void)live;
    // Built by hand because Write cannot mark an entry destroyed or store a class ID other than
    // the object's own.
    SerializedFileWriter writer;
    writer.AddObject(*live, 1);
    // The third argument, 1, marks the entry as destroyed.
    writer.AddObject(*gone, 2, 1);
    writer.AddObject(*abstractEntry, 3, 0, 130); // NamedObject: abstract
    // The fourth argument replaces the stored class ID; no class is registered as 4000.
    writer.AddObject(*unknownEntry, 4, 0, 4000);
    std::vector<UInt8> bytes = writer.Build();
    ASSERT_TRUE(m_Disc.Put("/a.assets", std::string(bytes.begin(), bytes.end())));
    Start();
    // A destroyed entry and an absent one both report class -1. The abstract and the unknown class
    // keep their stored IDs, though nothing can be created from them.
    struct Case {
        int local;
        bool available;
        int classID;
    } cases[] = {{1, true, 900}, {2, false, -1}, {3, false, 130}, {4, false, 4000}, {5, false, -1}};
    for (const Case& c : cases) {
        SInt32 id = ID("/a.assets", c.local);
        EXPECT_EQ(PM().IsObjectAvailable(id), c.available) << c.local;
        EXPECT_EQ(PM().GetSerializedClassID(id), c.classID) << c.local;
        EXPECT_EQ(PM().ReadObject(id) != nullptr, c.available) << c.local;
    }
    // The 77 put in beforehand shows that the list is replaced and not appended to. Of the four
    // entries, just the live one that can be created is listed.
    std::vector<SInt32> ids{77};
    PM().GetAllFileIDs("/a.assets", &ids);
    EXPECT_EQ(ids, std::vector<SInt32>({1}));
    PM().GetAllFileIDs("/none", &ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(PersistentFiles, NewLocalIDsFollowTheHighestOfTheFile) {
    Make("/a.assets", 4, 1);
    Make("/a.assets", 12, 2);
    Write("/a.assets", {});
    Start();
    ASSERT_NE(PM().GetSerializedFile("/a.assets"), nullptr);
    // These live on the stack and not under the manager, so they must be taken out of it before
    // the test ends.
    Link first, second, placed;
    int ids[] = {first.GetInstanceID(), second.GetInstanceID()};
    // A local ID of 0 asks for a new one, and the array receives the answer. The file's highest is
    // 12, so 13 and 14 follow.
    int locals[] = {0, 0};
    PM().MakeObjectsPersistent(ids, locals, 2, "/A.ASSETS");
    EXPECT_EQ(locals[0], 13);
    EXPECT_EQ(locals[1], 14);
    EXPECT_TRUE(first.IsPersistent());
    EXPECT_EQ(first.GetFlagWord() & (kPersistentBit | kPersistentMarks), kPersistentBit | kPersistentMarks);
    EXPECT_EQ(ID("/a.assets", 13), first.GetInstanceID());
    // The pair was bound through "/A.ASSETS", yet the path comes back in its first spelling.
    EXPECT_EQ(PM().GetPathName(second.GetInstanceID()), "/a.assets");
    // Asking again for the same place leaves it alone; an explicit place moves it.
    int again[] = {0};
    PM().MakeObjectsPersistent(ids, again, 1, "/a.assets");
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(ID("/a.assets", 13), first.GetInstanceID());
    PM().MakeObjectPersistentAtFileID(first.GetInstanceID(), 20, "/a.assets");
    // After the move to 20 the pair at 13 is free, so asking for it hands out a new instance ID.
    SInt32 freshAt13 = ID("/a.assets", 13);
    EXPECT_NE(freshAt13, first.GetInstanceID());
    EXPECT_EQ(ID("/a.assets", 20), first.GetInstanceID());
    // An object made persistent in memory answers for a pair the file does not hold.
    PM().MakeObjectPersistentAtFileID(placed.GetInstanceID(), 500, "/a.assets");
    EXPECT_EQ(static_cast<Object*>(PPtr<Object>::FromInstanceID(ID("/a.assets", 500))), &placed);
    // The three objects leave scope before the manager does, so it has to forget them here. The
    // mode leaves the file's entries alone.
    for (Link* l : {&first, &second, &placed})
        PM().MakeObjectUnpersistent(l->GetInstanceID(), kDontDestroyFromFile);
    EXPECT_FALSE(first.IsPersistent());
}

TEST_F(PersistentFiles, UnpersistingForgetsTheMappingAndMayDestroyTheEntry) {
    Make("/a.assets", 1, 1);
    Make("/a.assets", 2, 2);
    Write("/a.assets", {});
    Start();
    SInt32 one = ID("/a.assets", 1), two = ID("/a.assets", 2);
    Object* o1 = PPtr<Object>::FromInstanceID(one);
    Object* o2 = PPtr<Object>::FromInstanceID(two);
    ASSERT_TRUE(o1 && o2);
    // Mode 0: the object stays as a scene object; the pair reads again under a new ID.
    PM().MakeObjectUnpersistent(one, kDontDestroyFromFile);
    EXPECT_FALSE(o1->IsPersistent());
    EXPECT_EQ(PM().GetPathName(one), "");
    // The old mapping is gone, so the pair counts as new and gets another ID.
    SInt32 again = ID("/a.assets", 1);
    EXPECT_NE(again, one);
    EXPECT_TRUE(IsObjectAvailable(again));
    // The entry in the file is intact, so this reads a second object beside o1.
    ASSERT_NE(PM().ReadObject(again), nullptr);
    // Destroying a loaded object marks its entry destroyed in the open file.
    DestroyObject(o2);
    // DestroyObject removes the object from memory, and the checks below show that its file entry
    // no longer loads either.
    EXPECT_EQ(Object::IDToPointer(two), nullptr);
    SInt32 after = ID("/a.assets", 2);
    EXPECT_NE(after, two);
    EXPECT_FALSE(IsObjectAvailable(after));
    EXPECT_EQ(PM().ReadObject(after), nullptr);
    // No longer persistent, so the test deletes it by hand.
    delete o1;
}

TEST_F(PersistentFiles, UnloadingAStreamKeepsObjectsAndReopensOnDemand) {
    Link* a = Make("/a.assets", 1, 1);
    Link* b = Make("/a.assets", 2, 2);
    a->m_Target = b;
    Write("/a.assets", {});
    Start();
    SInt32 one = ID("/a.assets", 1);
    Link* la = dynamic_pptr_cast<Link>(PPtr<Object>::FromInstanceID(one));
    ASSERT_NE(la, nullptr);
    // The path matches in another case, and unloading a path that was never opened does nothing.
    PM().UnloadStream("/A.assets");
    PM().UnloadStream("/never-seen");
    EXPECT_EQ(Loaded(one), la);
    EXPECT_EQ(PM().GetPathName(one), "/a.assets");
    // Following the reference needs the file again, so the manager opens it anew; a's mapping
    // survived the unload.
    Link* lb = dynamic_pptr_cast<Link>(la->m_Target);
    ASSERT_NE(lb, nullptr) << "loaded through a new reader";
    EXPECT_EQ(lb->GetInstanceID(), ID("/a.assets", 2));
    std::set<SInt32> loaded;
    PM().GetLoadedObjectIDsAtPath("/a.assets", &loaded);
    EXPECT_EQ(loaded, std::set<SInt32>({one, lb->GetInstanceID()}));
}

TEST_F(PersistentFiles, ObjectIDsAtAPathCountFileAndMemoryObjects) {
    for (int local = 1; local <= 3; ++local)
        Make("/a.assets", local, local);
    Write("/a.assets", {});
    Start();
    // Getting an ID and loading are separate steps: the loaded set stays empty until ReadObject
    // runs.
    SInt32 one = ID("/a.assets", 1);
    ASSERT_NE(PM().ReadObject(one), nullptr);
    std::set<SInt32> loaded;
    PM().GetLoadedObjectIDsAtPath("/a.assets", &loaded);
    EXPECT_EQ(loaded, std::set<SInt32>({one}));
    Link extra;
    PM().MakeObjectPersistentAtFileID(extra.GetInstanceID(), 40, "/a.assets");
    std::set<SInt32> all;
    PM().GetObjectIDsAtPath("/a.assets", &all);
    EXPECT_EQ(all, std::set<SInt32>({one, ID("/a.assets", 2), ID("/a.assets", 3), extra.GetInstanceID()}));
    // Three entries from the file, loaded or not, plus the one made persistent in memory give 4; a
    // path without a file gives 0.
    EXPECT_EQ(PM().CountObjectIDsAtPath("/a.assets"), 4);
    EXPECT_EQ(PM().CountObjectIDsAtPath("/none"), 0);
    // extra is on the stack and would otherwise leave scope while the manager still maps it.
    PM().MakeObjectUnpersistent(extra.GetInstanceID(), kDontDestroyFromFile);
}

TEST_F(PersistentFiles, SuggestedInstanceIDsAreTakenWhereFree) {
    for (int local = 1; local <= 4; ++local)
        Make("/level", local, local);
    Write("/level", {});
    Start();
    // Fixes the ID of local ID 4 before the suggestions arrive, which makes the third one come too
    // late.
    SInt32 taken = ID("/level", 4);
    Link live;
    // One suggestion for each outcome: 100 is free and gets used, the second ID belongs to a live
    // object, and the third pair already has an ID.
    PersistentManager::IDRemap suggested = {{1, 100}, {2, live.GetInstanceID()}, {4, 200}};
    PM().SuggestFileIDToHeapIDs("/level", suggested);
    EXPECT_EQ(ID("/level", 1), 100);
    EXPECT_NE(ID("/level", 2), live.GetInstanceID()) << "a live object keeps its ID";
    EXPECT_EQ(ID("/level", 4), taken) << "a pair with an ID keeps it";
    Link* l = dynamic_pptr_cast<Link>(PPtr<Object>::FromInstanceID(100));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_Value, 1);
    // IDs handed out later never meet a suggested one.
    for (int local = 10; local < 60; ++local)
        EXPECT_NE(ID("/level", local), 100);
}

TEST_F(PersistentFiles, TheBuiltinResourcePathIsRedirectedWhateverItsCase) {
    Make("/kelvo/Data/kelvo default resources", 10102, 5);
    Write("/kelvo/Data/kelvo default resources", {});
    Start();
    PM().SetPathRemap("library/kelvo default resources", "/kelvo/Data/kelvo default resources");
    EXPECT_EQ(PM().RemapToAbsolutePath("Library/Kelvo Default Resources"),
              "/kelvo/Data/kelvo default resources");
    // A relative path with no remap entry is joined to the current directory.
    File::SetCurrentDirectory("/kelvo/Data");
    EXPECT_EQ(PM().RemapToAbsolutePath("level1"), "/kelvo/Data/level1");
    // The current directory is static state that outlasts the test, so it is put back.
    File::SetCurrentDirectory("");
    Link* l = dynamic_pptr_cast<Link>(
        PPtr<Object>::FromInstanceID(ID("Library/kelvo default resources", 10102)));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_Value, 5);
    // The object stays filed under the name it was asked for, not under the file the remap opened.
    EXPECT_EQ(PM().GetPathName(l->GetInstanceID()), "Library/kelvo default resources");
}

TEST_F(PersistentFiles, MappingOutsideAFileAnswersTheNullReference) {
    Start();
    // Starts as 99 so that the 0 written by the failed mapping can be seen.
    SInt32 id = 99;
    PM().FileIDToMemoryID(0, 3, &id);
    EXPECT_EQ(id, 0);
    SInt32 mapped = ID("/a.assets", 3);
    SInt32 fileID = 7, localID = 7;
    // Without BeginFile there is no file to be relative to, so the call fails and still clears
    // both outputs.
    EXPECT_FALSE(PM().MemoryIDToFileID(mapped, &fileID, &localID));
    EXPECT_EQ(fileID, 0);
    EXPECT_EQ(localID, 0);
    // The null reference needs no file and maps to 0, 0 with success.
    EXPECT_TRUE(PM().MemoryIDToFileID(0, &fileID, &localID));
    EXPECT_EQ(FileIDToMemoryIDWrapper(0, 3), 0);
}

TEST_F(PersistentFiles, WritingAReferenceIntoAnUnknownFileAddsAnExternal) {
    Make("/a.assets", 1, 1);
    Write("/a.assets", {"/b.assets"});
    // Mount and not Start, because this test runs a writing manager of its own in place of m_PM.
    Mount();
    WritingPersistentManager pm;
    SerializedFile* file = pm.GetSerializedFile("/a.assets");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetExternalRefs().size(), 1u);
    SInt32 own = pm.GetInstanceIDFromPathAndFileID("/a.assets", 1);
    // The table spells it "/b.assets"; the match ignores case, so index 1 is reused and no
    // external is added.
    SInt32 inB = pm.GetInstanceIDFromPathAndFileID("/B.assets", 8);
    SInt32 inC = pm.GetInstanceIDFromPathAndFileID("/c.assets", 3);
    pm.BeginFile("/a.assets", {});
    // In order: the file's own object has index 0, a known external keeps its index, an unknown
    // one is appended as 2, asking again reuses 2, and the null reference stays null.
    struct Case {
        SInt32 id;
        SInt32 fileID, localID;
    } cases[] = {{own, 0, 1}, {inB, 1, 8}, {inC, 2, 3}, {inC, 2, 3}, {0, 0, 0}};
    for (const Case& c : cases) {
        SInt32 fileID = -1, localID = -1;
        EXPECT_TRUE(pm.MemoryIDToFileID(c.id, &fileID, &localID));
        EXPECT_EQ(fileID, c.fileID);
        EXPECT_EQ(localID, c.localID);
    }
    pm.EndFile();
    ASSERT_EQ(file->GetExternalRefs().size(), 2u);
    EXPECT_EQ(file->GetExternalRefs()[1].pathName, "/c.assets");
    // The appended external changed the table, so the file counts as modified.
    EXPECT_TRUE(file->IsDirty());
}

TEST_F(PersistentFiles, TheManagerIsTheProgramsOneUntilItGoes) {
    Start();
    EXPECT_EQ(gPersistentManager, m_PM.get());
    EXPECT_EQ(&GetPersistentManager(), m_PM.get());
    m_PM.reset();
    // The manager clears the global when it goes, and the free functions below answer null or
    // false with none present.
    EXPECT_EQ(gPersistentManager, nullptr);
    EXPECT_EQ(FileIDToMemoryIDWrapper(0, 1), 0);
    EXPECT_EQ(ReadObjectFromPersistentManager(2), nullptr);
    EXPECT_FALSE(IsObjectAvailable(2));
}

// Cloning's remapper with the serialized-file option clears references to objects that live
// only in memory and keeps those into files.
TEST_F(PersistentFiles, RemappingWithTheFileOptionKeepsOnlyReferencesIntoFiles) {
    Make("/a.assets", 1, 1);
    Write("/a.assets", {});
    Start();
    // Neither object is made persistent, so memoryOnly has an instance ID but no place in a file.
    Link holder, memoryOnly;
    SInt32 fromFile = ID("/a.assets", 1);
    // The first and third cases share a target and differ in the option, which shows that the
    // option clears the reference.
    struct Case {
        SInt32 target;
        int options;
        SInt32 expected;
    } cases[] = {{memoryOnly.GetInstanceID(), kSerializedFileMode, 0},
                 {fromFile, kSerializedFileMode, fromFile},
                 {memoryOnly.GetInstanceID(), 0, memoryOnly.GetInstanceID()}};
    for (const Case& c : cases) {
        holder.m_Target = PPtr<Object>::FromInstanceID(c.target);
        // The map is empty, so no ID is replaced through it and a change can come from the option
        // alone.
        RemapPPtrs(holder, std::map<SInt32, SInt32>(), c.options);
        EXPECT_EQ(holder.m_Target.GetInstanceID(), c.expected);
    }
    EXPECT_EQ(Object::IDToPointer(fromFile), nullptr) << "remapping loads nothing";
}

} // namespace
