// Setting a draw up at GXEnd, on the calling thread: its vertices transformed, lit and given
// their generated coordinates, its primitives assembled, cut by the near plane (GXClip), culled
// and bounded, their levels picked (GXSample), their fixed-point planes and the quick fill's
// tables made; then the draw is queued (GXQueue).
#include "gx/GXClip.h"
#include "gx/GXQueue.h"
#include "gx/GXRaster.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace sdk::gx {
namespace {

bool s_fixedPerspective = true; // sdkctl_gx_set_fixed_perspective

// m (x, y, z, 1): every position and texture source transformed here has a w of 1.
void Mul34(const f32 m[3][4], const f32 v[3], f32 out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2] + m[r][3];
}

// Each byte over 255, as colours enter lighting: the same floats as dividing each time, without
// the conversion and the division (each a call under the emulator).
const f32* ByteUnits() {
    static const struct Table {
        f32 v[256];
        Table() {
            for (int i = 0; i < 256; ++i)
                v[i] = f32(i) / 255.0f;
        }
    } table;
    return table.v;
}

void ToUnits(GXColor c, f32 out[4]) {
    const f32* units = ByteUnits();
    out[0] = units[c.r], out[1] = units[c.g], out[2] = units[c.b], out[3] = units[c.a];
}

// ---- Texture coordinate generation ----
void TexGen(const sdk_gx_state& st, const sdk_gx_texgen& g, const sdk_gx_vertex& v, f32 out[3]) {
    f32 src[3] = {0, 0, 1};
    if (g.src == GX_TG_POS) {
        memcpy(src, v.pos, sizeof(f32) * 3);
    } else if (g.src == GX_TG_NRM) {
        memcpy(src, v.nrm, sizeof(f32) * 3);
    } else if (g.src >= GX_TG_TEX0 && g.src <= GX_TG_TEX7) {
        src[0] = v.tex[g.src - GX_TG_TEX0][0];
        src[1] = v.tex[g.src - GX_TG_TEX0][1];
    }
    f32 stq[3] = {src[0], src[1], 1.0f};
    if (g.mtx != GX_IDENTITY && g.mtx >= GX_TEXMTX0 && g.mtx < GX_IDENTITY) {
        const f32(*m)[4] = st.texMtx[(g.mtx - GX_TEXMTX0) / 3];
        Mul34(m, src, stq);
        if (g.type == GX_TG_MTX2x4)
            stq[2] = 1.0f;
    } else if (g.type == GX_TG_MTX3x4) {
        stq[2] = src[2];
    }
    if (g.normalize) {
        f32 len = sqrtf(stq[0] * stq[0] + stq[1] * stq[1] + stq[2] * stq[2]);
        if (len > 0)
            for (f32& c : stq)
                c /= len;
    }
    if (g.postMtx != GX_PTIDENTITY && g.postMtx >= GX_PTTEXMTX0 && g.postMtx < GX_PTIDENTITY) {
        const f32 in[3] = {stq[0], stq[1], stq[2]};
        Mul34(st.postMtx[(g.postMtx - GX_PTTEXMTX0) / 3], in, stq);
    }
    memcpy(out, stq, sizeof(stq));
}

// How a draw's vertices are transformed, lit and projected, with what every vertex shares
// taken from the state once. A vertex's position comes first and its colours and coordinates
// on their own, so that corners of triangles that are culled are never lit. Only the colour
// channels some TEV stage reads are lit (the others are left 0, as nothing reads them), each
// half of a channel (colour, alpha) computes only its own components, and a light's direction
// and spot attenuation are worked out once for both halves: every value is the same float
// operations, in the same order, as lighting all four components of both channels.
struct VertexSetup {
    // One half of a lit colour channel: the colour (components 0 to 2) or the alpha (3).
    struct Half {
        bool enable, matVtx, ambVtx, spot;
        u8 diffFn;
        int first, end;
        f32 mat[4], amb[4]; // the register colours over 255
        int nlights;
        u8 lights[8]; // in the mask, in order
    };
    enum : u8 { kAdded = 1, kDot = 2, kSpot = 4 };

    const sdk_gx_state& st;
    bool ortho;
    u32 ntex;
    f32 halfWidth, halfHeight, depthRange; // of the viewport
    bool lit[2];                           // the colour channels that are read
    Half half[2][2];
    bool normal = false; // some half takes the normal's dot product with a light's direction
    int nlights = 0;     // the lights some half adds, in order
    u8 lights[8];
    u8 needs[8] = {};    // per light: kAdded, and kDot or kSpot where a half reads those
    f32 lightColor[8][4];

