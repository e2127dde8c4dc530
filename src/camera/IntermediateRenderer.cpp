/*
 * Draws one mesh subset with one material at a fixed matrix, for lists that a camera or the scene
 * empties after use. The constructor links the renderer to its mesh and fills its own slot and
 * node; the destructor undoes this in reverse spirit, putting borrowed material values back first.
 * At draw time BeforeRender writes the property block into the shared material's sheet and Render
 * draws, then restores the sheet. The applied flag in PropertyRestore ties these steps together,
 * so applying or restoring twice in a row does nothing.
 */
#include "camera/IntermediateRenderer.h"

#include "camera/Camera.h"
#include "camera/Scene.h"
#include "core/MemoryPool.h"
#include "core/math/AABB.h"
#include "mesh/DrawUtil.h"
#include "shaders/Material.h"
#include "shaders/MaterialPropertyBlock.h"
#include "shaders/PropertySheet.h"

namespace {

// Created on first use and not deleted, so a renderer destroyed while the program exits still has
// a pool to return its block to.
MemoryPool& Pool() {
    static MemoryPool* s_Pool = new MemoryPool(sizeof(IntermediateRenderer), 256, "IntermediateRenderer");
    return *s_Pool;
}

// Bit value 8: an odd number of negative scale axes, which turns the faces inside out.
SInt16 MirroringTransformType(const Matrix4x4f& m) {
    // Determinant of the upper 3x3 part. A scale of (-1, 1, 1) gives -1 and so 8; (-1, -1, 1)
    // gives 1 and so 0, since two mirrorings cancel out. A flat matrix, with determinant 0, also
    // gives 0.
    const float det = m.Get(0, 0) * (m.Get(1, 1) * m.Get(2, 2) - m.Get(1, 2) * m.Get(2, 1)) -
                      m.Get(0, 1) * (m.Get(1, 0) * m.Get(2, 2) - m.Get(1, 2) * m.Get(2, 0)) +
                      m.Get(0, 2) * (m.Get(1, 0) * m.Get(2, 1) - m.Get(1, 1) * m.Get(2, 0));
    return det < 0.0f ? 8 : 0;
}

// Runs the call with the slot current, then puts back the slot that was current.
template <class Call> void WithCurrentSlot(SceneSlot* slot, Call call) {
    SceneSlot* const previous = renderqueue::currentlyRenderedNode;
    renderqueue::SetCurrentSlot(slot);
    call();
    renderqueue::SetCurrentSlot(previous);
}

} // namespace

// The values a property block replaced in the material's sheet: those the sheet had, and the
// names it lacked (which get back what the shader would find without them: the light sheet's,
// the scene sheet's or nothing).
struct IntermediateRenderer::PropertyRestore {
    // The material the block went into. It is resolved again at restore time, because it may have
    // gone since.
    PPtr<Kelvo::Material> material;
    Tintora::PropertySheet saved;
    std::vector<Tintora::FastPropertyName> absentFloats, absentVectors, absentMatrices;
    // True from ApplyProperties until RestoreProperties. A second apply in between would save the
    // block's own values as if they were the material's.
    bool applied = false;
};

// The class is final, so size matches the block size the pool was made with.
void* IntermediateRenderer::operator new(size_t size) { return Pool().Allocate(size); }

void IntermediateRenderer::operator delete(void* block) { Pool().Deallocate(block); }

int IntermediateRenderer::GetLiveCount() { return Pool().GetLiveCount(); }

IntermediateRenderer::IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, PPtr<Kelvo::Material> material,
                                           UInt32 layerMask, bool castShadows, bool receiveShadows,
                                           int subsetIndex)
    : m_Node(AABB(Vector3f::zero, Vector3f::zero), this), m_OwnSlot(&m_Node), m_MeshListNode(this),
      m_Material(material), m_MeshPtr(mesh), m_Properties(nullptr), m_Restore(nullptr),
      m_LayerMask(layerMask), m_SubsetIndex(subsetIndex) {
    m_CastShadows = castShadows;
    m_ReceiveShadows = receiveShadows;
    // Joins the mesh's list of users, through which OnMeshDeleted can clear m_MeshPtr before it
    // dangles.
    if (mesh)
        mesh->AddIntermediateUser(m_MeshListNode);
    // Matrix and transform type are set before GetWorldAABB, which reads both.
    m_OwnSlot.m_WorldMatrix = matrix;
    m_OwnSlot.m_TransformType = MirroringTransformType(matrix);
    GetWorldAABB(m_Node.m_AABB);
    m_Node.m_Slot = &m_OwnSlot;
    // Points the base class at the renderer's own node and fills the slot's local bounds; the
    // node's box above is in world space.
    FillSceneInfo(&m_Node, &m_OwnSlot, kFillBounds);
    WithCurrentSlot(&m_OwnSlot, [this] { RendererBecameVisible(); });
}

