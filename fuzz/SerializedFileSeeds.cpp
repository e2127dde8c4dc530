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

// Shaders (one with a queue and static values, one that does not parse), a texture, two
// materials with saved colours, floats and textures (the second stored as version 2) and a
// render texture, in one asset file.
bool AddAssetSeeds(const std::string& folder, std::string& list) {
    InitializeVI();
    sdkctl_gx_set_pixels(0);
    if (!InitializeGfxDevice())
        return false;
    Shader* tinted = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
    tinted->SetName("Tinted");
    tinted->SetScript(testsupport::kTintedShaderText);
    Shader* statics = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
    statics->SetScript("Shader \"Statics\" { Properties { _Glow (\"Glow\", Static Float) = 2 "
                       "_Sky (\"Sky\", Static Color) = (0,0,1,1) } SubShader { Tags { \"Queue\" = \"Overlay-10\" "
                       "\"IgnoreProjector\" = \"True\" } Pass { Tags { \"LightMode\" = \"ShadowCaster\" } } } }");
    Shader* broken = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
    broken->SetScriptDontDirty("Shader \"Broken\" { SubShader { Pass { Cull Sideways } } }");
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    texture->SetName("Tex");
    texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*tinted, 0);
    material->SetColor(Tintora::Property("_Color"), ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    material->SetTexture(Tintora::Property("_MainTex"), texture);
    material->GetSavedProperties().m_Floats[Tintora::Property("_Shininess")] = 0.5f;
    Kelvo::Material* old = Kelvo::Material::CreateMaterial(*material, 0);
    old->SetShader(statics);
    RenderTexture* view = static_cast<RenderTexture*>(Object::Produce(RenderTexture::GetClassIDStatic()));
    view->SetName("View");
    view->SetWidth(128);
    view->SetHeight(64);
    const std::string path = "seed.assets";
    const std::vector<UInt8> file = testsupport::WriteAssetFile(
        path, {tinted, statics, broken, texture, material, old, view}, {}, {{old, 2}});
    const std::string name = folder + "/seed_assets";
    if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
        return false;
    list += (list.empty() ? "" : ",") + name;
    return true;
}

// A level: a camera (clear flags 1) on a game object with its transform, the render settings
// with a sky material on a six-pass shader whose faces show one texture, the shader and the
// texture.
bool AddLevelSeed(const std::string& folder, std::string& list) {
    Shader* skyShader = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
    skyShader->SetName("Sky");
    std::string text = "Shader \"Sky\" { Properties { _Face (\"Face\", 2D) = \"white\" { } } SubShader { "
                       "Cull Off ZWrite Off Fog { Mode Off } ";
    for (int face = 0; face < 6; ++face)
        text += "Pass { SetTexture [_Face] { combine texture } } ";
    text += "} }";
    skyShader->SetScript(text.c_str());
    Texture2D* face = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    face->SetName("Face");
    face->InitTexture(4, 4, kTexFormatRGB24, 0, 1);
    Kelvo::Material* sky = Kelvo::Material::CreateMaterial(*skyShader, 0);
    sky->SetTexture(Tintora::Property("_Face"), face);
    RenderSettings* settings = static_cast<RenderSettings*>(Object::Produce(RenderSettings::GetClassIDStatic()));
    settings->Reset();
    settings->SetSkyboxMaterial(sky);
    Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
    go->Reset();
    go->SetName("Main Camera");
    Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
    transform->Reset();
    Camera* camera = static_cast<Camera*>(Object::Produce(Camera::GetClassIDStatic()));
    camera->Reset();
    camera->SetClearFlags(Camera::kSkybox);
    go->AddComponent(*transform);
    go->AddComponent(*camera);
    const std::vector<UInt8> file = testsupport::WriteAssetFile(
        "level.assets", {settings, go, transform, camera, sky, skyShader, face});
    const std::string name = folder + "/seed_level";
    if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
        return false;
    list += (list.empty() ? "" : ",") + name;
    return true;
}

