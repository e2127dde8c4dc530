/*
 * Keeps a list of positions and rebuilds its strip from them at each draw. The setters store
 * values and, where the bounds may be affected, raise m_Changed, which UpdateRenderer turns into
 * one bounds report. Render brings the points to world space in a shared scratch array, then has
 * Build3DLine write camera-space vertices into a chunk of the dynamic vertex buffer. That chunk
 * must be released before it is drawn.
 */
#include "particles/LineRenderer.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "core/Transform.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/TransferVisitors.h"
#include "shaders/Shader.h"

IMPLEMENT_CLASS_HAS_INIT(LineRenderer, &LineRenderer::InitializeClass, &LineRenderer::CleanupClass)

namespace {
// The points carried to world space for a build, shared by every line renderer.
std::vector<Vector3f> s_InVerts;

// These channels have to match what Build3DLine writes for each vertex: position, colour and one
// texture coordinate pair.
const UInt32 kLineChannels =
    (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);

// The box of the points as the matrix carries them; a zero box at the origin for none.
AABB BoxOf(const std::vector<Vector3f>& points, const Matrix4x4f* matrix) {
    if (points.empty())
        return AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    MinMaxAABB box;
    // Each point is transformed before it grows the box, which fits tighter under rotation than
    // transforming a finished box would.
    for (const Vector3f& p : points)
        box.Encapsulate(matrix ? matrix->MultiplyPoint3(p) : p);
    return AABB(box);
}
} // namespace

void LineRenderer::InitializeClass() {
    // Lets data that stores this flag under the name m_WorldSpace load into m_UseWorldSpace.
    SafeBinaryRead::RegisterAllowNameConversion("LineRenderer", "m_WorldSpace", "m_UseWorldSpace");
}

// A new line has no positions and is not shown until it is reset or given some.
LineRenderer::LineRenderer() : m_UseWorldSpace(true), m_Changed(false) {
    SetVisible(false);
}

LineRenderer::~LineRenderer() {}

template <class TransferFunction> void LineRenderer::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Positions, "m_Positions", kRecordedFlag800);
    transfer.Transfer(m_Parameters, "m_Parameters", kRecordedFlag800);
    transfer.Transfer(m_UseWorldSpace, "m_UseWorldSpace");
}
IMPLEMENT_OBJECT_SERIALIZE(LineRenderer)

void LineRenderer::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Transfer does not store visibility in this class, so it is worked out again from the number
    // of loaded positions.
    SetVisible(m_Positions.size() > 1);
    if (!awakeFromLoad)
        m_Changed = true;
}

void LineRenderer::Reset() {
    Super::Reset();
    m_Positions.assign({Vector3f(0, 0, 0), Vector3f(0, 0, 1)});
    m_Parameters.startWidth = m_Parameters.endWidth = 1.0f;
    m_Parameters.color1 = m_Parameters.color2 = ColorRGBA32(255, 255, 255, 255);
    m_UseWorldSpace = true;
    m_Changed = true;
    SetVisible(true);
}

void LineRenderer::SetVertexCount(int count) {
    if (count < 0)
        count = 0;
    // A longer line is never drawn, and a huge count would end the player in the allocation.
    if (count > kMaxLinePoints) {
        DebugStringToFile(Format("LineRenderer.SetVertexCount: a line may not have more than %d points.", kMaxLinePoints),
                          0, "LineRenderer", __LINE__, kLogError, this);
        // A refused count leaves the positions, the visibility and the flags as they were.
        return;
    }
    m_Changed = true;
    UpdateManagerState(true);
    // Growing keeps the existing positions and adds zeros at the end; shrinking cuts from the end.
    m_Positions.resize(size_t(count), Vector3f(0, 0, 0));
    SetVisible(count > 1);
    SetDirty();
}

void LineRenderer::SetPosition(int index, const Vector3f& position) {
    SetDirty();
    m_Changed = true;
    UpdateManagerState(true);
    if (index < 0 || index >= GetVertexCount()) {
        DebugStringToFile("LineRenderer.SetPosition index out of bounds!", 0, "LineRenderer",
                          __LINE__, kLogError, this);
        return;
    }
    m_Positions[size_t(index)] = position;
}

