// The graphics processor stand-in: the state it last received, the call log and the logs of
// draws, copies and problems. Every call is carried out at once; the FIFO given to GXInit is
// not used for commands.
#include "gx/GXInternal.h"

#include "core/Core.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace sdk::gx {
namespace {

// Null until the first Ctx() call creates the context. It is private to this file, so other code
// has to go through Ctx() and cannot meet a null context.
Context* s_ctx;

// The parameter is really a pointer to rows, so sizeof(m) would give a pointer's size; the twelve
// elements are counted out instead.
void Identity34(f32 m[3][4]) {
    memset(m, 0, sizeof(f32) * 12);
    m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

// Puts the whole state at its defaults. The memset comes first, so fields not named below are zero
// and padding bytes have a defined value, which matters because SnapshotState compares states byte
// by byte.
void InitState(sdk_gx_state& st) {
    memset(&st, 0, sizeof(st));
    for (auto& fmts : st.vtxFmt)
        for (auto& f : fmts) {
            f.cnt = 1;
            f.type = GX_F32;
        }
    for (auto& m : st.posMtx)
        Identity34(m);
    for (auto& m : st.nrmMtx) {
        memset(m, 0, sizeof(f32) * 9);
        m[0][0] = m[1][1] = m[2][2] = 1.0f;
    }
    for (auto& m : st.texMtx)
        Identity34(m);
    for (auto& m : st.postMtx)
        Identity34(m);
    // The default projection keeps x and y and negates z; with the last row 0, 0, 0, 1 it leaves w
    // at 1, as an orthographic projection needs.
    st.proj[0][0] = st.proj[1][1] = 1.0f;
    st.proj[2][2] = -1.0f;
    st.proj[3][3] = 1.0f;
    st.projType = GX_ORTHOGRAPHIC;
    st.numChans = 0;
    st.numTexGens = 1;
    st.numTevStages = 1;
    for (auto& c : st.chan) {
        c.ambSrc = GX_SRC_REG;
        c.matSrc = GX_SRC_VTX;
        c.diffFn = GX_DF_NONE;
        c.attnFn = GX_AF_NONE;
    }
    st.matColor[0] = st.matColor[1] = GXColor{255, 255, 255, 255};
    st.ambColor[0] = st.ambColor[1] = GXColor{0, 0, 0, 255};
    // Coordinate i passes texture coordinate i of the vertex through unchanged: coordinate 3 takes
    // GX_TG_TEX0 + 3 with both the texture and the post-transform matrix set to identity.
    for (u32 i = 0; i < GX_MAX_TEXCOORD; ++i)
        st.texGen[i] = sdk_gx_texgen{GX_TG_MTX2x4, u8(GX_TG_TEX0 + i), 0, 0, GX_IDENTITY,
                                     GX_PTIDENTITY};
    // Stage i uses coordinate i and map i while those exist, and the null ids after that. Stage 3
    // gets coordinate 3 and map 3; stage 9 is past the eight coordinates and gets
    // GX_TEXCOORD_NULL.
    for (u32 i = 0; i < GX_MAX_TEVSTAGE; ++i) {
        sdk_gx_tev_stage& t = st.tev[i];
        t.coord = u8(i < GX_MAX_TEXCOORD ? i : u32(GX_TEXCOORD_NULL));
        t.map = u8(i < GX_MAX_TEXMAP ? i : u32(GX_TEXMAP_NULL));
        t.chan = GX_COLOR0A0;
        t.kcSel = GX_TEV_KCSEL_1;
        t.kaSel = GX_TEV_KASEL_1;
        // Only the last input, d, is not zero, so a stage hands on what it receives: stage 0 the
        // rasterized colour, later stages the previous result. This is the same set-up as
        // GX_PASSCLR in GXSetTevOp.
        const u8 c[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, u8(i ? GX_CC_CPREV : GX_CC_RASC)};
        const u8 a[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, u8(i ? GX_CA_APREV : GX_CA_RASA)};
        memcpy(t.colorIn, c, 4);
        memcpy(t.alphaIn, a, 4);
        t.colorOp = sdk_gx_tev_op{GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV, {}};
        t.alphaOp = t.colorOp;
    }
    for (auto& r : st.tevReg)
        r = GXColor{255, 255, 255, 255};
    st.zEnable = 1;
    st.zFunc = GX_LEQUAL;
    st.zUpdate = 1;
    st.blendMode = GX_BM_NONE;
    st.blendSrc = GX_BL_ONE;
    st.blendDst = GX_BL_ZERO;
    st.logicOp = GX_LO_COPY;
    // Both comparisons always pass, so the alpha test rejects nothing until GXSetAlphaCompare
    // changes it.
    st.alphaComp0 = GX_ALWAYS;
    st.alphaOp = GX_AOP_AND;
    st.alphaComp1 = GX_ALWAYS;
    st.colorUpdate = 1;
    st.alphaUpdate = 1;
    st.cullMode = GX_CULL_BACK;
    st.fogType = GX_FOG_NONE;
    st.pixelFmt = GX_PF_RGB8_Z24;
    st.zScale = 1.0f;
    const f32 vp[6] = {0, 0, 640, 480, 0, 1};
    memcpy(st.viewport, vp, sizeof(vp));
    const u32 sc[4] = {0, 0, 640, 480};
    memcpy(st.scissor, sc, sizeof(sc));
    st.copyClearColor = GXColor{0, 0, 0, 255};
    // The largest 24-bit depth, the same value Ctx() fills the depth buffer with.
    st.copyClearZ = 0xFFFFFF;
    const u16 src[4] = {0, 0, 640, 480};
    memcpy(st.dispCopySrc, src, sizeof(src));
    memcpy(st.texCopySrc, src, sizeof(src));
    st.dispCopyDstWidth = 640;
    st.dispCopyDstHeight = 480;
    st.dispCopyYScale = 1.0f;
    st.gpMetric[0] = GX_PERF0_NONE;
    st.gpMetric[1] = GX_PERF1_NONE;
}

// Appends first and then drops from the front, so the newest entries survive and the queue holds
// one more than max for a moment. With max 0 it ends up empty.
template <typename T>
void PushBounded(HostDeque<T>& q, const T& v, size_t max) {
    q.push_back(v);
    while (q.size() > max)
        q.pop_front();
}

// The live state, not a copy: a write through this reference takes effect for whatever reads the
// state next. The first use also creates the context.
sdk_gx_state& St() { return Ctx().st; }

// A matrix call's text: the name (with the matrix type when it is a format), the elements
// row by row with %g within 100 characters, the slot.
constexpr u32 kNoMtxType = ~0u;
// Runs only when the text is asked for, on the words LogMtx stored: row count, slot, type, then
// the elements row by row. The word order here and in LogMtx must stay the same.
void FormatMtx(const LoggedCall& call, char* out, size_t size) {
    const u32 rows = call.words[0], id = call.words[1], type = call.words[2];
    char name[40];
    // With a type, the stored name is itself a format: "GXLoadTexMtxImm[%u]" with type 1 becomes
    // "GXLoadTexMtxImm[1]".
    if (type != kNoMtxType)
        snprintf(name, sizeof(name), call.fmt, type);
    char text[100];
    int n = snprintf(text, sizeof(text), "%s(", type != kNoMtxType ? name : call.fmt);
    // snprintf returns the length it wanted, so n can pass 100 when the text is cut. The loop test
    // then stops before sizeof(text) - n could wrap to a huge size.
    for (u32 i = 0; i < rows * 4 && n < int(sizeof(text)); ++i) {
        f32 m;
        memcpy(&m, &call.words[3 + i], sizeof(m));
        n += snprintf(text + n, sizeof(text) - size_t(n), i ? " %g" : "%g", double(m));
    }
    // The slot is added outside the 100-character buffer, so it still follows when the elements
    // were cut.
    snprintf(out, size, "%s, %u)", text, id);
}

// name: the call's name, or with a type a format of it taking the type ("X[%u]").
void LogMtx(const char* name, const f32* m, int rows, u32 id, u32 type = kNoMtxType) {
    // Keeps the raw elements and leaves the formatting to FormatMtx. The name is stored as a
    // pointer, so it must outlive the log entry, as a string literal does. A 4x4 matrix needs 3 +
    // 16 = 19 words, which sets a lower bound on the size of words.
    LoggedCall& call = NewCall();
    call.format = FormatMtx;
    call.fmt = name;
    call.words[0] = u32(rows);
    call.words[1] = id;
    call.words[2] = type;
    memcpy(&call.words[3], m, sizeof(f32) * 4 * size_t(rows));
}

// A colour's arguments for the format piece "(%u, %u, %u, %u)".
#define KELVO_GX_RGBA(c) unsigned((c).r), unsigned((c).g), unsigned((c).b), unsigned((c).a)

// An address cut to 32 bits for the %08x log pieces. On a host with 64-bit pointers the upper half
// is lost, so the result is for printing and not for turning back into a pointer.
unsigned P(const void* p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }

// The caller owns the GXTexObj storage and a TexObj is laid over it, so GXTexObj must be at least
// as large and as strictly aligned as TexObj. The same holds for LightObj below.
TexObj& Tex(GXTexObj* obj) { return *reinterpret_cast<TexObj*>(obj); }
const TexObj& Tex(const GXTexObj* obj) { return *reinterpret_cast<const TexObj*>(obj); }
LightObj& Light(GXLightObj* obj) { return *reinterpret_cast<LightObj*>(obj); }

// The stage setters log first and then ask here; on false they return with the state untouched.
// The id arrives as u32, so a negative value becomes large and is refused too.
bool StageOk(u32 stage, const char* call) {
    if (stage < GX_MAX_TEVSTAGE)
        return true;
    Problem("%s: TEV stage %u does not exist", call, stage);
    return false;
}

// Texture matrix slot to index, or -1 with a problem reported.
int TexMtxIndex(u32 id, const char* call) {
    // Slots are three rows apart: GX_TEXMTX0 + 6 is index 2, while GX_TEXMTX0 + 4 is refused.
    // GX_IDENTITY is outside the range, so a caller that allows it must test for it before
    // calling.
    if (id >= GX_TEXMTX0 && id < GX_IDENTITY && (id - GX_TEXMTX0) % 3 == 0)
        return int((id - GX_TEXMTX0) / 3);
    Problem("%s: %u is not a texture matrix slot (GX_TEXMTX0 + 3 i)", call, id);
    return -1;
}

} // namespace

// Creates the context on first use with default state, an opaque black colour buffer (0xRRGGBBAA
// words) and the farthest depth. Later calls only return it.
Context& Ctx() {
    if (!s_ctx) {
        s_ctx = NewHostObject<Context>();
        InitState(s_ctx->st);
        s_ctx->efbColor.assign(size_t(SDK_GX_EFB_WIDTH) * SDK_GX_EFB_HEIGHT, 0x000000FFu);
        s_ctx->efbDepth.assign(size_t(SDK_GX_EFB_WIDTH) * SDK_GX_EFB_HEIGHT, 0xFFFFFFu);
    }
    return *s_ctx;
}

// Restores the defaults and forgets a half-written primitive, but leaves the call log, the
// recorded draws and the frame buffer alone; sdkctl_gx_reset clears those as well. Queued draws
// are finished first, so their work is over before the counters go back to zero.
void ResetState() {
    FillDraws();
    Context& c = Ctx();
    InitState(c.st);
    c.inBegin = false;
    c.fifo.clear();
    c.writeEnds.clear();
    c.counters = Counters{};
}

// Tells whether a block that starts in an arena also ends in it. The first byte alone picks the
// arena. Zero bytes are accepted at once, because bytes - 1 would wrap below.
bool InOneArena(const void* p, size_t bytes) {
    if (!bytes)
        return true;
    // The arenas' bounds as sdk::InMem1 and InMem2 have them, tested here without a call: every
    // indexed vertex attribute is checked.
    const uintptr_t first = reinterpret_cast<uintptr_t>(p), last = first + (bytes - 1);
    const auto in = [](uintptr_t a, uintptr_t base, uintptr_t size) {
        return a >= base && a < base + size;
    };
    // A block of 32 bytes starting 16 bytes before the end of MEM1 has its last byte outside and
    // fails. The test last >= first catches a length that wraps round the address space.
    if (in(first, OS_MEM1_BASE, OS_MEM1_SIZE))
        return last >= first && in(last, OS_MEM1_BASE, OS_MEM1_SIZE);
    if (in(first, OS_MEM2_BASE, OS_MEM2_SIZE))
        return last >= first && in(last, OS_MEM2_BASE, OS_MEM2_SIZE);
    // A block that starts outside both arenas, such as a static array of the host program, is
    // accepted without further checks.
    return true;
}

namespace {

// The room for one call's arguments, in words; KeepArgs gives up on a format that needs more.
constexpr u32 kCallWords = sizeof(LoggedCall::words) / sizeof(u32);

// Only plain int-sized conversions are listed. Length modifiers, %s, %c and %p are left out, so a
// format with one of them is turned into text at once by Log.
bool IsIntConversion(char c) {
    return c == 'u' || c == 'x' || c == 'X' || c == 'd' || c == 'i';
}
bool IsFloatConversion(char c) {
    return c == 'g' || c == 'f' || c == 'e';
}

// The end of the conversion that starts at p ('%'): after its flags, width and precision, at its
// letter.
const char* ConversionLetter(const char* p) {
    // Knows neither '*' nor length modifiers: for those it stops at the '*' or the 'l', and for a
    // lone '%' at the terminating zero. None of these counts as a conversion letter, so KeepArgs
    // refuses such formats.
    ++p;
    while (*p == '0' || *p == '-' || *p == '+' || *p == ' ' || *p == '#')
        ++p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    return p;
}

// Keeps the arguments of fmt in call.words: a word for an integer, two for a double. False for
// a format with other conversions or too many arguments.
bool KeepArgs(const char* fmt, va_list ap, LoggedCall& call) {
    // Walks the format and the argument list in step, since only the letter tells which type
    // va_arg must fetch next. On false the words may be partly filled and ap has moved on, so the
    // caller needs its own copy of the list.
    u32 n = 0;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char* start = p;
        p = ConversionLetter(p);
        // FormatArgs copies each conversion into a 16-byte buffer: at most 14 characters before
        // the letter, the letter and the terminating zero.
        if (p - start > 14)
            return false;
        if (IsIntConversion(*p) && n < kCallWords) {
            // Signed arguments are fetched as unsigned too; FormatArgs casts them back to int for
            // %d and %i.
            call.words[n++] = va_arg(ap, unsigned);
        } else if (IsFloatConversion(*p) && n + 2 <= kCallWords) {
            // A float passed through "..." arrives as a double and fills two words. memcpy is used
            // because words are only aligned for u32.
            const double v = va_arg(ap, double);
            memcpy(&call.words[n], &v, sizeof(v));
            n += 2;
        } else {
            return false;
        }
    }
    return true;
}

// The text vsnprintf would make of fmt and the kept arguments: each conversion formatted on its
// own, the whole cut to size - 1 characters.
void FormatArgs(const LoggedCall& call, char* out, size_t size) {
    // n counts characters written and w the words used. w has to advance exactly as in KeepArgs:
    // for "GXSetZScaleOffset(%g, %g)" the two doubles are read from words 0 and 2.
    size_t n = 0;
    u32 w = 0;
    for (const char* p = call.fmt; *p;) {
        // Plain characters are copied one by one, and "%%" gives a single '%' while moving on two
        // characters. At the end of the buffer the characters are skipped but the scan goes on.
        if (*p != '%' || p[1] == '%') {
            if (n + 1 < size)
                out[n++] = *p;
            p += *p == '%' ? 2 : 1;
            continue;
        }
        const char* letter = ConversionLetter(p);
        char spec[16];
        // Takes the conversion with its letter, so "%08x" is handed to snprintf whole with its
        // flags and width.
        const size_t len = std::min(size_t(letter - p) + 1, sizeof(spec) - 1);
        memcpy(spec, p, len);
        spec[len] = 0;
        int written;
        if (IsFloatConversion(*letter)) {
            double v;
            memcpy(&v, &call.words[w], sizeof(v));
            w += 2;
            written = snprintf(out + n, size - n, spec, v);
        } else if (*letter == 'd' || *letter == 'i') {
            written = snprintf(out + n, size - n, spec, int(call.words[w++]));
        } else {
            written = snprintf(out + n, size - n, spec, call.words[w++]);
        }
        // snprintf returns the uncut length, so n is held at size - 1. That keeps size - n at 1 or
        // more for the next call and leaves room for the final zero.
        if (written > 0)
            n = std::min(n + size_t(written), size - 1);
        p = letter + 1;
    }
    out[n] = 0;
}

} // namespace

