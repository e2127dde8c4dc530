#pragma once
// Frames the video stand-in wrote as PNG files, read back; and the fatal error screen a death
// test's child process ends on.
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
    int r = -1, g = -1, b = -1;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct RgbaImage {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba; // empty when the file is not a PNG
    Rgb At(unsigned x, unsigned y) const;
    unsigned Alpha(unsigned x, unsigned y) const;
};

RgbaImage ReadPng(const std::string& path);
// "frame_%06d.png" in the folder.
std::string FrameFile(const std::string& folder, int number);
// The entries of a folder, sorted; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

// Inside a death test's statement: the child's presented frames go to the folder, so the
// parent can read the screen the child ended on.
void WriteFramesTo(const std::string& folder);

// The newest frame of the folder as a fatal error screen: its background (the corner pixel)
// and the first other colour in it (its text); found is false when there is no frame.
struct FatalScreen {
    bool found = false;
    Rgb background;
    Rgb text;
};
FatalScreen ReadFatalScreen(const std::string& folder);

} // namespace testsupport
