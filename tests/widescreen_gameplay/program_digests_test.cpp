// The routine digests taken from the game program as the import reads it
// (its ELF bytes, not guest RAM), their manifest text, and the hook
// installing with recorded digests where the build pins none.
#include "runtime/widescreen_gameplay/program_digests.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/widescreen_gameplay/wide_game_fixture.h"

namespace qel::wide_test {
namespace {

// Takes routine digests from the game's ELF bytes, checks them against those of the loaded code,
// and then lets the hook install from them. The path is program_bytes(), digests_from_program(),
// set_recorded_digests() and then frames(), after which the hook's messages and install count tell
// the outcome. In the install tests the fixture's digests_ plays the part of the build's pinned
// values, and a digest of zero means that none is known. Both sets must be in place before
// frames() runs.
std::vector<std::uint8_t> program_bytes() {
    std::ifstream in(QEL_WIDE_GAME_ELF, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the `words` words from guest `address` lie in the ELF file (found by
// their bytes as the machine loaded them).
std::size_t file_offset(const std::vector<std::uint8_t>& elf, const std::uint8_t* ram, std::uint32_t address,
                        std::uint32_t words) {
    // Guest addresses start at 0x80000000 and RAM offsets at 0, so 0x80056DF0 is found at 0x56DF0.
    const std::uint8_t* code = ram + (address - 0x80000000u);
    const auto at = std::search(elf.begin(), elf.end(), code, code + 4 * words);
    EXPECT_NE(at, elf.end());
    return std::size_t(at - elf.begin());
}

class ProgramDigests : public WideGame {
protected:
    void SetUp() override {
        WideGame::SetUp();
        Switches::values()["QEL_WIDE_ACTIVATION"] = "1";
    }
    void TearDown() override {
        // Recorded digests are kept outside the fixture object, so without this they would carry
        // over into the next test of the same process.
        ws::set_recorded_digests({});
        WideGame::TearDown();
    }
};

TEST_F(ProgramDigests, TheProgramsRoutinesGiveTheDigestsOfTheLoadedCode) {
    const ws::Digests d = ws::digests_from_program(program_bytes());
    for (unsigned t = 0; t < ws::kTargetCount; ++t) {
        SCOPED_TRACE(ws::kTargets[t].name);
        // Checked apart from the equality below, which would also hold if both digests were zero,
        // that is, missing.
        EXPECT_NE(d.of[t], 0u);
        EXPECT_EQ(d.of[t], digests_.of[t]) << "the digest of the words the machine loaded";
    }
}

TEST_F(ProgramDigests, ARoutineThatBeginsOtherwiseOrNoElfGivesNoDigest) {
    std::vector<std::uint8_t> elf = program_bytes();
    const ws::Target& fit = ws::kTargets[ws::kCameraFitExtent];
    const std::size_t at = file_offset(elf, ram(), fit.address, fit.digest_words);
    // One flipped bit in one routine must clear that routine's digest to zero and leave the other
    // two as they were.
    elf[at + 4] ^= 0x01;  // its second word
    const ws::Digests d = ws::digests_from_program(elf);
    EXPECT_EQ(d.of[ws::kCameraFitExtent], 0u);
    EXPECT_EQ(d.of[ws::kEnemyIsOnScreen], digests_.of[ws::kEnemyIsOnScreen]);
    EXPECT_EQ(d.of[ws::kMbDrawFrame], digests_.of[ws::kMbDrawFrame]);

    // No bytes at all, bytes that start with 0x7F but lack the rest of the ELF magic, and a file
    // cut off after 64 bytes, which ends before the routines.
    for (std::vector<std::uint8_t> broken : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(4096, 0x7F),
                                             std::vector<std::uint8_t>(elf.begin(), elf.begin() + 64)}) {
        const ws::Digests none = ws::digests_from_program(broken);
        for (std::uint64_t v : none.of) EXPECT_EQ(v, 0u);
    }
}

TEST_F(ProgramDigests, TheManifestTextRoundTripsAndRefusesOtherTexts) {
    ws::Digests d;
    d.of[0] = 0x0123456789abcdefull;
    // A missing digest still takes its full 16 digits, so the position in the text alone tells
    // which routine a value belongs to.
    d.of[1] = 0;
    d.of[2] = 0xffffffffffffffffull;
    const std::string text = ws::digests_text(d);
    EXPECT_EQ(text, "0123456789abcdef,0000000000000000,ffffffffffffffff");
    ws::Digests back;
    ASSERT_TRUE(ws::parse_digests_text(text, back));
    for (unsigned t = 0; t < ws::kTargetCount; ++t) EXPECT_EQ(back.of[t], d.of[t]);
    // The refused texts have too few fields, upper-case digits, another separator, a trailing
    // comma, or a non-hexadecimal digit with short fields.
    for (const char* bad : {"", "0123456789abcdef,0000000000000000", "0123456789ABCDEF,0000000000000000,ffffffffffffffff",
                            "0123456789abcdef;0000000000000000;ffffffffffffffff",
                            "0123456789abcdef,0000000000000000,ffffffffffffffff,", "0123456789abcdeg,0,0"}) {
        ws::Digests left;
        // A marker value that shows whether a refused text overwrote any of the caller's digest
        // before parsing failed.
        left.of[1] = 7;
        EXPECT_FALSE(ws::parse_digests_text(bad, left)) << bad;
        EXPECT_EQ(left.of[1], 7u) << "left alone";
    }
}

TEST_F(ProgramDigests, RecordedDigestsStandInWhereTheBuildPinsNone) {
    digests_ = {};  // a build that pins nothing
    ws::set_recorded_digests(ws::digests_from_program(program_bytes()));
    frames(2);
    EXPECT_EQ(messages(), "");
    // One install after two frames: the second frame must not install again.
    EXPECT_EQ(hook().state().installs, 1u);
    EXPECT_TRUE(hook().state().installed);
}

TEST_F(ProgramDigests, APinnedDigestWinsOverARecordedOne) {
    ws::Digests recorded = ws::digests_from_program(program_bytes());
    // The recorded digests are right for this game, so the install would succeed if they took
    // precedence; the refusal shows that the pinned value was used.
    digests_.of[ws::kEnemyIsOnScreen] ^= 1;  // pinned, and not this game's
    ws::set_recorded_digests(recorded);
    frames(2);
    EXPECT_EQ(messages(), "WIDE gameplay: not installed: EnemyIsOnScreen differs from the expected game code\n");
    EXPECT_EQ(hook().state().installs, 0u);
}

TEST_F(ProgramDigests, WithoutARecordedDigestTheInstallIsRefusedWithItsMessage) {
    std::vector<std::uint8_t> elf = program_bytes();
    const ws::Target& draw = ws::kTargets[ws::kMbDrawFrame];
    // Only the file's copy is changed, while the code in RAM stays as the game has it. MBDrawFrame
    // thus has neither a pinned nor a recorded digest, and the other two routines pass on their
    // recorded ones, which is why the message names it.
    elf[file_offset(elf, ram(), draw.address, draw.digest_words)] ^= 0x01;
    digests_ = {};
    ws::set_recorded_digests(ws::digests_from_program(elf));
    // The snapshot is taken before the frames run, so the comparison covers whatever the hook
    // might write while refusing.
    const std::vector<std::uint8_t> before(machine_->ram.begin(), machine_->ram.end());
    frames(2);
    EXPECT_EQ(messages(), "WIDE gameplay: not installed: MBDrawFrame differs from the expected game code\n");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), machine_->ram.begin()));
}

}  // namespace
}  // namespace qel::wide_test
