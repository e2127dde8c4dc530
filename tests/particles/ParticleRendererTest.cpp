// The particle renderer: the frame table and the frames over a life, the corners of every mode,
// the curves, the size limit of both projections, the camera's velocity, the sort of mode 2,
// the one quad chunk with colour and normal, that quad drawn with every channel bound, the
// bounds, visibility, the stored form; and a whole system seen in the pixels.
#include "LineFixture.h"
#include "PictureSupport.h"
#include "TestEmitter.h"
#include "TextureFixtures.h"

#include "camera/Camera.h"
#include "core/Transform.h"
#include "core/math/Quaternion.h"
#include "particles/EllipsoidParticleEmitter.h"
#include "particles/ParticleAnimator.h"
#include "particles/ParticleRenderer.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;
using particlestest::LineRendererFixture;

// Stands for an unusable number in two tests: as a cycle count for the frame choice and as a
// particle depth for the sort.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every channel the renderer writes, blended over what is behind.
const char* const kAllChannelsShaderText =
    "Shader \"ParticleChannels\" { SubShader { Pass { Cull Off ZWrite Off Lighting Off "
    "Fog { Mode Off } Blend SrcAlpha OneMinusSrcAlpha BindChannels { Bind \"Vertex\", vertex "
    "Bind \"Normal\", normal Bind \"Color\", color Bind \"TexCoord\", texcoord0 } "
    "SetTexture [_MainTex] { combine texture * primary } } } }";

// Builds a curve that gives the same value at 0 and at 1. It needs both keys, because the renderer
// treats a curve with a single key as absent, so a one-key constant would change nothing.
AnimationCurve Constant(float value) {
    AnimationCurve curve;
    curve.AddKey(AnimationCurve::Keyframe(0.0f, value));
    curve.AddKey(AnimationCurve::Keyframe(1.0f, value));
    return curve;
}

