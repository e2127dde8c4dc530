// The animation component's blend, side by side with a plain loop that evaluates the same curves
// at the same times and writes the fixed-weight sums into arrays of rotations and positions.
// A hierarchy of B bones below one root, each bone with a rotation and a position curve of 30
// keys in every clip; K states play at once (plus one additive state, or 32 states for the
// generic path), the time advancing 1/60 s per iteration. The counters give nanoseconds per bone
// and state for both and their ratio; the transform notices the blend ends with are a case of
// their own.
#include "animation/Animation.h"
#include "animation/AnimationClip.h"
#include "animation/AnimationState.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "MeanSeconds.h"
#include "support/EngineStartup.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

const int kKeys = 30;
const float kStep = 1.0f / 60.0f;

// The bones' names, which the clips' curves use as paths.
std::string BoneName(int bone) { return std::string("b").append(std::to_string(bone)); }

template <class T> AnimationCurveTpl<T> MakeCurve(std::mt19937& random, bool rotation) {
    std::uniform_real_distribution<float> value(-1, 1);
    AnimationCurveTpl<T> curve;
    for (int k = 0; k < kKeys; ++k) {
        T v;
        float* c = const_cast<float*>(CurveComponents(v));
        for (int i = 0; i < CurveValueTraits<T>::kComponents; ++i)
            c[i] = value(random);
        if (rotation) {
            const float n = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
            for (int i = 0; i < CurveValueTraits<T>::kComponents; ++i)
                c[i] /= n;
        }
        KeyframeTpl<T> key(static_cast<float>(k) / 10.0f, v);
        curve.AddKey(key);
    }
    curve.m_PostInfinity = kInternalRepeat;
    return curve;
}

// One animated hierarchy with its clips and states playing.
struct Scene {
    Scene(int bones, int states, bool additive) {
        static bool s_Started = false;
        if (!s_Started) {
            testsupport::StartObjectModel();
            s_Started = true;
        }
        root = &CreateGameObject("Root", "Transform", nullptr);
        root->Activate();
        Transform* rootTransform = root->QueryComponent<Transform>();
        for (int b = 0; b < bones; ++b) {
            Kelvo::GameObject& bone = CreateGameObject(BoneName(b), "Transform", nullptr);
            bone.Activate();
            bone.QueryComponent<Transform>()->SetParent(rootTransform);
            objects.push_back(&bone);
        }
        animation = static_cast<Animation*>(Object::Produce(Animation::GetClassIDStatic()));
        root->AddComponent(*animation);
        std::mt19937 random(11);
        const int clipCount = states + (additive ? 1 : 0);
        for (int s = 0; s < clipCount; ++s) {
            AnimationClip* clip = static_cast<AnimationClip*>(Object::Produce(AnimationClip::GetClassIDStatic()));
            clip->SetName("Clip" + std::to_string(s));
            for (int b = 0; b < bones; ++b) {
                const std::string path = BoneName(b);
                clip->GetRotationCurves().push_back({path, MakeCurve<Quaternionf>(random, true)});
                clip->GetPositionCurves().push_back({path, MakeCurve<Vector3f>(random, false)});
            }
            clips.push_back(clip);
            animation->AddClip(*clip);
        }
        for (int s = 0; s < clipCount; ++s) {
            AnimationState* state = animation->GetState("Clip" + std::to_string(s));
            state->SetEnabled(true);
            state->SetWeight(1);
            if (s == states)
                state->SetBlendMode(1);
            playing.push_back(state);
        }
        animation->Sample(); // binds and sorts
    }
    ~Scene() {
        // Children first; a game object takes its components with it.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            delete *it;
        delete root;
        for (AnimationClip* clip : clips)
            DestroyObject(clip);
    }
    void Advance() {
        time += kStep;
        for (AnimationState* state : playing)
            state->SetTime(time);
    }

    Kelvo::GameObject* root = nullptr;
    std::vector<Kelvo::GameObject*> objects;
    std::vector<AnimationClip*> clips;
    std::vector<AnimationState*> playing;
    Animation* animation = nullptr;
    float time = 0;
};

