// Audio route: stem layouts, role changes, the realm room, fast boot and the
// event trace, driven through the route's own callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/app/routes/audio_route.h"
#include "tests/app/routes/route_fixture.h"

namespace qel {
namespace {

using testing::board_record;
using testing::recording_hooks;
using testing::RouteTest;

// A block of `frames` frames whose samples all hold `value`.
std::vector<int16_t> block_of(uint64_t frames, int16_t value) { return std::vector<int16_t>(frames * 2, value); }

// Feeds a route through its two static callbacks, with the route itself as the user pointer. The
// blocks hold different constants, but the tests tell them apart by address, so no test may resize
// these vectors between feeding a block and checking the sink.
class AudioRouteTest : public RouteTest {
protected:
    // The number of stems passed is what the route matches against a role list; their order in the
    // vector is the order of the roles. The pointer array lives only for the call.
    void stem_block(AudioRoute& route, const std::vector<const int16_t*>& stems) {
        AudioRoute::stem_callback(primary.data(), stems.data(), static_cast<uint32_t>(stems.size()), 4, 48000, 1,
                                  &route);
    }
    void pcm_block(AudioRoute& route) { AudioRoute::pcm_callback(primary.data(), 4, 48000, 1, &route); }

    // Four frames are eight samples, two channels each, which matches the frame count of 4 the
    // helpers pass.
    std::vector<int16_t> primary = block_of(4, 100);
    std::vector<int16_t> first = block_of(4, 1), second = block_of(4, 2), third = block_of(4, 3);
};

// Role 1 is music and role 2 is voice. The third flag, the realm reverb, asks for no stem, so on
// its own it gives an empty list.
TEST(AudioRoles, SettingsGiveMusicThenVoice) {
    EXPECT_EQ(roles_from_settings({true, true, false}), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(roles_from_settings({false, true, false}), (std::vector<uint8_t>{2}));
    EXPECT_EQ(roles_from_settings({false, false, true}), (std::vector<uint8_t>{}));
    PcSettings settings;
    settings.audio_music = "original";
    settings.audio_voice = "enhanced";
    settings.audio_reverb = "realm";
    const AudioEnhancement options = audio_enhancement_from_settings(settings);
    EXPECT_FALSE(options.music);
    EXPECT_TRUE(options.voice);
    EXPECT_TRUE(options.realm_reverb);
}

TEST_F(AudioRouteTest, StemsFollowTheAppliedOrPreviousLayoutElseNone) {
    sink.options = {true, true, false};
    AudioRoute route(&machine, &sink, nullptr, recording_hooks());
    route.apply_settings_roles();
    ASSERT_EQ(route.roles, (std::vector<uint8_t>{1, 2}));

    stem_block(route, {first.data(), second.data()});
    ASSERT_EQ(sink.blocks.size(), 1u);
    EXPECT_EQ(sink.blocks[0].samples, primary.data());
    EXPECT_EQ(sink.blocks[0].music, first.data());
    EXPECT_EQ(sink.blocks[0].voice, second.data());

    // Three stems match no two-role layout. The mix must still go out, with null stems, or the
    // block would be a gap in the sound.
    stem_block(route, {first.data(), second.data(), third.data()});
    ASSERT_EQ(sink.blocks.size(), 2u) << "a block that fits no layout is still submitted";
    EXPECT_EQ(sink.blocks[1].samples, primary.data());
    EXPECT_EQ(sink.blocks[1].music, nullptr);
    EXPECT_EQ(sink.blocks[1].voice, nullptr);

    // The plain callback carries no stems, so music is null here although roles still lists two.
    pcm_block(route);
    ASSERT_EQ(sink.blocks.size(), 3u);
    EXPECT_EQ(sink.blocks[2].music, nullptr);
    EXPECT_EQ(sink.blocks[2].frames, 4u);
    EXPECT_EQ(sink.blocks[2].rate_num, 48000u);
}

TEST_F(AudioRouteTest, MenuRoleChangesReachTheBoardAtTheNextBlock) {
    sink.options = {true, true, false};
    AudioRoute route(&machine, &sink, nullptr, recording_hooks());
    route.apply_settings_roles();
    ASSERT_EQ(board_record().told.size(), 1u);

    // This changes only what the sink will answer; the route compares its roles with the sink's
    // options when a block arrives.
    sink.options.voice = false;
    EXPECT_EQ(board_record().told.size(), 1u) << "nothing changes between blocks";
    pcm_block(route);
    ASSERT_EQ(board_record().told.size(), 2u);
    EXPECT_EQ(board_record().told.back(), (std::vector<uint8_t>{1}));
    // The replaced list is kept so that blocks already made under it can still be split correctly.
    EXPECT_EQ(route.previous_roles, (std::vector<uint8_t>{1, 2}));

    // The board may still deliver a block of the old layout.
    stem_block(route, {first.data(), second.data()});
    // Two stems do not fit the new list {1} but fit the previous {1, 2}; the single stem below
    // fits the new one.
    EXPECT_EQ(sink.blocks.back().music, first.data());
    EXPECT_EQ(sink.blocks.back().voice, second.data());
    stem_block(route, {first.data()});
    EXPECT_EQ(sink.blocks.back().music, first.data());
    EXPECT_EQ(sink.blocks.back().voice, nullptr);
    EXPECT_EQ(board_record().told.size(), 2u) << "an equal list is not told again";

    sink.options.voice = true;
    pcm_block(route);
    EXPECT_EQ(board_record().told.back(), (std::vector<uint8_t>{1, 2}));
}

TEST(RealmRoom, FollowsTheRealmWhileTheMarkerMatches) {
    // The size ends right after the realm word: 0x21CE90 plus 4 bytes is 0x21CE94.
    std::vector<uint8_t> ram(0x21CE94, 0);
    auto put = [&](uint64_t at, uint32_t value) { std::memcpy(ram.data() + at, &value, 4); };
    // Indexed by realm: realm 2 gives room 3, realm 12 gives room 4.
    const uint8_t by_realm[] = {0, 2, 3, 1, 1, 2, 3, 1, 1, 3, 2, 1, 4};
    put(0x21CC00, 0x400F);
    for (uint32_t realm = 0; realm < 13; ++realm) {
        put(0x21CE90, realm);
        EXPECT_EQ(realm_room(ram.data(), ram.size()), by_realm[realm]) << "realm " << realm;
    }
    // 13 is the first value past the table, and 0xFFFFFFFF would be -1 if taken as signed; both
    // must give room 0, not an index outside the table.
    for (uint32_t realm : {13u, 0xFFFFFFFFu}) {
        put(0x21CE90, realm);
        EXPECT_EQ(realm_room(ram.data(), ram.size()), 0) << "realm " << realm;
    }
    // Realm 2 would give room 3, so a 0 below can come only from the marker. 0x1400F shares its
    // low 16 bits with 0x400F, which shows that the whole word is compared.
    put(0x21CE90, 2);
    for (uint32_t marker : {0x400Eu, 0x0u, 0x1400Fu}) {
        put(0x21CC00, marker);
        EXPECT_EQ(realm_room(ram.data(), ram.size()), 0) << "marker " << marker;
    }
    put(0x21CC00, 0x400F);
    // The size given cuts the realm word after two bytes. The buffer still holds realm 2, so a
    // read past the given size would show as room 3. The next check cuts the marker word in the
    // same way.
    EXPECT_EQ(realm_room(ram.data(), 0x21CE92), 0) << "a RAM too short for the realm word reads realm 0";
    EXPECT_EQ(realm_room(ram.data(), 0x21CC02), 0);
}

TEST_F(AudioRouteTest, RealmReverbSetsTheRoomFromGuestRam) {
    uint32_t marker = 0x400F, realm = 12;
    std::memcpy(machine.ram_base() + 0x21CC00, &marker, 4);
    std::memcpy(machine.ram_base() + 0x21CE90, &realm, 4);
    AudioRoute route(&machine, &sink, nullptr, recording_hooks());
    pcm_block(route);
    EXPECT_TRUE(sink.rooms.empty()) << "only the realm reverb follows the realm";
    sink.options.realm_reverb = true;
    pcm_block(route);
    marker = 0x4010;
    std::memcpy(machine.ram_base() + 0x21CC00, &marker, 4);
    pcm_block(route);
    // Three blocks leave two entries: none with the reverb off, 4 for realm 12, then 0 once the
    // marker no longer matches, so the old room does not linger.
    EXPECT_EQ(sink.rooms, (std::vector<uint8_t>{4, 0}));
}

// The nonzero flag holds blocks and rooms back from the sink, while captures, role lists and
// guest-RAM polls carry on as usual.
TEST_F(AudioRouteTest, FastBootKeepsBlocksFromThePlatformButNotFromCaptures) {
    FastBootFlag fast_boot{1};
    sink.options = {true, true, true};
    AudioRoute route(&machine, &sink, &fast_boot, recording_hooks());
    route.capture = std::make_unique<PcmCapture>(path("mix.qelpcm"), 1000, nullptr);
    route.stem_captures.push_back(std::make_unique<PcmCapture>(path("a.qelpcm"), 1000, nullptr));
    route.stem_captures.push_back(std::make_unique<PcmCapture>(path("b.qelpcm"), 1000, nullptr));
    route.stem_capture_on = true;
    // The order is the reverse of what the settings would give, so the checks at the end can tell
    // a stem placed by its role from one placed by its position.
    route.apply_roles({2, 1});
    for (int i = 0; i < 3; ++i) stem_block(route, {first.data(), second.data()});
    pcm_block(route);
    EXPECT_TRUE(sink.blocks.empty());
    EXPECT_TRUE(sink.rooms.empty());
    // The mix capture takes the three stem blocks and the plain one, 3 + 1 = 4; the stem captures
    // get nothing from the plain block and stay at 3.
    EXPECT_EQ(route.capture->blocks_written(), 4u);
    EXPECT_EQ(route.stem_captures[0]->blocks_written(), 3u);
    EXPECT_EQ(route.stem_captures[1]->blocks_written(), 3u);
    EXPECT_EQ(board_record().polls.size(), 4u) << "the guest-RAM polls run for every block";
    EXPECT_EQ(board_record().polls[0].first, machine.ram_base());
    EXPECT_EQ(board_record().polls[0].second, machine.ram_size());

    // The flag is read for each block, so the very next one reaches the sink.
    fast_boot.store(0);
    stem_block(route, {first.data(), second.data()});
    ASSERT_EQ(sink.blocks.size(), 1u);
    EXPECT_EQ(sink.blocks[0].voice, first.data()) << "role 2 came first";
    EXPECT_EQ(sink.blocks[0].music, second.data());
    EXPECT_EQ(board_record().told.back(), (std::vector<uint8_t>{2, 1})) << "settings roles stay off while capturing";
}

TEST_F(AudioRouteTest, DelayedRolesApplyWhenTheCountReachesTheDelay) {
    // With no sink there are no settings to ask for roles, so any list the board is told comes
    // from the delay.
    AudioRoute route(&machine, nullptr, nullptr, recording_hooks());
    route.delayed_roles = {1};
    // Blocks 1 and 2 leave the count below 3; the third brings it to 3 and applies the roles
    // during that same block.
    route.delay_blocks = 3;
    route.delayed_roles_applied = false;
    pcm_block(route);
    pcm_block(route);
    EXPECT_TRUE(board_record().told.empty());
    pcm_block(route);
    ASSERT_EQ(board_record().told.size(), 1u);
    EXPECT_EQ(board_record().told[0], (std::vector<uint8_t>{1}));
    EXPECT_TRUE(route.delayed_roles_applied);
    pcm_block(route);
    EXPECT_EQ(route.blocks_seen, 3u) << "counting stops once they apply";
}

TEST_F(AudioRouteTest, TraceRecordsEachBlock) {
    machine.trace_file = std::tmpfile();
    ASSERT_NE(machine.trace_file, nullptr);
    machine.ctx.pc = 0x80012340;
    {
        AudioRoute route(&machine, nullptr, nullptr, recording_hooks());
        AudioRoute::pcm_callback(primary.data(), 4, 31250, 1, &route);
    }
    // Besides going back to the start, this is the positioning call C requires between writing a
    // stream and reading it.
    std::rewind(machine.trace_file);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, machine.trace_file), nullptr);
    std::fclose(machine.trace_file);
    // Cleared so that nothing later writes to the closed stream through the machine.
    machine.trace_file = nullptr;
    // The search skips whatever the line holds before the event name. The fields are then the pc,
    // the rate 31250 as hex 7a12, and the 4 frames as 16 hex digits.
    EXPECT_STREQ(std::strstr(line, "qsn_pcm"), "qsn_pcm,80012340,00007a12,0000000000000004\n");
}

TEST_F(AudioRouteTest, RemovalTellsTheBoardNoStems) {
    {
        AudioRoute route(&machine, nullptr, nullptr, recording_hooks());
        route.apply_roles({1, 2});
    }
    // The first entry is {1, 2}; the second is the empty list sent when the route was destroyed at
    // the end of the scope.
    ASSERT_EQ(board_record().told.size(), 2u);
    EXPECT_TRUE(board_record().told.back().empty());

    board_record().told.clear();
    { AudioRoute untouched(&machine, nullptr, nullptr, recording_hooks()); }
    EXPECT_TRUE(board_record().told.empty()) << "a route that told the board nothing leaves it alone";
}

}  // namespace
}  // namespace qel