    VertexSetup(const sdk_gx_state& s, const bool read[2]) : st(s) {
        ortho = st.projType == GX_ORTHOGRAPHIC;
        ntex = st.numTexGens;
        halfWidth = st.viewport[2] * 0.5f;
        halfHeight = st.viewport[3] * 0.5f;
        depthRange = st.viewport[5] - st.viewport[4];
        for (int c = 0; c < 2; ++c) {
            lit[c] = c < st.numChans && read[c];
            if (!lit[c])
                continue;
            for (int h = 0; h < 2; ++h) {
                const sdk_gx_chan& ch = st.chan[h == 0 ? c : c + 2];
                Half& p = half[c][h];
                p.enable = ch.enable != 0;
                p.matVtx = ch.matSrc == GX_SRC_VTX;
                p.ambVtx = ch.ambSrc == GX_SRC_VTX;
                p.spot = ch.attnFn == GX_AF_SPOT;
                p.diffFn = ch.diffFn;
                p.first = h == 0 ? 0 : 3;
                p.end = h == 0 ? 3 : 4;
                ToUnits(st.matColor[c], p.mat);
                ToUnits(st.ambColor[c], p.amb);
                p.nlights = 0;
                if (!p.enable)
                    continue;
                for (int i = 0; i < 8; ++i) {
                    if (!(ch.lightMask & (1u << i)))
                        continue;
                    p.lights[p.nlights++] = u8(i);
                    needs[i] |= u8(kAdded | (p.diffFn != GX_DF_NONE ? kDot : 0) |
                                   (p.spot ? kSpot : 0));
                }
                normal = normal || (p.diffFn != GX_DF_NONE && p.nlights > 0);
            }
        }
        for (int i = 0; i < 8; ++i)
            if (needs[i]) {
                lights[nlights++] = u8(i);
                ToUnits(st.light[i].color, lightColor[i]);
            }
    }

    // The position in clip space and in eye space; the outcode (always 0 for orthographic
    // draws, whose w is 1).
    u8 Position(const sdk_gx_vertex& v, ClipVtx& o, f32 eye[3]) const {
        const u32 slot = v.pnMtxIdx / 3 < 10 ? v.pnMtxIdx / 3 : 0;
        Mul34(st.posMtx[slot], v.pos, eye);
        const int rows = ortho ? 3 : 4;
        for (int r = 0; r < rows; ++r)
            o.pos[r] = st.proj[r][0] * eye[0] + st.proj[r][1] * eye[1] +
                       st.proj[r][2] * eye[2] + st.proj[r][3];
        if (ortho) {
            o.pos[3] = 1.0f;
            return 0;
        }
        return Outcode(o.pos);
    }

    // The lit colours and generated coordinates of a vertex whose position is in eye.
    void Attributes(const sdk_gx_vertex& v, const f32 eye[3], ClipVtx& o) const {
        f32 n[3] = {0, 0, 0};
        if (normal) {
            const u32 slot = v.pnMtxIdx / 3 < 10 ? v.pnMtxIdx / 3 : 0;
            const f32* nm = &st.nrmMtx[slot][0][0];
            for (int r = 0; r < 3; ++r)
                n[r] = nm[r * 3] * v.nrm[0] + nm[r * 3 + 1] * v.nrm[1] + nm[r * 3 + 2] * v.nrm[2];
            f32 len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len > 0)
                for (f32& c : n)
                    c /= len;
        }
        f32 dots[8], attns[8];
        for (int j = 0; j < nlights; ++j) {
            const int i = lights[j];
            if (!(needs[i] & (kDot | kSpot)))
                continue;
            const sdk_gx_light& l = st.light[i];
            f32 d[3] = {l.pos[0] - eye[0], l.pos[1] - eye[1], l.pos[2] - eye[2]};
            f32 dist = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            f32 L[3] = {0, 0, 0};
            if (dist > 0)
                for (int k = 0; k < 3; ++k)
                    L[k] = d[k] / dist;
            if (needs[i] & kDot)
                dots[i] = n[0] * L[0] + n[1] * L[1] + n[2] * L[2];
            if (needs[i] & kSpot) {
                f32 c = -(L[0] * l.dir[0] + L[1] * l.dir[1] + L[2] * l.dir[2]);
                f32 aa = std::max(0.0f, l.a[0] + l.a[1] * c + l.a[2] * c * c);
                f32 da = l.k[0] + l.k[1] * dist + l.k[2] * dist * dist;
                attns[i] = da > 0 ? aa / da : 0.0f;
            }
        }
        const f32* units = ByteUnits();
        for (int c = 0; c < 2; ++c) {
            f32* out = o.clr[c];
            if (!lit[c]) {
                out[0] = out[1] = out[2] = out[3] = 0.0f;
                continue;
            }
            const GXColor vc = v.clr[c];
            const f32 fromVertex[4] = {units[vc.r], units[vc.g], units[vc.b], units[vc.a]};
            for (int h = 0; h < 2; ++h) {
                const Half& p = half[c][h];
                const f32* m = p.matVtx ? fromVertex : p.mat;
                if (!p.enable) {
                    for (int k = p.first; k < p.end; ++k)
                        out[k] = m[k];
                    continue;
                }
                const f32* amb = p.ambVtx ? fromVertex : p.amb;
                f32 sum[4];
                for (int k = p.first; k < p.end; ++k)
                    sum[k] = amb[k];
                for (int j = 0; j < p.nlights; ++j) {
                    const int i = p.lights[j];
                    const f32 diffuse = p.diffFn == GX_DF_NONE   ? 1.0f
                                        : p.diffFn == GX_DF_SIGN ? dots[i]
                                                                 : std::max(dots[i], 0.0f);
                    const f32* lc = lightColor[i];
                    if (p.spot)
                        for (int k = p.first; k < p.end; ++k)
                            sum[k] += lc[k] * diffuse * attns[i];
                    else
                        for (int k = p.first; k < p.end; ++k)
                            sum[k] += lc[k] * diffuse; // (an attenuation of 1)
                }
                for (int k = p.first; k < p.end; ++k)
                    out[k] = m[k] * Clampf(sum[k], 0.0f, 1.0f);
            }
        }
        for (u32 t = 0; t < ntex; ++t)
            TexGen(st, st.texGen[t], v, o.tex[t]);
    }

    // The window position, depth and 1/w of a vertex inside the volume.
    void ProjectPosition(const ClipVtx& c, Out& o) const {
        const f32 invW = 1.0f / c.pos[3];
        const f32* vp = st.viewport;
        o.x = vp[0] + halfWidth * (c.pos[0] * invW + 1.0f);
        o.y = vp[1] + halfHeight * (1.0f - c.pos[1] * invW);
        f32 depth = c.pos[2] * invW + 1.0f;
        depth = vp[4] + depthRange * depth;
        o.z = Clampf(depth * st.zScale + st.zOffset, 0.0f, 1.0f);
        o.invW = invW;
    }

    // Its colours and coordinates over w, once its position is projected.
    void ProjectAttributes(const ClipVtx& c, Out& o) const {
        const f32 invW = o.invW;
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 4; ++i)
                o.clr[k][i] = lit[k] ? c.clr[k][i] * invW : 0.0f;
        for (u32 t = 0; t < ntex; ++t)
            for (int i = 0; i < 3; ++i)
                o.tex[t][i] = c.tex[t][i] * invW;
    }

    void Project(const ClipVtx& c, Out& o) const {
        ProjectPosition(c, o);
        ProjectAttributes(c, o);
    }
};

