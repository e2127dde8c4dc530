/*
 * Meshes are written to their stored form and read back here, with each channel either inline in
 * the stream or held as a reference into a mesh bundle. Most tests change the quad fixture, write
 * it, register the bundle writer's bytes, and read the mesh with the plain or the tolerant reader
 * followed by AwakeFromLoad. Writing comes before registering, because writing the stream is what
 * puts the channel data into the bundle. A channel read from a bundle is an unmanaged view of its
 * memory, so the tests check who owns a channel (is_managed) as well as its values. Snapshot
 * compares whole meshes, and a log capture checks what was reported.
 */
#include "MeshTestSupport.h"

#include "platform/wii/WiiMemory.h"
#include "serialize/MemoryCacher.h"
#include "serialize/PersistentManager.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "support/BundleWriter.h"
#include "support/LogCapture.h"
#include "support/MeshFileWriter.h"
#include "support/SerializedFileWriter.h"
#include "support/StoredObject.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

using testsupport::BundleWriter;
using testsupport::MeshFixture;

namespace {

// The two ids differ in their first argument, 0 for the first level and 5 for a later one. That
// difference decides whether the reference walk below leaves a channel borrowed or copies it.
const UInt32 kBundle = bundle::MakeBundleId(0, bundle::kLevelReferrer, bundle::kMesh);
const UInt32 kOtherBundle = bundle::MakeBundleId(5, bundle::kLevelReferrer, bundle::kMesh);

// A quad with every channel.
MeshFixture Quad() {
    MeshFixture m;
    m.name = "quad";
    // Four vertices make 0 to 3 the valid indices, and 4 the length that each per-vertex channel
    // must have. The tests with inconsistent data break one of these two rules at a time.
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.indices = {0, 1, 2, 2, 1, 3};
    m.OneListSubMesh();
    // In memory a texture coordinate is fixed point with 4096 to the unit, so the first pair is
    // expected back as 0.25 * 4096 = 1024 and -1 * 4096 = -4096.
    m.uv = {{0.25f, -1}, {1, 0}, {0, 1}, {0.5f, 0.5f}};
    m.uv1 = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
    m.colors = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0x80808080u};
    // Normals are fixed point too, with 16384 to the unit: (0, 1, 0) reads back as (0, 16384, 0).
    // The four differ, so a mix-up of vertices shows.
    m.normals = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, -1}};
    // Each entry is four weights, then the four bones they belong to. The last vertex puts its
    // whole weight in the fourth slot, so a reader that handled fewer than four slots would be
    // caught.
    m.skin = {{{0.5f, 0.5f, 0, 0}, {1, 2, 0, 0}},
              {{1, 0, 0, 0}, {3, 0, 0, 0}},
              {{0.25f, 0.75f, 0, 0}, {4, 5, 0, 0}},
              {{0, 0, 0, 1}, {0, 0, 0, 6}}};
    m.collision = {0, 1, 2, 2, 1, 3};
    m.collisionVertexCount = 4;
    // The translation 5, 6, 7 is the last column, so element (0, 3) is 5. A transposed read would
    // give 0 there.
    m.bindPoses = {{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}}; // row by row
    m.center = {0.5f, 0.5f, 0};
    m.extent = {0.5f, 0.5f, 0};
    return m;
}

// One bit for each channel: shifting 1 by the channel count and subtracting 1 sets every bit below
// it.
const unsigned kAllChannels = (1u << MeshFixture::kChannelCount) - 1;

// Tells whether a channel is a view into the given block: it must not own its memory, and its
// first byte must lie in the half-open range from bundle to bundle + size. The end of the
// channel's data is not compared.
template <class Channel> bool Borrows(const Channel& c, const void* bundle, size_t size) {
    const UInt8* p = reinterpret_cast<const UInt8*>(c.data());
    const UInt8* b = static_cast<const UInt8*>(bundle);
    return !c.is_managed() && p >= b && p < b + size;
}

// Holds the bundles that a test registers, and gives it the two ways of reading. The readers are
// static because they use no fixture state: the bundle to borrow from is found by the id in the
// stream, so it has to be registered before they run.
class MeshFiles : public ::testing::Test {
protected:
    // Returns the address of the loaded bytes, which tests compare with channel pointers. One
    // writer can be registered under two ids, as the test with another bundle's colours does.
    void* Register(BundleWriter& writer, UInt32 id) { return m_Bundles.Register(writer, id); }
    // The plain reader, then the wake-up.
    static std::unique_ptr<Mesh> ReadPlain(std::vector<UInt8> bytes) {
        std::unique_ptr<Mesh> m(new Mesh());
        // EXPECT is used because gtest's ASSERT macros need a function that returns void. After a
        // failed read the caller still gets a mesh, so its own checks run as well.
        EXPECT_TRUE(ReadObjectFromVector(m.get(), bytes, 0));
        m->AwakeFromLoad(true);
        return m;
    }
    // Reads bytes whose layout is described by a type tree passed along with them. This is how a
    // file of an older layout gets into the present Mesh class.
    static std::unique_ptr<Mesh> ReadTolerant(const std::vector<UInt8>& bytes,
                                              const TypeTree& tree) {
        testsupport::StoredObject stored;
        stored.tree = tree;
        stored.bytes = bytes;
        std::unique_ptr<Mesh> m(new Mesh());
        testsupport::ReadStoredTolerant(stored, *m);
        m->AwakeFromLoad(true);
        return m;
    }

