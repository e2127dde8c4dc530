#include "gfx/MovieTexture.h"

#include "gfx/Image.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(MovieTexture)

MovieTexture::MovieTexture()
    : m_FrameWidth(0), m_FrameHeight(0), m_FrameMargin(0), m_FrameRowLength(0),
      m_FramePixels(nullptr) {
    SetWrapMode(1);
}

MovieTexture::~MovieTexture() {
    if (m_FramePixels)
        delete[](m_FramePixels - m_FrameMargin);
}

void MovieTexture::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // The clip is loaded on demand when it is not in memory.
    static_cast<void>(static_cast<AudioClip*>(m_AudioClip));
    TryLoadMovie();
}

bool MovieTexture::ExtractImage(ImageReference* destination, int) const {
    if (!destination)
        return true;
    ImageReference frame(m_FrameWidth, m_FrameHeight, m_FrameRowLength * 4, kTexFormatARGB32,
                         m_FramePixels);
    destination->BlitImage(frame, prcore::BLIT_COPY);
    return true;
}

template <class TransferFunction> void MovieTexture::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    // The loop flag of the data files is read and dropped; it is written as false.
    bool loop = false;
    TransferCopy(transfer, loop, "m_Loop");
    transfer.Align();
    transfer.Transfer(m_AudioClip, "m_AudioClip", 16);
    transfer.Transfer(m_MovieData, "m_MovieData", 1);
    transfer.Align();
}
IMPLEMENT_OBJECT_SERIALIZE(MovieTexture)