// Compares component by component, so a failure shows which axis is off. A tolerance of 0 asks for
// exact equality, and a NaN in the result fails on any tolerance.
void ExpectNear(const Vector3f& got, const Vector3f& want, float tolerance,
                const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

Vector3f Position(const sdk_gx_vertex& v) {
    return Vector3f(v.pos[0], v.pos[1], v.pos[2]);
}

// Each test builds its own systems with MakeSystem, fills them with AddParticle and reads the
// result with Draw, which gives the vertices in camera space. Tests that need the real frame order
// call the emitter update and RenderFrame themselves instead.
class ParticleRendererTest : public LineRendererFixture {
protected:
    void SetUp() override {
        LineRendererFixture::SetUp();
        // The time is set twice so that the last step is a sixtieth of a second, an ordinary
        // frame, and not a jump from the fixture's start to 2 s.
        m_Time.SetTime(2.0);
        m_Time.SetTime(2.0 + 1.0 / 60.0);
    }
    // A test emitter that only emits when asked and a particle renderer on one active object.
    ParticleRenderer& MakeSystem(const Vector3f& position = Vector3f(0, 0, 0),
                                 bool worldSpace = true) {
        // Emission is switched off and the space and material are chosen before the object is
        // activated, so the system starts empty and holds just the particles a test adds by hand.
        GameObject& go = MakeObject("Particles", position);
        TestEmitter* emitter = new TestEmitter();
        go.AddComponent(*emitter);
        emitter->SetEmit(false);
        emitter->SetUseWorldSpace(worldSpace);
        ParticleRenderer* renderer = new ParticleRenderer();
        go.AddComponent(*renderer);
        renderer->SetMaterial(PPtr<Kelvo::Material>(AllChannels()), 0);
        go.Activate();
        return *renderer;
    }
    // The cast is valid only for objects from MakeSystem, whose emitter is a TestEmitter. An
    // object without an emitter must not be passed, as the result of the query is dereferenced
    // unchecked.
    static TestEmitter& EmitterOf(ParticleRenderer& r) {
        return *static_cast<TestEmitter*>(r.GetGameObject().QueryComponent<ParticleEmitter>());
    }
    // One particle; the emitter's longest life is 2 s and this one has half of it left.
    static void AddParticle(ParticleRenderer& r, const Vector3f& position,
                            const Vector3f& velocity = Vector3f(0, 0, 0), float size = 1.0f,
                            ColorRGBA32 color = ColorRGBA32(10, 20, 30, 40)) {
        TestEmitter& e = EmitterOf(r);
        // The longest life is also written straight into the private info, because the tests draw
        // right after emitting, with no emitter update in between. The particle gets 1 s of energy
        // against that 2 s. Repeated calls add particles and do not replace the earlier ones.
        e.SetMaxEnergy(2.0f);
        e.GetPrivateInfo().maxEnergy = 2.0f;
        e.Emit(position, velocity, size, 1.0f, color);
    }
    Kelvo::Material* AllChannels() {
        // Made on first use and then shared by every system of the test, so the pass that Draw
        // sets is the one of the material the renderers carry. The material and its shader are
        // both entered in m_Assets.
        if (!m_AllChannels) {
            m_AllChannels = Kelvo::Material::CreateMaterial(kAllChannelsShaderText, 0);
            m_Assets.push_back(m_AllChannels);
            m_Assets.push_back(m_AllChannels->GetShader());
        }
        return m_AllChannels;
    }
    // The renderer's one draw with every channel bound.
    std::vector<sdk_gx_vertex> Draw(ParticleRenderer& r) {
        // The pass goes first, since it is what binds the vertex channels that the draw then
        // reads.
        AllChannels()->SetPass(0);
        const size_t before = Draws().size();
        r.Render(0);
        const std::vector<sdk_gx_draw> draws = Draws();
        // No draw at all is a valid outcome and gives an empty vector, which the tests for nothing
        // drawn rely on. More than one draw records a failure and also gives an empty vector, so
        // callers check the size before they index.
        if (draws.size() != before + 1) {
            EXPECT_EQ(draws.size(), before) << "at most one draw";
            return {};
        }
        return std::vector<sdk_gx_vertex>(draws.back().v, draws.back().v + draws.back().n);
    }
    // A camera space equal to world space: camera-space points are the particles' own.
    void IdentityView() { m_Camera->SetWorldToCameraMatrix(Matrix4x4f::identity); }

    Kelvo::Material* m_AllChannels = nullptr;
};

// ---- Frame table ----

TEST_F(ParticleRendererTest, TheTileGridMakesTheFrameTable) {
    // The renderer stands alone here, without an object or an emitter; the table depends on the
    // tile counts only.
    ParticleRenderer r;
    r.GenerateUVFrames();
    EXPECT_EQ(r.GetNumUVFrames(), 0) << "one tile: no table";
    r.SetUVAnimationXTile(4);
    r.SetUVAnimationYTile(2);
    EXPECT_EQ(r.GetNumUVFrames(), 0) << "not before the next activation or load";
    // The setters store the counts and leave the table as it was. Activation builds it: 4 x 2 = 8
    // frames, each a quarter wide and half high.
    r.Activate();
    ASSERT_EQ(r.GetNumUVFrames(), 8);
    const Rectf* f = r.GetUVFrames();
    // Frame 0 is the top left tile. Texture v grows upward, so the top row of two starts at 0.5
    // and the second row at 0. Frame 7 is column 3 of row 1, hence x = 0.75.
    EXPECT_EQ(f[0].x, 0.0f);
    EXPECT_EQ(f[0].y, 0.5f);
    EXPECT_EQ(f[0].width, 0.25f);
    EXPECT_EQ(f[0].height, 0.5f);
    EXPECT_EQ(f[1].x, 0.25f) << "left to right";
    EXPECT_EQ(f[1].y, 0.5f);
    EXPECT_EQ(f[4].x, 0.0f) << "then downward";
    EXPECT_EQ(f[4].y, 0.0f);
    EXPECT_EQ(f[7].x, 0.75f);
    // Counts below 1 count as 1; a grid past any texture makes no table.
    r.SetUVAnimationXTile(-3);
    r.SetUVAnimationYTile(3);
    // -3 by 3 gives 1 x 3 = 3 frames. The getter then reads 1 as well, so the stored count itself
    // is corrected and not just the product.
    r.GenerateUVFrames();
    EXPECT_EQ(r.GetNumUVFrames(), 3);
    EXPECT_EQ(r.GetUVAnimationXTile(), 1);
    // 2^20 by 2^20 would be 2^40 frames, a number that does not fit in 32 bits.
    r.SetUVAnimationXTile(1 << 20);
    r.SetUVAnimationYTile(1 << 20);
    r.GenerateUVFrames();
    EXPECT_EQ(r.GetNumUVFrames(), 0);
    // A set table of one rectangle stays a table.
    const Rectf one(0.25f, 0.25f, 0.5f, 0.5f);
    // This differs from a 1 by 1 grid, which makes no table: a rectangle given directly may show
    // just a part of the texture, so it must be kept.
    r.SetUVFrames(&one, 1);
    EXPECT_EQ(r.GetNumUVFrames(), 1);
}

TEST_F(ParticleRendererTest, FramesRunOverTheLifeInUnsigned32BitArithmetic) {
    const Rectf frames[4] = {
        {0, 0, 0.25f, 1}, {0.25f, 0, 0.25f, 1}, {0.5f, 0, 0.25f, 1}, {0.75f, 0, 0.25f, 1}};
    const Rectf three[3] = {{0, 0, 0.25f, 1}, {0.25f, 0, 0.25f, 1}, {0.5f, 0, 0.25f, 1}};
    // Energy counts down in 1/1024 s, so 2048 is a full life of 2 s. Past birth the rows fit total
    // - floor(total x energy / 2048) - 1, modulo the frame count, where total is count x cycles.
    // Energy 1540 with one cycle: 4 x 1540 / 2048 = 3.008, so 4 - 3 - 1 = 0. Energy 1020 with two
    // cycles: 8 x 1020 / 2048 = 3.98, so 8 - 3 - 1 = 4, which is frame 0 of the second pass.
    const struct {
        const char* what;
        int count;
        float cycles, maxEnergy;
        SInt32 energy;
        int frame;
    } cases[] = {
        {"born, once", 4, 1, 2, 2048, 0},
        {"dying, once", 4, 1, 2, 1, 3},
        {"a third in, once", 4, 1, 2, 1540, 0},
        {"half, once", 4, 1, 2, 1026, 1},
        {"born, twice", 4, 2, 2, 2048, 0},
        {"first pass 1", 4, 2, 2, 1540, 1},
        {"first pass 2", 4, 2, 2, 1283, 2},
        {"first pass 3", 4, 2, 2, 1027, 3},
        {"second pass 0", 4, 2, 2, 1020, 0},
        {"second pass 1", 4, 2, 2, 513, 1},
        {"second pass 2", 4, 2, 2, 257, 2},
        {"dying, twice", 4, 2, 2, 1, 3},
        // 0 - 0 - 1 as an unsigned word: 4294967295 mod 4 and mod 3.
        {"no cycles", 4, 0, 2, 900, 3},
        {"no cycles, three frames", 3, 0, 2, 900, 0},
        {"a longest life of 0", 4, 1, 0, 900, 0},
        {"no cycles and no life", 4, 0, 0, 900, 0},
    };
    for (const auto& c : cases) {
        // The job carries all settings the quad writer uses, so the frame choice is tested without
        // a renderer, a camera or a device.
        ParticleQuadJob job;
        job.sizeLimit = -1.0f;
        job.uvFrames = c.count == 4 ? frames : three;
        job.numUVFrames = c.count;
        job.cycles = c.cycles;
        job.maxEnergy = c.maxEnergy;
        Particle p{Vector3f(0, 0, 0), 1.0f, c.energy, ColorRGBA32(255, 255, 255, 255)};
        const Vector3f position(0, 0, -5);
        // One particle fills four vertices, so this is the exact room the writer needs for a count
        // of 1.
        UInt8 bytes[4 * kParticleVertexSize];
        WriteParticleQuads(job, &position, &p, 1, bytes);
        const auto v = particlestest::DecodeParticleVertices(bytes, 4);
        // Vertex 0 is the top left corner and vertex 1 the top right, so their u values are the
        // two edges of the chosen frame. Quarters are exact in the stored fixed-point form, which
        // allows an exact comparison.
        EXPECT_EQ(v[0].u, 0.25f * float(c.frame)) << c.what;
        EXPECT_EQ(v[1].u, 0.25f * float(c.frame + 1)) << c.what;
        EXPECT_EQ(v[0].v, 1.0f) << c.what;
        EXPECT_EQ(v[2].v, 0.0f) << c.what;
    }
    // Huge cycles saturate: some frame of the table, nothing undefined.
    ParticleQuadJob job;
    job.uvFrames = frames;
    job.numUVFrames = 4;
    job.maxEnergy = 2;
    // Converting such a float to an integer directly is undefined in C++. Which frame comes out is
    // left open; it just has to be the left edge of one in the table.
    for (float cycles : {1e30f, -1e30f, kNaN}) {
        job.cycles = cycles;
        Particle p{Vector3f(0, 0, 0), 1.0f, 2000, ColorRGBA32(255, 255, 255, 255)};
        const Vector3f position(0, 0, -5);
        UInt8 bytes[4 * kParticleVertexSize];
        WriteParticleQuads(job, &position, &p, 1, bytes);
        const float u = particlestest::DecodeParticleVertices(bytes, 1)[0].u;
        EXPECT_TRUE(u == 0.0f || u == 0.25f || u == 0.5f || u == 0.75f) << cycles;
    }
}

TEST_F(ParticleRendererTest, WithoutATableAndBeyondTheFixedPointRangeTheUVsHold) {
    ParticleQuadJob job;
    job.sizeLimit = -1.0f;
    job.maxEnergy = 1;
    Particle p{Vector3f(0, 0, 0), 1.0f, 500, ColorRGBA32(255, 255, 255, 255)};
    const Vector3f position(0, 0, -5);
    UInt8 bytes[4 * kParticleVertexSize];
    // With no table in the job the quad shows the whole texture, its corners running top left, top
    // right, bottom right, bottom left.
    WriteParticleQuads(job, &position, &p, 1, bytes);
    auto v = particlestest::DecodeParticleVertices(bytes, 4);
    const float whole[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[size_t(i)].u, whole[i][0]) << i;
        EXPECT_EQ(v[size_t(i)].v, whole[i][1]) << i;
    }
    // Rectangles past +-8 stay at the ends of the 4.12 range instead of wrapping.
    const Rectf far(-20.0f, 9.0f, 1.0f, 1.0f);
    job.uvFrames = &far;
    job.numUVFrames = 1;
    // The same job is used again with the table added. Stored as 16-bit values with 12 fraction
    // bits, u = -20 is held at -8, while v = 9 + 1 at the top and v = 9 at the bottom both end at
    // 32767 / 4096, just under 8.
    WriteParticleQuads(job, &position, &p, 1, bytes);
    v = particlestest::DecodeParticleVertices(bytes, 4);
    EXPECT_EQ(v[0].u, -8.0f);
    EXPECT_EQ(v[0].v, 32767 / 4096.0f);
    EXPECT_EQ(v[3].v, 32767 / 4096.0f);
}

