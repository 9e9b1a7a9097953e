// A whole window run, in process, of the coin play probe (a stand-in game in
// gameplay with player 1 in play, which reads its system port in a loop and
// books a credit once player 1's COIN is down) started as a player starts
// it, driven by keys pushed into SDL's queue as a player would press them:
// the pause page offers Add Health to the player in play, and taking it
// without a credit makes live input press a coin in, which the guest reads
// from its port word; Exit to Menu drops the press and restarts the board
// through the session's exit flag; closing the window then ends the run as a
// user exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/app/window_game_run.h"

namespace qel {
namespace {

// The count of changes of the guest's input port words that the program's
// closing report gives ("value changes seen by the game=N"); -1 without it.
long port_changes_seen(const std::string& out) {
    const std::string key = "value changes seen by the game=";
    const std::size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::strtol(out.c_str() + at + key.size(), nullptr, 10);
}

TEST(FrontEndRun, PausePageAddHealthPressesACoinInAndExitToMenuRestartsTheBoard) {
    QEL_REQUIRE_DISPLAY();
    test::WindowGameRun run(QEL_TEST_COIN_PLAY_PROBE_ELF);
    ASSERT_TRUE(run.parsed);

    enum Step { playing, adding, exiting, restarting, done } step = playing;
    std::size_t before_exit = 0;
    test::PicturesSince shown;  // the game's own picture
    run.run([&](Platform& platform) {
        switch (step) {
        case playing:
            run.where = "the game's own picture";
            if (!run.game_picture_shown(platform) || shown(platform) < 30) return;
            // Escape opens the pause page; Resume, Achievements, Options,
            // Add Health.
            for (SDL_Scancode sc : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN,
                                    SDL_SCANCODE_RETURN})
                test::push_key(platform, sc);
            step = adding;
            return;
        case adding:
            // The guest books a credit once it read the COIN (the status
            // word the run thread publishes).
            run.where = "Add Health's coin booked by the guest";
            if (!run.output.contains("Front end: Add Health for player 1\n") ||
                !run.output.contains("Start Game: coin 1 for player 1 (credits 0)\n") ||
                ((platform.game_status() >> 16) & 0xFFu) == 0)
                return;
            // Exit to Menu, after Add Health; the confirmation's leave button
            // is to the left of "Keep Playing".
            before_exit = run.output.size();
            for (SDL_Scancode sc : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN,
                                    SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN})
                test::push_key(platform, sc);
            step = exiting;
            return;
        case exiting:
            run.where = "Exit to Menu confirmed";
            if (run.output.text().find("Front end: Exit to Menu confirmed; the board restarts\n", before_exit) ==
                std::string::npos)
                return;
            step = restarting;
            return;
        case restarting:
            run.where = "the board's restart";
            if (run.output.text().find("Board reset 1 (Exit to Menu) at game time ", before_exit) ==
                std::string::npos)
                return;
            step = done;
            run.close();
            return;
        case done: return;
        }
    });
    run.expect_clean_end();
    const std::string& out = run.out;
    ASSERT_EQ(step, done) << run.where << "\n" << out;

    // Add Health pressed a coin in and stopped when Exit to Menu dropped it:
    // the request never ended, and nothing was pressed in after the restart.
    EXPECT_NE(out.find("Start Game: coin 1 for player 1 (credits 0)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Add health: "), std::string::npos) << "the request was dropped, not ended\n" << out;
    const std::size_t restart = out.find("Board reset 1 (Exit to Menu)");
    ASSERT_NE(restart, std::string::npos) << out;
    EXPECT_EQ(out.find("Start Game: coin", restart), std::string::npos) << out;

    // The guest read player 1's COIN in its port word: the word at rest,
    // then pressed.
    EXPECT_GE(port_changes_seen(out), 2) << out;
}

}  // namespace
}  // namespace qel
