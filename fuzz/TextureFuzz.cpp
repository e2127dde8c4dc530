// Texture assets as anything may leave them on a disc: a serialized file of two-dimensional,
// rectangle, cube, movie and render textures whose pixels lie inline or in a texture bundle. Every
// object is read through the reader the file calls for, woken (uploaded through the graphics
// device, whose pixel work is off), extracted into a 16 x 16 RGBA32 image and read at two
// corners; a render texture is drawn into once and released.
//
// Input: a 32-bit big-endian bundle length L, L bytes of texture bundle, the serialized file.
#include "core/PPtr.h"
#include "gfx/GfxDevice.h"
#include "gfx/Image.h"
#include "gfx/RenderTexture.h"
#include "gfx/Texture2D.h"
#include "platform/wii/WiiDeviceContext.h"
#include "serialize/MemoryCacher.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/SerializedFile.h"

#include <sdk/sdkctl_gx.h>

#include <cstdint>
#include <vector>

namespace {

const UInt32 kBundleId = bundle::MakeBundleId(0, bundle::kLevelReferrer, bundle::kTexture);

bool Start() {
    Object::InitializeAllClasses();
    new PathNamePersistentManager(0, 2);
    InitializeVI();
    sdkctl_gx_set_pixels(0);
    return InitializeGfxDevice();
}

float g_Sink = 0;

void Exercise(Object& object) {
    Texture* texture = dynamic_pptr_cast<Texture>(&object);
    if (!texture)
        return;
    texture->AwakeFromLoad(true);
    Image image(16, 16, kTexFormatRGBA32);
    g_Sink += texture->ExtractImage(&image, 0) ? 1.0f : 0.0f;
    g_Sink += image.GetImageData() ? image.GetImageData()[16 * 16 * 4 - 1] : 0;
    if (Texture2D* t = dynamic_pptr_cast<Texture2D>(&object)) {
        const ColorRGBAf a = t->GetPixel(0, 0, 0);
        const ColorRGBAf b = t->GetPixel(0, t->GetDataWidth() - 1, t->GetDataHeight() - 1);
        g_Sink += a.r + b.a;
    }
    texture->Reload();
    if (RenderTexture* rt = dynamic_pptr_cast<RenderTexture>(&object)) {
        RenderTexture::SetActive(rt);
        RenderTexture::SetActive(nullptr);
        rt->Release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_Started = Start();
    if (!s_Started || size < 4)
        return 0;
    size_t bundleLength = (size_t(data[0]) << 24) | (size_t(data[1]) << 16) | (size_t(data[2]) << 8) | data[3];
    if (bundleLength > size - 4)
        bundleLength = size - 4;
    // Exactly the bytes given, so reads past either end are caught.
    std::vector<UInt8> bundleBytes(data + 4, data + 4 + bundleLength);
    std::vector<unsigned char> file(data + 4 + bundleLength, data + size);
    bundle::s_Registry.Register(kBundleId, bundleBytes.data(), UInt32(bundleBytes.size()), true);
    {
        SerializedFile serialized;
        if (serialized.InitializeWithCacher(new MemoryCacher(file), 0)) {
            std::vector<SInt32> ids;
            serialized.GetAllFileIDs(&ids);
            SInt32 instanceID = 2;
            for (size_t i = 0; i < ids.size() && i < 16; ++i, instanceID += 2) {
                bool destroyed = false, tolerant = false;
                TypeTree* stored = nullptr;
                Object* object = serialized.ReadObject(ids[i], instanceID, &destroyed, &stored, &tolerant);
                if (object)
                    Exercise(*object);
                delete object;
            }
        }
    }
    bundle::s_Registry.Remove(kBundleId);
    volatile float sink = g_Sink;
    (void)sink;
    return 0;
}
