// Writes the seed inputs of the serialized-file fuzz target into the folder given, and their
// comma-separated list into the list file given: files laid out by the test writer, with and
// without a bundle, in every format version; asset files of shaders, a texture, materials with
// saved sheets (one stored as version 2) and a render texture; a level whose camera draws a
// six-sided sky from its render settings, one whose camera has a Skybox component, lens flares
// and halos, the screen GUI, a projector in both its stored forms, a line and a trail, and fonts
// and text meshes at every stored version, audio clips, the audio manager with a listener
// and sources, the five joint classes on their bodies, and a wheel, raycast colliders and a
// character controller.
#include "FuzzAsset.h"
#include "SeedFiles.h"

#include "audio/AudioClip.h"
#include "audio/AudioListener.h"
#include "audio/AudioManager.h"
#include "audio/WiiAudioSource.h"

#include "camera/Camera.h"
#include "camera/Flare.h"
#include "camera/FlareLayer.h"
#include "camera/Halo.h"
#include "camera/HaloManager.h"
#include "camera/LensFlare.h"
#include "camera/Projector.h"
#include "camera/RenderSettings.h"
#include "camera/Skybox.h"
#include "core/GameObject.h"
#include "core/Transform.h"
#include "gfx/GfxDevice.h"
#include "gfx/RenderTexture.h"
#include "gfx/Texture2D.h"
#include "gui/GUILayer.h"
#include "gui/GUIText.h"
#include "gui/GUITexture.h"
#include "mesh/Mesh.h"
#include "particles/EllipsoidParticleEmitter.h"
#include "particles/LineRenderer.h"
#include "particles/MeshParticleEmitter.h"
#include "particles/ParticleAnimator.h"
#include "particles/ParticleRenderer.h"
#include "particles/TrailRenderer.h"
#include "physics/CharacterController.h"
#include "physics/PhysicMaterial.h"
#include "physics/RaycastCollider.h"
#include "physics/Rigidbody.h"
#include "physics/WheelCollider.h"
#include "text/Font.h"
#include "text/TextMesh.h"
#include "platform/wii/WiiDeviceContext.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "shaders/TextAsset.h"
#include "support/AssetFileWriter.h"
#include "support/AudioClipWriter.h"
#include "support/AudioData.h"

#include <sdk/sdkctl_gx.h>

#include "core/ObjectSerialize.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"
#include "support/BundleWriter.h"
#include "support/ProjectorStoredForm.h"
#include "support/SerializedFileWriter.h"
#include "support/WritingPersistentManager.h"

#include <cstdio>
#include <map>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

template <class T> T* Produce() {
    return static_cast<T*>(Object::Produce(T::GetClassIDStatic()));
}

// A game object at its reset values with the name given and a Transform.
Kelvo::GameObject* NewGameObject(const char* name) {
    Kelvo::GameObject* go = Produce<Kelvo::GameObject>();
    go->Reset();
    go->SetName(name);
    Transform* transform = Produce<Transform>();
    transform->Reset();
    go->AddComponent(*transform);
    return go;
}

// Writes the seed "folder/file" (the bundle's length, the bundle, the serialized file) and adds
// it to the comma-separated list.
bool AddSeed(const std::string& folder, const std::string& file, const std::vector<UInt8>& bundleBytes,
             const std::vector<UInt8>& serialized, std::string& list) {
    const std::string name = folder + "/" + file;
    if (!fuzzseeds::WriteBundleAndFile(name, bundleBytes, serialized))
        return false;
    list += (list.empty() ? "" : ",") + name;
    return true;
}

// The objects as a serialized file at local IDs 1, 2, ... in their order, one of them in an older
// stored form: reform turns the data and type tree the current form writes into the older ones.
template <class Reform>
std::vector<UInt8> WriteWithOlderForm(const std::string& path, const std::vector<Object*>& objects, Object* older,
                                      Reform reform) {
    testsupport::WritingPersistentManager writing;
    for (size_t i = 0; i < objects.size(); ++i)
        writing.MakeObjectPersistentAtFileID(objects[i]->GetInstanceID(), SInt32(i + 1), path);
    testsupport::SerializedFileWriter writer;
    writer.SetWriteOptions(kSerializedFileMode);
    writing.BeginFile(path, {});
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i] != older) {
            writer.AddObject(*objects[i], SInt32(i + 1));
            continue;
        }
        std::vector<unsigned char> data;
        WriteObjectToVector(*older, &data, kSerializedFileMode);
        TypeTree tree;
        GenerateTypeTree(*older, &tree, kGenerateForSerializedFile);
        reform(data, tree);
        writer.AddEntry(SInt32(i + 1), older->GetClassID(), data, tree);
    }
    writing.EndFile();
    return writer.Build();
}

