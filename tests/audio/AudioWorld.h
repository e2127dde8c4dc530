#pragma once
// A small world for the audio components: the audio manager and a clock in their slots, game
// objects with a Transform and the audio components, and clips in MEM2.
#include "AudioTestSupport.h"

#include "audio/AudioListener.h"
#include "audio/WiiAudioSource.h"
#include "core/GameObject.h"
#include "core/Transform.h"
#include "settings/TimeManager.h"

#include "serialize/TypeTree.h"

#include <string>

namespace audiotest {

// One line per node: type, name and meta flags, indented by depth.
std::string TreeText(const TypeTree& tree, int depth = 0);

// The mixer's view of a voice.
sdk_ax_voice View(_AXVPB* voice);

class AudioWorld : public AudioStarted {
protected:
    void SetUp() override;
    void TearDown() override;

    // An active game object with a Transform at the position (under the parent's Transform).
    static Kelvo::GameObject& MakeObject(const std::string& name, const Vector3f& position,
                                         Kelvo::GameObject* parent = nullptr);
    // A listener on a new object at the position.
    static AudioListener& MakeListener(const Vector3f& position);
    // A source on a new object, with the clip, not playing on awake.
    static AudioSource& MakeSource(const Vector3f& position, AudioClip* clip, bool loop = false);
    template <class T> static T& Add(Kelvo::GameObject& go) {
        T* component = new T();
        component->Reset();
        go.AddComponent(*component);
        return *component;
    }

    // Clips (destroyed by the teardown). A mono PCM16 sine at 32 kHz.
    static AudioClip* ToneClip(double frequency = 440.0, double seconds = 1.0, UInt16 rate = 32000);
    static AudioClip* StereoClip(double seconds = 0.2);
    // A mono DSP-ADPCM sine at 32 kHz.
    static AudioClip* AdpcmClip(double seconds = 0.5, bool loop = false, UInt32 loopStartSample = 0);
    // A clip of the given channel bytes.
    static AudioClip* ClipOf(const std::vector<uint8_t>& bytes, UInt8 format, UInt16 rate, float length);

    // The next frame of the clock: 1/dt for the sources and the listener.
    void Step(double seconds) { time->SetTime(time->GetCurTime() + seconds); }
    // Holds every free voice at the priority; returns how many were taken.
    int HoldAllVoices(UInt32 priority);

    TimeManager* time = nullptr;
    AudioManager* manager = nullptr;
    RecordingOwner holder;
};

} // namespace audiotest
