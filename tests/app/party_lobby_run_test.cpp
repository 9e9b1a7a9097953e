// A host alone in a headless window run started as a player starts it
// (party_copies.h), driven by the pad only: on the lobby browser it goes
// right to "Host a lobby" and presses South, which opens the host dialog on
// "Create lobby", so the next South creates the lobby; in the lobby South
// on the focused "Start game" starts the party's game. After the party has
// synchronized, Start opens the pause menu and its "Multiplayer Party" the
// lobby again at once for the hero in play, AAA (no name keyboard), whose
// footer reads "Back to game" (read back from the interface's layout log);
// South there goes back to the game, and the next Start opens the pause
// menu at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/party_copies.h"

namespace qel {
namespace {

using testing::Copy;
using testing::Press;

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(PartyLobby, PadSouthHostsStartsAndGoesBackToTheGameInAHeadlessRun) {
    testing::PartyRig rig;
    if (const std::string why = rig.link.make(); !why.empty()) GTEST_SKIP() << why;
    std::vector<Press> p = testing::to_the_browser(0);
    for (const Press& q : {Press{1500, "dpad_right"}, Press{700, "south"}, Press{1500, "south"}, Press{2500, "south"},
                           Press{6000, "start"}, Press{1000, "dpad_up"}, Press{600, "south"}, Press{4000, "south"},
                           Press{2000, "start"}})
        p.push_back(q);
    Copy h = rig.start(0, "host", p, false, true);
    const std::filesystem::path layout = h.cwd / "ui_layout.txt";

    const bool hosted = rig.said(h, "Multiplayer: Joined multiplayer lobby");
    const bool started = hosted && rig.said(h, "Multiplayer: starting as player 1");
    const bool synced = started && rig.said(h, "Multiplayer: Party synchronized - play resumed");
    // The lobby once more, over the running game: its footer goes back.
    bool back_offered = false;
    if (synced && rig.said(h, [](const std::string& out) { return count(out, "Multiplayer lobby opened as AAA") >= 2; }))
        back_offered = rig.said(h, [&](const std::string&) {
            const std::string frame = testing::read_child_file(layout);
            return frame.rfind("F\tmultiplayer", 0) == 0 && frame.find("button:Back to game") != std::string::npos;
        });
    // Back in the game (not in the pause menu under the lobby) the next
    // Start is the pause menu's.
    const bool back = back_offered && rig.said(h, "Front end: back to the game");
    const bool paused_again =
        back && rig.said(h, [](const std::string& out) {
            return count(out, "Front end: pause menu opened by player 1") >= 2;
        });
    const std::string last_frame = testing::read_child_file(layout);
    const testing::ChildResult r = rig.end(h);
    ASSERT_TRUE(hosted) << r.out << r.err;
    EXPECT_TRUE(started) << "South on the focused Start game\n" << r.out;
    EXPECT_TRUE(synced) << r.out;
    EXPECT_TRUE(back_offered) << last_frame << r.out;
    EXPECT_TRUE(back) << r.out;
    EXPECT_TRUE(paused_again) << r.out;
    EXPECT_EQ(r.out.find("Multiplayer: Synchronizing"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "Front end: AAA "), 1u) << "the hero was named once, on the way in\n" << r.out;
}

}  // namespace
}  // namespace qel