// A level whose camera clears with its own Skybox component: the camera and the skybox on one
// game object, the skybox's material on a one-pass shader that draws the whole cube, and the
// shader's texture.
bool AddSkyboxComponentSeed(const std::string& folder, std::string& list) {
    Shader* shader = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
    shader->SetName("CameraSky");
    shader->SetScript("Shader \"CameraSky\" { Properties { _Tex (\"Tex\", 2D) = \"white\" { } } SubShader { "
                      "Cull Off ZWrite Off Pass { SetTexture [_Tex] { combine texture } } } }");
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    texture->SetName("SkyTex");
    texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*shader, 0);
    material->SetTexture(Tintora::Property("_Tex"), texture);
    Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
    go->Reset();
    go->SetName("Sky Camera");
    Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
    transform->Reset();
    Camera* camera = static_cast<Camera*>(Object::Produce(Camera::GetClassIDStatic()));
    camera->Reset();
    camera->SetClearFlags(Camera::kSkybox);
    Skybox* skybox = static_cast<Skybox*>(Object::Produce(Skybox::GetClassIDStatic()));
    skybox->Reset();
    skybox->SetMaterial(material);
    go->AddComponent(*transform);
    go->AddComponent(*camera);
    go->AddComponent(*skybox);
    const std::vector<UInt8> file = testsupport::WriteAssetFile(
        "skybox.assets", {go, transform, camera, skybox, material, shader, texture});
    const std::string name = folder + "/seed_skybox_component";
    if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
        return false;
    list += (list.empty() ? "" : ",") + name;
    return true;
}

// Lens flares and halos: a flare asset of two elements over a texture in a grid layout, a
// game object with a lens flare and a halo, a camera object with a flare layer, and the
// level's halo manager.
bool AddEffectsSeed(const std::string& folder, std::string& list) {
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    texture->SetName("Glow");
    texture->InitTexture(4, 4, kTexFormatRGB24, 0, 1);
    Flare* flare = static_cast<Flare*>(Object::Produce(Flare::GetClassIDStatic()));
    flare->Reset();
    flare->SetName("Flare");
    flare->SetTexture(texture);
    flare->SetTextureLayout(3);
    flare->GetElements().push_back(Flare::FlareElement());
    flare->GetElements().back().m_ImageIndex = 3;
    flare->GetElements().back().m_Rotate = true;
    HaloManager* halos = static_cast<HaloManager*>(Object::Produce(HaloManager::GetClassIDStatic()));
    Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
    go->Reset();
    go->SetName("Lamp");
    Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
    transform->Reset();
    LensFlare* lens = static_cast<LensFlare*>(Object::Produce(LensFlare::GetClassIDStatic()));
    lens->Reset();
    lens->SetFlare(flare);
    Halo* halo = static_cast<Halo*>(Object::Produce(Halo::GetClassIDStatic()));
    halo->Reset();
    halo->SetColor(ColorRGBA32(10, 20, 30, 40));
    go->AddComponent(*transform);
    go->AddComponent(*lens);
    go->AddComponent(*halo);
    Kelvo::GameObject* eye = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
    eye->Reset();
    eye->SetName("Eye");
    Transform* eyeTransform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
    eyeTransform->Reset();
    Camera* camera = static_cast<Camera*>(Object::Produce(Camera::GetClassIDStatic()));
    camera->Reset();
    FlareLayer* layer = static_cast<FlareLayer*>(Object::Produce(FlareLayer::GetClassIDStatic()));
    layer->Reset();
    eye->AddComponent(*eyeTransform);
    eye->AddComponent(*camera);
    eye->AddComponent(*layer);
    const std::vector<UInt8> file = testsupport::WriteAssetFile(
        "effects.assets", {halos, go, transform, lens, halo, eye, eyeTransform, camera, layer, flare, texture});
    const std::string name = folder + "/seed_effects";
    if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
        return false;
    list += (list.empty() ? "" : ",") + name;
    return true;
}

