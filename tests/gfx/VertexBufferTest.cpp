// Device vertex buffers: what a draw hands GX (descriptors, arrays, the index stream), whole
// primitives and long index lists, the cache flushes, the copying path, and the dynamic chunks
// with their memory retired until presentation.
#include "VBOFixture.h"

#include "core/Endian.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "platform/wii/WiiMemory.h"
#include "shaders/ChannelAssigns.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using Tintora::ChannelAssigns;
using vbotest::BEFixed16;
using vbotest::BEFloats;
using vbotest::BEIndices;

// unique_ptr runs this on a non-null buffer when its holder goes, and s_device is looked up at
// that moment. The device must therefore still exist: the tests keep their holders as locals,
// which end before TearDown.
struct DeleteVBO {
    void operator()(VBO* vbo) const { s_device->DeleteVBO(vbo); }
};
typedef std::unique_ptr<VBO, DeleteVBO> VBOPtr;

// A quad of four vertices with every channel, big-endian as a mesh keeps them.
struct QuadData {
    // Corners in the order (0,0), (1,0), (1,1), (0,1) at z = 0: three floats a vertex, 48 bytes in
    // all.
    std::vector<UInt8> positions = BEFloats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    // Three 16-bit values a vertex, so 6 bytes each. With 14 fraction bits 1.0 is stored as 16384,
    // and the format reaches just short of 2.
    std::vector<UInt8> normals = BEFixed16({0, 0, 1, 0, 0.5f, 0.5f, 1, 0, 0, 0, -1, 0}, 14);
    // The last vertex has four different bytes, so a swapped colour component would show up.
    std::vector<UInt8> colors = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 8, 7, 6};
    std::vector<UInt8> uv0 = BEFixed16({0, 0, 1, 0, 1, 1, 0, 1}, 12);
    std::vector<UInt8> uv1 = BEFixed16({0.5f, 0.25f, 0, 0, 0, 0, 0, 0}, 12);
    std::vector<UInt8> tangents = std::vector<UInt8>(4 * 16, 0);
    std::vector<UInt8> indices = BEIndices({0, 1, 2, 0, 2, 3});

    // The pointers lead into this object's vectors, so the QuadData must outlive a buffer that
    // doesn't keep its own copy. Zeroing the structure leaves the strides at 0, which stands for
    // the channel's own packed size.
    VertexBufferData Data() {
        VertexBufferData d;
        std::memset(&d, 0, sizeof(d));
        d.channel[kShaderChannelVertex] = positions.data();
        d.channel[kShaderChannelNormal] = normals.data();
        d.channel[kShaderChannelColor] = colors.data();
        d.channel[kShaderChannelTexCoord0] = uv0.data();
        d.channel[kShaderChannelTexCoord1] = uv1.data();
        d.channel[kShaderChannelTangent] = tangents.data();
        d.indices = indices.data();
        d.indexStride = 2;
        d.vertexCount = 4;
        d.indexCount = 6;
        return d;
    }
};

// The component is taken as an int so that callers can write sums such as kVertexCompTexCoord0 +
// 1; the cast back happens here.
ChannelAssigns Bindings(std::initializer_list<std::pair<ShaderChannel, int>> pairs) {
    ChannelAssigns a;
    for (const auto& p : pairs)
        a.Bind(p.first, VertexComponent(p.second));
    return a;
}

// Writes an address the way the call log does: 0x and eight hex digits, taken from the low 32
// bits. With the terminator that is 11 characters, which fits the array.
std::string Hex(const void* p) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", unsigned(reinterpret_cast<uintptr_t>(p)));
    return text;
}

class VertexBuffers : public vbotest::DeviceTest {
protected:
    // The buffer made here works from the caller's arrays, not from copies: the tests find those
    // same addresses in the GX calls. Whatever owns the data has to stay alive until the last
    // draw.
    VBOPtr MakeBuffer(const VertexBufferData& data) {
        VBOPtr vbo(m_Device->CreateVBO());
        vbo->UpdateVertexData(data, false);
        vbo->UpdateIndexData(data);
        return vbo;
    }
    const GfxDeviceStats::DrawStats& Stats() { return m_Device->GetFrameStats().GetDrawStats(); }
};

