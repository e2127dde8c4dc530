#pragma once
// The geometry asset: vertex channels in the console's vertex layout (float positions, 2.14
// fixed-point normals, 4.12 fixed-point texture coordinates, byte colours), one byte buffer of
// indices divided into submeshes, bind poses, a local box and a triangle list for colliders.
// Channels read from a resource bundle borrow the bundle memory until an edit needs owned
// storage; every element keeps the console's byte order (see QuantizedMesh.h), so the graphics
// processor reads the channels in place. The mesh tells the components that use it when its
// data, its bounds or its existence change.
#include "core/Allocator.h"
#include "core/LinkedList.h"
#include "core/NamedObject.h"
#include "core/PPtr.h"
#include "core/math/AABB.h"
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "mesh/QuantizedMesh.h"
#include "serialize/ResourceBundle.h"
#include "serialize/TrickyVector.h"

#include <vector>

class MessageIdentifier;
class Matrix3x3f;
class VBO;
struct VertexBufferData;
struct DeprecatedLOD;

// One submesh: indexCount indices from firstByte bytes into the index buffer, one strip when
// isTriStrip is nonzero, else a triangle list of triangleCount = indexCount / 3 triangles (a
// strip counts its non-degenerate windows).
struct SubMesh {
    UInt32 firstByte = 0;
    UInt32 indexCount = 0;
    UInt32 isTriStrip = 0;
    UInt32 triangleCount = 0;

    static const char* GetTypeString() { return "SubMesh"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(firstByte, "firstByte");
        transfer.Transfer(indexCount, "indexCount");
        transfer.Transfer(isTriStrip, "isTriStrip");
        transfer.Transfer(triangleCount, "triangleCount");
    }
};
static_assert(sizeof(SubMesh) == 16, "a submesh record is 16 bytes");

// What a one-frame renderer drawing a mesh hears of it: the mesh is going away (drop the
// pointer), or its bounds changed.
class IntermediateMeshUser {
public:
    virtual void OnMeshDeleted() = 0;
    virtual void OnMeshBoundsChanged() = 0;

protected:
    ~IntermediateMeshUser() {}
};

class Mesh : public NamedObject {
    REGISTER_DERIVED_CLASS(Mesh, NamedObject, 43)
    DECLARE_OBJECT_SERIALIZE()
public:
    template <class T, int Align>
    using Channel = tricky_vector<T, Allocator<T, AllocId::Geometry, Align>>;
    typedef Channel<UInt8, 8> IndexContainer;
    typedef Channel<Vector3fBE, 32> VertexContainer;
    typedef Channel<BoneInfluenceHost, 4> SkinContainer;
    typedef Channel<quantized_mesh::WiiUV, 32> UVContainer;
    typedef Channel<ColorRGBA32, 32> ColorContainer;
    typedef Channel<TangentWii, 32> TangentContainer;
    typedef Channel<UInt32BE, 4> CollisionContainer;
    typedef std::vector<SubMesh, Allocator<SubMesh, AllocId::Geometry, 8>> SubMeshContainer;
    typedef std::vector<Matrix4x4f, Allocator<Matrix4x4f, AllocId::Geometry, 16>> BindPoseContainer;
    typedef std::vector<BoneInfluence2Host, Allocator<BoneInfluence2Host, AllocId::Geometry, 4>>
        Skin2Container;
    typedef std::vector<SInt32, Allocator<SInt32, AllocId::Geometry, 8>> Skin1Container;

    // The users' list nodes live in the users; the mesh never allocates them.
    typedef ListNode<Object*> ObjectUserNode;
    typedef ListNode<IntermediateMeshUser*> IntermediateUserNode;
    enum IntermediateNotify { kMeshDeleted = 0, kBoundsChanged = 1 };

    // Flags of SetTrianglesComplex and ValidateVertexCount.
    enum {
        kIndicesAre16Bit = 1,
        kIndicesAreStrip = 2,
        kRebuildCollisionTriangles = 4,
    };
    // More vertices than this cannot be set.
    static const UInt32 kMaxVertexCount = 65535;

    Mesh();
    ~Mesh() override;
    // Empties the derived skin forms and brings data read from a file in line with the mesh's
    // rules (see CheckLoadedData).
    void AwakeFromLoad(bool awakeFromLoad) override;