// The vertices of the draw being set up, kept from draw to draw (set-up runs on the calling
// thread alone) so that a draw allocates nothing for them; a very large draw's are given back
// after it.
struct VertexWork {
    ClipVtx clip;
    Out out; // inside the volume: its projection
    f32 eye[3];
    u32 same; // an earlier vertex equal to it in every byte (itself if none)
    u8 code;
    bool done; // lit, its coordinates generated and (inside the volume) projected
};
constexpr u32 kKeptVertices = 4096;

struct VertexScratch {
    std::vector<VertexWork, HostAllocator<VertexWork>> work;

    static VertexScratch& Get() {
        static auto* s = NewHostObject<VertexScratch>();
        return *s;
    }

    // Marks each vertex with an earlier one equal to it in every byte, among the few before
    // it (where a triangle list repeats the corners its neighbouring triangles share). A
    // vertex's results depend on its bytes and the state alone, so those need setting up once.
    void FindSame(const sdk_gx_vertex* v, u32 n) {
        typedef u32 __attribute__((may_alias)) Word;
        constexpr u32 kWords = sizeof(sdk_gx_vertex) / 4;
        constexpr u32 kWindow = 6;
        static_assert(sizeof(sdk_gx_vertex) % 4 == 0 && alignof(sdk_gx_vertex) >= 4,
                      "vertices are whole words");
        for (u32 i = 0; i < n; ++i) {
            work[i].same = i;
            const Word* a = reinterpret_cast<const Word*>(&v[i]);
            for (u32 d = 1; d <= kWindow && d <= i; ++d) {
                const Word* b = reinterpret_cast<const Word*>(&v[i - d]);
                if (a[3] != b[3]) // the position's x: the usual difference
                    continue;
                u32 k = 0;
                while (k < kWords && a[k] == b[k])
                    ++k;
                if (k == kWords) {
                    work[i].same = work[i - d].same;
                    break;
                }
            }
        }
    }

    // A very large draw's are given back after it.
    void Trim() {
        if (work.size() > kKeptVertices) {
            work.clear();
            work.shrink_to_fit();
        }
    }
};

} // namespace

