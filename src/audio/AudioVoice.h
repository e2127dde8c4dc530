#pragma once
// The interface of every owner of a mixer voice. The voice table calls it: VoiceWasDropped
// inside the voice request that took the voice away (or from the audio frame),
// VoiceStoppedPlaying from the audio frame once the voice ran off the end of its data.
struct _AXVPB;

namespace wii {

class AudioVoice {
public:
    // The mixer took the voice away.
    virtual void VoiceWasDropped(_AXVPB* voice) = 0;
    // The voice finished playing its non-looping data.
    virtual void VoiceStoppedPlaying(_AXVPB* voice) = 0;

protected:
    ~AudioVoice() {}
};

} // namespace wii
