#pragma once
// The ears: the listener's transform gives the space every mono sound is positioned in, its
// movement the listener's velocity for the closing speed. Only the first listener registered
// with the audio manager is used.
#include "audio/AudioManager.h"
#include "core/Behaviour.h"
#include "core/math/Vector3.h"

class AudioListener : public Behaviour {
    REGISTER_DERIVED_CLASS(AudioListener, Behaviour, 81)
    DECLARE_OBJECT_SERIALIZE()
public:
    AudioListener();
    ~AudioListener() override;
    // Waking with the flag takes the position (z negated) as the last one.
    void AwakeFromLoad(bool awakeFromLoad) override;
    // Decide the velocity update mode when it is 0, then step in the chosen pass (2: Update,
    // 1: FixedUpdate). Called only by the audio manager, for the first listener.
    void Update() override;
    void FixedUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // The world position in listener space: the world-to-local matrix without scale.
    Vector3f TranformToListenerSpace(const Vector3f& position) const;
    const Vector3f& GetVelocity() const { return m_Velocity; }
    const Vector3f& GetLastPosition() const { return m_LastPosition; }

    // 0 not decided, 1 fixed step, 2 every frame (scripts store any value).
    int m_VelocityUpdateMode;

private:
    void DoUpdate();
    // The transform position with z negated.
    Vector3f ZNegatedPosition() const;

    AudioManager::ListenerNode m_Node;
    Vector3f m_LastPosition;
    Vector3f m_Velocity;
};
