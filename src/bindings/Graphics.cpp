// The custom bodies of the Graphics family (src/bindings/manifest/Graphics.manifest): cameras
// and the screen, shaders, materials and property blocks, GUI layers. Each body resolves its
// object, checks what the engine call would not, and forwards; log lines name the file
// "Graphics".
#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingUtility.h"
#include "bindings/GraphicsBindings.h"
#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "camera/Flare.h"
#include "camera/GLSetupMatrix.h"
#include "camera/IntermediateRenderer.h"
#include "camera/LensFlare.h"
#include "camera/Light.h"
#include "camera/Projector.h"
#include "camera/RenderManager.h"
#include "camera/RenderQueue.h"
#include "camera/RenderSettings.h"
#include "camera/Skybox.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "core/math/AABB.h"
#include "core/math/Color.h"
#include "core/math/Intersection.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Plane.h"
#include "core/math/Quaternion.h"
#include "core/math/Ray.h"
#include "core/math/Rect.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"
#include "gfx/CubemapTexture.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/Image.h"
#include "gfx/MovieTexture.h"
#include "gfx/RenderBufferManager.h"
#include "gfx/RenderTexture.h"
#include "gfx/Texture2D.h"
#include "gfx/TextureAtlas.h"
#include "gfx/TextureFormat.h"
#include "gui/GUIElement.h"
#include "gui/GUILayer.h"
#include "gui/GUITexture.h"
#include "mesh/DrawUtil.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "mesh/QuantizedMesh.h"
#include "mesh/Renderer.h"
#include "mesh/SkinnedMeshRenderer.h"
#include "platform/wii/ScreenManager.h"
#include "player/LevelLoading.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"
#include "settings/LightmapSettings.h"
#include "settings/QualitySettings.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/ScriptMapper.h"
#include "shaders/Shader.h"
#include "shaders/ShaderKeywords.h"
#include "shaders/TexEnv.h"
#include "shaders/Tintora.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// ---- Property names ----

Tintora::FastPropertyName MonoStringToProperty(MonoString* name) {
    // Turns a managed name into a property name. Short ASCII names, the usual case, are narrowed
    // in a stack buffer; the rest take the slower conversion through an allocated UTF-8 string.
    // Both ways must name the same property for the same text.
    Tintora::FastPropertyName property;
    if (!name) {
        // A null name is treated as the empty one, so callers get a property back instead of an
        // exception.
        property.SetName("");
        return property;
    }
    const int length = mono_string_length(name);
    const mono_unichar2* chars = mono_string_chars(name);
    // At most 255 characters leave room for the terminator in the 256-byte buffer.
    if (length <= 255) {
        char narrow[256];
        int i = 0;
        // Characters below 128 are the same single byte in UTF-8, so the cast loses nothing; the
        // loop stops at the first one that would need more bytes.
        for (; i < length && chars[i] < 128; ++i)
            narrow[i] = static_cast<char>(chars[i]);
        // Reached the end means pure ASCII: "_Color" stops with i at 6 and is used. A name whose
        // third character is accented stops at 2, and the partly filled buffer is abandoned for
        // the conversion below.
        if (i == length) {
            narrow[length] = '\0';
            property.SetName(narrow);
            return property;
        }
    }
    // The runtime allocates this copy, so it goes back through mono_free, and not before SetName
    // has read it.
    char* utf8 = mono_string_to_utf8(name);
    property.SetName(utf8 ? utf8 : "");
    mono_free(utf8);
    return property;
}

// ---- KelvoEngine.Light ----

namespace {

// Stored: the light is marked dirty and counts a change; the recomputing setters then Precalc.
void Stored(Light& light) {
    // Each light setter calls this after writing its value, so the change count covers a value
    // that is already in place.
    light.SetDirty();
    light.MarkChanged();
}

// Used by the setters of type, colour, intensity, attenuation and range. Those of the shadow
// fields, the render mode and the culling mask stop at Stored and leave the precalculated values
// alone.
void StoredAndRecomputed(Light& light) {
    Stored(light);
    light.Precalc();
}

} // namespace

void Light_Set_Custom_PropType(Reference<Light> self, int value) {
    Light& light = *self;
    light.SetType(value);
    StoredAndRecomputed(light);
}

void Light_Set_Custom_PropColor(Reference<Light> self, ColorRGBAf value) {
    Light& light = *self;
    light.SetColor(value);
    StoredAndRecomputed(light);
}

// Clamped to 0..8.
void Light_Set_Custom_PropIntensity(Reference<Light> self, float value) {
    Light& light = *self;
    // A script value of 12 is stored as 8 and one of -1 as 0; values inside the range pass
    // unchanged.
    light.SetIntensity(value < 0.0f ? 0.0f : (value > 8.0f ? 8.0f : value));
    StoredAndRecomputed(light);
}

void Light_Set_Custom_PropAttenuate(Reference<Light> self, bool value) {
    Light& light = *self;
    // A plain store followed by the recomputation, as for the type and the colour; no value needs
    // clamping here.
    light.SetAttenuate(value);
    StoredAndRecomputed(light);
}

// The light stores a negative range as 0.
void Light_Set_Custom_PropRange(Reference<Light> self, float value) {
    Light& light = *self;
    light.SetRange(value);
    StoredAndRecomputed(light);
}

// The whole consistency check runs, so the other clamps show up here too.
void Light_Set_Custom_PropSpotAngle(Reference<Light> self, float value) {
    Light& light = *self;
    light.SetSpotAngle(value);
    // The consistency check may change the angle and other fields, so Precalc comes last and works
    // from the values the light really keeps.
    Stored(light);
    light.CheckConsistency();
    light.Precalc();
}

int Light_Get_Custom_PropShadows(Reference<Light> self) {
    return self->GetShadows().m_Type;
}

void Light_Set_Custom_PropShadows(Reference<Light> self, int value) {
    Light& light = *self;
    // GetShadows returns the light's own record by reference, so this assignment changes the light
    // directly. No setter sees the write, which is why Stored must follow by hand here and in the
    // other shadow setters.
    light.GetShadows().m_Type = value;
    Stored(light);
}

float Light_Get_Custom_PropShadowStrength(Reference<Light> self) {
    return self->GetShadows().m_Strength;
}

void Light_Set_Custom_PropShadowStrength(Reference<Light> self, float value) {
    Light& light = *self;
    light.GetShadows().m_Strength = value;
    Stored(light);
}

float Light_Get_Custom_PropShadowConstantBias(Reference<Light> self) {
    return self->GetShadows().m_ConstantBias;
}

void Light_Set_Custom_PropShadowConstantBias(Reference<Light> self, float value) {
    Light& light = *self;
    // The bias is stored as given, without a clamp in this body.
    light.GetShadows().m_ConstantBias = value;
    Stored(light);
}

float Light_Get_Custom_PropShadowObjectSizeBias(Reference<Light> self) {
    return self->GetShadows().m_ObjectSizeBias;
}

void Light_Set_Custom_PropShadowObjectSizeBias(Reference<Light> self, float value) {
    Light& light = *self;
    light.GetShadows().m_ObjectSizeBias = value;
    Stored(light);
}

void Light_Set_Custom_PropRenderMode(Reference<Light> self, int value) {
    Light& light = *self;
    light.SetRenderMode(value);
    Stored(light);
}

void Light_Set_Custom_PropCullingMask(Reference<Light> self, int value) {
    Light& light = *self;
    // The bits are kept and only the sign is dropped: -1 from a script becomes 0xFFFFFFFF, which
    // selects all 32 layers.
    light.SetCullingMask(static_cast<UInt32>(value));
    Stored(light);
}

// Reads the count of the current quality level, not of a light; 0 when no quality settings exist.
// The QualitySettings row of the same name calls this function.
int Light_Get_Custom_PropPixelLightCount() {
    QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent().pixelLightCount : 0;
}

// Writes the same value as the QualitySettings setter further down, but without its SetDirty.
void Light_Set_Custom_PropPixelLightCount(int value) {
    if (QualitySettings* quality = GetQualitySettings())
        quality->SetPixelLightCount(value);
}

// Two walks over the registry in one order: count, then fill. Layers outside 0..31 match none.
MonoArray* Light_CUSTOM_GetLights(int type, int layer) {
    // Layer 8 gives 0x100. The range test guards the shift, which is undefined for a 32-bit value
    // at 32 or more and for a negative count.
    const UInt32 mask = layer >= 0 && layer < 32 ? UInt32(1) << layer : 0u;
    std::vector<Light*> found;
    // Without render settings the vector stays empty and the script gets an array of length 0, not
    // null.
    if (RenderSettings* settings = GetRenderSettings()) {
        size_t count = 0;
        for (const auto& entry : settings->GetLights())
            if (entry.first->GetType() == type && (entry.first->GetCullingMask() & mask))
                ++count;
        // With the size known from the first walk, the fill below does not reallocate. Both
        // conditions must stay identical, or the reserve no longer fits what is pushed.
        found.reserve(count);
        for (const auto& entry : settings->GetLights())
            if (entry.first->GetType() == type && (entry.first->GetCullingMask() & mask))
                found.push_back(entry.first);
    }
    // The elements are wrappers of the lights in registry order.
    return ContainerToMonoObjectArray(found, Light::GetClassIDStatic());
}

// ---- KelvoEngine.RenderSettings ----

bool RenderSettings_Get_Custom_PropFog() {
    // The settings may be absent. The getters of this group then answer false, zero or null and
    // the setters drop the value, so a script can call them at any time without an exception.
    RenderSettings* settings = GetRenderSettings();
    return settings && settings->GetUseFog();
}

void RenderSettings_Set_Custom_PropFog(bool value) {
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetUseFog(value);
}

ColorRGBAf RenderSettings_Get_Custom_PropFogColor() {
    RenderSettings* settings = GetRenderSettings();
    // The fallback colour has alpha 0 as well, so it is transparent black.
    return settings ? settings->GetFogColor() : ColorRGBAf(0, 0, 0, 0);
}

void RenderSettings_Set_Custom_PropFogColor(ColorRGBAf value) {
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetFogColor(value);
}

float RenderSettings_Get_Custom_PropFogDensity() {
    RenderSettings* settings = GetRenderSettings();
    return settings ? settings->GetFogDensity() : 0.0f;
}

void RenderSettings_Set_Custom_PropFogDensity(float value) {
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetFogDensity(value);
}

ColorRGBAf RenderSettings_Get_Custom_PropAmbientLight() {
    RenderSettings* settings = GetRenderSettings();
    return settings ? settings->GetAmbientLight() : ColorRGBAf(0, 0, 0, 0);
}

void RenderSettings_Set_Custom_PropAmbientLight(ColorRGBAf value) {
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetAmbientLight(value);
}

float RenderSettings_Get_Custom_PropHaloStrength() {
    RenderSettings* settings = GetRenderSettings();
    return settings ? settings->GetHaloStrength() : 0.0f;
}

void RenderSettings_Set_Custom_PropHaloStrength(float value) {
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetHaloStrength(value);
}

float RenderSettings_Get_Custom_PropFlareStrength() {
    RenderSettings* settings = GetRenderSettings();
    return settings ? settings->GetFlareStrength() : 0.0f;
}

void RenderSettings_Set_Custom_PropFlareStrength(float value) {
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetFlareStrength(value);
}

