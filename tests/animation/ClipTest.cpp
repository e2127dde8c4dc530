// The animation clip asset: setting and removing curves by attribute, the notifications and
// dirty marks, events, ranges, clipping and bundle membership.
#include "CurveTestSupport.h"
#include "animation/AnimationClip.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace curvetest;
using testsupport::LogCapture;

namespace {

// The notification carries no user data, so the callback reaches the running test through a global
// pointer to one of these.
struct Notices {
    int count = 0;
    // Calls that came with a null clip. They are included in count as well, so a destroyed clip
    // raises both.
    int nullClips = 0;
    // Not owned, and compared by address only: the clip it names may already be gone when a test
    // looks at it.
    AnimationClip* last = nullptr;
};
// Null outside a Clip test. It points into the fixture object, so it must be reset before that
// object dies.
Notices* g_Notices = nullptr;

// The clip may be null: a clip being destroyed reports itself that way, so the pointer is stored
// and tested but must not be followed here.
void CountNotice(AnimationClip* clip, AnimationClip::AnimationStateList&) {
    if (!g_Notices)
        return;
    ++g_Notices->count;
    g_Notices->last = clip;
    if (!clip)
        ++g_Notices->nullClips;
}

// New objects start dirty; the lower change mark can be cleared (the persistent manager does it
// after a load), so a later SetDirty shows there.
bool IsDirty(const Object& o) { return ((o.GetFlagWord() >> 30) & 1) != 0; }
// IsDirty reads bit 30 of the flag word. Without this call first it would be true for a fresh
// clip, and a test could not tell whether an operation had set it.
void ClearDirty(Object& o) { o.SetPersistentMarks(false); }

// Installs a counting notification for the test; the real one belongs to the animation states.
class Clip : public ::testing::Test {
protected:
    // The pointer is set before the callback is installed, and the destructor goes the other way
    // round, so a notice finds either both or no callback.
    Clip() {
        g_Notices = &m_Notices;
        AnimationClip::SetDidModifyClipCallback(&CountNotice);
    }
    ~Clip() override {
        // Clips local to a test body are destroyed before the fixture, so their last notices are
        // still counted. ClipWithoutNotification also relies on the callback being null again
        // after this.
        AnimationClip::SetDidModifyClipCallback(nullptr);
        g_Notices = nullptr;
    }
    // GoogleTest builds a new fixture for each test, so counts start at zero. Tests that make
    // several calls compare with an earlier count instead.
    Notices m_Notices;
};

const PPtr<MonoScript> kNoScript;

// Two keys one second apart, so the slope between them is simply v1 - v0 and the curve is a
// straight line: Linear(1, 2) is 1.5 at 0.5 s. The outward slopes are zero.
AnimationCurve Linear(float v0, float v1, int pre = kInternalConstant, int post = kInternalConstant) {
    return Curve<float>({Key<float>(0, v0, 0, v1 - v0), Key<float>(1, v1, v1 - v0, 0)}, pre, post);
}

TEST_F(Clip, CompoundRecordsCollectTheirComponents) {
    AnimationClip clip;
    const AnimationCurve x = Linear(1, 2), y = Linear(3, 4), z = Linear(5, 6), w = Linear(7, 8);
    clip.SetCurve("Arm", 4, kNoScript, "m_LocalPosition.x", &x);
    // Given the wrong curve on purpose. The later call through the other spelling has to replace
    // it: key 1 would otherwise keep y = 2 where 4 is expected.
    clip.SetCurve("Arm", 4, kNoScript, "m_LocalPosition.y", &x);
    clip.SetCurve("Arm", 4, kNoScript, "m_LocalPosition.z", &z);
    clip.SetCurve("Arm", 4, kNoScript, "localPosition.y", &y); // the same record
    // Four calls with two spellings of the attribute, but the same path and kind, give one record.
    ASSERT_EQ(clip.GetPositionCurves().size(), 1u);
    const AnimationCurveVec3& position = clip.GetPositionCurves()[0].curve;
    ASSERT_EQ(position.GetKeyCount(), 2);
    EXPECT_EQ(position.GetKey(1).value.x, 2.0f);
    EXPECT_EQ(position.GetKey(1).value.y, 4.0f);
    EXPECT_EQ(position.GetKey(1).value.z, 6.0f);

    // A rotation with a single component set: the record is made at once and the components not
    // yet given stay zero, so key 0 reads w = 7 and x = 0.
    clip.SetCurve("Arm", 4, kNoScript, "localRotation.w", &w);
    clip.SetCurve("Arm", 4, kNoScript, "m_LocalScale.z", &z);
    ASSERT_EQ(clip.GetRotationCurves().size(), 1u);
    EXPECT_EQ(clip.GetRotationCurves()[0].curve.GetKey(0).value.w, 7.0f);
    EXPECT_EQ(clip.GetRotationCurves()[0].curve.GetKey(0).value.x, 0.0f);
    ASSERT_EQ(clip.GetScaleCurves().size(), 1u);

    // Another class: an ordinary float record, however the attribute begins.
    clip.SetCurve("Arm", 20, kNoScript, "m_LocalPosition.x", &x);
    // The class is part of the choice of list. With class 20 the same attribute text no longer
    // reaches the position record, whose count stays at one.
    ASSERT_EQ(clip.GetFloatCurves().size(), 1u);
    EXPECT_EQ(clip.GetFloatCurves()[0].classID, 20);
    EXPECT_EQ(clip.GetPositionCurves().size(), 1u);
    // Prefixes are case-sensitive, and only a lower-case last letter names a component.
    clip.SetCurve("Arm", 4, kNoScript, "M_LocalPosition.x", &x);
    // The capital M makes the prefix unknown, so even with class 4 the curve falls through to the
    // float records.
    EXPECT_EQ(clip.GetFloatCurves().size(), 2u);
}

// The prefix picks the list and creates the record before the component letter is judged. A bad
// letter therefore logs an error but leaves an empty record behind, and the clip counts as
// changed.
TEST_F(Clip, AnUnknownComponentLeavesAKeylessRecord) {
    AnimationClip clip;
    const AnimationCurve x = Linear(1, 2);
    for (const char* attribute : {"m_LocalPosition.w", "m_LocalPosition.X"}) {
        // The first round leaves the clip dirty, so the mark is cleared again to make the second
        // round prove its own.
        ClearDirty(clip);
        LogCapture log;
        const int before = m_Notices.count;
        // Index 16 is the letter after "m_LocalPosition.", which has 16 characters. Each attribute
        // gets its own path, so the two failures make two records rather than meeting in one.
        clip.SetCurve(attribute[16] == 'w' ? "Leg" : "Foot", 4, kNoScript, attribute, &x);
        EXPECT_TRUE(log.Contains(std::string("Can't assign curve because ") + attribute +
                                 " is not a valid Transform property."))
            << log.All();
        EXPECT_TRUE(log.Contains("AnimationClip")) << log.All();
        EXPECT_EQ(m_Notices.count, before + 1); // an assignment error notifies
        EXPECT_TRUE(IsDirty(clip));
    }
    ASSERT_EQ(clip.GetPositionCurves().size(), 2u);
    EXPECT_EQ(clip.GetPositionCurves()[0].path, "Leg");
    EXPECT_EQ(clip.GetPositionCurves()[0].curve.GetKeyCount(), 0);
}

// A null curve asks for removal. Transform curves are stored whole, so naming one component is
// refused with a message, while the bare attribute in either spelling removes the record.
TEST_F(Clip, Removal) {
    struct Case {
        const char* attribute;
        int classID;
        const char* message; // null: no message
        // Also says whether a notice is expected: a refused removal changes nothing and stays
        // silent towards the states.
        bool removes;
    };
    const Case cases[] = {
        {"m_LocalScale.x", 4,
         "Can't remove individual scale animation curve m_LocalScale.x you must remove the entire animation curve "
         "with m_LocalScale.",
         false},
        {"m_LocalRotation.x", 4,
         "Can't remove individual animation rotation curve m_LocalRotation.x you must remove the entire animation "
         "curve with m_LocalRotation.",
         false},
        {"localPosition.z", 4,
         "Can't remove individual position animation curve localPosition.z you must remove the entire animation "
         "curve with m_LocalPosition.",
         false},
        {"m_LocalScale", 4, nullptr, true},
        {"localScale", 4, nullptr, true},
        {"m_LocalRotation", 4, nullptr, true},
        {"m_Intensity", 108, nullptr, true},
    };
    const AnimationCurve x = Linear(1, 2);
    for (const Case& c : cases) {
        // A new clip for each case, since a successful removal would change the count the next
        // case starts from.
        AnimationClip clip;
        clip.SetCurve("A", 4, kNoScript, "m_LocalScale.x", &x);
        clip.SetCurve("A", 4, kNoScript, "m_LocalRotation.x", &x);
        clip.SetCurve("A", 4, kNoScript, "m_LocalPosition.z", &x);
        clip.SetCurve("A", 108, kNoScript, "m_Intensity", &x);
        // The four calls above make one record in each of the four lists.
        const size_t total = 4;
        auto count = [&] {
            return clip.GetScaleCurves().size() + clip.GetRotationCurves().size() + clip.GetPositionCurves().size() +
                   clip.GetFloatCurves().size();
        };
        LogCapture log;
        // The four calls that filled the clip have already notified, so the removal is measured
        // from here.
        const int before = m_Notices.count;
        clip.SetCurve("A", c.classID, kNoScript, c.attribute, nullptr);
        EXPECT_EQ(count(), c.removes ? total - 1 : total) << c.attribute;
        EXPECT_EQ(m_Notices.count, before + (c.removes ? 1 : 0)) << c.attribute;
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << log.All();
        } else {
            // A removal that works must log nothing at all, not merely lack the error text.
            EXPECT_EQ(log.All(), "") << c.attribute;
        }
        // Removing again, or from another path, finds nothing: no notice.
        clip.SetCurve("A", c.classID, kNoScript, c.attribute, nullptr);
        clip.SetCurve("B", c.classID, kNoScript, c.attribute, nullptr);
        EXPECT_EQ(count(), c.removes ? total - 1 : total) << c.attribute;
        EXPECT_EQ(m_Notices.count, before + (c.removes ? 1 : 0)) << c.attribute;
    }
}

