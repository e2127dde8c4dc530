// What the mesh reaches of the rest of the engine, absent from the mesh fuzz target: there is
// no graphics device (so no mesh makes a device buffer) and no component listens to meshes.
#include "core/GameObject.h"
#include "gfx/GfxDevice.h"

GfxDevice* s_device = nullptr;
VBO* GfxDevice::CreateVBO() {
    return nullptr;
}
void GfxDevice::DeleteVBO(VBO*) {}

namespace Kelvo {
void SendMessageDirect(Object&, const MessageIdentifier&, MessageData&) {}
} // namespace Kelvo
