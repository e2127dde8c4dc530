// What every draw sends before its vertices: the texture stages and the colour channel.
#include "gfx/DeviceStateWii.h"
#include "gfx/GfxDevice.h"
#include "gfx/GxColor.h"
#include "shaders/ChannelAssigns.h"

#include <sdk/gx.h>

namespace {

// No texture-combiner set applied: one stage passing the rasterized colour and alpha.
void SendPassThroughStage() {
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
}

} // namespace

void GfxDevice::UpdateVertexBindings(const Tintora::ChannelAssigns& channels) {
    // Which texture coordinate feeds each unit in use comes with the texture combiners.
    const bool colorBound = channels.GetSourceForTarget(kVertexCompColor) != kShaderChannelNone;
    m_State->vertexColorsPresent = colorBound;
    m_State->colorTargetUnbound = !colorBound;
}

void GfxDevice::UpdateTevSetup() {
    const DeviceStateWii& s = *m_State;
    // Texture-combiner sets are applied by the shader passes; until one is, units in use is 0.
    if (s.textureUnitsInUse == 0)
        SendPassThroughStage();

    // The material comes from the vertices when they carry colours and no colour-material mode
    // is set, else from the material register.
    const bool fromVertex = s.colorMaterial == kColorMatDisabled && s.vertexColorsPresent;
    const GXColorSrc materialSource = fromVertex ? GX_SRC_VTX : GX_SRC_REG;
    if (s.lighting != 1) {
        if (!fromVertex)
            GXSetChanMatColor(GX_COLOR0A0, wii::makeGxColor(s.color));
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, materialSource, GX_LIGHT_NULL,
                      GX_DF_NONE, GX_AF_NONE);
    } else {
        if (!fromVertex)
            GXSetChanMatColor(GX_COLOR0A0, wii::makeGxColor(s.matDiffuse));
        if (s.lightMask == 0)
            GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, materialSource, GX_LIGHT_NULL,
                          GX_DF_CLAMP, GX_AF_NONE);
        else
            GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, materialSource, s.lightMask,
                          GX_DF_CLAMP, GX_AF_SPOT);
    }
    GXSetNumChans(1);
}
