// The TEV stages of a draw set up once: the alpha compare's table, the table of inputs the
// pixel stage reads (GXShade.h), each stage's rows and forms, and whether the quick fill can
// take the single stage.
#include "gx/GXRaster.h"

#include <string.h>

#include <algorithm>

namespace sdk::gx {
namespace {

// Whether an alpha passes the two compares of the state and their operation.
bool AlphaTest(const sdk_gx_state& st, int alpha) {
    bool p0 = Compare(st.alphaComp0, u32(alpha), st.alphaRef0);
    bool p1 = Compare(st.alphaComp1, u32(alpha), st.alphaRef1);
    if (st.alphaOp == GX_AOP_AND)
        return p0 && p1;
    if (st.alphaOp == GX_AOP_OR)
        return p0 || p1;
    if (st.alphaOp == GX_AOP_XOR)
        return p0 != p1;
    return p0 == p1;
}

} // namespace

void Raster::SetUpTev() {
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

} // namespace sdk::gx
