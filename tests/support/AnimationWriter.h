#pragma once
// Lays out keyframe curves and animation clips field by field as serialized files store them,
// independently of the engine's Transfer functions: a curve's reference ("data", "bundleId"),
// its bundle key count, its inline keys and its two infinity modes, all big-endian. Keys can be
// put into a resource bundle (through a BundleWriter), which the engine's writer never does.
#include "animation/AnimationCurve.h"
#include "serialize/ResourceBundle.h"
#include "serialize/TypeTree.h"

#include <string>
#include <vector>

namespace testsupport {

class BundleWriter;
class SerializedFileWriter;

template <class T> struct CurveFixture {
    std::vector<KeyframeTpl<T>> keys;
    int preInfinity = 2;  // the stored numbering: 0 ping-pong, 1 repeat, 2 constant
    int postInfinity = 2;
    // The keys go to the bundle; "m_Curve" then carries inlineKeys, which a reader drops.
    bool inBundle = false;
    std::vector<KeyframeTpl<T>> inlineKeys;
    // The "bundleId" word of an inline curve.
    UInt32 inlineBundleId = 0xFFFFFFFFu;
    // For malformed fixtures: the reference and count stored as given.
    bool rawReference = false;
    bundle::ResourceId reference;
    UInt32 bundleCount = 0;
};

template <class T> struct PathCurveFixture {
    std::string path;
    CurveFixture<T> curve;
};

struct FloatCurveFixture {
    std::string path;
    std::string attribute;
    int classID = 0;
    SInt32 scriptFileID = 0;
    SInt32 scriptPathID = 0;
    CurveFixture<float> curve;
};

struct EventFixture {
    float time = 0;
    std::string functionName;
    std::string data;
    int messageOptions = 0;
};

struct ClipFixture {
    std::string name;
    std::vector<PathCurveFixture<Quaternionf>> rotations;
    std::vector<PathCurveFixture<Vector3f>> positions;
    std::vector<PathCurveFixture<Vector3f>> scales;
    std::vector<FloatCurveFixture> floats;
    float sampleRate = 60;
    std::vector<EventFixture> events;
};

void PutFloat(std::vector<UInt8>& out, float value);
// An SInt32 length, the bytes, and padding to a multiple of 4.
void PutAlignedString(std::vector<UInt8>& out, const std::string& s);
// One curve's stored sequence; keys marked for the bundle go to bundle.
template <class T> void PutCurve(std::vector<UInt8>& out, const CurveFixture<T>& curve, BundleWriter* bundle);
// A whole clip's object data.
std::vector<UInt8> WriteClip(const ClipFixture& clip, BundleWriter* bundle);
// The type tree the engine generates for clips.
TypeTree ClipTypeTree();
void AddClip(SerializedFileWriter& file, SInt32 localID, const ClipFixture& clip, BundleWriter* bundle);

// Keys from (time, value) pairs with zero slopes, and the same with all slopes given.
std::vector<KeyframeTpl<float>> FloatKeys(const std::vector<std::pair<float, float>>& points);

} // namespace testsupport
