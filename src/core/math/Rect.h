#pragma once
// Axis-aligned rectangle given by its minimum corner and its size; the size may be negative.

class Rectf {
public:
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;

    Rectf() = default;
    constexpr Rectf(float inX, float inY, float inWidth, float inHeight)
        : x(inX), y(inY), width(inWidth), height(inHeight) {}

    float GetXMax() const { return x + width; }
    float GetYMax() const { return y + height; }

    void Move(float dx, float dy) {
        x += dx;
        y += dy;
    }
    void Scale(float sx, float sy) {
        x *= sx;
        width *= sx;
        y *= sy;
        height *= sy;
    }
    void SetBottom(float bottom) { height = bottom - y; }

    // Half-open: the minimum edges are inside, the maximum edges outside.
    bool Contains(float px, float py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool IsEmpty() const { return width <= 1e-5f || height <= 1e-5f; }

    // Intersects with bounds in place; a rectangle outside bounds keeps a size of 0.
    void Clamp(const Rectf& bounds) {
        const float newX = x > bounds.x ? x : bounds.x;
        const float xMax = GetXMax() < bounds.GetXMax() ? GetXMax() : bounds.GetXMax();
        const float newY = y > bounds.y ? y : bounds.y;
        const float yMax = GetYMax() < bounds.GetYMax() ? GetYMax() : bounds.GetYMax();
        x = newX;
        width = xMax - newX > 0.0f ? xMax - newX : 0.0f;
        y = newY;
        height = yMax - newY > 0.0f ? yMax - newY : 0.0f;
    }

    static const char* GetTypeString() { return "Rectf"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.SetVersion(2);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
    }
};

static_assert(sizeof(Rectf) == 16);

// The rectangle from (xmin, ymin) to (xmax, ymax).
inline Rectf MinMaxRect(float xmin, float ymin, float xmax, float ymax) {
    return Rectf(xmin, ymin, xmax - xmin, ymax - ymin);
}
