// How a remote's speaker state gives its mixer voice back.
#include "audio/AudioManager.h"
#include "audio/RemoteSpeakerContext.h"

namespace wii {

// The mixer has already taken the voice: only forget it.
void RemoteSpeakerContext::State::VoiceWasDropped(_AXVPB*) { m_Voice = nullptr; }

// The voice finished: hand it back to the voice table, then forget it.
void RemoteSpeakerContext::State::VoiceStoppedPlaying(_AXVPB* voice) {
    AudioManager::FreeVoice(voice);
    m_Voice = nullptr;
}

} // namespace wii
