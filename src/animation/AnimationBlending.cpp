// The animation component's sampling: the states' curves blended by layer and weight into the
// bound targets, additive states on top, then one change notice per topmost animated transform.
#include "animation/Animation.h"
#include "animation/AnimationBlending.h"
#include "animation/AnimationCurve.h"
#include "animation/AnimationState.h"
#include "core/Transform.h"
#include "mesh/Renderer.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const float kUseThreshold = 0.0001f;

bool IsFinite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool IsFinite(const Quaternionf& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Blend mode 0 is the normal blend; states of mode 1 are left to BlendAdditive.
bool InNormalUse(const AnimationState& state) { return state.ShouldUse() && state.GetBlendMode() == 0; }

// The per-state scratch arrays of one sample: on the stack for a few states, else the heap.
class BlendScratch {
public:
    // One block holds five arrays, floats first, then ints, then bytes, so each starts aligned.
    // With four-byte floats and ints a state takes 17 bytes: 117 states (1989 bytes) fit the 2000
    // on the stack and 118 go to the heap. The pointers may lead into m_Stack, so the object must
    // stay where it was built.
    explicit BlendScratch(size_t count) {
        const size_t bytes = count * (3 * sizeof(float) + sizeof(int) + 1);
        char* memory = m_Stack;
        if (bytes > sizeof(m_Stack)) {
            m_Heap.reset(new char[bytes]);
            memory = m_Heap.get();
        }
        weights = reinterpret_cast<float*>(memory);
        sums = weights + count;
        scales = sums + count;
        groups = reinterpret_cast<int*>(scales + count);
        inUse = reinterpret_cast<UInt8*>(groups + count);
    }
    float* weights;
    float* sums;
    float* scales;
    int* groups;
    UInt8* inUse;

private:
    alignas(float) char m_Stack[2000];
    std::unique_ptr<char[]> m_Heap;
};

// A field owner gets one AwakeFromLoad(false) after each run of curves written into it.
void FlushFieldOwner(Object*& owner) {
    if (owner) {
        owner->AwakeFromLoad(false);
        owner->SetDirty();
    }
    owner = nullptr;
}

// The table holds untyped pointers, so T must match the kind the curve was bound with, and
// HasCurve must be true for the entry.
template <class T> const AnimationCurveTpl<T>& CurveOf(const AnimationState& state, size_t curve) {
    return *static_cast<const AnimationCurveTpl<T>*>(state.GetCurves()[curve]);
}

} // namespace

void CalculateWeights(AnimationState* const* states, int count, const UInt8* inUse, float* weights, float* sums,
                      float* scales, int* groups) {
    int groupCount = 0;
    int layer = 0;
    for (int i = 0; i < count; ++i) {
        if (!inUse[i]) {
            weights[i] = 0;
            groups[i] = -1;
            continue;
        }
        // The list is sorted by layer, highest first: a new group starts with each new layer.
        if (groupCount == 0 || states[i]->GetLayer() != layer) {
            layer = states[i]->GetLayer();
            sums[groupCount++] = 0;
        }
        groups[i] = groupCount - 1;
        weights[i] = states[i]->GetWeight();
        sums[groupCount - 1] += weights[i];
    }
    float remaining = 1;
    for (int g = 0; g < groupCount; ++g) {
        // A layer summing to less than 1 is not scaled up: its shortfall passes to the layers
        // below. Above 1 it is scaled down, and the max on the next line keeps the remainder from
        // going negative.
        scales[g] = remaining / std::max(sums[g], 1.0f);
        remaining = std::max(remaining - remaining * sums[g], 0.0f);
    }
    float total = 0;
    for (int i = 0; i < count; ++i) {
        if (groups[i] >= 0)
            weights[i] *= scales[groups[i]];
        total += weights[i];
    }
    // Too small a total zeroes the weights instead of dividing by nearly nothing.
    if (total > kUseThreshold) {
        for (int i = 0; i < count; ++i)
            weights[i] /= total;
    } else {
        for (int i = 0; i < count; ++i)
            weights[i] = 0;
    }
}

