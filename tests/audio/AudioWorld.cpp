/*
 * Builds a small scene for audio tests and takes it apart afterwards. SetUp starts audio first,
 * then places a new clock and audio manager in their context slots; the Make functions add active
 * objects to that world, and the clip functions turn generated samples into clips. TearDown finds
 * objects by class, so a test need not keep track of what it made, and it removes game objects
 * before the managers their components use.
 */
#include "AudioWorld.h"

#include "core/ManagerContext.h"
#include "support/AudioClipWriter.h"
#include "support/AudioData.h"

#include <sstream>

namespace audiotest {

// Recurses depth first, so children follow their parent directly; a node at depth 2 is indented by
// four spaces.
std::string TreeText(const TypeTree& t, int depth) {
    std::ostringstream out;
    out << std::string(size_t(depth) * 2, ' ') << t.m_Type << " " << t.m_Name << " " << t.m_MetaFlag << "\n";
    for (const TypeTree& c : t.m_Children)
        out << TreeText(c, depth + 1);
    return out.str();
}

void AudioWorld::SetUp() {
    AudioStarted::SetUp();
    time = new TimeManager();
    manager = new AudioManager();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    SetManagerPtrInContext(ManagerContext::kAudioManager, manager);
}

void AudioWorld::TearDown() {
    // Puts the global playing state back, whatever the test left it at.
    SetIsWorldPlaying(true);
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(Kelvo::GameObject::GetClassIDStatic(), &ids);
    // The list holds IDs, not pointers, because destroying one object may take others in the list
    // with it; an ID that no longer resolves is skipped.
    for (SInt32 id : ids)
        if (Object* o = Object::IDToPointer(id))
            DestroyObject(o);
    // Skipped when the test has already emptied the audio manager slot.
    if (GetAudioManagerPtr())
        DestroyObject(manager);
    DestroyObject(time);
    SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    SetManagerPtrInContext(ManagerContext::kAudioManager, nullptr);
    // The clips go after the audio shutdown: no voice is left for them to stop.
    AudioStarted::TearDown();
    ids.clear();
    Object::FindAllDerivedObjects(AudioClip::GetClassIDStatic(), &ids);
    for (SInt32 id : ids)
        if (Object* o = Object::IDToPointer(id))
            DestroyObject(o);
}

Kelvo::GameObject& AudioWorld::MakeObject(const std::string& name, const Vector3f& position,
                                          Kelvo::GameObject* parent) {
    Kelvo::GameObject* go = new Kelvo::GameObject();
    go->Reset();
    go->SetName(name);
    Transform* transform = new Transform();
    transform->Reset();
    go->AddComponent(*transform);
    // The parent is attached before the position is set, so the position is applied with the
    // hierarchy in place. Activation comes last, when the Transform is ready.
    if (parent)
        transform->SetParent(parent->QueryComponent<Transform>());
    transform->SetPosition(position);
    go->Activate();
    return *go;
}

AudioListener& AudioWorld::MakeListener(const Vector3f& position) {
    return Add<AudioListener>(MakeObject("listener", position));
}

AudioSource& AudioWorld::MakeSource(const Vector3f& position, AudioClip* clip, bool loop) {
    Kelvo::GameObject& go = MakeObject("source", position);
    // The object is inactive while the source is added and configured, so activation sees the
    // final clip, loop and play-on-awake settings.
    go.Deactivate(kNormalDeactivate);
    AudioSource& source = Add<AudioSource>(go);
    source.SetPlayOnAwake(false);
    source.SetAudioClip(clip);
    source.SetLoop(loop);
    go.Activate();
    return source;
}

AudioClip* AudioWorld::ClipOf(const std::vector<uint8_t>& bytes, UInt8 format, UInt16 rate, float length) {
    testsupport::AudioClipFixture f{"clip", length, {{bytes, format, rate}}};
    return testsupport::MakeAudioClip(f);
}

AudioClip* AudioWorld::ToneClip(double frequency, double seconds, UInt16 rate) {
    // The fraction is dropped: 0.5 s at 32000 Hz gives 16000 samples.
    const UInt32 n = UInt32(seconds * rate);
    return ClipOf(testsupport::Pcm16Bytes(testsupport::Sine(frequency, 0.5, rate, n)), AudioClip::kFormatPcm16,
                  rate, float(seconds));
}

AudioClip* AudioWorld::StereoClip(double seconds) {
    // Both channels get the same 880 Hz bytes; 0.2 s is 6400 samples per channel.
    const std::vector<uint8_t> bytes = testsupport::Pcm16Bytes(testsupport::Sine(880.0, 0.5, 32000, UInt32(seconds * 32000)));
    testsupport::AudioClipFixture f{"stereo", float(seconds),
                                    {{bytes, AudioClip::kFormatPcm16, 32000}, {bytes, AudioClip::kFormatPcm16, 32000}}};
    return testsupport::MakeAudioClip(f);
}

AudioClip* AudioWorld::AdpcmClip(double seconds, bool loop, UInt32 loopStartSample) {
    testsupport::AdpcmOptions options;
    options.loop = loop;
    options.loopStartSample = loopStartSample;
    const std::vector<int16_t> samples = testsupport::Sine(440.0, 0.5, 32000, UInt32(seconds * 32000));
    return ClipOf(testsupport::EncodeAdpcm(samples, options), AudioClip::kFormatAdpcm, 32000, float(seconds));
}

sdk_ax_voice View(_AXVPB* voice) {
    sdk_ax_voice v = {};
    // A null voice fails the expectation without being dereferenced. EXPECT does not end the test,
    // so the caller then gets a zeroed view.
    EXPECT_TRUE(voice && sdkctl_ax_voice(int(voice->index), &v));
    return v;
}

int AudioWorld::HoldAllVoices(UInt32 priority) {
    int taken = 0;
    // Runs until no voice is handed out. The fixture's holder is the owner, so later drops are
    // recorded there.
    while (AudioManager::AcquireVoice(priority, &holder))
        ++taken;
    return taken;
}

} // namespace audiotest