// The draw's state: the alpha compare's table, the colour channels and maps its TEV stages
// read, the scissor box, the samplers (each map's chain of levels, decoded only when a
// primitive samples a level) and the TEV stages as the pixel stage reads them.
inline Raster::Raster(const sdk_gx_state& s, Context& c) : st(s), ctx(c), fog(s) {
    // The alpha compare's table as the draw before made it, when its settings are those
    // (256 tests cost more than the rest of the set-up of a small draw).
    static struct {
        u8 key[5] = {};
        bool made = false;
        bool passes[256];
    } last;
    const u8 key[5] = {st.alphaComp0, st.alphaRef0, st.alphaOp, st.alphaComp1,
                       st.alphaRef1};
    if (!last.made || memcmp(last.key, key, sizeof(key)) != 0) {
        for (int a = 0; a < 256; ++a)
            last.passes[a] = AlphaTest(st, a);
        memcpy(last.key, key, sizeof(key));
        last.made = true;
    }
    memcpy(alphaPasses, last.passes, sizeof(alphaPasses));
    for (u32 i = 0; i < st.numTevStages; ++i) {
        const u8 chan = st.tev[i].chan;
        if (chan == GX_COLOR0A0 || chan == GX_COLOR0 || chan == GX_ALPHA0)
            usesRas[0] = true;
        else if (chan == GX_COLOR1A1 || chan == GX_COLOR1 || chan == GX_ALPHA1)
            usesRas[1] = true;
    }
    x0 = Clamp(int(st.scissor[0]), 0, kW);
    y0 = Clamp(int(st.scissor[1]), 0, kH);
    x1 = Clamp(int(st.scissor[0] + st.scissor[2]), 0, kW);
    y1 = Clamp(int(st.scissor[1] + st.scissor[3]), 0, kH);
    for (u32 s = 0; s < st.numTevStages; ++s) {
        u8 m = st.tev[s].map;
        if (m >= GX_MAX_TEXMAP || samplers[m].map)
            continue;
        Sampler& sm = samplers[m];
        sm.map = &st.texmap[m];
        if (!sm.map->loaded || !sm.map->width || !sm.map->height)
            continue;
        if (!InOneArena(sm.map->image, ChainBytes(sm.map->width, sm.map->height,
                                                  sm.map->format, sm.map->mipmap,
                                                  sm.map->maxLod))) {
            Problem("GXEnd: texture map %u lies outside memory", m);
            continue;
        }
        sm.ok = CanSample(sm.map->format);
        if (!sm.ok) {
            Problem("GXEnd: texture map %u has format %u, which cannot be sampled", m,
                    sm.map->format);
            continue;
        }
        const u32 n = ChainLevels(sm.map->width, sm.map->height, sm.map->mipmap,
                                  sm.map->maxLod);
        sm.levels.resize(n);
        const u8* at = static_cast<const u8*>(sm.map->image);
        u16 w = sm.map->width, h = sm.map->height;
        for (Level& l : sm.levels) {
            l.w = w;
            l.h = h;
            l.s.Set(w, sm.map->wrapS);
            l.t.Set(h, sm.map->wrapT);
            l.data = at;
            at += GXGetTexBufferSize(w, h, sm.map->format, GX_FALSE, 0);
            w = w > 1 ? u16(w / 2) : 1;
            h = h > 1 ? u16(h / 2) : 1;
        }
    }
    for (u32 i = 0; i < st.numTevStages; ++i) {
        const sdk_gx_tev_stage& t = st.tev[i];
        if (t.map < GX_MAX_TEXMAP && samplers[t.map].ok && t.coord < st.numTexGens)
            samplesTexture = true;
    }
    for (int r = 0; r < 4; ++r) {
        const GXColor& c = st.tevReg[r];
        tevStart[2 * r][0] = c.r, tevStart[2 * r][1] = c.g, tevStart[2 * r][2] = c.b;
        tevStart[2 * r + 1][0] = tevStart[2 * r + 1][1] = tevStart[2 * r + 1][2] = c.a;
    }
    for (int ch = 0; ch < 3; ++ch) {
        tevStart[12][ch] = 255;
        tevStart[13][ch] = 128;
    }
    static const u8 kAlphaRows[8] = {1, 3, 5, 7, kTexRow + 1, kRasRow + 1, kKonstAlphaRow,
                                     kZeroRow};
    for (u32 i = 0; i < st.numTevStages; ++i) {
        const sdk_gx_tev_stage& t = st.tev[i];
        TevStage& p = tevStages[i];
        for (int k = 0; k < 4; ++k) {
            p.color[k] = u8(t.colorIn[k] > 15 ? 15 : t.colorIn[k]);
            p.alpha[k] = kAlphaRows[t.alphaIn[k] > 7 ? 7 : t.alphaIn[k]];
        }
        p.colorReg = t.colorOp.reg & 3;
        p.alphaReg = t.alphaOp.reg & 3;
        p.ras = t.chan == GX_COLOR0A0 || t.chan == GX_COLOR0 || t.chan == GX_ALPHA0   ? 0
                : t.chan == GX_COLOR1A1 || t.chan == GX_COLOR1 || t.chan == GX_ALPHA1 ? 1
                                                                                      : -1;
        p.samples = t.map < GX_MAX_TEXMAP && samplers[t.map].ok && t.coord < st.numTexGens;
        p.kc = KFraction(t.kcSel);
        p.ka = KFraction(t.kaSel);
        p.colorOp = TevOp(t.colorOp);
        p.alphaOp = TevOp(t.alphaOp);
        auto reads = [&](int lo, int hi) {
            for (int k = 0; k < 4; ++k)
                if ((p.color[k] >= lo && p.color[k] <= hi) ||
                    (p.alpha[k] >= lo && p.alpha[k] <= hi))
                    return true;
            return false;
        };
        p.readsTex = reads(kTexRow, kTexRow + 1);
        p.readsRas = reads(kRasRow, kRasRow + 1);
        p.readsKonst = reads(kKonstRow, kKonstRow) || reads(kKonstAlphaRow, kKonstAlphaRow);
        auto form = [](const u8 in[4], const TevOp& op, u8 rows[2]) {
            const bool plain = op.sign == 1 && op.bias == 0 && !op.half && op.lo <= 0 &&
                               op.hi >= 255;
            if (plain && op.shift == 0 && in[3] == kZeroRow && in[2] == kZeroRow) {
                rows[0] = in[0]; // lerp(a, b, 0) = a
                return kFormCopy;
            }
            if (plain && op.shift == 0 && in[3] == kZeroRow && in[2] == 12) {
                rows[0] = in[1]; // lerp(a, b, 255) = b
                return kFormCopy;
            }
            if (plain && op.hi == 255 && in[3] == kZeroRow && in[0] == kZeroRow) {
                rows[0] = in[1];
                rows[1] = in[2];
                return kFormProduct;
            }
            return kFormGeneral;
        };
        p.colorForm = form(p.color, p.colorOp, p.colorRows);
        p.alphaForm = form(p.alpha, p.alphaOp, p.alphaRows);
        lastColorReg = p.colorReg;
        lastAlphaReg = p.alphaReg;
        for (const u8 row : {u8(2 * p.colorReg), u8(2 * p.alphaReg + 1)})
            if (std::find(writtenRows, writtenRows + nwritten, row) == writtenRows + nwritten)
                writtenRows[nwritten++] = row;
    }
    // Colour inputs reading both the texel's colour and its alpha would need two texel
    // values at once.
    quickStage = st.numTevStages == 1 && tevStages[0].samples;
    bool readsTexColour = false;
    for (int k = 0; k < 4; ++k) {
        readsTexColour = readsTexColour || tevStages[0].color[k] == kTexRow;
        quickAlphaColour = quickAlphaColour || tevStages[0].color[k] == kTexRow + 1;
    }
    quickStage = quickStage && !(readsTexColour && quickAlphaColour);
    quickAlphaPasses = std::all_of(alphaPasses, alphaPasses + 256, [](bool p) { return p; });
}

