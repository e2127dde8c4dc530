// Shader text to linked shader (scan, parse, construct and link) over a set of texts that parse:
// the built-in texts, the sample game's shader and texts that reach the everyday constructs,
// beside a plain scan of the same bytes that counts line breaks and braces. Both report KB/s;
// x_scan is how many times slower the parse is than the scan.
#include <benchmark/benchmark.h>
#include <sdk/sdkctl_gx.h>

#include "SampleShader.h"
#include "core/BaseObject.h"
#include "gfx/GfxDevice.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "shaders/BuiltinShaderTexts.h"
#include "shaders/IntShader.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

const char* const kTexts[] = {
    gBaseString,
    gDefaultString,
    Tintora::kGrabBlitter,
    Tintora::kClearWorkaroundShaderNoZ,
    kSampleShaderText,
    "Shader \"Hidden/BlitCopy\" { SubShader { Pass { ZTest Always Cull Off ZWrite Off SetTexture "
    "[_CopyTex] { combine texture } } } }",
    "Shader \"C\" { Category { ZWrite Off Blend SrcAlpha OneMinusSrcAlpha SubShader { Pass { Cull "
    "Front } Pass { } } } }",
    "Shader \"F\" { SubShader { Fog { Mode [_FogMode] } Pass { } } }",
    "Shader \"T\" { Properties { _MainTex (\"Base\", 2D) = \"white\" { TexGen SphereMap 3D } _Glow "
    "(\"Glow\", Range (0.01, 1)) = 0.7 } SubShader { Pass { SetTexture [_MainTex] { combine "
    "texture * primary, texture } } } }",
    "Shader \"H\" { SubShader { Pass { } Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Blend "
    "ConstantColor Zero } } }",
};

bool Start() {
    wii::InitMemoryHeaps();
    InitializeVI();
    sdkctl_gx_set_pixels(0);
    Object::InitializeAllClasses();
    s_device = CreateWiiGfxDevice();
    Tintora::InitTintora();
    return s_device != nullptr;
}

size_t TotalBytes() {
    size_t bytes = 0;
    for (const char* text : kTexts)
        bytes += std::strlen(text);
    return bytes;
}

// What the scanner cannot do with less: one look at every byte.
size_t PlainScan(const char* text) {
    size_t count = 0;
    for (const char* p = text; *p; ++p)
        count += *p == '\n' || *p == '\r' || *p == '{' || *p == '}';
    return count;
}

void BM_ShaderParse(benchmark::State& state) {
    static const bool s_Started = Start();
    if (!s_Started) {
        state.SkipWithError("no graphics device");
        return;
    }
    for (const char* text : kTexts) {
        Tintora::IntShader* shader = Tintora::ParseShader(text);
        if (!shader) {
            state.SkipWithError("a benchmark text did not parse");
            return;
        }
        delete shader;
    }
    double parseNs = 0.0, scanNs = 0.0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (const char* text : kTexts)
            delete Tintora::ParseShader(text);
        parseNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        start = Clock::now();
        size_t found = 0;
        for (const char* text : kTexts)
            found += PlainScan(text);
        benchmark::DoNotOptimize(found);
        scanNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    const double kilobytes = double(TotalBytes()) * double(state.iterations()) / 1024.0;
    state.counters["parse_KBps"] = kilobytes / (parseNs * 1e-9);
    state.counters["scan_KBps"] = kilobytes / (scanNs * 1e-9);
    state.counters["x_scan"] = parseNs / scanNs;
}
BENCHMARK(BM_ShaderParse);

} // namespace
