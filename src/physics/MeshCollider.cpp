/*
 * Turns a mesh asset into a collision shape and keeps that shape in step with the mesh, the flags
 * and the scale. Create drops the old shape, works out the scale, has CreateTriangleMesh cook the
 * geometry and hands the result to FinalizeCreate, which sets m_Shape on success. A change that
 * affects the cooked data goes through Create again, since a finished shape is not edited in
 * place. Cleanup undoes this in reverse, shape before cooked mesh.
 */
#include "physics/MeshCollider.h"

#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "core/math/Matrix4x4.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "physics/MemoryStream.h"
#include "physics/PhysicsManager.h"
#include "serialize/TransferVisitors.h"

#include <sdk/px/Cooking.h>
#include <sdk/px/Physics.h>

#include <vector>

IMPLEMENT_CLASS_HAS_INIT(MeshCollider, &MeshCollider::InitializeClass, &MeshCollider::CleanupClass)

void MeshCollider::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged, &ColliderTransformChangedHandler,
                                              "int");
}

MeshCollider::MeshCollider() : m_SmoothSphereCollisions(false), m_Convex(false) {}
MeshCollider::~MeshCollider() {}

void MeshCollider::Reset() {
    Super::Reset();
    // Instance ID 0 means no mesh was assigned; a mesh already chosen survives the reset.
    if (Kelvo::GameObject* go = GetGameObjectPtr(); go && m_Mesh.GetInstanceID() == 0) {
        if (MeshFilter* filter = go->QueryComponent<MeshFilter>()) {
            const PPtr<Mesh> mesh = filter->GetSharedMesh();
            if (mesh != m_Mesh) {
                m_Mesh = mesh;
                if (IsActive())
                    Create();
            }
        }
    }
    m_SmoothSphereCollisions = false;
    m_Convex = false;
}

void MeshCollider::SetSharedMesh(PPtr<Mesh> mesh) {
    SetDirty();
    m_Mesh = mesh;
    // Tests for an active component and not for m_Shape, because a collider that had no mesh has
    // no shape yet and gets its first one here. Assigning the same mesh again also cooks it again.
    if (IsActive())
        Create();
}

void MeshCollider::SetConvex(bool convex) {
    if (convex == m_Convex)
        return;
    m_Convex = convex;
    // Without a shape the flag is just stored, and the next Create reads it.
    if (m_Shape)
        Create();
    SetDirty();
}

void MeshCollider::SetSmoothSphereCollisions(bool smooth) {
    if (smooth == m_SmoothSphereCollisions)
        return;
    m_SmoothSphereCollisions = smooth;
    if (m_Shape)
        Create();
    SetDirty();
}

// The result's real type follows the convex argument, so the caller must cast by the same flag.
// The caller also owns the cooked mesh until a shape takes it over.
void* MeshCollider::CreateTriangleMesh(Mesh& mesh, bool convex, const Matrix4x4f& scale, int transformType) {
    px::PhysicsSDK* sdk = GetDynamicsSDK();
    px::Cooking* cooking = GetDynamicsCooking();
    if (!sdk || !cooking)
        return nullptr;
    const Mesh::CollisionContainer& indices = mesh.GetCollisionTriangles();
    const UInt32 indexCount = static_cast<UInt32>(indices.size());
    const int vertexCount = mesh.GetCollisionVertexCount();
    // The counts come from the file: the points must be the mesh's and every index one of them.
    if (indexCount < 3 || vertexCount <= 0 || vertexCount > mesh.GetVertexCount())
        return nullptr;
    // Rounded down to whole triangles: 8 indices give 8 - 2 = 6, and the two left over are
    // dropped.
    std::vector<UInt32> triangles(indexCount - indexCount % 3);
    for (size_t i = 0; i < triangles.size(); ++i) {
        triangles[i] = indices[i].Get();
        if (triangles[i] >= static_cast<UInt32>(vertexCount))
            return nullptr;
    }
    // Positions are kept in the console's byte order; the cooker reads host floats, so even
    // the unscaled path copies them here (on the console it hands them over as they are).
    const Mesh::VertexContainer& positions = mesh.GetVertices();
    std::vector<Vector3f> points(static_cast<size_t>(vertexCount));
    for (int i = 0; i < vertexCount; ++i)
        points[i] = positions[i].Get();
    // Scales in place, source and destination being the same array. Type 0 means there is no scale
    // to apply, so the copied points go to the cooker unchanged.
    if (transformType != 0)
        TransformPoints3x3(scale, points.data(), points.data(), vertexCount);

    UInt32 triangleCount = static_cast<UInt32>(triangles.size() / 3);
    if (triangleCount == 1) {
        // The cooker takes a single triangle only twice.
        triangles.insert(triangles.end(), triangles.begin(), triangles.end());
        triangleCount = 2;
    }
    // A mirroring scale reverses the winding of the triangles, so the normals must be flipped back
    // to face outward. Scale (-1, 1, 1) mirrors; (-1, -1, 1) is only a rotation and does not.
    const bool flip = (transformType & kOddNegativeScaleTransform) != 0;
    // One stream serves both directions: the cooker appends to it, then the SDK reads from
    // position 0, which the writing has not moved.
    MemoryStream stream(nullptr, 0);
    if (convex) {
        px::ConvexMeshDesc desc;
        desc.numVertices = static_cast<px::u32>(vertexCount);
        desc.numTriangles = triangleCount;
        // Both strides are 12 bytes: three 4-byte floats for a point, three 4-byte indices for a
        // triangle.
        desc.pointStrideBytes = 12;
        desc.triangleStrideBytes = 12;
        desc.points = points.data();
        desc.triangles = triangles.data();
        desc.flags = px::kConvexComputeConvex | (flip ? px::kConvexFlipNormals : 0);
        if (!cooking->cookConvexMesh(desc, stream))
            return nullptr;
        return sdk->createConvexMesh(stream);
    }
    px::TriangleMeshDesc desc;
    desc.numVertices = static_cast<px::u32>(vertexCount);
    desc.numTriangles = triangleCount;
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 12;
    desc.points = points.data();
    desc.triangles = triangles.data();
    desc.flags = flip ? px::kMeshFlipNormals : 0;
    if (!cooking->cookTriangleMesh(desc, stream))
        return nullptr;
    return sdk->createTriangleMesh(stream);
}

