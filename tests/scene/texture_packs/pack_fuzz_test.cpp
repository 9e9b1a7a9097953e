// Damaged pictures and index files from seeded mutations of good ones: every
// decode either gives a picture of exactly the size asked for or fails with
// a refusal line, and an index never holds more than its budget or a key
// that could name a path. Run under the address sanitizer this also guards
// the decoders against reading outside their input.
#include <gtest/gtest.h>

#include <random>

#include "runtime/scene/texture_packs/pack_images.h"
#include "runtime/scene/texture_packs/pack_limits.h"
#include "runtime/scene/texture_packs/texture_key.h"
#include "tests/scene/texture_packs/pack_fixture.h"

namespace qel::textures {
namespace {

using namespace fixture;

class PackFuzzTest : public PackTest {};

std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::mt19937& rng) {
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = rng() % bytes.size();
        switch (rng() % 4) {
            case 0: bytes[at] ^= std::uint8_t(1u << (rng() % 8)); break;
            case 1: bytes[at] = std::uint8_t(rng()); break;
            case 2: bytes.resize(at); break;
            default: bytes.insert(bytes.begin() + std::ptrdiff_t(at), std::uint8_t(rng())); break;
        }
    }
    return bytes;
}

TEST_F(PackFuzzTest, DamagedPicturesDecodeWholeOrNotAtAll) {
    const auto art = pattern(8, 8, 30);
    const auto big = enlarge(art, 8, 8, 4);
    struct Format {
        const char* ext;
        std::vector<std::uint8_t> good;
        bool webp;
    };
    const Format formats[] = {
        {".png", png_bytes(big, 32, 32), false},
        {".jpg", jpeg_bytes(big, 32, 32), false},
        {".webp", webp_bytes(big, 32, 32), true},
    };
    std::mt19937 rng(1234);
    for (const Format& f : formats) {
        SCOPED_TRACE(f.ext);
        int decoded = 0, refused = 0;
        for (int i = 0; i < 300; ++i) {
            const auto file = root() / (std::string("p") + f.ext);
            write_bytes(file, mutate(f.good, rng));
            std::vector<std::uint8_t> out;
            std::uint32_t scale = 0;
            const bool ok = f.webp ? decode_webp(file, 8, 8, true, out, scale)
                                   : decode_png_or_jpeg(file, 8, 8, true, out, scale);
            const auto lines = take_lines();
            if (ok) {
                ++decoded;
                ASSERT_EQ(scale, 4u);
                ASSERT_EQ(out.size(), 32u * 32 * 4);
                ASSERT_TRUE(lines.empty());
            } else {
                ++refused;
                ASSERT_EQ(lines.size(), 1u) << "a refused picture gives exactly one line";
            }
        }
        EXPECT_GT(refused, 0);
        RecordProperty(std::string("decoded") + f.ext, decoded);
    }
}

TEST_F(PackFuzzTest, DamagedIndexFilesKeepOnlyKeys) {
    std::string good;
    for (int i = 0; i < 40; ++i)
        good += key_text(0x1000u + unsigned(i)) + (i % 3 == 0 ? " webp" : i % 3 == 1 ? " png@" + key_text(7) : " jpg") +
                "\n";
    std::mt19937 rng(99);
    for (int i = 0; i < 300; ++i) {
        const auto bytes = mutate(std::vector<std::uint8_t>(good.begin(), good.end()), rng);
        Index index;
        parse_index(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), index, "index.txt");
        take_lines();
        ASSERT_LE(index.types.size(), kMaxIndexKeys);
        for (const auto& [key, type] : index.types) {
            ASSERT_TRUE(is_key_text(key)) << key;
            ASSERT_TRUE(type == 'w' || type == 'p' || type == 'j');
        }
        for (const auto& [key, alias] : index.aliases) ASSERT_TRUE(is_key_text(alias)) << alias;
    }
}

}  // namespace
}  // namespace qel::textures
