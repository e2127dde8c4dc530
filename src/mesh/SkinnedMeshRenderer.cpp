/*
 * Deforms a mesh by its bones on the CPU and draws the result from a vertex buffer. Regroup loads
 * the mesh into the buffer, orders its vertices by bone pair and keeps a bind-pose copy in
 * m_SourceBuffer; UpdateSkinnedMesh then skins from that copy into the mapped buffer. It runs from
 * UpdateAllSkinnedMeshes for renderers in gActiveSkinnedMeshes, from Render when the buffer is out
 * of date, and from bounds queries while m_BoundsPending is set. Visibility and mesh messages set
 * the flags that decide which of this work is due.
 */
#include "mesh/SkinnedMeshRenderer.h"

#include "animation/Animation.h"
#include "core/CallDelayed.h"
#include "core/Logging.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "mesh/DrawUtil.h"
#include "mesh/MeshRenderer.h"
#include "platform/wii/WiiMemory.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/TransferVisitors.h"
#include "shaders/Shader.h"

#include <cstring>

IMPLEMENT_CLASS_HAS_INIT(SkinnedMeshRenderer, &SkinnedMeshRenderer::InitializeClass,
                         &SkinnedMeshRenderer::CleanupClass)

// Made at start-up and kept for the whole run, so no renderer outlives it.
SkinnedMeshRenderer::ActiveList& gActiveSkinnedMeshes = *new SkinnedMeshRenderer::ActiveList();

namespace {

const char* const kLogFile = "SkinnedMeshRenderer";

// The pointer goes back through Object first, so that the step to the derived class applies the
// right base offset.
SkinnedMeshRenderer& Receiver(void* receiver) {
    return *static_cast<SkinnedMeshRenderer*>(static_cast<Object*>(receiver));
}

// The bone matrices of one skinning: local below 2000 bytes (31 bones), else on the heap.
typedef SkinWorkingArray<Matrix4x4f, 31> BoneMatrices;
// A matrix of 16 floats takes 64 bytes, so 31 take 1984 and 32 take 2048. A change of the matrix
// size stops the build here instead of silently moving the limit.
static_assert(31 * sizeof(Matrix4x4f) < 2000 && 32 * sizeof(Matrix4x4f) >= 2000);

// The animation's count of visible renderers (the animation component keeps it).
void AnimationUseVisibilityCulling(Animation& animation) { animation.SetUseVisibilityCulling(); }
void AnimationSetVisible(Animation& animation, bool visible) { animation.SetVisible(visible); }

// Runs later than the request, so the component may be gone by then, which the null test covers.
// It leaves its game object before it is destroyed, so that the object keeps no link to it.
void RemoveDeprecatedMeshRenderer(Object* object, void*) {
    Kelvo::Component* component = dynamic_pptr_cast<Kelvo::Component>(object);
    if (!component)
        return;
    if (Kelvo::GameObject* go = component->GetGameObjectPtr())
        go->RemoveComponent(*component);
    component->SetHideFlags(13);
    component->SetDirty();
    // Out of its game object and the scene, nothing refers to it any more.
    DestroyObject(component);
}

} // namespace

void SkinnedMeshRenderer::InitializeClass() {
    using Kelvo::GameObject;
    GameObject::RegisterMessageHandler(
        GetClassIDStatic(), Kelvo::kBecameVisible,
        [](void* r, int, MessageData&) { Receiver(r).BecameVisible(); }, nullptr);
    GameObject::RegisterMessageHandler(
        GetClassIDStatic(), Kelvo::kBecameInvisible,
        [](void* r, int, MessageData&) { Receiver(r).BecameInvisible(); }, nullptr);
    GameObject::RegisterMessageHandler(
        GetClassIDStatic(), kDidModifyMesh,
        [](void* r, int, MessageData&) { Receiver(r).DidModifyMesh(); }, nullptr);
    GameObject::RegisterMessageHandler(
        GetClassIDStatic(), kDidDeleteMesh,
        [](void* r, int, MessageData&) { Receiver(r).DidDeleteMesh(); }, nullptr);
    // Data stored under the older field names is read into the fields that Transfer names m_Mesh
    // and m_DisableAnimationWhenOffscreen.
    SafeBinaryRead::RegisterAllowNameConversion("SkinnedMeshRenderer", "m_LodMesh", "m_Mesh");
    SafeBinaryRead::RegisterAllowNameConversion("SkinnedMeshRenderer", "m_Animation",
                                                "m_DisableAnimationWhenOffscreen");
}