// Adds an entry with the next sequence number and the current frame; the caller fills in the rest.
// The number is raised before it is stored, so the first call after sdkctl_gx_reset has number 1.
LoggedCall& NewCall() {
    Context& c = Ctx();
    LoggedCall& call = c.calls.push_back();
    call.seq = ++c.seq;
    call.frame = c.frame;
    return call;
}

// Logging normally only stores the arguments; the text is made later by MakeCallText if somebody
// reads the log. fmt is kept as a pointer, so pass string literals and not a buffer that is
// reused.
void Log(const char* fmt, ...) {
    LoggedCall& call = NewCall();
    call.fmt = fmt;
    call.format = FormatArgs;
    va_list ap, again;
    va_start(ap, fmt);
    // KeepArgs uses up ap even when it fails halfway, so the fallback below needs a list that
    // still stands at the first argument.
    va_copy(again, ap);
    if (!KeepArgs(fmt, ap, call)) {
        vsnprintf(call.text, sizeof(call.text), fmt, again);
        // A null format marks the text as finished, so MakeCallText leaves it alone.
        call.format = nullptr;
    }
    va_end(again);
    va_end(ap);
}

namespace {

// Makes the text of a logged call from its arguments, once.
void MakeCallText(LoggedCall& call) {
    if (!call.format)
        return;
    // The formatter still reads the entry while it writes, so the text goes to a local buffer and
    // is copied into the entry once the arguments are no longer needed.
    char text[sizeof(call.text)];
    call.format(call, text, sizeof(text));
    memcpy(call.text, text, sizeof(text));
    call.format = nullptr;
}

} // namespace

