#include "particles/ParticleEmitter.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "core/Transform.h"
#include "core/math/FloatConversion.h"
#include "core/math/Quaternion.h"
#include "core/math/Random.h"
#include "particles/ParticleAnimator.h"
#include "particles/ParticleRenderer.h"
#include "particles/WorldParticleCollider.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"

#include <algorithm>
#include <type_traits>

IMPLEMENT_CLASS(ParticleEmitter)

// Made at start-up and kept for the whole run, so no emitter outlives it.
ParticleEmitter::EmitterList& gActiveEmitters = *new ParticleEmitter::EmitterList();

namespace {

// This unit's generator.
Rand gRand(1);

// Counts from float settings: a value that is not a number below the limit cannot be converted
// as it stands, so it saturates first.

// trunc(maxEnergy * maxEmission) + 1, or RoundfToInt(maxEmission) for one shot, capped at the
// limit as an unsigned value would be: a negative reserve takes the cap too.
int ReserveFor(float maxEnergy, float maxEmission, bool oneShot) {
    int reserve;
    if (oneShot) {
        if (!(maxEmission > -0.5f && maxEmission < float(kMaxParticleCount)))
            return kMaxParticleCount;
        reserve = RoundfToInt(maxEmission);
    } else {
        const float product = maxEnergy * maxEmission;
        // trunc(product) + 1 is negative from -2 down.
        if (!(product > -2.0f && product < float(kMaxParticleCount)))
            return kMaxParticleCount;
        reserve = static_cast<int>(product) + 1;
    }
    return reserve < 0 || reserve > kMaxParticleCount ? kMaxParticleCount : reserve;
}

// RoundfToInt within +-kMaxParticleCount; 0 for not a number.
int SaturatedRound(float v) {
    if (v >= float(kMaxParticleCount))
        return kMaxParticleCount;
    if (v <= -float(kMaxParticleCount))
        return -kMaxParticleCount;
    if (v != v)
        return 0;
    return RoundfToInt(v);
}

size_t Capacity(const ParticleArray& particles, const ParticlePositionArray& positions) {
    return std::min(particles.capacity(), positions.capacity());
}

// The capacity that holds `needed` particles: twice the present one, at least `needed`, at most
// the limit (never below `needed`).
size_t GrownCapacity(size_t capacity, size_t needed) {
    if (capacity >= needed)
        return capacity;
    return std::max(needed, std::min(2 * capacity, size_t(kMaxParticleCount)));
}

// The head of a list that is not empty.
ListNode_& HeadOf(ParticleEmitter::EmitterList& list) {
    return *list.begin()->GetPrev();
}

} // namespace

Rand& ParticleEmitter::GetRand() {
    return gRand;
}

ParticleEmitter::ParticleEmitter()
    : m_EmittersListNode(this), m_EmitterPos(0, 0, 0), m_PrevEmitterPos(0, 0, 0),
      m_EmissionFrac(0.0f), m_FirstFrame(true), m_Emit(true), m_MinSize(0.1f), m_MaxSize(0.1f),
      m_MinEnergy(3.0f), m_MaxEnergy(3.0f), m_MinEmission(50.0f), m_MaxEmission(50.0f),
      m_WorldVelocity(0, 0, 0), m_LocalVelocity(0, 0, 0), m_RndVelocity(0, 0, 0),
      m_EmitterVelocityScale(0.05f), m_TangentVelocity(0, 0, 0), m_UseWorldSpace(true),
      m_OneShot(false) {}

ParticleEmitter::~ParticleEmitter() {
    m_EmittersListNode.RemoveNode();
}

