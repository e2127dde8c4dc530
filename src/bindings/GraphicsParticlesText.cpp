// The custom bodies of the Graphics family's particle, line, trail, text, font and GUI element
// rows (src/bindings/manifest/Graphics.manifest). Each body resolves its component, checks what
// the component would not, and forwards.
#include "animation/AnimationCurve.h"
#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingUtility.h"
#include "camera/Camera.h"
#include "core/math/Color.h"
#include "core/math/Rect.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "gui/GUIElement.h"
#include "gui/GUIText.h"
#include "particles/ParticleAnimator.h"
#include "particles/ParticleEmitter.h"
#include "particles/ParticleRenderer.h"
#include "particles/ParticleStruct.h"
#include "particles/TrailRenderer.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "serialize/ResourceManager.h"
#include "shaders/Material.h"
#include "text/Font.h"
#include "text/TextMesh.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

// The managed records are the native ones byte for byte; the layout table checks the managed
// side at start-up.
static_assert(sizeof(SimpleParticle) == 48);
static_assert(sizeof(ColorRGBAf) == 16);
static_assert(sizeof(Rectf) == 16);
static_assert(sizeof(AnimationCurve::Keyframe) == 16);

// ---- Curves handed to scripts ----

// A managed AnimationCurve that owns a copy of the curve (keys, infinity modes and cache), made
// without running its constructor; its finalizer's Cleanup frees the copy.
MonoObject* CreateCurve(const AnimationCurve& curve) {
    MonoClass* klass = GetMonoManager().GetCommonClasses().animationCurve;
    if (!klass)
        return nullptr;
    MonoObject* object = mono_object_new(mono_domain_get(), klass);
    if (!object)
        return nullptr;
    SetHandleField(object, new AnimationCurve(curve));
    return object;
}

// The curve a script hands in: its native curve, or an empty one (no keys, constant on both
// sides) for null or a curve already cleaned up.
static AnimationCurve CurveOf(MonoObject* value) {
    const AnimationCurve* curve = GetHandleField<AnimationCurve>(value);
    return curve ? *curve : AnimationCurve();
}

// ---- KelvoEngine.TextMesh ----

void TextMesh_Set_Custom_PropFont(Reference<TextMesh> self, Reference<Font> value) {
    PPtr<Font> font = value;
    self->SetFont(font);
    self->SetDirty();
}

// ---- KelvoEngine.ParticleEmitter ----

MonoArray* ParticleEmitter_Get_Custom_PropParticles(Reference<ParticleEmitter> self) {
    ParticleEmitter& emitter = *self;
    const int count = emitter.GetParticleCount();
    MonoArray* array =
        mono_array_new(mono_domain_get(), GetMonoManager().GetCommonClasses().particle,
                       static_cast<uintptr_t>(count));
    if (array && count > 0)
        emitter.ReadParticles(reinterpret_cast<SimpleParticle*>(
                                  mono_array_addr_with_size(array, sizeof(SimpleParticle), 0)),
                              0, count);
    return array;
}

// Null writes no particles, as an empty array does.
void ParticleEmitter_Set_Custom_PropParticles(Reference<ParticleEmitter> self, MonoArray* value) {
    ParticleEmitter& emitter = *self;
    const int count = static_cast<int>(mono_array_length_safe(value));
    const SimpleParticle* particles =
        count ? reinterpret_cast<const SimpleParticle*>(
                    mono_array_addr_with_size(value, sizeof(SimpleParticle), 0))
              : nullptr;
    emitter.WriteParticles(particles, count);
}

// The emitter position is reset even when nothing is emitted.
void ParticleEmitter_CUSTOM_Emit2(Reference<ParticleEmitter> self, int count) {
    ParticleEmitter& emitter = *self;
    emitter.ResetEmitterPos();
    emitter.Emit(count);
}

void ParticleEmitter_CUSTOM_Emit3(Reference<ParticleEmitter> self, Vector3f pos, Vector3f velocity,
                                  float size, float energy, ColorRGBAf color) {
    self->Emit(pos, velocity, size, energy, ColorRGBA32(color));
}

// ---- KelvoEngine.ParticleAnimator ----

MonoArray* ParticleAnimator_Get_Custom_PropColorAnimation(Reference<ParticleAnimator> self) {
    ColorRGBAf colors[ParticleAnimator::kColorKeys];
    self->GetColorAnimation(colors);
    return CreateStructArray(colors, ParticleAnimator::kColorKeys,
                             GetMonoManager().GetCommonClasses().color);
}

void ParticleAnimator_Set_Custom_PropColorAnimation(Reference<ParticleAnimator> self,
                                                    MonoArray* value) {
    ParticleAnimator& animator = *self;
    if (!value)
        RaiseNullException(static_cast<MonoObject*>(nullptr));
    if (mono_array_length_safe(value) != unsigned(ParticleAnimator::kColorKeys))
        RaiseMonoException(" Array needs to contain exactly 5 Colors for colorAnimation.");
    animator.SetColorAnimation(reinterpret_cast<const ColorRGBAf*>(
        mono_array_addr_with_size(value, sizeof(ColorRGBAf), 0)));
}

// ---- KelvoEngine.TrailRenderer ----

void TrailRenderer_Set_Custom_PropStartWidth(Reference<TrailRenderer> self, float value) {
    TrailRenderer& trail = *self;
    trail.SetStartWidth(value);
    trail.SetDirty();
}

void TrailRenderer_Set_Custom_PropEndWidth(Reference<TrailRenderer> self, float value) {
    TrailRenderer& trail = *self;
    trail.SetEndWidth(value);
    trail.SetDirty();
}

// ---- KelvoEngine.ParticleRenderer ----

