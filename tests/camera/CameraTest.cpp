// The camera component: defaults, settings, rectangles, matrices, conversions and its stored
// forms.
#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "camera/RenderSettings.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "core/math/Quaternion.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// An eps of 0 demands exact equality in x, y and z, which the unprojectable ray test relies on.
void ExpectNear(const Vector3f& got, const Vector3f& want, float eps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// Cameras learn the window and their on-screen or off-screen place from the render manager in the
// context, so it has to be registered before a camera is made or reset. The 608 by 456 window
// gives an aspect of 4/3, and its middle lies at (304, 228).
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetManagerPtrInContext(ManagerContext::kRenderManager, &m_Manager);
        m_Manager.SetWindowRect(Rectf(0, 0, 608, 456));
    }
    void TearDown() override {
        // The objects go first, while the render manager is still in the context, because active
        // cameras stand in its lists. Clearing the pointer last also keeps a later test from
        // finding this fixture's manager.
        for (Kelvo::GameObject* go : m_Objects)
            DestroyObject(go);
        SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
    }
    // An active game object with a transform and a fresh camera.
    Camera& MakeCamera(const Vector3f& position = Vector3f::zero,
                       const Quaternionf& rotation = Quaternionf(0, 0, 0, 1)) {
        // The object is recorded at once so that TearDown destroys it. Nothing is freed before
        // then, so a test that calls this in a loop gathers several active cameras in the manager.
        Kelvo::GameObject* go = new Kelvo::GameObject();
        m_Objects.push_back(go);
        Transform* t = new Transform();
        // Each component gets its Reset before it is added, and Activate comes last, when
        // transform and camera are both in place. The camera takes its view from the transform
        // beside it.
        t->Reset();
        go->AddComponent(*t);
        t->SetPosition(position);
        t->SetRotation(rotation);
        Camera* camera = new Camera();
        camera->Reset();
        go->AddComponent(*camera);
        go->Activate();
        return *camera;
    }

    RenderManager m_Manager;
    std::vector<Kelvo::GameObject*> m_Objects;
};

