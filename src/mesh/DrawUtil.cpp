/*
 * Draws submeshes through the mesh's vertex buffer with the current shader. Both DrawMesh forms
 * hand a model matrix to DrawMeshWithModel, which sets the view and the model and calls
 * DrawMeshRaw for each submesh wanted. DrawMeshRaw gets the buffer that suits the shader and
 * passes it to DrawVBOMeshRaw. The shader and its subshader index must be set before, because the
 * channels asked of the mesh follow from them.
 */
#include "mesh/DrawUtil.h"

#include "camera/Camera.h"
#include "camera/GLSetupMatrix.h"
#include "camera/RenderManager.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "mesh/Mesh.h"
#include "shaders/Shader.h"

namespace DrawUtil {

namespace {

// Transform types of GLSetupMatrix: 0 for a rotation and position, the two scale bits (rescaled
// normals) for any matrix.
const int kTransformRotationPosition = 0;
const int kTransformMatrix = 6;

void DrawMeshWithModel(Mesh& mesh, const Matrix4x4f& model, int transformFlags, int subMesh) {
    GfxDevice& device = GetGfxDevice();
    device.PushMatrix();
    // Outside camera rendering there is no view: the model matrix alone.
    Camera* camera = GetCurrentCameraPtr();
    device.SetMatrix(camera ? camera->GetWorldToCameraMatrix().GetPtr()
                            : Matrix4x4f::identity.GetPtr());
    GLSetupMatrix(model, transformFlags);
    // The value -1 has to be resolved here, since DrawVBOMeshRaw draws nothing for a negative
    // index.
    if (subMesh == -1) {
        for (int i = 0; i < mesh.GetSubMeshCount(); ++i)
            DrawMeshRaw(mesh, i);
    } else {
        DrawMeshRaw(mesh, subMesh);
    }
    device.PopMatrix();
}

} // namespace

void DrawVBOMeshRaw(VBO& vbo, Mesh& mesh, Shader& shader, int subMesh, int channels) {
    const int count = mesh.GetSubMeshCount();
    if (subMesh < 0 || count == 0)
        return;
    // A mesh without submeshes has to be turned away before this, or the clamp would give index
    // -1.
    if (subMesh >= count)
        subMesh = count - 1;
    const SubMesh& sub = mesh.GetSubMeshFast(subMesh);
    vbo.Draw(shader.GetChannels(), sub.firstByte, sub.indexCount, sub.isTriStrip != 0,
             sub.triangleCount, UInt32(mesh.GetVertexCount()), channels);
}

void DrawMeshRaw(Mesh& mesh, int subMesh) {
    Shader* shader = Shader::s_CurrentShader;
    // Tested before the matrix-independent work below, because the channel mask is read from the
    // shader itself.
    if (!shader)
        return;
    UInt32 channels = 0;
    VBO* vbo = mesh.GetSharedVBO(shader->GetSourceChannelsMask(Shader::s_CurrentSubshaderIndex),
                                 channels);
    if (vbo)
        DrawVBOMeshRaw(*vbo, mesh, *shader, subMesh, int(channels));
}

void DrawMesh(Mesh& mesh, const Vector3f& position, const Quaternionf& rotation, int subMesh) {
    Matrix4x4f model;
    model.SetTR(position, rotation);
    DrawMeshWithModel(mesh, model, kTransformRotationPosition, subMesh);
}

void DrawMesh(Mesh& mesh, const Matrix4x4f& matrix, int subMesh) {
    DrawMeshWithModel(mesh, matrix, kTransformMatrix, subMesh);
}

} // namespace DrawUtil
