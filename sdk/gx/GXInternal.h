#pragma once
// Internals of the graphics processor stand-in, shared by its files and the video interface.
#include "core/HostMemory.h"
#include "sdk/sdkctl_gx.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace sdk::gx {

// The records below live in host memory (core/HostMemory.h), not in the console's heaps.
using sdk::HostAllocator;
using sdk::HostArray;
using sdk::HostDeque;
using sdk::HostVector;

// What GXInitTexObj writes into a GXTexObj.
struct TexObj {
    void* image;
    u16 width, height;
    u8 format, wrapS, wrapT, mipmap;
    u8 minFilter, magFilter, aniso, biasClamp;
    u8 edgeLod, valid, pad[2];
    f32 minLod, maxLod, lodBias;
};
static_assert(sizeof(TexObj) <= sizeof(GXTexObj), "texture object record too large");

struct LightObj {
    sdk_gx_light light;
};
static_assert(sizeof(LightObj) <= sizeof(GXLightObj), "light object record too large");

struct DrawStore {
    sdk_gx_draw draw;
    HostVector<sdk_gx_vertex> vertices;
};

// A logged call as its format and its arguments: the text is made only when the log is read, as
// formatting every call (floats above all) cost more than the rest of the recording.
struct LoggedCall {
    u32 seq, frame;
    // Writes the text from fmt and words; null once text holds it.
    void (*format)(const LoggedCall& call, char* text, size_t size);
    const char* fmt;
    union {
        char text[sizeof(sdk_gx_call::text)];
        u32 words[sizeof(sdk_gx_call::text) / 4];
    };
};

// The newest `max` entries, oldest first. Storage is made in blocks as the log grows and kept,
// so that a full log takes the next entry without allocating.
template <class T> class BoundedLog {
public:
    explicit BoundedLog(size_t max) : m_Max(max) {}
    size_t size() const { return m_Size; }
    T& operator[](size_t i) { return At((m_Head + i) % m_Max); }
    // The slot of a new newest entry; the oldest is dropped when the log is full.
    T& push_back() {
        size_t k;
        if (m_Size < m_Max) {
            k = (m_Head + m_Size++) % m_Max;
        } else {
            k = m_Head;
            m_Head = (m_Head + 1) % m_Max;
        }
        if (k / kBlock >= m_Blocks.size())
            m_Blocks.emplace_back(kBlock);
        return At(k);
    }
    void clear() { m_Head = m_Size = 0; }

private:
    static constexpr size_t kBlock = 256;
    T& At(size_t k) { return m_Blocks[k / kBlock][k % kBlock]; }
    HostVector<HostVector<T>> m_Blocks;
    size_t m_Max, m_Head = 0, m_Size = 0;
};

// Modelled vertex and pixel counts since GXClearGPMetric.
struct Counters {
    u32 vertices, triangles, pixels, texels;
};

constexpr size_t kMaxCalls = 16384;

struct Context {
    sdk_gx_state st;
    u32 seq;   // numbering of logged calls
    u32 frame; // frame the calls belong to (the video interface's presented count)
    Counters counters;

    // Vertex stream between GXBegin and GXEnd.
    bool inBegin;
    u8 prim, vtxfmt;
    u16 nverts;
    HostVector<u8> fifo;
    HostVector<u32> writeEnds; // byte offset after each data write

    // Logs.
    BoundedLog<LoggedCall> calls{kMaxCalls};
    HostVector<sdk_gx_call> callsView;
    // The draws of the last kKeepFrames frames, and within those no more than the record budget
    // (SDK_GX_RECORD_BUDGET bytes of draw vertices and state snapshots, oldest dropped first).
    HostDeque<DrawStore> draws;
    size_t drawVertices;
    HostVector<sdk_gx_draw> drawsView;
    HostDeque<sdk_gx_copy> copies;
    HostVector<sdk_gx_copy> copiesView;
    HostDeque<sdk_gx_problem> problems;
    HostVector<sdk_gx_problem> problemsView;
    HostDeque<sdk_gx_state> states; // deduplicated snapshots, ids from statesBase
    u32 statesBase;

