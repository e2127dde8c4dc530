/*
 * Draws an emitter's particles as quads built on the CPU. The emitter's update enlists the
 * renderer each frame, and UpdateRenderer then shows or hides it by particle count. Render gathers
 * the camera, curves and settings into one ParticleQuadJob, sorts the emitter's own arrays if the
 * mode asks for it, and has the quads written straight into a dynamic vertex chunk. Corners are
 * computed in camera space, so the simulation space matters just for the view matrix and the
 * camera velocity put into the job. The bounds come from the box kept in the emitter's private
 * info, and the table of texture frames is rebuilt from the tile counts on load and on activation.
 */
#include "particles/ParticleRenderer.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "core/Endian.h"
#include "core/Transform.h"
#include "core/math/FloatConversion.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "gfx/ChunkVertexWriter.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "mesh/NormalCalculation.h"
#include "particles/LineBuilder.h"
#include "particles/ParticleEmitter.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/TransferVisitors.h"
#include "shaders/Shader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <type_traits>

IMPLEMENT_CLASS(ParticleRenderer)

namespace {

// Must name the same channels that WriteParticleVertex writes, because Render requests its chunk
// with this mask: 12 bytes of position, 12 of normal, 4 of colour and 4 of texture coordinates.
const UInt32 kParticleChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) |
                                 (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);

// The largest frame table a tile grid makes; a grid of more frames (a file's word, not a
// texture anyone draws) makes none, as a single tile does.
const SInt64 kMaxUVFrames = 65536;

// trunc(x) within the range of SInt32; 0 for not a number.
SInt32 SaturatedTrunc(float x) {
    // Converting a float outside the range of SInt32 is undefined, so both ends are caught before
    // the cast. A value that is not a number fails both comparisons and falls through to the x !=
    // x test.
    if (x >= 2147483648.0f)
        return 0x7FFFFFFF;
    if (x <= -2147483648.0f)
        return -0x7FFFFFFF - 1;
    if (x != x)
        return 0;
    return static_cast<SInt32>(x);
}

// A texture coordinate as 4.12 fixed point, held at the ends of the SInt16 range.
UInt16 UVFixed(float value) {
    // 1.0 becomes 4096 and 0.25 becomes 1024, which leaves a range from -8 to just under 8. The
    // cast through SInt16 keeps the sign bits: -0.5 gives -2048, stored as 0xF800.
    const float x = value * 4096.0f;
    if (x != x)
        return 0;
    if (x >= 32767.0f)
        return 0x7FFF;
    if (x <= -32768.0f)
        return 0x8000;
    return static_cast<UInt16>(static_cast<SInt16>(x));
}

inline UInt8* WriteParticleVertex(UInt8* out, const Vector3f& position, const ColorRGBA32& color,
                                  UInt16 u, UInt16 v) {
    // The chunk is filled by raw pointer, so a size that differed from the layout would shift
    // every later vertex. The returned pointer is just past this vertex, ready for the next call.
    static_assert(kParticleVertexSize == 32, "position, normal, colour and one coordinate pair");
    // The normal is (0, 0, 1) throughout.
    return ChunkVertexWriter(out)
        .Position(position.x, position.y, position.z)
        .Normal(0.0f, 0.0f, 1.0f)
        .ColorWord(color.GetWord())
        .TexCoord(u, v)
        .Get();
}

// The life from birth (0) to death (1); the end of life when it is not a finite number (a
// longest life of 0).
float LifeOf(SInt32 energy, float maxEnergy) {
    // Energy counts down in units of 1/1024 second: with a longest life of 3, an energy of 1536 is
    // 1.5 seconds and gives 0.5. The result is not clamped, so a particle with more energy than
    // the longest life gives a value slightly below 0.
    const float t = 1.0f - (static_cast<float>(energy) * (1.0f / 1024.0f)) / maxEnergy;
    return std::isfinite(t) ? t : 1.0f;
}

