/*
 * Edits, measures, cuts and stores the curve lists and events of a clip. SetCurve sends rotation,
 * position and scale of a transform to compound lists, where one record per path carries all
 * components, and everything else to the float list, where each value has its own record. Changes
 * made through SetCurve, ClearCurves and AddEvent reach the linked states through one process-wide
 * callback, which also runs after loading and, with a null clip, on destruction. The range queries
 * start from an inverted infinite range and widen it curve by curve; they rely on the events
 * staying sorted by time.
 */
#include "animation/AnimationClip.h"

#include "animation/AnimationCurveUtility.h"
#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {
// One slot for the whole process: setting a callback replaces the one before it. It is null until
// something is installed, so both places that call it test it first.
AnimationClip::DidModifyClipCallback* gDidModifyClipCallback = nullptr;

// SetCurve compares the class with this before it looks at the attribute, so a value of another
// class that happens to be called m_LocalScale still goes to the float list.
const int kTransformClassID = 4;

// The compound kinds of SetCurve: the two whole-property names and the removal message.
struct CompoundKind {
    // Either spelling, compared whole, removes the record. With a component suffix such as ".x"
    // the same names only serve SetCurve as prefixes that pick the list.
    const char* names[2];
    int components; // 'x', 'y', 'z' and, for rotations, 'w'
    // Must contain a quotation mark: it is the place where RemovalMessage puts the attribute, and
    // the mark itself is dropped.
    const char* removalError;
};
const CompoundKind kRotation = {{"m_LocalRotation", "localRotation"},
                                4,
                                "Can't remove individual animation rotation curve "
                                "\" you must remove the entire animation curve with m_LocalRotation."};
const CompoundKind kPosition = {{"m_LocalPosition", "localPosition"},
                                3,
                                "Can't remove individual position animation curve "
                                "\" you must remove the entire animation curve with m_LocalPosition."};
const CompoundKind kScale = {{"m_LocalScale", "localScale"},
                             3,
                             "Can't remove individual scale animation curve "
                             "\" you must remove the entire animation curve with m_LocalScale."};

void LogClipError(const std::string& message) {
    DebugStringToFile(message.c_str(), 0, "AnimationClip", 0, kLogError);
}

// The message pieces are joined without separator: the text, the attribute, the rest.
std::string RemovalMessage(const CompoundKind& kind, const std::string& attribute) {
    const std::string text = kind.removalError;
    // For m_LocalRotation.x the mark gives way to the name: "...animation rotation curve
    // m_LocalRotation.x you must remove...". Without a mark, split + 1 would wrap to 0 and the
    // whole text would appear twice.
    const size_t split = text.find('"');
    return text.substr(0, split) + attribute + text.substr(split + 1);
}

// 'x' 0, 'y' 1, 'z' 2, 'w' 3 (lower case only); -1 for anything else.
int ComponentOf(const std::string& attribute, int components) {
    // back() on an empty string is undefined, so this test has to come first.
    if (attribute.empty())
        return -1;
    // The position in this table is the component index given to CombineCurve. With 'w' last, a
    // limit of 3 is enough to refuse "m_LocalPosition.w", while rotations accept it at index 3.
    static const char kNames[4] = {'x', 'y', 'z', 'w'};
    for (int c = 0; c < components; ++c)
        if (attribute.back() == kNames[c])
            return c;
    return -1;
}

// Returns whether the clip counts as changed, which decides if SetCurve notifies. The record is
// looked up by path alone and added only when the path is new, so this function never creates a
// second record for one path.
template <class Record>
bool SetCompoundCurve(std::vector<Record>& records, const CompoundKind& kind, const std::string& path,
                      const std::string& attribute, const AnimationCurve* curve) {
    typename std::vector<Record>::iterator found =
        std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.path == path; });
    if (!curve) {
        // The components live together in one curve, so only the whole property can go. A null
        // curve for "m_LocalPosition.x" is logged and leaves the list as it was.
        if (attribute == kind.names[0] || attribute == kind.names[1]) {
            if (found == records.end())
                return false;
            records.erase(found);
            return true;
        }
        LogClipError(RemovalMessage(kind, attribute));
        return false;
    }
    if (found == records.end()) {
        // push_back may move the vector's storage, which invalidates the old iterator; it is taken
        // again from the end afterwards.
        records.push_back(Record());
        found = records.end() - 1;
        found->path = path;
        // The wrap modes come from the component that creates the record. This function does not
        // copy them again when later components join it.
        found->curve.SetPreInfinity(curve->GetPreInfinity());
        found->curve.SetPostInfinity(curve->GetPostInfinity());
    }
    const int component = ComponentOf(attribute, kind.components);
    if (component >= 0)
        CombineCurve(*curve, component, found->curve);
    else
        LogClipError("Can't assign curve because " + attribute + " is not a valid Transform property.");
    return true;
}

