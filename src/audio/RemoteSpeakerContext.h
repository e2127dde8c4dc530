#pragma once
// The remote-speaker player's per-remote state, as far as the voice release touches it: its
// mixer voice. The audio subsystem owns the rest of the speaker player.
#include "audio/AudioVoice.h"

namespace wii {

class RemoteSpeakerContext {
public:
    struct State : AudioVoice {
        void* m_Voice = nullptr; // null while the state holds no voice

        void VoiceWasDropped(void* voice) override;
        void VoiceStoppedPlaying(void* voice) override;
    };
};

} // namespace wii
