#pragma once
// The voice-owner interface of the mixer's voice table, as far as the player's platform code
// implements it. The audio subsystem's voice table calls it from the mixer's frame callback.
namespace wii {

class AudioVoice {
public:
    // The mixer took the voice away.
    virtual void VoiceWasDropped(void* voice) = 0;
    // The voice finished playing.
    virtual void VoiceStoppedPlaying(void* voice) = 0;

protected:
    ~AudioVoice() {}
};

} // namespace wii
