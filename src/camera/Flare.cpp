/*
 * Draws lens flares as textured quads strung along the line from a light source through the centre
 * of the view. A Flare asset holds the elements and their atlas layout and writes its quads in
 * camera space. FlareManager keeps the sources and, for each registered camera, a list of fades
 * that matches the sources index by index. RenderFlares has Update move the current camera's
 * fades, sets the material's pass, then has each flare with a non-zero fade render itself, which
 * depends on that pass.
 */
#include "camera/Flare.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "camera/RenderQueue.h"
#include "camera/RenderSettings.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Ray.h"
#include "gfx/ChunkVertexWriter.h"
#include "gfx/GfxDevice.h"
#include "gfx/Texture.h"
#include "gfx/VBO.h"
#include "mesh/QuantizedMesh.h"
#include "physics/PhysicsManager.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(Flare)

// ---- Stored form ----

template <class TransferFunction> void Flare::FlareElement::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_ImageIndex, "m_ImageIndex", kRecordedFlag800);
    transfer.Transfer(m_Position, "m_Position", kRecordedFlag800);
    transfer.Transfer(m_Size, "m_Size", kRecordedFlag800);
    transfer.Transfer(m_Color, "m_Color", kRecordedFlag800);
    // The four flags are four consecutive bytes.
    transfer.Transfer(m_UseLightColor, "m_UseLightColor");
    transfer.Transfer(m_Rotate, "m_Rotate");
    transfer.Transfer(m_Zoom, "m_Zoom");
    transfer.Transfer(m_Fade, "m_Fade");
}
KELVO_INSTANTIATE_TRANSFER(Flare::FlareElement)

template <class TransferFunction> void Flare::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_FlareTexture, "m_FlareTexture", kRecordedFlag800);
    transfer.Transfer(m_TextureLayout, "m_TextureLayout", kRecordedFlag800);
    transfer.Transfer(m_Elements, "m_Elements", kRecordedFlag800);
    transfer.Transfer(m_UseFog, "m_UseFog"); // the last field, unpadded
}
IMPLEMENT_OBJECT_SERIALIZE(Flare)

// ---- The asset ----

Flare::Flare() : m_TextureLayout(0), m_UseFog(true), m_HalfTexel(-1.0f, -1.0f) {}

void Flare::Reset() {
    Super::Reset();
    m_Elements.assign(1, FlareElement());
    m_TextureLayout = 0;
    m_UseFog = true;
    // Negative marks the half-texel inset as not yet known; Render works it out from the texture
    // on its next call.
    m_HalfTexel = Vector2f(-1.0f, -1.0f);
}

void Flare::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    m_HalfTexel = Vector2f(-1.0f, -1.0f);
}

Texture* Flare::GetTexture() const { return m_FlareTexture; }

void Flare::SetTexture(Texture* texture) {
    m_FlareTexture = PPtr<Texture>(texture);
    m_HalfTexel = Vector2f(-1.0f, -1.0f);
    SetDirty();
}

// Finds an image's rectangle in the atlas, with v counted from the opposite edge to the one the
// vertices use, so Render turns it over. The half-texel inset keeps filtering from picking up the
// neighbouring image; until Render has worked it out, none is applied. A negative layout counts as
// 0.
void Flare::GetUVCoords(unsigned int image, Vector2f& uvMin, Vector2f& uvMax) const {
    const Vector2f o = m_HalfTexel.x < 0.0f ? Vector2f(0.0f, 0.0f) : m_HalfTexel;
    const int layout = std::max(m_TextureLayout, 0);
    if (layout == 0) {
        if (image == 0) {
            uvMin = Vector2f(0.0f, 0.0f);
            uvMax = Vector2f(1.0f, 0.5f);
        } else {
            // Two columns of images follow the large one: image 4 gives row 1, column 1, so (0.5,
            // 0.75) to (1, 1) before the inset.
            const float r = float((image - 1) >> 1), c = float((image - 1) & 1);
            uvMin = Vector2f(0.5f * c, 0.5f + 0.25f * r);
            uvMax = Vector2f(0.5f * (c + 1.0f), 0.5f + 0.25f * (r + 1.0f));
        }
        uvMin = uvMin + o;
        uvMax = uvMax - o;
    } else if (layout == 1) {
        // The three large images keep their lower corners without an inset.
        if (image < 3) {
            static const float kRects[3][4] = {{0.0f, 0.0f, 1.0f, 0.5f},
                                               {0.0f, 0.5f, 0.5f, 0.75f},
                                               {0.0f, 0.75f, 0.5f, 1.0f}};
            uvMin = Vector2f(kRects[image][0], kRects[image][1]);
            uvMax = Vector2f(kRects[image][2], kRects[image][3]) - o;
        } else {
            const float r = float((image - 3) >> 1), c = float((image - 3) & 1);
            uvMin = Vector2f(0.5f + 0.25f * c, 0.5f + 0.125f * r) + o;
            uvMax = Vector2f(0.5f + 0.25f * (c + 1.0f), 0.5f + 0.125f * (r + 1.0f)) - o;
        }
    } else {
        // Layout 3 is a 2 by 2 grid, where image 3 falls in row 1, column 1. The layout is at
        // least 2 here, so n is never zero.
        const unsigned int n = unsigned(layout - 1);
        const unsigned int row = image / n;
        const float fn = float(n), column = float(image - row * n), frow = float(row);
        uvMin = Vector2f(column / fn, frow / fn) + o;
        uvMax = Vector2f((column + 1.0f) / fn, (frow + 1.0f) / fn) - o;
    }
}

