// Window runs of the program over the hub view guest program, started as a
// user starts them: the game shows its hub with the castle portal's anchor
// straight ahead. With the realm atmosphere on in the settings file the
// renderer builds the castle's scenery around the anchor (the hub log names
// the realm): the gate fire glows at the portal and the moonlit tint darkens
// the corners; without it nothing of the hub is built and the picture stays
// one colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "hub_view_guest.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::kHeight;
using scene_window::kWidth;
using scene_window::RunScript;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

const scene_window::Guest& hub_guest() {
    static const scene_window::Guest guest{QEL_HUB_VIEW_PORT_BINARY, QEL_HUB_VIEW_GUEST_ELF, HV_BACKGROUND, {}};
    return guest;
}

int channel(std::uint32_t rgb, int c) { return int((rgb >> (8 * c)) & 255u); }

struct HubPicture {
    WindowRun run;
    std::uint32_t centre = 0, corner = 0;
};

// Runs until the picture has been looked at 40 times in a row showing the
// scene, from when the scene source has drawn its first frames: with
// `drawn`, the hub's (a centre other than black; the scenery flickers and
// drifts), else a steady picture (centre and corner each within 6 of each
// channel of the look before).
HubPicture hub_run(const test::ScratchDir& scratch, const char* name, const std::string& settings, bool drawn) {
    HubPicture p;
    int looks = 0;
    bool scene = false;
    const RunScript look = [&](ServerView& view, const testing::StartedChild& child, WindowRun&) {
        scene = scene || scene_window::scene_frames_drawn(child);
        if (!scene) return false;
        const std::optional<std::uint32_t> c = view.pixel(kWidth / 2, kHeight / 2), e = view.pixel(8, 8);
        if (!c || !e) return false;
        const bool counted = drawn ? (*c & 0xFFFFFFu) != 0
                                   : scene_window::near_rgb(*c, p.centre, 6) && scene_window::near_rgb(*e, p.corner, 6);
        looks = counted ? looks + 1 : 0;
        p.centre = *c;
        p.corner = *e;
        return looks >= 40;
    };
    p.run = scene_window::run_window(scratch, hub_guest(), {name, true, settings, {}, {{"QEL_HUB_LOG", "1"}}}, look);
    return p;
}

TEST(HubWindowRun, TheRealmAtmosphereDrawsTheCastlePortalsSceneryAroundItsAnchor) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const HubPicture hub = hub_run(scratch, "hub", "realm_atmosphere=on\n", true);
    const HubPicture plain = hub_run(scratch, "plain", "", false);
    ASSERT_TRUE(hub.run.window_seen) << hub.run.result.err;
    ASSERT_TRUE(plain.run.window_seen) << plain.run.result.err;
    EXPECT_EQ(hub.run.result.code, 0) << hub.run.result.err;
    // The castle's scenery was built around the anchor, straight ahead.
    const std::string& err = hub.run.result.err;
    EXPECT_NE(err.find("HUBFX realm 1 t "), std::string::npos) << err;
    EXPECT_NE(err.find("anchor 0.00 0.00 30.00"), std::string::npos) << err;
    EXPECT_NE(err.find("centred 1.000"), std::string::npos) << err;
    EXPECT_EQ(plain.run.result.err.find("HUBFX"), std::string::npos) << "no hub without the realm atmosphere";
    // The plain run's hub picture is the game's: the portal's anchor square
    // at the view's centre, with no glow, over the background; the hub run's
    // shows the gate fire's warm glow in front of the portal, at the view's
    // centre, and the moonlit tint's dark corners.
    EXPECT_TRUE(scene_window::shows_background(hub_guest(), plain.corner)) << std::hex << plain.corner;
    EXPECT_LE(channel(plain.centre, 2), channel(plain.centre, 0) + 20) << std::hex << plain.centre << ": no glow";
    EXPECT_FALSE(scene_window::near_rgb(hub.centre, plain.centre, 12)) << std::hex << hub.centre << " " << plain.centre;
    EXPECT_GT(channel(hub.centre, 2), channel(hub.centre, 0) + 20) << std::hex << hub.centre << ": warm, red over blue";
    const auto sum = [](std::uint32_t rgb) { return channel(rgb, 0) + channel(rgb, 1) + channel(rgb, 2); };
    EXPECT_LT(sum(hub.corner), sum(hub.centre)) << std::hex << hub.corner << " " << hub.centre;
    EXPECT_LT(sum(hub.corner), sum(plain.corner)) << std::hex << hub.corner << " " << plain.corner;
}

}  // namespace
}  // namespace qel
