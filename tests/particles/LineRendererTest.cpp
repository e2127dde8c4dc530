// The line renderer: its setters and visibility, the two spaces, the bounds and their change
// flag, the stored form, and what it draws: one strip chunk under an identity model-view, seen
// in the pixels.
#include "LineFixture.h"
#include "PictureSupport.h"

#include "camera/Camera.h"
#include "core/Transform.h"
#include "particles/LineRenderer.h"
#include "platform/wii/WiiMemory.h"
#include "shaders/Material.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;
using particlestest::LineRendererFixture;

// Tests build a line with MakeLine and check it through its getters, its recorded draw or the
// pixels. DrawnCentres undoes the widening and the camera transform, so that a draw can be
// compared with plain world positions.
class LineRendererTest : public LineRendererFixture {
protected:
    // Builds a line whose points are given in world space, or in the object's own space when
    // worldSpace is false. The object belongs to the fixture's list, so the returned reference
    // holds until TearDown.
    LineRenderer& MakeLine(const Vector3f& position, const std::vector<Vector3f>& points,
                           bool worldSpace = true) {
        GameObject& go = MakeObject("Line", position);
        LineRenderer* line = new LineRenderer();
        // Reset gives the widths, colours and visibility their defaults; a line that is only
        // constructed is hidden and has no points.
        line->Reset();
        go.AddComponent(*line);
        line->SetMaterial(PPtr<Kelvo::Material>(VertexColorMaterial()), 0);
        line->SetUseWorldSpace(worldSpace);
        // The count goes before the positions, because SetPosition refuses an index outside the
        // current count.
        line->SetVertexCount(int(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            line->SetPosition(int(i), points[i]);
        // Activation comes last, so the object goes live with its material, space and points
        // already set.
        go.Activate();
        return *line;
    }
    // The centre of each vertex pair, carried back from camera space to world space.
    std::vector<Vector3f> DrawnCentres(LineRenderer& line) {
        const std::vector<sdk_gx_vertex> v = DrawOnce(line);
        const Matrix4x4f cameraToWorld = m_Camera->GetCameraToWorldMatrix();
        std::vector<Vector3f> centres;
        // Each point is drawn as two vertices on opposite sides of it, so their mean is the point
        // whatever the width: six vertices give three centres. The test on i + 1 also ends the
        // loop at once for an empty draw.
        for (size_t i = 0; i + 1 < v.size(); i += 2)
            centres.push_back(cameraToWorld.MultiplyPoint3(Vector3f(
                (v[i].pos[0] + v[i + 1].pos[0]) * 0.5f, (v[i].pos[1] + v[i + 1].pos[1]) * 0.5f,
                (v[i].pos[2] + v[i + 1].pos[2]) * 0.5f)));
        return centres;
    }
    // Compares component by component, so a failure names the axis as well as the text in what.
    static void ExpectNear(const Vector3f& got, const Vector3f& want, float tolerance,
                           const std::string& what) {
        EXPECT_NEAR(got.x, want.x, tolerance) << what;
        EXPECT_NEAR(got.y, want.y, tolerance) << what;
        EXPECT_NEAR(got.z, want.z, tolerance) << what;
    }
};

TEST_F(LineRendererTest, ANewLineIsHiddenAndResetGivesTheDefaults) {
    LineRenderer fresh;
    // Before Reset there are no points, and a line with fewer than two has nothing to show.
    EXPECT_FALSE(fresh.GetVisible());
    EXPECT_EQ(fresh.GetVertexCount(), 0);
    fresh.Reset();
    EXPECT_TRUE(fresh.GetVisible());
    EXPECT_EQ(fresh.GetPositions(), (std::vector<Vector3f>{Vector3f(0, 0, 0), Vector3f(0, 0, 1)}));
    EXPECT_EQ(fresh.GetParameters().startWidth, 1.0f);
    EXPECT_EQ(fresh.GetParameters().endWidth, 1.0f);
    // The colours are compared as packed words, so all four channels are checked at once.
    EXPECT_EQ(fresh.GetParameters().color1.GetWord(), ColorRGBA32(255, 255, 255, 255).GetWord());
    EXPECT_EQ(fresh.GetParameters().color2.GetWord(), ColorRGBA32(255, 255, 255, 255).GetWord());
    EXPECT_TRUE(fresh.GetUseWorldSpace());
    EXPECT_TRUE(fresh.GetBoundsChangedFlag());
}

TEST_F(LineRendererTest, TheVertexCountDecidesVisibility) {
    LineRenderer& line = MakeLine(Vector3f(0, 0, 0), {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    const struct {
        int count;
        bool visible;
        int stored;
    } cases[] = {{1, false, 1},  {2, true, 2},  {5, true, 5},
                 {-3, false, 0}, {0, false, 0}, {4, true, 4}};
    // The cases run in order on the same line, so each starts from the count before it. A negative
    // count is stored as 0, and the last case grows from 0 to 4, so none of the points given to
    // MakeLine are left for the check of zeros below.
    for (const auto& c : cases) {
        line.SetVertexCount(c.count);
        EXPECT_EQ(line.GetVisible(), c.visible) << c.count;
        EXPECT_EQ(line.GetVertexCount(), c.stored) << c.count;
        // Only a visible line has to be waiting for an update; for a hidden one either answer
        // passes.
        EXPECT_TRUE(line.IsInUpdateList() || !c.visible) << c.count;
    }
    // Positions added by a larger count read zero.
    for (const Vector3f& p : line.GetPositions())
        EXPECT_EQ(p, Vector3f(0, 0, 0));
}

// A line longer than the longest one drawn is refused with an error, and nothing changes: a
// huge count would end the player in the allocation.
TEST_F(LineRendererTest, SetVertexCountRefusesMoreThanTheLongestLine) {
    const std::vector<Vector3f> points = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    LineRenderer& line = MakeLine(Vector3f(0, 0, 0), points);
    // The update clears the change flag that building the line set. Without it, the loop could not
    // tell whether a refused count had touched the flag.
    Renderer::UpdateAllRenderers();
    ASSERT_FALSE(line.GetBoundsChangedFlag());
    // The first value is one past the limit, 32768; the others are far beyond it, up to the
    // largest int.
    for (int count : {kMaxLinePoints + 1, 1 << 24, INT_MAX}) {
        testsupport::LogCapture log;
        line.SetVertexCount(count);
        EXPECT_TRUE(log.Contains("LineRenderer.SetVertexCount: a line may not have more than 32767 points."))
            << count;
        EXPECT_EQ(line.GetPositions(), points) << count;
        EXPECT_TRUE(line.GetVisible()) << count;
        EXPECT_FALSE(line.GetBoundsChangedFlag()) << count;
    }
    // The limit itself is still accepted, so the refusal starts at exactly one point more.
    line.SetVertexCount(kMaxLinePoints);
    EXPECT_EQ(line.GetVertexCount(), kMaxLinePoints) << "the longest line is taken";
    line.SetVertexCount(1);
    EXPECT_FALSE(line.GetVisible());
    testsupport::LogCapture log;
    // With one point the line is hidden, and a refused count must not show it: visibility follows
    // the stored count of 1, not the count asked for.
    line.SetVertexCount(INT_MAX);
    EXPECT_FALSE(line.GetVisible()) << "still hidden";
    EXPECT_EQ(line.GetVertexCount(), 1);
}

TEST_F(LineRendererTest, SetPositionOutOfBoundsIsReportedAndChangesNothing) {
    LineRenderer& line =
        MakeLine(Vector3f(0, 0, 0), {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}});
    Renderer::UpdateAllRenderers();
    ASSERT_FALSE(line.GetBoundsChangedFlag());
    const std::vector<Vector3f> before = line.GetPositions();
    // Five points have the indices 0 to 4, so 5 is the first one past the end and -1 the first one
    // before the start.
    for (int index : {5, -1, 1000}) {
        testsupport::LogCapture log;
        line.SetPosition(index, Vector3f(9, 9, 9));
        EXPECT_TRUE(log.Contains("LineRenderer.SetPosition index out of bounds!")) << index;
        EXPECT_EQ(line.GetPositions(), before) << index;
        // Refused or not, the line counts as changed.
        EXPECT_TRUE(line.GetBoundsChangedFlag()) << index;
        EXPECT_TRUE(line.IsInUpdateList()) << index;
    }
    // Index 4 is the last valid one and is written as usual after the refusals.
    line.SetPosition(4, Vector3f(9, 9, 9));
    EXPECT_EQ(line.GetPositions()[4], Vector3f(9, 9, 9));
}

TEST_F(LineRendererTest, TheChangeFlagReportsTheBoundsAtTheNextUpdate) {
    LineRenderer& line = MakeLine(Vector3f(0, 0, 0), {{0, 0, 5}, {1, 0, 5}});
    // This first update writes the box of the two points to the scene node and clears the flag,
    // which gives the steps below a known start.
    Renderer::UpdateAllRenderers();
    // The checks below read the box through the node, so a null one has to end the test here.
    ASSERT_NE(line.GetSceneNode(), nullptr);
    EXPECT_FALSE(line.GetBoundsChangedFlag());
    EXPECT_EQ(line.GetSceneNode()->m_AABB.GetMax(), Vector3f(1, 0, 5));
    // A setter only marks the line as changed. The node keeps its old maximum of (1, 0, 5) until
    // the next update computes (3, 2, 5), so code that reads the node in between sees the earlier
    // box.
    line.SetPosition(1, Vector3f(3, 2, 5));
    EXPECT_TRUE(line.GetBoundsChangedFlag());
    EXPECT_EQ(line.GetSceneNode()->m_AABB.GetMax(), Vector3f(1, 0, 5)) << "not before the update";
    Renderer::UpdateAllRenderers();
    EXPECT_FALSE(line.GetBoundsChangedFlag());
    EXPECT_EQ(line.GetSceneNode()->m_AABB.GetMax(), Vector3f(3, 2, 5));
    // Widths are not in the bounds, but they count as a change.
    line.SetWidth(5, 5);
    EXPECT_TRUE(line.GetBoundsChangedFlag());
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(line.GetSceneNode()->m_AABB.GetMax(), Vector3f(3, 2, 5));
}

TEST_F(LineRendererTest, BoundsInBothSpacesLeaveTheWidthOut) {
    const std::vector<Vector3f> points = {{1, 0, 0}, {0, 2, 0}, {0, 0, -3}};
    const Vector3f position(10, 0, 0);
    // Each pass makes its own line with the same points, position and scale, so the boxes differ
    // only through the space the points are taken in.
    for (bool world : {true, false}) {
        SCOPED_TRACE(world ? "world space" : "local space");
        LineRenderer& line = MakeLine(position, points, world);
        // A width of 4 would push the boxes out by 2 on each side if it counted; the expected
        // values come from the points alone.
        line.SetWidth(4, 4);
        Transform& t = line.GetGameObject().GetComponent<Transform>();
        t.SetLocalScale(Vector3f(2, 2, 2));
        AABB worldBox, localBox;
        line.GetWorldAABB(worldBox);
        line.GetLocalAABB(localBox);
        if (world) {
            // In world space the points are used as given: the smallest x, y and z are 0, 0 and
            // -3, and the object's position of 10 does not come in.
            ExpectNear(worldBox.GetMin(), Vector3f(0, 0, -3), 1e-5f, "world min");
            ExpectNear(worldBox.GetMax(), Vector3f(1, 2, 0), 1e-5f, "world max");
            // The points seen from the object: (p - position) / 2.
            ExpectNear(localBox.GetMin(), Vector3f(-5, 0, -1.5f), 1e-5f, "local min");
            // With position 10 and scale 2, x runs from (0 - 10) / 2 = -5 to (1 - 10) / 2 = -4.5,
            // and y goes up to 2 / 2 = 1.
            ExpectNear(localBox.GetMax(), Vector3f(-4.5f, 1, 0), 1e-5f, "local max");
        } else {
            ExpectNear(localBox.GetMin(), Vector3f(0, 0, -3), 1e-5f, "local min");
            ExpectNear(localBox.GetMax(), Vector3f(1, 2, 0), 1e-5f, "local max");
            // Here the points go through the transform: x runs from 10 + 2 x 0 = 10 to 10 + 2 x 1
            // = 12, y goes up to 2 x 2 = 4 and z down to 2 x -3 = -6.
            ExpectNear(worldBox.GetMin(), Vector3f(10, 0, -6), 1e-5f, "world min");
            ExpectNear(worldBox.GetMax(), Vector3f(12, 4, 0), 1e-5f, "world max");
        }
    }
}

TEST_F(LineRendererTest, InLocalSpaceTheDrawnLineFollowsTheTransform) {
    const std::vector<Vector3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    LineRenderer& line = MakeLine(Vector3f(0, 0, 10), points, false);
    Transform& t = line.GetGameObject().GetComponent<Transform>();
    // The turn by (0, 0, sqrt(0.5), sqrt(0.5)) is a quarter turn about z, which takes the point
    // (1, 0, 0) to (0, 1, 0). The unequal scale 2 and 3 would show x and y being mixed up.
    const struct {
        const char* what;
        Vector3f position;
        Quaternionf rotation;
        Vector3f scale;
    } poses[] = {
        {"moved", {1, 2, 12}, {0, 0, 0, 1}, {1, 1, 1}},
        {"turned about z", {0, 0, 10}, {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}, {1, 1, 1}},
        {"scaled", {0, 0, 10}, {0, 0, 0, 1}, {2, 3, 1}},
    };
    // Each pose sets position, rotation and scale, so nothing is left over from the one before.
    for (const auto& pose : poses) {
        t.SetPosition(pose.position);
        t.SetRotation(pose.rotation);
        t.SetLocalScale(pose.scale);
        // No renderer update runs between the pose and the draw, so the draw itself has to take up
        // the current transform.
        const std::vector<Vector3f> centres = DrawnCentres(line);
        // The loop indexes centres by point, so a missing draw must end the test before it.
        ASSERT_EQ(centres.size(), points.size()) << pose.what;
        for (size_t i = 0; i < points.size(); ++i)
            ExpectNear(centres[i], t.TransformPoint(points[i]), 1e-4f,
                       std::string(pose.what) + " point " + std::to_string(i));
    }
    // In world space the same positions stay where they are.
    line.SetUseWorldSpace(true);
    // The object still has the last pose, at z = 10 with a scale of 2 and 3. Points that come out
    // at z = 0 and unscaled show that the transform is left out.
    const std::vector<Vector3f> centres = DrawnCentres(line);
    for (size_t i = 0; i < points.size(); ++i)
        ExpectNear(centres[i], points[i], 1e-4f, std::string("world point ").append(std::to_string(i)));
}

TEST_F(LineRendererTest, ADrawnLineIsOneStripChunkUnderAnIdentityModelView) {
    LineRenderer& line = MakeLine(Vector3f(0, 0, 0), {{-1, 0, 5}, {0, 1, 5}, {1, 0, 5}});
    VertexColorMaterial()->SetPass(0);
    // The device starts from the identity, and the recorded calls are cleared after the setup, so
    // that the calls checked below come from Render.
    Device().SetMatrix(Matrix4x4f::identity.GetPtr());
    ClearCalls();
    const size_t before = Draws().size();
    line.Render(0);
    const std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), before + 1);
    const sdk_gx_draw& draw = draws.back();
    EXPECT_EQ(draw.prim, GX_TRIANGLESTRIP);
    // Three points with two vertices each make 6, and the same number has to reach GXBegin.
    EXPECT_EQ(draw.n, 6u);
    EXPECT_EQ(LastCallOf("GXBegin"), "GXBegin(0x98, 0, 6)");
    // Positions (attribute 9) and colours (11) from one array of 20-byte vertices.
    std::vector<std::string> arrays;
    // The middle argument is an address that changes from run to run. Keeping the text before the
    // first comma and from the last comma on leaves the attribute and the stride.
    for (const std::string& call : CallsOf("GXSetArray"))
        arrays.push_back(call.substr(0, call.find(", ")) + call.substr(call.rfind(", ")));
    EXPECT_EQ(arrays, (std::vector<std::string>{"GXSetArray(9, 20)", "GXSetArray(11, 20)"}));
    // The state is looked up by the draw's own id, so the matrix is the one that draw was made
    // with.
    const sdk_gx_state* state = sdkctl_gx_state(draw.state_id);
    ASSERT_NE(state, nullptr);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(state->posMtx[0][r][c], r == c ? 1.0f : 0.0f) << r << " " << c;
    // The positions are in camera space: the camera looks along +z, so z turns negative.
    EXPECT_NEAR(draw.v[0].pos[2], -5.0f, 1e-5f);
    // No colour was set, so the white from Reset shows up as a full red channel.
    EXPECT_EQ(draw.v[0].clr[0].r, 255);
}

TEST_F(LineRendererTest, FewPointsOrARefusedChunkDrawNothing) {
    LineRenderer& line = MakeLine(Vector3f(0, 0, 0), {{0, 0, 5}});
    EXPECT_TRUE(DrawOnce(line).empty()) << "one point";
    line.SetVertexCount(0);
    EXPECT_TRUE(DrawOnce(line).empty()) << "no point";

    // A chunk MEM1 cannot hold is refused.
    line.SetVertexCount(20000);
    std::vector<void*> hogs;
    // Each turn takes half of the largest free block, until no block is above 64 KB. A failed
    // allocation ends the loop early, so null never enters the list.
    while (wii::GetLargestFreeBlock(1) > 64 * 1024) {
        void* block = wii::AllocMem1(wii::GetLargestFreeBlock(1) / 2, 32);
        if (!block)
            break;
        hogs.push_back(block);
    }
    EXPECT_TRUE(DrawOnce(line).empty()) << "refused chunk";
    for (void* block : hogs)
        wii::FreeMem1(block);
    // After the blocks are freed the same line draws in full, 2 x 20000 vertices, so a refused
    // chunk has no lasting effect on it.
    EXPECT_EQ(DrawOnce(line).size(), 40000u) << "with room again";
}

// The device's strip batches send 16-bit vertex indices: a line of more than 32767 points is
// not drawn rather than drawn from the wrong vertices.
// SetVertexCount refuses such a line, so the longer one comes from a stored line.
TEST_F(LineRendererTest, ALineBeyondTheStripsIndexRangeIsNotDrawn) {
    LineRenderer& line = MakeLine(Vector3f(0, 0, 0), {});
    // The order matters: the second pass stores the line that the first one filled with 32767
    // points and makes it one longer.
    for (int count : {kMaxLinePoints, kMaxLinePoints + 1}) {
        if (count <= kMaxLinePoints) {
            line.SetVertexCount(count);
            // The points lie on a grid of 100 columns with a spacing of 0.01: i = 250 gives column
            // 50 and row 2, so (0.5, 0.02, 5).
            for (int i = 0; i < count; ++i)
                line.SetPosition(i, Vector3f(float(i % 100) * 0.01f, float(i / 100) * 0.01f, 5));
        } else {
            // The stored array one point longer: its count raised and a point appended.
            testsupport::StoredObject stored = testsupport::StoreObject(line);
            const unsigned char head[] = {0x00, 0x00, 0x7f, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xa0, 0x00, 0x00};
            auto at = std::search(stored.bytes.begin(), stored.bytes.end(), std::begin(head), std::end(head));
            // Without a match, the writes below would go through the end iterator.
            ASSERT_NE(at, stored.bytes.end()) << "the stored positions";
            at[3] = 0x00;
            at[2] = 0x80;
            const unsigned char point[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xa0, 0x00, 0x00};
            // The new point goes behind the 4-byte count and 32767 points of 12 bytes, 4 + 393204
            // = 393208 bytes past the match. The offset is worked out before the insertion, which
            // may move the buffer and leave the iterator invalid.
            const size_t end = size_t(at - stored.bytes.begin()) + 4 + 12 * size_t(kMaxLinePoints);
            stored.bytes.insert(stored.bytes.begin() + std::ptrdiff_t(end), std::begin(point), std::end(point));
            ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, line));
            // Reading the stored form takes the longer array as it is, so the draw has to check
            // the length for itself.
            ASSERT_EQ(line.GetVertexCount(), count);
        }
        size_t drawn = 0;
        VertexColorMaterial()->SetPass(0);
        const size_t before = Draws().size();
        // The line is rendered directly here, because DrawOnce expects at most one draw and a long
        // line may take several. The loop below adds up their vertices, and 2 x 32767 = 65534 is
        // the least that covers the whole line.
        line.Render(0);
        const std::vector<sdk_gx_draw> draws = Draws();
        for (size_t d = before; d < draws.size(); ++d)
            drawn += draws[d].n;
        if (count == kMaxLinePoints)
            EXPECT_GE(drawn, size_t(2 * count)) << "drawn in batches";
        else
            EXPECT_EQ(drawn, 0u);
    }
}