template <class TransferFunction> void ParticleEmitter::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Emit, "m_Emit", kRecordedFlag800);
    transfer.Align();
    transfer.Transfer(m_MinSize, "minSize", kRecordedFlag800);
    transfer.Transfer(m_MaxSize, "maxSize", kRecordedFlag800);
    transfer.Transfer(m_MinEnergy, "minEnergy", kRecordedFlag800);
    transfer.Transfer(m_MaxEnergy, "maxEnergy", kRecordedFlag800);
    transfer.Transfer(m_MinEmission, "minEmission", kRecordedFlag800);
    transfer.Transfer(m_MaxEmission, "maxEmission", kRecordedFlag800);
    transfer.Transfer(m_WorldVelocity, "worldVelocity", kRecordedFlag800);
    transfer.Transfer(m_LocalVelocity, "localVelocity", kRecordedFlag800);
    transfer.Transfer(m_RndVelocity, "rndVelocity", kRecordedFlag800);
    transfer.Transfer(m_EmitterVelocityScale, "emitterVelocityScale");
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        // The first layout stored the scale 40 times larger.
        if (transfer.IsOldVersion(1))
            m_EmitterVelocityScale /= 40.0f;
    }
    transfer.Transfer(m_TangentVelocity, "tangentVelocity");
    transfer.Transfer(m_UseWorldSpace, "Simulate in Worldspace?");
    transfer.Transfer(m_OneShot, "m_OneShot");
}
IMPLEMENT_OBJECT_SERIALIZE(ParticleEmitter)

// ---- Membership ----

void ParticleEmitter::UpdateManagerState(bool active) {
    if (active == m_EmittersListNode.IsInList())
        return;
    if (!active) {
        m_EmittersListNode.RemoveNode();
        return;
    }
    // The list's own push_back links at the front of a walk; a new system goes last.
    if (gActiveEmitters.empty())
        gActiveEmitters.push_back(m_EmittersListNode);
    else
        m_EmittersListNode.InsertAfter(*HeadOf(gActiveEmitters).GetPrev());
}

void ParticleEmitter::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    ResetEmitterPos();
    if (awakeFromLoad)
        m_PrivateInfo.hadEverEmitted = false;
    if (m_OneShot)
        ClearParticles();
    UpdateManagerState(IsActive());
}

void ParticleEmitter::Activate() {
    ResetEmitterPos();
    m_PrivateInfo.hadEverEmitted = false;
    UpdateManagerState(IsActive());
}

void ParticleEmitter::Deactivate(DeactivateOperation) {
    UpdateManagerState(false);
}

void ParticleEmitter::SetEmit(bool emit) {
    if (m_Emit == emit)
        return;
    m_Emit = emit;
    UpdateManagerState(IsActive());
    if (emit)
        ResetEmitterPos();
}

void ParticleEmitter::ClearParticles() {
    m_Particles.clear();
    m_ParticlePositions.clear();
    UpdateManagerState(IsActive());
}

Transform* ParticleEmitter::GetTransformPtr() const {
    Kelvo::GameObject* go = GetGameObjectPtr();
    return go ? go->QueryComponent<Transform>() : nullptr;
}

void ParticleEmitter::ResetEmitterPos() {
    const Transform* transform = m_UseWorldSpace ? GetTransformPtr() : nullptr;
    m_EmitterPos = transform ? transform->GetPosition() : Vector3f(0, 0, 0);
    m_PrevEmitterPos = m_EmitterPos;
}

// ---- The frame ----

void ParticleEmitter::UpdateAllParticleSystems() {
    // A cursor node (no emitter) walks just ahead of the system being updated, so whichever
    // systems leave the list during an update, the walk goes on from where it stands.
    if (gActiveEmitters.empty())
        return;
    EmitterListNode cursor(nullptr);
    ListNode_& head = HeadOf(gActiveEmitters);
    cursor.InsertAfter(head);
    for (;;) {
        ListNode_* next = cursor.GetNext();
        if (next == &head)
            break;
        cursor.InsertAfter(*next);
        if (ParticleEmitter* emitter = static_cast<EmitterListNode&>(*next).GetData())
            emitter->UpdateParticleSystem();
    }
    cursor.RemoveNode();
}

