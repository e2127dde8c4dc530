// The vertex stream: the data calls append big-endian bytes to the FIFO as the hardware's write
// pipe does; GXEnd decodes them with the descriptor and vertex format of GXBegin and records the
// draw. A stream whose size does not match, or whose writes straddle attributes, is refused.
#include "gx/GXInternal.h"

#include <string.h>

#include <initializer_list>

namespace sdk::gx {
namespace {

// Bytes of one component of a number type.
u32 NumberSize(u8 type) {
    // Types other than the four integers count as four bytes, which agrees with ReadScaled taking
    // them as floats.
    switch (type) {
    case GX_U8:
    case GX_S8: return 1;
    case GX_U16:
    case GX_S16: return 2;
    default: return 4;
    }
}

// Must agree with the bytes ReadColor takes for the type. GX_RGBX8 falls to the default of four,
// though its last byte is ignored.
u32 ColorSize(u8 type) {
    switch (type) {
    case GX_RGB565:
    case GX_RGBA4: return 2;
    case GX_RGB8:
    case GX_RGBA6: return 3;
    default: return 4;
    }
}

// End also calls this for matrix indices and colours, but does not use the count it gets for them.
u32 Components(u32 attr, u8 cnt) {
    if (attr == GX_VA_POS)
        return cnt == GX_POS_XY ? 2 : 3;
    if (attr == GX_VA_NRM)
        return 3;
    return cnt == GX_TEX_S ? 1 : 2; // texture coordinates
}

// Bytes of the attribute's value (what an array element holds).
u32 ValueSize(u32 attr, const sdk_gx_vtx_attr_fmt& f) {
    // The matrix indices are numbered before the other attributes, so one comparison covers them;
    // they take one byte whatever the format says.
    if (attr <= GX_VA_TEX7MTXIDX)
        return 1;
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1)
        return ColorSize(f.type);
    return Components(attr, f.cnt) * NumberSize(f.type);
}

// Bytes the attribute takes in the stream.
u32 StreamSize(u32 attr, u8 desc, const sdk_gx_vtx_attr_fmt& f) {
    // A size of zero means the attribute is not sent, and End leaves it out of the vertex. An
    // index has its own width, whatever the size of the value it points to.
    switch (desc) {
    case GX_DIRECT: return ValueSize(attr, f);
    case GX_INDEX8: return 1;
    case GX_INDEX16: return 2;
    default: return 0;
    }
}

inline u8 E4(u32 v) { return u8(v << 4 | v); }
inline u8 E5(u32 v) { return u8(v << 3 | v >> 2); }
inline u8 E6(u32 v) { return u8(v << 2 | v >> 4); }

// Reads a colour from the stream or from an array, high byte first. Types without alpha become
// opaque, with an alpha of 255.
GXColor ReadColor(const u8* p, u8 type) {
    switch (type) {
    case GX_RGB565: {
        u32 v = u32(p[0]) << 8 | p[1];
        return GXColor{E5(v >> 11), E6((v >> 5) & 63), E5(v & 31), 255};
    }
    case GX_RGB8: return GXColor{p[0], p[1], p[2], 255};
    case GX_RGBX8: return GXColor{p[0], p[1], p[2], 255};
    case GX_RGBA4: {
        u32 v = u32(p[0]) << 8 | p[1];
        return GXColor{E4(v >> 12), E4((v >> 8) & 15), E4((v >> 4) & 15), E4(v & 15)};
    }
    case GX_RGBA6: {
        // Four channels of six bits fill the three bytes, red at the top: FC 00 00 gives a red of
        // 63, widened to 255, and zero elsewhere.
        u32 v = u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
        return GXColor{E6(v >> 18), E6((v >> 12) & 63), E6((v >> 6) & 63), E6(v & 63)};
    }
    default: return GXColor{p[0], p[1], p[2], p[3]};
    }
}

const char* AttrName(u32 attr) {
    static const char* const names[GX_VA_MAX_ATTR] = {
        "PNMTXIDX", "TEX0MTXIDX", "TEX1MTXIDX", "TEX2MTXIDX", "TEX3MTXIDX", "TEX4MTXIDX",
        "TEX5MTXIDX", "TEX6MTXIDX", "TEX7MTXIDX", "POS", "NRM", "CLR0", "CLR1", "TEX0", "TEX1",
        "TEX2", "TEX3", "TEX4", "TEX5", "TEX6", "TEX7"};
    return attr < GX_VA_MAX_ATTR ? names[attr] : "?";
}

bool IsTriangleKind(u8 prim) {
    return prim == GX_QUADS || prim == GX_TRIANGLES || prim == GX_TRIANGLESTRIP ||
           prim == GX_TRIANGLEFAN;
}

// What the rasterizer draws: every kind but points.
bool IsDrawnKind(u8 prim) {
    return IsTriangleKind(prim) || prim == GX_LINES || prim == GX_LINESTRIP;
}

// Points are accepted and recorded like the other kinds, but End does not pass them to the
// rasterizer.
bool KnownPrimitive(u8 prim) { return IsDrawnKind(prim) || prim == GX_POINTS; }

// Checks the primitive's vertex count; reports and returns false when it cannot be drawn.
bool CountFits(u8 prim, u32 n) {
    // Zero vertices fit every kind, and points fit with any count. Four vertices make a strip of
    // triangles but are refused as separate triangles.
    bool ok = true;
    switch (prim) {
    case GX_QUADS: ok = n % 4 == 0; break;
    case GX_TRIANGLES: ok = n % 3 == 0; break;
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN: ok = n == 0 || n >= 3; break;
    case GX_LINES: ok = n % 2 == 0; break;
    case GX_LINESTRIP: ok = n == 0 || n >= 2; break;
    default: break;
    }
    if (!ok)
        Problem("GXEnd: %u vertices do not make whole primitives of kind 0x%02X", n, prim);
    return ok;
}

// A stage that names a texture map without taking its texel as an input is not counted as reading
// it, so End does not check its map.
bool ReadsTexture(const sdk_gx_tev_stage& t) {
    for (int i = 0; i < 4; ++i)
        if (t.colorIn[i] == GX_CC_TEXC || t.colorIn[i] == GX_CC_TEXA || t.alphaIn[i] == GX_CA_TEXA)
            return true;
    return false;
}

} // namespace

