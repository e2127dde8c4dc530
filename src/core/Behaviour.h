/*
 * Changes to a manager's set are queued by AddBehaviour and RemoveBehaviour and take effect when
 * CommonUpdate next applies them, so a behaviour can join or leave from inside its own callback
 * without disturbing the walk over the set. Each concrete manager's Update hands CommonUpdate a
 * pointer to one of Behaviour's virtual methods. The set holds PPtr handles, and the managers
 * share no state with one another.
 */
#pragma once
// Components that can be switched on and off and take part in the per-frame update passes, and
// the four update managers that run those passes.
#include "core/GameManager.h"
#include "core/GameObject.h"

#include <set>
#include <utility>
#include <vector>

class Behaviour : public Kelvo::Component {
    REGISTER_DERIVED_ABSTRACT_CLASS(Behaviour, Kelvo::Component, 8)
    DECLARE_OBJECT_SERIALIZE()
public:
    Behaviour();
    ~Behaviour() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    void Activate() override;
    void Deactivate(DeactivateOperation operation) override;

    // The three passes have empty bodies here, so a subclass overrides just the ones it needs and
    // the managers can call them on any behaviour.
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void SetEnabled(bool enabled);
    virtual bool ShouldDisplayEnabled() { return true; }
    virtual void AddToManager();
    virtual void RemoveFromManager();

    bool GetEnabled() const { return m_Enabled; }
    bool IsRunning() const { return m_IsRunning; }
    void UpdateEnabledState(bool active);

private:
    // Held apart from m_IsRunning, which answers IsRunning; code that needs one of the two must
    // not read the other.
    UInt8 m_Enabled;
    UInt8 m_IsRunning;
};

// A set whose insertions and removals wait until the next apply.
template <class T> class delayed_set {
public:
    typedef std::set<T> container;
    void add_delayed(const T& value) { m_Pending.push_back(std::make_pair(true, value)); }
    void remove_delayed(const T& value) { m_Pending.push_back(std::make_pair(false, value)); }
    // Replays the queue in the order of the requests, so the last request for a value decides: add
    // then remove leaves it out, remove then add leaves it in. Adding a present value or removing
    // an absent one changes nothing.
    void apply_delayed() {
        for (const auto& entry : m_Pending) {
            if (entry.first)
                m_Set.insert(entry.second);
            else
                m_Set.erase(entry.second);
        }
        m_Pending.clear();
    }
    // Shows the state at the last apply; requests still queued are counted by pending() and do not
    // appear here.
    const container& get() const { return m_Set; }
    size_t pending() const { return m_Pending.size(); }

private:
    container m_Set;
    std::vector<std::pair<bool, T>> m_Pending;
};

class BaseBehaviourManager : public LevelGameManager {
    REGISTER_DERIVED_ABSTRACT_CLASS(BaseBehaviourManager, LevelGameManager, 34)
public:
    virtual void Update() = 0;
    void AddBehaviour(PPtr<Behaviour> behaviour) { m_Behaviours.add_delayed(behaviour); }
    void RemoveBehaviour(PPtr<Behaviour> behaviour) { m_Behaviours.remove_delayed(behaviour); }
    const delayed_set<PPtr<Behaviour>>& GetBehaviours() const { return m_Behaviours; }

protected:
    // Applies the queued changes, then calls the operation on every running behaviour in
    // ascending instance-ID order.
    void CommonUpdate(void (Behaviour::*operation)());

private:
    delayed_set<PPtr<Behaviour>> m_Behaviours;
};

class BehaviourManager : public BaseBehaviourManager {
    REGISTER_DERIVED_CLASS(BehaviourManager, BaseBehaviourManager, 7)
public:
    void Update() override { CommonUpdate(&Behaviour::Update); }
};

class FixedBehaviourManager : public BaseBehaviourManager {
    REGISTER_DERIVED_CLASS(FixedBehaviourManager, BaseBehaviourManager, 46)
public:
    void Update() override { CommonUpdate(&Behaviour::FixedUpdate); }
};

class LateBehaviourManager : public BaseBehaviourManager {
    REGISTER_DERIVED_CLASS(LateBehaviourManager, BaseBehaviourManager, 35)
public:
    void Update() override { CommonUpdate(&Behaviour::LateUpdate); }
};

class UpdateManager : public BaseBehaviourManager {
    REGISTER_DERIVED_CLASS(UpdateManager, BaseBehaviourManager, 63)
public:
    // Drives the same virtual method as BehaviourManager, so a behaviour added to both would get
    // Update from each of them.
    void Update() override { CommonUpdate(&Behaviour::Update); }
};

BehaviourManager* GetBehaviourManager();
FixedBehaviourManager* GetFixedBehaviourManager();
LateBehaviourManager* GetLateBehaviourManager();
UpdateManager* GetUpdateManager();