// ---- Corners ----

TEST_F(ParticleRendererTest, TheCornersOfEachMode) {
    // The view matrix is set explicitly, so turning the camera's transform afterwards does not
    // move the drawn points. Only the vertical mode, which takes its direction from the transform,
    // reacts to the turn.
    IdentityView();
    // The camera turned a quarter about y looks along +x: a vertical quad turns to face it.
    m_Camera->GetGameObject().GetComponent<Transform>().SetRotation(
        Quaternionf(0, std::sqrt(0.5f), 0, std::sqrt(0.5f)));
    // Camera space looks along -z, so z = -10 lies 10 in front of the camera.
    const Vector3f p(1, 2, -10);
    typedef std::vector<Vector3f> Corners;
    // Every particle has size 1, so a plain quad reaches 0.5 from its centre. An empty curve means
    // none is set. The corners are listed in the order of the vertices, so a change of winding or
    // of the starting corner fails as well as a wrong size.
    const struct {
        const char* what;
        int mode;
        AnimationCurve width, height, rotation;
        Corners corners; // offsets from p
    } cases[] = {
        {"billboard",
         0,
         {},
         {},
         {},
         {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}}},
        {"sorted billboard",
         2,
         {},
         {},
         {},
         {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}}},
        {"a mode past the table",
         7,
         {},
         {},
         {},
         {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}}},
        {"a negative mode",
         -1,
         {},
         {},
         {},
         {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}}},
        // Velocity (0, 2, 0): the tail 2 sizes / 2 speed = 1 s of travel ahead, 2 up.
        {"stretched forward",
         1,
         {},
         {},
         {},
         {{-0.5f, 0, 0}, {-0.5f, 2, 0}, {0.5f, 2, 0}, {0.5f, 0, 0}}},
        // Behind: 2 down; the extrusion is the cross product's direction, (20, 0) in x and y.
        {"stretched", 3, {}, {}, {}, {{0.5f, 0, 0}, {0.5f, -2, 0}, {-0.5f, -2, 0}, {-0.5f, 0, 0}}},
        {"horizontal",
         4,
         {},
         {},
         {},
         {{-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, -0.5f}}},
        // Right = up x forward = (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
        {"vertical",
         5,
         {},
         {},
         {},
         {{0, 0.5f, 0.5f}, {0, 0.5f, -0.5f}, {0, -0.5f, -0.5f}, {0, -0.5f, 0.5f}}},
        {"one key counts as absent",
         0,
         [] {
             // The value 5 is chosen to show: if this lone key were used, the quad would be five
             // times as wide.
             AnimationCurve c;
             c.AddKey(AnimationCurve::Keyframe(0, 5));
             return c;
         }(),
         {},
         {},
         {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}}},
        // Width 2 scales, the height follows it, turned 90 degrees: (a, b) goes to (b, -a).
        {"billboard with curves",
         0,
         Constant(2),
         {},
         Constant(90),
         {{1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {-1, 1, 0}}},
        {"sorted billboard with curves",
         2,
         Constant(2),
         Constant(1),
         {},
         {{-1, 0.5f, 0}, {1, 0.5f, 0}, {1, -0.5f, 0}, {-1, -0.5f, 0}}},
        // The width 0.5 is added to the size: 1.5 wide, and the height follows it.
        {"horizontal with curves",
         4,
         Constant(0.5f),
         {},
         {},
         {{-0.75f, 0, 0.75f}, {0.75f, 0, 0.75f}, {0.75f, 0, -0.75f}, {-0.75f, 0, -0.75f}}},
        // Only a rotation: no width added, a quarter turn.
        {"vertical with curves",
         5,
         {},
         {},
         Constant(90),
         {{0, 0.5f, -0.5f}, {0, -0.5f, -0.5f}, {0, -0.5f, 0.5f}, {0, 0.5f, 0.5f}}},
    };
    // Each case gets a fresh object, so no setting or particle carries over. The earlier systems
    // still exist, but Draw renders just the one it is given.
    for (const auto& c : cases) {
        ParticleRenderer& r = MakeSystem();
        r.SetRenderMode(c.mode);
        r.SetWidthCurve(c.width);
        r.SetHeightCurve(c.height);
        r.SetRotationCurve(c.rotation);
        // All cases get the same upward velocity, though only the stretched modes use it. For the
        // others it shows that motion does not alter the quad.
        AddParticle(r, p, Vector3f(0, 2, 0));
        const std::vector<sdk_gx_vertex> v = Draw(r);
        ASSERT_EQ(v.size(), 4u) << c.what;
        for (size_t i = 0; i < 4; ++i)
            ExpectNear(Position(v[i]), p + c.corners[i], 1e-5f,
                       std::string(c.what) + " corner " + std::to_string(i));
        // Modes 7 and -1 draw as a billboard, yet the getter still returns them, so the fallback
        // is made while drawing and not in the setter.
        EXPECT_EQ(r.GetRenderMode(), c.mode) << "the stored mode stays";
    }
}