SkinnedMeshRenderer::SkinnedMeshRenderer()
    : m_CachedMesh(nullptr), m_SkinnedBounds(Vector3f::zero, Vector3f::zero), m_Quality(0),
      m_UpdateWhenOffscreen(false), m_SkinNormals(true), m_BoundsPending(true),
      m_CameraVisible(false), m_VBO(nullptr), m_SourceBuffer(nullptr), m_SourceBufferSize(0),
      m_SourceStride(0), m_SkinnedChannels(0), m_MissingChannels(0), m_MeshDirty(false),
      m_ReskinPending(false), m_MeshUserNode(static_cast<Object*>(this)), m_ChannelOffsets(),
      m_ActiveListNode(this), m_BoneLimit(0), m_BoneLimitDirty(true), m_BadBonesReported(false) {
    // This may leave m_VBO null, so code that uses the buffer calls EnsureVBO or tests m_VBO
    // first.
    EnsureVBO();
}

bool SkinnedMeshRenderer::EnsureVBO() {
    // Renderers are also made where there is no device yet (tools, file tests): the buffer
    // comes with the first skinning once there is one.
    if (!m_VBO && s_device) {
        m_VBO = GetGfxDevice().CreateVBO();
        if (m_VBO)
            m_VBO->SetKeepsOwnCopy(true);
    }
    return m_VBO != nullptr;
}

SkinnedMeshRenderer::~SkinnedMeshRenderer() {
    if (m_VBO)
        GetGfxDevice().DeleteVBO(m_VBO);
    // The source copy comes from wii::AllocMem2, so it has to go back through wii::FreeMem2 and
    // not delete.
    wii::FreeMem2(m_SourceBuffer);
    m_ActiveListNode.RemoveNode();
    m_BonePairs.clear();
    m_VertexRemap.clear();
    // The mesh's list of users must not keep a node that lies inside a destroyed renderer.
    m_MeshUserNode.RemoveNode();
}

template <class TransferFunction> void SkinnedMeshRenderer::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Quality, "m_Quality", kRecordedFlag800);
    transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen", kRecordedFlag800);
    transfer.Transfer(m_SkinNormals, "m_SkinNormals", kRecordedFlag800);
    // The alignment follows the small flags and comes before the references, so the order of these
    // calls is part of the stored layout.
    transfer.Align();
    transfer.Transfer(m_DisableAnimationWhenOffscreen, "m_DisableAnimationWhenOffscreen");
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Bones, "m_Bones", kRecordedFlag1);
    transfer.Transfer(m_BindPose, "m_BindPose", kRecordedFlag1);
}
IMPLEMENT_OBJECT_SERIALIZE(SkinnedMeshRenderer)

void SkinnedMeshRenderer::Reset() {
    Super::Reset();
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
}

void SkinnedMeshRenderer::AwakeFromLoad(bool awakeFromLoad) {
    HandleOldSkinnedFilter();
    Renderer::AwakeFromLoad(awakeFromLoad);
    // A renderer that updates offscreen needs its animation to run unseen, so the animation is
    // asked to cull by visibility only when that setting is off.
    if (!m_UpdateWhenOffscreen)
        if (Animation* animation = m_DisableAnimationWhenOffscreen)
            AnimationUseVisibilityCulling(*animation);
    UpdateCachedMesh();
    // A loaded bone list may differ from the one checked.
    InvalidateBoneCheck();
    // Renderer::UpdateManagerState is not virtual, so the base call above served only the scene's
    // update list. This one decides on the separate list of skinned meshes.
    UpdateManagerState(IsActive());
}