// The plain loop over the same curves: equal weights, the rotation sum kept in one hemisphere
// and normalised, the position sum as it is.
struct PlainBlend {
    explicit PlainBlend(Scene& scene, int states) {
        bones = static_cast<int>(scene.objects.size());
        for (int s = 0; s < states; ++s) {
            rotations.push_back(&scene.clips[static_cast<size_t>(s)]->GetRotationCurves());
            positions.push_back(&scene.clips[static_cast<size_t>(s)]->GetPositionCurves());
        }
        outRotations.resize(static_cast<size_t>(bones));
        outPositions.resize(static_cast<size_t>(bones));
        weight = 1.0f / static_cast<float>(states);
    }
    void Run(float t) {
        for (int b = 0; b < bones; ++b) {
            Quaternionf q(0, 0, 0, 0);
            Vector3f p(0, 0, 0);
            for (size_t s = 0; s < rotations.size(); ++s) {
                const Quaternionf v = (*rotations[s])[static_cast<size_t>(b)].curve.Evaluate(t);
                q += v * (Dot(v, q) < 0 ? -weight : weight);
                p += (*positions[s])[static_cast<size_t>(b)].curve.Evaluate(t) * weight;
            }
            outRotations[static_cast<size_t>(b)] = NormalizeSafe(q);
            outPositions[static_cast<size_t>(b)] = p;
        }
        benchmark::DoNotOptimize(outRotations.data());
        benchmark::DoNotOptimize(outPositions.data());
    }
    int bones = 0;
    float weight = 1;
    std::vector<const AnimationClip::QuaternionCurves*> rotations;
    std::vector<const AnimationClip::Vector3Curves*> positions;
    std::vector<Quaternionf> outRotations;
    std::vector<Vector3f> outPositions;
};

void BM_Blend(benchmark::State& bench) {
    const int bones = static_cast<int>(bench.range(0));
    const int states = static_cast<int>(bench.range(1));
    const bool additive = bench.range(2) != 0;
    Scene scene(bones, states, additive);
    for (auto _ : bench) {
        scene.Advance();
        scene.animation->Sample();
    }
    const int blended = states + (additive ? 1 : 0);
    PlainBlend plain(scene, blended);
    float t = 0;
    const double plainSeconds = MeanSeconds([&] { plain.Run(t += kStep); });
    const double engineSeconds = MeanSeconds([&] {
        scene.Advance();
        scene.animation->Sample();
    });
    const double perBoneState = 1e9 / (bones * blended);
    bench.counters["ns_per_bone_state"] = engineSeconds * perBoneState;
    bench.counters["plain_ns_per_bone_state"] = plainSeconds * perBoneState;
    bench.counters["ratio"] = engineSeconds / plainSeconds;
}
BENCHMARK(BM_Blend)
    ->ArgNames({"bones", "states", "additive"})
    ->Args({20, 1, 0})
    ->Args({20, 2, 0})
    ->Args({20, 4, 0})
    ->Args({20, 4, 1})
    ->Args({20, 32, 0})
    ->Args({60, 1, 0})
    ->Args({60, 2, 0})
    ->Args({60, 4, 0})
    ->Args({60, 4, 1})
    ->Args({60, 32, 0})
    ->Unit(benchmark::kMicrosecond);

// The change notices alone: one per topmost animated transform, as the blend ends with.
void BM_TransformNotices(benchmark::State& bench) {
    const int bones = static_cast<int>(bench.range(0));
    Scene scene(bones, 1, false);
    const int mask = scene.animation->GetTransformChangeMask();
    auto notify = [&] {
        for (Transform* t : scene.animation->GetCachedTransforms())
            t->SendTransformChanged(mask);
    };
    for (auto _ : bench)
        notify();
    bench.counters["ns_per_bone"] = MeanSeconds(notify) * 1e9 / bones;
}
BENCHMARK(BM_TransformNotices)->ArgName("bones")->Arg(20)->Arg(60)->Unit(benchmark::kMicrosecond);

} // namespace