// The corners of one particle in camera space, c0 .. c3.
void Corners(const ParticleQuadJob& job, const Vector3f& p, const Particle& particle,
             Vector3f c[4]) {
    // Points in front of the camera have negative z and Render makes sizeLimit negative, so lim
    // comes out positive and grows with distance. At z = -10 with a sizeLimit of -0.25 no side is
    // longer than 2.5.
    const Matrix4x4f& view = job.view;
    const Vector3f q = view.MultiplyPoint3(p);
    const float lim = q.z * job.sizeLimit;
    const float size = particle.size;
    switch (job.mode) {
    case ParticleQuadJob::kPlane: {
        // The offsets are added in simulation space, before the view transform, so the quad keeps
        // the plane of right and up instead of turning to face the camera.
        const float half = 0.5f * std::min(size, lim);
        const Vector3f r = job.right * half, u = job.up * half;
        c[0] = view.MultiplyPoint3(p - r + u);
        c[1] = view.MultiplyPoint3(p + r + u);
        c[2] = view.MultiplyPoint3(p + r - u);
        c[3] = view.MultiplyPoint3(p - r - u);
        return;
    }
    case ParticleQuadJob::kBillboardCurves:
    case ParticleQuadJob::kPlaneCurves: {
        const bool plane = job.mode == ParticleQuadJob::kPlaneCurves;
        const float t = LifeOf(particle.energy, job.maxEnergy);
        // The rotation curve holds degrees and is evaluated, like the other two, at the particle's
        // place in its life.
        const float angle =
            job.rotationCurve ? kTwoPI * job.rotationCurve->Evaluate(t) / 360.0f : 0.0f;
        // A missing width curve gives the neutral value of each mode: 0 where it is added, 1 where
        // it multiplies. A missing height curve reuses the width's value, which keeps the quad
        // square.
        const float ws = job.widthCurve ? job.widthCurve->Evaluate(t) : (plane ? 0.0f : 1.0f);
        const float hs = job.heightCurve ? job.heightCurve->Evaluate(t) : ws;
        // The width scales a billboard but is added to the size of a plane.
        const float hw = 0.5f * std::min(plane ? size + ws : size * ws, lim);
        // With size 2 and a curve value of 0.5, below the limit, a billboard gets a half extent of
        // 0.5 and a plane one of 1.25.
        const float hh = 0.5f * std::min(plane ? size + hs : size * hs, lim);
        const float cs = std::cos(angle), sn = std::sin(angle);
        const float local[4][2] = {{-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}};
        for (int i = 0; i < 4; ++i) {
            // A positive angle turns the quad clockwise as the camera sees it: at 90 degrees the
            // corner (hw, hh) moves to (hh, -hw).
            const float a = local[i][0] * cs + local[i][1] * sn;
            const float b = -local[i][0] * sn + local[i][1] * cs;
            c[i] = plane ? view.MultiplyPoint3(p + job.right * a + job.up * b)
                         : Vector3f(q.x + a, q.y + b, q.z);
        }
        return;
    }
    case ParticleQuadJob::kStretched:
    case ParticleQuadJob::kStretchForward: {
        // The stretch v * f has length speed * velocityScale + lengthScale * size. With speed 4,
        // velocityScale 0.5, lengthScale 2 and size 1, f is 0.5 + 2/4 = 1 and the tail lies 4
        // units from the head. Below the threshold f is 0, which avoids dividing by a speed near
        // zero and puts the tail on the head.
        const Vector3f v = particle.velocity - job.cameraVelocity * job.cameraVelocityScale;
        const float squared = SqrMagnitude(v);
        const float f = squared > 0.00001f
                            ? job.velocityScale + job.lengthScale * size * FastInvSqrt(squared)
                            : 0.0f;
        const Vector3f& head = q;
        Vector2f e;
        Vector3f tail;
        if (job.mode == ParticleQuadJob::kStretched) {
            tail = view.MultiplyPoint3(p - v * f);
            const float half = 0.5f * std::min(size, tail.z * job.sizeLimit);
            // Head and tail in one point have no direction: the extrusion is zero.
            e = Calculate2DLineExtrusion(head, head - tail, half);
        } else {
            // Here the tail lies ahead of the particle along its velocity, where the other
            // stretched mode puts it behind.
            tail = view.MultiplyPoint3(p + v * f);
            float dx = tail.x - head.x, dy = tail.y - head.y;
            if (dx * dx + dy * dy < 0.00001f) {
                // Motion straight along the view axis leaves no direction on screen; a fixed one
                // keeps the inverse square root below finite.
                dx = 1.0f;
                dy = 0.0f;
            }
            const float half = 0.5f * std::min(size, tail.z * job.sizeLimit);
            // The extrusion is perpendicular to the line from head to tail and has length half: dx
            // = 3, dy = 4 and half = 0.5 give a scale of 0.1 and e = (-0.4, 0.3).
            const float scale = half * FastInvSqrt(dx * dx + dy * dy);
            e = Vector2f(-dy * scale, dx * scale);
        }
        c[0] = Vector3f(head.x + e.x, head.y + e.y, head.z);
        c[1] = Vector3f(tail.x + e.x, tail.y + e.y, tail.z);
        c[2] = Vector3f(tail.x - e.x, tail.y - e.y, tail.z);
        c[3] = Vector3f(head.x - e.x, head.y - e.y, head.z);
        return;
    }
    default: {
        const float half = 0.5f * std::min(size, lim);
        c[0] = Vector3f(q.x - half, q.y + half, q.z);
        c[1] = Vector3f(q.x + half, q.y + half, q.z);
        c[2] = Vector3f(q.x + half, q.y - half, q.z);
        c[3] = Vector3f(q.x - half, q.y - half, q.z);
        return;
    }
    }
}