TEST_F(VertexBuffers, EachBoundChannelGetsItsDescriptorArrayAndIndex) {
    QuadData quad;
    VBOPtr vbo = MakeBuffer(quad.Data());
    // Tangents feed a texture coordinate here, yet are never sent to GX.
    ChannelAssigns channels = Bindings({{kShaderChannelVertex, kVertexCompVertex},
                                        {kShaderChannelNormal, kVertexCompNormal},
                                        {kShaderChannelTexCoord0, kVertexCompTexCoord0},
                                        {kShaderChannelTangent, kVertexCompTexCoord0 + 1}});
    // Drops what creating and filling the buffer logged, because the lists below are compared
    // whole and must hold the draw's calls alone.
    ClearLogs();
    // After the channels come the first index as a byte offset, the index count, the strip flag,
    // and the triangle and vertex counts that the statistics are expected to show.
    vbo->Draw(channels, 0, 6, false, 2, 4, 0);

    EXPECT_EQ(CallsOf("GXSetVtxDesc"),
              (std::vector<std::string>{"GXSetVtxDesc(9, 3)", "GXSetVtxDesc(10, 3)",
                                        "GXSetVtxDesc(13, 3)"}));
    // Stride 0 takes the channel's size.
    EXPECT_EQ(CallsOf("GXSetArray"),
              (std::vector<std::string>{
                  "GXSetArray(9, " + Hex(quad.positions.data()) + ", 12)",
                  "GXSetArray(10, " + Hex(quad.normals.data()) + ", 6)",
                  "GXSetArray(13, " + Hex(quad.uv0.data()) + ", 4)"}));
    // The last argument is the number of fraction bits. It has to match how the data was packed:
    // 14 for the normals, 12 for the texture coordinates, 0 for float positions.
    EXPECT_EQ(CallsOf("GXSetVtxAttrFmt"),
              (std::vector<std::string>{"GXSetVtxAttrFmt(0, 9, 1, 4, 0)",
                                        "GXSetVtxAttrFmt(0, 10, 0, 3, 14)",
                                        "GXSetVtxAttrFmt(0, 13, 1, 3, 12)"}));
    EXPECT_TRUE(Problems().empty()) << Problems()[0];

    // Three indices a vertex, or GX would have refused the stream.
    std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_TRUE(draws[0].valid);
    EXPECT_EQ(draws[0].prim, GX_TRIANGLES);
    ASSERT_EQ(draws[0].n, 6u);
    // The corners in index order 0, 1, 2, 0, 2, 3. The quad's first texture coordinates equal its
    // x and y, so one table checks both.
    const float pos[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(draws[0].v[i].pos[0], pos[i][0]) << i;
        EXPECT_FLOAT_EQ(draws[0].v[i].pos[1], pos[i][1]) << i;
        EXPECT_FLOAT_EQ(draws[0].v[i].tex[0][0], pos[i][0]) << i;
        EXPECT_FLOAT_EQ(draws[0].v[i].tex[0][1], pos[i][1]) << i;
    }
    // Vertex 1 of the stream is index 1, whose normal is (0, 0.5, 0.5). Vertex 5 of the stream is
    // index 3, with normal (0, -1, 0), which also checks the sign of the fixed-point value.
    EXPECT_FLOAT_EQ(draws[0].v[1].nrm[1], 0.5f);
    EXPECT_FLOAT_EQ(draws[0].v[1].nrm[2], 0.5f);
    EXPECT_FLOAT_EQ(draws[0].v[5].nrm[1], -1.0f);

    EXPECT_EQ(Stats().calls, 1);
    EXPECT_EQ(Stats().triangles, 2);
    // The statistic takes the 4 vertices named in the draw, not the 6 indices sent.
    EXPECT_EQ(Stats().vertices, 4);
}

TEST_F(VertexBuffers, ColoursAndSecondCoordinatesFollowTheirChannels) {
    QuadData quad;
    VertexBufferData data = quad.Data();
    // States the packed colour size outright, while the other channels leave their stride at 0.
    // Both ways of giving a packed stride are thus used in one draw.
    data.channelStrides[kShaderChannelColor] = 4;
    VBOPtr vbo = MakeBuffer(data);
    // Texture coordinate 1 feeds texture unit 0's coordinate: GX gets it as its TEX1.
    ChannelAssigns channels = Bindings({{kShaderChannelVertex, kVertexCompVertex},
                                        {kShaderChannelColor, kVertexCompColor},
                                        {kShaderChannelTexCoord1, kVertexCompTexCoord0}});
    ClearLogs();
    // Byte offset 6 is index number 3, so the three indices sent are 0, 2 and 3. That is why
    // stream vertex 0 is the red corner and stream vertex 2 is the quad's vertex 3.
    vbo->Draw(channels, 6, 3, false, 1, 4, 0); // the second triangle
    EXPECT_EQ(CallsOf("GXSetVtxDesc"),
              (std::vector<std::string>{"GXSetVtxDesc(9, 3)", "GXSetVtxDesc(11, 3)",
                                        "GXSetVtxDesc(14, 3)"}));
    std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_TRUE(draws[0].valid);
    ASSERT_EQ(draws[0].n, 3u);
    EXPECT_EQ(draws[0].v[0].clr[0].r, 255); // vertex 0: red
    EXPECT_EQ(draws[0].v[0].clr[0].g, 0);
    EXPECT_EQ(draws[0].v[2].clr[0].r, 9); // vertex 3
    EXPECT_EQ(draws[0].v[2].clr[0].a, 6);
    // These values are vertex 0 of uv1. They arrive in tex[1] because the slot follows the source
    // channel, although the binding names component 0.
    EXPECT_FLOAT_EQ(draws[0].v[0].tex[1][0], 0.5f);
    EXPECT_FLOAT_EQ(draws[0].v[0].tex[1][1], 0.25f);
}

// The source map can still name a channel after its component is unbound. A draw that took its
// indices from that map would send two a vertex where GX has been told of one, and the stream
// would no longer parse.
TEST_F(VertexBuffers, AnUnboundComponentSendsNoIndexForItsKeptSourceBit) {
    QuadData quad;
    VBOPtr vbo = MakeBuffer(quad.Data());
    ChannelAssigns channels = Bindings({{kShaderChannelVertex, kVertexCompVertex},
                                        {kShaderChannelNormal, kVertexCompNormal}});
    channels.Unbind(kVertexCompNormal);
    // Guards the premise of the test: if Unbind cleared the normal's bit, the draw below would
    // pass without trying the case.
    ASSERT_NE(channels.GetSourceMap() & (1u << kShaderChannelNormal), 0u);
    vbo->Draw(channels, 0, 6, false, 2, 4, 0);
    std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0].valid);
    EXPECT_TRUE(Problems().empty()) << Problems()[0];
}

TEST_F(VertexBuffers, WithoutIndexDataNothingIsDrawnOrCounted) {
    QuadData quad;
    VertexBufferData data = quad.Data();
    // The index count stays at 6, so the null pointer alone has to stop the draw.
    data.indices = nullptr;
    VBOPtr vbo = MakeBuffer(data);
    ClearLogs();
    vbo->Draw(Bindings({{kShaderChannelVertex, kVertexCompVertex}}), 0, 6, false, 2, 4, 0);
    EXPECT_TRUE(Draws().empty());
    // Stronger than having no draws: the vertex descriptors and arrays must not be set either, so
    // the check for indices has to come before any GX call.
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Stats().calls, 0);
}