TEST_F(LineRendererTest, StoredFormAndTheOldWorldSpaceName) {
    // Local space is chosen because Reset sets world space: a false read back must have come from
    // the data.
    LineRenderer& line = MakeLine(Vector3f(0, 0, 0), {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, false);
    line.SetWidth(0.3f, 0.1f);
    line.SetColors(ColorRGBAf(0, 1, 0, 1), ColorRGBAf(1, 1, 0, 1));
    testsupport::StoredObject stored = testsupport::StoreObject(line);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    ASSERT_GE(names.size(), 3u);
    // Only the last three fields are the line's own; the ones before them are left unchecked, so
    // changes there do not fail this test.
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"m_Positions", "m_Parameters", "m_UseWorldSpace"}));
    // Two steps back from the end is m_Parameters, as the check above has just shown.
    const TypeTree& parameters = *std::prev(stored.tree.m_Children.end(), 2);
    EXPECT_EQ(parameters.m_Type, "LineParameters");
    std::vector<std::string> parameterNames;
    for (const TypeTree& child : parameters.m_Children)
        parameterNames.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(parameterNames,
              (std::vector<std::string>{"startWidth:float", "endWidth:float",
                                        "m_StartColor:ColorRGBA", "m_EndColor:ColorRGBA"}));

    LineRenderer copy;
    copy.Reset();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
    EXPECT_EQ(copy.GetPositions(), line.GetPositions());
    // A float is stored bit for bit, so exact equality is right even for 0.3, which has no exact
    // binary form.
    EXPECT_EQ(copy.GetParameters().startWidth, 0.3f);
    EXPECT_EQ(copy.GetParameters().endWidth, 0.1f);
    EXPECT_EQ(copy.GetParameters().color1.GetWord(), ColorRGBA32(0, 255, 0, 255).GetWord());
    EXPECT_EQ(copy.GetParameters().color2.GetWord(), ColorRGBA32(255, 255, 0, 255).GetWord());
    EXPECT_FALSE(copy.GetUseWorldSpace());

    // Older data named the flag "m_WorldSpace".
    stored.tree.m_Children.back().m_Name = "m_WorldSpace";
    // Only the name in the type tree changes, while the bytes stay the same. If the old name were
    // not matched, the flag would keep the true from Reset and the check would fail.
    LineRenderer old;
    old.Reset();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, old));
    EXPECT_FALSE(old.GetUseWorldSpace());
}

