// The light manager side of the render settings: per-object culling of the registered lights,
// their classification into pixel, vertex and ambient lights, and the device set-up of each
// drawn object's ambient and vertex lights.
#include "camera/LightManager.h"

#include "camera/BaseRenderer.h"
#include "camera/Light.h"
#include "camera/RenderSettings.h"
#include "core/Logging.h"
#include "core/Transform.h"
#include "core/math/Intersection.h"
#include "core/math/Plane.h"
#include "core/math/Sphere.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "shaders/PropertySheet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// ---- Blocks and records ----

DumbMemoryBlock::~DumbMemoryBlock() { std::free(m_Data); }

// Hands out the next n bytes of one growing block. Growth can move the data, so pointers got
// earlier may go stale, and callers that keep appending hold offsets instead. On failure it
// returns null and leaves the used size and the old contents as they were.
void* DumbMemoryBlock::Allocate(UInt32 n) {
    // The sum below is 32-bit; without this test a huge n would wrap to a small size and pass as
    // fitting.
    if (n > 0xFFFFFFFFu - m_Used)
        return nullptr;
    const UInt32 needed = m_Used + n;
    if (needed > m_Capacity) {
        // Doubling keeps repeated appends cheap, and a request that even doubling can't hold gets
        // twice its own end. With capacity 64, 60 used and n 10, needed is 70 and capacity becomes
        // 128; an empty block asked for 48 grows to 96. Above 0x7FFFFFFF it takes just what is
        // needed.
        UInt64 capacity = UInt64(m_Capacity) * 2;
        if (capacity < needed)
            capacity = UInt64(needed) * 2;
        if (capacity > 0x7FFFFFFFu)
            capacity = needed;
        // The result goes to a separate pointer because a failed realloc leaves the old memory
        // allocated and still owned by m_Data.
        void* grown = std::realloc(m_Data, size_t(capacity));
        if (!grown)
            return nullptr;
        m_Data = static_cast<UInt8*>(grown);
        m_Capacity = UInt32(capacity);
    }
    void* result = m_Data + m_Used;
    m_Used = needed;
    return result;
}

// Sorts by kind first, so forced pixel lights lead and forced vertex lights trail whatever their
// importance; within a kind the more important light comes first. The classification loop relies
// on this order.
bool SortableLight::operator<(const SortableLight& other) const {
    if (kind != other.kind)
        return kind < other.kind;
    // A NaN compares false with everything, which would make the order inconsistent. Here it ranks
    // behind each real importance of its kind, and two NaNs count as equal.
    const bool nan = std::isnan(importance);
    const bool otherNan = std::isnan(other.importance);
    if (nan || otherNan)
        return !nan && otherNan;
    return importance > other.importance;
}

// Turns a render mode into a sort rank: forced pixel gives 0, auto 1, forced vertex 2. A value
// outside the enum is treated as auto.
int GetLightSortKind(int renderMode) {
    static const int kRenderModeTable[3] = {1, 0, 2};
    return renderMode >= 0 && renderMode <= 2 ? kRenderModeTable[renderMode] : 1;
}

namespace {

int MaxVertexLights() { return std::clamp(gGraphicsCaps.maxLights, 0, 8); }

// The six clip planes of a projection-times-view matrix, pointing inwards.
void ExtractPlanes(const Matrix4x4f& m, Plane planes[6]) {
    // A point is inside when -w <= x, y, z <= w in clip space, so each plane is the w row plus or
    // minus the x, y or z row. The planes lie in whatever space the matrix maps from.
    for (int i = 0; i < 3; ++i) {
        const float sign[2] = {1.0f, -1.0f};
        for (int s = 0; s < 2; ++s)
            planes[i * 2 + s].SetABCD(m.Get(3, 0) + sign[s] * m.Get(i, 0),
                                      m.Get(3, 1) + sign[s] * m.Get(i, 1),
                                      m.Get(3, 2) + sign[s] * m.Get(i, 2),
                                      m.Get(3, 3) + sign[s] * m.Get(i, 3));
    }
}

// Stable in place, without memory of its own: the lists are short.
void InsertionSort(SortableLight* records, int n) {
    for (int i = 1; i < n; ++i) {
        const SortableLight moving = records[i];
        int j = i;
        // The strict comparison stops at an equal record, which is what keeps ties in their
        // incoming order.
        while (j > 0 && moving < records[j - 1]) {
            records[j] = records[j - 1];
            --j;
        }
        records[j] = moving;
    }
}

// The record may lie in the block itself: it is copied before the block can move.
bool AppendRecord(DumbMemoryBlock& block, const SortableLight& record, int mode, float fade) {
    SortableLight copy = record;
    copy.mode = mode;
    copy.fade = fade;
    void* space = block.Allocate(sizeof(SortableLight));
    if (!space)
        return false;
    std::memcpy(space, &copy, sizeof(copy));
    return true;
}

} // namespace