TEST_F(VertexBuffers, OnlyWholePrimitivesAreSent) {
    std::vector<UInt32> indices(16);
    // Cycles through 0 to 3, so whatever part of the 16 indices is drawn refers to one of the four
    // vertices.
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = i % 4;
    QuadData quad;
    // The indices are replaced before Data() is called, since the assignment may move the vector's
    // storage and Data() hands out its address.
    quad.indices = BEIndices(indices);
    VertexBufferData data = quad.Data();
    data.indexCount = 16;
    VBOPtr vbo = MakeBuffer(data);
    ChannelAssigns channels = Bindings({{kShaderChannelVertex, kVertexCompVertex}});
    // Lists are cut down to a multiple of three: 7 becomes 6, and 2 becomes 0. A strip needs three
    // indices for its first triangle and one for each further triangle, so 5 are sent whole while
    // 1 or 2 give nothing.
    struct Case {
        UInt32 count;
        bool strip;
        UInt32 sent; // 0: no draw, no statistics
    } cases[] = {
        {7, false, 6}, {3, false, 3}, {2, false, 0}, {0, false, 0},
        {2, true, 0},  {3, true, 3},  {5, true, 5},  {1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.strip ? " strip" : " list"));
        sdkctl_gx_reset();
        // The statistics belong to the device, not to the GX log, so they need their own reset.
        // Without it the check for zero calls would count earlier rows.
        m_Device->GetFrameStats().ResetFrame();
        vbo->Draw(channels, 0, c.count, c.strip, 5, 4, 0);
        std::vector<sdk_gx_draw> draws = Draws();
        if (c.sent == 0) {
            EXPECT_TRUE(draws.empty());
            EXPECT_EQ(Stats().calls, 0);
        } else {
            ASSERT_EQ(draws.size(), 1u);
            EXPECT_TRUE(draws[0].valid);
            EXPECT_EQ(draws[0].n, c.sent);
            EXPECT_EQ(draws[0].prim, c.strip ? GX_TRIANGLESTRIP : GX_TRIANGLES);
            EXPECT_EQ(Stats().calls, 1);
        }
    }
}

TEST_F(VertexBuffers, ARangeOutsideTheIndexDataDrawsNothing) {
    QuadData quad;
    VBOPtr vbo = MakeBuffer(quad.Data()); // 6 indices, 12 bytes
    ChannelAssigns channels = Bindings({{kShaderChannelVertex, kVertexCompVertex}});
    // A range is good when firstByte + 2 * count is at most 12: 6 + 6 just fits, 6 + 12 does not.
    // The last two rows wrap in 32 bits: 0xFFFFFFFE + 6 gives 4, and 2 + 2 * 0xFFFFFFFF gives 0. A
    // plain sum would let both through, so the bound must be tested without overflow.
    struct Case {
        UInt32 firstByte, count;
        bool drawn;
    } cases[] = {{0, 6, true},  {6, 3, true},  {6, 6, false},          {12, 3, false},
                 {14, 3, false}, {0, 9, false}, {0xFFFFFFFE, 3, false}, {2, 0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstByte << " " << c.count);
        sdkctl_gx_reset();
        vbo->Draw(channels, c.firstByte, c.count, false, 1, 4, 0);
        EXPECT_EQ(Draws().size(), c.drawn ? 1u : 0u);
    }
}

// One draw may hold at most 65535 vertices, the largest 16-bit count. Longer index ranges have to
// be split where no triangle is lost, doubled or turned over.
TEST_F(VertexBuffers, ListsAndStripsPastTheVertexCountLimitDrawInWholeBatches) {
    // 1000 vertices whose x is their number; indices run 0..999 over and over.
    std::vector<float> positions;
    for (int i = 0; i < 1000; ++i)
        positions.insert(positions.end(), {float(i), 0, 0});
    std::vector<UInt8> positionBytes = BEFloats(positions);
    // Chosen to pass the limit both ways: its first 69999 indices make 23333 whole triangles, and
    // the full odd count serves as a strip.
    const UInt32 kCount = 70001;
    std::vector<UInt32> indices(kCount);
    for (UInt32 i = 0; i < kCount; ++i)
        indices[i] = i % 1000;
    std::vector<UInt8> indexBytes = BEIndices(indices);
    VertexBufferData data;
    std::memset(&data, 0, sizeof(data));
    data.channel[kShaderChannelVertex] = positionBytes.data();
    data.indices = indexBytes.data();
    data.indexStride = 2;
    data.vertexCount = 1000;
    data.indexCount = kCount;
    VBOPtr vbo = MakeBuffer(data);
    ChannelAssigns channels = Bindings({{kShaderChannelVertex, kVertexCompVertex}});

    // A list of 23333 triangles: 65535 indices, then the remaining 4464 (whole triangles).
    vbo->Draw(channels, 0, 69999, false, 23333, 1000, 0);
    std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // 65535 is itself a multiple of three (3 * 21845), so the list can be split at the limit
    // without cutting a triangle.
    EXPECT_EQ(draws[0].n, 65535u);
    EXPECT_EQ(draws[1].n, 69999u - 65535u);
    EXPECT_TRUE(draws[0].valid && draws[1].valid);
    // The second batch goes on at index 65535, whose value is 535. A repeated or skipped index at
    // the seam would change this x.
    EXPECT_FLOAT_EQ(draws[1].v[0].pos[0], float(65535 % 1000));
    // Two GX draws still count as one call, because the statistics follow calls to Draw.
    EXPECT_EQ(m_Device->GetFrameStats().GetDrawStats().calls, 1);

    // A strip: each batch even in length, the next one starting with its last two indices.
    sdkctl_gx_reset();
    // A strip of n indices holds n - 2 triangles, which is the triangle count passed here.
    vbo->Draw(channels, 0, kCount, true, kCount - 2, 1000, 0);
    draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].prim, GX_TRIANGLESTRIP);
    // The first batch covers indices 0 to 65533 and the second starts at 65532. Triangles in a
    // strip alternate their winding, so starting at an even index keeps the facing of those that
    // follow. An odd start would flip them.
    EXPECT_EQ(draws[0].n, 65534u);
    EXPECT_EQ(draws[1].n, kCount - 65532u);
    EXPECT_FLOAT_EQ(draws[1].v[0].pos[0], float(65532 % 1000));
    EXPECT_FLOAT_EQ(draws[1].v[1].pos[0], float(65533 % 1000));
    EXPECT_FLOAT_EQ(draws[1].v[draws[1].n - 1].pos[0], float((kCount - 1) % 1000));
    // Together they hold every triangle of the strip once.
    EXPECT_EQ((draws[0].n - 2) + (draws[1].n - 2), kCount - 2);
}