// A vertex's coordinate pair t as it is sampled: over q when q is neither 0 nor 1.
inline void Raster::SampledCoord(const Out& o, u32 t, f32& sC, f32& tC) {
    const f32 w = o.invW != 0.0f ? 1.0f / o.invW : 0.0f;
    sC = o.tex[t][0] * w;
    tC = o.tex[t][1] * w;
    const f32 q = o.tex[t][2] * w;
    if (q != 0.0f && q != 1.0f) {
        sC /= q;
        tC /= q;
    }
}

// The levels each stage samples over one triangle: its coordinates' rate of change on the
// screen is taken as constant over the triangle (exact for screen-space draws).
inline void Raster::PickForTriangle(const Out& A, const Out& B, const Out& C, LevelPick* picks) {
    const f32 bx = B.x - A.x, by = B.y - A.y, cx = C.x - A.x, cy = C.y - A.y;
    const f32 det = bx * cy - cx * by;
    for (u32 i = 0; i < st.numTevStages; ++i) {
        const sdk_gx_tev_stage& t = st.tev[i];
        if (!(t.map < GX_MAX_TEXMAP && samplers[t.map].ok && t.coord < st.numTexGens))
            continue;
        if (FixedLod(samplers[t.map])) {
            picks[i] = PickLevels(samplers[t.map], 0.0f, 0.0f, 0.0f, 0.0f);
            Decode(samplers[t.map], picks[i]);
            continue;
        }
        f32 s[3], u[3];
        SampledCoord(A, t.coord, s[0], u[0]);
        SampledCoord(B, t.coord, s[1], u[1]);
        SampledCoord(C, t.coord, s[2], u[2]);
        const f32 ds1 = s[1] - s[0], ds2 = s[2] - s[0], du1 = u[1] - u[0], du2 = u[2] - u[0];
        picks[i] = PickLevels(samplers[t.map], (ds1 * cy - ds2 * by) / det,
                              (du1 * cy - du2 * by) / det, (ds2 * bx - ds1 * cx) / det,
                              (du2 * bx - du1 * cx) / det);
        Decode(samplers[t.map], picks[i]);
    }
}

// The levels a pick reads are decoded before the fill, which only reads them (from several
// threads at once).
inline void Raster::Decode(Sampler& s, const LevelPick& pick) {
    s.At(pick.level);
    if (pick.weight)
        s.At(pick.next);
}

// Along a line, the rate of change per pixel of its major axis.
inline void Raster::PickForLine(const Out& A, const Out& B, f32 len, bool xMajor,
                                LevelPick* picks) {
    for (u32 i = 0; i < st.numTevStages; ++i) {
        const sdk_gx_tev_stage& t = st.tev[i];
        if (!(t.map < GX_MAX_TEXMAP && samplers[t.map].ok && t.coord < st.numTexGens))
            continue;
        if (FixedLod(samplers[t.map])) {
            picks[i] = PickLevels(samplers[t.map], 0.0f, 0.0f, 0.0f, 0.0f);
            Decode(samplers[t.map], picks[i]);
            continue;
        }
        f32 sa, ua, sb, ub;
        SampledCoord(A, t.coord, sa, ua);
        SampledCoord(B, t.coord, sb, ub);
        const f32 ds = (sb - sa) / std::fabs(len), du = (ub - ua) / std::fabs(len);
        picks[i] = xMajor ? PickLevels(samplers[t.map], ds, du, 0.0f, 0.0f)
                          : PickLevels(samplers[t.map], 0.0f, 0.0f, ds, du);
        Decode(samplers[t.map], picks[i]);
    }
}

