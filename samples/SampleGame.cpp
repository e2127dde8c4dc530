// Writes the sample game's disc: the start-up configuration, and the global settings with the
// first level's small scene and its script. The scene below is the game's whole description;
// the files are written from it with the engine's own classes and Transfer functions.
//   kelvo-sample-builder DISC_FOLDER
#include "SampleConsole.h"
#include "SampleShader.h"
#include "SampleJoints.h"
#include "SampleVehicles.h"

#include "animation/Animation.h"
#include "animation/AnimationClip.h"
#include "animation/AnimationState.h"
#include "audio/AudioClip.h"
#include "audio/AudioListener.h"
#include "audio/WiiAudioSource.h"
#include "camera/Camera.h"
#include "camera/Flare.h"
#include "camera/FlareLayer.h"
#include "camera/Halo.h"
#include "camera/Light.h"
#include "camera/Projector.h"
#include "camera/RenderSettings.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "gfx/Image.h"
#include "gfx/RenderTexture.h"
#include "gfx/Texture2D.h"
#include "gfx/TexturesWii.h"
#include "gui/GUILayer.h"
#include "gui/GUIText.h"
#include "gui/GUITexture.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "mesh/SkinnedMeshRenderer.h"
#include "particles/EllipsoidParticleEmitter.h"
#include "particles/LineRenderer.h"
#include "particles/ParticleAnimator.h"
#include "particles/ParticleRenderer.h"
#include "particles/WorldParticleCollider.h"
#include "particles/TrailRenderer.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "platform/wii/File.h"
#include "platform/wii/RomFont.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiDirect2D.h"
#include "platform/wii/WiiMemory.h"
#include "physics/BoxCollider.h"
#include "physics/ConstantForce.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicMaterial.h"
#include "physics/Rigidbody.h"
#include "physics/SphereCollider.h"
#include "scripting/ConsoleSupport.h"
#include "serialize/ResourceBundle.h"
#include "serialize/ResourceManager.h"
#include "shaders/Material.h"
#include "shaders/ScriptMapper.h"
#include "shaders/Shader.h"
#include "support/AnimationWriter.h"
#include "support/AudioClipWriter.h"
#include "support/AudioData.h"
#include "support/BundleWriter.h"
#include "support/DiscBuilder.h"
#include "support/EngineStartup.h"
#include "support/MediaWriter.h"
#include "support/MeshFileWriter.h"
#include "support/SerializedFileWriter.h"
#include "support/TextureWriter.h"
#include "support/TplWriter.h"
#include "text/Font.h"
#include "text/TextMesh.h"

#include <sdk/dvd.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const kStartupConfig =
    "# The sample game's start-up settings.\n"
    "controllers=F\n"
    "moviemem=0\n"
    "bundle=0,F\n"
    "# The loading screen: four frames of 200 ms, centred, shown from the start until the\n"
    "# global settings are loaded and again while levels load.\n"
    "lsfile=\"/kelvo/loading.tpl\"\n"
    "lsperiod=200\n"
    "lsstart=1\n";

// The loading screen's animation: a bar of four cells, one lit per frame.
std::vector<u8> LoadingScreenFile() {
    const u16 width = 128, height = 32;
    std::vector<testsupport::TplImage> images;
    for (int lit = 0; lit < 4; ++lit) {
        std::vector<u8> rgba(size_t(width) * height * 4);
        for (u16 y = 0; y < height; ++y)
            for (u16 x = 0; x < width; ++x) {
                const int cell = x / 32;
                const bool border = x % 32 < 2 || x % 32 > 29 || y < 2 || y > 29;
                const u8 level = border ? 40 : (cell == lit ? 230 : 90);
                u8* p = &rgba[(size_t(y) * width + x) * 4];
                p[0] = level;
                p[1] = level;
                p[2] = u8(border ? 40 : 255);
                p[3] = 255;
            }
        testsupport::TplImage image;
        image.width = width;
        image.height = height;
        image.data = testsupport::EncodeRgba8(width, height, rgba);
        images.push_back(image);
    }
    return testsupport::WriteTpl(images);
}

// The wrist-strap reminder shown at power-on: drawn with the player's own 2D routines and ROM
// font into the frame buffer, read back, and stored full-size as an RGB565 picture.
std::vector<u8> StrapReminderFile() {
    wii::InitMemoryHeaps();
    InitializeVI();
    const GXRenderModeObj& mode = *wii::GetFramebufferInfo();
    const GXColor background = {24, 36, 72, 255}, panel = {44, 60, 108, 255};
    const GXColor white = {255, 255, 255, 255}, grey = {150, 160, 180, 255};
    wii::direct::FillScreen(background);
    // Laid out in virtual-screen pixels (608 x 456), drawn in frame-buffer pixels: a panel, and
    // a remote on a strap at its left.
    auto bar = [&](int x, int y, int width, int height, GXColor colour) {
        const auto px = [&](int v) { return (v * mode.fbWidth + wii::vscr_width / 2) / wii::vscr_width; };
        const auto py = [&](int v) { return (v * mode.efbHeight + wii::vscr_height / 2) / wii::vscr_height; };
        rvlaux::DrawBar(px(x), py(y), px(x + width) - px(x), py(y + height) - py(y), colour);
    };
    bar(40, 60, 528, 336, panel);
    bar(88, 130, 56, 200, white); // the remote
    bar(108, 150, 16, 16, grey);  // its direction pad
    bar(110, 190, 12, 12, grey);  // its A button
    bar(112, 330, 8, 40, grey);   // the strap
    bar(96, 370, 40, 10, grey);   // round the wrist

    rvlaux::RomFont& font = wii::GetRomFont();
    font.BeginRender(mode);
    const int flags = rvlaux::RomFont::kWrap | rvlaux::RomFont::kWrapWords;
    font.SetColor(white);
    font.DrawString(flags, 200, 110, 380, 40, 0, "Before you play");
    font.DrawString(flags, 200, 170, 380, 160, 0,
                    "Slip the strap over your wrist and tighten it, so that the remote stays in "
                    "your hand however you swing it.");
    font.SetColor(grey);
    font.DrawString(flags, 200, 340, 380, 40, 0, "Press A to go on.");

    const u16 width = mode.fbWidth, height = mode.efbHeight;
    std::vector<u8> rgba(size_t(width) * height * 4);
    const u8* efb = sdkctl_gx_efb();
    for (u16 y = 0; y < height; ++y)
        std::copy(efb + size_t(y) * SDK_GX_EFB_WIDTH * 4,
                  efb + (size_t(y) * SDK_GX_EFB_WIDTH + width) * 4, &rgba[size_t(y) * width * 4]);
    testsupport::TplImage image;
    image.width = width;
    image.height = height;
    image.format = 4; // GX_TF_RGB565
    image.data = testsupport::EncodeRgb565(width, height, rgba);
    return testsupport::WriteTpl({image});
}

// What stands at a scene node besides its transform.
enum NodeKind { kEmpty, kCamera, kLight, kBeacon, kSpeaker, kButton };

// The tower's script asset, and the speaker's.
MonoScript* gBeaconScript = nullptr;
// The tower's second script: invokes, the clip, a curve, particles, the trail and the texts.
MonoScript* gConductorScript = nullptr;
MonoScript* gSoundScript = nullptr;
// The GUI button's script asset.
MonoScript* gButtonScript = nullptr;
// The camera's drawing script: a quad built in code and an overlay drawn after the render.
MonoScript* gPainterScript = nullptr;
// The camera's media script: the corner movie, the beep on the remote and the stream pair.
MonoScript* gMediaScript = nullptr;
// The tower's shader (in the global settings) and the built-in diffuse shader.
Shader* gTowerShader = nullptr;
Shader* gDiffuseShader = nullptr;
const char* const kGameAssembly = "GameScripts.dll";

// The sample's levels: the speaker's source (the hum and the chime) and the movie's track. With
// the stream pair (volume 0.36, in SampleMedia.cs) the sounds that play together peak below
// 0.7 of full scale on either side.
const float kSpeakerVolume = 0.16f;
const double kMovieAmplitude = 0.3;
// What the tower's script says when it starts.
const char* const kBeaconGreeting = "hello from level 0";
// The shared assets the tower's script keeps: a level reads objects of its shared-assets file
// only through references, so following these loads them (and wakes the textures, which
// uploads them) while the level loads.
std::vector<Object*> gBeaconAssets;

struct SceneNode {
    const char* name;
    const char* parent; // null: a root of the scene
    NodeKind kind;
    Vector3f position;  // local
    Vector3f euler;     // local rotation in degrees
    Vector3f scale;     // local
};

// Level 0: a camera looking at a small tower on a floor, lit by one light, and a speaker to
// the camera's right playing the hum.
const SceneNode kLevel0[] = {
    {"Main Camera", nullptr, kCamera, {0, 3, -10}, {15, 0, 0}, {1, 1, 1}},
    {"Directional Light", nullptr, kLight, {0, 10, 0}, {50, -30, 0}, {1, 1, 1}},
    {"Floor", nullptr, kEmpty, {0, 0, 0}, {0, 0, 0}, {10, 1, 10}},
    {"Tower", nullptr, kBeacon, {0, 0, 2}, {0, 45, 0}, {1, 1, 1}},
    {"Base", "Tower", kEmpty, {0, 0.5f, 0}, {0, 0, 0}, {2, 1, 2}},
    {"Middle", "Tower", kEmpty, {0, 1.5f, 0}, {0, 0, 0}, {1.5f, 1, 1.5f}},
    {"Top", "Middle", kEmpty, {0, 1, 0}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}},
    {"Speaker", nullptr, kSpeaker, {6, 1, 2}, {0, 0, 0}, {1, 1, 1}},
    {"Button", nullptr, kButton, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
};

// The camera: perspective with the component's defaults (60 degrees, clip 0.3 to 1000), the
// level's sky drawn behind the scene (clear flags 1).
bool AddCamera(Kelvo::GameObject& go) {
    Camera* camera = static_cast<Camera*>(Object::Produce(Camera::GetClassIDStatic()));
    camera->Reset();
    camera->SetOrthographic(false);
    camera->SetClearFlags(Camera::kSkybox);
    go.AddComponent(*camera);
    // The ears: every sound of the level is placed relative to the camera.
    AudioListener* listener = static_cast<AudioListener*>(Object::Produce(AudioListener::GetClassIDStatic()));
    listener->Reset();
    go.AddComponent(*listener);
    // The drawing script, which the camera sends its post-render message.
    MonoBehaviour* painter = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    painter->Reset();
    go.AddComponent(*painter);
    painter->SetScript(PPtr<MonoScript>(gPainterScript));
    // The media script; its beep is set once the clip has its place in "mainData".
    MonoBehaviour* media = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    media->Reset();
    go.AddComponent(*media);
    media->SetScript(PPtr<MonoScript>(gMediaScript));
    return painter->GetInstance() != nullptr && media->GetInstance() != nullptr;
}

// The media script's beep, on its managed instance.
bool SetMediaBeep(Kelvo::GameObject& camera, AudioClip* beep) {
    for (int i = 0; i < camera.GetComponentCount(); ++i) {
        MonoBehaviour* script = dynamic_pptr_cast<MonoBehaviour>(&camera.GetComponentAtIndex(i));
        if (!script || script->GetScript() != gMediaScript)
            continue;
        MonoObject* instance = script->GetInstance();
        MonoClassField* field = instance ? mono_class_get_field_from_name(script->GetClass(), "beep") : nullptr;
        if (!field || !beep)
            return false;
        mono_field_set_value(instance, field, ObjectToMonoObjectImpl(beep));
        return true;
    }
    return false;
}