IntermediateRenderer::~IntermediateRenderer() {
    WithCurrentSlot(&m_OwnSlot, [this] { RendererBecameInvisible(); });
    // Never in the scene's list: nothing to take out of it.
    m_SceneNode = nullptr;
    // Needed when the renderer dies between BeforeRender and Render: the shared material would
    // otherwise keep the block's values.
    RestoreProperties();
    delete m_Restore;
    delete m_Properties;
    m_MeshListNode.RemoveNode();
}

void IntermediateRenderer::SetPropertyBlock(const MaterialPropertyBlock& block) {
    // The saved values belong to the names of the old block, so they go back before the block is
    // replaced.
    RestoreProperties();
    if (!m_Properties)
        m_Properties = new MaterialPropertyBlock(block);
    else
        *m_Properties = block;
}

void IntermediateRenderer::ApplyProperties() {
    Kelvo::Material* material = m_Material;
    if (!m_Properties || !material)
        return;
    if (!m_Restore)
        m_Restore = new PropertyRestore();
    PropertyRestore& restore = *m_Restore;
    if (restore.applied)
        return;
    Tintora::PropertySheet& sheet = *material->GetProperties();
    // The names the block writes, matrix rows included, as the block writes them.
    Tintora::PropertySheet written;
    // Applying the block to an empty scratch sheet lists the names it touches without changing the
    // material.
    m_Properties->ApplyToSheet(written);
    restore.saved = Tintora::PropertySheet();
    restore.absentFloats.clear();
    restore.absentVectors.clear();
    restore.absentMatrices.clear();
    // Present values are copied and missing names noted, so that the restore can treat the two
    // cases differently.
    for (const auto& entry : written.GetFloats()) {
        if (const float* value = sheet.FindFloat(entry.first))
            restore.saved.SetFloat(entry.first, *value);
        else
            restore.absentFloats.push_back(entry.first);
    }
    for (const auto& entry : written.GetVectors()) {
        if (sheet.GetVectors().count(entry.first))
            restore.saved.SetVector(entry.first, sheet.GetVector(entry.first).GetPtr());
        else
            restore.absentVectors.push_back(entry.first);
    }
    for (const auto& entry : written.GetMatrices()) {
        if (const Matrix4x4f* value = sheet.GetMatrix(entry.first))
            restore.saved.SetMatrix(entry.first, *value);
        else
            restore.absentMatrices.push_back(entry.first);
    }
    restore.material = m_Material;
    // Written after the saving loops, which must still see the material's own values.
    m_Properties->ApplyToMaterial(*material);
    restore.applied = true;
}

void IntermediateRenderer::RestoreProperties() {
    if (!m_Restore || !m_Restore->applied)
        return;
    PropertyRestore& restore = *m_Restore;
    // Cleared before the early return, so a material that has gone does not block the next
    // ApplyProperties.
    restore.applied = false;
    Kelvo::Material* material = restore.material;
    if (!material || !material->HasBuiltProperties())
        return;
    Tintora::PropertySheet& sheet = *material->GetProperties();
    // In order of precedence: a name found in the light sheet is not looked up in the scene sheet.
    const Tintora::PropertySheet* fallbacks[2] = {Tintora::GetGlobalProperties(Tintora::kLightSheet),
                                                  Tintora::GetGlobalProperties(Tintora::kGlobalSheet)};
    // Matrices before vectors: a matrix writes its rows, which are restored as vectors after.
    for (const auto& entry : restore.saved.GetMatrices())
        sheet.SetMatrix(entry.first, entry.second);
    // A name the sheet lacked is not removed again; it is set to the fallback value, or to the
    // identity when neither sheet has it.
    for (Tintora::FastPropertyName name : restore.absentMatrices) {
        const Matrix4x4f* value = nullptr;
        for (const Tintora::PropertySheet* fallback : fallbacks)
            if (fallback && !value)
                value = fallback->GetMatrix(name);
        sheet.SetMatrix(name, value ? *value : Matrix4x4f::identity);
    }
    for (const auto& entry : restore.saved.GetFloats())
        sheet.SetFloat(entry.first, entry.second);
    for (Tintora::FastPropertyName name : restore.absentFloats) {
        const float* value = nullptr;
        for (const Tintora::PropertySheet* fallback : fallbacks)
            if (fallback && !value)
                value = fallback->FindFloat(name);
        sheet.SetFloat(name, value ? *value : 0.0f);
    }
    for (const auto& entry : restore.saved.GetVectors())
        sheet.SetVector(entry.first, entry.second.GetPtr());
    for (Tintora::FastPropertyName name : restore.absentVectors) {
        // Walks from the scene sheet to the light sheet, so the light sheet's value is written
        // last and wins, the same precedence as for floats and matrices.
        Vector4f value(0.0f, 0.0f, 0.0f, 0.0f);
        for (int i = 1; i >= 0; --i)
            if (fallbacks[i] && fallbacks[i]->GetVectors().count(name))
                value = fallbacks[i]->GetVector(name);
        sheet.SetVector(name, value.GetPtr());
    }
}

