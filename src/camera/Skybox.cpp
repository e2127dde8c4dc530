/*
 * Draws a material as a cube centred on the camera and keeps the material a camera may carry for
 * this. The overload that takes a camera's settings from the render manager packs them into a View
 * and forwards to the one that draws. That one settles the shader and subshader first, then pushes
 * matrices, places the cube and draws it face by face or whole, depending on the pass count. Both
 * ways read the same vertex table, and the matrices pushed at the start are popped at the end.
 */
#include "camera/Skybox.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "camera/RenderQueue.h"
#include "gfx/ChunkVertexWriter.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "serialize/TransferVisitors.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/Pass.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"

#include <cmath>

IMPLEMENT_CLASS(Skybox)

template <class TransferFunction> void Skybox::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_CustomSkybox, "m_CustomSkybox", kRecordedFlag800);
}
IMPLEMENT_OBJECT_SERIALIZE(Skybox)

namespace {
const SInt16 kOne = 4096;
} // namespace

// Every face's texture coordinates run (0, 1), (1, 1), (1, 0), (0, 0).
const Skybox::Vertex Skybox::kSkyboxVB[24] = {
    {-1, 1, 1, 0, kOne},   {1, 1, 1, kOne, kOne},   {1, -1, 1, kOne, 0},   {-1, -1, 1, 0, 0},
    {1, 1, -1, 0, kOne},   {-1, 1, -1, kOne, kOne}, {-1, -1, -1, kOne, 0}, {1, -1, -1, 0, 0},
    {1, 1, 1, 0, kOne},    {1, 1, -1, kOne, kOne},  {1, -1, -1, kOne, 0},  {1, -1, 1, 0, 0},
    {-1, 1, -1, 0, kOne},  {-1, 1, 1, kOne, kOne},  {-1, -1, 1, kOne, 0},  {-1, -1, -1, 0, 0},
    {-1, 1, -1, 0, kOne},  {1, 1, -1, kOne, kOne},  {1, 1, 1, kOne, 0},    {-1, 1, 1, 0, 0},
    {-1, -1, 1, 0, kOne},  {1, -1, 1, kOne, kOne},  {1, -1, -1, kOne, 0},  {-1, -1, -1, 0, 0},
};

void Skybox::SetMaterial(Kelvo::Material* material) {
    m_CustomSkybox = PPtr<Kelvo::Material>(material);
    SetDirty();
}

Kelvo::Material* Skybox::GetMaterial() const { return m_CustomSkybox; }

// Takes the four far corners of clip space back to view space and compares the first corner's
// depth with the average of all four. With depths near 1000 the tolerance is 0.1; below a depth of
// 1 it stays at 0.0001.
bool Skybox::IsObliqueProjection(const Matrix4x4f& projection) {
    Matrix4x4f inverse;
    if (!InvertMatrix4x4_Full(projection.GetPtr(), inverse.GetPtr()))
        return true;
    const Vector3f corners[4] = {{-1, -1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, 1}};
    float depth[4];
    for (int i = 0; i < 4; ++i) {
        Vector3f p;
        if (!inverse.PerspectiveMultiplyPoint3(corners[i], p) || !std::isfinite(p.z))
            return true;
        // View space looks down -z, so the sign is flipped to get a positive depth.
        depth[i] = -p.z;
    }
    const float average = (depth[0] + depth[1] + depth[2] + depth[3]) * 0.25f;
    // Relative to the far depth: the inverse of an ordinary projection is exact only to a few
    // float steps there.
    const float tolerance = 1e-4f * std::max(1.0f, std::fabs(depth[0]));
    // Written as a negated <= so that a NaN difference also counts as oblique.
    return !(std::fabs(average - depth[0]) <= tolerance);
}

void Skybox::RenderSkybox(Kelvo::Material* material, bool clearsBuffer, Shader* replacementShader,
                          const std::string& replacementTag) {
    Camera* camera = GetCurrentCameraPtr();
    if (!camera || !material)
        return;
    View view;
    view.farClip = camera->GetFar();
    view.position = camera->GetPosition();
    // The view only borrows the camera's matrix, which must outlive the draw call below.
    view.explicitProjection = camera->IsImplicitProjectionMatrix() ? nullptr : &camera->GetProjectionMatrix();
    camera->GetImplicitProjectionMatrix(view.implicitProjection);
    RenderSkybox(view, material, clearsBuffer, replacementShader, replacementTag);
}

