#pragma once
// A pass's texture bindings as GX TEV stages, made once when the pass is prepared. GX has no
// one-minus operand and no alpha input for one, so each combiner is expressed by arranging
// the stage's a, b, c and d inputs (out = d + a (1 - c) + b c); a binding that cannot be
// arranged makes no set.
#include "core/Types.h"

#include <sdk/gx.h>

namespace Tintora {
struct TextureBinding;
}

struct TextureCombinersWii {
    enum { kMaxStages = 16 };

    struct GxTevStage {
        int colorIn[4]; // a, b, c, d
        int alphaIn[4];
        int colorOp, alphaOp;
        int colorBias, alphaBias;
        int colorScale, alphaScale;
        UInt8 colorClamp, alphaClamp;
        int colorOut, alphaOut;
        float constantColor[4];
        int constantRegister; // 1 to 3 (GX_TEVREG0 to 2), -1 none
        UInt8 usesTexture;

        // Inputs one and constant (read as one), add, no bias, scale 1, clamped into previous,
        // no constant register, a texture.
        void init();
        void setColorIn(int a, int b, int c, int d);
        void setAlphaIn(int a, int b, int c, int d);
        void setColorOp(int op, int bias, int scale, bool clamp, int out);
        void setAlphaOp(int op, int bias, int scale, bool clamp, int out);
        void apply(GXTevStageID stage) const;
    };

    // The stages of the bindings, or one pass-through stage when there are none; null when a
    // binding cannot be expressed, needs a fourth constant register or the memory runs out.
    // The set keeps the bindings pointer: they must outlive it.
    static TextureCombinersWii* Create(int count, const Tintora::TextureBinding* bindings, bool);
    static void Destroy(TextureCombinersWii* set);

    int stageCount;
    GxTevStage stages[kMaxStages];
    int bindingCount;
    const Tintora::TextureBinding* bindings;
    UInt32 flags;
};
