// The render queue's records: light types of the pass light modes, the pass-record key, the
// sort, shader replacement, the draw order of opaque and transparent objects, renderables at
// their queue positions, and drawables that leave the scene before or during a render.
#include "RenderQueueFixture.h"

#include "support/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace queuetest {
namespace {

// Expected journals are written as lists of strings. A drawn pass reads "name/slot/pass", so
// "two/1/0" is pass 0 of the object's second material slot, and a camera renderable reads
// "R:name@key".
typedef std::vector<std::string> Strings;

// The answer depends on the pass's light mode and on whether vertex and pixel lights are present,
// not on how many. With 2 vertex and 3 pixel lights the vertex-or-pixel mode gives 1 and the
// vertex-and-pixel mode also gives 1, but with the vertex lights alone they give 1 and 0.
TEST(RenderQueueTables, FigureLightTypeForEveryLightMode) {
    struct Case {
        int mode;
        // (vertex, pixel) = (0, 0), (1, 0), (0, 1), (1, 1)
        int results[4];
    };
    const Case cases[] = {
        {kPassVertex, {0, 1, 0, 1}},         {kPassVertexOrNone, {1, 1, 0, 0}},
        {kPassVertexOnly, {0, 1, 0, 0}},     {kPassPixelOnly, {0, 0, 3, 0}},
        {kPassPixel, {0, 0, 3, 3}},          {kPassVertexOrPixel, {0, 1, 1, 1}},
        {kPassVertexAndPixel, {0, 0, 0, 1}}, {kPassPixelOrNone, {2, 0, 2, 0}},
        {kPassNone, {2, 0, 0, 0}},           {kPassAlways, {1, 1, 1, 1}},
        {kPassShadowCaster, {0, 0, 0, 0}},   {kPassShadowCollector, {0, 0, 0, 0}},
    };
    // A pass type added without a row fails here, so the table has to grow along with the enum.
    ASSERT_EQ(std::size(cases), size_t(kShaderPassTypeCount));
    // These flags are scaled to 2 and 3 in the calls below, so an implementation that compares a
    // count with exactly 1 fails.
    const int counts[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(FigureLightType(c.mode, counts[i][0] * 2, counts[i][1] * 3), c.results[i])
                << "mode " << c.mode << " vertex " << counts[i][0] << " pixel " << counts[i][1];
}

TEST(RenderQueueTables, TheKeyLayout) {
    // The fields sit in separate bytes: pass in bits 0 to 7, light type from bit 8, light texture
    // mask from bit 16, first-pass flag at bit 24. Here that gives 0x01060305.
    const UInt32 key = MakeRenderPassKey(5, kLightTypePixel, 6, true);
    EXPECT_EQ(key, (6u << 16) | (3u << 8) | 5u | (1u << 24));
    EXPECT_EQ(GetPassKeyPass(key), 5);
    EXPECT_EQ(GetPassKeyLightType(key), 3);
    EXPECT_EQ(GetPassKeyLightTextureMask(key), 6u);
    EXPECT_TRUE(GetPassKeyFirstPass(key));
    // 255 fills the whole pass byte. The expected key 0x000701FF shows that the largest pass index
    // does not spill into the light type next to it.
    EXPECT_FALSE(GetPassKeyFirstPass(MakeRenderPassKey(255, kLightTypeVertex, 7, false)));
    EXPECT_EQ(MakeRenderPassKey(255, kLightTypeVertex, 7, false), (7u << 16) | (1u << 8) | 255u);
}

class RenderQueueSortTest : public QueueTest {};

// Fixes the precedence of the sort keys: queue, then depth when the queue is below 1500 or above
// 2500, then the first-pass flag, material slot, material instance ID, pass index and finally
// object index. Where a row tests a decisive key, x usually loses on the later ones, so a
// comparison in the wrong order shows up.
TEST_F(RenderQueueSortTest, TheSorterTable) {
    Kelvo::Material* a = MakeMaterial(ShaderText("A", PassText("", "(1,1,1,1)")));
    Kelvo::Material* b = MakeMaterial(ShaderText("B", PassText("", "(1,1,1,1)")));
    // Creation order says nothing reliable about which instance ID is smaller, so the two
    // materials are ranked here before the table relies on low and high.
    Kelvo::Material* low = a->GetInstanceID() < b->GetInstanceID() ? a : b;
    Kelvo::Material* high = low == a ? b : a;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Record {
        Kelvo::Material* material;
        int queue;
        int slot;
        // Smaller means farther: -9 sorts before -1, which gives back-to-front drawing in the
        // queues sorted by depth.
        float depth;
        int pass;
        bool first;
    };
    struct Case {
        const char* what;
        Record x, y; // x sorts before y
    };
    // The bounds 1500 and 2500 belong to the range that ignores depth. At 2500 the record with
    // depth -1 and slot 0 precedes the one with depth -9 and slot 1, whereas at 2501 depth -9 wins
    // despite its higher slot.
    const Case cases[] = {
        {"queue ascending", {high, 1000, 1, -1, 1, false}, {low, 2000, 0, -9, 0, true}},
        {"1499 by depth, farther first", {high, 1499, 1, -9, 1, false}, {low, 1499, 0, -1, 0, true}},
        {"2501 by depth", {high, 2501, 1, -9, 1, false}, {low, 2501, 0, -1, 0, true}},
        {"3000 by depth", {high, 3000, 1, -9, 1, false}, {low, 3000, 0, -1, 0, true}},
        {"1500 not by depth", {low, 1500, 0, -1, 0, true}, {low, 1500, 1, -9, 0, true}},
        {"2500 not by depth", {low, 2500, 0, -1, 0, true}, {low, 2500, 1, -9, 0, true}},
        {"first pass first", {high, 2000, 1, 0, 3, true}, {low, 2000, 0, 0, 0, false}},
        {"material slot", {high, 2000, 0, 0, 3, true}, {low, 2000, 1, 0, 0, true}},
        {"material instance ID", {low, 2000, 0, 0, 3, false}, {high, 2000, 0, 0, 0, false}},
        {"one material: pass", {low, 2000, 0, 0, 1, false}, {low, 2000, 0, 0, 2, false}},
        {"equal depth falls through", {low, 3000, 0, -4, 0, true}, {low, 3000, 1, -4, 0, true}},
        {"NaN after numbers", {high, 3000, 1, -1, 1, false}, {low, 3000, 0, nan, 0, true}},
        {"two NaNs fall through", {low, 3000, 0, nan, 0, true}, {low, 3000, 1, nan, 0, true}},
    };
    for (const Case& c : cases) {
        std::vector<RenderObjectDataHot> hot = {{c.x.material, c.x.queue, c.x.slot, c.x.depth},
                                                {c.y.material, c.y.queue, c.y.slot, c.y.depth}};
        // Light type 1 and mask 7 are the same in both keys, so the two can differ in pass index
        // and first-pass flag alone.
        const RenderPassData x{0, MakeRenderPassKey(c.x.pass, 1, 7, c.x.first)};
        const RenderPassData y{1, MakeRenderPassKey(c.y.pass, 1, 7, c.y.first)};
        const RenderObjectSorter less{hot.data()};
        // std::sort needs a strict weak ordering. Besides the expected order, the reverse must be
        // false and a record must not precede itself, or the sort has undefined behaviour.
        EXPECT_TRUE(less(x, y)) << c.what;
        EXPECT_FALSE(less(y, x)) << c.what;
        EXPECT_FALSE(less(x, x)) << c.what;
    }
    // Object index last: the same object record's two passes of equal standing.
    std::vector<RenderObjectDataHot> hot = {{low, 2000, 0, 0}, {low, 2000, 0, 0}};
    const RenderObjectSorter less{hot.data()};
    // Both keys are 0 and both object records are equal, so the index is the last thing left to
    // tell the passes apart. It makes the result independent of std::sort, which does not keep the
    // order of equal elements.
    EXPECT_TRUE(less({0, 0}, {1, 0}));
    EXPECT_FALSE(less({1, 0}, {0, 0}));
}

// A NaN compares false with every number, so a plain less-than on depth would make it equivalent
// to all of them and break the ordering that std::sort requires. The comparator has to place NaNs
// explicitly, after the numbers.
TEST_F(RenderQueueSortTest, NaNDepthsSortConsistently) {
    Kelvo::Material* m = MakeMaterial(ShaderText("A", PassText("", "(1,1,1,1)")));
    // The fixed seed makes a failure repeatable. About a quarter of the 400 depths are NaN and the
    // others take at most 50 values, so long runs of ties are exercised too.
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i) {
        const bool isNan = random() % 4 == 0;
        const float depth = isNan ? std::numeric_limits<float>::quiet_NaN() : -float(random() % 50);
        m_Queue->m_HotData.push_back({m, 3000, 0, depth});
        // The pass record refers to its object by position, so i must match the index of the hot
        // record pushed just before it.
        m_Queue->m_PassData.push_back({i, MakeRenderPassKey(0, 1, 7, true)});
    }
    m_Queue->SortRenderPassData(m_Queue->m_PassData);
    // The sorter holds a raw pointer into m_HotData, so it is built after the last push_back,
    // which could have moved the storage.
    const RenderObjectSorter less{m_Queue->m_HotData.data()};
    EXPECT_TRUE(std::is_sorted(m_Queue->m_PassData.begin(), m_Queue->m_PassData.end(), less));
    bool seenNan = false;
    // Below the lowest depth generated, -49, so the first number passes the comparison.
    float last = -1e9f;
    for (const RenderPassData& p : m_Queue->m_PassData) {
        // Sorting rearranges the pass records while the hot records stay where they are, so depth
        // is looked up through objectIndex.
        const float depth = m_Queue->m_HotData[p.objectIndex].depth;
        if (std::isnan(depth)) {
            seenNan = true;
        } else {
            EXPECT_FALSE(seenNan) << "a number after a NaN";
            EXPECT_GE(depth, last);
            last = depth;
        }
    }
    // Without a NaN in the data the checks in the loop would prove nothing about NaN placement.
    EXPECT_TRUE(seenNan);
}

class RenderQueueReplacementTest : public QueueTest {};

// With a tag, the object's own shader supplies the tag's value and the replacement is searched for
// a subshader carrying the same value. If either side has none, the result is null and the object
// is not to be drawn. Without a tag the replacement is used from its first subshader.
TEST_F(RenderQueueReplacementTest, HandleShaderReplacementTable) {
    // The first subshader has no Kind tag and the second has, yet the matching row below expects a
    // match, so a value on a later subshader counts.
    Shader* opaque = MakeShader("Shader \"O\" { SubShader { Pass { } } SubShader { Tags { \"Kind\" = \"Solid\" } Pass { } } }");
    Shader* glass = MakeShader("Shader \"G\" { SubShader { Tags { \"Kind\" = \"Glass\" } Pass { } } }");
    Shader* plain = MakeShader("Shader \"P\" { SubShader { Pass { } } }");
    Shader* replacement = MakeShader(
        "Shader \"R\" { SubShader { Tags { \"Kind\" = \"Other\" } Pass { } } "
        "SubShader { Tags { \"Kind\" = \"Solid\" } Pass { } } }");
    struct Case {
        const char* what;
        Shader* shader;
        Shader* replacement;
        const char* tag;
        Shader* result;
        int subshader;
    };
    const Case cases[] = {
        {"no replacement", opaque, nullptr, "Kind", opaque, 0},
        {"empty tag", plain, replacement, "", replacement, 0},
        {"matching subshader", opaque, replacement, "Kind", replacement, 1},
        {"tag without a matching subshader", glass, replacement, "Kind", nullptr, 0},
        {"shader lacking the tag", plain, replacement, "Kind", nullptr, 0},
    };
    for (const Case& c : cases) {
        // An index no subshader can have, so a call that returns a shader without setting the
        // index is noticed. Where null is expected the index is not checked.
        int subshader = -7;
        EXPECT_EQ(HandleShaderReplacement(c.shader, c.replacement, c.tag, subshader), c.result) << c.what;
        if (c.result) {
            EXPECT_EQ(subshader, c.subshader) << c.what;
        }
    }
}

TEST_F(RenderQueueReplacementTest, OnlyTaggedObjectsDrawWithTheMatchingSubshader) {
    Kelvo::Material* solid = MakeMaterial(ShaderText("S", PassText("", "(1,0,0,1)"), "\"Kind\" = \"Solid\""));
    Kelvo::Material* other = MakeMaterial(ShaderText("O", PassText("", "(0,1,0,1)"), "\"Kind\" = \"Other\""));
    Kelvo::Material* untagged = MakeMaterial(ShaderText("U", PassText("", "(0,0,1,1)")));
    // The matching subshaders are at 1 and 2, never at 0, so a wrong fallback to the first
    // subshader shows. The one for "Other" has two passes, which accounts for two of the three
    // expected draws.
    Shader* replacement = MakeShader(
        "Shader \"R\" { SubShader { Tags { \"Kind\" = \"Nothing\" } Pass { } } "
        "SubShader { Tags { \"Kind\" = \"Other\" } Pass { } Pass { } } "
        "SubShader { Tags { \"Kind\" = \"Solid\" } Pass { } } }");
    Add("solid", Vector3f(100, 100, 0), {solid});
    Add("other", Vector3f(200, 100, 0), {other});
    Add("untagged", Vector3f(300, 100, 0), {untagged});

    Render(replacement, "Kind");
    std::vector<std::string> drawn;
    for (const Draw& d : m_Draws) {
        EXPECT_EQ(d.shader, replacement) << d.name;
        drawn.push_back(d.name + ":" + std::to_string(d.subshader) + "/" + std::to_string(d.pass));
    }
    // The order of the two objects depends on their materials' instance IDs, which this test does
    // not control, so the names are sorted before comparing.
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (Strings{"other:1/0", "other:1/1", "solid:2/0"}));

