// The audio manager (global volume, pause, update modes and order, stored form) and the
// listener with the 3D positioning of sources, in a small world with pumped audio frames.
#include "AudioWorld.h"

#include "core/ManagerContext.h"
#include "physics/Rigidbody.h"
#include "scripting/ConsoleSupport.h"
#include "serialize/TransferUtility.h"
#include "support/StoredObject.h"

#include <cmath>
#include <cstring>

namespace audiotest {
namespace {

using AudioManager = AudioWorld;

SInt32 Attenuation(::AudioSource& source) { return View(source.GetPlayingSource().GetVoice(0)).attenuation; }

TEST_F(AudioManager, GlobalVolumeScalesEveryGainButTheIgnoringSources) {
    AudioClip* clip = ToneClip();
    ::AudioSource& plain = MakeSource(Vector3f(0, 0, 0), clip);
    ::AudioSource& ignoring = MakeSource(Vector3f(0, 0, 0), clip);
    plain.SetVolume(0.8f);
    ignoring.SetVolume(0.8f);
    ignoring.SetIgnoreListenerVolume(true);
    ASSERT_TRUE(plain.Play());
    ASSERT_TRUE(ignoring.Play());
    Frames(1);
    manager->SetVolume(0.5f);
    EXPECT_EQ(Attenuation(plain), ::PlayingSource::ConvertVolume(0.5f * 0.8f));
    EXPECT_EQ(Attenuation(ignoring), ::PlayingSource::ConvertVolume(0.8f));
    // Without a manager a source's gain is its own volume.
    SetManagerPtrInContext(ManagerContext::kAudioManager, nullptr);
    EXPECT_FLOAT_EQ(plain.CalculateGain(0.8f), 0.8f);
    SetManagerPtrInContext(ManagerContext::kAudioManager, manager);
    EXPECT_FLOAT_EQ(plain.CalculateGain(0.8f), 0.4f);
}

// Two storage routes are covered: plain bytes written and read back, and bytes with a type tree,
// in which one field is patched. Either way a read only fills in the stored volume; AwakeFromLoad
// is what carries it over into the volume that GetVolume returns.
TEST_F(AudioManager, StoredFormRoundTripsAndWakingTakesTheStoredVolume) {
    ::AudioManager* written = static_cast< ::AudioManager*>(Object::Produce(::AudioManager::GetClassIDStatic()));
    written->Reset();
    std::vector<unsigned char> bytes;
    WriteObjectToVector(*written, &bytes, 0);
    // A manager written with its defaults plays at full volume.
    ::AudioManager* defaults = static_cast< ::AudioManager*>(Object::Produce(::AudioManager::GetClassIDStatic()));
    ASSERT_TRUE(ReadObjectFromVector(defaults, bytes, 0));
    defaults->AwakeFromLoad(true);
    EXPECT_FLOAT_EQ(defaults->GetVolume(), 1.0f);
    EXPECT_FLOAT_EQ(defaults->GetSpeedOfSound(), 343.3f);
    EXPECT_FLOAT_EQ(defaults->GetDopplerFactor(), 0.0f);

    testsupport::StoredObject stored = testsupport::StoreObject(*written);
    const std::string dump = TreeText(stored.tree);
    EXPECT_NE(dump.find("float m_Volume 2048"), std::string::npos) << dump;
    EXPECT_NE(dump.find("float m_SpeedOfSound 0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("float Doppler Factor 0"), std::string::npos) << dump;
    // The three floats follow the base's fields: set the stored volume to 0.25 and read back.
    ASSERT_GE(stored.bytes.size(), 12u);
    // Three floats of 4 bytes end the object, volume first, then speed of sound, then Doppler
    // factor, so the volume starts 12 bytes before the end.
    const size_t volumeAt = stored.bytes.size() - 12;
    const float quarter = 0.25f;
    UInt32 word;
    // Stored bytes run from the most significant down: 0.25 is 0x3E800000, so the shifts of 24,
    // 16, 8 and 0 below write 3E, 80, 00, 00 whatever the host's byte order.
    std::memcpy(&word, &quarter, 4);
    for (int i = 0; i < 4; ++i)
        stored.bytes[volumeAt + size_t(i)] = UInt8(word >> (24 - 8 * i));
    ::AudioManager* read = static_cast< ::AudioManager*>(Object::Produce(::AudioManager::GetClassIDStatic()));
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *read));
    EXPECT_FLOAT_EQ(read->GetVolume(), 1.0f) << "the volume in effect changes on waking";
    read->AwakeFromLoad(true);
    EXPECT_FLOAT_EQ(read->GetVolume(), 0.25f);
    for (::AudioManager* m : {written, defaults, read})
        DestroyObject(m);
}

// By the second pause nothing is playing any more, so a fresh record would be empty and the resume
// would have nothing to start. The record of the first pause therefore has to stand until a
// resume. Pauses aren't counted either: one resume ends both.
TEST_F(AudioManager, TwoPausesAndOneResumePlayTheFirstPausesSourcesWhereTheyStopped) {
    AudioClip* clip = ToneClip();
    ::AudioSource& a = MakeSource(Vector3f(0, 0, 0), clip);
    ::AudioSource& b = MakeSource(Vector3f(0, 0, 0), clip);
    a.Play();
    b.Play();
    Frames(20);
    manager->SetPause(true);
    Frames(2);
    EXPECT_FALSE(a.IsPlaying());
    EXPECT_EQ(manager->GetPausedSources().size(), 2u);
    const UInt32 stoppedAt = a.GetPlayingSource().GetVoice(0)->pb.addr.currentAddress;
    manager->SetPause(true);
    EXPECT_EQ(manager->GetPausedSources().size(), 2u) << "the second pause keeps the first one's record";
    manager->SetPause(false);
    EXPECT_EQ(a.GetPlayingSource().GetVoice(0)->pb.addr.currentAddress, stoppedAt) << "resumed where it stopped";
    Frames(2);
    EXPECT_TRUE(a.IsPlaying());
    EXPECT_TRUE(b.IsPlaying());
    EXPECT_TRUE(manager->GetPausedSources().empty());
}

// At the resume the three recorded sources are in different states. Playing the one already
// running would restart it, and playing the stopped one would bring it back, so the manager has to
// look at each source's present state and play only those still paused.
TEST_F(AudioManager, TheResumePlaysOnlyWhatIsStillPaused) {
    AudioClip* clip = ToneClip();
    ::AudioSource& resumed = MakeSource(Vector3f(0, 0, 0), clip);
    ::AudioSource& stopped = MakeSource(Vector3f(0, 0, 0), clip);
    ::AudioSource& waiting = MakeSource(Vector3f(0, 0, 0), clip);
    for (::AudioSource* s : {&resumed, &stopped, &waiting})
        s->Play();
    Frames(20);
    manager->SetPause(true);
    Frames(2);
    EXPECT_EQ(manager->GetPausedSources().size(), 3u);
    const UInt32 waitingAt = waiting.GetPlayingSource().GetVoice(0)->pb.addr.currentAddress;
    // During the pause a script plays one on and stops another.
    resumed.Play();
    stopped.Stop();
    Frames(20);
    const UInt32 resumedAt = resumed.GetPlayingSource().GetVoice(0)->pb.addr.currentAddress;
    manager->SetPause(false);
    EXPECT_EQ(resumed.GetPlayingSource().GetVoice(0)->pb.addr.currentAddress, resumedAt) << "not rewound";
    EXPECT_EQ(waiting.GetPlayingSource().GetVoice(0)->pb.addr.currentAddress, waitingAt);
    Frames(2);
    EXPECT_TRUE(resumed.IsPlaying());
    EXPECT_GT(resumed.GetPlayingSource().GetVoice(0)->pb.addr.currentAddress, resumedAt);
    EXPECT_TRUE(waiting.IsPlaying());
    EXPECT_FALSE(stopped.IsPlaying()) << "stays stopped";
}

// Whatever destroys, disables or stops a paused sound must also take it out of the manager's
// record, or the resume would reach for freed objects or start sounds that were ended.
TEST_F(AudioManager, ASourceDestroyedOrDisabledWhilePausedIsNotResumed) {
    AudioClip* clip = ToneClip();
    ::AudioSource& a = MakeSource(Vector3f(0, 0, 0), clip);
    ::AudioSource& b = MakeSource(Vector3f(0, 0, 0), clip);
    ::AudioSource& c = MakeSource(Vector3f(0, 0, 0), clip);
    for (::AudioSource* s : {&a, &b, &c})
        s->Play();
    c.PlayOneShot(clip, 1.0f);
    Frames(2);
    manager->SetPause(true);
    // Three main sounds and the one-shot on c: a one-shot is recorded as an entry of its own.
    EXPECT_EQ(manager->GetPausedSources().size(), 4u);
    DestroyObject(&a.GetGameObject());
    b.SetEnabled(false);
    c.StopOneShots();
    // 4 - 1 - 1 - 1 = 1: the main sound of a went with its object, that of b with the disabling,
    // and c's one-shot with StopOneShots. Only c's main sound is left, and no manager update was
    // needed for that.
    EXPECT_EQ(manager->GetPausedSources().size(), 1u);
    manager->SetPause(false);
    Frames(2);
    EXPECT_TRUE(c.IsPlaying());
    EXPECT_FALSE(b.IsPlaying());
}

// The answer is 1 (velocity taken in fixed steps) when the object or a parent above it has a
// Rigidbody, else 2 (taken each frame). A body on root therefore counts for child and grandchild,
// but not for the unrelated object.
TEST_F(AudioManager, TheUpdateModeIsFixedWithARigidbodyOnTheObjectOrAnAncestor) {
    Kelvo::GameObject& root = MakeObject("root", Vector3f(0, 0, 0));
    Kelvo::GameObject& child = MakeObject("child", Vector3f(0, 0, 0), &root);
    Kelvo::GameObject& grandchild = MakeObject("grandchild", Vector3f(0, 0, 0), &child);
    Kelvo::GameObject& alone = MakeObject("alone", Vector3f(0, 0, 0));
    EXPECT_EQ(::AudioManager::GetAutomaticUpdateMode(grandchild), 2);
    Add<Rigidbody>(root);
    for (Kelvo::GameObject* go : {&root, &child, &grandchild})
        EXPECT_EQ(::AudioManager::GetAutomaticUpdateMode(*go), 1) << go->GetName();
    EXPECT_EQ(::AudioManager::GetAutomaticUpdateMode(alone), 2);
    Add<Rigidbody>(alone);
    EXPECT_EQ(::AudioManager::GetAutomaticUpdateMode(alone), 1);
}

// ---- Listener and positioning ----

using AudioListener = AudioWorld;

// Velocity is the move since the last update divided by the time step, with z turned round: (1, 2,
// 3) in 0.1 s gives (10, 20, -30). Past a limit that lies between 1,000 and 1,010 units per second
// the move is taken for a jump and gives 0, which keeps a teleport from being heard as a Doppler
// shift.
TEST_F(AudioListener, VelocityIsZNegatedAndAJumpGivesZero) {
    ::AudioListener& listener = MakeListener(Vector3f(0, 0, 0));
    Transform& t = *listener.QueryComponent<Transform>();
    EXPECT_EQ(SqrMagnitude(listener.GetVelocity()), 0.0f) << "the first velocity is 0";
    t.SetPosition(Vector3f(1, 2, 3));
    Step(0.1);
    manager->Update();
    EXPECT_NEAR(listener.GetVelocity().x, 10.0f, 1e-3f);
    EXPECT_NEAR(listener.GetVelocity().y, 20.0f, 1e-3f);
    EXPECT_NEAR(listener.GetVelocity().z, -30.0f, 1e-3f);
    t.SetPosition(Vector3f(101, 2, 3)); // 1,000 units per second: still movement
    Step(0.1);
    manager->Update();
    EXPECT_NEAR(listener.GetVelocity().x, 1000.0f, 0.1f);
    t.SetPosition(Vector3f(202, 2, 3));
    Step(0.1);
    manager->Update();
    EXPECT_EQ(SqrMagnitude(listener.GetVelocity()), 0.0f) << "1,010 units per second is a jump";
}

// The manager keeps its listeners in the order they were enabled and uses the front one. Disabling
// removes a listener and enabling adds it at the back, so the first doesn't get its place back
// while the second stays.
TEST_F(AudioListener, OnlyTheFirstListenerPositionsAndTheNextTakesOver) {
    AudioClip* clip = ToneClip();
    ::AudioSource& source = MakeSource(Vector3f(5, 0, 0), clip, true);
    source.SetRolloffFactor(1.0f);
    ::AudioListener& first = MakeListener(Vector3f(0, 0, 0));
    ::AudioListener& second = MakeListener(Vector3f(10, 0, 0));
    EXPECT_EQ(manager->GetListener(), &first);
    source.Play();
    Frames(1);
    EXPECT_GT(View(source.GetPlayingSource().GetVoice(0)).pan, 0.9f) << "right of the first";
    first.SetEnabled(false);
    EXPECT_EQ(manager->GetListener(), &second);
    manager->Update();
    Frames(1);
    EXPECT_LT(View(source.GetPlayingSource().GetVoice(0)).pan, -0.9f) << "left of the second";
    first.SetEnabled(true);
    EXPECT_EQ(manager->GetListener(), &second) << "a listener added again comes last";
}

TEST_F(AudioListener, ListenerSpaceIgnoresTheListenersScaleAndFollowsItsRotation) {
    AudioClip* clip = ToneClip();
    ::AudioSource& source = MakeSource(Vector3f(0, 0, 5), clip, true);
    source.SetRolloffFactor(1.0f);
    ::AudioListener& listener = MakeListener(Vector3f(0, 0, 0));
    listener.QueryComponent<Transform>()->SetLocalScale(Vector3f(4, 4, 4));
    source.Play();
    manager->Update();
    const AXART_3D& art = source.GetPlayingSource().Get3DArticulator(0);
    // With a rolloff factor of 1 the articulator's distance is the plain one. Had the scale of 4
    // counted, 5 would have come out as 1.25.
    EXPECT_NEAR(art.dist, 5.0f, 1e-4f);
    const Vector3f local = listener.TranformToListenerSpace(Vector3f(0, 0, 5));
    EXPECT_NEAR(local.z, 5.0f, 1e-4f);
    // Turned 90 degrees about y, the source ahead lies on the listener's left or right.
    listener.QueryComponent<Transform>()->SetRotation(Quaternionf(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)));
    // No update runs after the turn: the conversion reads the listener's transform at the time of
    // the call.
    const Vector3f turned = listener.TranformToListenerSpace(Vector3f(0, 0, 5));
    EXPECT_NEAR(std::fabs(turned.x), 5.0f, 1e-4f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-4f);
}

TEST_F(AudioListener, ClosingSpeedsFollowTheFormulaAsStated) {
    // Closing speed = d . (listener velocity, z negated) + d . (source velocity), d the unit
    // vector from the source to the listener in world space.
    struct Case {
        const char* name;
        Vector3f sourceFrom, sourceTo, listenerFrom, listenerTo;
        float speed; // units per second
    } cases[] = {
        {"source approaching along x", {10, 0, 0}, {9, 0, 0}, {0, 0, 0}, {0, 0, 0}, 10.0f},
        {"source receding along x", {10, 0, 0}, {11, 0, 0}, {0, 0, 0}, {0, 0, 0}, -10.0f},
        // The listener's velocity is (0, 0, -10) in its z-negated space; d is (0, 0, -1).
        {"listener moving +z towards a source ahead", {0, 0, 10}, {0, 0, 10}, {0, 0, 0}, {0, 0, 1}, 10.0f},
        // Along x the listener's own motion counts with the opposite sign.
        {"listener moving +x towards a source on its right", {10, 0, 0}, {10, 0, 0}, {0, 0, 0}, {1, 0, 0}, -10.0f},
        {"source on the listener: along (1, 0, 0)", {0, 0, 0}, {0.001f, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.01f},
    };
    // The last case moves 0.001 in 0.1 s, which is 0.01 units per second. That close, the
    // direction is fixed at (1, 0, 0); the real one, from 0.001 back to 0, would be (-1, 0, 0) and
    // give -0.01.
    for (const Case& c : cases) {
        AudioClip* clip = ToneClip(440.0, 0.5);
        ::AudioListener& listener = MakeListener(c.listenerFrom);
        ::AudioSource& source = MakeSource(c.sourceFrom, clip, true);
        source.Play();
        Step(0.1);
        listener.QueryComponent<Transform>()->SetPosition(c.listenerTo);
        source.QueryComponent<Transform>()->SetPosition(c.sourceTo);
        // The articulator holds units per millisecond: 10 units per second becomes 0.01. The
        // rolloff factor scales the distance, not this speed.
        manager->Update();
        // The listener is updated before the sources, so this frame's velocity counts.
        EXPECT_NEAR(source.GetPlayingSource().Get3DArticulator(0).closingSpeed, c.speed / 1000.0f, 1e-5f) << c.name;
        // Without this the next case's listener would stand behind this one in the manager's order
        // and not be used.
        DestroyObject(&listener.GetGameObject());
        DestroyObject(&source.GetGameObject());
    }
}

// Neither the position, about 7 units out, nor the move of 10 units per second may show: with
// nobody to measure against, distance and closing speed are both zero.
TEST_F(AudioListener, WithoutAListenerEverySourceSitsAtTheOriginWithoutSpeed) {
    AudioClip* clip = ToneClip();
    ::AudioSource& source = MakeSource(Vector3f(3, 4, 5), clip, true);
    source.Play();
    Step(0.1);
    source.QueryComponent<Transform>()->SetPosition(Vector3f(4, 4, 5));
    manager->Update();
    const AXART_3D& art = source.GetPlayingSource().Get3DArticulator(0);
    float h = 0, v = 0, d = 0;
    rvlaux::VectorToDistanceAndHVAngle(0, 0, 0, h, v, d);
    EXPECT_EQ(art.dist, 0.0f);
    EXPECT_EQ(art.closingSpeed, 0.0f);
    EXPECT_FLOAT_EQ(art.hAngle, h);
    EXPECT_FLOAT_EQ(art.vAngle, v);
}

TEST_F(AudioListener, AnglesComeFromTheListenerSpaceQuadrants) {
    AudioClip* clip = ToneClip();
    MakeListener(Vector3f(0, 0, 0));
    const Vector3f positions[] = {{3, 1, 4}, {-3, -1, 4}, {3, -1, -4}, {-3, 1, -4}};
    for (const Vector3f& p : positions) {
        ::AudioSource& source = MakeSource(p, clip, true);
        source.SetRolloffFactor(2.0f);
        source.Play();
        manager->Update();
        float h = 0, v = 0, d = 0;
        // The listener is unturned at the origin, so the world position is also the listener-space
        // one and goes in as it stands, z not negated.
        rvlaux::VectorToDistanceAndHVAngle(p.x, p.y, p.z, h, v, d);
        const AXART_3D& art = source.GetPlayingSource().Get3DArticulator(0);
        EXPECT_FLOAT_EQ(art.hAngle, h) << p.x << " " << p.z;
        EXPECT_FLOAT_EQ(art.vAngle, v) << p.y << " " << p.z;
        // The rolloff factor multiplies the distance: (3, 1, 4) is sqrt(26), about 5.1, away and
        // is placed at about 10.2.
        EXPECT_NEAR(art.dist, 2.0f * d, 1e-4f);
        DestroyObject(&source.GetGameObject());
    }
}

} // namespace
} // namespace audiotest
