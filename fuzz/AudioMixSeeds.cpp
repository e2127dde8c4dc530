// Writes the seed inputs of the mixer fuzz target into the folder given, and their
// comma-separated list into the list file given: an encoded tone played once, looping and as
// a stream, and PCM16 and PCM8 data at several ratios.
#include "SeedFiles.h"

#include "support/AudioData.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

std::vector<UInt8> Input(UInt8 format, UInt8 flags, UInt32 ratio, const std::vector<uint8_t>& data) {
    std::vector<UInt8> out = {format, flags, UInt8(ratio >> 24), UInt8(ratio >> 16), UInt8(ratio >> 8),
                              UInt8(ratio)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);
    const std::vector<int16_t> tone = testsupport::Sine(440.0, 0.5, 32000, 700);
    testsupport::AdpcmOptions looping;
    looping.loop = true;
    looping.loopStartSample = 140;
    std::vector<int8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = int8_t(i * 3);
    const std::vector<std::vector<UInt8>> inputs = {
        Input(0, 0, 0x10000, testsupport::EncodeAdpcm(tone)),
        Input(0, 1, 0x8000, testsupport::EncodeAdpcm(tone, looping)),
        Input(0, 3, 0x18000, testsupport::EncodeAdpcm(tone, looping)),
        Input(1, 4, 0x10000, testsupport::Pcm16Bytes(tone)),
        Input(1, 1, 0x11111, testsupport::Pcm16Bytes(tone)),
        Input(2, 1, 0x20000, testsupport::Pcm8Bytes(bytes)),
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
