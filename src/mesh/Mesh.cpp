/*
 * Keeps a mesh's vertex channels, index buffer and submeshes consistent with one another, and
 * reads and writes them. The channel and triangle setters check their input first, write through
 * as_managed and end in SetChannelsDirty, which marks the device data stale and tells the object
 * users. A channel may borrow bundle memory, and the OwnBorrowedChannels functions copy it before
 * that memory goes. The submeshes are slices of one index buffer, so resizing one moves those
 * after it. Transfer fills the members from a file, and CheckLoadedData then drops what does not
 * fit the vertices.
 */
#include "mesh/Mesh.h"

#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/MessageIdentifier.h"
#include "gfx/GfxDevice.h"
#include "mesh/NormalCalculation.h"
#include "mesh/TriStripper.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
#include <cstdint>
#include <string>

IMPLEMENT_CLASS(Mesh)

namespace {

// Log lines of the mesh name this source.
const char* const kLogFile = "LodMesh";

void MeshError(const char* message, int line) {
    DebugStringToFile(message, 0, kLogFile, line, kLogError);
}

// One index of a buffer in the console's order.
inline UInt32 ReadIndex(const UInt8* indices, UInt32 i, int width) {
    // Any width other than 2 is treated as 4 bytes, here and in WriteIndex.
    return width == 2 ? ReadBE16(indices + size_t(i) * 2) : ReadBE32(indices + size_t(i) * 4);
}
inline void WriteIndex(UInt8* indices, UInt32 i, int width, UInt32 value) {
    if (width == 2)
        WriteBE16(indices + size_t(i) * 2, value);
    else
        WriteBE32(indices + size_t(i) * 4, value);
}

// Indices stored at a width, indexable like an array.
struct StoredIndices {
    // Only points at the bytes, so the index buffer must not be resized while one of these is in
    // use.
    const UInt8* bytes;
    int width;
    UInt32 operator[](size_t i) const { return ReadIndex(bytes, UInt32(i), width); }
};

} // namespace

Mesh::Mesh()
    : m_BundleID(0xFFFFFFFFu), m_Use16BitIndices(1), m_LocalAABB(Vector3f::zero, Vector3f::zero),
      m_CollisionVertexCount(0), m_VBO(nullptr), m_VBOChannels(0), m_VBOMissingChannels(0),
      m_VerticesDirty(true), m_IndicesDirty(true) {
    // One empty submesh from the start lets SetTriangles fill submesh 0 without a SetSubMeshCount
    // call before it; Clear returns to the same state.
    m_SubMeshes.push_back(SubMesh());
}

Mesh::~Mesh() {
    // The users are told while the channels and the device buffer still exist. The lists can only
    // be emptied afterwards, because the notifications walk them.
    NotifyObjectUsers(kDidDeleteMesh);
    NotifyIntermediateUsers(kMeshDeleted);
    if (m_VBO)
        GetGfxDevice().DeleteVBO(m_VBO);
    m_ObjectUsers.clear();
    m_IntermediateUsers.clear();
}

void Mesh::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Loading may have replaced m_Skin, so both skin caches are dropped, as SetBoneWeights does.
    m_CachedSkin2.clear();
    m_CachedSkin1.clear();
    CheckLoadedData();
}

// ---- Read access ----

bool Mesh::GetSubMeshIndices(const SubMesh& subMesh, const UInt8** first, UInt32* count) const {
    const UInt64 width = GetIndexSize();
    // The sum is taken in 64 bits so that it cannot wrap back into range: firstByte 16 with
    // 0xFFFFFFFF four-byte indices ends at 17179869196, where 32 bits would give 12 and pass the
    // test.
    const UInt64 end = UInt64(subMesh.firstByte) + UInt64(subMesh.indexCount) * width;
    if (end > m_IndexBuffer.size()) {
        *first = nullptr;
        *count = 0;
        return false;
    }
    *first = m_IndexBuffer.data() + subMesh.firstByte;
    *count = subMesh.indexCount;
    return true;
}

const UInt8* Mesh::GetSubMeshBuffer16(int index) const {
    if (index < 0 || index >= GetSubMeshCount())
        return nullptr;
    return m_IndexBuffer.data() + m_SubMeshes[index].firstByte;
}

// A partial index at the end is not counted: 7 bytes of 2-byte indices count as 3.
UInt32 Mesh::GetTotalIndexCount() const {
    return static_cast<UInt32>(m_IndexBuffer.size() / GetIndexSize());
}

// ---- Users ----

void Mesh::NotifyObjectUsers(const MessageIdentifier& message) {
    // A user may unlink itself when it hears the message: take the next node first.
    List<ObjectUserNode>::iterator it = m_ObjectUsers.begin();
    while (it != m_ObjectUsers.end()) {
        ObjectUserNode& node = *it;
        ++it;
        MessageData data;
        if (Object* user = node.GetData())
            Kelvo::SendMessageDirect(*user, message, data);
    }
}

void Mesh::NotifyIntermediateUsers(IntermediateNotify kind) {
    List<IntermediateUserNode>::iterator it = m_IntermediateUsers.begin();
    while (it != m_IntermediateUsers.end()) {
        IntermediateUserNode& node = *it;
        ++it;
        IntermediateMeshUser* user = node.GetData();
        if (!user)
            continue;
        if (kind == kMeshDeleted)
            user->OnMeshDeleted();
        else
            user->OnMeshBoundsChanged();
    }
}

// The flags are or-ed in, so a vertex change still waiting for the device buffer survives a later
// call that names only the indices. A call with two false values, as for bone weights, leaves both
// flags alone but still marks the object dirty and notifies the object users.
void Mesh::SetChannelsDirty(bool vertices, bool indices) {
    SetDirty();
    m_VerticesDirty |= vertices;
    m_IndicesDirty |= indices;
    NotifyObjectUsers(kDidModifyMesh);
}

// ---- Vertex channels ----