// An empty curve reports (infinity, -infinity), which changes neither bound here. Starting from
// that same pair, curves over 0.5 to 2 and 1 to 3 unite to 0.5 to 3.
template <class Records> void Unite(std::pair<float, float>& range, const Records& records, bool playable) {
    for (const auto& record : records) {
        const std::pair<float, float> r = playable ? record.curve.GetPlayableRange() : record.curve.GetRange();
        range.first = std::min(range.first, r.first);
        range.second = std::max(range.second, r.second);
    }
}

// Curves that own their keys carry the id 0xFFFFFFFF, so a search for that value would match them;
// callers should pass the id of a real bundle.
template <class Records> bool AnyInBundle(const Records& records, UInt32 bundleID) {
    for (const auto& record : records)
        if (record.curve.m_BundleID == bundleID)
            return true;
    return false;
}

template <class Records>
void ClipRecords(Records& records, int firstFrame, int lastFrame, float rate, bool addLoopFrame) {
    // The loop key lies one frame after the last: counted in 64 bits, so the whole-clip markers
    // (the int limits) cannot overflow.
    const float loopFrame = static_cast<float>(static_cast<long long>(lastFrame) - firstFrame + 1);
    for (auto& record : records) {
        ClipAnimationCurve(record.curve, firstFrame, lastFrame, rate);
        // Mode 1 is neither repeat (2) nor ping-pong (4), so both ends become constant.
        record.curve.SetPostInfinity(1);
        record.curve.SetPreInfinity(1);
        if (addLoopFrame) {
            // For frames 10 to 20 the loop frame is 11. The key has to exist before the quaternion
            // pass, which is compiled in for rotation records only.
            AddLoopingFrame(record.curve, loopFrame, rate);
            if constexpr (std::is_same_v<decltype(record.curve), AnimationCurveQuat>)
                EnsureQuaternionContinuityLoopFrame(record.curve);
        }
    }
}
} // namespace

IMPLEMENT_CLASS(AnimationClip)

AnimationClip::AnimationClip() : m_SampleRate(60.0f) {}

// Members are destroyed after this body has run, so the callback still receives a usable list. The
// null clip is how it tells destruction from a change.
AnimationClip::~AnimationClip() {
    // The states drop their reference to the clip before its list goes.
    if (gDidModifyClipCallback)
        gDidModifyClipCallback(nullptr, m_AnimationStates);
}

// Null is accepted and turns the notification off.
void AnimationClip::SetDidModifyClipCallback(DidModifyClipCallback* callback) { gDidModifyClipCallback = callback; }
AnimationClip::DidModifyClipCallback* AnimationClip::GetDidModifyClipCallback() { return gDidModifyClipCallback; }

// Until the animation classes install the notification nobody listens.
void AnimationClip::NotifyDidModify() {
    if (gDidModifyClipCallback)
        gDidModifyClipCallback(this, m_AnimationStates);
}

// Loading fills the curve lists directly, without SetCurve, so states already linked to the clip
// learn of the new content here.
void AnimationClip::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    NotifyDidModify();
}