void Animation::SortAnimationStates() {
    // Layers run from high to low because CalculateWeights opens a group at each change of layer;
    // within a layer the greater name comes first.
    std::stable_sort(m_States.begin(), m_States.end(), [](const AnimationState* a, const AnimationState* b) {
        if (a->GetLayer() != b->GetLayer())
            return a->GetLayer() > b->GetLayer();
        return a->GetName() > b->GetName();
    });
    // State masks go by position in the list, so a new order makes them stale. Zero differs from
    // the mask of any list with a state in normal use, which forces RebuildBoundStateMask to do
    // its work.
    m_UsedStateMask = 0;
    m_DirtyMask &= ~AnimationState::kRequireSort;
}

Kelvo::Material* Animation::GetInstantiatedMaterial(BoundMaterial& bound) {
    if (bound.instance)
        return bound.instance;
    Renderer* renderer = bound.renderer;
    // A slot the renderer does not have has no material: nothing is made for it.
    if (!renderer || bound.materialIndex < 0 || bound.materialIndex >= renderer->GetMaterialCount())
        return nullptr;
    Kelvo::Material* material = renderer->GetMaterial(bound.materialIndex);
    Kelvo::Material* instance = Kelvo::Material::GetInstantiatedMaterial(material, *renderer);
    if (!instance)
        return nullptr;
    // A new copy has to go into the renderer's slot, or curve writes would reach a material the
    // renderer does not use. Caching it in bound spares the next curve of the same slot this work.
    if (instance != material)
        renderer->SetMaterial(PPtr<Kelvo::Material>(instance), bound.materialIndex);
    bound.instance = instance;
    return instance;
}

void Animation::RebuildBoundStateMask() {
    UInt32 used = 0;
    for (size_t i = 0; i < m_States.size(); ++i)
        if (InNormalUse(*m_States[i]))
            used |= 1u << i;
    // The masks per curve are recomputed only when the set of states in normal use changes;
    // otherwise a sample costs one pass over the states.
    if (used == m_UsedStateMask)
        return;
    m_UsedStateMask = used;
    // Bit i stands for m_States[i]. With states 0 and 2 in use and only state 2 having the curve,
    // the mask is 4.
    for (size_t c = 0; c < m_BoundCurves.size(); ++c) {
        UInt32 mask = 0;
        for (size_t i = 0; i < m_States.size(); ++i)
            if ((used & (1u << i)) && HasCurve(*m_States[i], c))
                mask |= 1u << i;
        m_BoundCurves[c].stateMask = mask;
    }
}

bool Animation::HasCurve(const AnimationState& state, size_t curve) {
    // A missing table, an index past its end and a null entry all count as no curve.
    return state.GetCurves() && curve < static_cast<size_t>(state.GetCurveCount()) && state.GetCurves()[curve];
}