void SkinnedMeshRenderer::Activate() {
    // The base puts the renderer on the scene's list; the next call handles the skinning list.
    Renderer::Activate();
    UpdateManagerState(true);
}

void SkinnedMeshRenderer::Deactivate(DeactivateOperation operation) {
    Renderer::Deactivate(operation);
    UpdateManagerState(false);
}

// ---- Settings ----

void SkinnedMeshRenderer::SetMesh(Mesh* mesh) {
    m_Mesh.AssignObject(mesh);
    // m_Mesh is only the reference; skinning and drawing use m_CachedMesh, so it has to follow
    // here.
    UpdateCachedMesh();
    SetDirty();
}

Mesh* SkinnedMeshRenderer::GetMesh() { return m_Mesh; }

void SkinnedMeshRenderer::SetBones(const Bones& bones) {
    m_Bones = bones;
    // The new list may be shorter or longer than the old one, so bad bone indices are looked for
    // and reported afresh.
    InvalidateBoneCheck();
}

void SkinnedMeshRenderer::SetQuality(int quality) {
    m_Quality = quality;
    SetDirty();
}

void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool update) {
    m_UpdateWhenOffscreen = update;
    // The setting is one of the reasons to be on the skinning list, so membership is decided again
    // at once.
    UpdateManagerState(IsActive());
    SetDirty();
}

void SkinnedMeshRenderer::UpdateCachedMesh() {
    Mesh* mesh = m_Mesh;
    // Returning for the same mesh avoids a needless regroup, as m_MeshDirty below forces one.
    if (mesh == m_CachedMesh)
        return;
    m_CachedMesh = mesh;
    m_MeshDirty = true;
    m_BoneLimitDirty = true;
    // The node leaves the old mesh's users before it joins the new one's, as it can be in one list
    // at a time. A null mesh leaves it in none.
    m_MeshUserNode.RemoveNode();
    if (mesh)
        mesh->AddObjectUser(m_MeshUserNode);
}

void SkinnedMeshRenderer::InvalidateBoneCheck() {
    m_BoneLimitDirty = true;
    m_BadBonesReported = false;
}

// Three reasons put a renderer on the skinning list: it updates offscreen, a camera sees it, or
// its first bounds are still due while it is enabled and active. The active argument counts for
// the last reason only. Once the bounds are known, an unseen renderer without the offscreen
// setting drops out.
void SkinnedMeshRenderer::UpdateManagerState(bool active) {
    const bool wanted =
        m_UpdateWhenOffscreen || m_CameraVisible || (m_BoundsPending && GetEnabled() && active);
    if (wanted == m_ActiveListNode.IsInList())
        return;
    if (wanted)
        gActiveSkinnedMeshes.push_back(m_ActiveListNode);
    else
        m_ActiveListNode.RemoveNode();
}

// ---- Messages ----

void SkinnedMeshRenderer::BecameVisible() {
    // The flag is stored before the early return, so it is right if the offscreen setting is
    // switched off later.
    m_CameraVisible = true;
    if (m_UpdateWhenOffscreen)
        return;
    UpdateManagerState(IsActive());
    if (Animation* animation = m_DisableAnimationWhenOffscreen)
        AnimationSetVisible(*animation, true);
    // The pose may have moved on while nothing was skinned, so the next Render skins first even if
    // this frame's list update has already passed.
    m_ReskinPending = true;
}

void SkinnedMeshRenderer::BecameInvisible() {
    m_CameraVisible = false;
    if (m_UpdateWhenOffscreen)
        return;
    // This balances the visible notice sent in BecameVisible, and both are skipped under the
    // offscreen setting.
    if (Animation* animation = m_DisableAnimationWhenOffscreen)
        AnimationSetVisible(*animation, false);
    UpdateManagerState(IsActive());
}

void SkinnedMeshRenderer::DidModifyMesh() {
    // The vertices, their order and the bone indices may all differ now, so the next skinning
    // regroups the buffer and checks the bones again.
    m_MeshDirty = true;
    InvalidateBoneCheck();
}