// Shaders (one with a queue and static values, one that does not parse), a texture, two
// materials with saved colours, floats and textures (the second stored as version 2) and a
// render texture, in one asset file.
bool AddAssetSeeds(const std::string& folder, std::string& list) {
    InitializeVI();
    sdkctl_gx_set_pixels(0);
    if (!InitializeGfxDevice())
        return false;
    Shader* tinted = Produce<Shader>();
    tinted->SetName("Tinted");
    tinted->SetScript(testsupport::kTintedShaderText);
    Shader* statics = Produce<Shader>();
    statics->SetScript("Shader \"Statics\" { Properties { _Glow (\"Glow\", Static Float) = 2 "
                       "_Sky (\"Sky\", Static Color) = (0,0,1,1) } SubShader { Tags { \"Queue\" = \"Overlay-10\" "
                       "\"IgnoreProjector\" = \"True\" } Pass { Tags { \"LightMode\" = \"ShadowCaster\" } } } }");
    Shader* broken = Produce<Shader>();
    broken->SetScriptDontDirty("Shader \"Broken\" { SubShader { Pass { Cull Sideways } } }");
    Texture2D* texture = Produce<Texture2D>();
    texture->SetName("Tex");
    texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*tinted, 0);
    material->SetColor(Tintora::Property("_Color"), ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    material->SetTexture(Tintora::Property("_MainTex"), texture);
    material->GetSavedProperties().m_Floats[Tintora::Property("_Shininess")] = 0.5f;
    Kelvo::Material* old = Kelvo::Material::CreateMaterial(*material, 0);
    old->SetShader(statics);
    RenderTexture* view = Produce<RenderTexture>();
    view->SetName("View");
    view->SetWidth(128);
    view->SetHeight(64);
    const std::string path = "seed.assets";
    const std::vector<UInt8> file = testsupport::WriteAssetFile(
        path, {tinted, statics, broken, texture, material, old, view}, {}, {{old, 2}});
    return AddSeed(folder, "seed_assets", {}, file, list);
}

// A level: a camera (clear flags 1) on a game object with its transform, the render settings
// with a sky material on a six-pass shader whose faces show one texture, the shader and the
// texture.
bool AddLevelSeed(const std::string& folder, std::string& list) {
    Shader* skyShader = Produce<Shader>();
    skyShader->SetName("Sky");
    std::string text = "Shader \"Sky\" { Properties { _Face (\"Face\", 2D) = \"white\" { } } SubShader { "
                       "Cull Off ZWrite Off Fog { Mode Off } ";
    for (int face = 0; face < 6; ++face)
        text += "Pass { SetTexture [_Face] { combine texture } } ";
    text += "} }";
    skyShader->SetScript(text.c_str());
    Texture2D* face = Produce<Texture2D>();
    face->SetName("Face");
    face->InitTexture(4, 4, kTexFormatRGB24, 0, 1);
    Kelvo::Material* sky = Kelvo::Material::CreateMaterial(*skyShader, 0);
    sky->SetTexture(Tintora::Property("_Face"), face);
    RenderSettings* settings = Produce<RenderSettings>();
    settings->Reset();
    settings->SetSkyboxMaterial(sky);
    Kelvo::GameObject* go = NewGameObject("Main Camera");
    Transform* transform = go->QueryComponent<Transform>();
    Camera* camera = Produce<Camera>();
    camera->Reset();
    camera->SetClearFlags(Camera::kSkybox);
    go->AddComponent(*camera);
    const std::vector<UInt8> file = testsupport::WriteAssetFile(
        "level.assets", {settings, go, transform, camera, sky, skyShader, face});
    return AddSeed(folder, "seed_level", {}, file, list);
}

// A level whose camera clears with its own Skybox component: the camera and the skybox on one
// game object, the skybox's material on a one-pass shader that draws the whole cube, and the
// shader's texture.
bool AddSkyboxComponentSeed(const std::string& folder, std::string& list) {
    Shader* shader = Produce<Shader>();
    shader->SetName("CameraSky");
    shader->SetScript("Shader \"CameraSky\" { Properties { _Tex (\"Tex\", 2D) = \"white\" { } } SubShader { "
                      "Cull Off ZWrite Off Pass { SetTexture [_Tex] { combine texture } } } }");
    Texture2D* texture = Produce<Texture2D>();
    texture->SetName("SkyTex");
    texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*shader, 0);
    material->SetTexture(Tintora::Property("_Tex"), texture);
    Kelvo::GameObject* go = NewGameObject("Sky Camera");
    Transform* transform = go->QueryComponent<Transform>();
    Camera* camera = Produce<Camera>();
    camera->Reset();
    camera->SetClearFlags(Camera::kSkybox);
    Skybox* skybox = Produce<Skybox>();
    skybox->Reset();
    skybox->SetMaterial(material);
    go->AddComponent(*camera);
    go->AddComponent(*skybox);
    const std::vector<UInt8> file = testsupport::WriteAssetFile(
        "skybox.assets", {go, transform, camera, skybox, material, shader, texture});
    return AddSeed(folder, "seed_skybox_component", {}, file, list);
}

