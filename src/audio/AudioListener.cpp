/*
 * Derives the listener's velocity from its change of position and converts world positions into
 * its space. The manager calls Update and FixedUpdate, and the pass that matches the velocity mode
 * runs DoUpdate, which compares the current position with the last one and stores both results.
 */
#include "audio/AudioListener.h"

#include "core/Transform.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"

IMPLEMENT_CLASS(AudioListener)

namespace {
// Faster than this (units per second, squared) is a jump, not movement.
const float kMaxSquaredSpeed = 1000000.0f;
} // namespace

AudioListener::AudioListener()
    : m_VelocityUpdateMode(0), m_Node(this), m_LastPosition(0.0f, 0.0f, 0.0f), m_Velocity(0.0f, 0.0f, 0.0f) {}

// The node unlinks itself.
AudioListener::~AudioListener() {}

template <class TransferFunction> void AudioListener::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(AudioListener)

Vector3f AudioListener::ZNegatedPosition() const {
    Transform* transform = QueryComponent<Transform>();
    if (!transform)
        return Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f p = transform->GetPosition();
    // The last position and the velocity are therefore z-negated, unlike the matrix
    // TranformToListenerSpace uses.
    p.z = -p.z;
    return p;
}

void AudioListener::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    if (awakeFromLoad)
        m_LastPosition = ZNegatedPosition();
}

void AudioListener::AddToManager() {
    // The position when it starts running, so the first velocity is 0.
    m_LastPosition = ZNegatedPosition();
    // Set before registering, because AddAudioListener calls Update at once.
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddAudioListener(*this, m_Node);
}

void AudioListener::RemoveFromManager() {
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveAudioListener(*this, m_Node);
    else
        m_Node.RemoveNode();
}

void AudioListener::Update() {
    // Decided once: a nonzero mode, whether chosen earlier or stored by a script, is kept.
    if (m_VelocityUpdateMode == 0 && GetGameObjectPtr())
        m_VelocityUpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == 2)
        DoUpdate();
}

void AudioListener::FixedUpdate() {
    if (m_VelocityUpdateMode == 0 && GetGameObjectPtr())
        m_VelocityUpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == 1)
        DoUpdate();
}

void AudioListener::DoUpdate() {
    const Vector3f p = ZNegatedPosition();
    TimeManager* time = GetTimeManagerPtr();
    const float inverseDelta = time ? time->GetInvDeltaTime() : 1.0f;
    m_Velocity = (p - m_LastPosition) * inverseDelta;
    m_LastPosition = p;
    // The limit is 1000 units per second. Moving 50 units in a 0.02 s step gives 2500, so the
    // velocity becomes 0, while the last position has already moved on and the next step measures
    // normally.
    if (SqrMagnitude(m_Velocity) > kMaxSquaredSpeed)
        m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f AudioListener::TranformToListenerSpace(const Vector3f& position) const {
    Transform* transform = QueryComponent<Transform>();
    if (!transform)
        return position;
    return transform->GetWorldToLocalMatrixNoScale().MultiplyPoint3(position);
}