TEST_F(VertexBuffers, UpdatesAndUnmapStoreTheCacheOverWhatGXReads) {
    QuadData quad;
    VertexBufferData data = quad.Data();
    // A channel without data must leave no entry in the cache record; the expected lists have none
    // for it.
    data.channel[kShaderChannelTexCoord1] = nullptr;
    data.channelStrides[kShaderChannelColor] = 8; // read with its stride
    VBOPtr vbo(m_Device->CreateVBO());
    ClearLogs();
    vbo->UpdateVertexData(data, false);
    struct Op {
        u32 kind;
        const void* addr;
        u32 len;
    };
    // Compares the record entry by entry, so the order of the stores counts as well. ASSERT_EQ
    // leaves just this lambda, but that is enough to keep the loop from indexing past the shorter
    // list.
    auto Expect = [](const std::vector<Op>& expected) {
        std::vector<sdk_dc_op> ops = CacheOps();
        ASSERT_EQ(ops.size(), expected.size());
        for (size_t i = 0; i < ops.size(); ++i) {
            EXPECT_EQ(ops[i].kind, expected[i].kind) << i;
            EXPECT_EQ(ops[i].addr, expected[i].addr) << i;
            EXPECT_EQ(ops[i].len, expected[i].len) << i;
        }
    };
    // Lengths are the vertex count times the stride, for example 4 * 12 = 48 for positions and 4 *
    // 16 = 64 for tangents; the indices take 6 * 2 = 12. The stores don't wait one by one, so the
    // single sync at the end is what makes them complete. UpdateVertexData alone covers the
    // indices too.
    Expect({{SDK_DC_STORE_NOSYNC, quad.positions.data(), 48},
            {SDK_DC_STORE_NOSYNC, quad.normals.data(), 24},
            {SDK_DC_STORE_NOSYNC, quad.colors.data(), 32},
            {SDK_DC_STORE_NOSYNC, quad.uv0.data(), 16},
            {SDK_DC_STORE_NOSYNC, quad.tangents.data(), 64},
            {SDK_DC_STORE_NOSYNC, quad.indices.data(), 12},
            {SDK_DC_SYNC, nullptr, 0}});

    VertexBufferData mapped;
    ClearLogs();
    // Without a copy of its own the buffer maps to the caller's arrays. Mapping stores nothing, as
    // the writes are still to come; unmapping has to push them out of the cache for GX to see
    // them.
    ASSERT_TRUE(vbo->MapVertexBuffer(&mapped));
    EXPECT_TRUE(vbo->IsMapped());
    EXPECT_EQ(mapped.channel[kShaderChannelVertex], quad.positions.data());
    EXPECT_TRUE(CacheOps().empty());
    vbo->UnmapVertexBuffer();
    EXPECT_FALSE(vbo->IsMapped());
    // Here the expected operation is the store that waits by itself, so no separate sync follows.
    Expect({{SDK_DC_STORE, quad.positions.data(), 48},
            {SDK_DC_STORE, quad.normals.data(), 24},
            {SDK_DC_STORE, quad.colors.data(), 32},
            {SDK_DC_STORE, quad.uv0.data(), 16},
            {SDK_DC_STORE, quad.tangents.data(), 64},
            {SDK_DC_STORE, quad.indices.data(), 12}});
    EXPECT_FALSE(vbo->IsVertexBufferLost());
}

