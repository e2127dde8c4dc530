// Image throughput on one 640x480 frame: the engine's DXT decoder beside libsquish (both on one
// thread; goal: at least libsquish's speed), and every direct conversion to a GX texture
// format, with memcpy of the same frame as the ceiling.
// Rates are in MB/s of decoded pixels (DXT) or of source pixels (conversions), and in pixels.
// Uploads through the graphics device: the same frame again and again under one id (its
// memory reused), and a 512x512 ARGB32 texture with its ten levels; each beside the plain
// conversion of the same levels, the counter upload_over_convert giving their ratio. Both are
// timed in the thread's processor time, so a busy machine that takes the processor away in
// the middle of one of them does not tilt the ratio, and they take turns at going first; an
// untimed round before them makes the id's memory, so short runs time the reuse too. Goal: an
// upload within 1.1 times its conversions.
#include "gfx/DXTDecompression.h"
#include "gfx/GfxDevice.h"
#include "gfx/Image.h"
#include "gfx/Texture2D.h"
#include "gfx/TextureFormat.h"
#include "gfx/WiiTextureConversion.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"

#include "Goal.h"
#include "ThreadTime.h"

#include <sdk/gx.h>
#include <sdk/sdkctl_gx.h>

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>


namespace {

const int kWidth = 640, kHeight = 480, kPixels = kWidth * kHeight;

// A frame with smooth gradients and some noise, so DXT blocks use all their palette entries.
const std::vector<UInt8>& FrameRGBA() {
    static std::vector<UInt8> frame = [] {
        std::vector<UInt8> f(size_t(kPixels) * 4);
        UInt32 noise = 12345;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                noise = noise * 1664525u + 1013904223u;
                UInt8* p = &f[(size_t(y) * kWidth + x) * 4];
                p[0] = UInt8(x * 255 / kWidth);
                p[1] = UInt8(y * 255 / kHeight);
                p[2] = UInt8((x ^ y) + (noise >> 29));
                p[3] = UInt8(255 - (x + y) / 5);
            }
        return f;
    }();
    return frame;
}

// The frame in an engine format.
std::vector<UInt8> FrameIn(TextureFormat format) {
    const std::vector<UInt8>& rgba = FrameRGBA();
    std::vector<UInt8> out(size_t(kPixels) * GetBytesFromTextureFormat(format));
    for (int i = 0; i < kPixels; ++i) {
        const UInt8* s = &rgba[size_t(i) * 4];
        UInt8* d = &out[size_t(i) * GetBytesFromTextureFormat(format)];
        switch (format) {
        case kTexFormatAlpha8:
            d[0] = s[3];
            break;
        case kTexFormatARGB4444:
            d[0] = UInt8((s[3] & 0xF0) | s[0] >> 4);
            d[1] = UInt8((s[1] & 0xF0) | s[2] >> 4);
            break;
        case kTexFormatRGB24:
            memcpy(d, s, 3);
            break;
        case kTexFormatRGBA32:
            memcpy(d, s, 4);
            break;
        case kTexFormatARGB32:
            d[0] = s[3], d[1] = s[0], d[2] = s[1], d[3] = s[2];
            break;
        case kTexFormatRGB565: {
            unsigned v = (s[0] >> 3) << 11 | (s[1] >> 2) << 5 | s[2] >> 3;
            d[0] = UInt8(v >> 8), d[1] = UInt8(v);
            break;
        }
        case kTexFormatBGR24:
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
            break;
        }
    }
    return out;
}

const std::vector<UInt8>& FrameDXT(int squishFlags) {
    static std::vector<UInt8> frames[3];
    std::vector<UInt8>& f = frames[squishFlags == squish::kDxt1 ? 0 : squishFlags == squish::kDxt3 ? 1 : 2];
    if (f.empty()) {
        f.resize(size_t(squish::GetStorageRequirements(kWidth, kHeight, squishFlags)));
        squish::CompressImage(FrameRGBA().data(), kWidth, kHeight, f.data(),
                              squishFlags | squish::kColourRangeFit);
    }
    return f;
}

