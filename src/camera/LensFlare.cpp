/*
 * Keeps one flare manager entry in step with a component's settings and transform. AddToManager
 * takes a handle and RemoveFromManager gives it back; in between, UpdateFlare sends the whole
 * state again after a setter call, a transform message or a change of stored values. A handle of 0
 * means unregistered and turns UpdateFlare into a no-op.
 */
#include "camera/LensFlare.h"

#include "core/GameObject.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS_HAS_INIT(LensFlare, &LensFlare::InitializeClass, &LensFlare::CleanupClass)

template <class TransferFunction> void LensFlare::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Flare, "m_Flare", kRecordedFlag800);
    transfer.Transfer(m_Color, "m_Color", kRecordedFlag800);
    transfer.Transfer(m_Brightness, "m_Brightness");
    transfer.Transfer(m_Directional, "m_Directional"); // the last field, unpadded
}
IMPLEMENT_OBJECT_SERIALIZE(LensFlare)

void LensFlare::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged,
                                              &LensFlare::OnTransformChanged, "int");
}

LensFlare::LensFlare()
    : m_Brightness(1.0f), m_Color(1.0f, 1.0f, 1.0f, 0.0f), m_Directional(false), m_Handle(0) {}

LensFlare::~LensFlare() {
    // Destroyed while registered: the entry goes too.
    if (m_Handle)
        GetFlareManager().DeleteFlare(m_Handle);
}

void LensFlare::Reset() {
    Super::Reset();
    m_Flare = PPtr<Flare>();
    m_Brightness = 1.0f;
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f);
    m_Directional = false;
}

void LensFlare::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // A loading object is left alone here; its entry is written when AddToManager runs.
    if (!awakeFromLoad && m_Handle)
        UpdateFlare();
}

void LensFlare::AddToManager() {
    // An existing handle is kept, so a repeated call does not leave a second entry behind.
    if (!m_Handle)
        m_Handle = GetFlareManager().AddFlare();
    UpdateFlare();
}

void LensFlare::RemoveFromManager() {
    if (m_Handle)
        GetFlareManager().DeleteFlare(m_Handle);
    // With the handle at 0, later setter calls do nothing and the destructor does not delete the
    // entry twice.
    m_Handle = 0;
}

void LensFlare::UpdateFlare() {
    if (!m_Handle)
        return;
    const Transform* transform = QueryComponent<Transform>();
    Vector3f position = Vector3f::zero;
    // For a directional flare the position argument carries the forward axis instead of a place.
    if (transform)
        position = m_Directional ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f))
                                 : transform->GetPosition();
    const Kelvo::GameObject* go = GetGameObjectPtr();
    // A one-bit mask: layer 5 gives 32, and a missing game object counts as layer 0, giving 1.
    const UInt32 layers = 1u << (go ? go->GetLayer() : 0);
    GetFlareManager().UpdateFlare(m_Handle, m_Flare, position, m_Directional, m_Brightness, layers, m_Color);
}

void LensFlare::SetBrightness(float brightness) {
    m_Brightness = brightness;
    UpdateFlare();
}

void LensFlare::SetFlare(Flare* flare) {
    m_Flare = PPtr<Flare>(flare);
    UpdateFlare();
}

void LensFlare::OnTransformChanged(void* receiver, int, MessageData&) {
    static_cast<LensFlare*>(static_cast<Object*>(receiver))->UpdateFlare();
}
