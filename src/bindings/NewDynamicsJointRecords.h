#pragma once
// The managed forms of the hinge joint's motor and limits, which differ from the native
// records: the motor's free spin is 16 bits (low bits out, sign-extended in), the limits are
// four floats in the order min, max, minBounce, maxBounce (the native record holds six).
#include "physics/Joint.h"

#include <cstdint>

struct MonoJointMotor {
    float targetVelocity;
    float force;
    std::int16_t freeSpin;
};
static_assert(sizeof(MonoJointMotor) == 12, "two floats, a 16-bit integer and padding");

struct MonoJointLimits {
    float min;
    float max;
    float minBounce;
    float maxBounce;
};
static_assert(sizeof(MonoJointLimits) == 16, "four floats");

MonoJointMotor JointMotorToMono(const JointMotor& motor);
JointMotor JointMotorFromMono(const MonoJointMotor& motor);
MonoJointLimits JointLimitsToMono(const JointLimits& limits);
// The hardness values are 0.
JointLimits JointLimitsFromMono(const MonoJointLimits& limits);
