/*
 * Stores the level's halos and turns them into one triangle strip per camera. Owners add, update
 * and delete entries by handle; the constructor registers the manager with the render manager,
 * which then has it drawn through RenderRenderable. That method reserves a vertex chunk, lets
 * FillHaloVertices cull, fade and write the entries in camera space, and draws what was written
 * with the shared halo material.
 */
#include "camera/HaloManager.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "camera/RenderQueue.h"
#include "core/ManagerContext.h"
#include "core/math/FloatConversion.h"
#include "gfx/ChunkVertexWriter.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "serialize/TransferVisitors.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"

#include <algorithm>

IMPLEMENT_CLASS(HaloManager)

template <class TransferFunction> void HaloManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(HaloManager)

namespace {
const int kPrivateHideFlags = 13;
// 0 stands for no manager.
UInt32 s_LastGeneration = 0;
const UInt32 kHaloChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) |
                             (1u << kShaderChannelTexCoord0);
} // namespace

const char* const HaloManager::s_HaloShader =
    "Shader \"__Builtin/Halo\" { \tSubShader {\t\tTags {\"RenderType\"=\"Overlay\"}\t\t"
    "ZWrite off Cull off\t\tFog { Color (0,0,0,0) } \t\tBlend OneMinusDstColor One\t\t"
    "AlphaTest Greater 0\t\tColorMask RGB\t\tPass {\t\t\tBindChannels {\n"
    "\t\t\t\tBind \"Vertex\", vertex\n"
    "\t\t\t\tBind \"Color\", color\n"
    "\t\t\t\tBind \"TexCoord\", texcoord0\n"
    "\t\t\t}\t\t\tSetTexture [_HaloFalloff] { combine primary * texture alpha, texture alpha }\t\t}\t}}";
Kelvo::Material* HaloManager::s_HaloMaterial = nullptr;

HaloManager* GetHaloManagerPtr() {
    return static_cast<HaloManager*>(GetManagerPtrFromContext(ManagerContext::kHaloManager));
}

HaloManager::HaloManager() : m_Generation(++s_LastGeneration) {
    // The counter wraps from 0xFFFFFFFF to 0, which is reserved, so that manager takes 1 instead.
    if (s_LastGeneration == 0)
        m_Generation = ++s_LastGeneration;
    // The material is static: later managers find it made and share it, and the destructor leaves
    // it alone.
    if (!s_HaloMaterial)
        s_HaloMaterial = Kelvo::Material::CreateMaterial(s_HaloShader, kPrivateHideFlags);
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->AddCameraRenderable(this, kRenderQueue);
}

HaloManager::~HaloManager() {
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCameraRenderable(this);
}

int HaloManager::AddHalo() {
    Halo halo;
    // New entries go last and erasing keeps the order, so handles ascend and the last one plus 1
    // is free. After 1, 2, 3 with 3 deleted, the next is 3 again, so an owner must forget a handle
    // once it has deleted it.
    halo.handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    m_Halos.push_back(halo);
    return halo.handle;
}

void HaloManager::UpdateHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size,
                             UInt32 layers) {
    for (Halo& h : m_Halos)
        if (h.handle == handle) {
            h.position = position;
            h.color = color;
            h.size = size;
            h.layers = layers;
            return;
        }
}

void HaloManager::DeleteHalo(int handle) {
    for (size_t i = 0; i < m_Halos.size(); ++i)
        if (m_Halos[i].handle == handle) {
            // Erasing in place, rather than moving the last entry into the gap, keeps the
            // ascending order that AddHalo relies on.
            m_Halos.erase(m_Halos.begin() + i);
            return;
        }
}

namespace {

// Writes 20 bytes, 12 of position, 4 of colour and 4 of texture coordinates, and returns the place
// for the next vertex.
inline UInt8* WriteHaloVertex(UInt8* out, float x, float y, float z, UInt32 color, UInt16 u, UInt16 v) {
    // The colour word holds the bytes r, g, b, a as they lie in memory.
    return ChunkVertexWriter(out).Position(x, y, z).ColorWord(color).TexCoord(u, v).Get();
}

// The rim around the centre, in units of the size, and its texture coordinates (x 4096).
struct RimPoint {
    float x, y;
    UInt16 u, v;
};
// Goes round the square by corners and edge middles, with the first point repeated to close the
// fan. Coordinates follow (x + 1) * 2048: x = 1 gives 4096, the texture's far edge.
const RimPoint kRim[9] = {{-1, 0, 0, 2048},   {-1, -1, 0, 0},       {0, -1, 2048, 0},
                          {1, -1, 4096, 0},   {1, 0, 4096, 2048},   {1, 1, 4096, 4096},
                          {0, 1, 2048, 4096}, {-1, 1, 0, 4096},     {-1, 0, 0, 2048}};

} // namespace

