// The widescreen guest patch image against the routines' listing as the
// cross assembler encodes it, and build_image's refusals of game code it
// does not recognise.
#include <gtest/gtest.h>

#include "runtime/widescreen_gameplay/patch_image.h"
#include "tests/widescreen_gameplay/wide_game_fixture.h"

namespace qel::wide_test {
namespace {

// Builds the 2048-byte patch image from the fixture's guest RAM and compares it word by word with
// its sources, then changes RAM words or digests and checks which refusal build_image gives. The
// builds go through build(), which passes the fixture's digests_ along; a refusal is an empty
// image with a message. The cases also pin the order of the checks: routine digests first, then
// the CameraFitExtent division, then the placed-creature site. put() has to come before build(),
// since the image is made from RAM as it stands at that moment.
class PatchImage : public WideGame {
protected:
    std::vector<std::uint8_t> build(std::string& message, std::uint32_t placed_jump = 0) {
        ws::ImageInputs in;
        // The two extents differ so that swapping them would show at 0x8000F004 and 0x8000F008.
        // The word-by-word test repeats both literals and compares their bits, so they must change
        // together.
        in.view_extent = 1.3333333f;
        in.play_extent = 1.25f;
        in.placed_jump = placed_jump;
        in.digests = digests_;
        return ws::build_image(ram(), message, in);
    }
    // `a` is a guest address, not an offset: 0x8000F020 reads the four bytes at 0x20 of the image.
    static std::uint32_t image_word(const std::vector<std::uint8_t>& image, std::uint32_t a) {
        std::uint32_t v;
        std::memcpy(&v, image.data() + (a - ws::kRegion), 4);
        return v;
    }
};

TEST_F(PatchImage, EveryWordIsTheListingsOrTheGamesOrZero) {
    Machine listing(8u << 20);
    listing.load_elf(QEL_WIDE_LISTING_ELF);
    auto listed = [&](std::uint32_t a) {
        std::uint32_t v;
        // The mask drops the segment bits, so 0x8000F100 reads the listing's RAM at 0xF100.
        std::memcpy(&v, listing.ram.data() + (a & 0x1FFFFFFFu), 4);
        return v;
    };
    std::string message;
    const std::vector<std::uint8_t> image = build(message);
    // An ASSERT, because image_word would read past the end of a refused, empty image.
    ASSERT_EQ(image.size(), 2048u) << message;

    std::map<std::uint32_t, std::uint32_t> expected;
    expected[0x8000F000] = 0x50475357u;  // "WSGP"
    std::uint32_t bits;
    float view = 1.3333333f, play = 1.25f;
    std::memcpy(&bits, &view, 4);
    expected[0x8000F004] = bits;
    std::memcpy(&bits, &play, 4);
    expected[0x8000F008] = bits;
    expected[0x8000F020] = 0x27BDFFD8u;
    expected[0x8000F024] = 0xAFBF0020u;
    // A jump to 0x8000F200: the target field 0x3C80 times 4 is 0xF200, where the 70 listed words
    // start. Its delay slot at 0x8000F02C is not in the map, so it must be zero, a nop.
    expected[0x8000F028] = 0x08003C80u;
    for (std::uint32_t a = 0x8000F100; a < 0x8000F100 + 50 * 4; a += 4) expected[a] = listed(a);
    for (std::uint32_t a = 0x8000F200; a < 0x8000F200 + 70 * 4; a += 4) expected[a] = listed(a);
    // The copy of CameraFitExtent has its word 103 replaced by eight listed words, so 142 words
    // become 149. Copies after the gap shift by seven: i = 111 takes the game's word 104, and i =
    // 148 takes its last, 141.
    for (std::uint32_t i = 0; i < 149; ++i) {
        const std::uint32_t a = 0x8000F400 + 4 * i;
        if (i < 103) expected[a] = word(0x80056DF0 + 4 * i);
        else if (i < 111) expected[a] = listed(a);
        else expected[a] = word(0x80056DF0 + 4 * (i - 8) + 4);
    }
    for (std::uint32_t a = 0x8000F700; a < 0x8000F700 + 38 * 4; a += 4) expected[a] = listed(a);

    // Walking the whole region, not just the map, also catches stray words in the gaps between the
    // routines.
    for (std::uint32_t a = 0x8000F000; a < 0x8000F800; a += 4) {
        const auto it = expected.find(a);
        EXPECT_EQ(image_word(image, a), it == expected.end() ? 0u : it->second) << std::hex << "at 0x" << a;
    }
    // The listing really holds code where the image must match it.
    EXPECT_EQ(listed(0x8000F5B8), 0x46041083u);
    // Word 36 of the last block jumps back to 0x8003F890 (0xFE24 times 4 is 0x3F890), two words
    // past the placed site at 0x8003F888.
    EXPECT_EQ(listed(0x8000F790), 0x0800FE24u);
}

TEST_F(PatchImage, BuildingWritesNothingIntoGuestRam) {
    const std::vector<std::uint8_t> before(machine_->ram.begin(), machine_->ram.end());
    std::string message;
    // The build has to succeed here, or an early refusal would pass the comparison without the
    // image ever being made.
    ASSERT_FALSE(build(message).empty()) << message;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), machine_->ram.begin()));
}

