#pragma once
// Four-component float vector. It serializes under the three-component type name, which is
// what stored type trees carry.

class Vector4f {
public:
    float x, y, z, w;

    Vector4f() = default; // members left unset
    constexpr Vector4f(float inX, float inY, float inZ, float inW)
        : x(inX), y(inY), z(inZ), w(inW) {}
    explicit Vector4f(const float* v) : x(v[0]), y(v[1]), z(v[2]), w(v[3]) {}

    void Set(float inX, float inY, float inZ, float inW) {
        x = inX;
        y = inY;
        z = inZ;
        w = inW;
    }

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    static const char* GetTypeString() { return "Vector3f"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.AddMetaFlag(0x2000);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
};

static_assert(sizeof(Vector4f) == 16);