// One call counts as one write, whose end is noted for End to check against the attributes. Data
// sent outside a begin is reported and dropped.
void StreamWrite(const void* bytes, u32 size, const char* call) {
    Context& c = Ctx();
    if (!c.inBegin) {
        Problem("%s: vertex data outside GXBegin/GXEnd", call);
        return;
    }
    // A data write is at most 16 bytes: appended a byte at a time, without a call.
    const u8* b = static_cast<const u8*>(bytes);
    for (u32 i = 0; i < size; ++i)
        c.fifo.push_back(b[i]);
    // The end is an offset from the start of the stream: GXPosition3f32 followed by GXColor4u8
    // notes 12 and then 16.
    c.writeEnds.push_back(u32(c.fifo.size()));
}

void Begin(u8 prim, u8 vtxfmt, u16 nverts) {
    Context& c = Ctx();
    if (c.inBegin) {
        Problem("GXBegin: the previous GXBegin of %u vertices was not ended; its data is dropped",
                c.nverts);
    }
    // A bad primitive or format is reported here but the begin still opens, so the data calls that
    // follow are taken in; End then refuses the draw.
    if (!KnownPrimitive(prim))
        Problem("GXBegin: 0x%02X is no primitive", prim);
    if (vtxfmt >= GX_MAX_VTXFMT)
        Problem("GXBegin: %u is no vertex format", vtxfmt);
    c.inBegin = true;
    c.prim = prim;
    c.vtxfmt = vtxfmt;
    c.nverts = nverts;
    c.fifo.clear();
    c.writeEnds.clear();
}