    // An empty tag draws everything with the replacement's first subshader.
    Render(replacement, "");
    // Three objects times the single pass of subshader 0. The untagged object is back, and the tag
    // "Nothing" on that subshader plays no part.
    ASSERT_EQ(m_Draws.size(), 3u);
    for (const Draw& d : m_Draws) {
        EXPECT_EQ(d.shader, replacement);
        EXPECT_EQ(d.subshader, 0);
    }
}

class RenderQueueOrderTest : public QueueTest {};

TEST_F(RenderQueueOrderTest, OpaqueKeepsMaterialOrderTransparentDrawsFarFirst) {
    Kelvo::Material* first = MakeMaterial(ShaderText("A", PassText("", "(1,1,1,1)")));
    Kelvo::Material* second = MakeMaterial(ShaderText("B", PassText("", "(1,1,1,1)")));
    // Both opaque materials are in queue 2000 with equal slot and first-pass flag, so their
    // instance IDs decide. Swapping makes first the one that sorts first.
    if (second->GetInstanceID() < first->GetInstanceID())
        std::swap(first, second);
    Kelvo::Material* glassNear = MakeMaterial(ShaderText("T", PassText("", "(1,1,1,1)"), "\"Queue\" = \"Transparent\""));
    Kelvo::Material* glassFar = MakeMaterial(ShaderText("T2", PassText("", "(1,1,1,1)"), "\"Queue\" = \"Transparent\""));
    // The expected order relies on 3000 being sorted by depth and 2000 not, so both queue numbers
    // are confirmed before anything is drawn.
    ASSERT_EQ(glassNear->GetRenderQueue(), 3000);
    ASSERT_EQ(first->GetRenderQueue(), 2000);
    // Looking down -z: the smaller z is farther.
    Add("nearOpaque", Vector3f(100, 100, 0.5f), {first});
    Add("farOpaque", Vector3f(120, 100, -0.5f), {second});
    Add("nearGlass", Vector3f(100, 200, 0.5f), {glassNear});
    Add("farGlass", Vector3f(120, 200, -0.5f), {glassFar});
    EXPECT_EQ(Render(), (Strings{"nearOpaque/0/0", "farOpaque/0/0", "farGlass/0/0", "nearGlass/0/0"}));
    // The same materials swapped between the opaque objects swap their order.
    m_Drawables[0]->m_Materials[0] = second;
    m_Drawables[1]->m_Materials[0] = first;
    EXPECT_EQ(Render(), (Strings{"farOpaque/0/0", "nearOpaque/0/0", "farGlass/0/0", "nearGlass/0/0"}));
    // Every record was drawn with its slot current; none is current afterwards.
    for (const Draw& d : m_Draws)
        EXPECT_NE(d.current, nullptr);
    EXPECT_FALSE(renderqueue::HasCurrentSlot());
}

