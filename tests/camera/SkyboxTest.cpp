// The skybox: its stored form, the cube it draws (one face per pass of a six-pass shader, the
// whole cube per pass otherwise), its size, its depth behaviour after a clear and instead of
// one, the projection it draws with, and the pass state it leaves as it found it.
#include "TextureFixtures.h"

#include "camera/Skybox.h"
#include "core/GameObject.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/Pass.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "support/StoredObject.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace gfxtest;

// Face colours: +z red, -z green, +x blue, -x yellow, +y cyan, -y magenta.
const UInt8 kFaceColours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

std::string SixSidedShader() {
    std::string text = "Shader \"Test/Six\" { Properties { ";
    for (int i = 0; i < 6; ++i)
        text += "_Face" + std::to_string(i) + " (\"F\", 2D) = \"white\" { } ";
    text += "} SubShader { Cull Off Lighting Off ";
    for (int i = 0; i < 6; ++i)
        text += "Pass { SetTexture [_Face" + std::to_string(i) + "] { combine texture } } ";
    return text + "} }";
}

// The camera's view matrix looking along forward with the up vector given (view space looks
// down -z).
Matrix4x4f LookAlong(const Vector3f& forward, const Vector3f& up) {
    const Vector3f right = Cross(up, forward);
    Matrix4x4f m = Matrix4x4f::identity;
    const Vector3f rows[3] = {right, up, forward * -1.0f};
    for (int r = 0; r < 3; ++r) {
        m.Get(r, 0) = rows[r].x;
        m.Get(r, 1) = rows[r].y;
        m.Get(r, 2) = rows[r].z;
    }
    return m;
}

class SkyboxTest : public TextureDeviceTest {
protected:
    void TearDown() override {
        for (Object* o : m_Objects)
            DestroyObject(o);
        m_Textures.clear();
        TextureDeviceTest::TearDown();
    }
    Kelvo::Material& NewMaterial(const std::string& text) {
        Kelvo::Material* material = Kelvo::Material::CreateMaterial(text.c_str(), 0);
        m_Objects.push_back(material);
        return *material;
    }
    Kelvo::Material& SixSided() {
        Kelvo::Material& material = NewMaterial(SixSidedShader());
        for (int i = 0; i < 6; ++i) {
            m_Textures.push_back(OneColour(4, 4, kFaceColours[i][0], kFaceColours[i][1], kFaceColours[i][2], 255));
            material.SetTexture(Tintora::Property(("_Face" + std::to_string(i)).c_str()), m_Textures.back().get());
        }
        return material;
    }
    Skybox::View View(float farClip = 1000.0f) {
        Skybox::View view;
        view.farClip = farClip;
        view.position = Vector3f(0, 0, 0);
        view.explicitProjection = nullptr;
        view.implicitProjection.SetPerspective(90.0f, 640.0f / 456.0f, 0.3f, farClip);
        return view;
    }
    // Pixels on, the camera's projection and view loaded, colour and depth cleared.
    void SetUpCamera(const Skybox::View& view, const Matrix4x4f& worldToCamera) {
        const float black[4] = {0, 0, 0, 1};
        SetUpScreenDrawing(black);
        Device().SetProjectionMatrix(view.implicitProjection.GetPtr(), false);
        Device().SetMatrix(worldToCamera.GetPtr());
    }
    static void Centre(int rgba[4]) { EfbPixel(320, 228, rgba); }

    std::vector<Object*> m_Objects;
    std::vector<ObjectPtr<Texture2D>> m_Textures;
};

