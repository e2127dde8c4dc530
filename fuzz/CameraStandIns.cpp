// What cameras reach of the renderers, absent from the fuzz targets: no renderer component is
// built there, so there is none to bring up to date before an on-demand render, and no camera
// renders, so none needs a render queue.
#include "camera/RenderQueue.h"
#include "mesh/Renderer.h"
#include "physics/PhysicsManager.h"

void Renderer::UpdateAllRenderers() {}

RetainedRenderQueue* CreateRetainedQueue() { return nullptr; }
void DeleteRetainedQueue(RetainedRenderQueue*) {}
void RenderRetained(RetainedRenderQueue&, std::vector<SceneSlot*>&, Shader*, const std::string&) {}
// Reached only through a camera's skybox, which never draws here.
Shader* HandleShaderReplacement(Shader* shader, Shader*, const std::string&, int& subshaderIndex) {
    subshaderIndex = 0;
    return shader;
}

// No physics here: flare occlusion rays hit nothing.
PhysicsManager& GetPhysicsManager() {
    static PhysicsManager idle;
    return idle;
}