TEST_F(RenderQueueOrderTest, ObjectRecordsPerMaterialSlotAndPerspectiveDepth) {
    Kelvo::Material* m = MakeMaterial(ShaderText("A", PassText("", "(1,1,1,1)")));
    // The null entry still gives the object a second record, which takes the default material
    // instead of being dropped.
    QueueDrawable& d = Add("two", Vector3f(100, 100, 0), {m, nullptr});
    // The default material's two passes.
    EXPECT_EQ(Render(), (Strings{"two/0/0", "two/1/0", "two/1/1"}));
    ASSERT_EQ(m_Queue->m_HotData.size(), 2u);
    EXPECT_EQ(m_Queue->m_HotData[1].material, Kelvo::Material::GetDefault());
    // Once per pass record.
    EXPECT_EQ(d.m_BeforeRender, (std::vector<int>{0, 1, 1}));
    // Orthographic: the view-space z; perspective: minus the squared distance to the camera.
    EXPECT_FLOAT_EQ(m_Queue->m_HotData[0].depth, 0.0f);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(-10, 0, 0)); // the camera at (10, 0, 0)
    m_Camera->SetWorldToCameraMatrix(view);
    // The position used for perspective depth comes from the transform, not from the view matrix,
    // so both are moved to x = 10 to agree.
    m_Camera->QueryComponent<Transform>()->SetPosition(Vector3f(10, 0, 0));
    m_Camera->SetOrthographic(false);
    // Culling is repeated because the visible set still belongs to the previous camera.
    Cull();
    RenderRetained(*m_Queue, m_Visible, nullptr, "");
    ASSERT_FALSE(m_Queue->m_HotData.empty());
    // From (10, 0, 0) to the object at (100, 100, 0) the offsets are 90 and 100, so the depth is
    // -(8100 + 10000) = -18100. Negating the square keeps the farther object smaller, and so
    // first, without a square root.
    EXPECT_FLOAT_EQ(m_Queue->m_HotData[0].depth, -(90.0f * 90 + 100.0f * 100));
    EXPECT_NEAR(m_Queue->m_CameraPosition.x, 10.0f, 1e-4f);
    // The camera as seen from the object: 10 - 100 = -90 and 0 - 100 = -100.
    const Vector3f& cam = m_Queue->m_ColdData[0].objectSpaceCameraPos;
    EXPECT_NEAR(cam.x, -90.0f, 1e-3f);
    EXPECT_NEAR(cam.y, -100.0f, 1e-3f);
}

