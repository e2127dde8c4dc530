// Writes the seed inputs of the mesh-cooking fuzz target into the folder given, and their
// comma-separated list into the list file given: a cube, one triangle, a flat quad and an
// empty mesh.
#include "SeedFiles.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Packs one input in the layout the target reads. One triangle takes 3 + 36 + 12 = 51 bytes.
// Floats and indices are copied in host byte order, as the target copies them back.
std::vector<UInt8> Input(UInt8 flags, const std::vector<float>& points, const std::vector<UInt32>& indices) {
    const UInt32 count = UInt32(points.size() / 3);
    std::vector<UInt8> out = {flags, UInt8(count), UInt8(count >> 8)};
    const size_t at = out.size();
    out.resize(at + points.size() * 4 + indices.size() * 4);
    std::memcpy(out.data() + at, points.data(), points.size() * 4);
    std::memcpy(out.data() + at + points.size() * 4, indices.data(), indices.size() * 4);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);
    std::vector<float> cube;
    // Bits 0, 1 and 2 of the corner number choose the sign of x, y and z: corner 5 (binary 101) is
    // (1, -1, 1).
    for (int i = 0; i < 8; ++i)
        for (int axis = 0; axis < 3; ++axis)
            cube.push_back((i >> axis) & 1 ? 1.0f : -1.0f);
    // Relies on that numbering: the first two triangles use corners 0 to 3, the side where z is
    // -1.
    const std::vector<UInt32> cubeFaces = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    // The flags vary as well: 1 flips the normals and 2 asks for smooth spheres. The empty mesh is
    // just the 3-byte header, the shortest input the target does not turn away.
    const std::vector<std::vector<UInt8>> inputs = {
        Input(0, cube, cubeFaces),
        Input(1, {0, 0, 0, 0, 0, 1, 1, 0, 0}, {0, 1, 2}),
        Input(2, {-1, 0, -1, 1, 0, -1, -1, 0, 1, 1, 0, 1}, {0, 2, 1, 1, 2, 3}),
        Input(0, {}, {}),
    };
    std::string list;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string name = folder + "/seed_" + std::to_string(i);
        if (!fuzzseeds::WriteBytes(name, inputs[i]))
            return 1;
        list += (list.empty() ? "" : ",") + name;
    }
    return fuzzseeds::WriteBytes(argv[2], std::vector<UInt8>(list.begin(), list.end())) ? 0 : 1;
}
