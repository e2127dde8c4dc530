// The sample game's disc as the player reads it: the first level's camera, its floor and tower
// blocks with mesh renderers carrying their meshes and the shared assets' materials, and its
// render settings holding a six-sided sky, its texts over the built-in font, and its two sound
// clips.
#include "GfxDeviceFixture.h"
#include "SampleDisc.h"
#include "SampleShader.h"

#include "audio/AudioClip.h"
#include "audio/AudioListener.h"
#include "audio/AudioManager.h"
#include "audio/WiiAudioSource.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoScript.h"
#include "camera/Camera.h"
#include "camera/Light.h"
#include "camera/RenderSettings.h"
#include "core/GameObject.h"
#include "core/Transform.h"
#include "gfx/DXTDecompression.h"
#include "gfx/Texture2D.h"
#include "gfx/TexturesWii.h"
#include "gfx/WiiTextureConversion.h"
#include "gui/GUIText.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "mesh/QuantizedMesh.h"
#include "mesh/SkinnedMeshRenderer.h"
#include "particles/EllipsoidParticleEmitter.h"
#include "particles/LineRenderer.h"
#include "particles/ParticleAnimator.h"
#include "particles/ParticleRenderer.h"
#include "particles/TrailRenderer.h"
#include "particles/WorldParticleCollider.h"
#include "physics/BoxCollider.h"
#include "physics/ConstantForce.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicMaterial.h"
#include "physics/PhysicsManager.h"
#include "physics/Rigidbody.h"
#include "physics/SphereCollider.h"
#include "platform/wii/File.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/ResourceManager.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"
#include "support/AudioData.h"
#include "support/EngineStartup.h"
#include "support/LogCapture.h"
#include "support/MediaWriter.h"
#include "support/TempDir.h"
#include "text/Font.h"
#include "text/TextMesh.h"

#include <sdk/dvd.h>
#include <sdk/gxtexdecode.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Google Test runs this once, before the first test, and owns the registered object, so nothing
// here deletes it. The namespace-scope initializer below registers it before RUN_ALL_TESTS starts.
struct SampleEnvironment : ::testing::Environment {
    void SetUp() override {
        testsupport::StartObjectModel();
        Tintora::InitTintora();
    }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new SampleEnvironment);

// The sample disc mounted with level 0's mesh, texture and audio bundles.
class SampleGameDisc : public gfxtest::GfxDeviceTest {
protected:
    // The device comes up before the disc, because textures upload into its table as they wake and
    // so need it in place before an object is loaded.
    void SetUp() override {
        GfxDeviceTest::SetUp();
        m_Disc.reset(new MountedSampleDisc(KELVO_SAMPLE_DISC,
                                           1u << bundle::kMesh | 1u << bundle::kTexture | 1u << bundle::kAudio));
    }
    // The disc goes first: its destructor deletes the loaded objects, textures among them, while
    // the graphics device is still there.
    void TearDown() override {
        m_Disc.reset();
        GfxDeviceTest::TearDown();
    }
    // Objects are read from the disc by this call, not by SetUp. The stored class ID must equal
    // T's own, so asking for a base class does not return objects of its subclasses.
    template <class T> std::vector<T*> LevelObjects() { return m_Disc->LevelObjects<T>(); }

    // This member is constructed before SetUp runs, so the log checks at the end of the tests also
    // cover what is logged while the disc is mounted and while objects load.
    testsupport::LogCapture m_Log;
    std::unique_ptr<MountedSampleDisc> m_Disc;
};

TEST_F(SampleGameDisc, TheFloorAndTheTowerBlocksDrawTheirMeshesWithTheLevelsMaterials) {
    // Maps each game object's name to the names of its mesh and material. The map makes the order
    // of loading irrelevant, but two objects of one name would share an entry, so the names have
    // to stay distinct for the comparison to see both.
    std::map<std::string, std::pair<std::string, std::string>> drawn;
    for (MeshRenderer* renderer : LevelObjects<MeshRenderer>()) {
        // The level label's renderer draws its text mesh's own mesh (below).
        if (renderer->GetGameObject().QueryComponent<TextMesh>())
            continue;
        Mesh* mesh = renderer->GetCachedMesh();
        // The count is asserted before the first material is fetched, so a renderer without
        // materials ends the test here. A null mesh or material is recorded as "-" and then shows
        // up as a readable difference in the final comparison.
        ASSERT_EQ(renderer->GetMaterialCount(), 1);
        Kelvo::Material* material = renderer->GetMaterial(0);
        drawn[renderer->GetGameObject().GetName()] = {mesh ? mesh->GetName() : "-",
                                                      material ? material->GetName() : "-"};
        // The filter beside it holds the same mesh.
        MeshFilter* filter = renderer->GetGameObject().QueryComponent<MeshFilter>();
        ASSERT_NE(filter, nullptr);
        // The names cannot tell two meshes both called "Cube" apart, so this compares the
        // references themselves: the filter must refer to the very object that the renderer has
        // cached.
        EXPECT_EQ(filter->GetSharedMesh(), PPtr<Mesh>(mesh));
        EXPECT_TRUE(renderer->GetEnabled());
    }
    // The whole map is compared, so a missing object and an extra one both fail. A block added to
    // the sample level with a mesh renderer needs a line here, unless it also has a text mesh, as
    // those are skipped above.
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"Floor", {"Plane", "FloorMaterial"}},
        {"Base", {"Cube", "TowerMaterial"}},
        {"Middle", {"Cube", "TowerMaterial"}},
        {"Top", {"Cube", "TowerMaterial"}},
        {"Crate", {"Cube", "TowerMaterial"}},
        {"Bouncer", {"Cube", "TowerMaterial"}},
        {"CartBody", {"Cube", "TowerMaterial"}},
        {"WalkerBody", {"Cube", "TowerMaterial"}},
        {"StepBody", {"Cube", "TowerMaterial"}},
        {"Pendulum", {"Cube", "TowerMaterial"}},
        {"HeldBox", {"Cube", "TowerMaterial"}},
    };
    EXPECT_EQ(drawn, expected);

    // The floor is lit and shows the checker.
    Kelvo::Material* floor = nullptr;
    for (MeshRenderer* renderer : LevelObjects<MeshRenderer>())
        if (renderer->GetGameObject().GetName() == "Floor")
            floor = renderer->GetMaterial(0);
    ASSERT_NE(floor, nullptr);
    // The blocks' material is checked by name only; for the floor the test goes on to the shader
    // and the texture behind it, which proves that the references out of the material resolve as
    // well.
    EXPECT_EQ(floor->GetShader()->GetScriptClassName(), "Diffuse");
    Texture* checker = floor->GetTexture(Tintora::Property("_MainTex"));
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->GetName(), "Checker");
    EXPECT_FALSE(m_Log.Contains("The mesh '")) << m_Log.All();
    EXPECT_FALSE(m_Log.Contains("Tintora error")) << m_Log.All();
}