// Lens flares and halos: a flare asset of two elements over a texture in a grid layout, a
// game object with a lens flare and a halo, a camera object with a flare layer, and the
// level's halo manager.
bool AddEffectsSeed(const std::string& folder, std::string& list) {
    Texture2D* texture = Produce<Texture2D>();
    texture->SetName("Glow");
    texture->InitTexture(4, 4, kTexFormatRGB24, 0, 1);
    Flare* flare = Produce<Flare>();
    flare->Reset();
    flare->SetName("Flare");
    flare->SetTexture(texture);
    flare->SetTextureLayout(3);
    flare->GetElements().push_back(Flare::FlareElement());
    flare->GetElements().back().m_ImageIndex = 3;
    flare->GetElements().back().m_Rotate = true;
    HaloManager* halos = Produce<HaloManager>();
    Kelvo::GameObject* go = NewGameObject("Lamp");
    Transform* transform = go->QueryComponent<Transform>();
    LensFlare* lens = Produce<LensFlare>();
    lens->Reset();
    lens->SetFlare(flare);
    Halo* halo = Produce<Halo>();
    halo->Reset();
    halo->SetColor(ColorRGBA32(10, 20, 30, 40));
    go->AddComponent(*lens);
    go->AddComponent(*halo);
    Kelvo::GameObject* eye = NewGameObject("Eye");
    Transform* eyeTransform = eye->QueryComponent<Transform>();
    Camera* camera = Produce<Camera>();
    camera->Reset();
    FlareLayer* layer = Produce<FlareLayer>();
    layer->Reset();
    eye->AddComponent(*camera);
    eye->AddComponent(*layer);
    const std::vector<UInt8> file = testsupport::WriteAssetFile(
        "effects.assets", {halos, go, transform, lens, halo, eye, eyeTransform, camera, layer, flare, texture});
    return AddSeed(folder, "seed_effects", {}, file, list);
}

// The screen GUI: a camera with its GUI layer, a GUI texture with borders over a texture, and
// GUI texts on a font with its material, stored as versions 3, 2 and 1.
bool AddGuiSeed(const std::string& folder, std::string& list) {
    auto placed = [](const char* name) {
        Kelvo::GameObject* go = NewGameObject(name);
        go->QueryComponent<Transform>()->SetLocalPosition(Vector3f(0.5f, 0.5f, 1));
        return go;
    };
    Kelvo::GameObject* cameraObject = placed("Camera");
    Camera* camera = Produce<Camera>();
    camera->Reset();
    cameraObject->AddComponent(*camera);
    GUILayer* layer = Produce<GUILayer>();
    layer->Reset();
    cameraObject->AddComponent(*layer);
    Texture2D* texture = Produce<Texture2D>();
    texture->SetName("Badge");
    texture->InitTexture(8, 8, kTexFormatRGB24, 0, 1);
    Kelvo::GameObject* badgeObject = placed("Badge");
    GUITexture* badge = Produce<GUITexture>();
    badge->Reset();
    badgeObject->AddComponent(*badge);
    badge->SetTexture(texture);
    badge->m_PixelInset = Rectf(-72, -72, 64, 64);
    badge->m_LeftBorder = badge->m_RightBorder = 2;
    badge->m_TopBorder = badge->m_BottomBorder = 3;
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(
        "Shader \"Glyphs\" { Properties { _MainTex (\"T\", 2D) = \"white\" { } } SubShader { Pass { "
        "SetTexture [_MainTex] { combine texture } } } }",
        0);
    material->SetTexture(Tintora::Property("_MainTex"), texture);
    Font* font = Produce<Font>();
    font->Reset();
    font->SetName("Font");
    font->SetLineSpacing(16);
    font->SetDefaultMaterial(material);
    std::vector<Object*> objects = {cameraObject, cameraObject->QueryComponent<Transform>(), camera, layer,
                                    badgeObject, badgeObject->QueryComponent<Transform>(), badge, texture,
                                    material, material->GetShader(), font};
    std::map<Object*, int> versions;
    for (int version : {3, 2, 1}) {
        Kelvo::GameObject* go = placed("Text");
        GUIText* text = Produce<GUIText>();
        text->Reset();
        go->AddComponent(*text);
        text->SetText(version == 1 ? "" : "Hello, \xC3\xA9t\xC3\xA9");
        text->SetFont(PPtr<Font>(font));
        text->m_LineSpacing = 4;
        text->m_PixelOffset = Vector2f(10, -3);
        objects.insert(objects.end(), {go, go->QueryComponent<Transform>(), text});
        if (version != 3)
            versions[text] = version;
    }
    const std::vector<UInt8> file = testsupport::WriteAssetFile("gui.assets", objects, {}, versions);
    return AddSeed(folder, "seed_gui", {}, file, list);
}

