// Texture bindings to GX TEV stages, and the device calls that make, apply and free a set.
#include "gfx/TextureCombinersWii.h"

#include "gfx/DeviceStateWii.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/GxColor.h"
#include "platform/wii/WiiMemory.h"
#include "shaders/IntShader.h"
#include "shaders/TexEnv.h"

#include <new>

namespace {

// Row: previous, texture, constant, primary; column: the operand's low two bits (colour,
// alpha, one minus colour, one minus alpha). Inversion is done by the input arrangement.
const int kCombinerSourceOperandTableColor[4][4] = {
    {GX_CC_CPREV, GX_CC_APREV, GX_CC_CPREV, GX_CC_APREV},
    {GX_CC_TEXC, GX_CC_TEXA, GX_CC_TEXC, GX_CC_TEXA},
    {GX_CC_KONST, GX_CC_KONST, GX_CC_KONST, GX_CC_KONST},
    {GX_CC_RASC, GX_CC_RASA, GX_CC_RASC, GX_CC_RASA},
};
const int kCombinerSourceOperandTableAlpha[4] = {GX_CA_APREV, GX_CA_TEXA, GX_CA_KONST,
                                                 GX_CA_RASA};
// On the first stage previous is the rasterized colour.
const int kCombinerSourceOperandNoPrevStage[4] = {GX_CC_RASC, GX_CC_RASA, GX_CC_RASC,
                                                  GX_CC_RASA};
const int kCombinerSourceOperandNoPrevStageAlpha = GX_CA_RASA;

struct CombinerSource {
    int source;  // 0 previous, 1 texture, 2 constant, 3 primary
    int operand; // 0 colour, 1 alpha, 2 one minus colour, 3 one minus alpha
    bool inverted;
};

struct Combiner {
    int scale;    // GX scale
    int op;       // the operation byte
    int sources;  // how many sources the operation reads
    CombinerSource s[3];
};

Combiner Decode(UInt32 word) {
    Combiner c;
    const SInt8 scale = SInt8(word >> 24);
    c.scale = scale == 2 ? GX_CS_SCALE_2 : scale == 4 ? GX_CS_SCALE_4 : GX_CS_SCALE_1;
    c.op = int((word >> 8) & 0xFF);
    c.s[0].source = int((word >> 16) & 3);
    c.s[0].operand = int((word >> 18) & 0x3F);
    c.s[1].source = int(word & 3);
    c.s[1].operand = int((word >> 2) & 0x3F);
    // The third source (a three-source operation's, or the interpolation's texture alpha) is
    // always read as an alpha.
    c.s[2].source = c.op & 3;
    c.s[2].operand = ((c.op >> 2) & 7) | 1;
    for (CombinerSource& s : c.s)
        s.inverted = s.operand >= 2;
    if (c.op == 0)
        c.sources = 1;
    else if (c.op <= 4)
        c.sources = 2;
    else if (c.op == 5 || (c.op >= 0x80 && ((c.op >> 5) & 3) != 3))
        c.sources = 3;
    else
        c.sources = 0; // 6, 7, kind 3 (refused) and 8 to 127 (initial inputs)
    return c;
}

// The TEV inputs of a combiner in (a, b, c, d).
struct Arrangement {
    int in[4];
    int op = GX_TEV_ADD;
    int bias = GX_TB_ZERO;
    bool keepInitial = false;