void SkinnedMeshRenderer::DidDeleteMesh() {
    // m_CachedMesh is a plain pointer and would dangle. With it null, Render draws nothing and
    // UpdateSkinnedMesh stops early with empty bounds.
    m_CachedMesh = nullptr;
    m_MeshUserNode.RemoveNode();
}

void SkinnedMeshRenderer::HandleOldSkinnedFilter() {
    Kelvo::GameObject* go = GetGameObjectPtr();
    if (!go)
        return;
    MeshRenderer* old = go->QueryComponent<MeshRenderer>();
    if (!old)
        return;
    // The old component is removed by a queued call, so it still exists when its materials are
    // copied below.
    CallDelayed(&RemoveDeprecatedMeshRenderer, PPtr<Object>(old), -1.0f, nullptr, 0.0f, nullptr,
                DelayedCallManager::kRunStartupFrame);
    SetMaterialArray(old->GetMaterialArray());
}

// ---- The scene's questions and drawing ----

void SkinnedMeshRenderer::GetLocalAABB(AABB& out) {
    // The bounds come out of skinning, so the first query may have to skin the mesh. Before any
    // channel was drawn the mask is 0, and the vertices then go to a scratch buffer.
    if (m_BoundsPending)
        UpdateSkinnedMesh(m_SkinnedChannels);
    out = m_SkinnedBounds;
}

void SkinnedMeshRenderer::GetWorldAABB(AABB& out) {
    Vector3f position;
    Quaternionf rotation;
    // Only position and rotation are applied, to match the scale-free space that UpdateSkinnedMesh
    // skins into.
    GetGameObject().GetComponent<Transform>().GetPositionAndRotation(position, rotation);
    if (m_BoundsPending)
        UpdateSkinnedMesh(m_SkinnedChannels);
    // The skinned vertices carry the bones' scale already.
    TransformAABB(m_SkinnedBounds, rotation, position, out);
}

void SkinnedMeshRenderer::FillSceneInfo(SceneNode* node, SceneSlot* slot, int flags) {
    // The base would run the local box through the transform's scale, which the skinned box
    // already contains through the bones. So it is told to leave the bounds out and the skinned
    // box is stored as it is.
    Renderer::FillSceneInfo(node, slot, flags & ~kFillBounds);
    if (flags & kFillBounds)
        slot->m_Bounds = m_SkinnedBounds;
}

void SkinnedMeshRenderer::Render(int subsetIndex) {
    if (!m_CachedMesh || !EnsureVBO())
        return;
    Shader* shader = Shader::s_CurrentShader;
    if (!shader)
        return;
    const UInt32 needed = shader->GetSourceChannelsMask(Shader::s_CurrentSubshaderIndex);
    // Skins only if the buffer lacks something. With channels 1 skinned and 3 needed, 3 & ~1
    // leaves 2, so the missing channel brings a new skinning; with 3 skinned and 1 needed nothing
    // is left.
    if ((needed & ~m_SkinnedChannels) || m_ReskinPending || m_MeshDirty)
        UpdateSkinnedMesh(needed);
    DrawUtil::DrawVBOMeshRaw(*m_VBO, *m_CachedMesh, *shader, subsetIndex, 0);
}

// ---- Skinning ----

void SkinnedMeshRenderer::UpdateAllSkinnedMeshes() {
    // The end iterator stands on the list's own head node, which carries no renderer and closes
    // the loop.
    ListNode_* head = gActiveSkinnedMeshes.end().operator->();
    for (ListNode_* node = head->GetNext(); node != head;) {
        // The renderer may leave the list during its call.
        ListNode_* next = node->GetNext();
        SkinnedMeshRenderer* renderer = static_cast<ActiveListNode*>(node)->GetData();
        // The channels already in use are passed again, so an update from the list does not widen
        // the set; only a draw does.
        renderer->UpdateSkinnedMesh(renderer->m_SkinnedChannels);
        node = next;
    }
}