TEST_F(SkyboxTest, EachFaceShowsWhereTheCameraLooks) {
    Kelvo::Material& material = SixSided();
    const struct {
        const char* name;
        Vector3f forward, up;
        int face;
    } cases[] = {
        {"along +z", {0, 0, 1}, {0, 1, 0}, 0},  {"along -z", {0, 0, -1}, {0, 1, 0}, 1},
        {"along +x", {1, 0, 0}, {0, 1, 0}, 2},  {"along -x", {-1, 0, 0}, {0, 1, 0}, 3},
        {"looking up", {0, 1, 0}, {0, 0, -1}, 4}, {"looking down", {0, -1, 0}, {0, 0, 1}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpCamera(View(), LookAlong(c.forward, c.up));
        Skybox::RenderSkybox(View(), &material, true, nullptr, "");
        int rgba[4];
        Centre(rgba);
        EXPECT_EQ(rgba[0], kFaceColours[c.face][0]);
        EXPECT_EQ(rgba[1], kFaceColours[c.face][1]);
        EXPECT_EQ(rgba[2], kFaceColours[c.face][2]);
    }
}

// Six faces, each one quad of four vertices from the dynamic buffer, the cube scaled to 0.576
// of the far distance around the camera, texture coordinates at 1/4096.
TEST_F(SkyboxTest, ASixPassSkyboxDrawsOneQuadPerFaceAtItsSize) {
    sdkctl_gx_set_pixels(0);
    Kelvo::Material& material = SixSided();
    Skybox::View view = View(1000.0f);
    view.position = Vector3f(5, 6, 7);
    Device().SetMatrix(Matrix4x4f::identity.GetPtr());
    sdkctl_gx_reset();
    Skybox::RenderSkybox(view, &material, false, nullptr, "");
    const std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 6u);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        ASSERT_EQ(draws[face].n, 4u);
        EXPECT_EQ(draws[face].prim, GX_QUADS);
        const sdk_gx_state* state = sdkctl_gx_state(draws[face].state_id);
        const float(&m)[3][4] = state->posMtx[state->currentMtx];
        EXPECT_FLOAT_EQ(m[0][0], 576.0f);
        EXPECT_FLOAT_EQ(m[2][2], 576.0f);
        EXPECT_FLOAT_EQ(m[0][3], 5.0f);
        EXPECT_FLOAT_EQ(m[2][3], 7.0f);
        const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int i = 0; i < 4; ++i) {
            const Skybox::Vertex& want = Skybox::kSkyboxVB[face * 4 + i];
            EXPECT_EQ(draws[face].v[i].pos[0], want.x);
            EXPECT_EQ(draws[face].v[i].pos[1], want.y);
            EXPECT_EQ(draws[face].v[i].pos[2], want.z);
            EXPECT_EQ(draws[face].v[i].tex[0][0], uv[i][0]);
            EXPECT_EQ(draws[face].v[i].tex[0][1], uv[i][1]);
        }
        EXPECT_EQ(state->zUpdate, 0) << "after a clear no depth is written";
        EXPECT_EQ(state->zFunc, GX_LEQUAL);
    }
    EXPECT_FLOAT_EQ(Gx().posMtx[Gx().currentMtx][0][0], 1.0f) << "the model-view is put back";
}

// After a depth clear the skybox writes no depth: the scene drawn after it covers it. Instead of
// a clear it overwrites colour and depth everywhere.
TEST_F(SkyboxTest, AfterAClearTheSceneCoversTheSkyboxInsteadOfOneItOverwritesAll) {
    Kelvo::Material& material = SixSided();
    const Matrix4x4f alongZ = LookAlong(Vector3f(0, 0, 1), Vector3f(0, 1, 0));
    for (bool clears : {false, true}) {
        SCOPED_TRACE(clears ? "instead of a clear" : "after a clear");
        SetUpCamera(View(), alongZ);
        // Something near at the centre first, with depth (5 in front of the camera).
        Device().SetDepthParams(kDepthWriteOn, kFuncLEqual);
        Device().SetTexture(0, 0, kTexDim2D, false);
        Device().ImmediateBegin(kPrimitiveQuads);
        Device().ImmediateColor(1, 1, 1, 1);
        const float quad[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& p : quad)
            Device().ImmediateVertex(p[0], p[1], 5.0f);
        Device().ImmediateEnd();
        const u32 nearDepth = sdkctl_gx_efb_depth(320, 228);
        const u32 farDepth = sdkctl_gx_efb_depth(320, 40);

        Skybox::RenderSkybox(View(), &material, clears, nullptr, "");
        int rgba[4];
        Centre(rgba);
        if (clears) {
            EXPECT_EQ(rgba[0], 255);
            EXPECT_EQ(rgba[1], 0) << "the skybox overwrote the object";
            EXPECT_NE(sdkctl_gx_efb_depth(320, 228), nearDepth);
        } else {
            EXPECT_EQ(rgba[1], 255) << "the object stays in front";
            EXPECT_EQ(sdkctl_gx_efb_depth(320, 228), nearDepth);
            EXPECT_EQ(sdkctl_gx_efb_depth(320, 40), farDepth) << "no depth written around it";
        }
        EfbPixel(320, 40, rgba);
        EXPECT_EQ(rgba[0], 255) << "the sky around it";
        EXPECT_EQ(rgba[1], 0);
    }
}