// Sums the curve over the candidate states and stores the result by kind. A target without a
// contributor keeps its value. The negated test against minWeight also rejects a NaN weight.
void Animation::BlendCurve(size_t c, const float* weights, const UInt8* candidates, float minWeight,
                           Object*& fieldOwner) {
    const BoundCurve& bound = m_BoundCurves[c];
    const int kind = GetBoundCurveKind(bound.targetType);
    const size_t count = m_States.size();
    bool any = false;
    if (kind == kBindTransformRotation) {
        // From a zero start the first dot product is 0, so the first finite value keeps its sign.
        Quaternionf q(0, 0, 0, 0);
        for (size_t i = 0; i < count; ++i) {
            if (!candidates[i] || !(weights[i] > minWeight))
                continue;
            const AnimationState& state = *m_States[i];
            const Quaternionf v = CurveOf<Quaternionf>(state, c).Evaluate(state.GetWrappedTime());
            // Every contribution in the hemisphere of the running sum.
            const float w = Dot(v, q) < 0 ? -weights[i] : weights[i];
            // q and -q are the same rotation, but 0.5 * q + 0.5 * -q would cancel to zero; the
            // flipped weight prevents that.
            q += v * w;
            any = true;
        }
        q = NormalizeSafe(q);
        // A non-finite rotation would spread through the hierarchy: the transform keeps its own.
        if (any && IsFinite(q))
            *static_cast<Quaternionf*>(bound.targetPtr) = q;
        return;
    }
    if (kind == kBindTransformPosition || kind == kBindTransformScale) {
        Vector3f sum(0, 0, 0);
        for (size_t i = 0; i < count; ++i) {
            if (!candidates[i] || !(weights[i] > minWeight))
                continue;
            const AnimationState& state = *m_States[i];
            sum += CurveOf<Vector3f>(state, c).Evaluate(state.GetWrappedTime()) * weights[i];
            any = true;
        }
        if (!any || !IsFinite(sum))
            return;
        *static_cast<Vector3f*>(bound.targetPtr) = sum;
        // The scale was written straight into memory, so the transform has to work out its type
        // again.
        if (kind == kBindTransformScale)
            static_cast<Transform*>(bound.targetObject)->RecalculateTransformType();
        return;
    }
    float f = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!candidates[i] || !(weights[i] > minWeight))
            continue;
        const AnimationState& state = *m_States[i];
        f += CurveOf<float>(state, c).Evaluate(state.GetWrappedTime()) * weights[i];
        any = true;
    }
    if (!any)
        return;
    if (kind == kBindFloat || kind == kBindFloatToBool) {
        if (kind == kBindFloat)
            *static_cast<float*>(bound.targetPtr) = f;
        else
            *static_cast<UInt8*>(bound.targetPtr) = (f > 0.001f || f < -0.001f) ? 1 : 0;
        // The owner is kept across calls so that consecutive curves of one object share a notice:
        // owners A, A, B give one for A when B begins and one for B at the caller's final flush.
        if (bound.targetObject != fieldOwner) {
            FlushFieldOwner(fieldOwner);
            fieldOwner = bound.targetObject;
        }
        return;
    }
    // For material kinds the pointer is an index into m_BoundMaterials, not an address.
    const size_t slot = reinterpret_cast<size_t>(bound.targetPtr);
    Kelvo::Material* material = slot < m_BoundMaterials.size() ? GetInstantiatedMaterial(m_BoundMaterials[slot]) : nullptr;
    if (!material)
        return;
    const Tintora::FastPropertyName name = Tintora::PropertyFromIndex(GetBoundCurveProperty(bound.targetType));
    const int component = GetBoundCurveComponent(bound.targetType);
    switch (kind) {
    case kBindMaterialFloat: material->SetFloat(name, f); break;
    case kBindMaterialColor: material->SetColorIndexed(name, component, f); break;
    case kBindMaterialUVRotation: material->SetTextureRotation(name, f); break;
    case kBindMaterialScaleAndOffset: material->SetTextureScaleAndOffsetIndexed(name, component, f); break;
    default: break;
    }
}

void Animation::BlendOptimized() {
    RebuildBoundStateMask();
    if (m_UsedStateMask == 0)
        return;
    const int count = static_cast<int>(m_States.size());
    BlendScratch scratch(static_cast<size_t>(count));
    Object* fieldOwner = nullptr;
    bool haveWeights = false;
    UInt32 weightsMask = 0;
    for (size_t c = 0; c < m_BoundCurves.size(); ++c) {
        const UInt32 mask = m_BoundCurves[c].stateMask;
        if (mask == 0)
            continue;
        // Curves sharing a mask share weights.
        if (!haveWeights || mask != weightsMask) {
            for (int i = 0; i < count; ++i)
                scratch.inUse[i] = (mask >> i) & 1u;
            CalculateWeights(m_States.data(), count, scratch.inUse, scratch.weights, scratch.sums, scratch.scales,
                             scratch.groups);
            weightsMask = mask;
            haveWeights = true;
        }
        BlendCurve(c, scratch.weights, scratch.inUse, -1.0f, fieldOwner);
    }
    FlushFieldOwner(fieldOwner);
}

// Tests the states for every curve instead of keeping masks, so their number is not bound to the
// width of a mask, at the cost of new weights per curve.
void Animation::BlendGeneric() {
    const int count = static_cast<int>(m_States.size());
    BlendScratch scratch(static_cast<size_t>(count));
    Object* fieldOwner = nullptr;
    for (size_t c = 0; c < m_BoundCurves.size(); ++c) {
        bool anyInUse = false;
        for (int i = 0; i < count; ++i) {
            const AnimationState& state = *m_States[static_cast<size_t>(i)];
            scratch.inUse[i] = InNormalUse(state) && HasCurve(state, c);
            anyInUse = anyInUse || scratch.inUse[i];
        }
        if (!anyInUse)
            continue;
        CalculateWeights(m_States.data(), count, scratch.inUse, scratch.weights, scratch.sums, scratch.scales,
                         scratch.groups);
        BlendCurve(c, scratch.weights, scratch.inUse, kUseThreshold, fieldOwner);
    }
    FlushFieldOwner(fieldOwner);
}