// Back faces are culled, so every triangle of the level's meshes must be wound clockwise seen
// from the side its normals point to (the edge cross product along the normal), as the floor's
// is: a mesh wound the other way shows the insides of its far faces, lit from behind.
TEST_F(SampleGameDisc, TheLevelsMeshesFaceAlongTheirNormals) {
    // Keyed by mesh name, so the ten blocks that share the cube leave one entry and its triangles
    // are tested once. Text meshes are left out, as their geometry is laid out from a string and
    // is not an asset of the level.
    std::map<std::string, Mesh*> meshes;
    for (MeshRenderer* renderer : LevelObjects<MeshRenderer>())
        if (Mesh* mesh = renderer->GetCachedMesh(); mesh && !renderer->GetGameObject().QueryComponent<TextMesh>())
            meshes[mesh->GetName()] = mesh;
    // Skinned renderers are a class of their own that the loop above does not return; the column's
    // mesh comes in here.
    for (SkinnedMeshRenderer* renderer : LevelObjects<SkinnedMeshRenderer>())
        if (Mesh* mesh = renderer->GetMesh())
            meshes[mesh->GetName()] = mesh;
    ASSERT_EQ(meshes.size(), 3u) << "the cube, the floor's plane and the column";
    for (const auto& [name, mesh] : meshes) {
        SCOPED_TRACE(name);
        std::vector<UInt32> triangles;
        mesh->GetTriangles(triangles);
        // An empty triangle list would skip the loop below and pass with no inward triangle, so it
        // is ruled out first.
        ASSERT_FALSE(triangles.empty());
        int inward = 0;
        // Takes three indices at a time; the bound i + 2 < size keeps the last read inside the
        // list and leaves out an incomplete triple at the end.
        for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
            const Vector3f a = mesh->GetVertices()[triangles[i]].Get();
            const Vector3f b = mesh->GetVertices()[triangles[i + 1]].Get();
            const Vector3f c = mesh->GetVertices()[triangles[i + 2]].Get();
            const Vector3f normal = mesh->GetNormals()[triangles[i]].GetNormal();
            // With a = (0,0,0), b = (0,0,1) and c = (1,0,0) the cross product is (0,1,0); against
            // an upward normal the dot product is 1 and nothing is counted. Swapping b and c gives
            // -1 and counts the triangle. Zero counts too, so a triangle without area also fails.
            // Only the first corner's normal is used.
            inward += Dot(Cross(b - a, c - a), normal) <= 0.0f;
        }
        EXPECT_EQ(inward, 0);
    }
}

// The level is lit by a warm white sun (the lamp beside it carries the flare and lights
// nothing) and its render settings hold a grey-blue squared exponential fog and a cool ambient.
TEST_F(SampleGameDisc, TheLevelHasAWarmSunAGreyBlueFogAndACoolAmbient) {
    // The label matters because a failure is reported at a line inside this lambda, which is the
    // same for all its callers. Alpha is not a parameter: each colour checked here has to be
    // opaque.
    auto expectColour = [](const ColorRGBAf& c, float r, float g, float b, const char* what) {
        EXPECT_FLOAT_EQ(c.r, r) << what;
        EXPECT_FLOAT_EQ(c.g, g) << what;
        EXPECT_FLOAT_EQ(c.b, b) << what;
        EXPECT_FLOAT_EQ(c.a, 1.0f) << what;
    };
    std::map<std::string, Light*> lights;
    for (Light* light : LevelObjects<Light>())
        lights[light->GetGameObject().GetName()] = light;
    // Checked before the lookup, since operator[] on a missing name would insert a null pointer
    // and the next line would dereference it.
    ASSERT_EQ(lights.count("Directional Light"), 1u);
    const Light& sun = *lights["Directional Light"];
    EXPECT_EQ(sun.GetType(), int(kLightDirectional));
    EXPECT_TRUE(sun.GetEnabled());
    expectColour(sun.GetColor(), 1.0f, 0.94f, 0.82f, "sun");
    for (const auto& [name, light] : lights) {
        if (name == "Directional Light")
            continue;
        // A culling mask has one bit per layer, so zero selects no layer at all. The loop asks
        // this of each light but the sun, so another working light in the level would fail here.
        EXPECT_EQ(light->GetCullingMask(), 0u) << name << " lights nothing";
    }

    std::vector<RenderSettings*> settings = LevelObjects<RenderSettings>();
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_TRUE(settings[0]->GetUseFog());
    EXPECT_FLOAT_EQ(settings[0]->GetFogDensity(), 0.02f);
    expectColour(settings[0]->GetFogColor(), 0.55f, 0.62f, 0.72f, "fog");
    expectColour(settings[0]->GetAmbientLight(), 0.25f, 0.27f, 0.32f, "ambient");
    // These are plain substring checks: a message that merely mentions "Light", whatever class it
    // came from, fails the test as well.
    EXPECT_FALSE(m_Log.Contains("Light")) << m_Log.All();
    EXPECT_FALSE(m_Log.Contains("RenderSettings")) << m_Log.All();
}

// The sky is stored in two places. The camera only asks for a skybox through its clear flags; the
// material that fills it belongs to the render settings, which the next test reads.
TEST_F(SampleGameDisc, TheMainCameraIsAPerspectiveCameraShowingTheSky) {
    std::vector<Camera*> cameras = LevelObjects<Camera>();
    ASSERT_EQ(cameras.size(), 1u);
    const Camera& camera = *cameras[0];
    EXPECT_EQ(camera.GetGameObject().GetName(), "Main Camera");
    EXPECT_FALSE(camera.GetOrthographic());
    EXPECT_EQ(camera.GetClearFlags(), int(Camera::kSkybox));
    EXPECT_EQ(camera.GetFov(), 60.0f);
    EXPECT_TRUE(camera.GetEnabled());
    // Its drawing script, which builds the violet quad and draws the pink overlay after the
    // render; nothing else in the level carries it.
    MonoBehaviour* painter = camera.GetGameObject().QueryComponent<MonoBehaviour>();
    // The camera also carries the "SampleMedia" script (see the last test), so the name check
    // below relies on QueryComponent returning "Painter" of the two.
    ASSERT_NE(painter, nullptr);
    ASSERT_NE(painter->GetScript(), nullptr);
    EXPECT_EQ(painter->GetScript()->GetScriptClassName(), "Painter");
    int painters = 0;
    // Adds one for each behaviour whose script resolves and has the name; the null test in front
    // keeps a behaviour without a script from being dereferenced. Together with the check above, a
    // count of 1 means that the camera's is the only one.
    for (MonoBehaviour* behaviour : LevelObjects<MonoBehaviour>())
        painters += behaviour->GetScript() && behaviour->GetScript()->GetScriptClassName() == "Painter";
    EXPECT_EQ(painters, 1);
}