    void set(int a, int b, int c, int d) {
        in[0] = a;
        in[1] = b;
        in[2] = c;
        in[3] = d;
    }
};

// The inputs of a colour or an alpha combiner; false when it cannot be arranged. Alpha has no
// input for one: it takes the constant input, selected as one when the stage is applied.
bool Arrange(const Combiner& c, const int s[3], bool alpha, Arrangement& out) {
    const int Z = alpha ? int(GX_CA_ZERO) : int(GX_CC_ZERO);
    const int one = alpha ? int(GX_CA_KONST) : int(GX_CC_ONE);
    const bool i0 = c.s[0].inverted, i1 = c.s[1].inverted, i2 = c.s[2].inverted;
    // An inverted alpha source that is itself the constant input would read one as well.
    auto invertedKonst = [&](int i) { return alpha && c.s[i].inverted && s[i] == GX_CA_KONST; };
    const int kind = (c.op >> 5) & 3;
    if (c.op == 5 || (c.op >= 0x80 && kind == 0)) {
        if (i0 || i1 || i2)
            return false;
        out.set(s[1], s[0], s[2], Z);
        return true;
    }
    if (c.op >= 0x80) {
        if (kind == 3 || i1 || (i0 && i2))
            return false;
        if (i2)
            out.set(s[0], Z, s[2], s[1]);
        else if (i0)
            out.set(s[2], Z, s[0], s[1]);
        else
            out.set(Z, s[0], s[2], s[1]);
        if (kind == 2)
            out.bias = GX_TB_SUBHALF;
        return true;
    }
    switch (c.op) {
    case 0:
        if (invertedKonst(0))
            return false;
        if (i0)
            out.set(one, Z, s[0], Z);
        else if (alpha)
            out.set(Z, Z, Z, s[0]);
        else
            out.set(s[0], Z, Z, Z);
        return true;
    case 1:
        if (i0 && i1)
            return false;
        if (i1)
            out.set(s[0], Z, s[1], Z);
        else if (i0)
            out.set(s[1], Z, s[0], Z);
        else
            out.set(Z, s[0], s[1], Z);
        return true;
    case 2:
    case 3:
        if ((i0 && i1) || invertedKonst(0) || invertedKonst(1))
            return false;
        if (i0)
            out.set(one, Z, s[0], s[1]);
        else if (i1)
            out.set(one, Z, s[1], s[0]);
        else if (alpha)
            out.set(s[0], Z, Z, s[1]);
        else
            out.set(Z, one, s[0], s[1]);
        if (c.op == 3)
            out.bias = GX_TB_SUBHALF;
        return true;
    case 4:
        if (i0)
            return false;
        out.op = GX_TEV_SUB;
        if (i1)
            out.set(one, Z, s[1], s[0]);
        else if (alpha)
            out.set(s[1], Z, Z, s[0]);
        else
            out.set(Z, one, s[1], s[0]);
        return true;
    case 6:
    case 7:
        return false;
    default:
        out.keepInitial = true;
        return true;
    }
}

// One binding into one stage. counter: the constant registers used so far, -1 when all three
// are taken.
bool ConvertToGxTev(const Tintora::TextureBinding& binding, bool previousExists,
                    TextureCombinersWii::GxTevStage& stage, int& counter) {
    const Combiner color = Decode(binding.m_CombColor);
    const Combiner alpha = Decode(binding.m_CombAlpha);
    int colorIn[3], alphaIn[3];
    for (int i = 0; i < 3; ++i) {
        const CombinerSource& cs = color.s[i];
        colorIn[i] = (cs.source == 0 && !previousExists)
                         ? kCombinerSourceOperandNoPrevStage[cs.operand & 3]
                         : kCombinerSourceOperandTableColor[cs.source][cs.operand & 3];
        const CombinerSource& as = alpha.s[i];
        alphaIn[i] = (as.source == 0 && !previousExists) ? kCombinerSourceOperandNoPrevStageAlpha
                                                         : kCombinerSourceOperandTableAlpha[as.source];
    }

    // The sources the operations read, before any one-minus arrangement: an alpha "one"
    // takes no register.
    bool needsConstant = false;
    for (int i = 0; i < color.sources; ++i)
        needsConstant |= colorIn[i] == GX_CC_KONST;
    for (int i = 0; i < alpha.sources; ++i)
        needsConstant |= alphaIn[i] == GX_CA_KONST;
    if (needsConstant) {
        // Three TEV registers hold constants: a fourth would read one instead.
        if (counter == -1)
            return false;
        const int reg = counter + 1;
        stage.constantRegister = reg;
        binding.m_ConstantColor.get(stage.constantColor);
        for (int i = 0; i < color.sources; ++i)
            if (colorIn[i] == GX_CC_KONST)
                // A constant read as an alpha (the third source always is) takes the
                // register's alpha.
                colorIn[i] = (color.s[i].operand & 1) || i == 2 ? GX_CC_A0 + 2 * (reg - 1)
                                                                : GX_CC_C0 + 2 * (reg - 1);
        for (int i = 0; i < alpha.sources; ++i)
            if (alphaIn[i] == GX_CA_KONST)
                alphaIn[i] = GX_CA_A0 + (reg - 1);
        ++counter;
    }

    Arrangement colorArr, alphaArr;
    if (!Arrange(color, colorIn, false, colorArr) || !Arrange(alpha, alphaIn, true, alphaArr))
        return false;
    if (!colorArr.keepInitial)
        stage.setColorIn(colorArr.in[0], colorArr.in[1], colorArr.in[2], colorArr.in[3]);
    if (!alphaArr.keepInitial)
        stage.setAlphaIn(alphaArr.in[0], alphaArr.in[1], alphaArr.in[2], alphaArr.in[3]);
    stage.setColorOp(colorArr.op, colorArr.bias, color.scale, true, GX_TEVPREV);
    stage.setAlphaOp(alphaArr.op, alphaArr.bias, alpha.scale, true, GX_TEVPREV);
    return true;
}

} // namespace

