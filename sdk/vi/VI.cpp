// The video interface stand-in: the configured mode, the frame buffer shown at each retrace,
// the clock moved one field per retrace wait, and the ring of presented frames (decoded to
// RGBA, written as PNG files when the host asks for them, on a writer thread of their own).
#include "core/Core.h"
#include "core/HostMemory.h"
#include "gx/GXPicture.h"
#include "sdk/vi.h"

#include <dirent.h>
#include <errno.h>
#include <png.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <new>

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
    sdk::HostDeque<Frame> frames;
};

// Host memory, as the pictures: the state and the ring of kept frames take nothing of MEM2.
Video& V() {
    static Video* v = sdk::NewHostObject<Video>();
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

// libpng's errors end the write without a word: the caller reports the failure once.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Writes the picture; 0, or the errno of the failure (EIO when the library gives none). Its
// memory is the host's: it runs on the frame writer's thread.
int WritePng(const char* path, const u8* rgba, u32 width, u32 height) {
    FILE* f = fopen(path, "wb");
    if (!f)
        return errno ? errno : EIO;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        fclose(f);
        return ENOMEM;
    }
    sdk::HostVector<png_bytep> rows(height);
    errno = 0;
    if (setjmp(png_jmpbuf(png))) {
        const int error = errno ? errno : EIO;
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return error;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Speed before size: one cheap filter for every row (the library's default tries all five
    // on each) and the fastest compression level.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 1);
    for (u32 y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(rgba + size_t(y) * width * 4);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The buffered end of the file may meet a full disc only here.
    errno = 0;
    const bool flushed = fflush(f) == 0 && !ferror(f);
    const int flushError = errno ? errno : EIO;
    if (fclose(f) != 0 && flushed)
        return errno ? errno : EIO;
    return flushed ? 0 : flushError;
}

// Writes "frame_%06u.png" into dir through a temporary name in the same folder, renamed once
// complete: the folder never holds half a picture. 0, or the errno of the failure.
int WriteFramePng(const char* dir, u32 number, const u8* rgba, u32 width, u32 height) {
    char path[4096], part[4096];
    int n = snprintf(path, sizeof(path), "%s/frame_%06u.png", dir, number);
    int m = snprintf(part, sizeof(part), "%s/.frame_%06u.png.part", dir, number);
    if (n < 0 || size_t(n) >= sizeof(path) || m < 0 || size_t(m) >= sizeof(part))
        return ENAMETOOLONG;
    int error = WritePng(part, rgba, width, height);
    if (!error && rename(part, path) != 0)
        error = errno ? errno : EIO;
    if (error)
        remove(part);
    return error;
}

// ---- The frame writer ----
// The frames of the frames folder are encoded and written in order on a host thread of their
// own, so the frame loop does not wait for the encoder: it waits only while kQueuedFrames
// frames are waiting, and no frame is dropped. A queued frame holds its picture (shared with
// the ring of kept frames, so nothing writes over it). The thread touches nothing of the
// console: not the scheduler or the clock (the frame loop's time is the same with frames or
// without), not the console heaps (the queue is the host's memory). The first write that fails
// stops the writing; the console thread reports it at the next retrace or at the exit, and
// ends the run. Every exit finishes the queue first (`sdk::FinishFrames`).
constexpr u32 kQueuedFrames = 4;

struct QueuedFrame {
    const char* dir; // the configuration's copy, which is never freed
    u32 number, width, height;
    sdk::gx::SharedPicture rgba;
};

struct FrameWriter {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t queued = PTHREAD_COND_INITIALIZER; // a frame was queued
    pthread_cond_t taken = PTHREAD_COND_INITIALIZER;  // a frame was written or dropped
    QueuedFrame queue[kQueuedFrames];
    u32 first = 0, count = 0;
    bool writing = false; // the thread holds a frame it took from the queue
    bool started = false;
    pthread_t thread{};
    // Frames are written on the presenting thread: in a child made by fork(), which has no
    // writer thread and must not start one (the emulator fails at it), or when the host could
    // not start it.
    bool onCaller = false;
    u32 written = 0;
    // The first failure; the frames after it are not written.
    bool failed = false, reported = false;
    // A second interrupt ends the process at once: no frame is begun after it.
    bool abandoned = false;
    // The frame the thread writes (while 'writing').
    const char* currentDir = nullptr;
    u32 currentNumber = 0;
    const char* failedDir = nullptr;
    u32 failedNumber = 0;
    int failedError = 0;
};

FrameWriter& Writer() {
    static FrameWriter* w = sdk::NewHostObject<FrameWriter>();
    return *w;
}

// Before a fork the queue is left alone (no frame half taken); the child forgets the parent's
// queue, which the parent writes.
void LockForFork() { pthread_mutex_lock(&Writer().lock); }
void UnlockAfterFork() { pthread_mutex_unlock(&Writer().lock); }
void ForgetAfterFork() {
    FrameWriter& w = Writer();
    pthread_mutex_unlock(&w.lock);
    pthread_cond_init(&w.queued, nullptr);
    pthread_cond_init(&w.taken, nullptr);
    for (QueuedFrame& q : w.queue)
        q.rgba.reset();
    w.first = w.count = 0;
    w.writing = false;
    w.started = false;
    w.onCaller = true;
}
const int s_watchForks = pthread_atfork(LockForFork, UnlockAfterFork, ForgetAfterFork);

// Records how a frame's write went; the writer's lock is held.
void CountWriteLocked(FrameWriter& w, const QueuedFrame& frame, int error) {
    if (!error) {
        ++w.written;
    } else if (!w.failed) {
        w.failed = true;
        w.failedDir = frame.dir;
        w.failedNumber = frame.number;
        w.failedError = error;
    }
}

void* WriteFrames(void*) {
    FrameWriter& w = Writer();
    pthread_mutex_lock(&w.lock);
    for (;;) {
        while (!w.count)
            pthread_cond_wait(&w.queued, &w.lock);
        QueuedFrame frame = std::move(w.queue[w.first]);
        w.first = (w.first + 1) % kQueuedFrames;
        --w.count;
        const bool skip = w.failed || w.abandoned;
        w.writing = true;
        w.currentDir = frame.dir;
        w.currentNumber = frame.number;
        pthread_mutex_unlock(&w.lock);
        const int error = skip ? 0
                               : WriteFramePng(frame.dir, frame.number, frame.rgba->data(),
                                               frame.width, frame.height);
        frame.rgba.reset();
        pthread_mutex_lock(&w.lock);
        // A frame the end at once took away from under the writer is no failure.
        if (!skip && !(w.abandoned && error))
            CountWriteLocked(w, frame, error);
        w.writing = false;
        pthread_cond_broadcast(&w.taken);
    }
    return nullptr;
}

// Waits until every queued frame is written (or dropped after a failure). Not from the writer
// itself (a crash there ends the process from its own thread).
void WaitForWriter() {
    FrameWriter& w = Writer();
    pthread_mutex_lock(&w.lock);
    if (w.started && !pthread_equal(pthread_self(), w.thread))
        while (w.count || w.writing)
            pthread_cond_wait(&w.taken, &w.lock);
    pthread_mutex_unlock(&w.lock);
}

// True for the names of the frame files this program writes ("frame_%06u.png").
bool IsFrameFileName(const char* name, u32* number) {
    if (strncmp(name, "frame_", 6) != 0)
        return false;
    const char* digits = name + 6;
    size_t n = 0;
    u64 value = 0;
    while (digits[n] >= '0' && digits[n] <= '9') {
        value = value * 10 + u64(digits[n] - '0');
        if (value > 0xFFFFFFFFu)
            return false;
        ++n;
    }
    // Six digits, more only without a leading zero ("%06u").
    if (n < 6 || (n > 6 && digits[0] == '0') || strcmp(digits + n, ".png") != 0)
        return false;
    *number = u32(value);
    return true;
}

// At the end of a run the frames folder holds this run's frames alone: frame files an earlier,
// longer run left beyond this run's last written frame are removed (nothing else in the folder
// is touched), so a folder given again never mixes two runs.
void RemoveFramesOfEarlierRuns() {
    static bool s_done;
    const char* dir = sdk::Config().frames_out;
    if (s_done || !dir)
        return;
    s_done = true;
    const u32 written = sdk::FramesWritten();
    DIR* folder = opendir(dir);
    if (!folder)
        return;
    char path[4096];
    while (const dirent* entry = readdir(folder)) {
        u32 number = 0;
        if (!IsFrameFileName(entry->d_name, &number) || number < written)
            continue;
        const int n = snprintf(path, sizeof(path), "%s/%s", dir, entry->d_name);
        if (n > 0 && size_t(n) < sizeof(path))
            unlink(path);
    }
    closedir(folder);
}

// A process that ends without an exit record (the program's main returned) still writes its
// frames.
void WaitForWriterAtExit() {
    WaitForWriter();
    RemoveFramesOfEarlierRuns();
}

// Queues a frame for the writer, waiting while the queue is full; without the thread (a forked
// child, or a host that cannot start one) writes it at once.
void QueueFrame(const char* dir, const Frame& frame) {
    FrameWriter& w = Writer();
    pthread_mutex_lock(&w.lock);
    if (!w.started && !w.onCaller) {
        // Signals sent to the process (Ctrl-C, the script runtime's) go to the console's threads,
        // not to this one; only the faults of its own code reach it.
        sigset_t blocked, previous;
        sigfillset(&blocked);
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGXFSZ})
            sigdelset(&blocked, fault);
        pthread_sigmask(SIG_BLOCK, &blocked, &previous);
        if (pthread_create(&w.thread, nullptr, WriteFrames, nullptr) == 0) {
            w.started = true;
            atexit(WaitForWriterAtExit);
        } else {
            w.onCaller = true;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    if (!w.started) {
        QueuedFrame now = {dir, frame.info.number, frame.info.width, frame.info.height, nullptr};
        const int error =
            w.failed ? 0 : WriteFramePng(dir, now.number, frame.info.rgba, now.width, now.height);
        if (!w.failed)
            CountWriteLocked(w, now, error);
        pthread_mutex_unlock(&w.lock);
        return;
    }
    while (w.count == kQueuedFrames)
        pthread_cond_wait(&w.taken, &w.lock);
    QueuedFrame& slot = w.queue[(w.first + w.count) % kQueuedFrames];
    slot = {dir, frame.info.number, frame.info.width, frame.info.height, frame.rgba};
    ++w.count;
    pthread_cond_signal(&w.queued);
    pthread_mutex_unlock(&w.lock);
}

// Reports the writer's first failure once; true when there was one.
bool ReportWriteFailure() {
    FrameWriter& w = Writer();
    pthread_mutex_lock(&w.lock);
    const bool report = w.failed && !w.reported;
    w.reported = w.reported || w.failed;
    const char* dir = w.failedDir;
    const u32 number = w.failedNumber;
    const int error = w.failedError;
    pthread_mutex_unlock(&w.lock);
    if (report)
        sdk::ReportOutputFailure("frame %u could not be written into '%s': %s", number, dir,
                                 strerror(error));
    return report;
}

// Ends the run when a frame could not be written.
void EndRunOnWriteFailure() {
    if (ReportWriteFailure()) {
        const GXColor none = {0, 0, 0, 0};
        sdk::Exit(SDK_EXIT_OUTPUT, 0, nullptr, nullptr, none, none);
    }
}

// Hands a presented frame to the writer, when there is a frames folder.
void KeepFrameOnDisc(const Frame& frame) {
    if (const char* dir = sdk::Config().frames_out)
        QueueFrame(dir, frame);
}

// Makes room in the ring for one more frame.
void DropOldestFrame() {
    Video& v = V();
    if (v.frames.size() >= kKeepFrames) {
        sdk::gx::DropPicture(std::move(v.frames.front().rgba));
        v.frames.pop_front();
    }
}

// The frame kept last: counted, and written when the host asks for frames.
void FinishFrame(Frame&& frame) {
    Video& v = V();
    v.frames.push_back(std::move(frame));
    Frame& kept = v.frames.back();
    kept.info.rgba = kept.rgba->data();
    ++v.frameCount;
    sdk::gx::FramePresented(v.frameCount);
    KeepFrameOnDisc(kept);
}

// The retrace showed what the last flush committed: keep it as a frame.
void Present(s64 tick) {
    Video& v = V();
    Frame frame;
    // The oldest kept picture's memory may take a new one (new memory costs a page fault a page).
    DropOldestFrame();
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
    FinishFrame(std::move(frame));
    // A frame the writer could not write ends the run (written at once in a forked child).
    EndRunOnWriteFailure();
    const GXColor none = {0, 0, 0, 0};
    const sdk_config& config = sdk::Config();
    if (config.frames_limit > 0 && v.frameCount >= u32(config.frames_limit))
        sdk::Exit(SDK_EXIT_NORMAL, 0, nullptr, nullptr, none, none);
}

// ---- The fatal error screen ----
// The text starts this far from the picture's left and top edges and wraps before the right.
constexpr u32 kFatalMargin = 48;

struct RomFont {
    const OSFontHeader* header;
    const u8* widths;
    const u8* sheet;
};

const RomFont& Font() {
    alignas(32) static u8 s_buffer[OS_FONT_SIZE_ANSI];
    static RomFont s_font = [] {
        OSFontHeader* header = reinterpret_cast<OSFontHeader*>(s_buffer);
        OSInitFont(header);
        return RomFont{header, s_buffer + header->widthTable, s_buffer + header->sheetImage};
    }();
    return s_font;
}

// The sheet cell of a character; the font's stand-in character for one it lacks.
u32 GlyphIndex(const RomFont& font, u8 c) {
    const OSFontHeader& h = *font.header;
    if (c < h.firstChar || c > h.lastChar || !font.widths[c - h.firstChar])
        c = static_cast<u8>(h.invalChar);
    return c - h.firstChar;
}

u32 Advance(const RomFont& font, u8 c) { return font.widths[GlyphIndex(font, c)]; }

// One texel's level (0 to 15) of the I4 sheet: 8x8 tiles of 32 bytes, the left texel high.
u32 SheetTexel(const RomFont& font, u32 x, u32 y) {
    const OSFontHeader& h = *font.header;
    const u8 byte = font.sheet[((y / 8) * (h.sheetWidth / 8u) + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2];
    return (x % 2) ? byte & 0x0F : byte >> 4;
}

void DrawGlyph(const RomFont& font, u8 c, GXColor fg, GXColor bg, u8* rgba, u32 width, u32 height,
               u32 left, u32 top) {
    const OSFontHeader& h = *font.header;
    const u32 index = GlyphIndex(font, c);
    const u32 cellX = (index % h.sheetColumn) * h.cellWidth;
    const u32 cellY = (index / h.sheetColumn) * h.cellHeight;
    for (u32 y = 0; y < h.cellHeight && top + y < height; ++y)
        for (u32 x = 0; x < h.cellWidth && left + x < width; ++x) {
            const u32 level = SheetTexel(font, cellX + x, cellY + y);
            if (!level)
                continue;
            u8* p = rgba + (size_t(top + y) * width + left + x) * 4;
            p[0] = u8((fg.r * level + bg.r * (15 - level) + 7) / 15);
            p[1] = u8((fg.g * level + bg.g * (15 - level) + 7) / 15);
            p[2] = u8((fg.b * level + bg.b * (15 - level) + 7) / 15);
        }
}

// The text in lines that fit between the margins: broken at line ends, else before the word
// that would cross the right margin, else (a word wider than a line) at the margin.
void DrawFatalText(const char* text, GXColor fg, GXColor bg, u8* rgba, u32 width, u32 height) {
    const RomFont& font = Font();
    const u32 right = width > 2 * kFatalMargin ? width - kFatalMargin : width;
    const u8* p = reinterpret_cast<const u8*>(text);
    u32 x = kFatalMargin, y = kFatalMargin;
    while (*p && y + font.header->cellHeight <= height) {
        if (*p == '\n') {
            x = kFatalMargin;
            y += font.header->leading;
            ++p;
            continue;
        }
        if (*p == ' ' && x == kFatalMargin) {
            ++p; // a wrapped line starts with its word
            continue;
        }
        if (*p != ' ') {
            u32 wordWidth = 0;
            for (const u8* q = p; *q && *q != ' ' && *q != '\n'; ++q)
                wordWidth += Advance(font, *q);
            if (x > kFatalMargin && x + wordWidth > right) {
                x = kFatalMargin;
                y += font.header->leading;
                continue;
            }
        }
        const u32 advance = Advance(font, *p);
        if (x + advance > right && x > kFatalMargin) {
            x = kFatalMargin;
            y += font.header->leading;
            if (y + font.header->cellHeight > height)
                break;
        }
        DrawGlyph(font, *p, fg, bg, rgba, width, height, x, y);
        x += advance;
        ++p;
    }
}

} // namespace

namespace sdk {

u32 FramesWritten() {
    FrameWriter& w = Writer();
    pthread_mutex_lock(&w.lock);
    const u32 written = w.written;
    pthread_mutex_unlock(&w.lock);
    return written;
}

void FinishFrames() {
    WaitForWriter();
    ReportWriteFailure();
    RemoveFramesOfEarlierRuns();
}

void AbandonFrames(int ms) {
    FrameWriter& w = Writer();
    if (!LockWithin(&w.lock, ms))
        return;
    w.abandoned = true;
    if (w.started && !pthread_equal(pthread_self(), w.thread)) {
        const timespec until = DeadlineIn(ms);
        while (w.writing && pthread_cond_timedwait(&w.taken, &w.lock, &until) == 0) {
        }
        // Still encoding: its temporary file goes, so the folder keeps whole pictures alone.
        if (w.writing && w.currentDir) {
            char part[4096];
            const int n = snprintf(part, sizeof(part), "%s/.frame_%06u.png.part", w.currentDir,
                                   w.currentNumber);
            if (n > 0 && size_t(n) < sizeof(part))
                unlink(part);
        }
    }
    pthread_mutex_unlock(&w.lock);
}

void PresentFatalScreen(GXColor fg, GXColor bg, const char* text) {
    Video& v = V();
    DropOldestFrame();
    Frame frame;
    sdk_vi_frame& info = frame.info;
    info.number = v.frameCount;
    info.tick = sdk::Now();
    info.width = v.status.configured ? v.status.fb_width : 640;
    info.height = v.status.configured ? v.status.xfb_height : 480;
    info.black = 0;
    info.xfb = nullptr;
    const size_t pixels = size_t(info.width) * info.height;
    frame.rgba = sdk::gx::NewPicture(pixels * 4);
    // The TV shows no alpha: every pixel is opaque.
    const u8 background[4] = {bg.r, bg.g, bg.b, 255};
    u8* rgba = frame.rgba->data();
    for (size_t i = 0; i < pixels; ++i)
        memcpy(rgba + i * 4, background, 4);
    DrawFatalText(text ? text : "", fg, bg, rgba, info.width, info.height);
    FinishFrame(std::move(frame));
}

} // namespace sdk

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
    // A frame the writer found it could not write ends the run before the next one.
    EndRunOnWriteFailure();
    ++v.status.retraces;
    ++v.dimmingCount;
    if (v.flushed) {
        v.flushed = false;
        Present(target);
    }
    // Ctrl-C ends the run here, between frames, so the last frame is whole on the disc.
    if (sdk::InterruptRequested()) {
        const GXColor none = {0, 0, 0, 0};
        sdk::Exit(SDK_EXIT_INTERRUPTED, 0, nullptr, nullptr, none, none);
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
        if (WriteFramePng(dir, f.info.number, f.info.rgba, f.info.width, f.info.height))
            return FALSE;
        any = true;
    }
    return any ? TRUE : FALSE;
}

int sdkctl_vi_write_png(const char* path, const u8* rgba, u32 width, u32 height) {
    if (!path || !rgba || !width || !height)
        return FALSE;
    return WritePng(path, rgba, width, height) ? FALSE : TRUE;
}

const sdk_vi_status* sdkctl_vi_status(void) {
    return &V().status;
}

void sdkctl_vi_reset(void) {
    // The frames being written keep their pictures; they are finished first all the same.
    WaitForWriter();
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