TEST_F(SampleGameDisc, TheLevelsRenderSettingsDrawASixSidedSky) {
    std::vector<RenderSettings*> settings = LevelObjects<RenderSettings>();
    ASSERT_EQ(settings.size(), 1u);
    Kelvo::Material* sky = settings[0]->GetSkyboxMaterial();
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetName(), "SkyMaterial");
    Shader* shader = sky->GetShader();
    // Asserted, not expected, because the checks below reach into the parsed shader and its first
    // subshader, which are only worth reading once the shader has been accepted.
    ASSERT_TRUE(shader->IsSupported()) << m_Log.All();
    EXPECT_EQ(shader->GetScriptClassName(), "Sample/Sky");
    ASSERT_FALSE(shader->GetParsedShader()->GetSubShaders().empty());
    // One pass for each face of the sky, matching the six face textures gathered below.
    EXPECT_EQ(shader->GetParsedShader()->GetSubShaders()[0]->GetPasses().size(), 6u);
    std::set<std::string> names;
    for (const char* property : kSampleSkyFaceProperties) {
        SCOPED_TRACE(property);
        Texture2D* face = dynamic_pptr_cast<Texture2D>(sky->GetTexture(Tintora::Property(property)));
        // The cast gives null both for an empty slot and for a texture of another class, so this
        // one assertion covers the two cases.
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->GetDataWidth(), 32);
        EXPECT_EQ(face->GetDataHeight(), 32);
        // Clamping keeps filtering at a face's border from blending in texels of the opposite
        // border, which would draw visible seams where the faces meet.
        EXPECT_EQ(face->GetWrapMode(), int(kTexWrapClamp));
        names.insert(face->GetName());
    }
    // The names are gathered in a set, so one texture assigned to two faces would leave fewer than
    // six entries even though each slot is filled.
    EXPECT_EQ(names.size(), 6u);
    EXPECT_FALSE(m_Log.Contains("Tintora error")) << m_Log.All();
}

// The shared assets' textures wake as they load, which uploads them into the device's table in
// their GX shapes; the stones' blocks stay in level 0's texture bundle.
TEST_F(SampleGameDisc, TheSharedAssetsTexturesLoadAndUploadWithoutAnError) {
    // The file IDs are positions within "sharedassets0.assets", so a change in how the sample
    // numbers its assets has to be followed here. The levels are full mip chains for the square
    // textures: 256 halves down to 1 in 9 levels and 64 in 7. The 300 x 200 sky has just one.
    const struct {
        int fileID;
        const char* name;
        int width, height;
        TextureFormat format;
        int gxFormat, levels;
        GXTexWrapMode wrap;
    } cases[] = {
        {2, "Checker", 256, 256, kTexFormatARGB32, GX_TF_RGBA8, 9, GX_REPEAT},
        {3, "Sky", 300, 200, kTexFormatRGB24, wii::GetGxCompatibleFormat(kTexFormatRGB24), 1, GX_CLAMP},
        {4, "Stones", 64, 64, kTexFormatDXT1, GX_TF_CMPR, 7, GX_REPEAT},
    };
    TexturesWii& table = Device().GetTextures();
    for (const auto& c : cases) {
        // These textures lie in the shared assets file, while LevelObjects walks "mainData" only,
        // so each is fetched through the manager by file name and file ID.
        Texture2D* texture = dynamic_pptr_cast<Texture2D>(PPtr<Object>::FromInstanceID(
            m_Disc->Manager().GetInstanceIDFromPathAndFileID("sharedassets0.assets", c.fileID)));
        ASSERT_NE(texture, nullptr) << c.name << ": " << m_Log.All();
        EXPECT_EQ(texture->GetName(), c.name);
        EXPECT_EQ(texture->GetDataWidth(), c.width) << c.name;
        EXPECT_EQ(texture->GetDataHeight(), c.height) << c.name;
        EXPECT_EQ(texture->GetTextureFormat(), c.format) << c.name;
        // The table is keyed by instance ID. No upload has been asked for in this test, so an
        // entry found here was made by the loading itself.
        const WiiTexture* entry = table.GetTexture(texture->GetInstanceID());
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(GXGetTexObjFmt(&entry->texObj), c.gxFormat) << c.name;
        EXPECT_EQ(GXGetTexObjWidth(&entry->texObj), c.width) << c.name;
        EXPECT_EQ(GXGetTexObjHeight(&entry->texObj), c.height) << c.name;
        // Binds the texture to unit 0 so that the emulated GX state's first texture map describes
        // it; the mip range and the wrap modes are read from there.
        Device().SetTexture(0, texture->GetInstanceID(), kTexDim2D, false);
        const sdk_gx_texmap& map = sdkctl_gx_current_state()->texmap[0];
        // Levels count from 0, so the highest one is the count less one: 8 for the checker, 0 for
        // the sky and 6 for the stones.
        EXPECT_EQ(map.maxLod, float(c.levels - 1)) << c.name;
        EXPECT_EQ(map.wrapS, c.wrap) << c.name;
        EXPECT_EQ(map.wrapT, c.wrap) << c.name;
        if (c.format != kTexFormatDXT1)
            continue;
        // Only the DXT1 texture is followed further. Its pixels are not owned by the object but
        // belong to a bundle, and a bundle ID of -1 would mean that there is none.
        EXPECT_FALSE(texture->OwnsImageData());
        EXPECT_NE(texture->GetBundleID(), -1);
        // The tile decoder and the block decoder round the blended palette entries apart.
        std::vector<UInt8> fromBlocks(64 * 64 * 4), fromDevice(64 * 64 * 4);
        // Decodes the same picture twice into RGBA of 64 x 64 x 4 = 16,384 bytes: here from the
        // blocks as the texture holds them, and on the next line from the image uploaded to the
        // device, with rows of 256 bytes.
        DecompressDXT(kTexFormatDXT1, 64, 64, texture->GetRawImageData(), 64, 64, fromBlocks.data());
        ASSERT_TRUE(GXHostDecodeTexture(entry->image, 64, 64, GX_TF_CMPR, fromDevice.data(), 64 * 4));
        int far = 0;
        // Compares channel by channel and counts a difference of 9 or more out of 255. Up to 8 is
        // allowed for rounding, while blocks in the wrong order or colours with swapped bytes can
        // be expected to go well past it.
        for (size_t i = 0; i < fromBlocks.size(); ++i)
            far += std::abs(int(fromDevice[i]) - int(fromBlocks[i])) > 8;
        EXPECT_EQ(far, 0);
    }
    for (const char* failure : {"Texture2D", "TexturesWii", "resource bundle", "Could not allocate"})
        EXPECT_FALSE(m_Log.Contains(failure)) << failure << ": " << m_Log.All();
}

