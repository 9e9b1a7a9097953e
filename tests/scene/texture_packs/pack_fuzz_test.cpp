// Damaged pictures and index files from seeded mutations of good ones: every
// decode either gives a picture of exactly the size asked for or fails with
// a refusal line, and an index never holds more than its budget or a key
// that could name a path. Run under the address sanitizer this also guards
// the decoders against reading outside their input.
#include <gtest/gtest.h>


#include "runtime/scene/texture_packs/pack_images.h"
#include "runtime/scene/texture_packs/pack_limits.h"
#include "runtime/scene/texture_packs/texture_key.h"
#include "tests/scene/texture_packs/pack_fixture.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel::textures {
namespace {

using namespace fixture;

// Feeds seeded mutations of good data to the picture decoders and to the index parser, and checks
// after each input that the result keeps its rules. The picture test writes each mutated input
// over one scratch file and decodes it directly, while the index test parses the bytes in memory,
// so neither goes through a pack lookup. Both empty the fixture's collected refusal lines after
// every call, because those lines must belong to that input alone.
class PackFuzzTest : public PackTest {};

// The good picture is 32 x 32, four times the 8 x 8 texture asked for, so a success must report
// scale 4 and fill 32 * 32 * 4 = 4096 bytes.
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
    std::uint64_t seed = 1234;
    for (const Format& f : formats) {
        qel::test::fuzz::Plan plan;
        plan.seed = seed++;
        plan.edits = 150;
        plan.scan_head = 32;
        const auto file = root() / (std::string("p") + f.ext);
        int decoded = 0;
        qel::test::fuzz::run(std::string("texture picture ") + f.ext, qel::test::fuzz::binary_mutations(f.good, plan),
                             [&](const std::vector<std::uint8_t>& bytes) {
                                 write_bytes(file, bytes);
                                 std::vector<std::uint8_t> out;
                                 std::uint32_t scale = 0;
                                 const bool ok = f.webp ? decode_webp(file, 8, 8, true, out, scale)
                                                        : decode_png_or_jpeg(file, 8, 8, true, out, scale);
                                 // Drained before either branch looks at it, so that a line left
                                 // by this input cannot be counted against the next one.
                                 const auto lines = take_lines();
                                 if (ok) {
                                     ++decoded;
                                     EXPECT_EQ(scale, 4u);
                                     EXPECT_EQ(out.size(), 32u * 32 * 4);
                                     EXPECT_TRUE(lines.empty());
                                 } else {
                                     EXPECT_EQ(lines.size(), 1u) << "a refused picture gives exactly one line";
                                 }
                                 return qel::test::fuzz::accepted_if(ok);
                             });
        // The number of mutated pictures that still decoded goes into the test report; no
        // expectation depends on it.
        RecordProperty(std::string("decoded") + f.ext, decoded);
    }
}

TEST_F(PackFuzzTest, DamagedIndexFilesKeepOnlyKeys) {
    std::string good;
    // i % 3 picks the kind of line: 0 gives webp, 1 gives png with the alias 0000000000000007, and
    // 2 gives jpg.
    for (int i = 0; i < 40; ++i)
        good += key_text(0x1000u + unsigned(i)) + (i % 3 == 0 ? " webp" : i % 3 == 1 ? " png@" + key_text(7) : " jpg") +
                "\n";
    qel::test::fuzz::Plan plan;
    plan.seed = 99;
    plan.edits = 300;
    qel::test::fuzz::run("texture pack index", qel::test::fuzz::text_mutations(good, plan, 60),
                         [&](const std::vector<std::uint8_t>& bytes) {
                             Index index;
                             parse_index(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                         index, "index.txt");
                             // A partly damaged index may still keep its good lines, so the rules
                             // below are checked for every input; only one without a refusal line
                             // counts as accepted.
                             const bool clean = take_lines().empty();
                             EXPECT_LE(index.types.size(), kMaxIndexKeys);
                             for (const auto& [key, type] : index.types) {
                                 EXPECT_TRUE(is_key_text(key)) << key;
                                 EXPECT_TRUE(type == 'w' || type == 'p' || type == 'j');
                             }
                             for (const auto& [key, alias] : index.aliases) EXPECT_TRUE(is_key_text(alias)) << alias;
                             return qel::test::fuzz::accepted_if(clean);
                         });
}

}  // namespace
}  // namespace qel::textures
