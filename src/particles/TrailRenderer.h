#pragma once
// The renderer component that draws a ribbon behind its moving game object: it samples the
// Transform's world position each time the object has moved far enough, forgets samples older
// than its time, and draws them as one camera-facing strip from the object (start width, first
// colour) to the oldest sample (end width, last colour). With autodestruct it destroys its game
// object once a trail that has been shown runs out.
#include "mesh/Renderer.h"
#include "particles/LineBuilder.h"

#include <deque>

class TrailRenderer : public Renderer {
    REGISTER_DERIVED_CLASS(TrailRenderer, Renderer, 96)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Autodestruct: off; armed; armed and the trail has been shown.
    enum { kAutodestructOff = 0, kAutodestructArmed = 1, kAutodestructShown = 2 };

    static void InitializeClass();
    static void CleanupClass() {}

    TrailRenderer();
    ~TrailRenderer() override;

    // Time 5, widths 1, four opaque white keys then white with alpha 0, distance 0.1, no
    // autodestruct.
    void Reset() override;
    void GetWorldAABB(AABB& out) override;
    void GetLocalAABB(AABB& out) override;
    // Expires old samples, adds one where the Transform moved far enough, reports the bounds.
    void UpdateRenderer() override;
    void Render(int materialIndex) override;
    // The transform-changed handler: the next update looks at the position.
    void TransformChanged() { m_Changed = true; }

    float GetTime() const { return m_Time; }
    void SetTime(float time);
    float GetStartWidth() const { return m_LineParameters.startWidth; }
    void SetStartWidth(float width) { m_LineParameters.startWidth = width; }
    float GetEndWidth() const { return m_LineParameters.endWidth; }
    void SetEndWidth(float width) { m_LineParameters.endWidth = width; }
    float GetMinVertexDistance() const { return m_MinVertexDistance; }
    void SetMinVertexDistance(float distance) { m_MinVertexDistance = distance; }
    bool GetAutodestruct() const { return m_AutodestructState != kAutodestructOff; }
    void SetAutodestruct(bool autodestruct);
    int GetAutodestructState() const { return m_AutodestructState; }
    Gradient<5>& GetColors() { return m_Colors; }

    // Newest first.
    int GetSampleCount() const { return static_cast<int>(m_Positions.size()); }
    const std::deque<Vector3f>& GetSamples() const { return m_Positions; }
    bool GetBoundsChangedFlag() const { return m_Changed; }

private:
    float m_Time;
    float m_MinVertexDistance;
    Gradient<5> m_Colors;
    LineParameters m_LineParameters;
    int m_AutodestructState;
    // World positions, newest first, and the game time each was taken at. The times are not
    // stored, so they stay doubles: float times of a long session step by milliseconds.
    std::deque<Vector3f> m_Positions;
    std::deque<double> m_TimeStamps;
    AABB m_Bounds;
    // The base renderer's bounds flag is its own: this one belongs to the trail.
    bool m_Changed;
};