void ParticleEmitter::UpdateParticleSystem() {
    if (!IsActive())
        return;
    m_PrivateInfo.maxEmitterParticleSize = m_MaxSize;
    m_PrivateInfo.maxParticleSize = m_MaxSize;
    m_PrivateInfo.maxEnergy = m_MaxEnergy;
    m_PrivateInfo.useWorldSpace = m_UseWorldSpace;
    if (m_Emit)
        m_PrivateInfo.hadEverEmitted = true;
    m_PrivateInfo.isEmitting = m_Emit;

    Kelvo::GameObject& go = GetGameObject();
    ParticleAnimator* animator = go.QueryComponent<ParticleAnimator>();
    if (m_Emit) {
        // A finished one-shot system that is about to destroy itself does not fire again.
        const bool finishing = animator && m_OneShot && m_Particles.empty() &&
                               animator->WillAutoDestructIfNoParticles(m_PrivateInfo);
        if (!finishing) {
            const TimeManager* time = GetTimeManagerPtr();
            TimedEmit(time ? time->GetDeltaTime() : 0.0f);
        }
    }
    if (animator)
        animator->UpdateAnimator(m_ParticlePositions, m_Particles, m_PrivateInfo);
    if (WorldParticleCollider* collider = go.QueryComponent<WorldParticleCollider>())
        collider->UpdateParticleCollider(m_ParticlePositions, m_Particles, m_PrivateInfo);
    if (ParticleRenderer* renderer = go.QueryComponent<ParticleRenderer>())
        renderer->UpdateParticleRenderer();
}

void ParticleEmitter::TimedEmit(float deltaTime) {
    const size_t reserve = size_t(ReserveFor(m_MaxEnergy, m_MaxEmission, m_OneShot));
    if (m_Particles.capacity() < reserve)
        m_Particles.reserve(reserve);
    if (m_ParticlePositions.capacity() < reserve)
        m_ParticlePositions.reserve(reserve);

    int count;
    if (!m_OneShot) {
        const float rate = RangedRandom(gRand, m_MinEmission, m_MaxEmission);
        const float a = m_EmissionFrac + deltaTime * rate;
        if (a > -2147483648.0f && a < 2147483648.0f) {
            const SInt32 whole = static_cast<SInt32>(a);
            m_EmissionFrac = a - static_cast<float>(whole);
            count = std::min<SInt32>(whole, kMaxParticleCount);
        } else {
            // Not a number or past any count: the fraction starts again.
            count = a > 0.0f ? kMaxParticleCount : 0;
            m_EmissionFrac = 0.0f;
        }
    } else {
        count = m_Particles.empty()
                    ? SaturatedRound(RangedRandom(gRand, m_MinEmission, m_MaxEmission))
                    : 0;
    }
    const int room = int(Capacity(m_Particles, m_ParticlePositions)) - GetParticleCount();
    count = std::min(count, room);

    if (m_UseWorldSpace) {
        m_PrevEmitterPos = m_EmitterPos;
        const Transform* transform = GetTransformPtr();
        m_EmitterPos = transform ? transform->GetPosition() : Vector3f(0, 0, 0);
    } else {
        m_EmitterPos = m_PrevEmitterPos = Vector3f(0, 0, 0);
    }
    if (count > 0)
        Emit(count);
}

void ParticleEmitter::CalcOffsets(Vector3f& velocityOffset, Matrix3x3f& rotation) {
    const Transform* transform = GetTransformPtr();
    if (m_UseWorldSpace) {
        Quaternionf worldRotation(0, 0, 0, 1);
        if (transform) {
            m_EmitterPos = transform->GetPosition();
            worldRotation = transform->GetRotation();
        }
        QuaternionToMatrix(worldRotation, rotation);
        const TimeManager* time = GetTimeManagerPtr();
        const float invDeltaTime = time ? time->GetInvDeltaTime() : 1.0f;
        velocityOffset = rotation.MultiplyVector3(m_LocalVelocity) + m_WorldVelocity +
                         (m_EmitterPos - m_PrevEmitterPos) * invDeltaTime * m_EmitterVelocityScale;
    } else {
        rotation.SetIdentity();
        velocityOffset =
            m_LocalVelocity +
            (transform ? transform->InverseTransformDirection(m_WorldVelocity) : m_WorldVelocity);
    }
}