    RegisteredBundles m_Bundles;
};

// The longest path: a serialized level file on a mounted disc, read through the persistent
// manager, with all channels in a separate bundle. The bundle has to be registered before
// ReadObject, since a reference to a bundle that is not loaded leaves its channel empty.
TEST_F(MeshFiles, ALevelFileReadsItsChannelsInPlaceFromTheMeshBundle) {
    BundleWriter bundle(kBundle, bundle::kMesh);
    bundle.AddBytes({1, 2, 3}); // something before, so offsets are not 0
    MeshFixture quad = Quad();
    quad.bundled = kAllChannels;
    testsupport::SerializedFileWriter file;
    // Object 1 of the file is the one asked for below by path and file ID. The call also appends
    // the quad's channels to the bundle, so the bundle's bytes are complete only after it.
    testsupport::AddMesh(file, 1, quad, &bundle);
    const std::vector<UInt8> level = file.Build();
    void* memory = Register(bundle, kBundle);
    const size_t size = bundle.Bytes().size();

    MountedDisc disc;
    disc.Put("level0", level);
    {
        PathNamePersistentManager manager(0, 2);
        const int id = manager.GetInstanceIDFromPathAndFileID("/kelvo/Data/level0", 1);
        testsupport::LogCapture log;
        Mesh* mesh = dynamic_pptr_cast<Mesh>(manager.ReadObject(id));
        // The lines below go through this pointer, so the test has to stop here if the read or the
        // cast gave null.
        ASSERT_NE(mesh, nullptr);
        EXPECT_FALSE(log.Contains("Mesh")) << log.All();
        EXPECT_EQ(mesh->GetName(), "quad");
        EXPECT_EQ(mesh->GetBundleID(), kBundle);
        // Every channel is a view of the bundle itself, on a 32-byte boundary.
        EXPECT_TRUE(Borrows(mesh->GetIndexBuffer(), memory, size));
        EXPECT_TRUE(Borrows(mesh->GetVertices(), memory, size));
        EXPECT_TRUE(Borrows(mesh->GetUV(), memory, size));
        EXPECT_TRUE(Borrows(mesh->GetUV1(), memory, size));
        EXPECT_TRUE(Borrows(mesh->GetColors(), memory, size));
        EXPECT_TRUE(Borrows(mesh->GetSkin(), memory, size));
        EXPECT_TRUE(Borrows(mesh->GetNormals(), memory, size));
        EXPECT_TRUE(Borrows(mesh->GetCollisionTriangles(), memory, size));
        for (const void* p :
             {(const void*)mesh->GetVertices().data(), (const void*)mesh->GetUV().data(),
              (const void*)mesh->GetColors().data(), (const void*)mesh->GetNormals().data()})
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        // The last vertex is checked because it shows that the view covers the whole channel and
        // not just its start.
        EXPECT_EQ(Positions(*mesh)[3], Vector3f(1, 1, 0));
        EXPECT_EQ(UVs(mesh->GetUV())[0], std::make_pair(1024, -4096));
        EXPECT_EQ(Triangles(*mesh), quad.indices);
        // Vertex 2 is bound to bones 4 and 5, so slot 1 holds bone 5.
        EXPECT_EQ(mesh->GetSkin()[2].GetBoneIndex(1), 5);
        EXPECT_EQ(mesh->GetBindposes().size(), 1u);
        // The test deletes the mesh itself, while the manager that read it is still alive.
        delete mesh;
    }
}

// A mesh may have just some of its channels in a bundle. Here the indices are inline and so owned,
// while the vertices are borrowed, and the bundle ID comes from the channels that are references.
TEST_F(MeshFiles, TheBundleIDIsThatOfTheFirstBundledChannel) {
    BundleWriter five(kOtherBundle, bundle::kMesh);
    MeshFixture quad = Quad();
    // Shifts bind tighter than the bitwise or, so this sets exactly two channel bits.
    quad.bundled = 1u << MeshFixture::kVertices | 1u << MeshFixture::kUV0;
    const std::vector<UInt8> bytes = testsupport::WriteMeshStream(quad, &five);
    Register(five, kOtherBundle);
    std::unique_ptr<Mesh> mesh = ReadPlain(bytes);
    EXPECT_EQ(mesh->GetBundleID(), kOtherBundle);
    EXPECT_TRUE(mesh->GetIndexBuffer().is_managed());
    EXPECT_FALSE(mesh->GetVertices().is_managed());

    // With no bundled channel there is no bundle to name, and the ID reads as all ones. No writer
    // is needed either, hence the null pointer.
    quad.bundled = 0;
    EXPECT_EQ(ReadPlain(testsupport::WriteMeshStream(quad, nullptr))->GetBundleID(), 0xFFFFFFFFu);
}