// Formats at once, unlike Log, so %s arguments such as the call names from StageOk need not
// outlive this function. Beyond kMaxProblems the oldest reports are dropped.
void Problem(const char* fmt, ...) {
    Context& c = Ctx();
    sdk_gx_problem p;
    // The number of the call logged last. A function that logs before it checks therefore gets its
    // problems tied to its own log entry; GXInitTexObj does not log, so its problems carry the
    // number of the call before it.
    p.seq = c.seq;
    p.frame = c.frame;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(p.text, sizeof(p.text), fmt, ap);
    va_end(ap);
    PushBounded(c.problems, p, kMaxProblems);
}

// Returns an id for the current state and stores a copy only if it differs from the newest one. An
// id is statesBase plus the position in the queue: with statesBase 10 and three states the newest
// is 12, and a changed state becomes 13. Going back to an older state makes a new entry, as only
// the last is compared.
u32 SnapshotState() {
    Context& c = Ctx();
    if (!c.states.empty() && memcmp(&c.states.back(), &c.st, sizeof(sdk_gx_state)) == 0)
        return c.statesBase + u32(c.states.size()) - 1;
    c.states.push_back(c.st);
    return c.statesBase + u32(c.states.size()) - 1;
}

namespace {

// The queue must not be empty. drawVertices is lowered before the draw is gone; RecordBytes relies
// on this sum instead of walking the draws.
void DropOldestDraw(Context& c) {
    c.drawVertices -= c.draws.front().vertices.size();
    c.draws.pop_front();
}

// States no kept draw refers to; the newest stays for deduplication.
void TrimStates(Context& c) {
    // Relies on state ids not falling from older to newer draws, so the front draw holds the
    // lowest id in use. Without draws only the newest state is kept. With no states the
    // subtraction may wrap, but the size test below ends the loop at once.
    u32 keepFrom = c.draws.empty() ? c.statesBase + u32(c.states.size()) - 1
                                   : c.draws.front().draw.state_id;
    while (c.states.size() > 1 && c.statesBase < keepFrom) {
        c.states.pop_front();
        // Raised with every state removed, so the ids of the remaining states stay the same
        // although their positions shift.
        ++c.statesBase;
    }
}

} // namespace

// Drops draws and copies older than the last kKeepFrames frames, the current one included. If
// kKeepFrames were 4, frame 10 would keep frames 7 to 10. Both queues are taken to be in frame
// order, so each loop stops at the first entry to keep.
void TrimFrames() {
    Context& c = Ctx();
    // In the first frames the subtraction would wrap, so nothing counts as old yet.
    u32 oldest = c.frame >= kKeepFrames ? c.frame - kKeepFrames + 1 : 0;
    while (!c.draws.empty() && c.draws.front().draw.frame < oldest)
        DropOldestDraw(c);
    while (!c.copies.empty() && c.copies.front().frame < oldest)
        c.copies.pop_front();
    // Comes last, because which states can go depends on the draw now at the front.
    TrimStates(c);
}

// Counts the draws, their vertices and the state copies. The call log, the copies and the problems
// are not part of the budget.
size_t RecordBytes() {
    const Context& c = Ctx();
    return c.drawVertices * sizeof(sdk_gx_vertex) + c.draws.size() * sizeof(DrawStore) +
           c.states.size() * sizeof(sdk_gx_state);
}

void KeepDrawsInBudget() {
    Context& c = Ctx();
    // The last remaining draw is kept even if it exceeds the budget alone, so a draw that was just
    // recorded can still be inspected.
    if (RecordBytes() <= SDK_GX_RECORD_BUDGET || c.draws.size() <= 1)
        return;
    // Queued draws may still read their vertices; then a tenth of the budget goes at once, so
    // the wait comes once in many draws.
    FillDraws();
    // Drops down to nine tenths: a budget of 1000 bytes would be trimmed to 900. Dividing before
    // multiplying keeps the product from overflowing.
    while (c.draws.size() > 1 && RecordBytes() > SDK_GX_RECORD_BUDGET / 10 * 9) {
        DropOldestDraw(c);
        // State copies count in RecordBytes, so they are released inside the loop; otherwise more
        // draws than needed would be dropped.
        TrimStates(c);
    }
}

void FramePresented(u32 nextFrame) {
    Context& c = Ctx();
    // Set before trimming, so the window of kept frames already counts the new frame.
    c.frame = nextFrame;
    TrimFrames();
}

} // namespace sdk::gx

using namespace sdk::gx;

// ---- Render modes ---------------------------------------------------------------------------------
#define KELVO_SAMPLES_1 {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}}
// The weights of either filter add up to 64: 8 + 8 + 10 + 12 + 10 + 8 + 8 and 21 + 22 + 21. The
// first spreads over all seven taps, the second uses only the middle three.
#define KELVO_VFILTER_DF {8, 8, 10, 12, 10, 8, 8}
#define KELVO_VFILTER_PROG {0, 0, 21, 22, 21, 0, 0}