// The speaker's source loops the hum from the level's start at volume 0.16 (-8 dB: 0.4 of the
// clip's level, as the chime, a one-shot of the same source, also plays); the other fields keep
// their defaults. Its script plays the chime over it. The volumes leave the whole mix below
// full scale when the movie and the streams join. The clip and the script's fields are set once
// the hum and the chime have their places in "mainData" (SetSpeakerSounds).
bool AddSpeaker(Kelvo::GameObject& go) {
    AudioSource* source = static_cast<AudioSource*>(Object::Produce(AudioSource::GetClassIDStatic()));
    source->Reset();
    source->SetLoop(true);
    source->SetPlayOnAwake(true);
    source->SetVolume(kSpeakerVolume);
    go.AddComponent(*source);
    MonoBehaviour* sound = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    sound->Reset();
    go.AddComponent(*sound);
    sound->SetScript(PPtr<MonoScript>(gSoundScript));
    return sound->GetInstance() != nullptr;
}

// The GUI button: its script draws over the picture; its texture is set once the texture has
// its place in "mainData" (SetButtonTexture).
bool AddButton(Kelvo::GameObject& go) {
    MonoBehaviour* button = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    button->Reset();
    go.AddComponent(*button);
    button->SetScript(PPtr<MonoScript>(gButtonScript));
    return button->GetInstance() != nullptr;
}

// The button's background: a solid red (255, 0, 0) 16 x 16 texture, a colour no other part of
// the scene uses.
Texture2D* MakeButtonTexture() {
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    texture->SetName("ButtonRed");
    if (!texture->InitTexture(16, 16, kTexFormatARGB32, 0, 1))
        return nullptr;
    UInt8* p = texture->GetRawImageData();
    for (int i = 0; i < 16 * 16; ++i, p += 4)
        p[0] = 255, p[1] = 255, p[2] = 0, p[3] = 0; // alpha, red, green, blue
    return texture;
}

bool SetButtonTexture(Kelvo::GameObject& button, Texture2D* texture) {
    MonoBehaviour* script = button.QueryComponent<MonoBehaviour>();
    MonoObject* instance = script ? script->GetInstance() : nullptr;
    MonoClassField* field = instance ? mono_class_get_field_from_name(script->GetClass(), "texture") : nullptr;
    if (!field || !texture)
        return false;
    mono_field_set_value(instance, field, ObjectToMonoObjectImpl(texture));
    return true;
}

// The speaker's clip, and its script's serialized fields on the managed instance.
bool SetSpeakerSounds(Kelvo::GameObject& speaker, AudioClip* hum, AudioClip* chime) {
    AudioSource* source = speaker.QueryComponent<AudioSource>();
    MonoBehaviour* sound = speaker.QueryComponent<MonoBehaviour>();
    MonoObject* instance = sound ? sound->GetInstance() : nullptr;
    if (!source || !instance)
        return false;
    source->SetAudioClip(PPtr<AudioClip>(hum));
    MonoClassField* sourceField = mono_class_get_field_from_name(sound->GetClass(), "source");
    MonoClassField* chimeField = mono_class_get_field_from_name(sound->GetClass(), "chime");
    if (!sourceField || !chimeField)
        return false;
    mono_field_set_value(instance, sourceField, ObjectToMonoObjectImpl(source));
    mono_field_set_value(instance, chimeField, ObjectToMonoObjectImpl(chime));
    return true;
}

// The light is a warm white directional light. The beacon carries the game's script, its
// greeting set on the script's own instance, so the component stores it as the field it is.
bool AddNodeComponents(Kelvo::GameObject& go, NodeKind kind) {
    if (kind == kCamera)
        return AddCamera(go);
    if (kind == kSpeaker)
        return AddSpeaker(go);
    if (kind == kButton)
        return AddButton(go);
    if (kind == kLight) {
        Light* light = static_cast<Light*>(Object::Produce(Light::GetClassIDStatic()));
        light->Reset();
        light->SetType(kLightDirectional);
        light->SetColor(ColorRGBAf(1.0f, 0.94f, 0.82f, 1.0f));
        go.AddComponent(*light);
        return true;
    }
    if (kind != kBeacon)
        return true;
    MonoBehaviour* beacon = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    beacon->Reset();
    go.AddComponent(*beacon);
    beacon->SetScript(PPtr<MonoScript>(gBeaconScript));
    MonoObject* instance = beacon->GetInstance();
    MonoClassField* greeting = instance ? mono_class_get_field_from_name(beacon->GetClass(), "greeting") : nullptr;
    if (!greeting)
        return false;
    mono_field_set_value(instance, greeting, MonoStringNew(kBeaconGreeting));
    MonoClassField* assets = mono_class_get_field_from_name(beacon->GetClass(), "assets");
    MonoClass* element = assets ? mono_class_get_element_class(mono_class_from_mono_type(mono_field_get_type(assets)))
                                : nullptr;
    MonoArray* array = element ? mono_array_new(mono_domain_get(), element, gBeaconAssets.size()) : nullptr;
    if (!array)
        return false;
    for (size_t i = 0; i < gBeaconAssets.size(); ++i)
        mono_array_setref(array, i, ObjectToMonoObjectImpl(gBeaconAssets[i]));
    mono_field_set_value(instance, assets, array);
    MonoBehaviour* conductor = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    conductor->Reset();
    go.AddComponent(*conductor);
    conductor->SetScript(PPtr<MonoScript>(gConductorScript));
    return conductor->GetInstance() != nullptr;
}

std::vector<std::pair<SInt32, Object*>> BuiltinFontResources();

// The built-in resource file: the diffuse shader and "Default-Diffuse.mat" on it, at their
// fixed local IDs, which the player draws objects without a material with, and the built-in
// font with its texture, material and shader.
bool AddBuiltinResources(testsupport::DiscBuilder& disc) {
    gDiffuseShader = static_cast<Shader*>(testsupport::DiscBuilder::MakeShader("Normal-Diffuse", kSampleDiffuseShaderText));
    if (!gDiffuseShader)
        return false;
    gDiffuseShader->ParseAndPostLoad(gDiffuseShader->GetScript().c_str());
    Kelvo::Material* diffuse = Kelvo::Material::CreateMaterial(*gDiffuseShader, 0);
    diffuse->SetName("Default-Diffuse");
    std::vector<std::pair<SInt32, Object*>> entries = {{7, gDiffuseShader}, {10302, diffuse}};
    const std::vector<std::pair<SInt32, Object*>> font = BuiltinFontResources();
    if (font.empty())
        return false;
    entries.insert(entries.end(), font.begin(), font.end());
    return disc.WriteBuiltinResources(entries);
}

// The global settings with the script manager listing the game's assembly (index 2; 1 stays
// the empty editor slot) and its script, and the script mapper naming the tower's shader and
// the built-in diffuse one; the script asset and the tower's shader after the managers. The
// script manager is woken here as the player wakes it, so the script asset finds its class.
std::vector<Object*> GlobalSettings() {
    Object* shader = testsupport::DiscBuilder::MakeShader("Sample/Tower", kSampleShaderText);
    if (!shader)
        return {};
    gTowerShader = static_cast<Shader*>(shader);
    // Parsed here so that the shared assets' material is built against its declarations.
    gTowerShader->ParseAndPostLoad(gTowerShader->GetScript().c_str());
    std::vector<Object*> objects = testsupport::DiscBuilder::MakeGlobalManagers();
    // The first level's own managers follow: its render settings with a grey-blue squared
    // exponential fog and a cool ambient light.
    std::vector<Object*> level = testsupport::DiscBuilder::MakeLevelManagers([](Object& manager) {
        if (RenderSettings* settings = dynamic_pptr_cast<RenderSettings>(&manager)) {
            settings->SetUseFog(true);
            settings->SetFogDensity(0.02f);
            settings->SetFogColor(ColorRGBAf(0.55f, 0.62f, 0.72f, 1.0f));
            settings->SetAmbientLight(ColorRGBAf(0.25f, 0.27f, 0.32f, 1.0f));
        }
    });
    objects.insert(objects.end(), level.begin(), level.end());
    gBeaconScript = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    gBeaconScript->Init("", 0, "Beacon", kGameAssembly, false);
    gBeaconScript->SetName("Beacon");
    gBeaconScript->SetPathName("Scripts/Beacon.cs");
    gConductorScript = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    gConductorScript->Init("", 0, "Conductor", kGameAssembly, false);
    gConductorScript->SetName("Conductor");
    gConductorScript->SetPathName("Scripts/Conductor.cs");
    gSoundScript = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    gSoundScript->Init("", 0, "SampleSound", kGameAssembly, false);
    gSoundScript->SetName("SampleSound");
    gSoundScript->SetPathName("Scripts/SampleSound.cs");
    gButtonScript = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    gButtonScript->Init("", 0, "StartButton", kGameAssembly, false);
    gButtonScript->SetName("StartButton");
    gButtonScript->SetPathName("Scripts/StartButton.cs");
    gPainterScript = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    gPainterScript->Init("", 0, "Painter", kGameAssembly, false);
    gPainterScript->SetName("Painter");
    gPainterScript->SetPathName("Scripts/Painter.cs");
    // Registered as the tower's script is.
    gMediaScript = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    gMediaScript->Init("", 0, "SampleMedia", kGameAssembly, false);
    gMediaScript->SetName("SampleMedia");
    gMediaScript->SetPathName("Scripts/SampleMedia.cs");
    for (Object* object : objects) {
        if (MonoManager* scripts = dynamic_pptr_cast<MonoManager>(object)) {
            scripts->SetAssemblyName(2, kGameAssembly, kGameAssembly);
            scripts->AddScript(gBeaconScript);
            scripts->AddScript(gConductorScript);
            scripts->AddScript(gSoundScript);
            scripts->AddScript(gButtonScript);
            scripts->AddScript(gPainterScript);
            scripts->AddScript(gMediaScript);
            SetManagerPtrInContext(ManagerContext::kMonoManager, scripts);
            scripts->AwakeFromLoad(true);
        }
        if (ScriptMapper* mapper = dynamic_pptr_cast<ScriptMapper>(object)) {
            mapper->GetShaders().GetObjectToName()[PPtr<Shader>(static_cast<Shader*>(shader))] = "Sample/Tower";
            mapper->GetShaders().GetObjectToName()[PPtr<Shader>(gDiffuseShader)] = "Diffuse";
        }
    }
    objects.push_back(gBeaconScript);
    objects.push_back(gConductorScript);
    objects.push_back(gSoundScript);
    objects.push_back(gButtonScript);
    objects.push_back(gPainterScript);
    objects.push_back(gMediaScript);
    objects.push_back(shader);
    return objects;
}

// The media script's movie: 2 s of 160 x 112 at 12 frames per second, solid teal (0, 180, 180)
// in its first and third half-seconds and orange (230, 120, 0) in the second and fourth, with a
// 1,000 Hz mono track at 32,000 Hz and 0.3 of full scale (the movie has no volume of its own).
std::vector<uint8_t> SampleMovie() {
    testsupport::MovieFixture m;
    m.width = 160;
    m.height = 112;
    m.fps1000 = 12000;
    m.frames = 24;
    m.picture = [](uint32_t f, uint32_t, uint32_t, uint8_t rgb[3]) {
        const bool teal = (f / 6) % 2 == 0;
        rgb[0] = teal ? 0 : 230, rgb[1] = teal ? 180 : 120, rgb[2] = teal ? 180 : 0;
    };
    m.frequency = 32000;
    m.channels = 1;
    m.tracks.push_back(testsupport::Sine(1000.0, kMovieAmplitude, 32000, 64000));
    return testsupport::WriteMovie(m);
}