// Fonts and text meshes at every stored version: a rect font whose list holds glyphs below and
// above 256, an index of -1, a glyph of width 0 and kerning pairs, a grid font with width
// scales, and text meshes on them (the older ones stored the line spacing added to the font's).
bool AddTextSeed(const std::string& folder, std::string& list) {
    std::vector<Object*> objects;
    std::map<Object*, int> versions;
    for (int version : {3, 2, 1}) {
        Font* rect = Produce<Font>();
        rect->Reset();
        rect->SetName("Rect");
        rect->SetGridFont(false);
        rect->SetLineSpacing(version == 1 ? 11 : 12);
        rect->SetConvertCase(version - 1);
        for (int index : {int('A'), int('B'), -1, 0x141, 0x141, int('Z'), int(' '), 0x2000}) {
            Font::CharacterInfo glyph;
            glyph.index = index;
            glyph.width = index == 'Z' ? 0.0f : 7.0f;
            glyph.vert = Rectf(0, 0, 7, -10);
            glyph.uv = Rectf(0.25f, 0.5f, 0.125f, 0.25f);
            rect->GetCharacterRects().push_back(glyph);
        }
        rect->GetKerningValues().insert(std::make_pair(Font::KerningPair('A', 'B'), -2.0f));
        rect->GetKerningValues().insert(std::make_pair(Font::KerningPair('B', 'A'), 1.0f));
        Font* grid = Produce<Font>();
        grid->Reset();
        grid->SetName("Grid");
        grid->SetAsciiStartOffset(32);
        grid->SetFontCount(16, 6);
        grid->GetPerCharacterKerning() = {{'i', 0.5f}, {'\t', 4}, {'i', 2}};
        objects.insert(objects.end(), {rect, grid});
        Kelvo::GameObject* go = NewGameObject("Label");
        Transform* transform = go->QueryComponent<Transform>();
        TextMesh* text = Produce<TextMesh>();
        text->Reset();
        go->AddComponent(*text);
        text->SetFont(PPtr<Font>(version == 2 ? grid : rect));
        text->SetText("AB\tZ \xC5\x81\n\xE2\x80\x80" "A");
        text->m_Anchor = SInt16(version * 3 - 1);
        text->m_Alignment = SInt16(version - 1);
        text->m_LineSpacing = 0.5f;
        objects.insert(objects.end(), {go, transform, text});
        if (version != 3) {
            versions[rect] = version;
            versions[grid] = version;
            versions[text] = version;
        }
    }
    const std::vector<UInt8> file = testsupport::WriteAssetFile("text.assets", objects, {}, versions);
    return AddSeed(folder, "seed_text", {}, file, list);
}

// A projector on a game object with its transform, its material on a multiply shader and the
// material's texture, in two files: one with the projector's current stored form (version 2)
// and one with the first form, whose projection fields sit in an "m_Viewport" record.
bool AddProjectorSeeds(const std::string& folder, std::string& list) {
    Shader* shader = Produce<Shader>();
    shader->SetName("Projected");
    shader->SetScript("Shader \"Projected\" { Properties { _ShadowTex (\"Cookie\", 2D) = \"white\" { TexGen ObjectLinear } } "
                      "SubShader { Pass { ZWrite Off Blend DstColor Zero "
                      "SetTexture [_ShadowTex] { Matrix [_Projector] combine texture } } } }");
    Texture2D* cookie = Produce<Texture2D>();
    cookie->SetName("Cookie");
    cookie->InitTexture(4, 4, kTexFormatRGB24, 0, 1);
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*shader, 0);
    material->SetTexture(Tintora::Property("_ShadowTex"), cookie);
    Kelvo::GameObject* go = NewGameObject("Projector");
    Transform* transform = go->QueryComponent<Transform>();
    Projector* projector = Produce<Projector>();
    projector->Reset();
    projector->SetOrthographic(true);
    projector->SetOrthographicSize(2);
    projector->SetIgnoreLayers(1u << 8);
    projector->SetMaterial(material);
    go->AddComponent(*projector);
    const std::vector<Object*> objects = {go, transform, projector, material, shader, cookie};
    for (int version : {2, 1}) {
        const std::string path = "projector.assets";
        std::vector<UInt8> file;
        if (version == 2) {
            file = testsupport::WriteAssetFile(path, objects);
        } else {
            file = WriteWithOlderForm(path, objects, projector, [](std::vector<unsigned char>&, TypeTree& tree) {
                tree = testsupport::FirstProjectorForm(tree);
            });
        }
        if (!AddSeed(folder, "seed_projector_v" + std::to_string(version), {}, file, list))
            return false;
    }
    return true;
}

