// Mesh filters handing their mesh to the renderer beside them, and mesh renderers drawing it,
// a private scaled copy for scaled transforms.
#include "RendererTestSupport.h"
#include "VBOFixture.h"

#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include "camera/Culler.h"
#include "mesh/MeshRenderer.h"
#include "particles/MeshParticleEmitter.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "serialize/TypeTree.h"
#include "shaders/Material.h"
#include "shaders/Pass.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using Kelvo::GameObject;

namespace {

// Makes a right triangle in the xy plane with legs of the given size, facing along z. Its bounds
// have centre (size / 2, size / 2, 0) and half-extent size / 2 in x and y, which the expected
// boxes in the tests below follow from. The caller has to destroy it.
Mesh* NewTriangle(float size = 1.0f) {
    Mesh* mesh = new Mesh();
    const Vector3f p[] = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}};
    const Vector3f n[] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // The vertices go in first, so that the normals and indices set after them refer to vertices
    // that exist.
    EXPECT_TRUE(mesh->SetVertices(p, 3));
    EXPECT_TRUE(mesh->SetNormals(n, 3));
    const UInt16 triangle[] = {0, 1, 2};
    EXPECT_TRUE(mesh->SetTriangles(triangle, 3, 0, false));
    mesh->RecalculateBounds();
    return mesh;
}

// Gives the mesh to the filter alone and relies on the filter to pass it to the renderer. The
// returned holder owns the game object but not the mesh, which each test destroys itself.
OwnedObject NewMeshObject(Mesh* mesh) {
    GameObject& go = CreateGameObject("Drawn", "Transform", "MeshFilter", "MeshRenderer", nullptr);
    go.Activate();
    go.QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
    return OwnedObject(&go);
}

// Joins the graphics device fixture with the renderer helpers, and makes a shader current that
// takes positions and normals, since those are the attributes the tests read from the captured
// vertices.
class MeshRendererTest : public vbotest::DeviceTest, public RendererFixture {
protected:
    void SetUp() override {
        vbotest::DeviceTest::SetUp();
        sdkctl_gx_set_pixels(0);
        vbotest::UseShaderChannels(m_Shader, "Bind \"vertex\", vertex Bind \"normal\", normal");
        // The global points at a member of this fixture, so TearDown has to clear it before the
        // fixture is destroyed.
        Shader::s_CurrentShader = &m_Shader;
        Shader::s_CurrentSubshaderIndex = 0;
    }
    void TearDown() override {
        Shader::s_CurrentShader = nullptr;
        vbotest::DeviceTest::TearDown();
    }
    // Hides the free function of the same name to give these tests one tolerance. The leading
    // colons are needed, as without them the function would call itself.
    static void ExpectPositions(const std::vector<sdk_gx_vertex>& v, const std::vector<Vector3f>& want) {
        ::ExpectPositions(v, want, 1e-3f);
    }
    Shader m_Shader;
};