    // Read access.
    int GetVertexCount() const { return static_cast<int>(m_Vertices.size()); }
    int GetSubMeshCount() const { return static_cast<int>(m_SubMeshes.size()); }
    const SubMesh& GetSubMeshFast(int index) const { return m_SubMeshes[index]; }
    const SubMeshContainer& GetSubMeshes() const { return m_SubMeshes; }
    // The first index byte of submesh index (in the console's order, 2 or 4 bytes per index by
    // GetIndexSize); null past the last submesh.
    const UInt8* GetSubMeshBuffer16(int index) const;
    const UInt8* GetSubMeshBuffer32(int index) const { return GetSubMeshBuffer16(index); }
    // The index buffer's byte size over the index size.
    UInt32 GetTotalIndexCount() const;
    bool GetUse16BitIndices() const { return m_Use16BitIndices != 0; }
    int GetIndexSize() const { return m_Use16BitIndices ? 2 : 4; }
    const AABB& GetBounds() const { return m_LocalAABB; }
    const BindPoseContainer& GetBindposes() const { return m_BindPose; }
    const CollisionContainer& GetCollisionTriangles() const { return m_CollisionTriangles; }
    int GetCollisionVertexCount() const { return m_CollisionVertexCount; }
    UInt32 GetBundleID() const { return m_BundleID; }
    PPtr<Object> GetOwner() const { return m_Owner; }
    void SetOwner(Object* owner) { m_Owner.AssignObject(owner); }

    // The channels themselves, for code that generates geometry in place (it resizes them,
    // writes the elements, then sets bounds, submeshes, triangles and the dirty flags).
    IndexContainer& GetIndexBuffer() { return m_IndexBuffer; }
    VertexContainer& GetVertices() { return m_Vertices; }
    UVContainer& GetUV() { return m_UV; }
    UVContainer& GetUV1() { return m_UV1; }
    ColorContainer& GetColors() { return m_Colors; }
    TangentContainer& GetNormals() { return m_TangentSpace; }
    SkinContainer& GetSkin() { return m_Skin; }
    const IndexContainer& GetIndexBuffer() const { return m_IndexBuffer; }
    const VertexContainer& GetVertices() const { return m_Vertices; }
    const UVContainer& GetUV() const { return m_UV; }
    const UVContainer& GetUV1() const { return m_UV1; }
    const ColorContainer& GetColors() const { return m_Colors; }
    const TangentContainer& GetNormals() const { return m_TangentSpace; }
    const SkinContainer& GetSkin() const { return m_Skin; }

    // Editing: a refusal is logged, changes nothing and answers false.
    bool SetVertices(const Vector3f* vertices, UInt32 count);
    bool SetUV(const Vector2f* uv, int count);
    bool SetUV1(const Vector2f* uv, int count);
    bool SetColors(const ColorRGBAf* colors, int count);
    bool SetNormals(const Vector3f* normals, int count);
    // Tangents are not kept on this console: always refused.
    bool SetTangents(const float* tangents, int count);
    bool SetBoneWeights(const BoneInfluenceHost* weights, int count);
    void SetBindposes(const Matrix4x4f* poses, int count);
    bool SetTriangles(const UInt32* indices, UInt32 count, UInt32 subMesh, bool strip);
    bool SetTriangles(const UInt16* indices, UInt32 count, UInt32 subMesh, bool strip);
    bool SetTrianglesComplex(const void* indices, UInt32 count, UInt32 subMesh, int flags);
    // A negative count is refused with a report.
    void SetSubMeshCount(int count);

    // Clears out, then appends the triangle lists of every submesh; answers the submesh count.
    int GetTriangles(std::vector<UInt32>& out) const;
    void GetTriangles(std::vector<UInt32>& out, UInt32 subMesh) const;
    // Appends the submesh's triangles as a list (a strip converted).
    void AppendTriangles(std::vector<UInt32>& out, UInt32 subMesh) const;
    // Clears out, then appends the indices of a strip submesh.
    void GetStrips(std::vector<UInt32>& out, UInt32 subMesh) const;

    void SetBounds(const AABB& bounds);
    void RecalculateBounds();
    void RecalculateNormals();
    // Recomputes the bounds and turns every triangle list that can be stripped into a strip.
    void Optimize();
    void Clear();
    void RebuildCollisionTriangles();

    // Marks what the device buffer must take again and tells the users "OnDidModifyMesh".
    void SetChannelsDirty(bool vertices, bool indices);
    void NotifyObjectUsers(const MessageIdentifier& message);
    void NotifyIntermediateUsers(IntermediateNotify kind);
    // Whether every index (UInt16 with flag kIndicesAre16Bit, else UInt32; the mesh's own
    // buffer when indices is null) lies below vertexCount.
    bool ValidateVertexCount(UInt32 vertexCount, const void* indices, UInt32 count,
                             int flags) const;