// The camera here has no game object and so no transform. Settings, rectangles, aspect and
// validity must work without one.
TEST_F(CameraTest, ResetGivesTheDefaults) {
    Camera camera;
    camera.Reset();
    EXPECT_EQ(camera.GetClearFlags(), 1);
    const ColorRGBAf c = camera.GetBackgroundColor();
    EXPECT_FLOAT_EQ(c.r, 49 / 255.0f);
    EXPECT_FLOAT_EQ(c.g, 77 / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 121 / 255.0f);
    EXPECT_FLOAT_EQ(c.a, 5 / 255.0f);
    const Rectf r = camera.GetNormalizedViewportRect();
    // Putting the four fields in vectors compares them exactly in one check, and a failure prints
    // them all.
    EXPECT_EQ((std::vector<float>{r.x, r.y, r.width, r.height}), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_FLOAT_EQ(camera.GetNear(), 0.3f);
    EXPECT_FLOAT_EQ(camera.GetFar(), 1000.0f);
    EXPECT_FLOAT_EQ(camera.GetFov(), 60.0f);
    EXPECT_FLOAT_EQ(camera.GetOrthographicSize(), 100.0f);
    EXPECT_EQ(camera.GetDepth(), 0.0f);
    EXPECT_FALSE(camera.GetOrthographic());
    EXPECT_EQ(camera.GetCullingMask(), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 608.0f / 456.0f) << "from the window";
    EXPECT_TRUE(camera.IsValidToRender());
}

TEST_F(CameraTest, RectsAreClampedAndFollowTheParent) {
    Camera camera;
    camera.Reset();
    // The edges lie at x = -0.5 and x = 1.5, and clamping brings them to 0 and 1, which leaves the
    // full rect.
    camera.SetNormalizedViewportRect(Rectf(-0.5f, 0, 2, 1));
    Rectf r = camera.GetNormalizedViewportRect();
    EXPECT_EQ((std::vector<float>{r.x, r.y, r.width, r.height}), (std::vector<float>{0, 0, 1, 1}));

    // The pixel rect ignores the window's origin; the physical rect is moved by it.
    m_Manager.SetWindowRect(Rectf(100, 50, 400, 200));
    // With the 400 by 200 window, x is 0.5 * 400 = 200, the width is 200 and the height is 0.5 *
    // 200 = 100. The physical rect adds the origin (100, 50) to give (300, 50), and the aspect is
    // 200 / 100 = 2.
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 0.5f));
    r = camera.GetScreenViewportRect();
    EXPECT_EQ((std::vector<float>{r.x, r.y, r.width, r.height}), (std::vector<float>{200, 0, 200, 100}));
    r = camera.GetPhysicalViewportRect();
    EXPECT_EQ((std::vector<float>{r.x, r.y, r.width, r.height}), (std::vector<float>{300, 50, 200, 100}));
    EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f);

    // Pixels are divided by the parent's size on the way back: 100 / 400 = 0.25 and 200 / 200 = 1.
    camera.SetScreenViewportRect(Rectf(0, 0, 100, 200));
    r = camera.GetNormalizedViewportRect();
    EXPECT_EQ((std::vector<float>{r.x, r.y, r.width, r.height}), (std::vector<float>{0, 0, 0.25f, 1}));

    // A target texture is the parent.
    RenderTexture target;
    // The normalized rect is what the camera keeps, so the same 0.25 by 1 now yields 0.25 * 64 =
    // 16 by 1 * 32 = 32 pixels.
    target.SetWidth(64);
    target.SetHeight(32);
    camera.SetTargetTexture(&target);
    r = camera.GetScreenViewportRect();
    EXPECT_EQ((std::vector<float>{r.width, r.height}), (std::vector<float>{16, 32}));
    // Detaching makes the window the parent again for the aspect checks below. The texture is
    // declared after the camera and is destroyed first, so the camera must not still refer to it.
    camera.SetTargetTexture(nullptr);

    // A rect of no height keeps the aspect it had; an explicit aspect stays until reset.
    camera.SetAspect(3.0f);
    camera.SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(camera.GetAspect(), 3.0f);
    // The reset computes the aspect afresh from the full rect: 400 / 200 = 2.
    camera.ResetAspect();
    EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f);
    // Width over height would divide by zero here, so the earlier 2 stays in use. Element 0 of the
    // projection is the horizontal scale, which depends on the aspect and must remain finite.
    camera.SetNormalizedViewportRect(Rectf(0, 0.5f, 1, 0));
    EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f);
    EXPECT_FALSE(std::isinf(camera.GetProjectionMatrix()[0]));
}

