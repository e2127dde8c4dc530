#pragma once
// A view of pixel memory the kit does not own, with the clear, the flip and the blit.
#include "gfx/prcore/PixelFormat.h"
#include "gfx/prcore/RefCount.h"

namespace prcore {

enum BlitMode {
    BLIT_COPY = 0,           // no scaling: the overlapping top-left area
    BLIT_SCALE = 1,          // nearest-neighbour scaling
    BLIT_BILINEAR_SCALE = 2, // bilinear scaling
};

enum ClearMode {
    CLEAR_COLOR = 1, // red, green and blue, or the intensity
    CLEAR_ALPHA = 2,
    CLEAR_ALL = 3,
};

class Surface : public RefCount {
public:
    Surface(int width, int height, int pitch, const PixelFormat& format, void* image)
        : m_Width(width), m_Height(height), m_Pitch(pitch), m_Format(format),
          m_Image(static_cast<uint8*>(image)) {}
    ~Surface() override {}

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetPitch() const { return m_Pitch; }
    const PixelFormat& GetFormat() const { return m_Format; }
    uint8* GetImage() const { return m_Image; }

    // Sets the channels the mode names to the colour; the others keep their bits.
    void ClearImage(const color32& color, ClearMode mode);
    // Turns the surface upside down in place.
    void FlipImageY();
    // Copies the source in, converting its pixel format and scaling as the mode says.
    void BlitImage(const Surface& source, BlitMode mode);

private:
    int m_Width;
    int m_Height;
    int m_Pitch;
    PixelFormat m_Format;
    uint8* m_Image;
};

} // namespace prcore
