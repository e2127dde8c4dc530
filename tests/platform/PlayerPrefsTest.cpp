#include "platform/wii/PlayerPrefs.h"

#include <sdk/os.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Image = std::vector<unsigned char>;
constexpr unsigned long kImageSize = 32768;

UInt32 Get32(const Image& im, size_t at) {
    return (UInt32(im[at]) << 24) | (UInt32(im[at + 1]) << 16) | (UInt32(im[at + 2]) << 8) |
           im[at + 3];
}
void Put32(Image& im, size_t at, UInt32 v) {
    im[at] = static_cast<unsigned char>(v >> 24);
    im[at + 1] = static_cast<unsigned char>(v >> 16);
    im[at + 2] = static_cast<unsigned char>(v >> 8);
    im[at + 3] = static_cast<unsigned char>(v);
}
// Rewrites the checksum after a test changed the image body.
void Reseal(Image& im) { Put32(im, 0, OSCalcCRC16(im.data() + 4, static_cast<u32>(im.size() - 4))); }

TEST(PlayerPrefs, NumbersAndStringsShareTheKeySpace) {
    PlayerProperties p;
    p.SetInt("k", 5);
    p.SetString("k", "text");
    EXPECT_EQ(p.GetInt("k", 7), 7);
    EXPECT_TRUE(p.HasKey("k"));
    EXPECT_EQ(p.GetString("k", ""), "text");
    p.SetFloat("k", 1.5f);
    EXPECT_EQ(p.GetString("k", "none"), "none");
    EXPECT_EQ(p.GetInt("k", 0), 1069547520); // 0x3FC00000, the float's bits
    EXPECT_EQ(p.GetFloat("missing", 2.25f), 2.25f);
    p.SetInt("i", 0x3F800000);
    EXPECT_EQ(p.GetFloat("i", 0.0f), 1.0f);
    p.DeleteKey("k");
    EXPECT_FALSE(p.HasKey("k"));
    p.DeleteAll();
    EXPECT_FALSE(p.HasKey("i"));
}

TEST(PlayerPrefs, StaticFacadeUsesTheOneStore) {
    PlayerPrefs::SetInt("facade", 3);
    EXPECT_EQ(GetPlayerProperties().GetInt("facade", 0), 3);
    EXPECT_EQ(PlayerPrefs::GetString("facade", "d"), "d");
    PlayerPrefs::DeleteKey("facade");
    EXPECT_FALSE(PlayerPrefs::HasKey("facade"));
}

TEST(PlayerPrefs, ImageLayout) {
    PlayerProperties p;
    p.SetInt("a", 1);
    p.SetString("b", "c");
    Image im(kImageSize, 0xCC);
    EXPECT_TRUE(p.SaveToMemory(im.data(), kImageSize));
    EXPECT_EQ(Get32(im, 4), 20u);
    const unsigned char records[] = {0x6E, 0x61, 0x00, 0x00, 0x00, 0x00, 0x01,
                                     0x73, 0x62, 0x00, 0x63, 0x00};
    EXPECT_EQ(std::memcmp(im.data() + 8, records, sizeof(records)), 0);
    for (size_t i = 20; i < kImageSize; ++i)
        ASSERT_EQ(im[i], 0) << i;
    EXPECT_EQ(Get32(im, 0), OSCalcCRC16(im.data() + 4, kImageSize - 4));

    PlayerProperties back;
    EXPECT_TRUE(back.ReadFromMemory(im.data(), kImageSize));
    EXPECT_EQ(back.GetInt("a", 0), 1);
    EXPECT_EQ(back.GetString("b", ""), "c");
}

TEST(PlayerPrefs, NumbersComeFirstInKeyOrder) {
    PlayerProperties p;
    p.SetString("s", "v");
    p.SetInt("z", 1);
    p.SetInt("m", 2);
    Image im(64, 0);
    ASSERT_TRUE(p.SaveToMemory(im.data(), im.size()));
    EXPECT_EQ(im[8], 'n');
    EXPECT_EQ(im[9], 'm');
    EXPECT_EQ(im[15], 'n');
    EXPECT_EQ(im[16], 'z');
    EXPECT_EQ(im[22], 's');
}

TEST(PlayerPrefs, WhatDoesNotFitIsLeftOutAndTheRestReads) {
    PlayerProperties p;
    p.SetInt("long-number-key-that-will-not-fit", 1);
    p.SetString("s", "v"); // 5 bytes: fits after the number is refused
    Image im(20, 0);
    EXPECT_FALSE(p.SaveToMemory(im.data(), im.size()));
    EXPECT_EQ(Get32(im, 4), 13u);
    PlayerProperties back;
    EXPECT_TRUE(back.ReadFromMemory(im.data(), im.size()));
    EXPECT_FALSE(back.HasKey("long-number-key-that-will-not-fit"));
    EXPECT_EQ(back.GetString("s", ""), "v");
}

TEST(PlayerPrefs, ReadingKeepsValuesAlreadyInTheStoreAndSkipsUnknownTags) {
    PlayerProperties src;
    src.SetInt("x", 1);
    src.SetInt("y", 2);
    Image im(kImageSize, 0);
    ASSERT_TRUE(src.SaveToMemory(im.data(), kImageSize));
    // Put an unknown byte between the two records.
    Image withJunk(kImageSize, 0);
    std::memcpy(withJunk.data(), im.data(), 8 + 7);
    withJunk[15] = 0x7A;
    std::memcpy(withJunk.data() + 16, im.data() + 15, 7);
    Put32(withJunk, 4, 23);
    Reseal(withJunk);

    PlayerProperties dst;
    dst.SetInt("x", 99);
    EXPECT_TRUE(dst.ReadFromMemory(withJunk.data(), kImageSize));
    EXPECT_EQ(dst.GetInt("x", 0), 99);
    EXPECT_EQ(dst.GetInt("y", 0), 2);
}

