#pragma once
// Drawing a mesh through its device vertex buffer with the current shader pass.
class Matrix4x4f;
class Mesh;
class Quaternionf;
class Shader;
class Vector3f;
class VBO;

namespace DrawUtil {

// Draws one submesh of the mesh from vbo with the shader's channel assignment. An index past
// the last submesh draws the last; a negative index, or a mesh without submeshes, draws nothing.
void DrawVBOMeshRaw(VBO& vbo, Mesh& mesh, Shader& shader, int subMesh, int channels);
// The same from the mesh's shared buffer, with the current shader; nothing without one.
void DrawMeshRaw(Mesh& mesh, int subMesh);
// Draws the submesh (every submesh for -1) placed in the current camera's view, leaving the
// model-view matrix as it was.
void DrawMesh(Mesh& mesh, const Vector3f& position, const Quaternionf& rotation, int subMesh);
void DrawMesh(Mesh& mesh, const Matrix4x4f& matrix, int subMesh);

} // namespace DrawUtil
