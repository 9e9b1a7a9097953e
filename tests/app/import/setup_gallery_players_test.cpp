// The gallery's "players" name: the Players screen with two made-up
// controllers that joined by pressing their south button, made once per
// process; other names that are not the setup screens' draw nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/app/import/setup_gallery.h"
#include "runtime/host/ui/screens/pages/players_screen.h"
#include "runtime/host/ui/ui_context.h"

namespace qel {
namespace {

TEST(SetupGalleryPlayers, TwoMadeUpPadsHaveJoinedThePlayersScreen) {
    ::setenv("QEL_IMPORT_NO_AUTODETECT", "1", 1);
    reset_setup_gallery();
    ui::UiContext ctx(1.0f);
    auto frame = [&](const std::string& name) {
        ctx.begin_frame(1280, 720, 1.0 / 60);
        const bool drawn = setup_gallery(name, 1.0f);
        ctx.end_frame();
        return drawn;
    };
    EXPECT_EQ(gallery_players_screen(), nullptr);
    EXPECT_TRUE(frame("players"));
    const PlayersScreen* screen = gallery_players_screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->identities()[0], "pad-a");
    EXPECT_EQ(screen->identities()[1], "pad-b");
    EXPECT_EQ(screen->identities()[2], "");
    EXPECT_EQ(screen->names()[0], "Xbox Wireless Controller");
    EXPECT_EQ(screen->names()[1], "DualSense Wireless Controller");
    EXPECT_FALSE(screen->done());
    // A second request draws the same screen without joining again.
    EXPECT_TRUE(frame("players"));
    EXPECT_EQ(gallery_players_screen(), screen);
    EXPECT_EQ(screen->identities()[2], "");
    EXPECT_FALSE(frame("player"));
    EXPECT_FALSE(frame("title")) << "the menu's own gallery names are not the hook's";
    reset_setup_gallery();
}

}  // namespace
}  // namespace qel
