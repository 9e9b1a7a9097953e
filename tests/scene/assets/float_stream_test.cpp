// The float packet stream and the triangle assembler: strips, fans and
// separate triangles with their winding bits, textures and texture pairs,
// light maps, slot reuse, and the status bits of damaged streams.
#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include "runtime/scene/assets/mesh.h"
#include "tests/scene/assets/mesh_builder.h"

namespace qel::scene::test {
namespace {

// Set 2 shares a bit with the texture number 0x030001 used below: joining the two by OR gives
// 0x030001, while adding them would give 0x050001.
constexpr uint32_t kSet = 2;

// Packet heads: op, texture-coordinate slot m, second slot or tag o, position slot h.
Bytes& head(Bytes& s, uint8_t op, uint8_t m, uint8_t o, uint8_t h) { return s.u8(op).u8(m).u8(o).u8(h); }

// A type-5 vertex with all its parts: position i in slot i, uv slot i.
Bytes& vertex5(Bytes& s, uint8_t i, uint8_t tag = 0) {
    // Op 0 carries both parts in the packet and fills slot i of each kind, so later packets can
    // reuse them by naming i.
    return head(s, 0, i, tag, i).f3(float(i), 0, 0).f2(float(i), 0.5f);
}
// A state packet of a type-5 stream, its vertex i following.
Bytes& state5(Bytes& s, uint32_t word, uint8_t i) {
    // The packet brings a vertex of its own and takes 32 bytes: head 4, zero word 4, state word 4,
    // position 12, coordinates 8. Streams that open with it therefore go on from vertex 1.
    return head(s, 0x20, i, 0, i).u32(0).u32(word).f3(float(i), 0, 0).f2(float(i), 0.5f);
}
Bytes& end(Bytes& s) { return head(s, 0xE0, 0, 0, 0); }

// The low three bits must read 3, or decoding stops with status 0x40. The kind 0x08 starts a new
// strip.
constexpr uint32_t kStrip = 3 | 0x08;
constexpr uint32_t kSeparate = 3;
constexpr uint32_t kFan = kStrip | 1u << 22;

class FloatStreamTest : public ::testing::Test {
protected:
    // Checks what must hold for every stream decoded through here, damaged ones included:
    // decode_lod returns true and reports damage in the status. ASSERT macros need a void
    // function, so a failed check here is recorded and the test goes on. The last check ties one
    // tag to three position floats, that is, to one vertex.
    Mesh decode(uint32_t type, const Bytes& stream) {
        Mesh m;
        EXPECT_TRUE(decode_lod(GuestRam{b.bytes()}, kSet, stream_header(b, type, stream), m));
        EXPECT_EQ(m.encoding, 1);
        EXPECT_EQ(m.stream_type, type);
        EXPECT_EQ(m.tags.size() * 3, m.positions.size());
        return m;
    }
    // Plain arrays compare and print as a whole in EXPECT_EQ; the winding flag is widened to fit
    // beside the vertex numbers.
    static std::vector<std::array<uint32_t, 4>> corners(const Mesh& m) {
        std::vector<std::array<uint32_t, 4>> out;
        for (const MeshTri& t : m.tris) out.push_back({t.vert0, t.vert1, t.vert2, t.keep_winding});
        return out;
    }
    SceneBuilder b;
};

TEST_F(FloatStreamTest, AssemblerKindsAndWindings) {
    using Tris = std::vector<std::array<uint32_t, 4>>;
    struct Case {
        const char* what;
        uint32_t state;
        int vertices;
        Tris tris;  // vert0, vert1, vert2, keep_winding
        uint8_t one_sided;
    };
    // In an alternating strip, triangle n keeps its winding when n is odd. Bit 24 inverts that,
    // and bit 25 stops the alternation. 3u << 23 sets bits 23 and 24 together; the last row sets
    // bit 24 alone and is not one-sided, so one-sidedness comes from bit 23.
    const Case cases[] = {
        {"strip alternates its winding", kStrip, 5, {{0, 1, 2, 0}, {1, 2, 3, 1}, {2, 3, 4, 0}}, 0},
        {"fan keeps its first vertex", kFan, 5, {{0, 1, 2, 0}, {0, 2, 3, 0}, {0, 3, 4, 0}}, 0},
        {"separate triangles", kSeparate, 6, {{0, 1, 2, 0}, {3, 4, 5, 0}}, 0},
        {"flipped one-sided strip", kStrip | 3u << 23, 4, {{0, 1, 2, 1}, {1, 2, 3, 0}}, 1},
        {"strip without alternation", kStrip | 1u << 25, 4, {{0, 1, 2, 0}, {1, 2, 3, 0}}, 0},
        {"kind 0x10 strip", 3 | 0x10, 4, {{0, 1, 2, 0}, {1, 2, 3, 1}}, 0},
        {"flipped separate triangles", kSeparate | 1u << 24, 3, {{0, 1, 2, 1}}, 0},
    };
    for (const Case& c : cases) {
        Bytes s;
        state5(s, c.state, 0);
        // Vertex 0 came with the state packet, so n vertices need n - 1 more packets. Five
        // vertices give three strip or fan triangles, six give two separate ones.
        for (int i = 1; i < c.vertices; ++i) vertex5(s, uint8_t(i));
        const Mesh m = decode(5, end(s));
        EXPECT_EQ(m.status, 0u) << c.what;
        EXPECT_EQ(m.complete, 1) << c.what;
        EXPECT_EQ(m.state_changes, 1) << c.what;
        EXPECT_EQ(corners(m), c.tris) << c.what;
        for (const MeshTri& t : m.tris) EXPECT_EQ(t.one_sided, c.one_sided) << c.what;
    }
}

TEST_F(FloatStreamTest, OnlyStateKind0x10ContinuesTheStrip) {
    // Kind 0x18 contains the bit 0x10 and still restarts the strip, so the decoder has to compare
    // the whole kind and not test that one bit.
    for (const uint32_t kind : {0x10u, 0x08u, 0x18u, 0x20u}) {
        Bytes s;
        state5(s, kStrip, 0);
        vertex5(s, 1);
        vertex5(s, 2);
        state5(s, 3 | kind, 3);
        vertex5(s, 4);
        const Mesh m = decode(5, end(s));
        // A state packet that merely continues the strip is counted as well.
        EXPECT_EQ(m.state_changes, 2);
        if (kind == 0x10) {
            EXPECT_EQ(m.tris.size(), 3u) << kind;  // 0-1-2, 1-2-3, 2-3-4
        } else {
            EXPECT_EQ(m.tris.size(), 1u) << kind;  // 3 and 4 start a new strip
        }
    }
}

TEST_F(FloatStreamTest, TexturesAndTexturePairs) {
    Bytes s;
    // The number is spread over the head: low byte in m, middle byte in o, high byte in h.
    head(s, 0xA0, 0x34, 0x12, 0x00);  // texture 0x1234
    state5(s, kSeparate, 0);
    vertex5(s, 1);
    vertex5(s, 2);
    // The order of the two halfwords matters: the first, 0x55, becomes texture2 and the second,
    // 0x66, becomes texture.
    head(s, 0xC0, 9, 4, 0).u16(0x55).u16(0x66);  // pair: layer mode 4, parameter 9
    vertex5(s, 3);
    vertex5(s, 4);
    vertex5(s, 5);
    head(s, 0xA0, 0x01, 0x00, 0x03);  // a 24-bit number: bits 16-23 overlap the set
    vertex5(s, 6);
    vertex5(s, 7);
    vertex5(s, 8);
    const Mesh m = decode(5, end(s));
    ASSERT_EQ(m.tris.size(), 3u);
    EXPECT_EQ(m.tris[0].texture, kSet << 16 | 0x1234);
    EXPECT_EQ(m.tris[0].texture2, 0xFFFFFFFFu);
    EXPECT_EQ(m.tris[0].layer_mode, 255);
    EXPECT_EQ(m.tris[1].texture, kSet << 16 | 0x66);
    EXPECT_EQ(m.tris[1].texture2, kSet << 16 | 0x55);
    EXPECT_EQ(m.tris[1].layer_mode, 4);
    EXPECT_EQ(m.tris[1].layer_param, 9);
    EXPECT_EQ(m.tris[2].texture, (kSet << 16) | 0x030001u);
    EXPECT_EQ(m.tris[2].texture2, 0xFFFFFFFFu);
    EXPECT_EQ(m.tris[2].layer_mode, 255);
    EXPECT_EQ(m.tris[2].layer_param, 9);  // a single texture keeps the parameter
    EXPECT_EQ(m.status, 0x10u);
    // Only the pair counts as a layer change; the two single-texture packets do not.
    EXPECT_EQ(m.layer_changes, 1);
    EXPECT_EQ(m.tags, (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FloatStreamTest, NormalsOfTypes2And3And15) {
    for (const uint32_t type : {2u, 3u, 15u}) {
        Bytes s;
        // The parts follow the state word in the order position, normal, texture coordinates.
        head(s, 0x20, 0, 0, 0).u32(0).u32(kSeparate).f3(1, 2, 3).f3(0, 1, 0).f2(0.25f, 0.75f);
        // Op bit 0x08 leaves the normal out of the packet, and the third head byte names the slot
        // to take it from.
        head(s, 0x08, 1, 0, 1).f3(4, 5, 6).f2(1, 1);  // normal slot 0 reused
        head(s, 0x08, 1, 7, 2).f3(7, 8, 9).f2(1, 1);  // slot 7 never filled: no normal
        const Mesh m = decode(type, end(s));
        // Type 15 sets both 0x200 and 0x400 even for an undamaged stream. An unfilled normal slot
        // adds no bit; it only gives a zero normal and a clear vertex flag.
        EXPECT_EQ(m.status, type == 15 ? 0x600u : 0u);
        EXPECT_EQ(m.positions, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(m.normals, (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 0, 0}));
        EXPECT_EQ(m.vertex_flags, (std::vector<uint8_t>{1, 1, 0}));
        EXPECT_EQ(m.uvs, (std::vector<float>{0.25f, 0.75f, 1, 1, 1, 1}));
        // In these types the third head byte is a normal slot, so no vertex has a tag and each
        // gets -1.
        EXPECT_EQ(m.tags, (std::vector<int16_t>{-1, -1, -1}));
        EXPECT_EQ(m.tris.size(), 1u);
    }
}

TEST_F(FloatStreamTest, TagsOfTypes12And13AndSlotReuse) {
    for (const uint32_t type : {12u, 13u}) {
        Bytes s;
        head(s, 0, 3, 0x81, 6).f3(1, 1, 1).f2(2, 2);
        // Op bit 0x10 takes the position from its slot and bit 0x04 the texture coordinates. With
        // both set, the packet is just its 4-byte head.
        head(s, 0x14, 3, 0x82, 6);  // position and uv from slots 6 and 3
        head(s, 0x10, 4, 0x83, 6).f2(5, 5);
        const Mesh m = decode(type, end(s));
        EXPECT_EQ(m.status, type == 13 ? 0x200u : 0u);
        EXPECT_EQ(m.tags, (std::vector<int16_t>{0x81, 0x82, 0x83}));
        EXPECT_EQ(m.positions, (std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1, 1}));
        EXPECT_EQ(m.uvs, (std::vector<float>{2, 2, 2, 2, 5, 5}));
        EXPECT_EQ(m.vertex_flags, (std::vector<uint8_t>{0, 0, 0}));
    }
}

TEST_F(FloatStreamTest, LightMapsOfType7) {
    // After the state word come three words that describe the light map, then the position, the
    // second coordinates (-3, 40) and the texture coordinates (100, -200).
    auto state7 = [](Bytes& s, uint8_t i, uint32_t mode, uint32_t lod) {
        head(s, 0x20, i, i, i).u32(0).u32(kSeparate).u32(0xABCD).u32(mode).u32(lod);
        s.f3(float(i), 0, 0).i16(-3).i16(40).i16(100).i16(-200);
    };
    // The larger side is 128 here and 256 in lod_b. The field at bit 21 divides it to get the
    // smaller side: 2 gives 128 / 4 = 32, and 3 gives 256 / 8 = 32. Bit 20 is set only in the map
    // that is wider than high.
    const uint32_t lod_a = 1u << 2 | 1u << 20 | 2u << 21;  // 128 wide, 32 high
    const uint32_t lod_b = 3u << 21;                        // 32 wide, 256 high
    Bytes s;
    state7(s, 0, 0xA00, lod_a);
    head(s, 0x00, 1, 1, 1).f3(1, 0, 0).i16(5).i16(6).i16(7).i16(8);
    head(s, 0x08, 2, 9, 2).f3(2, 0, 0).i16(1).i16(1);  // no second coordinates
    // Must be taken before state7 appends its packet. It is an offset from the header: 32 header
    // bytes, the stream so far, then 12 bytes of head, zero word and state word before the light
    // map words.
    const uint32_t second_record = 32 + s.size() + 12;
    state7(s, 3, 0xB00, lod_b);
    head(s, 0x1C, 3, 3, 3);  // every part from slot 3
    head(s, 0x1C, 3, 3, 3);
    Mesh m;
    // The header address is needed for the record checks, and decode() does not return it, so this
    // test calls decode_lod itself.
    const uint32_t h = stream_header(b, 7, end(s));
    ASSERT_TRUE(decode_lod(GuestRam{b.bytes()}, kSet, h, m));
    EXPECT_EQ(m.status, 0u);
    EXPECT_EQ(m.complete, 1);
    ASSERT_EQ(m.lightmaps.size(), 2u);
    const LightMapDesc& a = m.lightmaps[0];
    EXPECT_EQ(a.record, h + 32 + 12);
    EXPECT_EQ(a.model_set, kSet);
    EXPECT_EQ(std::make_tuple(a.width, a.height, a.format, a.texture_mode, a.lod),
              std::make_tuple(uint16_t(128), uint16_t(32), uint8_t(10), 0xA00u, lod_a));
    const LightMapDesc& c = m.lightmaps[1];
    EXPECT_EQ(c.record, h + second_record);
    // The format is the mode word shifted right by 8: 0xB00 gives 11, as 0xA00 gives 10 above.
    EXPECT_EQ(std::make_tuple(c.width, c.height, c.format), std::make_tuple(uint16_t(32), uint16_t(256), uint8_t(11)));
    ASSERT_EQ(m.tris.size(), 2u);
    EXPECT_EQ(m.tris[0].lightmap, 0);
    EXPECT_EQ(m.tris[1].lightmap, 1);
    EXPECT_EQ(m.tris[0].texture2, 0xFFFFFFFFu);
    EXPECT_EQ(m.tris[0].layer_mode, 255);
    EXPECT_EQ(m.uv2, (std::vector<float>{-3, 40, 5, 6, 0, 0, -3, 40, -3, 40, -3, 40}));
    EXPECT_EQ(m.uvs, (std::vector<float>{100, -200, 7, 8, 1, 1, 100, -200, 100, -200, 100, -200}));
    // Flag 2 marks second coordinates, where flag 1 marks a normal in types 2, 3 and 15. Vertex 2
    // named the unfilled slot 9, so it has flag 0 and zeros in uv2 without any status bit.
    EXPECT_EQ(m.vertex_flags, (std::vector<uint8_t>{2, 2, 0, 2, 2, 2}));
    EXPECT_EQ(m.tags, (std::vector<int16_t>{-1, -1, -1, -1, -1, -1}));
    // Normals are filled with zeros for all six vertices, so the arrays stay parallel in a type
    // that has none.
    EXPECT_EQ(m.normals, std::vector<float>(18, 0.0f));
}

TEST_F(FloatStreamTest, EqualLightMapWordsAtTwoRecordsAreTwoLightMaps) {
    Bytes s;
    // The two packets are identical, so only their addresses tell the light maps apart. Two
    // vertices make no triangle, which shows that a light map is listed without one.
    for (int round = 0; round < 2; ++round)
        head(s, 0x20, 0, 0, 0).u32(0).u32(kSeparate).u32(0).u32(0x300).u32(0).f3(0, 0, 0).i16(0).i16(0).i16(0).i16(0);
    const Mesh m = decode(7, end(s));
    EXPECT_EQ(m.lightmaps.size(), 2u);
    EXPECT_EQ(m.status, 0u);
}

TEST_F(FloatStreamTest, DamagedStreams) {
    struct Case {
        const char* what;
        Bytes stream;
        uint32_t status;
        size_t tris;
    };
    // None of these streams has an end marker. A status without 0x100 therefore shows that
    // decoding stopped at the bad packet and did not run on to the window's end.
    std::vector<Case> cases;
    {
        Bytes s;
        state5(s, kSeparate, 0);
        vertex5(s, 1);
        vertex5(s, 2);
        head(s, 0x20, 0, 0, 0).u32(0).u32(0x0C);  // low three bits 4, not 3
        cases.push_back({"state word failing its check", s, 0x40, 1});
    }
    {
        Bytes s;
        state5(s, kSeparate, 0);
        vertex5(s, 1);
        vertex5(s, 2);
        // This packet decodes and adds a fourth vertex, so the error comes from the next one. One
        // vertex past the first triangle completes no other.
        head(s, 0x10, 5, 0, 1).f2(0, 0);     // position slot 1 filled, uv slot 5 filled here
        head(s, 0x04, 6, 0, 1).f3(0, 0, 0);  // uv slot 6 never filled
        cases.push_back({"unfilled texture-coordinate slot", s, 0x80, 1});
    }
    {
        Bytes s;
        head(s, 0x10, 0, 0, 9).f2(0, 0);  // position slot 9 never filled
        cases.push_back({"unfilled position slot", s, 0x80, 0});
    }
    for (const Case& c : cases) {
        const Mesh m = decode(5, c.stream);
        EXPECT_EQ(m.status, c.status) << c.what;
        EXPECT_EQ(m.complete, 0) << c.what;
        // Triangles finished before the damage stay in the mesh.
        EXPECT_EQ(m.tris.size(), c.tris) << c.what;
    }
}

TEST_F(FloatStreamTest, StreamWithoutEndMarkerStopsAtItsWindow) {
    // 512 KiB of 4-byte vertex packets reusing slot 0, no end marker.
    Bytes s;
    // The loop below writes past 512 KiB, so the window ends before the stream does.
    state5(s, kSeparate, 0);
    while (s.size() < 0x80000 + 64) head(s, 0x14, 0, 0, 0);
    const Mesh m = decode(5, s);
    EXPECT_EQ(m.status, 0x100u);
    EXPECT_EQ(m.complete, 0);
    // The state packet uses 32 bytes of the window and yields one vertex; the other 524256 bytes
    // hold 131064 packets. That makes 131065 vertices and 43688 triangles, with one vertex left
    // over.
    const uint32_t vertices = 1 + (0x80000 - 32) / 4;
    EXPECT_EQ(m.vertex_count(), vertices);
    EXPECT_EQ(m.tris.size(), vertices / 3);
}

TEST_F(FloatStreamTest, StreamRunningOffRamOrPastFourGiB) {
    // Vertex packets up to the last 64 bytes of RAM.
    Bytes s;
    state5(s, kSeparate, 0);
    for (int i = 0; i < 40; ++i) head(s, 0x14, 0, 0, 0);
    // The stream is 32 + 40 * 4 = 192 bytes. With the 32-byte header in front, this leaves no room
    // in RAM for anything after its last packet.
    const uint32_t h = kseg0(0x800000 - 32 - s.size());
    stream_header_at(b, h, 5, s);
    Mesh m;
    ASSERT_TRUE(decode_lod(GuestRam{b.bytes()}, kSet, h, m));
    EXPECT_EQ(m.status, 0x100u);
    EXPECT_EQ(m.complete, 0);
    EXPECT_GT(m.tris.size(), 0u);

    // A command offset that puts the window past 4 GiB.
    const uint32_t h2 = b.alloc(32);
    stream_header_at(b, h2, 5, Bytes());
    // The field is an offset from the header, so subtracting h2 makes the stream start at
    // 0xFFFFFFF0, 16 bytes below 4 GiB.
    b.put32(h2 + mesh_header::kTriangleTable, 0xFFFFFFF0u - h2);
    ASSERT_TRUE(decode_lod(GuestRam{b.bytes()}, kSet, h2, m));
    EXPECT_EQ(m.status, 0x100u);
    // The mesh still held the vertices of the first decode, so this also shows that decode_lod
    // clears what it is given.
    EXPECT_TRUE(m.tags.empty());
}

}  // namespace
}  // namespace qel::scene::test
