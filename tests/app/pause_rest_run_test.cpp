// The pause menu over a running game, in a whole window run, in process,
// under a private X server: the coin probe (a stand-in game) runs, Escape
// opens the pause page (and F1 the PC menu), and while it is open the board rests (the game's
// cycles stand however many frames the window presents) and the scene
// source is told to show its last picture instead of drawing the same frame
// again; Escape resumes the game, which runs on.
#include <gtest/gtest.h>

#include "runtime/host/ui/ui_shell.h"
#include "runtime/settings/bridge/scene_picture_hold.h"
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "tests/app/window_game_run.h"
#include "tests/host/program_window_view.h"

namespace qel {
namespace {

// The pages that hold the game: the pause page (Escape) and the PC menu
// (F1), each closed again with Escape.
struct HoldingPage {
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode key;
    bool (*shown)(Platform&);
};

TEST(PauseRestRun, UnderThePauseMenuAndThePcMenuTheBoardRestsAndThePictureStandsThenTheGameRunsOn) {
    QEL_REQUIRE_DISPLAY();
    const HoldingPage pages[] = {
        {"the pause page", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, [](Platform& p) { return p.front_end_screen() == 2; }},
        {"the PC menu", SDL_SCANCODE_F1, SDLK_F1, [](Platform& p) { return p.settings_open(); }},
    };
    for (const HoldingPage& page : pages) {
        SCOPED_TRACE(page.name);
        test::WindowGameRun run(QEL_TEST_COIN_PROBE_ELF);
        ASSERT_TRUE(run.parsed);
        enum Step { running, opening, settling, resting, resuming, done } step = running;
        std::uint64_t start_cycles = 0, rest_cycles = 0, rest_presented = 0, after_cycles = 0;
        int passes = 0, rest_passes = 0;
        bool held_while_resting = true;
        run.run([&](Platform& platform) {
            const std::uint64_t cycles = platform.simulation_cycles();
            const std::uint64_t presented = platform.presentation_diagnostics().frames_presented;
            switch (step) {
            case running:
                run.where = "the game running";
                if (!run.game_picture_shown(platform)) return;
                if (start_cycles == 0) start_cycles = cycles;
                if (cycles <= start_cycles + 1'000'000 || platform.waiting_for_first_frame()) return;
                test::push_key(platform, page.scancode, page.key);
                step = opening;
                return;
            case opening:
                run.where = page.name;
                if (!page.shown(platform) || !gpu::scene_picture_held()) return;
                step = settling;
                passes = 0;
                return;
            case settling:
                // The run thread finishes the slice it was in, then waits.
                if (++passes < 50) return;
                rest_cycles = cycles;
                rest_presented = presented;
                step = resting;
                return;
            case resting:
                run.where = "frames over the resting game";
                held_while_resting = held_while_resting && gpu::scene_picture_held();
                ++rest_passes;
                if (rest_passes < 300 || presented < rest_presented + 20) return;
                after_cycles = cycles;
                test::push_key(platform, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
                step = resuming;
                return;
            case resuming:
                run.where = "the game running again";
                if (page.shown(platform) || gpu::scene_picture_held() || cycles <= after_cycles) return;
                step = done;
                run.close();
                return;
            case done: return;
            }
        });
        run.expect_clean_end();
        EXPECT_EQ(step, done) << run.where << "\n" << run.out;
        EXPECT_EQ(after_cycles, rest_cycles) << "the board worked under the page over " << rest_passes << " passes";
        EXPECT_TRUE(held_while_resting) << "the scene source was let draw under the page";
        EXPECT_FALSE(gpu::scene_picture_held()) << "the close lets go of the picture";
    }
}

// The window's picture as the X server holds it: the number of distinct
// colours in it (a page of text and art has many; the bare black picture of
// a game that draws nothing has few). -1 when it cannot be read.
long window_colours(test::ProgramWindowView& view) {
    const std::optional<Window> window = view.program_window();
    if (!window) return -1;
    std::vector<std::uint32_t> picture = view.picture(*window).pixels;
    if (picture.empty()) return -1;
    std::sort(picture.begin(), picture.end());
    return long(std::unique(picture.begin(), picture.end()) - picture.begin());
}

// The pause page over a game that sends no picture at all (the coin probe
// draws nothing): once Escape resumes the game, the page is gone from the
// window too, read back from the X server, although no game frame paints
// over it.
TEST(PauseRestRun, ThePausePageLeavesTheWindowWhenItClosesOverAGameThatDrawsNothing) {
    QEL_REQUIRE_DISPLAY();
    test::WindowGameRun run(QEL_TEST_COIN_PROBE_ELF);
    ASSERT_TRUE(run.parsed);
    test::ProgramWindowView view;
    ASSERT_TRUE(view.open());
    enum Step { running, opening, open, closing, closed, done } step = running;
    long before = -1, shown = -1, after = -1;
    // Pictures drawn since the step began: a main pass presents only when
    // a presentation is due, so the page's fades are counted in pictures.
    std::uint64_t step_start = 0;
    const auto pictures = [](Platform& platform) { return platform.presentation_diagnostics().frames_drawn; };
    // A fade has run its course once `enough` pictures came. The Vulkan
    // presenter may take presentations asked for at once as one, so that
    // fewer come, and the window then rests: once the interface wants no
    // more frames, the window read back shows what the fade ends on
    // (`ended` of its colours). It is read at each new picture and every
    // 25th pass besides, as the X server's copy follows a presentation a
    // moment later; a window that never shows it never passes, and the run
    // ends as stuck.
    std::uint64_t read_at = 0;
    int unread_passes = 0;
    const auto faded = [&](Platform& platform, std::uint64_t drawn, std::uint64_t enough,
                           const std::function<bool(long)>& ended) {
        if (drawn >= enough) return true;
        if (drawn < 2 || platform.ui().wants_frames()) return false;
        if (pictures(platform) == read_at && ++unread_passes < 25) return false;
        read_at = pictures(platform);
        unread_passes = 0;
        const long colours = window_colours(view);
        return colours >= 0 && ended(colours);
    };
    run.run([&](Platform& platform) {
        const std::uint64_t drawn = pictures(platform) - step_start;
        const auto next = [&](Step s) {
            step = s;
            step_start = pictures(platform);
        };
        switch (step) {
        case running:
            run.where = "the game running";
            if (!run.game_picture_shown(platform)) {
                step_start = pictures(platform);
                return;
            }
            if (!faded(platform, drawn, 60, [](long colours) { return colours <= 16; })) return;
            before = window_colours(view);
            test::push_key(platform, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
            next(opening);
            return;
        case opening:
            run.where = "the pause page";
            if (platform.front_end_screen() != 2) return;
            next(open);
            return;
        case open:
            // The page's fade-in ends within its frames.
            run.where = "the pause page in the window";
            if (!faded(platform, drawn, 120, [&](long colours) { return colours > before + 16; })) return;
            shown = window_colours(view);
            test::push_key(platform, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
            next(closing);
            return;
        case closing:
            run.where = "the page closing";
            if (platform.front_end_screen() != 0) return;
            next(closed);
            return;
        case closed:
            // The page's fade-out, then the window as it stays: a closed
            // page is given 60 pictures to fade out, and no more come while
            // the game sends none.
            run.where = "the window without the page";
            if (!faded(platform, drawn, 60, [&](long colours) { return colours <= before + 16; })) return;
            after = window_colours(view);
            next(done);
            run.close();
            return;
        case done: return;
        }
    });
    run.expect_clean_end();
    ASSERT_EQ(step, done) << run.where << "\n" << run.out;
    ASSERT_GE(before, 0) << "the window's picture could not be read";
    EXPECT_GT(shown, before + 16) << "the pause page was not drawn";
    EXPECT_LT(after, shown) << "the closed pause page stayed in the window (" << before << " colours before it, "
                            << shown << " with it, " << after << " after it)";
    EXPECT_LE(after, before + 16);
}

}  // namespace
}  // namespace qel
