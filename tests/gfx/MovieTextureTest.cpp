// Movie-texture assets: they load and keep their data and audio clip, and never play.
#include "TextureFixtures.h"

#include "core/PPtr.h"
#include "gfx/Image.h"
#include "audio/AudioClip.h"
#include "gfx/MovieTexture.h"
#include "serialize/DiscFolder.h"
#include "serialize/PersistentManager.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"
#include "support/SerializedFileWriter.h"
#include "support/StoredObject.h"
#include "support/WritingPersistentManager.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace gfxtest {
namespace {

using testsupport::Put32;

// A movie texture without a name as the streamed writer lays it out.
std::vector<unsigned char> StoredMovie(bool loop, const std::vector<UInt8>& movie) {
    // Resulting offsets: name length 0, loop flag 4, clip reference 8, byte count 16, data 20. The
    // tests below index into these bytes, so a change of layout here moves their offsets too.
    std::vector<UInt8> out;
    Put32(out, 0);
    // The flag takes one byte; the three zeros align the next word to offset 8.
    out.insert(out.end(), {UInt8(loop), 0, 0, 0});
    Put32(out, 0); // the audio clip: none
    Put32(out, 0);
    // The count is that of the movie bytes alone, without the padding added below.
    Put32(out, UInt32(movie.size()));
    out.insert(out.end(), movie.begin(), movie.end());
    // Pads the end to a multiple of four: 7 movie bytes end at 27, so one zero makes 28; 8 bytes
    // end at 28 and need none.
    while (out.size() % 4)
        out.push_back(0);
    return std::vector<unsigned char>(out.begin(), out.end());
}

TEST(MovieTexture, ALoadedMovieNeverPlaysAndShowsNoFrame) {
    // Seven bytes, so that data returned with its padding byte would differ from what was stored.
    const std::vector<UInt8> movie = {'T', 'H', 'P', 0, 1, 2, 3};
    // Both readers must give the same object: the plain one, and the tolerant one that works from
    // a StoredObject.
    for (bool tolerant : {false, true}) {
        ObjectPtr<MovieTexture> texture = Make<MovieTexture>();
        std::vector<unsigned char> bytes = StoredMovie(true, movie);
        if (tolerant) {
            // Storing the fresh object supplies the rest of the record, type tree included; only
            // its bytes are replaced by the hand-made ones.
            testsupport::StoredObject stored = testsupport::StoreObject(*texture);
            stored.bytes = bytes;
            ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *texture));
        } else {
            ASSERT_TRUE(ReadObjectFromVector(texture.get(), bytes, 0));
        }
        texture->AwakeFromLoad(true);
        EXPECT_EQ(texture->GetMovieData(), movie) << tolerant;
        EXPECT_FALSE(texture->IsPlaying());
        // Play has to be harmless and without effect, and Pause and Stop must cope with a movie
        // that never started.
        texture->Play();
        EXPECT_FALSE(texture->ReadyToPlay());
        texture->Pause();
        texture->Stop();
        EXPECT_FALSE(texture->IsPlaying());
        EXPECT_EQ(texture->GetDataWidth(), 0);
        EXPECT_EQ(texture->GetDataHeight(), 0);
        EXPECT_EQ(texture->GetDimension(), kTexDim2D);
        EXPECT_EQ(texture->GetWrapMode(), 1) << "made clamped";

        Image destination(4, 4, kTexFormatRGBA32);
        // 4 x 4 pixels of 4 bytes are 64 bytes. The fill value makes a write to any of them show
        // up in the loop below.
        std::memset(destination.GetImageData(), 0x6B, 64);
        // The call reports success although it writes nothing, so a caller cannot tell from the
        // result that there was no picture.
        EXPECT_TRUE(texture->ExtractImage(&destination, 0));
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(destination.GetImageData()[i], 0x6B) << i;
    }
}

TEST(MovieTexture, TheLoopFlagIsDroppedAndTheDataPadded) {
    ObjectPtr<MovieTexture> texture = Make<MovieTexture>();
    // Stored with the loop flag set; the comparison after writing expects the same bytes with the
    // flag at 0.
    std::vector<unsigned char> stored = StoredMovie(true, {7, 8, 9});
    ASSERT_TRUE(ReadObjectFromVector(texture.get(), stored, 0));
    std::vector<unsigned char> written;
    WriteObjectToVector(*texture, &written, 0);
    EXPECT_EQ(written, StoredMovie(false, {7, 8, 9}));
    // count 3, the three bytes, one byte of padding
    ASSERT_EQ(written.size(), 24u);
    // The count fills bytes 16 to 19, high byte first, so its low byte is at 19. The data follows
    // at 20 to 22 and the padding at 23.
    EXPECT_EQ(written[19], 3);
    EXPECT_EQ(written[23], 0);

    // A count the object cannot hold leaves the data as it was.
    std::vector<unsigned char> bad = StoredMovie(false, {1, 2, 3});
    // Overwrites the high byte of the count: 3 becomes 0x7F000003, far more than the bytes that
    // follow.
    bad[16] = 0x7F;
    EXPECT_FALSE(ReadObjectFromVector(texture.get(), bad, 0));
    // The refused stream carried 1, 2, 3, so the old 7, 8, 9 shows that nothing of it was taken
    // over.
    EXPECT_EQ(texture->GetMovieData(), (std::vector<UInt8>{7, 8, 9}));
}