extern "C" {

// The modes come in interlaced and progressive pairs that differ in three places: the first value
// is 2 higher for progressive (0 and 2, 8 and 10, 20 and 22), the flag after the second size is 0
// instead of 1, and the filter is the three-tap one.
GXRenderModeObj GXNtsc480IntDf = {0, 640, 480, 480, 40, 0, 640, 480, 1, 0, 0, KELVO_SAMPLES_1,
                                  KELVO_VFILTER_DF};
GXRenderModeObj GXNtsc480Prog = {2, 640, 480, 480, 40, 0, 640, 480, 0, 0, 0, KELVO_SAMPLES_1,
                                 KELVO_VFILTER_PROG};
GXRenderModeObj GXMpal480IntDf = {8, 640, 480, 480, 40, 0, 640, 480, 1, 0, 0, KELVO_SAMPLES_1,
                                  KELVO_VFILTER_DF};
GXRenderModeObj GXMpal480Prog = {10, 640, 480, 480, 40, 0, 640, 480, 0, 0, 0, KELVO_SAMPLES_1,
                                 KELVO_VFILTER_PROG};
GXRenderModeObj GXEurgb60Hz480IntDf = {20, 640, 480, 480, 40, 0, 640, 480, 1, 0, 0,
                                       KELVO_SAMPLES_1, KELVO_VFILTER_DF};
GXRenderModeObj GXEurgb60Hz480Prog = {22, 640, 480, 480, 40, 0, 640, 480, 0, 0, 0,
                                      KELVO_SAMPLES_1, KELVO_VFILTER_PROG};
// The mode with 528 lines in place of 480; it has no progressive partner in this table.
GXRenderModeObj GXPal528IntDf = {4, 640, 528, 528, 40, 23, 640, 528, 1, 0, 0, KELVO_SAMPLES_1,
                                 KELVO_VFILTER_DF};

// ---- FIFO and synchronisation --------------------------------------------------------------------
GXFifoObj* GXInit(void* base, u32 size) {
    sdk::Boot();
    // Every call puts the state back to its defaults, so settings made before GXInit are lost. The
    // log is kept, and the GXInit entry follows the earlier ones.
    ResetState();
    Log("GXInit(0x%08x, %u)", P(base), size);
    // Both the address and the size need their low five bits clear: a size of 100 fails because
    // 100 & 31 is 4.
    if (!base || (reinterpret_cast<uintptr_t>(base) & 31) || (size & 31) ||
        size < sizeof(GXFifoObj)) {
        Problem("GXInit: the FIFO must be 32-byte aligned, a multiple of 32 bytes and hold the "
                "FIFO object");
        // A bad FIFO is reported, but the caller still gets an object it can use. All failed calls
        // share this one.
        static GXFifoObj s_spare;
        return &s_spare;
    }
    GXFifoObj* fifo = static_cast<GXFifoObj*>(base);
    // The object lies at the start of the caller's memory and only that part is cleared; the rest
    // of the buffer is left as it was.
    memset(fifo, 0, sizeof(*fifo));
    return fifo;
}

// Returns only after FillDraws has dealt with the queued draws, which is the promise callers rely
// on before they reuse vertex memory.
void GXDrawDone(void) {
    Log("GXDrawDone()");
    FillDraws();
}
void GXSetDrawSync(u16 token) {
    Log("GXSetDrawSync(%u)", token);
    // The draws are finished before the token is stored, so code that reads the new token back
    // knows that everything drawn before it is done.
    FillDraws();
    St().drawSync = token;
}
u16 GXReadDrawSync(void) { return St().drawSync; }
void GXPixModeSync(void) { Log("GXPixModeSync()"); }

// Stores only the choice. GXReadGPMetric applies it when reading, so changing the metric does not
// clear what was counted.
void GXSetGPMetric(u32 perf0, u32 perf1) {
    Log("GXSetGPMetric(%u, %u)", perf0, perf1);
    St().gpMetric[0] = perf0;
    St().gpMetric[1] = perf1;
}
void GXClearGPMetric(void) {
    Log("GXClearGPMetric()");
    // Without this, draws queued before the clear would be counted after it.
    FillDraws();
    Ctx().counters = Counters{};
}
void GXReadGPMetric(u32* cnt0, u32* cnt1) {
    // The counts must include every draw issued so far, also those still in the queue.
    FillDraws();
    const Counters& c = Ctx().counters;
    // A clock figure computed from the work done, not measured: three vertices and 100 pixels give
    // 3 * SDK_GX_CYCLES_PER_VERTEX + 100 * SDK_GX_CYCLES_PER_PIXEL. The same work thus gives the
    // same result on any host. The sum is 32 bits wide and wraps.
    u32 clocks = c.vertices * SDK_GX_CYCLES_PER_VERTEX + c.pixels * SDK_GX_CYCLES_PER_PIXEL;
    u32 v0 = 0, v1 = 0;
    switch (St().gpMetric[0]) {
    case GX_PERF0_VERTICES: v0 = c.vertices; break;
    case GX_PERF0_TRIANGLES: v0 = c.triangles; break;
    case GX_PERF0_PIXELS: v0 = c.pixels; break;
    case GX_PERF0_CLOCKS: v0 = clocks; break;
    // A metric without a counter here reads as 0.
    default: break;
    }
    switch (St().gpMetric[1]) {
    case GX_PERF1_TEXELS: v1 = c.texels; break;
    case GX_PERF1_CLOCKS: v1 = clocks; break;
    default: break;
    }
    if (cnt0)
        *cnt0 = v0;
    if (cnt1)
        *cnt1 = v1;
}

// ---- Vertex formats -------------------------------------------------------------------------------
void GXClearVtxDesc(void) {
    Log("GXClearVtxDesc()");
    // Type 0 is GX_NONE, so afterwards no attribute is part of a vertex until GXSetVtxDesc adds
    // it.
    memset(St().vtxDesc, 0, sizeof(St().vtxDesc));
}

void GXSetVtxDesc(GXAttr attr, GXAttrType type) {
    Log("GXSetVtxDesc(%u, %u)", unsigned(attr), unsigned(type));
    // attr is used as an array index below, so it has to be checked first. The cast to unsigned
    // turns a negative enum value into a large one, which the same test refuses.
    if (unsigned(attr) >= GX_VA_MAX_ATTR || unsigned(type) > GX_INDEX16) {
        Problem("GXSetVtxDesc: attribute %u or type %u out of range", unsigned(attr),
                unsigned(type));
        return;
    }
    St().vtxDesc[attr] = u8(type);
}

void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac) {
    Log("GXSetVtxAttrFmt(%u, %u, %u, %u, %u)", unsigned(fmt), unsigned(attr), unsigned(cnt),
        unsigned(type), frac);
    if (unsigned(fmt) >= GX_MAX_VTXFMT || unsigned(attr) >= GX_VA_MAX_ATTR || unsigned(cnt) > 2 ||
        unsigned(type) > 5 || frac > 31) {
        Problem("GXSetVtxAttrFmt: format %u, attribute %u, count %u, type %u or %u fraction bits "
                "out of range",
                unsigned(fmt), unsigned(attr), unsigned(cnt), unsigned(type), frac);
        return;
    }
    // Replaces the whole entry for this format and attribute; other attributes of the format keep
    // theirs.
    St().vtxFmt[fmt][attr] = sdk_gx_vtx_attr_fmt{u8(cnt), u8(type), frac, 0};
}

// Stores the address and not the data, so the array must stay in place for as long as draws index
// into it.
void GXSetArray(GXAttr attr, const void* base, u32 stride) {
    Log("GXSetArray(%u, 0x%08x, %u)", unsigned(attr), P(base), stride);
    if (unsigned(attr) >= GX_VA_MAX_ATTR) {
        Problem("GXSetArray: attribute %u out of range", unsigned(attr));
        return;
    }
    if (stride > 255)
        Problem("GXSetArray: stride %u of attribute %u does not fit the 8-bit register", stride,
                unsigned(attr));
    // Only the low eight bits of the stride are kept, also after the report above: a stride of 260
    // acts as 4.
    St().array[attr] = sdk_gx_array{base, stride & 0xFF};
}

// There is no cache to empty, so the call only leaves its log entry.
void GXInvalidateVtxCache(void) { Log("GXInvalidateVtxCache()"); }

// ---- Transform --------------------------------------------------------------------------------------
void GXLoadPosMtxImm(const f32 mtx[3][4], u32 id) {
    LogMtx("GXLoadPosMtxImm", &mtx[0][0], 3, id);
    // Slots are numbered by rows, three to a matrix: 0, 3 and so on to 27 select matrices 0 to 9.
    // Both 4 and 30 are refused.
    if (id % 3 || id / 3 >= 10) {
        Problem("GXLoadPosMtxImm: %u is not a position matrix slot", id);
        return;
    }
    memcpy(St().posMtx[id / 3], mtx, sizeof(f32) * 12);
}

void GXLoadNrmMtxImm(const f32 mtx[3][4], u32 id) {
    LogMtx("GXLoadNrmMtxImm", &mtx[0][0], 3, id);
    if (id % 3 || id / 3 >= 10) {
        Problem("GXLoadNrmMtxImm: %u is not a normal matrix slot", id);
        return;
    }
    // Copies only the left 3x3 part; the fourth column is a translation and has no meaning for
    // normals. The log entry still shows all twelve elements.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            St().nrmMtx[id / 3][r][c] = mtx[r][c];
}

void GXSetCurrentMtx(u32 id) {
    Log("GXSetCurrentMtx(%u)", id);
    if (id % 3 || id / 3 >= 10) {
        Problem("GXSetCurrentMtx: %u is not a position matrix slot", id);
        return;
    }
    // Keeps the slot number and not the matrix index, so a reader has to divide by 3 to find the
    // matrix in posMtx.
    St().currentMtx = id;
}

void GXSetProjection(const f32 mtx[4][4], GXProjectionType type) {
    // The type is logged where other matrix calls put their slot, as the last number of the text.
    LogMtx("GXSetProjection", &mtx[0][0], 4, unsigned(type));
    memcpy(St().proj, mtx, sizeof(f32) * 16);
    St().projType = u8(type);
}

void GXLoadTexMtxImm(const f32 mtx[][4], u32 id, GXTexMtxType type) {
    // The caller's array has only two rows for GX_MTX2x4, so reading a third would run past its
    // end.
    int rows = type == GX_MTX2x4 ? 2 : 3;
    LogMtx("GXLoadTexMtxImm[%u]", &mtx[0][0], rows, id, unsigned(type));
    f32 m[3][4];
    memset(m, 0, sizeof(m));
    // Gives a two-row matrix the third row 0, 0, 1, 0. It has to be set before the memcpy, which
    // overwrites it when three rows are given.
    m[2][2] = 1.0f;
    memcpy(m, mtx, sizeof(f32) * 4 * size_t(rows));
    // One call serves two sets of matrices, told apart by the slot: GX_PTTEXMTX0 + 6 goes to
    // postMtx[2]. The matrix type is recorded only for the ordinary texture matrices.
    if (id >= GX_PTTEXMTX0 && id < GX_PTIDENTITY) {
        if ((id - GX_PTTEXMTX0) % 3) {
            Problem("GXLoadTexMtxImm: %u is not a post-transform matrix slot", id);
            return;
        }
        memcpy(St().postMtx[(id - GX_PTTEXMTX0) / 3], m, sizeof(m));
        return;
    }
    int i = TexMtxIndex(id, "GXLoadTexMtxImm");
    if (i < 0)
        return;
    memcpy(St().texMtx[i], m, sizeof(m));
    St().texMtxType[i] = u8(type);
}

void GXSetViewport(f32 left, f32 top, f32 wd, f32 ht, f32 nearz, f32 farz) {
    Log("GXSetViewport(%g, %g, %g, %g, %g, %g)", double(left), double(top), double(wd),
        double(ht), double(nearz), double(farz));
    // The values are stored as given, without clamping or rounding, so GXGetViewportv returns
    // exactly what was set.
    const f32 vp[6] = {left, top, wd, ht, nearz, farz};
    memcpy(St().viewport, vp, sizeof(vp));
}

void GXGetViewportv(f32* viewport) {
    if (viewport)
        memcpy(viewport, St().viewport, sizeof(St().viewport));
}

void GXSetScissor(u32 left, u32 top, u32 wd, u32 ht) {
    Log("GXSetScissor(%u, %u, %u, %u)", left, top, wd, ht);
    const u32 sc[4] = {left, top, wd, ht};
    memcpy(St().scissor, sc, sizeof(sc));
}