MonoObject* RenderSettings_Get_Custom_PropSkybox() {
    RenderSettings* settings = GetRenderSettings();
    // The conditional feeds a null material into the conversion when there are no settings, which
    // comes back to the script as a null reference.
    return ObjectToMonoObjectImpl(settings ? settings->GetSkyboxMaterial() : nullptr);
}

// GetPtr is used instead of a dereference, so a script may pass null and the settings receive a
// null material.
void RenderSettings_Set_Custom_PropSkybox(Reference<Kelvo::Material> value) {
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetSkyboxMaterial(value.GetPtr());
}

// ---- KelvoEngine.QualitySettings ----

int QualitySettings_Get_Custom_PropCurrentLevel() {
    QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrentIndex() : 0;
}

// Clamped to 0..5 by the settings; only a change is stored and applied.
void QualitySettings_Set_Custom_PropCurrentLevel(int value) {
    if (QualitySettings* quality = GetQualitySettings())
        quality->SetCurrentIndex(value);
}

// Relies on the clamp inside SetCurrentIndex instead of testing the bound: at level 5 it asks for
// 6, which is clamped back to 5 and changes nothing.
void QualitySettings_CUSTOM_IncreaseLevel() {
    if (QualitySettings* quality = GetQualitySettings())
        quality->SetCurrentIndex(quality->GetCurrentIndex() + 1);
}

// The mirror case: at level 0 it asks for -1, which the settings clamp to 0.
void QualitySettings_CUSTOM_DecreaseLevel() {
    if (QualitySettings* quality = GetQualitySettings())
        quality->SetCurrentIndex(quality->GetCurrentIndex() - 1);
}

int QualitySettings_Get_Custom_PropPixelLightCount() {
    return Light_Get_Custom_PropPixelLightCount();
}

void QualitySettings_Set_Custom_PropPixelLightCount(int value) {
    // The setters of this group write the value first and then mark the settings dirty, both
    // skipped when there are no settings.
    if (QualitySettings* quality = GetQualitySettings()) {
        quality->SetPixelLightCount(value);
        quality->SetDirty();
    }
}

int QualitySettings_Get_Custom_PropShadowCascades() {
    // The detail getters of this group read from the current level's record, so their answers
    // change when the level does.
    QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent().shadowCascades : 0;
}

void QualitySettings_Set_Custom_PropShadowCascades(int value) {
    if (QualitySettings* quality = GetQualitySettings()) {
        quality->SetShadowCascades(value);
        quality->SetDirty();
    }
}

float QualitySettings_Get_Custom_PropShadowDistance() {
    QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent().shadowDistance : 0.0f;
}

void QualitySettings_Set_Custom_PropShadowDistance(float value) {
    if (QualitySettings* quality = GetQualitySettings()) {
        quality->SetShadowDistance(value);
        quality->SetDirty();
    }
}

bool QualitySettings_Get_Custom_PropSoftVegetation() {
    QualitySettings* quality = GetQualitySettings();
    return quality && quality->GetCurrent().softVegetation;
}

void QualitySettings_Set_Custom_PropSoftVegetation(bool value) {
    if (QualitySettings* quality = GetQualitySettings()) {
        quality->SetSoftVegetation(value);
        quality->SetDirty();
    }
}

// ---- KelvoEngine.Projector ----

namespace {

// Writes one projector value through the given setter and marks the projector dirty, so that no
// row can forget the mark. T is deduced from the setter and from the value, and the two must agree
// exactly.
template <class T>
void SetProjectorField(Reference<Projector> self, void (Projector::*set)(T), T value) {
    // The projector is resolved before the setter is called through the member pointer.
    Projector& projector = *self;
    (projector.*set)(value);
    projector.SetDirty();
}

} // namespace

void Projector_Set_Custom_PropNearClipPlane(Reference<Projector> self, float value) {
    SetProjectorField(self, &Projector::SetNearClipPlane, value);
}

void Projector_Set_Custom_PropFarClipPlane(Reference<Projector> self, float value) {
    SetProjectorField(self, &Projector::SetFarClipPlane, value);
}

void Projector_Set_Custom_PropFieldOfView(Reference<Projector> self, float value) {
    SetProjectorField(self, &Projector::SetFieldOfView, value);
}

void Projector_Set_Custom_PropAspectRatio(Reference<Projector> self, float value) {
    SetProjectorField(self, &Projector::SetAspectRatio, value);
}

void Projector_Set_Custom_PropOrthographic(Reference<Projector> self, bool value) {
    SetProjectorField(self, &Projector::SetOrthographic, value);
}

void Projector_Set_Custom_PropOrthographicSize(Reference<Projector> self, float value) {
    SetProjectorField(self, &Projector::SetOrthographicSize, value);
}

void Projector_Set_Custom_PropIgnoreLayers(Reference<Projector> self, int value) {
    // The cast is needed for the template: with a plain int, T would be deduced as two different
    // types and the call would not compile.
    SetProjectorField(self, &Projector::SetIgnoreLayers, static_cast<UInt32>(value));
}

// By instance ID (0 for null), without a dirty mark.
void Projector_Set_Custom_PropMaterial(Reference<Projector> self,
                                       Reference<Kelvo::Material> value) {
    Projector& projector = *self;
    // The wrapper converts to a persistent pointer, so the projector stores a reference and not
    // the object's address.
    PPtr<Kelvo::Material> material = value;
    projector.SetMaterialReference(material);
}

// ---- KelvoEngine.LightmapSettings ----

namespace {

// Finds the managed class and its texture field for both lightmap rows. The class comes back
// through the parameter; the result is null when either is missing, so a null field does not tell
// whether the class exists.
MonoClassField* LightmapPackTexture(MonoClass*& klass) {
    klass = GetMonoManager().GetMonoClass("LightmapPack");
    return klass ? mono_class_get_field_from_name(klass, "lightmap") : nullptr;
}

} // namespace

// One new "LightmapPack" a lightmap, its texture the lightmap's wrapper (null when missing).
MonoArray* LightmapSettings_Get_Custom_PropLightmaps() {
    MonoClass* klass = nullptr;
    MonoClassField* field = LightmapPackTexture(klass);
    LightmapSettings* settings = GetLightmapSettings();
    // A count above 0 requires the field, and the field is found only on an existing class, so the
    // loop below can use klass and field without testing them.
    const unsigned int count =
        settings && field ? static_cast<unsigned int>(settings->GetLightmaps().size()) : 0;
    // The array needs an element class even when the pack class is missing; the empty array is
    // then one of plain objects.
    MonoArray* array =
        mono_array_new(mono_domain_get(), klass ? klass : mono_get_object_class(), count);
    for (unsigned int i = 0; i < count; ++i) {
        MonoObject* pack = mono_object_new(mono_domain_get(), klass);
        // A pack that cannot be created leaves its slot null, and the later lightmaps keep their
        // own indices.
        if (!pack)
            continue;
        // The constructor runs before the texture is set, so it cannot overwrite it.
        mono_runtime_object_init(pack);
        MonoObject* texture = ObjectToMonoObject(settings->GetLightmaps()[i].m_Lightmap);
        // For a field of reference type the runtime takes the object itself as the value, not the
        // address of a variable holding it; the read in the setter below does take such an
        // address.
        mono_field_set_value(pack, field, texture);
        mono_array_setref(array, i, pack);
    }
    return array;
}

// A null array or element raises; the textures go by instance ID.
void LightmapSettings_Set_Custom_PropLightmaps(MonoArray* value) {
    MonoRaiseIfNull(value);
    MonoClass* klass = nullptr;
    MonoClassField* field = LightmapPackTexture(klass);
    const unsigned int count = mono_array_length_safe(value);
    // The new list is built completely before the settings are touched, so a null element halfway
    // raises and leaves the old lightmaps in place.
    std::vector<LightmapData> lightmaps(count);
    for (unsigned int i = 0; i < count; ++i) {
        MonoObject* pack = mono_array_get(value, MonoObject*, i);
        MonoRaiseIfNull(pack);
        MonoObject* texture = nullptr;
        // Without the field the texture stays null and the entry is stored with instance ID 0.
        if (field)
            mono_field_get_value(pack, field, &texture);
        lightmaps[i].m_Lightmap.SetInstanceID(texture ? ExtractInstanceID(texture) : 0);
    }
    // The whole list is replaced: setting 2 packs over 5 leaves 2, and an empty array clears them.
    if (LightmapSettings* settings = GetLightmapSettings())
        settings->SetLightmaps(lightmaps);
}

// ---- KelvoEngine.Camera ----

float Camera_Get_Custom_PropPixelWidth(Reference<Camera> self) {
    // The size comes from the camera's viewport rectangle on the screen, so a camera covering half
    // the width reports half of it, not the full screen.
    return self->GetScreenViewportRect().width;
}

float Camera_Get_Custom_PropPixelHeight(Reference<Camera> self) {
    return self->GetScreenViewportRect().height;
}

// Only x and y of the point count; the ray starts on the near plane.
Ray Camera_CUSTOM_ViewportPointToRay(Reference<Camera> self, Vector3f position) {
    return self->ViewportPointToRay(Vector2f(position.x, position.y));
}

Ray Camera_CUSTOM_ScreenPointToRay(Reference<Camera> self, Vector3f position) {
    // As for the viewport version, z is dropped; the two differ in the space x and y are given in.
    return self->ScreenPointToRay(Vector2f(position.x, position.y));
}

MonoObject* Camera_Get_Custom_PropCurrent() {
    return ObjectToMonoObjectImpl(GetCurrentCameraPtr());
}

// The on-screen list as it stands (changes asked for during a render are still pending); an
// entry that no longer resolves is a null element.
MonoArray* Camera_Get_Custom_PropAllCameras() {
    // Works on a copy of the list, so making the wrappers does not depend on the manager's own
    // list staying unchanged. Without a manager the copy is empty and so is the array.
    std::vector<PPtr<Camera>> cameras;
    if (RenderManager* manager = GetRenderManagerPtr())
        cameras.assign(manager->GetOnscreenCameras().begin(), manager->GetOnscreenCameras().end());
    return ContainerToMonoObjectArray(cameras, Camera::GetClassIDStatic());
}

float Camera_CUSTOM_GetScreenWidth() {
    // The managed call returns a float, whereas the Screen rows further down return the same sizes
    // as integers.
    return static_cast<float>(GetScreenManager().GetWidth());
}

float Camera_CUSTOM_GetScreenHeight() {
    return static_cast<float>(GetScreenManager().GetHeight());
}

// Options 0 stores the device state before and restores it after; 1 leaves the camera's applied.
void Camera_CUSTOM_Render(Reference<Camera> self) {
    self->StandaloneRender(0, nullptr, std::string());
}

void Camera_CUSTOM_RenderWithShader(Reference<Camera> self, Reference<Shader> shader,
                                    MonoString* replacementTag) {
    Camera& camera = *self;
    // Same options as the plain render, so the device state is restored as well; a null shader
    // reaches the camera as null together with the converted tag.
    camera.StandaloneRender(0, shader.GetPtr(), MonoStringToCpp(replacementTag));
}

void Camera_CUSTOM_RenderDontRestore(Reference<Camera> self) {
    self->StandaloneRender(1, nullptr, std::string());
}