// ready() completes the corners' colours and coordinates, which only a triangle that is
// drawn needs.
template <class Ready>
void Raster::Triangle(const Out& a, const Out& b, const Out& c, Ready ready) {
    f32 area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (area == 0.0f || !std::isfinite(area))
        return;
    bool front = area > 0; // clockwise on the screen (y down)
    if (st.cullMode == GX_CULL_ALL || (st.cullMode == GX_CULL_BACK && !front) ||
        (st.cullMode == GX_CULL_FRONT && front))
        return;
    ++ctx.counters.triangles;
    const Out* v[3] = {&a, &b, &c};
    if (!front)
        std::swap(v[1], v[2]);
    area = std::fabs(area);
    f32 minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    f32 minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    int bx0 = std::max(x0, FloorToInt(minX)), bx1 = std::min(x1, FloorToInt(maxX) + 2);
    int by0 = std::max(y0, FloorToInt(minY)), by1 = std::min(y1, FloorToInt(maxY) + 2);
    if (bx0 >= bx1 || by0 >= by1)
        return;
    ready();
    Prim& p = prims.emplace_back();
    for (int i = 0; i < 3; ++i)
        p.v[i] = *v[i];
    if (samplesTexture)
        PickForTriangle(p.v[0], p.v[1], p.v[2], p.picks);
    p.bx0 = bx0, p.bx1 = bx1, p.by0 = by0, p.by1 = by1;
    p.area = area;
    p.affine = Affine(p.v[0], p.v[1], p.v[2]);
    p.fixed = -1;
    if (!p.affine && s_fixedPerspective) {
        FixedPersp& f = fixeds.emplace_back();
        SetUpFixed(p, f);
        if (f.ok)
            p.fixed = int(fixeds.size()) - 1;
        else
            fixeds.pop_back();
    }
    p.quick = QuickSetUp(p);
}

// The planes of a perspective triangle's values in fixed point; left not ok (the float
// interpolation takes the triangle) where a value cannot be held to the precision it is
// used at: 1/w or q/w varying by more than 2^22 over the triangle, a projected coordinate
// whose q changes sign or is 0 at some corner only, coordinates too large for the texel
// positions of the maps that sample them, colours out of range.
inline void Raster::SetUpFixed(const Prim& p, FixedPersp& f) const {
    const Out* V[3] = {&p.v[0], &p.v[1], &p.v[2]};
    f.x0 = V[0]->x;
    f.y0 = V[0]->y;
    const f64 bx = f64(V[1]->x) - f.x0, by = f64(V[1]->y) - f.y0;
    const f64 cx = f64(V[2]->x) - f.x0, cy = f64(V[2]->y) - f.y0;
    const f64 det = bx * cy - cx * by;
    if (!(std::fabs(det) > 0))
        return;
    auto plane = [&](const f64 a[3], Plane& out) {
        out.v = a[0];
        out.dx = ((a[1] - a[0]) * cy - (a[2] - a[0]) * by) / det;
        out.dy = ((a[2] - a[0]) * bx - (a[1] - a[0]) * cx) / det;
        const f64 kLimit = 2.3e18; // stepped values stay within 64 bits
        return std::fabs(out.v) < kLimit && std::fabs(out.dx) < kLimit &&
               std::fabs(out.dy) < kLimit;
    };
    // A divisor's corners scaled so the largest is 2^30 (2^38 with its fraction bits);
    // kScale gets the factor.
    auto divisor = [&](const f64 d[3], Plane& out, f64& kScale) {
        f64 hi = 0, lo = 1e300;
        for (int i = 0; i < 3; ++i) {
            if (!(d[i] >= 1e-30 && d[i] <= 1e30))
                return false;
            hi = std::max(hi, d[i]);
            lo = std::min(lo, d[i]);
        }
        if (lo * 4194304.0 < hi)
            return false;
        kScale = 1073741824.0 / hi;
        const f64 a[3] = {d[0] * kScale * 256.0, d[1] * kScale * 256.0, d[2] * kScale * 256.0};
        return plane(a, out);
    };
    FixedSpan& span = f.span;
    for (int c = 0; c < 2; ++c)
        if (usesRas[c] && KnownChannel(p.v[0], p.v[1], p.v[2], c, span.known[c]))
            span.fixed |= u8(1u << c);
    int n = 0;
    span.useZ = st.zEnable || fog.on;
    f.plane[n++] = Plane{0, 0, 0};
    if (span.useZ) {
        f64 a[3];
        for (int i = 0; i < 3; ++i)
            a[i] = f64(Clampf(V[i]->z, 0.0f, 1.0f)) * 16777215.0 * 65536.0;
        if (!plane(a, f.plane[0]))
            return;
    }
    const f64 iw[3] = {V[0]->invW, V[1]->invW, V[2]->invW};
    f64 kI;
    if (!divisor(iw, f.plane[n++], kI))
        return;
    // A known channel's planes are not stepped, but must fit all the same.
    for (int c = 0; c < 2; ++c) {
        if (!usesRas[c])
            continue;
        const bool known = span.fixed & (1u << c);
        for (int k = 0; k < 4; ++k) {
            f64 a[3];
            for (int i = 0; i < 3; ++i) {
                const f64 x = V[i]->clr[c][k];
                if (!(std::fabs(x / iw[i]) <= 64.0))
                    return;
                a[i] = x * kI * 255.0 * 65536.0;
            }
            Plane unused;
            if (!plane(a, known ? unused : f.plane[n]))
                return;
            if (!known) {
                span.clrSlot[span.nclr++] = u8(c * 4 + k);
                ++n;
            }
        }
    }
    // The coordinates sampled, with the largest texture each is sampled from.
    int largest[8] = {};
    bool sampled[8] = {};
    for (u32 i = 0; i < st.numTevStages; ++i)
        if (tevStages[i].samples) {
            const u8 t = st.tev[i].coord;
            const sdk_gx_texmap& m = *samplers[st.tev[i].map].map;
            sampled[t] = true;
            largest[t] = std::max({largest[t], int(m.width), int(m.height)});
        }
    f.ncoord = 0;
    for (u32 t = 0; t < st.numTexGens; ++t) {
        f.coordOf[t] = -1;
        if (!sampled[t])
            continue;
        FixedPersp::Coord& co = f.coord[f.ncoord];
        co.t = u8(t);
        Plane q;
        f64 qw[3], sw[3], uw[3], d[3];
        int zeros = 0, negative = 0;
        for (int i = 0; i < 3; ++i) {
            qw[i] = V[i]->tex[t][2];
            sw[i] = V[i]->tex[t][0];
            uw[i] = V[i]->tex[t][1];
            zeros += qw[i] == 0;
            negative += qw[i] < 0;
        }
        const bool qIsInvW =
            V[0]->tex[t][2] == V[0]->invW && V[1]->tex[t][2] == V[1]->invW &&
            V[2]->tex[t][2] == V[2]->invW;
        f64 kD = kI;
        co.ownDiv = !qIsInvW && zeros == 0;
        if (co.ownDiv) {
            if (negative != 0 && negative != 3)
                return;
            const f64 sign = negative ? -1.0 : 1.0;
            for (int i = 0; i < 3; ++i) {
                qw[i] *= sign;
                sw[i] *= sign;
                uw[i] *= sign;
            }
            if (!divisor(qw, q, kD))
                return;
            for (int i = 0; i < 3; ++i)
                d[i] = qw[i];
        } else {
            if (!qIsInvW && zeros != 3)
                return;
            for (int i = 0; i < 3; ++i)
                d[i] = iw[i];
        }
        f64 most = 0;
        for (int i = 0; i < 3; ++i)
            most = std::max({most, std::fabs(sw[i] / d[i]), std::fabs(uw[i] / d[i])});
        if (!(most < 1e9))
            return;
        int shift = 30;
        while (shift > 0 && most * std::ldexp(1.0, shift) >= 536870912.0)
            --shift;
        int need = 8;
        while ((1 << (need - 8)) < largest[t])
            ++need;
        if (shift < need)
            return;
        co.shift = shift;
        const f64 k = kD * std::ldexp(1.0, shift);
        const f64 sa[3] = {sw[0] * k, sw[1] * k, sw[2] * k};
        const f64 ua[3] = {uw[0] * k, uw[1] * k, uw[2] * k};
        span.coordAt[f.ncoord] = n;
        if (!plane(sa, f.plane[n++]) || !plane(ua, f.plane[n++]))
            return;
        span.divAt[f.ncoord] = 1;
        if (co.ownDiv) {
            span.divAt[f.ncoord] = n;
            f.plane[n++] = q;
        }
        f.coordOf[t] = s8(f.ncoord++);
    }
    span.n = n;
    for (int j = 0; j < n; ++j)
        span.step[j] = ToFixed(f.plane[j].dx);
    bool inOrder = span.nclr == 4;
    for (int j = 0; j < span.nclr && inOrder; ++j)
        inOrder = span.clrSlot[j] == span.clrSlot[0] / 4 * 4 + j;
    span.channel = inOrder ? s8(span.clrSlot[0] / 4) : s8(-1);
    f.ok = true;
}

