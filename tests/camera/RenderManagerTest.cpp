
/*
 * Drives a real RenderManager with cameras whose drawing is replaced by journal lines, then
 * compares the journal and the manager's camera lists with the expected order. A frame is
 * RenderOffscreenCameras followed by RenderCameras, and a cull is noticed through a renderable
 * registered with the manager. Tests can act from inside a camera's render through the onRender
 * hook, which is how changes to a list in progress are made. The fixture puts its manager in the
 * manager context before it makes cameras and takes it out after they are destroyed.
 */
#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "camera/Renderable.h"
#include "core/ManagerContext.h"
#include "gfx/RenderTexture.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Culls for real; its render and resize only write the journal. Culling shows through a
// renderable of the manager, whose PreCull runs in each cull.
class JournalCamera : public Camera {
public:
    // Empty until NewCamera fills it in, which happens after Reset. WindowSizeHasChanged therefore
    // checks it first; RenderCamera does not, and calling an empty std::function throws.
    std::function<void(Camera&, const char*)> tell;
    void RenderCamera(int, Shader*, const std::string&) override { tell(*this, "render "); }
    void WindowSizeHasChanged() override {
        if (tell)
            tell(*this, "resize ");
    }
};

struct CullWatcher : Renderable {
    void RenderRenderable(int, Shader*, const std::string&) override {}
    void PreCull() override { onCull(); }
    std::function<void()> onCull;
};

class RenderManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetManagerPtrInContext(ManagerContext::kRenderManager, &manager);
        // PreCull is given no camera, so the name comes from the manager's current camera. "cull
        // texture" can appear only if that camera was made current before its cull.
        watcher.onCull = [this] { journal.push_back("cull " + Name(manager.GetCurrentCameraPtr())); };
        manager.AddCameraRenderable(&watcher, 2000);
    }
    void TearDown() override {
        // The cameras go while the context still holds the manager, because a camera's destructor
        // takes it out of the manager's lists.
        cameras.clear();
        SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
    }
    // Pass add = false to set a target texture first: the manager sorts a camera into the
    // offscreen or onscreen list when it is added.
    Camera& NewCamera(const std::string& name, float depth, bool add = true) {
        cameras.push_back(std::make_unique<JournalCamera>());
        JournalCamera& camera = *cameras.back();
        camera.Reset();
        m_Names[&camera] = name;
        camera.tell = [this](Camera& c, const char* what) {
            // The line is written before onRender runs, so a camera that removes itself in the
            // hook has already been recorded.
            journal.push_back(what + Name(&c));
            if (std::string(what) == "render ") {
                EXPECT_EQ(manager.GetCurrentCameraPtr(), &c);
                if (onRender)
                    onRender(c);
            }
        };
        camera.SetDepth(depth);
        if (add)
            manager.AddCamera(&camera);
        return camera;
    }
    // Returns the names of the cameras that rendered, in order. The cull lines are left out of the
    // result but stay in the journal for tests that check them.
    std::vector<std::string> RenderFrame() {
        journal.clear();
        manager.RenderOffscreenCameras();
        manager.RenderCameras();
        std::vector<std::string> rendered;
        // The prefix "render " is 7 characters long, so "render back" yields "back".
        for (const std::string& line : journal)
            if (line.compare(0, 7, "render ") == 0)
                rendered.push_back(line.substr(7));
        return rendered;
    }
    // A component is named after its game object; these have none.
    std::string Name(const Camera* camera) const {
        // Null and cameras not made by NewCamera give "?".
        auto it = m_Names.find(camera);
        return it == m_Names.end() ? "?" : it->second;
    }
    std::vector<std::string> Names(const RenderManager::CameraContainer& list) {
        std::vector<std::string> out;
        for (const PPtr<Camera>& entry : list) {
            Camera* camera = entry;
            out.push_back(camera ? Name(camera) : "?");
        }
        return out;
    }

    RenderManager manager;
    CullWatcher watcher;
    std::vector<std::unique_ptr<JournalCamera>> cameras;
    std::vector<std::string> journal;
    std::function<void(Camera&)> onRender;
    std::map<const Camera*, std::string> m_Names;
};

