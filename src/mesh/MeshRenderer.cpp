/*
 * Carries a mesh from the filter that holds it to the code that draws it. Setting or loading a
 * filter's mesh pushes it to the renderer and the particle emitter on the same game object. The
 * renderer resolves the reference to a raw pointer and links a node into that mesh's users, and
 * handlers registered at class initialisation receive the mesh and transform messages. Mesh edits
 * and scale changes only set a dirty flag; the next Render then rebuilds or drops the scaled copy
 * before drawing.
 */
#include "mesh/MeshRenderer.h"

#include "core/GameObjectUtility.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "mesh/DrawUtil.h"
#include "particles/MeshParticleEmitter.h"
#include "serialize/ResourceManager.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/TransferVisitors.h"
#include "shaders/Material.h"

IMPLEMENT_CLASS_HAS_INIT(MeshFilter, &MeshFilter::InitializeClass, &MeshFilter::CleanupClass)
IMPLEMENT_CLASS_HAS_INIT(MeshRenderer, &MeshRenderer::InitializeClass, &Renderer::CleanupClass)

namespace {

// Goes through Object because a void pointer carries no type: the second cast can then adjust the
// address if Object does not sit at the start of T.
template <class T> T& Receiver(void* receiver) { return *static_cast<T*>(static_cast<Object*>(receiver)); }

// What the game-object utilities ask of meshes and renderers: bounds and the primitives' mesh
// and material.
class MeshSupport : public MeshComponentSupport {
public:
    // The cast is unchecked, so component must be a Renderer. A disabled or inactive one gives
    // false and leaves out unwritten.
    bool GetRendererAABB(Kelvo::Component& component, bool world, AABB* out) override {
        Renderer& renderer = static_cast<Renderer&>(component);
        if (!renderer.GetEnabled() || !renderer.IsActive())
            return false;
        if (world)
            renderer.GetWorldAABB(*out);
        else
            renderer.GetLocalAABB(*out);
        return true;
    }
    bool GetMeshFilterAABB(Kelvo::Component& component, AABB* out) override {
        Mesh* mesh = static_cast<MeshFilter&>(component).GetSharedMesh();
        if (!mesh)
            return false;
        *out = mesh->GetBounds();
        return true;
    }
    void SetBuiltinMesh(Kelvo::Component& component, const char* meshName) override {
        if (Mesh* mesh = GetBuiltinResource<Mesh>(meshName))
            static_cast<MeshFilter&>(component).SetSharedMesh(PPtr<Mesh>(mesh));
    }
    void SetBuiltinMaterial(Kelvo::Component& component, const char* materialName) override {
        if (Kelvo::Material* material = GetBuiltinResource<Kelvo::Material>(materialName))
            static_cast<Renderer&>(component).SetMaterial(PPtr<Kelvo::Material>(material), 0);
    }
};

} // namespace

// ---- Mesh filter ----

void MeshFilter::InitializeClass() {
    // Files that still use the older field and type names load into m_Mesh; the field name and the
    // type name each need their own rule.
    SafeBinaryRead::RegisterAllowNameConversion("MeshFilter", "m_LodMesh", "m_Mesh");
    SafeBinaryRead::RegisterAllowTypeNameConversion("PPtr<LodMesh>", "PPtr<Mesh>");
    Kelvo::GameObject::RegisterMessageHandler(
        GetClassIDStatic(), Kelvo::kDidAddComponent,
        [](void* r, int, MessageData&) { Receiver<MeshFilter>(r).OnDidAddMesh(); }, "Kelvo::Component *");
    // Static, because the registered pointer must outlive this function.
    static MeshSupport s_Support;
    SetMeshComponentSupport(&s_Support);
}

MeshFilter::MeshFilter() {}

template <class TransferFunction> void MeshFilter::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh", kRecordedFlag800 | kKeepReferenceOnCloneFlag);
}
IMPLEMENT_OBJECT_SERIALIZE(MeshFilter)

void MeshFilter::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Loading fills m_Mesh directly, bypassing SetSharedMesh, so the neighbouring components have
    // to be given the mesh here.
    AssignMeshToRenderer();
}

// Without a game object the mesh is only stored; AssignMeshToRenderer can hand it on later.
void MeshFilter::SetSharedMesh(PPtr<Mesh> mesh) {
    m_Mesh = mesh;
    if (Kelvo::GameObject* go = GetGameObjectPtr()) {
        if (MeshRenderer* renderer = go->QueryComponent<MeshRenderer>())
            renderer->SetSharedMesh(m_Mesh);
        if (MeshParticleEmitter* emitter = go->QueryComponent<MeshParticleEmitter>())
            emitter->SetMesh(m_Mesh);
    }
    SetDirty();
}

// The static function returns the same mesh when this filter already owns it, so repeated calls
// neither push nor mark anything. A null mesh yields a new empty one, which is then stored like a
// copy.
Mesh* MeshFilter::GetInstantiatedMesh() {
    Mesh* mesh = Mesh::GetInstantiatedMesh(m_Mesh, *this);
    if (PPtr<Mesh>(mesh) != m_Mesh)
        SetSharedMesh(PPtr<Mesh>(mesh));
    return mesh;
}

