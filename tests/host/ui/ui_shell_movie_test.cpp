// The interface frame with a high-definition movie over the game, without a
// window: the movie is drawn inside every frame the shell begins (the game
// view, the PC menu), a showing movie alone keeps a frame, and it keeps the
// screen fade idle across a game screen change.
#include <gtest/gtest.h>

#include <imgui.h>

#include <memory>
#include <sstream>

#include "runtime/host/ui/ui_shell.h"

namespace qel::ui {
namespace {

struct MovieShell {
    MovieShell() {
        UiShellHooks hooks;
        hooks.out = &log;
        hooks.draw_movie = [this] {
            ++draws;
            // Inside the frame: the movie draws into the background list.
            ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(8, 8), 0xFF000000u);
        };
        hooks.movie_active = [this] { return movie; };
        shell = std::make_unique<UiShell>(PcSettings{}, PcMenuCallbacks{}, false, std::move(hooks));
    }
    bool frame(double now, std::uint32_t mode = 0) {
        UiFrameState st;
        st.now = now;
        st.game_mode = mode;
        return shell->draw_ui(st, 640, 480);
    }
    bool movie = false;
    int draws = 0;
    std::ostringstream log;
    std::unique_ptr<UiShell> shell;
};

TEST(UiShellMovie, AShowingMovieAloneKeepsAFrameAndIsDrawnInIt) {
    MovieShell s;
    EXPECT_FALSE(s.frame(1.0)) << "nothing to draw";
    EXPECT_EQ(s.draws, 0);

    s.movie = true;
    ASSERT_TRUE(s.frame(1.1));
    EXPECT_EQ(s.draws, 1);
    EXPECT_FALSE(s.shell->overlay().empty()) << "the movie's drawing reaches the snapshot";

    s.shell->open_menu();
    ASSERT_TRUE(s.frame(1.2));
    EXPECT_EQ(s.draws, 2) << "also behind the PC menu";
}

TEST(UiShellMovie, AShowingMovieKeepsTheScreenFadeIdle) {
    for (bool movie : {false, true}) {
        MovieShell s;
        s.movie = movie;
        s.frame(1.0, 0x400C);
        s.frame(1.016, 0x400D);  // a game screen change that fades
        s.frame(1.032, 0x400D);
        EXPECT_EQ(s.shell->transition().phase(), movie ? 0 : 1) << (movie ? "with a movie" : "without");
    }
}

}  // namespace
}  // namespace qel::ui