typedef std::vector<std::string> Strings;

TEST_F(RenderManagerTest, CamerasRenderByDepthOffscreenFirst) {
    EXPECT_EQ(manager.GetWindowRect().width, 128.0f);
    EXPECT_EQ(manager.GetCurrentViewport()[3], 128);
    NewCamera("first", 0);
    NewCamera("back", -1);
    NewCamera("second", 0);
    RenderTexture target;
    // Depth 5 is the highest here, yet this camera comes first below: offscreen cameras render in
    // their own call, ahead of the screen cameras. "first" and "second" share depth 0 and keep the
    // order they were added in.
    Camera& intoTexture = NewCamera("texture", 5, false);
    intoTexture.SetTargetTexture(&target);
    manager.AddCamera(&intoTexture);
    EXPECT_EQ(RenderFrame(), (Strings{"texture", "back", "first", "second"}));
    EXPECT_EQ(journal[0], "cull texture") << "each camera culls, then renders";
    EXPECT_EQ(Names(manager.GetOffscreenCameras()), Strings{"texture"});

    // Disabled cameras are passed over but still become current; so do entries of cameras
    // that are gone.
    cameras[2]->SetEnabled(false);
    Camera& last = NewCamera("last", 9);
    cameras.pop_back(); // destroyed without leaving: the destructor takes it out
    (void)last;
    EXPECT_EQ(RenderFrame(), (Strings{"texture", "back", "first"}));
    // Index 2 is "second". It ends the depth order back, first, second, so it is the last camera
    // made current even though it is disabled and did not render.
    EXPECT_EQ(manager.GetCurrentCameraPtr(), cameras[2].get());
}

TEST_F(RenderManagerTest, ListChangesDuringRenderingApplyAfterTheList) {
    Camera& a = NewCamera("a", 0);
    Camera& b = NewCamera("b", 1);
    Camera& c = NewCamera("c", 2, false);
    RenderTexture target;
    // Runs the changes from inside the render of "a", while the onscreen list is being walked. The
    // other cameras return at once.
    onRender = [&](Camera& camera) {
        if (&camera != &a)
            return;
        manager.AddCamera(&c);
        manager.RemoveCamera(&b);
        // A depth and a target change: the camera leaves and comes back.
        manager.RemoveCamera(&a);
        a.SetDepth(3);
        a.SetTargetTexture(&target);
        manager.AddCamera(&a);
        EXPECT_EQ(Names(manager.GetOnscreenCameras()), (Strings{"a", "b"})) << "not yet";
    };
    // "b" still renders although it was removed during the render of "a", and "c" waits for the
    // next frame.
    EXPECT_EQ(RenderFrame(), (Strings{"a", "b"})) << "the list in progress is finished";
    EXPECT_EQ(Names(manager.GetOnscreenCameras()), Strings{"c"});
    EXPECT_EQ(Names(manager.GetOffscreenCameras()), Strings{"a"});
    onRender = nullptr;
    // "a" now has a target texture, so despite its depth of 3 it renders before "c" at depth 2.
    EXPECT_EQ(RenderFrame(), (Strings{"a", "c"}));

    // An addition then a removal of one camera during rendering leaves it out.
    onRender = [&](Camera& camera) {
        if (&camera == &c) {
            manager.AddCamera(&b);
            manager.RemoveCamera(&b);
        }
    };
    RenderFrame();
    EXPECT_EQ(Names(manager.GetOnscreenCameras()), Strings{"c"});
}