// A mesh borrows from a single bundle. When one reference names a different one, that channel
// alone is left empty and reported, and the vertices and triangles stay as they were.
TEST_F(MeshFiles, AChannelInAnotherBundleIsLeftEmpty) {
    MeshFixture quad = Quad();
    quad.bundled = 1u << MeshFixture::kVertices | 1u << MeshFixture::kColors;
    // The offset worked out below counts the bundled positions as a 12-byte reference and an empty
    // array of 4 bytes. An array with contents would move the colour reference further on.
    quad.fillScratchArrays = false;
    BundleWriter writer(kBundle, bundle::kMesh);
    std::vector<UInt8> bytes = testsupport::WriteMeshStream(quad, &writer);
    Register(writer, kBundle);
    // With the second ID registered as well, the colours cannot come out empty merely because
    // their bundle is not loaded. What is left to explain it is the mismatch of IDs.
    Register(writer, kOtherBundle); // the same bytes, loaded as another bundle
    // The colour reference names the other bundle: name (8 bytes), index width (4), the
    // inline indices' reference (12), the positions' reference and empty array (16), the
    // two inline texture-coordinate references (24), then the colours' data and bundle words.
    const size_t colourBundleWord = 8 + 4 + 12 + 16 + 24 + 4;
    // The sum is 68. Asserting that the word there is the bundle's ID stops the test if the stream
    // layout changes, before the next line overwrites some other field.
    ASSERT_EQ(ReadBE32(&bytes[colourBundleWord]), kBundle);
    // The stream is big-endian, so the word is both checked and replaced in that order.
    WriteBE32(&bytes[colourBundleWord], kOtherBundle);
    testsupport::LogCapture log;
    std::unique_ptr<Mesh> mesh = ReadPlain(bytes);
    EXPECT_EQ(mesh->GetBundleID(), kBundle);
    EXPECT_TRUE(mesh->GetColors().empty());
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_EQ(Triangles(*mesh), quad.indices);
    EXPECT_TRUE(log.Contains("The mesh 'quad' has channels outside its bundle")) << log.All();
    EXPECT_TRUE(log.Contains("left empty: colors."));
}

TEST_F(MeshFiles, InlineFloatFormsAreConvertedAndIndicesPadded) {
    MeshFixture quad = Quad();
    // With no bundle writer every channel goes inline, in the form a file uses: floats for texture
    // coordinates and normals. Reading has to turn these into the fixed-point forms.
    std::unique_ptr<Mesh> mesh = ReadPlain(testsupport::WriteMeshStream(quad, nullptr));
    EXPECT_EQ(UVs(mesh->GetUV())[0], std::make_pair(1024, -4096));
    EXPECT_EQ(Normals(*mesh)[0], (std::array<int, 3>{0, 16384, 0}));
    // All four bytes of this colour are 0x80, so the low byte is 0x80 whichever component it
    // holds. The components themselves are checked on colour 0.
    EXPECT_EQ(mesh->GetColors()[3].GetWord() & 0xFF, 0x80u);
    EXPECT_EQ(mesh->GetColors()[0].r, 0xFF);
    EXPECT_EQ(mesh->GetColors()[0].a, 0xFF);
    EXPECT_EQ(mesh->GetColors()[0].g, 0x00);

    // The writer pads the index bytes to 4: nothing after 12 bytes, 2 bytes after 6.
    std::vector<UInt8> six, three;
    // Six 16-bit indices take 12 bytes, already a multiple of 4. Three take 6 and are padded to 8.
    // The streams therefore differ by 4 bytes, which the check below writes as 6 less 2.
    WriteObjectToVector(*mesh, &six, 0);
    const UInt16 tri[] = {0, 1, 2};
    // This is the one change between the two writes, so the index bytes alone have to account for
    // the difference in size.
    ASSERT_TRUE(mesh->SetTrianglesComplex(tri, 3, 0, Mesh::kIndicesAre16Bit));
    WriteObjectToVector(*mesh, &three, 0);
    EXPECT_EQ(six.size() - three.size(), 6u - 2u);
}

// In the first version the submeshes sat inside levels of detail, each with a list of triangles
// and a strip. The tolerant reader has to flatten this into one index buffer with a submesh for
// each entry of the first level.
TEST_F(MeshFiles, TheFirstVersionKeepsItsIndicesPerLevelOfDetail) {
    testsupport::MeshV1 old;
    old.vertices = GridPositions(3, 1);
    // The first level has a submesh with two listed triangles and one with a strip of five
    // indices. The second level has a single triangle. Two submeshes are expected, so the second
    // level adds none.
    old.lods = {{{{{0, 1, 4}, {4, 1, 5}}, {}}, {{}, {1, 2, 5, 6, 3}}}, {{{{0, 1, 2}}, {}}}};
    std::vector<UInt8> bytes;
    TypeTree tree;
    testsupport::WriteMeshV1(old, &bytes, &tree);
    std::unique_ptr<Mesh> mesh = ReadTolerant(bytes, tree);
    EXPECT_EQ(mesh->GetName(), "old mesh");
    ASSERT_EQ(mesh->GetSubMeshCount(), 2);
    const SubMesh& list = mesh->GetSubMeshFast(0);
    EXPECT_EQ(list.indexCount, 6u);
    EXPECT_EQ(list.isTriStrip, 0u);
    EXPECT_EQ(list.triangleCount, 2u);
    // A strip of n indices makes n - 2 triangles, here 5 - 2 = 3. It starts right behind the
    // list's six 16-bit indices, at byte 6 * 2 = 12.
    const SubMesh& strip = mesh->GetSubMeshFast(1);
    EXPECT_EQ(strip.indexCount, 5u);
    EXPECT_NE(strip.isTriStrip, 0u);
    EXPECT_EQ(strip.triangleCount, 3u);
    EXPECT_EQ(strip.firstByte, 12u);
    EXPECT_TRUE(mesh->GetUse16BitIndices());

    // A file without levels must still load, and gives a mesh without submeshes.
    old.lods.clear();
    testsupport::WriteMeshV1(old, &bytes, &tree);
    EXPECT_EQ(ReadTolerant(bytes, tree)->GetSubMeshCount(), 0);
}