// With unit scale the shared mesh is drawn directly and there is no copy. With another scale the
// renderer draws a copy of its own whose vertices are scaled already. The copy is dropped at the
// first draw after the scale returns to one.
TEST_F(MeshRendererTest, AScaledTransformDrawsAScaledCopyUntilTheScaleGoes) {
    Mesh* mesh = NewTriangle();
    OwnedObject o = NewMeshObject(mesh);
    MeshRenderer& r = *o->QueryComponent<MeshRenderer>();
    Transform& t = *o->QueryComponent<Transform>();
    ASSERT_EQ(r.GetCachedMesh(), mesh);
    ExpectPositions(RenderOnce(r), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(r.GetScaledMesh(), nullptr);

    // A uniform, a single-axis and a mirroring scale. They run one after another on the same
    // renderer, so the copy also has to follow a change from one scale to the next.
    const struct {
        Vector3f scale;
        std::vector<Vector3f> positions;
    } cases[] = {
        {Vector3f(2, 2, 2), {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}},
        {Vector3f(1, 3, 1), {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}}},
        {Vector3f(-1, 1, 1), {{0, 0, 0}, {-1, 0, 0}, {0, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale.y);
        t.SetLocalScale(c.scale);
        ExpectPositions(RenderOnce(r), c.positions);
        ASSERT_NE(r.GetScaledMesh(), nullptr);
        EXPECT_EQ(r.GetScaledMesh()->GetHideFlags(), 13);
        // The shared mesh is untouched.
        EXPECT_FLOAT_EQ(mesh->GetVertices()[1].Get().x, 1.0f);
    }
    // An edit of the shared mesh while scaled shows at the next draw.
    const Vector3f bigger[] = {{0, 0, 0}, {5, 0, 0}, {0, 5, 0}};
    // The scale is still (-1, 1, 1) from the last case, so the vertex at x = 5 must be drawn at
    // -5. A copy that was not refreshed would still show -1.
    ASSERT_TRUE(mesh->SetVertices(bigger, 3));
    ExpectPositions(RenderOnce(r), {{0, 0, 0}, {-5, 0, 0}, {0, 5, 0}});

    t.SetLocalScale(Vector3f(1, 1, 1));
    // The ID is taken before the draw because the draw destroys the copy. Resetting the scale
    // alone leaves it in place.
    const int copyID = r.GetScaledMesh()->GetInstanceID();
    ExpectPositions(RenderOnce(r), {{0, 0, 0}, {5, 0, 0}, {0, 5, 0}});
    EXPECT_EQ(r.GetScaledMesh(), nullptr);
    EXPECT_EQ(Object::IDToPointer(copyID), nullptr);
    DestroyObject(mesh);
}

// A scale of 0 has no inverse, and normals are normally transformed by the inverse scale. A plain
// division would give infinities or NaNs in the vertex data.
TEST_F(MeshRendererTest, AZeroScaleAxisDrawsFiniteNormals) {
    Mesh* mesh = NewTriangle();
    OwnedObject o = NewMeshObject(mesh);
    MeshRenderer& r = *o->QueryComponent<MeshRenderer>();
    o->QueryComponent<Transform>()->SetLocalScale(Vector3f(1, 0, 1));
    std::vector<sdk_gx_vertex> v = RenderOnce(r);
    ASSERT_EQ(v.size(), 3u);
    for (const sdk_gx_vertex& x : v)
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(std::isfinite(x.nrm[k])) << k;
    // Vertex 2 is at y = 1, and times 0 that gives 0: the triangle is drawn flattened, not left
    // out.
    EXPECT_NEAR(v[2].pos[1], 0.0f, 1e-4f);
    DestroyObject(mesh);
}

TEST_F(MeshRendererTest, ADeletedMeshDrawsNothingAndANewOneResumes) {
    Mesh* mesh = NewTriangle(2.0f);
    OwnedObject o = NewMeshObject(mesh);
    MeshRenderer& r = *o->QueryComponent<MeshRenderer>();
    // The scene node and its bounds exist only once pending renderers have been updated. A size of
    // 2 gives a half-extent of 1.
    Renderer::UpdateAllRenderers();
    ASSERT_NE(r.GetSceneNode(), nullptr);
    EXPECT_NEAR(r.GetSceneNode()->m_AABB.m_Extent.x, 1.0f, 1e-4f);

    DestroyObject(mesh);
    // The renderer keeps a plain pointer to the mesh, so it has to become null when the mesh is
    // destroyed. Drawing and asking for bounds then work with no mesh, giving no vertices and a
    // zero box.
    EXPECT_EQ(r.GetCachedMesh(), nullptr);
    EXPECT_TRUE(RenderOnce(r).empty());
    AABB local;
    r.GetLocalAABB(local);
    EXPECT_EQ(local.m_Center, Vector3f(0, 0, 0));
    EXPECT_EQ(local.m_Extent, Vector3f(0, 0, 0));
    // The scene does not keep the gone mesh's bounds.
    EXPECT_EQ(r.GetSceneNode()->m_AABB.m_Extent, Vector3f(0, 0, 0));

    Mesh* next = NewTriangle(4.0f);
    // Assigning through the filter is enough to start drawing again. The size of 4 gives a
    // half-extent of 2 in the scene.
    o->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(next));
    ExpectPositions(RenderOnce(r), {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
    EXPECT_NEAR(r.GetSceneNode()->m_AABB.m_Extent.x, 2.0f, 1e-4f);
    DestroyObject(next);
}

TEST_F(MeshRendererTest, TheRendererIsClassTwentyThreeAndKeepsTheBaseTransformHandling) {
    EXPECT_EQ(Object::ClassIDToString(23), "MeshRenderer");
    EXPECT_EQ(Object::ClassIDToString(33), "MeshFilter");
    EXPECT_EQ(Object::ClassIDToString(25), "Renderer");
    Mesh* mesh = NewTriangle();
    OwnedObject o = NewMeshObject(mesh);
    MeshRenderer& r = *o->QueryComponent<MeshRenderer>();
    Renderer::UpdateAllRenderers();
    // The triangle's centre is at x = 0.5, so after the move it is at 7.5. No update of all
    // renderers runs in between, so the new bounds come from the transform handler itself.
    o->QueryComponent<Transform>()->SetPosition(Vector3f(7, 0, 0));
    // Its own transform handler still refreshes the scene node.
    EXPECT_NEAR(r.GetSceneNode()->m_AABB.m_Center.x, 7.5f, 1e-4f);
    DestroyObject(mesh);
}

// The same fixture under a second name, so that the filter's tests form a suite of their own.
class MeshFilterTest : public MeshRendererTest {};

// The filter holds the mesh, and the renderer and the emitter receive it. This object starts with
// no renderer, to show that the emitter is served without one and that a component added later
// catches up.
TEST_F(MeshFilterTest, TheFilterPushesItsMeshToTheRendererAndTheEmitter) {
    Mesh* a = NewTriangle();
    Mesh* b = NewTriangle(2.0f);
    GameObject& go = CreateGameObject("Filtered", "Transform", "MeshFilter", "MeshParticleEmitter", nullptr);
    OwnedObject owned(&go);
    MeshParticleEmitter& emitter = *go.QueryComponent<MeshParticleEmitter>();
    MeshFilter& filter = *go.QueryComponent<MeshFilter>();
    filter.SetSharedMesh(PPtr<Mesh>(a));
    EXPECT_EQ(emitter.GetMesh(), PPtr<Mesh>(a));

    // A renderer added later hears of the mesh when it is added; the emitter keeps it.
    std::string error;
    ASSERT_TRUE(AddComponent(go, "MeshRenderer", &error)) << error;
    MeshRenderer& r = *go.QueryComponent<MeshRenderer>();
    EXPECT_EQ(r.GetSharedMesh(), PPtr<Mesh>(a));
    EXPECT_EQ(r.GetCachedMesh(), a);
    EXPECT_EQ(emitter.GetMesh(), PPtr<Mesh>(a));

    // What differs is pushed to both.
    r.SetSharedMesh(PPtr<Mesh>(b));
    emitter.SetMesh(PPtr<Mesh>(b));
    // The filter still holds a, while both receivers were given b directly. Pushing again makes
    // the filter's mesh win.
    filter.AssignMeshToRenderer();
    EXPECT_EQ(r.GetSharedMesh(), PPtr<Mesh>(a));
    EXPECT_EQ(emitter.GetMesh(), PPtr<Mesh>(a));
    DestroyObject(a);
    DestroyObject(b);
}

TEST_F(MeshFilterTest, AnInstantiatedMeshIsCopiedOnce) {
    Mesh* shared = NewTriangle();
    shared->SetName("Tri");
    OwnedObject o = NewMeshObject(shared);
    MeshFilter& filter = *o->QueryComponent<MeshFilter>();
    // The first call copies the shared mesh, adds " Instance" to the name, makes the copy the
    // filter's mesh and passes it to the renderer. A second call finds that the mesh is already
    // the filter's own and returns it, without another copy or a second suffix.
    Mesh* own = filter.GetInstantiatedMesh();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    EXPECT_EQ(own->GetName(), "Tri Instance");
    EXPECT_EQ(filter.GetSharedMesh(), PPtr<Mesh>(own));
    EXPECT_EQ(o->QueryComponent<MeshRenderer>()->GetCachedMesh(), own);
    EXPECT_EQ(filter.GetInstantiatedMesh(), own);
    DestroyObject(own);
    DestroyObject(shared);
}

TEST_F(MeshFilterTest, TheStoredMeshFieldAndItsOldName) {
    Mesh* mesh = NewTriangle();
    OwnedObject o = NewMeshObject(mesh);
    MeshFilter& filter = *o->QueryComponent<MeshFilter>();
    testsupport::StoredObject stored = testsupport::StoreObject(filter);
    // Points into the stored tree's children, so it is used before the loop further down renames
    // that very entry.
    const TypeTree* field = nullptr;
    for (const TypeTree& child : stored.tree.m_Children)
        if (child.m_Name == "m_Mesh")
            field = &child;
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->m_Type, "PPtr<Mesh>");
    // Compared with the whole mask, because a plain test for nonzero would pass with just one of
    // the two bits set.
    EXPECT_EQ(field->m_MetaFlag & 0x802, 0x802);

    // A file of the old layout.
    for (TypeTree& child : stored.tree.m_Children)
        if (child.m_Name == "m_Mesh") {
            // Just the tree changes and the bytes stay, which amounts to a file written under the
            // old names. The tolerant reader has to match them to today's field.
            child.m_Name = "m_LodMesh";
            child.m_Type = "PPtr<LodMesh>";
        }
    GameObject& other = CreateGameObject("Old", "Transform", "MeshFilter", nullptr);
    OwnedObject owned(&other);
    // A filter that has had no mesh, so finding the mesh in it afterwards proves that it came from
    // the stored data.
    MeshFilter& read = *other.QueryComponent<MeshFilter>();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, read));
    EXPECT_EQ(read.GetSharedMesh(), PPtr<Mesh>(mesh));
    DestroyObject(mesh);
}

