// The video interface stand-in: the configured mode, the frame buffer shown at each retrace,
// the clock moved one field per retrace wait, and the ring of presented frames (decoded to
// RGBA, written as PNG files when the host asks for them).
#include "core/Core.h"
#include "gx/GXPicture.h"
#include "sdk/vi.h"

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <deque>
#include <new>
#include <vector>

namespace {

constexpr size_t kKeepFrames = 64;

// The kept pictures are the host's, not the console's: 64 frames of 640 by 480 would fill the
// console's MEM2 heap. A frame that shows a display copy's picture as it is keeps that picture.
struct Frame {
    sdk_vi_frame info;
    sdk::gx::SharedPicture rgba;
};

struct Video {
    // Console settings.
    u32 tvFormat = VI_NTSC;
    u32 dtv = 0;
    s32 scanMode = -1;
    // Interface state.
    bool initialized = false;
    GXRenderModeObj mode{};
    sdk_vi_status status{};
    void* pendingFb = nullptr;
    bool pendingBlack = true;
    bool flushed = false;
    s64 base = 0; // the tick retraces are counted from
    bool haveBase = false;
    u32 dimmingCount = 0;
    // Presented frames.
    u32 frameCount = 0;
    std::deque<Frame> frames;
};

Video& V() {
    static Video* v = new Video();
    return *v;
}

// Ticks per field, as a fraction: ticks = k * num / den for retrace k.
void FieldRate(s64& num, s64& den) {
    Video& v = V();
    u32 format = v.status.configured ? v.status.tv_mode >> 2 : v.tvFormat;
    if (format == VI_PAL) {
        num = OS_TIMER_CLOCK;
        den = 50;
    } else {
        num = s64(OS_TIMER_CLOCK) * 1001;
        den = 60000;
    }
}

// YUYV (Y0 U Y1 V per pixel pair, video range) to RGBA.
void DecodeYuyv(const u8* xfb, u32 stridePixels, u32 width, u32 height, u8* out) {
    for (u32 y = 0; y < height; ++y) {
        const u8* row = xfb + size_t(y) * stridePixels * 2;
        for (u32 x = 0; x < width; ++x) {
            const u8* pair = row + (x / 2) * 4;
            const u32 rgba = sdk::gx::YuyvToRgba(pair[(x & 1) ? 2 : 0], pair[1], pair[3]);
            memcpy(out + (size_t(y) * width + x) * 4, &rgba, 4);
        }
    }
}

bool WritePng(const char* path, const u8* rgba, u32 width, u32 height) {
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        fclose(f);
        return false;
    }
    std::vector<png_bytep> rows(height);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    for (u32 y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(rgba + size_t(y) * width * 4);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

bool WriteFramePng(const char* dir, const Frame& frame) {
    char path[4096];
    int n = snprintf(path, sizeof(path), "%s/frame_%06u.png", dir, frame.info.number);
    if (n < 0 || size_t(n) >= sizeof(path))
        return false;
    return WritePng(path, frame.info.rgba, frame.info.width, frame.info.height);
}

// The retrace showed what the last flush committed: keep it as a frame.
void Present(s64 tick) {
    Video& v = V();
    Frame frame;
    // The oldest kept picture's memory may take a new one (new memory costs a page fault a page).
    if (v.frames.size() >= kKeepFrames) {
        sdk::gx::DropPicture(std::move(v.frames.front().rgba));
        v.frames.pop_front();
    }
    sdk_vi_frame& info = frame.info;
    info.number = v.frameCount;
    info.tick = tick;
    info.width = v.status.configured ? v.status.fb_width : 640;
    info.height = v.status.configured ? v.status.xfb_height : 480;
    info.black = v.status.black || !v.status.next_fb ||
                 !sdk::gx::InOneArena(v.status.next_fb,
                                      size_t((info.width + 15) & ~15u) * info.height * 2);
    info.xfb = v.status.next_fb;
    const size_t bytes = size_t(info.width) * info.height * 4;
    if (info.black || !v.status.configured) {
        frame.rgba = sdk::gx::NewPicture(bytes);
        const u32 black = 0xFF000000u; // R G B 0, A 255
        for (size_t i = 0; i < bytes; i += 4)
            memcpy(frame.rgba->data() + i, &black, 4);
    } else {
        u32 stride = (info.width + 15) & ~15u;
        sdk::gx::SharedPicture shadow = sdk::gx::ShareXfbShadow(info.xfb, stride, info.height);
        if (shadow && stride == info.width) {
            // The copy's picture has the frame's rows: the frame keeps it.
            frame.rgba = std::move(shadow);
        } else {
            frame.rgba = sdk::gx::NewPicture(bytes);
            u8* out = frame.rgba->data();
            if (shadow)
                for (u32 y = 0; y < info.height; ++y)
                    memcpy(out + size_t(y) * info.width * 4,
                           shadow->data() + size_t(y) * stride * 4, size_t(info.width) * 4);
            else
                DecodeYuyv(static_cast<const u8*>(info.xfb), stride, info.width, info.height, out);
        }
    }
    v.frames.push_back(std::move(frame));
    Frame& kept = v.frames.back();
    kept.info.rgba = kept.rgba->data();
    ++v.frameCount;
    sdk::gx::FramePresented(v.frameCount);

    const sdk_config& config = sdk::Config();
    if (config.frames_out) {
        mkdir(config.frames_out, 0777);
        if (!WriteFramePng(config.frames_out, kept))
            fprintf(stderr, "sdk: could not write frame %u into '%s'\n", kept.info.number,
                    config.frames_out);
    }
    if (config.frames_limit > 0 && v.frameCount >= u32(config.frames_limit))
        sdk::Exit(SDK_EXIT_NORMAL, 0, nullptr, nullptr, GXColor{0, 0, 0, 0}, GXColor{0, 0, 0, 0});
}

} // namespace

extern "C" {

void VIInit(void) {
    sdk::Boot();
    Video& v = V();
    v.initialized = true;
    v.pendingBlack = true;
    v.status.black = 1;
    if (!v.haveBase) {
        v.base = sdk::Now();
        v.haveBase = true;
    }
}

void VIConfigure(const GXRenderModeObj* rm) {
    if (!rm)
        return;
    Video& v = V();
    v.mode = *rm;
    v.status.configured = 1;
    v.status.tv_mode = rm->viTVmode;
    v.status.fb_width = rm->fbWidth;
    v.status.xfb_height = rm->xfbHeight;
    s64 num, den;
    FieldRate(num, den);
    v.status.field_ticks = num / den;
}

void VISetNextFrameBuffer(void* fb) { V().pendingFb = fb; }

void VISetBlack(BOOL black) { V().pendingBlack = black != 0; }

void VIFlush(void) {
    Video& v = V();
    v.status.next_fb = v.pendingFb;
    v.status.black = v.pendingBlack ? 1 : 0;
    v.flushed = true;
}

void VIWaitForRetrace(void) {
    sdk::Boot();
    Video& v = V();
    if (!v.haveBase) {
        v.base = sdk::Now();
        v.haveBase = true;
    }
    s64 num, den;
    FieldRate(num, den);
    // The first field boundary after now.
    s64 since = sdk::Now() - v.base;
    s64 k = since * den / num + 1;
    s64 target = v.base + (k * num + den - 1) / den;
    sdk::AdvanceTo(target);
    ++v.status.retraces;
    ++v.dimmingCount;
    if (v.flushed) {
        v.flushed = false;
        Present(target);
    }
}

u32 VIGetRetraceCount(void) { return V().status.retraces; }
u32 VIGetTvFormat(void) { return V().tvFormat; }
u32 VIGetDTVStatus(void) { return V().dtv; }

u32 VIGetScanMode(void) {
    Video& v = V();
    if (v.scanMode >= 0)
        return u32(v.scanMode);
    if (!v.status.configured)
        return VI_INTERLACE;
    return v.status.tv_mode & 3;
}

void VISetTrapFilter(u8 filter) { V().status.trap_filter = filter; }

BOOL VIEnableDimming(BOOL enable) {
    BOOL previous = V().status.dimming_enabled;
    V().status.dimming_enabled = enable ? 1 : 0;
    return previous;
}
void VIResetDimmingCount(void) { V().dimmingCount = 0; }
u32 VIGetDimmingCount(void) { return V().dimmingCount; }
BOOL VISetTimeToDimming(u32 time) {
    V().status.time_to_dimming = time;
    return TRUE;
}

// ---- Host control ----------------------------------------------------------------------------
void sdkctl_vi_set_tv_format(u32 format) { V().tvFormat = format; }
void sdkctl_vi_set_dtv(u32 connected) { V().dtv = connected; }
void sdkctl_vi_set_scan_mode(s32 mode) { V().scanMode = mode; }

u32 sdkctl_vi_frame_count(void) { return V().frameCount; }

const sdk_vi_frame* sdkctl_vi_frame(u32 number) {
    for (const Frame& f : V().frames)
        if (f.info.number == number)
            return &f.info;
    return nullptr;
}

int sdkctl_vi_dump_png(const char* dir, s64 number) {
    if (!dir)
        return FALSE;
    bool any = false;
    for (const Frame& f : V().frames) {
        if (number >= 0 && f.info.number != u64(number))
            continue;
        if (!WriteFramePng(dir, f))
            return FALSE;
        any = true;
    }
    return any ? TRUE : FALSE;
}

int sdkctl_vi_write_png(const char* path, const u8* rgba, u32 width, u32 height) {
    if (!path || !rgba || !width || !height)
        return FALSE;
    return WritePng(path, rgba, width, height) ? TRUE : FALSE;
}

const sdk_vi_status* sdkctl_vi_status(void) {
    return &V().status;
}

void sdkctl_vi_reset(void) {
    Video& v = V();
    u32 format = v.tvFormat, dtv = v.dtv;
    s32 scan = v.scanMode;
    v.~Video();
    new (&v) Video();
    v.tvFormat = format;
    v.dtv = dtv;
    v.scanMode = scan;
    sdk::gx::FramePresented(0);
}

} // extern "C"