// Writing a mesh that borrows from a bundle puts its channels inline, so what is read back owns
// its memory even though the bundle is still registered. Writing also changes the source: some of
// its views become owned copies, though its contents stay equal.
TEST_F(MeshFiles, AWrittenMeshReadsBackWholeAndTheSourceOwnsItsChannels) {
    BundleWriter writer(kBundle, bundle::kMesh);
    MeshFixture quad = Quad();
    quad.bundled = kAllChannels;
    const std::vector<UInt8> stored = testsupport::WriteMeshStream(quad, &writer);
    Register(writer, kBundle);
    std::unique_ptr<Mesh> source = ReadPlain(stored);
    // Taken before the write, because the write changes who owns the source's channels.
    const std::vector<UInt8> before = Snapshot(*source);

    std::vector<UInt8> bytes;
    WriteObjectToVector(*source, &bytes, 0);
    std::unique_ptr<Mesh> copy = ReadPlain(bytes);
    EXPECT_EQ(Snapshot(*copy), before);
    EXPECT_EQ(copy->GetName(), "quad");
    // Row 0, column 3 holds the translation 5, which shows that the matrix kept its orientation
    // through both the write and the read.
    EXPECT_EQ(copy->GetBindposes()[0].Get(0, 3), 5.0f);
    for (bool managed :
         {copy->GetIndexBuffer().is_managed(), copy->GetVertices().is_managed(),
          copy->GetUV().is_managed(), copy->GetUV1().is_managed(), copy->GetColors().is_managed(),
          copy->GetSkin().is_managed(), copy->GetNormals().is_managed(),
          copy->GetCollisionTriangles().is_managed()})
        EXPECT_TRUE(managed);
    // Writing made these channels of the source owned; the others still borrow.
    EXPECT_TRUE(source->GetIndexBuffer().is_managed());
    EXPECT_TRUE(source->GetVertices().is_managed());
    EXPECT_TRUE(source->GetColors().is_managed());
    EXPECT_TRUE(source->GetSkin().is_managed());
    EXPECT_TRUE(source->GetCollisionTriangles().is_managed());
    // These two have a stored form of floats that differs from the fixed-point form in memory, and
    // writing them is expected to leave the views in place.
    EXPECT_FALSE(source->GetUV().is_managed());
    EXPECT_FALSE(source->GetNormals().is_managed());
    EXPECT_EQ(Snapshot(*source), before);
}