TEST_F(MeshFilterTest, BoundsOfObjectsWithARendererAFilterOrNeither) {
    Mesh* mesh = NewTriangle(2.0f);
    OwnedObject drawn = NewMeshObject(mesh);
    drawn->QueryComponent<Transform>()->SetPosition(Vector3f(10, 0, 0));
    AABB box;
    ASSERT_TRUE(CalculateWorldAABB(*drawn, &box));
    // The triangle of size 2 has its centre at x = 1, plus the object's 10 gives 11.
    EXPECT_NEAR(box.m_Center.x, 11.0f, 1e-4f);
    EXPECT_NEAR(box.m_Extent.y, 1.0f, 1e-4f);

    GameObject& filtered = CreateGameObject("OnlyFilter", "Transform", "MeshFilter", nullptr);
    OwnedObject f(&filtered);
    filtered.Activate();
    filtered.QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
    filtered.QueryComponent<Transform>()->SetPosition(Vector3f(0, -5, 0));
    // There is no renderer here, so the box comes from the filter's mesh and the transform: y is
    // -5 + 1 = -4.
    ASSERT_TRUE(CalculateWorldAABB(filtered, &box));
    EXPECT_NEAR(box.m_Center.y, -4.0f, 1e-4f);

    GameObject& bare = CreateGameObject("Bare", "Transform", nullptr);
    OwnedObject b(&bare);
    // An object with neither has no box, which the return value tells.
    EXPECT_FALSE(CalculateWorldAABB(bare, &box));
    DestroyObject(mesh);
}