MonoArray* ParticleRenderer_Get_Custom_PropUvTiles(Reference<ParticleRenderer> self) {
    ParticleRenderer& renderer = *self;
    return CreateStructArray(renderer.GetUVFrames(), renderer.GetNumUVFrames(),
                             GetMonoManager().GetCommonClasses().rect);
}

void ParticleRenderer_Set_Custom_PropUvTiles(Reference<ParticleRenderer> self, MonoArray* value) {
    ParticleRenderer& renderer = *self;
    if (!value)
        RaiseNullException(static_cast<MonoObject*>(nullptr));
    const int count = static_cast<int>(mono_array_length_safe(value));
    renderer.SetUVFrames(
        count ? reinterpret_cast<const Rectf*>(mono_array_addr_with_size(value, sizeof(Rectf), 0))
              : nullptr,
        count);
}

MonoObject* ParticleRenderer_Get_Custom_PropWidthCurve(Reference<ParticleRenderer> self) {
    return CreateCurve(self->GetWidthCurve());
}

MonoObject* ParticleRenderer_Get_Custom_PropHeightCurve(Reference<ParticleRenderer> self) {
    return CreateCurve(self->GetHeightCurve());
}

MonoObject* ParticleRenderer_Get_Custom_PropRotationCurve(Reference<ParticleRenderer> self) {
    return CreateCurve(self->GetRotationCurve());
}

void ParticleRenderer_Set_Custom_PropWidthCurve(Reference<ParticleRenderer> self,
                                                MonoObject* value) {
    ParticleRenderer& renderer = *self;
    renderer.SetWidthCurve(CurveOf(value));
}

void ParticleRenderer_Set_Custom_PropHeightCurve(Reference<ParticleRenderer> self,
                                                 MonoObject* value) {
    ParticleRenderer& renderer = *self;
    renderer.SetHeightCurve(CurveOf(value));
}

void ParticleRenderer_Set_Custom_PropRotationCurve(Reference<ParticleRenderer> self,
                                                   MonoObject* value) {
    ParticleRenderer& renderer = *self;
    renderer.SetRotationCurve(CurveOf(value));
}

// ---- KelvoEngine.GUIElement ----

bool GUIElement_CUSTOM_HitTest(Reference<GUIElement> self, Vector3f screenPosition,
                               Reference<Camera> camera) {
    GUIElement& element = *self;
    return element.HitTest(Vector2f(screenPosition.x, screenPosition.y), camera.GetPtr());
}

// ---- KelvoEngine.GUIText ----

// The material the text draws with, else the built-in "Font.mat"; then the text's own instance
// of it, which becomes the text's material, so a second read gives the same instance. The
// text's own material counts even while the default font's fallbacks are missing (the draw's
// lookup then gives none, and every read would make another instance).
MonoObject* GUIText_Get_Custom_PropMaterial(Reference<GUIText> self) {
    GUIText& text = *self;
    Kelvo::Material* material = text.GetOwnMaterial();
    if (!material)
        material = text.GetMaterial();
    if (!material)
        material = GetBuiltinResource<Kelvo::Material>("Font.mat");
    Kelvo::Material* instance = Kelvo::Material::GetInstantiatedMaterial(material, text);
    if (instance != material)
        text.SetMaterialReference(PPtr<Kelvo::Material>(instance));
    return ObjectToMonoObjectImpl(instance);
}

// Null allowed; stored by instance ID without a load.
void GUIText_Set_Custom_PropMaterial(Reference<GUIText> self, Reference<Kelvo::Material> value) {
    PPtr<Kelvo::Material> material = value;
    self->SetMaterialReference(material);
}

void GUIText_CUSTOM_Internal_GetPixelOffset(Reference<GUIText> self, Vector2f* output) {
    GUIText& text = *self;
    MonoRaiseIfNull(output);
    *output = text.m_PixelOffset;
}

void GUIText_CUSTOM_Internal_SetPixelOffset(Reference<GUIText> self, Vector2f p) {
    GUIText& text = *self;
    text.m_PixelOffset = p;
    text.SetDirty();
}

void GUIText_Set_Custom_PropFont(Reference<GUIText> self, Reference<Font> value) {
    PPtr<Font> font = value;
    self->SetFont(font);
}

// Alignment and anchor are kept in 16 bits: a script's wider value is truncated.
void GUIText_Set_Custom_PropAlignment(Reference<GUIText> self, int value) {
    GUIText& text = *self;
    text.m_Alignment = static_cast<SInt16>(value);
    text.SetDirty();
}

void GUIText_Set_Custom_PropAnchor(Reference<GUIText> self, int value) {
    GUIText& text = *self;
    text.m_Anchor = static_cast<SInt16>(value);
    text.SetDirty();
}

void GUIText_Set_Custom_PropLineSpacing(Reference<GUIText> self, float value) {
    GUIText& text = *self;
    text.m_LineSpacing = value;
    text.SetDirty();
}

void GUIText_Set_Custom_PropTabSize(Reference<GUIText> self, float value) {
    GUIText& text = *self;
    text.m_TabSize = value;
    text.SetDirty();
}

// ---- KelvoEngine.Font ----

void Font_Set_Custom_PropMaterial(Reference<Font> self, Reference<Kelvo::Material> value) {
    PPtr<Kelvo::Material> material = value;
    self->SetDefaultMaterialReference(material);
}

// Only the low byte of the character, taken as a signed byte: codes 128 to 255 ask for
// negative glyphs, which no font has.
bool Font_CUSTOM_HasCharacter(Reference<Font> self, int c) {
    return self->HasCharacter(static_cast<SInt8>(c & 0xff));
}