    // The embedded frame buffer: the processor's own memory, so the host's, not the console's.
    HostArray<u32> efbColor; // 0xRRGGBBAA
    HostArray<u32> efbDepth; // 24 bits
    u32 efbGeneration;         // counts changes, so the byte view is rebuilt only when needed
    bool pixels = true;        // rasterize draws and move pixels in copies
};

constexpr u32 kKeepFrames = 16;
constexpr size_t kMaxProblems = 4096;

Context& Ctx();
void ResetState();

// Logs a call. fmt must outlive the log (a literal): the text is made from it when read.
void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A new newest entry of the call log, numbered; the caller fills in its format and arguments.
LoggedCall& NewCall();
void Problem(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The id of a snapshot of the current state (the last snapshot when nothing changed).
u32 SnapshotState();
// Drops draws, copies and states of frames older than the kept ones.
void TrimFrames();
// Keeps a new draw within the record budget: the oldest draws (and the states only they used)
// go first.
void KeepDrawsInBudget();
// Bytes the draw records and state snapshots take.
size_t RecordBytes();

// Vertex stream.
void StreamWrite(const void* bigEndianBytes, u32 size, const char* call);
void Begin(u8 prim, u8 vtxfmt, u16 nverts);
void End();

// The threads that fill the bands of the queued draws: how many fill (1 is the calling thread
// alone), and running task(0) .. task(n - 1) at once, task(0) on the calling thread, returning
// when all have finished. The threads are started once and wait between fills.
constexpr int kMaxBandThreads = 8;
int BandThreads();
void RunBands(int n, const std::function<void(int)>& task);
// task(1) .. task(n - 1) started on the band threads, and back at once; JoinBands waits until
// they have returned. False, with nothing started, where no threads can be (n of 1, a child
// made by fork()). Nothing else may run on the band threads in between.
bool StartBands(int n, const std::function<void(int)>& task);
void JoinBands();

// Rasterizer and copies. Rasterize sets a draw up and queues it; the band threads may start
// filling queued draws at once, while the calling thread goes on. FillDraws finishes filling
// the queued draws into the EFB (and their pixels and texels into the counters), and is called
// before anything outside the rasterizer reads or writes the EFB or the counters. With
// SetQueueDraws(false) every draw is filled as it is set up.
void Rasterize(const sdk_gx_draw& draw, const sdk_gx_state& st);
void FillDraws();
void SetQueueDraws(bool on);
void SetFixedPerspective(bool on);
void ClearEfb(u32 color, u32 depth);
void CopyDisp(void* dest, bool clear);
void CopyTex(void* dest, bool clear);

// The RGBA picture the last display copy wrote to an XFB, when the XFB still holds exactly what
// that copy wrote; null otherwise (the caller then decodes the YUYV data).
const u8* FindXfbShadow(const void* xfb, u32 widthPixels, u32 height);

// The bytes R G B 255 (one host word) of a YUYV pixel: its Y, and its pair's U and V (video range).
inline u32 YuyvToRgba(int y, int u, int v) {
    const int c = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
    const auto clamp = [](int x) { return u32(x < 0 ? 0 : x > 255 ? 255 : x); };
    return clamp((c + 409 * e) >> 8) | clamp((c - 100 * d - 208 * e) >> 8) << 8 |
           clamp((c + 516 * d) >> 8) << 16 | 0xFF000000u;
}


// Called by the video interface when a frame has been presented.
void FramePresented(u32 nextFrame);

// False when the range starts in MEM1 or MEM2 but runs past that arena's end: the processor
// would read or write memory that does not exist. Host memory (tests) is not checked.
bool InOneArena(const void* p, size_t bytes);

// Texture objects: whether the sampler can read a format; how many levels of a chain the
// sampler may reach (one without mipmapping, else up to the maximum LOD, rounded up, and no
// more than the chain has); and their bytes, one level after another from the image.
bool CanSample(u32 format);
u32 ChainLevels(u16 width, u16 height, u8 mipmap, f32 maxLod);
u32 ChainBytes(u16 width, u16 height, u32 format, u8 mipmap, f32 maxLod);

inline u32 Pack(GXColor c) { return u32(c.r) << 24 | u32(c.g) << 16 | u32(c.b) << 8 | c.a; }
inline GXColor Unpack(u32 v) { return GXColor{u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)}; }

} // namespace sdk::gx
