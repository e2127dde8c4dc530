// Writes the seed inputs of the serialized-file fuzz target into the folder given, and their
// comma-separated list into the list file given: files laid out by the test writer, with and
// without a bundle, in every format version; asset files of shaders, a texture, materials with
// saved sheets (one stored as version 2) and a render texture; a level whose camera draws a
// six-sided sky from its render settings; and a projector in both its stored forms.
#include "FuzzAsset.h"
#include "SeedFiles.h"

#include "camera/Camera.h"
#include "camera/Projector.h"
#include "camera/RenderSettings.h"
#include "core/GameObject.h"
#include "core/Transform.h"
#include "gfx/GfxDevice.h"
#include "gfx/RenderTexture.h"
#include "gfx/Texture2D.h"
#include "platform/wii/WiiDeviceContext.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "shaders/TextAsset.h"
#include "support/AssetFileWriter.h"

#include <sdk/sdkctl_gx.h>

#include "core/ObjectSerialize.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"
#include "support/BundleWriter.h"
#include "support/ProjectorStoredForm.h"
#include "support/SerializedFileWriter.h"
#include "support/WritingPersistentManager.h"

#include <cstdio>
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
    if (!AddAssetSeeds(folder, list) || !AddLevelSeed(folder, list))
        return 1;
    if (!AddProjectorSeeds(folder, list))
        return 1;
    return fuzzseeds::WriteBytes(argv[2], std::vector<UInt8>(list.begin(), list.end())) ? 0 : 1;
}