TEST_F(ParticleRendererTest, AParticleAtRestDrawsAZeroLengthOrAZeroQuad) {
    IdentityView();
    const Vector3f p(1, 2, -10);
    // With no velocity there is no direction to stretch along, and a plain normalisation would
    // divide by zero. Both stretched modes must still give four finite vertices.
    for (int mode : {1, 3}) {
        ParticleRenderer& r = MakeSystem();
        r.SetRenderMode(mode);
        AddParticle(r, p);
        const std::vector<sdk_gx_vertex> v = Draw(r);
        ASSERT_EQ(v.size(), 4u) << mode;
        for (const sdk_gx_vertex& vertex : v) {
            EXPECT_EQ(vertex.pos[0], p.x) << mode << ": no length along x";
            EXPECT_EQ(vertex.pos[2], p.z) << mode;
            EXPECT_FALSE(std::isnan(vertex.pos[1])) << mode;
        }
        // Forward: a direction of (1, 0) gives the full height; behind: nothing at all.
        EXPECT_EQ(v[0].pos[1], mode == 1 ? p.y + 0.5f : p.y) << mode;
        // In mode 1 the corners are therefore 0.5 above and 0.5 below the particle at the same x,
        // a line without area. In mode 3 all of them lie on the particle itself.
        EXPECT_EQ(v[3].pos[1], mode == 1 ? p.y - 0.5f : p.y) << mode;
    }
}

TEST_F(ParticleRendererTest, StretchedModesSubtractTheCamerasVelocity) {
    IdentityView();
    Transform& camera = m_Camera->GetGameObject().GetComponent<Transform>();
    const Vector3f p(0, 0, -10);
    // The camera rises 2 a second.
    RenderFrame();
    // A move of 1 in 0.5 s gives the velocity of 2. The time must advance before the second frame,
    // or there is no interval to divide by.
    m_Time.SetTime(m_Time.GetCurTime() + 0.5);
    camera.SetPosition(Vector3f(0, 1, 0));
    RenderFrame();
    // The lengths below rest on this velocity, so the test stops here if it is wrong.
    ASSERT_NEAR(m_Camera->GetVelocity().y, 2.0f, 1e-4f);
    const struct {
        float scale;
        float length; // of the tail below the head
    } cases[] = {{0, 2}, {0.5f, 1}, {1, 0}};
    for (const auto& c : cases) {
        ParticleRenderer& r = MakeSystem();
        r.SetRenderMode(3);
        // With a velocity scale of 1 and a length scale of 0, the tail is exactly one second of
        // travel. Its length is then 2 - 2 x scale: 2 for a scale of 0, 1 for 0.5, and 0 once the
        // camera's motion cancels the particle's.
        r.SetVelocityScale(1.0f);
        r.SetLengthScale(0.0f);
        r.SetCameraVelocityScale(c.scale);
        AddParticle(r, p, Vector3f(0, 2, 0));
        const std::vector<sdk_gx_vertex> v = Draw(r);
        ASSERT_EQ(v.size(), 4u) << c.scale;
        // Vertex 0 is at the head and vertex 1 at the tail on the same side, so their difference
        // in y is the length of the tail.
        EXPECT_NEAR(v[0].pos[1] - v[1].pos[1], c.length, 1e-4f) << c.scale;
    }
}

TEST_F(ParticleRendererTest, NoQuadIsWiderOnScreenThanTheLimitAtAnyDepth) {
    // The real view: the camera at the origin looks along +z.
    const float width = m_Camera->GetScreenViewportRect().width;
    for (float depth : {1.0f, 10.0f, 100.0f, 900.0f}) {
        ParticleRenderer& r = MakeSystem();
        // The size of a million is far over the limit at each depth, so the width measured is the
        // limit's and not the particle's.
        AddParticle(r, Vector3f(0, 0, depth), Vector3f(0, 0, 0), 1e6f);
        const std::vector<sdk_gx_vertex> v = Draw(r);
        ASSERT_EQ(v.size(), 4u) << depth;
        // The vertices are in camera space, but the projection to the screen takes world points,
        // so each corner first goes back through the camera's matrix.
        const Matrix4x4f toWorld = m_Camera->GetCameraToWorldMatrix();
        const Vector3f left = m_Camera->WorldToScreenPoint(toWorld.MultiplyPoint3(Position(v[0])));
        const Vector3f right = m_Camera->WorldToScreenPoint(toWorld.MultiplyPoint3(Position(v[1])));
        // 0.25 is the default limit, a fraction of the viewport's width. Half a pixel is allowed
        // for rounding on the way through both matrices.
        EXPECT_NEAR(right.x - left.x, 0.25f * width, 0.5f) << depth;
    }
    // A limit of 0 draws every quad with no size.
    ParticleRenderer& none = MakeSystem();
    none.SetMaxParticleSize(0);
    AddParticle(none, Vector3f(0, 0, 10));
    const std::vector<sdk_gx_vertex> v = Draw(none);
    ASSERT_EQ(v.size(), 4u);
    // The quad is still submitted, with all four corners on exactly the same point.
    for (const sdk_gx_vertex& vertex : v)
        ExpectNear(Position(vertex), Position(v[0]), 0.0f, "no size");
}

TEST_F(ParticleRendererTest, AnOrthographicLimitIsNotDividedByTheFarDistance) {
    m_Camera->SetOrthographic(true);
    m_Camera->SetOrthographicSize(5.0f);
    ParticleRenderer& r = MakeSystem();
    // The size of 100 is meant to exceed the limit, so the width that is checked comes from the
    // limit.
    AddParticle(r, Vector3f(0, 0, 2), Vector3f(0, 0, 0), 100.0f);
    const std::vector<sdk_gx_vertex> v = Draw(r);
    ASSERT_EQ(v.size(), 4u);
    // Depth 2 times the view's width times 0.25.
    const float viewWidth = m_Camera->CalculateFarPlaneWorldSpaceLength();
    EXPECT_NEAR(v[1].pos[0] - v[0].pos[0], 2.0f * viewWidth * 0.25f, 1e-3f);
    // An orthographic size of 5 makes the view 10 high. A width above 10 shows that the length is
    // measured across the view and not up it.
    EXPECT_GT(viewWidth, 10.0f);
}

// ---- The draw ----