// The line in front of the column and the trail on its tip, each on a shader of the sample's
// own that shows the vertex colours (the trail's blended, without depth writes).
TEST_F(SampleGameDisc, TheLineAndTheColumnsTrailKeepTheirSettings) {
    std::vector<LineRenderer*> lines = LevelObjects<LineRenderer>();
    ASSERT_EQ(lines.size(), 1u);
    const LineRenderer& line = *lines[0];
    EXPECT_EQ(line.GetGameObject().GetName(), "Line");
    EXPECT_TRUE(line.GetUseWorldSpace());
    // The extra parentheses around the vector are needed: the preprocessor would otherwise split
    // the macro's arguments at the commas inside the braces.
    EXPECT_EQ(line.GetPositions(), (std::vector<Vector3f>{{-1.5f, 0.1f, -1}, {-1.8f, 1.5f, -1}, {-1.5f, 2.9f, -1}}));
    EXPECT_EQ(line.GetParameters().startWidth, 0.3f);
    EXPECT_EQ(line.GetParameters().endWidth, 0.1f);
    // GetWord packs the four channels into one integer, so a single comparison covers red, green,
    // blue and alpha.
    EXPECT_EQ(line.GetParameters().color1.GetWord(), ColorRGBA32(0, 255, 0, 255).GetWord());
    EXPECT_EQ(line.GetParameters().color2.GetWord(), ColorRGBA32(255, 255, 0, 255).GetWord());

    std::vector<TrailRenderer*> trails = LevelObjects<TrailRenderer>();
    ASSERT_EQ(trails.size(), 1u);
    TrailRenderer& trail = *trails[0];
    EXPECT_EQ(trail.GetGameObject().GetName(), "Column Tip");
    const Transform& tip = trail.GetGameObject().GetComponent<Transform>();
    // The tip has to hang below another object; the assertion guards the dereference of the parent
    // on the next line. Two units along the parent's own y axis, it is carried along when that
    // object turns.
    ASSERT_NE(tip.GetParent(), nullptr);
    EXPECT_EQ(tip.GetParent()->GetGameObject().GetName(), "Upper");
    EXPECT_EQ(tip.GetLocalPosition(), Vector3f(0, 2, 0));
    EXPECT_EQ(trail.GetTime(), 1.0f);
    EXPECT_EQ(trail.GetStartWidth(), 0.2f);
    EXPECT_EQ(trail.GetEndWidth(), 0.0f);
    EXPECT_FALSE(trail.GetAutodestruct());
    // The first colour and the fifth are both white and differ only in alpha, 255 against 0, so
    // the trail fades out without changing its tint. The three colours between them are not
    // checked.
    EXPECT_EQ(trail.GetColors().m_Color[0].GetWord(), ColorRGBA32(255, 255, 255, 255).GetWord());
    EXPECT_EQ(trail.GetColors().m_Color[4].GetWord(), ColorRGBA32(255, 255, 255, 0).GetWord());

    // Both renderers are held through their common base class, so the material checks are written
    // once and the table carries the differences.
    const struct {
        Renderer* renderer;
        const char* material;
        const char* shader;
        bool blended;
    } drawn[] = {{lines[0], "LineMaterial", "Sample/Line", false}, {trails[0], "TrailMaterial", "Sample/Trail", true}};
    for (const auto& d : drawn) {
        SCOPED_TRACE(d.material);
        ASSERT_EQ(d.renderer->GetMaterialCount(), 1);
        Kelvo::Material* material = d.renderer->GetMaterial(0);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetName(), d.material);
        Shader* shader = material->GetShader();
        ASSERT_TRUE(shader->IsSupported()) << m_Log.All();
        EXPECT_EQ(shader->GetScriptClassName(), d.shader);
        EXPECT_EQ(shader->GetParsedShader()->GetSubShaders()[0]->GetPasses().size(), 1u);
        // The blended trail sits in the later queue, 3000, so that it is drawn over the opaque
        // things of queue 2000 already in the picture.
        EXPECT_EQ(shader->GetRenderQueue(), d.blended ? 3000 : 2000);
    }
    EXPECT_FALSE(m_Log.Contains("Tintora error")) << m_Log.All();
}

// High above the picture, the crate waits for the first fixed step with its rigid body; the
// global settings carry the physics manager.
TEST_F(SampleGameDisc, TheCrateHangsAboveThePictureWithAnInterpolatedBody) {
    // The crate, the bouncer, the cart, the pendulum and the held box carry bodies.
    std::map<std::string, Rigidbody*> bodies;
    for (Rigidbody* body : LevelObjects<Rigidbody>())
        bodies[body->GetGameObject().GetName()] = body;
    // Five bodies in all and five names present: together the two checks fix the exact set, and
    // they make the lookups by operator[] below find real entries. The cart's body sits on "Cart",
    // while the block drawn for it is "CartBody".
    ASSERT_EQ(bodies.size(), 5u);
    ASSERT_TRUE(bodies.count("Crate") && bodies.count("Bouncer") && bodies.count("Cart") &&
                bodies.count("Pendulum") && bodies.count("HeldBox"));
    Rigidbody& crate = *bodies["Crate"];
    // Its box collider and the zone's trigger across its path; the floor's collider is a mesh
    // collider (not convex) over its drawn plane.
    std::map<std::string, BoxCollider*> boxes;
    for (BoxCollider* box : LevelObjects<BoxCollider>())
        boxes[box->GetGameObject().GetName()] = box;
    // The set differs from that of the bodies. The bouncer has a sphere instead, and the pendulum
    // has a body but no box; "Zone" and "Step" have a box but no body.
    ASSERT_EQ(boxes.size(), 5u);
    ASSERT_TRUE(boxes.count("Crate") && boxes.count("Zone") && boxes.count("Cart") &&
                boxes.count("Step") && boxes.count("HeldBox"));
    EXPECT_EQ(boxes["Crate"]->GetSize(), Vector3f(1, 1, 1));
    EXPECT_FALSE(boxes["Crate"]->GetIsTrigger());
    std::vector<MeshCollider*> meshColliders = LevelObjects<MeshCollider>();
    ASSERT_EQ(meshColliders.size(), 1u);
    MeshCollider& floor = *meshColliders[0];
    EXPECT_EQ(floor.GetGameObject().GetName(), "Floor");
    // The floor is not among the bodies above, so physics does not move it and its collider can
    // use the plane's triangles as they are.
    EXPECT_FALSE(floor.GetConvex());
    EXPECT_FALSE(floor.GetIsTrigger());
    Mesh* plane = floor.GetSharedMesh();
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->GetName(), "Plane");
    // Collider and filter refer to one mesh, so things come to rest on the surface that is drawn.
    EXPECT_EQ(floor.GetGameObject().GetComponent<MeshFilter>().GetSharedMesh(), PPtr<Mesh>(plane));
    // The crate's constant force turns it about y and pushes nothing.
    ConstantForce* force = crate.GetGameObject().QueryComponent<ConstantForce>();
    ASSERT_NE(force, nullptr);
    EXPECT_EQ(force->GetTorque(), Vector3f(0, 1, 0));
    EXPECT_EQ(force->GetRelativeTorque(), Vector3f(0, 0, 0));
    EXPECT_EQ(force->GetForce(), Vector3f(0, 0, 0));
    EXPECT_EQ(force->GetRelativeForce(), Vector3f(0, 0, 0));
    EXPECT_EQ(boxes["Zone"]->GetSize(), Vector3f(2, 2, 2));
    EXPECT_TRUE(boxes["Zone"]->GetIsTrigger());
    // The zone shares x = -2 and z = 4 with the crate, which starts at y = 10. At unit scale its
    // box spans y from 2 to 4, so a crate falling straight down meets it after 5.5 units, when its
    // lower face reaches 4.
    EXPECT_EQ(boxes["Zone"]->GetGameObject().GetComponent<Transform>().GetPosition(), Vector3f(-2, 3, 4));
    // The bouncer's sphere carries the bouncy material, written beside the scene.
    std::vector<SphereCollider*> spheres = LevelObjects<SphereCollider>();
    ASSERT_EQ(spheres.size(), 1u);
    EXPECT_EQ(spheres[0]->GetGameObject().GetName(), "Bouncer");
    EXPECT_FLOAT_EQ(spheres[0]->GetRadius(), 0.5f);
    PhysicMaterial* bouncy = spheres[0]->GetMaterial();
    ASSERT_NE(bouncy, nullptr);
    EXPECT_EQ(bouncy->GetName(), "Bouncy");
    EXPECT_FLOAT_EQ(bouncy->GetBouncyness(), 0.9f);
    EXPECT_EQ(bouncy->GetBounceCombine(), 3);
    EXPECT_FLOAT_EQ(crate.GetMass(), 1.0f);
    EXPECT_EQ(crate.GetInterpolation(), kInterpolate);
    EXPECT_TRUE(crate.GetUseGravity());
    EXPECT_FALSE(crate.GetIsKinematic());
    const Vector3f at = crate.GetGameObject().GetComponent<Transform>().GetPosition();
    EXPECT_FLOAT_EQ(at.x, -2.0f);
    EXPECT_FLOAT_EQ(at.y, 10.0f);
    EXPECT_FLOAT_EQ(at.z, 4.0f);
    // LevelObjects reads "mainData" alone, so finding the manager this way also shows that it is
    // stored in that file beside the level's objects.
    EXPECT_EQ(LevelObjects<PhysicsManager>().size(), 1u);
}

