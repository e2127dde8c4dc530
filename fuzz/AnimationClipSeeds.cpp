// Writes the seed inputs of the animation-clip fuzz target into the folder given, and their
// comma-separated list into the list file given: clips laid out by the fixture writer with keys
// inline and in the bundle, a legacy track, and frame ranges up to the whole-clip markers.
#include "animation/NewAnimationTrack.h"
#include "serialize/ResourceBundle.h"
#include "SeedFiles.h"
#include "support/AnimationWriter.h"
#include "support/BundleWriter.h"
#include "support/SerializedFileWriter.h"

#include <bit>
#include <climits>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Builds eight fuzz inputs: the same clip with its keys inline and then in the bundle, each with
// four pairs of frame range and sample rate. Clip describes the curves, and main serializes them
// beside a legacy track, puts the header words and bundle bytes in front and writes one file per
// input. The bundle id must equal the one the fuzz target registers, or keys in the bundle would
// not be found.
const UInt32 kBundleId = bundle::MakeBundleId(0, bundle::kLevelReferrer, bundle::kAnimation);

// Both slopes get the same value, so a key's slope shapes the segment before it as well as the one
// after.
template <class T> KeyframeTpl<T> Key(float time, const T& value, const T& slope) {
    KeyframeTpl<T> k(time, value);
    k.inSlope = k.outSlope = slope;
    return k;
}

testsupport::ClipFixture Clip(bool inBundle) {
    testsupport::ClipFixture clip;
    clip.name = "Seed";
    clip.sampleRate = 30;
    testsupport::PathCurveFixture<Quaternionf> rotation;
    rotation.path = "Arm";
    rotation.curve.inBundle = inBundle;
    // The last key is the first one negated: the same rotation with opposite signs, so
    // interpolation cannot take equal rotations to have equal components.
    rotation.curve.keys = {Key(0.0f, Quaternionf(0, 0, 0, 1), Quaternionf(0, 0.5f, 0, 0)),
                           Key(1.0f, Quaternionf(0, 0.7f, 0, 0.7f), Quaternionf(0, 0, 0, 0)),
                           Key(2.0f, Quaternionf(0, 0, 0, -1), Quaternionf(0, 0, 0, 0))};
    rotation.curve.postInfinity = 1;
    clip.rotations.push_back(rotation);
    testsupport::PathCurveFixture<Vector3f> position;
    position.path = "Arm/Hand";
    position.curve.inBundle = inBundle;
    position.curve.inlineKeys = {Key(5.0f, Vector3f(1, 1, 1), Vector3f(0, 0, 0))};
    // The slope of 1e30 on the last key enters the segment from 0 to 0.5 as its incoming slope,
    // giving very large values between ordinary keys.
    position.curve.keys = {Key(0.0f, Vector3f(0, 0, 0), Vector3f(1, 0, 0)),
                           Key(0.5f, Vector3f(1, 2, 3), Vector3f(1e30f, 0, 0))};
    position.curve.preInfinity = 0;
    clip.positions.push_back(position);
    clip.scales.push_back(position);
    testsupport::FloatCurveFixture f;
    f.path = "";
    f.attribute = "_Color.r";
    f.classID = 21;
    f.curve.inBundle = inBundle;
    // Two keys share time 1 with values 1 and 2, which makes a segment of zero length.
    f.curve.keys = testsupport::FloatKeys({{0, 0}, {1, 1}, {1, 2}, {3, 0.5f}});
    f.curve.postInfinity = 0;
    clip.floats.push_back(f);
    testsupport::EventFixture e;
    e.time = 0.5f;
    e.functionName = "Step";
    clip.events.push_back(e);
    return clip;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    Object::InitializeAllClasses();
    const std::string folder = argv[1];
    // The result is ignored so that an existing folder is accepted; if the folder cannot be used,
    // the first WriteBytes fails and main returns 1.
    mkdir(folder.c_str(), 0755);
    // Row f goes with rates[f]: the reversed range 45 to 10 is cut at rate 0, for example, and the
    // whole-clip markers at rate -1.
    const int frames[][2] = {{0, 60}, {45, 10}, {INT_MIN, INT_MAX}, {-5, 5}};
    const float rates[] = {30.0f, 0.0f, -1.0f, 1e-30f};
    std::string list;
    int n = 0;
    for (bool inBundle : {false, true}) {
        for (int f = 0; f < 4; ++f) {
            testsupport::BundleWriter bundle(kBundleId, bundle::kAnimation);
            testsupport::SerializedFileWriter writer;
            // The clip must be added before the bundle's bytes are read below, since its keys may
            // go into the bundle. Object ids 1 and 2 keep the clip and the track apart in the
            // file.
            testsupport::AddClip(writer, 1, Clip(inBundle), &bundle);
            NewAnimationTrack track;
            track.SetName("Track");
            track.m_ClassID = 23;
            track.m_Curves.resize(1);
            track.m_Curves[0].attributeName = "m_Color.r";
            track.m_Curves[0].curve.AddKey(KeyframeTpl<float>(0, 1));
            track.m_Curves[0].curve.AddKey(KeyframeTpl<float>(2, 3));
            writer.AddObject(track, 2);
            const std::vector<UInt8> file = writer.Build();
            std::vector<UInt8> input;
            // The length comes first because the target uses it to find where the bundle ends and
            // the serialized file begins.
            testsupport::Put32(input, static_cast<UInt32>(bundle.Bytes().size()));
            // Negative frames travel as their unsigned bit pattern: INT_MIN becomes 0x80000000,
            // and the target casts it back.
            testsupport::Put32(input, static_cast<UInt32>(frames[f][0]));
            testsupport::Put32(input, static_cast<UInt32>(frames[f][1]));
            testsupport::Put32(input, std::bit_cast<UInt32>(rates[f]));
            input.insert(input.end(), bundle.Bytes().begin(), bundle.Bytes().end());
            input.insert(input.end(), file.begin(), file.end());
            const std::string path = folder + "/seed" + std::to_string(n++);
            if (!fuzzseeds::WriteBytes(path, input))
                return 1;
            list += (list.empty() ? "" : ",") + path;
        }
    }
    // The list is written last, after every seed has been stored, so it names no file whose write
    // failed.
    return fuzzseeds::WriteBytes(argv[2], std::vector<UInt8>(list.begin(), list.end())) ? 0 : 1;
}
