#pragma once
// Runs a function for an object later, once or repeatedly, in chosen phases of the frame.
#include "core/GameManager.h"
#include "core/PPtr.h"

#include <set>

class DelayedCallManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(DelayedCallManager, GlobalGameManager, 98)
public:
    typedef void DelayedCall(Object* object, void* userData);
    typedef void CleanupUserData(void* userData);
    typedef bool ShouldCancelCall(void* callUserData, void* matchData);

    // Phase bits of a call's mode and of a pass's mask.
    enum {
        kRunFixedFrameRate = 1,
        kRunDynamicFrameRate = 2,
        kRunStartupFrame = 4,
        kWaitForNextFrame = 8, // a gate: not in the frame it was scheduled or last ran
        kAfterLoadingCompleted = 16,
        kEndOfFrame = 32,
    };

    struct Callback {
        float time;
        SInt32 frame;
        float repeatRate;
        bool repeat;
        void* userData;
        DelayedCall* call;
        CleanupUserData* cleanup;
        PPtr<Object> object;
        SInt32 mode;
        SInt32 timeStamp;
        friend bool operator<(const Callback& a, const Callback& b) { return a.time < b.time; }
    };
    typedef std::multiset<Callback> Container;

    DelayedCallManager();
    ~DelayedCallManager() override;
    virtual void Update(int modeMask);

    void CancelCallDelayed(PPtr<Object> object, DelayedCall* call, ShouldCancelCall* match,
                           void* matchData);
    bool HasDelayedCall(PPtr<Object> object, DelayedCall* call, ShouldCancelCall* match,
                        void* matchData);
    void ClearAll();
    size_t GetCallCount() const { return m_CallObjects.size(); }
    const Container& GetCallObjects() const { return m_CallObjects; }

    void Schedule(const Callback& callback);

private:
    void Remove(const Callback& callback, Container::iterator position);
    void RemoveNoCleanup(const Callback& callback, Container::iterator position);

    Container m_CallObjects;
    Container::iterator m_NextIterator;
    SInt32 m_TimeStamp;
};

DelayedCallManager* GetDelayedCallManager();

// Schedules a call with the global manager. A delay of 0 counts as due at once (-1).
void CallDelayed(DelayedCallManager::DelayedCall* call, PPtr<Object> object, float delay,
                 void* userData = nullptr, float repeatRate = 0.0f,
                 DelayedCallManager::CleanupUserData* cleanup = nullptr,
                 int mode = DelayedCallManager::kRunDynamicFrameRate |
                            DelayedCallManager::kRunFixedFrameRate);