// A camera is made current and set up for immediate drawing; null clears the current camera and
// makes the screen the target again.
void Camera_CUSTOM_SetupCurrent(Reference<Camera> cur) {
    // Null is a valid request here, so the reference is tested with GetPtr instead of being
    // dereferenced.
    if (Camera* camera = cur.GetPtr()) {
        camera->StandaloneSetup();
        return;
    }
    // The manager may be absent; the render target is reset in either case.
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentCamera(nullptr);
    RenderTexture::SetActive(nullptr, kCubeFaceUnknown);
}

bool Camera_CUSTOM_Internal_RenderToCubemapRT(Reference<Camera> self,
                                              Reference<RenderTexture> cubemap, int faceMask) {
    Camera& camera = *self;
    RenderTexture* target = cubemap.GetPtr();
    // The camera has been resolved already, so a bad camera is reported before a missing cube map.
    // A missing target is no exception here: it is logged and answered with false.
    if (!target) {
        DebugStringToFile("Cubemap must not be null", 0, kGraphicsFile,
                          Camera_CUSTOM_Internal_RenderToCubemapRT_Line, kLogError);
        return false;
    }
    return camera.StandaloneRenderToCubemap(target, faceMask);
}

bool Camera_CUSTOM_Internal_RenderToCubemapTexture(Reference<Camera> self,
                                                   Reference<Cubemap> cubemap, int faceMask) {
    Camera& camera = *self;
    Cubemap* target = cubemap.GetPtr();
    // Same handling as the render texture version above: an error in the log and false, with the
    // face mask unused.
    if (!target) {
        DebugStringToFile("Cubemap must not be null", 0, kGraphicsFile,
                          Camera_CUSTOM_Internal_RenderToCubemapTexture_Line, kLogError);
        return false;
    }
    return camera.StandaloneRenderToCubemap(target, faceMask);
}

// ---- KelvoEngine.Shader ----

namespace {

// May return null, so every caller tests the sheet before writing; a global set without one is
// dropped silently.
Tintora::PropertySheet* GlobalSheet() {
    return Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
}

// Limits an interpolation factor: -0.5 becomes 0, 0.25 stays and 1.5 becomes 1.
float Clamp01(float t) {
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

} // namespace

// Old names are mapped to the current ones by the script mapper.
MonoObject* Shader_CUSTOM_Find(MonoString* name) {
    // Without a script mapper the result is null, which a script sees in the same way as an
    // unknown name.
    ScriptMapper* mapper = GetScriptMapperPtr();
    return ObjectToMonoObjectImpl(mapper ? mapper->GetShader(MonoStringToCpp(name)) : nullptr);
}

void Shader_CUSTOM_ClearAll() {
    Shader::ReloadAllShaders();
}

void Shader_CUSTOM_EnableKeyword(MonoString* keyword) {
    // The text is first turned into a keyword by Create and only then switched on; the disable row
    // takes the same route.
    keywords::Enable(keywords::Create(MonoStringToCpp(keyword)));
}

void Shader_CUSTOM_DisableKeyword(MonoString* keyword) {
    keywords::Disable(keywords::Create(MonoStringToCpp(keyword)));
}

void Shader_CUSTOM_SetGlobalColor(MonoString* propertyName, ColorRGBAf color) {
    // A colour has no record of its own in the sheet: it is stored as a vector in the order r, g,
    // b, a, with the components as the script gave them.
    if (Tintora::PropertySheet* sheet = GlobalSheet())
        sheet->SetVector(MonoStringToProperty(propertyName), color.r, color.g, color.b, color.a);
}

void Shader_CUSTOM_SetGlobalFloat(MonoString* propertyName, float value) {
    if (Tintora::PropertySheet* sheet = GlobalSheet())
        sheet->SetFloat(MonoStringToProperty(propertyName), value);
}

// The sheet also writes the matrix's four rows as vectors.
void Shader_CUSTOM_SetGlobalMatrix(MonoString* propertyName, Matrix4x4f mat) {
    if (Tintora::PropertySheet* sheet = GlobalSheet())
        sheet->SetMatrix(MonoStringToProperty(propertyName), mat);
}

void Shader_CUSTOM_SetGlobalTexture(MonoString* propertyName, Reference<Texture> tex) {
    // Dereferenced before the sheet is looked up, so the texture must resolve whether or not there
    // is a sheet. The static texture row below uses GetPtr and does accept null.
    Texture& texture = *tex;
    if (Tintora::PropertySheet* sheet = GlobalSheet())
        sheet->SetTexture(MonoStringToProperty(propertyName), &texture);
}

// Nothing for a name the global sheet holds no texture of.
void Shader_CUSTOM_SetGlobalTexGenMode(MonoString* propertyName, int mode) {
    // The sheet test and the lookup are folded into one condition, so a missing sheet and a name
    // without a texture end the same way, with nothing changed.
    Tintora::PropertySheet* sheet = GlobalSheet();
    if (Tintora::TexEnv* env =
            sheet ? sheet->GetTexEnv(MonoStringToProperty(propertyName)) : nullptr)
        env->SetTexGen(static_cast<TexGenMode>(mode));
}

void Shader_CUSTOM_SetGlobalTextureMatrixName(MonoString* propertyName, MonoString* matrixName) {
    Tintora::PropertySheet* sheet = GlobalSheet();
    // Two names are converted here: the first finds the texture entry, and the second, converted
    // only when that entry exists, is the matrix it will use.
    if (Tintora::TexEnv* env =
            sheet ? sheet->GetTexEnv(MonoStringToProperty(propertyName)) : nullptr)
        env->SetMatrixName(MonoStringToProperty(matrixName));
}

void Shader_CUSTOM_SetStaticFloat(Reference<Shader> self, MonoString* propertyName, float value) {
    // The static rows address the values kept with one shader, unlike the global rows above, which
    // share a single sheet.
    Shader& shader = *self;
    shader.SetStaticFloat(MonoStringToProperty(propertyName), value);
}

float Shader_CUSTOM_GetStaticFloat(Reference<Shader> self, MonoString* propertyName) {
    Shader& shader = *self;
    return shader.GetStaticFloat(MonoStringToProperty(propertyName));
}

void Shader_CUSTOM_SetStaticColor(Reference<Shader> self, MonoString* propertyName,
                                  ColorRGBAf color) {
    Shader& shader = *self;
    shader.SetStaticColor(MonoStringToProperty(propertyName), color);
}

ColorRGBAf Shader_CUSTOM_GetStaticColor(Reference<Shader> self, MonoString* propertyName) {
    Shader& shader = *self;
    return shader.GetStaticColor(MonoStringToProperty(propertyName));
}

void Shader_CUSTOM_SetStaticTexture(Reference<Shader> self, MonoString* propertyName,
                                    Reference<Texture> tex) {
    Shader& shader = *self;
    // GetPtr lets a script pass null, which reaches the shader as a null texture.
    shader.SetStaticTexture(MonoStringToProperty(propertyName), tex.GetPtr());
}

MonoObject* Shader_CUSTOM_GetStaticTexture(Reference<Shader> self, MonoString* propertyName) {
    Shader& shader = *self;
    return ObjectToMonoObjectImpl(shader.GetStaticTexture(MonoStringToProperty(propertyName)));
}

int Shader_CUSTOM_PropertyToID(MonoString* name) {
    // This index is the number that the MaterialPropertyBlock rows take as nameID and turn back
    // into a property with PropertyFromIndex.
    return MonoStringToProperty(name).index;
}

// ---- KelvoEngine.MeshFilter ----

MonoObject* MeshFilter_Get_Custom_PropSharedMesh(Reference<MeshFilter> self) {
    // The filter keeps a persistent pointer, so reading it may load the mesh before the wrapper is
    // made.
    return ObjectToMonoObject(self->GetSharedMesh());
}

// By instance ID (0 for null); the filter passes it on to the game object's renderers.
void MeshFilter_Set_Custom_PropSharedMesh(Reference<MeshFilter> self, Reference<Mesh> value) {
    MeshFilter& filter = *self;
    PPtr<Mesh> mesh = value;
    filter.SetSharedMesh(mesh);
}

// ---- KelvoEngine.Mesh ----

namespace {

// Looks up an engine struct by its managed name, for use as the element class of the arrays built
// below.
MonoClass* EngineStruct(const char* name) {
    return GetMonoManager().GetMonoClass(name);
}

// The managed array's elements in place, or null for a null or empty array.
template <class T> const T* Elements(MonoArray* array, unsigned int& count) {
    // The count is written on both paths, so callers may leave it uninitialised. T must have
    // exactly the size of the managed element, since the result points into the managed array and
    // is not a copy; it is meant for use within the same call.
    count = mono_array_length_safe(array);
    return count ? reinterpret_cast<const T*>(mono_array_addr_with_size(array, sizeof(T), 0))
                 : nullptr;
}

// A new managed array of count elements, filled in place by fill(element, index).
template <class T, class Fill>
MonoArray* MakeStructArray(const char* className, unsigned int count, Fill fill) {
    // The element class comes from the name and the stride from T, and nothing compares them, so
    // className and T must describe the same layout at every call.
    MonoArray* array = mono_array_new(mono_domain_get(), EngineStruct(className), count);
    if (array) {
        // Each element is written through a reference into the array, so no temporary native array
        // is needed. With a count of 0 fill is not called.
        for (unsigned int i = 0; i < count; ++i)
            fill(*reinterpret_cast<T*>(mono_array_addr_with_size(array, sizeof(T), i)), i);
    }
    return array;
}

MonoArray* IndexArray(const std::vector<UInt32>& indices) {
    // Managed code sees signed 32-bit integers; they have the width of UInt32, so the indices can
    // be copied as one block.
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_int32_class(), indices.size());
    // An empty array has no element 0 to take the address of, and the vector's data may be null
    // then.
    if (!indices.empty())
        std::memcpy(mono_array_addr_with_size(array, sizeof(UInt32), 0), indices.data(),
                    indices.size() * sizeof(UInt32));
    return array;
}

} // namespace

// An empty mesh (16-bit indices, one empty submesh) bound to the managed object.
void Mesh_CUSTOM_Internal_Create(MonoObject* mono) {
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(Mesh::GetClassIDStatic()));
    // When no mesh could be produced the managed object is left unbound.
    if (!mesh)
        return;
    SetWrappedPtr(mono, mesh);
}

MonoArray* Mesh_Get_Custom_PropVertices(Reference<Mesh> self) {
    // The container holds vertices in the mesh's own storage form; Get turns each into a plain
    // vector, so the script receives a copy, and changing that array does not change the mesh.
    const Mesh::VertexContainer& vertices = self->GetVertices();
    return MakeStructArray<Vector3f>(
        "Vector3", vertices.size(),
        [&](Vector3f& out, unsigned int i) { out = vertices[i].Get(); });
}

void Mesh_Set_Custom_PropVertices(Reference<Mesh> self, MonoArray* value) {
    Mesh& mesh = *self;
    // A null array raises here. The normals, uv, colour, bone weight and bind pose setters have no
    // such test and treat null as an empty array.
    MonoRaiseIfNull(value);
    unsigned int count;
    const Vector3f* vertices = Elements<Vector3f>(value, count);
    mesh.SetVertices(vertices, count);
}

MonoArray* Mesh_Get_Custom_PropNormals(Reference<Mesh> self) {
    const Mesh::TangentContainer& normals = self->GetNormals();
    // Normals live in the tangent container, so GetNormal takes just that part out of each entry.
    return MakeStructArray<Vector3f>("Vector3", normals.size(), [&](Vector3f& out, unsigned int i) {
        out = normals[i].GetNormal();
    });
}