// The reference walk runs over what survives a level change, before the level's bundles go:
// every borrowed channel is copied then, unless it lies in memory no level change drops (the
// first level's bundles in blocks of their own).
TEST_F(MeshFiles, WalkingReferencesOwnsEveryChannelALevelChangeCouldDrop) {
    // Here shared says that the block is part of a larger buffer, and owned is the outcome
    // expected for all eight channels. The first level's ID appears twice with opposite results,
    // so the ID alone does not decide. The asset bundle also has index 0 but another referrer, so
    // the index alone does not decide either.
    const struct {
        const char* name;
        UInt32 id;
        bool shared;
        bool owned;
    } cases[] = {
        {"a later level's bundle", kOtherBundle, false, true},
        {"the first level's bundle", kBundle, false, false},
        {"the first level's bundle in a shared buffer", kBundle, true, true},
        {"an asset bundle", bundle::MakeBundleId(0, bundle::kAssetBundleReferrer, bundle::kMesh),
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BundleWriter writer(c.id, bundle::kMesh);
        MeshFixture quad = Quad();
        quad.bundled = kAllChannels;
        const std::vector<UInt8> stored = testsupport::WriteMeshStream(quad, &writer);
        // The size is rounded up to 32 to go with the 32-byte alignment of the block. The block is
        // allocated here rather than through the fixture, since the test has to choose the shared
        // flag and overwrite the memory later.
        writer.PadTo(32);
        void* memory = wii::AllocMem2(writer.Bytes().size(), 32);
        std::memcpy(memory, writer.Bytes().data(), writer.Bytes().size());
        bundle::s_Registry.Register(c.id, memory, UInt32(writer.Bytes().size()), c.shared);
        std::unique_ptr<Mesh> mesh = ReadPlain(stored);
        // If the channels were owned already, the cases that expect copies would pass without the
        // walk doing anything.
        ASSERT_FALSE(mesh->GetVertices().is_managed());
        const std::vector<UInt8> before = Snapshot(*mesh);

        std::set<SInt32> ids;
        // Collecting the references is what runs the walk, and the copying happens as a side
        // effect of it. The set itself holds just the mesh's own ID.
        CollectPPtrs(*mesh, &ids);
        EXPECT_EQ(ids, std::set<SInt32>{mesh->GetInstanceID()}) << "the mesh refers to nothing";
        for (bool managed :
             {mesh->GetIndexBuffer().is_managed(), mesh->GetVertices().is_managed(),
              mesh->GetUV().is_managed(), mesh->GetUV1().is_managed(),
              mesh->GetColors().is_managed(), mesh->GetSkin().is_managed(),
              mesh->GetNormals().is_managed(), mesh->GetCollisionTriangles().is_managed()})
            EXPECT_EQ(managed, c.owned);
        // The bundle ID stays even after the channels are copied, so it cannot be used to tell
        // whether the mesh still borrows.
        EXPECT_EQ(mesh->GetBundleID(), c.id);
        // Whatever the bundle's memory holds afterwards, the copies are the mesh's.
        std::memset(memory, 0xEE, writer.Bytes().size());
        // In the borrowed case the views now show the 0xEE bytes, so the contents are compared
        // just where the mesh has its own copies.
        if (c.owned) {
            EXPECT_EQ(Snapshot(*mesh), before);
        }
        // The bundle is unregistered before its block is freed. An unshared block is left to the
        // registry, while a shared one stays with whoever allocated it, which is the test here.
        bundle::s_Registry.Remove(c.id);
        if (c.shared)
            wii::FreeMem2(memory);
    }
}

TEST_F(MeshFiles, TheTypeTreeShowsTheFileForms) {
    const TypeTree tree = testsupport::GeneratedMeshTree();
    EXPECT_EQ(tree.m_Type, "Mesh");
    EXPECT_EQ(tree.m_Version, 2);
    // A path goes through Array.data to reach the element type of an array. The tree describes the
    // stored form, which is why this is a vector of floats and not the fixed-point pair kept in
    // memory.
    const TypeTree* uv = FindAttributeInTypeTree(tree, "m_UV.Array.data");
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->m_Type, "Vector2f");
    const TypeTree* normals = FindAttributeInTypeTree(tree, "m_TangentSpace.Array.data");
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->m_Type, "TangentHost");
    EXPECT_EQ(normals->m_ByteSize, 28);
    const TypeTree* x = FindAttributeInTypeTree(tree, "m_Vertices.Array.data.x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->m_Type, "float");
    EXPECT_EQ(FindAttributeInTypeTree(tree, "m_CollisionTriangles.Array.data")->m_Type, "UInt32");
    EXPECT_EQ(FindAttributeInTypeTree(tree, "m_Colors.Array.data")->m_Type, "ColorRGBA");
    // Four weights and four bone indices of 4 bytes each make 32.
    EXPECT_EQ(FindAttributeInTypeTree(tree, "m_Skin.Array.data")->m_ByteSize, 32);
    EXPECT_EQ(FindAttributeInTypeTree(tree, "vertices_RID")->m_Type, "ResourceId");
    // A path that is not in the tree gives null. The nested level-of-detail data belongs to the
    // old layout and must not appear in the one generated now.
    EXPECT_EQ(FindAttributeInTypeTree(tree, "m_LODData"), nullptr);
}

// The same quad takes three routes: inline through the plain reader, inline through the tolerant
// reader, and through a bundle. Equal snapshots mean that the conversion of inline floats gives
// exactly the bytes that a bundle holds ready-made.
TEST_F(MeshFiles, PlainTolerantAndBundleReadsGiveTheSameBytes) {
    MeshFixture quad = Quad();
    const std::vector<UInt8> inlineBytes = testsupport::WriteMeshStream(quad, nullptr);
    std::unique_ptr<Mesh> plain = ReadPlain(inlineBytes);
    std::unique_ptr<Mesh> tolerant = ReadTolerant(inlineBytes, testsupport::GeneratedMeshTree());
    BundleWriter writer(kBundle, bundle::kMesh);
    // Set after the inline bytes are written, so that the one fixture yields both streams from the
    // same values.
    quad.bundled = kAllChannels;
    const std::vector<UInt8> bundled = testsupport::WriteMeshStream(quad, &writer);
    Register(writer, kBundle);
    std::unique_ptr<Mesh> fromBundle = ReadPlain(bundled);
    EXPECT_EQ(Snapshot(*tolerant), Snapshot(*plain));
    EXPECT_EQ(Snapshot(*fromBundle), Snapshot(*plain));
    EXPECT_EQ(plain->GetVertexCount(), 4);
    EXPECT_EQ(plain->GetSkin()[3].GetWeight(3), 1.0f);
}