bool Mesh::ValidateVertexCount(UInt32 vertexCount, const void* indices, UInt32 count,
                               int flags) const {
    // Checks one of two sources. A given array is read in the host's order at the width that flags
    // names. Without an array the mesh's own buffer is read at its stored width and order, and
    // flags and count play no part; SetVertices uses that form to learn whether a new vertex count
    // would leave an existing index without its vertex.
    if (indices) {
        if (flags & kIndicesAre16Bit) {
            const UInt16* p = static_cast<const UInt16*>(indices);
            for (UInt32 i = 0; i < count; ++i)
                if (p[i] >= vertexCount)
                    return false;
        } else {
            const UInt32* p = static_cast<const UInt32*>(indices);
            for (UInt32 i = 0; i < count; ++i)
                if (p[i] >= vertexCount)
                    return false;
        }
        return true;
    }
    const int width = GetIndexSize();
    const UInt32 total = GetTotalIndexCount();
    const UInt8* bytes = m_IndexBuffer.data();
    for (UInt32 i = 0; i < total; ++i)
        if (ReadIndex(bytes, i, width) >= vertexCount)
            return false;
    return true;
}

bool Mesh::SetVertices(const Vector3f* vertices, UInt32 count) {
    // No array is no vertices, as for the other setters.
    if (!vertices)
        count = 0;
    const UInt32 oldCount = static_cast<UInt32>(m_Vertices.size());
    const bool countChanged = count != oldCount;
    // An unchanged count skips the checks, as the stored indices were already held to it, and
    // leaves the other channels alone. For a changed count both checks come before the first
    // write, so a refused call leaves the mesh as it was.
    if (countChanged) {
        if (count > kMaxVertexCount) {
            MeshError("Mesh.vertices is too large. A mesh may not have more than 65000 vertices.",
                      __LINE__);
            return false;
        }
        if (!ValidateVertexCount(count, nullptr, 0, m_Use16BitIndices ? kIndicesAre16Bit : 0)) {
            MeshError("Mesh.vertices is too small. The supplied vertex array has less vertices "
                      "than are referenced by the triangles array.",
                      __LINE__);
            return false;
        }
        // Each channel in use follows the new count, which keeps the rule that a channel is either
        // empty or has one entry per vertex. Going from 3 to 5 vertices adds two (0, 0)
        // coordinates and two opaque white colours; an empty channel stays empty.
        if (!m_UV.empty())
            m_UV.resize(count, quantized_mesh::WiiUV(0, 0));
        if (!m_UV1.empty())
            m_UV1.resize(count, quantized_mesh::WiiUV(0, 0));
        if (!m_Colors.empty())
            m_Colors.resize(count, ColorRGBA32(255, 255, 255, 255));
        // Added vertices repeat the bone weights of the last old vertex, and the caches go because
        // they no longer match the count. Normals below are extended in the same way.
        if (!m_Skin.empty()) {
            const BoneInfluenceHost last = m_Skin.back();
            m_Skin.resize(count, last);
            m_CachedSkin2.clear();
            m_CachedSkin1.clear();
        }
        if (!m_TangentSpace.empty()) {
            const TangentWii last = m_TangentSpace.back();
            m_TangentSpace.resize(count, last);
        }
    }
    // For a null array count is 0 by now, so the loop never reads vertices.
    VertexContainer::managed_type& positions = m_Vertices.as_managed();
    positions.resize(count);
    for (UInt32 i = 0; i < count; ++i)
        positions[i].Set(vertices[i]);
    // Bounds are computed only when the mesh had no vertices before. After any later change of
    // positions the old bounds stay until RecalculateBounds or SetBounds is called.
    if (countChanged && oldCount == 0)
        RecalculateBounds();
    SetChannelsDirty(true, countChanged);
    return true;
}

// Serves both UV setters; message and line come from the caller, so the log names the setter that
// was used. An empty input removes the channel, and a count that differs from the vertex count is
// refused before anything changes.
static bool SetUVChannel(Mesh& mesh, Mesh::UVContainer& channel, const Vector2f* uv, int count,
                         const char* message, int line) {
    if (count == 0 || !uv) {
        channel.clear();
        mesh.SetChannelsDirty(true, false);
        return true;
    }
    if (count != mesh.GetVertexCount()) {
        MeshError(message, line);
        return false;
    }
    // A borrowed channel is copied first: its bundle memory is shared with other copies of
    // the mesh and outlives it.
    Mesh::UVContainer::managed_type& owned = channel.as_managed();
    owned.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        owned[i].SetFloat(uv[i].x, uv[i].y);
    mesh.SetChannelsDirty(true, false);
    return true;
}

bool Mesh::SetUV(const Vector2f* uv, int count) {
    return SetUVChannel(*this, m_UV, uv, count,
                        "Mesh.uv is out of bounds. The supplied array needs to be the same size "
                        "as the Mesh.vertices array.",
                        __LINE__);
}

bool Mesh::SetUV1(const Vector2f* uv, int count) {
    return SetUVChannel(*this, m_UV1, uv, count,
                        "Mesh.uv1 is out of bounds. The supplied array needs to be the same size "
                        "as the Mesh.vertices array.",
                        __LINE__);
}

bool Mesh::SetColors(const ColorRGBAf* colors, int count) {
    if (count == 0 || !colors) {
        m_Colors.clear();
        SetChannelsDirty(true, false);
        return true;
    }
    if (count != GetVertexCount()) {
        MeshError("Mesh.colors is out of bounds. The supplied array needs to be the same size as "
                  "the Mesh.vertices array.",
                  __LINE__);
        return false;
    }
    ColorContainer::managed_type& owned = m_Colors.as_managed();
    owned.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        owned[i].Set(colors[i]);
    SetChannelsDirty(true, false);
    return true;
}