// How one attribute of the draw's vertices is read: its place in the stream and, for an index,
// its array.
struct AttrRead {
    u32 attr;
    u8 desc, type, frac, comps, step;
    // offset is the attribute's place within a vertex of the stream, size what it takes there, and
    // valueSize what is read from an array. A position of three s16 behind an 8-bit index has size
    // 1 and valueSize 6.
    u32 offset, size, valueSize;
    f32 scale; // 1 / 2^frac for the integer number types
    const sdk_gx_array* array;
};

// Joins the bytes high first and applies the sign before scaling: the s8 byte C0 is -64, so with a
// scale of 1/64 it reads as -1.
inline f32 ReadScaled(const u8* p, u8 type, f32 scale) {
    switch (type) {
    case GX_U8:
        return f32(p[0]) * scale;
    case GX_S8:
        return f32(s8(p[0])) * scale;
    case GX_U16:
        return f32(u16(p[0] << 8 | p[1])) * scale;
    case GX_S16:
        return f32(s16(u16(p[0] << 8 | p[1]))) * scale;
    default: {
        // Floats ignore the scale. The bits are put together byte by byte and copied, so the
        // source needs no alignment.
        u32 bits = u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
        f32 v;
        memcpy(&v, &bits, 4);
        return v;
    }
    }
}