namespace {

// Clamped to 0..1, times 255, plus a half, truncated.
UInt8 ColorByte(float c) {
    // The negated test turns NaN into 0 too, as converting it to int would be undefined.
    if (!(c > 0.0f))
        c = 0.0f;
    else if (c > 1.0f)
        c = 1.0f;
    return UInt8(int(c * 255.0f + 0.5f));
}

// Position, colour and texture coordinate, big-endian for the hardware: 20 bytes.
UInt8* WriteVertex(UInt8* out, float x, float y, float z, const UInt8 color[4], float u, float v) {
    return ChunkVertexWriter(out)
        .Position(x, y, z)
        .ColorBytes(color)
        .TexCoord(UInt16(quantized_mesh::FloatToFixed16(u, 4096.0f)),
                  UInt16(quantized_mesh::FloatToFixed16(v, 4096.0f)))
        .Get();
}

const UInt32 kFlareChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) |
                              (1u << kShaderChannelTexCoord0);

} // namespace

// p is the source in camera space, where points in front have negative z. RenderFlares passes a
// brightness already multiplied by the camera's fade.
void Flare::Render(const Vector3f& p, float brightness, const ColorRGBAf& sourceColor) {
    if (m_HalfTexel.x < 0.0f) {
        const Texture* texture = GetTexture();
        m_HalfTexel = texture ? Vector2f(0.5f * texture->GetTexelSizeX(), 0.5f * texture->GetTexelSizeY())
                              : Vector2f(0.0f, 0.0f);
    }
    // Unit direction from the view axis to the source, for rotated elements. Close to the axis the
    // length is too small to divide by, so a fixed direction is used.
    Vector2f d(p.x, p.y);
    const float squared = d.x * d.x + d.y * d.y;
    if (squared > 0.00001f)
        d = d * (1.0f / std::sqrt(squared));
    else
        d = Vector2f(1.0f, 0.0f);
    float b = brightness;
    if (m_UseFog)
        if (const RenderSettings* settings = GetRenderSettings())
            b *= 1.0f - settings->CalcFogFactor(p.z);

    if (m_Elements.empty())
        return;
    DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    const UInt32 count = UInt32(m_Elements.size()) * 4;
    if (!vbo.GetChunk(kFlareChannels, count, 0, DynamicVBO::kDrawQuads, &vertices, &indices))
        return;
    UInt8* out = static_cast<UInt8*>(vertices);
    for (const FlareElement& e : m_Elements) {
        Vector2f uvMin, uvMax;
        GetUVCoords(e.m_ImageIndex, uvMin, uvMax);
        uvMin.y = 1.0f - uvMin.y;
        uvMax.y = 1.0f - uvMax.y;
        const float k = e.m_Zoom ? 0.01f * b : 0.01f;
        // Scaling by depth keeps the size on screen constant under a perspective camera: at z -10,
        // size 5 without zoom gives -10 * 5 * 0.01 = -0.5, a quad one unit wide. The corner order
        // below counts on s being negative in front of the camera.
        const float s = p.z * e.m_Size * k;
        // 1.4 is about the square root of 2, the half diagonal of an upright quad, so rotated
        // quads keep nearly the same size while one corner points along d.
        const Vector2f a = e.m_Rotate ? d * (1.4f * s) : Vector2f(s, s);
        const float t = e.m_Position;
        // Position 0 sits on the source, 1 on the view axis and larger values across it: 1.5 turns
        // x 4 into -2. Depth stays that of the source.
        const Vector3f c(p.x * (1.0f - t), p.y * (1.0f - t), p.z);
        // Without the light's colour an element dims with b in any case; with it, only when m_Fade
        // is set.
        ColorRGBAf color = e.m_Color * b;
        if (e.m_UseLightColor) {
            color = e.m_Color * sourceColor;
            if (e.m_Fade)
                color = color * b;
        }
        const UInt8 bytes[4] = {ColorByte(color.r), ColorByte(color.g), ColorByte(color.b), ColorByte(color.a)};
        // With s negative an upright quad's corners run top right, top left, bottom left, bottom
        // right. Each corner is the previous offset turned by 90 degrees, so the same lines serve
        // rotated quads.
        out = WriteVertex(out, c.x - a.x, c.y - a.y, c.z, bytes, uvMax.x, uvMin.y);
        out = WriteVertex(out, c.x + a.y, c.y - a.x, c.z, bytes, uvMin.x, uvMin.y);
        out = WriteVertex(out, c.x + a.x, c.y + a.y, c.z, bytes, uvMin.x, uvMax.y);
        out = WriteVertex(out, c.x - a.y, c.y + a.x, c.z, bytes, uvMax.x, uvMax.y);
    }
    vbo.ReleaseChunk(count, 0);
    // The channels of the pass applied last.
    if (const Shader* shader = Shader::s_CurrentShader)
        vbo.DrawChunk(shader->GetChannels());
}