struct Refusal {
    // Becomes part of the gtest case name, so it may hold only letters, digits and underscores,
    // and must be unique.
    const char* name;
    std::uint32_t address;  // the word changed (0: none)
    std::uint32_t value;
    const char* message;
};

class PatchRefusals : public PatchImage, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PatchRefusals, NameTheFirstPieceOfGameCodeThatDiffers) {
    const Refusal& c = GetParam();
    if (c.address != 0) put(c.address, c.value);
    std::string message;
    EXPECT_TRUE(build(message).empty());
    EXPECT_EQ(message, c.message);
}

// The digest cases change words at the edges of the digested ranges, such as word 30 of
// EnemyIsOnScreen and word 141 of CameraFitExtent, so a digest taken over fewer words would fail
// here.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchRefusals,
    ::testing::Values(
        Refusal{"enemy_first_word", 0x8003D6D4, 0x27BDFFE0, "EnemyIsOnScreen differs from the expected game code"},
        Refusal{"enemy_last_digested_word", 0x8003D6D4 + 30 * 4, 1,
                "EnemyIsOnScreen differs from the expected game code"},
        Refusal{"enemy_still_patched", 0x8003D6D4, 0x08003C40, "EnemyIsOnScreen differs from the expected game code"},
        Refusal{"fit_last_digested_word", 0x80056DF0 + 141 * 4, 1,
                "CameraFitExtent differs from the expected game code"},
        Refusal{"draw_second_word", 0x800A6478, 0, "MBDrawFrame differs from the expected game code"},
        Refusal{"division_inside_the_digest", 0x80056F8C, 0x46011003,
                "CameraFitExtent differs from the expected game code"},
        Refusal{"placed_site", 0x8003F888, 0x3C014249, "placed-creature distance not found"},
        Refusal{"placed_site_zero", 0x8003F888, 0, "placed-creature distance not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatchImage, TheDivisionCheckComesAfterTheDigestsAndTheSiteAfterBoth) {
    // Word 103 lies inside the digest of CameraFitExtent: a changed division
    // is a changed routine; the division check guards a build whose digest
    // was taken over another division.
    put(0x80056F8C, 0x46011003);
    // Taking the digest again over the changed words lets the build get past the digest check. The
    // site is broken as well, so the division message proves that the division is checked before
    // it.
    digests_.of[ws::kCameraFitExtent] = ws::routine_digest(ram(), 0x80056DF0, 142);
    put(0x8003F888, 0);
    std::string message;
    EXPECT_TRUE(build(message).empty());
    EXPECT_EQ(message, "CameraFitExtent division not found");
}

// The same RAM is refused when placed_jump is 0 and accepted when it equals the word found at the
// site.
TEST_F(PatchImage, TheRememberedPlacedJumpPassesTheSiteCheck) {
    put(0x8003F888, ws::kPlacedJump);
    std::string message;
    EXPECT_TRUE(build(message).empty());
    EXPECT_FALSE(build(message, ws::kPlacedJump).empty()) << message;
}

TEST_F(PatchImage, ABuildThatKnowsNoDigestRefusesEveryGame) {
    digests_ = ws::Digests{};
    std::string message;
    EXPECT_TRUE(build(message).empty());
    EXPECT_EQ(message, "EnemyIsOnScreen differs from the expected game code");
}

// The low half 0xF014 is sign-extended when the load and store add it, so the upper half must be
// 0x8001: 0x80010000 - 0xFEC = 0x8000F014. The branch is word 4 and lands at word 7; its offset
// counts from the word after it, so 7 - 5 = 2.
TEST(PatchCode, CountAddsOneToAWordNearTheDataBase) {
    ws::Code c{0x8000F100, {}};
    c.count(0x8000F014);
    EXPECT_EQ(c.words, (std::vector<std::uint32_t>{0x3C018001u, 0x8C28F014u, 0x25080001u, 0xAC28F014u}));
    const std::size_t after = c.branch(0x10400000u);
    c.put(0);
    c.put(0);
    c.land(after);
    EXPECT_EQ(c.words[4], 0x10400002u);
}

}  // namespace
}  // namespace qel::wide_test
