#pragma once
// The camera as far as the graphics device reads it: its view and projection, its viewport on
// the screen, whether it is orthographic and its clip distances. Scene rendering replaces this
// with the camera component; until then tests and the render manager set the values.
#include "core/math/Matrix4x4.h"
#include "core/math/Rect.h"

class Camera {
public:
    Camera()
        : m_WorldToCamera(Matrix4x4f::identity),
          m_Projection(Matrix4x4f::identity),
          m_ScreenViewportRect(0.0f, 0.0f, 640.0f, 480.0f),
          m_Orthographic(false),
          m_Near(0.3f),
          m_Far(1000.0f) {}

    const Matrix4x4f& GetWorldToCameraMatrix() const { return m_WorldToCamera; }
    void SetWorldToCameraMatrix(const Matrix4x4f& m) { m_WorldToCamera = m; }
    const Matrix4x4f& GetProjectionMatrix() const { return m_Projection; }
    void SetProjectionMatrix(const Matrix4x4f& m) { m_Projection = m; }
    // Screen pixels.
    Rectf GetScreenViewportRect() const { return m_ScreenViewportRect; }
    void SetScreenViewportRect(const Rectf& rect) { m_ScreenViewportRect = rect; }
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool orthographic) { m_Orthographic = orthographic; }
    float GetNear() const { return m_Near; }
    void SetNear(float nearClip) { m_Near = nearClip; }
    float GetFar() const { return m_Far; }
    void SetFar(float farClip) { m_Far = farClip; }

private:
    Matrix4x4f m_WorldToCamera;
    Matrix4x4f m_Projection;
    Rectf m_ScreenViewportRect;
    bool m_Orthographic;
    float m_Near;
    float m_Far;
};