// A line of three points in local space with its widths and colours, and an autodestructing
// trail with five colour keys, on one material.
bool AddLineAndTrailSeed(const std::string& folder, std::string& list) {
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(
        "Shader \"Lines\" { SubShader { Pass { Cull Off Lighting Off BindChannels { Bind \"Vertex\", vertex "
        "Bind \"Color\", color } } } }",
        0);
    Kelvo::GameObject* lineObject = NewGameObject("Line");
    LineRenderer* line = Produce<LineRenderer>();
    line->Reset();
    lineObject->AddComponent(*line);
    line->SetMaterial(PPtr<Kelvo::Material>(material), 0);
    line->SetUseWorldSpace(false);
    line->SetVertexCount(3);
    line->SetPosition(1, Vector3f(0, 1, 0));
    line->SetPosition(2, Vector3f(1, 1, 0));
    line->SetWidth(0.3f, 0.1f);
    line->SetColors(ColorRGBAf(0, 1, 0, 1), ColorRGBAf(1, 1, 0, 1));
    Kelvo::GameObject* trailObject = NewGameObject("Trail");
    TrailRenderer* trail = Produce<TrailRenderer>();
    trail->Reset();
    trailObject->AddComponent(*trail);
    trail->SetMaterial(PPtr<Kelvo::Material>(material), 0);
    trail->SetTime(1.0f);
    trail->SetStartWidth(0.2f);
    trail->SetEndWidth(0.0f);
    trail->SetAutodestruct(true);
    trail->GetColors().m_Color[2] = ColorRGBA32(10, 20, 30, 40);
    const std::vector<UInt8> file = testsupport::WriteAssetFile(
        "lines.assets", {lineObject, lineObject->QueryComponent<Transform>(), line, trailObject,
                         trailObject->QueryComponent<Transform>(), trail, material, material->GetShader()});
    return AddSeed(folder, "seed_line_trail", {}, file, list);
}

// Audio clips: inline DSP-ADPCM, PCM16 and PCM8 channels written by the engine, and a clip whose
// channel lies in the bundle.
bool AddAudioClipSeeds(const std::string& folder, std::string& list) {
    const std::vector<int16_t> tone = testsupport::Sine(440.0, 0.5, 32000, 100);
    std::vector<int8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = int8_t(i * 5);
    const testsupport::AudioClipFixture inline_ = {
        "inline", 0.1f,
        {{testsupport::EncodeAdpcm(tone), AudioClip::kFormatAdpcm, 32000},
         {testsupport::Pcm16Bytes(tone), AudioClip::kFormatPcm16, 32000}}};
    const testsupport::AudioClipFixture pcm8 = {"pcm8", 0.01f, {{testsupport::Pcm8Bytes(bytes), AudioClip::kFormatPcm8, 8000}}};
    testsupport::SerializedFileWriter writer;
    AudioClip* a = testsupport::MakeAudioClip(inline_);
    AudioClip* b = testsupport::MakeAudioClip(pcm8);
    writer.AddObject(*a, 1);
    writer.AddObject(*b, 2);
    DestroyObject(a);
    DestroyObject(b);
    if (!AddSeed(folder, "seed_audio_inline", {}, writer.Build(), list))
        return false;

    testsupport::BundleWriter bundle(kFuzzBundleId, bundle::kAudio);
    bundle.AddBytes({9, 9, 9});
    testsupport::SerializedFileWriter bundled;
    testsupport::AddAudioClip(bundled, 1, {"bundled", 0.1f, {{testsupport::EncodeAdpcm(tone), AudioClip::kFormatAdpcm, 32000}}},
                              &bundle);
    bundle.PadTo(32);
    return AddSeed(folder, "seed_audio_bundle", bundle.Bytes(), bundled.Build(), list);
}