void GXGetScissor(u32* left, u32* top, u32* wd, u32* ht) {
    // Each pointer may be null when the caller does not need that value.
    if (left)
        *left = St().scissor[0];
    if (top)
        *top = St().scissor[1];
    if (wd)
        *wd = St().scissor[2];
    if (ht)
        *ht = St().scissor[3];
}

void GXSetCullMode(GXCullMode mode) {
    Log("GXSetCullMode(%u)", unsigned(mode));
    St().cullMode = u8(mode & 3);
}

// ---- Lights and channels ----------------------------------------------------------------------------
static void SetAngleAttn(GXLightObj* lt_obj, f32 a0, f32 a1, f32 a2) {
    // Shared by GXInitLightAttn, GXInitLightAttnA and GXInitLightSpot. It does not log, so each of
    // those calls leaves a single entry.
    f32* a = Light(lt_obj).light.a;
    a[0] = a0;
    a[1] = a1;
    a[2] = a2;
}
static void SetDistAttn(GXLightObj* lt_obj, f32 k0, f32 k1, f32 k2) {
    f32* k = Light(lt_obj).light.k;
    k[0] = k0;
    k[1] = k1;
    k[2] = k2;
}

// The light-object set-up touches no processor state, but is logged so that tests can check
// what a light was built from before it is loaded.
void GXInitLightColor(GXLightObj* lt_obj, GXColor color) {
    Log("GXInitLightColor((%u, %u, %u, %u))", KELVO_GX_RGBA(color));
    Light(lt_obj).light.color = color;
}
void GXInitLightPos(GXLightObj* lt_obj, f32 x, f32 y, f32 z) {
    Log("GXInitLightPos(%g, %g, %g)", double(x), double(y), double(z));
    f32* p = Light(lt_obj).light.pos;
    p[0] = x;
    p[1] = y;
    p[2] = z;
}
void GXInitLightDir(GXLightObj* lt_obj, f32 nx, f32 ny, f32 nz) {
    Log("GXInitLightDir(%g, %g, %g)", double(nx), double(ny), double(nz));
    // The direction is stored as given; it is neither normalised nor turned round here.
    f32* d = Light(lt_obj).light.dir;
    d[0] = nx;
    d[1] = ny;
    d[2] = nz;
}
void GXInitLightAttn(GXLightObj* lt_obj, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2) {
    Log("GXInitLightAttn(%g, %g, %g, %g, %g, %g)", double(a0), double(a1), double(a2), double(k0),
        double(k1), double(k2));
    SetAngleAttn(lt_obj, a0, a1, a2);
    SetDistAttn(lt_obj, k0, k1, k2);
}
void GXInitLightAttnA(GXLightObj* lt_obj, f32 a0, f32 a1, f32 a2) {
    Log("GXInitLightAttnA(%g, %g, %g)", double(a0), double(a1), double(a2));
    SetAngleAttn(lt_obj, a0, a1, a2);
}
void GXInitLightAttnK(GXLightObj* lt_obj, f32 k0, f32 k1, f32 k2) {
    Log("GXInitLightAttnK(%g, %g, %g)", double(k0), double(k1), double(k2));
    SetDistAttn(lt_obj, k0, k1, k2);
}

// Angle attenuation for a cut-off angle in degrees.
void GXInitLightSpot(GXLightObj* lt_obj, f32 cutoff, GXSpotFn spot_func) {
    Log("GXInitLightSpot(%g, %u)", double(cutoff), unsigned(spot_func));
    // Angles outside 0 to 90 degrees switch the spot off. A cut-off of 0 would also make cr equal
    // to 1 and the divisions by 1 - cr below impossible.
    if (cutoff <= 0.0f || cutoff > 90.0f)
        spot_func = GX_SP_OFF;
    // The cosine of the cut-off, 0.5 for 60 degrees. The coefficients form a0 + a1 x + a2 x * x,
    // where x is the cosine of the angle to the light's axis. The examples below use 60 degrees.
    f32 cr = cosf(cutoff * 3.14159265f / 180.0f);
    f32 a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
    switch (spot_func) {
    case GX_SP_FLAT:
        // A very steep line through zero at the cut-off, 1000 (x - cr): 0 at x = 0.5 and already 1
        // at x = 0.501, so the cone looks evenly lit with a hard edge.
        a0 = -1000.0f * cr;
        a1 = 1000.0f;
        break;
    case GX_SP_COS:
        // A straight ramp, (x - cr) / (1 - cr). With cr 0.5 this is -1 + 2 x, which is 0 at the
        // edge and 1 on the axis.
        a0 = -cr / (1.0f - cr);
        a1 = 1.0f / (1.0f - cr);
        break;
    case GX_SP_COS2:
        a2 = 1.0f / (1.0f - cr);
        a0 = -cr * a2;
        break;
    case GX_SP_SHARP: {
        // The curve is 1 - (1 - x)^2 / (1 - cr)^2. With cr 0.5 the coefficients are -3, 8 and -4:
        // 0 at x = 0.5, 0.75 at x = 0.75 and 1 on the axis.
        f32 d = (1.0f - cr) * (1.0f - cr);
        a0 = cr * (cr - 2.0f) / d;
        a1 = 2.0f / d;
        a2 = -1.0f / d;
        break;
    }
    case GX_SP_RING1: {
        // The curve is 4 (x - cr) (1 - x) / d, zero both at the edge and on the axis. With cr 0.5
        // the coefficients are -8, 24 and -16, and the peak of 1 lies at x = 0.75.
        f32 d = (1.0f - cr) * (1.0f - cr);
        a0 = -4.0f * cr / d;
        a1 = 4.0f * (1.0f + cr) / d;
        a2 = -4.0f / d;
        break;
    }
    case GX_SP_RING2: {
        // The curve is 1 - 2 (x - cr)^2 / d, with its peak at the cut-off itself. With cr 0.5 the
        // coefficients are -1, 8 and -8: 1 at x = 0.5, 0.5 at x = 0.75 and -1 on the axis.
        f32 d = (1.0f - cr) * (1.0f - cr);
        a0 = 1.0f - 2.0f * cr * cr / d;
        a1 = 4.0f * cr / d;
        a2 = -2.0f / d;
        break;
    }
    // GX_SP_OFF and unknown values keep 1, 0, 0, an attenuation of 1 in every direction.
    default:
        break;
    }
    SetAngleAttn(lt_obj, a0, a1, a2);
}

void GXLoadLightObjImm(const GXLightObj* lt_obj, GXLightID light) {
    const sdk_gx_light& l = reinterpret_cast<const LightObj*>(lt_obj)->light;
    Log("GXLoadLightObjImm((%u, %u, %u, %u), %g %g %g, %g %g %g, %u)", KELVO_GX_RGBA(l.color),
        double(l.pos[0]), double(l.pos[1]), double(l.pos[2]), double(l.dir[0]), double(l.dir[1]),
        double(l.dir[2]), unsigned(light));
    // A light id is a bit and not an index: 8 selects light 3. Zero or several bits at once, such
    // as 3, match no turn of the loop and are reported.
    for (int i = 0; i < 8; ++i)
        if (unsigned(light) == (1u << i)) {
            // The light is copied, so later changes to the caller's object have no effect until it
            // is loaded again.
            St().light[i] = l;
            return;
        }
    Problem("GXLoadLightObjImm: %u names no single light", unsigned(light));
}

void GXSetNumChans(u8 nChans) {
    Log("GXSetNumChans(%u)", nChans);
    if (nChans > 2)
        Problem("GXSetNumChans: %u channels (at most 2)", nChans);
    // Too many channels are reported and then limited, so numChans never exceeds the two channels
    // that have colours.
    St().numChans = u8(nChans > 2 ? 2 : nChans);
}

void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc amb_src, GXColorSrc mat_src,
                   u32 light_mask, GXDiffuseFn diff_fn, GXAttnFn attn_fn) {
    Log("GXSetChanCtrl(%u, %u, %u, %u, %u, %u, %u)", unsigned(chan), enable, unsigned(amb_src),
        unsigned(mat_src), light_mask, unsigned(diff_fn), unsigned(attn_fn));
    sdk_gx_chan c = {enable, u8(amb_src), u8(mat_src), u8(diff_fn), u8(attn_fn), {}, light_mask};
    switch (chan) {
    // The four single channels serve directly as indices into chan. The combined ids below are no
    // indices and write the same settings to a colour entry and an alpha entry.
    case GX_COLOR0:
    case GX_COLOR1:
    case GX_ALPHA0:
    case GX_ALPHA1:
        St().chan[chan] = c;
        break;
    case GX_COLOR0A0:
        St().chan[GX_COLOR0] = St().chan[GX_ALPHA0] = c;
        break;
    case GX_COLOR1A1:
        St().chan[GX_COLOR1] = St().chan[GX_ALPHA1] = c;
        break;
    default:
        Problem("GXSetChanCtrl: %u is no colour channel", unsigned(chan));
    }
}