void Mesh_Set_Custom_PropNormals(Reference<Mesh> self, MonoArray* value) {
    Mesh& mesh = *self;
    unsigned int count;
    // A null or empty array gives a null pointer and a count of 0, which are passed on as they
    // are.
    const Vector3f* normals = Elements<Vector3f>(value, count);
    mesh.SetNormals(normals, static_cast<int>(count));
}

// No tangent channel on this console: an empty array, nothing read.
MonoArray* Mesh_Get_Custom_PropTangents(Reference<Mesh> self) {
    self.GetReference();
    return MakeStructArray<Vector4f>("Vector4", 0, [](Vector4f&, unsigned int) {});
}

void Mesh_Set_Custom_PropTangents(Reference<Mesh> self, MonoArray* value) {
    Mesh& mesh = *self;
    MonoRaiseIfNull(value);
    unsigned int count;
    const Vector4f* tangents = Elements<Vector4f>(value, count);
    // The mesh takes the tangents as loose floats, four to each, but count stays the number of
    // tangents: 3 elements mean 12 floats and a count of 3.
    mesh.SetTangents(reinterpret_cast<const float*>(tangents), static_cast<int>(count));
}

namespace {

// Shared by both uv getters; each stored coordinate is unpacked into a plain Vector2f.
MonoArray* UVArray(const Mesh::UVContainer& uv) {
    return MakeStructArray<Vector2f>(
        "Vector2", uv.size(), [&](Vector2f& out, unsigned int i) { out = uv[i].GetVector2f(); });
}

} // namespace

MonoArray* Mesh_Get_Custom_PropUv(Reference<Mesh> self) {
    return UVArray(self->GetUV());
}

void Mesh_Set_Custom_PropUv(Reference<Mesh> self, MonoArray* value) {
    Mesh& mesh = *self;
    unsigned int count;
    const Vector2f* uv = Elements<Vector2f>(value, count);
    mesh.SetUV(uv, static_cast<int>(count));
}

MonoArray* Mesh_Get_Custom_PropUv2(Reference<Mesh> self) {
    // The script's second set is the one the mesh calls UV1, counting from 0.
    return UVArray(self->GetUV1());
}

void Mesh_Set_Custom_PropUv2(Reference<Mesh> self, MonoArray* value) {
    Mesh& mesh = *self;
    unsigned int count;
    const Vector2f* uv = Elements<Vector2f>(value, count);
    mesh.SetUV1(uv, static_cast<int>(count));
}

MonoArray* Mesh_Get_Custom_PropColors(Reference<Mesh> self) {
    const Mesh::ColorContainer& colors = self->GetColors();
    return MakeStructArray<ColorRGBAf>(
        "Color", colors.size(), [&](ColorRGBAf& out, unsigned int i) {
            // Stored bytes become fractions: 255 reads as 1.0 and 51 as 0.2. Colours set as floats
            // therefore come back rounded to one of 256 steps.
            const ColorRGBA32& c = colors[i];
            out = ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
        });
}

void Mesh_Set_Custom_PropColors(Reference<Mesh> self, MonoArray* value) {
    Mesh& mesh = *self;
    unsigned int count;
    const ColorRGBAf* colors = Elements<ColorRGBAf>(value, count);
    mesh.SetColors(colors, static_cast<int>(count));
}

MonoArray* Mesh_Get_Custom_PropBoneWeights(Reference<Mesh> self) {
    // BoneWeightMirror repeats the layout of the managed struct, four weights and four bone
    // indices, so the records can be written in place.
    const Mesh::SkinContainer& skin = self->GetSkin();
    return MakeStructArray<BoneWeightMirror>("BoneWeight", skin.size(),
                                             [&](BoneWeightMirror& out, unsigned int i) {
                                                 for (int k = 0; k < 4; ++k) {
                                                     // Read through accessors instead of copying the
                                                     // record, because the stored form differs in byte
                                                     // order from the one managed code uses.
                                                     out.weight[k] = skin[i].GetWeight(k);
                                                     out.boneIndex[k] = skin[i].GetBoneIndex(k);
                                                 }
                                             });
}

// The host-order records become the mesh's console-order ones.
void Mesh_Set_Custom_PropBoneWeights(Reference<Mesh> self, MonoArray* value) {
    Mesh& mesh = *self;
    unsigned int count;
    const BoneWeightMirror* weights = Elements<BoneWeightMirror>(value, count);
    std::vector<BoneInfluenceHost> influences;
    influences.reserve(count);
    // Each record is rebuilt from its four weights and four indices; the constructor takes both
    // arrays of the mirror.
    for (unsigned int i = 0; i < count; ++i)
        influences.emplace_back(weights[i].weight, weights[i].boneIndex);
    // An empty vector is passed as an explicit null with count 0, since its data pointer has no
    // fixed value.
    mesh.SetBoneWeights(influences.empty() ? nullptr : influences.data(), static_cast<int>(count));
}

MonoArray* Mesh_Get_Custom_PropBindposes(Reference<Mesh> self) {
    const Mesh::BindPoseContainer& poses = self->GetBindposes();
    // The stored matrices have the managed layout already, so plain assignment is enough and
    // nothing is unpacked.
    return MakeStructArray<Matrix4x4f>("Matrix4x4", poses.size(),
                                       [&](Matrix4x4f& out, unsigned int i) { out = poses[i]; });
}

void Mesh_Set_Custom_PropBindposes(Reference<Mesh> self, MonoArray* value) {
    Mesh& mesh = *self;
    unsigned int count;
    const Matrix4x4f* poses = Elements<Matrix4x4f>(value, count);
    mesh.SetBindposes(poses, static_cast<int>(count));
}

// Every submesh's triangles, strips as lists.
MonoArray* Mesh_Get_Custom_PropTriangles(Reference<Mesh> self) {
    Mesh& mesh = *self;
    std::vector<UInt32> indices;
    // This overload takes no submesh and gathers the indices of the whole mesh; the GetTriangles
    // row below passes one and reads that part alone.
    mesh.GetTriangles(indices);
    return IndexArray(indices);
}

// One submesh first, then its list.
void Mesh_Set_Custom_PropTriangles(Reference<Mesh> self, MonoArray* value) {
    Mesh& mesh = *self;
    unsigned int count;
    const UInt32* indices = Elements<UInt32>(value, count);
    // The count is set before the triangles so that submesh 0 exists to receive them and no
    // earlier submesh survives next to it.
    mesh.SetSubMeshCount(1);
    mesh.SetTriangles(indices, count, 0, false);
}

MonoArray* Mesh_CUSTOM_GetTriangles(Reference<Mesh> self, int submesh) {
    Mesh& mesh = *self;
    std::vector<UInt32> indices;
    mesh.GetTriangles(indices, static_cast<UInt32>(submesh));
    return IndexArray(indices);
}

void Mesh_CUSTOM_SetTriangles(Reference<Mesh> self, MonoArray* triangles, int submesh) {
    Mesh& mesh = *self;
    unsigned int count;
    const UInt32* indices = Elements<UInt32>(triangles, count);
    // The number of submeshes is left as it is here, unlike in the triangles property. The last
    // argument says that the indices are a list.
    mesh.SetTriangles(indices, count, static_cast<UInt32>(submesh), false);
}

MonoArray* Mesh_CUSTOM_GetTriangleStrip(Reference<Mesh> self, int submesh) {
    Mesh& mesh = *self;
    std::vector<UInt32> indices;
    // Returns the indices in strip form, so a strip is not expanded into triangles as the triangle
    // getters do.
    mesh.GetStrips(indices, static_cast<UInt32>(submesh));
    return IndexArray(indices);
}

void Mesh_CUSTOM_SetTriangleStrip(Reference<Mesh> self, MonoArray* triangles, int submesh) {
    Mesh& mesh = *self;
    unsigned int count;
    const UInt32* indices = Elements<UInt32>(triangles, count);
    // Same call as for a triangle list, with the last argument true: the indices are stored as a
    // strip.
    mesh.SetTriangles(indices, count, static_cast<UInt32>(submesh), true);
}

// ---- KelvoEngine.SkinnedMeshRenderer ----

MonoArray* SkinnedMeshRenderer_Get_Custom_PropBones(Reference<SkinnedMeshRenderer> self) {
    return ContainerToMonoObjectArray(self->GetBones(), Transform::GetClassIDStatic());
}

// The elements' instance IDs; the managed Transform[] type already holds only transforms.
void SkinnedMeshRenderer_Set_Custom_PropBones(Reference<SkinnedMeshRenderer> self,
                                              MonoArray* value) {
    SkinnedMeshRenderer& renderer = *self;
    // A null array has length 0, so it clears the bones instead of raising.
    const unsigned int count = mono_array_length_safe(value);
    SkinnedMeshRenderer::Bones bones(count);
    for (unsigned int i = 0; i < count; ++i) {
        MonoObject* element = mono_array_get(value, MonoObject*, i);
        // A null element keeps its slot with ID 0. Dropping it would shift the later bones, and
        // the vertices' bone indices would then point at the wrong transforms.
        bones[i].SetInstanceID(element ? ExtractInstanceID(element) : 0);
    }
    renderer.SetBones(bones);
}

void SkinnedMeshRenderer_Set_Custom_PropSkinNormals(Reference<SkinnedMeshRenderer> self,
                                                    bool value) {
    SkinnedMeshRenderer& renderer = *self;
    renderer.SetSkinNormals(value);
    // The setter stores the flag, and the dirty mark is added here, as in the shadow setters
    // below.
    renderer.SetDirty();
}

// ---- KelvoEngine.Renderer ----

void Renderer_Set_Custom_PropCastShadows(Reference<Renderer> self, bool value) {
    Renderer& renderer = *self;
    renderer.SetCastShadows(value);
    renderer.SetDirty();
}

void Renderer_Set_Custom_PropReceiveShadows(Reference<Renderer> self, bool value) {
    Renderer& renderer = *self;
    renderer.SetReceiveShadows(value);
    renderer.SetDirty();
}

MonoObject* Renderer_Get_Custom_PropSharedMaterial(Reference<Renderer> self) {
    Renderer& renderer = *self;
    // A renderer without slots has no material 0 to read, so the count is tested first. The shared
    // material is returned as it is, with no instance made.
    return renderer.GetMaterialCount() ? ObjectToMonoObject(renderer.GetMaterial(0)) : nullptr;
}