// Depth and the object-space camera vector must both start from the transform, even when the view
// matrix was set to something else. The two possible eyes would order the objects in opposite
// ways, so the draw order tells which one was used.
TEST_F(RenderQueueOrderTest, TheCameraPositionIsItsTransformsUnderAViewSetApart) {
    // A mirror's camera: the transform at (400, 100, 0), the view set to look from the origin.
    m_Camera->SetOrthographic(false);
    m_Camera->QueryComponent<Transform>()->SetPosition(Vector3f(400, 100, 0));
    // Element 12 is the x translation. It would have changed had moving the transform rebuilt the
    // view matrix, and the two positions would no longer differ.
    ASSERT_EQ(m_Camera->GetWorldToCameraMatrix()[12], 0.0f) << "the set view stays";
    const std::string glass = "\"Queue\" = \"Transparent\"";
    QueueDrawable& left = Add("left", Vector3f(100, 100, 0), {MakeMaterial(ShaderText("L", PassText("", "(1,1,1,1)"), glass))});
    QueueDrawable& right = Add("right", Vector3f(300, 100, 0), {MakeMaterial(ShaderText("R", PassText("", "(1,1,1,1)"), glass))});
    std::map<std::string, Vector4f> seen;
    // The vector is global and changes from object to object, so it is read inside the draw
    // callback. After the render just the last object's value would be left.
    for (QueueDrawable* d : {&left, &right})
        d->m_OnRender = [&seen, d] {
            seen[d->m_Name] = Tintora::GetGlobalProperties(Tintora::kGlobalSheet)
                                  ->GetVector(Tintora::kCommonColorProps[Tintora::kShaderVecObjectSpaceCameraPos]);
        };
    // Farther from the transform first (from the view's eye "right" would be the farther).
    EXPECT_EQ(Render(), (Strings{"left/0/0", "right/0/0"}));
    lighttest::ExpectNear(m_Queue->m_CameraPosition, Vector3f(400, 100, 0));
    ASSERT_EQ(m_Queue->m_HotData.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Hot and cold records share an index, but nothing here fixes which object has which one.
        // The renderer is reached through the cold record's slot to pick the right distance: 300
        // squared for left, 100 squared for right.
        const bool isLeft = m_Queue->m_ColdData[i].slot->m_Node->m_Renderer == &left;
        EXPECT_FLOAT_EQ(m_Queue->m_HotData[i].depth, isLeft ? -300.0f * 300 : -100.0f * 100);
    }
    ASSERT_EQ(seen.size(), 2u);
    // 400 - 100 = 300 for left and 400 - 300 = 100 for right, with y cancelling out because the
    // camera and both objects are at 100.
    lighttest::ExpectNear(Vector3f(seen["left"].x, seen["left"].y, seen["left"].z), Vector3f(300, 0, 0));
    lighttest::ExpectNear(Vector3f(seen["right"].x, seen["right"].y, seen["right"].z), Vector3f(100, 0, 0));
}

