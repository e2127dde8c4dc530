#pragma once
// What the renderer tests share: a renderer with a fixed local box, a component that records
// the visibility notices of its game object and can run a hook from each, a level scene in
// manager slot 17 and a camera's culler looking down -z from the origin.
#include "camera/Culler.h"
#include "camera/Scene.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "mesh/Renderer.h"

#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class BoxRenderer : public Renderer {
    REGISTER_DERIVED_CLASS(BoxRenderer, Renderer, 970)
public:
    void Render(int) override {}
    void GetLocalAABB(AABB& out) override { out = box; }
    void UpdateRenderer() override {
        ++updates;
        Renderer::UpdateRenderer();
        if (onUpdate)
            onUpdate();
    }
    AABB box = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    int updates = 0;
    std::function<void()> onUpdate;
};

// Records "OnBecameVisible" and "OnBecameInvisible" in the journal as "<tag>:visible" and
// "<tag>:invisible".
class NoticeReceiver : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(NoticeReceiver, Kelvo::Component, 971)
public:
    static void InitializeClass();
    std::string tag = "r";
    std::function<void()> onVisible, onInvisible;
};
extern std::vector<std::string> g_NoticeJournal;

// A game object destroyed at the end of the test.
struct OwnedObject {
    explicit OwnedObject(Kelvo::GameObject* g) : go(g) {}
    ~OwnedObject();
    OwnedObject(const OwnedObject&) = delete;
    Kelvo::GameObject* operator->() const { return go; }
    Kelvo::GameObject& operator*() const { return *go; }
    Kelvo::GameObject* go;
};

class RendererFixture {
public:
    RendererFixture();
    ~RendererFixture();
    // A camera at the origin looking down -z (90 degrees, clip 1 to 100), culling all layers.
    std::vector<SceneSlot*> Cull(Kelvo::Culler& culler, UInt32 mask = 0xFFFFFFFFu);

    std::unique_ptr<Kelvo::Scene> scene;
};

// The vertices of the one draw renderer.Render(0) makes, from the GX draw log (reset first);
// empty when it draws nothing.
std::vector<sdk_gx_vertex> RenderOnce(Renderer& renderer);
// Each drawn position against the expected one, to the tolerance.
void ExpectPositions(const std::vector<sdk_gx_vertex>& v, const std::vector<Vector3f>& want,
                     float tolerance);
