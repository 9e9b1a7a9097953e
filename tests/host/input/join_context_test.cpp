// Join context: the front end receives the normalised seat settings, the
// seated controllers, the listed pads without their session suffix and the
// START keys every pass, and the sound callback only once.
#include "runtime/host/input/join_context.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

// Records what JoinContextFeed hands to a front end: a copy of each context, the last sound
// callback and how often one was installed. The test seats two pads, refreshes twice with the same
// screen and once with none, then compares the stored contexts. Both passes must deliver a
// context, but only the first installs the sound.
struct FakeScreen : JoinScreen {
    void set_join_context(const JoinContext& c) override { contexts.push_back(c); }
    void set_join_sound(std::function<void(int)> play) override {
        ++sounds_installed;
        sound = std::move(play);
    }
    std::vector<JoinContext> contexts;
    std::function<void(int)> sound;
    int sounds_installed = 0;
};

TEST(JoinContextFeed, HandsTheSeatsToTheFrontEndEachPass) {
    PlayerSeats seats("42");
    seats.add_device(5, nullptr, {"guid", "", "", "A very long pad name"});   // a session identity
    seats.add_device(6, nullptr, {"guid2", "", "/p", "Short"});
    // The second setting names session 1 while these seats run as session 42, so it can't match.
    // The fourth finds pad 6 by the hash of its path.
    seats.set_seat_settings({"auto", "guid:session:1:9", "none", "guid2:path:" + identity_hash("/p")});
    FakeScreen screen;
    JoinContextFeed feed;
    std::vector<int> played;
    const auto sound = [&played](int s) { played.push_back(s); };
    feed.refresh(&screen, seats, -1, {40, 88, 0, 12}, sound);
    feed.refresh(&screen, seats, 2, {40, 88, 0, 12}, sound);
    // Without a screen the pass does nothing here: the context count below stays at 2.
    feed.refresh(nullptr, seats, -1, {}, sound);

    EXPECT_EQ(screen.sounds_installed, 1);
    screen.sound(4);
    EXPECT_EQ(played, std::vector<int>{4});
    ASSERT_EQ(screen.contexts.size(), 2u);
    const JoinContext& c = screen.contexts[0];
    EXPECT_FALSE(c.first);
    EXPECT_EQ(c.seat_settings,
              (std::array<std::string, 4>{"auto", "auto", "none", "guid2:path:" + identity_hash("/p")}))
        << "another run's session identity reads as auto";
    // Pad 5 goes to the first automatic seat, which leaves none for the second.
    EXPECT_EQ(c.seat_devices, (std::array<std::uint32_t, 4>{5, 0, 0, 6}));
    ASSERT_EQ(c.pads.size(), 2u);
    EXPECT_EQ(c.pads[0].name, "A very long pad name");
    EXPECT_EQ(c.pads[0].instance_id, 5u);
    EXPECT_EQ(c.pads[1].name, "Short");
    EXPECT_EQ(c.pads[0].type_label, "Controller");
    EXPECT_EQ(c.pads[0].glyph_style, 3);
    EXPECT_EQ(screen.contexts[1].pads[0].glyph_style, 2) << "a forced glyph style replaces the pad's own";
    EXPECT_EQ(c.start_keys, (std::array<int, 4>{40, 88, 0, 12}));
}

}  // namespace
}  // namespace qel