// Numbers ascending, every not-a-number after them and equal to the others: a strict weak
// order, so a stable sort keeps equal depths as they were.
inline bool DepthLess(float a, float b) {
    // The second test is true just when b is not a number and a is one. A plain a < b would make
    // such a value equivalent to every number, and the sort's result would then be undefined.
    return a < b || (b != b && a == a);
}

// Scratch of the sort, shared by every particle renderer.
std::vector<int> s_SortOrder;
ParticlePositionArray s_SortPositions;
ParticleArray s_SortParticles;
std::vector<float> s_SortDist;

} // namespace

template <class TransferFunction> void UVAnimation::Transfer(TransferFunction& transfer) {
    transfer.Transfer(xTile, "x Tile", kRecordedFlag800);
    transfer.Transfer(yTile, "y Tile", kRecordedFlag800);
    transfer.Transfer(cycles, "cycles", kRecordedFlag800);
}
KELVO_INSTANTIATE_TRANSFER(UVAnimation)

// ---- Quads ----

void WriteParticleQuads(const ParticleQuadJob& job, const Vector3f* positions,
                        const Particle* particles, int count, UInt8* out) {
    // Without a table the quad shows the whole texture, from 0 to 1 in both directions.
    const bool table = job.uvFrames && job.numUVFrames > 0;
    float framesPerEnergy = 0.0f;
    UInt32 totalFrames = 0;
    bool frameFromLife = false;
    if (table) {
        // The divisor is slightly above the 1024 units of a second, so a newborn particle still
        // lands on the first frame. With 4 frames, 1 cycle and a longest life of 1, energy 1024
        // gives trunc(3.99) = 3 and frame 4 - 3 - 1 = 0; energy 512 gives frame 2 and energy 0
        // gives frame 3. With 1024 as the factor the newborn would get 4, wrap round and show the
        // last frame.
        framesPerEnergy = float(job.numUVFrames) / (1026.0f * job.maxEnergy / job.cycles);
        // Without a finite rate (a longest life of 0) every particle shows frame 0.
        frameFromLife = std::isfinite(framesPerEnergy);
        totalFrames = UInt32(SaturatedTrunc(float(job.numUVFrames) * job.cycles));
    }
    const UInt16 one = UVFixed(1.0f);
    for (int i = 0; i < count; ++i) {
        const Particle& particle = particles[i];
        Vector3f c[4];
        Corners(job, positions[i], particle, c);
        UInt16 u0 = 0, v0 = 0, u1 = one, v1 = one;
        if (table) {
            UInt32 frame = 0;
            if (frameFromLife) {
                const UInt32 passed =
                    UInt32(SaturatedTrunc(float(particle.energy) * framesPerEnergy));
                // The arithmetic is unsigned on purpose: if the subtraction goes below zero it
                // wraps, and the remainder is still a valid index into the table.
                frame = (totalFrames - passed - 1u) % UInt32(job.numUVFrames);
            }
            const Rectf& r = job.uvFrames[frame];
            u0 = UVFixed(r.x);
            v0 = UVFixed(r.y);
            u1 = UVFixed(r.x + r.width);
            v1 = UVFixed(r.y + r.height);
        }
        // The corners go round the quad from c0 to c3, with v1 on the c0-c1 side. On a stretched
        // quad c0 and c3 are at the head, so u runs from head to tail.
        out = WriteParticleVertex(out, c[0], particle.color, u0, v1);
        out = WriteParticleVertex(out, c[1], particle.color, u1, v1);
        out = WriteParticleVertex(out, c[2], particle.color, u1, v0);
        out = WriteParticleVertex(out, c[3], particle.color, u0, v0);
    }
}

