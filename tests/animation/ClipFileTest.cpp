// Clips and curves in serialized files: inline and bundle-backed keys through the streamed and
// tolerant readers, the writer, type trees, malformed references, and the legacy tracks.
#include "CurveTestSupport.h"
#include "animation/AnimationClip.h"
#include "animation/AnimationCurveUtility.h"
#include "animation/NewAnimationTrack.h"
#include "serialize/MemoryCacher.h"
#include "serialize/ProxyTransfer.h"
#include "serialize/ResourceBundle.h"
#include "serialize/SerializedFile.h"
#include "serialize/TransferUtility.h"
#include "support/AnimationWriter.h"
#include "support/BundleWriter.h"
#include "support/LogCapture.h"
#include "support/SerializedFileWriter.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace curvetest;
using namespace testsupport;

namespace {

// Builds serialized files and key bundles in memory, reads them back and compares the curves with
// the keys that went in. Writing a fixture clip puts its bundle keys in a BundleWriter. The
// fixture then copies those bytes to a buffer, registers it under this ID and reads the object, so
// a borrowed key can be recognised by its address lying in that buffer. The order matters: fill
// the bundle, register it, then read. The registry is shared beyond one test, so the fixture
// removes its entries. Tests below the fixture's own cover type trees, a full clip round trip and
// the older track class.
const UInt32 kBundleId = bundle::MakeBundleId(2, bundle::kLevelReferrer, bundle::kAnimation);

// The arguments are time, value, in slope and out slope. The numbers have exact binary forms and
// are copied unchanged, so the tests can compare them with plain equality.
std::vector<KeyframeTpl<float>> SomeKeys() {
    return {Key<float>(0, 1, 0, 2), Key<float>(0.5f, 3, -1, -1), Key<float>(2, -4, 0.25f, 0)};
}

// A file of fixture objects, read back with a bundle registered from the fixture's bytes (turned
// into host order as the loader does).
class ClipFile : public ::testing::Test {
protected:
    ClipFile() : m_Bundle(kBundleId, bundle::kAnimation) {}
    // The registry outlives the fixture while its entry points into m_Memory. This body runs
    // before the members are destroyed, so the entry is gone before the buffer it names.
    ~ClipFile() override {
        bundle::s_Registry.Remove(kBundleId);
        bundle::s_Registry.Remove(kBundleId + 0x10000);
    }

    // Writes the clip as local ID 1 (keys marked for the bundle go to this test's bundle),
    // registers the bundle unless told not to, and reads the clip.
    std::unique_ptr<AnimationClip> Read(const ClipFixture& fixture, bool registerBundle = true,
                                        const TypeTree* tree = nullptr) {
        SerializedFileWriter writer;
        // A given tree changes only the description stored beside the data, not the clip's bytes.
        // A tree that differs from the generated one sends the read through the tolerant reader.
        if (tree)
            writer.AddEntry(1, AnimationClip::GetClassIDStatic(), WriteClip(fixture, &m_Bundle), *tree);
        else
            AddClip(writer, 1, fixture, &m_Bundle);
        // Registration has to come after the clip is written, because writing is what puts the
        // marked keys into m_Bundle, and RegisterBundle takes a copy of its bytes as they are
        // then.
        return ReadBack(writer.Build(), registerBundle);
    }
    // Reads local ID 1 from a finished file and returns null when nothing was read or the object
    // is not a clip, so callers assert on the pointer first. It also records in m_WasTolerant
    // which reader ran.
    std::unique_ptr<AnimationClip> ReadBack(const std::vector<UInt8>& file, bool registerBundle = true) {
        if (registerBundle)
            RegisterBundle();
        std::vector<unsigned char> data(file.begin(), file.end());
        SerializedFile serialized;
        EXPECT_TRUE(serialized.InitializeWithCacher(new MemoryCacher(data), 0));
        bool destroyed = false, tolerant = false;
        TypeTree* stored = nullptr;
        // A new instance ID for each read (5002, then 5004, and so on) keeps clips apart when one
        // test holds two of them at once.
        Object* object = serialized.ReadObject(1, m_NextID += 2, &destroyed, &stored, &tolerant);
        m_WasTolerant = tolerant;
        return std::unique_ptr<AnimationClip>(dynamic_pptr_cast<AnimationClip>(object));
    }
    // Replaces the contents of m_Memory, so keys borrowed by a clip from an earlier read must no
    // longer be used after this. Tests that read repeatedly either drop the clip first or read
    // inline keys.
    void RegisterBundle() {
        m_Memory = m_Bundle.Bytes();
        m_Memory.resize(m_Memory.size() + 4); // never empty
        bundle::ConvertBundleToHostOrder(bundle::kAnimation, m_Memory.data(), static_cast<UInt32>(m_Bundle.Bytes().size()));
        // The registered size leaves out the four padding bytes. With them counted, a reference
        // reaching just past the real keys would still pass as inside the bundle.
        bundle::s_Registry.Register(kBundleId, m_Memory.data(), static_cast<UInt32>(m_Bundle.Bytes().size()), true);
    }
    // Half-open test against the registered buffer, which tells borrowed keys from owned ones.
    // Before any registration the buffer is empty and the answer is false.
    bool InBundle(const void* p) const {
        const UInt8* b = static_cast<const UInt8*>(p);
        return b >= m_Memory.data() && b < m_Memory.data() + m_Memory.size();
    }