void MeshCollider::Create() {
    // The old shape goes before the new one is known to work, so when a later step gives up the
    // collider is left with no shape.
    if (m_Shape)
        Cleanup();
    Mesh* mesh = m_Mesh;
    Transform* transform = GetTransformPtr();
    if (!mesh || !transform || mesh->GetCollisionTriangles().size() < 3 || mesh->GetCollisionVertexCount() == 0)
        return;
    Matrix4x4f scale;
    const int type = CalculateScaleOnlyTransform(*transform, scale);
    void* cooked = CreateTriangleMesh(*mesh, m_Convex, scale, type);
    if (!cooked)
        return;
    const px::u32 meshFlags = m_SmoothSphereCollisions ? px::kMeshSmoothSphereCollisions : 0;
    if (m_Convex) {
        px::ConvexShapeDesc desc;
        desc.meshData = static_cast<px::ConvexMesh*>(cooked);
        desc.meshFlags = meshFlags;
        FinalizeCreate(desc, false);
        // No shape means nothing took over the cooked mesh, and Cleanup would never reach it, so
        // it is released here. The triangle branch below does the same.
        if (!m_Shape)
            GetDynamicsSDK()->releaseConvexMesh(*desc.meshData);
    } else {
        px::TriangleMeshShapeDesc desc;
        desc.meshData = static_cast<px::TriangleMesh*>(cooked);
        desc.meshFlags = meshFlags;
        FinalizeCreate(desc, false);
        if (!m_Shape)
            GetDynamicsSDK()->releaseTriangleMesh(*desc.meshData);
    }
}

// The scale is baked into the cooked points, so a new scale needs a new cook.
void MeshCollider::ScaleChanged() { Create(); }

void MeshCollider::Cleanup() {
    if (!m_Shape)
        return;
    px::ConvexMesh* convex = nullptr;
    px::TriangleMesh* triangles = nullptr;
    // Asks the shape for its type and not m_Convex: SetConvex changes the flag before Create calls
    // this, so by now the flag describes the next shape. The mesh pointers must be taken before
    // Collider::Cleanup, while the shape can still be asked.
    if (m_Shape->getType() == px::kShapeConvex)
        convex = m_Shape->getConvexMesh();
    else
        triangles = m_Shape->getTriangleMesh();
    Collider::Cleanup();
    if (px::PhysicsSDK* sdk = GetDynamicsSDK()) {
        if (convex)
            sdk->releaseConvexMesh(*convex);
        if (triangles)
            sdk->releaseTriangleMesh(*triangles);
    }
}

// The offset is zero here and in FetchPoseFromTransform because the points are already relative to
// the transform's origin.
bool MeshCollider::GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) {
    return GetRelativeToParentPositionAndRotationUtility(transform, parent, Vector3f(0, 0, 0), out);
}

void MeshCollider::FetchPoseFromTransform() { FetchPoseFromTransformUtility(Vector3f(0, 0, 0)); }

template <class TransferFunction> void MeshCollider::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_SmoothSphereCollisions, "m_SmoothSphereCollisions");
    transfer.Transfer(m_Convex, "m_Convex");
    // The two flags before this are single bytes; the padding brings the stream back into
    // alignment for the mesh reference.
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
}

IMPLEMENT_OBJECT_SERIALIZE(MeshCollider)
