// Per-object light lists: culling of the registered lights against an object, their
// classification into pixel, vertex and ambient lights with the cross-fades, and the device
// set-up of ambient and vertex lights.
#include "LightFixture.h"
#include "SceneTestSupport.h"

#include "camera/LightManager.h"
#include "core/ManagerContext.h"
#include "gfx/GraphicsCaps.h"
#include "support/LogCapture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace lighttest;

namespace {

// Runs culling and classification against one fixed box. m_Out collects the finished lists and
// m_Temp is scratch space. Classify does not empty m_Out, so the lists of one test pile up in it
// and each is found by its offset.
struct LightManagerTest : LightFixture {
    // An object at the origin, two units wide, on layer 0.
    AABB m_Box = AABB(Vector3f::zero, Vector3f(1.0f, 1.0f, 1.0f));
    DumbMemoryBlock m_Out, m_Temp;

    // Culls into the scratch block and returns a copy of the records. The layers argument is a bit
    // mask, so the default 1 means layer 0. The start offset is taken before the call because
    // CullLights appends there, and the pointer is asked for only afterwards, as the block may
    // have grown meanwhile.
    std::vector<SortableLight> Cull(UInt32 layers = 1) {
        const UInt32 start = m_Temp.GetUsedSize();
        const int n = Settings().CullLights(m_Box, m_Box, Matrix4x4f::identity, layers, m_Temp);
        std::vector<SortableLight> records(m_Temp.At<SortableLight>(start),
                                           m_Temp.At<SortableLight>(start) + n);
        // Gives the records' space back once they are copied, so that repeated culls do not add up
        // in the block.
        m_Temp.SetUsedSize(start);
        return records;
    }
    // A white directional light whose culled importance is the given one.
    Light& Ranked(float importance, int renderMode = kLightAuto) {
        Light& light = MakeLight(kLightDirectional, Vector3f::zero);
        // A directional light's importance is 1.4 times its grey value, so the division cancels
        // that factor: importance 2.8 needs intensity 2.
        light.SetIntensity(importance / 1.4f);
        light.SetRenderMode(renderMode);
        return light;
    }
    // Classifies for layer 0 and resolves the returned offset to the list's header. The reference
    // points into m_Out, so finish with it before classifying again, which can make the block
    // grow.
    const SortableLights& Classify(int pixelCount, bool pixelLit) {
        const UInt32 at = Settings().ClassifyLights(m_Box, m_Box, Matrix4x4f::identity, 1,
                                                    pixelCount, pixelLit, m_Out, m_Temp);
        return RenderSettings::GetSortableLights(m_Out, at);
    }
};

TEST_F(LightManagerTest, CullingKeepsTheLightsThatTouchTheObjectSorted) {
    Light& masked = MakeLight(kLightPoint, Vector3f(1.5f, 0.0f, 0.0f));
    // Mask 2 is layer 1 alone. The light is only 1.5 from the box's centre, so nothing but the
    // mask keeps it out of the first cull.
    masked.SetCullingMask(2);
    // Reaches from x = 20 down to 15, while the box ends at x = 1.
    MakeLight(kLightPoint, Vector3f(20.0f, 0.0f, 0.0f)).SetRange(5.0f);
    // Its box reaches the object's but its sphere misses the object's corner.
    MakeLight(kLightPoint, Vector3f(1.8f, 1.8f, 1.8f)).SetRange(1.2f);
    // The box's nearest point is at x = 1, a distance of 1, which is inside the range of 1.5
    // although the centre, at distance 2, is not. Culling goes by the box, brightness by the
    // centre.
    Light& touching = MakeLight(kLightPoint, Vector3f(2.0f, 0.0f, 0.0f));
    touching.SetRange(1.5f);
    // Spots looking along +Z: one with the object behind, one beside the cone, one on it.
    MakeLight(kLightSpot, Vector3f(0.0f, 0.0f, 3.0f));
    // The range of 20 easily covers the distance of about 7, so it is the narrow cone, passing the
    // box at x = 5, that rules this light out.
    Light& beside = MakeLight(kLightSpot, Vector3f(5.0f, 0.0f, -5.0f));
    beside.SetSpotAngle(20.0f);
    beside.SetRange(20.0f);
    Light& inside = MakeLight(kLightSpot, Vector3f(0.0f, 0.0f, -5.0f));
    // The height of 1000 makes no difference: a directional light has no reach to test.
    Light& sun = MakeLight(kLightDirectional, Vector3f(0.0f, 1000.0f, 0.0f));
    // A light of type 3 yields no record, even at the centre of the box.
    MakeLight(3, Vector3f::zero);
    Light& zeroRange = MakeLight(kLightPoint, Vector3f::zero);
    // A light with range 0 yields no record either, although it sits inside the box.
    zeroRange.SetRange(0.0f);
    for (Light* light : {&touching, &inside, &sun, &zeroRange, &beside})
        light->Precalc();

    std::vector<SortableLight> records = Cull();
    ASSERT_EQ(records.size(), 3u);
    // Brightness: the point light's average of r, g, b at the box centre (white at distance 2,
    // range 1.5), the spot's and the sun's grey value; importance x 1, 2 and 1.4.
    const float pointBrightness = 1.0f / (1.0f + 4.0f * 25.0f / 2.25f);
    // Both brightnesses are 1 / (1 + 25 d^2 / r^2). The spot is at distance 5 with the range of 10
    // that Reset gave it: 1 / 7.25, about 0.138, and doubled for importance 0.276. The point light
    // comes to 1 / 45.4, about 0.022. With the sun at 1.4 this fixes the expected order.
    const float spotBrightness = 1.0f / (1.0f + 25.0f * 25.0f / 100.0f);
    const struct {
        Light* light;
        float importance;
        float fade;
    } want[] = {{&sun, 1.4f, 1.0f},
                {&inside, 2.0f * spotBrightness, spotBrightness},
                {&touching, pointBrightness, pointBrightness}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].light, want[i].light) << i;
        EXPECT_EQ(records[i].kind, 1);
        EXPECT_NEAR(records[i].importance, want[i].importance, 1e-5f);
        EXPECT_NEAR(records[i].fade, want[i].fade, 1e-5f);
    }
    EXPECT_EQ(Cull(2).size(), 4u) << "layer 1 reaches the masked light too";
}

