// A serialized file and a resource bundle as anything may leave them on a disc: the header,
// metadata, type trees and object table are decoded, every listed object is read (streamed or
// tolerant), and its bundle-backed array is resolved against the bundle and read. A shader is
// woken (its text parsed, its saved sheets completed); a material builds its sheet from its
// saved values and is applied. An audio clip's channels are read whole, with their voice
// addresses, lengths and durations. A font builds its glyph tables and lays a text out, a text
// mesh fills its mesh.
//
// Input: a 32-bit big-endian bundle length L, L bytes of bundle, then the serialized file.
#include "FuzzAsset.h"

#include "audio/AudioClip.h"
#include "core/BaseObject.h"
#include "gfx/GfxDevice.h"
#include "platform/wii/WiiDeviceContext.h"
#include "serialize/MemoryCacher.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/SerializedFile.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "mesh/Mesh.h"
#include "text/Font.h"
#include "text/TextMesh.h"
#include "text/TextMeshGenerator.h"

#include <sdk/sdkctl_gx.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
bool Start() {
    Object::InitializeAllClasses();
    new PathNamePersistentManager(0, 2); // the mappings answer 0 outside a file being read
    // Shaders prepare their passes' combiners on the device; no pixel work.
    InitializeVI();
    sdkctl_gx_set_pixels(0);
    return InitializeGfxDevice();
}

unsigned Exercise(Object& object) {
    if (Shader* shader = dynamic_pptr_cast<Shader>(&object)) {
        shader->AwakeFromLoad(true);
        return unsigned(shader->GetRenderQueue()) + shader->GetTag("Queue", false, "").size();
    }
    if (Kelvo::Material* material = dynamic_pptr_cast<Kelvo::Material>(&object)) {
        material->AwakeFromLoad(true);
        const unsigned passes = unsigned(material->GetPassCount());
        return passes + material->SetPass(0) + unsigned(material->GetRenderQueue());
    }
    if (AudioClip* clip = dynamic_pptr_cast<AudioClip>(&object)) {
        unsigned sum = clip->GetChannelCount();
        for (int c = 0; c < AudioClip::kMaxChannels; ++c) {
            const AudioClip::ChannelInfo& info = clip->GetChannel(c);
            for (UInt32 i = 0; i < info.size_bytes; ++i)
                sum += info.data[i];
            UInt32 length = 0;
            sum += clip->GetLengthAndPtrInSamples(c, &length) + length + clip->GetLenghtInMilliseonds(c);
        }
        return sum;
    }
    if (Font* font = dynamic_pptr_cast<Font>(&object)) {
        font->AwakeFromLoad(true);
        unsigned sum = unsigned(font->GetPixelScale() == 1.0f);
        for (int c : {0, 9, int(' '), int('A'), int('z'), 0xE9, 0x141, 0x2000, 0xFFFF}) {
            Rectf vert, uv;
            font->GetCharacterRenderInfo(c, vert, uv);
            sum += font->HasCharacter(c) + unsigned(font->GetCharacterWidth(c) > 0.0f);
        }
        TextMeshGenerator generator;
        generator.SetFont(font);
        generator.SetText("AB\tZ q\n\xC3\xA9\xC5\x81 \xF0\x9F\x98\x80");
        generator.m_Alignment = 1;
        generator.m_Anchor = 4;
        generator.m_LineSpacing = 1;
        generator.m_PixelCorrect = true;
        generator.m_TabSize = 4 * font->GetTabWidth();
        const int units = generator.GetUTF16Length();
        std::vector<TextMeshGenerator::Vertex> vertices(size_t(units) * 4);
        std::vector<UInt16> indices(size_t(units) * 6);
        int vertexCount = 0, indexCount = 0;
        AABB bounds;
        generator.Generate(vertices.data(), indices.data(), vertexCount, indexCount, bounds);
        for (int i = 0; i < indexCount; ++i)
            if (indices[size_t(i)] >= vertexCount)
                __builtin_trap();
        return sum + unsigned(indexCount);
    }
    if (TextMesh* text = dynamic_pptr_cast<TextMesh>(&object)) {
        text->AwakeFromLoad(true);
        return unsigned(text->GetMesh()->GetVertexCount());
    }
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_Started = Start();
    (void)s_Started;
    if (size < 4)
        return 0;
    size_t bundleLength = (size_t(data[0]) << 24) | (size_t(data[1]) << 16) | (size_t(data[2]) << 8) | data[3];
    if (bundleLength > size - 4)
        bundleLength = size - 4;
    // Exactly the bytes given, so reads past either end are caught.
    std::vector<UInt8> bundleBytes(data + 4, data + 4 + bundleLength);
    std::vector<unsigned char> file(data + 4 + bundleLength, data + size);
    bundle::s_Registry.Register(kFuzzBundleId, bundleBytes.data(),
                                static_cast<UInt32>(bundleBytes.size()), true);
    {
        SerializedFile serialized;
        if (serialized.InitializeWithCacher(new MemoryCacher(file), 0)) {
            std::vector<SInt32> ids;
            serialized.GetAllFileIDs(&ids);
            SInt32 instanceID = 2;
            unsigned sum = 0;
            for (size_t i = 0; i < ids.size() && i < 64; ++i, instanceID += 2) {
                bool destroyed = false, tolerant = false;
                TypeTree* stored = nullptr;
                Object* object = serialized.ReadObject(ids[i], instanceID, &destroyed, &stored, &tolerant);
                if (FuzzAsset* asset = dynamic_pptr_cast<FuzzAsset>(object))
                    sum += asset->Checksum();
                if (object)
                    sum += Exercise(*object);
                delete object;
            }
            if (!ids.empty()) {
                serialized.DestroyObject(ids[0]);
                sum += serialized.IsAvailable(ids[0]);
            }
            volatile unsigned sink = sum;
            (void)sink;
        }
    }
    bundle::s_Registry.Remove(kFuzzBundleId); // shared memory: not freed by the registry
    return 0;
}