// The kilobytes the movie player needs for a movie, from the stand-in's documented sum: the
// largest frame, one decoded picture and one frame of sound, each rounded up to 32 bytes.
uint32_t MovieKilobytes(const std::vector<uint8_t>& movie) {
    auto word = [&movie](size_t at) {
        return uint32_t(movie[at]) << 24 | uint32_t(movie[at + 1]) << 16 | uint32_t(movie[at + 2]) << 8 | movie[at + 3];
    };
    auto r32 = [](uint32_t v) { return (v + 31) & ~31u; };
    const uint32_t frames = word(8), fps1000 = word(12), width = word(16), height = word(20);
    const uint32_t tracks = word(24), channels = word(28), frequency = word(32), table = word(36);
    uint32_t largest = 0;
    for (uint32_t f = 0; f < frames; ++f)
        largest = std::max(largest, word(table + f * 8 + 4));
    const uint32_t samples = uint32_t((uint64_t(frequency) * 1000 + fps1000 - 1) / fps1000);
    const uint32_t bytes = r32(largest) + r32(width * height * 3) + (tracks ? r32(channels * 2 * (samples + 14)) : 0);
    return (bytes + 1023) / 1024;
}

// The start-up settings with "moviemem" enough for the sample movie.
std::string StartupConfig(const std::vector<uint8_t>& movie) {
    std::string config = kStartupConfig;
    const std::string from = "moviemem=0\n";
    const size_t at = config.find(from);
    if (at != std::string::npos)
        config.replace(at, from.size(), "moviemem=" + std::to_string(MovieKilobytes(movie)) + "\n");
    return config;
}

// The plain disc files of the media script: the movie and the stream pair (2 s each, 660 Hz in
// the first file and 990 Hz in the second).
bool WriteSampleMedia(const testsupport::DiscBuilder& disc, const std::vector<uint8_t>& movie) {
    return disc.WriteFile("kelvo/Data/SampleMovie", testsupport::AsString(movie)) &&
           disc.WriteFile("kelvo/Data/SampleStreamA", testsupport::AsString(testsupport::StreamFile(660.0, 2.0))) &&
           disc.WriteFile("kelvo/Data/SampleStreamB", testsupport::AsString(testsupport::StreamFile(990.0, 2.0)));
}

bool CopyGameAssembly(const testsupport::DiscBuilder& disc) {
    const std::string from = std::string(KELVO_SAMPLE_MANAGED_DIR) + "/" + kGameAssembly;
    return disc.CopyFile(from, std::string("kelvo/Data/") + kGameAssembly) &&
           disc.CopyFile(from + ".mdb", std::string("kelvo/Data/") + kGameAssembly + ".mdb");
}

// Starts the script runtime on the disc being written, as the player starts it on a disc.
bool StartScriptRuntime(const char* discFolder) {
    sdk_config config = *sdkctl_config();
    config.disc_root = discFolder;
    sdkctl_init(&config);
    DVDInit();
    File::SetCurrentDirectory("/kelvo/Data");
    const char* argv[] = {""};
    return InitializeMonoFromMain("/kelvo/Data", "/kelvo/Data", 1, argv);
}

// What the level draws with: the cube the tower's blocks are made of (an empty mesh stands in
// memory for the one written from its fixture, at the local ID it takes in the first level's
// file), the floor's plane, and the materials of the shared assets.
struct SceneDrawing {
    Mesh* cube = nullptr;
    Mesh* plane = nullptr;
    Kelvo::Material* tower = nullptr;
    Kelvo::Material* floor = nullptr;
};
SceneDrawing gDrawing;

enum DrawnMesh { kCubeMesh, kPlaneMesh };
enum DrawnMaterial { kTowerMaterial, kFloorMaterial };
// The nodes that draw a mesh; their scales (the floor's 10 x 1 x 10, the blocks') make the
// renderers draw scaled copies.
const struct {
    const char* node;
    DrawnMesh mesh;
    DrawnMaterial material;
} kDrawnNodes[] = {
    {"Floor", kPlaneMesh, kFloorMaterial},
    {"Base", kCubeMesh, kTowerMaterial},
    {"Middle", kCubeMesh, kTowerMaterial},
    {"Top", kCubeMesh, kTowerMaterial},
};

// A mesh filter and a mesh renderer with the node's mesh and material, when the node draws one.
bool AddNodeRenderer(Kelvo::GameObject& go, const char* name) {
    for (const auto& drawn : kDrawnNodes) {
        if (std::string(drawn.node) != name)
            continue;
        std::string error;
        MeshFilter* filter = static_cast<MeshFilter*>(AddComponent(go, "MeshFilter", &error));
        MeshRenderer* renderer = static_cast<MeshRenderer*>(AddComponent(go, "MeshRenderer", &error));
        if (!filter || !renderer) {
            std::fprintf(stderr, "kelvo-sample-builder: %s\n", error.c_str());
            return false;
        }
        filter->SetSharedMesh(PPtr<Mesh>(drawn.mesh == kCubeMesh ? gDrawing.cube : gDrawing.plane));
        renderer->SetMaterial(
            PPtr<Kelvo::Material>(drawn.material == kTowerMaterial ? gDrawing.tower : gDrawing.floor), 0);
    }
    return true;
}

// The tower plays its idle clip by itself from the level's start, looping: the top turns, the
// middle bobs and its material's red fades (once the middle has a renderer).
void AddTowerAnimationComponent(Kelvo::GameObject& tower) {
    AnimationClip* idle = static_cast<AnimationClip*>(gBeaconAssets.empty() ? nullptr : gBeaconAssets[0]);
    if (!idle)
        return;
    idle->SetName("TowerIdle");
    Animation* animation = static_cast<Animation*>(Object::Produce(Animation::GetClassIDStatic()));
    tower.AddComponent(*animation);
    animation->SetWrapMode(kWrapModeRepeat);
    animation->SetClip(PPtr<AnimationClip>(idle));
    animation->AddClip(*idle);
}

// Game objects and their components in scene order, each object before its components; empty
// when a component cannot be made.
std::vector<Object*> BuildScene(const SceneNode* nodes, size_t count) {
    std::map<std::string, Transform*> byName;
    std::vector<Object*> objects;
    for (size_t i = 0; i < count; ++i) {
        const SceneNode& node = nodes[i];
        Kelvo::GameObject& go = CreateGameObject(node.name, "Transform", nullptr);
        if (!AddNodeComponents(go, node.kind) || !AddNodeRenderer(go, node.name))
            return {};
        if (node.kind == kBeacon)
            AddTowerAnimationComponent(go);
        Transform& transform = go.GetComponent<Transform>();
        if (node.parent)
            transform.SetParent(byName[node.parent], 0);
        transform.SetLocalPosition(node.position);
        transform.SetLocalRotationSafe(EulerToQuaternion(node.euler * (3.14159265f / 180.0f)));
        transform.SetLocalScale(node.scale);
        byName[node.name] = &transform;
        objects.push_back(&go);
        for (int c = 0; c < go.GetComponentCount(); ++c)
            objects.push_back(&go.GetComponentAtIndex(c));
    }
    return objects;
}

// The tower's animation, two seconds that loop cleanly (the last keys repeat the first): the
// top turns half a turn and back, the middle rises and sinks, and the middle's material colour
// fades its red. Its keys live in level 0's animation bundle; the tower's Animation plays it.
void AddTowerAnimation(testsupport::SerializedFileWriter& assets, testsupport::BundleWriter& bundle) {
    using namespace testsupport;
    ClipFixture clip;
    clip.name = "TowerIdle";
    clip.sampleRate = 30;
    PathCurveFixture<Quaternionf> turn;
    turn.path = "Middle/Top";
    turn.curve.inBundle = true;
    turn.curve.keys = {KeyframeTpl<Quaternionf>(0, Quaternionf(0, 0, 0, 1)),
                       KeyframeTpl<Quaternionf>(1, Quaternionf(0, 1, 0, 0)),
                       KeyframeTpl<Quaternionf>(2, Quaternionf(0, 0, 0, 1))};
    clip.rotations.push_back(turn);
    PathCurveFixture<Vector3f> rise;
    rise.path = "Middle";
    rise.curve.inBundle = true;
    rise.curve.keys = {KeyframeTpl<Vector3f>(0, Vector3f(0, 1.5f, 0)), KeyframeTpl<Vector3f>(1, Vector3f(0, 1.8f, 0)),
                       KeyframeTpl<Vector3f>(2, Vector3f(0, 1.5f, 0))};
    clip.positions.push_back(rise);
    FloatCurveFixture red;
    red.path = "Middle";
    red.attribute = "_Color.r";
    red.classID = 21;
    red.curve.inBundle = true;
    red.curve.keys = FloatKeys({{0, 1}, {1, 0.3f}, {2, 1}});
    clip.floats.push_back(red);
    AddClip(assets, 1, clip, &bundle);
}

// The level's textures, uploaded when level 0 loads (nothing draws them until materials and
// meshes exist):
// - "Checker": 256 x 256 ARGB32 with its mips, squares of 32 texels, each level a shade darker;
// - "Sky": 300 x 200 RGB24, a gradient from blue at the top to white (no power of two, so it
//   clamps);
// - "Stones": 64 x 64 DXT1 with its mips, whose blocks lie in level 0's texture bundle.
struct LevelTextures {
    Texture2D checker, sky, stones;
    std::vector<UInt8> bundleBytes; // the stones' pixels stay in here while the file is written
};

void FillChecker(Texture2D& texture) {
    for (int level = 0, side = 256; level < texture.CountDataMipmaps(); ++level, side = std::max(side / 2, 1)) {
        UInt8* p = texture.GetRawImageData() +
                   CalculateMipMapOffset(256, 256, kTexFormatARGB32, level);
        const int square = std::max(32 >> level, 1);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x, p += 4) {
                const bool light = ((x / square) + (y / square)) % 2 == 0;
                const UInt8 v = UInt8((light ? 230 : 60) - 12 * level);
                p[0] = 255, p[1] = v, p[2] = v, p[3] = light ? v : 140;
            }
    }
}

void FillSky(Texture2D& texture) {
    UInt8* p = texture.GetRawImageData();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x, p += 3)
            p[0] = UInt8(80 + y * 175 / 199), p[1] = UInt8(140 + y * 115 / 199), p[2] = 255;
}

// DXT1 blocks of two greys each, little-endian colour words, a pattern of index bits that
// changes from block to block.
std::vector<UInt8> StoneBlocks() {
    std::vector<UInt8> blocks(size_t(CalculateMipMapOffset(64, 64, kTexFormatDXT1, 7)));
    for (size_t b = 0; b * 8 < blocks.size(); ++b) {
        const UInt16 light = UInt16(0x8410 + (b % 5) * 0x0841), dark = 0x4208;
        UInt8* block = &blocks[b * 8];
        block[0] = UInt8(light), block[1] = UInt8(light >> 8);
        block[2] = UInt8(dark), block[3] = UInt8(dark >> 8);
        for (int i = 0; i < 4; ++i)
            block[4 + i] = UInt8(0x1B * (b + 1) + i * 0x55);
    }
    return blocks;
}

bool MakeLevelTextures(LevelTextures& textures) {
    textures.checker.SetName("Checker");
    if (!textures.checker.InitTexture(256, 256, kTexFormatARGB32, 1, 1))
        return false;
    FillChecker(textures.checker);
    textures.sky.SetName("Sky");
    if (!textures.sky.InitTexture(300, 200, kTexFormatRGB24, 0, 1))
        return false;
    FillSky(textures.sky);

    const UInt32 bundleId = bundle::MakeBundleId(0, bundle::kLevelReferrer, bundle::kTexture);
    testsupport::BundleWriter bundle(bundleId, bundle::kTexture);
    const bundle::ResourceId rid = bundle.AddBytes(StoneBlocks());
    textures.bundleBytes = bundle.Bytes();
    bundle::s_Registry.Register(bundleId, textures.bundleBytes.data(),
                                UInt32(textures.bundleBytes.size()), true);
    const bool read = testsupport::ReadBundleTexture(textures.stones, rid, 64, 64,
                                                     kTexFormatDXT1, true);
    bundle::s_Registry.Remove(bundleId);
    if (!read)
        return false;
    textures.stones.SetName("Stones");
    return true;
}