// Loads the wanted channels into the buffer, reorders the vertices by bone pair and points the
// indices at the new places. Needs m_CachedMesh and m_VBO set. Returns false when the buffer
// cannot be skinned into.
bool SkinnedMeshRenderer::Regroup(UInt32 wanted) {
    Mesh& mesh = *m_CachedMesh;
    m_SkinnedChannels = wanted;
    // Cleared before the copy, so a mesh that CopyToVBO refuses is not tried again at each update.
    // The failures below that set the flag again are the ones worth another try.
    m_MeshDirty = false;
    // Until this regroup is through, the source buffer holds nothing to skin.
    m_BonePairs.clear();
    m_VertexRemap.clear();
    if (!mesh.CopyToVBO(wanted, m_MissingChannels, *m_VBO, true))
        return false;
    VertexBufferData data;
    if (!m_VBO->MapVertexBuffer(&data))
        return false;
    SkinBufferLayout layout;
    // The channels are read from the mapped buffer, not from the wanted mask, because the buffer
    // may not hold all that was asked for.
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (data.channel[c])
            layout.channels |= 1u << c;
    layout = MakeSkinBufferLayout(layout.channels, data.vertexCount);
    // The buffer could not take the vertices (no memory for its copy), or holds them otherwise
    // than in blocks: nothing to skin into.
    if (data.vertexCount != UInt32(mesh.GetVertexCount()) || !MatchesSkinBufferLayout(data, layout)) {
        m_VBO->UnmapVertexBuffer();
        m_MeshDirty = true;
        return false;
    }
    // The source buffer only grows, so switching to a smaller mesh keeps the old memory. A layout
    // of size 0 still gets one byte, so that a null pointer means failure alone.
    if (m_SourceBufferSize < int(layout.size) || !m_SourceBuffer) {
        wii::FreeMem2(m_SourceBuffer);
        m_SourceBuffer = static_cast<UInt8*>(wii::AllocMem2(layout.size ? layout.size : 1, 16));
        m_SourceBufferSize = m_SourceBuffer ? int(layout.size) : 0;
        if (!m_SourceBuffer) {
            DebugStringToFile("Not enough memory to skin the mesh; it is drawn as it was.", 0,
                              kLogFile, __LINE__, kLogError, this);
            m_VBO->UnmapVertexBuffer();
            m_MeshDirty = true;
            return false;
        }
    }
    const BoneInfluence2Host* influences =
        static_cast<const BoneInfluence2Host*>(mesh.GetSkinInfluence(2));
    // Vertices and influences can differ in number; with 100 vertices and 80 influences only the
    // first 80 are grouped, so the influences are not read past their end.
    const int grouped = std::min(mesh.GetVertexCount(), int(mesh.GetSkin().size()));
    GroupVerticesByBonePair(influences, grouped, m_BonePairs);
    for (int c = 0; c < kShaderChannelCount; ++c)
        m_ChannelOffsets[c] = layout.offsets[c];
    m_SourceStride = 12;
    // Fills both the source copy and m_VertexRemap, which the index rewrite below needs.
    RegroupVertices(m_BonePairs, data, layout, m_SourceBuffer, m_VertexRemap);
    // Every channel goes back in the new order, positions and normals too: should the skinning
    // stop before writing (no bone, a bind-pose mismatch), the bind pose is drawn, not a mix of
    // old positions under new indices.
    StoreRegroupedVertices(m_SourceBuffer, layout, data);
    // The vertices have moved, so the triangles must refer to the new positions. It has to happen
    // while the buffer is mapped and once per load, since a second pass would remap indices
    // already remapped.
    RemapIndices(data.indices, data.indexStride, data.indexCount, m_VertexRemap);
    m_VBO->UnmapVertexBuffer();
    m_VBO->SetFloatNormals(true);
    return true;
}