void Rates(benchmark::State& state, size_t bytesPerFrame) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytesPerFrame));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<UInt8>& src = FrameRGBA();
    std::vector<UInt8> dst(src.size());
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Rates(state, src.size());
}
BENCHMARK(BM_Memcpy);

void DecodeEngine(benchmark::State& state, TextureFormat format, int squishFlags) {
    const std::vector<UInt8>& blocks = FrameDXT(squishFlags);
    std::vector<UInt8> rgba(size_t(kPixels) * 4);
    for (auto _ : state) {
        DecompressDXT(format, kWidth, kHeight, blocks.data(), kWidth, kHeight, rgba.data());
        benchmark::DoNotOptimize(rgba.data());
    }
    Rates(state, rgba.size());
}

// libsquish on the calling thread alone, as the engine's decoder runs: its per-block call, the
// block's pixels placed into the frame as its whole-image call does (which Debian's build
// spreads over every processor, so its rate would follow the machine's load).
void SquishOneThread(UInt8* rgba, const UInt8* blocks, int squishFlags) {
    const int blockBytes = squishFlags == squish::kDxt1 ? 8 : 16;
    for (int y = 0; y < kHeight; y += 4)
        for (int x = 0; x < kWidth; x += 4, blocks += blockBytes) {
            UInt8 pixels[16 * 4];
            squish::Decompress(pixels, blocks, squishFlags);
            for (int row = 0; row < 4; ++row)
                std::memcpy(rgba + (size_t(y + row) * kWidth + x) * 4, pixels + row * 16, 16);
        }
}

void DecodeSquish(benchmark::State& state, int squishFlags) {
    const std::vector<UInt8>& blocks = FrameDXT(squishFlags);
    std::vector<UInt8> rgba(size_t(kPixels) * 4);
    for (auto _ : state) {
        SquishOneThread(rgba.data(), blocks.data(), squishFlags);
        benchmark::DoNotOptimize(rgba.data());
    }
    Rates(state, rgba.size());
}

// The engine's decoder and libsquish on one thread, timed by turns in the thread's processor
// time: "vs_libsquish" is libsquish's time over the engine's (goal: 1 or more).
void DecodeVersus(benchmark::State& state, TextureFormat format, int squishFlags) {
    const std::vector<UInt8>& blocks = FrameDXT(squishFlags);
    std::vector<UInt8> rgba(size_t(kPixels) * 4);
    double engine = 0, squishTime = 0;
    bool engineFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const double start = ThreadNanoseconds();
            if ((turn == 0) == engineFirst) {
                DecompressDXT(format, kWidth, kHeight, blocks.data(), kWidth, kHeight, rgba.data());
                benchmark::DoNotOptimize(rgba.data());
                engine += ThreadNanoseconds() - start;
            } else {
                SquishOneThread(rgba.data(), blocks.data(), squishFlags);
                benchmark::DoNotOptimize(rgba.data());
                squishTime += ThreadNanoseconds() - start;
            }
        }
        engineFirst = !engineFirst;
    }
    ReportAtLeast(state, "vs_libsquish", engine > 0 ? squishTime / engine : 0, 1.0);
}

void Convert(benchmark::State& state, int gxFormat, TextureFormat source) {
    std::vector<UInt8> pixels = source == kTexFormatDXT1 ? FrameDXT(squish::kDxt1) : FrameIn(source);
    std::vector<UInt8> level(wii::GetGxTextureSize(gxFormat, kWidth, kHeight));
    std::pair<int, int> padded = wii::RoundGxTextureDimensionsToBlocks(gxFormat, kWidth, kHeight);
    for (auto _ : state) {
        wii::ConvertImage(false, level.data(), pixels.data(), gxFormat, source, kWidth, kHeight,
                          padded.first, padded.second);
        benchmark::DoNotOptimize(level.data());
    }
    Rates(state, pixels.size());
}