// The level's looks, in the shared assets after the tower's: the floor's material (7: the
// checker on the built-in diffuse shader, lit), and the sky: its six-pass shader (8), its material (9) and
// its six face textures (10 to 15), which the level's render settings draw behind the scene.
struct LevelLooks {
    Kelvo::Material* floor = nullptr;
    Shader* skyShader = nullptr;
    Kelvo::Material* sky = nullptr;
    Texture2D faces[6];
    // In local-ID order from 7.
    std::vector<Object*> Objects() {
        std::vector<Object*> objects = {floor, skyShader, sky};
        for (Texture2D& face : faces)
            objects.push_back(&face);
        return objects;
    }
};

// The level's shared assets: the tower's animation (local ID 1), the textures (2 to 4), the
// render texture the floor will show the tower's view in (5: 256 x 256, made on the device
// when first drawn into), and the tower's material (6) on its shader in the global settings,
// with a warm colour and the checker texture. They are made before the first level is written
// and take their local IDs in the shared file at once, because the tower's script refers to
// them; an empty clip stands in memory for the one written from its fixture.
struct LevelAssets {
    LevelTextures textures;
    RenderTexture view;
    Kelvo::Material* material = nullptr;
    Object* towerIdle = nullptr;
    LevelLooks looks;
};

// A face of the sky, 32 x 32 RGB24, clamped so that the faces meet without seams. The four
// sides run from a pale haze at the horizon (their middle) up to a deep blue and down to a
// grey-green ground; the top face is the deep blue, the bottom face the ground. Rows count up
// from the bottom of the face.
bool MakeSkyFace(Texture2D& face, int index) {
    static const char* const kNames[6] = {"SkyZPos", "SkyZNeg", "SkyXPos", "SkyXNeg", "SkyYPos", "SkyYNeg"};
    const int side = 32;
    face.SetName(kNames[index]);
    if (!face.InitTexture(side, side, kTexFormatRGB24, 0, 1))
        return false;
    face.SetWrapMode(kTexWrapClamp);
    const float zenith[3] = {40, 90, 190}, haze[3] = {205, 220, 235}, ground[3] = {95, 105, 90};
    UInt8* p = face.GetRawImageData();
    for (int y = 0; y < side; ++y) {
        // Height on the face from -1 (bottom) to 1 (top); the top and bottom faces are flat.
        const float height = index == 4 ? 1.0f : index == 5 ? -1.0f : (y + 0.5f) / side * 2.0f - 1.0f;
        const float* to = height >= 0 ? zenith : ground;
        const float t = std::min(std::fabs(height) * 1.6f, 1.0f);
        for (int x = 0; x < side; ++x, p += 3)
            for (int c = 0; c < 3; ++c)
                p[c] = UInt8(haze[c] + (to[c] - haze[c]) * t + 0.5f);
    }
    return true;
}