bool Mesh::SetNormals(const Vector3f* normals, int count) {
    if (count == 0 || !normals) {
        m_TangentSpace.clear();
        SetChannelsDirty(true, false);
        return true;
    }
    if (count != GetVertexCount()) {
        MeshError("Mesh.normals is out of bounds. The supplied array needs to be the same size as "
                  "the Mesh.vertices array.",
                  __LINE__);
        return false;
    }
    TangentContainer::managed_type& owned = m_TangentSpace.as_managed();
    // DefaultTangent fills only the entries that the resize adds; SetNormal then runs over old and
    // new ones alike.
    owned.resize(size_t(count), TangentWii(TangentWii::DefaultTangent));
    for (int i = 0; i < count; ++i)
        owned[i].SetNormal(normals[i]);
    SetChannelsDirty(true, false);
    return true;
}

// Refuses every input, even an empty one. Loading follows the same rule:
// TransferNormalsWithTangents reads tangents and drops them.
bool Mesh::SetTangents(const float*, int) {
    MeshError("Mesh::SetTangents is not supported on Wii", __LINE__);
    return false;
}

bool Mesh::SetBoneWeights(const BoneInfluenceHost* weights, int count) {
    if (count == 0 || !weights) {
        m_Skin.clear();
        m_CachedSkin2.clear();
        m_CachedSkin1.clear();
        SetChannelsDirty(false, false);
        return true;
    }
    if (count != GetVertexCount()) {
        MeshError("Mesh.boneWeights is out of bounds. The supplied array needs to be the same size "
                  "as the Mesh.vertices array.",
                  __LINE__);
        return false;
    }
    m_Skin.as_managed().assign(weights, weights + count);
    // Both caches are emptied along with every change of the weights here, so that neither stays
    // behind with the old ones.
    m_CachedSkin2.clear();
    m_CachedSkin1.clear();
    SetChannelsDirty(false, false);
    return true;
}

void Mesh::SetBindposes(const Matrix4x4f* poses, int count) {
    // A negative count is taken as 0 and empties the list. Only the object is marked dirty: no
    // user is told and the device flags stay as they are.
    m_BindPose.assign(poses, poses + (count > 0 ? count : 0));
    SetDirty();
}

// ---- Triangles ----

bool Mesh::SetTriangles(const UInt32* indices, UInt32 count, UInt32 subMesh, bool strip) {
    return SetTrianglesComplex(indices, count, subMesh,
                               kRebuildCollisionTriangles | (strip ? kIndicesAreStrip : 0));
}

// kIndicesAre16Bit describes the caller's array only. The mesh keeps its own stored width, and
// SetTrianglesComplex converts each index to it.
bool Mesh::SetTriangles(const UInt16* indices, UInt32 count, UInt32 subMesh, bool strip) {
    return SetTrianglesComplex(indices, count, subMesh,
                               kRebuildCollisionTriangles | (strip ? kIndicesAreStrip : 0) |
                                   kIndicesAre16Bit);
}

// Replaces one submesh's slice of the shared index buffer. All checks come first, so a refused
// call changes nothing. Then the slice is resized in place, the starts of the later submeshes are
// worked out again, and the indices are written before the triangles are counted. A strip is
// exempt from the multiple of three, since each index after its first two can add a triangle.
bool Mesh::SetTrianglesComplex(const void* indices, UInt32 count, UInt32 subMeshIndex, int flags) {
    if (!indices)
        count = 0;
    if (subMeshIndex >= m_SubMeshes.size()) {
        MeshError("Failed setting triangles. Submesh index is out of bounds.", __LINE__);
        return false;
    }
    if (!(flags & kIndicesAreStrip) && count % 3 != 0) {
        MeshError("Failed setting triangles. The number of supplied triangle indices must be a "
                  "multiple of 3.",
                  __LINE__);
        return false;
    }
    // No indices to check (a null array would make the check read the mesh's own).
    if (count != 0 &&
        !ValidateVertexCount(static_cast<UInt32>(GetVertexCount()), indices, count, flags)) {
        MeshError("Failed setting triangles. Some indices are referencing out of bounds vertices.",
                  __LINE__);
        return false;
    }
    const int width = GetIndexSize();
    SubMesh& subMesh = m_SubMeshes[subMeshIndex];
    IndexContainer::managed_type& buffer = m_IndexBuffer.as_managed();
    // The submesh's old range, as far as it lies in the buffer.
    const size_t first = std::min<size_t>(subMesh.firstByte, buffer.size());
    const size_t oldBytes =
        std::min<UInt64>(UInt64(subMesh.indexCount) * width, buffer.size() - first);
    const size_t newBytes = size_t(count) * width;
    // Only the bytes behind the slice have to survive, because the slice itself is overwritten
    // below; it therefore does not matter that the room is added or removed at its front. With
    // 2-byte indices, going from 6 to 9 indices inserts 6 bytes and going from 9 to 6 removes 6.
    if (newBytes > oldBytes)
        buffer.insert(buffer.begin() + first, newBytes - oldBytes, UInt8(0));
    else
        buffer.erase(buffer.begin() + first, buffer.begin() + first + (oldBytes - newBytes));

    subMesh.firstByte = static_cast<UInt32>(first);
    subMesh.indexCount = count;
    // Takes the flag's bit as it is, so the field is to be tested for nonzero and not compared
    // with 1.
    subMesh.isTriStrip = static_cast<UInt32>(flags & kIndicesAreStrip);
    // Each start follows from the one before, so the loop has to run upwards. With 2-byte indices,
    // a submesh at byte 0 with 9 indices puts the next at 18, and if that one has 6, the third at
    // 30.
    for (size_t j = subMeshIndex + 1; j < m_SubMeshes.size(); ++j)
        m_SubMeshes[j].firstByte =
            m_SubMeshes[j - 1].firstByte + UInt32(width) * m_SubMeshes[j - 1].indexCount;

    // Taken after the insert or erase, since growing the buffer can move its storage.
    UInt8* out = buffer.data() + first;
    for (UInt32 i = 0; i < count; ++i) {
        const UInt32 value = (flags & kIndicesAre16Bit) ? static_cast<const UInt16*>(indices)[i]
                                                        : static_cast<const UInt32*>(indices)[i];
        WriteIndex(out, i, width, value);
    }
    // The strip is counted from the bytes just written, so this has to follow the loop.
    if (subMesh.isTriStrip)
        subMesh.triangleCount = static_cast<UInt32>(
            CountTrianglesInStripIndices(StoredIndices{out, width}, static_cast<int>(count)));
    else
        subMesh.triangleCount = count / 3;

    // The collision triangles are one list for the whole mesh, so the rebuild walks every submesh
    // and not just this one. LoadDeprecatedMeshData leaves the flag out, and the collision
    // triangles then stay as they are.
    if (flags & kRebuildCollisionTriangles)
        RebuildCollisionTriangles();
    SetChannelsDirty(false, true);
    return true;
}