// Reorders the three arrays together so that index i still means the same particle in each. Each
// must hold at least count entries.
void SortParticlesByDepth(float* dist, Vector3f* positions, Particle* particles, int count) {
    if (count < 2)
        return;
    // The order the previous frame left is usually right already.
    bool sorted = true;
    // One linear pass that ends at the first pair out of order, so a frame whose order still holds
    // costs no sort and no copies.
    for (int i = 0; i + 1 < count && sorted; ++i)
        sorted = !DepthLess(dist[i + 1], dist[i]);
    if (sorted)
        return;
    // Indices are sorted instead of particles, so each record is moved once, after its final place
    // is known.
    s_SortOrder.resize(size_t(count));
    std::iota(s_SortOrder.begin(), s_SortOrder.end(), 0);
    std::stable_sort(s_SortOrder.begin(), s_SortOrder.end(),
                     [dist](int a, int b) { return DepthLess(dist[a], dist[b]); });
    // The permutation is written back over the inputs, so it has to read from copies; otherwise an
    // entry could be overwritten before it was moved. The scratch vectors keep their capacity
    // between calls.
    s_SortPositions.assign(positions, positions + count);
    s_SortParticles.assign(particles, particles + count);
    s_SortDist.assign(dist, dist + count);
    for (int i = 0; i < count; ++i) {
        const size_t from = size_t(s_SortOrder[size_t(i)]);
        positions[i] = s_SortPositions[from];
        particles[i] = s_SortParticles[from];
        dist[i] = s_SortDist[from];
    }
}

// ---- The component ----

ParticleRenderer::ParticleRenderer()
    : m_CameraVelocityScale(0.0f), m_StretchParticles(kBillboard), m_LengthScale(2.0f),
      m_VelocityScale(0.0f), m_MaxParticleSize(0.25f) {
    // Hidden until UpdateRenderer finds an emitter with particles.
    SetVisible(false);
}

ParticleRenderer::~ParticleRenderer() {}

template <class TransferFunction> void ParticleRenderer::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_StretchParticles, "m_StretchParticles", kRecordedFlag800);
    transfer.Transfer(m_LengthScale, "m_LengthScale", kRecordedFlag800);
    transfer.Transfer(m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
    transfer.Transfer(m_HeightCurve, "m_HeightCurve", kRecordedFlag1);
    transfer.Transfer(m_WidthCurve, "m_WidthCurve", kRecordedFlag1);
    transfer.Transfer(m_RotationCurve, "m_RotationCurve", kRecordedFlag1);
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        // The first layout had one tile count.
        if (!transfer.IsCurrentVersion()) {
            // Old data fills the horizontal tile count alone; the vertical count and the cycles
            // keep the values they had. The return also skips whatever is transferred after this
            // block, so a new field that old data should supply belongs above it.
            transfer.Transfer(m_UVAnimation.xTile, "m_AnimatedTextureCount");
            return;
        }
    }
    transfer.Transfer(m_UVAnimation, "UV Animation");
}
IMPLEMENT_OBJECT_SERIALIZE(ParticleRenderer)