bool MakeLevelLooks(LevelLooks& looks, Texture2D& checker) {
    // Lit, the checker times the light doubled: a mid grey keeps the light squares from
    // saturating.
    looks.floor = Kelvo::Material::CreateMaterial(*gDiffuseShader, 0);
    looks.floor->SetName("FloorMaterial");
    looks.floor->SetColor(Tintora::Property("_Color"), ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    looks.floor->SetTexture(Tintora::Property("_MainTex"), &checker);
    looks.skyShader = static_cast<Shader*>(testsupport::DiscBuilder::MakeShader("Sample/Sky", kSampleSkyShaderText));
    if (!looks.skyShader)
        return false;
    looks.skyShader->ParseAndPostLoad(looks.skyShader->GetScript().c_str());
    looks.sky = Kelvo::Material::CreateMaterial(*looks.skyShader, 0);
    looks.sky->SetName("SkyMaterial");
    for (int i = 0; i < 6; ++i) {
        if (!MakeSkyFace(looks.faces[i], i))
            return false;
        looks.sky->SetTexture(Tintora::Property(kSampleSkyFaceProperties[i]), &looks.faces[i]);
    }
    return true;
}

// The level's render settings draw the sky behind the scene.
void SetLevelSkybox(const std::vector<Object*>& objects, Kelvo::Material* sky) {
    for (Object* object : objects)
        if (RenderSettings* settings = dynamic_pptr_cast<RenderSettings>(object))
            settings->SetSkyboxMaterial(sky);
}

bool MakeLevelAssets(testsupport::DiscBuilder& disc, LevelAssets& assets) {
    if (!MakeLevelTextures(assets.textures))
        return false;
    assets.view.SetName("TowerView");
    assets.view.SetIsPowerOfTwo(true);
    assets.view.SetWidth(256);
    assets.view.SetHeight(256);
    assets.material = Kelvo::Material::CreateMaterial(*gTowerShader, 0);
    assets.material->SetName("TowerMaterial");
    assets.material->SetColor(Tintora::Property("_Color"), ColorRGBAf(0.9f, 0.75f, 0.55f, 1.0f));
    assets.material->SetTexture(Tintora::Property("_MainTex"), &assets.textures.checker);
    assets.towerIdle = Object::Produce(AnimationClip::GetClassIDStatic());
    gBeaconAssets = {assets.towerIdle,        &assets.textures.checker, &assets.textures.sky,
                     &assets.textures.stones, &assets.view,             assets.material};
    for (size_t i = 0; i < gBeaconAssets.size(); ++i)
        disc.MakePersistentAt(*gBeaconAssets[i], int(i + 1), "sharedassets0.assets");
    if (!MakeLevelLooks(assets.looks, assets.textures.checker))
        return false;
    const std::vector<Object*> looks = assets.looks.Objects();
    for (size_t i = 0; i < looks.size(); ++i)
        disc.MakePersistentAt(*looks[i], int(gBeaconAssets.size() + i + 1), "sharedassets0.assets");
    gDrawing.tower = assets.material;
    gDrawing.floor = assets.looks.floor;
    return true;
}

// The skinned column beside the tower: a square column 4 high on two bones, the lower one at
// its foot and the upper one 2 up, their weights blending across the middle rings (1.5 to 2.5).
// Its animation swings the upper bone 45 degrees to each side and back every two seconds; the
// clip lives in the shared assets at local ID kColumnSwingID (its keys inline).
const int kColumnSwingID = 100;
Object* gColumnSwing = nullptr;

Mesh* ColumnMesh() {
    Mesh* mesh = new Mesh();
    mesh->SetName("Column");
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uv;
    std::vector<BoneInfluenceHost> skin;
    std::vector<UInt16> triangles;
    const int rings = 9;
    const float half = 0.3f, height = 4.0f;
    const Vector3f sides[4] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
    for (const Vector3f& n : sides) {
        const Vector3f u = Cross(Vector3f(0, 1, 0), n);
        const UInt16 first = UInt16(positions.size());
        for (int r = 0; r < rings; ++r) {
            const float y = height * float(r) / float(rings - 1);
            const float t = std::clamp(y - 1.5f, 0.0f, 1.0f);
            const float weights[4] = {1.0f - t, t, 0, 0};
            const SInt32 bones[4] = {0, 1, 0, 0};
            for (float side : {-1.0f, 1.0f}) {
                positions.push_back(n * half + u * (side * half) + Vector3f(0, y, 0));
                normals.push_back(n);
                uv.push_back(Vector2f(side > 0 ? 1.0f : 0.0f, y / height));
                skin.push_back(BoneInfluenceHost(weights, bones));
            }
        }
        for (int r = 0; r + 1 < rings; ++r) {
            const UInt16 v0 = UInt16(first + 2 * r), v1 = UInt16(v0 + 1), v2 = UInt16(v0 + 2), v3 = UInt16(v0 + 3);
            triangles.insert(triangles.end(), {v0, v1, v2, v2, v1, v3}); // front outward
        }
    }
    mesh->SetVertices(positions.data(), UInt32(positions.size()));
    mesh->SetNormals(normals.data(), int(normals.size()));
    mesh->SetUV(uv.data(), int(uv.size()));
    mesh->SetBoneWeights(skin.data(), int(skin.size()));
    mesh->SetTriangles(triangles.data(), UInt32(triangles.size()), 0, false);
    Matrix4x4f upper;
    upper.SetTranslate(Vector3f(0, -2, 0));
    const Matrix4x4f poses[2] = {Matrix4x4f::identity, upper};
    mesh->SetBindposes(poses, 2);
    mesh->RecalculateBounds();
    return mesh;
}

// The column's game objects, each followed by its components, then its mesh.
std::vector<Object*> SkinnedColumn(testsupport::DiscBuilder& disc, Kelvo::Material* material) {
    gColumnSwing = Object::Produce(AnimationClip::GetClassIDStatic());
    disc.MakePersistentAt(*gColumnSwing, kColumnSwingID, "sharedassets0.assets");
    Kelvo::GameObject& column = CreateGameObject("Column", "Transform", "SkinnedMeshRenderer", "Animation", nullptr);
    Kelvo::GameObject& lower = CreateGameObject("Lower", "Transform", nullptr);
    Kelvo::GameObject& upper = CreateGameObject("Upper", "Transform", nullptr);
    column.GetComponent<Transform>().SetLocalPosition(Vector3f(-3, 0, 2));
    lower.GetComponent<Transform>().SetParent(&column.GetComponent<Transform>(), 0);
    upper.GetComponent<Transform>().SetParent(&lower.GetComponent<Transform>(), 0);
    upper.GetComponent<Transform>().SetLocalPosition(Vector3f(0, 2, 0));
    Mesh* mesh = ColumnMesh();
    SkinnedMeshRenderer& renderer = column.GetComponent<SkinnedMeshRenderer>();
    renderer.SetMesh(mesh);
    renderer.SetBones({PPtr<Transform>(&lower.GetComponent<Transform>()),
                       PPtr<Transform>(&upper.GetComponent<Transform>())});
    renderer.SetMaterial(PPtr<Kelvo::Material>(material), 0);
    AnimationClip& swing = *static_cast<AnimationClip*>(gColumnSwing);
    swing.SetName("ColumnSwing");
    Animation& animation = column.GetComponent<Animation>();
    animation.SetWrapMode(kWrapModeRepeat);
    animation.SetClip(PPtr<AnimationClip>(&swing));
    animation.AddClip(swing);
    renderer.SetDisableAnimationWhenOffscreen(PPtr<Animation>(&animation));
    std::vector<Object*> objects;
    for (Kelvo::GameObject* go : {&column, &lower, &upper}) {
        objects.push_back(go);
        for (int c = 0; c < go->GetComponentCount(); ++c)
            objects.push_back(&go->GetComponentAtIndex(c));
    }
    objects.push_back(mesh);
    return objects;
}

// The column's swing: the upper bone about z, 0, +45, 0, -45, 0 degrees over two seconds,
// repeating.
void AddColumnSwing(testsupport::SerializedFileWriter& assets) {
    using namespace testsupport;
    ClipFixture clip;
    clip.name = "ColumnSwing";
    clip.sampleRate = 30;
    PathCurveFixture<Quaternionf> swing;
    swing.path = "Lower/Upper";
    swing.curve.preInfinity = swing.curve.postInfinity = 1;
    const float s = std::sin(3.14159265f / 8.0f), c = std::cos(3.14159265f / 8.0f);
    swing.curve.keys = {KeyframeTpl<Quaternionf>(0, Quaternionf(0, 0, 0, 1)),
                        KeyframeTpl<Quaternionf>(0.5f, Quaternionf(0, 0, s, c)),
                        KeyframeTpl<Quaternionf>(1, Quaternionf(0, 0, 0, 1)),
                        KeyframeTpl<Quaternionf>(1.5f, Quaternionf(0, 0, -s, c)),
                        KeyframeTpl<Quaternionf>(2, Quaternionf(0, 0, 0, 1))};
    clip.rotations.push_back(swing);
    AddClip(assets, kColumnSwingID, clip, nullptr);
}

bool WriteLevelAssets(testsupport::DiscBuilder& disc, LevelAssets& assets) {
    using namespace testsupport;
    BundleWriter animations(bundle::MakeBundleId(0, bundle::kLevelReferrer, bundle::kAnimation),
                            bundle::kAnimation);
    LevelTextures& textures = assets.textures;
    std::vector<Object*> objects = {nullptr, &textures.checker, &textures.sky, &textures.stones, &assets.view,
                                    assets.material};
    const std::vector<Object*> looks = assets.looks.Objects();
    objects.insert(objects.end(), looks.begin(), looks.end());
    // The floor's material is on the built-in diffuse shader.
    const bool ok = disc.WriteSerializedFile("sharedassets0.assets", objects, {"mainData", kResourcePath},
                                             [&](SerializedFileWriter& file) {
                                                 AddTowerAnimation(file, animations);
                                                 AddColumnSwing(file);
                                             });
    return ok && disc.WriteFile("kelvo/Data/mainData-Animation.kres", animations.Bytes()) &&
           disc.WriteFile("kelvo/Data/mainData-Texture.kres", textures.bundleBytes);
}

// The cube the tower's blocks are made of: a unit cube about the origin, four vertices per
// face with its normal and texture coordinates. Its channels lie in level 0's mesh bundle.
testsupport::MeshFixture Cube() {
    testsupport::MeshFixture cube;
    cube.name = "Cube";
    const Vector3f axes[6][3] = {
        // normal, then two axes whose cross product is the normal
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
    for (const auto& face : axes) {
        const UInt32 first = UInt32(cube.vertices.size());
        for (int corner = 0; corner < 4; ++corner) {
            const float a = corner & 1 ? 0.5f : -0.5f, b = corner & 2 ? 0.5f : -0.5f;
            cube.vertices.push_back(face[0] * 0.5f + face[1] * a + face[2] * b);
            cube.normals.push_back(face[0]);
            cube.uv.push_back(Vector2f(corner & 1 ? 1.0f : 0.0f, corner & 2 ? 1.0f : 0.0f));
        }
        // Clockwise seen from outside, as the floor's: front faces face along the normal.
        cube.indices.insert(cube.indices.end(),
                            {first, first + 1, first + 2, first + 2, first + 1, first + 3});
    }
    cube.OneListSubMesh();
    cube.collision = cube.indices;
    cube.collisionVertexCount = int(cube.vertices.size());
    cube.extent = Vector3f(0.5f, 0.5f, 0.5f);
    cube.bundled = 1u << testsupport::MeshFixture::kIndices |
                   1u << testsupport::MeshFixture::kVertices |
                   1u << testsupport::MeshFixture::kUV0 | 1u << testsupport::MeshFixture::kNormals;
    return cube;
}

// The floor: a unit square in the x-z plane, stored inline (float texture coordinates and
// normals) by the engine's own writer.
Mesh* FloorPlane() {
    Mesh* plane = new Mesh();
    plane->SetName("Plane");
    const Vector3f positions[] = {
        {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}};
    const Vector3f normals[] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    const Vector2f uv[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const UInt16 triangles[] = {0, 2, 1, 2, 3, 1};
    plane->SetVertices(positions, 4);
    plane->SetNormals(normals, 4);
    plane->SetUV(uv, 4);
    plane->SetTriangles(triangles, 6, 0, false);
    return plane;
}

// ---- The level's sounds ----
// Two clips in "mainData" for the sources to play: "Hum", a second of 440 Hz at half amplitude
// as mono DSP-ADPCM whose data lies in level 0's audio bundle, and "Chime", a fifth of a
// second of 880 Hz as stereo PCM16 stored inline. The chime is written by the engine with the
// level's objects; the hum is laid out after them by the fixture writer, and an in-memory
// clip made persistent at its local ID lets later objects refer to it.
struct LevelSounds {
    AudioClip* chime = nullptr;
    AudioClip* beep = nullptr; // the remote speaker's clip, inline in "mainData"
    AudioClip* hum = nullptr; // stands for the stored hum in references
    SInt32 humID = 0;
    testsupport::BundleWriter bundle{bundle::MakeBundleId(0, bundle::kLevelReferrer, bundle::kAudio),
                                     bundle::kAudio};
};

testsupport::AudioClipFixture HumClip() {
    const std::vector<int16_t> tone = testsupport::Sine(440.0, 0.5, 32000, 32000);
    return {"Hum", 1.0f, {{testsupport::EncodeAdpcm(tone), AudioClip::kFormatAdpcm, 32000}}};
}

testsupport::AudioClipFixture ChimeClip() {
    const std::vector<uint8_t> tone = testsupport::Pcm16Bytes(testsupport::Sine(880.0, 0.5, 32000, 6400));
    return {"Chime", 0.2f, {{tone, AudioClip::kFormatPcm16, 32000}, {tone, AudioClip::kFormatPcm16, 32000}}};
}

// 1.5 s of 500 Hz, mono DSP-ADPCM: what the media script plays on remote 0's speaker.
testsupport::AudioClipFixture BeepClip() {
    const std::vector<int16_t> tone = testsupport::Sine(500.0, 0.5, 32000, 48000);
    return {"Beep", 1.5f, {{testsupport::EncodeAdpcm(tone), AudioClip::kFormatAdpcm, 32000}}};
}

// The chime and the beep join the level's objects.
void AddLevelSoundObjects(std::vector<Object*>& objects, LevelSounds& sounds) {
    sounds.chime = testsupport::MakeAudioClip(ChimeClip());
    objects.push_back(sounds.chime);
    sounds.beep = testsupport::MakeAudioClip(BeepClip());
    objects.push_back(sounds.beep);
}

void MakeHumPersistent(testsupport::DiscBuilder& disc, LevelSounds& sounds, SInt32 humID) {
    sounds.hum = static_cast<AudioClip*>(Object::Produce(AudioClip::GetClassIDStatic()));
    sounds.hum->SetName("Hum");
    sounds.humID = humID;
    disc.MakePersistentAt(*sounds.hum, humID, "mainData");
}

void AddHumEntry(testsupport::SerializedFileWriter& file, LevelSounds& sounds) {
    testsupport::AddAudioClip(file, sounds.humID, HumClip(), &sounds.bundle);
}

// Level 0's audio bundle, padded like the mesh bundle so the next file of the level buffer
// stays aligned.
bool WriteLevelSoundBundle(testsupport::DiscBuilder& disc, LevelSounds& sounds) {
    sounds.bundle.PadTo(32);
    return disc.WriteFile("kelvo/Data/mainData-Audio.kres", sounds.bundle.Bytes());
}

Kelvo::GameObject* FindObject(const std::vector<Object*>& objects, const char* name);

// The first level with the meshes: the global settings, the scene and the floor, then the
// cube, whose channels go to level 0's mesh bundle. Loading the first level reads its file
// whole (and no shared-assets file), after level 0's bundles.
bool AddFirstLevel(testsupport::DiscBuilder& disc, std::vector<Object*> objects) {
    objects.push_back(gDrawing.plane);
    LevelSounds sounds;
    AddLevelSoundObjects(objects, sounds);
    // The button's texture, beside it in the level.
    Texture2D* buttonTexture = MakeButtonTexture();
    Kelvo::GameObject* button = FindObject(objects, "Button");
    if (!button || !SetButtonTexture(*button, buttonTexture))
        return false;
    objects.push_back(buttonTexture);
    // The console script on the camera, its banner image and icon beside it in the level.
    Kelvo::GameObject* consoleCamera = FindObject(objects, "Main Camera");
    if (!consoleCamera || !AddSampleConsole(*consoleCamera, objects))
        return false;
    testsupport::BundleWriter meshes(bundle::MakeBundleId(0, bundle::kLevelReferrer, bundle::kMesh),
                                     bundle::kMesh);
    const SInt32 cubeID = SInt32(objects.size() + 1);
    disc.MakePersistentAt(*gDrawing.cube, cubeID, "mainData");
    MakeHumPersistent(disc, sounds, cubeID + 1);
    Kelvo::GameObject* speaker = FindObject(objects, "Speaker");
    if (!speaker || !SetSpeakerSounds(*speaker, sounds.hum, sounds.chime))
        return false;
    Kelvo::GameObject* camera = FindObject(objects, "Main Camera");
    if (!camera || !SetMediaBeep(*camera, sounds.beep))
        return false;
    const bool ok = disc.WriteSerializedFile(
        "mainData", objects, {kResourcePath, "sharedassets0.assets"},
        [&](testsupport::SerializedFileWriter& file) {
            testsupport::AddMesh(file, cubeID, Cube(), &meshes);
            AddHumEntry(file, sounds);
        });
    // The level buffer holds the bundle files back to back: this one keeps the next aligned.
    meshes.PadTo(32);
    return ok && disc.WriteFile("kelvo/Data/mainData-Mesh.kres", meshes.Bytes()) &&
           WriteLevelSoundBundle(disc, sounds);
}

// Lens flares and a halo. The camera draws flares (FlareLayer); the sun's flare is the light's
// own, but the sun shines from behind the camera, so a small lamp high on the left, lighting
// nothing (culling mask 0), carries the same flare where the picture shows it: its elements
// run from the lamp (position 0) to the picture's centre (1), away from the top-right corner.
// The flare's one image is a generated radial glow. The tower's top glows with a halo, and
// the level's halo manager comes with the level managers.
Kelvo::GameObject* FindObject(const std::vector<Object*>& objects, const char* name) {
    for (Object* object : objects)
        if (Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(object))
            if (go->GetName() == name)
                return go;
    return nullptr;
}

Texture2D* FlareGlow() {
    const int side = 64;
    Texture2D* glow = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    glow->SetName("FlareGlow");
    if (!glow->InitTexture(side, side, kTexFormatRGB24, 0, 1))
        return nullptr;
    glow->SetWrapMode(kTexWrapClamp);
    UInt8* p = glow->GetRawImageData();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x, p += 3) {
            const float dx = (x + 0.5f) / side * 2.0f - 1.0f, dy = (y + 0.5f) / side * 2.0f - 1.0f;
            const float fall = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            p[0] = p[1] = p[2] = UInt8(255.0f * fall * fall + 0.5f);
        }
    return glow;
}

// The objects added to the level, after its scene.
std::vector<Object*> AddFlaresAndHalo(const std::vector<Object*>& scene) {
    Kelvo::GameObject* camera = FindObject(scene, "Main Camera");
    Kelvo::GameObject* sun = FindObject(scene, "Directional Light");
    Kelvo::GameObject* top = FindObject(scene, "Top");
    Texture2D* glow = FlareGlow();
    if (!camera || !sun || !top || !glow)
        return {};
    std::vector<Object*> objects;
    FlareLayer* layer = static_cast<FlareLayer*>(Object::Produce(FlareLayer::GetClassIDStatic()));
    layer->Reset();
    camera->AddComponent(*layer);
    objects.push_back(layer);

    Flare* flare = static_cast<Flare*>(Object::Produce(Flare::GetClassIDStatic()));
    flare->Reset();
    flare->SetName("SunFlare");
    flare->SetTexture(glow);
    flare->SetTextureLayout(2); // one image over the whole texture
    // Position, size, colour: a warm glow at the lamp, then smaller rings towards the centre.
    const struct {
        float position, size;
        ColorRGBAf color;
    } elements[] = {{0.0f, 12.0f, {1.0f, 0.9f, 0.7f, 1.0f}},
                    {0.45f, 3.0f, {0.5f, 0.7f, 1.0f, 1.0f}},
                    {0.75f, 5.0f, {0.9f, 0.5f, 0.9f, 1.0f}},
                    {1.0f, 2.0f, {0.6f, 1.0f, 0.6f, 1.0f}}};
    flare->GetElements().clear();
    for (const auto& e : elements) {
        Flare::FlareElement element;
        element.m_Position = e.position;
        element.m_Size = e.size;
        element.m_Color = e.color;
        flare->GetElements().push_back(element);
    }
    sun->GetComponent<Light>().SetFlare(flare);

    Kelvo::GameObject& lamp = CreateGameObject("Lamp", "Transform", nullptr);
    lamp.GetComponent<Transform>().SetLocalPosition(Vector3f(-3.5f, 5.0f, 6.0f));
    Light* light = static_cast<Light*>(Object::Produce(Light::GetClassIDStatic()));
    light->Reset();
    light->SetType(kLightPoint);
    light->SetCullingMask(0);
    light->SetFlare(flare);
    lamp.AddComponent(*light);
    objects.push_back(&lamp);
    objects.push_back(&lamp.GetComponent<Transform>());
    objects.push_back(light);

    Halo* halo = static_cast<Halo*>(Object::Produce(Halo::GetClassIDStatic()));
    halo->Reset();
    halo->SetColor(ColorRGBA32(255, 190, 110, 255));
    halo->SetSize(1.2f);
    top->AddComponent(*halo);
    objects.push_back(halo);
    objects.push_back(flare);
    objects.push_back(glow);
    return objects;
}

// The screen GUI: the camera's GUI layer and a badge of solid magenta, a colour no other part
// of the scene uses: 64 x 64 pixels at the top-right corner of the camera's view (position
// (1, 1), no scale, inset (-72, -72, 64, 64): 8 pixels in from both edges).
std::vector<Object*> GuiBadge(const std::vector<Object*>& scene) {
    std::vector<Object*> objects;
    for (Object* object : scene) {
        Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(object);
        if (!go || go->GetName() != "Main Camera")
            continue;
        GUILayer* layer = static_cast<GUILayer*>(Object::Produce(GUILayer::GetClassIDStatic()));
        layer->Reset();
        go->AddComponent(*layer);
        objects.push_back(layer);
    }
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    texture->SetName("Badge");
    if (objects.empty() || !texture->InitTexture(64, 64, kTexFormatRGB24, 0, 1))
        return {};
    UInt8* p = texture->GetRawImageData();
    for (int i = 0; i < 64 * 64; ++i, p += 3)
        p[0] = 255, p[1] = 0, p[2] = 255;
    Kelvo::GameObject& go = CreateGameObject("Badge", "Transform", nullptr);
    GUITexture* badge = static_cast<GUITexture*>(Object::Produce(GUITexture::GetClassIDStatic()));
    badge->Reset();
    go.AddComponent(*badge);
    badge->SetTexture(texture);
    badge->m_PixelInset = Rectf(-72, -72, 64, 64);
    Transform& transform = go.GetComponent<Transform>();
    transform.SetLocalPosition(Vector3f(1, 1, 0));
    transform.SetLocalScale(Vector3f(0, 0, 1));
    objects.push_back(&go);
    for (int c = 0; c < go.GetComponentCount(); ++c)
        objects.push_back(&go.GetComponentAtIndex(c));
    objects.push_back(texture);
    return objects;
}

// ---- The sample's texts ----
// The built-in font "Arial Rounded Bold.ttf" is a rect font of our own in pixel units, made
// from the console font's glyphs (5 x 7, drawn at twice their size into 16 x 24 cells, advance
// 12, leading 24): the printable ASCII cells, ' ' to '~' in six rows of 16, go into a 256 x 144
// alpha texture (rows counting up from the bottom, clamped). Each glyph's quad is its cell
// hanging below the pen, its advance 12. The screen shows "Hello from Kelvo" in the bottom-left
// corner (a GUI text on the default font, cyan through its own material), and "LEVEL 0" stands
// on the floor right of the centre (a text mesh, white).
Texture2D* gFontTexture = nullptr;
Shader* gFontShader = nullptr;

const int kFontCellWidth = 16, kFontCellHeight = 24, kFontColumns = 16, kFontRows = 6;
const int kFontAdvance = 12;

Texture2D* FontTexture() {
    std::vector<u8> buffer(OS_FONT_SIZE_ANSI + 32);
    OSFontHeader* header =
        reinterpret_cast<OSFontHeader*>((reinterpret_cast<uintptr_t>(buffer.data()) + 31) & ~uintptr_t(31));
    if (!OSInitFont(header) || header->cellWidth != kFontCellWidth || header->cellHeight != kFontCellHeight ||
        header->sheetColumn != kFontColumns || header->firstChar != ' ')
        return nullptr;
    const u8* sheet = reinterpret_cast<const u8*>(header) + header->sheetImage;
    const int width = kFontCellWidth * kFontColumns, height = kFontCellHeight * kFontRows;
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    texture->SetName("Font Texture");
    if (!texture->InitTexture(width, height, kTexFormatAlpha8, 0, 1))
        return nullptr;
    texture->SetWrapMode(kTexWrapClamp);
    UInt8* p = texture->GetRawImageData();
    // The sheet is I4 in 8 x 8 tiles of 32 bytes, the left texel of each byte high.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const u32 tile = u32(y / 8) * (header->sheetWidth / 8u) + u32(x / 8);
            const u8 byte = sheet[tile * 32 + u32(y % 8) * 4 + u32(x % 8) / 2];
            const u8 level = x % 2 ? byte & 0x0F : byte >> 4;
            p[(height - 1 - y) * width + x] = UInt8(level * 17);
        }
    return texture;
}

std::vector<std::pair<SInt32, Object*>> BuiltinFontResources() {
    gFontTexture = FontTexture();
    gFontShader = static_cast<Shader*>(testsupport::DiscBuilder::MakeShader("Font.shader", kSampleFontShaderText));
    if (!gFontTexture || !gFontShader)
        return {};
    gFontShader->ParseAndPostLoad(gFontShader->GetScript().c_str());
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*gFontShader, 0);
    material->SetName("Font Material");
    material->SetColor(Tintora::Property("_Color"), ColorRGBAf(1, 1, 1, 1));
    material->SetTexture(Tintora::Property("_MainTex"), gFontTexture);
    Font* font = static_cast<Font*>(Object::Produce(Font::GetClassIDStatic()));
    font->Reset();
    font->SetName("Arial Rounded Bold.ttf");
    font->SetGridFont(false);
    font->SetLineSpacing(float(kFontCellHeight));
    const float width = float(kFontCellWidth * kFontColumns), height = float(kFontCellHeight * kFontRows);
    for (int c = ' '; c <= '~'; ++c) {
        const int cell = c - ' ', column = cell % kFontColumns, row = cell / kFontColumns;
        Font::CharacterInfo glyph;
        glyph.index = c;
        glyph.vert = Rectf(0, 0, float(kFontCellWidth), -float(kFontCellHeight));
        glyph.uv = Rectf(float(column * kFontCellWidth) / width, (height - float((row + 1) * kFontCellHeight)) / height,
                         float(kFontCellWidth) / width, float(kFontCellHeight) / height);
        glyph.width = float(kFontAdvance);
        font->GetCharacterRects().push_back(glyph);
    }
    // A few pairs drawn closer, stored in the font's key order.
    for (const auto& pair : {std::make_pair('E', 'V'), std::make_pair('K', 'e'), std::make_pair('V', 'E'),
                             std::make_pair('f', 'r'), std::make_pair('r', 'o')})
        font->GetKerningValues().insert(std::make_pair(Font::KerningPair(UInt16(pair.first), UInt16(pair.second)), -1.0f));
    font->SetDefaultMaterial(material);
    font->SetTexture(gFontTexture);
    font->AwakeFromLoad(true);
    return {{10100, material}, {10101, gFontShader}, {10102, font}, {10103, gFontTexture}};
}