// ---- Culling ----

int RenderSettings::CullLights(const AABB& worldBounds, const AABB& localBounds,
                               const Matrix4x4f& objectToWorld, UInt32 layerMask,
                               DumbMemoryBlock& block) {
    // Records are appended behind whatever the block already holds. The start is kept as an offset
    // because the block can move while the loop adds to it.
    const UInt32 start = block.GetUsedSize();
    int count = 0;
    for (const auto& entry : m_Lights) {
        Light& light = *entry.first;
        if ((light.GetCullingMask() & layerMask) == 0)
            continue;
        float brightness;
        switch (light.GetType()) {
        case kLightPoint: {
            // Written as a negated test so that a NaN range is rejected along with zero. The world
            // box test against the bounds registered for the light is the cheap first pass.
            if (!(light.GetRange() > 0.0f) || !IntersectAABBAABB(worldBounds, entry.second))
                continue;
            // The second test moves the light into object space and uses the tighter local bounds.
            // The range is used there unscaled, so it relies on objectToWorld carrying no scale.
            const Vector3f center =
                objectToWorld.InverseMultiplyPoint3Affine(light.GetWorldPosition());
            if (!IntersectAABBSphere(localBounds, Sphere(center, light.GetRange())))
                continue;
            brightness = light.CalculateColor(worldBounds.GetCenter()).AverageRGB();
            break;
        }
        case kLightSpot: {
            if (!(light.GetRange() > 0.0f) || !IntersectAABBAABB(worldBounds, entry.second))
                continue;
            const Transform* t = light.QueryComponent<Transform>();
            // Builds one matrix from object space through world and light space to clip space, so
            // the planes can be tested directly against the local bounds. The flip is needed
            // because the light shines along +Z while the projection looks down -Z. With aspect 1
            // the volume is a square pyramid around the cone, so an object in its corners passes
            // too.
            Matrix4x4f frustum;
            frustum.SetPerspective(light.GetSpotAngle(), 1.0f, 0.0001f, light.GetRange());
            Matrix4x4f flip;
            flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
            frustum = frustum * flip *
                      (t ? t->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity) *
                      objectToWorld;
            Plane planes[6];
            ExtractPlanes(frustum, planes);
            UInt32 outMask = 0;
            if (!IntersectAABBFrustum(localBounds, planes, 0x3F, outMask))
                continue;
            brightness = light.CalculateColor(worldBounds.GetCenter()).GreyScaleValue();
            break;
        }
        case kLightDirectional:
            brightness = light.CalculateColor(worldBounds.GetCenter()).GreyScaleValue();
            break;
        default:
            // Inside the switch this moves on to the next light, so a light of an unknown type
            // gets no record.
            continue;
        }
        SortableLight record;
        record.light = &light;
        record.kind = GetLightSortKind(light.GetRenderMode());
        record.mode = SortableLight::kPixelLight;
        // Brightness is taken at the centre of the object's world bounds, so the same light can
        // rank differently for each object.
        record.importance = brightness * light.GetImportance();
        record.fade = brightness;
        void* space = block.Allocate(sizeof(record));
        // This leaves the loop over the lights: the records stored so far are still sorted and
        // returned.
        if (!space)
            break;
        std::memcpy(space, &record, sizeof(record));
        ++count;
    }
    InsertionSort(block.At<SortableLight>(start), count);
    return count;
}

