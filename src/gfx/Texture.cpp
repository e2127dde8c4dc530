#include "gfx/Texture.h"

#include "serialize/TransferVisitors.h"

#include <vector>

IMPLEMENT_CLASS(Texture)

int gUserMinAniso = 1;
int gUserMaxAniso = 16;

namespace {
int gTextureBaseLevel = 0;
int gAnisoSetting = 1;

// By instance ID, so a texture that a hook destroys is not visited afterwards.
template <class Visit> void ForEachLoadedTexture(Visit visit) {
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(Texture::GetClassIDStatic(), &ids);
    for (SInt32 id : ids)
        if (Object* object = Object::IDToPointer(id))
            visit(*static_cast<Texture*>(object));
}
} // namespace

void Texture::SetMasterTextureLimit(int limit) {
    if (limit == gTextureBaseLevel)
        return;
    gTextureBaseLevel = limit;
    ForEachLoadedTexture([](Texture& texture) { texture.Reload(); });
}

int Texture::GetMasterTextureLimit() { return gTextureBaseLevel; }

void Texture::SetAnisoLimit(int mode) {
    if (mode == gAnisoSetting)
        return;
    gAnisoSetting = mode;
    if (mode == 0) {
        gUserMinAniso = 1;
        gUserMaxAniso = 1;
    } else if (mode == 2) {
        gUserMinAniso = 9;
        gUserMaxAniso = 16;
    } else {
        gUserMinAniso = 1;
        gUserMaxAniso = 16;
    }
    ForEachLoadedTexture([](Texture& texture) { texture.ApplySettings(); });
}

int Texture::GetAnisoLimit() { return gAnisoSetting; }

template <class TransferFunction> void Texture::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(Texture)
