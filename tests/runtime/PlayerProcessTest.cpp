// The player program on generated discs: each start-up failure ends on the fatal screen with
// its own message.
#include "support/DiscBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sdk/sdkctl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const int kFatalExit = 10;
const int kTimeoutSeconds = 60;

// A start after the system restarted the program (both top bits of the reset code): the strap
// reminder, a power-on screen, is not shown again.
class RestartState {
public:
    RestartState() { sdkctl_write_state_file(Path().c_str(), 0xC0000000u, 0, nullptr, 0); }
    std::string Path() const { return m_Dir.File("state"); }

private:
    testsupport::TempDir m_Dir;
};

testsupport::ProcessResult RunPlayer(const testsupport::DiscBuilder& disc) {
    RestartState state;
    return testsupport::RunProcess(
        KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--state", state.Path(), "--frames", "3"},
        kTimeoutSeconds);
}

struct Rgba {
    int r = -1, g = -1, b = -1;
};

// A frame written by --frames-out, as RGBA rows; empty when it cannot be read.
struct Frame {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;

    Rgba At(unsigned x, unsigned y) const {
        if (x >= width || y >= height)
            return {};
        const unsigned char* p = &rgba[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // The pixels of the rectangle (x0, y0) to (x1, y1), both included, that pass the test.
    template <class Test> int Count(unsigned x0, unsigned y0, unsigned x1, unsigned y1, Test test) const {
        int count = 0;
        for (unsigned y = y0; y <= y1; ++y)
            for (unsigned x = x0; x <= x1; ++x)
                count += x < width && y < height && test(At(x, y));
        return count;
    }
};

Frame ReadFrame(const std::string& folder, int frame) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame_%06d.png", frame);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, (folder + name).c_str()))
        return {};
    image.format = PNG_FORMAT_RGBA;
    Frame result;
    result.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr))
        return {};
    result.width = image.width;
    result.height = image.height;
    return result;
}

// The pixel of a frame written by --frames-out; all -1 when the frame cannot be read.
Rgba FramePixel(const std::string& folder, int frame, unsigned x, unsigned y) {
    return ReadFrame(folder, frame).At(x, y);
}

void ExpectFatal(const testsupport::ProcessResult& r, const std::string& message) {
    EXPECT_EQ(r.exitCode, kFatalExit) << r.err;
    EXPECT_NE(r.err.find("KELVO FATAL: " + message), std::string::npos) << r.err;
}

TEST(PlayerProcess, NoDataFolder) {
    testsupport::TempDir dir;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.Remove("kelvo/Data"));
    ExpectFatal(RunPlayer(disc), "There should be 'Data' folder next to the executable");
}

TEST(PlayerProcess, RuntimeStartsThenNoMainData) {
    testsupport::TempDir dir;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.AddRuntimeFiles());
    ExpectFatal(RunPlayer(disc), "Failed to initialize player (no graphics)");
}

TEST(PlayerProcess, MissingRuntimeFilesStopTheRuntime) {
    for (const char* missing : {"kelvo/Data/KelvoDomainLoad.exe", "kelvo/Data/mono/4.5/mscorlib.dll"}) {
        SCOPED_TRACE(missing);
        testsupport::TempDir dir;
        testsupport::DiscBuilder disc(dir.Path());
        ASSERT_TRUE(disc.AddRuntimeFiles());
        ASSERT_TRUE(disc.Remove(missing));
        ExpectFatal(RunPlayer(disc), "Failed to initialize Mono");
    }
}

TEST(PlayerProcess, OddConfigurationFileIsReadWithoutHarm) {
    const std::string overlong(200000, 'k');
    // Unknown keys, keys without values, lines without "=", CR LF line ends, values out of
    // range, overlong lines and bytes of every kind, in one file.
    const std::string config = "unknown=1\nmoviemem\ncontrollers=\nlsfile=\nbundle=\n=\n#\n" +
                               overlong + "=" + overlong + "\nlsx=" + overlong + "\n" +
                               "moviemem=99999999999\r\nbundle=2147483647,1\r\nbundle=-5,FFFF\r\n" +
                               std::string("\0\0=\0\n\xff\xfe=\x01\n", 10) + "lsfile=\"" + overlong;
    testsupport::TempDir dir;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.AddRuntimeFiles());
    ASSERT_TRUE(disc.WriteStartupConfig(config));
    // Start-up reads the file and goes on to the engine, which finds no settings.
    ExpectFatal(RunPlayer(disc), "Failed to initialize player (no graphics)");
}

int CountFrames(const std::string& folder) {
    int count = 0;
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "/frame_%06d.png", i);
        std::string bytes;
        if (!testsupport::ReadFile(folder + name, &bytes))
            break;
        ++count;
    }
    return count;
}