// Kind outranks importance: the forced pixel light comes first with only 0.5 and the forced vertex
// light last with 9. Between them the automatic lights go by falling importance, and one whose
// importance is not a number lands behind the ordinary ones instead of upsetting the sort.
TEST_F(LightManagerTest, RecordsSortByKindThenImportanceWithTiesInRegistryOrder) {
    Light& perVertex = Ranked(9.0f, kLightForceVertex);
    Light& perPixel = Ranked(0.5f, kLightForcePixel);
    Light& oddMode = Ranked(3.0f, 7);
    Light& notANumber = Ranked(std::numeric_limits<float>::quiet_NaN());
    Light& tieA = Ranked(2.0f);
    Light& tieB = Ranked(2.0f);
    std::vector<Light*> ties = {&tieA, &tieB};
    if (&tieB < &tieA)
        std::swap(ties[0], ties[1]); // the registry is ordered by the light
    std::vector<SortableLight> records = Cull();
    std::vector<Light*> order;
    for (const SortableLight& r : records)
        order.push_back(r.light);
    const std::vector<Light*> want = {&perPixel, &oddMode, ties[0], ties[1], &notANumber,
                                      &perVertex};
    EXPECT_EQ(order, want);
    EXPECT_EQ(records[1].kind, 1) << "an unknown render mode counts as automatic";
}

// One expected record. The light is an index into the test's lights in the order they were made,
// not in sorted order; mode 0 is a pixel record and mode 1 a vertex record.
struct Expected {
    int light;
    int mode;
    float fade;
};

// Reads pixel and vertex records as one run, since the vertex records follow the pixel ones
// directly behind the header. A light that cross-fades appears twice, once in each part. The count
// is asserted first, so a wrong list ends the helper before the loop can read past its end.
void ExpectRecords(const SortableLights& lights, const std::vector<Light*>& all,
                   const std::vector<Expected>& want) {
    ASSERT_EQ(lights.pixelLightCount + lights.vertexLightCount, int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        const SortableLight& r = lights.GetLights()[i];
        EXPECT_EQ(r.light, all[size_t(want[i].light)]) << "record " << i;
        EXPECT_EQ(r.mode, want[i].mode) << "record " << i;
        EXPECT_NEAR(r.fade, want[i].fade, 1e-4f) << "record " << i;
    }
}