void MeshFilter::SetInstantiatedMesh(Mesh* mesh) { SetSharedMesh(PPtr<Mesh>(mesh)); }

void MeshFilter::AssignMeshToRenderer() {
    Kelvo::GameObject* go = GetGameObjectPtr();
    if (!go)
        return;
    if (MeshRenderer* renderer = go->QueryComponent<MeshRenderer>())
        if (renderer->GetSharedMesh() != m_Mesh)
            renderer->SetSharedMesh(m_Mesh);
    if (MeshParticleEmitter* emitter = go->QueryComponent<MeshParticleEmitter>())
        if (emitter->GetMesh() != m_Mesh)
            emitter->SetMesh(m_Mesh);
}

// ---- Mesh renderer ----

void MeshRenderer::InitializeClass() {
    using Kelvo::GameObject;
    // The payload is the change mask, read as an int; the type name given at the end has to agree
    // with that.
    GameObject::RegisterMessageHandler(
        GetClassIDStatic(), kTransformChanged,
        [](void* r, int, MessageData& data) { Receiver<MeshRenderer>(r).TransformChanged(data.GetData<int>()); },
        "int");
    GameObject::RegisterMessageHandler(
        GetClassIDStatic(), kDidModifyBounds,
        [](void* r, int, MessageData&) { Receiver<MeshRenderer>(r).DidModifyMeshBounds(); }, nullptr);
    GameObject::RegisterMessageHandler(
        GetClassIDStatic(), kDidDeleteMesh,
        [](void* r, int, MessageData&) { Receiver<MeshRenderer>(r).DidDeleteMesh(); }, nullptr);
    GameObject::RegisterMessageHandler(
        GetClassIDStatic(), kDidModifyMesh,
        [](void* r, int, MessageData&) { Receiver<MeshRenderer>(r).DidModifyMesh(); }, nullptr);
}

// The flag starts true so that the first Render examines the scale.
MeshRenderer::MeshRenderer()
    : m_MeshUserNode(static_cast<Object*>(this)), m_CachedMesh(nullptr), m_ScaledMesh(nullptr),
      m_ScaledMeshDirty(true) {}

MeshRenderer::~MeshRenderer() {
    if (m_ScaledMesh)
        DestroyObject(m_ScaledMesh);
    // The node is a member of this object, so it must leave the mesh's user list before its memory
    // goes.
    m_MeshUserNode.RemoveNode();
}

void MeshRenderer::AwakeFromLoad(bool awakeFromLoad) {
    Renderer::AwakeFromLoad(awakeFromLoad);
    UpdateCachedMesh();
}

void MeshRenderer::SetSharedMesh(PPtr<Mesh> mesh) {
    m_SharedMesh = mesh;
    UpdateCachedMesh();
}

// Does nothing while the resolved pointer is unchanged, which keeps the scaled copy. Otherwise the
// node leaves the old mesh before joining the new one, and m_CachedMesh is set before
// BoundsChanged because GetLocalAABB reads it.
void MeshRenderer::UpdateCachedMesh() {
    Mesh* mesh = m_SharedMesh;
    if (mesh == m_CachedMesh)
        return;
    m_CachedMesh = mesh;
    m_ScaledMeshDirty = true;
    m_MeshUserNode.RemoveNode();
    if (mesh)
        mesh->AddObjectUser(m_MeshUserNode);
    // Another mesh has other bounds: the scene must not keep the old ones.
    BoundsChanged();
}

void MeshRenderer::GetLocalAABB(AABB& out) {
    if (m_CachedMesh)
        out = m_CachedMesh->GetBounds();
    else
        out = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

void MeshRenderer::TransformChanged(int changeMask) {
    Renderer::TransformChanged();
    // Moving or rotating keeps the copy, since only scale is baked into its vertices.
    if (changeMask & kScaleChanged)
        m_ScaledMeshDirty = true;
}

void MeshRenderer::Render(int subsetIndex) {
    if (!m_CachedMesh)
        return;
    // With scale (2, 1, 1) a vertex at (1, 0, 0) is stored in the copy as (2, 0, 0). Back at (1,
    // 1, 1) the copy is destroyed and the shared mesh is drawn directly. An existing copy is
    // refilled rather than reallocated.
    if (m_ScaledMeshDirty) {
        Matrix4x4f scaleOnly;
        const int type = CalculateScaleOnlyTransform(GetGameObject().GetComponent<Transform>(), scaleOnly);
        if (type & (kUniformScaleTransform | kNonUniformScaleTransform)) {
            if (!m_ScaledMesh) {
                m_ScaledMesh = new Mesh();
                m_ScaledMesh->SetHideFlags(13);
            }
            CopyMesh(*m_CachedMesh, scaleOnly, *m_ScaledMesh);
        } else if (m_ScaledMesh) {
            DestroyObject(m_ScaledMesh);
            m_ScaledMesh = nullptr;
        }
        m_ScaledMeshDirty = false;
    }
    DrawUtil::DrawMeshRaw(m_ScaledMesh ? *m_ScaledMesh : *m_CachedMesh, subsetIndex);
}
