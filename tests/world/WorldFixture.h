#pragma once
// A world to run frames and level loads in: the update managers of a level and the global clock
// and delayed-call manager in their slots, and a behaviour that writes its passes to a journal.
#include "core/Behaviour.h"
#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/PPtr.h"
#include "gfx/Texture2D.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class TimeManager;

extern std::vector<std::string> g_Journal;

// Joins the chosen update passes; holds one reference that asset collection follows.
class Recorder : public Behaviour {
    REGISTER_DERIVED_CLASS(Recorder, Behaviour, 40)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum Passes { kUpdate = 1, kFixed = 2, kLate = 4, kUpdateManager = 8 };
    static void InitializeClass();

    std::string tag;
    int passes = kUpdate | kFixed | kLate;
    PPtr<Object> reference;
    void (*onUpdate)(Recorder&) = nullptr;
    // Called by every recorder that receives "OnLevelWasLoaded".
    static void (*s_OnLevelWasLoaded)(Recorder&, int index);
    // Called by every recorder that wakes.
    static void (*s_OnAwake)(Recorder&);

    // The tag, or for a recorder read from a file its game object's name.
    std::string Label() const;
    void AwakeFromLoad(bool awakeFromLoad) override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;
};

// A texture that notes its deletion in the journal under its name.
class JournalTexture : public Texture2D {
    REGISTER_DERIVED_CLASS(JournalTexture, Texture2D, 41)
public:
    ~JournalTexture() override;
};

// A game object with a transform and a recorder.
Recorder* MakeRecorderObject(const std::string& tag, int passes);

// Records "delayed<mode>" in every pass of that mode, by scheduling itself again each time.
void ScheduleJournalCall(Object& owner, int mode);

struct WorldTest : ::testing::Test {
    void SetUp() override;
    void TearDown() override;
    // Installs a fresh set of the four update managers.
    void InstallLevelManagers();
    void AdvanceSeconds(double seconds);

    TimeManager* time = nullptr;
    DelayedCallManager* delayed = nullptr;
};