// The screen GUI: a camera with its GUI layer, a GUI texture with borders over a texture, and
// GUI texts on a font with its material, stored as versions 3, 2 and 1.
bool AddGuiSeed(const std::string& folder, std::string& list) {
    auto make = [](const char* name) {
        Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        go->Reset();
        go->SetName(name);
        Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
        transform->Reset();
        go->AddComponent(*transform);
        transform->SetLocalPosition(Vector3f(0.5f, 0.5f, 1));
        return go;
    };
    Kelvo::GameObject* cameraObject = make("Camera");
    Camera* camera = static_cast<Camera*>(Object::Produce(Camera::GetClassIDStatic()));
    camera->Reset();
    cameraObject->AddComponent(*camera);
    GUILayer* layer = static_cast<GUILayer*>(Object::Produce(GUILayer::GetClassIDStatic()));
    layer->Reset();
    cameraObject->AddComponent(*layer);
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    texture->SetName("Badge");
    texture->InitTexture(8, 8, kTexFormatRGB24, 0, 1);
    Kelvo::GameObject* badgeObject = make("Badge");
    GUITexture* badge = static_cast<GUITexture*>(Object::Produce(GUITexture::GetClassIDStatic()));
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
    Font* font = static_cast<Font*>(Object::Produce(Font::GetClassIDStatic()));
    font->Reset();
    font->SetName("Font");
    font->SetLineSpacing(16);
    font->SetDefaultMaterial(material);
    std::vector<Object*> objects = {cameraObject, cameraObject->QueryComponent<Transform>(), camera, layer,
                                    badgeObject, badgeObject->QueryComponent<Transform>(), badge, texture,
                                    material, material->GetShader(), font};
    std::map<Object*, int> versions;
    for (int version : {3, 2, 1}) {
        Kelvo::GameObject* go = make("Text");
        GUIText* text = static_cast<GUIText*>(Object::Produce(GUIText::GetClassIDStatic()));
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
    const std::string name = folder + "/seed_gui";
    if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
        return false;
    list += (list.empty() ? "" : ",") + name;
    return true;
}

// Fonts and text meshes at every stored version: a rect font whose list holds glyphs below and
// above 256, an index of -1, a glyph of width 0 and kerning pairs, a grid font with width
// scales, and text meshes on them (the older ones stored the line spacing added to the font's).
bool AddTextSeed(const std::string& folder, std::string& list) {
    std::vector<Object*> objects;
    std::map<Object*, int> versions;
    for (int version : {3, 2, 1}) {
        Font* rect = static_cast<Font*>(Object::Produce(Font::GetClassIDStatic()));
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
        Font* grid = static_cast<Font*>(Object::Produce(Font::GetClassIDStatic()));
        grid->Reset();
        grid->SetName("Grid");
        grid->SetAsciiStartOffset(32);
        grid->SetFontCount(16, 6);
        grid->GetPerCharacterKerning() = {{'i', 0.5f}, {'\t', 4}, {'i', 2}};
        objects.insert(objects.end(), {rect, grid});
        Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        go->Reset();
        go->SetName("Label");
        Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
        transform->Reset();
        go->AddComponent(*transform);
        TextMesh* text = static_cast<TextMesh*>(Object::Produce(TextMesh::GetClassIDStatic()));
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
    const std::string name = folder + "/seed_text";
    if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
        return false;
    list += (list.empty() ? "" : ",") + name;
    return true;
}

// A projector on a game object with its transform, its material on a multiply shader and the
// material's texture, in two files: one with the projector's current stored form (version 2)
// and one with the first form, whose projection fields sit in an "m_Viewport" record.
bool AddProjectorSeeds(const std::string& folder, std::string& list) {
    Shader* shader = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
    shader->SetName("Projected");
    shader->SetScript("Shader \"Projected\" { Properties { _ShadowTex (\"Cookie\", 2D) = \"white\" { TexGen ObjectLinear } } "
                      "SubShader { Pass { ZWrite Off Blend DstColor Zero "
                      "SetTexture [_ShadowTex] { Matrix [_Projector] combine texture } } } }");
    Texture2D* cookie = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    cookie->SetName("Cookie");
    cookie->InitTexture(4, 4, kTexFormatRGB24, 0, 1);
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*shader, 0);
    material->SetTexture(Tintora::Property("_ShadowTex"), cookie);
    Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
    go->Reset();
    go->SetName("Projector");
    Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
    transform->Reset();
    Projector* projector = static_cast<Projector*>(Object::Produce(Projector::GetClassIDStatic()));
    projector->Reset();
    projector->SetOrthographic(true);
    projector->SetOrthographicSize(2);
    projector->SetIgnoreLayers(1u << 8);
    projector->SetMaterial(material);
    go->AddComponent(*transform);
    go->AddComponent(*projector);
    const std::vector<Object*> objects = {go, transform, projector, material, shader, cookie};
    for (int version : {2, 1}) {
        const std::string path = "projector.assets";
        std::vector<UInt8> file;
        if (version == 2) {
            file = testsupport::WriteAssetFile(path, objects);
        } else {
            testsupport::WritingPersistentManager writing;
            for (size_t i = 0; i < objects.size(); ++i)
                writing.MakeObjectPersistentAtFileID(objects[i]->GetInstanceID(), SInt32(i + 1), path);
            testsupport::SerializedFileWriter writer;
            writer.SetWriteOptions(kSerializedFileMode);
            writing.BeginFile(path, {});
            for (size_t i = 0; i < objects.size(); ++i) {
                if (objects[i] != projector) {
                    writer.AddObject(*objects[i], SInt32(i + 1));
                    continue;
                }
                std::vector<unsigned char> data;
                WriteObjectToVector(*projector, &data, kSerializedFileMode);
                TypeTree tree;
                GenerateTypeTree(*projector, &tree, kGenerateForSerializedFile);
                writer.AddEntry(SInt32(i + 1), projector->GetClassID(), data, testsupport::FirstProjectorForm(tree));
            }
            writing.EndFile();
            file = writer.Build();
        }
        const std::string name = folder + "/seed_projector_v" + std::to_string(version);
        if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
            return false;
        list += (list.empty() ? "" : ",") + name;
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
    auto make = [](const char* name) {
        Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        go->Reset();
        go->SetName(name);
        Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
        transform->Reset();
        go->AddComponent(*transform);
        return go;
    };
    Kelvo::GameObject* lineObject = make("Line");
    LineRenderer* line = static_cast<LineRenderer*>(Object::Produce(LineRenderer::GetClassIDStatic()));
    line->Reset();
    lineObject->AddComponent(*line);
    line->SetMaterial(PPtr<Kelvo::Material>(material), 0);
    line->SetUseWorldSpace(false);
    line->SetVertexCount(3);
    line->SetPosition(1, Vector3f(0, 1, 0));
    line->SetPosition(2, Vector3f(1, 1, 0));
    line->SetWidth(0.3f, 0.1f);
    line->SetColors(ColorRGBAf(0, 1, 0, 1), ColorRGBAf(1, 1, 0, 1));
    Kelvo::GameObject* trailObject = make("Trail");
    TrailRenderer* trail = static_cast<TrailRenderer*>(Object::Produce(TrailRenderer::GetClassIDStatic()));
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
    const std::string name = folder + "/seed_line_trail";
    if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
        return false;
    list += (list.empty() ? "" : ",") + name;
    return true;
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
    std::string name = folder + "/seed_audio_inline";
    if (!fuzzseeds::WriteBundleAndFile(name, {}, writer.Build()))
        return false;
    list += "," + name;

    testsupport::BundleWriter bundle(kFuzzBundleId, bundle::kAudio);
    bundle.AddBytes({9, 9, 9});
    testsupport::SerializedFileWriter bundled;
    testsupport::AddAudioClip(bundled, 1, {"bundled", 0.1f, {{testsupport::EncodeAdpcm(tone), AudioClip::kFormatAdpcm, 32000}}},
                              &bundle);
    bundle.PadTo(32);
    name = folder + "/seed_audio_bundle";
    if (!fuzzseeds::WriteBundleAndFile(name, bundle.Bytes(), bundled.Build()))
        return false;
    list += "," + name;
    return true;
}

// The audio manager at half volume, a listener and two sources on their game objects, one
// looping and playing on awake with a clip of the same file, one with neither and no clip: the
// sources' bools lie between and after the floats with no alignment.
bool AddAudioSourceSeed(const std::string& folder, std::string& list) {
    auto make = [](const char* name) {
        Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        go->Reset();
        go->SetName(name);
        Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
        transform->Reset();
        go->AddComponent(*transform);
        return go;
    };
    AudioManager* manager = static_cast<AudioManager*>(Object::Produce(AudioManager::GetClassIDStatic()));
    manager->Reset();
    manager->SetVolume(0.5f);
    AudioClip* clip = testsupport::MakeAudioClip(
        {"hum", 0.01f, {{testsupport::Pcm16Bytes(testsupport::Sine(220.0, 0.5, 32000, 320)), AudioClip::kFormatPcm16, 32000}}});
    Kelvo::GameObject* ears = make("Ears");
    AudioListener* listener = static_cast<AudioListener*>(Object::Produce(AudioListener::GetClassIDStatic()));
    listener->Reset();
    ears->AddComponent(*listener);
    Kelvo::GameObject* loud = make("Loud");
    AudioSource* looping = static_cast<AudioSource*>(Object::Produce(AudioSource::GetClassIDStatic()));
    looping->Reset();
    loud->AddComponent(*looping);
    looping->SetAudioClip(PPtr<AudioClip>(clip));
    looping->SetPlayOnAwake(true);
    looping->SetLoop(true);
    looping->SetVolume(0.75f);
    looping->SetPitch(1.5f);
    looping->SetRolloffFactor(0.25f);
    Kelvo::GameObject* quiet = make("Quiet");
    AudioSource* silent = static_cast<AudioSource*>(Object::Produce(AudioSource::GetClassIDStatic()));
    silent->Reset();
    quiet->AddComponent(*silent);
    silent->SetPlayOnAwake(false);
    silent->SetLoop(false);
    const std::vector<UInt8> file = testsupport::WriteAssetFile(
        "audio.assets", {manager, clip, ears, ears->QueryComponent<Transform>(), listener, loud,
                         loud->QueryComponent<Transform>(), looping, quiet, quiet->QueryComponent<Transform>(), silent});
    const std::string name = folder + "/seed_audio_sources";
    if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
        return false;
    list += (list.empty() ? "" : ",") + name;
    return true;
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
    auto make = [](const char* name) {
        Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        go->Reset();
        go->SetName(name);
        Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
        transform->Reset();
        go->AddComponent(*transform);
        return go;
    };
    Kelvo::GameObject* system = make("Smoke");
    EllipsoidParticleEmitter* ellipsoid =
        static_cast<EllipsoidParticleEmitter*>(Object::Produce(EllipsoidParticleEmitter::GetClassIDStatic()));
    system->AddComponent(*ellipsoid);
    ellipsoid->SetEllipsoid(Vector3f(0.5f, 0.1f, 0.5f));
    ellipsoid->SetMinEmitterRange(0.5f);
    ellipsoid->SetTangentVelocity(Vector3f(0, 1, 0));
    ParticleAnimator* animator = static_cast<ParticleAnimator*>(Object::Produce(ParticleAnimator::GetClassIDStatic()));
    system->AddComponent(*animator);
    animator->SetAutodestruct(true);
    animator->SetSizeGrow(0.5f);
    animator->SetForce(Vector3f(0, -1, 0));
    ParticleRenderer* renderer = static_cast<ParticleRenderer*>(Object::Produce(ParticleRenderer::GetClassIDStatic()));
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

    Mesh* mesh = static_cast<Mesh*>(Object::Produce(Mesh::GetClassIDStatic()));
    mesh->SetName("Emitting");
    const Vector3f vertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const UInt16 strip[] = {0, 1, 2, 3};
    mesh->SetVertices(vertices, 4);
    mesh->SetTriangles(strip, 4, 0, true);
    Kelvo::GameObject* meshObject = make("Mesh Sparks");
    MeshParticleEmitter* meshEmitter =
        static_cast<MeshParticleEmitter*>(Object::Produce(MeshParticleEmitter::GetClassIDStatic()));
    meshEmitter->Reset();
    meshObject->AddComponent(*meshEmitter);
    meshEmitter->SetMesh(PPtr<Mesh>(mesh));
    meshEmitter->SetInterpolateTriangles(true);
    meshEmitter->SetMaxNormalVelocity(2.0f);
    ParticleAnimator* meshAnimator =
        static_cast<ParticleAnimator*>(Object::Produce(ParticleAnimator::GetClassIDStatic()));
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
            testsupport::WritingPersistentManager writing;
            for (size_t i = 0; i < objects.size(); ++i)
                writing.MakeObjectPersistentAtFileID(objects[i]->GetInstanceID(), SInt32(i + 1), path);
            testsupport::SerializedFileWriter writer;
            writer.SetWriteOptions(kSerializedFileMode);
            writing.BeginFile(path, {});
            for (size_t i = 0; i < objects.size(); ++i) {
                if (objects[i] != renderer) {
                    writer.AddObject(*objects[i], SInt32(i + 1));
                    continue;
                }
                // The grid's three fields (12 bytes at the end) become one int.
                std::vector<unsigned char> data;
                WriteObjectToVector(*renderer, &data, kSerializedFileMode);
                data.resize(data.size() - 12);
                const unsigned char count[4] = {0, 0, 0, 6};
                data.insert(data.end(), count, count + 4);
                TypeTree tree;
                GenerateTypeTree(*renderer, &tree, kGenerateForSerializedFile);
                tree.m_Version = 1;
                TypeTree tiles;
                for (const TypeTree& child : tree.m_Children)
                    if (child.m_Name == "m_StretchParticles")
                        tiles = child;
                tiles.m_Name = "m_AnimatedTextureCount";
                tiles.m_Index = tree.m_Children.back().m_Index;
                tree.m_Children.back() = tiles;
                writer.AddEntry(SInt32(i + 1), renderer->GetClassID(), data, tree);
            }
            writing.EndFile();
            file = writer.Build();
        }
        const std::string name = folder + "/seed_particles_v" + std::to_string(version);
        if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
            return false;
        list += (list.empty() ? "" : ",") + name;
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
        Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        go->Reset();
        go->SetName("Jointed");
        Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
        transform->Reset();
        go->AddComponent(*transform);
        body->Reset();
        go->AddComponent(*body);
        joint->Reset();
        go->AddComponent(*joint);
        objects.insert(objects.end(), {go, transform, body, joint});
    }
    const std::vector<UInt8> file = testsupport::WriteAssetFile("joints.assets", objects);
    const std::string name = folder + "/seed_joints";
    if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
        return false;
    list += (list.empty() ? "" : ",") + name;
    return true;
}

