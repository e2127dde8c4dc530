// What cameras reach of the render queue, absent from the fuzz targets: no camera renders, so
// none needs a render queue.
#include "camera/RenderQueue.h"
#include "mesh/MeshRenderer.h"

// A text mesh hands its mesh to the mesh renderer beside it; objects read here stand alone.
void MeshRenderer::SetSharedMesh(PPtr<Mesh>) {}

RetainedRenderQueue* CreateRetainedQueue() { return nullptr; }
void DeleteRetainedQueue(RetainedRenderQueue*) {}
void RenderRetained(RetainedRenderQueue&, std::vector<SceneSlot*>&, Shader*, const std::string&) {}
// Reached only through a camera's skybox, which never draws here.
Shader* HandleShaderReplacement(Shader* shader, Shader*, const std::string&, int& subshaderIndex) {
    subshaderIndex = 0;
    return shader;
}
