/*
 * Reads presented frames back from PNG files and picks out the colours of a fatal error screen.
 * WriteFramesTo directs a child process's frames to a folder; afterwards the parent's
 * ReadFatalScreen lists that folder, decodes the newest frame with ReadPng and scans its pixels.
 * Failures give empty or default results, with no exception for an unreadable folder.
 */
#include "support/Frames.h"

#include <png.h>
#include <sdk/sdkctl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace testsupport {

Rgb RgbaImage::At(unsigned x, unsigned y) const {
    // A pixel outside the image gives -1 in each channel, which equals no real colour.
    if (rgba.empty() || x >= width || y >= height)
        return {};
    // Four bytes a pixel, rows without padding: at width 4, pixel (1, 2) starts at (2 * 4 + 1) * 4
    // = 36.
    const unsigned char* p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

unsigned RgbaImage::Alpha(unsigned x, unsigned y) const {
    if (rgba.empty() || x >= width || y >= height)
        return 0;
    return rgba[(size_t(y) * width + x) * 4 + 3];
}

RgbaImage ReadPng(const std::string& path) {
    RgbaImage out;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    // Set before PNG_IMAGE_SIZE, which computes the buffer size from the format.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    out.rgba = std::move(rgba);
    return out;
}

std::string FrameFile(const std::string& folder, int number) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame_%06d.png", number);
    return folder + name;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFramesTo(const std::string& folder) {
    sdk_config config = *sdkctl_config();
    config.frames_out = folder.c_str();
    sdkctl_init(&config);
}

FatalScreen ReadFatalScreen(const std::string& folder) {
    FatalScreen screen;
    std::vector<std::string> frames;
    for (const std::string& name : FolderEntries(folder))
        if (name.rfind("frame_", 0) == 0)
            frames.push_back(name);
    if (frames.empty())
        return screen;
    // Numbers are padded to six digits, so the last name in sorted order is the newest frame.
    const RgbaImage image = ReadPng(folder + "/" + frames.back());
    if (image.rgba.empty())
        return screen;
    screen.found = true;
    screen.background = image.At(0, 0);
    // The break leaves only the inner loop; the test on text.r, negative until a colour is found,
    // ends the outer one. A screen of one colour keeps text at -1.
    for (unsigned y = 0; y < image.height && screen.text.r < 0; ++y)
        for (unsigned x = 0; x < image.width; ++x)
            if (!(image.At(x, y) == screen.background)) {
                screen.text = image.At(x, y);
                break;
            }
    return screen;
}

} // namespace testsupport