// ---- Classification ----

const SortableLights& RenderSettings::GetSortableLights(DumbMemoryBlock& block, UInt32 offset) {
    static const SortableLights kEmpty = {ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f), 0, 0};
    // The size is subtracted only after the offset is known not to exceed it, so the unsigned
    // difference can't wrap. The returned reference points into the block and holds only until the
    // block grows.
    if (offset == kNoLights || offset > block.GetUsedSize() ||
        block.GetUsedSize() - offset < sizeof(SortableLights))
        return kEmpty;
    return *block.At<SortableLights>(offset);
}

// Writes one header to out, followed by its pixel records and then its vertex records, and returns
// the header's offset. Culled lights and vertex candidates are built in temp. The result is
// kNoLights only if the header itself can't be allocated.
UInt32 RenderSettings::ClassifyLights(const AABB& worldBounds, const AABB& localBounds,
                                      const Matrix4x4f& objectToWorld, UInt32 layerMask,
                                      int pixelLightCount, bool pixelLit, DumbMemoryBlock& out,
                                      DumbMemoryBlock& temp) {
    static bool s_ReportedNoMemory = false;
    // An object that isn't pixel lit has no pixel budget; forced pixel lights still come out as
    // pixel records and are turned into vertex lights at the end.
    const int P = pixelLit ? std::max(pixelLightCount, 0) : 0;
    const int V = MaxVertexLights();

    const UInt32 headerAt = out.GetUsedSize();
    if (!out.Allocate(sizeof(SortableLights))) {
        if (!s_ReportedNoMemory)
            DebugStringToFile("Out of memory classifying lights", 0, "LightManager", __LINE__,
                              kLogError);
        s_ReportedNoMemory = true;
        return kNoLights;
    }
    auto header = [&]() -> SortableLights& { return *out.At<SortableLights>(headerAt); };
    header().ambient = ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    header().pixelLightCount = 0;
    header().vertexLightCount = 0;

    const UInt32 tempStart = temp.GetUsedSize();
    const int n = CullLights(worldBounds, localBounds, objectToWorld, layerMask, temp);
    // Both blocks may move while records are appended: everything goes by offset.
    auto L = [&](int i) -> SortableLight& {
        return *temp.At<SortableLight>(tempStart + UInt32(i) * sizeof(SortableLight));
    };
    const UInt32 candidatesAt = temp.GetUsedSize();
    auto C = [&](int k) -> SortableLight& {
        return *temp.At<SortableLight>(candidatesAt + UInt32(k) * sizeof(SortableLight));
    };
    const Vector3f center = worldBounds.GetCenter();
    bool ok = true;

    const int p = std::min(P, n);
    header().pixelLightCount = p;
    header().vertexLightCount = V;

    // With enough budget for each light nothing has to fade. Forced vertex lights sort last, so
    // pixel records still precede vertex records.
    if (n <= P) {
        for (int i = 0; i < n && ok; ++i) {
            const int mode =
                L(i).kind == 2 ? SortableLight::kVertexLight : SortableLight::kPixelLight;
            ok = AppendRecord(out, L(i), mode, 1.0f);
        }
    } else {
        // Pixel records go straight to out while vertex candidates wait in temp, because all pixel
        // records must be stored before the first vertex record.
        int m = 0;
        auto candidate = [&](int i, float fade) {
            if (ok && (ok = AppendRecord(temp, L(i), SortableLight::kVertexLight, fade)))
                ++m;
        };
        for (int i = 0; i < n && ok; ++i) {
            const int kind = L(i).kind;
            if (kind == 2) {
                // A forced pixel light is stored as a pixel light even beyond the budget. Other
                // lights before the last budget position are full pixel lights, and those after it
                // become vertex candidates.
                candidate(i, 1.0f);
            } else if (i < p - 1 || kind == 0) {
                ok = AppendRecord(out, L(i), SortableLight::kPixelLight, 1.0f);
            } else if (i > p - 1) {
                // This leaves i == p - 1. Since n > P here, L(i + 1) exists.
                candidate(i, 1.0f);
            } else if (L(i + 1).kind == 2) {
                // The next light can never become a pixel light, so there is nothing to fade
                // towards.
                ok = AppendRecord(out, L(i), SortableLight::kPixelLight, 1.0f);
            } else {
                // The last pixel light fades into a vertex light as the next one catches up.
                const float a = L(i).importance;
                const float b = L(i + 1).importance;
                float u;
                // The light before counts only if it isn't forced, since a forced one can have any
                // importance. Otherwise u is a + b: with a = 3 and b = 1, u is 4 and f is 2 /
                // 3.001, about 0.67. When a equals b, f is 0. The 0.001 keeps the divisor from
                // reaching zero.
                if (i > 0 && L(i - 1).kind != 0) {
                    const float q = L(i - 1).importance;
                    const float t = q - a > b ? b / (0.001f + (q - a)) : 1.0f;
                    u = q * t + (a + b) * (1.0f - t);
                } else {
                    u = a + b;
                }
                const float f = std::clamp((a - b) / (0.001f + (u - b)), 0.0f, 1.0f);
                ok = AppendRecord(out, L(i), SortableLight::kPixelLight, f);
                // The same light is stored twice, with shares that add up to 1: at f = 0.67 the
                // vertex copy gets 0.33.
                candidate(i, 1.0f - f);
            }
        }
        for (int k = 0; k < m && ok; ++k) {
            // With V = 0 neither of the first two branches is taken, so each candidate ends up in
            // the ambient term.
            if (k < V - 1) {
                ok = AppendRecord(out, C(k), C(k).mode, C(k).fade);
            } else if (k == V - 1) {
                // The last vertex light fades into the ambient term. q and b come from the
                // culled list, at the candidate's neighbouring positions.
                const float a = C(k).importance;
                const float q = k >= 1 ? L(k - 1).importance : a;
                const float b = k < m - 1 ? L(k + 1).importance : 0.0f;
                const float f = std::clamp((a - b) / (0.001f + (q - b)), 0.0f, 1.0f);
                // The share taken from the last slot moves to ambient, evaluated at the bounds'
                // centre.
                header().ambient += C(k).light->CalculateColor(center) * (1.0f - f);
                ok = AppendRecord(out, C(k), C(k).mode, f);
            } else {
                // Lights beyond the slots are folded in by their fade, so one already drawn partly
                // as a pixel light adds only its vertex share.
                header().ambient += C(k).light->CalculateColor(center) * C(k).fade;
            }
        }
    }

    if (ok) {
        // Counts come from the records really stored, because one light may have given two records
        // or none. Nothing is allocated from here on, so h stays valid.
        const UInt32 recordsAt = headerAt + sizeof(SortableLights);
        const int records = int((out.GetUsedSize() - recordsAt) / sizeof(SortableLight));
        SortableLights& h = header();
        h.pixelLightCount = 0;
        h.vertexLightCount = 0;
        for (int i = 0; i < records; ++i) {
            if (h.GetLights()[i].mode == SortableLight::kPixelLight)
                ++h.pixelLightCount;
            else
                ++h.vertexLightCount;
        }
        // Forced pixel records become vertex records at the front of the list. The total is capped
        // at V: 2 forced and 8 vertex records with V = 8 give a count of 8.
        if (!pixelLit) {
            for (int i = 0; i < h.pixelLightCount; ++i)
                h.GetLights()[i].mode = SortableLight::kVertexLight;
            h.vertexLightCount = std::min(h.vertexLightCount + h.pixelLightCount, V);
            h.pixelLightCount = 0;
        }
    } else {
        // Out of memory: the object is drawn without lights.
        out.SetUsedSize(headerAt + sizeof(SortableLights));
        header() = SortableLights{ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f), 0, 0};
        if (!s_ReportedNoMemory)
            DebugStringToFile("Out of memory classifying lights", 0, "LightManager", __LINE__,
                              kLogError);
        s_ReportedNoMemory = true;
    }
    // Gives back the culled list and the candidates, leaving temp's used size as the caller had
    // it.
    temp.SetUsedSize(tempStart);
    return headerAt;
}