// The built-in font loads from the disc's resource file: a rect font of the printable ASCII
// glyphs in pixel units over an alpha texture, with its material on the font shader. The
// greeting takes it as its default font through its own cyan material; the level label lays
// "LEVEL 0" out into its mesh, which its mesh renderer draws.
TEST_F(SampleGameDisc, TheBuiltinFontAndTheTwoTexts) {
    // The resource manager is shared by the whole process, while the disc is mounted anew for each
    // test, so the resources are only set up if nothing has done so before.
    if (GetBuiltinResourceManager().GetResources().empty())
        GetBuiltinResourceManager().InitializeResources();
    Font* font = GetBuiltinResource<Font>("Arial Rounded Bold.ttf");
    ASSERT_NE(font, nullptr) << m_Log.All();
    EXPECT_FALSE(font->GetGridFont());
    EXPECT_EQ(font->GetLineSpacing(), 24.0f);
    // The printable range runs from the space, 32, to the tilde, 126, which makes 126 - 32 + 1 =
    // 95 rectangles.
    EXPECT_EQ(font->GetCharacterRects().size(), size_t('~' - ' ' + 1));
    EXPECT_TRUE(font->HasCharacter('A'));
    EXPECT_TRUE(font->HasCharacter('~'));
    // 0x7F comes directly after the tilde, so this tests the upper end of the range and would
    // catch a table that is one entry too long.
    EXPECT_FALSE(font->HasCharacter(0x7F));
    EXPECT_EQ(font->GetCharacterWidth('W'), 12.0f);
    EXPECT_EQ(font->GetPixelScale(), 1.0f);
    EXPECT_FALSE(font->GetKerningValues().empty());
    Texture2D* glyphs = dynamic_pptr_cast<Texture2D>(font->GetTexture());
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(glyphs->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(glyphs->GetDataWidth(), 256);
    EXPECT_EQ(glyphs->GetDataHeight(), 144);
    Kelvo::Material* material = font->GetDefaultMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetTexture(Tintora::Property("_MainTex")), glyphs);
    EXPECT_EQ(material->GetShader(), GetBuiltinResource<Shader>("Font.shader"));

    std::vector<GUIText*> texts = LevelObjects<GUIText>();
    ASSERT_EQ(texts.size(), 1u);
    GUIText& greeting = *texts[0];
    EXPECT_EQ(greeting.GetGameObject().GetName(), "Greeting");
    EXPECT_EQ(greeting.GetText(), "Hello from Kelvo");
    EXPECT_EQ(greeting.GetFont(), font);
    EXPECT_TRUE(greeting.m_PixelCorrect);
    EXPECT_EQ(greeting.m_Anchor, 6);
    Kelvo::Material* cyan = greeting.GetMaterial();
    ASSERT_NE(cyan, nullptr);
    // The greeting has a material of its own but samples the same glyph texture as the font's
    // default one. That keeps its letters right while its colour can differ from other texts in
    // the font.
    EXPECT_NE(cyan, material);
    EXPECT_EQ(cyan->GetTexture(Tintora::Property("_MainTex")), glyphs);

    std::vector<TextMesh*> labels = LevelObjects<TextMesh>();
    ASSERT_EQ(labels.size(), 1u);
    TextMesh& label = *labels[0];
    EXPECT_EQ(label.GetGameObject().GetName(), "Level Label");
    EXPECT_EQ(label.GetText(), "LEVEL 0");
    EXPECT_EQ(label.GetFont(), font);
    // Waking the label lays its text out, so the vertex count and the bounds below describe the
    // finished mesh.
    label.AwakeFromLoad(true);
    Mesh* mesh = label.GetMesh();
    // Four corners for each of the seven characters of "LEVEL 0", 28 in all; the space takes a
    // quad like the others.
    EXPECT_EQ(mesh->GetVertexCount(), 4 * 7);
    EXPECT_EQ(label.GetGameObject().GetComponent<MeshRenderer>().GetSharedMesh(), PPtr<Mesh>(mesh));
    // Seven advances of 12 at 0.1 x 0.1 (the line measure leaves the kerning out), centred.
    EXPECT_NEAR(2 * mesh->GetBounds().GetExtent().x, 7 * 12 * 0.01f, 1e-5f);
    // The extent is half the size, hence the doubling above: 7 x 12 x 0.01 = 0.84 wide, so a
    // centred line reaches from -0.42 to 0.42.
    EXPECT_NEAR(mesh->GetBounds().GetCenter().x, 0, 1e-5f);
    for (const char* failure : {"Couldn't load default font", "Unable to find texture for font"})
        EXPECT_FALSE(m_Log.Contains(failure)) << failure << ": " << m_Log.All();
}

