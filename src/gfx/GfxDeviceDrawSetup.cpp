// What every draw sends before its vertices: the texture coordinate generators and TEV order
// of the units the applied combiner set uses, and the colour channel.
#include "gfx/DeviceStateWii.h"
#include "gfx/GfxDevice.h"
#include "gfx/GxColor.h"
#include "gfx/TextureCombinersWii.h"
#include "shaders/ChannelAssigns.h"

#include <sdk/gx.h>
#include <sdk/mtx.h>

namespace {

// Rows 0 to 2 of an engine matrix (column-major) as GX takes them.
void ToGxRows(const Matrix4x4f& m, f32 out[3][4]) {
    // Row 3 is dropped. A translation, held in column 3, ends up as the last value of each output
    // row.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            out[row][column] = m.Get(row, column);
}

// A draw before any combiner set: the stage of an empty set, passing the rasterized colour
// and alpha (zero stages would leave GX with nothing to draw with).
void SendPassThroughStage() {
    TextureCombinersWii::GxTevStage stage;
    stage.init();
    // A TEV stage blends a and b by c and adds d. With the first three zero, d alone is left: the
    // rasterized colour here, its alpha below.
    stage.setColorIn(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    stage.setAlphaIn(GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    stage.apply(GX_TEVSTAGE0);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
}

} // namespace

// Must run before UpdateTevSetup in a draw, since that reads the coordinate sources and the colour
// flag stored here.
void GfxDevice::UpdateVertexBindings(const Tintora::ChannelAssigns& channels) {
    DeviceStateWii& s = *m_State;
    for (int i = 0; i < s.textureUnitsInUse && i < DeviceStateWii::kMaxTextureUnits; ++i) {
        const VertexComponent target = VertexComponent(kVertexCompTexCoord0 + i);
        // A unit reads one of two mesh coordinate sets. If the target for unit 2 is fed from
        // TexCoord1, it stores 1 and later reads GX_TG_TEX1; any other source, or a target past
        // TexCoord7, gives set 0.
        const bool second = target <= kVertexCompTexCoord7 &&
                            channels.GetSourceForTarget(target) == kShaderChannelTexCoord1;
        s.textures[i].texCoordSource = second ? 1 : 0;
    }
    const bool colorBound = channels.GetSourceForTarget(kVertexCompColor) != kShaderChannelNone;
    s.vertexColorsPresent = colorBound;
    s.colorTargetUnbound = !colorBound;
}

// Turns the cached unit, colour and lighting state into GX calls. Stages and texture maps are
// numbered by unit, while coordinates are numbered by n, which counts bound units only.
void GfxDevice::UpdateTevSetup() {
    const DeviceStateWii& s = *m_State;
    if (s.textureUnitsInUse == 0) {
        SendPassThroughStage();
    } else {
        int n = 0;
        for (int i = 0; i < s.textureUnitsInUse; ++i) {
            const TextureUnitStateWii& unit = s.textures[i];
            const GXTevStageID stage = GXTevStageID(GX_TEVSTAGE0 + i);
            // An unbound unit keeps its stage but takes no coordinate, as GX counts generators
            // without gaps from GX_TEXCOORD0. With unit 1 of three unbound, unit 2 uses stage 2,
            // map 2 and coordinate 1, giving two generators and three stages.
            if (unit.texID == -1) {
                GXSetTevOrder(stage, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
                continue;
            }
            const GXTexCoordID coord = GXTexCoordID(GX_TEXCOORD0 + n);
            GXSetTevOrder(stage, coord, GXTexMapID(GX_TEXMAP0 + i), GX_COLOR0A0);
            // A texture matrix fills three rows of GX matrix memory, so IDs step by 3 and unit 2
            // gets GX_TEXMTX2.
            const u32 slot = GX_TEXMTX0 + 3 * i;
            const u32 m = unit.identityMatrix ? u32(GX_IDENTITY) : slot;
            f32 rows[3][4];
            switch (unit.texGen) {
            case kTexGenObject: {
                // Object-space positions: the matrix's last row stands in for its third.
                Matrix4x4f objectLinear = unit.matrix;
                // In a 3x4 generation GX divides s and t by the third output, whereas the engine
                // matrix keeps that divisor in its fourth row.
                for (int column = 0; column < 4; ++column)
                    objectLinear.Get(2, column) = unit.matrix.Get(3, column);
                ToGxRows(objectLinear, rows);
                GXLoadTexMtxImm(rows, slot, GXTexMtxType(unit.matrixLoadType));
                GXSetTexCoordGen2(coord, GXTexGenType(unit.texGenType), GX_TG_POS, m, GX_FALSE,
                                  GX_PTIDENTITY);
                break;
            }
            case kTexGenEyeLinear: {
                float modelView[16];
                GetMatrix(modelView);
                Matrix4x4f eyeLinear = unit.matrix;
                // The product applies the model-view first and the unit's matrix second, so
                // positions reach eye space before they become coordinates. The slot is used even
                // when the unit's matrix is identity, because the model-view still has to be
                // applied.
                eyeLinear *= Matrix4x4f(modelView);
                ToGxRows(eyeLinear, rows);
                GXLoadTexMtxImm(rows, slot, GX_MTX2x4);
                GXSetTexCoordGen2(coord, GX_TG_MTX2x4, GX_TG_POS, slot, GX_FALSE, GX_PTIDENTITY);
                break;
            }
            case kTexGenSphereMap: {
                // Eye-space normals, then (0.5 n + 0.5) through the unit's matrix. Each unit
                // has its own post-transform slot.
                float modelView[16];
                GetMatrix(modelView);
                Mtx mv, normal = {};
                ToGxRows(Matrix4x4f(modelView), mv);
                // The inverse transpose keeps normals perpendicular to the surface under uneven
                // scaling. A model-view without an inverse leaves the result unwritten, hence the
                // zeroed start value.
                PSMTXInvXpose(mv, normal);
                GXLoadTexMtxImm(normal, slot, GX_MTX2x4);
                // Maps -1 to 0, 0 to 0.5 and 1 to 1 in s and t. The third row always yields 1, so
                // a division by it changes nothing.
                Matrix4x4f post = Matrix4x4f::identity;
                post.Get(0, 0) = 0.5f;
                post.Get(1, 1) = 0.5f;
                post.Get(2, 2) = 0.0f;
                post.Get(0, 3) = 0.5f;
                post.Get(1, 3) = 0.5f;
                post.Get(2, 3) = 1.0f;
                if (!unit.identityMatrix) {
                    // Multiplied in this order, the 0.5 scale and offset act first and the unit's
                    // own matrix works on the finished coordinates.
                    Matrix4x4f combined = unit.matrix;
                    combined *= post;
                    post = combined;
                }
                // All units are loaded before any vertex is sent, so a shared slot would leave
                // them all with the last unit's matrix. Post-transform matrices also take three
                // rows each.
                const u32 postSlot = GX_PTTEXMTX0 + 3 * i;
                ToGxRows(post, rows);
                GXLoadTexMtxImm(rows, postSlot, GX_MTX3x4);
                GXSetTexCoordGen2(coord, GX_TG_MTX2x4, GX_TG_NRM, slot, GX_TRUE, postSlot);
                break;
            }
            case kTexGenCubeReflect:
            case kTexGenCubeNormal:
                GXSetTexCoordGen2(coord, GXTexGenType(unit.texGenType), GX_TG_NRM, m, GX_FALSE,
                                  GX_PTIDENTITY);
                break;
            default:
                // An identity unit was given GX_IDENTITY above and never reads its slot, so the
                // load can be skipped.
                if (!unit.identityMatrix) {
                    ToGxRows(unit.matrix, rows);
                    GXLoadTexMtxImm(rows, slot, GXTexMtxType(unit.matrixLoadType));
                }
                GXSetTexCoordGen2(coord, GXTexGenType(unit.texGenType),
                                  GXTexGenSrc(GX_TG_TEX0 + unit.texCoordSource), m, GX_FALSE,
                                  GX_PTIDENTITY);
                break;
            }
            ++n;
        }
        // The two counts differ whenever a unit in use has no texture.
        GXSetNumTexGens(u8(n));
        GXSetNumTevStages(u8(s.textureUnitsInUse));
    }

    // The material comes from the vertices when they carry colours and no colour-material mode
    // is set, else from the material register.
    const bool fromVertex = s.colorMaterial == kColorMatDisabled && s.vertexColorsPresent;
    const GXColorSrc materialSource = fromVertex ? GX_SRC_VTX : GX_SRC_REG;
    // Unlit draws take the colour from SetColor, lit ones the diffuse colour from SetMaterial.
    // Both are sent here, per draw, because they share one material register.
    if (s.lighting != 1) {
        if (!fromVertex)
            GXSetChanMatColor(GX_COLOR0A0, wii::makeGxColor(s.color));
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, materialSource, GX_LIGHT_NULL,
                      GX_DF_NONE, GX_AF_NONE);
    } else {
        if (!fromVertex)
            GXSetChanMatColor(GX_COLOR0A0, wii::makeGxColor(s.matDiffuse));
        // With no light enabled the channel stays lit, leaving the material scaled by the ambient
        // colour. Otherwise the mask from SetLighting picks the lights, and GX_AF_SPOT applies the
        // angle and distance terms stored in each.
        if (s.lightMask == 0)
            GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, materialSource, GX_LIGHT_NULL,
                          GX_DF_CLAMP, GX_AF_NONE);
        else
            GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, materialSource, s.lightMask,
                          GX_DF_CLAMP, GX_AF_SPOT);
    }
    GXSetNumChans(1);
}
