// One-frame renderers: what they are made with, the transform type and inverse of their matrix,
// their bounds with and without a mesh, a mesh that goes away, the list clearing, and property
// blocks that reach only their own draws.
#include "TextureFixtures.h"

#include "camera/Camera.h"
#include "camera/IntermediateRenderer.h"
#include "camera/Scene.h"
#include "core/ManagerContext.h"
#include "core/math/Plane.h"
#include "gfx/DeviceStateWii.h"
#include "shaders/Material.h"
#include "shaders/MaterialPropertyBlock.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"

#include <memory>
#include <vector>

namespace {

using namespace gfxtest;

class IntermediateRendererTest : public TextureDeviceTest {
protected:
    void SetUp() override {
        TextureDeviceTest::SetUp();
        m_LiveBefore = IntermediateRenderer::GetLiveCount();
    }
    void TearDown() override {
        for (Object* o : m_Objects)
            DestroyObject(o);
        EXPECT_EQ(IntermediateRenderer::GetLiveCount(), m_LiveBefore) << "every renderer made went back";
        TextureDeviceTest::TearDown();
    }
    // A triangle with bounds (0.5, 0.5, 0) +- (0.5, 0.5, 0).
    Mesh& NewMesh() {
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(Mesh::GetClassIDStatic()));
        const Vector3f positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        EXPECT_TRUE(mesh->SetVertices(positions, 3));
        mesh->SetSubMeshCount(1);
        const UInt32 triangle[3] = {0, 1, 2};
        EXPECT_TRUE(mesh->SetTriangles(triangle, 3, 0, false));
        mesh->RecalculateBounds();
        m_Objects.push_back(mesh);
        return *mesh;
    }
    Kelvo::Material& NewMaterial(const char* text) {
        Kelvo::Material* material = Kelvo::Material::CreateMaterial(text, 0);
        m_Objects.push_back(material);
        return *material;
    }
    static std::unique_ptr<IntermediateRenderer> Make(const Matrix4x4f& m, Mesh* mesh,
                                                      Kelvo::Material* material = nullptr, UInt32 layers = 1) {
        return std::unique_ptr<IntermediateRenderer>(
            new IntermediateRenderer(m, mesh, PPtr<Kelvo::Material>(material), layers, false, true, 0));
    }

    std::vector<Object*> m_Objects;
    int m_LiveBefore = 0;
};

bool Same(const Matrix4x4f& a, const Matrix4x4f& b) { return std::equal(a.GetPtr(), a.GetPtr() + 16, b.GetPtr()); }
bool IsGreen(const Vector4f& v) { return v.x == 0 && v.y == 1 && v.z == 0 && v.w == 1; }

Matrix4x4f Scaled(float x, float y, float z) {
    Matrix4x4f m;
    m.SetTranslate(Vector3f(1, 2, 3));
    m.Scale(Vector3f(x, y, z));
    return m;
}

