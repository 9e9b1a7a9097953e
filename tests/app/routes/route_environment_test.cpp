// Route environment: the switches as read, stem role lists and replay
// checkpoint lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/app/routes/route_environment.h"
#include "tests/app/app_test_util.h"
#include "tests/support/error_text.h"

namespace qel {
namespace {

using test::error_of;

TEST(RouteEnvironment, ReadsTheSwitchesWithTheirDefaults) {
    const RouteEnvironment none = read_route_environment(testing::FakeEnvironment{});
    EXPECT_EQ(none.stem_capture, "");
    EXPECT_EQ(none.stem_roles, "music,voice");
    // Unset leaves an empty optional rather than a number, so a caller can tell "not given" from a
    // delay of 0.
    EXPECT_FALSE(none.stem_delay_blocks.has_value());
    EXPECT_FALSE(none.no_fast_boot);
    EXPECT_EQ(none.replay_checkpoint, "");

    const RouteEnvironment set = read_route_environment(testing::FakeEnvironment{{"QEL_STEM_CAPTURE", "/tmp/s"},
                                                                                 {"QEL_STEM_ROLES", "voice"},
                                                                                 {"QEL_STEM_DELAY_BLOCKS", "250"},
                                                                                 {"QEL_NO_FAST_BOOT", ""},
                                                                                 {"QEL_REPLAY_CHECKPOINT", "1:a"}});
    EXPECT_EQ(set.stem_capture, "/tmp/s");
    EXPECT_EQ(set.stem_roles, "voice");
    EXPECT_EQ(set.stem_delay_blocks, 250u);
    EXPECT_TRUE(set.no_fast_boot) << "set, even when empty";
    EXPECT_EQ(set.replay_checkpoint, "1:a");

    // An empty value counts as unset for the delay and raises no error, while above an empty
    // QEL_NO_FAST_BOOT still switches on.
    const RouteEnvironment empty = read_route_environment(
        testing::FakeEnvironment{{"QEL_STEM_CAPTURE", ""}, {"QEL_STEM_DELAY_BLOCKS", ""}});
    EXPECT_EQ(empty.stem_capture, "");
    EXPECT_FALSE(empty.stem_delay_blocks.has_value());

    // A trailing letter, a sign, 2^32 (one more than 32 bits hold) and a leading space must each
    // be refused. Only the presence of an error is checked, not its wording.
    for (const char* bad : {"12x", "-1", "4294967296", " 5"})
        EXPECT_NE(error_of([&] { read_route_environment(testing::FakeEnvironment{{"QEL_STEM_DELAY_BLOCKS", bad}}); }),
                  "(no error)")
            << bad;
}

TEST(RouteEnvironment, StemRolesAreExactNamesInListOrder) {
    struct Case {
        const char* list;
        std::vector<uint8_t> roles;
    };
    // Unknown names are dropped without an error, so "voice,drums,music" gives 2 then 1. Matching
    // is exact: in "Music, voice" the capital and the space spoil both names. Empty items are
    // skipped, and a repeated role is listed once.
    const Case cases[] = {
        {"voice,drums,music", {2, 1}}, {"music,voice", {1, 2}},       {"identity,rest", {0, 3}},
        {"", {}},                      {"Music, voice", {}},          {"music,,voice,", {1, 2}},
        {"music,music", {1}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_stem_roles(c.list), c.roles) << '"' << c.list << '"';
    EXPECT_EQ(stem_role_name(0), "identity");
    EXPECT_EQ(stem_role_name(3), "rest");
    // A number past the last role gives an empty name, not an error.
    EXPECT_EQ(stem_role_name(4), "");
}

TEST(RouteEnvironment, ReplayCheckpointsSplitAtBarsAndTheFirstColon) {
    // Later colons belong to the file name, so "7:C:\\runs\\b.ckpt" keeps its drive letter. An
    // empty file name is accepted after the colon.
    const std::vector<ReplayCheckpoint> list = parse_replay_checkpoints("250000000:a.ckpt|7:C:\\runs\\b.ckpt|9:");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (ReplayCheckpoint{250000000, "a.ckpt"}));
    EXPECT_EQ(list[1], (ReplayCheckpoint{7, "C:\\runs\\b.ckpt"}));
    EXPECT_EQ(list[2], (ReplayCheckpoint{9, ""}));

    // One bad entry fails the whole list, even after a good "100:a". A trailing bar counts as an
    // entry without a colon, unlike the trailing comma of a role list.
    EXPECT_EQ(error_of([] { parse_replay_checkpoints("100:a|nofile"); }), "QEL_REPLAY_CHECKPOINT needs CYCLES:FILE");
    EXPECT_EQ(error_of([] { parse_replay_checkpoints("100:a|"); }), "QEL_REPLAY_CHECKPOINT needs CYCLES:FILE");
    // These have their colon, so the message is about the number: a word, a sign, 23 digits (too
    // many for 64 bits) or nothing at all.
    for (const char* bad : {"soon:a", "-1:a", "99999999999999999999999:a", ":a"})
        EXPECT_EQ(error_of([&] { parse_replay_checkpoints(bad); }),
                  "QEL_REPLAY_CHECKPOINT needs CYCLES:FILE with CYCLES a decimal number")
            << bad;
}

}  // namespace
}  // namespace qel