TEST_F(RenderQueueOrderTest, PassRecordsCarryTheirKeys) {
    // Pass 0 asks for vertex lights and there are none, so it gets no record. The remaining passes
    // keep their own indices, which is why the journal starts at 1.
    const std::string passes = PassText("Vertex", "(1,1,1,1)") +
                               "Pass { Tags { \"LightMode\" = \"Always\" \"LightTexCount\" = \"1\" } } " +
                               PassText("None", "(1,1,1,1)") +
                               "Pass { Tags { \"RequireOptions\" = \"SoftVegetation\" } } ";
    Kelvo::Material* m = MakeMaterial(ShaderText("K", passes));
    Add("keys", Vector3f(100, 100, 0), {m});
    m_Quality->SetSoftVegetation(false);
    EXPECT_EQ(Render(), (Strings{"keys/0/1", "keys/0/2"}));
    ASSERT_EQ(m_Queue->m_PassData.size(), 2u);
    // The first-pass flag goes to the first pass that gets a record, here pass 1, not to index 0.
    // A LightTexCount of 1 gives mask 2, while the pass without that tag has mask 7. The keys are
    // 0x01020101 and 0x00070202.
    EXPECT_EQ(m_Queue->m_PassData[0].key, (2u << 16) | (1u << 8) | 1u | (1u << 24));
    EXPECT_EQ(m_Queue->m_PassData[1].key, (7u << 16) | (2u << 8) | 2u);
    // With soft vegetation the pass that requires it draws too.
    m_Quality->SetSoftVegetation(true);
    EXPECT_EQ(Render(), (Strings{"keys/0/1", "keys/0/2", "keys/0/3"}));
}

