/*
 * Pending calls sit in a multiset sorted by due time, so a pass walks from the front and stops at
 * the first one that is not due yet. CallDelayed fills in an entry and Schedule stamps it with the
 * current pass number; Update then runs the due entries whose phase, stamp and frame allow it.
 * Callbacks may schedule, cancel or clear calls in the middle of a pass, so the walk goes on from
 * m_NextIterator, which the removal methods keep valid.
 */
#include "core/CallDelayed.h"

#include "core/ManagerContext.h"
#include "settings/TimeManager.h"

IMPLEMENT_CLASS(DelayedCallManager)

namespace {
float Now() {
    TimeManager* time = GetTimeManagerPtr();
    return time ? static_cast<float>(time->GetCurTime()) : 0.0f;
}
int FrameNumber() {
    TimeManager* time = GetTimeManagerPtr();
    return time ? time->GetFrameCount() : 0;
}
} // namespace

DelayedCallManager* GetDelayedCallManager() {
    return dynamic_pptr_cast<DelayedCallManager>(
        GetManagerPtrFromContext(ManagerContext::kDelayedCallManager));
}

DelayedCallManager::DelayedCallManager() : m_NextIterator(m_CallObjects.end()), m_TimeStamp(0) {}

DelayedCallManager::~DelayedCallManager() { ClearAll(); }

void CallDelayed(DelayedCallManager::DelayedCall* call, PPtr<Object> object, float delay,
                 void* userData, float repeatRate, DelayedCallManager::CleanupUserData* cleanup,
                 int mode) {
    DelayedCallManager* manager = GetDelayedCallManager();
    if (!manager)
        return;
    // At time 5 this gives a due time of 4, which sorts the call ahead of those due at exactly 5.
    if (delay == 0.0f)
        delay = -1.0f;
    DelayedCallManager::Callback c;
    c.time = static_cast<float>(delay + Now());
    // A gated call made in frame 10 gets 11 and fails the frame test until then; -1 passes that
    // test in any frame.
    c.frame = (mode & DelayedCallManager::kWaitForNextFrame) ? FrameNumber() + 1 : -1;
    c.repeatRate = repeatRate;
    c.repeat = repeatRate != 0.0f;
    c.userData = userData;
    c.call = call;
    c.cleanup = cleanup;
    c.object = object;
    c.mode = mode;
    manager->Schedule(c);
}

void DelayedCallManager::Schedule(const Callback& callback) {
    Callback c = callback;
    // A call scheduled from inside a callback carries the running pass's number, so that pass
    // skips it and the next one may take it.
    c.timeStamp = m_TimeStamp;
    m_CallObjects.insert(c); // after the calls with an equal time
}

void DelayedCallManager::Remove(const Callback& callback, Container::iterator position) {
    // Both values are read first because the callback reference may point into the element that is
    // about to be erased.
    CleanupUserData* cleanup = callback.cleanup;
    void* userData = callback.userData;
    RemoveNoCleanup(callback, position);
    if (cleanup && userData)
        cleanup(userData);
}

void DelayedCallManager::RemoveNoCleanup(const Callback&, Container::iterator position) {
    // Erasing the element the running pass would visit next would leave it with a dead iterator,
    // so the position steps on first.
    if (position == m_NextIterator)
        ++m_NextIterator;
    m_CallObjects.erase(position);
}

void DelayedCallManager::Update(int modeMask) {
    float now = Now();
    int frame = FrameNumber();
    ++m_TimeStamp;
    Container::iterator it = m_CallObjects.begin();
    while (it != m_CallObjects.end() && it->time <= now) {
        m_NextIterator = it;
        ++m_NextIterator;
        const Callback& c = *it;
        if ((c.mode & modeMask) && c.timeStamp != m_TimeStamp && c.frame <= frame) {
            // The handle gives null once its object is gone; the call is then dropped, with its
            // cleanup, and never made.
            Object* object = c.object;
            if (!object) {
                Remove(c, it);
            } else if (!c.repeat) {
                // The entry is erased before the call, so c is dead by then and its values are
                // copied out. The callback can therefore cancel or schedule freely without meeting
                // its own entry.
                DelayedCall* call = c.call;
                void* userData = c.userData;
                CleanupUserData* cleanup = c.cleanup;
                RemoveNoCleanup(c, it);
                call(object, userData);
                if (cleanup && userData)
                    cleanup(userData);
            } else {
                Callback copy = c;
                // The next time counts from the old due time and not from now, so lateness does
                // not add up: due at 2.0 with a rate of 0.5 gives 2.5 even if this pass runs at
                // 2.1.
                copy.time = c.time + c.repeatRate;
                if (copy.mode & kWaitForNextFrame)
                    copy.frame = frame + 1;
                // A copy whose due time does not move forward (a tiny rate on a large time)
                // would run again and again in this pass: it waits for the next one.
                if (!(copy.time > c.time))
                    copy.timeStamp = m_TimeStamp;
                // The successor is in the set before the call is made, so the callback can cancel
                // its own repetition. The call itself goes through the local copy, which survives
                // that.
                m_CallObjects.insert(copy);
                RemoveNoCleanup(c, it);
                copy.call(object, copy.userData);
            }
        }
        it = m_NextIterator;
    }
    m_NextIterator = m_CallObjects.end();
}

void DelayedCallManager::CancelCallDelayed(PPtr<Object> object, DelayedCall* call,
                                           ShouldCancelCall* match, void* matchData) {
    for (Container::iterator it = m_CallObjects.begin(); it != m_CallObjects.end();) {
        // The iterator moves on before Remove can erase the element under it. A null match accepts
        // any user data.
        Container::iterator current = it++;
        const Callback& c = *current;
        // Remove moves the running pass's next position on when it is this element.
        if (c.object == object && c.call == call && (!match || match(c.userData, matchData)))
            Remove(c, current);
    }
}

bool DelayedCallManager::HasDelayedCall(PPtr<Object> object, DelayedCall* call,
                                        ShouldCancelCall* match, void* matchData) {
    for (const Callback& c : m_CallObjects)
        if (c.object == object && c.call == call && (!match || match(c.userData, matchData)))
            return true;
    return false;
}

void DelayedCallManager::ClearAll() {
    for (const Callback& c : m_CallObjects)
        if (c.cleanup && c.userData)
            c.cleanup(c.userData);
    m_CallObjects.clear();
    // If a callback clears the set during a pass, this end position makes the pass stop.
    m_NextIterator = m_CallObjects.end();
}