// The output must have room for 21 vertices per entry passed in, as any of them may turn out
// visible. Skipped entries leave no gap, so the result times 21 is the vertex count in use.
int HaloManager::FillHaloVertices(const Halo* halos, int count, const Matrix4x4f& worldToCamera,
                                  UInt32 cullingMask, UInt8* out) {
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const Halo& h = halos[i];
        const Vector3f p = worldToCamera.MultiplyPoint3(h.position);
        const float s = h.size;
        // Within one radius, behind the camera, or not a number: not drawn.
        if (!(p.z <= -s) || (h.layers & cullingMask) == 0)
            continue;
        ColorRGBA32 color = h.color;
        // The factor climbs from 0 at one radius to 255 at two: size 4 at z = -5 gives 255 * 5 / 4
        // - 255 = 63.75, rounded to 64. A size of 0 never reaches the division, since the test
        // above has already required z <= 0.
        if (!(p.z <= -2.0f * s))
            color = color * RoundfToInt(255.0f * -p.z / s - 255.0f);
        const UInt32 word = color.GetWord();
        // The centre is pulled towards the camera by a third of the size, making the fan a shallow
        // cone: z = -10 with size 3 gives -9.001.
        const float centreZ = p.z + 0.333f * s;
        out = WriteHaloVertex(out, p.x, p.y, centreZ, word, 2048, 2048);
        // Alternating centre and rim makes every second triangle one without area; the others are
        // the eight slices of the fan.
        for (const RimPoint& r : kRim) {
            out = WriteHaloVertex(out, p.x, p.y, centreZ, word, 2048, 2048);
            out = WriteHaloVertex(out, p.x + r.x * s, p.y + r.y * s, p.z, word, r.u, r.v);
        }
        // The centre is doubled at both ends, so the triangles that join this halo to the next
        // have no area. The count is 1 + 9 * 2 + 2 = 21.
        out = WriteHaloVertex(out, p.x, p.y, centreZ, word, 2048, 2048);
        out = WriteHaloVertex(out, p.x, p.y, centreZ, word, 2048, 2048);
        ++written;
    }
    return written;
}

void HaloManager::RenderRenderable(int, Shader* replacementShader, const std::string& replacementTag) {
    Kelvo::Material* material = s_HaloMaterial;
    if (!material)
        return;
    int subshaderIndex = 0;
    Shader* shader = HandleShaderReplacement(material->GetShader(), replacementShader, replacementTag, subshaderIndex);
    Camera* camera = GetCurrentCameraPtr();
    if (!shader || !camera || m_Halos.empty())
        return;
    // 3120 halos make 65520 vertices, just under 65536. Entries beyond that are left out even when
    // earlier ones are culled.
    const int n = std::min(int(m_Halos.size()), int(kMaxHalos));
    DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!vbo.GetChunk(kHaloChannels, UInt32(n * kVerticesPerHalo), 0, DynamicVBO::kDrawTriangleStrip, &vertices,
                      &indices))
        return;
    const int drawn = FillHaloVertices(m_Halos.data(), n, camera->GetWorldToCameraMatrix(),
                                       camera->GetCullingMask(), static_cast<UInt8*>(vertices));
    // Releases the chunk with the count really written, and before the early return, so that it is
    // also given back when no halo was visible.
    vbo.ReleaseChunk(UInt32(drawn * kVerticesPerHalo), 0);
    if (drawn == 0)
        return;
    GfxDevice& device = GetGfxDevice();
    device.PushMatrix();
    // The vertices are already in camera space, so the model-view matrix must not move them again.
    device.SetIdentityMatrix();
    if (material->SetPassWithShader(0, shader, subshaderIndex)) {
        device.SetAppPolygonOffset(0.0f, 0.0f);
        if (const Shader* current = Shader::s_CurrentShader)
            vbo.DrawChunk(current->GetChannels());
    }
    device.PopMatrix();
}