TEST(MovieTexture, TheAudioClipIsATypedReference) {
    ObjectPtr<MovieTexture> texture = Make<MovieTexture>();
    testsupport::StoredObject stored = testsupport::StoreObject(*texture);
    // The steps to children 2 and 3 below need at least four of them.
    ASSERT_GE(stored.tree.m_Children.size(), 4u);
    const TypeTree& clip = *std::next(stored.tree.m_Children.begin(), 2);
    EXPECT_EQ(clip.m_Name, "m_AudioClip");
    EXPECT_EQ(clip.m_Type, "PPtr<AudioClip>");
    EXPECT_EQ(clip.m_MetaFlag & 16, 16);
    const TypeTree& data = *std::next(stored.tree.m_Children.begin(), 3);
    EXPECT_EQ(data.m_Name, "m_MovieData");
    EXPECT_EQ(data.m_Type, "vector");
    EXPECT_EQ(data.m_MetaFlag & 1, 1);
}

class MovieFiles : public ::testing::Test {
protected:
    // Objects that came from the files are deleted while the manager still exists, and the manager
    // goes before the disc it read from.
    ~MovieFiles() override {
        DeleteObjectsOfFiles();
        m_PM.reset();
    }
    DiscFolder m_Disc;
    std::unique_ptr<PersistentManager> m_PM;
};

TEST_F(MovieFiles, WakingLoadsTheAudioClip) {
    const std::string path = "/movies.assets";
    {
        // The inner block ends the lives of the writer and the source objects before the reading
        // manager is made, so what is found afterwards comes from the file.
        testsupport::WritingPersistentManager writer;
        ObjectPtr<MovieTexture> movie = Make<MovieTexture>();
        ObjectPtr<AudioClip> clip = Make<AudioClip>();
        movie->SetAudioClip(clip->GetInstanceID());
        // A second movie names a texture where its clip should be.
        ObjectPtr<MovieTexture> other = Make<MovieTexture>();
        ObjectPtr<Texture2D> texture = MakeFilled(4, 4, kTexFormatRGB24, false);
        // The setter takes a bare instance ID, so a texture's ID is accepted here; the type
        // matters only when the reference is resolved.
        other->SetAudioClip(texture->GetInstanceID());
        // The file IDs 1 to 4 given here must match those passed to AddObject below, since
        // references between the objects are written through this mapping.
        writer.MakeObjectPersistentAtFileID(movie->GetInstanceID(), 1, path);
        writer.MakeObjectPersistentAtFileID(clip->GetInstanceID(), 2, path);
        writer.MakeObjectPersistentAtFileID(other->GetInstanceID(), 3, path);
        writer.MakeObjectPersistentAtFileID(texture->GetInstanceID(), 4, path);
        testsupport::SerializedFileWriter file;
        file.SetWriteOptions(kSerializedFileMode);
        writer.BeginFile(path, {});
        file.AddObject(*movie, 1);
        file.AddObject(*clip, 2);
        file.AddObject(*other, 3);
        file.AddObject(*texture, 4);
        writer.EndFile();
        std::vector<UInt8> bytes = file.Build();
        ASSERT_TRUE(m_Disc.Put(path, std::string(bytes.begin(), bytes.end())));
    }
    // The file is put on the disc first, then the disc is mounted, and only then is the manager
    // made that reads from it.
    m_Disc.Mount();
    m_PM.reset(new PathNamePersistentManager(0, 2));
    const SInt32 clipID = m_PM->GetInstanceIDFromPathAndFileID(path, 2);
    MovieTexture* movie = dynamic_pptr_cast<MovieTexture>(
        PPtr<Object>::FromInstanceID(m_PM->GetInstanceIDFromPathAndFileID(path, 1)));
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->GetAudioClip().GetInstanceID(), clipID);
    // Looked up by ID before the reference itself is used: resolving a PPtr can load its object,
    // which would hide whether waking the movie had done so.
    EXPECT_NE(Object::IDToPointer(clipID), nullptr) << "loaded on demand when the movie woke";
    EXPECT_NE(static_cast<AudioClip*>(movie->GetAudioClip()), nullptr);

    MovieTexture* other = dynamic_pptr_cast<MovieTexture>(
        PPtr<Object>::FromInstanceID(m_PM->GetInstanceIDFromPathAndFileID(path, 3)));
    ASSERT_NE(other, nullptr);
    // The reference leads to file ID 4, a Texture2D, so resolving it as an AudioClip gives null
    // and not a wrongly typed pointer.
    EXPECT_EQ(static_cast<AudioClip*>(other->GetAudioClip()), nullptr) << "not a clip";
}

} // namespace
} // namespace gfxtest
