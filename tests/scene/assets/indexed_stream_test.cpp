// The 16-bit indexed stream: state words, textures and texture pairs from
// the vertex-data stream, the two command families' texture-coordinate
// slots, normals and tags from the extra-data stream, and the limits of
// damaged streams; and which header kinds and stream types decode at all.
#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/assets/model_sets.h"
#include "tests/scene/assets/mesh_builder.h"

namespace qel::scene::test {
namespace {

constexpr uint32_t kSet = 4;

// The three streams of one indexed mesh.
struct Streams {
    Bytes commands, vertices, extra;

    // A vertex command; position and coordinates are written when its bits
    // say they are present.
    Streams& vertex(uint16_t cmd, std::array<int, 3> pos = {0, 0, 0}, std::array<int, 2> uv = {0, 0}) {
        commands.u16(cmd);
        if (!(cmd & 0x100)) commands.i16(uv[0]).i16(uv[1]);
        if (!(cmd & 0x80)) vertices.i16(pos[0]).i16(pos[1]).i16(pos[2]);
        return *this;
    }
    Streams& state(uint16_t word) {
        commands.u16(0xFFFF).u16(0x8000 | word);
        return *this;
    }
    Streams& texture(uint16_t index) {
        commands.u16(0xFFFF).u16(0);
        vertices.u16(index);
        return *this;
    }
    Streams& pair(uint8_t mode, uint8_t param, uint16_t first, uint16_t second) {
        commands.u16(0xFFFF).u16(0x4000);
        vertices.u16(uint32_t{mode} << 8 | param).u16(first).u16(second);
        return *this;
    }
    Streams& normal(uint8_t slot, int x, int y, int z, bool pad = true) {
        extra.u8(slot).u8(uint8_t(x)).u8(uint8_t(y)).u8(uint8_t(z));
        if (pad) extra.u8(0);
        return *this;
    }
    Streams& end() {
        commands.u16(0xFFFF).u16(0xC000);
        return *this;
    }
};

constexpr uint16_t kStripWord = 0x08;

class IndexedStreamTest : public ::testing::Test {
protected:
    Mesh decode(uint32_t type, const Streams& s) {
        Mesh m;
        EXPECT_TRUE(decode_lod(GuestRam{b.bytes()}, kSet, stream_header(b, type, s.commands, s.vertices, s.extra), m));
        EXPECT_EQ(m.encoding, 1);
        return m;
    }
    SceneBuilder b;
};

TEST_F(IndexedStreamTest, StripWithNormalsOfType10) {
    Streams s;
    s.texture(0x31).state(kStripWord);
    for (int i = 0; i < 4; ++i) {
        s.vertex(uint16_t(i | (i + 1) << 10), {256 * i, 512, -128}, {10 * i, -i});
        s.normal(uint8_t(i), 0, 64, -128);
    }
    const Mesh m = decode(10, s.end());
    EXPECT_EQ(m.status, 0u);
    EXPECT_EQ(m.complete, 1);
    EXPECT_EQ(m.state_changes, 1);
    ASSERT_EQ(m.vertex_count(), 4u);
    EXPECT_EQ(std::vector<float>(m.positions.begin(), m.positions.begin() + 6), (std::vector<float>{0, 2, -0.5f, 1, 2, -0.5f}));
    EXPECT_EQ(std::vector<float>(m.uvs.begin(), m.uvs.begin() + 4), (std::vector<float>{0, 0, 10, -1}));
    EXPECT_EQ(std::vector<float>(m.normals.begin(), m.normals.begin() + 3), (std::vector<float>{0, 0.5f, -1}));
    EXPECT_EQ(m.vertex_flags, (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(m.uv2, std::vector<float>(8, 0.0f));
    EXPECT_EQ(m.tags, (std::vector<int16_t>{-1, -1, -1, -1}));
    ASSERT_EQ(m.tris.size(), 2u);
    EXPECT_EQ(std::make_tuple(m.tris[0].vert0, m.tris[0].vert1, m.tris[0].vert2, m.tris[0].keep_winding),
              std::make_tuple(0u, 1u, 2u, uint8_t(0)));
    EXPECT_EQ(std::make_tuple(m.tris[1].vert0, m.tris[1].vert1, m.tris[1].vert2, m.tris[1].keep_winding),
              std::make_tuple(1u, 2u, 3u, uint8_t(1)));
    EXPECT_EQ(m.tris[0].texture, kSet << 16 | 0x31);
    EXPECT_EQ(m.tris[0].texture2, 0xFFFFFFFFu);
    EXPECT_EQ(m.tris[0].lightmap, -1);
    EXPECT_EQ(m.tris[0].one_sided, 0);
}

TEST_F(IndexedStreamTest, StateWordBitsMoveToTheAssemblersPlaces) {
    struct Case {
        const char* what;
        uint16_t word;
        std::vector<std::array<uint32_t, 3>> tris;  // vert0, vert2, keep_winding
        uint8_t one_sided;
    };
    const Case cases[] = {
        {"fan", kStripWord | 1u << 11, {{0, 2, 0}, {0, 3, 0}}, 0},
        {"one-sided flipped strip", kStripWord | 3u << 12, {{0, 2, 1}, {1, 3, 0}}, 1},
        {"separate triangles", 0, {{0, 2, 0}}, 0},
    };
    for (const uint32_t type : {9u, 10u}) {
        for (const Case& c : cases) {
            Streams s;
            s.state(c.word);
            for (int i = 0; i < 4; ++i) {
                s.vertex(uint16_t(i));
                if (type == 10) s.normal(0, 0, 0, 0);
            }
            const Mesh m = decode(type, s.end());
            std::vector<std::array<uint32_t, 3>> got;
            for (const MeshTri& t : m.tris) {
                got.push_back({t.vert0, t.vert2, t.keep_winding});
                EXPECT_EQ(t.one_sided, c.one_sided) << c.what;
            }
            EXPECT_EQ(got, c.tris) << c.what << " type " << type;
        }
    }
}

TEST_F(IndexedStreamTest, TexturePairsAndSmallNormals) {
    // Layer mode 5 has its low bits set: its vertices use 4-byte normals and
    // may take a cached normal; layer mode 6 has them clear.
    b.put8(model_sets::kLayerModeTable + model_sets::kLayerModeBytes * 5, 0x02);
    b.put8(model_sets::kLayerModeTable + model_sets::kLayerModeBytes * 6, 0xFC);
    Streams s;
    s.pair(5, 0x77, 0x10, 0x11).state(0);
    s.vertex(0x0000, {256, 0, 0}).normal(9, 127, 0, 0, false);
    s.vertex(0x0200, {512, 0, 0}).extra.u8(9);   // cached normal of slot 9
    s.vertex(0x0200, {768, 0, 0}).extra.u8(10);  // slot 10 never filled
    s.pair(6, 0x01, 0x20, 0x21);
    s.vertex(0x0000).normal(9, 0, 127, 0);
    s.vertex(0x0200).extra.u8(9);  // no small normals under mode 6
    s.vertex(0x0200).extra.u8(9);
    s.pair(5, 0x02, 0x30, 0x31).texture(0x40);
    s.vertex(0x0000).normal(9, 0, 0, 127);
    s.vertex(0x0200).extra.u8(9);  // the single texture cleared the flag
    s.vertex(0x0000).normal(1, 0, 0, 1);
    const Mesh m = decode(10, s.end());
    EXPECT_EQ(m.status, 0x20u);
    EXPECT_EQ(m.layer_changes, 3);
    EXPECT_EQ(m.vertex_flags, (std::vector<uint8_t>{1, 1, 0, 1, 0, 0, 1, 0, 1}));
    EXPECT_FLOAT_EQ(m.normals[3], 127 / 128.0f);
    ASSERT_EQ(m.tris.size(), 3u);
    EXPECT_EQ(std::make_tuple(m.tris[0].texture, m.tris[0].texture2, m.tris[0].layer_mode, m.tris[0].layer_param,
                              m.tris[0].layer_flag),
              std::make_tuple(kSet << 16 | 0x10, kSet << 16 | 0x11, uint8_t(5), uint8_t(0x77), uint8_t(1)));
    EXPECT_EQ(std::make_tuple(m.tris[1].texture2, m.tris[1].layer_mode, m.tris[1].layer_flag),
              std::make_tuple(kSet << 16 | 0x21, uint8_t(6), uint8_t(0)));
    // A single texture ends the pair but keeps the parameter and flag.
    EXPECT_EQ(std::make_tuple(m.tris[2].texture, m.tris[2].texture2, m.tris[2].layer_mode, m.tris[2].layer_param,
                              m.tris[2].layer_flag),
              std::make_tuple(kSet << 16 | 0x40, 0xFFFFFFFFu, uint8_t(255), uint8_t(0x02), uint8_t(1)));
}

TEST_F(IndexedStreamTest, CommandFamiliesReadTheirSlotsAndExtraData) {
    // Command 0x0600 fills texture-coordinate slot 1 in family 10 (cmd >> 10,
    // bit 9 then asks for a cached normal) and slot 3 in family 9 (cmd >> 9);
    // command 0x0580 reuses slot 1 in family 10 but slot 2, never filled, in
    // family 9.
    struct Case {
        uint32_t type;
        uint32_t status;
        std::vector<uint8_t> flags;
        std::vector<int16_t> tags;
    };
    const Case cases[] = {
        {9, 0x80, {0, 0}, {-1, -1}},
        {11, 0x80, {0, 0}, {0xA1, 0xA2}},
        {10, 0, {1, 0, 1}, {-1, -1, -1}},
        {14, 0x400, {1, 0, 1}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        const bool family10 = c.type == 10 || c.type == 14;
        Streams s;
        s.state(0);
        s.vertex(0x0000, {0, 0, 0}, {1, 1});
        s.vertex(0x0600, {0, 0, 0}, {2, 2});
        s.vertex(0x0580);
        if (family10) s.normal(0, 0, 0, 64).extra.u8(0);
        if (family10) s.normal(1, 64, 0, 0);
        if (c.type == 11) s.extra.u8(0xA1).u8(0xA2).u8(0xA3);
        const Mesh m = decode(c.type, s.end());
        SCOPED_TRACE(c.type);
        EXPECT_EQ(m.stream_type, c.type);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.complete, c.status == 0x80 ? 0 : 1);
        EXPECT_EQ(m.vertex_flags, c.flags);
        EXPECT_EQ(m.tags, c.tags);
        if (family10) {
            EXPECT_EQ(m.uvs[4], 2.0f);
            EXPECT_EQ(m.normals[6], 0.5f);
            EXPECT_EQ(m.tris.size(), 1u);
        }
    }
}

TEST_F(IndexedStreamTest, DamagedStreamsEndCleanly) {
    struct Case {
        const char* what;
        uint32_t type;
        Streams streams;
        uint32_t status;
        uint32_t vertices;
    };
    std::vector<Case> cases;
    {
        Streams s;
        s.state(0).vertex(0x0180);
        cases.push_back({"unfilled slots", 9, s, 0x80, 0});
    }
    {
        Streams s;
        s.state(0);
        for (int i = 0; i < 3; ++i) s.vertex(0);
        // The zeroed RAM after them reads as further 6-byte vertex commands
        // until the 512 KiB window is used up.
        cases.push_back({"no end marker", 9, s, 0x100, 3 + (0x80000 - 22 + 5) / 6});
    }
    {
        Streams s;
        s.state(0).vertex(0).vertex(0).end();
        s.extra.u8(1);  // one tag for two vertices; the rest of RAM here is zeros
        cases.push_back({"tags read from zeroed RAM still end at the marker", 11, s, 0, 2});
    }
    for (const Case& c : cases) {
        const Mesh m = decode(c.type, c.streams);
        EXPECT_EQ(m.status, c.status) << c.what;
        EXPECT_EQ(m.complete, c.status == 0 ? 1 : 0) << c.what;
        EXPECT_EQ(m.vertex_count(), c.vertices) << c.what;
    }
}

TEST_F(IndexedStreamTest, StreamsRunningOffRamEndWithoutReadingPastIt) {
    // Each case puts one stream at the very end of RAM; the guard pages
    // around the image fault on any read beyond it.
    struct Case {
        const char* what;
        uint32_t type;
        uint32_t stream;  // header field of the stream moved to the end
        uint32_t left;    // bytes of that stream before the end of RAM
        uint32_t vertices;
    };
    const Case cases[] = {
        {"positions", 9, mesh_header::kVertexTable, 10, 1},
        {"single texture", 9, mesh_header::kVertexTable, 1, 0},
        {"tags", 11, mesh_header::kTriangleCount, 2, 2},
        {"normals", 10, mesh_header::kTriangleCount, 7, 1},
        {"cached normals", 10, mesh_header::kTriangleCount, 0, 0},
    };
    for (const Case& c : cases) {
        Streams s;
        if (std::string(c.what) == "single texture") s.texture(1);
        s.state(0);
        for (int i = 0; i < 3; ++i) s.vertex(std::string(c.what) == "cached normals" ? 0x0200 : 0);
        const uint32_t h = stream_header(b, c.type, s.end().commands);
        const uint32_t at = kseg0(0x800000 - c.left);
        b.put32(h + c.stream, at - h);
        // The bytes left hold what that stream would start with.
        const Bytes& data = c.stream == mesh_header::kVertexTable ? s.vertices : s.extra;
        for (uint32_t k = 0; k < c.left && k < data.size(); ++k) b.put8(at + k, data.data[k]);
        Mesh m;
        ASSERT_TRUE(decode_lod(GuestRam{b.bytes()}, kSet, h, m)) << c.what;
        EXPECT_EQ(m.status, 0x100u) << c.what;
        EXPECT_EQ(m.complete, 0) << c.what;
        EXPECT_EQ(m.vertex_count(), c.vertices) << c.what;
    }
    // A command offset that puts the window past 4 GiB.
    const uint32_t h = stream_header(b, 10, Streams().end().commands);
    b.put32(h + mesh_header::kTriangleTable, 0xFFFFFFF0u - h);
    Mesh m;
    ASSERT_TRUE(decode_lod(GuestRam{b.bytes()}, kSet, h, m));
    EXPECT_EQ(m.status, 0x100u);
}

TEST(DecodeLodTest, HeaderKindsAndStreamTypes) {
    SceneBuilder b;
    Streams s;
    s.end();
    Bytes fend;
    fend.u8(0xE0).u8(0).u8(0).u8(0);
    for (uint32_t type = 0; type <= 17; ++type) {
        const bool indexed = type == 9 || type == 10 || type == 11 || type == 14;
        const bool floats = type == 2 || type == 3 || type == 5 || type == 7 || type == 12 || type == 13 || type == 15;
        const uint32_t h = indexed ? stream_header(b, type, s.commands) : stream_header(b, type, fend);
        Mesh m;
        const bool ok = decode_lod(GuestRam{b.bytes()}, kSet, h, m);
        EXPECT_EQ(ok, indexed || floats) << type;
        if (!ok) continue;
        EXPECT_EQ(m.complete, 1) << type;
        const uint32_t bits = (type == 13 || type == 15 ? 0x200u : 0u) | (type == 14 || type == 15 ? 0x400u : 0u);
        EXPECT_EQ(m.status, bits) << type;
    }
    // A fixed-point header decodes whatever its normal-table word holds.
    for (const uint32_t word : {0u, 1u, 8u, 99u}) {
        const uint32_t h = b.alloc(32);
        b.put32(h + mesh_header::kNormalTable, word);
        Mesh m;
        EXPECT_TRUE(decode_lod(GuestRam{b.bytes()}, kSet, h, m)) << word;
        EXPECT_EQ(m.status, 1u) << word;
    }
    // Headers that do not lie wholly in RAM.
    Mesh m;
    for (const uint32_t h : {0x00300000u, kseg0(0x800000 - 31), 0x80800000u, 0xFFFFFFF0u})
        EXPECT_FALSE(decode_lod(GuestRam{b.bytes()}, kSet, h, m)) << std::hex << h;
    EXPECT_TRUE(decode_lod(GuestRam{b.bytes()}, kSet, kseg0(0x800000 - 32), m));
}

}  // namespace
}  // namespace qel::scene::test