// ---- The manager ----

namespace {
const int kPrivateHideFlags = 13;
FlareManager* s_Manager = nullptr;

// Occlusion asks the physics manager; without one nothing is in the way.
bool OcclusionRaycast(const Ray& ray, float distance, int layerMask) {
    PhysicsManager* physics = GetPhysicsManagerPtr();
    return physics && physics->RaycastTest(ray, distance, layerMask);
}
} // namespace

// ZTest Always draws flares over the scene, so hiding them behind objects is left to the ray test
// in Update. Blend One One adds to the picture, so a darker vertex colour means a fainter flare.
const char* const FlareManager::s_FlareShader =
    "Shader \"__Builtin/Flare\" { SubShader {   Tags {\"RenderType\"=\"Overlay\"}\t"
    "ZWrite Off ZTest Always\t"
    "Fog {Mode Off}\t"
    "Cull Off\t"
    "Blend One One\t"
    "ColorMask RGB\t"
    "BindChannels { Bind \"vertex\", vertex Bind \"color\", color Bind \"texcoord\", texcoord0 }\t"
    "Pass { SetTexture [_FlareTexture] { combine previous * texture } }}}";
// Fade per second: a flare appears in a third of a second and, at half this speed, goes in two
// thirds.
const float FlareManager::s_FadeInSpeed = 3.0f;
Kelvo::Material* FlareManager::s_FlareMaterial = nullptr;

FlareManager& FlareManager::Get() {
    if (!s_Manager) {
        s_Manager = new FlareManager();
        s_FlareMaterial = Kelvo::Material::CreateMaterial(s_FlareShader, kPrivateHideFlags);
    }
    return *s_Manager;
}

FlareManager& GetFlareManager() { return FlareManager::Get(); }

// Entries are appended and erased in order, so handles ascend and the last one plus 1 is free.
// Once the last entry is deleted its number can be given out again, so a handle must not be used
// after DeleteFlare.
int FlareManager::AddFlare() {
    FlareEntry entry;
    entry.handle = m_Flares.empty() ? 1 : m_Flares.back().handle + 1;
    m_Flares.push_back(entry);
    for (auto& fades : m_Fades)
        fades.second.push_back(0.0f);
    return entry.handle;
}

// For a directional source, position holds the direction its light travels, not a place. An
// unknown handle is ignored.
void FlareManager::UpdateFlare(int handle, Flare* flare, const Vector3f& position, bool directional,
                               float brightness, UInt32 layers, const ColorRGBAf& color) {
    for (FlareEntry& e : m_Flares)
        if (e.handle == handle) {
            e.flare = PPtr<Flare>(flare);
            e.position = position;
            e.directional = directional;
            e.brightness = brightness;
            e.layers = layers;
            e.color = color;
            return;
        }
}

void FlareManager::DeleteFlare(int handle) {
    for (size_t i = 0; i < m_Flares.size(); ++i)
        if (m_Flares[i].handle == handle) {
            // The same index must go from every camera's fades, or later sources would take over
            // their neighbours' values.
            m_Flares.erase(m_Flares.begin() + i);
            for (auto& fades : m_Fades)
                if (i < fades.second.size())
                    fades.second.erase(fades.second.begin() + i);
            return;
        }
}

// Sets every fade to 0, also for a camera already registered. The key is the camera's address, so
// the entry stays until RemoveCamera is called.
void FlareManager::AddCamera(Camera& camera) { m_Fades[&camera].assign(m_Flares.size(), 0.0f); }

void FlareManager::RemoveCamera(const Camera* camera) { m_Fades.erase(camera); }

const std::vector<float>* FlareManager::GetFades(const Camera& camera) const {
    auto it = m_Fades.find(&camera);
    return it == m_Fades.end() ? nullptr : &it->second;
}