// Lays out one vertex from the descriptor, checks the stream against it, decodes the vertices and
// adds the draw to the list. A failed check clears ok, which skips the later steps but not the
// recording: a refused draw is kept with no vertices and valid at 0.
void End() {
    Context& c = Ctx();
    if (!c.inBegin) {
        Problem("GXEnd: no GXBegin");
        return;
    }
    // Closed before any check, so a refused draw does not leave the begin open for the next one.
    c.inBegin = false;
    const sdk_gx_state& st = c.st;
    DrawStore store;
    sdk_gx_draw& d = store.draw;
    d.frame = c.frame;
    d.seq = c.seq;
    d.prim = c.prim;
    d.vtxfmt = c.vtxfmt;
    d.valid = 0;
    d.pad = 0;
    d.n = c.nverts;
    d.v = nullptr;
    d.state_id = SnapshotState();

    bool ok = KnownPrimitive(c.prim) && c.vtxfmt < GX_MAX_VTXFMT;
    // Attribute layout of one vertex: the attributes sent, in stream order.
    AttrRead reads[GX_VA_MAX_ATTR];
    u32 nreads = 0;
    u32 vertexSize = 0;
    // Format 0 is used for a number out of range to keep the lookup within the table; ok is
    // already false then, so nothing is decoded with it.
    const sdk_gx_vtx_attr_fmt* fmt = st.vtxFmt[c.vtxfmt < GX_MAX_VTXFMT ? c.vtxfmt : 0];
    for (u32 a = 0; a < GX_VA_MAX_ATTR; ++a) {
        const u32 size = StreamSize(a, st.vtxDesc[a], fmt[a]);
        if (size) {
            const sdk_gx_vtx_attr_fmt& f = fmt[a];
            AttrRead& r = reads[nreads++];
            r.attr = a;
            r.desc = st.vtxDesc[a];
            r.type = f.type;
            r.offset = vertexSize;
            r.size = size;
            r.valueSize = ValueSize(a, f);
            r.array = &st.array[a];
            r.comps = u8(Components(a, f.cnt));
            r.step = u8(NumberSize(f.type));
            // Normals of integer types carry 6 (8-bit) or 14 (16-bit) fraction bits.
            r.frac = f.frac;
            // These fixed fractions replace the format's own: a 16-bit normal component of 16384
            // is 1.0 whatever frac was set.
            if (a == GX_VA_NRM && f.type != GX_F32)
                r.frac = r.step == 1 ? 6 : 14;
            // With 8 fraction bits the scale is 1/256, so an s16 of 384 reads as 1.5.
            r.scale = 1.0f / f32(1u << r.frac);
        }
        vertexSize += size;
    }
    if (ok && st.vtxDesc[GX_VA_POS] == GX_NONE) {
        Problem("GXEnd: the vertex descriptor has no position");
        ok = false;
    }
    // Three vertices with a float xyz position and a four-byte colour need 3 x 16 = 48 bytes.
    const u32 expected = vertexSize * c.nverts;
    if (ok && c.fifo.size() != expected) {
        Problem("GXEnd: %u vertices of %u bytes need %u bytes, the stream holds %u", c.nverts,
                vertexSize, expected, u32(c.fifo.size()));
        ok = false;
    }
    // Every attribute boundary must be a write boundary: a write that straddles two
    // attributes was made for another format.
    if (ok) {
        // w only moves forward, as both the write ends and the attribute ends rise through the
        // stream, so the check passes over the writes once.
        size_t w = 0;
        for (u32 i = 0; i < c.nverts && ok; ++i)
            for (u32 k = 0; k < nreads && ok; ++k) {
                const AttrRead& r = reads[k];
                u32 end = i * vertexSize + r.offset + r.size;
                // Ends inside an attribute are skipped, so several writes may make up one value:
                // two GXTexCoord1f32 calls can fill one coordinate of two floats.
                while (w < c.writeEnds.size() && c.writeEnds[w] < end)
                    ++w;
                // The total size can be right and this still fail: with attributes ending at 4 and
                // 8, a single write of 8 bytes has no end at 4.
                if (w == c.writeEnds.size() || c.writeEnds[w] != end) {
                    Problem("GXEnd: vertex %u: the data written does not match attribute %s "
                            "(%u bytes)",
                            i, AttrName(r.attr), r.size);
                    ok = false;
                }
            }
    }
    if (ok)
        ok = CountFits(c.prim, c.nverts);
    if (ok) {
        // Holds what a vertex has for attributes that are not sent: zeros, the current position
        // matrix and identity texture matrices.
        sdk_gx_vertex blank;
        memset(&blank, 0, sizeof(blank));
        blank.pnMtxIdx = u8(st.currentMtx);
        for (int t = 0; t < 8; ++t)
            blank.texMtxIdx[t] = GX_IDENTITY;
        store.vertices.assign(c.nverts, blank);
        for (u32 i = 0; i < c.nverts && ok; ++i) {
            sdk_gx_vertex& v = store.vertices[i];
            const u8* vp = c.fifo.data() + size_t(i) * vertexSize;
            for (u32 k = 0; k < nreads; ++k) {
                const AttrRead& r = reads[k];
                const u32 a = r.attr;
                const u8* src = vp + r.offset;
                if (r.desc != GX_DIRECT) {
                    // Indices are big-endian in the stream like other values; the bytes 01 02 mean
                    // element 258.
                    u32 index = r.desc == GX_INDEX8 ? src[0] : (u32(src[0]) << 8 | src[1]);
                    const sdk_gx_array& arr = *r.array;
                    if (!arr.base) {
                        Problem("GXEnd: attribute %s is indexed but has no array", AttrName(a));
                        ok = false;
                        break;
                    }
                    // From here src points into the array instead of the stream, and the decoding
                    // below is the same for both.
                    src = static_cast<const u8*>(arr.base) + size_t(index) * arr.stride;
                    // Tests the bytes of the value itself rather than the stride, and comes before
                    // the first read through src.
                    if (!InOneArena(src, r.valueSize)) {
                        Problem("GXEnd: index %u of attribute %s reads outside memory", index,
                                AttrName(a));
                        ok = false;
                        // Leaves just the attribute loop; the cleared ok is what stops the loop
                        // over the vertices.
                        break;
                    }
                }
                if (a == GX_VA_PNMTXIDX) {
                    v.pnMtxIdx = src[0];
                } else if (a <= GX_VA_TEX7MTXIDX) {
                    v.texMtxIdx[a - GX_VA_TEX0MTXIDX] = src[0];
                } else if (a == GX_VA_CLR0 || a == GX_VA_CLR1) {
                    v.clr[a - GX_VA_CLR0] = ReadColor(src, r.type);
                } else {
                    f32* out = a == GX_VA_POS ? v.pos : a == GX_VA_NRM ? v.nrm : v.tex[a - GX_VA_TEX0];
                    // Components the format lacks keep the blank's zero, so a position of x and y
                    // alone has a z of 0.
                    for (u32 n = 0; n < r.comps; ++n)
                        out[n] = ReadScaled(src + n * r.step, r.type, r.scale);
                }
            }
        }
    }
    if (ok) {
        d.valid = 1;
        c.counters.vertices += c.nverts;
    } else {
        // Vertices decoded before the failing one are thrown away, so a refused draw holds none
        // rather than a part.
        store.vertices.clear();
        d.n = 0;
    }
    c.fifo.clear();
    c.writeEnds.clear();

    // The draw's own checks: what it samples and combines.
    if (ok && IsDrawnKind(d.prim)) {
        if (st.numTevStages == 0)
            Problem("GXEnd: draw with no TEV stage");
        // These checks just report: ok is left alone, so a draw with a missing texture or
        // coordinate is still recorded and rasterized.
        for (u32 s = 0; s < st.numTevStages; ++s) {
            const sdk_gx_tev_stage& t = st.tev[s];
            if (t.map == GX_TEXMAP_NULL || !ReadsTexture(t))
                continue;
            if (t.map >= GX_MAX_TEXMAP || !st.texmap[t.map].loaded)
                Problem("GXEnd: TEV stage %u samples texture map %u, which holds no texture", s,
                        t.map);
            if (t.coord >= st.numTexGens)
                Problem("GXEnd: TEV stage %u reads texture coordinate %u, but %u are generated", s,
                        t.coord, st.numTexGens);
        }
    }
    // Counted before the store is moved into the list, which takes its vertices away.
    c.drawVertices += store.vertices.size();
    c.draws.push_back(std::move(store));
    DrawStore& kept = c.draws.back();
    // Set after the move, so that the pointer is taken from the vertices of the kept draw.
    kept.draw.v = kept.vertices.data();
    if (ok && IsDrawnKind(d.prim) && c.pixels)
        Rasterize(kept.draw, st);
    KeepDrawsInBudget();
}

} // namespace sdk::gx

