#pragma once
// The renderer component that draws the particles of the emitter on its game object: one quad
// per particle built in the current camera's view space (camera-facing, sorted back to front,
// stretched along the velocity, or lying in a plane of the simulation space), scaled and turned
// over the particle's life by optional curves, its texture animated through a frame table. It
// also gives the scene the system's bounds. Main thread only.
#include "animation/AnimationCurve.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Rect.h"
#include "mesh/Renderer.h"
#include "particles/ParticleStruct.h"
#include "serialize/SerializationMacros.h"

#include <vector>

class ParticleEmitter;

// The texture's tile grid and how often the frames run through over a life.
struct UVAnimation {
    int xTile = 1;
    int yTile = 1;
    float cycles = 1.0f;

    KELVO_DECLARE_SERIALIZE("UVAnimation")
};

// What a quad build reads: the view of one camera on one system and the renderer's settings.
struct ParticleQuadJob {
    // The effective modes: 0, 1, 3 and 4 as stored (2 draws as 0, 5 as 4), 1000 and 1001 the
    // billboard and the plane with curves.
    enum {
        kBillboard = 0,
        kStretchForward = 1,
        kStretched = 3,
        kPlane = 4,
        kBillboardCurves = 1000,
        kPlaneCurves = 1001
    };

    int mode = kBillboard;
    Matrix4x4f view = Matrix4x4f::identity; // simulation space to camera space
    Vector3f right = Vector3f(1, 0, 0);     // the plane's axes, in simulation space
    Vector3f up = Vector3f(0, 0, 1);
    Vector3f cameraVelocity = Vector3f(0, 0, 0); // in simulation space
    float sizeLimit = 0.0f;                      // k: the largest edge at camera depth z is z x k
    float cameraVelocityScale = 0.0f;
    float velocityScale = 0.0f;
    float lengthScale = 2.0f;
    float maxEnergy = 0.0f; // seconds
    // Null where absent (fewer than two keys).
    const AnimationCurve* widthCurve = nullptr;
    const AnimationCurve* heightCurve = nullptr;
    const AnimationCurve* rotationCurve = nullptr;
    // No table (count 0): every quad shows the whole texture.
    const Rectf* uvFrames = nullptr;
    int numUVFrames = 0;
    float cycles = 1.0f;
};

// A particle vertex: position and normal (3 floats each), colour (r, g, b, a bytes), texture
// coordinates (two SInt16 of value x 4096), all big-endian.
inline constexpr int kParticleVertexSize = 32;

// Writes 4 x count vertices, four corners a particle, for quads.
void WriteParticleQuads(const ParticleQuadJob& job, const Vector3f* positions,
                        const Particle* particles, int count, UInt8* out);
// Orders the particles by depth ascending, farthest from the camera first, keeping the order of
// equal depths; depth is each position's dot product with the view's third row. dist holds the
// depths (count of them) and is sorted along; positions and particles are permuted with it. A
// depth that is not a number goes last.
void SortParticlesByDepth(float* dist, Vector3f* positions, Particle* particles, int count);

class ParticleRenderer : public Renderer {
    REGISTER_DERIVED_CLASS(ParticleRenderer, Renderer, 26)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Stored render modes.
    enum {
        kBillboard = 0,
        kStretchForward = 1,
        kSortedBillboard = 2,
        kStretched = 3,
        kHorizontal = 4,
        kVertical = 5
    };

    ParticleRenderer();
    ~ParticleRenderer() override;

    void AwakeFromLoad(bool awakeFromLoad) override;
    void CheckConsistency() override;
    // The defaults, except the curves, which stay.
    void Reset() override;
    // Regenerates the frame table; the emitter puts the renderer in the update list.
    void Activate() override;
    void GetWorldAABB(AABB& out) override;
    void GetLocalAABB(AABB& out) override;
    void UpdateRenderer() override;
    void Render(int materialIndex) override;

    // Called by the emitter every frame: the renderer joins the update list.
    void UpdateParticleRenderer();

    // The tile grid as a frame table: frame 0 the top-left tile, then left to right, then down;
    // one tile gives no table.
    void GenerateUVFrames();
    // A copy of count rectangles; one rectangle stays a one-frame table.
    void SetUVFrames(const Rectf* frames, int count);
    const Rectf* GetUVFrames() const { return m_UVFrames.empty() ? nullptr : m_UVFrames.data(); }
    int GetNumUVFrames() const { return static_cast<int>(m_UVFrames.size()); }

    int GetRenderMode() const { return m_StretchParticles; }
    void SetRenderMode(int mode) {
        m_StretchParticles = mode;
        SetDirty();
    }
    float GetCameraVelocityScale() const { return m_CameraVelocityScale; }
    void SetCameraVelocityScale(float v) {
        m_CameraVelocityScale = v;
        SetDirty();
    }
    float GetLengthScale() const { return m_LengthScale; }
    void SetLengthScale(float v) {
        m_LengthScale = v;
        SetDirty();
    }
    float GetVelocityScale() const { return m_VelocityScale; }
    void SetVelocityScale(float v) {
        m_VelocityScale = v;
        SetDirty();
    }
    float GetMaxParticleSize() const { return m_MaxParticleSize; }
    void SetMaxParticleSize(float v) {
        m_MaxParticleSize = v;
        SetDirty();
    }
    // The table follows at the next activation or load.
    int GetUVAnimationXTile() const { return m_UVAnimation.xTile; }
    void SetUVAnimationXTile(int v) {
        m_UVAnimation.xTile = v;
        SetDirty();
    }
    int GetUVAnimationYTile() const { return m_UVAnimation.yTile; }
    void SetUVAnimationYTile(int v) {
        m_UVAnimation.yTile = v;
        SetDirty();
    }
    float GetUVAnimationCycles() const { return m_UVAnimation.cycles; }
    void SetUVAnimationCycles(float v) {
        m_UVAnimation.cycles = v;
        SetDirty();
    }

    AnimationCurve& GetWidthCurve() { return m_WidthCurve; }
    AnimationCurve& GetHeightCurve() { return m_HeightCurve; }
    AnimationCurve& GetRotationCurve() { return m_RotationCurve; }
    void SetWidthCurve(const AnimationCurve& curve) {
        m_WidthCurve = curve;
        SetDirty();
    }
    void SetHeightCurve(const AnimationCurve& curve) {
        m_HeightCurve = curve;
        SetDirty();
    }
    void SetRotationCurve(const AnimationCurve& curve) {
        m_RotationCurve = curve;
        SetDirty();
    }

private:
    ParticleEmitter* GetEmitter() const;
    // The emitter's particle bounds with the stretch tails (mode 3) and half the largest size
    // around them, in the simulation space.
    AABB SimulationBounds(ParticleEmitter& emitter) const;
    // Adds the tail point of every moving particle (mode 3).
    void AdjustBoundsForStretch(ParticleEmitter& emitter, MinMaxAABB& box) const;

    float m_CameraVelocityScale;
    int m_StretchParticles;
    float m_LengthScale;
    float m_VelocityScale;
    float m_MaxParticleSize;
    AnimationCurve m_HeightCurve;
    AnimationCurve m_WidthCurve;
    AnimationCurve m_RotationCurve;
    UVAnimation m_UVAnimation;
    std::vector<Rectf> m_UVFrames;
};