void Skybox::RenderSkybox(const View& view, Kelvo::Material* material, bool clearsBuffer,
                          Shader* replacementShader, const std::string& replacementTag) {
    if (!material)
        return;
    int subshaderIndex = 0;
    Shader* shader = HandleShaderReplacement(material->GetShader(), replacementShader, replacementTag, subshaderIndex);
    Tintora::IntShader* parsed = shader ? shader->GetParsedShader() : nullptr;
    // Everything that can refuse the draw is checked before the first push, so these early returns
    // leave the matrix stacks balanced.
    if (!parsed || subshaderIndex < 0 || subshaderIndex >= int(parsed->GetSubShaders().size()))
        return;
    Tintora::SubShader& subshader = *parsed->GetSubShaders()[subshaderIndex];

    GfxDevice& device = GetGfxDevice();
    const bool oblique = view.explicitProjection && IsObliqueProjection(*view.explicitProjection);
    if (oblique) {
        device.PushMVPMatrices();
        // An oblique projection tilts the far plane, which could cut into the cube, so the
        // implicit projection replaces it until the pop.
        device.SetProjectionMatrix(view.implicitProjection.GetPtr(), false);
    } else {
        device.PushMatrix();
    }
    // Half the cube's side. A corner lies sqrt(3) times as far out: for a far clip of 1000 the
    // faces are at 576 and the corners at about 998, still within the far distance.
    const float size = 0.576f * view.farClip;
    Matrix4x4f placement;
    placement.SetTranslate(view.position);
    placement.Scale(Vector3f(size, size, size));
    device.MultMatrix(placement.GetPtr());
    device.SetAppPolygonOffset(0.0f, 0.0f);
    device.SetAppDepthWriteMode(clearsBuffer);

    const int passCount = subshader.GetPassCount();
    if (passCount == 6) {
        DynamicVBO& vbo = device.GetDynamicVBO();
        const UInt32 channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
        for (int face = 0; face < 6; ++face) {
            Tintora::Pass& pass = *subshader.GetPass(face);
            // The pass belongs to the shader, not to this draw, so its depth state is saved here
            // and put back at the end of each turn, even when no chunk was obtained.
            const CompareFunction savedTest = pass.m_ZTest;
            const DepthWriteMode savedWrite = pass.m_ZWrite;
            pass.m_ZTest = clearsBuffer ? kFuncAlways : kFuncLEqual;
            pass.m_ZWrite = clearsBuffer ? kDepthWriteOn : kDepthWriteOff;
            void* vertices = nullptr;
            void* indices = nullptr;
            if (vbo.GetChunk(channels, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices)) {
                // Position as three floats, then the coordinates, big-endian for the hardware.
                ChunkVertexWriter out(vertices);
                for (int i = 0; i < 4; ++i) {
                    // Face 2, for example, reads entries 8 to 11, the +x side.
                    const Vertex& v = kSkyboxVB[face * 4 + i];
                    out.Position(v.x, v.y, v.z).TexCoord(UInt16(v.u), UInt16(v.v));
                }
                // Released before the draw and whether or not the pass can be set, so no chunk
                // stays open.
                vbo.ReleaseChunk(4, 0);
                if (material->SetPassWithShader(face, shader, subshaderIndex))
                    vbo.DrawChunk(shader->GetChannels());
            }
            pass.m_ZTest = savedTest;
            pass.m_ZWrite = savedWrite;
        }
    } else {
        for (int p = 0; p < passCount; ++p) {
            if (!material->SetPassWithShader(p, shader, subshaderIndex))
                continue;
            device.ImmediateBegin(kPrimitiveQuads);
            for (const Vertex& v : kSkyboxVB) {
                // The coordinates go first because a vertex takes those current when it is issued.
                device.ImmediateTexCoordAll(v.x, v.y, v.z);
                device.ImmediateVertex(v.x, v.y, v.z);
            }
            device.ImmediateEnd();
        }
    }

    // Must test the same flag as the push above, since the two pushes need different pops.
    if (oblique)
        device.PopMVPMatrices();
    else
        device.PopMatrix();
}