TEST_F(ParticleRendererTest, OneQuadChunkWithTheColourAndTheNormalUnderAnIdentityModelView) {
    ParticleRenderer& r = MakeSystem();
    const ColorRGBA32 colors[3] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 1}};
    // The three particles differ in place and colour, so vertices written for the wrong particle
    // show up.
    for (int i = 0; i < 3; ++i)
        AddParticle(r, Vector3f(float(i), 0, 10), Vector3f(0, 0, 0), 0.5f, colors[i]);
    // The order matters: the pass is set up first and the record is cleared last, so the calls
    // examined below are those of Render alone.
    AllChannels()->SetPass(0);
    Device().SetMatrix(Matrix4x4f::identity.GetPtr());
    ClearCalls();
    const size_t before = Draws().size();
    r.Render(0);
    const std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), before + 1);
    const sdk_gx_draw& draw = draws.back();
    EXPECT_EQ(draw.prim, GX_QUADS);
    // Three particles of four vertices each share one draw call.
    ASSERT_EQ(draw.n, 12u);
    for (u32 i = 0; i < draw.n; ++i) {
        const sdk_gx_vertex& vertex = draw.v[i];
        // Vertices come in groups of four per particle, so i / 4 picks the particle's colour:
        // vertices 4 to 7 have the second one.
        const ColorRGBA32& c = colors[i / 4];
        EXPECT_EQ(vertex.clr[0].r, c.r) << i;
        EXPECT_EQ(vertex.clr[0].g, c.g) << i;
        EXPECT_EQ(vertex.clr[0].b, c.b) << i;
        EXPECT_EQ(vertex.clr[0].a, c.a) << i;
        EXPECT_EQ(vertex.nrm[0], 0.0f) << i;
        EXPECT_EQ(vertex.nrm[1], 0.0f) << i;
        EXPECT_EQ(vertex.nrm[2], 1.0f) << i;
    }
    EXPECT_EQ(draw.v[1].tex[0][0], 1.0f);
    EXPECT_EQ(draw.v[1].tex[0][1], 1.0f);
    // The model-view is identity: the positions are in camera space.
    const Vector3f q = m_Camera->GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(1, 0, 10));
    // Vertex 4 is the second particle's top left corner. Its size of 0.5 puts it 0.25 to the left
    // of the centre and 0.25 above.
    ExpectNear(Position(draw.v[4]), q + Vector3f(-0.25f, 0.25f, 0), 1e-5f, "second particle");
    // Positions (9), normals (10), colours (11) and texture coordinates (13) from one array of
    // 32-byte vertices.
    std::vector<std::string> arrays;
    // The text is cut before the first comma and joined again at the last one. That drops the
    // array's address, which changes between runs, and keeps the attribute and the stride.
    for (const std::string& call : CallsOf("GXSetArray"))
        arrays.push_back(call.substr(0, call.find(", ")) + call.substr(call.rfind(", ")));
    EXPECT_EQ(arrays, (std::vector<std::string>{"GXSetArray(9, 32)", "GXSetArray(10, 32)",
                                                "GXSetArray(11, 32)", "GXSetArray(13, 32)"}));
    // The state recorded with the draw is read, not the current one, which may have changed since.
    const sdk_gx_state* state = sdkctl_gx_state(draw.state_id);
    ASSERT_NE(state, nullptr);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(state->posMtx[0][row][column], row == column ? 1.0f : 0.0f)
                << row << " " << column;
}

// The device reads the 32-byte vertex with every channel bound: position, normal, colour and
// texture coordinates must sit where the chunk's strides say, or the quad lands elsewhere or
// shows another colour.
TEST_F(ParticleRendererTest, ATexturedQuadWithEveryChannelBoundBlendsOverItsScreenRectangle) {
    // Pixel output has to be switched on before anything is drawn, as this test reads colours back
    // from the frame buffer.
    sdkctl_gx_set_pixels(1);
    m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    gfxtest::ObjectPtr<Texture2D> texture = gfxtest::OneColour(4, 4, 255, 255, 128, 255);
    AllChannels()->SetTexture(Tintora::Property("_MainTex"), texture.get());
    // One billboard 2 wide at depth 10 straight ahead: it covers x and y from -1 to 1.
    ParticleRenderer& r = MakeSystem();
    // The limit is raised from its default of 0.25 so that it cannot shrink the quad whose edges
    // are checked below.
    r.SetMaxParticleSize(1.0f);
    TestEmitter& e = EmitterOf(r);
    e.point = Vector3f(0, 0, 10);
    e.SetMinSize(2.0f);
    e.SetMaxSize(2.0f);
    e.Emit(1);
    ASSERT_EQ(e.GetParticleCount(), 1);
    // The colour is overwritten after the emission, once the particle exists. The count was
    // asserted first because element 0 is written directly.
    e.GetParticles()[0].color = ColorRGBA32(255, 128, 255, 128);
    // The emitter's update is what puts the renderer on the update list. Without it the renderer
    // stays hidden and RenderFrame would have nothing to draw.
    ParticleEmitter::UpdateAllParticleSystems();
    const size_t before = Draws().size();
    RenderFrame();
    // The camera drew the one quad, its normal read with the rest.
    const std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), before + 1);
    ASSERT_EQ(draws.back().prim, GX_QUADS);
    ASSERT_EQ(draws.back().n, 4u);
    EXPECT_EQ(draws.back().v[0].nrm[2], 1.0f);
    // Texture times vertex colour, (255, 128, 128) at alpha 128, over the blue background.
    using cameratest::EfbPixelAt;
    using cameratest::ExpectColor;
    // Alpha 128 is about 0.502. Red is 0.502 x 255 = 128, green is 0.502 x 128 = 64, and blue is
    // 64 + 0.498 x 255 = 191.
    const std::vector<int> shown = {128, 64, 191};
    // The centre and four points 0.1 inside the corners must all show the blend. Points 0.1
    // outside each edge must be pure background, which fixes the edges to within 0.1.
    const Vector3f inside[] = {{0, 0, 10},      {-0.9f, -0.9f, 10}, {0.9f, -0.9f, 10},
                               {0.9f, 0.9f, 10}, {-0.9f, 0.9f, 10}};
    for (const Vector3f& p : inside)
        ExpectColor(EfbPixelAt(*m_Camera, p), shown, 3,
                    ("inside at " + std::to_string(p.x) + " " + std::to_string(p.y)).c_str());
    const Vector3f outside[] = {{-1.1f, 0, 10}, {1.1f, 0, 10}, {0, -1.1f, 10}, {0, 1.1f, 10}};
    for (const Vector3f& p : outside)
        ExpectColor(EfbPixelAt(*m_Camera, p), {0, 0, 255}, 0,
                    ("outside at " + std::to_string(p.x) + " " + std::to_string(p.y)).c_str());
}

