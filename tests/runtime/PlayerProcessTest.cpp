// The player program on generated discs: each start-up failure ends on the fatal screen with
// its own message.
#include "support/DiscBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sdk/sdkctl.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const int kFatalExit = 10;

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
        KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--state", state.Path(), "--frames", "3"});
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

// A mainData that is there but cut short or damaged: the fatal error keeps its text, and the
// line before it names the file and why.
TEST(PlayerProcess, ADamagedMainDataGetsAHintLine) {
    const struct {
        long size; // the file cut to this many bytes; -1: its bytes overwritten by text
    } cases[] = {{0}, {40}, {1000}, {-1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        testsupport::TempDir dir;
        testsupport::DiscBuilder disc(dir.Path());
        ASSERT_TRUE(disc.AddMinimalGame());
        const std::string mainData = disc.Root() + "/kelvo/Data/mainData";
        if (c.size >= 0)
            ASSERT_EQ(truncate(mainData.c_str(), c.size), 0);
        else
            ASSERT_TRUE(testsupport::WriteFile(mainData, std::string(5000, 'x')));
        const testsupport::ProcessResult r = RunPlayer(disc);
        ExpectFatal(r, "Failed to initialize player (no graphics)");
        EXPECT_NE(r.err.find("hint: the disc folder's kelvo/Data/mainData could not be read: it is not a "
                             "serialized file the player reads (cut short or damaged); the objects it holds are "
                             "not loaded, and what refers to them is left empty\n"),
                  std::string::npos)
            << r.err;
    }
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
                                 "--frames-out", frames.Path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(CountFrames(frames.Path()), 3);
}

// More frames than the video output keeps: none of them may cost console memory.
TEST(PlayerProcess, SampleGamePlaysWithoutADiscOption) {
    RestartState state;
    // The remote points at the GUI button once the level is up and presses A on it, then holds
    // one, two and plus for the media script.
    testsupport::TempDir input;
    ASSERT_TRUE(testsupport::WriteFile(input.File("remotes.txt"), "0s 0 connect\n"
                                                                  "800ms 0 pointer -0.9 -0.8\n"
                                                                  "900ms 0 a pointer -0.9 -0.8\n"
                                                                  "1000ms 0 pointer -0.9 -0.8\n"
                                                                  "1100ms 0 1 2 plus\n"
                                                                  "1300ms 0 none\n"));
    testsupport::ProcessResult r = testsupport::RunProcess(
        KELVO_PLAYER_PATH, {"--state", state.Path(), "--frames", "150", "--input", input.File("remotes.txt")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Its scripts run with the greeting stored in the level: each line once, in order (Start is
    // a coroutine that goes on a frame later and a fifth of a second after that; the crate
    // falls spinning through the trigger zone, lands on the floor and comes to rest), and
    // nothing about scripts failing. A message counts as the whole log line, not as the start
    // of a longer one ("Crate landed" and "Crate landed on Floor ...").
    const auto findMessage = [&r](const char* line, size_t from) {
        const size_t length = std::strlen(line);
        for (size_t found = r.err.find(line, from); found != std::string::npos;
             found = r.err.find(line, found + 1))
            if (found + length == r.err.size() || r.err.compare(found + length, 2, " (") == 0 ||
                r.err[found + length] == '\n')
                return found;
        return std::string::npos;
    };
    size_t at = 0;
    for (const char* line : {"Sample script: Awake", "Sample script: Start says hello from level 0",
                             "Sample script: HOLLYWOOD, Broadway PowerPC, /kelvo/Data, 2.1.0f2",
                             "Sample script: an unbound wrapper equals null: True",
                             "Sample script: refused: KelvoEngine.KelvoException: Invoke repeat rate has to be larger "
                             "than 0.00001F)",
                             "Sample script: cloned Top(Clone)", "Sample script: first Update",
                             "Sample script: one frame later", "Sample script: 0.2 s later",
                             "Sample script: Crate at fixed step 50: y=5.19",
                             "Sample script: Crate at fixed step 50: v=-9.61 spin=5.74",
                             "Sample script: Zone entered by Crate", "Sample script: Zone left by Crate",
                             "Sample script: Crate landed", "Sample script: Crate landed on Floor with 4 contacts",
                             "Sample script: Crate resting at y=0.50"}) {
        const size_t found = findMessage(line, 0);
        ASSERT_NE(found, std::string::npos) << line << "\n" << r.err;
        EXPECT_GE(found, at) << line;
        EXPECT_EQ(findMessage(line, found + 1), std::string::npos) << line;
        at = found;
    }
    // The sound script finds its source playing, the button hears the press once, the camera's
    // drawing script names the one camera, its field of view and the screen, builds its quad and
    // draws its overlay (said once), the crate's ray down the free column hits the floor's mesh
    // where its texture coordinate is (0.75, 0.30) and, on a layer no collider is on, nothing,
    // the sparks hit the floor, the media script starts the movie, the beep and the streams and
    // finds all three playing, and the bouncing block lands more than once.
    for (const char* line : {"Sample sound: Hum playing True, clip length 1000 ms", "Sample GUI: button pressed",
                             "Sample graphics: cameras 1, field of view 60, screen 608 x 456",
                             "Sample graphics: built a mesh of 4 vertices and 6 indices",
                             "Sample graphics: overlay drawn with GL",
                             "Sample script: ray hit Floor at distance 20.00, uv 0.75 0.30",
                             "Sample script: masked ray hit nothing", "Sample script: sparks hit Floor",
                             // The media script, once remote 0 holds one, two and plus.
                             "Sample media: movie started", "Sample media: speaker started",
                             "Sample media: stream started",
                             "Sample media: movie playing True, speaker playing True, stream active True"}) {
        const size_t found = r.err.find(line);
        ASSERT_NE(found, std::string::npos) << line << "\n" << r.err;
        EXPECT_EQ(r.err.find(line, found + 1), std::string::npos) << line;
    }
    const size_t bounce = r.err.find("Sample script: Bouncer landed");
    ASSERT_NE(bounce, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Sample script: Bouncer landed", bounce + 1), std::string::npos);
    // The joints: the pendulum swings at least 10 degrees in 60 updates; the held box's fixed
    // joint breaks once under its script's impulse, with a force, and is gone.
    {
        const char* const start = "Sample joints: start angle ";
        const char* const end = "Sample joints: end angle ";
        const char* const broke = "Sample joints: OnJointBreak force ";
        const size_t s = r.err.find(start), e = r.err.find(end), b = r.err.find(broke);
        ASSERT_NE(s, std::string::npos) << r.err;
        ASSERT_NE(e, std::string::npos) << r.err;
        ASSERT_NE(b, std::string::npos) << r.err;
        const double startAngle = std::atof(r.err.c_str() + s + std::strlen(start));
        const double endAngle = std::atof(r.err.c_str() + e + std::strlen(end));
        EXPECT_GE(std::fabs(endAngle - startAngle), 10.0) << r.err.substr(e, 60);
        EXPECT_NE(r.err.find(" velocity ", e), std::string::npos);
        EXPECT_GT(std::atof(r.err.c_str() + b + std::strlen(broke)), 0.0);
        EXPECT_EQ(r.err.find(broke, b + 1), std::string::npos) << "once";
        EXPECT_NE(r.err.find("Sample joints: fixed joint gone True"), std::string::npos);
    }
    // The cart rolls forward on its four wheels and the walker climbs onto the step: their start
    // and 60th-update lines, each once, with what they reached.
    {
        const auto number = [&r](const char* key, size_t at) {
            const size_t k = r.err.find(key, at);
            return k == std::string::npos ? -1000.0 : std::atof(r.err.c_str() + k + std::strlen(key));
        };
        const size_t cartStart = r.err.find("Sample wheels: start z ");
        const size_t cartEnd = r.err.find("Sample wheels: end z ");
        const size_t walkStart = r.err.find("Sample controller: start x ");
        const size_t walkEnd = r.err.find("Sample controller: end x ");
        ASSERT_NE(cartStart, std::string::npos) << r.err;
        ASSERT_NE(cartEnd, std::string::npos) << r.err;
        ASSERT_NE(walkStart, std::string::npos) << r.err;
        ASSERT_NE(walkEnd, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Sample wheels: end z ", cartEnd + 1), std::string::npos) << "once";
        EXPECT_EQ(r.err.find("Sample controller: end x ", walkEnd + 1), std::string::npos) << "once";
        const std::string cart = r.err.substr(cartEnd, r.err.find('\n', cartEnd) - cartEnd);
        EXPECT_GE(number("end z ", cartEnd) - number("start z ", cartStart), 0.5) << cart;
        EXPECT_EQ(number(" grounded ", cartEnd), 4.0) << cart;
        EXPECT_GT(number(" rpm ", cartEnd), 10.0) << cart;
        const std::string walk = r.err.substr(walkEnd, r.err.find('\n', walkEnd) - walkEnd);
        EXPECT_GE(number("end x ", walkEnd) - number("start x ", walkStart), 1.0) << walk;
        EXPECT_GE(number(" y ", walkEnd) - number(" y ", walkStart), 0.2) << walk;
        EXPECT_NE(walk.find(" grounded True hits "), std::string::npos) << walk;
        EXPECT_GE(number(" hits ", walkEnd), 1.0) << walk;
    }
    // The tower's conductor: three ticks before its invoke cancels them, the tower's clip, a
    // curve, a burst of embers, the column tip's trail, the level label's text and the greeting.
    for (const char* line : {"Sample script: tick 1", "Sample script: tick 2", "Sample script: tick 3",
                             "Sample script: tower clip TowerIdle lasts 2 s", "Sample script: curve gives 3 at 0.5",
                             "Sample script: trail lasts 2 s", "Sample script: text says LEVEL 0 SCRIPTED",
                             "Sample script: GUI text says Hello from Kelvo"}) {
        const size_t found = findMessage(line, 0);
        ASSERT_NE(found, std::string::npos) << line << "\n" << r.err;
        EXPECT_EQ(findMessage(line, found + 1), std::string::npos) << line;
    }
    EXPECT_EQ(r.err.find("Sample script: tick 4"), std::string::npos);
    const size_t burst = r.err.find("Sample script: burst of 20 particles, ");
    ASSERT_NE(burst, std::string::npos) << r.err;
    EXPECT_GE(std::atoi(r.err.c_str() + burst + std::strlen("Sample script: burst of 20 particles, ")), 20);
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
        {"--state", state.Path(), "--frames", std::to_string(count), "--frames-out", frames.Path()});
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
    // and its "o" at the right; the level label in white on the floor below row 300, centred
    // where the builder's "LEVEL 0" stood and rewritten by the conductor script to "LEVEL 0
    // SCRIPTED": its "LE", its "0" and its "D".
    auto cyan = [](const Rgba& p) { return p.r < 80 && p.g > 200 && p.b > 200; };
    const int greeting = frame.Count(8, 412, 231, 445, cyan);
    EXPECT_GE(greeting, 400);
    EXPECT_LE(greeting, 3000) << "a glyph's cell is mostly empty";
    EXPECT_EQ(frame.Count(0, 0, frame.width - 1, frame.height - 1, cyan), greeting) << "cyan only in the greeting";
    EXPECT_GE(frame.Count(16, 418, 29, 439, cyan), 40) << "H";
    EXPECT_GE(frame.Count(196, 418, 216, 439, cyan), 40) << "o";
    auto white = [](const Rgba& p) { return p.r > 220 && p.g > 220 && p.b > 220; };
    const int label = frame.Count(288, 303, 431, 327, white);
    EXPECT_GE(label, 120);
    EXPECT_LE(label, 1200) << "a glyph's cell is mostly empty";
    EXPECT_GE(frame.Count(294, 308, 310, 321, white), 12) << "LE";
    EXPECT_GE(frame.Count(342, 308, 352, 321, white), 12) << "0";
    EXPECT_GE(frame.Count(417, 308, 427, 321, white), 6) << "D";
    EXPECT_EQ(frame.Count(240, 300, 287, 330, white) + frame.Count(432, 300, 480, 330, white), 0)
        << "nothing white beside the label";
    // The GUI button over the picture: GUI (24, 24, 160, 48) of the 608-pixel-wide screen, red
    // (a colour nothing else in the scene has) with its label "Press" in black glyphs.
    auto red = [](const Rgba& p) { return p.r > 200 && p.g < 60 && p.b < 60; };
    auto black = [](const Rgba& p) { return p.r < 60 && p.g < 60 && p.b < 60; };
    EXPECT_GE(frame.Count(27, 26, 190, 70, red), 5000) << "button";
    EXPECT_EQ(frame.Count(0, 0, frame.width - 1, frame.height - 1, red), frame.Count(25, 24, 193, 72, red))
        << "red only in the button";
    EXPECT_GE(frame.Count(60, 36, 160, 60, black), 40) << "label";
    // The drawing script's quad, violet (a colour nothing else in the scene has) over the sky
    // above and right of the tower, viewport (0.60, 0.70) to (0.70, 0.80): pixels 384 to 448
    // across, 91 to 137 down; and its overlay drawn after the render, pink, viewport (0.46,
    // 0.84) to (0.54, 0.92): pixels 294 to 346 across, 36 to 73 down. Each fills its inner
    // rectangle and shows nowhere outside its own.
    auto violet = [](const Rgba& p) { return p.r > 100 && p.r < 160 && p.g < 50 && p.b > 200; };
    auto pink = [](const Rgba& p) { return p.r > 220 && p.g > 100 && p.g < 160 && p.b > 150 && p.b < 230; };
    EXPECT_GE(frame.Count(390, 96, 441, 131, violet), 1700) << "quad";
    EXPECT_EQ(frame.Count(0, 0, frame.width - 1, frame.height - 1, violet), frame.Count(380, 87, 451, 140, violet))
        << "violet only in the quad";
    EXPECT_GE(frame.Count(299, 41, 340, 68, pink), 1050) << "overlay";
    EXPECT_EQ(frame.Count(0, 0, frame.width - 1, frame.height - 1, pink), frame.Count(290, 32, 349, 76, pink))
        << "pink only in the overlay";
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
            KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--state", state.Path(), "--frames", "10"});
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
        KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--frames", "36", "--frames-out", frames.Path()});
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
        KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--frames", "3"});
    ExpectFatal(r, "Failed to load strap reminder data");
}

// The sample's console script within the first 30 frames: the console settings and the voice
// count, the network answer, the disc file's size and first line, the run counter its save file
// keeps on the flash folder (a second run with the same folder counts on), and the banner it
// writes beside it.
TEST(PlayerProcess, SampleConsoleCountsItsRunsInItsSaveAndWritesItsBanner) {
    testsupport::TempDir nand;
    const std::string home = nand.Path() + "/title/00010000/4b4c564f/data";
    for (int run = 1; run <= 2; ++run) {
        RestartState state;
        testsupport::ProcessResult r = testsupport::RunProcess(
            KELVO_PLAYER_PATH, {"--state", state.Path(), "--nand", nand.Path(), "--frames", "30"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        size_t at = 0;
        const std::string lines[] = {"Sample console: language 1 aspect 0 voices 96", "Sample network: 127.0.0.1",
                                     "Sample disc file: 55 bytes: Kelvo sample disc file",
                                     "Sample save: run " + std::to_string(run), "Sample banner: 29344 bytes"};
        // Each a whole log line, which the log continues with its source.
        for (const std::string& line : lines) {
            const size_t found = r.err.find(line + " (Filename: ");
            ASSERT_NE(found, std::string::npos) << line << "\n" << r.err;
            EXPECT_GE(found, at) << line;
            EXPECT_EQ(r.err.find(line + " (Filename: ", found + 1), std::string::npos) << line;
            at = found;
        }
        std::string save, banner;
        ASSERT_TRUE(testsupport::ReadFile(home + "/sample.sav", &save));
        EXPECT_EQ(save.substr(0, save.find('\0')), std::to_string(run));
        ASSERT_TRUE(testsupport::ReadFile(home + "/banner.bin", &banner));
        EXPECT_EQ(banner.size(), 29344u);
    }
}

} // namespace