namespace {

// Writes slot 0 and leaves the other slots alone; a renderer with no slots gets exactly one first.
void SetFirstMaterial(Renderer& renderer, PPtr<Kelvo::Material> material) {
    if (renderer.GetMaterialCount() < 1)
        renderer.SetMaterialCount(1);
    renderer.SetMaterial(material, 0);
}

// The renderer's own instance of the slot's material, put into the slot when it is new.
Kelvo::Material* InstantiateSlot(Renderer& renderer, int index) {
    // An index past the end counts as an empty slot, so GetInstantiatedMaterial is asked with a
    // null material instead of reading outside the array.
    Kelvo::Material* shared = index < renderer.GetMaterialCount()
                                  ? static_cast<Kelvo::Material*>(renderer.GetMaterial(index))
                                  : nullptr;
    Kelvo::Material* instance = Kelvo::Material::GetInstantiatedMaterial(shared, renderer);
    // Getting the same material back means that the slot already holds the renderer's own
    // instance, so repeated reads do not write the slot again.
    if (instance && instance != shared) {
        // Grows the slots just far enough: index 2 on a renderer with one slot makes three. The
        // count is not reduced here.
        if (renderer.GetMaterialCount() < index + 1)
            renderer.SetMaterialCount(index + 1);
        renderer.SetMaterial(PPtr<Kelvo::Material>(instance), index);
    }
    return instance;
}

void SetMaterials(Renderer& renderer, MonoArray* value) {
    // Raised before the count is changed, so a null array leaves the renderer's materials as they
    // were.
    MonoRaiseIfNull(value);
    const unsigned int count = mono_array_length_safe(value);
    // Sets the count in both directions: 2 materials on a renderer with 3 slots drop the third,
    // and an empty array leaves none.
    renderer.SetMaterialCount(static_cast<int>(count));
    for (unsigned int i = 0; i < count; ++i) {
        MonoObject* element = mono_array_get(value, MonoObject*, i);
        // Null elements are allowed; they go through the reference as a null material and keep
        // their slot.
        renderer.SetMaterial(PPtr<Kelvo::Material>(Reference<Kelvo::Material>(element)),
                             static_cast<int>(i));
    }
}

} // namespace

void Renderer_Set_Custom_PropSharedMaterial(Reference<Renderer> self,
                                            Reference<Kelvo::Material> value) {
    SetFirstMaterial(*self, value);
}

void Renderer_Set_Custom_PropMaterial(Reference<Renderer> self, Reference<Kelvo::Material> value) {
    // Assigning does the same as the shared row: the given material itself goes into the slot. A
    // copy for this renderer is made later, when a script reads the material property.
    SetFirstMaterial(*self, value);
}

MonoObject* Renderer_Get_Custom_PropMaterial(Reference<Renderer> self) {
    // Reading has a side effect: the slot's shared material may be replaced by an instance that
    // belongs to this renderer.
    return ObjectToMonoObjectImpl(InstantiateSlot(*self, 0));
}

MonoArray* Renderer_Get_Custom_PropSharedMaterials(Reference<Renderer> self) {
    Renderer& renderer = *self;
    // Returns the slots as they are, empty ones as null elements, and creates no instances.
    return ContainerToMonoObjectArray(renderer.GetMaterialArray(),
                                      Kelvo::Material::GetClassIDStatic());
}

MonoArray* Renderer_Get_Custom_PropMaterials(Reference<Renderer> self) {
    Renderer& renderer = *self;
    // All slots are instantiated first and the array is read from them afterwards, so the script
    // gets the instances. The index stays below the count, so this loop does not add slots.
    for (int i = 0; i < renderer.GetMaterialCount(); ++i)
        InstantiateSlot(renderer, i);
    return ContainerToMonoObjectArray(renderer.GetMaterialArray(),
                                      Kelvo::Material::GetClassIDStatic());
}

void Renderer_Set_Custom_PropSharedMaterials(Reference<Renderer> self, MonoArray* value) {
    SetMaterials(*self, value);
}

void Renderer_Set_Custom_PropMaterials(Reference<Renderer> self, MonoArray* value) {
    SetMaterials(*self, value);
}