    void AddObjectUser(ObjectUserNode& node) { m_ObjectUsers.push_back(node); }
    void AddIntermediateUser(IntermediateUserNode& node) { m_IntermediateUsers.push_back(node); }

    // The device's view of the requested channels (bit c for channel c: 0 position, 1 normal,
    // 2 colour, 3 and 4 the texture-coordinate sets, 5 tangent) and of the indices, pointing
    // at the mesh's own arrays; missing gets the requested channels the mesh cannot give.
    // Asking for colours of a mesh without them gives it opaque white ones.
    void GetVertexBufferData(VertexBufferData& out, UInt32 channels, UInt32& missing);
    // The mesh's own buffer, brought up to date for at least those channels; null (missing
    // untouched) for a mesh without indices or while there is no graphics device.
    VBO* GetSharedVBO(UInt32 channels, UInt32& missing);
    // Loads the mesh's data into another buffer; false for a mesh without indices.
    bool CopyToVBO(UInt32 channels, UInt32& missing, VBO& vbo, bool skinningLayout);

    // Bone influences by bones per vertex: 4 the records themselves, 2 the two strongest
    // renormalised, any other value the first bone index; null without influences.
    const void* GetSkinInfluence(int bonesPerVertex);
    // The indices of triangle i, counted across the submeshes in order; false past the last.
    bool ExtractTriangle(UInt32 triangle, UInt32 out[3]) const;
    // The mesh for owner: the shared mesh when it is owner's already, else a new copy of it
    // (named with " Instance" added), or a new empty mesh without a shared one.
    static Mesh* GetInstantiatedMesh(Mesh* shared, Object& owner);

    // Every channel still borrowed from memory that meets [begin, begin + size) becomes owned
    // (that memory is about to be overwritten or freed); true when one did.
    bool OwnChannelsBorrowedFrom(const void* begin, size_t size);

private:
    // The index data of a submesh, as far as it lies inside the index buffer.
    bool GetSubMeshIndices(const SubMesh& subMesh, const UInt8** first, UInt32* count) const;
    // Drops channels, submeshes and collision triangles a file left inconsistent, in one report.
    void CheckLoadedData();
    // Borrowed channels become owned: the indices, positions, colours, skin and collision
    // triangles, and with all the texture coordinates and normals too. With keepPermanent a
    // span in memory that no level change drops (a bundle of the first level in a block of its
    // own) stays borrowed. The device buffer takes the new storage at its next use.
    void OwnBorrowedChannels(bool all, bool keepPermanent);
    // Makes owned each borrowed channel (the texture coordinates and normals only with all)
    // that take answers true for, and marks the device buffers to take the copies; true when
    // one was made owned.
    template <class Take> bool OwnBorrowedChannelsWhere(bool all, Take take);
    // The first level of detail of a first-version file becomes the submeshes.
    void LoadDeprecatedMeshData(const std::vector<DeprecatedLOD>& lods);

    UInt32 m_BundleID;
    int m_Use16BitIndices;
    IndexContainer m_IndexBuffer;
    SubMeshContainer m_SubMeshes;
    BindPoseContainer m_BindPose;
    VertexContainer m_Vertices;
    SkinContainer m_Skin;
    Skin2Container m_CachedSkin2;
    Skin1Container m_CachedSkin1;
    UVContainer m_UV;
    UVContainer m_UV1;
    ColorContainer m_Colors;
    TangentContainer m_TangentSpace;
    AABB m_LocalAABB;
    int m_CollisionVertexCount;
    CollisionContainer m_CollisionTriangles;
    List<ObjectUserNode> m_ObjectUsers;
    List<IntermediateUserNode> m_IntermediateUsers;
    PPtr<Object> m_Owner;
    // Made at the first request for it, once the graphics device exists.
    VBO* m_VBO;
    UInt32 m_VBOChannels;
    UInt32 m_VBOMissingChannels;
    bool m_VerticesDirty;
    bool m_IndicesDirty;

    friend void CopyMesh(Mesh& source, const Matrix4x4f& matrix, Mesh& target);
};

// The source's geometry with matrix applied to positions (rotation, scale and translation)
// and normals (its inverse transpose, renormalised); indices, submeshes, skin, texture
// coordinates, colours, bounds and collision data are copied as they are.
void CopyMesh(Mesh& source, const Matrix4x4f& matrix, Mesh& target);
void TransformNormals(const Matrix3x3f& matrix, const Mesh::TangentContainer& source,
                      Mesh::TangentContainer& target);
