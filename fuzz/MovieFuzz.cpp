// The movie player stand-in over arbitrary bytes: the input is a disc file opened as a movie;
// when it opens, every frame is drawn (its JPEG decoded) and its sound mixed, frame after frame
// on the virtual clock. Neither a crash nor an exit through the JPEG library, nor a read outside
// the file (the buffer is exactly the documented size, on the host heap under the sanitizer).
#include "sdk/ax.h"
#include "sdk/dvd.h"
#include "sdk/os.h"
#include "sdk/sdkctl.h"
#include "sdk/sdkctl_gx.h"
#include "sdk/thp.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

std::string DiscFolder() {
    static std::string folder = [] {
        char dir[] = "/tmp/kelvo-fuzz-movie-XXXXXX";
        const char* made = mkdtemp(dir);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* s_Voices = OSAllocFromMEM1ArenaLo(AX_MAX_VOICES * AX_VOICE_RECORD_SIZE, 32);
    static bool s_Started = [] {
        sdk_config config;
        sdkctl_default_config(&config);
        static const std::string root = DiscFolder();
        config.disc_root = root.c_str();
        sdkctl_init(&config);
        sdkctl_gx_set_pixels(1);
        return true;
    }();
    (void)s_Started;
    if (size > (4u << 20))
        return 0;
    const std::string path = DiscFolder() + "/movie";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    sdkctl_dvd_reset();
    sdkctl_gx_reset();
    sdkctl_ax_reset();
    AXInitSpecifyMem(AX_MAX_VOICES, s_Voices);
    THPPlayerInit(1);
    if (THPPlayerOpen("/movie", FALSE)) {
        THPVideoInfo video;
        THPAudioInfo audio;
        THPPlayerGetVideoInfo(&video);
        THPPlayerGetAudioInfo(&audio);
        const u32 need = THPPlayerCalcNeedMemory();
        u8* buffer = static_cast<u8*>(std::aligned_alloc(32, (need + 31) & ~31u));
        if (buffer && THPPlayerSetBuffer(buffer) && THPPlayerPrepare(0, THP_PLAY_ONCE, 0) && THPPlayerPlay()) {
            // Every frame at its time, at most 64, with the sound mixed in between.
            for (int k = 0; k < 64 && THPPlayerGetState() == THP_STATE_PLAYING; ++k) {
                THPPlayerDrawCurrentFrame(&GXNtsc480IntDf, 0, 0, 640, 456);
                THPPlayerDrawDone();
                sdkctl_advance(OS_TIMER_CLOCK / 240 + 1);
            }
        }
        THPPlayerStop();
        THPPlayerClose();
        std::free(buffer);
    }
    THPPlayerQuit();
    sdkctl_ax_reset();
    return 0;
}