TEST_F(ParticleRendererTest, SortedModeOrdersTheEmittersParticlesFarthestFirst) {
    IdentityView();
    ParticleRenderer& r = MakeSystem();
    r.SetRenderMode(2);
    // x names the particle; equal depths keep their order, and no depth sorts last.
    const float depths[] = {-5, -20, -10, -20, kNaN, -1};
    // Particle i is placed at x = i, so after the sort x tells where each one came from.
    for (int i = 0; i < 6; ++i)
        AddParticle(r, Vector3f(float(i), 0, depths[i]));
    // Drawing is what sorts: the renderer reorders the emitter's own particles, and these are read
    // back below.
    ASSERT_EQ(Draw(r).size(), 24u);
    TestEmitter& e = EmitterOf(r);
    SimpleParticle read[6];
    e.ReadParticles(read, 0, 6);
    // In camera space the most negative z is the farthest. Particles 1 and 3, both at -20, come
    // first in their old order, then -10, -5 and -1, and the NaN is last.
    const float order[] = {1, 3, 2, 0, 5, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(read[i].position.x, order[i]) << i;
    EXPECT_EQ(e.GetParticles()[0].color.GetWord(), ColorRGBA32(10, 20, 30, 40).GetWord());
    // Mode 0 leaves the order as it is.
    r.SetRenderMode(0);
    // Particle 1 is first after the sort. Moving it to depth 0 makes it the nearest, so another
    // sort would take it from the front; in mode 0 it must stay.
    e.GetParticlePositions()[0].z = 0.0f;
    Draw(r);
    EXPECT_EQ(e.GetParticlePositions()[0].x, 1.0f);
}

TEST_F(ParticleRendererTest, TheSortKeepsTheThreeArraysTogetherInAnyStartingOrder) {
    // The first round has depths in ascending pairs, such as 0, 0, 1, 1, and checks that equal
    // ones keep their order. The second runs from 500 down to 1, the opposite of the wanted order,
    // with no ties.
    for (bool reversed : {false, true}) {
        const int n = 500;
        std::vector<float> dist(n);
        std::vector<Vector3f> positions(n);
        std::vector<Particle> particles(n);
        for (int i = 0; i < n; ++i) {
            const float d = reversed ? float(n - i) : float(i / 2);
            // Depth and starting index are stored in both the position and the particle. After the
            // sort each entry can thus be matched across the three arrays, and any that moved
            // alone is found.
            dist[size_t(i)] = d;
            positions[size_t(i)] = Vector3f(d, float(i), 0);
            particles[size_t(i)].size = d;
            particles[size_t(i)].energy = i;
        }
        // The sort is ascending by the given value, which puts the farthest first for camera-space
        // z.
        SortParticlesByDepth(dist.data(), positions.data(), particles.data(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(positions[size_t(i)].x, dist[size_t(i)]);
            EXPECT_EQ(particles[size_t(i)].size, dist[size_t(i)]);
            EXPECT_EQ(particles[size_t(i)].energy, SInt32(positions[size_t(i)].y));
            if (i > 0) {
                EXPECT_LE(dist[size_t(i - 1)], dist[size_t(i)]);
                if (dist[size_t(i - 1)] == dist[size_t(i)]) {
                    // The y value is the starting index, so it must rise within a run of equal
                    // depths.
                    EXPECT_LT(positions[size_t(i - 1)].y, positions[size_t(i)].y) << "stable";
                }
            }
        }
    }
}

TEST_F(ParticleRendererTest, NothingIsDrawnWithoutParticlesAnEmitterOrACamera) {
    ParticleRenderer& r = MakeSystem();
    EXPECT_TRUE(Draw(r).empty());
    AddParticle(r, Vector3f(0, 0, 10));
    m_Manager.SetCurrentCamera(nullptr);
    EXPECT_TRUE(Draw(r).empty());
    // The same particle is drawn once the camera is back, which proves that the empty result
    // before it was due to the camera alone.
    m_Manager.SetCurrentCamera(m_Camera);
    EXPECT_EQ(Draw(r).size(), 4u);
    GameObject& alone = MakeObject("Alone", Vector3f(0, 0, 0));
    ParticleRenderer* lone = new ParticleRenderer();
    alone.AddComponent(*lone);
    alone.Activate();
    EXPECT_TRUE(Draw(*lone).empty());
}

// ---- Bounds and visibility ----

TEST_F(ParticleRendererTest, TheBoundsGrowTheParticleBoxByHalfTheLargestSize) {
    const Quaternionf quarter(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)); // x goes to y
    const Vector3f position(10, 0, 0);
    // The object is at x = 10, turned a quarter about z, so local (x, y) is world (10 - y, x) and
    // world (x, y) is local (y, 10 - x). The world box x 0.5 to 2.5, y 1.5 to 3.5 thus becomes
    // local x 1.5 to 3.5, y 7.5 to 9.5.
    const struct {
        const char* what;
        bool worldSpace;
        int mode;
        Vector3f worldMin, worldMax, localMin, localMax;
    } cases[] = {
        // The box (1, 2, 3)-(2, 3, 4) grown by 0.5 on every side.
        {"world space",
         true,
         0,
         {0.5f, 1.5f, 2.5f},
         {2.5f, 3.5f, 4.5f},
         {1.5f, 7.5f, 2.5f},
         {3.5f, 9.5f, 4.5f}},
        {"local space",
         false,
         0,
         {6.5f, 0.5f, 2.5f},
         {8.5f, 2.5f, 4.5f},
         {0.5f, 1.5f, 2.5f},
         {2.5f, 3.5f, 4.5f}},
        // The tail of the particle at (2, 3, 4) moving (4, 0, 0): 1 + 2 x 1 / 4 = 1.5 s behind.
        {"stretched, world space",
         true,
         3,
         {-4.5f, 1.5f, 2.5f},
         {2.5f, 3.5f, 4.5f},
         {1.5f, 7.5f, 2.5f},
         {3.5f, 14.5f, 4.5f}},
        {"stretched forward has no tails",
         true,
         1,
         {0.5f, 1.5f, 2.5f},
         {2.5f, 3.5f, 4.5f},
         {1.5f, 7.5f, 2.5f},
         {3.5f, 9.5f, 4.5f}},
    };
    for (const auto& c : cases) {
        ParticleRenderer& r = MakeSystem(position, c.worldSpace);
        r.GetGameObject().GetComponent<Transform>().SetRotation(quarter);
        r.SetRenderMode(c.mode);
        // In mode 3 the second particle's tail reaches back 1.5 x 4 = 6, from x = 2 to -4, and
        // half the size takes it to -4.5. The first particle is at rest and adds no tail.
        r.SetVelocityScale(1.0f);
        TestEmitter& e = EmitterOf(r);
        AddParticle(r, Vector3f(1, 2, 3));
        AddParticle(r, Vector3f(2, 3, 4), Vector3f(4, 0, 0), 1.0f);
        PrivateParticleInfo& info = e.GetPrivateInfo();
        // The box and the largest size are written by hand, since no emitter update runs here to
        // work them out. They have to agree with the two particles added above.
        info.aabb = MinMaxAABB(Vector3f(1, 2, 3), Vector3f(2, 3, 4));
        info.maxParticleSize = 1.0f;
        info.useWorldSpace = c.worldSpace;
        AABB world, local;
        r.GetWorldAABB(world);
        r.GetLocalAABB(local);
        ExpectNear(world.GetMin(), c.worldMin, 1e-4f, std::string(c.what) + " world min");
        ExpectNear(world.GetMax(), c.worldMax, 1e-4f, std::string(c.what) + " world max");
        ExpectNear(local.GetMin(), c.localMin, 1e-4f, std::string(c.what) + " local min");
        ExpectNear(local.GetMax(), c.localMax, 1e-4f, std::string(c.what) + " local max");
    }
    // Without an emitter: a zero box at the origin.
    ParticleRenderer* alone = new ParticleRenderer();
    // The object is placed away from the origin to show that the empty box does not follow it.
    MakeObject("Alone", Vector3f(3, 3, 3)).AddComponent(*alone);
    AABB box;
    alone->GetWorldAABB(box);
    EXPECT_EQ(box.GetCenter(), Vector3f(0, 0, 0));
    EXPECT_EQ(box.GetExtent(), Vector3f(0, 0, 0));
    alone->GetLocalAABB(box);
    EXPECT_EQ(box.GetCenter(), Vector3f(0, 0, 0));
    EXPECT_EQ(box.GetExtent(), Vector3f(0, 0, 0));
}

TEST_F(ParticleRendererTest, VisibilityFollowsTheParticleCountAndTheEmitterBringsItIn) {
    ParticleRenderer& r = MakeSystem(Vector3f(0, 0, 10));
    EXPECT_FALSE(r.GetVisible()) << "a new renderer starts hidden";
    EXPECT_FALSE(r.IsInUpdateList()) << "activation does not join the list";
    TestEmitter& e = EmitterOf(r);
    // The emission point matches the object's position, so the box's centre is expected at z = 10.
    e.point = Vector3f(0, 0, 10);
    e.Emit(3);
    ParticleEmitter::UpdateAllParticleSystems();
    EXPECT_TRUE(r.IsInUpdateList()) << "the emitter's update brings it in";
    // Being on the list is not enough to be visible. This pass looks at the particle count, shows
    // the renderer and gives it a scene node with the current bounds.
    Renderer::UpdateAllRenderers();
    EXPECT_TRUE(r.GetVisible());
    ASSERT_NE(r.GetSceneNode(), nullptr);
    EXPECT_NEAR(r.GetSceneNode()->m_AABB.GetCenter().z, 10.0f, 1e-4f);
    // With the last particle gone, the next pass hides the renderer and gives up its scene node.
    e.ClearParticles();
    Renderer::UpdateAllRenderers();
    EXPECT_FALSE(r.GetVisible());
    EXPECT_EQ(r.GetSceneNode(), nullptr);
    // Without an emitter it leaves the list.
    ParticleRenderer* lone = new ParticleRenderer();
    GameObject& alone = MakeObject("Alone", Vector3f(0, 0, 0));
    alone.AddComponent(*lone);
    alone.Activate();
    // There is no emitter to bring this renderer onto the list, so the test puts it there by hand
    // and then checks that the next pass takes it off.
    lone->UpdateParticleRenderer();
    ASSERT_TRUE(lone->IsInUpdateList());
    Renderer::UpdateAllRenderers();
    EXPECT_FALSE(lone->IsInUpdateList());
}

// ---- Stored form ----

TEST_F(ParticleRendererTest, StoredFormVersionTwoAndTheOlderTileCount) {
    // The values differ from the defaults, so a field that is not stored or not read back cannot
    // pass by chance. The height curve is left empty to check that an absent curve stays absent.
    ParticleRenderer a;
    a.SetCameraVelocityScale(0.5f);
    a.SetRenderMode(3);
    a.SetLengthScale(4.0f);
    a.SetVelocityScale(0.25f);
    a.SetMaxParticleSize(0.75f);
    a.SetWidthCurve(Constant(2));
    a.SetRotationCurve(Constant(45));
    a.SetUVAnimationXTile(3);
    a.SetUVAnimationYTile(2);
    a.SetUVAnimationCycles(1.5f);
    testsupport::StoredObject stored = testsupport::StoreObject(a);
    EXPECT_EQ(stored.tree.m_Version, 2);
    // The grid must be the last field, because the version 1 form built below replaces the last
    // node and cuts its bytes off the end.
    const TypeTree& uv = stored.tree.m_Children.back();
    EXPECT_EQ(uv.m_Name, "UV Animation");
    EXPECT_EQ(uv.m_Type, "UVAnimation");
    std::vector<std::string> uvNames;
    for (const TypeTree& child : uv.m_Children)
        uvNames.push_back(child.m_Name);
    EXPECT_EQ(uvNames, (std::vector<std::string>{"x Tile", "y Tile", "cycles"}));

    ParticleRenderer b;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, b));
    EXPECT_EQ(b.GetCameraVelocityScale(), 0.5f);
    EXPECT_EQ(b.GetRenderMode(), 3);
    EXPECT_EQ(b.GetLengthScale(), 4.0f);
    EXPECT_EQ(b.GetVelocityScale(), 0.25f);
    EXPECT_EQ(b.GetMaxParticleSize(), 0.75f);
    EXPECT_EQ(b.GetWidthCurve().GetKeyCount(), 2);
    EXPECT_EQ(b.GetHeightCurve().GetKeyCount(), 0);
    EXPECT_EQ(b.GetRotationCurve().GetKey(1).value, 45.0f);
    EXPECT_EQ(b.GetUVAnimationXTile(), 3);
    EXPECT_EQ(b.GetUVAnimationYTile(), 2);
    EXPECT_EQ(b.GetUVAnimationCycles(), 1.5f);
    // Reading restores the counts only. The table of 3 x 2 = 6 frames is built by this call.
    b.AwakeFromLoad(true);
    EXPECT_EQ(b.GetNumUVFrames(), 6);

    // Version 1 kept one int, "m_AnimatedTextureCount", in place of the grid.
    testsupport::StoredObject old = stored;
    old.tree.m_Version = 1;
    TypeTree count;
    // Another field's node is borrowed as the pattern for the old count and then renamed. It keeps
    // the index of the node it replaces, so the order of the tree stays intact.
    for (const TypeTree& child : old.tree.m_Children)
        if (child.m_Name == "m_StretchParticles")
            count = child;
    count.m_Name = "m_AnimatedTextureCount";
    count.m_Index = old.tree.m_Children.back().m_Index;
    old.tree.m_Children.back() = count;
    // The grid takes 12 bytes at the end, two ints and a float of 4 bytes each. The old form has a
    // single int there, written with the high byte first.
    old.bytes.resize(old.bytes.size() - 12);
    const UInt8 five[4] = {0, 0, 0, 5};
    old.bytes.insert(old.bytes.end(), five, five + 4);
    ParticleRenderer c;
    // The old form has no row count. A value set beforehand shows that reading it fills the
    // columns and leaves the rows alone.
    c.SetUVAnimationYTile(4);
    ASSERT_TRUE(testsupport::ReadStoredTolerant(old, c));
    EXPECT_EQ(c.GetUVAnimationXTile(), 5);
    EXPECT_EQ(c.GetUVAnimationYTile(), 4) << "kept";
    // A field stored before the grid still reads correctly, so the exchange at the end did not
    // shift the rest.
    EXPECT_EQ(c.GetMaxParticleSize(), 0.75f);
}

