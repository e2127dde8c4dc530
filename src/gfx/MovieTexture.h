#pragma once
// The texture asset that carries a movie: its encoded bytes and the audio clip of its
// soundtrack. The player has no decoder for them: a movie texture loads and keeps its data so
// that references resolve and files load, but it never plays, never becomes ready and shows
// an empty frame.
#include "audio/AudioClip.h"
#include "core/PPtr.h"
#include "gfx/Texture.h"

#include <vector>

class MovieTexture : public Texture {
    REGISTER_DERIVED_CLASS(MovieTexture, Texture, 152)
    DECLARE_OBJECT_SERIALIZE()
public:
    MovieTexture();
    ~MovieTexture() override;

    // Resolves the audio clip, loading it when it is not in memory.
    void AwakeFromLoad(bool awakeFromLoad) override;
    void Reset() override {}

    TextureDimension GetDimension() const override { return kTexDim2D; }
    // Blits the current frame (there is none: the destination keeps its pixels); true.
    bool ExtractImage(ImageReference* destination, int imageIndex = 0) const override;
    int GetDataWidth() const override { return m_FrameWidth; }
    int GetDataHeight() const override { return m_FrameHeight; }
    void Reload() override {}

    // Playback: no decoder, so nothing ever plays.
    void TryLoadMovie() {}
    bool ReadyToPlay() {
        TryLoadMovie();
        return false;
    }
    void Play() { TryLoadMovie(); }
    void Pause() {}
    void Stop() {}
    bool IsPlaying() const { return false; }

    const std::vector<UInt8>& GetMovieData() const { return m_MovieData; }
    void SetMovieData(const std::vector<UInt8>& data) { m_MovieData = data; }
    const PPtr<AudioClip>& GetAudioClip() const { return m_AudioClip; }
    void SetAudioClip(int instanceID) { m_AudioClip.SetInstanceID(instanceID); }

private:
    std::vector<UInt8> m_MovieData;
    // The decoded frame: never made on this player.
    int m_FrameWidth;
    int m_FrameHeight;
    int m_FrameMargin;    // 4-byte pixels from the start of the frame block to the frame
    int m_FrameRowLength; // pixels per row
    UInt32* m_FramePixels;
    PPtr<AudioClip> m_AudioClip;
};