// Moves the current camera's fades towards 1 for sources in view and unblocked, and towards 0 for
// others. Each call advances by a whole delta time, so a second call in the same frame moves them
// again.
void FlareManager::Update() {
    Camera* camera = GetCurrentCameraPtr();
    if (!camera)
        return;
    auto it = m_Fades.find(camera);
    if (it == m_Fades.end())
        return;
    std::vector<float>& fades = it->second;
    const TimeManager* time = GetTimeManagerPtr();
    // A delta of 0.02 gives up 0.06 and down 0.03. Without a time manager both are 0 and the fades
    // stand still.
    const float up = s_FadeInSpeed * (time ? time->GetDeltaTime() : 0.0f);
    const float down = 0.5f * up;
    const float farClip = camera->GetFar();
    const Vector3f eye = camera->GetPosition();
    const size_t n = std::min(fades.size(), m_Flares.size());
    for (size_t i = 0; i < n; ++i) {
        const FlareEntry& e = m_Flares[i];
        if ((e.layers & ~2u) == 0)
            continue; // on "TransparentFX" only: the fade stays as it is
        bool candidate;
        Vector3f direction;
        float distance;
        if (!e.directional) {
            const Vector3f v = camera->WorldToViewportPoint(e.position);
            candidate = v.z < farClip && v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f;
            direction = e.position - eye;
            distance = Magnitude(direction);
        } else {
            const Vector3f v = camera->WorldToViewportPoint(eye + e.position);
            candidate = v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f;
            // The ray runs against the light's direction, towards the source. Such a source has no
            // distance of its own, so obstacles count up to 10000 units away.
            direction = -e.position;
            distance = 10000.0f;
        }
        // A source out of view keeps target 0 and so fades out instead of vanishing at once.
        float target = 0.0f;
        if (candidate) {
            // A source at the eye (or a zero direction) has no ray to test and is not shown.
            const float length = Magnitude(direction);
            if (length > 0.0f && std::isfinite(length)) {
                const Ray ray(eye, direction * (1.0f / length));
                target = OcclusionRaycast(ray, distance, kRaycastLayerMask) ? 0.0f : 1.0f;
            }
        }
        float& fade = fades[i];
        if (target > fade)
            fade = std::min(fade + up, 1.0f);
        else if (target < fade)
            fade = std::max(fade - down, 0.0f);
    }
}

void FlareManager::RenderFlares(Shader* replacementShader, const std::string& replacementTag) {
    Kelvo::Material* material = s_FlareMaterial;
    if (!material)
        return;
    int subshaderIndex = 0;
    Shader* shader = HandleShaderReplacement(material->GetShader(), replacementShader, replacementTag, subshaderIndex);
    Camera* camera = GetCurrentCameraPtr();
    if (!shader || !camera)
        return;
    // Distance from the eye at which a directional source is drawn. For a unit direction, twice
    // the near distance stays beyond the near plane up to 60 degrees off the view axis, where 2 *
    // near * 0.5 equals near.
    const float q = 2.0f * camera->GetNear();
    Update();
    auto it = m_Fades.find(camera);
    if (it == m_Fades.end())
        return;
    const std::vector<float>& fades = it->second;

    GfxDevice& device = GetGfxDevice();
    // Flare::Render writes camera-space positions, so the model-view must be identity. A failed
    // pass leaves the loop with break, not return, so that PopMatrix still restores the caller's
    // matrix.
    device.PushMatrix();
    device.SetIdentityMatrix();
    device.SetAppPolygonOffset(0.0f, 0.0f);
    const Matrix4x4f view = camera->GetWorldToCameraMatrix();
    static const Tintora::FastPropertyName kFlareTexture = Tintora::Property("_FlareTexture");
    bool passSet = false;
    Texture* bound = nullptr;
    const size_t n = std::min(fades.size(), m_Flares.size());
    for (size_t i = 0; i < n; ++i) {
        const float f = fades[i];
        const FlareEntry& e = m_Flares[i];
        Flare* flare = e.flare;
        if (f == 0.0f || !flare)
            continue;
        const Vector3f p = e.directional ? view.MultiplyVector3(e.position * -q) : view.MultiplyPoint3(e.position);
        Texture* texture = flare->GetTexture();
        // The pass is set at the first flare shown, so none is set when all are dark. Later flares
        // change only texture unit 0, and only when their texture differs from the bound one.
        if (!passSet) {
            material->SetTexture(kFlareTexture, texture);
            if (!material->SetPassWithShader(0, shader, subshaderIndex))
                break;
            passSet = true;
            bound = texture;
        } else if (texture && texture != bound) {
            device.SetTexture(0, texture->GetUnscaledGLTextureName(), texture->GetDimension(), false);
            bound = texture;
        }
        flare->Render(p, f * e.brightness, e.color);
    }
    device.PopMatrix();
}