// A pass that wants the visibility notices, as a script pass does, and writes them into the
// notice journal.
class NoticePass : public Tintora::Pass {
public:
    bool WantsVisibilityEvents() override { return true; }
    // The journal is shared with the NoticeReceiver component, whose entries start with "r:". One
    // list for both makes the order between material and object visible.
    void BecameVisible() override { g_NoticeJournal.push_back("material:visible"); }
    void BecameInvisible() override { g_NoticeJournal.push_back("material:invisible"); }
};

// A material on a one-pass shader, loaded as from a file (which is where a material takes its
// shader's notice flag); with watched set the shader carries a notice pass after its pass.
Kelvo::Material* NewMaterial(bool watched) {
    Shader* shader = static_cast<Shader*>(Object::Produce(Shader::GetClassIDStatic()));
    shader->ParseAndPostLoad("Shader \"Noticed\" { SubShader { Pass { } } }");
    if (watched) {
        shader->GetParsedShader()->GetSubShaders()[0]->GetPasses().push_back(new NoticePass());
        // Parsing already ran PostLoad once, before the notice pass was there. It has to run again
        // for the shader to see the new pass, and before the material is made and takes the flag.
        shader->PostLoad();
    }
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*shader, 0);
    material->AwakeFromLoad(true);
    return material;
}

// Materials hear that their renderer became visible before its game object does, and that it
// became invisible after; a material whose shader wants no notices hears nothing.
TEST_F(MeshRendererTest, MaterialsHearOfVisibilityBeforeTheObjectAndAfterIt) {
    Mesh* mesh = NewTriangle();
    Kelvo::Material* watched = NewMaterial(true);
    Kelvo::Material* plain = NewMaterial(false);
    ASSERT_TRUE(watched->GetWantsVisibilityEvents());
    ASSERT_FALSE(plain->GetWantsVisibilityEvents());
    OwnedObject o = NewMeshObject(mesh);
    std::string error;
    ASSERT_TRUE(AddComponent(*o, "NoticeReceiver", &error)) << error;
    MeshRenderer& r = *o->QueryComponent<MeshRenderer>();
    // The plain material comes first and must add nothing to the journal. The empty slot at the
    // end has to be passed over without trouble.
    Renderer::MaterialArray materials = {PPtr<Kelvo::Material>(plain), PPtr<Kelvo::Material>(watched),
                                         PPtr<Kelvo::Material>()};
    r.SetMaterialArray(materials);
    // The camera looks along negative z, so -10 is in front of it and +10, used further down, is
    // behind.
    o->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -10));
    Renderer::UpdateAllRenderers();
    Kelvo::Culler culler;
    EXPECT_EQ(Cull(culler).size(), 1u);
    EXPECT_EQ(g_NoticeJournal, (std::vector<std::string>{"material:visible", "r:visible"}));

    // The camera stops seeing it, then it is seen again and disabled while seen.
    g_NoticeJournal.clear();
    o->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 10));
    EXPECT_TRUE(Cull(culler).empty());
    EXPECT_EQ(g_NoticeJournal, (std::vector<std::string>{"r:invisible", "material:invisible"}));
    g_NoticeJournal.clear();
    o->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -10));
    Cull(culler);
    // No culling follows, so disabling a visible renderer has to send the notices by itself, in
    // the same order as when it leaves the view.
    r.SetEnabled(false);
    EXPECT_EQ(g_NoticeJournal, (std::vector<std::string>{"material:visible", "r:visible", "r:invisible",
                                                         "material:invisible"}));
    // The shaders are fetched while their materials still exist, since the materials are destroyed
    // first.
    Shader* watchedShader = watched->GetShader();
    Shader* plainShader = plain->GetShader();
    DestroyObject(watched);
    DestroyObject(plain);
    DestroyObject(watchedShader);
    DestroyObject(plainShader);
    DestroyObject(mesh);
}