// The three corners share 1/w (every orthographic draw), each generated coordinate has
// one q, and the corners lie within 16384 pixels: values are then linear on the screen.
inline bool Raster::Affine(const Out& A, const Out& B, const Out& C) const {
    if (!(A.invW == B.invW && B.invW == C.invW && A.invW > 0))
        return false;
    for (u32 t = 0; t < st.numTexGens; ++t)
        if (!(A.tex[t][2] == B.tex[t][2] && B.tex[t][2] == C.tex[t][2]))
            return false;
    for (const Out* o : {&A, &B, &C})
        if (!(std::fabs(o->x) < 16384.0f && std::fabs(o->y) < 16384.0f))
            return false;
    return true;
}


// A line one pixel wide: along its major axis, every pixel whose centre lies from the first
// end up to (not including) the last gets the pixel of the line at that centre, with depth,
// colours and coordinates interpolated (perspective-correct, as on triangles). The ends
// are snapped to the 1/16-pixel grid first, as triangle corners are, so an end placed on a
// pixel centre is decided without rounding.
inline void Raster::Line(const Out& A, const Out& B) {
    LineGeometry g;
    if (!LineAlong(A, B, g))
        return;
    Prim& p = prims.emplace_back();
    p.v[0] = A;
    p.v[1] = B;
    p.area = 0;
    p.affine = false;
    p.quick = -1;
    p.bx0 = p.bx1 = p.by0 = p.by1 = 0;
    if (samplesTexture)
        PickForLine(A, B, g.len, g.xMajor, p.picks);
}