void ParticleRenderer::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // The table is derived from the tile counts, so it can be built just after they have been
    // read. This replaces frames given through SetUVFrames, as Activate does too.
    GenerateUVFrames();
}

void ParticleRenderer::CheckConsistency() {
    Super::CheckConsistency();
    // The order of the arguments matters: std::max(0.0f, x) returns 0 when x is not a number,
    // while the reverse order would keep it. The same holds for cycles below.
    m_MaxParticleSize = std::max(0.0f, m_MaxParticleSize);
    m_UVAnimation.xTile = std::max(1, m_UVAnimation.xTile);
    m_UVAnimation.yTile = std::max(1, m_UVAnimation.yTile);
    m_UVAnimation.cycles = std::max(0.0f, m_UVAnimation.cycles);
}

// Repeats the defaults of the constructor, so a change to one of them is needed in both places.
void ParticleRenderer::Reset() {
    Super::Reset();
    m_CameraVelocityScale = 0.0f;
    m_StretchParticles = kBillboard;
    m_LengthScale = 2.0f;
    m_VelocityScale = 0.0f;
    m_MaxParticleSize = 0.25f;
    m_UVAnimation = UVAnimation();
}

void ParticleRenderer::Activate() {
    GenerateUVFrames();
}

void ParticleRenderer::UpdateParticleRenderer() {
    UpdateManagerState(true);
}

ParticleEmitter* ParticleRenderer::GetEmitter() const {
    return QueryComponent<ParticleEmitter>();
}

// Particles move from frame to frame, so the bounds are reported as changed whenever there are
// some to show. Without an emitter the renderer takes itself off the manager's list, which
// UpdateParticleRenderer had put it on.
void ParticleRenderer::UpdateRenderer() {
    if (ParticleEmitter* emitter = GetEmitter()) {
        const bool visible = emitter->GetParticleCount() > 0;
        SetVisible(visible);
        if (visible)
            BoundsChanged();
    } else {
        UpdateManagerState(false);
    }
    Renderer::UpdateRenderer();
}

// ---- Frame table ----

void ParticleRenderer::GenerateUVFrames() {
    // The counts are divisors below, so they are raised to 1 here as well as in CheckConsistency.
    if (m_UVAnimation.xTile < 1)
        m_UVAnimation.xTile = 1;
    if (m_UVAnimation.yTile < 1)
        m_UVAnimation.yTile = 1;
    const int xTile = m_UVAnimation.xTile, yTile = m_UVAnimation.yTile;
    m_UVFrames.clear();
    // The product is taken in 64 bits because two large tile counts can overflow an int: 65536 by
    // 65536 is already 2^32.
    const SInt64 count = SInt64(xTile) * SInt64(yTile);
    if (count == 1 || count > kMaxUVFrames) {
        m_UVFrames.shrink_to_fit();
        return;
    }
    const float w = 1.0f / float(xTile), h = 1.0f / float(yTile);
    m_UVFrames.resize(size_t(count));
    for (int i = 0; i < int(count); ++i) {
        // Frames run left to right from the top row down, while v grows upward. On a 4 by 2 grid
        // frame 0 starts at (0, 0.5), and frame 5 is column 1 of row 1 and starts at (0.25, 0).
        const int column = i % xTile, row = i / xTile;
        m_UVFrames[size_t(i)] = Rectf(float(column) * w, 1.0f - h - float(row) * h, w, h);
    }
}

// Null or an empty count clears the table, after which quads show the whole texture. The frames
// are copied, so the caller keeps its array.
void ParticleRenderer::SetUVFrames(const Rectf* frames, int count) {
    if (!frames || count <= 0)
        m_UVFrames.clear();
    else
        m_UVFrames.assign(frames, frames + count);
    SetDirty();
}

// ---- Bounds ----

