// Writes the seed inputs of the mesh fuzz target into the folder given, and their
// comma-separated list into the list file given: meshes laid out by the mesh fixture writer,
// inline, with their channels in the bundle, at 32-bit indices, and of the first version.
#include "MeshFuzz.h"
#include "SeedFiles.h"

#include "core/BaseObject.h"
#include "support/BundleWriter.h"
#include "support/MeshFileWriter.h"
#include "support/SerializedFileWriter.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Makes w by h cells with (w + 1) * (h + 1) vertices and two triangles per cell. Grid(3, 2) has 12
// vertices and 36 indices. At least one cell is needed, since the submeshes below subtract the
// last cell's 6 indices.
testsupport::MeshFixture Grid(int w, int h) {
    testsupport::MeshFixture m;
    m.name = "grid";
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x) {
            m.vertices.push_back(Vector3f(float(x), float(y), float((x * y) % 3)));
            m.uv.push_back(Vector2f(x * 0.25f, y * 0.5f));
            m.normals.push_back(Vector3f(0, 0, 1));
            m.colors.push_back(0xFF8040FFu + UInt32(x));
            // Half the weight goes to bone x and half to bone y, so bone numbers run up to the
            // larger of w and h.
            m.skin.push_back({{0.5f, 0.5f, 0, 0}, {x, y, 0, 0}});
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // a and b lie on this row, c and d on the next. With w = 3, cell (1, 1) gives 5, 6, 9
            // and 10, so the triangles are 5, 6, 9 and 9, 6, 10.
            const UInt32 a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            m.indices.insert(m.indices.end(), {a, b, c, c, b, d});
        }
    m.collision = m.indices;
    m.collisionVertexCount = int(m.vertices.size());
    // The last cell is a submesh of its own. The start is in bytes of 16-bit indices, hence the
    // factor 2: for 36 indices the first takes 30 and the second starts at byte 60.
    m.subMeshes = {{0, UInt32(m.indices.size() - 6), 0, UInt32(m.indices.size() / 3 - 2)},
                   {UInt32(m.indices.size() - 6) * 2, 6, 0, 2}};
    m.extent = {float(w) / 2, float(h) / 2, 1};
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    Object::InitializeAllClasses();
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);
    std::string list;
    // A path joins the list only once its file is written.
    auto add = [&](const std::string& name, const std::vector<UInt8>& bundleBytes,
                   const testsupport::SerializedFileWriter& file) {
        const std::string path = folder + "/" + name;
        if (!fuzzseeds::WriteBundleAndFile(path, bundleBytes, file.Build()))
            return false;
        list += (list.empty() ? "" : ",") + path;
        return true;
    };
    bool ok = true;
    {
        testsupport::SerializedFileWriter file;
        testsupport::AddMesh(file, 1, Grid(3, 2));
        testsupport::MeshFixture wide = Grid(2, 2);
        wide.use16BitIndices = false;
        // 32-bit indices are twice as wide, so the byte offsets double: the second submesh of
        // Grid(2, 2) moves from 36 to 72.
        for (auto& s : wide.subMeshes)
            s.firstByte *= 2;
        testsupport::AddMesh(file, 2, wide);
        ok &= add("inline", {}, file);
    }
    {
        // Uses the ID under which the target registers the input's bundle, and both meshes below
        // share it.
        testsupport::BundleWriter bundle(kFuzzMeshBundleId, bundle::kMesh);
        testsupport::SerializedFileWriter file;
        testsupport::MeshFixture all = Grid(4, 3);
        all.bundled = ~0u;
        testsupport::AddMesh(file, 1, all, &bundle);
        testsupport::MeshFixture some = Grid(2, 1);
        // Only positions and the first UV set go to the bundle here, which mixes bundled and
        // inline channels in one mesh.
        some.bundled =
            1u << testsupport::MeshFixture::kVertices | 1u << testsupport::MeshFixture::kUV0;
        some.fillScratchArrays = false;
        testsupport::AddMesh(file, 2, some, &bundle);
        // Padding comes after both meshes have added their data and before the bytes are taken.
        bundle.PadTo(32);
        ok &= add("bundle", bundle.Bytes(), file);
    }
    {
        testsupport::SerializedFileWriter file;
        testsupport::MeshV1 old;
        old.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}};
        old.uv = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}};
        // One part has two triangles and an empty second list, the other no triangles and a second
        // list of four indices. Index 4 is the last of the five vertices.
        old.lods = {{{{{0, 1, 2}, {2, 1, 3}}, {}}, {{}, {1, 4, 3, 2}}}};
        testsupport::AddMeshV1(file, 1, old);
        ok &= add("version1", {}, file);
    }
    // The list file is written only if every seed was, and the exit code is 0 only if both
    // succeed.
    return ok && fuzzseeds::WriteBytes(argv[2], std::vector<UInt8>(list.begin(), list.end())) ? 0 : 1;
}