GfxDevice& Device() {
    static GfxDevice* device = [] {
        wii::InitMemoryHeaps();
        InitializeVI();
        sdkctl_gx_set_pixels(0);
        GfxDevice* d = CreateWiiGfxDevice();
        s_device = d;
        return d;
    }();
    return *device;
}

// Converts the levels of a width x height chain as the device's upload does, into memory laid
// out as the device's.
void ConvertLevels(UInt8* destination, const UInt8* source, int gx, TextureFormat format,
                   int width, int height, int levels) {
    for (int level = 0; level < levels; ++level) {
        const std::pair<int, int> padded = wii::RoundGxTextureDimensionsToBlocks(gx, width, height);
        wii::ConvertImage(false, destination, source, gx, format, width, height, padded.first,
                          padded.second);
        destination += GXGetTexBufferSize(u16(width), u16(height), u32(gx), GX_FALSE, 0);
        source += CalculateImageSize(width, height, format, 1);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
}

// Microseconds of processor time this thread has used.
double ThreadMicroseconds() { return ThreadNanoseconds() * 1e-3; }

// The upload of pixels (width x height, levels levels) under one id, each iteration timed
// beside converting the same levels.
void Upload(benchmark::State& state, const std::vector<UInt8>& pixels, TextureFormat format,
            int width, int height, int levels) {
    // Both halves read every level from pixels: a shorter source would have them read whatever
    // the heap keeps after it (the reference's own fresh output, as it happened).
    if (pixels.size() < size_t(CalculateMipMapOffset(width, height, format, levels))) {
        state.SkipWithError("the source is shorter than its levels");
        return;
    }
    GfxDevice& device = Device();
    const int gx = wii::GetGxCompatibleFormat(format);
    std::vector<UInt8> converted(
        GXGetTexBufferSize(u16(width), u16(height), u32(gx), levels > 1, u8(levels)) + 32);
    UInt8* aligned = converted.data() + (32 - uintptr_t(converted.data()) % 32) % 32;
    const int id = 2;
    // One untimed round first: the id's image memory is made and both destinations touched, so
    // even a run of one iteration times the upload into memory it reuses, as a texture that
    // uploads again does.
    device.UploadTexture2D(id, kTexDim2D, pixels.data(), width, height, format, levels, false, 0);
    ConvertLevels(aligned, pixels.data(), gx, format, width, height, levels);
    double upload = 0, convert = 0;
    bool uploadFirst = true;
    const unsigned long blocks = wii::GetMem2AllocationCount();
    for (auto _ : state) {
        // Whichever runs first finds the caches as the other left them: they take turns.
        for (int turn = 0; turn < 2; ++turn) {
            const double a = ThreadMicroseconds();
            if ((turn == 0) == uploadFirst) {
                device.UploadTexture2D(id, kTexDim2D, pixels.data(), width, height, format,
                                       levels, false, 0);
                upload += ThreadMicroseconds() - a;
            } else {
                ConvertLevels(aligned, pixels.data(), gx, format, width, height, levels);
                benchmark::DoNotOptimize(aligned);
                convert += ThreadMicroseconds() - a;
            }
        }
        uploadFirst = !uploadFirst;
    }
    // Blocks the timed rounds took from MEM2: 0 while the upload reuses the id's memory, so no
    // round pays for a fresh block's first touch.
    state.counters["mem2_blocks"] = double(wii::GetMem2AllocationCount() - blocks);
    device.DeleteTexture(id);
    state.counters["upload_us"] = upload / double(state.iterations());
    state.counters["convert_us"] = convert / double(state.iterations());
    ReportAtMost(state, "upload_over_convert", convert > 0 ? upload / convert : 0, 1.1);
}

void UploadFrame(benchmark::State& state, TextureFormat source) {
    static std::vector<UInt8> pixels;
    pixels = source == kTexFormatDXT1 ? FrameDXT(squish::kDxt1) : FrameIn(source);
    Upload(state, pixels, source, kWidth, kHeight, 1);
}

void UploadMipChain(benchmark::State& state) {
    const int side = 512, levels = 10;
    // Every level's pixels: both halves read the whole chain from here.
    std::vector<UInt8> pixels(size_t(CalculateMipMapOffset(side, side, kTexFormatARGB32, levels)));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = UInt8(i * 7 + (i >> 11));
    Upload(state, pixels, kTexFormatARGB32, side, side, levels);
}

const char* GxName(int gx) {
    switch (gx) {
    case GX_TF_I4: return "I4";
    case GX_TF_I8: return "I8";
    case GX_TF_IA4: return "IA4";
    case GX_TF_IA8: return "IA8";
    case GX_TF_RGB565: return "RGB565";
    case GX_TF_RGB5A3: return "RGB5A3";
    case GX_TF_RGBA8: return "RGBA8";
    default: return "CMPR";
    }
}

const char* SourceName(TextureFormat f) {
    switch (f) {
    case kTexFormatAlpha8: return "Alpha8";
    case kTexFormatARGB4444: return "ARGB4444";
    case kTexFormatRGB24: return "RGB24";
    case kTexFormatRGBA32: return "RGBA32";
    case kTexFormatARGB32: return "ARGB32";
    case kTexFormatRGB565: return "RGB565";
    case kTexFormatBGR24: return "BGR24";
    default: return "DXT1";
    }
}

int Register() {
    const struct {
        const char* name;
        TextureFormat format;
        int squish;
    } dxt[] = {{"DXT1", kTexFormatDXT1, squish::kDxt1},
               {"DXT3", kTexFormatDXT3, squish::kDxt3},
               {"DXT5", kTexFormatDXT5, squish::kDxt5}};
    for (const auto& d : dxt) {
        benchmark::RegisterBenchmark((std::string("BM_DecodeDXT/engine/") + d.name).c_str(),
                                     DecodeEngine, d.format, d.squish);
        benchmark::RegisterBenchmark((std::string("BM_DecodeDXT/libsquish/") + d.name).c_str(),
                                     DecodeSquish, d.squish);
        benchmark::RegisterBenchmark((std::string("BM_DecodeDXT/vs_libsquish/") + d.name).c_str(),
                                     DecodeVersus, d.format, d.squish);
    }

    // The direct pairs: the GX format and its sources.
    const TextureFormat seven[] = {kTexFormatAlpha8, kTexFormatARGB4444, kTexFormatRGB24,
                                   kTexFormatARGB32, kTexFormatRGB565,   kTexFormatBGR24,
                                   kTexFormatRGBA32};
    std::vector<std::pair<int, TextureFormat>> pairs = {{GX_TF_I4, kTexFormatAlpha8},
                                                        {GX_TF_I4, kTexFormatRGB24},
                                                        {GX_TF_I8, kTexFormatAlpha8},
                                                        {GX_TF_I8, kTexFormatRGB24}};
    for (int gx : {GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8})
        for (TextureFormat f : seven)
            if (f != kTexFormatAlpha8 || gx == GX_TF_IA4 || gx == GX_TF_IA8 || gx == GX_TF_RGB565)
                pairs.push_back({gx, f});
    pairs.push_back({GX_TF_CMPR, kTexFormatDXT1});
    for (const auto& p : pairs)
        benchmark::RegisterBenchmark(
            (std::string("BM_Convert/") + GxName(p.first) + "/" + SourceName(p.second)).c_str(),
            Convert, p.first, p.second);

    // Through the device, each source in the GX format the device gives it.
    for (TextureFormat f : seven)
        benchmark::RegisterBenchmark((std::string("BM_Upload/") +
                                      GxName(wii::GetGxCompatibleFormat(f)) + "/" + SourceName(f))
                                         .c_str(),
                                     UploadFrame, f);
    benchmark::RegisterBenchmark("BM_Upload/CMPR/DXT1", UploadFrame, kTexFormatDXT1);
    benchmark::RegisterBenchmark("BM_Upload/RGBA8/ARGB32/512x512x10", UploadMipChain);
    return 0;
}
const int s_Registered = Register();

} // namespace