// The audio manager at half volume, a listener and two sources on their game objects, one
// looping and playing on awake with a clip of the same file, one with neither and no clip: the
// sources' bools lie between and after the floats with no alignment.
bool AddAudioSourceSeed(const std::string& folder, std::string& list) {
    AudioManager* manager = Produce<AudioManager>();
    manager->Reset();
    manager->SetVolume(0.5f);
    AudioClip* clip = testsupport::MakeAudioClip(
        {"hum", 0.01f, {{testsupport::Pcm16Bytes(testsupport::Sine(220.0, 0.5, 32000, 320)), AudioClip::kFormatPcm16, 32000}}});
    Kelvo::GameObject* ears = NewGameObject("Ears");
    AudioListener* listener = Produce<AudioListener>();
    listener->Reset();
    ears->AddComponent(*listener);
    Kelvo::GameObject* loud = NewGameObject("Loud");
    AudioSource* looping = Produce<AudioSource>();
    looping->Reset();
    loud->AddComponent(*looping);
    looping->SetAudioClip(PPtr<AudioClip>(clip));
    looping->SetPlayOnAwake(true);
    looping->SetLoop(true);
    looping->SetVolume(0.75f);
    looping->SetPitch(1.5f);
    looping->SetRolloffFactor(0.25f);
    Kelvo::GameObject* quiet = NewGameObject("Quiet");
    AudioSource* silent = Produce<AudioSource>();
    silent->Reset();
    quiet->AddComponent(*silent);
    silent->SetPlayOnAwake(false);
    silent->SetLoop(false);
    const std::vector<UInt8> file = testsupport::WriteAssetFile(
        "audio.assets", {manager, clip, ears, ears->QueryComponent<Transform>(), listener, loud,
                         loud->QueryComponent<Transform>(), looping, quiet, quiet->QueryComponent<Transform>(), silent});
    return AddSeed(folder, "seed_audio_sources", {}, file, list);
}

// Particle systems: an ellipsoid emitter with an animator and a particle renderer whose width and
// rotation curves have keys and whose height curve has none, and a mesh emitter on a mesh of its
// own, in two files: one with the renderer's current stored form (version 2) and one with its
// first form, whose tile count is the one int "m_AnimatedTextureCount".
bool AddParticleSeeds(const std::string& folder, std::string& list) {
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(
        "Shader \"Particles\" { SubShader { Pass { ZWrite Off Blend SrcAlpha OneMinusSrcAlpha "
        "BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord0 } } } }",
        0);
    Kelvo::GameObject* system = NewGameObject("Smoke");
    EllipsoidParticleEmitter* ellipsoid =
        Produce<EllipsoidParticleEmitter>();
    system->AddComponent(*ellipsoid);
    ellipsoid->SetEllipsoid(Vector3f(0.5f, 0.1f, 0.5f));
    ellipsoid->SetMinEmitterRange(0.5f);
    ellipsoid->SetTangentVelocity(Vector3f(0, 1, 0));
    ParticleAnimator* animator = Produce<ParticleAnimator>();
    system->AddComponent(*animator);
    animator->SetAutodestruct(true);
    animator->SetSizeGrow(0.5f);
    animator->SetForce(Vector3f(0, -1, 0));
    ParticleRenderer* renderer = Produce<ParticleRenderer>();
    renderer->Reset();
    system->AddComponent(*renderer);
    renderer->SetMaterial(PPtr<Kelvo::Material>(material), 0);
    renderer->SetRenderMode(ParticleRenderer::kStretched);
    renderer->SetUVAnimationXTile(4);
    renderer->SetUVAnimationYTile(2);
    AnimationCurve width;
    width.AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
    width.AddKey(AnimationCurve::Keyframe(1.0f, 3.0f));
    renderer->SetWidthCurve(width);
    AnimationCurve rotation;
    rotation.AddKey(AnimationCurve::Keyframe(0.5f, 90.0f));
    renderer->SetRotationCurve(rotation);

    Mesh* mesh = Produce<Mesh>();
    mesh->SetName("Emitting");
    const Vector3f vertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const UInt16 strip[] = {0, 1, 2, 3};
    mesh->SetVertices(vertices, 4);
    mesh->SetTriangles(strip, 4, 0, true);
    Kelvo::GameObject* meshObject = NewGameObject("Mesh Sparks");
    MeshParticleEmitter* meshEmitter =
        Produce<MeshParticleEmitter>();
    meshEmitter->Reset();
    meshObject->AddComponent(*meshEmitter);
    meshEmitter->SetMesh(PPtr<Mesh>(mesh));
    meshEmitter->SetInterpolateTriangles(true);
    meshEmitter->SetMaxNormalVelocity(2.0f);
    ParticleAnimator* meshAnimator =
        Produce<ParticleAnimator>();
    meshObject->AddComponent(*meshAnimator);

    const std::vector<Object*> objects = {system, system->QueryComponent<Transform>(), ellipsoid, animator,
                                          renderer, meshObject, meshObject->QueryComponent<Transform>(),
                                          meshEmitter, meshAnimator, mesh, material, material->GetShader()};
    for (int version : {2, 1}) {
        const std::string path = "particles.assets";
        std::vector<UInt8> file;
        if (version == 2) {
            file = testsupport::WriteAssetFile(path, objects);
        } else {
            // The grid's three fields (12 bytes at the end) become one int.
            file = WriteWithOlderForm(path, objects, renderer, [](std::vector<unsigned char>& data, TypeTree& tree) {
                data.resize(data.size() - 12);
                const unsigned char count[4] = {0, 0, 0, 6};
                data.insert(data.end(), count, count + 4);
                tree.m_Version = 1;
                TypeTree tiles;
                for (const TypeTree& child : tree.m_Children)
                    if (child.m_Name == "m_StretchParticles")
                        tiles = child;
                tiles.m_Name = "m_AnimatedTextureCount";
                tiles.m_Index = tree.m_Children.back().m_Index;
                tree.m_Children.back() = tiles;
            });
        }
        if (!AddSeed(folder, "seed_particles_v" + std::to_string(version), {}, file, list))
            return false;
    }
    return true;
}