void Mesh::SetSubMeshCount(int count) {
    if (count < 0) {
        MeshError("Failed setting the submesh count. The count may not be negative.", __LINE__);
        return;
    }
    const size_t n = static_cast<size_t>(count);
    // Shrinking cuts the index buffer at the start of the first submesh that goes, which works
    // because the slices lie in submesh order: with starts 0, 18 and 30, a count of 2 cuts at byte
    // 30. Added submeshes are empty and start at the buffer's end. An equal count reaches the last
    // branch, whose loop then does not run.
    if (n == 0) {
        m_IndexBuffer.clear();
        m_SubMeshes.clear();
    } else if (n < m_SubMeshes.size()) {
        m_IndexBuffer.resize(std::min<size_t>(m_SubMeshes[n].firstByte, m_IndexBuffer.size()));
        m_SubMeshes.resize(n);
    } else {
        while (m_SubMeshes.size() < n) {
            SubMesh added;
            added.firstByte = static_cast<UInt32>(m_IndexBuffer.size());
            m_SubMeshes.push_back(added);
        }
    }
}

// Joins all submeshes in order, with strips turned into separate triangles. The result is the
// number of submeshes, not of triangles.
int Mesh::GetTriangles(std::vector<UInt32>& out) const {
    out.clear();
    for (size_t i = 0; i < m_SubMeshes.size(); ++i)
        AppendTriangles(out, static_cast<UInt32>(i));
    return GetSubMeshCount();
}

void Mesh::GetTriangles(std::vector<UInt32>& out, UInt32 subMesh) const {
    out.clear();
    AppendTriangles(out, subMesh);
}

// Adds to out without clearing it, which lets the whole-mesh form gather one submesh after
// another. A submesh whose range does not fit the buffer adds nothing and is not logged.
void Mesh::AppendTriangles(std::vector<UInt32>& out, UInt32 subMeshIndex) const {
    if (subMeshIndex >= m_SubMeshes.size()) {
        MeshError("Failed getting triangles. Submesh index is out of bounds.", __LINE__);
        return;
    }
    const SubMesh& subMesh = m_SubMeshes[subMeshIndex];
    const UInt8* first;
    UInt32 count;
    if (!GetSubMeshIndices(subMesh, &first, &count))
        return;
    const StoredIndices indices{first, GetIndexSize()};
    if (subMesh.isTriStrip) {
        DestripifyIndices(indices, static_cast<int>(count), out);
        return;
    }
    out.reserve(out.size() + count);
    for (UInt32 i = 0; i < count; ++i)
        out.push_back(indices[i]);
}

// Gives the strip as it is stored, where GetTriangles would split it into triangles. Because out
// is cleared first, it is empty after every refusal.
void Mesh::GetStrips(std::vector<UInt32>& out, UInt32 subMeshIndex) const {
    out.clear();
    if (subMeshIndex >= m_SubMeshes.size()) {
        MeshError("Failed getting triangles. Submesh index is out of bounds.", __LINE__);
        return;
    }
    const SubMesh& subMesh = m_SubMeshes[subMeshIndex];
    if (!subMesh.isTriStrip) {
        MeshError("Failed getting triangle strip, triangle indices are not stripified. use "
                  "Optimize to stripify them.",
                  __LINE__);
        return;
    }
    const UInt8* first;
    UInt32 count;
    if (!GetSubMeshIndices(subMesh, &first, &count))
        return;
    const StoredIndices indices{first, GetIndexSize()};
    out.reserve(count);
    for (UInt32 i = 0; i < count; ++i)
        out.push_back(indices[i]);
}

void Mesh::RebuildCollisionTriangles() {
    m_CollisionTriangles.clear();
    std::vector<UInt32> triangles;
    GetTriangles(triangles);
    CollisionContainer::managed_type& owned = m_CollisionTriangles.as_managed();
    owned.assign(triangles.begin(), triangles.end());
    // The count is the highest index used plus one, not the number of different vertices: the
    // triangles (0, 1, 2) and (2, 1, 7) give 8.
    m_CollisionVertexCount = 0;
    for (UInt32 i : triangles)
        m_CollisionVertexCount = std::max(m_CollisionVertexCount, static_cast<int>(i + 1));
}

// ---- Bounds, normals, optimisation ----

void Mesh::SetBounds(const AABB& bounds) {
    m_LocalAABB = bounds;
    // The bounds are no channel, so the device flags stay untouched. Both kinds of users are told,
    // whereas SetChannelsDirty reaches only the object users.
    SetDirty();
    NotifyObjectUsers(kDidModifyBounds);
    NotifyIntermediateUsers(kBoundsChanged);
}

void Mesh::RecalculateBounds() {
    MinMaxAABB box;
    for (const Vector3fBE& p : m_Vertices)
        box.Encapsulate(p.Get());
    // Without vertices the box never took in a point, so the mesh gets the zero box it was
    // constructed with.
    if (m_Vertices.empty())
        SetBounds(AABB(Vector3f::zero, Vector3f::zero));
    else
        SetBounds(AABB(box));
}

void Mesh::RecalculateNormals() {
    const int n = GetVertexCount();
    // Normals borrowed from a bundle are copied before they are replaced.
    TangentContainer::managed_type& normals = m_TangentSpace.as_managed();
    normals.resize(size_t(n));
    if (n > 0) {
        std::vector<UInt32> triangles;
        // The list covers every submesh, strips included, so CalculateNormals sees all triangles
        // that meet at a vertex even when they belong to different submeshes.
        GetTriangles(triangles);
        CalculateNormals(m_Vertices.data(), triangles.data(), n,
                         static_cast<int>(triangles.size() / 3), normals.data());
    }
    SetChannelsDirty(true, false);
}

