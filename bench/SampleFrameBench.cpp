// One frame of the sample game with pixels on, as `./dev.sh run` plays it: the program started
// on the sample disc (after a restart, so without the wrist-strap reminder) and its first level
// loaded once, then frames run and timed (input, scripts, animation, skinning, the camera's
// render through the graphics device into the GX stand-in's rasterizer, the display copy and
// the present). `vs_console_frame` is a frame's time over one console frame (1/59.94 s); at or
// below 1 the player keeps up with `--realtime`. Beside it the same frames with the pixel work
// off (draws, states and copies still recorded): what the rest of the frame costs. Goal: the
// frame with pixels on within one console frame.
#include "Goal.h"
#include "player/PlayerLoop.h"
#include "player/PlayerStartup.h"
#include "platform/wii/WiiInput.h"

#include <benchmark/benchmark.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr double kConsoleFrameSeconds = 1001.0 / 60000.0;

void RunFrame() {
    InputProcess();
    PlayerLoop(false);
}

// state.range(0) 1: pixels on (the player); 0: pixels off, the rest of the frame alone.
void BM_SampleFrame(benchmark::State& state) {
    sdkctl_gx_set_pixels(int(state.range(0)));
    // The loading screen and the level's first frames are behind, and so are the first 64
    // presented frames, whose pictures the video interface keeps in new memory (later ones
    // reuse the oldest): frames now draw the level as the player does from then on.
    for (int i = 0; i < 70; ++i)
        RunFrame();
    typedef std::chrono::steady_clock Clock;
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        RunFrame();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double perFrame = state.iterations() ? seconds / double(state.iterations()) : 0.0;
    state.counters["frame_ms"] = perFrame * 1000.0;
    if (state.range(0))
        ReportAtMost(state, "vs_console_frame", perFrame / kConsoleFrameSeconds, 1.0);
    else
        state.counters["vs_console_frame"] = perFrame / kConsoleFrameSeconds;
    sdkctl_gx_set_pixels(1);
}
BENCHMARK(BM_SampleFrame)->ArgName("pixels")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // A start after a restart: both top bits of the reset code skip the wrist-strap reminder.
    char statePath[] = "/tmp/kelvo-sample-frame-XXXXXX";
    const int fd = mkstemp(statePath);
    if (fd < 0)
        return 1;
    close(fd);
    sdkctl_write_state_file(statePath, 0xC0000000u, 0, nullptr, 0);
    sdk_config config;
    sdkctl_default_config(&config);
    config.disc_root = KELVO_SAMPLE_DISC;
    config.state_file = statePath;
    sdkctl_init(&config);
    PlayerStartUp();
    std::remove(statePath);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
