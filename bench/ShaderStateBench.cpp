// Applying one pass: the fixed-function state with its fog, alpha reference and colours named
// as properties (resolved through a drawing sheet of about 30 entries, the light sheet and the
// scene sheet) and a two-stage combiner set, beside the same device calls in the same order
// with the values already resolved.
#include <benchmark/benchmark.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include "core/BaseObject.h"
#include "gfx/GfxDevice.h"
#include "gfx/Texture2D.h"
#include "gfx/TextureCombinersWii.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "shaders/IntShader.h"
#include "shaders/PropertySheet.h"
#include "shaders/ShaderState.h"
#include "shaders/TexEnv.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace Tintora;
typedef std::chrono::steady_clock Clock;

// The clock is read once before and once after a batch of this many passes, so the cost of reading
// it is spread thinly; BM_ApplyPass divides by the same number to get the time of one pass.
const int kPassesPerIteration = 32;

// Runs the whole start-up once, on the first call, and hands back the same device after that.
// Memory heaps come first and the classes are registered before the device is made. s_device is
// set here too, so code that reads the global sees this same device.
GfxDevice& Device() {
    static GfxDevice* device = [] {
        wii::InitMemoryHeaps();
        InitializeVI();
        sdkctl_gx_set_pixels(0);
        Object::InitializeAllClasses();
        GfxDevice* d = CreateWiiGfxDevice();
        s_device = d;
        return d;
    }();
    return *device;
}

// Produce needs the classes that Device() registers, so Device() must have run before the first
// call. The caller gets a raw pointer; Pass keeps both textures for the rest of the run.
Texture2D* MakeTexture(int size) {
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    texture->InitTexture(size, size, kTexFormatRGBA32, 0, 1);
    texture->UpdateImageDataDontTouchMipmap();
    return texture;
}

// Holds one pass in two forms: names to resolve, and the values they resolve to. The constructor
// gives the addresses of its own sheets and shader to global state, so an instance must stay where
// it is and outlive every apply; BM_ApplyPass keeps it in a static for that.
struct Pass {
    Pass() {
        Device();
        textures[0] = MakeTexture(64);
        textures[1] = MakeTexture(32);
        // 26 fillers and the four named properties below bring the drawing sheet to about 30
        // entries, so each lookup searches a sheet of that size and not one holding just the names
        // it wants.
        for (int i = 0; i < 26; ++i)
            material.SetFloat(Property(("_Filler" + std::to_string(i)).c_str()), float(i));
        material.SetFloat(Property("_Cutoff"), 0.5f);
        material.SetVector(Property("_Color"), 0.8f, 0.6f, 0.4f, 1.0f);
        material.SetTexture(Property("_MainTex"), textures[0]);
        material.SetTexture(Property("_Detail"), textures[1]);
        material.SetTextureScale(Property("_Detail"), 4.0f, 4.0f);
        light.SetVector(Property("_LightColor0"), 1.0f, 1.0f, 0.9f, 1.0f);
        scene.SetFloat(Property("_FogMode"), 2.0f);
        scene.SetFloat(Property("_FogStart"), 1.0f);
        scene.SetFloat(Property("_FogEnd"), 50.0f);
        scene.SetFloat(Property("_FogDensity"), 0.05f);
        scene.SetVector(Property("_FogColor"), 0.5f, 0.5f, 0.6f, 1.0f);
        scene.SetVector(Property("_Ambient"), 0.2f, 0.2f, 0.2f, 1.0f);
        // The names used below are spread over the three sheets: _Cutoff and _Color are in
        // material, _LightColor0 in light, the fog values and _Ambient in scene. A name moved to
        // another sheet changes the lookup work being timed.
        SetGlobalProperties(kGlobalSheet, &scene);
        SetGlobalProperties(kLightSheet, &light);
        shader.SetPropertySheet(&material);
        currentShader = &shader;

        // No fixed mode is given here; the mode comes from _FogMode in the scene sheet, whose 2.0
        // has to match the kFogExp that ApplyLiterals sends.
        state.m_FogMode = -1;
        state.m_FogModeValue.SetVar("_FogMode");
        state.m_FogStart.SetVar("_FogStart");
        state.m_FogEnd.SetVar("_FogEnd");
        state.m_FogDensity.SetVar("_FogDensity");
        state.m_FogColor.SetVar("_FogColor");
        state.m_AlphaTest = kFuncGreater;
        state.m_AlphaRef.SetVar("_Cutoff");
        state.m_Lighting = true;
        state.m_Ambient.SetVar("_Ambient");
        state.m_Diffuse.SetVar("_Color");
        state.m_Specular.SetVar("_LightColor0");
        state.m_Color.SetVar("_Color");

        // The count given to CreateSetTextures must match this size, and the bindings must be
        // filled in before that call. ApplyLiterals reads the texture names from them again later.
        bindings.resize(2);
        bindings[0].m_TextureName = Property("_MainTex");
        bindings[0].m_CombColor = 0x01010103; // texture * primary
        bindings[1].m_TextureName = Property("_Detail");
        bindings[1].m_CombColor = 0x02000101; // previous * texture Double
        set = Device().CreateSetTextures(2, bindings.data(), false, false);
    }

    // State goes first, then textures. ApplyLiterals keeps the same order, because the recorded
    // calls are compared as a sequence.
    void ApplyResolved() {
        state.ApplyShaderState();
        Device().ApplySetTextures(set, 0);
    }