// Turns triangle lists into strips, submesh by submesh. Empty submeshes and existing strips are
// skipped, and one that Stripify turns down stays a list. Each replacement moves the submeshes
// behind it, so a list is read only when its turn comes. The strips hold 32-bit values, hence no
// kIndicesAre16Bit in the flags.
void Mesh::Optimize() {
    RecalculateBounds();
    std::vector<UInt32> list, strip;
    for (size_t i = 0; i < m_SubMeshes.size(); ++i) {
        const SubMesh& subMesh = m_SubMeshes[i];
        if (subMesh.isTriStrip || subMesh.indexCount == 0)
            continue;
        GetTriangles(list, static_cast<UInt32>(i));
        if (Stripify(list.data(), static_cast<int>(list.size()), strip))
            SetTrianglesComplex(strip.data(), static_cast<UInt32>(strip.size()),
                                static_cast<UInt32>(i),
                                kIndicesAreStrip | kRebuildCollisionTriangles);
    }
    SetChannelsDirty(false, true);
}

// Returns to one empty submesh with 16-bit indices. The bind poses and the bounds are kept.
void Mesh::Clear() {
    m_SubMeshes.clear();
    m_SubMeshes.push_back(SubMesh());
    m_IndexBuffer.clear();
    m_Vertices.clear();
    m_UV.clear();
    m_UV1.clear();
    m_Colors.clear();
    m_TangentSpace.clear();
    m_Skin.clear();
    m_CachedSkin2.clear();
    m_CachedSkin1.clear();
    m_CollisionTriangles.clear();
    m_Use16BitIndices = 1;
    m_CollisionVertexCount = 0;
    SetChannelsDirty(true, true);
}

// ---- Bundle memory ----

namespace {

// Whether the span lies inside a bundle of the first level held in a block of its own: level
// changes never drop those, and nothing else loads over them.
template <class Channel> bool LiesInPermanentBundle(const Channel& channel) {
    // The addresses are compared as integers because the channel and a bundle may be separate
    // allocations, for which ordering raw pointers is not defined.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(channel.data());
    const uintptr_t end = begin + channel.size() * sizeof(*channel.data());
    const bundle::UseRegistry::Map& bundles = bundle::s_Registry.GetBundles();
    for (unsigned type = 0; type < bundle::kResourceTypeCount; ++type) {
        bundle::UseRegistry::Map::const_iterator it =
            bundles.find(bundle::MakeBundleId(0, bundle::kLevelReferrer, type));
        if (it == bundles.end() || it->second.IsShared())
            continue;
        const uintptr_t first = reinterpret_cast<uintptr_t>(it->second.GetAddress());
        // The whole span has to lie inside, and it may end exactly where the bundle ends: a bundle
        // at 1000 of 100 bytes contains 1040 to 1100 but not 1040 to 1101.
        if (begin >= first && end <= first + it->second.size)
            return true;
    }
    return false;
}

} // namespace

// Copies each borrowed channel that take accepts; channels already owned are passed over. Without
// all, the texture coordinates and normals stay borrowed: the writer only reads those to convert
// them to floats, while the other five go through TransferOwned, which needs them managed. The
// result tells whether anything was copied.
template <class Take> bool Mesh::OwnBorrowedChannelsWhere(bool all, Take take) {
    bool verticesMoved = false, indicesMoved = false;
    auto own = [&take](auto& channel, bool& moved) {
        if (channel.is_managed() || !take(channel))
            return;
        channel.turn_managed();
        moved = true;
    };
    own(m_IndexBuffer, indicesMoved);
    own(m_Vertices, verticesMoved);
    own(m_Colors, verticesMoved);
    own(m_Skin, verticesMoved);
    own(m_CollisionTriangles, verticesMoved);
    if (all) {
        own(m_UV, verticesMoved);
        own(m_UV1, verticesMoved);
        own(m_TangentSpace, verticesMoved);
    }
    // The device buffer points at the arrays themselves: it must take the copies.
    m_VerticesDirty = m_VerticesDirty || verticesMoved;
    m_IndicesDirty = m_IndicesDirty || indicesMoved;
    return verticesMoved || indicesMoved;
}

// With keepPermanent, a channel in memory that outlives level changes stays borrowed and costs no
// copy. The reference walk in Transfer asks for that; the writer does not.
void Mesh::OwnBorrowedChannels(bool all, bool keepPermanent) {
    OwnBorrowedChannelsWhere(all, [keepPermanent](const auto& channel) {
        return !(keepPermanent && LiesInPermanentBundle(channel));
    });
}

bool Mesh::OwnChannelsBorrowedFrom(const void* begin, size_t size) {
    const uintptr_t lo = reinterpret_cast<uintptr_t>(begin), hi = lo + size;
    return OwnBorrowedChannelsWhere(true, [lo, hi](const auto& channel) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(channel.data());
        const uintptr_t last = first + channel.size() * sizeof(*channel.data());
        // Two half-open ranges overlap when each starts before the other ends. For memory from 100
        // to 200, a channel from 190 to 210 is copied, while one from 200 to 240 only touches the
        // end and stays borrowed.
        return first < hi && last > lo;
    });
}

// ---- Data read from files ----

