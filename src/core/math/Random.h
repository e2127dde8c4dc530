#pragma once
// The engine's small pseudo-random generator: one 32-bit state stepped as a linear congruential
// generator, 15 bits out per step. The order of the draws inside each operation is fixed, so a
// given state reproduces the same results. No lock: each user keeps its own generator.
#include "core/Types.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"

class Rand {
public:
    explicit Rand(int seed = 1) : m_State(seed) {}

    int GetSeed() const { return m_State; }
    void SetSeed(int seed) { m_State = seed; }

    // One step: state = state * 214013 + 2531011 (mod 2^32); the 15-bit value 0..32767.
    int Get15() {
        m_State = static_cast<SInt32>(static_cast<UInt32>(m_State) * 214013u + 2531011u);
        return static_cast<int>((static_cast<UInt32>(m_State) >> 16) & 0x7FFFu);
    }
    // One unit draw, 0 to 1 with both ends possible.
    float GetFloat() { return static_cast<float>(Get15()) * (1.0f / 32767.0f); }

private:
    SInt32 m_State;
};

// min * t + max * (1 - t) for one unit draw t: max at t = 0, min at t = 1; either order.
float RangedRandom(Rand& r, float min, float max);
// min < max: min to max - 1; min > max: max + 1 to min; min = max: min without a draw. One draw
// covers at most 32768 values of a wider range (its first 32768).
int RangedRandom(Rand& r, int min, int max);
// A direction of length 1: z from (-1, 1), then an angle from (0, 2 pi).
Vector3f RandomUnitVector(Rand& r);
// A direction in the plane: one angle from (0, 2 pi).
Vector2f RandomUnitVector2(Rand& r);
// A point in the unit disc: a direction, then its length as the square root of one draw.
Vector2f RandomPointInsideUnitCircle(Rand& r);
// Four draws from (-1, 1) in the order x, y, z, w, normalised (the identity when too short), w
// made non-negative by negating all four.
Quaternionf RandomQuaternion(Rand& r);
