#include "RendererTestSupport.h"

#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"

std::vector<std::string> g_NoticeJournal;

void NoticeReceiver::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(
        971, Kelvo::kBecameVisible,
        [](void* r, int, MessageData&) {
            NoticeReceiver* self = static_cast<NoticeReceiver*>(static_cast<Object*>(r));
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
    SetManagerPtrInContext(ManagerContext::kScene, nullptr);
    scene.reset();
}

std::vector<SceneSlot*> RendererFixture::Cull(Kelvo::Culler& culler, UInt32 mask) {
    Matrix4x4f projection;
    projection.SetPerspective(90, 1, 1, 100);
    std::vector<SceneSlot*> out;
    culler.Cull(projection, mask, nullptr, &out);
    return out;
}