// The five joint classes (hinge 59, fixed 138, character 144, spring 145, configurable 153) at
// their reset values, each on a game object with a Transform and a Rigidbody (54), the hinge
// connected to the fixed joint's body. Made by class ID: where the physics components are not
// linked, Produce answers null and there is no seed.
bool AddJointSeed(const std::string& folder, std::string& list) {
    const int kRigidbody = 54;
    const int kJoints[] = {59, 138, 144, 145, 153};
    if (!Object::ClassIDToRTTI(kRigidbody))
        return true;
    std::vector<Object*> objects;
    for (int classID : kJoints) {
        Kelvo::Component* joint = static_cast<Kelvo::Component*>(Object::Produce(classID));
        Kelvo::Component* body = static_cast<Kelvo::Component*>(Object::Produce(kRigidbody));
        if (!joint || !body)
            return true;
        Kelvo::GameObject* go = NewGameObject("Jointed");
        Transform* transform = go->QueryComponent<Transform>();
        body->Reset();
        go->AddComponent(*body);
        joint->Reset();
        go->AddComponent(*joint);
        objects.insert(objects.end(), {go, transform, body, joint});
    }
    const std::vector<UInt8> file = testsupport::WriteAssetFile("joints.assets", objects);
    return AddSeed(folder, "seed_joints", {}, file, list);
}

