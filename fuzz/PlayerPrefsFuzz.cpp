// The saved-region preference image, as a previous program (or anything) may leave it.
#include "platform/wii/PlayerPrefs.h"

#include <sdk/os.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the bytes given, so reads past the end are caught; sealed half the time so the
    // record parser is reached.
    std::vector<unsigned char> image(data, data + size);
    if (size >= 8 && (data[0] & 1)) {
        u16 crc = OSCalcCRC16(image.data() + 4, static_cast<u32>(size - 4));
        image[0] = image[1] = 0;
        image[2] = static_cast<unsigned char>(crc >> 8);
        image[3] = static_cast<unsigned char>(crc);
    }
    PlayerProperties p;
    if (p.ReadFromMemory(image.data(), image.size())) {
        std::vector<unsigned char> out(size < 8 ? 8 : size);
        p.SaveToMemory(out.data(), out.size());
    }
    return 0;
}