TEST_F(SampleGameDisc, TheEmbersKeepTheirEmitterAnimatorAndRenderer) {
    std::map<std::string, EllipsoidParticleEmitter*> emitters;
    for (EllipsoidParticleEmitter* emitter : LevelObjects<EllipsoidParticleEmitter>())
        emitters[emitter->GetGameObject().GetName()] = emitter;
    // The count fixes the level's emitters at two; the names on the next line guard the lookup.
    // The sparks' settings are left to the next test.
    ASSERT_EQ(emitters.size(), 2u);
    ASSERT_TRUE(emitters.count("Embers") && emitters.count("Sparks"));
    EllipsoidParticleEmitter& e = *emitters["Embers"];
    Kelvo::GameObject& go = e.GetGameObject();
    // The embers drift freely; only the sparks are meant to collide with the world.
    EXPECT_EQ(go.QueryComponent<WorldParticleCollider>(), nullptr);
    EXPECT_EQ(go.GetComponent<Transform>().GetLocalPosition(), Vector3f(2.45f, 0.3f, -1));
    EXPECT_TRUE(e.GetUseWorldSpace());
    EXPECT_TRUE(e.IsEmitting());
    EXPECT_EQ(e.GetEllipsoid(), Vector3f(0.2f, 0.1f, 0.2f));
    // Minimum and maximum are equal, so the emission rate does not vary, unlike the energy and the
    // size, which have a real range.
    EXPECT_EQ(e.GetMinEmission(), 30.0f);
    EXPECT_EQ(e.GetMaxEmission(), 30.0f);
    EXPECT_EQ(e.GetMinEnergy(), 1.5f);
    EXPECT_EQ(e.GetMaxEnergy(), 2.5f);
    // Exact comparison is right for stored values such as this: the disc holds the same float that
    // the literal rounds to, and no arithmetic lies between them.
    EXPECT_EQ(e.GetMinSize(), 0.15f);
    EXPECT_EQ(e.GetMaxSize(), 0.25f);
    EXPECT_EQ(e.GetLocalVelocity(), Vector3f(0, 0.6f, 0));
    EXPECT_EQ(e.GetRndVelocity(), Vector3f(0.1f, 0.1f, 0.1f));

    ParticleAnimator* animator = go.QueryComponent<ParticleAnimator>();
    ASSERT_NE(animator, nullptr);
    // All the keys hold one orange, so the colour animation is switched on without changing a
    // particle's colour. As red, green and blue all differ, channels read in the wrong order would
    // be noticed.
    for (int i = 0; i < ParticleAnimator::kColorKeys; ++i)
        EXPECT_EQ(animator->GetColorKeys()[i].GetWord(), ColorRGBA32(255, 128, 0, 255).GetWord()) << i;
    EXPECT_TRUE(animator->GetDoesAnimateColor());
    EXPECT_EQ(animator->GetDamping(), 0.9f);
    EXPECT_FALSE(animator->GetAutodestruct());

    ParticleRenderer* renderer = go.QueryComponent<ParticleRenderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetRenderMode(), ParticleRenderer::kBillboard);
    ASSERT_EQ(renderer->GetMaterialCount(), 1);
    Kelvo::Material* material = renderer->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "EmbersMaterial");
    Shader* shader = material->GetShader();
    ASSERT_TRUE(shader->IsSupported()) << m_Log.All();
    EXPECT_EQ(shader->GetScriptClassName(), "Sample/Embers");
    EXPECT_EQ(shader->GetRenderQueue(), 3000);
    Texture* texture = material->GetTexture(Tintora::Property("_MainTex"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetName(), "Ember");
    EXPECT_FALSE(m_Log.Contains("Tintora error")) << m_Log.All();
}

// Right of the embers and behind the tower, the sparks fall onto the floor from an emitter of
// their own, drawn with the embers' material; their world particle collider bounces them off
// every layer and sends its messages to the sparks' script.
TEST_F(SampleGameDisc, TheSparksFallOntoTheFloorThroughAWorldParticleCollider) {
    EllipsoidParticleEmitter* e = nullptr;
    for (EllipsoidParticleEmitter* emitter : LevelObjects<EllipsoidParticleEmitter>())
        if (emitter->GetGameObject().GetName() == "Sparks")
            e = emitter;
    ASSERT_NE(e, nullptr);
    Kelvo::GameObject& go = e->GetGameObject();
    // Compares the world position, while the embers' test reads the local one, so a parent's
    // transform would count here.
    EXPECT_EQ(go.GetComponent<Transform>().GetPosition(), Vector3f(4.7f, 2, 4.3f));
    EXPECT_TRUE(e->GetUseWorldSpace());
    EXPECT_TRUE(e->IsEmitting());
    EXPECT_EQ(e->GetEllipsoid(), Vector3f(0.2f, 0.1f, 0.2f));
    EXPECT_EQ(e->GetMinEmission(), 20.0f);
    EXPECT_EQ(e->GetMaxEmission(), 20.0f);
    EXPECT_EQ(e->GetMinEnergy(), 2.0f);
    EXPECT_EQ(e->GetMaxEnergy(), 2.0f);
    // From y = 2 at a steady 4 units a second, a spark gets down to y = 0 in about half a second,
    // a small part of its energy of 2, which leaves time for it to bounce.
    EXPECT_EQ(e->GetLocalVelocity(), Vector3f(0, -4, 0));
    EXPECT_NE(go.QueryComponent<ParticleAnimator>(), nullptr);
    ParticleRenderer* renderer = go.QueryComponent<ParticleRenderer>();
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->GetMaterialCount(), 1);
    Kelvo::Material* material = renderer->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "EmbersMaterial");
    WorldParticleCollider* collider = go.QueryComponent<WorldParticleCollider>();
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->GetBounceFactor(), 0.5f);
    // All 32 bits are set, one for each layer. A layer taken out of the mask would be passed
    // through without a bounce.
    EXPECT_EQ(collider->GetCollidesWith(), 0xffffffffu);
    EXPECT_TRUE(collider->GetSendCollisionMessage());
    // With no energy taken by a hit and a kill velocity of zero, the settings do not shorten a
    // spark's life on contact; the bounce factor of 0.5 only slows it.
    EXPECT_EQ(collider->GetCollisionEnergyLoss(), 0.0f);
    EXPECT_EQ(collider->GetMinKillVelocity(), 0.0f);
    MonoBehaviour* script = go.QueryComponent<MonoBehaviour>();
    ASSERT_NE(script, nullptr);
    ASSERT_NE(script->GetScript(), nullptr);
    EXPECT_EQ(script->GetScript()->GetScriptClassName(), "Sparks");
}