TEST_F(RenderQueueOrderTest, RenderablesDrawAtTheirQueuePositions) {
    Kelvo::Material* geometry = MakeMaterial(ShaderText("G", PassText("", "(1,1,1,1)")));
    Kelvo::Material* later = MakeMaterial(ShaderText("L", PassText("", "(1,1,1,1)")));
    later->SetCustomRenderQueue(2001);
    Kelvo::Material* glass = MakeMaterial(ShaderText("T", PassText("", "(1,1,1,1)"), "\"Queue\" = \"Transparent\""));
    // Registered out of key order, with two sharing key 1000, so both the ordering by key and the
    // registration order within a key are tested.
    AddRenderable("at5000", 5000);
    AddRenderable("at2001", 2001);
    AddRenderable("first1000", 1000);
    AddRenderable("second1000", 1000);
    AddRenderable("at2000", 2000);
    // No records at all: every renderable, in key order and registration order.
    EXPECT_EQ(Render(), (Strings{"R:first1000@1000", "R:second1000@1000", "R:at2000@2000",
                                 "R:at2001@2001", "R:at5000@5000"}));
    Add("geometry", Vector3f(100, 100, 0), {geometry});
    Add("later", Vector3f(200, 100, 0), {later});
    Add("glass", Vector3f(300, 100, 0), {glass});
    // A renderable draws before the records whose queue equals its key: at2000 precedes geometry
    // and at2001 precedes later. Whatever key lies beyond the last record, such as 5000, is drawn
    // once the records are done.
    EXPECT_EQ(Render(), (Strings{"R:first1000@1000", "R:second1000@1000", "R:at2000@2000",
                                 "geometry/0/0", "R:at2001@2001", "later/0/0", "glass/0/0",
                                 "R:at5000@5000"}));
}