void Mesh::CheckLoadedData() {
    // Brings loaded data back to the rules that the setters keep: a channel is empty or has one
    // entry per vertex, and each index names an existing vertex. The positions are the measure and
    // are not changed here. What disagrees is dropped, its name is collected in this string, and
    // one log line at the end reports it all.
    std::string dropped;
    auto note = [&dropped](const char* what) {
        if (!dropped.empty())
            dropped += ", ";
        dropped += what;
    };
    const size_t n = m_Vertices.size();
    auto checkChannel = [&](auto& channel, const char* what) {
        // A channel of the wrong length is dropped whole, neither cut nor padded.
        if (!channel.empty() && channel.size() != n) {
            channel.clear();
            note(what);
        }
    };
    checkChannel(m_UV, "uv");
    checkChannel(m_UV1, "uv1");
    checkChannel(m_Colors, "colors");
    checkChannel(m_TangentSpace, "normals");
    if (!m_Skin.empty() && m_Skin.size() != n) {
        m_Skin.clear();
        note("bone weights");
    }

    // Submeshes: one that reaches past the buffer's whole indices or names a vertex that does
    // not exist is left empty; the others keep their indices. The buffer is then rebuilt from
    // the kept submeshes back to back, so each starts where the one before ends and no index
    // in it names a missing vertex.
    const int width = GetIndexSize();
    // Leaves out a partial index at the end: 13 bytes of 2-byte indices have 12 whole ones.
    const size_t whole = m_IndexBuffer.size() - m_IndexBuffer.size() % size_t(width);
    std::vector<bool> kept(m_SubMeshes.size(), true);
    std::string droppedSubMeshes;
    int droppedCount = 0;
    for (size_t i = 0; i < m_SubMeshes.size(); ++i) {
        const SubMesh& subMesh = m_SubMeshes[i];
        // The range is tested first because the loop below reads through it; when the test fails,
        // ok keeps the loop from reading even one index.
        bool ok = UInt64(subMesh.firstByte) + UInt64(subMesh.indexCount) * UInt64(width) <= whole;
        for (UInt32 k = 0; ok && k < subMesh.indexCount; ++k)
            ok = ReadIndex(m_IndexBuffer.data() + subMesh.firstByte, k, width) < n;
        if (ok)
            continue;
        kept[i] = false;
        droppedSubMeshes += (droppedCount++ ? ", " : "") + std::to_string(i);
    }
    // A rebuild has three causes: a dropped submesh, a partial index at the end, or a bad index in
    // bytes that no submesh covers. The null array makes ValidateVertexCount read the mesh's own
    // buffer, which finds the third.
    const bool rebuild = droppedCount > 0 || whole != m_IndexBuffer.size() ||
                         !ValidateVertexCount(static_cast<UInt32>(n), nullptr, 0, 0);
    if (rebuild) {
        IndexContainer::managed_type indices;
        for (size_t i = 0; i < m_SubMeshes.size(); ++i) {
            SubMesh& subMesh = m_SubMeshes[i];
            const UInt32 first = static_cast<UInt32>(indices.size());
            if (kept[i]) {
                const UInt8* from = m_IndexBuffer.data() + subMesh.firstByte;
                indices.insert(indices.end(), from, from + size_t(subMesh.indexCount) * width);
            } else {
                subMesh.indexCount = 0;
                subMesh.triangleCount = 0;
            }
            // Stored only after the copy, which still needs the old start. With 2-byte indices,
            // submeshes of 6 and 3 indices with a dropped one between them start at 0, 12 and 12.
            subMesh.firstByte = first;
        }
        m_IndexBuffer.clear();
        // The rebuilt bytes go into storage that the mesh owns. Editing in place would not do for
        // a borrowed buffer, whose bundle memory other copies of the mesh share.
        m_IndexBuffer.as_managed().swap(indices);
        if (droppedCount > 0)
            note(((droppedCount > 1 ? "submeshes " : "submesh ") + droppedSubMeshes).c_str());
        else
            note("indices outside its submeshes");
    }

    // Collision triangles: whole triangles of vertices that exist.
    const CollisionContainer& collision = m_CollisionTriangles;
    bool collisionOk = collision.size() % 3 == 0;
    for (size_t i = 0; collisionOk && i < collision.size(); ++i)
        collisionOk = collision[i].Get() < n;
    if (!collisionOk) {
        CollisionContainer::managed_type kept;
        // Keeps or drops whole triangles, so one bad index takes its two companions along. Of 8
        // indices only the first 6 are looked at, and the 2 left over are dropped.
        for (size_t t = 0; t + 2 < collision.size(); t += 3)
            if (collision[t].Get() < n && collision[t + 1].Get() < n && collision[t + 2].Get() < n)
                kept.insert(kept.end(), collision.begin() + t, collision.begin() + t + 3);
        m_CollisionTriangles.clear();
        m_CollisionTriangles.as_managed().swap(kept);
        note("collision triangles");
    }
    // The stored count is trusted only when the triangles were intact and it lies between 0 and
    // the vertex count. Otherwise it is derived again, as the highest index plus one.
    if (!collisionOk || m_CollisionVertexCount < 0 || size_t(m_CollisionVertexCount) > n) {
        m_CollisionVertexCount = 0;
        for (const UInt32BE& i : m_CollisionTriangles)
            m_CollisionVertexCount =
                std::max(m_CollisionVertexCount, static_cast<int>(i.Get() + 1));
    }

    if (!dropped.empty()) {
        const std::string message =
            "The mesh '" + m_Name +
            "' does not fit its vertices; its data was left out: " + dropped + ".";
        DebugStringToFile(message.c_str(), 0, kLogFile, __LINE__, kLogError, this);
    }
}

// ---- File form ----

// The legacy index form of the first mesh version: per level of detail, per part, faces or
// one strip.
struct DeprecatedFace {
    UInt16 v1 = 0, v2 = 0, v3 = 0;
    static const char* GetTypeString() { return "Face"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(v1, "v1");
        transfer.Transfer(v2, "v2");
        transfer.Transfer(v3, "v3");
    }
};

// A part carries its triangles as faces or as one strip; LoadDeprecatedMeshData looks at the strip
// only when there are no faces.
struct DeprecatedMeshData {
    std::vector<DeprecatedFace> faces;
    std::vector<UInt16> strips;
    int triangleCount = 0;
    static const char* GetTypeString() { return "MeshData"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(faces, "faces");
        transfer.Transfer(strips, "strips");
        transfer.Transfer(triangleCount, "triangleCount");
    }
};

struct DeprecatedLOD {
    std::vector<DeprecatedMeshData> m_MeshData;
    static const char* GetTypeString() { return "LOD"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(m_MeshData, "m_MeshData");
    }
};