// Path, class and attribute are equal in the first two calls and only the script differs, which is
// enough to keep two records apart.
TEST_F(Clip, FloatRecordsAreKeyedByScriptToo) {
    AnimationClip clip;
    const AnimationCurve a = Linear(1, 2, kInternalRepeat, kInternalPingPong), b = Linear(5, 6);
    clip.SetCurve("", 114, PPtr<MonoScript>::FromInstanceID(10), "speed", &a);
    clip.SetCurve("", 114, PPtr<MonoScript>::FromInstanceID(12), "speed", &a);
    ASSERT_EQ(clip.GetFloatCurves().size(), 2u);
    // Setting it again replaces the curve, its infinities included.
    clip.SetCurve("", 114, PPtr<MonoScript>::FromInstanceID(10), "speed", &b);
    ASSERT_EQ(clip.GetFloatCurves().size(), 2u);
    // The replacement happens in place: record 0 now starts at 5 with b's constant mode, while
    // record 1 still has the repeat mode it got from a.
    EXPECT_EQ(clip.GetFloatCurves()[0].curve.GetKey(0).value, 5.0f);
    EXPECT_EQ(clip.GetFloatCurves()[0].curve.m_PreInfinity, kInternalConstant);
    EXPECT_EQ(clip.GetFloatCurves()[1].curve.m_PreInfinity, kInternalRepeat);

    // A compound record takes the first curve's infinities and keeps them.
    clip.SetCurve("Arm", 4, kNoScript, "m_LocalPosition.x", &a);
    clip.SetCurve("Arm", 4, kNoScript, "m_LocalPosition.y", &b);
    // Taken after both position calls, because adding records to the list could move the element a
    // reference names.
    const AnimationCurveVec3& position = clip.GetPositionCurves()[0].curve;
    // x came from a with repeat and ping-pong, y from b with constant at both ends. The second
    // call filled in y without touching the modes.
    EXPECT_EQ(position.m_PreInfinity, kInternalRepeat);
    EXPECT_EQ(position.m_PostInfinity, kInternalPingPong);
    // A stored mode outside 0 to 2 becomes constant on the way through the wrap modes.
    AnimationCurve odd = Linear(0, 1, 7, 7);
    // Mode 7 is turned into wrap mode 8, which converts back to 2, the constant mode.
    // InfinityConversions in the curve tests pins both tables.
    clip.SetCurve("Leg", 4, kNoScript, "m_LocalScale.x", &odd);
    EXPECT_EQ(clip.GetScaleCurves()[0].curve.m_PreInfinity, kInternalConstant);
}