// The wheel, the raycast collider and the character controller, each on a game object with a
// Transform: a wheel with its own suspension and friction curves on a body, two raycast
// colliders (a trigger with a physic material and a plain one) whose centres start on the byte
// right after the one-byte trigger flag, and a controller with its own sizes.
bool AddWheelRaycastControllerSeed(const std::string& folder, std::string& list) {
    std::vector<Object*> objects;
    Kelvo::GameObject* car = NewGameObject("Car");
    Rigidbody* body = Produce<Rigidbody>();
    body->Reset();
    car->AddComponent(*body);
    WheelCollider* wheel = Produce<WheelCollider>();
    car->AddComponent(*wheel);
    wheel->Reset();
    wheel->SetCenter(Vector3f(0.5f, -0.25f, 1.0f));
    wheel->SetRadius(0.4f);
    wheel->SetSuspensionDistance(0.2f);
    JointSpring suspension;
    suspension.spring = 500.0f;
    suspension.damper = 20.0f;
    suspension.targetPosition = 0.5f;
    wheel->SetSuspensionSpring(suspension);
    wheel->SetMass(2.0f);
    WheelFrictionCurve sideways = wheel->GetSidewaysFriction();
    sideways.stiffnessFactor = 0.5f;
    wheel->SetSidewaysFriction(sideways);
    objects.insert(objects.end(), {car, car->QueryComponent<Transform>(), body, wheel});

    PhysicMaterial* material = Produce<PhysicMaterial>();
    material->Reset();
    material->SetName("Slick");
    material->SetDynamicFriction(0.1f);
    material->SetBouncyness(0.5f);
    for (bool trigger : {true, false}) {
        Kelvo::GameObject* go = NewGameObject(trigger ? "Ray Trigger" : "Ray");
        RaycastCollider* ray = Produce<RaycastCollider>();
        go->AddComponent(*ray);
        ray->Reset();
        ray->SetIsTrigger(trigger);
        if (trigger)
            ray->SetMaterial(PPtr<PhysicMaterial>(material));
        ray->SetCenter(Vector3f(0.25f, 0.5f, -1.0f));
        ray->SetLength(trigger ? 2.0f : 0.75f);
        objects.insert(objects.end(), {go, go->QueryComponent<Transform>(), ray});
    }
    objects.push_back(material);

    Kelvo::GameObject* walker = NewGameObject("Walker");
    CharacterController* controller =
        Produce<CharacterController>();
    walker->AddComponent(*controller);
    controller->Reset();
    controller->SetHeight(1.8f);
    controller->SetRadius(0.3f);
    controller->SetSlopeLimit(45.0f);
    controller->SetStepOffset(0.4f);
    controller->SetCenter(Vector3f(0, 0.9f, 0));
    objects.insert(objects.end(), {walker, walker->QueryComponent<Transform>(), controller});

    const std::vector<UInt8> file = testsupport::WriteAssetFile("colliders.assets", objects);
    return AddSeed(folder, "seed_wheel_ray_controller", {}, file, list);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    Object::InitializeAllClasses();
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);
    testsupport::BundleWriter bundleWriter(kFuzzBundleId, bundle::kAudio);
    bundleWriter.AddBytes({1, 2, 3});
    bundle::ResourceId samples = bundleWriter.Add(std::vector<UInt16>{10, 20, 30, 40});
    std::string list;
    for (int version : {2, 3, 4, 5, 6}) {
        for (bool inBundle : {false, true}) {
            FuzzAsset a, b;
            a.SetName("first");
            a.m_Int = 7;
            a.m_Names = {"x", "yz"};
            a.m_Table = {{"k", 1}, {"l", 2}};
            a.m_Target = &b;
            a.m_Targets = {PPtr<Object>(&a), PPtr<Object>(&b)};
            if (inBundle) {
                a.m_RID = samples;
                a.m_Samples.SetView(nullptr, 4);
            } else {
                a.m_Samples.owned = {5, 6, 7};
            }
            b.SetName("second");
            b.m_Last = 2.5;
            // References in file form: b at local ID 2 of this file, c in the external file.
            testsupport::WritingPersistentManager writing;
            FuzzAsset c;
            writing.MakeObjectPersistentAtFileID(a.GetInstanceID(), 1, "seed");
            writing.MakeObjectPersistentAtFileID(b.GetInstanceID(), 2, "seed");
            writing.MakeObjectPersistentAtFileID(c.GetInstanceID(), 9, "library/other.assets");
            b.m_Target = &c;
            testsupport::SerializedFileWriter writer(version);
            writer.SetWriteOptions(kSerializedFileMode);
            writer.AddExternal("library/other.assets");
            writing.BeginFile("seed", {"library/other.assets"});
            writer.AddObject(a, 1);
            writer.AddObject(b, 2);
            writer.AddObject(b, 3, 1);
            TextAsset text;
            text.SetName("notes");
            text.SetScriptDontDirty(inBundle ? "" : "Shader \"Fuzz\" { }");
            text.SetPathName("Assets/notes.txt");
            writer.AddObject(text, 4);
            writing.EndFile();
            if (!AddSeed(folder, "seed_v" + std::to_string(version) + (inBundle ? "_bundle" : ""),
                         inBundle ? bundleWriter.Bytes() : std::vector<UInt8>(), writer.Build(), list))
                return 1;
        }
    }
    if (!AddAssetSeeds(folder, list) || !AddLevelSeed(folder, list) || !AddEffectsSeed(folder, list))
        return 1;
    if (!AddSkyboxComponentSeed(folder, list))
        return 1;
    if (!AddGuiSeed(folder, list))
        return 1;
    if (!AddProjectorSeeds(folder, list) || !AddLineAndTrailSeed(folder, list))
        return 1;
    if (!AddAudioClipSeeds(folder, list) || !AddAudioSourceSeed(folder, list))
        return 1;
    if (!AddTextSeed(folder, list))
        return 1;
    if (!AddParticleSeeds(folder, list))
        return 1;
    if (!AddJointSeed(folder, list))
        return 1;
    if (!AddWheelRaycastControllerSeed(folder, list))
        return 1;
    return fuzzseeds::WriteBytes(argv[2], std::vector<UInt8>(list.begin(), list.end())) ? 0 : 1;
}