// A camera can render if its rect has both width and height, its far plane lies beyond its near
// plane, and, for perspective only, its near plane is above zero.
TEST_F(CameraTest, ValidityToRender) {
    struct Case {
        Rectf rect;
        float nearClip, farClip;
        bool orthographic, valid;
    };
    // The near values 0 and -1 pass only with orthographic set. Near 10 with far 10 fails even
    // then, since an equal pair encloses no depth.
    const Case cases[] = {
        {Rectf(0, 0, 1, 1), 0.3f, 1000, false, true},  {Rectf(0, 0, 1, 1), 0.0f, 1000, false, false},
        {Rectf(0, 0, 1, 1), 0.0f, 1000, true, true},   {Rectf(0, 0, 1, 1), -1.0f, 10, true, true},
        {Rectf(0, 0, 1, 1), 10.0f, 10, true, false},   {Rectf(0, 0, 1, 1), 20.0f, 10, false, false},
        {Rectf(0, 0, 0, 1), 0.3f, 1000, false, false}, {Rectf(0.2f, 0.2f, 1, 0), 0.3f, 1000, false, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a freshly reset camera, so a setting from the case before cannot
        // affect the result.
        Camera camera;
        camera.Reset();
        camera.SetNormalizedViewportRect(c.rect);
        camera.SetNear(c.nearClip);
        camera.SetFar(c.farClip);
        camera.SetOrthographic(c.orthographic);
        EXPECT_EQ(camera.IsValidToRender(), c.valid)
            << "near " << c.nearClip << " far " << c.farClip << " ortho " << c.orthographic;
    }
}

// A matrix set by hand takes the place of the one derived from the settings or the transform until
// its reset call. The derived one keeps following its inputs meanwhile and shows their latest
// state afterwards.
TEST_F(CameraTest, ExplicitMatricesStayUntilReset) {
    Camera& camera = MakeCamera(Vector3f(0, 0, -5));
    Matrix4x4f implicit;
    camera.GetImplicitProjectionMatrix(implicit);
    EXPECT_EQ(camera.GetProjectionMatrix()[0], implicit[0]);

    Matrix4x4f custom;
    // The width runs from -1 to 1, so element 0 is 2 / 2 = 1. A perspective matrix with a 20
    // degree field of view and aspect 4/3 has about 4.25 there, so the two cannot be confused.
    custom.SetOrtho(-1, 1, -1, 1, 0.5f, 50);
    camera.SetProjectionMatrix(custom);
    camera.SetFov(20.0f);
    EXPECT_EQ(camera.GetProjectionMatrix()[0], custom[0]) << "the field of view no longer reaches it";
    // The camera is not rotated, so the view leaves x unscaled and element 0 of the product is the
    // projection's own.
    EXPECT_EQ(camera.GetWorldToClipMatrix()[0], custom[0]);
    camera.ResetProjectionMatrix();
    // The implicit matrix is fetched again because the field of view changed to 20 while the
    // custom one was in force.
    camera.GetImplicitProjectionMatrix(implicit);
    EXPECT_EQ(camera.GetProjectionMatrix()[0], implicit[0]);
    EXPECT_NE(implicit[0], custom[0]);

    // The view follows the transform; view space looks down -z.
    EXPECT_NEAR(camera.GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(0, 0, 5)).z, -10.0f, 1e-5f);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -1));
    // Element 14 is the z translation. It must stay at -1 although the transform moves on the next
    // line.
    camera.SetWorldToCameraMatrix(view);
    camera.QueryComponent<Transform>()->SetPosition(Vector3f(3, 0, 0));
    EXPECT_EQ(camera.GetWorldToCameraMatrix()[14], -1.0f);
    camera.ResetWorldToCameraMatrix();
    // After the reset the view comes from the transform at (3, 0, 0), so that point is the
    // camera's own position and has depth 0.
    EXPECT_NEAR(camera.GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(3, 0, 0)).z, 0.0f, 1e-5f);
    // The point is one unit to the right of the camera, so its clip x is 1 times element 0 of the
    // projection. MultiplyPoint3 does not divide by w, which is 0 at this depth.
    EXPECT_NEAR(camera.GetWorldToClipMatrix().MultiplyPoint3(Vector3f(4, 0, 0)).x,
                camera.GetProjectionMatrix()[0], 1e-5f)
        << "the clip matrix follows a moved transform";
}

TEST_F(CameraTest, PointsRoundTripBetweenWorldScreenAndViewport) {
    for (bool orthographic : {false, true}) {
        Camera& camera = MakeCamera(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0.2f, 0.5f, 0)));
        camera.SetOrthographic(orthographic);
        camera.SetOrthographicSize(5);
        // The right half of the window covers x from 304 to 608 and y from 0 to 456, so its middle
        // is (456, 228). Viewport coordinates are relative to this rect, not the window, and give
        // 0.5 for both.
        camera.SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
        // Straight ahead lands in the middle of the pixel rect, at its distance.
        const Vector3f ahead = camera.QueryComponent<Transform>()->TransformDirection(Vector3f(0, 0, 7));
        ExpectNear(camera.WorldToScreenPoint(Vector3f(1, 2, 3) + ahead), Vector3f(456, 228, 7), 1e-3f);
        ExpectNear(camera.WorldToViewportPoint(Vector3f(1, 2, 3) + ahead), Vector3f(0.5f, 0.5f, 7), 1e-5f);
        for (const Vector3f& p : {Vector3f(2, 3, 10), Vector3f(-4, 1, 20), Vector3f(1, 2, 4)}) {
            bool ok = false;
            // The z of a screen point holds its depth in front of the camera. Without it
            // ScreenToWorldPoint could not tell which point along the ray was meant.
            const Vector3f screen = camera.WorldToScreenPoint(p, &ok);
            EXPECT_TRUE(ok);
            ExpectNear(camera.ScreenToWorldPoint(screen), p, 2e-3f);
            ExpectNear(camera.ViewportToWorldPoint(camera.WorldToViewportPoint(p)), p, 2e-3f);
        }
        // A ray through a screen point passes the world point there.
        const Vector3f target(2, 3, 10);
        const Vector3f screen = camera.WorldToScreenPoint(target);
        const Ray ray = camera.ScreenPointToRay(Vector2f(screen.x, screen.y));
        // The offset is taken from the ray's own origin, since orthographic rays do not all start
        // at the camera.
        const Vector3f along = target - ray.origin;
        // For a direction of length 1, the length of this cross product is the target's distance
        // from the ray's line. The next check confirms that length.
        EXPECT_NEAR(Magnitude(Cross(along, ray.direction)), 0.0f, 2e-3f);
        EXPECT_NEAR(Magnitude(ray.direction), 1.0f, 1e-5f);
    }
}