// "Hum" is read in place from level 0's audio bundle, whose bytes stay big-endian (only
// animation bundles are turned into host order); "Chime" is copied inline into MEM2.
TEST_F(SampleGameDisc, TheHumPlaysFromTheLevelsAudioBundleAndTheChimeIsInline) {
    std::map<std::string, AudioClip*> clips;
    for (AudioClip* clip : LevelObjects<AudioClip>())
        clips[clip->GetName()] = clip;
    // Three clips and three names fix the exact set and make the lookups below find real entries.
    ASSERT_EQ(clips.size(), 3u); // and the media script's "Beep" (below)
    ASSERT_TRUE(clips.count("Hum") && clips.count("Chime") && clips.count("Beep"));

    const AudioClip& hum = *clips["Hum"];
    EXPECT_EQ(hum.GetChannelCount(), 1u);
    EXPECT_EQ(hum.GetLength(), 1.0f);
    const AudioClip::ChannelInfo& h = hum.GetChannel(0);
    EXPECT_EQ(h.format, AudioClip::kFormatAdpcm);
    EXPECT_EQ(h.frequency, 32000);
    // The channel does not own its bytes: they belong to the bundle and vanish with it, so the
    // clip has to be gone before the bundle is released. The mounted disc's destructor keeps that
    // order.
    EXPECT_FALSE(h.owned);
    // The ID is built from level 0, the level referrer and the audio kind, the same values with
    // which the mounted disc loads the bundle.
    const UInt32 audioBundle = bundle::MakeBundleId(0, bundle::kLevelReferrer, bundle::kAudio);
    EXPECT_EQ(h.bundleID, SInt32(audioBundle));
    const auto loaded = bundle::s_Registry.GetBundles().find(audioBundle);
    ASSERT_NE(loaded, bundle::s_Registry.GetBundles().end()) << "the audio bundle is loaded";
    const UInt8* begin = static_cast<const UInt8*>(loaded->second.GetAddress());
    ASSERT_NE(h.data, nullptr);
    // Start and end are both tested, since a block that begins inside the bundle could still run
    // past its end.
    EXPECT_GE(h.data, begin);
    EXPECT_LE(h.data + h.size_bytes, begin + loaded->second.size) << "inside the bundle";
    // Encodes the tone again with the helper: 32,000 samples at 32,000 Hz make the one second
    // checked above. The bytes can be compared directly because the bundle's data is left in its
    // big-endian order.
    const std::vector<uint8_t> encoded =
        testsupport::EncodeAdpcm(testsupport::Sine(440.0, 0.5, 32000, 32000));
    ASSERT_EQ(h.size_bytes, encoded.size());
    EXPECT_EQ(std::memcmp(h.data, encoded.data(), encoded.size()), 0) << "the encoded tone, header first";
    EXPECT_EQ(hum.GetChannel(1).format, AudioClip::kFormatNone);
    UInt32 nibbles = 0;
    hum.GetLengthAndPtrInSamples(0, &nibbles);
    // The encoded data starts with a 96-byte header that holds no samples; each byte after it
    // carries two nibbles.
    EXPECT_EQ(nibbles, (encoded.size() - 96) * 2);

    const AudioClip& chime = *clips["Chime"];
    EXPECT_EQ(chime.GetChannelCount(), 2u);
    EXPECT_EQ(chime.GetLength(), 0.2f);
    // 6,400 samples at 32,000 Hz last 0.2 s, the 200 milliseconds checked below. At 16 bits a
    // sample that is 12,800 bytes for each channel.
    const std::vector<uint8_t> tone = testsupport::Pcm16Bytes(testsupport::Sine(880.0, 0.5, 32000, 6400));
    for (int c = 0; c < 2; ++c) {
        const AudioClip::ChannelInfo& info = chime.GetChannel(c);
        EXPECT_EQ(info.format, AudioClip::kFormatPcm16) << c;
        EXPECT_EQ(info.frequency, 32000) << c;
        // The reverse of the hum: each channel owns its block and names no bundle, so this clip
        // does not depend on a bundle staying loaded.
        EXPECT_TRUE(info.owned) << c;
        EXPECT_EQ(info.bundleID, -1) << c;
        ASSERT_EQ(info.size_bytes, tone.size()) << c;
        ASSERT_NE(info.data, nullptr) << c;
        EXPECT_EQ(std::memcmp(info.data, tone.data(), tone.size()), 0) << c;
        EXPECT_EQ(chime.GetLenghtInMilliseonds(c), 200u) << c;
    }
    // Both channels hold the same tone, so equal contents prove nothing about where they are
    // stored; the addresses have to differ.
    EXPECT_NE(chime.GetChannel(0).data, chime.GetChannel(1).data) << "a block for each channel";
    EXPECT_FALSE(m_Log.Contains("lies outside the bundle")) << m_Log.All();
}

// The speaker to the camera's right loops the hum from the level's start and carries the sound
// script; the camera hears it, and the audio manager is stored with its defaults (full volume).
TEST_F(SampleGameDisc, TheSpeakerLoopsTheHumBesideTheListeningCamera) {
    // All the level's game objects by name, so that the speaker and the camera can be compared by
    // pointer below. Both names are asserted before they are looked up.
    std::map<std::string, Kelvo::GameObject*> objects;
    for (Kelvo::GameObject* go : LevelObjects<Kelvo::GameObject>())
        objects[go->GetName()] = go;
    ASSERT_TRUE(objects.count("Speaker") && objects.count("Main Camera"));
    EXPECT_NE(objects["Main Camera"]->QueryComponent<AudioListener>(), nullptr);
    const std::vector<AudioSource*> sources = LevelObjects<AudioSource>();
    ASSERT_EQ(sources.size(), 1u);
    const AudioSource& source = *sources[0];
    // Compares the object itself, not its name, so the source has to sit on the very object whose
    // position and script are read below.
    EXPECT_EQ(source.GetGameObjectPtr(), objects["Speaker"]);
    AudioClip* clip = source.GetAudioClip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetName(), "Hum");
    EXPECT_TRUE(source.GetLoop());
    EXPECT_TRUE(source.GetPlayOnAwake());
    EXPECT_FLOAT_EQ(source.GetVolume(), 0.16f) << "the mix stays below full scale";
    EXPECT_FLOAT_EQ(source.GetPitch(), 1.0f);
    EXPECT_FLOAT_EQ(source.GetRolloffFactor(), 0.1f);
    const Vector3f p = objects["Speaker"]->QueryComponent<Transform>()->GetPosition();
    EXPECT_EQ(p, Vector3f(6, 1, 2));
    // The speaker's script plays the chime over the hum.
    MonoBehaviour* sound = objects["Speaker"]->QueryComponent<MonoBehaviour>();
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->GetScript(), nullptr);
    EXPECT_EQ(sound->GetScript()->GetScriptClassName(), "SampleSound");
    const std::vector<AudioManager*> managers = LevelObjects<AudioManager>();
    ASSERT_EQ(managers.size(), 1u);
    managers[0]->AwakeFromLoad(true);
    EXPECT_FLOAT_EQ(managers[0]->GetVolume(), 1.0f);
}

// The GUI button's script and its red texture, beside it in the level.
TEST_F(SampleGameDisc, TheButtonHasItsScriptAndItsRedTexture) {
    // The loop does not stop at a match, so the last object of that name is taken; with none the
    // pointer stays null and the assertion ends the test.
    Kelvo::GameObject* button = nullptr;
    for (Kelvo::GameObject* go : LevelObjects<Kelvo::GameObject>())
        if (go->GetName() == "Button")
            button = go;
    ASSERT_NE(button, nullptr);
    MonoBehaviour* script = button->QueryComponent<MonoBehaviour>();
    ASSERT_NE(script, nullptr);
    ASSERT_NE(script->GetScript(), nullptr);
    EXPECT_EQ(script->GetScript()->GetScriptClassName(), "StartButton");
    // LevelObjects finds only what "mainData" itself stores, so this also shows that the texture
    // is not in the shared assets. Its name and size are checked, but no pixel is read.
    Texture2D* red = nullptr;
    for (Texture2D* texture : LevelObjects<Texture2D>())
        if (texture->GetName() == "ButtonRed")
            red = texture;
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->GetDataWidth(), 16);
    EXPECT_EQ(red->GetDataHeight(), 16);
}

} // namespace

