// The audio bindings: the 35 rows' names, and managed cases (KelvoTest.AudioTests) on a source,
// a listener and clips of a small world with the console's audio started and frames pumped.
#include "BindingsEnvironment.h"
#include "FamilyTableChecks.h"

#include "audio/AudioListener.h"
#include "audio/AudioManager.h"
#include "audio/WiiAudioSource.h"
#include "bindings/BindingRegistration.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "scripting/MonoUtility.h"
#include "settings/TimeManager.h"
#include "support/AudioClipWriter.h"
#include "support/AudioData.h"

#include <sdk/ax.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace bindingstest;

namespace {

const char kCases[] = "AudioTests";

MonoObject* Invoke(const char* method, std::vector<void*> arguments = {}) {
    return InvokeOf(kCases, method, std::move(arguments));
}

// A null result reads as "?", a text that no case here expects, so a call that returned nothing
// can't pass for the empty string that means success.
std::string Text(MonoObject* result) { return result ? MonoStringToCpp(reinterpret_cast<MonoString*>(result)) : "?"; }
bool BoolOf(MonoObject* boxed) { return boxed && *static_cast<MonoBoolean*>(mono_object_unbox(boxed)) != 0; }
// A null result reads as -1, outside the volumes and times these tests expect.
float FloatOf(MonoObject* boxed) { return boxed ? *static_cast<float*>(mono_object_unbox(boxed)) : -1.0f; }

// Builds a fresh world for each test: the console's audio, the two managers, a one-second clip, a
// listener and one silent source holding that clip. Tests drive it through managed calls, pump
// frames where playback has to move on, then read the outcome through managed getters or straight
// from the native objects.
class AudioBindings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        // The simulated audio hardware and this static flag outlive a test, so both go back to
        // their starting state before the audio is initialised again.
        sdkctl_ax_reset();
        AudioManager::s_VoicesStateSaved = 0;
        InitializeAX();
        time = new TimeManager();
        manager = new AudioManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        SetManagerPtrInContext(ManagerContext::kAudioManager, manager);
        hum = Tone("Hum", 1.0);
        listener = &MakeObject("listener")->AddComponentT<AudioListener>();
        source = MakeSource(hum);
    }
    void TearDown() override {
        // Game objects go first, then the clips their sources refer to, then the managers. Looking
        // each object up by instance ID skips one that a test has already destroyed, whereas the
        // clips are held as plain pointers and must still be alive here.
        for (int id : objects)
            if (Object* go = Object::IDToPointer(id))
                DestroyObject(go);
        for (AudioClip* clip : clips)
            DestroyObject(clip);
        DestroyObject(manager);
        DestroyObject(time);
        // The slots would otherwise keep pointing at the destroyed managers.
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kAudioManager, nullptr);
        FreeAX();
        sdkctl_ax_reset();
    }

    // A plain handle that doesn't own its game object; TearDown finds the object through its
    // instance ID.
    struct Object3 {
        Kelvo::GameObject* go;
        template <class T> T& AddComponentT() {
            T* c = new T();
            // A component made with new is given its default values before it joins the object.
            c->Reset();
            go->AddComponent(*c);
            return *c;
        }
    };
    // The result points into the holders vector, and the next call may move the elements, so use
    // it before making another object.
    Object3* MakeObject(const char* name) {
        Kelvo::GameObject* go = new Kelvo::GameObject();
        go->Reset();
        go->SetName(name);
        Transform* transform = new Transform();
        transform->Reset();
        go->AddComponent(*transform);
        go->Activate();
        objects.push_back(go->GetInstanceID());
        holders.push_back(Object3{go});
        return &holders.back();
    }
    AudioSource* MakeSource(AudioClip* clip) {
        Object3* o = MakeObject("source");
        // The source is added while its object is inactive, so play-on-awake is already off and
        // the clip already set when the object is activated. The source therefore starts silent
        // and plays only when a test asks.
        o->go->Deactivate(kNormalDeactivate);
        AudioSource& s = o->AddComponentT<AudioSource>();
        s.SetPlayOnAwake(false);
        s.SetAudioClip(clip);
        o->go->Activate();
        return &s;
    }
    // The length is stored separately from the samples. For 0.1 seconds, n is 0.1 * 32000 = 3200
    // samples of a 440 Hz sine. The clip is also recorded for TearDown to destroy.
    AudioClip* Tone(const char* name, double seconds) {
        const UInt32 n = UInt32(seconds * 32000);
        testsupport::AudioClipFixture f{name, float(seconds),
                                        {{testsupport::Pcm16Bytes(testsupport::Sine(440.0, 0.5, 32000, n)),
                                          AudioClip::kFormatPcm16, 32000}}};
        AudioClip* clip = testsupport::MakeAudioClip(f);
        clips.push_back(clip);
        return clip;
    }
    // Moves the simulated clock on by n audio frames; the product is formed in 64 bits.
    static void Frames(int n) { sdkctl_advance(s64(AX_FRAME_TICKS) * n); }
    static MonoObject* Wrap(Object* o) { return ObjectToMonoObjectImpl(o); }
    // Reads what the hardware voice holds, not what the source believes. It needs a playing source
    // with a voice. The check doesn't stop the test: a missing voice is reported as a failure and
    // the result is then 0.
    static SInt32 Attenuation(AudioSource& s) {
        sdk_ax_voice v = {};
        _AXVPB* voice = s.GetPlayingSource().GetVoice(0);
        EXPECT_TRUE(voice && sdkctl_ax_voice(int(voice->index), &v));
        return v.attenuation;
    }

    TimeManager* time = nullptr;
    AudioManager* manager = nullptr;
    AudioClip* hum = nullptr;
    AudioListener* listener = nullptr;
    AudioSource* source = nullptr;
    std::vector<int> objects; // instance IDs: a test may destroy one
    std::vector<AudioClip*> clips;
    std::vector<Object3> holders;
};