TEST_F(RenderManagerTest, RemovingTheCurrentCameraMakesTheFirstScreenCameraCurrent) {
    Camera& a = NewCamera("a", 0);
    Camera& b = NewCamera("b", 1);
    manager.SetCurrentCamera(&b);
    manager.RemoveCamera(&b);
    EXPECT_EQ(manager.GetCurrentCameraPtr(), &a);
    manager.RemoveCamera(&a);
    // With no onscreen camera left to fall back on, the current camera becomes null.
    EXPECT_EQ(manager.GetCurrentCameraPtr(), nullptr);

    // A camera that disables itself from its own render stays current until that render ends.
    manager.AddCamera(&a);
    manager.AddCamera(&b);
    onRender = [&](Camera& camera) {
        if (&camera == &a) {
            manager.RemoveCamera(&a);
            EXPECT_EQ(manager.GetCurrentCameraPtr(), &a);
        }
    };
    EXPECT_EQ(RenderFrame(), (Strings{"a", "b"}));
    EXPECT_EQ(manager.GetCurrentCameraPtr(), &b);
    EXPECT_EQ(Names(manager.GetOnscreenCameras()), Strings{"b"});
}

TEST_F(RenderManagerTest, TheWindowRectTellsScreenCamerasOnly) {
    NewCamera("screen", 0);
    RenderTexture target;
    Camera& off = NewCamera("off", 0, false);
    off.SetTargetTexture(&target);
    manager.AddCamera(&off);
    // Drops whatever was written while the cameras were set up, so the journal holds just the
    // effect of SetWindowRect.
    journal.clear();
    manager.SetWindowRect(Rectf(10, 20, 300, 200));
    EXPECT_EQ(journal, Strings{"resize screen"});
    // The zero-based rect keeps the size and drops the origin: (10, 20, 300, 200) gives x 0 and
    // height 200.
    EXPECT_EQ(manager.GetZeroBaseWindowRect().x, 0.0f);
    EXPECT_EQ(manager.GetZeroBaseWindowRect().height, 200.0f);

    // A resolution change sets the window to the virtual screen.
    GetScreenManager().SetResolution(640, 480, true, 0);
    // The expected size is that of the virtual screen, not the 640 by 480 passed to SetResolution.
    EXPECT_EQ(manager.GetWindowRect().width, float(wii::vscr_width));
    EXPECT_EQ(manager.GetWindowRect().height, float(wii::vscr_height));
    EXPECT_EQ(manager.GetWindowRect().x, 0.0f);
}

struct QueueRecorder : Renderable {
    void RenderRenderable(int queue, Shader*, const std::string&) override { queues->push_back(queue); }
    std::vector<int>* queues;
};

TEST_F(RenderManagerTest, RenderablesAreKeptInQueueOrder) {
    // SetUp registered the watcher at queue 2000, where it would show up among the entries
    // compared below.
    manager.RemoveCameraRenderable(&watcher);
    std::vector<int> drawn;
    QueueRecorder a, b;
    a.queues = b.queues = &drawn;
    manager.AddCameraRenderable(&a, 3000);
    manager.AddCameraRenderable(&b, 2000);
    // A second registration adds an entry instead of moving the first, so "a" is listed at both
    // 1000 and 3000.
    manager.AddCameraRenderable(&a, 1000);
    manager.AddCameraRenderable(&b, 3000);
    std::vector<Renderable*> order;
    for (const auto& entry : manager.GetCameraRenderables()) {
        order.push_back(entry.second);
        entry.second->RenderRenderable(entry.first, nullptr, "");
    }
    EXPECT_EQ(drawn, (std::vector<int>{1000, 2000, 3000, 3000}));
    EXPECT_EQ(order, (std::vector<Renderable*>{&a, &b, &a, &b})) << "equal queues in registration order";
    // One call removes both entries of "a", which leaves two of the four.
    manager.RemoveCameraRenderable(&a);
    ASSERT_EQ(manager.GetCameraRenderables().size(), 2u);
    for (const auto& entry : manager.GetCameraRenderables())
        EXPECT_EQ(entry.second, &b);
}

} // namespace
