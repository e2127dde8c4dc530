#pragma once
// The remote-speaker player's per-remote state, as far as the voice release touches it: its
// mixer voice. The audio subsystem owns the rest of the speaker player.
#include "audio/AudioVoice.h"

namespace wii {

class RemoteSpeakerContext {
public:
    struct State : AudioVoice {
        _AXVPB* m_Voice = nullptr; // null while the state holds no voice

        void VoiceWasDropped(_AXVPB* voice) override;
        void VoiceStoppedPlaying(_AXVPB* voice) override;
    };
};

} // namespace wii
