#pragma once
// Building curves of the three value types from plain numbers, for the curve tests.
#include "animation/AnimationCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace curvetest {

const float kInf = std::numeric_limits<float>::infinity();

// A value whose component c is f * (c + 1), so each component is a scaled copy of the first.
template <class T> T Value(float f) {
    T v;
    for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c)
        CurveComponents(v)[c] = f * static_cast<float>(c + 1);
    return v;
}

template <class T> KeyframeTpl<T> Key(float time, float value, float inSlope = 0, float outSlope = 0) {
    KeyframeTpl<T> k(time, Value<T>(value));
    k.inSlope = Value<T>(inSlope);
    k.outSlope = Value<T>(outSlope);
    return k;
}

template <class T>
AnimationCurveTpl<T> Curve(std::initializer_list<KeyframeTpl<T>> keys, int pre = kInternalConstant,
                           int post = kInternalConstant) {
    AnimationCurveTpl<T> curve;
    for (const KeyframeTpl<T>& k : keys)
        EXPECT_NE(curve.AddKey(k), -1);
    curve.m_PreInfinity = pre;
    curve.m_PostInfinity = post;
    return curve;
}

template <class T> float First(const T& v) { return CurveComponents(v)[0]; }

// Every component is expected * (c + 1), within a few units in the last place.
template <class T> ::testing::AssertionResult IsValue(const T& v, float expected) {
    for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c) {
        const float want = expected * static_cast<float>(c + 1), got = CurveComponents(v)[c];
        const float tolerance = 4e-6f * std::max(1.0f, std::fabs(want));
        if (!(std::fabs(got - want) <= tolerance))
            return ::testing::AssertionFailure() << "component " << c << " is " << got << ", not " << want;
    }
    return ::testing::AssertionSuccess();
}

template <class T> bool AllNaN(const T& v) {
    for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c)
        if (!std::isnan(CurveComponents(v)[c]))
            return false;
    return true;
}

template <class T> bool AllFinite(const T& v) {
    for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c)
        if (!std::isfinite(CurveComponents(v)[c]))
            return false;
    return true;
}

} // namespace curvetest