TEST_F(AudioBindings, The35RowsHaveTheirManagedNames) {
    const BindingTable* table = FindFamilyTable("BaseClass");
    // Stops the test here, because the loop below dereferences the table.
    ASSERT_NE(table, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < table->count; ++i) {
        const std::string name = table->names[i];
        // Matches at the start of the name only. Table order is kept, so the comparison below
        // checks the order of the rows as well as their names.
        if (name.rfind("KelvoEngine.Audio", 0) == 0)
            names.push_back(name);
    }
    const std::vector<std::string> expected = {
        "KelvoEngine.AudioClip::get_length", "KelvoEngine.AudioClip::get_isReadyToPlay",
        "KelvoEngine.AudioListener::get_volume", "KelvoEngine.AudioListener::set_volume",
        "KelvoEngine.AudioListener::get_pause", "KelvoEngine.AudioListener::set_pause",
        "KelvoEngine.AudioListener::get_velocityUpdateMode", "KelvoEngine.AudioListener::set_velocityUpdateMode",
        "KelvoEngine.AudioSource::get_volume", "KelvoEngine.AudioSource::set_volume",
        "KelvoEngine.AudioSource::get_pitch", "KelvoEngine.AudioSource::set_pitch",
        "KelvoEngine.AudioSource::get_time", "KelvoEngine.AudioSource::set_time",
        "KelvoEngine.AudioSource::get_clip", "KelvoEngine.AudioSource::set_clip",
        "KelvoEngine.AudioSource::Play", "KelvoEngine.AudioSource::Stop", "KelvoEngine.AudioSource::Pause",
        "KelvoEngine.AudioSource::get_isPlaying", "KelvoEngine.AudioSource::PlayOneShot",
        "KelvoEngine.AudioSource::get_loop", "KelvoEngine.AudioSource::set_loop",
        "KelvoEngine.AudioSource::get_ignoreListenerVolume", "KelvoEngine.AudioSource::set_ignoreListenerVolume",
        "KelvoEngine.AudioSource::get_playOnAwake", "KelvoEngine.AudioSource::set_playOnAwake",
        "KelvoEngine.AudioSource::get_minVolume", "KelvoEngine.AudioSource::set_minVolume",
        "KelvoEngine.AudioSource::get_maxVolume", "KelvoEngine.AudioSource::set_maxVolume",
        "KelvoEngine.AudioSource::get_rolloffFactor", "KelvoEngine.AudioSource::set_rolloffFactor",
        "KelvoEngine.AudioSource::get_velocityUpdateMode", "KelvoEngine.AudioSource::set_velocityUpdateMode",
    };
    EXPECT_EQ(names, expected);
}

TEST_F(AudioBindings, SettersReadBackAndTheModeIsStoredUnchecked) {
    EXPECT_EQ(Text(Invoke("SettingsCases", {Wrap(source), Wrap(listener)})), "");
    // The fields are read natively, so a getter that altered the value couldn't hide what the
    // setter stored.
    EXPECT_EQ(source->m_VelocityUpdateMode, 7);
    EXPECT_EQ(listener->m_VelocityUpdateMode, 7);
    EXPECT_FLOAT_EQ(source->GetRolloffFactor(), 2.0f);
}