    // Collects keys across writes, so a test that loops over cases assigns a new writer to start
    // from an empty bundle.
    BundleWriter m_Bundle;
    // Host-order bytes that the registry and borrowed curves point into. Resizing or reassigning
    // it invalidates both, and changing a byte changes the keys a borrowing curve sees.
    std::vector<UInt8> m_Memory;
    // Set by the latest ReadBack; check it before reading another clip.
    bool m_WasTolerant = false;
    int m_NextID = 5000;
};

// The rotation, position and scale lists stay empty and the float list has one record. The tests
// that compute byte offsets into the written clip depend on exactly that layout.
ClipFixture OneFloatCurve(const CurveFixture<float>& curve) {
    ClipFixture clip;
    clip.name = "Clip";
    FloatCurveFixture record;
    record.path = "Body";
    record.attribute = "m_Intensity";
    record.classID = 108;
    record.curve = curve;
    clip.floats.push_back(record);
    return clip;
}

void ExpectKeys(const AnimationCurve& curve, const std::vector<KeyframeTpl<float>>& keys) {
    // A failed assertion leaves this helper but not the calling test. It has to come first, since
    // a shorter curve would otherwise be indexed past its last key.
    ASSERT_EQ(curve.GetKeyCount(), static_cast<int>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        const AnimationCurve::Keyframe& k = curve.GetKey(static_cast<int>(i));
        EXPECT_EQ(k.time, keys[i].time) << i;
        EXPECT_EQ(k.value, keys[i].value) << i;
        EXPECT_EQ(k.inSlope, keys[i].inSlope) << i;
        EXPECT_EQ(k.outSlope, keys[i].outSlope) << i;
    }
}

TEST_F(ClipFile, InlineAndBundleBackedCurves) {
    struct Case {
        const char* name;
        bool inBundle;
        // Given to the fixture as the bundle word for inline keys. The bundle cases pass 0 here
        // and still expect kBundleId, because their ID comes from the bundle that holds the keys.
        UInt32 bundleIdWord;
        std::vector<KeyframeTpl<float>> inlineKeys;
        UInt32 expectedBundleID;
    };
    const Case cases[] = {
        {"inline", false, 0xFFFFFFFFu, {}, 0xFFFFFFFFu},
        // A "none" offset reads the inline keys whatever the bundle word says; the word is kept.
        {"inline with a bundle word", false, 0x1234u, {}, 0x1234u},
        // The inline array of a bundle-backed curve is read and dropped.
        {"bundle", true, 0, {Key<float>(9, 9), Key<float>(10, 10)}, kBundleId},
        {"bundle, nothing inline", true, 0, {}, kBundleId},
    };
    for (const Case& c : cases) {
        CurveFixture<float> curve;
        curve.keys = SomeKeys();
        curve.inBundle = c.inBundle;
        curve.inlineKeys = c.inlineKeys;
        curve.inlineBundleId = c.bundleIdWord;
        curve.preInfinity = 0;
        curve.postInfinity = 1;
        std::unique_ptr<AnimationClip> clip = Read(OneFloatCurve(curve));
        ASSERT_NE(clip, nullptr) << c.name;
        EXPECT_FALSE(m_WasTolerant);
        ASSERT_EQ(clip->GetFloatCurves().size(), 1u);
        const AnimationClip::FloatCurve& record = clip->GetFloatCurves()[0];
        EXPECT_EQ(record.attribute, "m_Intensity");
        EXPECT_EQ(record.classID, 108);
        const AnimationCurve& read = record.curve;
        ExpectKeys(read, SomeKeys());
        EXPECT_EQ(read.m_BundleID, c.expectedBundleID) << c.name;
        // Equal keys alone would not show where they live. The address does: a bundle-backed curve
        // must view the registered buffer, and an inline one must not.
        EXPECT_EQ(InBundle(read.GetKeys().get_vector().data()), c.inBundle) << c.name;
        EXPECT_EQ(read.m_PreInfinity, 0);
        EXPECT_EQ(read.m_PostInfinity, 1);
        EXPECT_EQ(read.m_Cache.time, kInf);
        EXPECT_EQ(clip->BelongsToBundle(kBundleId), c.inBundle) << c.name;
        AnimationCurve copy = read;
        // Time 0.25 lies between the keys at 0 and 0.5, so a curve of just those two keys must
        // give the same value. Neither the third key nor the infinity modes take part.
        EXPECT_FLOAT_EQ(copy.Evaluate(0.25f), Curve<float>({SomeKeys()[0], SomeKeys()[1]}).Evaluate(0.25f));
        // Without a new writer the next bundle case would add its keys behind this one's.
        m_Bundle = BundleWriter(kBundleId, bundle::kAnimation);
    }
}

// Keys borrowed from the bundle: edits that insert copy them; in-place edits write the bundle.
TEST_F(ClipFile, BorrowedKeysAreCopiedOnInsertAndEditedInPlace) {
    ClipFixture fixture;
    PathCurveFixture<Quaternionf> rotation;
    rotation.path = "Arm";
    rotation.curve.inBundle = true;
    // Both keys stand for the same rotation with opposite signs. Their dot product is -1, which is
    // what makes the continuity pass below flip one of them.
    rotation.curve.keys = {KeyframeTpl<Quaternionf>(0, Quaternionf(0, 0, 0, 1)),
                           KeyframeTpl<Quaternionf>(1, Quaternionf(0, 0, 0, -1))};
    fixture.rotations.push_back(rotation);
    CurveFixture<float> floats;
    floats.keys = SomeKeys();
    floats.inBundle = true;
    fixture.floats = OneFloatCurve(floats).floats;
    std::unique_ptr<AnimationClip> clip = Read(fixture);
    ASSERT_NE(clip, nullptr);

    AnimationCurve& curve = clip->GetFloatCurves()[0].curve;
    ASSERT_TRUE(InBundle(&curve.GetKey(0)));
    // A snapshot of the bundle taken before any edit. The insert must leave it equal, and the
    // in-place edit afterwards must make it differ.
    const std::vector<UInt8> before = m_Memory;
    // The curve has keys at 0, 0.5 and 2, so time 1 goes in at index 2 and the count becomes 4.
    const int at = curve.AddKey(Key<float>(1, 8));
    EXPECT_EQ(at, 2);
    EXPECT_EQ(curve.GetKeyCount(), 4);
    EXPECT_EQ(curve.GetKey(at).value, 8.0f);
    // The whole array has moved to the curve's own memory, including key 0, which the insert did
    // not change.
    EXPECT_FALSE(InBundle(&curve.GetKey(0)));
    EXPECT_EQ(m_Memory, before);
    EXPECT_EQ(curve.m_BundleID, kBundleId); // only a read or a write changes it

    AnimationCurveQuat& rotations = clip->GetRotationCurves()[0].curve;
    ASSERT_TRUE(InBundle(&rotations.GetKey(0)));
    clip->EnsureQuaternionContinuity();
    EXPECT_TRUE(InBundle(&rotations.GetKey(0)));
    // The flip lands on the first key, whose w goes from 1 to -1. The address check above shows
    // the keys were still borrowed, so the new value was written into the bundle's bytes.
    EXPECT_EQ(rotations.GetKey(0).value.w, -1.0f);
    EXPECT_NE(m_Memory, before);
}

// Before bundle memory is reused or freed the clip's curves that view it take copies of their
// keys and no longer name the bundle; a range they do not view changes nothing.
TEST_F(ClipFile, BorrowedKeysBecomeTheClipsOwnBeforeTheirMemoryIsReused) {
    ClipFixture fixture;
    PathCurveFixture<Quaternionf> rotation;
    rotation.path = "Arm";
    rotation.curve.inBundle = true;
    // The two keys have their 1 in different components, w and y, so the checks after the
    // overwrite can tell them apart.
    rotation.curve.keys = {KeyframeTpl<Quaternionf>(0, Quaternionf(0, 0, 0, 1)),
                           KeyframeTpl<Quaternionf>(1, Quaternionf(0, 1, 0, 0))};
    fixture.rotations.push_back(rotation);
    CurveFixture<float> floats;
    floats.keys = SomeKeys();
    floats.inBundle = true;
    fixture.floats = OneFloatCurve(floats).floats;
    std::unique_ptr<AnimationClip> clip = Read(fixture);
    ASSERT_NE(clip, nullptr);
    const AnimationCurve& curve = clip->GetFloatCurves()[0].curve;
    const AnimationCurveQuat& rotations = clip->GetRotationCurves()[0].curve;
    ASSERT_TRUE(InBundle(&curve.GetKey(0)));
    ASSERT_TRUE(InBundle(&rotations.GetKey(0)));

    const UInt8* end = m_Memory.data() + m_Memory.size();
    // This range starts one past the buffer and shares no byte with the borrowed keys, so the call
    // reports false and the curves keep their views.
    EXPECT_FALSE(clip->OwnKeysBorrowedFrom(end, 16));
    EXPECT_TRUE(InBundle(&curve.GetKey(0)));

    EXPECT_TRUE(clip->OwnKeysBorrowedFrom(m_Memory.data(), m_Memory.size()));
    // Overwriting makes a leftover view show up as wrong values. Merely releasing the memory might
    // leave the old keys readable and hide it.
    std::fill(m_Memory.begin(), m_Memory.end(), UInt8(0xAB)); // the level's bundles overwrite it
    EXPECT_FALSE(InBundle(&curve.GetKey(0)));
    EXPECT_FALSE(InBundle(&rotations.GetKey(0)));
    EXPECT_EQ(curve.m_BundleID, 0xFFFFFFFFu);
    EXPECT_EQ(rotations.m_BundleID, 0xFFFFFFFFu);
    ExpectKeys(curve, SomeKeys());
    ASSERT_EQ(rotations.GetKeyCount(), 2);
    EXPECT_EQ(rotations.GetKey(0).value.w, 1.0f);
    EXPECT_EQ(rotations.GetKey(1).value.y, 1.0f);
    // With the keys owned, the same range now overlaps nothing, so a second call has nothing to
    // copy and returns false.
    EXPECT_FALSE(clip->OwnKeysBorrowedFrom(m_Memory.data(), m_Memory.size()));
}

TEST_F(ClipFile, WritingMakesEveryCurveOwnedAndInline) {
    CurveFixture<float> curve;
    curve.keys = SomeKeys();
    curve.inBundle = true;
    std::unique_ptr<AnimationClip> source = Read(OneFloatCurve(curve));
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(InBundle(&source->GetFloatCurves()[0].curve.GetKey(0)));

    SerializedFileWriter writer;
    // Writing acts on the source clip itself: its borrowed keys become owned and its bundle ID is
    // reset, as the checks below see on the object that was written, not on a copy.
    writer.AddObject(*source, 1);
    const AnimationCurve& written = source->GetFloatCurves()[0].curve;
    EXPECT_FALSE(InBundle(&written.GetKey(0)));
    EXPECT_EQ(written.m_BundleID, 0xFFFFFFFFu);
    // Together with the false passed to ReadBack, this leaves the ID unregistered, so keys can
    // reach the copy only from the file's inline array.
    bundle::s_Registry.Remove(kBundleId); // the copy must not need the bundle
    std::unique_ptr<AnimationClip> copy = ReadBack(writer.Build(), false);
    ASSERT_NE(copy, nullptr);
    ExpectKeys(copy->GetFloatCurves()[0].curve, SomeKeys());
    EXPECT_EQ(copy->GetFloatCurves()[0].curve.m_BundleID, 0xFFFFFFFFu);
    EXPECT_FALSE(copy->BelongsToBundle(kBundleId));
}

TEST_F(ClipFile, AnEmptyCurveKeepsItsInfinities) {
    CurveFixture<float> curve;
    // The two modes differ, so a reader that swapped them would be caught. Having no keys must not
    // make either reader or writer skip them.
    curve.preInfinity = 1;
    curve.postInfinity = 0;
    std::unique_ptr<AnimationClip> clip = Read(OneFloatCurve(curve));
    ASSERT_NE(clip, nullptr);
    const AnimationCurve& read = clip->GetFloatCurves()[0].curve;
    EXPECT_EQ(read.GetKeyCount(), 0);
    EXPECT_EQ(read.m_PreInfinity, 1);
    EXPECT_EQ(read.m_PostInfinity, 0);
    std::vector<unsigned char> bytes;
    WriteObjectToVector(*clip, &bytes, 0);
    AnimationClip again;
    ASSERT_TRUE(ReadObjectFromVector(&again, bytes, 0));
    EXPECT_EQ(again.GetFloatCurves()[0].curve.m_PreInfinity, 1);
    EXPECT_EQ(again.GetFloatCurves()[0].curve.GetKeyCount(), 0);
}

// Drops the reference and count fields from every curve of a tree.
void RemoveReferences(TypeTree& node) {
    for (TypeTree::TypeTreeList::iterator it = node.m_Children.begin(); it != node.m_Children.end();) {
        if (it->m_Name == "curve_RID" || it->m_Name == "curve_SIZE") {
            // Erasing invalidates the iterator and returns the following one, so only the branch
            // that keeps a node advances by itself. Kept nodes are searched in turn, which finds
            // curves at any depth.
            it = node.m_Children.erase(it);
        } else {
            RemoveReferences(*it);
            ++it;
        }
    }
}

// Strips the three reference words in front of every curve of a one-float-curve clip.
std::vector<UInt8> WithoutReferences(const ClipFixture& fixture) {
    std::vector<UInt8> data = WriteClip(fixture, nullptr);
    std::vector<UInt8> name;
    PutAlignedString(name, fixture.name);
    // After the name come three zero counts of 4 bytes and the float count of 4, so the curve
    // starts 16 bytes further on. Its offset, bundle ID and key count fill the next 12 bytes, and
    // those are cut out. This holds because the curve is the first field of a float record.
    const size_t curveStart = name.size() + 3 * 4 + 4; // three empty lists, the float count
    data.erase(data.begin() + static_cast<long>(curveStart), data.begin() + static_cast<long>(curveStart + 12));
    return data;
}

TEST_F(ClipFile, FilesWithoutReferencesReadTheInlineKeys) {
    CurveFixture<float> curve;
    curve.keys = SomeKeys();
    curve.preInfinity = 1;
    const ClipFixture fixture = OneFloatCurve(curve);
    TypeTree tree = ClipTypeTree();
    // Tree and data have to lose the same fields. If one kept them, the tolerant reader would take
    // the following bytes for the wrong field.
    RemoveReferences(tree);
    SerializedFileWriter writer;
    writer.AddEntry(1, AnimationClip::GetClassIDStatic(), WithoutReferences(fixture), tree);
    std::unique_ptr<AnimationClip> old = ReadBack(writer.Build());
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(m_WasTolerant);
    // The same fixture in the current layout serves as the yardstick: both clips must pass
    // identical checks.
    std::unique_ptr<AnimationClip> current = Read(fixture);
    ASSERT_NE(current, nullptr);
    for (const AnimationClip* clip : {old.get(), current.get()}) {
        ExpectKeys(clip->GetFloatCurves()[0].curve, SomeKeys());
        EXPECT_EQ(clip->GetFloatCurves()[0].curve.m_BundleID, 0xFFFFFFFFu);
        EXPECT_EQ(clip->GetFloatCurves()[0].curve.m_PreInfinity, 1);
        EXPECT_EQ(clip->GetFloatCurves()[0].path, "Body");
    }
}

// The tolerant reader takes bundle keys too, through the same bounded reference.
TEST_F(ClipFile, TheTolerantReaderBorrowsBundleKeys) {
    CurveFixture<float> curve;
    curve.keys = SomeKeys();
    curve.inBundle = true;
    TypeTree tree = ClipTypeTree();
    // The last child is m_Events. Only its version in the stored tree changes, so the bytes still
    // match the layout and the difference just selects the tolerant reader.
    tree.m_Children.back().m_Version = 7; // differs from the generated tree: read tolerantly
    std::unique_ptr<AnimationClip> clip = Read(OneFloatCurve(curve), true, &tree);
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(m_WasTolerant);
    ExpectKeys(clip->GetFloatCurves()[0].curve, SomeKeys());
    EXPECT_TRUE(InBundle(&clip->GetFloatCurves()[0].curve.GetKey(0)));
}

TEST_F(ClipFile, BadReferencesLeaveTheCurveEmpty) {
    struct Case {
        const char* name;
        bundle::ResourceId reference;
        // Number of keys the reference claims, independent of the three the bundle really holds.
        UInt32 count;
        bool registered;
        const char* message; // null: silent
    };
    const UInt32 keyBytes = sizeof(KeyframeTpl<float>);
    // The overflowing count is chosen for 32-bit arithmetic. With 16-byte keys, 0xFFFFFFFF / 16 +
    // 2 is 0x10000001, and times 16 that is 0x100000010, which wraps to 16 bytes. A size check
    // done in 32 bits would accept it, so the bounds check has to survive the multiplication.
    const Case cases[] = {
        {"past the end", bundle::ResourceId::Make(kBundleId, bundle::kAnimation, 16), 100, true,
         "lies outside the bundle (file corruption?)"},
        {"offset past the end", bundle::ResourceId::Make(kBundleId, bundle::kAnimation, 4096), 1, true,
         "lies outside the bundle (file corruption?)"},
        {"count overflowing", bundle::ResourceId::Make(kBundleId, bundle::kAnimation, 0), 0xFFFFFFFFu / keyBytes + 2,
         true, "lies outside the bundle (file corruption?)"},
        {"bundle not loaded", bundle::ResourceId::Make(kBundleId + 0x10000, bundle::kAnimation, 0), 2, true,
         nullptr},
        {"no bundle at all", bundle::ResourceId::Make(kBundleId, bundle::kAnimation, 0), 2, false, nullptr},
    };
    for (const Case& c : cases) {
        m_Bundle = BundleWriter(kBundleId, bundle::kAnimation);
        // Real keys at the start of the bundle ensure that a refusal is due to the reference
        // itself and not to an empty bundle.
        m_Bundle.Add(SomeKeys(), 4);
        CurveFixture<float> curve;
        curve.rawReference = true;
        curve.reference = c.reference;
        curve.bundleCount = c.count;
        // Good inline keys accompany the bad reference. The curve must still end up empty, which
        // shows that they are not used as a fallback.
        curve.inlineKeys = SomeKeys();
        // The capture has to exist before the read, since the message is logged during it.
        LogCapture log;
        std::unique_ptr<AnimationClip> clip = Read(OneFloatCurve(curve), c.registered);
        ASSERT_NE(clip, nullptr) << c.name;
        ASSERT_EQ(clip->GetFloatCurves().size(), 1u) << c.name;
        EXPECT_EQ(clip->GetFloatCurves()[0].curve.GetKeyCount(), 0) << c.name;
        EXPECT_EQ(clip->GetFloatCurves()[0].path, "Body") << c.name; // the rest still reads
        if (c.message)
            EXPECT_TRUE(log.Contains(c.message)) << c.name << ": " << log.All();
        else
            EXPECT_FALSE(log.Contains("outside the bundle")) << c.name;
        // The last case expects no bundle to be registered, so the entry of the case before it
        // must not remain.
        bundle::s_Registry.Remove(kBundleId);
    }
}

TEST_F(ClipFile, AStoredCountBeyondTheDataIsRefused) {
    CurveFixture<float> curve;
    curve.keys = SomeKeys();
    std::vector<UInt8> data = WriteClip(OneFloatCurve(curve), nullptr);
    std::vector<UInt8> name;
    PutAlignedString(name, "Clip");
    // The name is followed by 16 bytes of list counts and the curve's 12 reference bytes; the
    // inline array's count comes next.
    const size_t count = name.size() + 16 + 12; // the float curve's inline key count
    // Confirms the computed offset before the data is damaged. The 3 sits in the fourth byte, so
    // the count is stored with its highest byte first.
    ASSERT_EQ(data[count + 3], 3);
    // Changes the highest byte, turning 3 into 0x10000003, more than 268 million keys in a file
    // that holds three.
    data[count] = 0x10;
    SerializedFileWriter writer;
    writer.AddEntry(1, AnimationClip::GetClassIDStatic(), data, ClipTypeTree());
    LogCapture log;
    std::unique_ptr<AnimationClip> clip = ReadBack(writer.Build());
    EXPECT_TRUE(log.Contains("Count out of bounds")) << log.All();
    // The read may yield no clip, or a clip without float curves; both are accepted. If the curve
    // does exist, it must not hold any keys.
    if (clip && !clip->GetFloatCurves().empty()) {
        EXPECT_EQ(clip->GetFloatCurves()[0].curve.GetKeyCount(), 0);
    }
}

// One line per node, indented by depth, with type, name, version and the lowest bit of the meta
// flag. Comparing text makes a mismatch readable in the test's output.
std::string Describe(const TypeTree& node, int depth = 0) {
    std::string s(static_cast<size_t>(depth), ' ');
    s += node.m_Type + " " + node.m_Name + " v" + std::to_string(node.m_Version) + " f" +
         std::to_string(node.m_MetaFlag & 1) + "\n";
    for (const TypeTree& child : node.m_Children)
        s += Describe(child, depth + 1);
    return s;
}

// Everything but the subtrees of value, inSlope and outSlope.
std::string DescribeWithoutValues(const TypeTree& node, int depth = 0) {
    std::string s(static_cast<size_t>(depth), ' ');
    s += node.m_Type + " " + node.m_Name + "\n";
    // The type is dropped along with the subtree, since the value type is precisely what differs
    // between float, vector and quaternion curves. The name stays, so a missing or reordered field
    // still shows.
    if (node.m_Name == "value" || node.m_Name == "inSlope" || node.m_Name == "outSlope")
        return std::string(static_cast<size_t>(depth), ' ') + node.m_Name + "\n";
    for (const TypeTree& child : node.m_Children)
        s += DescribeWithoutValues(child, depth + 1);
    return s;
}

TEST(CurveTypeTree, TheThreeCurveTypesShareTheirShape) {
    AnimationCurve f;
    AnimationCurveVec3 v;
    AnimationCurveQuat q;
    TypeTree tf, tv, tq;
    GenerateTypeTree(f, &tf, 0);
    GenerateTypeTree(v, &tv, 0);
    GenerateTypeTree(q, &tq, 0);
    for (const TypeTree* t : {&tf, &tv, &tq}) {
        EXPECT_EQ(t->m_Type, "AnimationCurve");
        EXPECT_EQ(t->m_Version, 2);
    }
    EXPECT_EQ(DescribeWithoutValues(tf), DescribeWithoutValues(tv));
    EXPECT_EQ(DescribeWithoutValues(tf), DescribeWithoutValues(tq));
    // The full descriptions must differ, which shows that the equality above comes from leaving
    // out the value types.
    EXPECT_NE(Describe(tf), Describe(tv));
    const std::string expected = "AnimationCurve Base v2 f0\n"
                                 " ResourceId curve_RID v1 f1\n"
                                 "  UInt32 data v1 f1\n"
                                 "  UInt32 bundleId v1 f1\n"
                                 " UInt32 curve_SIZE v1 f1\n"
                                 " vector m_Curve v1 f1\n"
                                 "  Array Array v1 f1\n"
                                 "   SInt32 size v1 f1\n"
                                 "   Keyframe data v1 f1\n"
                                 "    float time v1 f1\n"
                                 "    float value v1 f1\n"
                                 "    float inSlope v1 f1\n"
                                 "    float outSlope v1 f1\n"
                                 " int m_PreInfinity v1 f1\n"
                                 " int m_PostInfinity v1 f1\n";
    EXPECT_EQ(Describe(tf), expected);
    // Writing the tree leaves borrowed keys borrowed.
    KeyframeTpl<float> keys[2] = {Key<float>(0, 1), Key<float>(1, 2)};
    // The curve now views a local array it does not own. Unlike writing the object, which takes
    // ownership and resets the bundle ID, generating a tree must leave both the view and the ID
    // alone.
    f.GetKeys().get_vector().SetView(keys, 2);
    f.m_BundleID = 77;
    GenerateTypeTree(f, &tf, 0);
    EXPECT_EQ(f.GetKeys().get_vector().data(), keys);
    EXPECT_EQ(f.m_BundleID, 77u);
}

TEST(ClipTypeTree, FieldsAndFlags) {
    const TypeTree tree = ClipTypeTree();
    EXPECT_EQ(tree.m_Type, "AnimationClip");
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::pair<std::string, int>> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(std::make_pair(child.m_Name, child.m_MetaFlag & 1));
    // Order counts here as well as the names. m_SampleRate is the one field with the low flag bit
    // clear.
    const std::vector<std::pair<std::string, int>> expected = {
        {"m_Name", 1},           {"m_RotationCurves", 1}, {"m_PositionCurves", 1}, {"m_ScaleCurves", 1},
        {"m_FloatCurves", 1},    {"m_SampleRate", 0},     {"m_Events", 1}};
    EXPECT_EQ(fields, expected);
    const TypeTree* floatRecord = FindAttributeInTypeTree(tree, "m_FloatCurves.Array.data");
    ASSERT_NE(floatRecord, nullptr);
    std::vector<std::string> order;
    for (const TypeTree& child : floatRecord->m_Children)
        order.push_back(child.m_Type + " " + child.m_Name);
    // The curve comes first in the record, which the tests that compute byte offsets into a
    // written clip rely on.
    EXPECT_EQ(order, (std::vector<std::string>{"AnimationCurve curve", "string attribute", "string path",
                                                "int classID", "PPtr<MonoScript> script"}));
}

// A whole clip through the writer and both readers.
TEST(ClipRoundTrip, EveryRecordSurvives) {
    AnimationClip clip;
    clip.SetName("Walk");
    clip.SetSampleRate(24);
    // Different infinity modes and slopes that all differ from each other make a swapped field
    // visible in the checks.
    AnimationCurve x = Curve<float>({Key<float>(0, 1, 2, 3), Key<float>(1, 4, 5, 6)}, kInternalRepeat, kInternalPingPong);
    // The attribute decides the destination: the rotation, position and scale names go to their
    // typed lists, and the "speed" curve below goes to the float list. That is why each list is
    // expected to hold one record.
    clip.SetCurve("Hips", 4, PPtr<MonoScript>(), "m_LocalRotation.x", &x);
    clip.SetCurve("Hips", 4, PPtr<MonoScript>(), "m_LocalPosition.z", &x);
    clip.SetCurve("Hips/Leg", 4, PPtr<MonoScript>(), "m_LocalScale.y", &x);
    clip.SetCurve("", 114, PPtr<MonoScript>::FromInstanceID(1234), "speed", &x);
    AnimationEvent event;
    event.time = 0.5f;
    event.functionName = "Step";
    event.data = "left";
    event.messageOptions = 1;
    clip.AddEvent(event);

    // Shared by both readers, with the label naming the one that failed. The assertions return
    // from the lambda only, so a failure in the streamed read still lets the tolerant read be
    // tested.
    auto check = [&](AnimationClip& read, const char* how) {
        EXPECT_EQ(read.GetName(), "Walk") << how;
        EXPECT_EQ(read.GetSampleRate(), 24.0f) << how;
        ASSERT_EQ(read.GetRotationCurves().size(), 1u) << how;
        ASSERT_EQ(read.GetPositionCurves().size(), 1u) << how;
        ASSERT_EQ(read.GetScaleCurves().size(), 1u) << how;
        ASSERT_EQ(read.GetFloatCurves().size(), 1u) << how;
        EXPECT_EQ(read.GetScaleCurves()[0].path, "Hips/Leg") << how;
        EXPECT_EQ(read.GetRotationCurves()[0].curve.GetKey(1).value.x, 4.0f) << how;
        // Only x was set on the rotation curve, so w at that key must be 0 and not an identity
        // quaternion's 1.
        EXPECT_EQ(read.GetRotationCurves()[0].curve.GetKey(1).value.w, 0.0f) << how;
        EXPECT_EQ(read.GetPositionCurves()[0].curve.GetKey(0).outSlope.z, 3.0f) << how;
        EXPECT_EQ(read.GetRotationCurves()[0].curve.m_PreInfinity, kInternalRepeat) << how;
        const AnimationClip::FloatCurve& f = read.GetFloatCurves()[0];
        EXPECT_EQ(f.classID, 114) << how;
        EXPECT_EQ(f.attribute, "speed") << how;
        EXPECT_EQ(f.script.GetInstanceID(), 1234) << how;
        EXPECT_EQ(f.curve.m_PostInfinity, kInternalPingPong) << how;
        ExpectKeys(f.curve, {Key<float>(0, 1, 2, 3), Key<float>(1, 4, 5, 6)});
        ASSERT_EQ(read.GetEvents().size(), 1u) << how;
        EXPECT_EQ(read.GetEvents()[0].functionName, "Step") << how;
        EXPECT_EQ(read.GetEvents()[0].data, "left") << how;
        EXPECT_EQ(read.GetEvents()[0].messageOptions, 1) << how;
        EXPECT_EQ(read.GetEvents()[0].time, 0.5f) << how;
    };
    std::vector<unsigned char> bytes;
    WriteObjectToVector(clip, &bytes, 0);
    AnimationClip streamed;
    ASSERT_TRUE(ReadObjectFromVector(&streamed, bytes, 0));
    check(streamed, "streamed");
    // The second pass starts again from the original clip, so it does not depend on what the
    // streamed read produced.
    StoredObject stored = StoreObject(clip);
    AnimationClip tolerant;
    ASSERT_TRUE(ReadStoredTolerant(stored, tolerant));
    check(tolerant, "tolerant");
}

// ---- Legacy tracks ----

TEST_F(ClipFile, LegacyTracksLoadAndRoundTrip) {
    NewAnimationTrack track;
    track.SetName("Old");
    track.m_ClassID = 23;
    NewAnimationTrack::Channel channel;
    channel.byteOffset = 40;
    channel.attributeName = "m_Color.r";
    channel.curve = Curve<float>({Key<float>(0, 0), Key<float>(1, 1)});
    track.m_Curves.push_back(channel);
    TypeTree tree;
    GenerateTypeTree(track, &tree);
    EXPECT_EQ(tree.m_Type, "NewAnimationTrack");
    EXPECT_EQ(tree.m_Version, 1);

    // The track, then an object stored as the abstract base class, then a clip.
    SerializedFileWriter writer;
    writer.AddObject(track, 1);
    // The same data stored under class 110 instead of the track's own class. Reading it must give
    // null, which is checked further down.
    writer.AddObject(track, 2, 0, 110);
    AddClip(writer, 3, OneFloatCurve(CurveFixture<float>()), nullptr);
    std::vector<unsigned char> data;
    const std::vector<UInt8> file = writer.Build();
    data.assign(file.begin(), file.end());
    SerializedFile serialized;
    ASSERT_TRUE(serialized.InitializeWithCacher(new MemoryCacher(data), 0));
    // This pointer owns the object; the cast result below is just a view of it and must not
    // outlive it.
    std::unique_ptr<Object> read(serialized.ReadObject(1, 7002, nullptr, nullptr, nullptr));
    NewAnimationTrack* loaded = dynamic_pptr_cast<NewAnimationTrack>(read.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "Old");
    EXPECT_EQ(loaded->m_ClassID, 23);
    ASSERT_EQ(loaded->m_Curves.size(), 1u);
    EXPECT_EQ(loaded->m_Curves[0].byteOffset, 40);
    EXPECT_EQ(loaded->m_Curves[0].attributeName, "m_Color.r");
    EXPECT_EQ(loaded->m_Curves[0].curve.GetKey(1).value, 1.0f);
    EXPECT_EQ(serialized.ReadObject(2, 7004, nullptr, nullptr, nullptr), nullptr);
    // Reading the clip after the refused object shows that the refusal leaves the file usable for
    // later reads.
    std::unique_ptr<Object> clip(serialized.ReadObject(3, 7006, nullptr, nullptr, nullptr));
    EXPECT_NE(dynamic_pptr_cast<AnimationClip>(clip.get()), nullptr);

    NewAnimationTrack copy;
    std::vector<unsigned char> bytes;
    // Writes the loaded track, not the one built above, so the values have gone through a file
    // once before the streamed and the tolerant read repeat the trip.
    WriteObjectToVector(*loaded, &bytes, 0);
    ASSERT_TRUE(ReadObjectFromVector(&copy, bytes, 0));
    EXPECT_EQ(copy.m_Curves[0].attributeName, "m_Color.r");
    StoredObject stored = StoreObject(*loaded);
    NewAnimationTrack tolerant;
    ASSERT_TRUE(ReadStoredTolerant(stored, tolerant));
    EXPECT_EQ(tolerant.m_Curves.size(), 1u);
    EXPECT_EQ(tolerant.m_Curves[0].curve.GetKeyCount(), 2);
}

} // namespace