UInt32 RenderSettings::ClassifyLights(const SceneNode& node, int pixelLightCount, bool pixelLit,
                                      DumbMemoryBlock& out, DumbMemoryBlock& temp) {
    // A node without a slot or renderer has no bounds or layers to cull with. It gets an empty
    // header, while kNoLights is kept for failed allocation.
    if (!node.m_Slot || !node.m_Renderer) {
        void* header = out.Allocate(sizeof(SortableLights));
        if (!header)
            return kNoLights;
        const SortableLights none = {ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f), 0, 0};
        std::memcpy(header, &none, sizeof(none));
        return out.GetUsedSize() - UInt32(sizeof(SortableLights));
    }
    return ClassifyLights(node.m_AABB, node.m_Slot->m_Bounds, node.m_Slot->m_WorldMatrix,
                          node.m_Renderer->GetLayerMask(), pixelLightCount, pixelLit, out, temp);
}

// ---- Device set-up per object ----

void RenderSettings::SetupAmbient(const SceneNode&, const SortableLights& lights,
                                  const ColorRGBAf& modelColor) {
    SetupAmbient(lights, modelColor);
}

void RenderSettings::SetupAmbient(const SortableLights& lights, const ColorRGBAf& modelColor) {
    // Folded lights count at a quarter: ambient 0.2 with 0.4 folded in gives A = 0.3. A model
    // colour of 0.5 then makes the product 0.15 and its half 0.075.
    const ColorRGBAf A = m_AmbientLight + lights.ambient * 0.25f;
    const ColorRGBAf product = A * modelColor;
    if (Tintora::PropertySheet* sheet = Tintora::GetGlobalProperties(Tintora::kGlobalSheet)) {
        using Tintora::kCommonColorProps;
        sheet->SetVector(kCommonColorProps[Tintora::kShaderVecSceneAmbient], A.r, A.g, A.b, A.a);
        sheet->SetVector(kCommonColorProps[Tintora::kShaderVecMultiModelAmbient], product.r,
                         product.g, product.b, product.a);
        // Only the colour is halved; alpha is the model's own, not the product's.
        const float half[4] = {0.5f * product.r, 0.5f * product.g, 0.5f * product.b,
                               modelColor.a};
        sheet->SetVector(kCommonColorProps[Tintora::kShaderVecPPLAmbient], half);
        sheet->SetVector(kCommonColorProps[Tintora::kShaderVecModelAmbient], half);
    }
    if (s_device) {
        // The device gets half of A without the model colour, and here alpha is halved as well.
        const float device[4] = {A.r * 0.5f, A.g * 0.5f, A.b * 0.5f, A.a * 0.5f};
        GetGfxDevice().SetAmbient(device);
    }
}

void RenderSettings::SetupVertexLights(const SortableLights& lights, const ColorRGBAf&) {
    const int V = MaxVertexLights();
    // The header may hold more vertex records than the device has slots, as when a short culled
    // list has many forced vertex lights.
    const int n = std::clamp(lights.vertexLightCount, 0, V);
    const SortableLight* records = lights.GetVertexLights();
    for (int i = 0; i < n; ++i)
        records[i].light->SetupVertexLight(i, records[i].fade);
    // Slots keep their state between objects, so unused ones are switched off or an earlier
    // object's lights would shine on this one.
    if (s_device)
        for (int i = n; i < V; ++i)
            GetGfxDevice().DisableLight(i);
}

void RenderSettings::ClearLights() {
    if (!s_device)
        return;
    for (int i = 0; i < MaxVertexLights(); ++i)
        GetGfxDevice().DisableLight(i);
}