// A primitive made while the built-in resources hold its mesh and "Default-Diffuse.mat" draws
// that mesh with that material; without them it has neither and says which resource is missing.
TEST_F(MeshFilterTest, APrimitiveGetsTheBuiltInMeshAndDefaultMaterial) {
    // The resource table is global and may have been filled by an earlier test, so it is set up
    // just once.
    if (GetBuiltinResourceManager().GetResources().empty())
        GetBuiltinResourceManager().InitializeResources();
    testsupport::LogCapture log;
    std::unique_ptr<PersistentManager> files(new PathNamePersistentManager(0, 2));
    Mesh* cube = NewTriangle();
    cube->SetName("Cube");
    Kelvo::Material* diffuse = NewMaterial(false);
    diffuse->SetName("Default-Diffuse");
    // The file IDs and the path have to agree with the built-in resource table, as that is how a
    // primitive finds its mesh and material.
    files->MakeObjectPersistentAtFileID(cube->GetInstanceID(), 10202, kResourcePath);
    files->MakeObjectPersistentAtFileID(diffuse->GetInstanceID(), 10302, kResourcePath);
    {
        // The inner block destroys the primitive before the mesh and material it uses are
        // destroyed below.
        OwnedObject primitive(CreatePrimitive(kPrimitiveCube));
        MeshFilter& filter = *primitive->QueryComponent<MeshFilter>();
        MeshRenderer& renderer = *primitive->QueryComponent<MeshRenderer>();
        EXPECT_EQ(filter.GetSharedMesh(), PPtr<Mesh>(cube));
        EXPECT_EQ(renderer.GetCachedMesh(), cube);
        ASSERT_EQ(renderer.GetMaterialCount(), 1);
        EXPECT_EQ(renderer.GetMaterial(0), PPtr<Kelvo::Material>(diffuse));
        // Built-in resources are hidden and kept.
        EXPECT_EQ(cube->GetHideFlags(), 15);
        EXPECT_EQ(diffuse->GetHideFlags(), 15);
        AABB box;
        ASSERT_TRUE(CalculateWorldAABB(*primitive, &box));
        // The mesh registered as the cube is the triangle of size 1, so its half-extent is 0.5.
        EXPECT_NEAR(box.m_Extent.x, 0.5f, 1e-4f);
    }
    // The same capture goes on through the second half, where these messages are expected, so
    // their absence has to be checked now.
    EXPECT_EQ(log.All().find("could not be loaded"), std::string::npos) << log.All();

    // Another manager, whose resource file has neither.
    Shader* shader = diffuse->GetShader();
    DestroyObject(diffuse);
    DestroyObject(shader);
    DestroyObject(cube);
    // The new manager is constructed before reset destroys the old one, so both exist for a
    // moment.
    files.reset(new PathNamePersistentManager(0, 2));
    {
        OwnedObject primitive(CreatePrimitive(kPrimitivePlane));
        // The primitive is still created with its components, and just the references in them are
        // null.
        EXPECT_EQ(primitive->QueryComponent<MeshFilter>()->GetSharedMesh(), PPtr<Mesh>());
        EXPECT_EQ(primitive->QueryComponent<MeshRenderer>()->GetCachedMesh(), nullptr);
        EXPECT_EQ(primitive->QueryComponent<MeshRenderer>()->GetMaterial(0), PPtr<Kelvo::Material>());
    }
    EXPECT_TRUE(log.Contains("The resource New-Plane.mb could not be loaded from the resource file!")) << log.All();
    EXPECT_TRUE(log.Contains("The resource Default-Diffuse.mat could not be loaded from the resource file!"))
        << log.All();
}

} // namespace