void TextureCombinersWii::GxTevStage::init() {
    setColorIn(GX_CC_ONE, GX_CC_ONE, GX_CC_ONE, GX_CC_ONE);
    setAlphaIn(GX_CA_KONST, GX_CA_KONST, GX_CA_KONST, GX_CA_KONST);
    setColorOp(GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    setAlphaOp(GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    for (float& c : constantColor)
        c = 0.0f;
    constantRegister = -1;
    usesTexture = true;
}

void TextureCombinersWii::GxTevStage::setColorIn(int a, int b, int c, int d) {
    colorIn[0] = a;
    colorIn[1] = b;
    colorIn[2] = c;
    colorIn[3] = d;
}

void TextureCombinersWii::GxTevStage::setAlphaIn(int a, int b, int c, int d) {
    alphaIn[0] = a;
    alphaIn[1] = b;
    alphaIn[2] = c;
    alphaIn[3] = d;
}

void TextureCombinersWii::GxTevStage::setColorOp(int op, int bias, int scale, bool clamp,
                                                 int out) {
    colorOp = op;
    colorBias = bias;
    colorScale = scale;
    colorClamp = clamp;
    colorOut = out;
}

void TextureCombinersWii::GxTevStage::setAlphaOp(int op, int bias, int scale, bool clamp,
                                                 int out) {
    alphaOp = op;
    alphaBias = bias;
    alphaScale = scale;
    alphaClamp = clamp;
    alphaOut = out;
}

void TextureCombinersWii::GxTevStage::apply(GXTevStageID stage) const {
    GXSetTevColorIn(stage, GXTevColorArg(colorIn[0]), GXTevColorArg(colorIn[1]),
                    GXTevColorArg(colorIn[2]), GXTevColorArg(colorIn[3]));
    GXSetTevAlphaIn(stage, GXTevAlphaArg(alphaIn[0]), GXTevAlphaArg(alphaIn[1]),
                    GXTevAlphaArg(alphaIn[2]), GXTevAlphaArg(alphaIn[3]));
    GXSetTevColorOp(stage, GXTevOp(colorOp), GXTevBias(colorBias), GXTevScale(colorScale),
                    colorClamp ? GX_TRUE : GX_FALSE, GXTevRegID(colorOut));
    GXSetTevAlphaOp(stage, GXTevOp(alphaOp), GXTevBias(alphaBias), GXTevScale(alphaScale),
                    alphaClamp ? GX_TRUE : GX_FALSE, GXTevRegID(alphaOut));
    if (constantRegister != -1)
        GXSetTevColor(GXTevRegID(GX_TEVREG0 + constantRegister - 1),
                      wii::makeGxColor(constantColor));
    for (int in : alphaIn)
        if (in == GX_CA_KONST) {
            // The constant alpha input stands for one.
            GXSetTevKAlphaSel(stage, GX_TEV_KASEL_1);
            break;
        }
}

TextureCombinersWii* TextureCombinersWii::Create(int count, const Tintora::TextureBinding* bindings,
                                                 bool) {
    // Each binding takes a texture unit; more bindings than units cannot be applied.
    if (count < 0 || count > gGraphicsCaps.maxTexUnits || count > kMaxStages)
        return nullptr;
    void* block = wii::AllocMem2(sizeof(TextureCombinersWii), 32);
    if (!block)
        return nullptr;
    TextureCombinersWii* set = new (block) TextureCombinersWii;
    set->stageCount = 0;
    set->bindingCount = count;
    set->bindings = bindings;
    set->flags = 0;
    if (count == 0 || !bindings) {
        GxTevStage& stage = set->stages[0];
        stage.init();
        stage.setColorIn(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        stage.setAlphaIn(GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
        stage.usesTexture = false;
        set->stageCount = 1;
        return set;
    }
    int counter = 0;
    for (int i = 0; i < count; ++i) {
        GxTevStage& stage = set->stages[i];
        stage.init();
        if (!ConvertToGxTev(bindings[i], i > 0, stage, counter)) {
            Destroy(set);
            return nullptr;
        }
        if (counter > 2)
            counter = -1;
        ++set->stageCount;
    }
    return set;
}

void TextureCombinersWii::Destroy(TextureCombinersWii* set) {
    if (!set)
        return;
    set->~TextureCombinersWii();
    wii::FreeMem2(set);
}

TextureCombinersHandle GfxDevice::CreateSetTextures(int count,
                                                    const Tintora::TextureBinding* bindings, bool,
                                                    bool) {
    TextureCombinersHandle handle;
    handle.object = TextureCombinersWii::Create(count, bindings, false);
    return handle;
}

void GfxDevice::ApplySetTextures(TextureCombinersHandle handle, int firstUnit) {
    const TextureCombinersWii* set = static_cast<const TextureCombinersWii*>(handle.object);
    if (!set)
        return;
    const int units = gGraphicsCaps.maxTexUnits;
    for (int i = firstUnit < 0 ? 0 : firstUnit; i < units && i < set->stageCount; ++i) {
        TextureCombinersWii::GxTevStage stage = set->stages[i];
        // A constant may name a property: it takes the value of the sheet drawn with now.
        if (stage.constantRegister != -1 && set->bindings)
            set->bindings[i].m_ConstantColor.get(stage.constantColor);
        if (stage.usesTexture && set->bindings) {
            const Tintora::TextureBinding& binding = set->bindings[i];
            Tintora::GetTexEnvForBinding(binding)->ApplyTexEnv(unsigned(i),
                                                               binding.m_TextureName.index,
                                                               binding.m_MatrixName);
        } else {
            ClearTexture(i);
        }
        stage.apply(GXTevStageID(GX_TEVSTAGE0 + i));
    }
    m_State->textureUnitsInUse = set->stageCount;
    for (int i = set->stageCount; i < units; ++i)
        ClearTexture(i);
}

void GfxDevice::DeleteSetTextures(TextureCombinersHandle& handle) {
    TextureCombinersWii::Destroy(static_cast<TextureCombinersWii*>(handle.object));
    handle.Reset();
}

void GfxDevice::SetTextureTransform(int unit, TextureDimension dimension, TexGenMode texGen,
                                    bool identity, const float matrix[16], int, const float*) {
    if (unit < 0 || unit >= DeviceStateWii::kMaxTextureUnits)
        return;
    TextureUnitStateWii& state = m_State->textures[unit];
    state.texDim = dimension;
    state.texGen = texGen;
    state.identityMatrix = identity;
    state.matrix = Matrix4x4f(matrix);
    // An affine matrix (last row 0, 0, 0, 1) makes two-component coordinates.
    const bool affine = matrix[3] == 0.0f && matrix[7] == 0.0f && matrix[11] == 0.0f &&
                        matrix[15] == 1.0f;
    state.texGenType = affine ? 1 : 0;
    state.matrixLoadType = affine ? 1 : 0;
}