static void SetChanColor(GXColor* colors, GXChannelID chan, GXColor c, const char* call) {
    // A colour id keeps the stored alpha and an alpha id keeps the stored red, green and blue.
    // With (255, 255, 255, 255) stored, GX_COLOR0 and (10, 20, 30, 0) give (10, 20, 30, 255); only
    // the combined ids replace all four.
    switch (chan) {
    case GX_COLOR0: colors[0] = GXColor{c.r, c.g, c.b, colors[0].a}; break;
    case GX_COLOR1: colors[1] = GXColor{c.r, c.g, c.b, colors[1].a}; break;
    case GX_ALPHA0: colors[0].a = c.a; break;
    case GX_ALPHA1: colors[1].a = c.a; break;
    case GX_COLOR0A0: colors[0] = c; break;
    case GX_COLOR1A1: colors[1] = c; break;
    default: Problem("%s: %u is no colour channel", call, unsigned(chan));
    }
}

void GXSetChanMatColor(GXChannelID chan, GXColor mat_color) {
    Log("GXSetChanMatColor(%u, (%u, %u, %u, %u))", unsigned(chan), KELVO_GX_RGBA(mat_color));
    SetChanColor(St().matColor, chan, mat_color, "GXSetChanMatColor");
}

void GXSetChanAmbColor(GXChannelID chan, GXColor amb_color) {
    Log("GXSetChanAmbColor(%u, (%u, %u, %u, %u))", unsigned(chan), KELVO_GX_RGBA(amb_color));
    SetChanColor(St().ambColor, chan, amb_color, "GXSetChanAmbColor");
}

// ---- Texture coordinate generation -------------------------------------------------------------------
void GXSetNumTexGens(u8 nTexGens) {
    Log("GXSetNumTexGens(%u)", nTexGens);
    if (nTexGens > GX_MAX_TEXCOORD)
        Problem("GXSetNumTexGens: %u generators (at most 8)", nTexGens);
    St().numTexGens = u8(nTexGens > GX_MAX_TEXCOORD ? u32(GX_MAX_TEXCOORD) : u32(nTexGens));
}

void GXSetTexCoordGen2(GXTexCoordID dst_coord, GXTexGenType func, GXTexGenSrc src_param, u32 mtx,
                       GXBool normalize, u32 postmtx) {
    Log("GXSetTexCoordGen2(%u, %u, %u, %u, %u, %u)", unsigned(dst_coord), unsigned(func),
        unsigned(src_param), mtx, normalize, postmtx);
    if (unsigned(dst_coord) >= GX_MAX_TEXCOORD) {
        Problem("GXSetTexCoordGen2: %u is no texture coordinate", unsigned(dst_coord));
        return;
    }
    // Called only for its report; the index is not used. A wrong matrix slot here or below is
    // reported, yet the generator is still stored with it.
    if (mtx != GX_IDENTITY)
        TexMtxIndex(mtx, "GXSetTexCoordGen2");
    if (postmtx != GX_PTIDENTITY &&
        (postmtx < GX_PTTEXMTX0 || postmtx > GX_PTTEXMTX19 || (postmtx - GX_PTTEXMTX0) % 3))
        Problem("GXSetTexCoordGen2: %u is not a post-transform matrix slot", postmtx);
    St().texGen[dst_coord] = sdk_gx_texgen{u8(func), u8(src_param), normalize, 0, mtx, postmtx};
}

// ---- TEV ---------------------------------------------------------------------------------------------
void GXSetNumTevStages(u8 nStages) {
    Log("GXSetNumTevStages(%u)", nStages);
    if (nStages > GX_MAX_TEVSTAGE)
        Problem("GXSetNumTevStages: %u stages (at most 16)", nStages);
    St().numTevStages = u8(nStages > GX_MAX_TEVSTAGE ? u32(GX_MAX_TEVSTAGE) : u32(nStages));
}

void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID color) {
    Log("GXSetTevOrder(%u, %u, %u, %u)", unsigned(stage), unsigned(coord), unsigned(map),
        unsigned(color));
    if (!StageOk(stage, "GXSetTevOrder"))
        return;
    sdk_gx_tev_stage& t = St().tev[stage];
    // The null ids pass through the same u8 cast as in InitState, so code that looks for an unused
    // coordinate or map must compare with the byte value.
    t.coord = u8(coord);
    t.map = u8(map);
    t.chan = u8(color);
}

void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c,
                     GXTevColorArg d) {
    Log("GXSetTevColorIn(%u, %u, %u, %u, %u)", unsigned(stage), unsigned(a), unsigned(b),
        unsigned(c), unsigned(d));
    if (!StageOk(stage, "GXSetTevColorIn"))
        return;
    u8* in = St().tev[stage].colorIn;
    // There are 16 colour inputs, hence four bits each. The alpha inputs in GXSetTevAlphaIn number
    // eight and keep three bits.
    in[0] = u8(a & 15);
    in[1] = u8(b & 15);
    in[2] = u8(c & 15);
    in[3] = u8(d & 15);
}

void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c,
                     GXTevAlphaArg d) {
    Log("GXSetTevAlphaIn(%u, %u, %u, %u, %u)", unsigned(stage), unsigned(a), unsigned(b),
        unsigned(c), unsigned(d));
    if (!StageOk(stage, "GXSetTevAlphaIn"))
        return;
    u8* in = St().tev[stage].alphaIn;
    in[0] = u8(a & 7);
    in[1] = u8(b & 7);
    in[2] = u8(c & 7);
    in[3] = u8(d & 7);
}

void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale,
                     GXBool clamp, GXTevRegID out_reg) {
    Log("GXSetTevColorOp(%u, %u, %u, %u, %u, %u)", unsigned(stage), unsigned(op), unsigned(bias),
        unsigned(scale), clamp, unsigned(out_reg));
    if (!StageOk(stage, "GXSetTevColorOp"))
        return;
    // Replaces the colour half of the stage's operation only. The output register is cut to two
    // bits, one value for each of the four registers.
    St().tev[stage].colorOp =
        sdk_gx_tev_op{u8(op), u8(bias), u8(scale), clamp, u8(out_reg & 3), {}};
}

void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale,
                     GXBool clamp, GXTevRegID out_reg) {
    Log("GXSetTevAlphaOp(%u, %u, %u, %u, %u, %u)", unsigned(stage), unsigned(op), unsigned(bias),
        unsigned(scale), clamp, unsigned(out_reg));
    if (!StageOk(stage, "GXSetTevAlphaOp"))
        return;
    St().tev[stage].alphaOp =
        sdk_gx_tev_op{u8(op), u8(bias), u8(scale), clamp, u8(out_reg & 3), {}};
}

void GXSetTevColor(GXTevRegID reg, GXColor color) {
    Log("GXSetTevColor(%u, (%u, %u, %u, %u))", unsigned(reg), KELVO_GX_RGBA(color));
    if (unsigned(reg) >= GX_MAX_TEVREG) {
        Problem("GXSetTevColor: %u is no TEV register", unsigned(reg));
        return;
    }
    St().tevReg[reg] = color;
}

void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel) {
    Log("GXSetTevKColorSel(%u, %u)", unsigned(stage), unsigned(sel));
    if (StageOk(stage, "GXSetTevKColorSel"))
        St().tev[stage].kcSel = u8(sel & 7);
}

void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel) {
    Log("GXSetTevKAlphaSel(%u, %u)", unsigned(stage), unsigned(sel));
    if (StageOk(stage, "GXSetTevKAlphaSel"))
        St().tev[stage].kaSel = u8(sel & 7);
}

void GXSetTevOp(GXTevStageID stage, GXTevMode mode) {
    Log("GXSetTevOp(%u, %u)", unsigned(stage), unsigned(mode));
    if (!StageOk(stage, "GXSetTevOp"))
        return;
    // Stage 0 combines with the rasterized colour, later stages with the previous stage.
    const u8 pc = stage ? GX_CC_CPREV : GX_CC_RASC;
    // The alpha counterpart: rasterized alpha for stage 0, the previous stage's alpha later. The
    // presets below rely on a stage computing d + (1 - c) a + c b.
    const u8 pa = stage ? GX_CA_APREV : GX_CA_RASA;
    sdk_gx_tev_stage& t = St().tev[stage];
    auto set = [&](u8 ca, u8 cb, u8 cc, u8 cd, u8 aa, u8 ab, u8 ac, u8 ad) {
        const u8 c[4] = {ca, cb, cc, cd};
        const u8 a[4] = {aa, ab, ac, ad};
        memcpy(t.colorIn, c, 4);
        memcpy(t.alphaIn, a, 4);
    };
    switch (mode) {
    // a and d are zero, which leaves b times c: texture times incoming colour, and the same for
    // alpha.
    case GX_MODULATE:
        set(GX_CC_ZERO, GX_CC_TEXC, pc, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA, pa, GX_CA_ZERO);
        break;
    // Blends from the incoming colour to the texture colour by texture alpha; the incoming alpha
    // passes unchanged through d.
    case GX_DECAL:
        set(pc, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, pa);
        break;
    // The texture colour is the blend factor from the incoming colour to white, while alpha is
    // multiplied as in GX_MODULATE.
    case GX_BLEND:
        set(pc, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA, pa, GX_CA_ZERO);
        break;
    // Only d is set, so the texture's colour and alpha replace the incoming ones.
    case GX_REPLACE:
        set(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO,
            GX_CA_TEXA);
        break;
    case GX_PASSCLR:
        set(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, pc, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, pa);
        break;
    default:
        Problem("GXSetTevOp: %u is no preset", unsigned(mode));
        // Leaves before the operations below are touched, so an unknown preset changes nothing in
        // the stage.
        return;
    }
    // The presets assume a plain clamped add without bias or scale, so settings from earlier
    // GXSetTevColorOp or GXSetTevAlphaOp calls are overwritten. The result goes to GX_TEVPREV,
    // where the next stage picks it up.
    t.colorOp = sdk_gx_tev_op{GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1, GX_TEVPREV, {}};
    t.alphaOp = t.colorOp;
}