TEST_F(AudioBindings, ANullClipReadsBackNullAndPlaysNothing) {
    // A real clip goes in first, so the null that follows has something to replace.
    EXPECT_EQ(Text(Invoke("SetClip", {Wrap(source), Wrap(hum)})), "Hum");
    EXPECT_EQ(Text(Invoke("SetClip", {Wrap(source), nullptr})), "null");
    Invoke("Play", {Wrap(source)});
    Frames(2);
    EXPECT_FALSE(BoolOf(Invoke("IsPlaying", {Wrap(source)})));
    // Playing without a clip must not hold on to a voice either.
    EXPECT_EQ(AudioManager::CountAllocatedVoices(), 0);
    // A dead clip wrapper clears the clip too, raising nothing.
    AudioClip* gone = Tone("Gone", 0.1);
    // The wrapper has to be made while the clip is alive. Tone put the clip last in the list, so
    // pop_back removes exactly this one and TearDown won't destroy it a second time.
    MonoObject* goneWrapper = Wrap(gone);
    clips.pop_back();
    DestroyObject(gone);
    EXPECT_EQ(Text(Invoke("SetClip", {Wrap(source), goneWrapper})), "null");
}

TEST_F(AudioBindings, TheClipLoadsOnDemandWithItsStoredLength) {
    // The clip was made 1.0 seconds long, which the managed case reports as 1000.
    EXPECT_EQ(Text(Invoke("ClipInfo", {Wrap(source)})), "1000 True");
    Invoke("Play", {Wrap(source)});
    Frames(2);
    EXPECT_TRUE(BoolOf(Invoke("IsPlaying", {Wrap(source)})));
    float seconds = 0.5f;
    Invoke("SetTime", {Wrap(source), &seconds});
    // No frame is pumped after the seek, so playback hasn't moved on. The tolerance of 0.001
    // seconds is 32 samples at 32000 Hz.
    EXPECT_NEAR(FloatOf(Invoke("GetTime", {Wrap(source)})), 0.5f, 0.001f);
}

TEST_F(AudioBindings, ListenerVolumeHalvesThePlayingGainsAndPauseNests) {
    // A second playing source shows that the listener's settings reach more than one source.
    AudioSource* second = MakeSource(hum);
    Invoke("Play", {Wrap(source)});
    Invoke("Play", {Wrap(second)});
    Frames(2);
    float half = 0.5f;
    Invoke("SetListenerVolume", {&half});
    EXPECT_FLOAT_EQ(FloatOf(Invoke("GetListenerVolume")), 0.5f);
    // No frames run between the setter and this read, so the setter itself must have updated the
    // voices already playing.
    EXPECT_EQ(Attenuation(*source), PlayingSource::ConvertVolume(0.5f));
    EXPECT_EQ(Attenuation(*second), PlayingSource::ConvertVolume(0.5f));

    MonoBoolean yes = 1, no = 0;
    Invoke("SetListenerPause", {&yes});
    Frames(2);
    // This second pause arrives when the sources are already silent; it must not lose track of
    // those the first pause stopped.
    Invoke("SetListenerPause", {&yes});
    EXPECT_TRUE(BoolOf(Invoke("GetListenerPause")));
    EXPECT_FALSE(source->IsPlaying());
    Invoke("SetListenerPause", {&no});
    Frames(2);
    EXPECT_TRUE(source->IsPlaying()) << "one resume plays the first pause's sources";
    EXPECT_TRUE(second->IsPlaying());
}

TEST_F(AudioBindings, PlayOneShotOfNullAndADeadSourceRaiseTheEmptyNullReference) {
    EXPECT_EQ(Text(Invoke("PlayOneShot", {Wrap(source), nullptr})), "System.NullReferenceException: ");
    // The refused call must leave no one-shot behind, so the valid call below brings the count to
    // exactly 1.
    EXPECT_TRUE(source->GetOneShots().empty());
    EXPECT_EQ(Text(Invoke("PlayOneShot", {Wrap(source), Wrap(hum)})), "");
    EXPECT_EQ(source->GetOneShots().size(), 1u);
    // Wrapped before the destruction, since source dangles once its game object is gone. From
    // there on only the managed wrapper may be used.
    MonoObject* dead = Wrap(source);
    DestroyObject(&source->GetGameObject());
    // The managed case joins three results with "|"; each is the exception's type followed by an
    // empty message.
    EXPECT_EQ(Text(Invoke("DeadSource", {dead})),
              "System.NullReferenceException: |System.NullReferenceException: |System.NullReferenceException: ");
}

} // namespace