void Animation::BlendAdditive() {
    bool anyAdditive = false;
    for (const AnimationState* state : m_States)
        anyAdditive = anyAdditive || (state->ShouldUse() && state->GetBlendMode() == 1);
    if (!anyAdditive)
        return;
    for (size_t c = 0; c < m_BoundCurves.size(); ++c) {
        const BoundCurve& bound = m_BoundCurves[c];
        const int kind = GetBoundCurveKind(bound.targetType);
        if (kind == kBindTransformRotation) {
            // The base is what the target holds now, so this must run after the normal blend.
            Quaternionf value = *static_cast<Quaternionf*>(bound.targetPtr);
            bool any = false;
            for (const AnimationState* state : m_States) {
                // Additive weights are clamped to 0..1 and not normalised against each other, so
                // the states' offsets add up.
                const float a = std::clamp(state->GetWeight(), 0.0f, 1.0f);
                if (!state->ShouldUse() || state->GetBlendMode() != 1 || !HasCurve(*state, c) || !(a > kUseThreshold))
                    continue;
                const AnimationCurveQuat& curve = CurveOf<Quaternionf>(*state, c);
                // The rotation since the first key: for unit keys it is the identity at that key
                // and adds nothing. Lerp takes the share a of it. Quaternion products depend on
                // order, so the result depends on the order of m_States.
                const Quaternionf d = Conjugate(curve.GetKey(0).value) * curve.Evaluate(state->GetWrappedTime());
                value = value * Lerp(Quaternionf(0, 0, 0, 1), d, a);
                any = true;
            }
            value = NormalizeSafe(value);
            if (any && IsFinite(value))
                *static_cast<Quaternionf*>(bound.targetPtr) = value;
        } else if (kind == kBindTransformPosition || kind == kBindTransformScale) {
            Vector3f value = *static_cast<Vector3f*>(bound.targetPtr);
            bool any = false;
            for (const AnimationState* state : m_States) {
                const float a = std::clamp(state->GetWeight(), 0.0f, 1.0f);
                if (!state->ShouldUse() || state->GetBlendMode() != 1 || !HasCurve(*state, c) ||
                    !(std::fabs(a) > kUseThreshold))
                    continue;
                const AnimationCurveVec3& curve = CurveOf<Vector3f>(*state, c);
                // With a first key of 1, a current value of 3 and a weight of 0.5, this adds 1.
                value += (curve.Evaluate(state->GetWrappedTime()) - curve.GetKey(0).value) * a;
                any = true;
            }
            if (!any || !IsFinite(value))
                continue;
            *static_cast<Vector3f*>(bound.targetPtr) = value;
            if (kind == kBindTransformScale)
                static_cast<Transform*>(bound.targetObject)->RecalculateTransformType();
        }
    }
}

void Animation::SendTransformChangedToCachedTransform() {
    // 0x10 lets physics move kinematic bodies along instead of placing them.
    const int mask = m_TransformChangeMask | (m_AnimatePhysics ? kAnimatePhysicsChanged : 0);
    // The mask covers the whole binding, so a root may be told of a kind of change that happened
    // to another transform.
    for (Transform* transform : m_CachedTransforms)
        transform->SendTransformChanged(mask);
}

void Animation::Sample() {
    // A direct call may come while states still ask for a rebind or a re-sort: their curve
    // tables may point into curves the clip has moved since.
    for (AnimationState* state : m_States) {
        // The requests move from the states to the component and are cleared there, so that a
        // request is not taken up again by the next sample.
        m_DirtyMask |= state->GetDirtyMask();
        state->SetDirtyMask(0);
    }
    if (m_DirtyMask & AnimationState::kRequireRebind)
        RebuildStateForEverything();
    if (m_DirtyMask & AnimationState::kRequireSort)
        SortAnimationStates();
    if (m_BoundCurves.empty())
        return;
    // State i is bit i of a UInt32 in the masked path, so longer lists have to take the generic
    // one.
    if (m_States.size() < 32)
        BlendOptimized();
    else
        BlendGeneric();
    BlendAdditive();
    // The transform notices go out last, when both blends have written their values.
    SendTransformChangedToCachedTransform();
}