// A one-pass skybox draws the whole cube as immediate quads in every pass, the positions as
// texture coordinates.
TEST_F(SkyboxTest, AnyOtherPassCountDrawsTheWholeCubePerPass) {
    sdkctl_gx_set_pixels(0);
    Kelvo::Material& two = NewMaterial("Shader \"Test/Two\" { SubShader { Pass { } Pass { } } }");
    sdkctl_gx_reset();
    Skybox::RenderSkybox(View(), &two, true, nullptr, "");
    const std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    for (const sdk_gx_draw& draw : draws) {
        ASSERT_EQ(draw.n, 24u);
        for (int i = 0; i < 24; ++i) {
            EXPECT_EQ(draw.v[i].pos[0], Skybox::kSkyboxVB[i].x);
            EXPECT_EQ(draw.v[i].pos[2], Skybox::kSkyboxVB[i].z);
        }
    }
}

// Each face's pass gets its depth test and write for the draw and its own back afterwards, also
// when the pass cannot be applied.
TEST_F(SkyboxTest, EveryPassKeepsItsDepthState) {
    sdkctl_gx_set_pixels(0);
    Kelvo::Material& material = SixSided();
    Tintora::SubShader& sub = *material.GetShader()->GetParsedShader()->GetSubShaders()[0];
    for (int i = 0; i < 6; ++i) {
        sub.GetPass(i)->m_ZTest = CompareFunction(kFuncGreater - i % 2);
        sub.GetPass(i)->m_ZWrite = i % 2 ? kDepthWriteOn : kDepthWriteApp;
    }
    for (bool clears : {false, true}) {
        sdkctl_gx_reset();
        Skybox::RenderSkybox(View(), &material, clears, nullptr, "");
        const std::vector<sdk_gx_draw> draws = Draws();
        ASSERT_EQ(draws.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            const sdk_gx_state* state = sdkctl_gx_state(draws[i].state_id);
            EXPECT_EQ(state->zFunc, clears ? GX_ALWAYS : GX_LEQUAL) << i;
            EXPECT_EQ(state->zUpdate, clears ? 1 : 0) << i;
            EXPECT_EQ(sub.GetPass(i)->m_ZTest, CompareFunction(kFuncGreater - i % 2)) << i;
            EXPECT_EQ(sub.GetPass(i)->m_ZWrite, i % 2 ? kDepthWriteOn : kDepthWriteApp) << i;
        }
    }
}