TEST_F(MeshFiles, TheTolerantReaderOverABundleBackedStreamFailsSafely) {
    BundleWriter writer(kBundle, bundle::kMesh);
    MeshFixture quad = Quad();
    // Vertices and indices are references while the other channels are inline. No values are
    // expected from this read, just the rules that hold for a mesh in every state.
    quad.bundled = 1u << MeshFixture::kVertices | 1u << MeshFixture::kIndices;
    const std::vector<UInt8> bytes = testsupport::WriteMeshStream(quad, &writer);
    Register(writer, kBundle);
    std::unique_ptr<Mesh> mesh = ReadTolerant(bytes, testsupport::GeneratedMeshTree());
    // Whatever it read, the mesh keeps to its rules.
    std::vector<UInt32> triangles = Triangles(*mesh);
    // If the vertices came out empty the count is 0, and the check then passes only when there are
    // no triangles at all.
    for (UInt32 i : triangles)
        EXPECT_LT(i, UInt32(mesh->GetVertexCount()));
    // A per-vertex channel is either absent or exactly as long as the vertices, and nothing in
    // between.
    for (size_t size : {mesh->GetUV().size(), mesh->GetColors().size(), mesh->GetNormals().size()})
        EXPECT_TRUE(size == 0 || size == size_t(mesh->GetVertexCount()));
}

// Each case spoils a fresh quad in one way, reads it, and checks both what was dropped and the
// text that reports it. The vertices are the measure for the rest: parts that do not fit them are
// removed, and the vertices stay.
TEST_F(MeshFiles, InconsistentFileDataIsDroppedWithOneReport) {
    const struct {
        const char* name;
        std::function<void(MeshFixture&)> spoil;
        std::function<void(const Mesh&)> check;
        // The text that must follow directly after the fixed part of the report. Where it ends in
        // a full stop, nothing else may be listed behind it.
        const char* dropped;
    } cases[] = {
        {"short uv", [](MeshFixture& m) { m.uv.pop_back(); },
         [](const Mesh& m) { EXPECT_TRUE(m.GetUV().empty()); }, "uv"},
        {"long colours", [](MeshFixture& m) { m.colors.push_back(0); },
         [](const Mesh& m) { EXPECT_TRUE(m.GetColors().empty()); }, "colors"},
        {"an index past the vertices", [](MeshFixture& m) { m.indices[4] = 4; },
         [](const Mesh& m) {
             // Index 4 is one past the last vertex. The submesh loses its indices but keeps its
             // place with a count of 0, so later submeshes would not move to another material.
             EXPECT_TRUE(m.GetIndexBuffer().empty());
             EXPECT_EQ(m.GetSubMeshCount(), 1);
             EXPECT_EQ(m.GetSubMeshFast(0).indexCount, 0u);
         },
         "submesh 0."},
        {"a submesh past the buffer", [](MeshFixture& m) { m.subMeshes[0].indexCount = 7; },
         [](const Mesh& m) { EXPECT_TRUE(Triangles(m).empty()); }, "submesh 0."},
        {"too few 32-bit indices",
         [](MeshFixture& m) {
             // At 32 bits the submesh's six indices need 24 bytes, and the five that are left give
             // 20.
             m.use16BitIndices = false;
             m.indices.pop_back();
         },
         [](const Mesh& m) { EXPECT_TRUE(m.GetIndexBuffer().empty()); }, "submesh 0."},
        // One bad submesh of three: the others keep their triangles and their materials' places.
        {"an index past the vertices in the middle submesh",
         [](MeshFixture& m) {
             // Three triangles of 6 bytes each start at bytes 0, 6 and 12. Index 7 spoils the
             // middle one, so the third moves down from byte 12 to byte 6 and the total falls from
             // 9 indices to 6.
             m.indices = {0, 1, 2, 2, 1, 7, 2, 1, 3};
             m.subMeshes = {{0, 3, 0, 1}, {6, 3, 0, 1}, {12, 3, 0, 1}};
         },
         [](const Mesh& m) {
             ASSERT_EQ(m.GetSubMeshCount(), 3);
             EXPECT_EQ(Triangles(m), (std::vector<UInt32>{0, 1, 2, 2, 1, 3}));
             EXPECT_EQ(m.GetSubMeshFast(1).indexCount, 0u);
             EXPECT_EQ(m.GetSubMeshFast(1).triangleCount, 0u);
             EXPECT_EQ(m.GetSubMeshFast(2).firstByte, 6u) << "the kept ones lie back to back";
             EXPECT_EQ(m.GetSubMeshFast(2).indexCount, 3u);
             EXPECT_EQ(m.GetTotalIndexCount(), 6u);
         },
         "submesh 1."},
        {"the first and last of three past the buffer",
         [](MeshFixture& m) {
             // The buffer is 12 bytes long. The first submesh starts at byte 40, and the last
             // would run from 10 to 16, so both are dropped. The middle one covers 6 to 12, just
             // fits, and moves to byte 0.
             m.indices = {0, 1, 2, 2, 1, 3};
             m.subMeshes = {{0, 3, 0, 1}, {6, 3, 0, 1}, {10, 3, 0, 1}};
             m.subMeshes[0].firstByte = 40;
         },
         [](const Mesh& m) {
             EXPECT_EQ(Triangles(m), (std::vector<UInt32>{2, 1, 3}));
             EXPECT_EQ(m.GetSubMeshFast(1).firstByte, 0u);
         },
         "submeshes 0, 2."},
        {"an index past the vertices outside every submesh",
         [](MeshFixture& m) { m.indices.insert(m.indices.end(), {9, 9, 9}); },
         [](const Mesh& m) {
             // The three extra indices belong to no submesh, so no triangle is lost. They are cut
             // off, leaving 6 of 9.
             EXPECT_EQ(Triangles(m), (std::vector<UInt32>{0, 1, 2, 2, 1, 3}));
             EXPECT_EQ(m.GetTotalIndexCount(), 6u);
         },
         "indices outside its submeshes."},
        {"a collision triangle past the vertices",
         [](MeshFixture& m) {
             // The added triangle uses vertex 9 and the stored count claims 10 vertices. Once it
             // is dropped, the highest index left is 3, and the count comes back as 4.
             m.collision.insert(m.collision.end(), {1, 9, 2});
             m.collisionVertexCount = 10;
         },
         [](const Mesh& m) {
             EXPECT_EQ(m.GetCollisionTriangles().size(), 6u);
             EXPECT_EQ(m.GetCollisionVertexCount(), 4);
         },
         "collision triangles"},
    };
    for (const auto& c : cases) {
        MeshFixture quad = Quad();
        c.spoil(quad);
        testsupport::LogCapture log;
        std::unique_ptr<Mesh> mesh = ReadPlain(testsupport::WriteMeshStream(quad, nullptr));
        c.check(*mesh);
        EXPECT_TRUE(log.Contains(std::string("its data was left out: ") + c.dropped))
            << c.name << log.All();
        // A mesh gives a single entry however much was left out, as with the two submeshes named
        // in one line above.
        EXPECT_EQ(log.Entries().size(), 1u) << c.name;
        EXPECT_EQ(mesh->GetVertexCount(), 4) << c.name;
    }
    // A bundle that is not loaded leaves its channels empty; the rest is dropped to match.
    BundleWriter unloaded(kOtherBundle, bundle::kMesh);
    // Without its bundle the mesh has 0 vertices. The inline texture coordinates then have the
    // wrong length and each index is out of range, so one missing channel empties the others too.
    MeshFixture quad = Quad();
    quad.bundled = 1u << MeshFixture::kVertices;
    testsupport::LogCapture log;
    std::unique_ptr<Mesh> mesh = ReadPlain(testsupport::WriteMeshStream(quad, &unloaded));
    EXPECT_EQ(mesh->GetVertexCount(), 0);
    EXPECT_TRUE(mesh->GetUV().empty());
    EXPECT_TRUE(Triangles(*mesh).empty());
    EXPECT_TRUE(log.Contains("The mesh 'quad' does not fit its vertices")) << log.All();
}