AABB Renderer_Get_Custom_PropBounds(Reference<Renderer> self) {
    Renderer& renderer = *self;
    // Starts as an empty box at the origin, which is the answer for a renderer without a game
    // object.
    AABB bounds(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    // The box is computed from the game object, not read from a value the renderer has stored.
    if (Kelvo::GameObject* go = renderer.GetGameObjectPtr())
        CalculateWorldAABB(*go, &bounds);
    return bounds;
}

void Renderer_Set_Custom_PropLightmapTilingOffset(Reference<Renderer> self, Vector4f value) {
    Renderer& renderer = *self;
    renderer.SetLightmapTilingOffset(value);
    renderer.SetDirty();
}

// The renderer's own draw of that material index at its transform; a negative index draws
// nothing (the mesh draw refuses it).
void Renderer_CUSTOM_Render(Reference<Renderer> self, int material) {
    Renderer& renderer = *self;
    GfxDevice& device = GetGfxDevice();
    // The matrix is saved around the draw, so the transform set below does not leak into what the
    // script draws next.
    device.PushMatrix();
    // Without a game object or a transform the matrix stays as the script set it, and the renderer
    // draws with that.
    if (Kelvo::GameObject* go = renderer.GetGameObjectPtr())
        if (Transform* transform = go->QueryComponent<Transform>())
            GLSetupMatrix(*transform);
    renderer.Render(material);
    device.PopMatrix();
}

// ---- KelvoEngine.Material ----

// While the world plays, the material and its new shader survive level loads.
void Material_CUSTOM_Internal_CreateWithString(MonoObject* mono, MonoString* contents) {
    // The temporary string lives until CreateMaterial returns, so the pointer from c_str is good
    // for the whole call.
    Kelvo::Material* material =
        Kelvo::Material::CreateMaterial(MonoStringToCpp(contents).c_str(), 0);
    if (!material)
        return;
    // Both objects are protected, because this call creates the shader along with the material.
    // Binding to the managed object comes last, when the material is ready.
    PreventCleanupInPlaymodeWorkaround(material);
    PreventCleanupInPlaymodeWorkaround(material->GetShader());
    SetWrappedPtr(mono, material);
}

// Only the shader survives level loads.
void Material_CUSTOM_Internal_CreateWithShader(MonoObject* mono, Reference<Shader> shader) {
    // The shader must resolve before a material is created, so a bad reference does not leave an
    // unbound material behind.
    Shader& source = *shader;
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(source, 0);
    if (!material)
        return;
    // Here the shader passed in is the one protected, whereas the copying constructor below
    // protects the new material instead.
    PreventCleanupInPlaymodeWorkaround(&source);
    SetWrappedPtr(mono, material);
}

void Material_CUSTOM_Internal_CreateWithMaterial(MonoObject* mono,
                                                 Reference<Kelvo::Material> source) {
    // Dereferenced before the creation, for the same reason as the shader above.
    Kelvo::Material& original = *source;
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(original, 0);
    if (!material)
        return;
    PreventCleanupInPlaymodeWorkaround(material);
    SetWrappedPtr(mono, material);
}

void Material_CUSTOM_SetColor(Reference<Kelvo::Material> self, MonoString* propertyName,
                              ColorRGBAf color) {
    Kelvo::Material& material = *self;
    material.SetColor(MonoStringToProperty(propertyName), color);
}

ColorRGBAf Material_CUSTOM_GetColor(Reference<Kelvo::Material> self, MonoString* propertyName) {
    Kelvo::Material& material = *self;
    return material.GetColor(MonoStringToProperty(propertyName));
}

void Material_CUSTOM_SetFloat(Reference<Kelvo::Material> self, MonoString* propertyName,
                              float value) {
    Kelvo::Material& material = *self;
    material.SetFloat(MonoStringToProperty(propertyName), value);
}

float Material_CUSTOM_GetFloat(Reference<Kelvo::Material> self, MonoString* propertyName) {
    Kelvo::Material& material = *self;
    return material.GetFloat(MonoStringToProperty(propertyName));
}

void Material_CUSTOM_SetMatrix(Reference<Kelvo::Material> self, MonoString* propertyName,
                               Matrix4x4f matrix) {
    Kelvo::Material& material = *self;
    material.SetMatrix(MonoStringToProperty(propertyName), matrix);
}

Matrix4x4f Material_CUSTOM_GetMatrix(Reference<Kelvo::Material> self, MonoString* propertyName) {
    Kelvo::Material& material = *self;
    return material.GetMatrix(MonoStringToProperty(propertyName));
}

void Material_CUSTOM_SetTexture(Reference<Kelvo::Material> self, MonoString* propertyName,
                                Reference<Texture> texture) {
    Kelvo::Material& material = *self;
    // A null texture is accepted and handed on; the material itself must resolve.
    material.SetTexture(MonoStringToProperty(propertyName), texture.GetPtr());
}

MonoObject* Material_CUSTOM_GetTexture(Reference<Kelvo::Material> self, MonoString* propertyName) {
    Kelvo::Material& material = *self;
    // A property without a texture comes back as null through the wrapper conversion.
    return ObjectToMonoObjectImpl(material.GetTexture(MonoStringToProperty(propertyName)));
}

bool Material_CUSTOM_HasProperty(Reference<Kelvo::Material> self, MonoString* propertyName) {
    Kelvo::Material& material = *self;
    return material.HasProperty(MonoStringToProperty(propertyName));
}

void Material_CUSTOM_SetTextureOffset(Reference<Kelvo::Material> self, MonoString* propertyName,
                                      Vector2f offset) {
    Kelvo::Material& material = *self;
    material.SetTextureOffset(MonoStringToProperty(propertyName), offset);
}

void Material_CUSTOM_SetTextureScale(Reference<Kelvo::Material> self, MonoString* propertyName,
                                     Vector2f scale) {
    Kelvo::Material& material = *self;
    material.SetTextureScale(MonoStringToProperty(propertyName), scale);
}

void Material_CUSTOM_Internal_GetTextureOffset(Reference<Kelvo::Material> self,
                                               MonoString* propertyName, Vector2f* output) {
    // The material is resolved and the value computed before the output is written, here and in
    // the scale row below.
    Kelvo::Material& material = *self;
    *output = material.GetTextureOffset(MonoStringToProperty(propertyName));
}

void Material_CUSTOM_Internal_GetTextureScale(Reference<Kelvo::Material> self,
                                              MonoString* propertyName, Vector2f* output) {
    Kelvo::Material& material = *self;
    *output = material.GetTextureScale(MonoStringToProperty(propertyName));
}

MonoString* Material_CUSTOM_GetTag(Reference<Kelvo::Material> self, MonoString* tag,
                                   bool searchFallbacks, MonoString* defaultValue) {
    Kelvo::Material& material = *self;
    // The material hands its flag on to the parsed shader, where it means "the first subshader
    // only": without fallbacks only the first subshader answers, with them every one in order.
    return MonoStringNew(
        material.GetTag(MonoStringToCpp(tag), !searchFallbacks, MonoStringToCpp(defaultValue)));
}

void Material_CUSTOM_Lerp(Reference<Kelvo::Material> self, Reference<Kelvo::Material> start,
                          Reference<Kelvo::Material> end, float t) {
    // All three materials must resolve before anything is written, so a bad start or end leaves
    // this one unchanged.
    Kelvo::Material& material = *self;
    Kelvo::Material& a = *start;
    Kelvo::Material& b = *end;
    // Blends the two property sheets into this material's sheet. The factor is clamped, so 1.5
    // gives the end values instead of running past them; the shader is not part of the blend.
    material.GetProperties()->LerpProperties(*a.GetProperties(), *b.GetProperties(), Clamp01(t));
}

bool Material_CUSTOM_SetPass(Reference<Kelvo::Material> self, int pass) {
    Kelvo::Material& material = *self;
    // The setup for the pass runs before the pass is applied, and the script gets the material's
    // own answer on whether it could be set.
    HandlePassSetup(pass, material);
    return material.SetPass(pass);
}

void Material_CUSTOM_CopyPropertiesFromMaterial(Reference<Kelvo::Material> self,
                                                Reference<Kelvo::Material> mat) {
    Kelvo::Material& material = *self;
    Kelvo::Material& other = *mat;
    // Copying a sheet onto itself is skipped. The properties alone are assigned, so this material
    // keeps its shader.
    if (&other != &material)
        *material.GetProperties() = *other.GetProperties();
}

// ---- KelvoEngine.MaterialPropertyBlock ----

void MaterialPropertyBlock_CUSTOM_InitBlock(MonoObject* self) {
    MonoMaterialPropertyBlock* block = new MonoMaterialPropertyBlock();
    if (!block)
        return;
    SetHandleField(self, block);
    // The count is shared with other holders, so it changes under the block's lock even here. The
    // one added is the wrapper's own hold, which DestroyBlock gives back.
    MutexLock lock(block->mutex);
    ++block->count;
}

// The thunk has taken the block out of the wrapper (so no later row reaches it) and, off the
// main thread, queued this call to the main thread.
void MaterialPropertyBlock_CUSTOM_DestroyBlock(MonoMaterialPropertyBlock* native) {
    // Decided under the lock but acted on after it: the mutex is a member of the block, so
    // deleting inside the scope would make the lock release a mutex that no longer exists.
    bool last;
    {
        MutexLock lock(native->mutex);
        // With a count of 2 the wrapper's release leaves 1 and the block lives on for the other
        // holder; whoever brings it to 0 deletes it.
        last = --native->count <= 0;
    }
    if (last)
        delete native;
}

namespace {

// Raises for a null object or one without a block, then appends the record as raw bytes with its
// size. Record must therefore stay plain data without pointers to the caller's stack.
template <class Record> void AddRecord(MonoObject* self, const Record& record) {
    HandleReference<MonoMaterialPropertyBlock>(self).InternalAddProperty(&record, sizeof(Record));
}

} // namespace

void MaterialPropertyBlock_CUSTOM_AddFloat(MonoObject* self, int nameID, float value) {
    MaterialPropertyFloat record;
    // The number is one that PropertyToID gave out, turned back into a property name without going
    // through text.
    record.name = Tintora::PropertyFromIndex(nameID);
    // The kind tells a reader of the block which record type the bytes hold, so it must match the
    // struct used here.
    record.kind = MaterialPropertyBase::kFloat;
    record.value = value;
    AddRecord(self, record);
}

void MaterialPropertyBlock_CUSTOM_AddVector(MonoObject* self, int nameID, Vector4f vector) {
    MaterialPropertyVector record;
    record.name = Tintora::PropertyFromIndex(nameID);
    record.kind = MaterialPropertyBase::kVector;
    record.value[0] = vector.x;
    record.value[1] = vector.y;
    record.value[2] = vector.z;
    record.value[3] = vector.w;
    AddRecord(self, record);
}

void MaterialPropertyBlock_CUSTOM_AddColor(MonoObject* self, int nameID, ColorRGBAf color) {
    MaterialPropertyVector record;
    record.name = Tintora::PropertyFromIndex(nameID);
    // Stored as a vector record; once added, a colour cannot be told apart from a vector with the
    // same four numbers.
    record.kind = MaterialPropertyBase::kVector;
    record.value[0] = color.r;
    record.value[1] = color.g;
    record.value[2] = color.b;
    record.value[3] = color.a;
    AddRecord(self, record);
}

void MaterialPropertyBlock_CUSTOM_AddMatrix(MonoObject* self, int nameID, Matrix4x4f matrix) {
    MaterialPropertyMatrix record;
    record.name = Tintora::PropertyFromIndex(nameID);
    record.kind = MaterialPropertyBase::kMatrix;
    // The matrix is copied into the record, so a later change to the script's matrix does not
    // reach the block.
    record.value = matrix;
    AddRecord(self, record);
}

void MaterialPropertyBlock_CUSTOM_Clear(MonoObject* self) {
    // Empties the block but keeps it bound, so the script can fill the same one again.
    HandleReference<MonoMaterialPropertyBlock>(self).Clear();
}

// ---- KelvoEngine.Texture ----

int Texture_Get_Custom_PropMasterTextureLimit() {
    return Texture::GetMasterTextureLimit();
}

// A change reloads every texture.
void Texture_Set_Custom_PropMasterTextureLimit(int value) {
    Texture::SetMasterTextureLimit(value);
}

int Texture_Get_Custom_PropAnisotropicFiltering() {
    // The script's filtering mode is the same number as the texture class's anisotropy limit, so
    // it passes through in both directions.
    return Texture::GetAnisoLimit();
}

void Texture_Set_Custom_PropAnisotropicFiltering(int value) {
    Texture::SetAnisoLimit(value);
}

int Texture_CUSTOM_Internal_GetWidth(Reference<Texture> mono) {
    // Reports the size of the texture's data, which need not be the size it is drawn at.
    return mono->GetDataWidth();
}

int Texture_CUSTOM_Internal_GetHeight(Reference<Texture> mono) {
    return mono->GetDataHeight();
}

// ---- KelvoEngine.Texture2D ----

namespace {

// Tells which formats hold compressed blocks. Creation from a script refuses them, and Apply does
// not rebuild their mipmaps.
bool IsCompressedScriptFormat(int format) {
    return format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5 ||
           format == kTexFormatWiiCMPR;
}

const char kInvalidTextureParameters[] = "Failed to create texture because of invalid parameters.";

// A new texture of the class set up by InitTexture and bound to the managed object; a refused
// one is destroyed before the exception is raised. A side below 1 is refused here, since the
// texture would take it.
template <class T>
void CreateScriptTexture(MonoObject* mono, int width, int height, int format, bool mipmap,
                         int imageCount) {
    // Producing the object is skipped for a bad side, so null stands for both a refused size and a
    // failed creation and one test below covers them.
    T* texture =
        width < 1 || height < 1 ? nullptr : static_cast<T*>(Object::Produce(T::GetClassIDStatic()));
    if (!texture || !texture->InitTexture(width, height, static_cast<TextureFormat>(format),
                                          mipmap ? 1 : 0, imageCount)) {
        // Null here means that nothing was produced, so there is nothing to destroy.
        if (texture)
            DestroyObject(texture);
        // The raise leaves the function, so the binding below is reached only with a texture that
        // was set up.
        RaiseMonoException(kInvalidTextureParameters);
    }
    SetWrappedPtr(mono, texture);
}

} // namespace

void Texture2D_CUSTOM_Internal_Create(MonoObject* mono, int width, int height, int format,
                                      bool mipmap) {
    // Refused before an object is produced, with a message of its own, so nothing needs to be
    // cleaned up.
    if (IsCompressedScriptFormat(format))
        RaiseMonoException("Failed to create texture (can't create with compressed format).");
    CreateScriptTexture<Texture2D>(mono, width, height, format, mipmap, 1);
}

// Per-pixel access is not available; the texture still resolves first.
void Texture2D_CUSTOM_SetPixel(Reference<Texture2D> self, int, int, ColorRGBAf) {
    self.GetReference();
    RaiseNotImplementedException("Texture::SetPixel is not implemented");
}

ColorRGBAf Texture2D_CUSTOM_GetPixel(Reference<Texture2D> self, int, int) {
    // The raise does not come back, which is why no colour is returned. The other pixel rows
    // follow the same pattern.
    self.GetReference();
    RaiseNotImplementedException("Texture2D::GetPixel is not implemented");
}

ColorRGBAf Texture2D_CUSTOM_GetPixelBilinear(Reference<Texture2D> self, float, float) {
    self.GetReference();
    RaiseNotImplementedException("Texture2D::GetPixelBilinear is not implemented");
}

void Texture2D_CUSTOM_SetPixels(Reference<Texture2D> self, int, int, int, int, MonoArray*, int) {
    self.GetReference();
    RaiseNotImplementedException("Texture2D::SetPixels is not implemented");
}

MonoArray* Texture2D_CUSTOM_GetPixels(Reference<Texture2D> self, int, int, int, int, int) {
    self.GetReference();
    RaiseNotImplementedException("Texture2D::GetPixels is not implemented");
}

// The bytes are not decoded: the texture gets the 8 x 8 placeholder.
bool Texture2D_CUSTOM_LoadImage(Reference<Texture2D> self, MonoArray* data) {
    Texture2D& texture = *self;
    const unsigned int size = mono_array_length_safe(data);
    // The element size is 1 because the array holds bytes; an empty or null array gives a null
    // pointer with size 0.
    const UInt8* bytes =
        size ? reinterpret_cast<const UInt8*>(mono_array_addr_with_size(data, 1, 0)) : nullptr;
    return LoadMemoryBufferIntoTexture(texture, bytes, static_cast<int>(size));
}

MonoArray* Texture2D_CUSTOM_EncodeToPNG(Reference<Texture2D> self) {
    self.GetReference();
    return nullptr;
}

// Compressed images are uploaded as they are: their mipmaps are never rebuilt.
void Texture2D_CUSTOM_Apply(Reference<Texture2D> self, bool updateMipmaps) {
    Texture2D& texture = *self;
    // Uncompressed with the flag set is the one case that rebuilds the mipmaps; the other three
    // combinations upload the levels as they stand.
    if (updateMipmaps && !IsCompressedScriptFormat(texture.GetTextureFormat()))
        texture.UpdateImageData();
    else
        texture.UpdateImageDataDontTouchMipmap();
}

bool Texture2D_CUSTOM_Resize(Reference<Texture2D> self, int width, int height, int format,
                             bool hasMipMap) {
    Texture2D& texture = *self;
    // Size, format and mipmaps are all replaced here, whereas the width and height version below
    // uses the overload that is given neither format nor mipmap flag.
    return texture.Resize(width, height, static_cast<TextureFormat>(format), hasMipMap);
}

bool Texture2D_CUSTOM_Internal_ResizeWH(Reference<Texture2D> self, int width, int height) {
    Texture2D& texture = *self;
    return texture.Resize(width, height);
}

// Null elements and repeats are the packer's to handle; null when the inputs do not fit.
MonoArray* Texture2D_CUSTOM_PackTextures(Reference<Texture2D> self, MonoArray* textures,
                                         int padding, int maximumAtlasSize) {
    Texture2D& atlas = *self;
    const unsigned int count = mono_array_length_safe(textures);
    // Inputs and rectangles share one index, so rectangle i in the result belongs to texture i of
    // the script's array, also when some elements are null.
    std::vector<Texture2D*> inputs(count);
    for (unsigned int i = 0; i < count; ++i)
        inputs[i] = MonoObjectToObject<Texture2D>(mono_array_get(textures, MonoObject*, i));
    std::vector<Rectf> rects(count);
    // The packer fills both the atlas and the rectangles; on failure the rectangles are thrown
    // away and the script gets null.
    if (!PackTextureAtlasSimple(&atlas, maximumAtlasSize, static_cast<int>(count), inputs.data(),
                                rects.data(), padding))
        return nullptr;
    return CreateStructArray(rects.data(), static_cast<int>(count),
                             GetMonoManager().GetCommonClasses().rect);
}

// The rect is truncated to whole pixels; image 0, not flipped.
void Texture2D_CUSTOM_ReadPixels(Reference<Texture2D> self, Rectf source, int destX, int destY,
                                 bool recalculateMipMaps) {
    Texture2D& texture = *self;
    // The casts cut towards zero: a source x of 10.9 reads from column 10. Position and size are
    // cut separately, so 10.9 with width 5.9 covers columns 10 to 14.
    texture.ReadPixels(0, static_cast<int>(source.x), static_cast<int>(source.y),
                       static_cast<int>(source.width), static_cast<int>(source.height), destX,
                       destY, false, recalculateMipMaps);
}

// ---- KelvoEngine.Cubemap ----

// No compressed-format test here: the cube map's own initialisation decides.
void Cubemap_CUSTOM_Internal_Create(MonoObject* mono, int size, int format, bool mipmap) {
    // One size serves as width and height, and the 6 images are the faces of the cube.
    CreateScriptTexture<Cubemap>(mono, size, size, format, mipmap, 6);
}

void Cubemap_CUSTOM_Apply(Reference<Cubemap> self, bool updateMipmaps) {
    Cubemap& texture = *self;
    if (updateMipmaps)
        texture.UpdateImageData();
    else
        texture.UpdateImageDataDontTouchMipmap();
}

void Cubemap_CUSTOM_SetPixel(Reference<Cubemap> self, int, int, int, ColorRGBAf) {
    self.GetReference();
    RaiseNotImplementedException("Cubemap::SetPixel is not implemented");
}

ColorRGBAf Cubemap_CUSTOM_GetPixel(Reference<Cubemap> self, int, int, int) {
    self.GetReference();
    RaiseNotImplementedException("Cubemap::GetPixel is not implemented");
}

// ---- KelvoEngine.RenderTexture ----

namespace {

// Bits to the depth format: none up to 0, 16 bits up to 16, 24 above.
DepthBufferFormat DepthFormatFromBits(int bits) {
    // Asking for 1 bit gives 16, 16 stays 16, and 17 or 32 gives 24; a negative number means no
    // depth buffer.
    return bits <= 0 ? kDepthFormatNone : (bits <= 16 ? kDepthFormat16 : kDepthFormat24);
}

} // namespace

// 256 x 256, colour format 0, 24-bit depth; the device texture comes with Create or first use.
void RenderTexture_CUSTOM_Internal_CreateRenderTexture(MonoObject* rt) {
    RenderTexture* texture =
        static_cast<RenderTexture*>(Object::Produce(RenderTexture::GetClassIDStatic()));
    if (!texture)
        return;
    // Only the object is bound here; size, format and depth can still be changed through the rows
    // below before it is created.
    SetWrappedPtr(rt, texture);
}

MonoObject* RenderTexture_CUSTOM_GetTemporary(int width, int height, int depthBuffer) {
    // The buffer comes from the manager's pool and is meant to go back through ReleaseTemporary.
    return ObjectToMonoObjectImpl(RenderBufferManager::GetTempBuffer(
        width, height, DepthFormatFromBits(depthBuffer), kRTFormatARGB32, false, false));
}

void RenderTexture_CUSTOM_ReleaseTemporary(Reference<RenderTexture> temp) {
    RenderBufferManager::ReleaseTempBuffer(temp.GetPtr());
}

int RenderTexture_CUSTOM_Internal_GetWidth(Reference<RenderTexture> mono) {
    return mono->GetWidth();
}

void RenderTexture_CUSTOM_Internal_SetWidth(Reference<RenderTexture> mono, int width) {
    mono->SetWidth(width);
}

int RenderTexture_CUSTOM_Internal_GetHeight(Reference<RenderTexture> mono) {
    return mono->GetHeight();
}

void RenderTexture_CUSTOM_Internal_SetHeight(Reference<RenderTexture> mono, int height) {
    mono->SetHeight(height);
}

// The getter reads a damaged stored format as 24 bits.
int RenderTexture_Get_Custom_PropDepth(Reference<RenderTexture> self) {
    // Indexed by the depth format, so the order must follow the enum: none, 16 bits, 24 bits. A
    // script that sets 8 reads back 16, since the setter rounds up to a real format.
    static const int kBits[kDepthFormatCount] = {0, 16, 24};
    return kBits[self->GetDepthFormat()];
}

void RenderTexture_Set_Custom_PropDepth(Reference<RenderTexture> self, int value) {
    self->SetDepthFormat(DepthFormatFromBits(value));
}

int RenderTexture_Get_Custom_PropFormat(Reference<RenderTexture> self) {
    // The script's format number and the native enum share their values, so the getter and the
    // setter pass it through with a cast at most.
    return self->GetColorFormat();
}

void RenderTexture_Set_Custom_PropFormat(Reference<RenderTexture> self, int value) {
    self->SetColorFormat(static_cast<RenderTextureFormat>(value));
}

void RenderTexture_CUSTOM_SetGlobalShaderProperty(Reference<RenderTexture> self,
                                                  MonoString* propertyName) {
    RenderTexture& texture = *self;
    // Binds this texture to the given name globally, so every shader that reads that property can
    // see it.
    texture.SetGlobalProperty(MonoStringToProperty(propertyName));
}

// The device's border call does nothing on this console.
void RenderTexture_CUSTOM_SetBorderColor(Reference<RenderTexture> self, ColorRGBAf color) {
    RenderTexture& texture = *self;
    const float border[4] = {color.r, color.g, color.b, color.a};
    GetGfxDevice().SetTextureBorder(texture.GetUnscaledGLTextureName(), texture.GetDimension(),
                                    border);
}

MonoObject* RenderTexture_Get_Custom_PropActive() {
    return ObjectToMonoObjectImpl(RenderTexture::GetActive());
}

void RenderTexture_Set_Custom_PropActive(Reference<RenderTexture> value) {
    // Null is allowed and returns rendering to the screen; no cube face is chosen.
    RenderTexture::SetActive(value.GetPtr(), kCubeFaceUnknown);
}

bool RenderTexture_Get_Custom_PropEnabled() {
    // Both must hold: the device can render to textures, and the script switch has not turned it
    // off.
    return gGraphicsCaps.hasRenderToTexture && RenderTexture::IsEnabled();
}

// Off returns rendering to the screen and releases every render texture.
void RenderTexture_Set_Custom_PropEnabled(bool value) {
    RenderTexture::SetEnabled(value);
}

// Half a texel where the device draws with half-texel offsets; (0, 0) otherwise.
void RenderTexture_CUSTOM_Internal_GetTexelOffset(Reference<RenderTexture> self, Vector2f* output) {
    RenderTexture& texture = *self;
    // With a texel size of 1/256 the offset is 1/512. The output is written on both branches, so
    // the caller's variable does not need a starting value.
    if (GetGfxDevice().UsesHalfTexelOffset())
        *output = Vector2f(texture.GetTexelSizeX() * 0.5f, texture.GetTexelSizeY() * 0.5f);
    else
        *output = Vector2f(0.0f, 0.0f);
}

// ---- KelvoEngine.MovieTexture ----

MonoObject* MovieTexture_Get_Custom_PropAudioClip(Reference<MovieTexture> self) {
    MovieTexture& movie = *self;
    // The clip is held by persistent pointer, so the conversion resolves it before making the
    // wrapper.
    return ObjectToMonoObject(movie.GetAudioClip());
}

// Movies never loop here; both rows still resolve the texture.
bool MovieTexture_Get_Custom_PropLoop(Reference<MovieTexture> self) {
    self.GetReference();
    return false;
}

void MovieTexture_Set_Custom_PropLoop(Reference<MovieTexture> self, bool) {
    self.GetReference();
}

// ---- KelvoEngine.Graphics ----

namespace {

// One bit for layers 0 to 31; an empty mask otherwise (never drawn), whatever the host's shift.
UInt32 LayerToMask(int layer) {
    return layer >= 0 && layer < 32 ? UInt32(1) << layer : 0u;
}

// A one-frame renderer of the mesh (null draws nothing) for the camera, or every camera; the
// block is copied now, so later changes to it do not reach this draw.
void QueueMesh(Mesh* mesh, const Matrix4x4f& matrix, MonoObject* material, int layer,
               Camera* camera, int submeshIndex, MonoObject* properties, bool castShadows,
               bool receiveShadows) {
    // The material travels by instance ID, so it is not loaded while the draw is being queued;
    // null becomes ID 0.
    PPtr<Kelvo::Material> materialRef;
    materialRef.SetInstanceID(material ? ExtractInstanceID(material) : 0);
    IntermediateRenderer* renderer = new IntermediateRenderer(
        matrix, mesh, materialRef, LayerToMask(layer), castShadows, receiveShadows, submeshIndex);
    if (!renderer)
        return;
    // A null property object has no handle to read and gives a null block, so the draw then goes
    // without overrides.
    if (MonoMaterialPropertyBlock* block = GetHandleField<MonoMaterialPropertyBlock>(properties))
        renderer->SetPropertyBlock(*block);
    // Handed over last, once the renderer is complete; it is not touched here afterwards. A null
    // camera means every camera.
    AddIntermediateRenderer(renderer, camera);
}

} // namespace

void Graphics_CUSTOM_Internal_DrawMeshTR(Reference<Mesh> mesh, Vector3f position,
                                         Quaternionf rotation, MonoObject* material, int layer,
                                         Reference<Camera> camera, int submeshIndex,
                                         MonoObject* properties, bool castShadows,
                                         bool receiveShadows) {
    Matrix4x4f matrix;
    // Position and rotation only, so the mesh is drawn at scale 1; other scales need the matrix
    // version.
    matrix.SetTR(position, rotation);
    QueueMesh(mesh.GetPtr(), matrix, material, layer, camera.GetPtr(), submeshIndex, properties,
              castShadows, receiveShadows);
}

void Graphics_CUSTOM_Internal_DrawMeshMatrix(Reference<Mesh> mesh, Matrix4x4f matrix,
                                             MonoObject* material, int layer,
                                             Reference<Camera> camera, int submeshIndex,
                                             MonoObject* properties, bool castShadows,
                                             bool receiveShadows) {
    // Mesh and camera go through GetPtr, so null is allowed for both: no mesh draws nothing and no
    // camera means all of them.
    QueueMesh(mesh.GetPtr(), matrix, material, layer, camera.GetPtr(), submeshIndex, properties,
              castShadows, receiveShadows);
}

// Drawn now at the current camera's view, or the identity view without one.
void Graphics_CUSTOM_Internal_DrawMeshNow1(Reference<Mesh> mesh, Vector3f position,
                                           Quaternionf rotation, int materialIndex) {
    // Dereferenced, so unlike in the queued draws above the mesh must resolve here.
    DrawUtil::DrawMesh(*mesh, position, rotation, materialIndex);
}

void Graphics_CUSTOM_Internal_DrawMeshNow2(Reference<Mesh> mesh, Matrix4x4f matrix,
                                           int materialIndex) {
    DrawUtil::DrawMesh(*mesh, matrix, materialIndex);
}

// A null texture is reported by the draw.
void Graphics_CUSTOM_DrawTexture(Rectf screenRect, Reference<Texture> texture, Rectf sourceRect,
                                 int leftBorder, int rightBorder, int topBorder, int bottomBorder,
                                 ColorRGBAf color, Reference<Kelvo::Material> mat) {
    // The colour is converted to four bytes for the draw, and a null material is passed on as
    // null.
    DrawGUITexture(screenRect, texture.GetPtr(), sourceRect, leftBorder, rightBorder, topBorder,
                   bottomBorder, ColorRGBA32(color), mat.GetPtr());
}

// The device's vertex-light count limits the elements looked at; nulls take no slot.
void Graphics_CUSTOM_SetupVertexLights(MonoArray* lights) {
    RenderSettings* settings = GetRenderSettings();
    if (settings) {
        // Clears the lights recorded by the settings before the new ones are set up, so none from
        // an earlier call stays on.
        settings->ClearLights();
        const ColorRGBAf& ambient = settings->GetAmbientLight();
        // The ambient colour is halved for the device, alpha included: 0.4 is sent as 0.2.
        const float half[4] = {ambient.r * 0.5f, ambient.g * 0.5f, ambient.b * 0.5f,
                               ambient.a * 0.5f};
        GetGfxDevice().SetAmbient(half);
    }
    unsigned int count = mono_array_length_safe(lights);
    // The limit is raised to at least 0 before the cast, since a negative number would turn into a
    // huge unsigned one and let every element through.
    if (count > static_cast<unsigned int>(std::max(gGraphicsCaps.maxLights, 0)))
        count = static_cast<unsigned int>(std::max(gGraphicsCaps.maxLights, 0));
    // Slot and element index part at the first null: with a limit of 8, an array of 10 and element
    // 2 null, elements 0 to 7 are looked at and slots 0 to 6 are filled.
    int slot = 0;
    for (unsigned int i = 0; i < count; ++i)
        if (Light* light = MonoObjectToObject<Light>(mono_array_get(lights, MonoObject*, i)))
            light->SetupVertexLight(slot++, 1.0f);
}

// ---- KelvoEngine.GeometryUtility ----

// Only the planes that fit are written; nothing for null.
void GeometryUtility_CUSTOM_Internal_ExtractPlanes(MonoArray* planes,
                                                   Matrix4x4f worldToProjectionMatrix) {
    // Extracted into a local array because the script's may be shorter than six; one with 4
    // elements receives the first four planes.
    Plane extracted[6];
    ExtractProjectionPlanes(worldToProjectionMatrix, extracted);
    const unsigned int count = std::min(mono_array_length_safe(planes), 6u);
    for (unsigned int i = 0; i < count; ++i)
        mono_array_set(planes, Plane, i, extracted[i]);
}

// Six planes test all six; otherwise one bit a plane for the first 32 (32 or more: all 32 bits).
bool GeometryUtility_CUSTOM_TestPlanesAABB(MonoArray* planes, AABB bounds) {
    const unsigned int count = mono_array_length_safe(planes);
    // No planes means nothing to be outside of, so any box passes.
    if (!count)
        return true;
    // One bit for each plane: 3 planes give (1 << 3) - 1 = 7. The case of 32 or more is split off
    // because shifting a 32-bit value by 32 is undefined.
    const UInt32 mask = count == 6 ? 63u : (count >= 32 ? 0xFFFFFFFFu : (UInt32(1) << count) - 1u);
    const Plane* first =
        reinterpret_cast<const Plane*>(mono_array_addr_with_size(planes, sizeof(Plane), 0));
    // The test reports which planes are still undecided through this variable; it is required by
    // the call and not used afterwards.
    UInt32 outMask = 0;
    return IntersectAABBFrustum(bounds, first, mask, outMask);
}

// ---- KelvoEngine.GL ----

void GL_CUSTOM_Begin(int mode) {
    GfxPrimitiveType type;
    // Modes 1, 4, 5 and 7 are the accepted ones. Anything else raises before the device is
    // touched, so no batch is left open and type is set whenever the code below the switch runs.
    switch (mode) {
    case 4:
        type = kPrimitiveTriangles;
        break;
    case 5:
        type = kPrimitiveTriangleStrip;
        break;
    case 7:
        type = kPrimitiveQuads;
        break;
    case 1:
        type = kPrimitiveLines;
        break;
    default:
        RaiseMonoException("Invalid mode for GL.Begin");
    }
    GetGfxDevice().ImmediateBegin(type);
}

void GL_CUSTOM_End() {
    GetGfxDevice().ImmediateEnd();
}

void GL_CUSTOM_Vertex3(float x, float y, float z) {
    GetGfxDevice().ImmediateVertex(x, y, z);
}

void GL_CUSTOM_Vertex(Vector3f v) {
    GetGfxDevice().ImmediateVertex(v.x, v.y, v.z);
}

void GL_CUSTOM_Color(ColorRGBAf c) {
    GetGfxDevice().ImmediateColor(c.r, c.g, c.b, c.a);
}

void GL_CUSTOM_TexCoord(Vector3f v) {
    // Sets the coordinate for all texture units at once; the MultiTexCoord rows address a single
    // one.
    GetGfxDevice().ImmediateTexCoordAll(v.x, v.y, v.z);
}

void GL_CUSTOM_TexCoord3(float x, float y, float z) {
    GetGfxDevice().ImmediateTexCoordAll(x, y, z);
}

void GL_CUSTOM_TexCoord2(float x, float y) {
    // The missing third coordinate is passed as 0.
    GetGfxDevice().ImmediateTexCoordAll(x, y, 0.0f);
}

// Units outside 0 and 1 are ignored by the device.
void GL_CUSTOM_MultiTexCoord(int unit, Vector3f v) {
    GetGfxDevice().ImmediateTexCoord(unit, v.x, v.y, v.z);
}

void GL_CUSTOM_MultiTexCoord3(int unit, float x, float y, float z) {
    GetGfxDevice().ImmediateTexCoord(unit, x, y, z);
}

void GL_CUSTOM_MultiTexCoord2(int unit, float x, float y) {
    GetGfxDevice().ImmediateTexCoord(unit, x, y, 0.0f);
}

void GL_CUSTOM_LoadOrtho() {
    LoadFullScreenOrthoMatrix();
}

// Nothing without a current camera.
void GL_CUSTOM_LoadPixelMatrix() {
    // Uses the current camera's screen rectangle, so one unit matches one pixel of its viewport.
    if (Camera* camera = GetCurrentCameraPtr())
        LoadPixelMatrix(camera->GetScreenViewportRect(), GetGfxDevice(), true, false);
}

void GL_CUSTOM_LoadPixelMatrixArgs(float left, float right, float bottom, float top) {
    // Edges become origin and size: left 0, right 640, bottom 0 and top 480 give (0, 0, 640, 480).
    // Swapping bottom and top gives a height of -480.
    LoadPixelMatrix(Rectf(left, bottom, right - left, top - bottom), GetGfxDevice(), true, false);
}

namespace {

// Halves away from zero.
int RoundHalfAway(float v) {
    // The cast cuts towards zero, so half is added with the sign of the number: 2.5 gives 3, -2.5
    // gives -3 and -0.4 gives 0.
    return static_cast<int>(v < 0.0f ? v - 0.5f : v + 0.5f);
}

} // namespace

void GL_CUSTOM_Viewport(Rectf pixelRect) {
    GfxDevice& device = GetGfxDevice();
    // The four numbers are rounded one by one: x 10.5 with width 20.5 becomes 11 and 21.
    int rect[4] = {RoundHalfAway(pixelRect.x), RoundHalfAway(pixelRect.y),
                   RoundHalfAway(pixelRect.width), RoundHalfAway(pixelRect.height)};
    // Changes the rectangle in place when the target's vertical direction calls for it, so it must
    // run between the rounding and the viewport call.
    FlipScreenRectIfNeeded(device, rect);
    device.SetViewport(rect[0], rect[1], rect[2], rect[3]);
}

void GL_CUSTOM_LoadProjectionMatrix(Matrix4x4f mat) {
    // Replaces the projection alone; the model-view matrix stays as it was.
    GetGfxDevice().SetProjectionMatrix(mat.GetPtr(), false);
}

void GL_CUSTOM_LoadIdentity() {
    GetGfxDevice().SetIdentityMatrix();
}

Matrix4x4f GL_Get_Custom_PropModelview() {
    Matrix4x4f m;
    // The device fills the local matrix, so the script receives a copy and must assign it back to
    // change anything.
    GetGfxDevice().GetMatrix(m.GetPtr());
    return m;
}

void GL_Set_Custom_PropModelview(Matrix4x4f value) {
    GetGfxDevice().SetMatrix(value.GetPtr());
}

void GL_CUSTOM_MultMatrix(Matrix4x4f mat) {
    // Multiplies onto the current matrix, where the modelview setter above replaces it.
    GetGfxDevice().MultMatrix(mat.GetPtr());
}

// Both stacks.
void GL_CUSTOM_PushMatrix() {
    GetGfxDevice().PushMVPMatrices();
}

void GL_CUSTOM_PopMatrix() {
    // Takes back what PushMatrix saved, projection and model-view together, so the calls must come
    // in pairs.
    GetGfxDevice().PopMVPMatrices();
}

void GL_CUSTOM_SetRevertBackfacing(bool revertBackFaces) {
    GetGfxDevice().SetUserBackfaceMode(revertBackFaces);
}

void GL_CUSTOM_Clear(bool clearDepth, bool clearColor, ColorRGBAf backgroundColor) {
    // The two flags change places: the script gives depth first, ClearBuffers takes colour first.
    // Depth is cleared to 1.0.
    Tintora::ClearBuffers(clearColor, clearDepth, backgroundColor, 1.0f);
}

// ---- KelvoEngine.Screen ----

MonoArray* Screen_Get_Custom_PropResolutions() {
    // Held in a local variable so that its data stays alive while the managed array is filled from
    // it.
    const std::vector<ScreenManager::Resolution> resolutions = GetScreenManager().GetResolutions();
    // The records are copied as they are, so the native Resolution must have the layout of the
    // managed struct of that name.
    return CreateStructArray(resolutions.data(), static_cast<int>(resolutions.size()),
                             GetMonoManager().GetMonoClass("Resolution"));
}

ScreenManager::Resolution Screen_Get_Custom_PropCurrentResolution() {
    return GetScreenManager().GetCurrentResolution();
}

void Screen_CUSTOM_SetResolution(int width, int height, bool fullscreen, int preferredRefreshRate) {
    // The request goes to the screen manager unchanged, and the getters here read back whatever it
    // settled on.
    GetScreenManager().SetResolution(width, height, fullscreen, preferredRefreshRate);
}

bool Screen_Get_Custom_PropShowCursor() {
    return GetScreenManager().GetShowCursor();
}

void Screen_Set_Custom_PropShowCursor(bool value) {
    GetScreenManager().SetShowCursor(value);
}

bool Screen_Get_Custom_PropLockCursor() {
    return GetScreenManager().GetLockCursor();
}

void Screen_Set_Custom_PropLockCursor(bool value) {
    GetScreenManager().SetLockCursor(value);
}

int Screen_Get_Custom_PropWidth() {
    return GetScreenManager().GetWidth();
}

int Screen_Get_Custom_PropHeight() {
    return GetScreenManager().GetHeight();
}

void Screen_Set_Custom_PropFullScreen(bool value) {
    GetScreenManager().SetIsFullScreen(value);
}

// ---- KelvoEngine.GUILayer ----

MonoObject* GUILayer_CUSTOM_HitTest(Reference<GUILayer> self, Vector3f screenPosition) {
    // Only x and y take part in the test; z is dropped. A null hit becomes a null reference for
    // the script.
    return ObjectToMonoObjectImpl(self->HitTest(Vector2f(screenPosition.x, screenPosition.y)));
}