// ---- Texture objects ------------------------------------------------------------------------------
void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format,
                  GXTexWrapMode wrap_s, GXTexWrapMode wrap_t, GXBool mipmap) {
    // The checks here only report; the object is filled in whatever they find.
    if (reinterpret_cast<uintptr_t>(image) % 32)
        Problem("GXInitTexObj: image 0x%08x is not 32-byte aligned", P(image));
    if (!width || !height || width > 1024 || height > 1024)
        Problem("GXInitTexObj: %ux%u is no texture size (sides 1 to 1024)", width, height);
    if (!CanSample(u32(format)))
        Problem("GXInitTexObj: format %u cannot be sampled", unsigned(format));
    // Every property starts afresh, so filter, LOD and wrap changes must be made after this call
    // and not before.
    memset(obj, 0, sizeof(*obj));
    TexObj& t = Tex(obj);
    t.image = image;
    t.width = width;
    t.height = height;
    t.format = u8(format);
    t.wrapS = u8(wrap_s);
    t.wrapT = u8(wrap_t);
    t.mipmap = mipmap ? 1 : 0;
    // Mipmapped textures start with filtering between levels and a maximum LOD of 10, the level at
    // which a side of 1024 has shrunk to 1. Others stay at level 0.
    t.minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
    t.magFilter = GX_LINEAR;
    t.aniso = GX_ANISO_1;
    t.edgeLod = 0;
    t.biasClamp = 0;
    // GXLoadTexObj looks at this mark to recognise an object that went through here.
    t.valid = 1;
    t.minLod = 0.0f;
    t.maxLod = mipmap ? 10.0f : 0.0f;
    t.lodBias = 0.0f;
}

void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter min_filt, GXTexFilter mag_filt, f32 min_lod,
                     f32 max_lod, f32 lod_bias, GXBool bias_clamp, GXBool do_edge_lod,
                     GXAnisotropy max_aniso) {
    TexObj& t = Tex(obj);
    t.minFilter = u8(min_filt);
    t.magFilter = u8(mag_filt);
    t.minLod = min_lod;
    t.maxLod = max_lod;
    t.lodBias = lod_bias;
    t.biasClamp = bias_clamp;
    t.edgeLod = do_edge_lod;
    t.aniso = u8(max_aniso);
}
void GXInitTexObjMaxLOD(GXTexObj* obj, f32 max_lod) { Tex(obj).maxLod = max_lod; }
void GXInitTexObjMinLOD(GXTexObj* obj, f32 min_lod) { Tex(obj).minLod = min_lod; }
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode s, GXTexWrapMode t) {
    Tex(obj).wrapS = u8(s);
    Tex(obj).wrapT = u8(t);
}
void GXInitTexObjFilter(GXTexObj* obj, GXTexFilter min_filt, GXTexFilter mag_filt) {
    Tex(obj).minFilter = u8(min_filt);
    Tex(obj).magFilter = u8(mag_filt);
}
void GXInitTexObjMaxAniso(GXTexObj* obj, GXAnisotropy max_aniso) { Tex(obj).aniso = u8(max_aniso); }
void GXInitTexObjLODBias(GXTexObj* obj, f32 lod_bias) { Tex(obj).lodBias = lod_bias; }
void* GXGetTexObjData(const GXTexObj* obj) { return Tex(obj).image; }
u16 GXGetTexObjWidth(const GXTexObj* obj) { return Tex(obj).width; }
u16 GXGetTexObjHeight(const GXTexObj* obj) { return Tex(obj).height; }
GXTexFmt GXGetTexObjFmt(const GXTexObj* obj) { return GXTexFmt(Tex(obj).format); }
GXBool GXGetTexObjMipMap(const GXTexObj* obj) { return Tex(obj).mipmap; }

void GXLoadTexObj(const GXTexObj* obj, GXTexMapID id) {
    // Copies the description into the map, so later changes to the object need another load. The
    // texels are not copied, only their address.
    const TexObj& t = Tex(obj);
    Log("GXLoadTexObj(0x%08x %ux%u format %u, %u)", P(t.image), t.width, t.height, t.format,
        unsigned(id));
    if (unsigned(id) >= GX_MAX_TEXMAP) {
        Problem("GXLoadTexObj: %u is no texture map", unsigned(id));
        return;
    }
    if (!t.valid || !t.image)
        Problem("GXLoadTexObj: the texture object was not initialised or has no image");
    else if (!InOneArena(t.image, ChainBytes(t.width, t.height, t.format, t.mipmap, t.maxLod)))
        Problem("GXLoadTexObj: the levels from 0x%08x (%u bytes) do not lie in one arena",
                P(t.image), ChainBytes(t.width, t.height, t.format, t.mipmap, t.maxLod));
    // A map without a usable image is still written, with its first field 0, so it does not go on
    // showing the texture loaded before. biasClamp and edgeLod stay behind in the object.
    St().texmap[id] = sdk_gx_texmap{u8(t.valid && t.image ? 1 : 0), t.format, t.wrapS, t.wrapT,
                                    t.minFilter, t.magFilter, t.mipmap, t.aniso, t.width,
                                    t.height, t.image, t.minLod, t.maxLod, t.lodBias};
}

void GXInvalidateTexAll(void) { Log("GXInvalidateTexAll()"); }

// ---- Pixel operations ------------------------------------------------------------------------------
void GXSetZMode(GXBool compare_enable, GXCompare func, GXBool update_enable) {
    Log("GXSetZMode(%u, %u, %u)", compare_enable, unsigned(func), update_enable);
    // Flags are stored as 0 or 1 whatever non-zero value came in, so equal settings give equal
    // bytes and SnapshotState does not store the state a second time.
    St().zEnable = compare_enable ? 1 : 0;
    St().zFunc = u8(func & 7);
    St().zUpdate = update_enable ? 1 : 0;
}
void GXSetZCompLoc(GXBool before_tex) {
    Log("GXSetZCompLoc(%u)", before_tex);
    St().zCompBeforeTex = before_tex ? 1 : 0;
}
void GXSetZScaleOffset(f32 scale, f32 offset) {
    Log("GXSetZScaleOffset(%g, %g)", double(scale), double(offset));
    St().zScale = scale;
    St().zOffset = offset;
}
void GXSetBlendMode(GXBlendMode type, GXBlendFactor src_factor, GXBlendFactor dst_factor,
                    GXLogicOp op) {
    Log("GXSetBlendMode(%u, %u, %u, %u)", unsigned(type), unsigned(src_factor),
        unsigned(dst_factor), unsigned(op));
    // Each value is cut to the number of bits its field has, so out-of-range enums wrap to another
    // setting without a report.
    St().blendMode = u8(type & 3);
    St().blendSrc = u8(src_factor & 7);
    St().blendDst = u8(dst_factor & 7);
    St().logicOp = u8(op & 15);
}
void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1) {
    Log("GXSetAlphaCompare(%u, %u, %u, %u, %u)", unsigned(comp0), ref0, unsigned(op),
        unsigned(comp1), ref1);
    St().alphaComp0 = u8(comp0 & 7);
    St().alphaRef0 = ref0;
    St().alphaOp = u8(op & 3);
    St().alphaComp1 = u8(comp1 & 7);
    St().alphaRef1 = ref1;
}
void GXSetColorUpdate(GXBool update_enable) {
    Log("GXSetColorUpdate(%u)", update_enable);
    St().colorUpdate = update_enable ? 1 : 0;
}
void GXSetAlphaUpdate(GXBool update_enable) {
    Log("GXSetAlphaUpdate(%u)", update_enable);
    St().alphaUpdate = update_enable ? 1 : 0;
}
void GXSetFog(GXFogType type, GXColor color, f32 startz, f32 endz, f32 nearz, f32 farz) {
    Log("GXSetFog(%u, (%u, %u, %u, %u), %g, %g, %g, %g)", unsigned(type), KELVO_GX_RGBA(color),
        double(startz), double(endz), double(nearz), double(farz));
    St().fogType = u8(type);
    St().fogColor = color;
    St().fogStart = startz;
    St().fogEnd = endz;
    St().fogNear = nearz;
    St().fogFar = farz;
}

