// Shader text as anything may leave it on a disc: the bytes (with a terminating NUL added)
// are scanned, parsed, built and linked through ParseShader, and the result deleted. The leak
// sanitizer cannot stop the threads of a program under the emulator (its check at exit never
// ends there), so leaks are found by parsing each text twice: the first parse fills what the
// run keeps (property names, the error list, the program cache), and the second must end with
// no more heap in use than it started with. A failed parse that loses its strings or objects
// is a finding.
#include "core/BaseObject.h"
#include "gfx/GfxDevice.h"
#include "platform/wii/WiiDeviceContext.h"
#include "shaders/IntShader.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"

#include <sanitizer/allocator_interface.h>
#include <sdk/sdkctl_gx.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
bool Start() {
    Object::InitializeAllClasses();
    InitializeVI();
    sdkctl_gx_set_pixels(0);
    if (!InitializeGfxDevice())
        return false;
    Tintora::InitTintora();
    // The scanner's buffers settle over the first parses.
    for (int i = 0; i < 2; ++i)
        delete Tintora::ParseShader("");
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
    const size_t before = __sanitizer_get_current_allocated_bytes();
    delete Tintora::ParseShader(text.data());
    const size_t after = __sanitizer_get_current_allocated_bytes();
    if (after > before) {
        std::fprintf(stderr, "shader text parse leaked %zu bytes\n", after - before);
        std::abort();
    }
    return 0;
}
