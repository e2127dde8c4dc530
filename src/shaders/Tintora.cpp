/*
 * Holds the state that shader parsing and drawing share across the process: the base state, the
 * control flags, the current lightmap and the pending clean-up of a pass. InitTintora runs its
 * body once, making a default base state and filling a property sheet before it installs that
 * sheet as the global one. The setters overwrite shared values and the getters read them, so a
 * setting lasts until the next call changes it. ClearBuffers either hands the work to the device
 * or draws a full-screen quad with a shader, and the drawn path runs the pending clean-up before
 * it applies its own pass.
 */
#include "shaders/Tintora.h"

#include "core/math/Color.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/RenderTexture.h"
#include "shaders/BuiltinShaderTexts.h"
#include "shaders/IntShader.h"
#include "shaders/Pass.h"
#include "shaders/PropertySheet.h"
#include "shaders/ShaderState.h"
#include "shaders/SubShader.h"
#include "shaders/TintoraParser.h"

namespace Tintora {

ShaderState* baseState = nullptr;
CleanupFunction g_CleanupFunction = nullptr;

namespace {
bool s_Initialized = false;
int s_ControlFlags = ~0;
float s_LightmapST[4] = {1.0f, 1.0f, 0.0f, 0.0f};
int s_CurrentLightmap = 0;
IntShader* s_ClearShaderNoZ = nullptr;
IntShader* s_ClearShaderZ = nullptr;

// Only the drawn clear asks, which this device never takes.
bool ActiveRenderTextureIsPowerOfTwo() {
    const RenderTexture* active = RenderTexture::GetActive();
    return active && active->GetIsPowerOfTwo();
}

// The fourth component is 160581376 (not 255 cubed); only GPU programs read these.
const float kRGBAEncodeDot[4] = {1.0f, 255.0f, 65025.0f, 160581376.0f};
} // namespace

void InitTintora() {
    if (s_Initialized)
        return;
    s_Initialized = true;
    SetBaseState(nullptr);

    PropertySheet* sheet = new PropertySheet;
    const CommonColorProperty vectors[] = {kShaderVecSceneAmbient, kShaderVecMultiModelAmbient,
                                           kShaderVecPPLAmbient,   kShaderVecModelAmbient,
                                           kShaderVecMultiAmbient, kShaderVecAddFog,
                                           kShaderVecMultiplyFog};
    for (CommonColorProperty vector : vectors)
        sheet->AddCommonColor(vector);
    sheet->AddCommonMatrix(kShaderMatObject2World);
    sheet->AddCommonMatrix(kShaderMatWorld2Object);
    sheet->AddCommonColor(kShaderVecObjectSpaceCameraPos);

    sheet->SetVector(Property("_RGBAEncodeDot"), kRGBAEncodeDot);
    // Each decode weight is the reciprocal of its encode weight, so the second one is 1 / 255,
    // about 0.00392.
    float decode[4];
    for (int i = 0; i < 4; ++i)
        decode[i] = 1.0f / kRGBAEncodeDot[i];
    sheet->SetVector(Property("_RGBADecodeDot"), decode);
    // The capability record's encode bias (the one float it keeps for the shader language).
    const float bias = gGraphicsCaps.floatC;
    sheet->SetVector(Property("_RGBAEncodeBias"), bias, bias, bias, bias);
    SetGlobalProperties(kGlobalSheet, sheet);
    ClearCurrentLightmap();
}

bool IsTintoraInitialized() { return s_Initialized; }

void SetBaseState(const ShaderState* state) {
    // The old state is freed here, so a pointer taken from baseState earlier is dead after this
    // call.
    delete baseState;
    if (state) {
        baseState = new ShaderState(*state);
        baseState->m_Channels = ChannelAssigns();
    } else {
        baseState = new ShaderState;
    }
}

void CleanupAfterShader() {
    if (CleanupFunction cleanup = g_CleanupFunction) {
        // The pointer is cleared before the call, so a clean-up that comes back here does not run
        // itself again, and one that registers a new function does not have it wiped afterwards.
        g_CleanupFunction = nullptr;
        cleanup();
    }
}

void DrawQuad(float x0, float y0, float x1, float y1, float z, const ColorRGBAf& color) {
    // Just inside the far plane, so a quad at depth 1 is not clipped away.
    const float depth = z * 0.99999899f;
    GfxDevice& device = GetGfxDevice();
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateColor(color.r, color.g, color.b, color.a);
    // An immediate-mode vertex takes the colour and coordinates current when it is issued. The
    // coordinates must therefore be set before each vertex, while the one colour above serves all
    // four. The corners go round the edge, since a crossed order would not give a rectangle.
    device.ImmediateTexCoordAll(0.0f, 0.0f, 0.0f);
    device.ImmediateVertex(x0, y0, depth);
    device.ImmediateTexCoordAll(1.0f, 0.0f, 0.0f);
    device.ImmediateVertex(x1, y0, depth);
    device.ImmediateTexCoordAll(1.0f, 1.0f, 0.0f);
    device.ImmediateVertex(x1, y1, depth);
    device.ImmediateTexCoordAll(0.0f, 1.0f, 0.0f);
    device.ImmediateVertex(x0, y1, depth);
    device.ImmediateEnd();
}

void ClearBuffers(bool clearColor, bool clearDepth, const ColorRGBAf& color, float depth) {
    GfxDevice& device = GetGfxDevice();
    // The record's camera-clear flag asks for a drawn clear on power-of-two render textures;
    // this device never asks.
    if (!gGraphicsCaps.flagsE[0] || !ActiveRenderTextureIsPowerOfTwo()) {
        device.Clear(clearColor, clearDepth, color.GetPtr(), depth);
        return;
    }
    // Both shaders are parsed on the first drawn clear and kept; a null result is tried again on
    // the next one.
    if (!s_ClearShaderNoZ)
        s_ClearShaderNoZ = ParseShader(kClearWorkaroundShaderNoZ);
    if (!s_ClearShaderZ)
        s_ClearShaderZ = ParseShader(kClearWorkaroundShaderZ);
    IntShader* shader = clearDepth ? s_ClearShaderZ : s_ClearShaderNoZ;
    // Leaving before the matrices are pushed keeps each push paired with the pop at the end.
    if (!shader)
        return;
    device.PushMVPMatrices();
    // With identity matrices the quad's corners from -1 to 1 are already clip coordinates and
    // cover the whole viewport.
    device.SetProjectionMatrix(Matrix4x4f::identity.GetPtr(), false);
    device.SetIdentityMatrix();
    currentShader = shader;
    CleanupAfterShader();
    shader->GetSubShaders()[0]->GetPass(0)->ApplyPass();
    // Set after ApplyPass, because a pass may apply a colour write mask of its own. A mask of 0
    // leaves the colours alone when only depth is cleared.
    device.SetColorWriteMask(clearColor ? 15 : 0);
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 1.0f, color);
    device.PopMVPMatrices();
}

int GetControlFlags() { return s_ControlFlags; }
void EnableControlFlags(int bits) { s_ControlFlags |= bits; }
// The flags are plain bits, not counters: one enable undoes any number of disables. From -1,
// disabling 2 gives -3, and enabling 2 gives -1 again.
void DisableControlFlags(int bits) { s_ControlFlags &= ~bits; }

void SetCurrentLightmap(const float* scaleOffset, int textureID) {
    // Exactly four floats are copied, so the caller's array need not outlive the call.
    for (int i = 0; i < 4; ++i)
        s_LightmapST[i] = scaleOffset[i];
    s_CurrentLightmap = textureID;
}

void ClearCurrentLightmap() {
    s_LightmapST[0] = s_LightmapST[1] = 1.0f;
    s_LightmapST[2] = s_LightmapST[3] = 0.0f;
    s_CurrentLightmap = 0;
}

// The pointer is to the live array, so its contents change with the next set or clear.
const float* GetCurrentLightmapST() { return s_LightmapST; }
int GetCurrentLightmapTexture() { return s_CurrentLightmap; }
} // namespace Tintora