// Each case states the records and the ambient term that a set of lights must produce. The last
// automatic pixel light fades out of its pixel record into a vertex record, the two fades adding
// up to 1. What the last vertex light loses to its own fade, and the whole of the lights beyond
// it, goes into ambient.
TEST_F(LightManagerTest, ClassificationSplitsAndCrossFades) {
    struct Case {
        const char* name;
        std::vector<float> importances;
        std::vector<int> modes; // render modes, automatic when empty
        int pixelCount;
        bool pixelLit;
        int pixels, vertices;
        std::vector<Expected> records;
        float ambient; // red of the ambient term: the white lights' intensities summed
    };
    const float f1 = 1.0f / 4.001f;
    // For importances 10, 3 and 1, the left neighbour is far brighter than the boundary light, so
    // it is blended down before use: tq is about 0.143, uq about 4.86 instead of 10, and fq = 2 /
    // 3.858, about 0.52. With the plain 10 the fade would be only 0.22.
    const float tq = 1.0f / (0.001f + 7.0f), uq = 10.0f * tq + 4.0f * (1.0f - tq);
    const float fq = 2.0f / (0.001f + (uq - 1.0f));
    const float f6 = 1.0f / 2.001f;
    // The fourth vertex light has importance 3, between neighbours 4 and 2: (3 - 2) / (0.001 + (4
    // - 2)), about 0.5. The other half of it goes to ambient with the two lights after it: (1.5 +
    // 2 + 1) / 1.4, about 3.21.
    const float fv = 1.0f / 2.001f;
    const float fp = 0.5f / 3.001f;
    const Case cases[] = {
        {"one pixel light of three", {4, 3, 1}, {}, 1, true, 1, 3,
         {{0, 0, f1}, {0, 1, 1 - f1}, {1, 1, 1}, {2, 1, 1}}, 0.0f},
        {"fewer lights than pixel lights", {3, 2, 1}, {0, 0, 2}, 4, true, 2, 1,
         {{0, 0, 1}, {1, 0, 1}, {2, 1, 1}}, 0.0f},
        {"no per-pixel shader", {6, 5, 4, 3, 2, 1}, {}, 2, false, 0, 4,
         {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, fv}}, (3 * (1 - fv) + 2 + 1) / 1.4f},
        {"always per pixel beyond the count", {1, 0.5f, 3}, {1, 1, 0}, 1, true, 2, 1,
         {{0, 0, 1}, {1, 0, 1}, {2, 1, 1}}, 0.0f},
        {"a far brighter light ahead of the boundary", {10, 3, 1}, {}, 2, true, 2, 2,
         {{0, 0, 1}, {1, 0, fq}, {1, 1, 1 - fq}, {2, 1, 1}}, 0.0f},
        {"the fourth vertex light reads the culled list", {6, 5, 4, 3, 2, 1}, {}, 2, true, 2, 4,
         {{0, 0, 1}, {1, 0, f6}, {1, 1, 1 - f6}, {2, 1, 1}, {3, 1, 1}, {4, 1, 0}},
         (2 + 1) / 1.4f},
        // The always-per-pixel lights are pixel records first and vertex records at the end,
        // ahead of the automatic ones, and the count stops at four.
        {"always per pixel with a shader that cannot draw them", {5, 4, 3, 2, 1, 0.5f}, {1, 1}, 2,
         false, 0, 4, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}}, 0.5f * (1 - fp) / 1.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lights of the previous case would be culled into this one, so they are destroyed first.
        // The list is then cleared, or TearDown would destroy them a second time.
        for (Kelvo::GameObject* go : m_Objects)
            DestroyObject(go);
        m_Objects.clear();
        std::vector<Light*> lights;
        for (size_t i = 0; i < c.importances.size(); ++i)
            lights.push_back(&Ranked(c.importances[i], i < c.modes.size() ? c.modes[i] : 0));
        const UInt32 tempBefore = m_Temp.GetUsedSize();
        const SortableLights& result = Classify(c.pixelCount, c.pixelLit);
        EXPECT_EQ(m_Temp.GetUsedSize(), tempBefore) << "the scratch block is restored";
        EXPECT_EQ(result.pixelLightCount, c.pixels);
        EXPECT_EQ(result.vertexLightCount, c.vertices);
        ExpectRecords(result, lights, c.records);
        EXPECT_NEAR(result.ambient.r, c.ambient, 1e-4f);
    }
}

