// A material's pass applied with its built sheet, beside the parsed pass's own ApplyPass with
// that sheet already installed: what the material adds is installing one sheet and the
// current-pass records. The ratio comes from the same run, both timed in processor time.
#include <benchmark/benchmark.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include "core/BaseObject.h"
#include "gfx/GfxDevice.h"
#include "gfx/Texture2D.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/Pass.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"

#include "ThreadTime.h"

namespace {

using namespace Tintora;

// Each pair of clock reads covers this many passes, which spreads the cost of reading the clock
// thinly over them.
const int kPassesPerIteration = 32;

// One subshader with one pass, so index 0 names the same pass on both routes. The pass multiplies
// _MainTex by _Color, so it needs both properties.
const char* const kShaderText =
    "Shader \"Bench/Tinted\" {\n"
    " Properties { _Color (\"Main Color\", Color) = (1,1,1,1) _MainTex (\"Base\", 2D) = \"white\" { } }\n"
    " SubShader { Pass { Lighting Off Cull Off ZWrite Off\n"
    "  SetTexture [_MainTex] { constantColor [_Color] combine texture * constant } } } }\n";

// Sets up the device, the texture and the material once, then offers the two routes to the same
// pass. The constructor's order matters: the heaps and classes come up before any object is
// produced, and the shader, pass and sheet are pointers read from the finished material.
struct Drawing {
    Drawing() {
        wii::InitMemoryHeaps();
        InitializeVI();
        sdkctl_gx_set_pixels(0);
        Object::InitializeAllClasses();
        s_device = CreateWiiGfxDevice();
        texture = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
        texture->InitTexture(64, 64, kTexFormatRGBA32, 0, 1);
        texture->UpdateImageDataDontTouchMipmap();
        material = Kelvo::Material::CreateMaterial(kShaderText, 0);
        material->SetColor(Property("_Color"), ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
        material->SetTexture(Property("_MainTex"), texture);
        shader = material->GetShader();
        pass = shader->GetParsedShader()->GetSubShaders()[0]->GetPass(0);
        // Fetched after the colour and the texture are set; ViaPass installs this same sheet on
        // each call.
        sheet = material->GetProperties();
    }
    bool ViaMaterial() { return material->SetPass(0); }
    // Does by hand what has to precede the pass: the sheet is installed and the parsed shader made
    // current, then the pass is applied.
    bool ViaPass() {
        IntShader* parsed = shader->GetParsedShader();
        parsed->SetPropertySheet(sheet);
        currentShader = parsed;
        return pass->ApplyPass();
    }

    Texture2D* texture;
    Kelvo::Material* material;
    Shader* shader;
    Pass* pass;
    PropertySheet* sheet;
};

template <class Apply> double TimePasses(Apply apply) {
    const double start = ThreadNanoseconds();
    for (int i = 0; i < kPassesPerIteration; ++i)
        benchmark::DoNotOptimize(apply());
    return ThreadNanoseconds() - start;
}

void BM_MaterialSetPass(benchmark::State& state) {
    // Static, so repeated entries share one setup. It also lets the lambdas below use it without a
    // capture; a local variable would have to be captured.
    static Drawing drawing;
    // Tested before any timing. SkipWithError does not leave the function, so the return is
    // needed.
    if (!drawing.shader->IsSupported()) {
        state.SkipWithError("the bench shader did not parse");
        return;
    }
    double materialNs = 0.0, passNs = 0.0;
    for (auto _ : state) {
        materialNs += TimePasses([] { return drawing.ViaMaterial(); });
        passNs += TimePasses([] { return drawing.ViaPass(); });
        // Runs after both timed stretches, so its cost falls in neither figure.
        sdkctl_gx_clear_calls();
    }
    const double passes = double(state.iterations()) * kPassesPerIteration;
    state.counters["material_ns"] = materialNs / passes;
    state.counters["apply_pass_ns"] = passNs / passes;
    state.counters["x_apply_pass"] = materialNs / passNs;
}
BENCHMARK(BM_MaterialSetPass);

} // namespace