using namespace sdk::gx;

namespace {

// One data write: the values big-endian, as the write pipe takes them.
template <typename T>
void Write(const char* call, std::initializer_list<T> values) {
    // The largest write made below is three floats, 12 bytes.
    u8 b[16];
    u32 n = 0;
    for (T v : values) {
        u32 bits = 0;
        // The copy puts a shorter value in the low bytes of bits, as on a little-endian host, and
        // the loop then sends the highest byte first: the u16 0x1234 goes out as 12 34.
        memcpy(&bits, &v, sizeof(T));
        for (u32 k = 0; k < sizeof(T); ++k)
            b[n++] = u8(bits >> (8 * (sizeof(T) - 1 - k)));
    }
    // The values of a call go out together, so its end is the only boundary noted for them.
    StreamWrite(b, n, call);
}

void WriteF(const char* call, std::initializer_list<f32> values) { Write<f32>(call, values); }
void Write16(const char* call, std::initializer_list<u16> values) { Write<u16>(call, values); }
void Write8(const char* call, std::initializer_list<u8> values) { Write<u8>(call, values); }

} // namespace

extern "C" {

void GXBegin(GXPrimitive type, GXVtxFmt vtxfmt, u16 nverts) {
    Log("GXBegin(0x%02X, %u, %u)", unsigned(type), unsigned(vtxfmt), nverts);
    Begin(u8(type), u8(vtxfmt), nverts);
}

void GXEnd(void) {
    Log("GXEnd()");
    End();
}

void GXMatrixIndex1x8(u8 index) { Write8("GXMatrixIndex1x8", {index}); }
void GXPosition3f32(f32 x, f32 y, f32 z) { WriteF("GXPosition3f32", {x, y, z}); }
void GXPosition2f32(f32 x, f32 y) { WriteF("GXPosition2f32", {x, y}); }
// The casts keep the bits of negative values: -2 goes out as FF FE and is given its sign again by
// ReadScaled.
void GXPosition3s16(s16 x, s16 y, s16 z) { Write16("GXPosition3s16", {u16(x), u16(y), u16(z)}); }
void GXPosition2s16(s16 x, s16 y) { Write16("GXPosition2s16", {u16(x), u16(y)}); }
// The writers do not look at the descriptor or format. End sees sizes and boundaries alone, so
// unsigned values sent for an s16 format are accepted and read as signed.
void GXPosition3u16(u16 x, u16 y, u16 z) { Write16("GXPosition3u16", {x, y, z}); }
void GXPosition2u16(u16 x, u16 y) { Write16("GXPosition2u16", {x, y}); }
void GXPosition3s8(s8 x, s8 y, s8 z) { Write8("GXPosition3s8", {u8(x), u8(y), u8(z)}); }
void GXPosition2s8(s8 x, s8 y) { Write8("GXPosition2s8", {u8(x), u8(y)}); }
void GXPosition3u8(u8 x, u8 y, u8 z) { Write8("GXPosition3u8", {x, y, z}); }
void GXPosition2u8(u8 x, u8 y) { Write8("GXPosition2u8", {x, y}); }
// The index writers send just the index; End looks up the array when it decodes, so the array must
// still hold its data at GXEnd.
void GXPosition1x16(u16 index) { Write16("GXPosition1x16", {index}); }
void GXPosition1x8(u8 index) { Write8("GXPosition1x8", {index}); }
void GXNormal3f32(f32 x, f32 y, f32 z) { WriteF("GXNormal3f32", {x, y, z}); }
void GXNormal3s16(s16 x, s16 y, s16 z) { Write16("GXNormal3s16", {u16(x), u16(y), u16(z)}); }
void GXNormal3s8(s8 x, s8 y, s8 z) { Write8("GXNormal3s8", {u8(x), u8(y), u8(z)}); }
void GXNormal1x16(u16 index) { Write16("GXNormal1x16", {index}); }
void GXNormal1x8(u8 index) { Write8("GXNormal1x8", {index}); }
void GXColor1u32(u32 rgba) {
    // Red is in the top byte: 0xFF8000FF is sent as FF 80 00 FF, the same bytes as GXColor4u8(255,
    // 128, 0, 255).
    Write8("GXColor1u32", {u8(rgba >> 24), u8(rgba >> 16), u8(rgba >> 8), u8(rgba)});
}
void GXColor4u8(u8 r, u8 g, u8 b, u8 a) { Write8("GXColor4u8", {r, g, b, a}); }
void GXColor3u8(u8 r, u8 g, u8 b) { Write8("GXColor3u8", {r, g, b}); }
// The two bytes are read as RGB565 or RGBA4 according to the colour type of the vertex format.
void GXColor1u16(u16 packed) { Write16("GXColor1u16", {packed}); }
void GXColor1x16(u16 index) { Write16("GXColor1x16", {index}); }
void GXColor1x8(u8 index) { Write8("GXColor1x8", {index}); }
void GXTexCoord2f32(f32 s, f32 t) { WriteF("GXTexCoord2f32", {s, t}); }
void GXTexCoord1f32(f32 s) { WriteF("GXTexCoord1f32", {s}); }
void GXTexCoord2s16(s16 s, s16 t) { Write16("GXTexCoord2s16", {u16(s), u16(t)}); }
void GXTexCoord2u16(u16 s, u16 t) { Write16("GXTexCoord2u16", {s, t}); }
void GXTexCoord2s8(s8 s, s8 t) { Write8("GXTexCoord2s8", {u8(s), u8(t)}); }
void GXTexCoord2u8(u8 s, u8 t) { Write8("GXTexCoord2u8", {s, t}); }
void GXTexCoord1x16(u16 index) { Write16("GXTexCoord1x16", {index}); }
void GXTexCoord1x8(u8 index) { Write8("GXTexCoord1x8", {index}); }

} // extern "C"