// Which operations notify the states and which mark the clip dirty.
TEST_F(Clip, NotificationsAndDirtyMarks) {
    const AnimationCurve x = Linear(1, 2);
    struct Case {
        const char* name;
        // Takes the clip by reference so each row can run on a new one. Rows that need the curve
        // capture x, which outlives the table.
        std::function<void(AnimationClip&)> op;
        bool notifies, dirties;
    };
    // Notifying and dirtying are independent: loading and adding an event notify without marking
    // the clip, while a failed assignment does both because it leaves a record. Operations that
    // find nothing or are refused do neither.
    const Case cases[] = {
        {"awake", [](AnimationClip& c) { c.AwakeFromLoad(true); }, true, false},
        {"clear", [](AnimationClip& c) { c.ClearCurves(); }, true, true},
        {"continuity", [](AnimationClip& c) { c.EnsureQuaternionContinuity(); }, true, true},
        {"event", [](AnimationClip& c) { c.AddEvent(AnimationEvent()); }, true, false},
        {"set", [&](AnimationClip& c) { c.SetCurve("", 4, kNoScript, "m_LocalScale.y", &x); }, true, true},
        {"set float", [&](AnimationClip& c) { c.SetCurve("", 23, kNoScript, "a", &x); }, true, true},
        {"assignment error", [&](AnimationClip& c) { c.SetCurve("", 4, kNoScript, "m_LocalScale.q", &x); }, true,
         true},
        {"removal error", [](AnimationClip& c) { c.SetCurve("", 4, kNoScript, "m_LocalScale.y", nullptr); }, false,
         false},
        {"nothing to remove", [](AnimationClip& c) { c.SetCurve("", 4, kNoScript, "m_LocalScale", nullptr); },
         false, false},
        {"nothing to remove, float", [](AnimationClip& c) { c.SetCurve("", 9, kNoScript, "a", nullptr); }, false,
         false},
        {"clip animation", [](AnimationClip& c) { ClipAnimation(c, 0, 10, true); }, false, false},
    };
    for (const Case& c : cases) {
        // Holds back the errors that the two failing rows log on purpose.
        LogCapture quiet;
        AnimationClip clip;
        ClearDirty(clip);
        ASSERT_FALSE(IsDirty(clip));
        // The clip of the previous round sent a notice when it was destroyed, so the tally is
        // emptied right before the operation under test.
        m_Notices = Notices();
        c.op(clip);
        EXPECT_EQ(m_Notices.count, c.notifies ? 1 : 0) << c.name;
        if (c.notifies) {
            EXPECT_EQ(m_Notices.last, &clip) << c.name;
        }
        EXPECT_EQ(IsDirty(clip), c.dirties) << c.name;
    }
    m_Notices = Notices();
    { AnimationClip gone; }
    // The clip in the inner scope did nothing but live and die, so this single notice is its
    // destruction, sent with a null pointer.
    EXPECT_EQ(m_Notices.count, 1);
    EXPECT_EQ(m_Notices.nullClips, 1);
}