TEST_F(ParticleRendererTest, ConsistencyClampsAndResetLeavesTheCurves) {
    ParticleRenderer r;
    // Each of these is under its lowest allowed value, which is 0 for the size and the cycles and
    // 1 for both tile counts.
    r.SetMaxParticleSize(-2);
    r.SetUVAnimationXTile(0);
    r.SetUVAnimationYTile(-4);
    r.SetUVAnimationCycles(-1);
    r.SetRenderMode(9);
    r.CheckConsistency();
    EXPECT_EQ(r.GetMaxParticleSize(), 0.0f);
    EXPECT_EQ(r.GetUVAnimationXTile(), 1);
    EXPECT_EQ(r.GetUVAnimationYTile(), 1);
    EXPECT_EQ(r.GetUVAnimationCycles(), 0.0f);
    EXPECT_EQ(r.GetRenderMode(), 9) << "the mode is not clamped";
    r.SetHeightCurve(Constant(3));
    r.SetLengthScale(7);
    r.Reset();
    // Other tests count on these defaults without setting them: the length scale of 2 gives the
    // stretched corners their tail, and the size limit of 0.25 gives the quarter of the screen.
    EXPECT_EQ(r.GetRenderMode(), 0);
    EXPECT_EQ(r.GetLengthScale(), 2.0f);
    EXPECT_EQ(r.GetMaxParticleSize(), 0.25f);
    EXPECT_EQ(r.GetCameraVelocityScale(), 0.0f);
    EXPECT_EQ(r.GetVelocityScale(), 0.0f);
    EXPECT_EQ(r.GetUVAnimationXTile(), 1);
    EXPECT_EQ(r.GetUVAnimationCycles(), 1.0f);
    EXPECT_EQ(r.GetHeightCurve().GetKeyCount(), 2) << "the curves stay";
}