TEST_F(MeshFiles, ThirtyTwoBitIndicesAreReadAtTheirWidth) {
    MeshFixture m;
    m.name = "wide";
    m.use16BitIndices = false;
    // A grid of 2 by 1 cells has 3 * 2 = 6 vertices, 0 to 2 in the first row and 3 to 5 in the
    // second. The twelve indices below make its four triangles.
    m.vertices = GridPositions(2, 1);
    m.indices = {0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5};
    m.OneListSubMesh();
    m.subMeshes[0].firstByte = 0;
    std::unique_ptr<Mesh> mesh = ReadPlain(testsupport::WriteMeshStream(m, nullptr));
    ASSERT_FALSE(mesh->GetUse16BitIndices());
    EXPECT_EQ(mesh->GetTotalIndexCount(), 12u);
    EXPECT_EQ(Triangles(*mesh), m.indices);
    UInt32 tri[3];
    // Triangle 3 is made of indices 9 to 11, which are 4, 2, 5, so its second corner is 2. Reading
    // at 16 bits would land on other values.
    ASSERT_TRUE(mesh->ExtractTriangle(3, tri));
    EXPECT_EQ(tri[1], 2u);
    // The grid is flat in the xy plane, so each normal is (0, 0, 1), or 16384 in z.
    mesh->RecalculateNormals();
    EXPECT_EQ(Normals(*mesh)[5], (std::array<int, 3>{0, 0, 16384}));
    // Optimizing turns the list into a strip, which must stay at 4 bytes an index. Taken apart
    // again it still gives four triangles, or 12 list indices.
    mesh->Optimize();
    ASSERT_NE(mesh->GetSubMeshFast(0).isTriStrip, 0u);
    std::vector<UInt32> strip;
    mesh->GetStrips(strip, 0);
    EXPECT_EQ(mesh->GetIndexBuffer().size(), strip.size() * 4);
    EXPECT_EQ(Triangles(*mesh).size(), 12u);
    EXPECT_EQ(mesh->GetCollisionVertexCount(), 6);
    // Five vertices would leave index 5 without one, so the call must refuse them.
    std::vector<Vector3f> few(5, Vector3f::zero);
    testsupport::LogCapture log;
    EXPECT_FALSE(mesh->SetVertices(few.data(), 5)) << "index 5 is checked at 32 bits";
}