void ParticleEmitter::Emit(int count) {
    if (count <= 0)
        return;
    if (m_FirstFrame) {
        ResetEmitterPos();
        m_FirstFrame = false;
    }
    const int live = GetParticleCount();
    // live + count without overflow: count may be any int a script passes.
    const int total = count >= kMaxParticleCount - live ? kMaxParticleCount : live + count;
    if (total <= live)
        return;
    // Explicit emission grows the capacity geometrically up to the limit, so emitting one at a
    // time does not copy every particle on every call. Timed emission then fills what its
    // reserve or an explicit emission made room for.
    const size_t room = GrownCapacity(Capacity(m_Particles, m_ParticlePositions), size_t(total));
    if (m_Particles.capacity() < room)
        m_Particles.reserve(room);
    if (m_ParticlePositions.capacity() < room)
        m_ParticlePositions.reserve(room);
    m_Particles.resize(size_t(total));
    m_ParticlePositions.resize(size_t(total));
    Vector3f velocityOffset;
    Matrix3x3f rotation;
    CalcOffsets(velocityOffset, rotation);
    SetupParticles(m_ParticlePositions, m_Particles, velocityOffset, rotation, live);
}

void ParticleEmitter::Emit(const Vector3f& position, const Vector3f& velocity, float size,
                           float energy, const ColorRGBA32& color) {
    if (GetParticleCount() >= kMaxParticleCount)
        return;
    Particle p;
    p.velocity = velocity;
    p.size = size;
    // One unit more, except where the life is already the longest there is.
    const SInt32 units = SecondsToEnergy(energy);
    p.energy = units < kMaxParticleEnergy ? units + 1 : units;
    p.color = color;
    m_Particles.push_back(p);
    m_ParticlePositions.push_back(position);
    UpdateManagerState(IsActive());
}

// ---- Script records ----

void ParticleEmitter::ReadParticles(SimpleParticle* out, int first, int count) const {
    // In 64 bits: first + count must not wrap past the check.
    if (first < 0 || count < 0 || SInt64(first) + SInt64(count) > SInt64(GetParticleCount())) {
        DebugStringToFile("Reading out of bounds particles", 0, "ParticleEmitter", __LINE__,
                          kLogError, this);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const size_t index = size_t(first + i);
        const Particle& p = m_Particles[index];
        SimpleParticle& s = out[i];
        s.position = m_ParticlePositions[index];
        s.velocity = p.velocity;
        s.size = p.size;
        s.energy = EnergyToSeconds(p.energy);
        s.color = p.color;
    }
}

void ParticleEmitter::WriteParticles(const SimpleParticle* in, int count) {
    if (count > kMaxParticleCount) {
        DebugStringToFile(Format("You are assigning more than %d particles", kMaxParticleCount), 0,
                          "ParticleEmitter", __LINE__, kLogError, this);
        count = kMaxParticleCount;
    }
    if (count < 0 || !in)
        count = 0;
    m_PrivateInfo.aabb.Init();
    m_Particles.resize(size_t(count));
    m_ParticlePositions.resize(size_t(count));
    size_t kept = 0;
    for (int i = 0; i < count; ++i) {
        const SimpleParticle& s = in[i];
        m_PrivateInfo.aabb.Encapsulate(s.position);
        const SInt32 energy = SecondsToEnergy(s.energy);
        if (energy <= 0)
            continue;
        Particle& p = m_Particles[kept];
        p.velocity = s.velocity;
        p.size = s.size;
        p.energy = energy;
        p.color = ColorRGBA32(s.color);
        m_ParticlePositions[kept] = s.position;
        ++kept;
    }
    m_Particles.resize(kept);
    m_ParticlePositions.resize(kept);
}