// Builds the submeshes from the first level of detail, one per part; further levels are ignored,
// and an empty list leaves the mesh without submeshes. The positions have to be loaded already,
// because SetTrianglesComplex checks each index against them; a part that it refuses stays an
// empty submesh.
void Mesh::LoadDeprecatedMeshData(const std::vector<DeprecatedLOD>& lods) {
    m_Use16BitIndices = 1;
    m_IndexBuffer.clear();
    m_SubMeshes.clear();
    if (lods.empty())
        return;
    const std::vector<DeprecatedMeshData>& parts = lods[0].m_MeshData;
    SetSubMeshCount(static_cast<int>(parts.size()));
    std::vector<UInt16> faces;
    for (size_t i = 0; i < parts.size(); ++i) {
        const DeprecatedMeshData& part = parts[i];
        if (!part.faces.empty()) {
            faces.clear();
            for (const DeprecatedFace& f : part.faces)
                faces.insert(faces.end(), {f.v1, f.v2, f.v3});
            SetTrianglesComplex(faces.data(), static_cast<UInt32>(faces.size()),
                                static_cast<UInt32>(i), kIndicesAre16Bit);
        } else {
            // A part with neither faces nor a strip comes here too and becomes an empty strip.
            SetTrianglesComplex(part.strips.data(), static_cast<UInt32>(part.strips.size()),
                                static_cast<UInt32>(i), kIndicesAre16Bit | kIndicesAreStrip);
        }
    }
}

namespace {

// The channel numbers are shared by ids, inlineChannel, kChannelNames and the switch in Transfer,
// so a change of order has to be made in all four.
enum { kChannelReferenceCount = 8 };

// A channel's reference and count. The writer always stores the channel inline, and the type-tree
// builder describes it so; readers make a channel whose reference is set borrow the bundle memory
// and drop the array that follows. Returns whether the channel is stored inline.
template <class TransferFunction, class Channel>
bool TransferChannelReference(TransferFunction& transfer, bundle::ResourceId& id, Channel& channel,
                              const char* idName, const char* countName, const char* arrayName,
                              bool alignAfter) {
    UInt32 count = 0;
    if (transfer.IsWriting() || std::is_same_v<TransferFunction, ProxyTransfer>) {
        // All ones in both halves stand for no reference, and the count stays 0; this is what
        // marks the channel as stored inline.
        id.data = id.bundleId = 0xFFFFFFFFu;
        TransferCopy(transfer, id, idName, kRecordedFlag1);
        TransferCopy(transfer, count, countName, kRecordedFlag1);
        return true;
    }
    if (bundle::util::readAndOrTerminate(transfer, id, count, channel, idName, countName, arrayName,
                                         kRecordedFlag1))
        return true;
    // Only the index buffer asks for this, to match the Align that follows its bytes in the inline
    // form.
    if (alignAfter)
        transfer.Align();
    return false;
}

// An inline channel as it is stored. The type-tree builder describes a prototype, so that
// building a tree never copies a borrowed channel.
template <class TransferFunction, class Channel>
void TransferOwned(TransferFunction& transfer, Channel& channel, const char* name) {
    if constexpr (std::is_same_v<TransferFunction, ProxyTransfer>) {
        typename Channel::managed_type prototype;
        transfer.TransferCopy(prototype, name, kRecordedFlag1);
    } else {
        transfer.Transfer(channel.as_managed(), name, kRecordedFlag1);
    }
}

// Inline texture coordinates are stored as float pairs.
template <class TransferFunction>
void TransferUVFloats(TransferFunction& transfer, Mesh::UVContainer& channel, const char* name) {
    // The float list is the stored form, and the channel is converted on either side of it.
    // Writing only reads the channel, so it may stay borrowed. On reading, the number of pairs
    // found sets the channel's size.
    std::vector<Vector2f> floats;
    if (transfer.IsWriting()) {
        floats.resize(channel.size());
        for (size_t i = 0; i < floats.size(); ++i)
            floats[i] = channel[i].GetVector2f();
    }
    TransferCopy(transfer, floats, name, kRecordedFlag1);
    if (transfer.IsReading()) {
        channel.clear();
        Mesh::UVContainer::managed_type& owned = channel.as_managed();
        owned.resize(floats.size());
        for (size_t i = 0; i < floats.size(); ++i)
            owned[i].SetFloat(floats[i].x, floats[i].y);
    }
}

// Inline normals are stored as float normals with tangents, of which only the normal is kept.
template <class TransferFunction>
void TransferNormalsWithTangents(TransferFunction& transfer, Mesh::TangentContainer& channel) {
    // The channel has no tangents to give, so zeros are written in their place; writing and
    // reading back keeps the normal alone.
    std::vector<TangentHost> records;
    if (transfer.IsWriting()) {
        records.resize(channel.size());
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].normal = channel[i].GetNormal();
            records[i].tangent = Vector3f::zero;
            records[i].handedness = 0.0f;
        }
    }
    TransferCopy(transfer, records, "m_TangentSpace", kRecordedFlag1);
    if (transfer.IsReading()) {
        channel.clear();
        Mesh::TangentContainer::managed_type& owned = channel.as_managed();
        owned.resize(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            owned[i].SetNormal(records[i].normal);
    }
}

const char* const kChannelNames[kChannelReferenceCount] = {
    "indices", "vertices", "uv0", "uv1", "colors", "skin", "tan", "collision"};

} // namespace

