#pragma once
// Editing keyframe curves from the outside: smooth tangents, adding and moving keys, cutting a
// curve to a frame range, merging a float curve into one component of a vector or rotation
// curve, closing a loop, and keeping rotation keys on one hemisphere. Keys changed in place
// are changed in whichever storage holds them, a borrowed bundle's memory included.
#include "animation/AnimationCurve.h"

// y / x, or zero when |x| is not above 0.00001.
float SafeDeltaDivide(float y, float x);
Vector3f SafeDeltaDivide(const Vector3f& y, float x);
Quaternionf SafeDeltaDivide(const Quaternionf& y, float x);

// The largest tangent, 1 / tan(0.00001 degrees).
inline float MaxTan() { return 5729578.0f; }

// Key i's slopes from its neighbours' chords, weighted by bias (0 the mean, 1 the incoming
// chord, -1 the outgoing one); the end keys take their one chord. An index outside the keys
// changes nothing.
template <class T> void RecalculateSplineSlope(AnimationCurveTpl<T>& curve, int key, float bias);
void RecalculateSplineSlope(AnimationCurve& curve);
// For a curve whose last key repeats the first one period later.
template <class T> void RecalculateSplineSlopeLoop(AnimationCurveTpl<T>& curve, int key, float bias);

// Adds a key with smooth slopes, recomputing its neighbours'; its index, or -1 when a key has
// that time.
int AddKeySmoothTangents(AnimationCurve& curve, float time, float value);
// Moves key i to the new key's time (kept at its old time when another key lies within
// 0.00001 s) with the new key's value and slopes; the key's new index, or -1.
int MoveCurveKey(AnimationCurve& curve, int index, AnimationCurve::Keyframe key);

// Cuts the curve to the frames from firstFrame to lastFrame at the sample rate, with exact keys
// at the cut points, and moves it to start at time 0.
template <class T>
void ClipAnimationCurve(AnimationCurveTpl<T>& curve, int firstFrame, int lastFrame, float sampleRate);

template <class T> KeyframeTpl<T> CalculateInbetweenKey(const AnimationCurveTpl<T>& curve, float time);
template <class T>
KeyframeTpl<T> CalculateInbetweenKey(const KeyframeTpl<T>& lhs, const KeyframeTpl<T>& rhs, float time);

// The derivative of the Hermite polynomial with respect to s.
template <class T> T HermiteInterpolateDerived(float s, const T& p0, const T& m0, const T& m1, const T& p1);
// The curve's value at time between two keys.
template <class T> T InterpolateKeyframe(const KeyframeTpl<T>& lhs, const KeyframeTpl<T>& rhs, float time);

// Merges the float source into component (0 to 2, or 0 to 3) of the destination.
template <class T> void CombineCurve(const AnimationCurve& source, int component, AnimationCurveTpl<T>& dest);

// Appends a key at frame / sampleRate with the first key's value and recomputes the loop slopes
// of the first and the last key.
template <class T> void AddLoopingFrame(AnimationCurveTpl<T>& curve, float frame, float sampleRate);

void EnsureQuaternionContinuity(AnimationCurveQuat& curve);
void EnsureQuaternionContinuityLoopFrame(AnimationCurveQuat& curve);