void AnimationClip::SetCurve(const std::string& path, int classID, PPtr<MonoScript> script,
                             const std::string& attribute, const AnimationCurve* curve) {
    // Giving a curve always sets this to true. It stays false only for a removal that found no
    // record or was refused.
    bool changed;
    // A prefix test is enough, because the suffix names the component and is checked later. The
    // script plays no part in the three compound lists.
    if (classID == kTransformClassID && (BeginsWith(attribute, "m_LocalRotation") || BeginsWith(attribute, "localRotation")))
        changed = SetCompoundCurve(m_RotationCurves, kRotation, path, attribute, curve);
    else if (classID == kTransformClassID &&
             (BeginsWith(attribute, "m_LocalPosition") || BeginsWith(attribute, "localPosition")))
        changed = SetCompoundCurve(m_PositionCurves, kPosition, path, attribute, curve);
    else if (classID == kTransformClassID && (BeginsWith(attribute, "m_LocalScale") || BeginsWith(attribute, "localScale")))
        changed = SetCompoundCurve(m_ScaleCurves, kScale, path, attribute, curve);
    else {
        // Four fields together identify a float curve. Two scripts on the same path with an
        // equally named property therefore keep separate records.
        FloatCurves::iterator found = std::find_if(m_FloatCurves.begin(), m_FloatCurves.end(), [&](const FloatCurve& r) {
            return r.classID == classID && r.path == path && r.attribute == attribute && r.script == script;
        });
        if (!curve) {
            changed = found != m_FloatCurves.end();
            if (changed)
                m_FloatCurves.erase(found);
        } else {
            if (found != m_FloatCurves.end()) {
                // The whole curve is replaced, unlike in the compound lists, where one component
                // is merged into the existing curve.
                found->curve = *curve;
            } else {
                m_FloatCurves.push_back(FloatCurve());
                FloatCurve& record = m_FloatCurves.back();
                record.path = path;
                record.attribute = attribute;
                record.classID = classID;
                record.script = script;
                record.curve = *curve;
            }
            changed = true;
        }
    }
    // Nothing was altered, so the states are not disturbed and the clip is not marked dirty.
    if (!changed)
        return;
    NotifyDidModify();
    SetDirty();
}

// Only the curves go; events and sample rate stay. The notification is sent even when the lists
// were already empty.
void AnimationClip::ClearCurves() {
    m_RotationCurves.clear();
    m_PositionCurves.clear();
    m_ScaleCurves.clear();
    m_FloatCurves.clear();
    NotifyDidModify();
    SetDirty();
}

bool AnimationClip::OwnKeysBorrowedFrom(const void* begin, size_t size) {
    // In the lines below the call stands left of the ||, so it runs for every curve. With owned
    // first, the first success would short-circuit the rest and leave them pointing into the
    // bundle's memory. The call belongs before that memory is released.
    bool owned = false;
    for (QuaternionCurve& c : m_RotationCurves)
        owned = c.curve.OwnKeysBorrowedFrom(begin, size) || owned;
    for (Vector3Curve& c : m_PositionCurves)
        owned = c.curve.OwnKeysBorrowedFrom(begin, size) || owned;
    for (Vector3Curve& c : m_ScaleCurves)
        owned = c.curve.OwnKeysBorrowedFrom(begin, size) || owned;
    for (FloatCurve& c : m_FloatCurves)
        owned = c.curve.OwnKeysBorrowedFrom(begin, size) || owned;
    return owned;
}

void AnimationClip::AddEvent(const AnimationEvent& event) {
    // Inserting at the lower bound keeps the list sorted: with events at 1, 2, 2 and 3, a new one
    // at 2 lands at index 1. Code that edits the list through GetEvents must keep this order too.
    m_Events.insert(std::lower_bound(m_Events.begin(), m_Events.end(), event), event);
    NotifyDidModify();
}

void AnimationClip::EnsureQuaternionContinuity() {
    // The leading :: reaches the free function for one curve, which the member of the same name
    // would otherwise hide.
    for (QuaternionCurve& record : m_RotationCurves)
        ::EnsureQuaternionContinuity(record.curve);
    NotifyDidModify();
    SetDirty();
}

// The union over every curve's range (or playable range) and the events.
std::pair<float, float> AnimationClip::UniteRanges(bool playable) const {
    const float infinity = std::numeric_limits<float>::infinity();
    // A clip without keys and events returns this inverted pair, first above second, so callers
    // must test for it before computing a length.
    std::pair<float, float> range(infinity, -infinity);
    Unite(range, m_RotationCurves, playable);
    Unite(range, m_PositionCurves, playable);
    Unite(range, m_ScaleCurves, playable);
    Unite(range, m_FloatCurves, playable);
    // The list is sorted, so its ends are the earliest and latest times. On an empty list front
    // and back would be undefined.
    if (!m_Events.empty()) {
        range.first = std::min(range.first, m_Events.front().time);
        range.second = std::max(range.second, m_Events.back().time);
    }
    return range;
}

