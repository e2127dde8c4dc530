#pragma once
// The renderer component that draws a script-controlled list of positions as one camera-facing
// strip, in world space or in the space of its Transform. Visible exactly while it has more
// than one position.
#include "mesh/Renderer.h"
#include "particles/LineBuilder.h"

#include <vector>

class LineRenderer : public Renderer {
    REGISTER_DERIVED_CLASS(LineRenderer, Renderer, 120)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    LineRenderer();
    ~LineRenderer() override;

    void AwakeFromLoad(bool awakeFromLoad) override;
    // Two points, (0, 0, 0) and (0, 0, 1), widths 1, both colours opaque white, world space.
    void Reset() override;
    void GetWorldAABB(AABB& out) override;
    void GetLocalAABB(AABB& out) override;
    void UpdateRenderer() override;
    void Render(int materialIndex) override;

    // A negative count is taken as 0; new positions are zero.
    void SetVertexCount(int count);
    int GetVertexCount() const { return static_cast<int>(m_Positions.size()); }
    // Only 0 to count - 1 is stored; anything else is reported.
    void SetPosition(int index, const Vector3f& position);
    const std::vector<Vector3f>& GetPositions() const { return m_Positions; }
    void SetUseWorldSpace(bool useWorldSpace);
    bool GetUseWorldSpace() const { return m_UseWorldSpace; }
    void SetWidth(float startWidth, float endWidth);
    void SetColors(const ColorRGBAf& start, const ColorRGBAf& end);
    const LineParameters& GetParameters() const { return m_Parameters; }
    // Set by the setters; the bounds are reported at the next update, which clears it.
    bool GetBoundsChangedFlag() const { return m_Changed; }

private:
    std::vector<Vector3f> m_Positions;
    LineParameters m_Parameters;
    bool m_UseWorldSpace;
    // The base renderer's bounds flag is its own: this one belongs to the line.
    bool m_Changed;
};