// The media script's files: "Beep" inline in "mainData" (mono DSP-ADPCM, 1.5 s of 500 Hz), the
// movie and the stream pair as plain files of "kelvo/Data" with the writers' bytes, "moviemem"
// enough for the movie by the stand-in's documented sum, and the script on the camera.
TEST_F(SampleGameDisc, TheMediaScriptsBeepMovieStreamsAndMovieMemoryAreOnTheDisc) {
    AudioClip* beep = nullptr;
    for (AudioClip* clip : LevelObjects<AudioClip>())
        if (clip->GetName() == "Beep")
            beep = clip;
    ASSERT_NE(beep, nullptr);
    EXPECT_EQ(beep->GetChannelCount(), 1u);
    EXPECT_EQ(beep->GetLength(), 1.5f);
    const AudioClip::ChannelInfo& b = beep->GetChannel(0);
    EXPECT_EQ(b.format, AudioClip::kFormatAdpcm);
    EXPECT_EQ(b.frequency, 32000);
    // Unlike the hum, this clip has its own copy of the data, because it is stored inline and not
    // in the audio bundle.
    EXPECT_TRUE(b.owned);
    // 48,000 samples at 32,000 Hz give the 1.5 seconds expected of the length above.
    const std::vector<uint8_t> encoded = testsupport::EncodeAdpcm(testsupport::Sine(500.0, 0.5, 32000, 48000));
    ASSERT_EQ(b.size_bytes, encoded.size());
    EXPECT_EQ(std::memcmp(b.data, encoded.data(), encoded.size()), 0);

    // These files are read straight from the host folder, not through the mounted drive, so the
    // checks look at the disc's contents and not at how the player opens them.
    const std::string data = std::string(KELVO_SAMPLE_DISC) + "/kelvo/Data/";
    std::string a, second, movie, config;
    ASSERT_TRUE(testsupport::ReadFile(data + "SampleStreamA", &a));
    ASSERT_TRUE(testsupport::ReadFile(data + "SampleStreamB", &second));
    // The streams are written again by the helper and compared whole, so a change in the writer
    // calls for a rebuilt sample disc.
    EXPECT_EQ(a, testsupport::AsString(testsupport::StreamFile(660.0, 2.0)));
    EXPECT_EQ(second, testsupport::AsString(testsupport::StreamFile(990.0, 2.0)));
    ASSERT_TRUE(testsupport::ReadFile(data + "SampleMovie", &movie));
    // Guards the header reads below, the last of which takes the four bytes from offset 36;
    // indexing past the end of a short file would be undefined.
    ASSERT_GT(movie.size(), 48u);
    // Reads four bytes as a big-endian number: 00 00 00 18 gives 24. The casts to uint8_t matter
    // where char is signed, since a byte of 0x80 or more would otherwise be sign-extended and
    // spill ones into the higher bits.
    auto word = [&movie](size_t at) {
        return uint32_t(uint8_t(movie[at])) << 24 | uint32_t(uint8_t(movie[at + 1])) << 16 |
               uint32_t(uint8_t(movie[at + 2])) << 8 | uint8_t(movie[at + 3]);
    };
    // 24 frames of 160 x 112 at 12 per second, one mono track at 32,000 Hz.
    EXPECT_EQ(movie.substr(0, 4), "KTHP");
    EXPECT_EQ(word(8), 24u);
    // The rate is stored in thousandths, so 12,000 means 12 frames a second and the 24 frames last
    // two seconds.
    EXPECT_EQ(word(12), 12000u);
    EXPECT_EQ(word(16), 160u);
    EXPECT_EQ(word(20), 112u);
    EXPECT_EQ(word(24), 1u);
    EXPECT_EQ(word(28), 1u);
    EXPECT_EQ(word(32), 32000u);
    // The pictures: teal in the first and third half-seconds, orange in the second and fourth.
    testsupport::MovieFixture expected;
    // Six frames make half a second, so f / 6 numbers the half-seconds: frames 0 to 5 give 0 and
    // teal, frame 7 gives 1 and orange. The pixel's position is ignored, as each picture has a
    // single colour.
    expected.picture = [](uint32_t f, uint32_t, uint32_t, uint8_t rgb[3]) {
        const bool teal = (f / 6) % 2 == 0;
        rgb[0] = teal ? 0 : 230, rgb[1] = teal ? 180 : 120, rgb[2] = teal ? 180 : 0;
    };
    // 64,000 samples at 32,000 Hz last two seconds, as long as the pictures. What is not set here,
    // such as the size and the rate, comes from the fixture's defaults.
    expected.tracks.push_back(testsupport::Sine(1000.0, 0.3, 32000, 64000));
    EXPECT_EQ(movie, testsupport::AsString(testsupport::WriteMovie(expected)));
    uint32_t largest = 0;
    // The word at offset 36 locates a table with eight bytes for each frame, whose second word is
    // the frame's size. The buffer has to hold the largest, so the maximum is taken over all 24.
    for (uint32_t f = 0; f < 24; ++f)
        largest = std::max(largest, word(word(36) + f * 8 + 4));
    // Rounds up to a multiple of 32: 32 stays 32, while 33 becomes (33 + 31) with the low five
    // bits cleared, which is 64.
    auto r32 = [](uint32_t v) { return (v + 31) & ~31u; };
    // Adds three buffers, each rounded up by itself. The picture takes 160 x 112 x 3 = 53,760
    // bytes, already a multiple of 32. The sound has 32,000 / 12 = 2,666.7 samples a frame,
    // rounded up to 2,667; with 14 more and two bytes each that is 5,362, which becomes 5,376.
    const uint32_t need = r32(largest) + r32(160 * 112 * 3) + r32(2 * ((32000 * 1000 + 11999) / 12000 + 14));
    ASSERT_TRUE(testsupport::ReadFile(std::string(KELVO_SAMPLE_DISC) + "/kelvo/startup.cfg", &config));
    // The newline in the pattern ties the key to the start of a line, so a longer key that ends in
    // "moviemem" does not match; the key cannot be the file's first line. The pattern is 10
    // characters long, hence the + 10 that moves on to the digits.
    const size_t at = config.find("\nmoviemem=");
    ASSERT_NE(at, std::string::npos) << config;
    const unsigned long kilobytes = std::strtoul(config.c_str() + at + 10, nullptr, 10);
    EXPECT_GE(kilobytes * 1024, need);
    // With the check above, this allows exactly one value, the need rounded up to whole kilobytes.
    // A need of 60,000 bytes takes 59, since 59 x 1,024 = 60,416, while 60 would already be too
    // much.
    EXPECT_LT(kilobytes * 1024, need + 1024) << "no more than the movie needs";

    // Walks all the camera's components, because it carries more than one script and
    // QueryComponent hands back a single one. The cast gives null for components that are not
    // scripts, and a behaviour without a script is passed over.
    bool onCamera = false;
    for (Kelvo::GameObject* go : LevelObjects<Kelvo::GameObject>())
        if (go->GetName() == "Main Camera")
            for (int i = 0; i < go->GetComponentCount(); ++i)
                if (MonoBehaviour* script = dynamic_pptr_cast<MonoBehaviour>(&go->GetComponentAtIndex(i)))
                    onCamera = onCamera || (script->GetScript() && script->GetScript()->GetScriptClassName() == "SampleMedia");
    EXPECT_TRUE(onCamera);
}
