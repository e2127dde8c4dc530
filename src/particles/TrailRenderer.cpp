/*
 * Records the world positions an object passes through and draws them as a triangle strip that
 * ages away. UpdateRenderer drops expired samples from the back of two parallel queues, adds new
 * ones at the front and decides visibility; Render copies the samples, builds two vertices for
 * each and refits the bounds. The transform message and the changed flag tie movement to sampling,
 * so an object at rest adds nothing while its old samples still expire.
 */
#include "particles/TrailRenderer.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "core/CloneObject.h"
#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"
#include "shaders/Shader.h"

#include <algorithm>
#include <vector>

IMPLEMENT_CLASS_HAS_INIT(TrailRenderer, &TrailRenderer::InitializeClass,
                         &TrailRenderer::CleanupClass)

namespace {
// The samples of a build, shared by every trail renderer.
std::vector<Vector3f> s_InVerts;

const UInt32 kTrailChannels =
    (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);

double CurrentTime() {
    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the clock stays at 0, so a sample stamped 0 never outlives a lifetime
    // of zero or more.
    return time ? time->GetCurTime() : 0.0;
}
} // namespace

void TrailRenderer::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(
        GetClassIDStatic(), kTransformChanged,
        [](void* receiver, int, MessageData&) {
            // The receiver arrives as an untyped pointer, so it is first taken back to Object and
            // only then cast down to the trail.
            static_cast<TrailRenderer*>(static_cast<Object*>(receiver))->TransformChanged();
        },
        "int");
}

TrailRenderer::TrailRenderer()
    : m_Time(5.0f), m_MinVertexDistance(0.1f), m_AutodestructState(kAutodestructOff),
      m_Bounds(Vector3f(0, 0, 0), Vector3f(0, 0, 0)), m_Changed(false) {
    for (int i = 0; i < 4; ++i)
        m_Colors.m_Color[i] = ColorRGBA32(255, 255, 255, 255);
    m_Colors.m_Color[4] = ColorRGBA32(255, 255, 255, 0);
    // A trail shows from three samples on.
    SetVisible(false);
}

TrailRenderer::~TrailRenderer() {}

template <class TransferFunction> void TrailRenderer::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Time, "m_Time", kRecordedFlag800);
    transfer.Transfer(m_LineParameters.startWidth, "m_StartWidth", kRecordedFlag800);
    transfer.Transfer(m_LineParameters.endWidth, "m_EndWidth", kRecordedFlag800);
    transfer.Transfer(m_Colors, "m_Colors", kRecordedFlag800);
    transfer.Transfer(m_MinVertexDistance, "m_MinVertexDistance");
    // Stored as a bool: reading true arms a trail that was off and leaves an armed one as it
    // is; reading false switches it off.
    bool autodestruct = m_AutodestructState != kAutodestructOff;
    TransferCopy(transfer, autodestruct, "m_Autodestruct");
    // When writing, the flag still matches the state, so neither branch alters it.
    if (!autodestruct)
        m_AutodestructState = kAutodestructOff;
    else if (m_AutodestructState == kAutodestructOff)
        m_AutodestructState = kAutodestructArmed;
}
IMPLEMENT_OBJECT_SERIALIZE(TrailRenderer)

void TrailRenderer::Reset() {
    Super::Reset();
    m_Time = 5.0f;
    m_LineParameters.startWidth = m_LineParameters.endWidth = 1.0f;
    for (int i = 0; i < 4; ++i)
        m_Colors.m_Color[i] = ColorRGBA32(255, 255, 255, 255);
    m_Colors.m_Color[4] = ColorRGBA32(255, 255, 255, 0);
    m_MinVertexDistance = 0.1f;
    m_AutodestructState = kAutodestructOff;
    // Makes the next update look at the position even if the object has not moved; samples already
    // recorded stay.
    m_Changed = true;
}

void TrailRenderer::SetTime(float time) {
    m_Time = time;
    SetDirty();
}

void TrailRenderer::SetAutodestruct(bool autodestruct) {
    // Switching on always goes back to armed, even for a trail already shown, so it must reach
    // three samples again before it can destroy its object.
    m_AutodestructState = autodestruct ? kAutodestructArmed : kAutodestructOff;
    SetDirty();
}