// ---- A whole system ----

TEST_F(ParticleRendererTest, AWholeSystemRisesAndFadesInThePicture) {
    sdkctl_gx_set_pixels(1);
    m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    // This shader binds position and colour only and has no texture, so the pixels show the
    // animated particle colour alone.
    Kelvo::Material* fading = Kelvo::Material::CreateMaterial(
        "Shader \"ParticleFade\" { SubShader { Pass { Cull Off ZWrite "
        "Off Lighting Off Fog { Mode Off } Blend SrcAlpha OneMinusSrcAlpha "
        "BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color } } } }",
        0);
    m_Assets.push_back(fading);
    m_Assets.push_back(fading->GetShader());
    GameObject& go = MakeObject("Smoke", Vector3f(0, -1, 10));
    EllipsoidParticleEmitter* emitter = new EllipsoidParticleEmitter();
    go.AddComponent(*emitter);
    // The source is narrow and flat, so the particles rise in one thin column that a single pixel
    // can sample.
    emitter->SetEllipsoid(Vector3f(0.1f, 0, 0.1f));
    // Ten a second at a speed of 1 puts the particles about 0.1 apart. With a size of 0.3 they
    // overlap, so the column has no gaps where it is sampled.
    emitter->SetMinEmission(10);
    emitter->SetMaxEmission(10);
    emitter->SetMinEnergy(2.5f);
    emitter->SetMaxEnergy(2.5f);
    emitter->SetMinSize(0.3f);
    emitter->SetMaxSize(0.3f);
    emitter->SetWorldVelocity(Vector3f(0, 1, 0));
    ParticleAnimator* animator = new ParticleAnimator();
    go.AddComponent(*animator);
    ColorRGBAf keys[5];
    // The colour stays red while the alpha falls from 1 through 0.75, 0.5 and 0.25 to 0 over the
    // life.
    for (int i = 0; i < 5; ++i)
        keys[i] = ColorRGBAf(1, 0, 0, 1.0f - 0.25f * float(i));
    animator->SetColorAnimation(keys);
    ParticleRenderer* renderer = new ParticleRenderer();
    go.AddComponent(*renderer);
    renderer->SetMaterial(PPtr<Kelvo::Material>(fading), 0);
    go.Activate();
    using cameratest::EfbPixelAt;
    // Each step advances the time, then updates the emitters and then renders. The update must
    // come before the frame, as it moves the particles and brings the renderer onto the list.
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            m_Time.SetTime(m_Time.GetCurTime() + 1.0 / 30.0);
            ParticleEmitter::UpdateAllParticleSystems();
            RenderFrame();
        }
    };
    // Six frames are 0.2 s. The oldest particle has risen from -1 to about -0.8, so the pixel just
    // above the source is covered and the one at 0.7 is still background.
    frames(6);
    const std::vector<int> young = EfbPixelAt(*m_Camera, Vector3f(0, -0.95f, 10));
    EXPECT_GT(young[0], 150) << "the new particles show their colour";
    EXPECT_LT(young[2], 100);
    EXPECT_EQ(EfbPixelAt(*m_Camera, Vector3f(0, 0.7f, 10)), (std::vector<int>{0, 0, 255}))
        << "nothing has risen this far yet";
    // That makes 60 frames, or 2 s. A particle needs 1.7 s to reach 0.7 and lives 2.5 s, so it
    // gets there before it dies, with an alpha of about 1 - 1.7 / 2.5 = 0.32.
    frames(54);
    const std::vector<int> old = EfbPixelAt(*m_Camera, Vector3f(0, 0.7f, 10));
    const std::vector<int> fresh = EfbPixelAt(*m_Camera, Vector3f(0, -0.95f, 10));
    EXPECT_GT(old[0], 30) << "risen";
    // Both pixels are read from the same frame, so the comparison is between old and new particles
    // and does not depend on an exact blend value.
    EXPECT_LT(old[0], fresh[0]) << "faded on the way up";
    EXPECT_EQ(EfbPixelAt(*m_Camera, Vector3f(2, 0, 10)), (std::vector<int>{0, 0, 255})) << "beside";
}

} // namespace