// The wheel, the raycast collider and the character controller, each on a game object with a
// Transform: a wheel with its own suspension and friction curves on a body, two raycast
// colliders (a trigger with a physic material and a plain one) whose centres start on the byte
// right after the one-byte trigger flag, and a controller with its own sizes.
bool AddWheelRaycastControllerSeed(const std::string& folder, std::string& list) {
    auto make = [](const char* name) {
        Kelvo::GameObject* go = static_cast<Kelvo::GameObject*>(Object::Produce(Kelvo::GameObject::GetClassIDStatic()));
        go->Reset();
        go->SetName(name);
        Transform* transform = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
        transform->Reset();
        go->AddComponent(*transform);
        return go;
    };
    std::vector<Object*> objects;
    Kelvo::GameObject* car = make("Car");
    Rigidbody* body = static_cast<Rigidbody*>(Object::Produce(Rigidbody::GetClassIDStatic()));
    body->Reset();
    car->AddComponent(*body);
    WheelCollider* wheel = static_cast<WheelCollider*>(Object::Produce(WheelCollider::GetClassIDStatic()));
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

    PhysicMaterial* material = static_cast<PhysicMaterial*>(Object::Produce(PhysicMaterial::GetClassIDStatic()));
    material->Reset();
    material->SetName("Slick");
    material->SetDynamicFriction(0.1f);
    material->SetBouncyness(0.5f);
    for (bool trigger : {true, false}) {
        Kelvo::GameObject* go = make(trigger ? "Ray Trigger" : "Ray");
        RaycastCollider* ray = static_cast<RaycastCollider*>(Object::Produce(RaycastCollider::GetClassIDStatic()));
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

    Kelvo::GameObject* walker = make("Walker");
    CharacterController* controller =
        static_cast<CharacterController*>(Object::Produce(CharacterController::GetClassIDStatic()));
    walker->AddComponent(*controller);
    controller->Reset();
    controller->SetHeight(1.8f);
    controller->SetRadius(0.3f);
    controller->SetSlopeLimit(45.0f);
    controller->SetStepOffset(0.4f);
    controller->SetCenter(Vector3f(0, 0.9f, 0));
    objects.insert(objects.end(), {walker, walker->QueryComponent<Transform>(), controller});

    const std::vector<UInt8> file = testsupport::WriteAssetFile("colliders.assets", objects);
    const std::string name = folder + "/seed_wheel_ray_controller";
    if (!fuzzseeds::WriteBundleAndFile(name, {}, file))
        return false;
    list += (list.empty() ? "" : ",") + name;
    return true;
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
            std::string name = folder + "/seed_v" + std::to_string(version) + (inBundle ? "_bundle" : "");
            if (!fuzzseeds::WriteBundleAndFile(
                    name, inBundle ? bundleWriter.Bytes() : std::vector<UInt8>(), writer.Build()))
                return 1;
            list += (list.empty() ? "" : ",") + name;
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
