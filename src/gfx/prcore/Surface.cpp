/*
 * Clears a surface to a colour and flips it in place, both working straight on the caller's pixel
 * memory. ClearImage turns the colour into one pixel value and a mask of the bits to write, then
 * FillRows, instantiated by pixel size, merges that value into each pixel. Rows are reached
 * through the pitch, so padding between the end of one row and the start of the next is left
 * alone.
 */
#include "gfx/prcore/Surface.h"

#include "gfx/prcore/PixelAccess.h"

#include <algorithm>
#include <cstdio>

namespace prcore {

namespace {

template <int Bytes>
void FillRows(uint8* image, int width, int height, int pitch, uint32 value, uint32 written) {
    for (int y = 0; y < height; ++y) {
        uint8* p = image + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x, p += Bytes)
            WritePixel<Bytes>(p, value | (ReadPixel<Bytes>(p) & ~written));
    }
}

} // namespace

void Surface::ClearImage(const color32& c, ClearMode mode) {
    if (!m_Format.IsInteger()) {
        printf("Clearing float images not supported in player\n");
        return;
    }
    const PixelFormat& f = m_Format;
    uint32 colour = c.GetValue();
    uint32 written, value;
    BlitMask move;
    if (f.IsIntensity()) {
        written = (mode & CLEAR_ALPHA ? f.GetAlphaMask() : 0) |
                  (mode & CLEAR_COLOR ? f.GetIntensityMask() : 0);
        // The luminance is a byte, hence the source mask 0xFF; an intensity mask of 0xF0 keeps its
        // top four bits.
        MakeBlitMask(move, 0xFF, f.GetIntensityMask());
        value = move.Apply(Luminance(c.r, c.g, c.b));
    } else {
        written = (mode & CLEAR_COLOR ? f.GetRedMask() | f.GetGreenMask() | f.GetBlueMask() : 0) |
                  (mode & CLEAR_ALPHA ? f.GetAlphaMask() : 0);
        // For a red mask of 0xF800 the top bit goes from 23 to 15, a right shift of 8, so red 0xFF
        // arrives as 0xF800.
        MakeBlitMask(move, palformat.GetRedMask(), f.GetRedMask());
        value = move.Apply(colour);
        MakeBlitMask(move, palformat.GetGreenMask(), f.GetGreenMask());
        value |= move.Apply(colour);
        MakeBlitMask(move, palformat.GetBlueMask(), f.GetBlueMask());
        value |= move.Apply(colour);
    }
    MakeBlitMask(move, 0xFF000000, f.GetAlphaMask());
    // Drops the channels the mode leaves out: FillRows ORs the value over the kept bits, so a
    // stray bit would corrupt them.
    value = (value | move.Apply(colour)) & written;

    switch (f.GetBytes()) {
    case 1:
        FillRows<1>(m_Image, m_Width, m_Height, m_Pitch, value, written);
        break;
    case 2:
        FillRows<2>(m_Image, m_Width, m_Height, m_Pitch, value, written);
        break;
    case 3:
        FillRows<3>(m_Image, m_Width, m_Height, m_Pitch, value, written);
        break;
    case 4:
        FillRows<4>(m_Image, m_Width, m_Height, m_Pitch, value, written);
        break;
    }
}

void Surface::FlipImageY() {
    if (!m_Width || !m_Height || !m_Image)
        return;
    // Rows are exchanged in units of the pixel size; what counts is how many bytes a row has.
    int bytes = m_Format.GetBytes();
    long rowBytes;
    if (m_Format.IsFloat16())
        rowBytes = long(m_Width) * bytes / 2 * 2;
    else if (m_Format.IsFloat32())
        rowBytes = long(m_Width) * bytes / 4 * 4;
    else if (m_Format.IsInteger() && bytes >= 1 && bytes <= 4)
        rowBytes = long(m_Width) * bytes;
    else
        return;
    uint8* top = m_Image;
    uint8* bottom = m_Image + static_cast<ptrdiff_t>(m_Height - 1) * m_Pitch;
    // With an odd height the pointers meet on the middle row, which stays where it is.
    for (; top < bottom; top += m_Pitch, bottom -= m_Pitch)
        std::swap_ranges(top, top + rowBytes, bottom);
}

} // namespace prcore
