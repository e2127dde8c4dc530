#include "audio/AudioManager.h"

namespace {
AudioManager s_IdleAudioManager;
AudioManager* s_AudioManager = &s_IdleAudioManager;
} // namespace

AudioManager& GetAudioManager() { return *s_AudioManager; }
void SetAudioManager(AudioManager* manager) { s_AudioManager = manager ? manager : &s_IdleAudioManager; }
