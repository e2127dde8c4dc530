// Writes the seed inputs of the movie fuzz target into the folder given, and their
// comma-separated list into the list file given: small movies of the movie writer, with and
// without sound, one and two tracks.
#include "SeedFiles.h"

#include "support/AudioData.h"
#include "support/MediaWriter.h"

#include <sys/stat.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);
    std::vector<std::vector<UInt8>> inputs;
    for (int tracks = 0; tracks < 3; ++tracks) {
        testsupport::MovieFixture m;
        m.width = 24 + 8 * tracks;
        m.height = 16;
        m.frames = 3;
        m.fps1000 = 60000;
        m.picture = [](uint32_t f, uint32_t x, uint32_t y, uint8_t rgb[3]) {
            rgb[0] = uint8_t(x * 9), rgb[1] = uint8_t(y * 13), rgb[2] = uint8_t(f * 80);
        };
        m.frequency = 8000;
        for (int t = 0; t < tracks; ++t)
            m.tracks.push_back(testsupport::Sine(300.0 * (t + 1), 0.5, 8000, 400));
        inputs.push_back(testsupport::WriteMovie(m));
    }
    std::string list;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string path = folder + "/seed" + std::to_string(i);
        if (!fuzzseeds::WriteBytes(path, inputs[i]))
            return 1;
        list += (i ? "," : "") + path;
    }
    std::vector<UInt8> listBytes(list.begin(), list.end());
    return fuzzseeds::WriteBytes(argv[2], listBytes) ? 0 : 1;
}