TEST_F(IntermediateRendererTest, TheMatrixGivesTheTransformTypeAndTheInverse) {
    Mesh& mesh = NewMesh();
    const struct {
        const char* name;
        Matrix4x4f matrix;
        SInt16 type;
        bool invertible;
    } cases[] = {
        {"rigid", Scaled(1, 1, 1), 0, true},
        {"non-uniform", Scaled(2, 3, 4), 0, true},
        {"mirrored in x", Scaled(-1, 1, 1), 8, true},
        {"mirrored twice", Scaled(-1, -2, 1), 0, true},
        {"mirrored thrice", Scaled(-1, -1, -1), 8, true},
        {"flat", Scaled(2, 0, 1), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<IntermediateRenderer> r = Make(c.matrix, &mesh, nullptr, 1u << 9);
        EXPECT_EQ(r->GetOwnSlot().m_TransformType, c.type);
        EXPECT_TRUE(Same(r->GetOwnSlot().m_WorldMatrix, c.matrix));
        Matrix4x4f toWorld, toObject;
        r->GetRenderData(toWorld, toObject);
        EXPECT_TRUE(Same(toWorld, c.matrix));
        if (c.invertible) {
            const Vector3f p(0.25f, -3, 7);
            const Vector3f back = toObject.MultiplyPoint3(toWorld.MultiplyPoint3(p));
            EXPECT_NEAR(back.x, p.x, 1e-4f);
            EXPECT_NEAR(back.z, p.z, 1e-4f);
        } else {
            EXPECT_TRUE(Same(toObject, Matrix4x4f::identity));
        }
        // Node and slot: the world box of the mesh's box, the local box in the slot.
        AABB world;
        TransformAABB(mesh.GetBounds(), c.matrix, 0, world);
        EXPECT_EQ(r->GetNode().m_AABB.m_Center, world.m_Center);
        EXPECT_EQ(r->GetNode().m_AABB.m_Extent, world.m_Extent);
        EXPECT_EQ(r->GetOwnSlot().m_Bounds.m_Center, mesh.GetBounds().m_Center);
        EXPECT_EQ(r->GetNode().m_Slot, &r->GetOwnSlot());
        EXPECT_EQ(r->GetNode().m_Renderer, r.get());
        EXPECT_EQ(r->GetSceneNode(), &r->GetNode());
        EXPECT_EQ(r->GetLayerMask(), 1u << 9);
        EXPECT_EQ(r->GetRendererType(), 1);
        EXPECT_FALSE(r->GetCastShadows());
        EXPECT_TRUE(r->GetReceiveShadows());
    }
}

// Without a mesh, or once its mesh is destroyed, a renderer draws nothing; without one it is a
// point at its matrix position for culling, after its mesh went, a point at the origin.
TEST_F(IntermediateRendererTest, WithoutItsMeshARendererDrawsNothing) {
    sdkctl_gx_set_pixels(0);
    Kelvo::Material& material = NewMaterial("Shader \"Plain\" { SubShader { Pass { } } }");
    Mesh& doomed = NewMesh();
    Matrix4x4f at;
    at.SetTranslate(Vector3f(10, 0, 0));
    std::unique_ptr<IntermediateRenderer> none = Make(at, nullptr, &material);
    std::unique_ptr<IntermediateRenderer> withMesh = Make(at, &doomed, &material);

    auto drawsOf = [&](IntermediateRenderer& r) {
        sdkctl_gx_reset();
        EXPECT_TRUE(material.SetPass(0));
        r.Render(5); // any material index draws subset 0
        return Draws().size();
    };
    EXPECT_EQ(drawsOf(*withMesh), 1u);
    EXPECT_EQ(drawsOf(*none), 0u);
    AABB box;
    none->GetWorldAABB(box);
    EXPECT_EQ(box.m_Center, Vector3f(10, 0, 0));
    EXPECT_EQ(box.m_Extent, Vector3f::zero);

    // Culled by that point: planes passing x <= 20 see it, x <= 5 do not.
    std::unique_ptr<Kelvo::Scene> scene(new Kelvo::Scene());
    SetManagerPtrInContext(ManagerContext::kScene, scene.get());
    Kelvo::Scene::IntermediateRenderers list = {none.get()};
    for (float limit : {20.0f, 5.0f}) {
        std::vector<Plane> planes(6, Plane(Vector3f(1, 0, 0), 1e9f));
        planes[1] = Plane(Vector3f(-1, 0, 0), limit);
        int seen = 0;
        scene->Cull([](void* user, SceneNode*, const Plane*, UInt32, bool) { ++*static_cast<int*>(user); }, &seen,
                   planes.data(), 6, &list);
        EXPECT_EQ(seen, limit > 10 ? 1 : 0) << limit;
    }
    SetManagerPtrInContext(ManagerContext::kScene, nullptr);

    DestroyObject(&doomed);
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), &doomed));
    EXPECT_EQ(withMesh->GetMesh(), nullptr);
    EXPECT_EQ(drawsOf(*withMesh), 0u);
    withMesh->GetLocalAABB(box);
    EXPECT_EQ(box.m_Center, Vector3f::zero);
    EXPECT_EQ(box.m_Extent, Vector3f::zero);
}