// The number 1 under "a" and the string "c" under "b", written into a whole image.
Image TwoRecordImage() {
    PlayerProperties src;
    src.SetInt("a", 1);
    src.SetString("b", "c");
    Image im(kImageSize, 0);
    EXPECT_TRUE(src.SaveToMemory(im.data(), kImageSize));
    return im;
}

// A damaged image loads nothing.
TEST(PlayerPrefs, DamagedImagesLoadNothing) {
    const Image good = TwoRecordImage();
    for (size_t at : {0, 9}) {
        Image im = good;
        im[at + 3] ^= 1; // the checksum off by one, or a changed key
        PlayerProperties dst;
        EXPECT_FALSE(dst.ReadFromMemory(im.data(), kImageSize)) << at;
        EXPECT_FALSE(dst.HasKey("a")) << at;
        EXPECT_FALSE(dst.HasKey("b")) << at;
    }
    PlayerProperties dst;
    EXPECT_FALSE(dst.ReadFromMemory(good.data(), 7)); // smaller than the header
}

// Every record that starts before the used length is read to its terminators, wherever in the
// image they lie; a used length below the header reads nothing, one beyond the image refuses
// the image. The image holds "n a 0 <1>" at 8 and "s b 0 c 0" at 15, 20 bytes used.
TEST(PlayerPrefs, RecordsStartingBeforeTheUsedLengthAreRead) {
    const Image good = TwoRecordImage();
    struct Case {
        UInt32 used;
        bool a, b;
    } cases[] = {
        {20, true, true},  // as written: the string ends exactly at the used length
        {19, true, true},  // the string's terminator at the used length
        {17, true, true},  // the string's value past the used length
        {16, true, true},  // only the string's tag before it
        {15, true, false}, // the string starts at the used length
        {12, true, false}, // inside the number record: its key and value are still read
        {9, true, false},  // only the number's tag before it
        {8, false, false}, // no records
        {4, false, false},     // below the header
    };
    for (const Case& c : cases) {
        Image im = good;
        Put32(im, 4, c.used);
        Reseal(im);
        PlayerProperties dst;
        EXPECT_TRUE(dst.ReadFromMemory(im.data(), kImageSize)) << c.used;
        EXPECT_EQ(dst.GetInt("a", 0), c.a ? 1 : 0) << c.used;
        EXPECT_EQ(dst.GetString("b", ""), c.b ? "c" : "") << c.used;
    }
    Image im = good;
    Put32(im, 4, 0x10000);
    Reseal(im);
    PlayerProperties dst;
    EXPECT_FALSE(dst.ReadFromMemory(im.data(), kImageSize));
    EXPECT_FALSE(dst.HasKey("a"));
}

// An image that fills its buffer exactly, its last string ending on the last byte; a record
// that runs out of the image is not read, and nothing outside the image is looked at.
TEST(PlayerPrefs, ImageFilledToTheLastByteReadsBack) {
    PlayerProperties src;
    src.SetString("k", std::string(16 - 8 - 4, 'v')); // 8 header + 's' k NUL vvvv NUL = 16
    Image im(16, 0xCC);
    ASSERT_TRUE(src.SaveToMemory(im.data(), im.size()));
    EXPECT_EQ(Get32(im, 4), 16u);
    PlayerProperties dst;
    EXPECT_TRUE(dst.ReadFromMemory(im.data(), im.size()));
    EXPECT_EQ(dst.GetString("k", ""), "vvvv");

    struct Case {
        const char* what;
        std::vector<unsigned char> records;
    } cases[] = {
        {"string without its last terminator", {'s', 'k', 0, 'v', 'v', 'v', 'v', 'v'}},
        {"key without a terminator", {'s', 'k', 'k', 'k', 'k', 'k', 'k', 'k'}},
        {"number value cut by the end", {'n', 'k', 'k', 'k', 'k', 0, 1, 2}},
    };
    for (const Case& c : cases) {
        // Exactly the image's bytes, so a read past the end is caught by the sanitizer.
        Image cut(16, 0);
        std::copy(c.records.begin(), c.records.end(), cut.begin() + 8);
        Put32(cut, 4, 16);
        Reseal(cut);
        PlayerProperties out;
        EXPECT_TRUE(out.ReadFromMemory(cut.data(), cut.size())) << c.what;
        EXPECT_FALSE(out.HasKey("k")) << c.what;
        EXPECT_FALSE(out.HasKey("kkkk")) << c.what;
    }
}

} // namespace

#include "support/LogCapture.h"

#include <sdk/sdkctl.h>

namespace {

TEST(PlayerPrefs, PersistingRegistersTheRegionAndReportsWhatDidNotFit) {
    PlayerPrefs::DeleteAll();
    PlayerPrefs::SetString("a-rather-long-key", "and a value that will not fit");
    Image im(24, 0);
    testsupport::LogCapture log;
    PersistPlayerPrefsToSaveRegion(im.data(), im.size());
    EXPECT_TRUE(log.Contains("do not all fit"));
    void* start;
    u32 size;
    sdkctl_saved_region(&start, &size);
    EXPECT_EQ(start, im.data());
    EXPECT_EQ(size, 24u);
    EXPECT_EQ(Get32(im, 4), 8u); // an empty but valid image
    PlayerPrefs::DeleteAll();
}

} // namespace