TEST_F(VertexBuffers, ACopyingBufferLaysOutChannelBlocksWithFloatNormals) {
    // Normals and tangents interleaved in one 32-byte source record (big-endian floats); the
    // other channels as blocks.
    const UInt32 kVertices = 3, kRecord = 32;
    std::vector<UInt8> records;
    for (UInt32 v = 0; v < kVertices; ++v) {
        // Vertex v has the normal 10v, 10v + 1, 10v + 2 and a tangent starting at 100 + 10v. No
        // two of these values in a record are alike, so a wrong offset or stride shows.
        std::vector<UInt8> r = BEFloats({float(v * 10), float(v * 10 + 1), float(v * 10 + 2),
                                         float(100 + v * 10), float(101 + v * 10),
                                         float(102 + v * 10), float(103 + v * 10), 0.0f});
        records.insert(records.end(), r.begin(), r.end());
    }
    const UInt8* normalAt = records.data();
    // The tangent follows the 12 bytes of the normal in the same record.
    const UInt8* tangentAt = records.data() + 12;
    std::vector<UInt8> positions = BEFloats({1, 2, 3, 4, 5, 6, 7, 8, 9});
    std::vector<UInt8> colors = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<UInt8> uv = BEFixed16({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 12);
    std::vector<UInt8> indices = BEIndices({0, 1, 2});
    VertexBufferData data;
    std::memset(&data, 0, sizeof(data));
    data.channel[kShaderChannelVertex] = positions.data();
    data.channel[kShaderChannelNormal] = const_cast<UInt8*>(normalAt);
    data.channelStrides[kShaderChannelNormal] = kRecord;
    data.channel[kShaderChannelColor] = colors.data();
    data.channel[kShaderChannelTexCoord1] = uv.data();
    data.channel[kShaderChannelTangent] = const_cast<UInt8*>(tangentAt);
    data.channelStrides[kShaderChannelTangent] = kRecord;
    data.indices = indices.data();
    data.indexStride = 2;
    data.vertexCount = kVertices;
    data.indexCount = 3;

    VBOPtr vbo(m_Device->CreateVBO());
    // Set before the first update, so that the update already copies and the source arrays are not
    // what gets mapped.
    vbo->SetKeepsOwnCopy(true);
    ClearLogs();
    vbo->UpdateVertexData(data, true);
    vbo->UpdateIndexData(data);

    VertexBufferData copy;
    ASSERT_TRUE(vbo->MapVertexBuffer(&copy));
    const UInt8* base = static_cast<const UInt8*>(copy.channel[kShaderChannelVertex]);
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base, positions.data());
    // The processor's cache lines are 32 bytes long. A block that starts on a line can be stored
    // without touching what lies before it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 32, 0u);
    // Blocks follow one another in channel order for 3 vertices: positions 0 to 36, normals to 72,
    // colours to 84, second texture coordinates to 96, tangents to 144. The absent first texture
    // coordinate takes no room. Normals have stride 12, not 6, because they are kept as floats.
    const UInt32 offsets[kShaderChannelCount] = {0, 36, 72, 0, 84, 96};
    const SInt16 strides[kShaderChannelCount] = {12, 12, 4, 0, 4, 16};
    for (int c = 0; c < kShaderChannelCount; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(copy.channelStrides[c], strides[c]);
        if (c == kShaderChannelTexCoord0)
            EXPECT_EQ(copy.channel[c], nullptr);
        else
            EXPECT_EQ(copy.channel[c], base + offsets[c]);
    }
    EXPECT_EQ(std::memcmp(base, positions.data(), 36), 0);
    EXPECT_EQ(std::memcmp(base + 72, colors.data(), 12), 0);
    EXPECT_EQ(std::memcmp(base + 84, uv.data(), 12), 0);
    // The source is stepped by its 32-byte record and the copy by its packed stride, so this
    // checks that the interleaved channels were pulled apart.
    for (UInt32 v = 0; v < kVertices; ++v) {
        EXPECT_EQ(std::memcmp(base + 36 + v * 12, normalAt + v * kRecord, 12), 0) << v;
        EXPECT_EQ(std::memcmp(base + 96 + v * 16, tangentAt + v * kRecord, 16), 0) << v;
    }
    // The whole copy is stored for GX, once.
    std::vector<sdk_dc_op> ops = CacheOps();
    // Both updates ran since the logs were emptied, yet there is one entry: 144 bytes from the
    // base, the vertex blocks together. The index copy adds no store of its own.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, u32(SDK_DC_STORE));
    EXPECT_EQ(ops[0].addr, base);
    EXPECT_EQ(ops[0].len, 144u);

    // The indices are copied too; the source stays untouched by writes to the copy.
    ASSERT_NE(copy.indices, nullptr);
    EXPECT_NE(copy.indices, indices.data());
    EXPECT_EQ(std::memcmp(copy.indices, indices.data(), 6), 0);
    // Changes the first index from 0 to 2 in the copy alone. The altered value serves as a marker
    // for the checks further down.
    WriteBE16(copy.indices, 2);
    EXPECT_EQ(ReadBE16(indices.data()), 0);
    ClearLogs();
    vbo->UnmapVertexBuffer();
    ops = CacheOps();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].addr, base);

    // A new vertex update keeps the index copy, and the draw reads it.
    vbo->UpdateVertexData(data, true);
    // The draw must be told that this buffer's normals are floats of 12 bytes a vertex. The plain
    // quads above are read as 16-bit fixed point instead.
    vbo->SetFloatNormals(true);
    // Mapped again to refresh the pointers, since the update may have placed the copy elsewhere.
    // The index still reads 2, so the vertex update did not fetch the indices from the source
    // again.
    ASSERT_TRUE(vbo->MapVertexBuffer(&copy));
    vbo->UnmapVertexBuffer();
    EXPECT_EQ(ReadBE16(copy.indices), 2);
    sdkctl_gx_reset();
    vbo->Draw(Bindings({{kShaderChannelVertex, kVertexCompVertex},
                        {kShaderChannelNormal, kVertexCompNormal}}),
              0, 3, false, 1, 3, 0);
    std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_TRUE(draws[0].valid);
    // Index 2 leads to the third position (7, 8, 9) and to the third normal, which starts with 2 *
    // 10 = 20. Had the source indices been used, the values would be 1 and 0.
    EXPECT_FLOAT_EQ(draws[0].v[0].pos[0], 7.0f); // index 2 now
    EXPECT_FLOAT_EQ(draws[0].v[0].nrm[0], 20.0f); // float normals as stored
}

