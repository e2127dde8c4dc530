/*
 * Supplies the working parts of the renderer tests: notice handlers that write to a shared
 * journal, a scene installed for the length of a test, a fixed camera cull and a reader for the
 * drawn vertices. The fixture installs the scene before the test body runs and withdraws it
 * afterwards.
 */
#include "RendererTestSupport.h"

#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"

#include <gtest/gtest.h>

std::vector<std::string> g_NoticeJournal;

void NoticeReceiver::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(
        971, Kelvo::kBecameVisible,
        [](void* r, int, MessageData&) {
            // The handler's pointer is taken as an Object first and then cast down, so that any
            // base class offset is applied.
            NoticeReceiver* self = static_cast<NoticeReceiver*>(static_cast<Object*>(r));
            // The entry is written before the hook runs, so notices caused by the hook come after
            // it in the journal.
            g_NoticeJournal.push_back(self->tag + ":visible");
            if (self->onVisible)
                self->onVisible();
        },
        nullptr);
    Kelvo::GameObject::RegisterMessageHandler(
        971, Kelvo::kBecameInvisible,
        [](void* r, int, MessageData&) {
            NoticeReceiver* self = static_cast<NoticeReceiver*>(static_cast<Object*>(r));
            g_NoticeJournal.push_back(self->tag + ":invisible");
            if (self->onInvisible)
                self->onInvisible();
        },
        nullptr);
}

IMPLEMENT_CLASS(BoxRenderer)
IMPLEMENT_CLASS_HAS_INIT(NoticeReceiver, &NoticeReceiver::InitializeClass, nullptr)

OwnedObject::~OwnedObject() { DestroyObject(go); }

RendererFixture::RendererFixture() : scene(new Kelvo::Scene()) {
    SetManagerPtrInContext(ManagerContext::kScene, scene.get());
    g_NoticeJournal.clear();
}

RendererFixture::~RendererFixture() {
    // The manager slot is cleared first, so it does not point at a freed scene.
    SetManagerPtrInContext(ManagerContext::kScene, nullptr);
    scene.reset();
}

std::vector<SceneSlot*> RendererFixture::Cull(Kelvo::Culler& culler, UInt32 mask) {
    Matrix4x4f projection;
    // With 90 degrees and an aspect of 1, the view at z = -10 reaches 10 units to either side.
    projection.SetPerspective(90, 1, 1, 100);
    std::vector<SceneSlot*> out;
    culler.Cull(projection, mask, nullptr, &out);
    return out;
}

std::vector<sdk_gx_vertex> RenderOnce(Renderer& renderer) {
    // Emptying the log first keeps earlier draws out of the count.
    sdkctl_gx_reset();
    renderer.Render(0);
    int n = 0;
    const sdk_gx_draw* draws = sdkctl_gx_draws(sdkctl_vi_frame_count(), &n);
    if (n == 0)
        return {};
    EXPECT_EQ(n, 1);
    // Copied out, so the result does not depend on the log's memory.
    return std::vector<sdk_gx_vertex>(draws[0].v, draws[0].v + draws[0].n);
}

void ExpectPositions(const std::vector<sdk_gx_vertex>& v, const std::vector<Vector3f>& want,
                     float tolerance) {
    // A fatal check, because the loop below indexes both vectors by the length of v.
    ASSERT_EQ(v.size(), want.size());
    for (size_t i = 0; i < v.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v[i].pos[k], want[i][k], tolerance) << "vertex " << i << ", axis " << k;
}