// A material of the texts' own on the font shader, over the glyph texture.
Kelvo::Material* TextMaterial(const char* name, const ColorRGBAf& color) {
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*gFontShader, 0);
    material->SetName(name);
    material->SetColor(Tintora::Property("_Color"), color);
    material->SetTexture(Tintora::Property("_MainTex"), gFontTexture);
    return material;
}

// The greeting and the level label: their game objects, components and materials.
std::vector<Object*> SampleTexts() {
    if (!gFontShader || !gFontTexture)
        return {};
    std::vector<Object*> objects;
    Kelvo::GameObject& greeting = CreateGameObject("Greeting", "Transform", nullptr);
    GUIText* text = static_cast<GUIText*>(Object::Produce(GUIText::GetClassIDStatic()));
    text->Reset();
    greeting.AddComponent(*text);
    text->SetText("Hello from Kelvo");
    text->m_PixelCorrect = true;
    text->m_Anchor = 6;
    text->m_PixelOffset = Vector2f(16, 16);
    Kelvo::Material* cyan = TextMaterial("Greeting Material", ColorRGBAf(0, 1, 1, 1));
    text->SetMaterial(cyan);
    greeting.GetComponent<Transform>().SetLocalPosition(Vector3f(0, 0, 0));
    objects.push_back(&greeting);
    for (int c = 0; c < greeting.GetComponentCount(); ++c)
        objects.push_back(&greeting.GetComponentAtIndex(c));
    objects.push_back(cyan);

    Kelvo::GameObject& label = CreateGameObject("Level Label", "Transform", "MeshRenderer", nullptr);
    TextMesh* mesh = static_cast<TextMesh*>(Object::Produce(TextMesh::GetClassIDStatic()));
    mesh->Reset();
    label.AddComponent(*mesh);
    mesh->m_Anchor = 4;
    mesh->m_CharacterSize = 0.1f;
    mesh->SetText("LEVEL 0");
    Kelvo::Material* white = TextMaterial("Level Label Material", ColorRGBAf(1, 1, 1, 1));
    label.GetComponent<MeshRenderer>().SetMaterial(PPtr<Kelvo::Material>(white), 0);
    label.GetComponent<Transform>().SetLocalPosition(Vector3f(0.6f, 0.15f, -4.5f));
    objects.push_back(&label);
    for (int c = 0; c < label.GetComponentCount(); ++c)
        objects.push_back(&label.GetComponentAtIndex(c));
    objects.push_back(white);
    return objects;
}

// The tower's blob shadow: an orthographic projector above the tower looks straight down and
// multiplies the floor by a generated dark round blob (the sample's own multiply shader). The
// tower's blocks are on layer kTowerLayer, which the projector ignores, so only the floor
// under them darkens. The projector's game object and components, its material, shader and
// texture go into the first level.
const int kTowerLayer = 8;

// 32 x 32 RGB24, clamped: white at the edges, darkening smoothly towards the middle.
Texture2D* BlobShadowTexture() {
    const int side = 32;
    Texture2D* blob = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    blob->SetName("BlobShadow");
    if (!blob->InitTexture(side, side, kTexFormatRGB24, 0, 1))
        return nullptr;
    blob->SetWrapMode(kTexWrapClamp);
    UInt8* p = blob->GetRawImageData();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x, p += 3) {
            const float dx = (x + 0.5f) / side * 2.0f - 1.0f, dy = (y + 0.5f) / side * 2.0f - 1.0f;
            const float r = std::min(std::sqrt(dx * dx + dy * dy) / 0.9f, 1.0f);
            const float shade = 1.0f - 0.6f * (1.0f - r * r * (3.0f - 2.0f * r));
            p[0] = p[1] = p[2] = UInt8(255.0f * shade + 0.5f);
        }
    return blob;
}