TEST_F(IntermediateRendererTest, ClearingAListDestroysTheRenderersFromTheIndexOn) {
    Mesh& mesh = NewMesh();
    std::vector<IntermediateRenderer*> list;
    for (int i = 0; i < 4; ++i)
        list.push_back(Make(Matrix4x4f::identity, &mesh).release());
    list.insert(list.begin() + 2, nullptr);
    ClearIntermediateRendererList(list, 7);
    EXPECT_EQ(list.size(), 5u) << "an index past the end changes nothing";
    ClearIntermediateRendererList(list, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(IntermediateRenderer::GetLiveCount(), m_LiveBefore + 1);
    // The scene's list goes the same way; a destroyed renderer leaves its mesh's list.
    {
        std::unique_ptr<Kelvo::Scene> scene(new Kelvo::Scene());
        scene->GetIntermediateRenderers() = list;
        list.clear();
        scene->ClearIntermediateRenderers();
        EXPECT_TRUE(scene->GetIntermediateRenderers().empty());
    }
    EXPECT_EQ(IntermediateRenderer::GetLiveCount(), m_LiveBefore);
    DestroyObject(&mesh); // would notify a renderer still linked
    m_Objects.clear();
}

// A property block is the renderer's own: its values reach the passes drawn for it (each pixel
// light's pass too), and the material has its own values again after each draw.
TEST_F(IntermediateRendererTest, APropertyBlockReachesOnlyItsOwnDraws) {
    Kelvo::Material& material = NewMaterial(
        "Shader \"Coloured\" { Properties { _Color (\"C\", Color) = (0, 1, 0, 1) } SubShader { Pass { Color [_Color] } } }");
    const Tintora::FastPropertyName color = Tintora::Property("_Color");
    const Tintora::FastPropertyName extra = Tintora::Property("_BlockOnly");
    MaterialPropertyBlock block;
    MaterialPropertyVector red;
    red.name = color;
    red.kind = MaterialPropertyBase::kVector;
    const float redValue[4] = {1, 0, 0, 1};
    std::copy(redValue, redValue + 4, red.value);
    ASSERT_TRUE(block.InternalAddProperty(&red, sizeof(red)));
    MaterialPropertyFloat only;
    only.name = extra;
    only.kind = MaterialPropertyBase::kFloat;
    only.value = 3.0f;
    ASSERT_TRUE(block.InternalAddProperty(&only, sizeof(only)));

    std::unique_ptr<IntermediateRenderer> r = Make(Matrix4x4f::identity, nullptr, &material);
    r->SetPropertyBlock(block);
    Tintora::PropertySheet& sheet = *material.GetProperties();
    auto sentRed = [&] { return State().color[0]; };

    r->BeforeRender(0);
    EXPECT_EQ(sheet.GetVector(color).x, 1.0f);
    ASSERT_TRUE(material.SetPass(0));
    EXPECT_EQ(sentRed(), 1.0f) << "the first pass sees the block";
    r->Render(0);
    EXPECT_TRUE(IsGreen(sheet.GetVector(color))) << "the material's own value after the draw";
    EXPECT_EQ(sheet.GetFloat(extra), 0.0f) << "a name only the block has reads as it did";

    // A second light's pass, set with the material's values: the draw applies the block again.
    ASSERT_TRUE(material.SetPass(0));
    EXPECT_EQ(sentRed(), 0.0f);
    r->Render(0);
    EXPECT_EQ(sentRed(), 1.0f);
    EXPECT_TRUE(IsGreen(sheet.GetVector(color)));

    // Another drawable with the same material draws green.
    ASSERT_TRUE(material.SetPass(0));
    EXPECT_EQ(sentRed(), 0.0f);

    // Destroyed while applied, the renderer puts the values back too.
    r->BeforeRender(0);
    r.reset();
    EXPECT_TRUE(IsGreen(sheet.GetVector(color)));
}

// A renderer for one camera goes into that camera's list, one for all cameras into the scene's.
// Without a scene there is no list for all cameras: the renderer goes at once.
TEST_F(IntermediateRendererTest, RenderersGoIntoTheListOfTheirCameraOrOfTheScene) {
    std::unique_ptr<Kelvo::Scene> scene(new Kelvo::Scene());
    Camera* camera = new Camera();
    camera->Reset();
    AddIntermediateRenderer(Make(Matrix4x4f::identity, nullptr).release(), camera);
    AddIntermediateRenderer(Make(Matrix4x4f::identity, nullptr).release(), nullptr);
    EXPECT_EQ(IntermediateRenderer::GetLiveCount(), m_LiveBefore + 1) << "no scene: destroyed at once";
    SetManagerPtrInContext(ManagerContext::kScene, scene.get());
    AddIntermediateRenderer(Make(Matrix4x4f::identity, nullptr).release(), nullptr);
    EXPECT_EQ(camera->GetIntermediateRenderers().size(), 1u);
    EXPECT_EQ(scene->GetIntermediateRenderers().size(), 1u);
    EXPECT_EQ(IntermediateRenderer::GetLiveCount(), m_LiveBefore + 2);
    scene->ClearIntermediateRenderers();
    EXPECT_EQ(IntermediateRenderer::GetLiveCount(), m_LiveBefore + 1);
    ClearIntermediateRendererList(camera->GetIntermediateRenderers(), 0);
    EXPECT_EQ(IntermediateRenderer::GetLiveCount(), m_LiveBefore);
    DestroyObject(camera);
    SetManagerPtrInContext(ManagerContext::kScene, nullptr);
}

} // namespace
