// Writes the seed inputs of the texture fuzz target into the folder given, and their
// comma-separated list into the list file given: textures laid out by the test writer, inline
// ARGB32 with mips, DXT1 in the texture bundle, native CMPR inline, a cube map, a rectangle
// texture, a movie texture, render textures, and all of them in one file.
#include "gfx/CubemapTexture.h"
#include "gfx/Image.h"
#include "gfx/MovieTexture.h"
#include "gfx/RenderTexture.h"
#include "gfx/Texture2D.h"
#include "gfx/TextureRect.h"
#include "serialize/ResourceBundle.h"
#include "SeedFiles.h"
#include "support/BundleWriter.h"
#include "support/SerializedFileWriter.h"
#include "support/TextureWriter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const UInt32 kBundleId = bundle::MakeBundleId(0, bundle::kLevelReferrer, bundle::kTexture);

void Fill(Texture2D& texture, UInt8 seed) {
    UInt8* p = texture.GetRawImageData();
    for (int i = 0; i < texture.GetImageCount() * texture.GetCompleteImageSize(); ++i)
        p[i] = UInt8(seed + i * 29);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    Object::InitializeAllClasses();
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);

    // The bundle: a little in front, then 32 x 32 DXT1 with its six levels.
    testsupport::BundleWriter bundleWriter(kBundleId, bundle::kTexture);
    bundleWriter.AddBytes({1, 2, 3});
    std::vector<UInt8> blocks(size_t(CalculateMipMapOffset(32, 32, kTexFormatDXT1, 6)));
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = UInt8(i * 41 + 3);
    const bundle::ResourceId rid = bundleWriter.AddBytes(blocks);
    std::vector<UInt8> bundleBytes = bundleWriter.Bytes();
    bundle::s_Registry.Register(kBundleId, bundleBytes.data(), UInt32(bundleBytes.size()), true);

    Texture2D argb, dxt, cmpr;
    argb.InitTexture(16, 16, kTexFormatARGB32, 1, 1);
    Fill(argb, 1);
    argb.GetSettings().m_FilterMode = 2;
    if (!testsupport::ReadBundleTexture(dxt, rid, 32, 32, kTexFormatDXT1, true))
        return 1;
    cmpr.InitTexture(16, 16, kTexFormatWiiCMPR, 1, 1);
    Fill(cmpr, 2);
    Cubemap cube;
    cube.InitTexture(8, 8, kTexFormatRGB24, 1, 6);
    Fill(cube, 3);
    TextureRect rect;
    rect.InitTexture(8, 4, kTexFormatAlpha8, 0, 1);
    Fill(rect, 4);
    MovieTexture movie;
    movie.SetMovieData({'T', 'H', 'P', 0, 9, 8, 7});
    RenderTexture colourTarget, depthTarget;
    colourTarget.SetIsPowerOfTwo(true);
    colourTarget.SetWidth(64);
    colourTarget.SetHeight(32);
    depthTarget.SetWidth(100);
    depthTarget.SetHeight(60);
    depthTarget.SetColorFormat(kRTFormatDepth);
    depthTarget.SetDepthFormat(kDepthFormat16);

    struct Seed {
        const char* name;
        std::vector<Object*> objects;
        bool bundle;
    };
    const Seed seeds[] = {
        {"argb32_mips", {&argb}, false},
        {"dxt1_bundle", {&dxt}, true},
        {"cmpr_inline", {&cmpr}, false},
        {"cubemap", {&cube}, false},
        {"rect", {&rect}, false},
        {"movie", {&movie}, false},
        {"render_textures", {&colourTarget, &depthTarget}, false},
        {"all", {&argb, &dxt, &cmpr, &cube, &rect, &movie, &colourTarget}, true},
    };
    std::string list;
    for (const Seed& seed : seeds) {
        testsupport::SerializedFileWriter writer;
        SInt32 localID = 1;
        for (Object* object : seed.objects)
            writer.AddObject(*object, localID++);
        const std::vector<UInt8> file = writer.Build();
        const std::string path = folder + "/" + seed.name;
        if (!fuzzseeds::WriteBundleAndFile(path, seed.bundle ? bundleBytes : std::vector<UInt8>(),
                                           file))
            return 1;
        list += (list.empty() ? "" : ",") + path;
    }
    bundle::s_Registry.Remove(kBundleId);
    return fuzzseeds::WriteBytes(argv[2], std::vector<UInt8>(list.begin(), list.end())) ? 0 : 1;
}