std::pair<float, float> AnimationClip::GetRange() const { return UniteRanges(false); }
// A single repeating or ping-pong curve makes the corresponding end infinite for the whole clip.
std::pair<float, float> AnimationClip::GetPlayableRange() const { return UniteRanges(true); }

bool AnimationClip::BelongsToBundle(UInt32 bundleID) const {
    return AnyInBundle(m_RotationCurves, bundleID) || AnyInBundle(m_PositionCurves, bundleID) ||
           AnyInBundle(m_ScaleCurves, bundleID) || AnyInBundle(m_FloatCurves, bundleID);
}

void ClipAnimation(AnimationClip& clip, int firstFrame, int lastFrame, bool addLoopFrame) {
    // Frames 30 and 10 are treated as 10 to 30, since the loop frame is computed from last minus
    // first. Events and sample rate are left untouched.
    if (firstFrame > lastFrame)
        std::swap(firstFrame, lastFrame);
    const float rate = clip.GetSampleRate();
    ClipRecords(clip.GetRotationCurves(), firstFrame, lastFrame, rate, addLoopFrame);
    ClipRecords(clip.GetPositionCurves(), firstFrame, lastFrame, rate, addLoopFrame);
    ClipRecords(clip.GetScaleCurves(), firstFrame, lastFrame, rate, addLoopFrame);
    ClipRecords(clip.GetFloatCurves(), firstFrame, lastFrame, rate, addLoopFrame);
}

// ---- Stored form ----

template <class TransferFunction> void AnimationEvent::Transfer(TransferFunction& transfer) {
    // stateSender is left out: it is a pointer that has meaning only while the event fires.
    transfer.Transfer(time, "time");
    transfer.Transfer(functionName, "functionName");
    transfer.Transfer(data, "data");
    transfer.Transfer(messageOptions, "messageOptions");
}
// The Transfer bodies are visible only in this source file, so every stored type needs such an
// instantiation here.
KELVO_INSTANTIATE_TRANSFER(AnimationEvent)

template <class TransferFunction> void AnimationClip::QuaternionCurve::Transfer(TransferFunction& transfer) {
    transfer.Transfer(curve, "curve");
    transfer.Transfer(path, "path");
}
KELVO_INSTANTIATE_TRANSFER(AnimationClip::QuaternionCurve)

template <class TransferFunction> void AnimationClip::Vector3Curve::Transfer(TransferFunction& transfer) {
    transfer.Transfer(curve, "curve");
    transfer.Transfer(path, "path");
}
KELVO_INSTANTIATE_TRANSFER(AnimationClip::Vector3Curve)

// Stored in this order, not in the order of the members.
template <class TransferFunction> void AnimationClip::FloatCurve::Transfer(TransferFunction& transfer) {
    transfer.Transfer(curve, "curve");
    transfer.Transfer(attribute, "attribute");
    transfer.Transfer(path, "path");
    transfer.Transfer(classID, "classID");
    transfer.Transfer(script, "script");
}
KELVO_INSTANTIATE_TRANSFER(AnimationClip::FloatCurve)

template <class TransferFunction> void AnimationClip::Transfer(TransferFunction& transfer) {
    // The linked states are not stored, being run-time pointers. The sequence below is part of the
    // stored form, with the sample rate between the curves and the events.
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_RotationCurves, "m_RotationCurves", kRecordedFlag1);
    transfer.Transfer(m_PositionCurves, "m_PositionCurves", kRecordedFlag1);
    transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", kRecordedFlag1);
    transfer.Transfer(m_FloatCurves, "m_FloatCurves", kRecordedFlag1);
    transfer.Transfer(m_SampleRate, "m_SampleRate");
    transfer.Transfer(m_Events, "m_Events", kRecordedFlag1);
}
IMPLEMENT_OBJECT_SERIALIZE(AnimationClip)
