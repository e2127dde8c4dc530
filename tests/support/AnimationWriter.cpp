/*
 * Builds a clip's stored bytes by appending to one growing vector, so the order of the Put calls
 * is the layout itself. WriteClip walks the fixture's lists and sends each curve through PutCurve,
 * which ends in PutKeys and PutValue. Curves marked for the bundle are added to the BundleWriter
 * along the way, and the reference it returns goes into the clip's bytes. AddClip pairs those
 * bytes with a tree generated from the engine's class, so the handwritten field order has to agree
 * with that tree.
 */
#include "support/AnimationWriter.h"

#include "animation/AnimationClip.h"
#include "core/ObjectSerialize.h"
#include "serialize/TransferFlags.h"
#include "support/BundleWriter.h"
#include "support/SerializedFileWriter.h"

#include <bit>
#include <memory>

namespace testsupport {

namespace {
template <class T> void PutValue(std::vector<UInt8>& out, const T& value) {
    const float* components = CurveComponents(value);
    for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c)
        PutFloat(out, components[c]);
}

// An empty list still writes its count of zero, which keeps the fields after it in place.
template <class T> void PutKeys(std::vector<UInt8>& out, const std::vector<KeyframeTpl<T>>& keys) {
    Put32(out, static_cast<UInt32>(keys.size()));
    for (const KeyframeTpl<T>& key : keys) {
        PutFloat(out, key.time);
        PutValue(out, key.value);
        PutValue(out, key.inSlope);
        PutValue(out, key.outSlope);
    }
}

template <class T> void PutPathCurves(std::vector<UInt8>& out, const std::vector<PathCurveFixture<T>>& records,
                                      BundleWriter* bundle) {
    Put32(out, static_cast<UInt32>(records.size()));
    for (const PathCurveFixture<T>& record : records) {
        PutCurve(out, record.curve, bundle);
        PutAlignedString(out, record.path);
    }
}
} // namespace

void PutFloat(std::vector<UInt8>& out, float value) { Put32(out, std::bit_cast<UInt32>(value)); }

void PutAlignedString(std::vector<UInt8>& out, const std::string& s) {
    Put32(out, static_cast<UInt32>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    // The padding is measured on the whole vector, not on the string. A 5-byte string at an
    // aligned offset takes 4 + 5 bytes and then 3 zeros, 12 in all.
    while (out.size() % 4)
        out.push_back(0);
}

template <class T> void PutCurve(std::vector<UInt8>& out, const CurveFixture<T>& curve, BundleWriter* bundle) {
    bundle::ResourceId reference;
    reference.data = 0xFFFFFFFFu;
    reference.bundleId = curve.inlineBundleId;
    UInt32 count = 0;
    const std::vector<KeyframeTpl<T>>* inlineKeys = &curve.keys;
    // A raw reference wins over inBundle, and the curve's keys are then not written at all. With
    // inBundle set but no bundle given, neither branch runs and the keys stay inline.
    if (curve.rawReference) {
        reference = curve.reference;
        count = curve.bundleCount;
        inlineKeys = &curve.inlineKeys;
    } else if (curve.inBundle && bundle) {
        // The word size of 4 makes the bundle swap each 32-bit word of a key by itself; the
        // default would reverse the whole structure and so reorder its fields.
        reference = bundle->Add(curve.keys, 4);
        count = static_cast<UInt32>(curve.keys.size());
        inlineKeys = &curve.inlineKeys;
    }
    Put32(out, reference.data);
    Put32(out, reference.bundleId);
    Put32(out, count);
    PutKeys(out, *inlineKeys);
    Put32(out, static_cast<UInt32>(curve.preInfinity));
    Put32(out, static_cast<UInt32>(curve.postInfinity));
}
// The template's body is visible only here, so other sources can link against just these value
// types; a new one needs its own line.
template void PutCurve<float>(std::vector<UInt8>&, const CurveFixture<float>&, BundleWriter*);
template void PutCurve<Vector3f>(std::vector<UInt8>&, const CurveFixture<Vector3f>&, BundleWriter*);
template void PutCurve<Quaternionf>(std::vector<UInt8>&, const CurveFixture<Quaternionf>&, BundleWriter*);

std::vector<UInt8> WriteClip(const ClipFixture& clip, BundleWriter* bundle) {
    std::vector<UInt8> out;
    PutAlignedString(out, clip.name);
    PutPathCurves(out, clip.rotations, bundle);
    PutPathCurves(out, clip.positions, bundle);
    PutPathCurves(out, clip.scales, bundle);
    // Float curves don't fit PutPathCurves: the attribute stands between curve and path, and the
    // class and script IDs follow.
    Put32(out, static_cast<UInt32>(clip.floats.size()));
    for (const FloatCurveFixture& record : clip.floats) {
        PutCurve(out, record.curve, bundle);
        PutAlignedString(out, record.attribute);
        PutAlignedString(out, record.path);
        Put32(out, static_cast<UInt32>(record.classID));
        Put32(out, static_cast<UInt32>(record.scriptFileID));
        Put32(out, static_cast<UInt32>(record.scriptPathID));
    }
    PutFloat(out, clip.sampleRate);
    Put32(out, static_cast<UInt32>(clip.events.size()));
    for (const EventFixture& event : clip.events) {
        PutFloat(out, event.time);
        PutAlignedString(out, event.functionName);
        PutAlignedString(out, event.data);
        Put32(out, static_cast<UInt32>(event.messageOptions));
    }
    return out;
}

TypeTree ClipTypeTree() {
    std::unique_ptr<AnimationClip> clip(new AnimationClip());
    TypeTree tree;
    GenerateTypeTree(*clip, &tree, kGenerateForSerializedFile);
    return tree;
}

void AddClip(SerializedFileWriter& file, SInt32 localID, const ClipFixture& clip, BundleWriter* bundle) {
    file.AddEntry(localID, AnimationClip::GetClassIDStatic(), WriteClip(clip, bundle), ClipTypeTree());
}

// Points are taken in the order given, without sorting or merging equal times.
std::vector<KeyframeTpl<float>> FloatKeys(const std::vector<std::pair<float, float>>& points) {
    std::vector<KeyframeTpl<float>> keys;
    for (const std::pair<float, float>& p : points)
        keys.push_back(KeyframeTpl<float>(p.first, p.second));
    return keys;
}

} // namespace testsupport