void IntermediateRenderer::BeforeRender(int) { ApplyProperties(); }

void IntermediateRenderer::Render(int) {
    if (m_Properties && (!m_Restore || !m_Restore->applied)) {
        // A further draw of the same record (one per pixel light): the pass was applied with the
        // material's own values, so it is applied again with the block's.
        ApplyProperties();
        // The pass was set up before the block's values were in the sheet, so the same pass,
        // shader and subshader are set again to pick them up.
        if (m_Restore && m_Restore->applied && Kelvo::s_CurrentMaterial && Kelvo::s_CurrentShader)
            Kelvo::s_CurrentMaterial->SetPassWithShader(Kelvo::s_CurrentPassIndex, Kelvo::s_CurrentShader,
                                                        Kelvo::s_CurrentSubshaderIndex);
    }
    if (m_MeshPtr)
        DrawUtil::DrawMeshRaw(*m_MeshPtr, m_SubsetIndex);
    // Runs even when the mesh is gone, since BeforeRender may already have changed the material.
    RestoreProperties();
}

void IntermediateRenderer::GetRenderData(Matrix4x4f& objectToWorld, Matrix4x4f& worldToObject) {
    objectToWorld = m_OwnSlot.m_WorldMatrix;
    if (!InvertMatrix4x4_General3D(objectToWorld.GetPtr(), worldToObject.GetPtr()))
        worldToObject = Matrix4x4f::identity;
}

void IntermediateRenderer::GetObjectToWorldMatrix(Matrix4x4f& out) const { out = m_OwnSlot.m_WorldMatrix; }

void IntermediateRenderer::GetLocalAABB(AABB& out) {
    if (m_MeshPtr)
        out = m_MeshPtr->GetBounds();
    else
        out = AABB(Vector3f::zero, Vector3f::zero);
}

void IntermediateRenderer::GetWorldAABB(AABB& out) {
    AABB local;
    GetLocalAABB(local);
    TransformAABB(local, m_OwnSlot.m_WorldMatrix, m_OwnSlot.m_TransformType, out);
}

void IntermediateRenderer::FillSceneInfo(SceneNode* node, SceneSlot* slot, int flags) {
    m_SceneNode = node;
    // Cleared whatever the flags say; the bounds are written only when kFillBounds is given.
    slot->m_WillRenderObject = 0;
    if (flags & kFillBounds)
        GetLocalAABB(slot->m_Bounds);
}

void AddIntermediateRenderer(IntermediateRenderer* renderer, Camera* camera) {
    if (!renderer)
        return;
    if (camera) {
        camera->GetIntermediateRenderers().push_back(renderer);
    } else if (Kelvo::Scene* scene = Kelvo::GetScene()) {
        scene->GetIntermediateRenderers().push_back(renderer);
    } else {
        delete renderer;
    }
}

void ClearIntermediateRendererList(std::vector<IntermediateRenderer*>& list, UInt32 first) {
    // Also keeps resize from growing the list with null entries. With five entries and first 2,
    // entries 2, 3 and 4 are destroyed and two remain.
    if (first >= list.size())
        return;
    // A renderer's destruction may run code that adds to the list: take the entries out first.
    std::vector<IntermediateRenderer*> doomed(list.begin() + first, list.end());
    list.resize(first);
    for (IntermediateRenderer* renderer : doomed)
        delete renderer;
}