std::vector<Object*> BlobShadowProjector(const std::vector<Object*>& scene) {
    for (Object* object : scene) {
        Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(object);
        const char* const tower[] = {"Tower", "Base", "Middle", "Top"};
        for (const char* name : tower)
            if (go && go->GetName() == std::string(name))
                go->SetLayer(kTowerLayer);
    }
    Shader* shader =
        static_cast<Shader*>(testsupport::DiscBuilder::MakeShader("Sample/BlobShadow", kSampleBlobShadowShaderText));
    Texture2D* blob = BlobShadowTexture();
    if (!shader || !blob)
        return {};
    shader->ParseAndPostLoad(shader->GetScript().c_str());
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*shader, 0);
    material->SetName("BlobShadowMaterial");
    material->SetTexture(Tintora::Property("_ShadowTex"), blob);
    Kelvo::GameObject& go = CreateGameObject("Blob Shadow", "Transform", "Projector", nullptr);
    Transform& transform = go.GetComponent<Transform>();
    transform.SetLocalPosition(Vector3f(0, 6, 2));
    transform.SetLocalRotationSafe(EulerToQuaternion(Vector3f(90, 0, 0) * (3.14159265f / 180.0f)));
    Projector& projector = go.GetComponent<Projector>();
    projector.SetOrthographic(true);
    projector.SetOrthographicSize(2.2f);
    projector.SetNearClipPlane(0.1f);
    projector.SetFarClipPlane(10);
    projector.SetIgnoreLayers(1u << kTowerLayer);
    projector.SetMaterial(material);
    return {&go, &transform, &projector, material, shader, blob};
}

// ---- The line and the column's trail ----
// A line of three points in world space in front of the skinned column, left of the tower,
// running from green to yellow (colours no other part of the scene uses) and narrowing upwards;
// and a trail on the column's tip, a child of its upper bone at the top, which the swing carries
// along an arc: a second long, 0.2 wide at the tip and nothing at its end, white fading out.
// Both sit on the tower's layer, which the blob shadow's projector ignores: the swing takes the
// tip over the edge of the projector's view, and the projector would draw the trail again.
Shader* SampleShader(const char* name, const char* text) {
    Shader* shader = static_cast<Shader*>(testsupport::DiscBuilder::MakeShader(name, text));
    if (shader)
        shader->ParseAndPostLoad(shader->GetScript().c_str());
    return shader;
}

// The line's and the trail's game objects, components, materials and shaders.
std::vector<Object*> LineAndColumnTrail(const std::vector<Object*>& column) {
    Kelvo::GameObject* upper = FindObject(column, "Upper");
    Shader* lineShader = SampleShader("Sample/Line", kSampleLineShaderText);
    Shader* trailShader = SampleShader("Sample/Trail", kSampleTrailShaderText);
    if (!upper || !lineShader || !trailShader)
        return {};
    Kelvo::Material* lineMaterial = Kelvo::Material::CreateMaterial(*lineShader, 0);
    lineMaterial->SetName("LineMaterial");
    Kelvo::Material* trailMaterial = Kelvo::Material::CreateMaterial(*trailShader, 0);
    trailMaterial->SetName("TrailMaterial");

    Kelvo::GameObject& lineObject = CreateGameObject("Line", "Transform", nullptr);
    lineObject.SetLayer(kTowerLayer);
    LineRenderer* line = static_cast<LineRenderer*>(Object::Produce(LineRenderer::GetClassIDStatic()));
    line->Reset();
    lineObject.AddComponent(*line);
    line->SetMaterial(PPtr<Kelvo::Material>(lineMaterial), 0);
    line->SetUseWorldSpace(true);
    const Vector3f points[] = {{-1.5f, 0.1f, -1}, {-1.8f, 1.5f, -1}, {-1.5f, 2.9f, -1}};
    line->SetVertexCount(3);
    for (int i = 0; i < 3; ++i)
        line->SetPosition(i, points[i]);
    line->SetWidth(0.3f, 0.1f);
    line->SetColors(ColorRGBAf(0, 1, 0, 1), ColorRGBAf(1, 1, 0, 1));

    Kelvo::GameObject& tip = CreateGameObject("Column Tip", "Transform", nullptr);
    tip.SetLayer(kTowerLayer);
    Transform& tipTransform = tip.GetComponent<Transform>();
    tipTransform.SetParent(&upper->GetComponent<Transform>(), 0);
    tipTransform.SetLocalPosition(Vector3f(0, 2, 0));
    TrailRenderer* trail = static_cast<TrailRenderer*>(Object::Produce(TrailRenderer::GetClassIDStatic()));
    trail->Reset();
    tip.AddComponent(*trail);
    trail->SetMaterial(PPtr<Kelvo::Material>(trailMaterial), 0);
    trail->SetTime(1.0f);
    trail->SetStartWidth(0.2f);
    trail->SetEndWidth(0.0f);
    for (int i = 0; i < 5; ++i)
        trail->GetColors().m_Color[i] = ColorRGBA32(255, 255, 255, UInt8(255 - 255 * i / 4));
    return {&lineObject, &lineObject.GetComponent<Transform>(), line, lineMaterial, lineShader,
            &tip, &tipTransform, trail, trailMaterial, trailShader};
}


// ---- The falling crate, the zone and the bouncer ----
// A cube with the tower's material high above the picture, behind the tower and, seen from the
// camera, between the tower and the column, with a rigid body (mass 1, interpolated), a box
// collider and its script. It falls into the picture from the top, through the zone, a static
// trigger box across its path with no renderer, and lands on the floor, whose mesh collider is
// its plane's triangles. A constant torque about y spins it as it falls; its script casts a
// ray down the column (x 2.5, z -2) onto the floor in its Start. Right of the tower and as far back, the bouncer, a cube
// drawn with the tower's material on a sphere collider and a rigid body, bounces on the floor
// with the "Bouncy" material (bouncyness 0.9, the larger of the two bounces). The crate's
// column (x -2, z 4), the zone, the bouncer's column (x 2.5, z 4), the ray's column and the
// sparks' column (x 4.7, z 4.3) hold no other collider.

// The scripts' assets, made before the script manager wakes so that it finds their classes.
MonoScript* gCrateScript = nullptr;
MonoScript* gZoneScript = nullptr;
MonoScript* gBouncerScript = nullptr;
MonoScript* gSparksScript = nullptr;

MonoScript* MakeGameScript(const char* name) {
    MonoScript* script = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    script->Init("", 0, name, kGameAssembly, false);
    script->SetName(name);
    script->SetPathName(std::string("Scripts/") + name + ".cs");
    return script;
}

void MakeCrateScript() {
    gCrateScript = MakeGameScript("Crate");
    gZoneScript = MakeGameScript("Zone");
    gBouncerScript = MakeGameScript("Bouncer");
    gSparksScript = MakeGameScript("Sparks");
}

// Lists the scripts with the script manager of the global settings and writes them with them.
void AddCrateScript(std::vector<Object*>& settings) {
    for (Object* object : settings)
        if (MonoManager* scripts = dynamic_pptr_cast<MonoManager>(object)) {
            scripts->AddScript(gCrateScript);
            scripts->AddScript(gZoneScript);
            scripts->AddScript(gBouncerScript);
            scripts->AddScript(gSparksScript);
        }
    settings.push_back(gCrateScript);
    settings.push_back(gZoneScript);
    settings.push_back(gBouncerScript);
    settings.push_back(gSparksScript);
}

// Adds the script component with the script; false when its class is not found.
bool AddGameScript(Kelvo::GameObject& go, MonoScript* script) {
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    behaviour->Reset();
    go.AddComponent(*behaviour);
    behaviour->SetScript(PPtr<MonoScript>(script));
    return behaviour->GetInstance() != nullptr;
}

// A box collider of the size and centre (local units) on the game object.
BoxCollider* AddBoxCollider(Kelvo::GameObject& go, const Vector3f& size, const Vector3f& center, bool trigger) {
    std::string error;
    BoxCollider* box = static_cast<BoxCollider*>(AddComponent(go, "BoxCollider", &error));
    if (!box) {
        std::fprintf(stderr, "kelvo-sample-builder: %s\n", error.c_str());
        return nullptr;
    }
    box->SetSize(size);
    box->SetCenter(center);
    box->SetIsTrigger(trigger);
    return box;
}

std::vector<Object*> ObjectAndComponents(Kelvo::GameObject& go) {
    std::vector<Object*> objects = {&go};
    for (int c = 0; c < go.GetComponentCount(); ++c)
        objects.push_back(&go.GetComponentAtIndex(c));
    return objects;
}

// The floor's collider: a mesh collider (not convex) over its plane's collision triangles,
// 10 x 10 in the world.
std::vector<Object*> FloorCollider(const std::vector<Object*>& scene) {
    for (Object* object : scene)
        if (Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(object); go && go->GetName() == "Floor") {
            std::string error;
            MeshCollider* mesh = static_cast<MeshCollider*>(AddComponent(*go, "MeshCollider", &error));
            if (!mesh) {
                std::fprintf(stderr, "kelvo-sample-builder: %s\n", error.c_str());
                return {};
            }
            mesh->SetConvex(false);
            mesh->SetSharedMesh(PPtr<Mesh>(gDrawing.plane));
            return {mesh};
        }
    return {};
}

// The crate's game object and its components.
std::vector<Object*> FallingCrate() {
    Kelvo::GameObject& go = CreateGameObject("Crate", "Transform", nullptr);
    go.GetComponent<Transform>().SetPosition(Vector3f(-2, 10, 4));
    std::string error;
    MeshFilter* filter = static_cast<MeshFilter*>(AddComponent(go, "MeshFilter", &error));
    MeshRenderer* renderer = static_cast<MeshRenderer*>(AddComponent(go, "MeshRenderer", &error));
    Rigidbody* body = static_cast<Rigidbody*>(AddComponent(go, "Rigidbody", &error));
    ConstantForce* force = body ? static_cast<ConstantForce*>(AddComponent(go, "ConstantForce", &error)) : nullptr;
    if (!filter || !renderer || !body || !force) {
        std::fprintf(stderr, "kelvo-sample-builder: %s\n", error.c_str());
        return {};
    }
    if (!AddBoxCollider(go, Vector3f(1, 1, 1), Vector3f(0, 0, 0), false))
        return {};
    force->SetTorque(Vector3f(0, 1, 0));
    filter->SetSharedMesh(PPtr<Mesh>(gDrawing.cube));
    renderer->SetMaterial(PPtr<Kelvo::Material>(gDrawing.tower), 0);
    body->SetMass(1.0f);
    body->SetInterpolation(kInterpolate);
    if (!AddGameScript(go, gCrateScript))
        return {};
    return ObjectAndComponents(go);
}

// The zone: a static trigger box across the crate's path, with its script and no renderer.
std::vector<Object*> Zone() {
    Kelvo::GameObject& go = CreateGameObject("Zone", "Transform", nullptr);
    go.GetComponent<Transform>().SetPosition(Vector3f(-2, 3, 4));
    if (!AddBoxCollider(go, Vector3f(2, 2, 2), Vector3f(0, 0, 0), true) || !AddGameScript(go, gZoneScript))
        return {};
    return ObjectAndComponents(go);
}