// A device with a single vertex light: the last vertex light has no left neighbour in the
// list, and takes its own importance there.
TEST_F(LightManagerTest, ASingleVertexSlotFadesAgainstTheLightItself) {
    // The limit is shared by the whole program, so it is put back right after the classification,
    // before any check runs.
    const int saved = gGraphicsCaps.maxLights;
    gGraphicsCaps.maxLights = 1;
    std::vector<Light*> lights = {&Ranked(4.0f), &Ranked(3.0f), &Ranked(1.0f)};
    const SortableLights& result = Classify(1, true);
    gGraphicsCaps.maxLights = saved;
    const float f = 1.0f / 4.001f;   // the pixel light's share
    // With a = 4 and b = 3 this is 1 / 1.001, about 0.999. It stands in place of the 1 - f, about
    // 0.75, that the light's vertex record would otherwise carry, because that record is also the
    // last vertex slot.
    const float g = 1.0f / 1.001f;   // (a - b) / (0.001 + (q - b)) with q = a
    EXPECT_EQ(result.pixelLightCount, 1);
    EXPECT_EQ(result.vertexLightCount, 1);
    ExpectRecords(result, lights, {{0, 0, f}, {0, 1, g}});
    EXPECT_NEAR(result.ambient.r, (4.0f * (1.0f - g) + 3.0f + 1.0f) / 1.4f, 1e-4f);
}

// An output block that cannot hold another header: the object gets no lights, the blocks stay
// as they were, and the failure is logged once.
TEST_F(LightManagerTest, AnOutputBlockThatCannotGrowGivesNoLights) {
    Ranked(2.0f);
    // Leaves 16 bytes before a 32-bit size wraps round. The header holds a four-float colour and
    // two counts, so it cannot fit.
    m_Out.SetUsedSize(0xFFFFFFF0u);
    testsupport::LogCapture log;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Settings().ClassifyLights(m_Box, m_Box, Matrix4x4f::identity, 1, 2, true, m_Out, m_Temp),
                  RenderSettings::kNoLights);
        EXPECT_EQ(m_Out.GetUsedSize(), 0xFFFFFFF0u);
        EXPECT_EQ(m_Temp.GetUsedSize(), 0u);
    }
    const std::string all = log.All();
    const std::string message = "Out of memory classifying lights";
    ASSERT_NE(all.find(message), std::string::npos) << all;
    // The second search starts one past the first hit. The assertion above it matters: had nothing
    // been found, adding 1 would wrap to 0 and search from the start.
    EXPECT_EQ(all.find(message, all.find(message) + 1), std::string::npos) << "logged once: " << all;
    m_Out.SetUsedSize(0);
}

TEST_F(LightManagerTest, OneOutputBlockServesManyObjects) {
    std::vector<Light*> lights;
    for (int i = 0; i < 12; ++i)
        lights.push_back(&Ranked(12.0f - float(i)));
    std::vector<UInt32> offsets;
    // Keeps offsets rather than references, because an offset still finds its list after the block
    // has grown.
    for (int object = 0; object < 50; ++object)
        offsets.push_back(Settings().ClassifyLights(m_Box, m_Box, Matrix4x4f::identity, 1, 2,
                                                    true, m_Out, m_Temp));
    EXPECT_EQ(m_Temp.GetUsedSize(), 0u);
    // Every object's list is intact after the block grew under the later ones.
    for (UInt32 at : offsets) {
        const SortableLights& l = RenderSettings::GetSortableLights(m_Out, at);
        ASSERT_EQ(l.pixelLightCount, 2);
        ASSERT_EQ(l.vertexLightCount, 4);
        EXPECT_EQ(l.GetLights()[0].light, lights[0]);
        // The second light is split between pixel and vertex, so it takes the first vertex slot
        // and the fourth slot holds the light at index 4. The seven lights after that make the
        // ambient term positive.
        EXPECT_EQ(l.GetVertexLights()[3].light, lights[4]);
        EXPECT_GT(l.ambient.r, 0.0f);
    }
    // The offset for no lights can be resolved like any other and gives an empty list, so callers
    // need no special case for it.
    EXPECT_EQ(RenderSettings::GetSortableLights(m_Out, RenderSettings::kNoLights).pixelLightCount,
              0);
}

