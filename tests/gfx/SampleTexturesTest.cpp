// The sample game's textures as its first level finds them: read from its shared assets with
// level 0's texture bundle loaded, woken, and uploaded into the device's table.
#include "TextureFixtures.h"

#include "../serialize/DiscFolder.h"
#include "core/PPtr.h"
#include "gfx/DXTDecompression.h"
#include "gfx/TexturesWii.h"
#include "platform/wii/File.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "support/LogCapture.h"

#include <sdk/dvd.h>
#include <sdk/gxtexdecode.h>
#include <sdk/sdkctl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace gfxtest {
namespace {

// Mounts the sample disc, loads one bundle and reads textures by file ID through a persistent
// manager, then compares the object, its entry in the device's table and the map it binds to. The
// order matters: the device must exist before a texture loads, because waking uploads it, and the
// bundle must be loaded first, because the DXT1 texture only points into it. The last part decodes
// that texture twice, from the bundle's blocks and from the uploaded image, and compares the
// pixels.
class SampleTextures : public TextureDeviceTest {
protected:
    void SetUp() override {
        TextureDeviceTest::SetUp();
        sdk_config config = *sdkctl_config();
        config.disc_root = KELVO_SAMPLE_DISC;
        sdkctl_init(&config);
        DVDInit();
        m_Directory = File::GetCurrentDirectory();
        File::SetCurrentDirectory("/kelvo/Data");
        // The mask has only the texture bit set. The referrer given here is the one TearDown
        // passes to ReleaseBundles.
        bundle::LoadBundles("/kelvo/Data/mainData", 0, 1u << bundle::kTexture,
                            bundle::kLevelReferrer, nullptr);
        m_PM.reset(new PathNamePersistentManager(0, 2));
    }
    // Undoes SetUp backwards. The loaded objects go first, while the manager, the device and the
    // bundle memory that one of them views still exist.
    void TearDown() override {
        DeleteObjectsOfFiles();
        m_PM.reset();
        bundle::ReleaseBundles(0, bundle::kLevelReferrer);
        File::SetCurrentDirectory(m_Directory);
        sdkctl_dvd_reset();
        sdk_config config = *sdkctl_config();
        config.disc_root = nullptr;
        sdkctl_init(&config);
        TextureDeviceTest::TearDown();
    }
    Texture2D* Loaded(int fileID) {
        return dynamic_pptr_cast<Texture2D>(PPtr<Object>::FromInstanceID(
            m_PM->GetInstanceIDFromPathAndFileID("sharedassets0.assets", fileID)));
    }

    std::string m_Directory;
    std::unique_ptr<PersistentManager> m_PM;
};

TEST_F(SampleTextures, TheSharedAssetsTexturesLoadAndUploadWithoutAnError) {
    testsupport::LogCapture log;
    // The level counts run down to 1 x 1, so 256 gives 9 and 64 gives 7, and the highest LOD is
    // one less: 8 and 6. The 300 x 200 texture has a single level and clamps, as its sides are not
    // powers of two.
    const struct {
        int fileID;
        const char* name;
        int width, height;
        TextureFormat format;
        int gxFormat, levels;
        GXTexWrapMode wrap;
    } cases[] = {
        {2, "Checker", 256, 256, kTexFormatARGB32, GX_TF_RGBA8, 9, GX_REPEAT},
        {3, "Sky", 300, 200, kTexFormatRGB24, wii::GetGxCompatibleFormat(kTexFormatRGB24), 1, GX_CLAMP},
        {4, "Stones", 64, 64, kTexFormatDXT1, GX_TF_CMPR, 7, GX_REPEAT},
    };
    for (const auto& c : cases) {
        Texture2D* texture = Loaded(c.fileID);
        ASSERT_NE(texture, nullptr) << c.name << ": " << log.All();
        EXPECT_EQ(texture->GetName(), c.name);
        EXPECT_EQ(texture->GetDataWidth(), c.width) << c.name;
        EXPECT_EQ(texture->GetDataHeight(), c.height) << c.name;
        EXPECT_EQ(texture->GetTextureFormat(), c.format) << c.name;
        // Woken as it loads, which uploads it under its instance ID.
        const WiiTexture* entry = Table().GetTexture(UInt32(texture->GetInstanceID()));
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(GXGetTexObjFmt(&entry->texObj), c.gxFormat) << c.name;
        EXPECT_EQ(GXGetTexObjWidth(&entry->texObj), c.width) << c.name;
        EXPECT_EQ(GXGetTexObjHeight(&entry->texObj), c.height) << c.name;
        const sdk_gx_texmap& map = Bound(texture->GetInstanceID());
        EXPECT_EQ(map.maxLod, float(c.levels - 1)) << c.name;
        EXPECT_EQ(map.wrapS, c.wrap) << c.name;
        EXPECT_EQ(map.wrapT, c.wrap) << c.name;
    }

    // The stones' blocks are viewed in the bundle, and what was uploaded is those blocks.
    Texture2D* stones = Loaded(4);
    ASSERT_NE(stones, nullptr);
    EXPECT_FALSE(stones->OwnsImageData());
    EXPECT_NE(stones->GetBundleID(), -1);
    std::vector<UInt8> fromBlocks(64 * 64 * 4), fromDevice(64 * 64 * 4);
    DecompressDXT(kTexFormatDXT1, 64, 64, stones->GetRawImageData(), 64, 64, fromBlocks.data());
    const WiiTexture* entry = Table().GetTexture(UInt32(stones->GetInstanceID()));
    ASSERT_TRUE(GXHostDecodeTexture(entry->image, 64, 64, GX_TF_CMPR, fromDevice.data(), 64 * 4));
    // The tile decoder and the block decoder round the blended palette entries apart.
    int far = 0;
    // Counts the bytes, out of 16384, that differ by more than 8, so small rounding differences
    // pass and a wrong block shows up as one number.
    for (size_t i = 0; i < fromBlocks.size(); ++i)
        far += std::abs(int(fromDevice[i]) - int(fromBlocks[i])) > 8;
    EXPECT_EQ(far, 0);

    for (const char* failure : {"Texture2D", "TexturesWii", "resource bundle", "Could not allocate"})
        EXPECT_FALSE(log.Contains(failure)) << failure << ": " << log.All();
}

} // namespace
} // namespace gfxtest