TEST_F(CameraTest, UnprojectableRaysStartAtTheCamera) {
    Camera& camera = MakeCamera(Vector3f(4, 5, 6));
    // A matrix of zeros has no inverse, so no screen point can be taken back to the world. The ray
    // then starts at the camera and runs along its forward axis, +z for this unrotated one, while
    // point conversions give zero.
    Matrix4x4f degenerate;
    for (int i = 0; i < 16; ++i)
        degenerate[i] = 0.0f;
    camera.SetProjectionMatrix(degenerate);
    const Ray ray = camera.ScreenPointToRay(Vector2f(10, 10));
    ExpectNear(ray.origin, Vector3f(4, 5, 6), 0);
    ExpectNear(ray.direction, Vector3f(0, 0, 1), 0);
    ExpectNear(camera.ScreenToWorldPoint(Vector3f(10, 10, 5)), Vector3f::zero, 0);
    // Starting from true proves that the call itself writes the failure.
    bool ok = true;
    ExpectNear(camera.WorldToScreenPoint(Vector3f(4, 5, 6), &ok), Vector3f::zero, 0);
    EXPECT_FALSE(ok) << "the camera's own position cannot be projected";
}

TEST_F(CameraTest, DepthAndTargetChangesMoveTheCameraInTheManager) {
    Camera& a = MakeCamera();
    Camera& b = MakeCamera();
    ASSERT_EQ(m_Manager.GetOnscreenCameras().size(), 2u);
    // Depth 5 is above the default 0 of the other camera, and the on-screen list is sorted by
    // rising depth, so this camera moves to the back.
    a.SetDepth(5);
    EXPECT_EQ(static_cast<Camera*>(m_Manager.GetOnscreenCameras().back()), &a);
    RenderTexture target;
    b.SetTargetTexture(&target);
    EXPECT_EQ(m_Manager.GetOffscreenCameras().size(), 1u);
    EXPECT_EQ(static_cast<Camera*>(m_Manager.GetOffscreenCameras().front()), &b);
    // The second camera returns to the on-screen list as the first leaves it, so one remains there
    // and the off-screen list is empty.
    b.SetTargetTexture(nullptr);
    a.SetEnabled(false);
    EXPECT_EQ(m_Manager.GetOnscreenCameras().size(), 1u);
    EXPECT_TRUE(m_Manager.GetOffscreenCameras().empty());
}

// Values 1 to 4 are already in the current form and stay as they are. Other stored values are
// mapped onto them, and one that fits no mapping, such as 7, becomes 1, the default after Reset.
TEST_F(CameraTest, OldClearFlagsAreConverted) {
    struct Case {
        unsigned int stored;
        int loaded;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {0x4100, 2}, {0x4000, 2}, {0, 4}, {0x100, 3}, {0x7, 1}};
    for (const Case& c : cases) {
        Camera& camera = MakeCamera();
        // The old value goes in through the setter, and the check follows AwakeFromLoad, the step
        // run on a loaded camera.
        camera.SetClearFlags(int(c.stored));
        camera.AwakeFromLoad(true);
        EXPECT_EQ(camera.GetClearFlags(), c.loaded) << std::hex << c.stored;
    }
}