// One function serves readers, the writer, the type-tree builder and the walk over references, so
// the order of its calls is the order of the data. The index width comes first, then the eight
// channel references, the inline arrays, and last the submeshes, bind poses, bounds and collision
// vertex count. Moving a call changes the format for readers and writer alike.
template <class TransferFunction> void Mesh::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    // The mesh holds no object references. The walk over what survives a level change is
    // what lets the mesh keep its geometry once the level's bundles are dropped: every
    // channel still borrowed from memory that can go is copied now.
    if constexpr (std::is_same_v<TransferFunction, RemapPPtrTransfer>) {
        OwnBorrowedChannels(true, true);
        return;
    }
    // The writer stores every channel inline; the indices, positions, colours, skin and
    // collision triangles are made owned for it.
    if (transfer.IsWriting())
        OwnBorrowedChannels(false, false);
    // Data of version 1 is told apart by the IsOldVersion test at the end.
    transfer.SetVersion(2);
    transfer.Transfer(m_Use16BitIndices, "m_Use16BitIndices", kRecordedFlag1);

    bundle::ResourceId ids[kChannelReferenceCount];
    // Every id starts as no reference, so one that a reader leaves untouched names no bundle.
    for (bundle::ResourceId& id : ids)
        id.data = id.bundleId = 0xFFFFFFFFu;
    bool inlineChannel[kChannelReferenceCount];
    inlineChannel[0] = TransferChannelReference(transfer, ids[0], m_IndexBuffer, "indices_RID",
                                                "indices_SIZE", "m_IndexBuffer", true);
    inlineChannel[1] = TransferChannelReference(transfer, ids[1], m_Vertices, "vertices_RID",
                                                "vertices_SIZE", "m_Vertices", false);
    inlineChannel[2] =
        TransferChannelReference(transfer, ids[2], m_UV, "uv0_RID", "uv0_SIZE", "m_UV", false);
    inlineChannel[3] =
        TransferChannelReference(transfer, ids[3], m_UV1, "uv1_RID", "uv1_SIZE", "m_UV1", false);
    inlineChannel[4] = TransferChannelReference(transfer, ids[4], m_Colors, "colors_RID",
                                                "colors_SIZE", "m_Colors", false);
    inlineChannel[5] = TransferChannelReference(transfer, ids[5], m_Skin, "skin_RID", "skin_SIZE",
                                                "m_Skin", false);
    inlineChannel[6] = TransferChannelReference(transfer, ids[6], m_TangentSpace, "tan_RID",
                                                "tan_SIZE", "m_TangentSpace", false);
    inlineChannel[7] =
        TransferChannelReference(transfer, ids[7], m_CollisionTriangles, "collision_RID",
                                 "collision_SIZE", "m_CollisionTriangles", false);

    if (transfer.IsReading()) {
        // The mesh keeps one bundle alive: the first one a channel lies in. A channel in
        // another bundle would outlive its memory, so it is left empty.
        int first = -1;
        for (int k = 0; k < kChannelReferenceCount && first < 0; ++k)
            if (!inlineChannel[k])
                first = k;
        if (first >= 0) {
            m_BundleID = ids[first].bundleId;
            std::string dropped;
            // All channels before first are inline, so the search can start behind it. If the
            // positions and colours lie in one bundle and the collision triangles in another,
            // m_BundleID names the first bundle, the colours stay, and the collision triangles are
            // emptied and logged.
            for (int k = first + 1; k < kChannelReferenceCount; ++k) {
                if (inlineChannel[k] || ids[k].bundleId == m_BundleID)
                    continue;
                // The indices need no case: channel 0 can only be first itself, and the loop
                // starts after it.
                switch (k) {
                case 1:
                    // Without positions nothing else can fit, so CheckLoadedData will later empty
                    // the other channels and the submeshes as well.
                    m_Vertices.clear();
                    break;
                case 2:
                    m_UV.clear();
                    break;
                case 3:
                    m_UV1.clear();
                    break;
                case 4:
                    m_Colors.clear();
                    break;
                case 5:
                    m_Skin.clear();
                    break;
                case 6:
                    m_TangentSpace.clear();
                    break;
                case 7:
                    m_CollisionTriangles.clear();
                    break;
                }
                dropped += dropped.empty() ? "" : ", ";
                dropped += kChannelNames[k];
            }
            if (!dropped.empty()) {
                const std::string message = "The mesh '" + m_Name +
                                            "' has channels outside its bundle " +
                                            bundle::StringizeBundleId(m_BundleID) +
                                            "; they were left empty: " + dropped + ".";
                DebugStringToFile(message.c_str(), 0, kLogFile, __LINE__, kLogError, this);
            }
        }
    }

    // The inline arrays follow in the order of the references. For the writer and the type-tree
    // builder all eight flags are true; a reader skips each channel that it borrowed.
    if (inlineChannel[0]) {
        TransferOwned(transfer, m_IndexBuffer, "m_IndexBuffer");
        // The index bytes can end at any offset, so the stream is aligned before the next array.
        transfer.Align();
    }
    if (inlineChannel[1])
        TransferOwned(transfer, m_Vertices, "m_Vertices");
    if (inlineChannel[2])
        TransferUVFloats(transfer, m_UV, "m_UV");
    if (inlineChannel[3])
        TransferUVFloats(transfer, m_UV1, "m_UV1");
    if (inlineChannel[4])
        TransferOwned(transfer, m_Colors, "m_Colors");
    if (inlineChannel[5])
        TransferOwned(transfer, m_Skin, "m_Skin");
    if (inlineChannel[6])
        TransferNormalsWithTangents(transfer, m_TangentSpace);
    if (inlineChannel[7])
        TransferOwned(transfer, m_CollisionTriangles, "m_CollisionTriangles");

    transfer.Transfer(m_SubMeshes, "m_SubMeshes", kRecordedFlag1);
    transfer.Transfer(m_BindPose, "m_BindPose", kRecordedFlag1);
    transfer.Transfer(m_LocalAABB, "m_LocalAABB", kRecordedFlag1);
    transfer.Transfer(m_CollisionVertexCount, "m_CollisionVertexCount", kRecordedFlag1);

    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        // This has to come after the positions and the submeshes: LoadDeprecatedMeshData checks
        // its indices against the positions and replaces the submeshes and index buffer read
        // above.
        if (transfer.IsOldVersion(1)) {
            std::vector<DeprecatedLOD> lods;
            transfer.Transfer(lods, "m_LODData", kRecordedFlag1);
            LoadDeprecatedMeshData(lods);
        }
    }
}
IMPLEMENT_OBJECT_SERIALIZE(Mesh)