// A plain TEST under its own suite name, so the fixture does not install its callback. The
// operations must work with no one listening.
TEST(ClipWithoutNotification, NothingIsCalled) {
    ASSERT_EQ(AnimationClip::GetDidModifyClipCallback(), nullptr);
    AnimationClip clip;
    const AnimationCurve x = Linear(1, 2);
    clip.SetCurve("", 4, kNoScript, "m_LocalScale.y", &x);
    clip.AddEvent(AnimationEvent());
    clip.AwakeFromLoad(true);
    EXPECT_EQ(clip.GetScaleCurves().size(), 1u);
}

// A new event is inserted in front of those with an equal time. Adding 1.0, 0.5 and 0.5 in that
// order thus ends with the last one added first.
TEST_F(Clip, EventsGoBeforeThoseOfTheSameTime) {
    AnimationClip clip;
    const char* names[] = {"late", "first half", "second half"};
    const float times[] = {1.0f, 0.5f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        AnimationEvent e;
        e.time = times[i];
        e.functionName = names[i];
        clip.AddEvent(e);
    }
    ASSERT_EQ(clip.GetEvents().size(), 3u);
    EXPECT_EQ(clip.GetEvents()[0].functionName, "second half");
    EXPECT_EQ(clip.GetEvents()[1].functionName, "first half");
    EXPECT_EQ(clip.GetEvents()[2].functionName, "late");
}