// The stored fields in order, and a write read back.
TEST_F(CameraTest, StoredFormRoundTrips) {
    // The settings below differ from the Reset defaults, so a field that is skipped when writing
    // or reading shows up in the copy.
    Camera& camera = MakeCamera();
    camera.SetClearFlags(2);
    camera.SetBackgroundColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
    camera.SetNormalizedViewportRect(Rectf(0.1f, 0.2f, 0.3f, 0.4f));
    camera.SetNear(0.5f);
    camera.SetFar(80);
    camera.SetFov(45);
    camera.SetOrthographic(true);
    camera.SetOrthographicSize(7);
    camera.SetDepth(-2);
    camera.SetCullingMask(0x21);
    RenderTexture target;
    camera.SetTargetTexture(&target);

    testsupport::StoredObject stored = testsupport::StoreObject(camera);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_Type);
    // These names, types and their order are the stored format, spaces and odd capitals included.
    // The byte offsets in the first-version test depend on the same order.
    const std::vector<std::string> want = {"m_GameObject:PPtr<GameObject>",
                                           "m_Enabled:bool",
                                           "m_ClearFlags:unsigned int",
                                           "m_BackGroundColor:ColorRGBA",
                                           "m_NormalizedViewPortRect:Rectf",
                                           "near clip plane:float",
                                           "far clip plane:float",
                                           "field of view:float",
                                           "orthographic:bool",
                                           "orthographic size:float",
                                           "m_Depth:float",
                                           "m_CullingMask:BitField",
                                           "m_TargetTexture:PPtr<RenderTexture>"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(stored.tree.m_Version, 2);

    // The mask is a parameter because the old layer mask is widened on loading while the other
    // fields come back unchanged.
    auto expectCopy = [&](Camera& copy, UInt32 mask) {
        EXPECT_EQ(copy.GetClearFlags(), 2);
        EXPECT_EQ(copy.GetBackgroundColor().b, 0.75f);
        EXPECT_FLOAT_EQ(copy.GetNormalizedViewportRect().height, 0.4f);
        EXPECT_EQ(copy.GetNear(), 0.5f);
        EXPECT_EQ(copy.GetFar(), 80.0f);
        EXPECT_EQ(copy.GetFov(), 45.0f);
        EXPECT_TRUE(copy.GetOrthographic());
        EXPECT_EQ(copy.GetOrthographicSize(), 7.0f);
        EXPECT_EQ(copy.GetDepth(), -2.0f);
        EXPECT_EQ(copy.GetCullingMask(), mask);
    };
    {
        // No Reset is called on the copy, so the values checked must come from the bytes. The
        // texture reference has to resolve to the very same object.
        Camera copy;
        std::vector<unsigned char> bytes;
        WriteObjectToVector(camera, &bytes, 0);
        ASSERT_TRUE(ReadObjectFromVector(&copy, bytes, 0));
        expectCopy(copy, 0x21);
        EXPECT_EQ(copy.GetTargetTexture(), &target);
    }
    // A first-version layer mask with bit 5 meant the upper layers too; the old name of the
    // orthographic flag still reads.
    for (TypeTree& child : stored.tree.m_Children) {
        // Only the tree is edited here, and the bytes stay as they were. The tolerant reader goes
        // by the tree's names and versions, so this is enough to make the data look old. Mask 0x21
        // has bit 5 set, so the upper sixteen bits are added: 0x21 | 0xFFFF0000 = 0xFFFF0021.
        if (child.m_Name == "m_CullingMask")
            child.m_Version = 1;
        if (child.m_Name == "orthographic")
            child.m_Name = "is ortho graphic";
    }
    Camera old;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, old));
    expectCopy(old, 0xFFFF0021u);
}

