// Animation clips and legacy tracks as anything may leave them on a disc: the serialized file is
// read with the real readers, its curves borrowing keys from an animation bundle registered
// through the loader's conversion to host order. Every curve read is then evaluated with and
// without the cache at, between, before and after its keys and at 0, NaN, infinite and huge
// times, its ranges taken, and a copy of each clip is cut to frames from the input.
//
// Input: big-endian words bundle length L, first frame, last frame, sample-rate bits; L bytes
// of bundle; the serialized file.
#include "animation/AnimationClip.h"
#include "animation/NewAnimationTrack.h"
#include "serialize/MemoryCacher.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/SerializedFile.h"
#include "serialize/TransferUtility.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

const UInt32 kBundleId = bundle::MakeBundleId(0, bundle::kLevelReferrer, bundle::kAnimation);

bool Start() {
    Object::InitializeAllClasses();
    new PathNamePersistentManager(0, 2);
    return true;
}

UInt32 Word(const uint8_t* p) {
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}

float g_Sink = 0;

template <class T> void Use(const T& value) {
    const float* c = CurveComponents(value);
    for (int i = 0; i < CurveValueTraits<T>::kComponents; ++i)
        g_Sink += c[i] == c[i] ? 0.0f : 1.0f;
}

template <class T> void Exercise(AnimationCurveTpl<T>& curve) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> times = {0.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f,
                                3.4e38f, 2.5e9f, -2.5e9f};
    const int n = curve.GetKeyCount();
    for (int i = 0; i < n && i < 64; ++i) {
        const float t = curve.GetKey(i).time;
        times.push_back(t);
        if (i + 1 < n)
            times.push_back(t + (curve.GetKey(i + 1).time - t) * 0.5f);
        times.push_back(t - 1.5f);
        times.push_back(t + 1.5f);
    }
    for (float t : times) {
        Use(curve.Evaluate(t));
        Use(curve.EvaluateWithoutCache(t));
        curve.FindIndex(t);
    }
    for (float t : times)
        Use(curve.Evaluate(t)); // again, with whatever the cache now holds
    const std::pair<float, float> range = curve.GetRange(), playable = curve.GetPlayableRange();
    g_Sink += range.first + playable.second;
    g_Sink += static_cast<float>(curve.GetPreInfinity() + curve.GetPostInfinity());
}

template <class Records> void ExerciseRecords(Records& records) {
    for (auto& record : records)
        Exercise(record.curve);
}

void ExerciseClip(AnimationClip& clip, int firstFrame, int lastFrame, float rate) {
    ExerciseRecords(clip.GetRotationCurves());
    ExerciseRecords(clip.GetPositionCurves());
    ExerciseRecords(clip.GetScaleCurves());
    ExerciseRecords(clip.GetFloatCurves());
    g_Sink += clip.GetRange().first + clip.GetPlayableRange().second;
    g_Sink += clip.BelongsToBundle(kBundleId) ? 1.0f : 0.0f;
    // A copy is cut, as a component's clipped clip is.
    std::vector<unsigned char> bytes;
    WriteObjectToVector(clip, &bytes, 0);
    AnimationClip copy;
    if (ReadObjectFromVector(&copy, bytes, 0)) {
        copy.SetSampleRate(rate);
        ClipAnimation(copy, firstFrame, lastFrame, (firstFrame & 1) != 0);
        ExerciseRecords(copy.GetFloatCurves());
        ExerciseRecords(copy.GetRotationCurves());
        g_Sink += copy.GetRange().second;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_Started = Start();
    (void)s_Started;
    if (size < 16)
        return 0;
    size_t bundleLength = Word(data);
    const int firstFrame = static_cast<int>(Word(data + 4));
    const int lastFrame = static_cast<int>(Word(data + 8));
    const float rate = std::bit_cast<float>(Word(data + 12));
    data += 16;
    size -= 16;
    if (bundleLength > size)
        bundleLength = size;
    // Exactly the bytes given, so reads past either end are caught.
    std::vector<UInt8> bundleBytes(data, data + bundleLength);
    std::vector<unsigned char> file(data + bundleLength, data + size);
    bundle::ConvertBundleToHostOrder(bundle::kAnimation, bundleBytes.data(), static_cast<UInt32>(bundleBytes.size()));
    bundle::s_Registry.Register(kBundleId, bundleBytes.data(), static_cast<UInt32>(bundleBytes.size()), true);
    {
        SerializedFile serialized;
        if (serialized.InitializeWithCacher(new MemoryCacher(file), 0)) {
            std::vector<SInt32> ids;
            serialized.GetAllFileIDs(&ids);
            SInt32 instanceID = 2;
            for (size_t i = 0; i < ids.size() && i < 32; ++i, instanceID += 2) {
                Object* object = serialized.ReadObject(ids[i], instanceID, nullptr, nullptr, nullptr);
                if (AnimationClip* clip = dynamic_pptr_cast<AnimationClip>(object))
                    ExerciseClip(*clip, firstFrame, lastFrame, rate);
                if (NewAnimationTrack* track = dynamic_pptr_cast<NewAnimationTrack>(object))
                    for (NewAnimationTrack::Channel& channel : track->m_Curves)
                        Exercise(channel.curve);
                delete object;
            }
        }
    }
    bundle::s_Registry.Remove(kBundleId); // shared memory: not freed by the registry
    volatile float sink = g_Sink;
    (void)sink;
    return 0;
}
