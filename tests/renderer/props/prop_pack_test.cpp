/*
 * Builds packs in memory, writes them to a scratch file and loads them, checking the normalised
 * models, the name, group and texture lookups, and the exact message for each refused pack. Most
 * tests go through the fixture's load(), which clears the library first unless told otherwise,
 * while set_u32 and the byte offsets damage chosen fields of a good pack. The last test makes
 * random damage and checks only what must hold for whatever was loaded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include <sys/stat.h>

#include "runtime/renderer/props/prop_library.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/support/scratch_dir.h"

namespace qel::props {
namespace {

using test::pack_bytes;
using test::PackModel;
using test::pyramid;

// Byte offsets in a pack whose first model is the one-name pyramid.
constexpr std::size_t kVersion = 8, kCount = 12, kNameCount = 16, kVertexCount = 52, kIndexCount = 56,
                      kVertices = 60, kIndices = 60 + 5 * 32, kWidth = kIndices + 12 * 4, kHeight = kWidth + 4,
                      kPixels = kHeight + 4;

// Writes the value low byte first, over bytes that already exist; the caller must leave four bytes
// from the offset on, as nothing here grows the vector.
void set_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(v >> (8 * i));
}

// GoogleTest builds a new fixture for each test, so a test starts with an empty library and its
// own folder. Within one test the library lives on between loads, which the appending and failure
// tests depend on.
class PropPackTest : public ::testing::Test {
protected:
    // Loads the bytes as a pack; returns the error text ("" on success).
    std::string load(const std::vector<std::uint8_t>& bytes, bool clear = true) {
        // Every load overwrites this one file, so a test that appends needs the library, not the
        // disk, to hold the earlier models.
        const std::string path = dir.file("pack.qelprop");
        test::write_bytes(path, bytes);
        std::string error;
        const bool ok = library.load_pack(path, clear, &error);
        // Ties the two results together: a load that succeeds must leave the text empty, and one
        // that fails must fill it.
        EXPECT_EQ(ok, error.empty()) << error;
        return ok ? std::string() : error;
    }

    qel::test::ScratchDir dir{"qel-props"};
    PropLibrary library;
};

// Uses two models so that per-model values, such as the texture id, can be told from constants,
// and gives the first an oblong 4 x 2 texture so that swapped sides would show.
TEST_F(PropPackTest, ReadsModelsAndNormalisesTheirMeshes) {
    PackModel a = pyramid("key");
    a.scale = 1.5f;
    a.spin = 2.0f;
    a.lift = 0.25f;
    a.flags = 0x1234;
    a.width = 4;
    a.height = 2;
    PackModel b = pyramid("potion");
    b.names.push_back("elixir");
    ASSERT_EQ(load(pack_bytes(1, {a, b})), "");
    ASSERT_EQ(library.size(), 2u);

    const PropModel& m = library.model(0);
    EXPECT_EQ(m.names, std::vector<std::string>{"key"});
    EXPECT_FLOAT_EQ(m.scale, 1.5f);
    EXPECT_FLOAT_EQ(m.spin, 2.0f);
    EXPECT_FLOAT_EQ(m.lift, 0.25f);
    EXPECT_EQ(m.flags, 0x1234u);
    EXPECT_EQ(m.texture_width, 4u);
    EXPECT_EQ(m.texture_height, 2u);
    ASSERT_EQ(m.pixels.size(), 4u * 2 * 4);
    // Height 2, horizontal centre (1, 1): the corners are sqrt(5) from it.
    EXPECT_NEAR(m.footprint, std::sqrt(5.0f), 1e-5f);
    // Sizes are in units of the model's height. The corner lies 2 and 1 from the centre, over
    // height 2 that is 1 and 0.5, or 1.118 along the diagonal; the footprint of 2.236 is therefore
    // the full diameter, while these two are halves.
    EXPECT_NEAR(m.half_width, 1.0f, 1e-6f);
    EXPECT_NEAR(m.half_depth, 0.5f, 1e-6f);
    ASSERT_EQ(m.mesh.vertex_count(), 5u);
    EXPECT_EQ(m.mesh.stream_type, 0xFF);
    EXPECT_EQ(m.mesh.encoding, 0);
    EXPECT_EQ(m.mesh.model_set, 0xFFFFu);
    const float first[3] = {-1.0f, 0.0f, -0.5f}, apex[3] = {0.0f, 1.0f, 0.0f};
    for (int a3 = 0; a3 < 3; ++a3) {
        // Positions are centred horizontally, put on the ground and divided by the height, so the
        // foot is at y = 0 and the apex at y = 1. The apex is vertex 4, hence offset 4 x 3 = 12.
        EXPECT_NEAR(m.mesh.positions[a3], first[a3], 1e-6f);
        EXPECT_NEAR(m.mesh.positions[12 + a3], apex[a3], 1e-6f);
    }
    // 256 texture units across the larger side (width 4): u scales by 256, v by 128.
    EXPECT_FLOAT_EQ(m.mesh.uvs[2], 256.0f);  // vertex 1: u = 1
    EXPECT_FLOAT_EQ(m.mesh.uvs[5], 64.0f);   // vertex 2: v = 0.5
    EXPECT_EQ(m.mesh.tags[0], -1);
    ASSERT_EQ(m.mesh.tris.size(), 4u);
    EXPECT_EQ(m.mesh.tris[0].texture, kPropTextureBase);
    // A model's texture id is the base plus its index in the library. model_of_texture undoes
    // this, so with two models base + 2 must find nothing.
    EXPECT_EQ(library.model(1).mesh.tris[3].texture, kPropTextureBase + 1);
    const scene::MeshTri& t = m.mesh.tris[1];
    EXPECT_EQ(t.vert0, 1u);
    EXPECT_EQ(t.vert2, 4u);
    EXPECT_EQ(t.texture2, 0xFFFFFFFFu);
    EXPECT_EQ(t.lightmap, -1);
    EXPECT_EQ((std::vector<int>{t.one_sided, t.keep_winding, t.layer_mode, t.layer_param, t.layer_flag}),
              (std::vector<int>{1, 0, 255, 0, 0}));

    EXPECT_EQ(library.by_name("elixir"), &library.model(1));
    EXPECT_EQ(library.by_name("none"), nullptr);
    EXPECT_EQ(library.model_of_texture(kPropTextureBase + 1), &library.model(1));
    EXPECT_EQ(library.model_of_texture(kPropTextureBase + 2), nullptr);
    EXPECT_EQ(library.model_of_texture(0x00010002u), nullptr);
}

TEST_F(PropPackTest, NamesAndAppending) {
    // Sixteen characters, to show that a name of this length comes back whole and is not cut by
    // one.
    PackModel whole = pyramid("exactly16charsXY");
    PackModel twin = pyramid("exactly16charsXY");
    twin.flags = 0x400;
    twin.names.push_back("gate");
    ASSERT_EQ(load(pack_bytes(1, {whole, twin})), "");
    EXPECT_EQ(library.model(0).names[0], "exactly16charsXY");
    EXPECT_EQ(library.by_name("exactly16charsXY"), &library.model(0));  // the first model keeps a shared name
    ASSERT_NE(library.group("gate"), nullptr);
    EXPECT_EQ(library.group("gate")->front(), &library.model(1));
    // Two models carry this name, yet its group holds one, so a group is not simply every model
    // with the name.
    EXPECT_EQ(library.group("exactly16charsXY")->size(), 1u);

    // Appending a second pack: its models follow, earlier names keep their models.
    PackModel world = pyramid("gate");
    ASSERT_EQ(load(pack_bytes(2, {world}), false), "");
    ASSERT_EQ(library.size(), 3u);
    EXPECT_EQ(library.by_name("gate"), &library.model(1));
    // Texture ids count on across packs: the appended model is third in the library and gets base
    // + 2, although it is first in its own pack.
    EXPECT_EQ(library.model(2).mesh.tris[0].texture, kPropTextureBase + 2);

    // A pack of no models loads and, with clear, leaves nothing.
    EXPECT_EQ(load(pack_bytes(1, {})), "");
    EXPECT_EQ(library.size(), 0u);
    // The name and group lookups must be emptied with the models, or they would still lead to
    // models that are gone.
    EXPECT_EQ(library.by_name("gate"), nullptr);
    EXPECT_EQ(library.group("gate"), nullptr);
}

TEST_F(PropPackTest, FlatModelUsesTheSmallestHeight) {
    PackModel flat = pyramid();
    // A vertex is eight floats with y second, so this puts all vertices at one height and leaves
    // the model with a height of zero.
    for (std::size_t v = 0; v < flat.vertices.size(); v += 8) flat.vertices[v + 1] = 7.0f;
    ASSERT_EQ(load(pack_bytes(1, {flat})), "");
    const PropModel& m = library.model(0);
    // Dividing by zero is avoided by the 0.0001 floor, which gives -2 / 0.0001 = -20000; the wide
    // tolerance allows for float rounding at that size.
    EXPECT_NEAR(m.mesh.positions[0], -2.0f / 0.0001f, 1.0f);  // x - cx = -2, over height 0.0001
    EXPECT_FLOAT_EQ(m.mesh.positions[1], 0.0f);
    EXPECT_GT(m.footprint, 1000.0f);
}

TEST_F(PropPackTest, VersionTwoDecodesWebP) {
    PackModel m = pyramid();
    m.width = 5;
    m.height = 3;
    // The red values run from 0 to 140, so each pixel differs and a wrong row length would show.
    // Alpha stays 255 because WebP encoders may change the colour beneath fully transparent
    // pixels.
    for (std::uint32_t i = 0; i < 5 * 3; ++i) m.pixels.insert(m.pixels.end(), {std::uint8_t(i * 10), 200, 7, 255});
    ASSERT_EQ(load(pack_bytes(2, {m})), "");
    EXPECT_EQ(library.model(0).pixels, m.pixels);  // lossless
}

TEST_F(PropPackTest, LargestTextureSideIsAccepted) {
    PackModel m = pyramid();
    m.width = 4096;
    m.height = 4096;
    // The pixels come to 64 MiB. Version 2 stores them compressed, and a single repeated value
    // keeps the file small.
    m.pixels.assign(std::size_t(4096) * 4096 * 4, 90);
    ASSERT_EQ(load(pack_bytes(2, {m})), "");
    EXPECT_EQ(library.model(0).pixels.size(), std::size_t(4096) * 4096 * 4);
    EXPECT_EQ(library.model(0).pixels[12345], 90);
}

// One way to damage a good pack: overwrite a word, cut the end off, or both. The version is the
// one the pack is built with; the rows that test a wrong version build version 1 and overwrite its
// field.
struct Refusal {
    const char* what;
    std::uint32_t version;
    std::size_t offset;   // a word to overwrite, or npos
    std::uint32_t value;
    std::size_t cut;      // bytes kept, or npos
    const char* message;
};

// Means no edit. Zero could not serve, since offset 0 is the magic and has a row of its own.
constexpr std::size_t npos = std::size_t(-1);

TEST_F(PropPackTest, RefusesEachBrokenField) {
    // The offsets hold only while the first record has one name, five 32-byte vertices and twelve
    // indices; a change to pyramid() moves them. Some values isolate a single rule: 600003 is
    // divisible by three, so only the upper limit refuses it, and 200000 vertices pass the count
    // check but run past the end of the file. In version 2 the word at kPixels is the encoded
    // size, whose bound is the raw size plus 4096: for 2 x 2 pixels 4112 is the limit, and 4113 is
    // refused.
    const Refusal cases[] = {
        {"model count 257", 1, kCount, 257, npos, "not a QELPROP1 pack"},
        {"version 0", 1, kVersion, 0, npos, "not a QELPROP1 pack"},
        {"version 3", 1, kVersion, 3, npos, "not a QELPROP1 pack"},
        {"bad magic", 1, 0, 0x584C4551, npos, "not a QELPROP1 pack"},
        {"short header", 1, npos, 0, 12, "not a QELPROP1 pack"},
        {"no name", 1, kNameCount, 0, npos, "bad prop record"},
        {"33 names", 1, kNameCount, 33, npos, "bad prop record"},
        {"record missing", 1, npos, 0, 16, "bad prop record"},
        {"no vertices", 1, kVertexCount, 0, npos, "bad prop mesh"},
        {"200001 vertices", 1, kVertexCount, 200001, npos, "bad prop mesh"},
        {"no indices", 1, kIndexCount, 0, npos, "bad prop mesh"},
        {"4 indices", 1, kIndexCount, 4, npos, "bad prop mesh"},
        {"600003 indices", 1, kIndexCount, 600003, npos, "bad prop mesh"},
        {"index at the vertex count", 1, kIndices + 4, 5, npos, "bad prop index"},
        {"vertex block past the end", 1, kVertexCount, 200000, npos, "bad prop texture"},
        {"cut inside the vertices", 1, npos, 0, kVertices + 40, "bad prop texture"},
        {"width 0", 1, kWidth, 0, npos, "bad prop texture"},
        {"width 4097", 1, kWidth, 4097, npos, "bad prop texture"},
        {"height 4097", 1, kHeight, 4097, npos, "bad prop texture"},
        {"cut inside the pixels", 1, npos, 0, kPixels + 5, "truncated prop pack"},
        {"pixels past the end", 1, kWidth, 4096, npos, "truncated prop pack"},
        {"encoded size 0", 2, kPixels, 0, npos, "bad prop texture"},
        {"encoded size over the bound", 2, kPixels, 2 * 2 * 4 + 4097, npos, "bad prop texture"},
        {"cut inside the picture", 2, npos, 0, kPixels + 10, "truncated prop pack"},
        {"picture not WebP", 2, kPixels + 4, 0x12345678, npos, "bad prop texture WebP"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Two models are packed, so damage to the first must also stop the reader before it
        // reaches the intact second.
        std::vector<std::uint8_t> bytes = pack_bytes(c.version, {pyramid("first"), pyramid("second")});
        if (c.offset != npos) set_u32(bytes, c.offset, c.value);
        if (c.cut != npos) bytes.resize(c.cut);
        EXPECT_EQ(load(bytes), c.message);
        EXPECT_EQ(library.size(), 0u);  // the failing first record is dropped
    }
}

TEST_F(PropPackTest, RefusesAPictureOfOtherSize) {
    PackModel m = pyramid();
    m.width = 32;
    m.height = 64;
    // Both shapes have 2048 pixels, so the byte count cannot reveal the swap; the reader has to
    // compare width and height with the decoded picture.
    m.webp = test::encode_webp(std::vector<std::uint8_t>(64 * 32 * 4, 1), 64, 32);
    EXPECT_EQ(load(pack_bytes(2, {m})), "bad prop texture WebP");
}

TEST_F(PropPackTest, FailureKeepsEarlierRecordsAndReportsMissingFile) {
    std::vector<std::uint8_t> bytes = pack_bytes(1, {pyramid("first"), pyramid("second")});
    // The cut falls in the last pixels of the second record, so the first is complete when the
    // reader fails and stays in the library.
    bytes.resize(bytes.size() - 3);
    EXPECT_EQ(load(bytes), "truncated prop pack");
    ASSERT_EQ(library.size(), 1u);
    EXPECT_NE(library.by_name("first"), nullptr);
    EXPECT_EQ(library.by_name("second"), nullptr);

    std::string error;
    const std::string missing = dir.file("absent.qelprop");
    // Called directly because the fixture's load() would create the file first.
    EXPECT_FALSE(library.load_pack(missing, false, &error));
    EXPECT_EQ(error, "cannot open " + missing);
    EXPECT_EQ(library.size(), 1u);  // without clear nothing is lost
    EXPECT_FALSE(library.load_pack(missing, false, nullptr));

    // Regression: a FIFO in place of the pack held the open until a writer came.
    const std::string fifo = dir.file("fifo.qelprop");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // None of the three can be read like a file: the FIFO waits, the directory has no bytes to
    // read, and /dev/zero has no end, so reading it to the end would never finish.
    for (const std::string& path : {fifo, dir.path().string(), std::string("/dev/zero")}) {
        EXPECT_FALSE(library.load_pack(path, false, &error)) << path;
        EXPECT_EQ(error, path + " is not a regular file");
        EXPECT_EQ(library.size(), 1u);
    }
}

// Seeded mutants of good packs: every load ends with success or one of the
// reader's messages, and a loaded model is always consistent.
TEST_F(PropPackTest, MutatedPacksNeverBreakTheReader) {
    // The messages for a missing or irregular file are left out, because load() has just written a
    // regular one.
    const std::set<std::string> messages = {"not a QELPROP1 pack", "bad prop record", "bad prop mesh",
                                            "bad prop index",      "bad prop texture", "truncated prop pack",
                                            "bad prop texture WebP"};
    // Values at and around the reader's limits, plus huge ones for which a count times an element
    // size no longer fits in 32 bits.
    const std::uint32_t edges[] = {0, 1, 2, 3, 4, 255, 4096, 4097, 200000, 600000, 0x7FFFFFFF, 0xFFFFFFFF};
    // The fixed seed makes a failing round come out the same again in the same build.
    std::mt19937 rng(60119);
    for (const std::uint32_t version : {1u, 2u}) {
        const std::vector<std::uint8_t> good = pack_bytes(version, {pyramid("a"), pyramid("b")});
        for (int round = 0; round < 600; ++round) {
            std::vector<std::uint8_t> bytes = good;
            const int edits = 1 + int(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                switch (rng() % 4) {
                case 0: bytes[rng() % bytes.size()] ^= std::uint8_t(1u << (rng() % 8)); break;
                case 1: bytes[rng() % bytes.size()] = std::uint8_t(rng()); break;
                case 2:
                    // With fewer than four bytes there is no whole word, and the modulus below
                    // would be zero.
                    if (bytes.size() >= 4)
                        set_u32(bytes, (rng() % (bytes.size() / 4)) * 4, edges[rng() % std::size(edges)]);
                    break;
                default: bytes.resize(rng() % (bytes.size() + 1)); break;
                }
                // Leaves the edit loop, unlike the breaks above, which leave only the switch.
                // Another edit would take a remainder by zero; the empty pack itself is still
                // loaded.
                if (bytes.empty()) break;
            }
            const std::string error = load(bytes);
            if (!error.empty()) {
                EXPECT_TRUE(messages.count(error)) << "round " << round << ": " << error;
            }
            // Runs after failed loads too, because records read before the failure stay in the
            // library and have to be just as consistent.
            for (std::size_t i = 0; i < library.size(); ++i) {
                const PropModel& m = library.model(i);
                // Anything that reads the texture by its sides relies on this, as it does on the
                // indices below staying under the vertex count.
                ASSERT_EQ(m.pixels.size(), std::size_t(m.texture_width) * m.texture_height * 4);
                for (const scene::MeshTri& t : m.mesh.tris)
                    ASSERT_LT(std::max({t.vert0, t.vert1, t.vert2}), m.mesh.vertex_count());
            }
        }
    }
}

}  // namespace
}  // namespace qel::props