// The tails behind the moving particles, without the camera's velocity.
void ParticleRenderer::AdjustBoundsForStretch(ParticleEmitter& emitter, MinMaxAABB& box) const {
    // Uses the same tail formula as the stretched case of Corners, so the two must change
    // together. Just the tail's point is added here; SimulationBounds widens the box afterwards.
    const ParticleArray& particles = emitter.GetParticles();
    const ParticlePositionArray& positions = emitter.GetParticlePositions();
    for (size_t i = 0; i < particles.size(); ++i) {
        const Vector3f& v = particles[i].velocity;
        const float squared = SqrMagnitude(v);
        if (squared > 0.00001f)
            box.Encapsulate(positions[i] -
                            v * (m_VelocityScale + particles[i].size * m_LengthScale * FastInvSqrt(squared)));
    }
}

AABB ParticleRenderer::SimulationBounds(ParticleEmitter& emitter) const {
    const PrivateParticleInfo& info = emitter.GetPrivateInfo();
    MinMaxAABB box = info.aabb;
    if (m_StretchParticles == kStretched)
        AdjustBoundsForStretch(emitter, box);
    // The box holds points without extent, so half the largest size is added after the tails have
    // gone in, which pads them too. A largest size of 0.5 adds 0.25 on each side.
    box.Expand(0.5f * info.maxParticleSize);
    return AABB(box);
}