TEST_F(Clip, Ranges) {
    AnimationClip clip;
    // The empty range is inverted, from plus to minus infinity, so taking minimum and maximum with
    // a real range gives that range unchanged.
    EXPECT_EQ(clip.GetRange(), std::make_pair(kInf, -kInf));
    EXPECT_EQ(clip.GetPlayableRange(), std::make_pair(kInf, -kInf));
    const AnimationCurve a = Curve<float>({Key<float>(0, 0), Key<float>(2, 1)});
    const AnimationCurve b = Curve<float>({Key<float>(0.5f, 0), Key<float>(1, 1)}, kInternalRepeat, kInternalConstant);
    clip.SetCurve("", 4, kNoScript, "m_LocalPosition.x", &a);
    clip.SetCurve("", 23, kNoScript, "f", &b);
    AnimationEvent e;
    e.time = 3;
    clip.AddEvent(e);
    // Start 0 comes from the position curve, and end 3 from the event, which lies beyond the last
    // keys at 2 and 1.
    EXPECT_EQ(clip.GetRange(), std::make_pair(0.0f, 3.0f));
    // The float curve repeats before its first key, which opens the start to minus infinity. The
    // event still fixes the end.
    EXPECT_EQ(clip.GetPlayableRange(), std::make_pair(-kInf, 3.0f));
    AnimationClip eventsOnly;
    e.time = -1;
    eventsOnly.AddEvent(e);
    // One event alone gives a range of zero length, not the empty one.
    EXPECT_EQ(eventsOnly.GetRange(), std::make_pair(-1.0f, -1.0f));
}