void TrailRenderer::UpdateRenderer() {
    Renderer::UpdateRenderer();
    const double now = CurrentTime();
    // The oldest sample is at the back, so the loop can stop at the first one still young enough.
    // With a lifetime of 5, a sample stamped 10 goes at the first update after 15. Both queues are
    // popped together because they share indices.
    while (!m_TimeStamps.empty() && now > double(m_Time) + m_TimeStamps.back()) {
        m_TimeStamps.pop_back();
        m_Positions.pop_back();
    }
    if (m_Changed) {
        const Vector3f position = GetGameObject().GetComponent<Transform>().GetPosition();
        // Squared lengths avoid a root: with 0.1 the squared distance must exceed 0.01, so a
        // smaller step adds no sample. The empty test comes first because front() needs an
        // element, and it guarantees one for the bounds below.
        if (m_Positions.empty() || SqrMagnitude(position - m_Positions.front()) >
                                       m_MinVertexDistance * m_MinVertexDistance) {
            m_Positions.push_front(position);
            m_TimeStamps.push_front(now);
        }
        // Here the box only grows; expired samples leave it when Render next refits it.
        MinMaxAABB grown(m_Bounds);
        grown.Encapsulate(m_Positions.front());
        m_Bounds = AABB(grown);
    }
    BoundsChanged();
    if (m_Positions.size() < 3) {
        // Every update below three samples schedules the destruction again: the delayed call
        // holds a reference, so a repeat finds the object gone.
        if (m_AutodestructState == kAutodestructShown && IsWorldPlaying())
            DestroyObjectDelayed(GetGameObjectPtr(), -100.0f);
        SetVisible(false);
    } else {
        SetVisible(true);
        // Only a trail that has once reached three samples can trigger destruction, so a new one
        // is not removed while it is still filling up.
        if (m_AutodestructState != kAutodestructOff)
            m_AutodestructState = kAutodestructShown;
    }
    UpdateManagerState(true);
    // Cleared last, after the sampling above has used it.
    m_Changed = false;
}

void TrailRenderer::GetWorldAABB(AABB& out) {
    out = m_Bounds;
}

void TrailRenderer::GetLocalAABB(AABB& out) {
    const Transform& transform = GetGameObject().GetComponent<Transform>();
    // The bounds are kept in world space, so the local box is derived by undoing the object's
    // rotation and position.
    InverseTransformAABB(m_Bounds, transform.GetRotation(), transform.GetPosition(), out);
}

void TrailRenderer::Render(int) {
    const int count = GetSampleCount();
    // A strip of more points than the device's 16-bit vertex indices reach is not drawn.
    if (count < 2 || count > kMaxLinePoints)
        return;
    Camera* camera = GetCurrentCameraPtr();
    if (!camera)
        return;
    // Build3DLine takes a plain array, so the queue is copied into the shared buffer; the next
    // trail to render overwrites it. Only the copy's first point is moved to the object, leaving
    // the recorded sample and its distance test untouched.
    s_InVerts.assign(m_Positions.begin(), m_Positions.end());
    // The trail always starts at the object.
    s_InVerts[0] = GetGameObject().GetComponent<Transform>().GetPosition();
    GfxDevice& device = GetGfxDevice();
    DynamicVBO& vbo = device.GetDynamicVBO();
    void* vertices = nullptr;
    // Each sample yields two strip vertices, so 3 samples ask for 6; no indices are requested.
    if (!vbo.GetChunk(kTrailChannels, UInt32(2 * count), 0, DynamicVBO::kDrawTriangleStrip,
                      &vertices, nullptr))
        return;
    MinMaxAABB drawn;
    m_LineParameters.outVertices = static_cast<UInt8*>(vertices);
    m_LineParameters.bounds = &drawn;
    m_LineParameters.gradient = &m_Colors;
    m_LineParameters.cameraTransform = camera->GetWorldToCameraMatrix();
    Build3DLine(m_LineParameters, s_InVerts.data(), count);
    // The chunk memory and the local box are valid only during this build, so the member must not
    // keep pointers to them.
    m_LineParameters.outVertices = nullptr;
    m_LineParameters.bounds = nullptr;
    vbo.ReleaseChunk(UInt32(2 * count), 0);
    m_Bounds = AABB(drawn);
    // The margin follows the wider end: widths 1 and 3 expand the box by 3.
    m_Bounds.Expand(std::max(m_LineParameters.startWidth, m_LineParameters.endWidth));
    // The samples are already world positions, so the object's own matrix must not be applied to
    // them again.
    device.SetIdentityMatrix();
    if (const Shader* shader = Shader::s_CurrentShader)
        vbo.DrawChunk(shader->GetChannels());
}
