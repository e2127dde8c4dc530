#pragma once
// The audio manager, as far as the remote-speaker voice release uses it. The audio subsystem
// replaces this with the global manager and its voice table; until then there is no voice to
// free.
class AudioManager {
public:
    virtual ~AudioManager() {}
    // Posts the release of a mixer voice that the voice table holds; other voices are ignored.
    virtual void FreeVoice(void* /*voice*/) {}
};

AudioManager& GetAudioManager();
// Puts another manager in place (tests watch the freed voices with it); null restores the idle
// one.
void SetAudioManager(AudioManager* manager);