TEST(DumbMemoryBlock, GrowsByDoublingAndKeepsItsBytesWhenItCannotGrow) {
    DumbMemoryBlock block;
    UInt8* first = static_cast<UInt8*>(block.Allocate(10));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(block.GetCapacity(), 20u);
    first[9] = 42;
    block.Allocate(15);
    // 25 bytes no longer fit in 20, so the capacity doubles to 40. The byte is read back through
    // GetData, as growing may have moved the storage and left the first pointer stale.
    EXPECT_EQ(block.GetCapacity(), 40u);
    EXPECT_EQ(block.GetData()[9], 42);
    EXPECT_EQ(block.Allocate(0x7FFFFFF0u), nullptr);
    // Added to the 25 bytes in use, this size wraps round to 24, which would seem to fit in the
    // capacity of 40. The request must fail all the same and leave size and contents alone.
    EXPECT_EQ(block.Allocate(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(block.GetUsedSize(), 25u);
    EXPECT_EQ(block.GetData()[9], 42);
    block.SetUsedSize(10);
    // After shrinking to 10, the next allocation starts exactly at byte 10: space is reused and no
    // alignment padding is added.
    EXPECT_EQ(block.Allocate(5), block.GetData() + 10);
}

TEST_F(LightManagerTest, AmbientReachesTheSheetAndTheColourChannel) {
    Settings().SetAmbientLight(ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f));
    SortableLights lights = {ColorRGBAf(0.4f, 0.8f, 0.0f, 0.0f), 0, 0};
    ClearCalls();
    Settings().SetupAmbient(lights, ColorRGBAf(0.5f, 1.0f, 1.0f, 0.25f));
    Tintora::PropertySheet& sheet = *Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
    auto vec = [&](Tintora::CommonColorProperty p) {
        return sheet.GetVector(Tintora::kCommonColorProps[p]);
    };
    // A = ambient + lights x 0.25 = (0.3, 0.6, 0.6, 1).
    ExpectNear(vec(Tintora::kShaderVecSceneAmbient), Vector4f(0.3f, 0.6f, 0.6f, 1.0f));
    // A times the material colour, with the colour's own alpha. The two vectors after it hold half
    // of that in r, g and b, while alpha stays 0.25.
    ExpectNear(vec(Tintora::kShaderVecMultiModelAmbient), Vector4f(0.15f, 0.6f, 0.6f, 0.25f));
    ExpectNear(vec(Tintora::kShaderVecPPLAmbient), Vector4f(0.075f, 0.3f, 0.3f, 0.25f));
    ExpectNear(vec(Tintora::kShaderVecModelAmbient), Vector4f(0.075f, 0.3f, 0.3f, 0.25f));
    // Half of A, alpha 255.
    EXPECT_EQ(LastCallOf("GXSetChanAmbColor"), "GXSetChanAmbColor(4, (38, 77, 77, 255))");
}

TEST_F(LightManagerTest, VertexLightsLoadTheirSlotsWithTheirFades) {
    Light& point = MakeLight(kLightPoint, Vector3f(2.0f, 0.0f, 0.0f));
    point.SetRange(5.0f);
    point.SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f));
    Light& sun = MakeLight(kLightDirectional, Vector3f::zero);
    sun.SetIntensity(0.5f);
    for (Light* l : {&point, &sun})
        l->Precalc();
    // All four slots start enabled, so the check on slots 2 and 3 proves that the set-up switches
    // unused ones off.
    for (int i = 0; i < 4; ++i)
        Device().EnableLight(i);
    // A pixel count of 0 sends both lights to vertex slots. Which comes first depends on
    // importance, so the test looks the point light up instead of assuming its slot.
    const SortableLights& lights = Classify(0, true);
    ASSERT_EQ(lights.vertexLightCount, 2);
    const float pointFade = lights.GetVertexLights()[0].light == &point
                                ? lights.GetVertexLights()[0].fade
                                : lights.GetVertexLights()[1].fade;
    ClearCalls();
    // The colour of nines must not scale the lights: the sun is expected at 127.5, its intensity
    // of 0.5 times 255.
    Settings().SetupVertexLights(lights, ColorRGBAf(9, 9, 9, 9));
    Device().SetLighting(true, false);
    std::vector<std::string> loads = CallsOf("GXLoadLightObjImm");
    ASSERT_EQ(loads.size(), 2u) << "slots 2 and 3 are off";
    int pointSlot = lights.GetVertexLights()[0].light == &point ? 0 : 1;
    const sdk_gx_light& p = Gx().light[pointSlot];
    EXPECT_NEAR(p.color.r, 255.0f * pointFade, 1.0f);
    EXPECT_NEAR(p.color.g, 127.5f * pointFade, 1.0f);
    EXPECT_NEAR(p.k[2], 1.0f, 1e-5f) << "25 / range^2";
    const sdk_gx_light& s = Gx().light[1 - pointSlot];
    EXPECT_NEAR(s.color.r, 127.5f, 1.0f);
    EXPECT_EQ(State().vertexLights[2].enabled, 0);
    EXPECT_EQ(State().vertexLights[3].enabled, 0);

    // Clearing must also switch off the two slots that were in use.
    Settings().ClearLights();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(State().vertexLights[i].enabled, 0);
}