// An explicit projection is used as it is unless it is oblique; an oblique one (or one that
// cannot be inverted) gives way to the camera's own.
TEST_F(SkyboxTest, OnlyAnObliqueProjectionFallsBackToTheImplicitOne) {
    sdkctl_gx_set_pixels(0);
    Kelvo::Material& material = NewMaterial("Shader \"Test/One\" { SubShader { Pass { } } }");
    Matrix4x4f ordinary, narrow, oblique = Matrix4x4f::identity, singular;
    ordinary.SetPerspective(60.0f, 1.5f, 0.3f, 1000.0f);
    narrow.SetPerspective(20.0f, 1.0f, 1.0f, 5000.0f);
    oblique = ordinary;
    // A clip plane tilted against the view axis replaces the near plane's row.
    oblique.Get(2, 0) = 0.4f;
    oblique.Get(2, 1) = 0.3f;
    std::fill(singular.GetPtr(), singular.GetPtr() + 16, 0.0f);
    Matrix4x4f ortho;
    ortho.SetOrtho(-10, 10, -5, 5, 0.1f, 800.0f);
    const struct {
        const char* name;
        const Matrix4x4f* projection;
        bool oblique;
    } cases[] = {
        {"ordinary", &ordinary, false}, {"narrow and deep", &narrow, false}, {"orthographic", &ortho, false},
        {"oblique", &oblique, true},    {"singular", &singular, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Skybox::IsObliqueProjection(*c.projection), c.oblique);
        Skybox::View view = View();
        view.explicitProjection = c.projection;
        // The log is emptied first: a reset also puts the GX projection back to its default.
        sdkctl_gx_reset();
        Device().SetProjectionMatrix(c.projection->GetPtr(), false);
        const float before = Gx().proj[0][0];
        Skybox::RenderSkybox(view, &material, true, nullptr, "");
        const std::vector<sdk_gx_draw> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        const float drawn = sdkctl_gx_state(draws[0].state_id)->proj[0][0];
        if (c.oblique)
            EXPECT_NEAR(drawn, view.implicitProjection.Get(0, 0), 1e-4f);
        else
            EXPECT_EQ(drawn, before);
        EXPECT_EQ(Gx().proj[0][0], before) << "the projection is put back";
    }
}

TEST_F(SkyboxTest, NothingIsDrawnWithoutAMaterialOrWhenReplacementSkipsIt) {
    sdkctl_gx_set_pixels(0);
    Kelvo::Material& material = NewMaterial("Shader \"Test/One\" { SubShader { Pass { } } }");
    Kelvo::Material& replacement = NewMaterial(
        "Shader \"Test/Replace\" { SubShader { Tags { \"Kind\" = \"Sky\" } Pass { } Pass { } Pass { } } }");
    const struct {
        const char* name;
        Kelvo::Material* material;
        Shader* replacement;
        const char* tag;
        size_t draws;
    } cases[] = {
        {"no material", nullptr, nullptr, "", 0},
        {"the material's own", &material, nullptr, "", 1},
        {"replaced without a tag", &material, replacement.GetShader(), "", 3},
        {"the shader lacks the tag", &material, replacement.GetShader(), "Kind", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sdkctl_gx_reset();
        Skybox::RenderSkybox(View(), c.material, true, c.replacement, c.tag);
        EXPECT_EQ(Draws().size(), c.draws);
    }
}

TEST_F(SkyboxTest, TheComponentStoresItsMaterial) {
    Kelvo::Material& material = NewMaterial("Shader \"Test/One\" { SubShader { Pass { } } }");
    Skybox skybox;
    EXPECT_EQ(skybox.GetMaterial(), nullptr);
    skybox.SetMaterial(&material);
    EXPECT_EQ(skybox.GetMaterial(), &material);
    testsupport::StoredObject stored = testsupport::StoreObject(skybox);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_CustomSkybox"}));
    EXPECT_EQ(stored.tree.m_Children.back().m_Type, "PPtr<Material>");
    EXPECT_EQ(stored.tree.m_Children.back().m_MetaFlag & 0x800, 0x800);
    for (int reader = 0; reader < 2; ++reader) {
        Skybox copy;
        if (reader == 0) {
            std::vector<unsigned char> bytes;
            WriteObjectToVector(skybox, &bytes, 0);
            ASSERT_TRUE(ReadObjectFromVector(&copy, bytes, 0));
        } else {
            ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
        }
        EXPECT_EQ(copy.GetMaterial(), &material) << reader;
    }
}

} // namespace
