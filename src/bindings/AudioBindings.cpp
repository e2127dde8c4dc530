// The custom bodies of the BaseClass family's audio rows: the listener's global volume and
// pause, which belong to the audio manager (no object), and the source's one-shots, whose clip
// must be alive.
#include "audio/AudioManager.h"
#include "audio/WiiAudioSource.h"
#include "bindings/BindingBodies.gen.h"

// Without an audio manager (a disc without audio settings) the volume reads 1 and nothing is
// paused.
float AudioListener_Get_Custom_PropVolume() {
    AudioManager* manager = GetAudioManagerPtr();
    return manager ? manager->GetVolume() : 1.0f;
}

void AudioListener_Set_Custom_PropVolume(float value) {
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetVolume(value);
}

bool AudioListener_Get_Custom_PropPause() {
    AudioManager* manager = GetAudioManagerPtr();
    return manager && manager->GetPause();
}

void AudioListener_Set_Custom_PropPause(bool value) {
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetPause(value);
}

// Both the source and the clip raise when null or dead (before anything is played).
void AudioSource_CUSTOM_PlayOneShot(Reference<AudioSource> self, Reference<AudioClip> clip, float volumeScale) {
    AudioSource& source = *self;
    AudioClip& resolved = *clip;
    source.PlayOneShot(PPtr<AudioClip>(&resolved), volumeScale);
}