TEST_F(VertexBuffers, ACopyingBufferRemakesItsIndexCopyWhenTheSizeChanges) {
    VBOPtr vbo(m_Device->CreateVBO());
    vbo->SetKeepsOwnCopy(true);
    std::vector<UInt8> positions = BEFloats(std::vector<float>(3 * 300, 1.0f));
    VertexBufferData data;
    std::memset(&data, 0, sizeof(data));
    data.channel[kShaderChannelVertex] = positions.data();
    data.vertexCount = 300;
    data.indexStride = 2;
    // Grows the index copy from 3 to 300 entries and then shrinks it to 6, so both directions of a
    // size change are tried on one buffer.
    for (UInt32 count : {3u, 300u, 6u}) {
        SCOPED_TRACE(count);
        std::vector<UInt32> values(count);
        // Counts down, so the same place holds a different value for each size: the first index is
        // 2, then 299, then 5. Stale contents could not pass the comparison.
        for (UInt32 i = 0; i < count; ++i)
            values[i] = count - 1 - i;
        // This vector ends with the pass of the loop, so data.indices must be set anew each time
        // before it is used.
        std::vector<UInt8> indices = BEIndices(values);
        data.indices = indices.data();
        data.indexCount = count;
        vbo->UpdateIndexData(data);
        VertexBufferData copy;
        vbo->MapVertexBuffer(&copy);
        vbo->UnmapVertexBuffer();
        EXPECT_EQ(copy.indexCount, count);
        ASSERT_NE(copy.indices, nullptr);
        EXPECT_EQ(std::memcmp(copy.indices, indices.data(), count * 2), 0);
    }
}

// ---- Dynamic chunks ------------------------------------------------------------------------

const UInt32 kPositionColorUV = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) |
                                (1u << kShaderChannelTexCoord0);

// Writes vertex i of a position, colour and texture coordinate chunk, big-endian.
void WriteVertex(UInt8* out, float x, float y, UInt32 rgba, float s, float t) {
    // Position takes 12 bytes, colour 4 and the texture coordinate 2 * 2, making 20 bytes a
    // vertex. The pointer moves on by 12 in the loop, so the offsets after it count from the
    // colour.
    uint32_t bits;
    for (float f : {x, y, 0.0f}) {
        std::memcpy(&bits, &f, 4);
        WriteBE32(out, bits);
        out += 4;
    }
    // The top byte of rgba is red; writing big-endian puts it first in memory, followed by green,
    // blue and alpha.
    WriteBE32(out, rgba);
    // 4096 is 2^12, for 12 fraction bits: 0.25 is stored as 1024 and 0.5 as 2048.
    WriteBE16(out + 4, UInt16(SInt16(std::lround(s * 4096))));
    WriteBE16(out + 6, UInt16(SInt16(std::lround(t * 4096))));
}

// Binds the same three channels that kPositionColorUV asks for. The two have to change together,
// or a draw would name a channel that the chunk doesn't hold.
ChannelAssigns ChunkBindings() {
    return Bindings({{kShaderChannelVertex, kVertexCompVertex},
                     {kShaderChannelColor, kVertexCompColor},
                     {kShaderChannelTexCoord0, kVertexCompTexCoord0}});
}

// A chunk goes through three steps: GetChunk hands out memory to write, ReleaseChunk takes the
// counts really used and stores the cache, and DrawChunk draws it. Fill does the first step and
// leaves the chunk in progress, so a test that wants to draw must release it.
class DynamicChunks : public VertexBuffers {
protected:
    void TearDown() override {
        // Has to come before the base class takes the device down, as it is the device that holds
        // the retired blocks.
        m_Device->PresentFrame(); // gives the retired blocks back
        VertexBuffers::TearDown();
    }
    // A chunk of n vertices in a row, x = index.
    bool Fill(DynamicVBO& vbo, DynamicVBO::RenderMode mode, UInt32 maxVertices, UInt32 n,
              UInt32 maxIndices = 0, void** indices = nullptr) {
        // n is not checked against maxVertices here; the caller must keep it within the room asked
        // for. Vertices get x = i, y alternating between 0 and 1, and an alpha of 0x40 + i.
        void* vertices = nullptr;
        void* ib = nullptr;
        if (!vbo.GetChunk(kPositionColorUV, maxVertices, maxIndices, mode, &vertices, &ib))
            return false;
        for (UInt32 i = 0; i < n; ++i)
            WriteVertex(static_cast<UInt8*>(vertices) + i * 20, float(i), float(i % 2),
                        0x10203040u + i, 0.25f, 0.5f);
        if (indices)
            *indices = ib;
        return true;
    }
};