// Skins the mesh for the current bones, into the vertex buffer if it is ready and otherwise into
// scratch memory just for the bounds. The early returns before the bounds step leave
// m_BoundsPending as it was, so bounds still due are tried again.
void SkinnedMeshRenderer::UpdateSkinnedMesh(UInt32 requestedChannels) {
    m_ReskinPending = false;
    Mesh* mesh = m_CachedMesh;
    if (!mesh || mesh->GetSkin().empty() || !mesh->GetSkinInfluence(2)) {
        m_SkinnedBounds = AABB(Vector3f::zero, Vector3f::zero);
        return;
    }
    const int vertexCount = mesh->GetVertexCount();
    const BoneInfluence2Host* influences =
        static_cast<const BoneInfluence2Host*>(mesh->GetSkinInfluence(2));
    const int influenceCount = std::min(vertexCount, int(mesh->GetSkin().size()));

    // Steps 2 to 12: the regroup.
    const UInt32 wanted = requestedChannels | m_SkinnedChannels;
    bool regrouped = false;
    // Without a regroup the buffer is usable only if an earlier one went through, which leaves the
    // bone pairs filled.
    bool useBuffer = m_VBO && m_SourceBuffer && !m_BonePairs.empty();
    if (wanted != 0 && EnsureVBO() &&
        (m_MeshDirty || wanted != m_SkinnedChannels || m_VBO->IsVertexBufferLost())) {
        regrouped = Regroup(wanted);
        // A stopped regroup that left the mesh dirty skins nothing; a mesh that cannot be
        // loaded into the buffer (no indices) still has bounds.
        if (!regrouped && m_MeshDirty)
            return;
        useBuffer = regrouped;
    }

    // Bone matrices; an unresolved bone is the identity.
    const int boneCount = int(m_Bones.size());
    if (m_BoneLimitDirty) {
        // The scan over the influences is kept in m_BoneLimit until the mesh or the bone list
        // changes, so it does not run at each skinning.
        m_BoneLimit = GetSkinBoneLimit(influences, influenceCount);
        m_BoneLimitDirty = false;
    }
    // Vertices on a bone past the list are left as they were (the skinning skips them and
    // keeps them out of the bounds); the rest is skinned. Said once, until the mesh or the
    // bone list changes.
    if (m_BoneLimit > boneCount && !m_BadBonesReported) {
        DebugStringToFile("The skinned mesh's vertices refer to bones the renderer does not "
                          "have; those vertices are not skinned.",
                          0, kLogFile, __LINE__, kLogError, this);
        m_BadBonesReported = true;
    }
    BoneMatrices bones(boneCount);
    // With no bones a null array is no error; the test of anyBone below ends the call.
    if (boneCount > 0 && !bones.Get()) {
        DebugStringToFile("Not enough memory to skin the mesh; it is drawn as it was.", 0, kLogFile,
                          __LINE__, kLogError, this);
        return;
    }
    bool anyBone = false;
    for (int i = 0; i < boneCount; ++i) {
        Transform* bone = m_Bones[size_t(i)];
        bones.Get()[i] = bone ? bone->GetLocalToWorldMatrix() : Matrix4x4f::identity;
        anyBone = anyBone || bone;
    }
    // Were the bones all replaced by the identity, the mesh would be skinned to a pose that none
    // of them asked for, so the buffer keeps what it has.
    if (!anyBone)
        return;

    // Bind poses: the mesh's, else the renderer's own.
    const Matrix4x4f* bindPoses = nullptr;
    int bindPoseCount = 0;
    if (!mesh->GetBindposes().empty()) {
        bindPoses = mesh->GetBindposes().data();
        bindPoseCount = int(mesh->GetBindposes().size());
    } else {
        bindPoses = m_BindPose.data();
        bindPoseCount = int(m_BindPose.size());
    }
    // Bones and bind poses are paired by index, so with unequal counts the skinning would read
    // past the shorter array or pair them wrongly.
    if (bindPoseCount != boneCount) {
        DebugStringToFile("Number of bind poses doesn't match number of bones in skinned mesh.", 0,
                          kLogFile, __LINE__, kLogError, this);
        return;
    }

    SkinMeshInfo info;
    // Bone matrices lead to world space, and this one brings the result back to the object's space
    // without its scale. The bones' scale therefore stays in the vertices, as GetWorldAABB and
    // FillSceneInfo expect.
    info.worldToLocal = GetGameObject().GetComponent<Transform>().GetWorldToLocalMatrixNoScale();
    info.boneMatrices = bones.Get();
    info.bindPoses = bindPoses;
    info.bonesPerVertex = 2;
    info.influences = influences;
    info.boneCount = boneCount;
    // The count is the smaller of vertices and influences, so neither array is read past its end.
    info.vertexCount = influenceCount;
    info.copyOffset = 0;
    info.copyBytes = 0;
    // The bone check above says it, once; the skinning would say it at every call.
    info.reportBadBones = false;

    // Channels the mesh itself lacks are taken out. With 3 skinned and 2 missing, 1 is left and
    // only positions are written; 0 means that the buffer cannot be used.
    const UInt32 write = useBuffer ? (m_SkinnedChannels & ~m_MissingChannels) : 0;
    VertexBufferData data;
    UInt8* scratch = nullptr;
    if (write != 0) {
        if (!m_VBO->MapVertexBuffer(&data))
            return;
        // Each skinning starts from the untouched bind-pose copy and not from the last output, so
        // errors do not add up from frame to frame. The copy is in host float order, and the
        // output is turned to the console's.
        info.inVertices = m_SourceBuffer;
        info.inStride = m_SourceStride;
        info.inOrder = kSkinHostFloats;
        info.outVertices = data.channel[0];
        info.outStride = m_SourceStride;
        info.outOrder = kSkinConsoleFloats;
        // One set of offsets serves input and output, as Regroup accepted the buffer only when its
        // blocks matched the layout of the source copy.
        info.normalOffset = m_ChannelOffsets[1];
        info.tangentOffset = m_ChannelOffsets[5];
        // A regroup has just put the bind-pose normals into the buffer, so they are skinned once
        // even when m_SkinNormals is off. After that they stay as they are unless the setting is
        // on.
        const bool normalsOk = !mesh->GetNormals().empty() && (regrouped || m_SkinNormals);
        // Bit 2 stands for channel 1, the normals, as channel c has the bit 1 << c; bit 32 below
        // is channel 5 in the same way.
        info.skinNormals = normalsOk && (write & 2) && data.channel[1];
        // No tangents are kept on this console: the buffer never has a tangent block, and
        // asking for one would stop the program.
        info.skinTangents = normalsOk && (write & 32) && data.channel[5];
        info.bonePairs = &m_BonePairs;
    } else {
        // The vertices written here are thrown away and only the bounds are of use. The extra 12
        // bytes keep the size above zero for a mesh without vertices.
        scratch = static_cast<UInt8*>(wii::AllocMem2(size_t(vertexCount) * 12 + 12, 16));
        if (!scratch) {
            DebugStringToFile("Not enough memory to skin the mesh; it is drawn as it was.", 0,
                              kLogFile, __LINE__, kLogError, this);
            return;
        }
        // The input is the mesh's own vertices in their original order, so no bone pairs are
        // passed, and the float orders are the reverse of the other branch.
        info.inVertices = mesh->GetVertices().data();
        info.inStride = 12;
        info.inOrder = kSkinConsoleFloats;
        info.outVertices = scratch;
        info.outStride = 12;
        info.outOrder = kSkinHostFloats;
    }
    // For a renderer without the offscreen setting the box is computed while it is pending and
    // then kept, so later skinnings do not change it.
    const bool bounds = m_BoundsPending || m_UpdateWhenOffscreen;
    if (bounds) {
        info.outBounds = &m_SkinnedBounds;
        // Cleared before UpdateManagerState, which reads it to decide whether the renderer may
        // leave the list. It must also be clear by the time of BoundsChanged, or a bounds query
        // made from there would start skinning again.
        m_BoundsPending = false;
        UpdateManagerState(IsActive());
    }

    DeformSkinnedMesh(info);

    if (write != 0)
        m_VBO->UnmapVertexBuffer();
    else
        wii::FreeMem2(scratch);
    // The scene is told last, when m_SkinnedBounds holds the new box and the vertex buffer is no
    // longer mapped.
    if (bounds)
        BoundsChanged();
}