// Mesh renderers come later: a drawable of the scene with a slot stands in for one.
TEST_F(LightManagerTest, ADrawableInTheSceneIsLitFromItsNodeAndSlot) {
    Kelvo::Scene* scene = new Kelvo::Scene();
    SetManagerPtrInContext(ManagerContext::kScene, scene);
    {
        scenetest::TestDrawable seen(AABB(Vector3f(10.0f, 0.0f, 0.0f), Vector3f(1, 1, 1)));
        scenetest::TestDrawable unseen(AABB(Vector3f(10.0f, 0.0f, 0.0f), Vector3f(1, 1, 1)));
        seen.Enter(*scene);
        unseen.Enter(*scene);
        SceneSlot* slot = Kelvo::MakeSceneSlot(seen.GetSceneNode());
        // The box spans x = 9 to 11, so this light is 0.5 away from it and in range. The other
        // light, at the origin, reaches only x = 2.
        Light& nearby = MakeLight(kLightPoint, Vector3f(11.5f, 0.0f, 0.0f));
        nearby.SetRange(2.0f);
        MakeLight(kLightPoint, Vector3f::zero).SetRange(2.0f);
        for (Kelvo::GameObject* go : m_Objects)
            go->QueryComponent<Light>()->Precalc();

        const UInt32 at = Settings().ClassifyLights(*seen.GetSceneNode(), 4, true, m_Out, m_Temp);
        const SortableLights& lights = RenderSettings::GetSortableLights(m_Out, at);
        ASSERT_EQ(lights.pixelLightCount, 1);
        EXPECT_EQ(lights.vertexLightCount, 0);
        EXPECT_EQ(lights.GetLights()[0].light, &nearby);
        nearby.SetupPixelLight(*seen.GetSceneNode(), ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1),
                               nullptr, nullptr, nullptr, 0.0f, 1.0f);
        // In object space the light is at 11.5 - 10 = 1.5 along x, and w = 1 marks a position
        // rather than a direction.
        ExpectNear(Vec(nearby, Tintora::kShaderVecObjectSpaceLightPos0),
                   Vector4f(1.5f, 0.0f, 0.0f, 1.0f));

        const SortableLights& none = RenderSettings::GetSortableLights(
            m_Out, Settings().ClassifyLights(*unseen.GetSceneNode(), 4, true, m_Out, m_Temp));
        EXPECT_EQ(none.pixelLightCount + none.vertexLightCount, 0) << "no slot, no lights";
        slot->m_CameraCount = 1;
        Kelvo::ReleaseSceneSlot(*slot);
    }
    // The context lets go of the scene before it is destroyed, so nothing can look up a dead one.
    SetManagerPtrInContext(ManagerContext::kScene, nullptr);
    DestroyObject(scene);
}

} // namespace