void ParticleRenderer::GetWorldAABB(AABB& out) {
    ParticleEmitter* emitter = GetEmitter();
    if (!emitter) {
        out = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    const AABB box = SimulationBounds(*emitter);
    if (emitter->GetPrivateInfo().useWorldSpace) {
        out = box;
        return;
    }
    const Transform& transform = GetGameObject().GetComponent<Transform>();
    // Rotation and position are applied but no scale, matching the matrix without scale that
    // Render uses for particles simulated in local space.
    TransformAABB(box, transform.GetRotation(), transform.GetPosition(), out);
}

void ParticleRenderer::GetLocalAABB(AABB& out) {
    ParticleEmitter* emitter = GetEmitter();
    if (!emitter) {
        out = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    const AABB box = SimulationBounds(*emitter);
    if (!emitter->GetPrivateInfo().useWorldSpace) {
        out = box;
        return;
    }
    const Transform& transform = GetGameObject().GetComponent<Transform>();
    // World-space particles have to be brought back into the object's space, again without scale.
    InverseTransformAABB(box, transform.GetRotation(), transform.GetPosition(), out);
}

// ---- Drawing ----

void ParticleRenderer::Render(int) {
    ParticleEmitter* emitter = GetEmitter();
    if (!emitter || emitter->GetParticleCount() == 0)
        return;
    Camera* camera = GetCurrentCameraPtr();
    if (!camera)
        return;
    const PrivateParticleInfo& info = emitter->GetPrivateInfo();

    ParticleQuadJob job;
    // A mode outside the table draws as a billboard.
    const int stored = m_StretchParticles >= kBillboard && m_StretchParticles <= kVertical
                           ? m_StretchParticles
                           : kBillboard;
    // The stretched modes pass through as stored, so their values must be the same in the
    // renderer's and the job's enumerations. Sorting affects the order alone, so a sorted
    // billboard has the shape of a plain one.
    job.mode = stored == kSortedBillboard ? ParticleQuadJob::kBillboard
               : stored == kVertical      ? ParticleQuadJob::kPlane
                                          : stored;
    // A curve of fewer than two keys counts as absent.
    job.widthCurve = m_WidthCurve.GetKeyCount() >= 2 ? &m_WidthCurve : nullptr;
    job.heightCurve = m_HeightCurve.GetKeyCount() >= 2 ? &m_HeightCurve : nullptr;
    job.rotationCurve = m_RotationCurve.GetKeyCount() >= 2 ? &m_RotationCurve : nullptr;
    // Curves switch just the billboard and plane shapes to their curve variants; the stretched
    // modes ignore them.
    if (job.widthCurve || job.heightCurve || job.rotationCurve) {
        if (job.mode == ParticleQuadJob::kBillboard)
            job.mode = ParticleQuadJob::kBillboardCurves;
        else if (job.mode == ParticleQuadJob::kPlane)
            job.mode = ParticleQuadJob::kPlaneCurves;
    }
    if (stored == kVertical) {
        // Upright, turned toward the camera about the simulation space's y axis.
        const Transform* cameraTransform = camera->QueryComponent<Transform>();
        const Vector3f forward = cameraTransform
                                     ? cameraTransform->GetRotation() * Vector3f(0, 0, 1)
                                     : Vector3f(0, 0, 1);
        // For a camera looking along +z the cross product of (0, 1, 0) and (0, 0, 1) is (1, 0, 0),
        // so right points to the camera's right.
        job.up = Vector3f(0, 1, 0);
        job.right = NormalizeSafe(Cross(job.up, forward));
    }
    if (info.useWorldSpace) {
        job.view = camera->GetWorldToCameraMatrix();
        job.cameraVelocity = camera->GetVelocity();
    } else {
        const Transform& transform = GetGameObject().GetComponent<Transform>();
        // The view has to start from the space the positions are in, so the object's own transform
        // comes first here. The camera's velocity is turned into that space as well, because
        // Corners subtracts it from particle velocities.
        job.view = camera->GetWorldToCameraMatrix() * transform.GetLocalToWorldMatrixNoScale();
        job.cameraVelocity = transform.InverseTransformDirection(camera->GetVelocity());
    }
    // Negative to cancel the negative z of visible points in Corners. With perspective it becomes
    // a limit per unit of depth: a far plane length of 200, a far distance of 100 and a maximum
    // size of 0.25 give -0.5, so a particle 10 units away is held to 5.
    job.sizeLimit = -camera->CalculateFarPlaneWorldSpaceLength() * m_MaxParticleSize;
    if (!camera->GetOrthographic())
        job.sizeLimit /= camera->GetFar();
    job.cameraVelocityScale = m_CameraVelocityScale;
    job.velocityScale = m_VelocityScale;
    job.lengthScale = m_LengthScale;
    job.maxEnergy = info.maxEnergy;
    job.uvFrames = GetUVFrames();
    job.numUVFrames = GetNumUVFrames();
    job.cycles = m_UVAnimation.cycles;

    ParticleArray& particles = emitter->GetParticles();
    ParticlePositionArray& positions = emitter->GetParticlePositions();
    const int count = emitter->GetParticleCount();
    if (stored == kSortedBillboard) {
        // Farthest first, starting from the order the previous frame left; the emitter keeps
        // the new order.
        static std::vector<float> s_Dist;
        if (s_Dist.size() < size_t(count))
            s_Dist.resize(size_t(count));
        const Matrix4x4f& v = job.view;
        // The third row of the view matrix gives camera-space z. Its translation is left out
        // because it shifts each depth by the same amount and cannot change the order. The
        // farthest points have the most negative z, so ascending order draws them first.
        const Vector3f row(v.Get(2, 0), v.Get(2, 1), v.Get(2, 2));
        for (int i = 0; i < count; ++i)
            s_Dist[size_t(i)] = Dot(positions[size_t(i)], row);
        SortParticlesByDepth(s_Dist.data(), positions.data(), particles.data(), count);
    }

    GfxDevice& device = GetGfxDevice();
    DynamicVBO& vbo = device.GetDynamicVBO();
    void* vertices = nullptr;
    const UInt32 vertexCount = UInt32(4 * count);
    // Four vertices per particle and no indices. If no chunk is granted there is nothing to
    // release, and this draw is skipped.
    if (!vbo.GetChunk(kParticleChannels, vertexCount, 0, DynamicVBO::kDrawQuads, &vertices,
                      nullptr))
        return;
    WriteParticleQuads(job, positions.data(), particles.data(), count,
                       static_cast<UInt8*>(vertices));
    // Must state the number of vertices really written, and comes before the draw that uses them.
    vbo.ReleaseChunk(vertexCount, 0);
    // The vertices are already in camera space; any other matrix here would transform them a
    // second time.
    device.SetIdentityMatrix();
    if (const Shader* shader = Shader::s_CurrentShader)
        vbo.DrawChunk(shader->GetChannels());
}