TEST_F(DynamicChunks, AChunkDrawsTheBigEndianVerticesWritten) {
    DynamicVBO& vbo = m_Device->GetDynamicVBO();
    // The device hands out one dynamic buffer, so chunks taken through either reference share
    // their state.
    EXPECT_EQ(&vbo, &m_Device->GetDynamicVBO());
    void* indices = nullptr;
    ASSERT_TRUE(Fill(vbo, DynamicVBO::kDrawIndexedTriangles, 4, 4, 6, &indices));
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(vbo.GetChunkStride(), 20u);
    EXPECT_TRUE(vbo.IsChunkInProgress());
    // Two triangles sharing the edge between vertices 1 and 2. The order differs from 0 to 5, so a
    // draw that ignored the indices would fail.
    const UInt16 order[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i)
        WriteBE16(static_cast<UInt8*>(indices) + 2 * i, order[i]);
    ClearLogs();
    vbo.ReleaseChunk(4, 6);
    EXPECT_FALSE(vbo.IsChunkInProgress());
    // Both blocks are stored for GX before it reads them.
    std::vector<sdk_dc_op> ops = CacheOps();
    // Two stores and one sync: 4 vertices * 20 = 80 bytes and 6 indices * 2 = 12 bytes. The
    // lengths follow the released counts.
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, u32(SDK_DC_STORE_NOSYNC));
    EXPECT_EQ(ops[0].len, 80u);
    EXPECT_EQ(ops[1].kind, u32(SDK_DC_STORE_NOSYNC));
    EXPECT_EQ(ops[1].addr, indices);
    EXPECT_EQ(ops[1].len, 12u);
    EXPECT_EQ(ops[2].kind, u32(SDK_DC_SYNC));

    vbo.DrawChunk(ChunkBindings());
    std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_TRUE(draws[0].valid) << Problems()[0];
    ASSERT_EQ(draws[0].n, 6u);
    for (int i = 0; i < 6; ++i) {
        const sdk_gx_vertex& v = draws[0].v[i];
        EXPECT_FLOAT_EQ(v.pos[0], float(order[i])) << i;
        EXPECT_FLOAT_EQ(v.pos[1], float(order[i] % 2)) << i;
        EXPECT_EQ(v.clr[0].r, 0x10) << i;
        // The vertex number was added to the colour's lowest byte, which is alpha, so index 3
        // gives 0x43. This ties the colour to the same vertex as the position.
        EXPECT_EQ(v.clr[0].a, 0x40 + order[i]) << i;
        EXPECT_FLOAT_EQ(v.tex[0][0], 0.25f) << i;
        EXPECT_FLOAT_EQ(v.tex[0][1], 0.5f) << i;
    }
    // Every channel reads the interleaved vertex.
    std::vector<std::string> arrays = CallsOf("GXSetArray");
    ASSERT_EQ(arrays.size(), 3u);
    // The stride is the last argument of the logged call, so the text is searched for it together
    // with the closing bracket.
    for (const std::string& a : arrays)
        EXPECT_NE(a.find(", 20)"), std::string::npos) << a;
    EXPECT_EQ(Stats().triangles, 2);
    EXPECT_EQ(Stats().vertices, 4);

    // The chunk can be drawn again.
    vbo.DrawChunk(ChunkBindings());
    // The log was not emptied between the two draws, hence two entries. Drawing doesn't use up the
    // chunk.
    EXPECT_EQ(Draws().size(), 2u);
}