// The bouncer with its material, which is written beside the scene.
std::vector<Object*> Bouncer() {
    Kelvo::GameObject& go = CreateGameObject("Bouncer", "Transform", nullptr);
    go.GetComponent<Transform>().SetPosition(Vector3f(2.5f, 2, 4));
    std::string error;
    MeshFilter* filter = static_cast<MeshFilter*>(AddComponent(go, "MeshFilter", &error));
    MeshRenderer* renderer = static_cast<MeshRenderer*>(AddComponent(go, "MeshRenderer", &error));
    SphereCollider* sphere = static_cast<SphereCollider*>(AddComponent(go, "SphereCollider", &error));
    Rigidbody* body = static_cast<Rigidbody*>(AddComponent(go, "Rigidbody", &error));
    if (!filter || !renderer || !sphere || !body) {
        std::fprintf(stderr, "kelvo-sample-builder: %s\n", error.c_str());
        return {};
    }
    PhysicMaterial* bouncy = static_cast<PhysicMaterial*>(Object::Produce(PhysicMaterial::GetClassIDStatic()));
    bouncy->Reset();
    bouncy->SetName("Bouncy");
    bouncy->SetBouncyness(0.9f);
    bouncy->SetBounceCombine(3);
    filter->SetSharedMesh(PPtr<Mesh>(gDrawing.cube));
    renderer->SetMaterial(PPtr<Kelvo::Material>(gDrawing.tower), 0);
    sphere->SetRadius(0.5f);
    sphere->SetCenter(Vector3f(0, 0, 0));
    sphere->SetMaterial(PPtr<PhysicMaterial>(bouncy));
    body->SetMass(1.0f);
    if (!AddGameScript(go, gBouncerScript))
        return {};
    std::vector<Object*> objects = ObjectAndComponents(go);
    objects.push_back(bouncy);
    return objects;
}

// ---- The embers ----
// A small particle system on the floor right of the tower, between the tower's right face and
// the columns further back: an ellipsoid emitter in world space sends orange particles slowly
// upwards, the animator keeps them one colour and slows them, and the renderer draws them as
// billboards with the sample's own blended shader over a solid white texture, so they show
// exactly (255, 128, 0). On the tower's layer, which the blob shadow's projector ignores.

// 8 x 8 RGB24, solid white: the particle texture the vertex colour multiplies.
Texture2D* EmberTexture() {
    const int side = 8;
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    texture->SetName("Ember");
    if (!texture->InitTexture(side, side, kTexFormatRGB24, 0, 1))
        return nullptr;
    texture->SetWrapMode(kTexWrapClamp);
    UInt8* p = texture->GetRawImageData();
    for (int i = 0; i < side * side * 3; ++i)
        p[i] = 255;
    return texture;
}

// The embers' game object, its components, material, shader and texture.
std::vector<Object*> Embers() {
    Shader* shader = SampleShader("Sample/Embers", kSampleEmbersShaderText);
    Texture2D* texture = EmberTexture();
    if (!shader || !texture)
        return {};
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*shader, 0);
    material->SetName("EmbersMaterial");
    material->SetTexture(Tintora::Property("_MainTex"), texture);

    Kelvo::GameObject& go = CreateGameObject("Embers", "Transform", nullptr);
    go.SetLayer(kTowerLayer);
    Transform& transform = go.GetComponent<Transform>();
    transform.SetLocalPosition(Vector3f(2.45f, 0.3f, -1));
    EllipsoidParticleEmitter* emitter =
        static_cast<EllipsoidParticleEmitter*>(Object::Produce(EllipsoidParticleEmitter::GetClassIDStatic()));
    emitter->Reset();
    go.AddComponent(*emitter);
    emitter->SetUseWorldSpace(true);
    emitter->SetEllipsoid(Vector3f(0.2f, 0.1f, 0.2f));
    emitter->SetMinEmission(30);
    emitter->SetMaxEmission(30);
    emitter->SetMinEnergy(1.5f);
    emitter->SetMaxEnergy(2.5f);
    emitter->SetMinSize(0.15f);
    emitter->SetMaxSize(0.25f);
    emitter->SetLocalVelocity(Vector3f(0, 0.6f, 0));
    emitter->SetRndVelocity(Vector3f(0.1f, 0.1f, 0.1f));
    ParticleAnimator* animator =
        static_cast<ParticleAnimator*>(Object::Produce(ParticleAnimator::GetClassIDStatic()));
    go.AddComponent(*animator);
    ColorRGBAf keys[ParticleAnimator::kColorKeys];
    for (ColorRGBAf& key : keys)
        key = ColorRGBA32(255, 128, 0, 255);
    animator->SetColorAnimation(keys);
    animator->SetDamping(0.9f);
    ParticleRenderer* renderer =
        static_cast<ParticleRenderer*>(Object::Produce(ParticleRenderer::GetClassIDStatic()));
    renderer->Reset();
    go.AddComponent(*renderer);
    renderer->SetRenderMode(ParticleRenderer::kBillboard);
    renderer->SetMaterial(PPtr<Kelvo::Material>(material), 0);
    return {&go, &transform, emitter, animator, renderer, material, shader, texture};
}

// ---- The sparks ----
// Right of the tower and behind it, near the floor's right edge, an ellipsoid emitter in world
// space sends small pale yellow particles straight down onto the floor, drawn with the embers'
// material (so right of the embers, which would hide them). Its world particle collider bounces
// them off the floor's mesh collider (bounce 0.5, every layer) and sends the collision messages
// its script logs. On the tower's layer, which the blob shadow's projector ignores.
std::vector<Object*> Sparks(Kelvo::Material* material) {
    Kelvo::GameObject& go = CreateGameObject("Sparks", "Transform", nullptr);
    go.SetLayer(kTowerLayer);
    Transform& transform = go.GetComponent<Transform>();
    transform.SetLocalPosition(Vector3f(4.7f, 2, 4.3f));
    EllipsoidParticleEmitter* emitter =
        static_cast<EllipsoidParticleEmitter*>(Object::Produce(EllipsoidParticleEmitter::GetClassIDStatic()));
    emitter->Reset();
    go.AddComponent(*emitter);
    emitter->SetUseWorldSpace(true);
    emitter->SetEllipsoid(Vector3f(0.2f, 0.1f, 0.2f));
    emitter->SetMinEmission(20);
    emitter->SetMaxEmission(20);
    emitter->SetMinEnergy(2);
    emitter->SetMaxEnergy(2);
    emitter->SetMinSize(0.1f);
    emitter->SetMaxSize(0.1f);
    emitter->SetLocalVelocity(Vector3f(0, -4, 0));
    ParticleAnimator* animator =
        static_cast<ParticleAnimator*>(Object::Produce(ParticleAnimator::GetClassIDStatic()));
    go.AddComponent(*animator);
    ColorRGBAf keys[ParticleAnimator::kColorKeys];
    for (ColorRGBAf& key : keys)
        key = ColorRGBA32(255, 240, 128, 255);
    animator->SetColorAnimation(keys);
    ParticleRenderer* renderer =
        static_cast<ParticleRenderer*>(Object::Produce(ParticleRenderer::GetClassIDStatic()));
    renderer->Reset();
    go.AddComponent(*renderer);
    renderer->SetRenderMode(ParticleRenderer::kBillboard);
    renderer->SetMaterial(PPtr<Kelvo::Material>(material), 0);
    WorldParticleCollider* collider =
        static_cast<WorldParticleCollider*>(Object::Produce(WorldParticleCollider::GetClassIDStatic()));
    collider->Reset();
    go.AddComponent(*collider);
    collider->SetBounceFactor(0.5f);
    collider->SetCollidesWith(0xffffffffu);
    collider->SetSendCollisionMessage(true);
    if (!AddGameScript(go, gSparksScript))
        return {};
    return ObjectAndComponents(go);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvo-sample-builder DISC_FOLDER\n");
        return 2;
    }
    testsupport::StartObjectModel();
    testsupport::DiscBuilder disc(argv[1]);
    // The first level the player loads is the global settings file: every global manager at
    // its slot's file ID with its defaults, the script asset and the tower's shader (parsed as
    // the file loads), the scene, then the meshes; the level's other assets (the tower's
    // animation, its textures and material) live in the shared file, which the tower's script
    // refers to.
    const std::vector<uint8_t> movie = SampleMovie();
    bool ok = disc.WriteStartupConfig(StartupConfig(movie)) && WriteSampleMedia(disc, movie) &&
              disc.WriteFile("kelvo/loading.tpl", LoadingScreenFile()) &&
              disc.AddStrapReminder(StrapReminderFile()) && disc.AddRuntimeFiles() && CopyGameAssembly(disc) && WriteSampleNotes(disc) &&
              StartScriptRuntime(argv[1]);
    LevelAssets assets;
    if (ok) {
        ok = AddBuiltinResources(disc);
        if (ok) {
            MakeCrateScript();
            MakeJointScripts(kGameAssembly);
            MakeVehicleScripts(kGameAssembly);
        }
        std::vector<Object*> level0 = ok ? GlobalSettings() : std::vector<Object*>();
        if (!level0.empty())
            AddCrateScript(level0);
        if (!level0.empty())
            AddVehicleScripts(level0);
        if (!level0.empty())
            AddJointScripts(level0);
        if (!level0.empty())
            AddSampleConsoleScript(level0, kGameAssembly);
        ok = !level0.empty() && MakeLevelAssets(disc, assets);
        SetLevelSkybox(level0, assets.looks.sky);
        gDrawing.cube = new Mesh();
        gDrawing.plane = FloorPlane();
        std::vector<Object*> scene =
            ok ? BuildScene(kLevel0, sizeof(kLevel0) / sizeof(kLevel0[0])) : std::vector<Object*>();
        level0.insert(level0.end(), scene.begin(), scene.end());
        if (ok && !scene.empty()) {
            const std::vector<Object*> effects = AddFlaresAndHalo(scene);
            ok = !effects.empty();
            level0.insert(level0.end(), effects.begin(), effects.end());
        }
        const std::vector<Object*> gui = GuiBadge(scene);
        ok = ok && !gui.empty();
        level0.insert(level0.end(), gui.begin(), gui.end());
        if (ok) {
            const std::vector<Object*> texts = SampleTexts();
            ok = !texts.empty();
            level0.insert(level0.end(), texts.begin(), texts.end());
        }
        if (ok) {
            std::vector<Object*> column = SkinnedColumn(disc, assets.material);
            level0.insert(level0.end(), column.begin(), column.end());
            const std::vector<Object*> lines = LineAndColumnTrail(column);
            ok = !lines.empty();
            level0.insert(level0.end(), lines.begin(), lines.end());
        }
        if (ok) {
            const std::vector<Object*> blob = BlobShadowProjector(scene);
            ok = !blob.empty();
            level0.insert(level0.end(), blob.begin(), blob.end());
        }
        if (ok) {
            const std::vector<Object*> floor = FloorCollider(scene);
            const std::vector<Object*> crate = FallingCrate();
            const std::vector<Object*> zone = Zone();
            const std::vector<Object*> bouncer = Bouncer();
            ok = !floor.empty() && !crate.empty() && !zone.empty() && !bouncer.empty();
            for (const std::vector<Object*>* part : {&floor, &crate, &zone, &bouncer})
                level0.insert(level0.end(), part->begin(), part->end());
        }
        if (ok) {
            const std::vector<Object*> joints = PendulumAndHeldBox(gDrawing.cube, gDrawing.tower);
            ok = !joints.empty();
            level0.insert(level0.end(), joints.begin(), joints.end());
        }
        if (ok) {
            const std::vector<Object*> vehicles = CartWalkerAndStep(gDrawing.cube, gDrawing.tower);
            ok = !vehicles.empty();
            level0.insert(level0.end(), vehicles.begin(), vehicles.end());
        }
        if (ok) {
            const std::vector<Object*> embers = Embers();
            ok = !embers.empty();
            level0.insert(level0.end(), embers.begin(), embers.end());
            // The sparks share the embers' material.
            const std::vector<Object*> sparks =
                ok ? Sparks(static_cast<Kelvo::Material*>(embers[5])) : std::vector<Object*>();
            ok = !sparks.empty();
            level0.insert(level0.end(), sparks.begin(), sparks.end());
        }
        ok = !scene.empty() && AddFirstLevel(disc, level0) && WriteLevelAssets(disc, assets);
    }
    if (!ok) {
        std::fprintf(stderr, "kelvo-sample-builder: could not write the disc in '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