TEST_F(LineRendererTest, ALineOfKnownColoursShowsThemWhereItsPointsProject) {
    // This test reads pixels, so it switches them on; the fixture's TearDown sets them back to 0.
    sdkctl_gx_set_pixels(1);
    const std::vector<Vector3f> points = {{-2, -1, 10}, {0, 1, 10}, {2, -1, 10}};
    LineRenderer& line = MakeLine(Vector3f(0, 0, 0), points);
    line.SetWidth(0.6f, 0.6f);
    line.SetColors(ColorRGBAf(0, 1, 0, 1), ColorRGBAf(1, 1, 0, 1));
    RenderFrame();
    using cameratest::EfbPixelAt;
    using cameratest::ExpectColor;
    // Just inside the ends: a strip stops at its first and last points.
    const Vector3f start = points[0] + (points[1] - points[0]) * 0.03f;
    // Three hundredths of a segment moves the sample 0.06 inwards in x and y, to (-1.94, -0.94) at
    // the start. Red has risen there to about 255 x 0.015 = 4, which the tolerance of 6 allows
    // for.
    const Vector3f end = points[2] + (points[1] - points[2]) * 0.03f;
    ExpectColor(EfbPixelAt(*m_Camera, start), {0, 255, 0}, 6, "start");
    // The middle point is half the way: red 255 x 127 / 256.
    ExpectColor(EfbPixelAt(*m_Camera, points[1]), {126, 255, 0}, 3, "middle");
    ExpectColor(EfbPixelAt(*m_Camera, end), {254, 255, 0}, 6, "end");
    // This point is about 1.41 away from both segments and the line reaches only 0.3 to each side,
    // so the background must show exactly.
    ExpectColor(EfbPixelAt(*m_Camera, Vector3f(0, -1, 10)), {0, 0, 0}, 0, "below the middle");
}

} // namespace
