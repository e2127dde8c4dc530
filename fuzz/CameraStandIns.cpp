// What cameras reach of the renderers, absent from the fuzz targets: no renderer component is
// built there, so there is none to bring up to date before an on-demand render.
#include "mesh/Renderer.h"

void Renderer::UpdateAllRenderers() {}