void Rasterize(const sdk_gx_draw& draw, const sdk_gx_state& st) {
    Context& ctx = Ctx();
    ++ctx.efbGeneration;
    DecodedCache& decodes = Decodes();
    if (QueuedDraws() == 0)
        decodes.held = decodes.draw + 1;
    ++decodes.draw;
    std::unique_ptr<Raster> owned(new Raster(st, ctx));
    Raster& r = *owned;
    const bool lines = draw.prim == GX_LINES || draw.prim == GX_LINESTRIP;
    if (r.x0 >= r.x1 || r.y0 >= r.y1 || draw.n < (lines ? 2u : 3u))
        return;
    // Positions first; a vertex is lit and its coordinates generated when a primitive that is
    // drawn needs it (a culled triangle, or one outside the scissor box, needs none).
    const VertexSetup setup(st, r.usesRas);
    VertexScratch& scratch = VertexScratch::Get();
    if (scratch.work.size() < draw.n)
        scratch.work.resize(draw.n);
    VertexWork* const w = scratch.work.data();
    // Triangle lists repeat the corners their triangles share; strips and fans share them.
    const bool findSame = draw.prim == GX_TRIANGLES;
    if (findSame)
        scratch.FindSame(draw.v, draw.n);
    for (u32 i = 0; i < draw.n; ++i) {
        VertexWork& x = w[i];
        if (!findSame)
            x.same = i;
        else if (x.same != i)
            continue;
        x.code = setup.Position(draw.v[i], x.clip, x.eye);
        x.done = false;
        if (!x.code)
            setup.ProjectPosition(x.clip, x.out);
    }
    auto finish = [&](u32 i) {
        VertexWork& x = w[i];
        if (x.done)
            return;
        x.done = true;
        setup.Attributes(draw.v[i], x.eye, x.clip);
        if (!x.code)
            setup.ProjectAttributes(x.clip, x.out);
    };
    // Room for the primitives the draw can make, up to 64 (each a copy of all before it when
    // the vectors grow); cut triangles can make more.
    const u32 n = draw.n;
    u32 most = draw.prim == GX_QUADS           ? n / 4 * 2
               : draw.prim == GX_TRIANGLES     ? n / 3
               : draw.prim == GX_LINES         ? n / 2
               : draw.prim == GX_LINESTRIP     ? n - 1
                                               : n - 2;
    most = std::min(most, 64u);
    r.prims.reserve(most);
    if (!lines && !setup.ortho && s_fixedPerspective)
        r.fixeds.reserve(most);
    const u32 ntex = st.numTexGens;
    // A triangle wholly inside is drawn as it is, one wholly outside a plane is dropped, and
    // one across the near plane (or the eye plane) is cut there in clip space, its values
    // interpolated, and drawn as a fan of what is left.
    auto tri = [&](u32 a, u32 b, u32 c) {
        a = w[a].same, b = w[b].same, c = w[c].same;
        const u8 any = w[a].code | w[b].code | w[c].code;
        if (!any) {
            r.Triangle(w[a].out, w[b].out, w[c].out, [&] {
                finish(a);
                finish(b);
                finish(c);
            });
            return;
        }
        if (w[a].code & w[b].code & w[c].code)
            return;
        finish(a);
        finish(b);
        finish(c);
        ClipVtx poly[2][5] = {{w[a].clip, w[b].clip, w[c].clip}, {}};
        int n = 3, cur = 0;
        for (u8 plane : {kBeforeNear, kBehindEye}) {
            if (!(any & plane))
                continue;
            n = ClipPolygon(poly[cur], n, plane, ntex, poly[cur ^ 1]);
            cur ^= 1;
            if (n < 3)
                return;
        }
        Out o[5];
        for (int i = 0; i < n; ++i)
            setup.Project(poly[cur][i], o[i]);
        for (int i = 1; i + 1 < n; ++i)
            r.Triangle(o[0], o[i], o[i + 1], [] {});
    };
    auto segment = [&](u32 a, u32 b) {
        if (w[a].code & w[b].code)
            return;
        finish(a);
        finish(b);
        if (!(w[a].code | w[b].code)) {
            r.Line(w[a].out, w[b].out);
            return;
        }
        ClipVtx p = w[a].clip, q = w[b].clip;
        for (u8 plane : {kBeforeNear, kBehindEye}) {
            const f32 dp = PlaneDistance(p, plane), dq = PlaneDistance(q, plane);
            if (dp >= 0.0f && dq >= 0.0f)
                continue;
            if (!(dp >= 0.0f) && !(dq >= 0.0f))
                return;
            ClipVtx m;
            Lerp(p, q, dp / (dp - dq), ntex, m);
            (dp >= 0.0f ? q : p) = m;
        }
        Out op, oq;
        setup.Project(p, op);
        setup.Project(q, oq);
        r.Line(op, oq);
    };
    switch (draw.prim) {
    case GX_QUADS:
        for (u32 i = 0; i + 3 < draw.n; i += 4) {
            tri(i, i + 1, i + 2);
            tri(i, i + 2, i + 3);
        }
        break;
    case GX_TRIANGLES:
        for (u32 i = 0; i + 2 < draw.n; i += 3)
            tri(i, i + 1, i + 2);
        break;
    case GX_TRIANGLESTRIP:
        for (u32 i = 0; i + 2 < draw.n; ++i) {
            if (i & 1)
                tri(i + 1, i, i + 2);
            else
                tri(i, i + 1, i + 2);
        }
        break;
    case GX_TRIANGLEFAN:
        for (u32 i = 1; i + 1 < draw.n; ++i)
            tri(0, i, i + 1);
        break;
    case GX_LINES:
        for (u32 i = 0; i + 1 < draw.n; i += 2)
            segment(i, i + 1);
        break;
    case GX_LINESTRIP:
        for (u32 i = 0; i + 1 < draw.n; ++i)
            segment(i, i + 1);
        break;
    default: break;
    }
    scratch.Trim();
    Queue(std::move(owned));
}

void SetFixedPerspective(bool on) { s_fixedPerspective = on; }

} // namespace sdk::gx