    // What ApplyResolved sends, with every value known beforehand.
    void ApplyLiterals() {
        GfxDevice& d = Device();
        // These repeat the numbers the constructor puts in the sheets: _FogColor, _Ambient, _Color
        // and _LightColor0. A value changed in one place must be changed in the other, or
        // BM_ApplyPass stops with an error before timing. Black stands for the emission and blend
        // colours, which the constructor leaves at their defaults.
        static const float fogColor[4] = {0.5f, 0.5f, 0.6f, 1.0f};
        static const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        static const float diffuse[4] = {0.8f, 0.6f, 0.4f, 1.0f};
        static const float specular[4] = {1.0f, 1.0f, 0.9f, 1.0f};
        static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        d.SetShaders(-1, nullptr, -1, nullptr);
        d.EnableFog(kFogExp, 1.0f, 50.0f, 0.05f, fogColor);
        // Depth, offset, colour mask, culling and blending are not set in the constructor, so
        // these arguments spell out the defaults of ShaderState.
        d.SetDepthParams(kDepthWriteApp, kFuncLEqual);
        d.SetPolygonOffset(0.0f, 0.0f);
        d.SetColorWriteMask(kColorWriteAll);
        d.SetAlphaTest(kFuncGreater, 0.5f, false);
        d.SetCulling(kCullBack);
        d.SetBlending(kBlendOne, kBlendZero);
        d.SetLighting(true, false);
        d.SetColorMaterial(kColorMatDisabled);
        d.SetMaterial(ambient, diffuse, specular, black, 0.0f);
        d.SetColor(diffuse);
        d.SetBlendColor(black);
        // The cast is unchecked: it relies on the set having been made by the Wii device, through
        // CreateSetTextures in the constructor.
        const TextureCombinersWii& combiners = *static_cast<TextureCombinersWii*>(set.object);
        for (int i = 0; i < 2; ++i) {
            d.SetTexture(i, textures[i]->GetInstanceID(), kTexDim2D, true);
            // The flag i == 0 is true for stage 0, whose matrix is the identity, and false for
            // stage 1, whose matrix scales by 4.
            d.SetTextureTransform(i, kTexDim2D, kTexGenDisabled, i == 0, matrices[i].GetPtr(),
                                  bindings[i].m_TextureName.index, placement[i]);
            d.SetTextureBias(i, 0.0f);
            combiners.stages[i].apply(GXTevStageID(GX_TEVSTAGE0 + i));
        }
        // Two of the eight units are in use, so units 2 to 7 are cleared, as the resolved pass
        // does for units without a binding.
        for (int i = 2; i < 8; ++i)
            d.ClearTexture(i);
    }

    Texture2D* textures[2];
    PropertySheet material, light, scene;
    IntShader shader;
    ShaderState state;
    std::vector<TextureBinding> bindings;
    TextureCombinersHandle set;
    // The resolved form of the texture scales: stage 0 is unscaled, and stage 1 has the 4 by 4
    // given to _Detail. The matrix and the placement entry must agree with each other and with
    // SetTextureScale.
    Matrix4x4f matrices[2] = {Matrix4x4f::identity, [] {
                                  Matrix4x4f m = Matrix4x4f::identity;
                                  m.Get(0, 0) = 4.0f;
                                  m.Get(1, 1) = 4.0f;
                                  return m;
                              }()};
    float placement[2][4] = {{1.0f, 1.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 0.0f, 0.0f}};
};

// Clears the call log, runs one of the two apply methods and copies the text of what was logged.
// The copies matter: the second run clears the log again, while the first list is still needed for
// the comparison.
std::vector<std::string> CallsOf(void (Pass::*apply)(), Pass& pass) {
    sdkctl_gx_clear_calls();
    (pass.*apply)();
    int n = 0;
    const sdk_gx_call* calls = sdkctl_gx_calls(&n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(calls[i].text);
    return out;
}

template <class Apply> double TimePasses(Apply apply) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kPassesPerIteration; ++i)
        apply();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void BM_ApplyPass(benchmark::State& state) {
    // Static, so set-up happens once even though the library may enter this function several
    // times, and so the lambdas below can use it without a capture.
    static Pass pass;
    // The two must send the same.
    if (CallsOf(&Pass::ApplyResolved, pass) != CallsOf(&Pass::ApplyLiterals, pass)) {
        state.SkipWithError("the literal calls differ from the resolved pass");
        return;
    }
    double resolvedNs = 0.0, literalNs = 0.0;
    for (auto _ : state) {
        resolvedNs += TimePasses([] { pass.ApplyResolved(); });
        literalNs += TimePasses([] { pass.ApplyLiterals(); });
        // Both batches add to the log, 64 passes per round. Emptying it here, outside the two
        // timed spans, keeps it from growing with the iteration count.
        sdkctl_gx_clear_calls();
    }
    // Ten iterations make 320 passes, for example. The ratio below needs no such division, since
    // both sums cover the same number of passes.
    const double passes = double(state.iterations()) * kPassesPerIteration;
    state.counters["resolved_ns"] = resolvedNs / passes;
    state.counters["literal_ns"] = literalNs / passes;
    state.counters["x_literal"] = resolvedNs / literalNs;
}
BENCHMARK(BM_ApplyPass);

} // namespace