TEST(PlayerProcess, MinimalGameRunsItsFrames) {
    testsupport::TempDir dir;
    testsupport::TempDir frames;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.AddMinimalGame());
    RestartState state;
    testsupport::ProcessResult r =
        testsupport::RunProcess(KELVO_PLAYER_PATH,
                                {"--disc", disc.Root(), "--state", state.Path(), "--frames", "3",
                                 "--frames-out", frames.Path()},
                                kTimeoutSeconds);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CountFrames(frames.Path()), 3);
}

// More frames than the video output keeps: none of them may cost console memory.
TEST(PlayerProcess, SampleGamePlaysWithoutADiscOption) {
    RestartState state;
    testsupport::ProcessResult r = testsupport::RunProcess(
        KELVO_PLAYER_PATH, {"--state", state.Path(), "--frames", "80"}, kTimeoutSeconds);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Its script runs with the greeting stored in the level: each line once, in order (Start is a
    // coroutine that goes on a frame later and a fifth of a second after that), and nothing
    // about scripts failing.
    size_t at = 0;
    for (const char* line : {"Sample script: Awake", "Sample script: Start says hello from level 0",
                             "Sample script: an unbound wrapper equals null: True",
                             "Sample script: refused: KelvoEngine.KelvoException: Invoke repeat rate has to be larger "
                             "than 0.00001F)",
                             "Sample script: cloned Top(Clone)", "Sample script: first Update",
                             "Sample script: one frame later", "Sample script: 0.2 s later",
                             "Sample script: Crate at fixed step 50: y=5.19"}) {
        const size_t found = r.err.find(line);
        ASSERT_NE(found, std::string::npos) << line << "\n" << r.err;
        EXPECT_GE(found, at) << line;
        EXPECT_EQ(r.err.find(line, found + 1), std::string::npos) << line;
        at = found;
    }
    // Nor about its render texture, its textures, its shaders, its material, its meshes or their
    // bundle, nor its texts' built-in font.
    for (const char* failure : {"couldn't be found", "Couldn't load the script", "Script error",
                                "Filename: RenderTexture", "Filename: Texture2D", "Filename: TexturesWii",
                                "Tintora error", "The mesh '", "outside its bundle",
                                "textures of the wrong type", "lies outside the bundle",
                                "Couldn't load default font", "Unable to find texture for font"})
        EXPECT_EQ(r.err.find(failure), std::string::npos) << failure << "\n" << r.err;
}

// The first frames of the level through its camera (the level shows from frame 6 on): the sky
// above, the tower's base lit from the right in its warm colour with its checker on it, the
// checkered floor below, and the two texts in the built-in font's glyphs.
TEST(PlayerProcess, SampleGameShowsTheLitTowerOnItsFloor) {
    RestartState state;
    testsupport::TempDir frames;
    const int count = 8;
    testsupport::ProcessResult r = testsupport::RunProcess(
        KELVO_PLAYER_PATH,
        {"--state", state.Path(), "--frames", std::to_string(count), "--frames-out", frames.Path()},
        kTimeoutSeconds);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const int last = count - 1;
    const Frame frame = ReadFrame(frames.Path(), last);
    ASSERT_GT(frame.width, 0u);
    const Rgba sky = frame.At(320, 30);
    EXPECT_GT(sky.b, sky.r + 60) << "sky " << sky.r << " " << sky.g << " " << sky.b;
    // Along the base's right face: warm where the checker is light, blue where it is dark.
    int warm = 0, blue = 0;
    for (unsigned x = 322; x <= 362; x += 2) {
        const Rgba base = frame.At(x, 210);
        warm += base.r > base.b + 30;
        blue += base.b > base.r + 10;
    }
    EXPECT_GE(warm, 3);
    EXPECT_GE(blue, 3);
    // Across the floor, light and dark blue squares.
    int light = 0, dark = 0;
    for (unsigned x = 220; x <= 420; x += 8) {
        const Rgba floor = frame.At(x, 300);
        light += floor.g > 150 && floor.b > 150;
        dark += floor.b > floor.r + 40;
    }
    EXPECT_GT(light, 5);
    EXPECT_GT(dark, 5);
    // The script's clone of the top block, warm in the sky above the tower and left of it.
    int block = 0;
    for (unsigned y = 98; y <= 112; y += 2)
        for (unsigned x = 282; x <= 300; x += 2) {
            const Rgba p = frame.At(x, y);
            block += p.r > p.b + 40;
        }
    EXPECT_GE(block, 40);
    // The texts, as glyphs rather than solid quads. The greeting, "Hello from Kelvo" in cyan
    // (a colour nothing else in the scene has), in the bottom-left corner, its "H" at the left
    // and its "o" at the right; the level label "LEVEL 0" in white on the floor below row 300,
    // its "L" and its "0".
    auto cyan = [](const Rgba& p) { return p.r < 80 && p.g > 200 && p.b > 200; };
    const int greeting = frame.Count(8, 412, 231, 445, cyan);
    EXPECT_GE(greeting, 400);
    EXPECT_LE(greeting, 3000) << "a glyph's cell is mostly empty";
    EXPECT_EQ(frame.Count(0, 0, frame.width - 1, frame.height - 1, cyan), greeting) << "cyan only in the greeting";
    EXPECT_GE(frame.Count(16, 418, 29, 439, cyan), 40) << "H";
    EXPECT_GE(frame.Count(196, 418, 216, 439, cyan), 40) << "o";
    auto white = [](const Rgba& p) { return p.r > 220 && p.g > 220 && p.b > 220; };
    const int label = frame.Count(320, 303, 399, 327, white);
    EXPECT_GE(label, 60);
    EXPECT_LE(label, 600) << "a glyph's cell is mostly empty";
    EXPECT_GE(frame.Count(330, 308, 341, 321, white), 12) << "L";
    EXPECT_GE(frame.Count(376, 308, 391, 321, white), 12) << "0";
}

// A shader whose text does not parse is reported with its line as the first level loads, and the
// game goes on drawing with the default shader.
TEST(PlayerProcess, ABrokenShaderOnTheDiscIsReportedAndTheGameGoesOn) {
    testsupport::TempDir dir;
    testsupport::DiscBuilder disc(dir.Path());
    Object* broken = testsupport::DiscBuilder::MakeShader("Broken", "Shader \"Broken\" {\nSubShader {\n}\n}");
    ASSERT_NE(broken, nullptr);
    ASSERT_TRUE(disc.AddMinimalGame({}, {broken}));
    testsupport::ProcessResult r = RunPlayer(disc);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Tintora error: Syntax error in Broken: } at line 3"), std::string::npos) << r.err;
}

