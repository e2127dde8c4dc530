/*
 * Supplies the mesh tests with a recording watcher, a temporary disc, registered bundles and
 * readers that turn a mesh's packed data into plain values. The watcher's message handlers feed
 * the global journal, and Snapshot flattens a mesh into bytes so that two states can be compared
 * at once. The disc and bundle helpers undo their global settings in their destructors, so they
 * have to live as long as the test uses what they set up.
 */
#include "MeshTestSupport.h"

#include "core/MessageIdentifier.h"
#include "platform/wii/WiiMemory.h"
#include "support/BundleWriter.h"
#include "support/EngineStartup.h"
#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>

std::vector<std::string> g_MeshJournal;

// Each handler gets its receiver as a void pointer and casts it without a check, so class ID 950
// has to belong to MeshWatcher. The texts begin with a colon because the watcher's tag goes before
// it in the journal.
void MeshWatcher::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(
        950, kDidModifyMesh,
        [](void* r, int, MessageData&) { static_cast<MeshWatcher*>(r)->Heard(":OnDidModifyMesh"); },
        nullptr);
    Kelvo::GameObject::RegisterMessageHandler(
        950, kDidModifyBounds,
        [](void* r, int, MessageData&) {
            static_cast<MeshWatcher*>(r)->Heard(":OnDidModifyMeshBounds");
        },
        nullptr);
    Kelvo::GameObject::RegisterMessageHandler(
        950, kDidDeleteMesh,
        [](void* r, int, MessageData&) {
            static_cast<MeshWatcher*>(r)->Heard(":OnDidModifyMeshDelete");
        },
        nullptr);
}
IMPLEMENT_CLASS_HAS_INIT(MeshWatcher, &MeshWatcher::InitializeClass, nullptr)

namespace {
// googletest runs this SetUp once before the first test, and it owns the environment object
// registered below.
struct MeshEnvironment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_Mesh = ::testing::AddGlobalTestEnvironment(new MeshEnvironment);

// Adds the raw bytes of the elements and then their count. The count marks where a container ends,
// so bytes that move from one channel to the next still change the result; an empty container adds
// four zero bytes.
template <class Container> void Append(std::vector<UInt8>& out, const Container& c) {
    const UInt8* p = reinterpret_cast<const UInt8*>(c.data());
    out.insert(out.end(), p, p + c.size() * sizeof(*c.data()));
    const UInt32 n = UInt32(c.size());
    out.insert(out.end(), reinterpret_cast<const UInt8*>(&n),
               reinterpret_cast<const UInt8*>(&n) + 4);
}
} // namespace

MountedDisc::MountedDisc() {
    // mkdir makes one level at a time, so the parent comes first.
    mkdir(m_Root.File("kelvo").c_str(), 0755);
    mkdir(m_Root.File("kelvo/Data").c_str(), 0755);
}

MountedDisc::~MountedDisc() {
    sdkctl_dvd_reset();
    // The rest of the configuration is copied and kept. The root is cleared here because m_Root, a
    // member, is destroyed after this body.
    sdk_config config = *sdkctl_config();
    config.disc_root = nullptr;
    sdkctl_init(&config);
}

void MountedDisc::Put(const std::string& name, const std::vector<UInt8>& bytes) {
    // The file is written before the disc is set up again, and a failed write returns before the
    // configuration is touched.
    ASSERT_TRUE(testsupport::WriteFile(m_Root.File("kelvo/Data/" + name),
                                       std::string(bytes.begin(), bytes.end())));
    sdk_config config = *sdkctl_config();
    config.disc_root = m_Root.Path().c_str();
    sdkctl_init(&config);
    DVDInit();
}

RegisteredBundles::~RegisteredBundles() {
    for (UInt32 id : m_Ids)
        bundle::s_Registry.Remove(id);
}

void* RegisteredBundles::Register(testsupport::BundleWriter& writer, UInt32 id) {
    writer.PadTo(32);
    // Taken after the padding, so the size that is allocated, copied and registered includes it.
    const std::vector<UInt8>& bytes = writer.Bytes();
    void* memory = wii::AllocMem2(bytes.size(), 32);
    std::memcpy(memory, bytes.data(), bytes.size());
    bundle::s_Registry.Register(id, memory, UInt32(bytes.size()), false);
    m_Ids.push_back(id);
    return memory;
}

// Compares memory, not values: a NaN equals itself, while 0 and -0 differ. The name is not
// included.
std::vector<UInt8> Snapshot(const Mesh& mesh) {
    std::vector<UInt8> out;
    Append(out, mesh.GetIndexBuffer());
    Append(out, mesh.GetVertices());
    Append(out, mesh.GetUV());
    Append(out, mesh.GetUV1());
    Append(out, mesh.GetColors());
    Append(out, mesh.GetNormals());
    Append(out, mesh.GetSkin());
    Append(out, mesh.GetCollisionTriangles());
    Append(out, mesh.GetSubMeshes());
    Append(out, mesh.GetBindposes());
    const AABB& box = mesh.GetBounds();
    out.insert(out.end(), reinterpret_cast<const UInt8*>(&box),
               reinterpret_cast<const UInt8*>(&box) + sizeof box);
    const int counts[] = {mesh.GetCollisionVertexCount(), mesh.GetIndexSize()};
    out.insert(out.end(), reinterpret_cast<const UInt8*>(counts),
               reinterpret_cast<const UInt8*>(counts) + sizeof counts);
    return out;
}

std::vector<Vector3f> Positions(const Mesh& mesh) {
    std::vector<Vector3f> out;
    for (const Vector3fBE& p : mesh.GetVertices())
        out.push_back(p.Get());
    return out;
}

// Returns the stored fixed-point integers, in which 1.0 reads as 4096.
std::vector<std::pair<int, int>> UVs(const Mesh::UVContainer& uv) {
    std::vector<std::pair<int, int>> out;
    for (const quantized_mesh::WiiUV& u : uv)
        out.push_back({u.GetU(), u.GetV()});
    return out;
}

std::vector<std::array<int, 3>> Normals(const Mesh& mesh) {
    std::vector<std::array<int, 3>> out;
    for (const TangentWii& n : mesh.GetNormals())
        out.push_back({n.GetX(), n.GetY(), n.GetZ()});
    return out;
}

std::vector<UInt32> Triangles(const Mesh& mesh) {
    std::vector<UInt32> out;
    mesh.GetTriangles(out);
    return out;
}

// Gives (w + 1) * (h + 1) points row by row with x running fastest, the order GridIndices relies
// on.
std::vector<Vector3f> GridPositions(int w, int h) {
    std::vector<Vector3f> out;
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
            out.push_back(Vector3f(float(x), float(y), 0));
    return out;
}

std::vector<UInt32> GridIndices(int w, int h) {
    std::vector<UInt32> list;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A row holds w + 1 vertices, so c lies straight above a. With w = 4 the first cell
            // has the corners 0, 1, 5, 6 and gives the triangles (0, 1, 5) and (5, 1, 6), both
            // wound the same way.
            const UInt32 a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            list.insert(list.end(), {a, b, c, c, b, d});
        }
    return list;
}
