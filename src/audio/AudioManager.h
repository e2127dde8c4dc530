#pragma once
// The audio manager, as far as the remote-speaker voice release and the frame loop use it. The audio subsystem
// replaces this with the global manager and its voice table; until then there is no voice to
// free.
class AudioManager {
public:
    virtual ~AudioManager() {}
    // Posts the release of a mixer voice that the voice table holds; other voices are ignored.
    virtual void FreeVoice(void* /*voice*/) {}
    // The frame loop's calls: once per fixed step and once per frame; nothing plays yet.
    virtual void FixedUpdate() {}
    virtual void Update() {}
};

AudioManager& GetAudioManager();
// Puts another manager in place (tests watch the freed voices with it); null restores the idle
// one.
void SetAudioManager(AudioManager* manager);