// The first stored form: the rect before the colour, the projection in an "m_Viewport"
// record with defaults of its own, no target texture.
TEST_F(CameraTest, FirstVersionReadsItsViewportRecord) {
    Camera& camera = MakeCamera();
    camera.SetClearFlags(3);
    camera.SetBackgroundColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
    camera.SetNormalizedViewportRect(Rectf(0.1f, 0.2f, 0.3f, 0.4f));
    camera.SetNear(2);
    camera.SetFar(500);
    camera.SetFov(30);
    camera.SetOrthographic(true);
    camera.SetOrthographicSize(9);
    camera.SetDepth(4);
    camera.SetCullingMask(0x3);
    const testsupport::StoredObject current = testsupport::StoreObject(camera);
    // The lookup returns a copy of the node that callers may rename. A missing name fails the test
    // but still returns an empty node, since ADD_FAILURE does not stop the run.
    auto node = [&](const char* name) {
        for (const TypeTree& child : current.tree.m_Children)
            if (child.m_Name == name)
                return child;
        ADD_FAILURE() << name;
        return TypeTree();
    };
    // Byte ranges of the current form, which has no variable-sized field.
    auto bytes = [&](int offset, int size) {
        return std::vector<unsigned char>(current.bytes.begin() + offset, current.bytes.begin() + offset + size);
    };
    // The offsets follow the field order of the current form, so a field added or moved there
    // shifts them. Each bool takes up four bytes, which keeps the next field on a multiple of
    // four. The first 12 bytes hold the object reference in 8 and the enabled flag in 4.
    const std::vector<unsigned char> base = bytes(0, 12), clearFlags = bytes(12, 4), color = bytes(16, 16),
                                     rect = bytes(32, 16), nearClip = bytes(48, 4), farClip = bytes(52, 4),
                                     fov = bytes(56, 4), ortho = bytes(60, 4), size = bytes(64, 4),
                                     depth = bytes(68, 4), mask = bytes(72, 4);

    // The second pass leaves out the near plane and the field of view, to show which defaults the
    // record supplies.
    for (bool complete : {true, false}) {
        testsupport::StoredObject old;
        old.tree = current.tree;
        old.tree.m_Version = 1;
        old.tree.m_Children.clear();
        // Node and bytes are appended together because the reader walks both in the same order.
        // The returned pointer is used only before the next add, which may grow the list it points
        // into.
        auto add = [&](TypeTree child, const char* name, const std::vector<unsigned char>& data) {
            child.m_Name = name;
            old.tree.m_Children.push_back(child);
            old.bytes.insert(old.bytes.end(), data.begin(), data.end());
            return &old.tree.m_Children.back();
        };
        add(node("m_GameObject"), "m_GameObject", std::vector<unsigned char>(base.begin(), base.begin() + 8));
        add(node("m_Enabled"), "m_Enabled", std::vector<unsigned char>(base.begin() + 8, base.end()));
        add(node("m_ClearFlags"), "m_ClearFlags", clearFlags);
        add(node("m_NormalizedViewPortRect"), "m_NormalizedViewPortRect", rect);
        add(node("m_BackGroundColor"), "m_BackGroundColor", color);
        // The depth node serves as a template because it is a leaf without children. The record
        // brings no bytes of its own; its fields append theirs.
        TypeTree record = node("m_Depth");
        record.m_Type = "Viewport";
        record.m_ByteSize = -1;
        TypeTree* viewport = add(record, "m_Viewport", {});
        auto field = [&](TypeTree child, const char* name, const std::vector<unsigned char>& data) {
            child.m_Name = name;
            viewport->m_Children.push_back(child);
            old.bytes.insert(old.bytes.end(), data.begin(), data.end());
        };
        if (complete)
            field(node("near clip plane"), "nearClip", nearClip);
        field(node("far clip plane"), "farClip", farClip);
        if (complete)
            field(node("field of view"), "fov", fov);
        // The bytes of the field of view stand in as a float for the aspect. The fields behind it
        // must still be read from the right place.
        field(node("field of view"), "aspect", fov);
        // The spellings of the old names are part of the format and must match exactly.
        field(node("orthographic"), "is ortho graphic", ortho);
        field(node("orthographic size"), "orthgraphic size", size);
        add(node("m_Depth"), "m_Depth", depth);
        add(node("m_CullingMask"), "m_CullingMask", mask);

        Camera copy;
        // Reset puts 0.3 and 60 in place first. The incomplete pass must replace them with the
        // record's own defaults, 0.1 and 47, and not leave them standing.
        copy.Reset();
        ASSERT_TRUE(testsupport::ReadStoredTolerant(old, copy));
        EXPECT_EQ(copy.GetClearFlags(), 3);
        EXPECT_EQ(copy.GetBackgroundColor().g, 0.5f);
        EXPECT_FLOAT_EQ(copy.GetNormalizedViewportRect().x, 0.1f);
        EXPECT_EQ(copy.GetFar(), 500.0f);
        EXPECT_EQ(copy.GetNear(), complete ? 2.0f : 0.1f);
        EXPECT_EQ(copy.GetFov(), complete ? 30.0f : 47.0f);
        EXPECT_TRUE(copy.GetOrthographic());
        EXPECT_EQ(copy.GetOrthographicSize(), 9.0f);
        EXPECT_EQ(copy.GetDepth(), 4.0f);
        EXPECT_EQ(copy.GetCullingMask(), 3u);
        EXPECT_EQ(copy.GetTargetTexture(), nullptr);
    }
}

} // namespace