// The sample game's meshes and textures come with its first level (the textures from its shared
// assets, because the tower's script refers to them): on a copy of its disc without one of level
// 0's bundles, what keeps its data there finds none as the level loads and says so.
TEST(PlayerProcess, SampleGameReadsItsBundlesWithTheFirstLevel) {
    const struct {
        const char* bundle;
        const char* message;
    } cases[] = {
        {"kelvo/Data/mainData-Mesh.kres", "The mesh 'Cube' does not fit its vertices"},
        {"kelvo/Data/mainData-Texture.kres", "is not in a loaded resource bundle"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        std::filesystem::copy(KELVO_SAMPLE_DISC, dir.Path(), std::filesystem::copy_options::recursive);
        testsupport::DiscBuilder disc(dir.Path());
        ASSERT_TRUE(disc.Remove(c.bundle)) << c.bundle;
        // The loading screen takes the first few frames.
        RestartState state;
        testsupport::ProcessResult r = testsupport::RunProcess(
            KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--state", state.Path(), "--frames", "10"},
            kTimeoutSeconds);
        EXPECT_EQ(r.exitCode, 0) << c.bundle << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.bundle << "\n" << r.err;
    }
}

// At power-on the reminder fades its picture in over half a second. (How a press ends it is
// tested beside the screen itself: a full-screen picture for the 130 frames that takes is
// slow to draw here.)
TEST(PlayerProcess, StrapReminderFadesInAtPowerOn) {
    testsupport::TempDir dir;
    testsupport::TempDir frames;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.AddMinimalGame());
    ASSERT_TRUE(disc.AddStrapReminder());
    testsupport::ProcessResult r = testsupport::RunProcess(
        KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--frames", "36", "--frames-out", frames.Path()},
        kTimeoutSeconds);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Rgba dim = FramePixel(frames.Path(), 10, 320, 228);
    Rgba full = FramePixel(frames.Path(), 35, 320, 228);
    EXPECT_GT(dim.r, 20);
    EXPECT_LT(dim.r, 150);
    EXPECT_NEAR(full.r, 200, 2);
    EXPECT_NEAR(full.g, 40, 2);
    EXPECT_NEAR(full.b, 40, 2);
}

TEST(PlayerProcess, StrapReminderWithoutItsPictureIsFatal) {
    testsupport::TempDir dir;
    testsupport::DiscBuilder disc(dir.Path());
    ASSERT_TRUE(disc.AddMinimalGame());
    testsupport::ProcessResult r = testsupport::RunProcess(
        KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--frames", "3"}, kTimeoutSeconds);
    ExpectFatal(r, "Failed to load strap reminder data");
}

} // namespace
