#pragma once
// Two-dimensional gradient noise (improved noise with z = 0) on the absolute values of the
// coordinates: mirrored at both axes, 0 on the integer lattice, repeating every 256 units,
// roughly within -1 to 1.
class PerlinNoise {
public:
    static float Noise(float x, float y);
};
