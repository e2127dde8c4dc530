#pragma once
// Helpers shared by cameras, culling, image filters and GUI drawing: pixel rectangles to
// viewports, projecting points to the screen and back, frustum planes of a matrix, orthographic
// matrices for pixel-space and full-screen drawing, and the flip of screen rectangles between
// the engine's convention (y up from the bottom) and the device's (y down from the top).
// Viewports are int[4]: x, y, width, height in pixels.
#include "core/math/Rect.h"

class GfxDevice;
class Matrix4x4f;
class Plane;
class Vector3f;

// Each of x, y, width and height rounded half away from zero.
void RectfToViewport(const Rectf& rect, int viewport[4]);

// The world point in viewport pixels, z its distance in front of the camera along the view
// axis. False, and (0, 0, 0), when the point cannot be projected (it lies in the camera plane).
bool CameraProject(const Vector3f& point, const Matrix4x4f& cameraToWorld,
                   const Matrix4x4f& worldToClip, const int viewport[4], Vector3f& out);
// The world point at viewport pixel (x, y) and view-axis distance z. False, and (0, 0, 0), when
// the viewport has no area or the point cannot be found.
bool CameraUnProject(const Vector3f& screenPoint, const Matrix4x4f& cameraToWorld,
                     const Matrix4x4f& clipToWorld, const int viewport[4], Vector3f& out);

// Left, right, bottom, top, near and far planes of a projection matrix, normalised, facing in.
void ExtractProjectionPlanes(const Matrix4x4f& m, Plane planes[6]);
void ExtractProjectionNearPlane(const Matrix4x4f& m, Plane* plane);

// The orthographic matrix of a pixel rectangle, depth -1 to 100.
void CalcPixelMatrix(const Rectf& rect, Matrix4x4f& m);
// Half-texel offsets of pixel-space drawing; (0, 0) on a device that needs none.
void GetHalfTexelOffsets(float& x, float& y);
void ApplyTexelOffsetsToPixelMatrix(bool flipY, Matrix4x4f& m);
// Loads the pixel matrix of rect as the device's projection, and an identity model-view when
// asked.
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityModelView, bool flipY);
// Loads the orthographic projection of [0, 1] x [0, 1] (depth -1 to 100) and an identity
// model-view, for drawing the unit square over the whole viewport.
void LoadFullScreenOrthoMatrix();

// While drawing to the screen (no render texture active), and, on a device that restricts the
// flip, only while the projection is inverted: the rectangle turned between the two vertical
// conventions within the render manager's window (the screen's size without one).
void FlipScreenRectIfNeeded(const GfxDevice& device, int rect[4]);