void LineRenderer::SetUseWorldSpace(bool useWorldSpace) {
    m_UseWorldSpace = useWorldSpace;
    SetDirty();
    m_Changed = true;
    UpdateManagerState(true);
}

void LineRenderer::SetWidth(float startWidth, float endWidth) {
    m_Parameters.startWidth = startWidth;
    m_Parameters.endWidth = endWidth;
    m_Changed = true;
    SetDirty();
}

void LineRenderer::SetColors(const ColorRGBAf& start, const ColorRGBAf& end) {
    m_Parameters.color1 = ColorRGBA32(start);
    m_Parameters.color2 = ColorRGBA32(end);
    // Colours cannot move the bounds, so m_Changed is left alone here.
    SetDirty();
}

void LineRenderer::UpdateRenderer() {
    Renderer::UpdateRenderer();
    // However many setters ran since the last update, the bounds are reported once.
    if (m_Changed) {
        BoundsChanged();
        m_Changed = false;
    }
}

// The line's width is in neither box.
void LineRenderer::GetWorldAABB(AABB& out) {
    // World-space positions are already in the space asked for; local ones go through the
    // Transform first.
    if (m_UseWorldSpace) {
        out = BoxOf(m_Positions, nullptr);
    } else {
        const Matrix4x4f localToWorld =
            GetGameObject().GetComponent<Transform>().GetLocalToWorldMatrix();
        out = BoxOf(m_Positions, &localToWorld);
    }
}

void LineRenderer::GetLocalAABB(AABB& out) {
    // The reverse of GetWorldAABB: here it is the world-space positions that need converting.
    if (m_UseWorldSpace) {
        const Matrix4x4f worldToLocal =
            GetGameObject().GetComponent<Transform>().GetWorldToLocalMatrix();
        out = BoxOf(m_Positions, &worldToLocal);
    } else {
        out = BoxOf(m_Positions, nullptr);
    }
}

void LineRenderer::Render(int) {
    const int count = GetVertexCount();
    // A strip of more points than the device's 16-bit vertex indices reach is not drawn.
    if (count < 2 || count > kMaxLinePoints)
        return;
    Camera* camera = GetCurrentCameraPtr();
    if (!camera)
        return;
    if (m_UseWorldSpace) {
        // Build3DLine applies only the world-to-camera matrix, so its input has to be in world
        // space. The scratch array is overwritten by the next line drawn and holds nothing to keep
        // between calls.
        s_InVerts.assign(m_Positions.begin(), m_Positions.end());
    } else {
        const Transform& transform = GetGameObject().GetComponent<Transform>();
        s_InVerts.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            s_InVerts[size_t(i)] = transform.TransformPoint(m_Positions[size_t(i)]);
    }
    GfxDevice& device = GetGfxDevice();
    DynamicVBO& vbo = device.GetDynamicVBO();
    void* vertices = nullptr;
    // Two vertices per point and no indices; at the limit of 32767 points that is 65534 vertices.
    // Without a chunk the line is skipped for this draw.
    if (!vbo.GetChunk(kLineChannels, UInt32(2 * count), 0, DynamicVBO::kDrawTriangleStrip,
                      &vertices, nullptr))
        return;
    // The build writes through the bounds pointer without checking it, so it needs a box even
    // though the result is not used here.
    MinMaxAABB bounds;
    m_Parameters.outVertices = static_cast<UInt8*>(vertices);
    m_Parameters.bounds = &bounds;
    // A null gradient selects the two colours stored in m_Parameters.
    m_Parameters.gradient = nullptr;
    m_Parameters.cameraTransform = camera->GetWorldToCameraMatrix();
    Build3DLine(m_Parameters, s_InVerts.data(), count);
    // Both pointers refer to memory that lasts only for this draw, so they are cleared and not
    // left dangling in the member.
    m_Parameters.outVertices = nullptr;
    m_Parameters.bounds = nullptr;
    vbo.ReleaseChunk(UInt32(2 * count), 0);
    // The vertices already include the camera transform; a model-view matrix left by an earlier
    // draw would move them a second time.
    device.SetIdentityMatrix();
    if (const Shader* shader = Shader::s_CurrentShader)
        vbo.DrawChunk(shader->GetChannels());
}