// ---- EFB and copies ---------------------------------------------------------------------------------
void GXSetPixelFmt(GXPixelFmt pix_fmt, GXZFmt16 z_fmt) {
    Log("GXSetPixelFmt(%u, %u)", unsigned(pix_fmt), unsigned(z_fmt));
    St().pixelFmt = u8(pix_fmt);
    St().zFmt = u8(z_fmt);
}
void GXSetCopyClear(GXColor clear_clr, u32 clear_z) {
    Log("GXSetCopyClear((%u, %u, %u, %u), %u)", KELVO_GX_RGBA(clear_clr), clear_z);
    St().copyClearColor = clear_clr;
    // Depth is 24 bits wide; higher bits are dropped, so 0x1FFFFFF becomes 0xFFFFFF.
    St().copyClearZ = clear_z & 0xFFFFFF;
}
void GXSetDispCopySrc(u16 left, u16 top, u16 wd, u16 ht) {
    Log("GXSetDispCopySrc(%u, %u, %u, %u)", left, top, wd, ht);
    const u16 r[4] = {left, top, wd, ht};
    memcpy(St().dispCopySrc, r, sizeof(r));
}
void GXSetDispCopyDst(u16 wd, u16 ht) {
    Log("GXSetDispCopyDst(%u, %u)", wd, ht);
    St().dispCopyDstWidth = wd;
    St().dispCopyDstHeight = ht;
}
u32 GXSetDispCopyYScale(f32 vscale) {
    Log("GXSetDispCopyYScale(%g)", double(vscale));
    // Written as a negated comparison so that a NaN, for which every comparison is false, is
    // refused as well. A refused scale is replaced by 1.
    if (!(vscale >= 1.0f) || vscale > 256.0f) {
        Problem("GXSetDispCopyYScale: scale %g outside 1 to 256", double(vscale));
        vscale = 1.0f;
    }
    St().dispCopyYScale = vscale;
    // The number of lines the copy will have, rounded to the nearest: 480 source lines at 1.1 give
    // 528. It uses the source rectangle set so far, so GXSetDispCopySrc has to come first.
    return u32(lrintf(f32(St().dispCopySrc[3]) * vscale));
}
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight) {
    // Avoids a division by zero. Otherwise 480 lines shown on 528 give 1.1, the factor
    // GXSetDispCopyYScale expects.
    if (!efbHeight)
        return 1.0f;
    return f32(xfbHeight) / f32(efbHeight);
}
void GXCopyDisp(void* dest, GXBool clear) {
    // Logged before the copy runs, so problems found during the copy carry this call's number.
    Log("GXCopyDisp(0x%08x, %u)", P(dest), clear);
    CopyDisp(dest, clear != 0);
}
void GXSetTexCopySrc(u16 left, u16 top, u16 wd, u16 ht) {
    Log("GXSetTexCopySrc(%u, %u, %u, %u)", left, top, wd, ht);
    const u16 r[4] = {left, top, wd, ht};
    memcpy(St().texCopySrc, r, sizeof(r));
}
void GXSetTexCopyDst(u16 wd, u16 ht, GXTexFmt fmt, GXBool mipmap) {
    Log("GXSetTexCopyDst(%u, %u, %u, %u)", wd, ht, unsigned(fmt), mipmap);
    St().texCopyDstWidth = wd;
    St().texCopyDstHeight = ht;
    St().texCopyFmt = u8(fmt);
    St().texCopyMipmap = mipmap ? 1 : 0;
}
void GXCopyTex(void* dest, GXBool clear) {
    Log("GXCopyTex(0x%08x, %u)", P(dest), clear);
    CopyTex(dest, clear != 0);
}

// ---- Host control ----------------------------------------------------------------------------------
const sdk_gx_state* sdkctl_gx_current_state(void) { return &St(); }

const sdk_gx_state* sdkctl_gx_state(u32 state_id) {
    Context& c = Ctx();
    // The first test keeps the subtraction in the second from wrapping. With statesBase 12 and two
    // states only ids 12 and 13 are found; a trimmed state gives null.
    if (state_id < c.statesBase || state_id - c.statesBase >= c.states.size())
        return nullptr;
    return &c.states[state_id - c.statesBase];
}

const sdk_gx_draw* sdkctl_gx_draws(u32 frame, int* count) {
    Context& c = Ctx();
    // The result is gathered in a buffer that belongs to the context, so it lasts only until the
    // next call of this function, also when that asks for another frame.
    c.drawsView.clear();
    for (const DrawStore& d : c.draws)
        if (d.draw.frame == frame)
            c.drawsView.push_back(d.draw);
    if (count)
        *count = int(c.drawsView.size());
    return c.drawsView.data();
}

const sdk_gx_copy* sdkctl_gx_copies(u32 frame, int* count) {
    Context& c = Ctx();
    c.copiesView.clear();
    for (const sdk_gx_copy& d : c.copies)
        if (d.frame == frame)
            c.copiesView.push_back(d);
    if (count)
        *count = int(c.copiesView.size());
    return c.copiesView.data();
}

const sdk_gx_call* sdkctl_gx_calls(int* count) {
    Context& c = Ctx();
    c.callsView.resize(c.calls.size());
    for (size_t i = 0; i < c.calls.size(); ++i) {
        LoggedCall& call = c.calls[i];
        // The text is made on first reading and kept in the entry, so a second request only copies
        // it.
        MakeCallText(call);
        sdk_gx_call& out = c.callsView[i];
        out.seq = call.seq;
        out.frame = call.frame;
        memcpy(out.text, call.text, sizeof(out.text));
    }
    if (count)
        *count = int(c.callsView.size());
    return c.callsView.data();
}

// The sequence number is not reset, so the calls that follow carry on counting and can still be
// matched with older draws or problems.
void sdkctl_gx_clear_calls(void) { Ctx().calls.clear(); }

const sdk_gx_problem* sdkctl_gx_problems(int* count) {
    Context& c = Ctx();
    c.problemsView.assign(c.problems.begin(), c.problems.end());
    if (count)
        *count = int(c.problemsView.size());
    return c.problemsView.data();
}

void sdkctl_gx_clear_problems(void) { Ctx().problems.clear(); }

const u8* sdkctl_gx_efb(void) {
    // Stored as host words 0xRRGGBBAA; handed out as bytes R, G, B, A.
    static HostVector<u8>& bytes = *sdk::NewHostObject<HostVector<u8>>();
    // The generation the byte copy was made from. The test for an empty buffer below covers the
    // case that the counter happens to equal this starting value.
    static u32 generation = ~0u;
    // Must come before the generation is compared, since queued draws can still change the buffer.
    FillDraws();
    const HostArray<u32>& efb = Ctx().efbColor;
    if (generation == Ctx().efbGeneration && !bytes.empty())
        return bytes.data();
    generation = Ctx().efbGeneration;
    bytes.resize(efb.size() * 4);
    for (size_t i = 0; i < efb.size(); ++i) {
        // Shifts give the same order on any host: 0x112233FF becomes the bytes 11, 22, 33, FF.
        bytes[4 * i] = u8(efb[i] >> 24);
        bytes[4 * i + 1] = u8(efb[i] >> 16);
        bytes[4 * i + 2] = u8(efb[i] >> 8);
        bytes[4 * i + 3] = u8(efb[i]);
    }
    return bytes.data();
}

u32 sdkctl_gx_efb_depth(u32 x, u32 y) {
    // Coordinates outside the buffer give 0, which is also a possible depth, so the caller has to
    // know its range.
    if (x >= SDK_GX_EFB_WIDTH || y >= SDK_GX_EFB_HEIGHT)
        return 0;
    FillDraws();
    return Ctx().efbDepth[size_t(y) * SDK_GX_EFB_WIDTH + x];
}

void sdkctl_gx_reset(void) {
    Context& c = Ctx();
    // Has to come before the records are cleared: it finishes the queued draws, which may still
    // read the vertices that c.draws holds.
    ResetState();
    c.calls.clear();
    c.draws.clear();
    // Kept in step with the emptied draws, or RecordBytes would go on counting vertices that are
    // gone.
    c.drawVertices = 0;
    c.copies.clear();
    c.problems.clear();
    c.states.clear();
    // State ids start again at 0, so an id kept from before the reset may now name a different
    // state.
    c.statesBase = 0;
    c.seq = 0;
    // The same colour and depth a new context starts with. The frame number is not reset here.
    ClearEfb(0x000000FFu, 0xFFFFFFu);
}

size_t sdkctl_gx_record_bytes(void) { return RecordBytes(); }

void sdkctl_gx_set_pixels(int on) {
    // Draws already queued are finished under the old setting, so the switch applies only to draws
    // made after it.
    FillDraws();
    Ctx().pixels = on != 0;
}
void sdkctl_gx_set_fixed_perspective(int on) { sdk::gx::SetFixedPerspective(on != 0); }

} // extern "C"