TEST_F(DynamicChunks, CountsOfEachModeAndWholePrimitives) {
    DynamicVBO& vbo = m_Device->GetDynamicVBO();
    // Vertices or indices are cut to whole primitives: 7 quad vertices become 4, and 7 triangle
    // indices become 6. For quads the expected triangle statistic is the number of quads, so 8
    // vertices give 2.
    struct Case {
        DynamicVBO::RenderMode mode;
        UInt32 vertices, indices;
        UInt32 sent; // 0: nothing drawn or counted
        int triangles;
    } cases[] = {
        {DynamicVBO::kDrawTriangleStrip, 5, 0, 5, 3},
        {DynamicVBO::kDrawTriangleStrip, 2, 0, 0, 0},
        {DynamicVBO::kDrawQuads, 8, 0, 8, 2},
        {DynamicVBO::kDrawQuads, 7, 0, 4, 1},
        {DynamicVBO::kDrawQuads, 3, 0, 0, 0},
        {DynamicVBO::kDrawIndexedTriangles, 4, 7, 6, 2},
        {DynamicVBO::kDrawIndexedTriangles, 4, 2, 0, 0},
        {DynamicVBO::kDrawIndexedTriangles, 4, 0, 0, 0}, // no indices: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << ": " << c.vertices << ", " << c.indices);
        void* indices = nullptr;
        // Room for 8 vertices and 8 indices covers the largest row. The index block is asked for
        // in the modes without indices too, and must then make no difference.
        ASSERT_TRUE(Fill(vbo, c.mode, 8, c.vertices, 8, &indices));
        for (UInt32 i = 0; i < 8; ++i)
            WriteBE16(static_cast<UInt8*>(indices) + 2 * i, i % 4);
        vbo.ReleaseChunk(c.vertices, c.indices);
        // Placed after the release, so that the log and the statistics hold the draw alone.
        sdkctl_gx_reset();
        m_Device->GetFrameStats().ResetFrame();
        vbo.DrawChunk(ChunkBindings());
        std::vector<sdk_gx_draw> draws = Draws();
        if (c.sent == 0) {
            EXPECT_TRUE(draws.empty());
            EXPECT_EQ(Stats().calls, 0);
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_TRUE(draws[0].valid);
        EXPECT_EQ(draws[0].n, c.sent);
        EXPECT_EQ(draws[0].prim, c.mode == DynamicVBO::kDrawQuads           ? GX_QUADS
                                 : c.mode == DynamicVBO::kDrawTriangleStrip ? GX_TRIANGLESTRIP
                                                                            : GX_TRIANGLES);
        EXPECT_EQ(Stats().calls, 1);
        EXPECT_EQ(Stats().triangles, c.triangles);
        // The statistic keeps the released count: 7 quad vertices count as 7 although 4 are sent.
        EXPECT_EQ(Stats().vertices, int(c.vertices));
    }
}

TEST_F(DynamicChunks, CountsAboveTheChunksMaximaDrawNothing) {
    DynamicVBO& vbo = m_Device->GetDynamicVBO();
    // The first two counts are what GetChunk is asked for, the other two what ReleaseChunk is
    // told. One count above its maximum is enough to refuse the chunk, as with 9 vertices where
    // there is room for 8. The last row has a vertex count whose size in bytes no longer fits 32
    // bits.
    struct Case {
        DynamicVBO::RenderMode mode;
        UInt32 maxVertices, maxIndices, vertices, indices;
        bool drawn;
    } cases[] = {
        {DynamicVBO::kDrawTriangleStrip, 0, 0, 8, 0, true}, // 0 means room for 8
        {DynamicVBO::kDrawTriangleStrip, 0, 0, 9, 0, false},
        {DynamicVBO::kDrawQuads, 4, 0, 8, 0, false},
        {DynamicVBO::kDrawIndexedTriangles, 4, 6, 4, 6, true},
        {DynamicVBO::kDrawIndexedTriangles, 4, 6, 4, 9, false},
        {DynamicVBO::kDrawIndexedTriangles, 4, 0, 4, 3, false}, // no index block at all
        {DynamicVBO::kDrawIndexedTriangles, 4, 6, 0xFFFFFFFF, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxVertices << "/" << c.maxIndices << ": "
                                        << c.vertices << ", " << c.indices);
        void* indices = nullptr;
        // Writes as many vertices as there is room for, not as many as the row later claims, so
        // filling stays inside the block. A maximum of 0 is filled with 8.
        ASSERT_TRUE(Fill(vbo, c.mode, c.maxVertices, c.maxVertices ? c.maxVertices : 8,
                         c.maxIndices, &indices));
        // A null index pointer goes with a maximum of 0; the loop below then makes no pass and
        // doesn't touch it.
        EXPECT_EQ(indices == nullptr, c.maxIndices == 0);
        for (UInt32 i = 0; i < c.maxIndices; ++i)
            WriteBE16(static_cast<UInt8*>(indices) + 2 * i, i % 3);
        sdkctl_dc_clear();
        vbo.ReleaseChunk(c.vertices, c.indices);
        if (!c.drawn) {
            // A refused release must not store anything, since the length would reach past the
            // block.
            EXPECT_TRUE(CacheOps().empty());
        }
        sdkctl_gx_reset();
        vbo.DrawChunk(ChunkBindings());
        EXPECT_EQ(Draws().size(), c.drawn ? 1u : 0u);
    }
}

TEST_F(DynamicChunks, AnIndexBlockThatCannotBeHadRefusesTheChunk) {
    DynamicVBO& vbo = m_Device->GetDynamicVBO();
    // A good chunk comes first, so that there is something old which a failed request could
    // wrongly leave ready to draw.
    ASSERT_TRUE(Fill(vbo, DynamicVBO::kDrawTriangleStrip, 4, 4));
    vbo.ReleaseChunk(4, 0);
    // More index memory than MEM1 holds.
    void* vertices = nullptr;
    void* indices = reinterpret_cast<void*>(1);
    // 0x01000000 indices of 2 bytes are 32 MiB, while MEM1 has 24 MiB. The vertex part would fit,
    // so it is the index block that must fail the whole request.
    EXPECT_FALSE(vbo.GetChunk(kPositionColorUV, 4, 0x01000000, DynamicVBO::kDrawIndexedTriangles,
                              &vertices, &indices));
    EXPECT_FALSE(vbo.IsChunkInProgress());
    // These counts would suit an ordinary chunk. With none in progress the release must change
    // nothing, and the draw after it must not bring back the earlier strip.
    vbo.ReleaseChunk(4, 6);
    sdkctl_gx_reset();
    vbo.DrawChunk(ChunkBindings());
    EXPECT_TRUE(Draws().empty());
    // And so does a vertex block that cannot be had.
    EXPECT_FALSE(vbo.GetChunk(kPositionColorUV, 0x04000000, 0, DynamicVBO::kDrawTriangleStrip,
                              &vertices, nullptr));
    // The next chunk that fits works again.
    ASSERT_TRUE(Fill(vbo, DynamicVBO::kDrawTriangleStrip, 4, 4));
    vbo.ReleaseChunk(4, 0);
    vbo.DrawChunk(ChunkBindings());
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(DynamicChunks, RetiredBlocksLiveUntilTheFrameIsPresented) {
    DynamicVBO& vbo = m_Device->GetDynamicVBO();
    // Empties the list of retired blocks, so the count and the memory figure start from a settled
    // state.
    m_Device->PresentFrame();
    const unsigned long before = wii::GetMem1Allocated();
    void* indices = nullptr;
    ASSERT_TRUE(Fill(vbo, DynamicVBO::kDrawIndexedTriangles, 16, 4, 6, &indices));
    // The device is new and has no earlier chunk, so there is nothing to retire yet.
    EXPECT_EQ(m_Device->GetDeferredFreeCount(), 0);
    // The size of a vertex block and an index block together; it is the unit for the two bounds
    // below.
    const unsigned long oneChunk = wii::GetMem1Allocated() - before;
    // Each new chunk retires the blocks of the one before; an index-less chunk keeps the
    // previous index block as its own.
    ASSERT_TRUE(Fill(vbo, DynamicVBO::kDrawIndexedTriangles, 16, 4, 6, &indices));
    // The previous chunk was not released, yet its vertex and index blocks are both retired. That
    // makes 2.
    EXPECT_EQ(m_Device->GetDeferredFreeCount(), 2);
    ASSERT_TRUE(Fill(vbo, DynamicVBO::kDrawTriangleStrip, 16, 4));
    // This chunk asks for no indices, so just the vertex block of the one before is retired: 2 + 1
    // = 3.
    EXPECT_EQ(m_Device->GetDeferredFreeCount(), 3);
    // Retired blocks still take up memory, because GX may be reading them. At least the two
    // indexed chunks must therefore still be allocated.
    EXPECT_GE(wii::GetMem1Allocated(), before + 2 * oneChunk);
    m_Device->PresentFrame();
    EXPECT_EQ(m_Device->GetDeferredFreeCount(), 0);
    // What is left is the current chunk's blocks.
    EXPECT_LT(wii::GetMem1Allocated(), before + 2 * oneChunk);
}

} // namespace