// Changing a borrowed channel must first give the mesh memory of its own, because the bundle's
// memory may be viewed by other meshes. A second mesh with views of the same bundle shows that it
// does not see the edits.
TEST_F(MeshFiles, EditsOfBorrowedChannelsNeverWriteIntoTheBundle) {
    BundleWriter writer(kBundle, bundle::kMesh);
    MeshFixture quad = Quad();
    quad.bundled = kAllChannels;
    const std::vector<UInt8> stored = testsupport::WriteMeshStream(quad, &writer);
    void* memory = Register(writer, kBundle);
    // A full copy of the block, compared byte for byte after the edits. A stray write anywhere in
    // it would show, not just one in the edited channels.
    const std::vector<UInt8> bundleBefore(static_cast<UInt8*>(memory),
                                          static_cast<UInt8*>(memory) + writer.Bytes().size());
    std::unique_ptr<Mesh> mesh = ReadPlain(stored);
    std::unique_ptr<Mesh> sharing(new Mesh());
    CopyMesh(*mesh, Matrix4x4f::identity, *sharing);

    const Vector2f uv[4] = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    ASSERT_TRUE(mesh->SetUV(uv, 4));
    ASSERT_TRUE(mesh->SetUV1(uv, 4));
    const Vector3f n[4] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    ASSERT_TRUE(mesh->SetNormals(n, 4));
    // The normals set just before are overwritten in place here, so both the setter and the
    // recalculation are checked against the bundle.
    mesh->RecalculateNormals();
    EXPECT_TRUE(mesh->GetUV().is_managed());
    EXPECT_TRUE(mesh->GetNormals().is_managed());
    EXPECT_EQ(UVs(mesh->GetUV())[0], std::make_pair(2048, 2048));
    EXPECT_EQ(std::vector<UInt8>(static_cast<UInt8*>(memory),
                                 static_cast<UInt8*>(memory) + writer.Bytes().size()),
              bundleBefore);
    EXPECT_EQ(UVs(sharing->GetUV())[0], std::make_pair(1024, -4096)) << "the copy still borrows";
    EXPECT_FALSE(sharing->GetUV().is_managed());
}

// The sample game's meshes are in its first level's file: the cube's channels in level 0's
// mesh bundle, the floor and the skinned column inline.
TEST_F(MeshFiles, TheSampleGamesMeshesLoadFromItsDisc) {
    // The configuration is copied so that just the disc root changes. It has to be set before
    // DVDInit, so that the disc is opened on the sample's files.
    sdk_config config = *sdkctl_config();
    config.disc_root = KELVO_SAMPLE_DISC;
    sdkctl_init(&config);
    DVDInit();
    {
        testsupport::LogCapture log;
        // The mask selects the mesh bundle alone. It must be loaded before the manager reads the
        // cube, whose channels are references into it.
        bundle::LoadBundles("/kelvo/Data/mainData", 0, 1u << bundle::kMesh, bundle::kLevelReferrer,
                            nullptr);
        ASSERT_TRUE(bundle::s_Registry.IsRegistered(kBundle));
        PathNamePersistentManager manager(0, 2);
        const std::string level = "/kelvo/Data/mainData";
        std::vector<SInt32> fileIDs;
        manager.GetAllFileIDs(level, &fileIDs);
        std::unique_ptr<Mesh> cube, plane, column;
        for (SInt32 fileID : fileIDs) {
            const SInt32 id = manager.GetInstanceIDFromPathAndFileID(level, fileID);
            // The class is looked up by ID before reading, so objects of other classes are skipped
            // without being created.
            if (manager.GetSerializedClassID(id) != Mesh::GetClassIDStatic())
                continue;
            std::unique_ptr<Mesh> mesh(dynamic_pptr_cast<Mesh>(manager.ReadObject(id)));
            ASSERT_NE(mesh, nullptr);
            // A mesh named neither Cube nor Plane goes into column, and its name is checked
            // further down.
            const std::string name = mesh->GetName();
            (name == "Cube" ? cube : name == "Plane" ? plane : column) = std::move(mesh);
        }
        ASSERT_NE(cube, nullptr);
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(cube->GetName(), "Cube");
        // Six faces with four corners each give 24 vertices, because corners are not shared
        // between faces. Two triangles a face give 12 * 3 = 36 indices.
        EXPECT_EQ(cube->GetVertexCount(), 24);
        EXPECT_EQ(cube->GetTotalIndexCount(), 36u);
        EXPECT_FALSE(cube->GetVertices().is_managed());
        EXPECT_FALSE(cube->GetNormals().is_managed());
        EXPECT_EQ(cube->GetBundleID(), kBundle);
        EXPECT_EQ(plane->GetName(), "Plane");
        EXPECT_EQ(UVs(plane->GetUV())[3], std::make_pair(4096, 4096));
        EXPECT_EQ(Normals(*plane)[0], (std::array<int, 3>{0, 16384, 0}));
        // The skinned column, inline, on two bones.
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->GetName(), "Column");
        EXPECT_EQ(column->GetSkin().size(), size_t(column->GetVertexCount()));
        EXPECT_EQ(column->GetBindposes().size(), 2u);
        // The capture started before the bundle was loaded, so loading and reading together must
        // have logged nothing.
        EXPECT_EQ(log.All(), "");
        // The cube's views point into this bundle, so the checks of its channels have to come
        // before the release.
        bundle::ReleaseBundles(0, bundle::kLevelReferrer);
    }
    // The emulated disc is global to the test program. It is reset and its root cleared so that
    // later tests do not find the sample's files.
    sdkctl_dvd_reset();
    config.disc_root = nullptr;
    sdkctl_init(&config);
}

} // namespace