TEST_F(Clip, ClipAnimationCutsEveryCurve) {
    auto make = [](AnimationClip& clip) {
        // Turns the frame arguments into seconds: frames 10 and 30 mean 1 s and 3 s.
        clip.SetSampleRate(10);
        const AnimationCurve a = Curve<float>({Key<float>(0, 0, 1, 1), Key<float>(2, 2, 1, 1), Key<float>(4, 0)},
                                              kInternalRepeat, kInternalPingPong);
        clip.SetCurve("", 4, kNoScript, "m_LocalRotation.w", &a);
        clip.SetCurve("", 4, kNoScript, "m_LocalPosition.x", &a);
        clip.SetCurve("", 4, kNoScript, "m_LocalScale.y", &a);
        clip.SetCurve("", 23, kNoScript, "f", &a);
        AnimationEvent e;
        // Outside the window of 1 to 3 s, to show further down that events are neither dropped nor
        // moved.
        e.time = 3.5f;
        clip.AddEvent(e);
    };
    AnimationClip forward, backward;
    make(forward);
    make(backward);
    ClipAnimation(forward, 10, 30, false);
    // Swapped limits must give the same cut as ordered ones.
    ClipAnimation(backward, 30, 10, false);
    const AnimationCurve& f = forward.GetFloatCurves()[0].curve;
    const AnimationCurve& b = backward.GetFloatCurves()[0].curve;
    // A key is made at each cut, 1 s and 3 s, and the old one at 2 s stays. The result is moved to
    // start at zero, so its last key is at 2 s.
    ASSERT_EQ(f.GetKeyCount(), 3);
    ASSERT_EQ(b.GetKeyCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.GetKey(i).time, b.GetKey(i).time);
        EXPECT_EQ(f.GetKey(i).value, b.GetKey(i).value);
    }
    EXPECT_FLOAT_EQ(f.GetKey(2).time, 2.0f);
    EXPECT_EQ(f.GetKey(1).value, 2.0f); // the key at 2 s is kept
    EXPECT_EQ(forward.GetRotationCurves()[0].curve.GetKeyCount(), 3);
    EXPECT_EQ(forward.GetPositionCurves()[0].curve.GetKeyCount(), 3);
    EXPECT_EQ(forward.GetScaleCurves()[0].curve.GetKeyCount(), 3);
    for (const AnimationCurve* c : {&f, &b}) {
        // The source curve repeated before and ping-ponged after its keys; cutting resets both
        // ends to constant.
        EXPECT_EQ(c->m_PreInfinity, kInternalConstant);
        EXPECT_EQ(c->m_PostInfinity, kInternalConstant);
    }
    EXPECT_EQ(forward.GetRotationCurves()[0].curve.m_PostInfinity, kInternalConstant);
    ASSERT_EQ(forward.GetEvents().size(), 1u);
    EXPECT_EQ(forward.GetEvents()[0].time, 3.5f);

    // A loop frame one frame after the last: frames 10 to 30 at 10 per second give 2.1 s.
    AnimationClip looped;
    make(looped);
    ClipAnimation(looped, 10, 30, true);
    const AnimationCurve& l = looped.GetFloatCurves()[0].curve;
    // The three keys of the plain cut plus the loop key, which repeats the first value so that the
    // end meets the start.
    ASSERT_EQ(l.GetKeyCount(), 4);
    EXPECT_FLOAT_EQ(l.GetKey(3).time, 2.1f);
    EXPECT_EQ(l.GetKey(3).value, l.GetKey(0).value);

    // The whole-clip markers with a loop frame: the frame count passes the int range.
    AnimationClip whole;
    make(whole);
    // No key is cut or moved here, so the last original key stays at 4 s. The loop key lands at
    // INT_MAX - INT_MIN + 1 = 4294967296 frames, which needs arithmetic wider than int.
    ClipAnimation(whole, INT_MIN, INT_MAX, true);
    const AnimationCurve& w = whole.GetFloatCurves()[0].curve;
    ASSERT_EQ(w.GetKeyCount(), 4);
    EXPECT_EQ(w.GetKey(2).time, 4.0f);
    EXPECT_FLOAT_EQ(w.GetKey(3).time, 4294967296.0f / 10.0f);
}

TEST_F(Clip, BelongsToBundle) {
    AnimationClip inlineClip;
    const AnimationCurve a = Linear(0, 1);
    inlineClip.SetCurve("", 4, kNoScript, "m_LocalPosition.x", &a);
    inlineClip.SetCurve("", 23, kNoScript, "f", &a);
    AnimationClip eventsOnly;
    eventsOnly.AddEvent(AnimationEvent());
    // Zero is among the ids: curves that were given no bundle must not match it, nor must a clip
    // that has no curves to ask.
    for (UInt32 id : {0u, 0x00021003u, 0xFFFFFFFEu}) {
        EXPECT_FALSE(inlineClip.BelongsToBundle(id)) << id;
        EXPECT_FALSE(eventsOnly.BelongsToBundle(id)) << id;
    }
    // One curve with the id is enough for the whole clip; the float curve is left as it was.
    inlineClip.GetPositionCurves()[0].curve.m_BundleID = 0x00021003u;
    EXPECT_TRUE(inlineClip.BelongsToBundle(0x00021003u));
    EXPECT_FALSE(inlineClip.BelongsToBundle(0x00031003u));
}

} // namespace
