// Shader text as anything may leave it on a disc: the bytes (with a terminating NUL added)
// are scanned, parsed, built and linked through ParseShader, and the result deleted. Run with
// leak detection on, a failed parse that loses its strings or objects is a finding.
#include "core/BaseObject.h"
#include "gfx/GfxDevice.h"
#include "platform/wii/WiiDeviceContext.h"
#include "shaders/IntShader.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"

#include <sdk/sdkctl_gx.h>

#include <cstdint>
#include <vector>

namespace {
bool Start() {
    Object::InitializeAllClasses();
    InitializeVI();
    sdkctl_gx_set_pixels(0);
    if (!InitializeGfxDevice())
        return false;
    Tintora::InitTintora();
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_Started = Start();
    if (!s_Started)
        return 0;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    delete Tintora::ParseShader(text.data());
    return 0;
}