// The list may be changed from within a renderable's callback. An entry removed before its turn is
// skipped even though it had been taken, and an added one is not drawn in the running render.
TEST_F(RenderQueueOrderTest, RenderablesChangingTheListWhileDrawing) {
    AddRenderable("a", 1000);
    TestRenderable& b = AddRenderable("b", 1000);
    TestRenderable& removesB = *m_Renderables[0];
    // These two are created directly, not through AddRenderable, so that they stay unregistered
    // until the callback adds them.
    TestRenderable late(*this, "late");
    TestRenderable early(*this, "early");
    removesB.m_OnRender = [&] {
        m_Manager->RemoveCameraRenderable(&b);
        m_Manager->AddCameraRenderable(&late, 4000);
        m_Manager->AddCameraRenderable(&early, 500);
    };
    // Without records every due entry is taken at once: the new ones wait for the next render.
    EXPECT_EQ(Render(), (Strings{"R:a@1000"}));
    // The callback must not run again, or the second render would repeat the removal and both
    // additions.
    removesB.m_OnRender = nullptr;
    EXPECT_EQ(Render(), (Strings{"R:early@500", "R:a@1000", "R:late@4000"}));
    // Both are locals of this test, so they are taken off the manager's list before they go out of
    // scope.
    m_Manager->RemoveCameraRenderable(&late);
    m_Manager->RemoveCameraRenderable(&early);
}

TEST_F(RenderQueueOrderTest, DrawablesLeavingTheScene) {
    Kelvo::Material* m = MakeMaterial(ShaderText("A", PassText("", "(1,1,1,1)")));
    m->SetCustomRenderQueue(1000); // "first" draws before the others
    Kelvo::Material* m2 = MakeMaterial(ShaderText("B", PassText("", "(1,1,1,1)")));
    QueueDrawable& first = Add("first", Vector3f(100, 100, 0), {m});
    QueueDrawable& second = Add("second", Vector3f(200, 100, 0), {m2});
    QueueDrawable& third = Add("third", Vector3f(300, 100, 0), {m2});
    // Left after the cull: no records.
    Cull();
    third.RemoveFromScene();
    // RenderRetained is called directly to keep the cull result from before the removal, so the
    // journal is emptied by hand.
    m_Journal.clear();
    RenderRetained(*m_Queue, m_Visible, nullptr, "");
    EXPECT_EQ(m_Journal, (Strings{"first/0/0", "second/0/0"}));
    EXPECT_EQ(m_Queue->m_HotData.size(), 2u);
    // Taken out of the scene while the queue draws, and every culler flushed meanwhile: the
    // flush waits for the render, the slot stays, its draw is skipped.
    third.Enter(*m_Scene);
    testsupport::LogCapture log;
    first.m_OnRender = [&] {
        // By now second already has its records, since queue 1000 put first ahead of it. The
        // renderer therefore has to notice the departure at draw time.
        second.RemoveFromScene();
        Kelvo::Culler::FlushAll();
        // The running render still reads this list, so emptying it here would pull the entries
        // from under it.
        EXPECT_NE(m_Visible.size(), 0u);
    };
    EXPECT_EQ(Render(), (Strings{"first/0/0", "third/0/0"}));
    // The count ends at one although second both left the scene and was in the visible list when
    // the flush came.
    EXPECT_EQ(second.m_Invisible, 1);
    // The flush was carried out once the render was done.
    EXPECT_TRUE(m_Visible.empty());
    EXPECT_EQ(m_Culler->GetPrevVisible().size(), 0u);
    first.m_OnRender = nullptr;
    // A new cull from the emptied lists finds the two remaining objects again, so the postponed
    // flush leaves nothing behind that blocks later frames.
    EXPECT_EQ(Render(), (Strings{"first/0/0", "third/0/0"}));
}

} // namespace
} // namespace queuetest
