// The custom bodies of the Animations family (src/bindings/manifest/Animations.manifest).
#include "animation/AnimationCurve.h"
#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingUtility.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/object.h>

#include <cstring>

// ---- KelvoEngine.AnimationCurve ----

typedef AnimationCurveTpl<float> FloatCurve;

// A new empty curve (constant on both sides) of the managed object's own; the given keys,
// sorted by time, when there are any.
void AnimationCurve_CUSTOM_Init(MonoObject* self, MonoArray* keys) {
    FloatCurve* curve = new FloatCurve();
    if (!curve)
        return;
    SetHandleField(self, curve);
    const unsigned int count = mono_array_length_safe(keys);
    if (!count)
        return;
    FloatCurve::KeyframeVector& stored = curve->GetKeys().get_vector();
    stored.resize(count);
    std::memcpy(stored.data(), mono_array_addr_with_size(keys, sizeof(FloatCurve::Keyframe), 0),
                sizeof(FloatCurve::Keyframe) * count);
    curve->InvalidateCache();
    curve->Sort();
    curve->InvalidateCache();
}

void AnimationCurve_CUSTOM_Cleanup(FloatCurve* native) { delete native; }
