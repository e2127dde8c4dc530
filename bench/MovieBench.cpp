// One 640 x 456 movie frame decoded and drawn into the EFB through the movie player stand-in
// (the clock moved on one frame, then THPPlayerDrawCurrentFrame and THPPlayerDrawDone), beside
// libjpeg-turbo decoding the same JPEG alone into an RGB buffer (jpeg_read_scanlines). Reported
// as a ratio in the same run.
#include "MeanSeconds.h"

#include "support/MediaWriter.h"
#include "support/TempDir.h"

#include <sdk/dvd.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>
#include <sdk/thp.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 640, kHeight = 456, kFrames = 4;

// A picture with detail in both directions, so the JPEG carries real work.
void Picture(uint32_t f, uint32_t x, uint32_t y, uint8_t rgb[3]) {
    rgb[0] = uint8_t(x * 255 / kWidth);
    rgb[1] = uint8_t((y * 3 + f * 40) & 0xFF);
    rgb[2] = uint8_t(((x / 16 + y / 16) & 1) ? 200 : 40);
}

// The movie on a disc folder, open and playing in a loop with no sound.
struct MoviePlayback {
    MoviePlayback() {
        testsupport::MovieFixture m;
        m.width = kWidth;
        m.height = kHeight;
        m.frames = kFrames;
        m.fps1000 = 30000;
        m.picture = Picture;
        const std::vector<uint8_t> bytes = testsupport::WriteMovie(m);
        testsupport::WriteFile(dir.File("movie"), std::string(bytes.begin(), bytes.end()));
        saved = *sdkctl_config();
        sdk_config config = saved;
        config.disc_root = dir.Path().c_str();
        sdkctl_init(&config);
        sdkctl_dvd_reset();
        sdkctl_gx_reset();
        mode = GXNtsc480IntDf;
        mode.efbHeight = kHeight;
        ok = THPPlayerInit(0) && THPPlayerOpen("/movie", FALSE);
        storage.resize(ok ? THPPlayerCalcNeedMemory() + 32 : 0);
        u8* buffer = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
        ok = ok && THPPlayerSetBuffer(buffer) && THPPlayerPrepare(0, THP_PLAY_LOOP, 0) && THPPlayerPlay();
    }
    ~MoviePlayback() {
        THPPlayerStop();
        THPPlayerClose();
        THPPlayerQuit();
        sdkctl_dvd_reset();
        sdkctl_init(&saved);
    }
    // The next frame falls due, and is decoded and drawn.
    void Frame() {
        sdkctl_advance(OS_TIMER_CLOCK / 30 + 1);
        if (THPPlayerDrawCurrentFrame(&mode, 0, 0, kWidth, kHeight) < 0)
            ++undrawn;
        THPPlayerDrawDone();
    }
    testsupport::TempDir dir;
    sdk_config saved;
    GXRenderModeObj mode;
    std::vector<uint8_t> storage;
    bool ok = false;
    int undrawn = 0; // calls that found no new frame (should stay 0)
};

// The same picture's JPEG decoded by the library alone.
struct PlainDecode {
    PlainDecode() : rgb(size_t(kWidth) * kHeight * 3) {
        std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                Picture(0, x, y, &picture[(size_t(y) * kWidth + x) * 3]);
        jpeg = testsupport::EncodeJpeg(picture, kWidth, kHeight, 90);
    }
    void Frame() {
        jpeg_decompress_struct d;
        jpeg_error_mgr errors;
        d.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_RGB;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &rgb[size_t(d.output_scanline) * kWidth * 3];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(rgb.data());
    }
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> rgb;
};

void BM_MovieFrame(benchmark::State& bench) {
    MoviePlayback movie;
    if (!movie.ok) {
        bench.SkipWithError("the movie did not open and play");
        return;
    }
    for (auto _ : bench)
        movie.Frame();
    PlainDecode plain;
    const double plainSeconds = MeanSeconds([&] { plain.Frame(); });
    const double movieSeconds = MeanSeconds([&] { movie.Frame(); });
    bench.counters["movie_ms"] = movieSeconds * 1e3;
    bench.counters["jpeg_ms"] = plainSeconds * 1e3;
    bench.counters["ratio"] = movieSeconds / plainSeconds;
    bench.counters["undrawn"] = movie.undrawn;
}
BENCHMARK(BM_MovieFrame)->Unit(benchmark::kMillisecond);

} // namespace
