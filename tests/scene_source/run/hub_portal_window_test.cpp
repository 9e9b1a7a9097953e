// Window runs of the program over the hub portal guest program, started as
// a user starts them: the game shows its hub with the desert portal's anchor
// straight ahead and a won key's pedestal to its left. With the realm
// atmosphere on in the settings file the desert's warm afternoon is drawn
// around the anchor; with the 3D barrels and chests on and a prop pack in
// the folder where the program looks for it, the pedestal's flat key picture
// is replaced by the pack's green key model standing on it, and a pack
// without the won letter's model leaves the picture as the game draws it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "hub_portal_guest.h"
#include "tests/renderer/props/pack_builder.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::kHeight;
using scene_window::kWidth;
using scene_window::RunScript;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

const scene_window::Guest& portal_guest() {
    static const scene_window::Guest guest{QEL_HUB_PORTAL_PORT_BINARY, QEL_HUB_PORTAL_GUEST_ELF, HP_BACKGROUND, {}};
    return guest;
}

int channel(std::uint32_t rgb, int c) { return int((rgb >> (8 * c)) & 255u); }
bool greenish(std::uint32_t rgb) { return channel(rgb, 1) > channel(rgb, 2) + 30 && channel(rgb, 1) > channel(rgb, 0) + 30; }

// Where the pedestal stands on the window: x = -5, z = 15 through the plain
// camera (scale 256 about (256, 192) of 512 x 384 game units).
constexpr int kPedestalX = int((256 - 256.0 * 5 / 15) * kWidth / 512), kPedestalY = kHeight / 2;

struct PortalPicture {
    WindowRun run;
    std::uint32_t centre = 0;
    int green = 0;  // green pixels sampled around the pedestal
};

// Runs until the picture has shown the hub's scenery (a centre unlike the
// background) 40 looks in a row, or, with `plain`, until it has stayed the
// same 40 looks in a row; then samples the pedestal's neighbourhood.
PortalPicture portal_run(const test::ScratchDir& scratch, const char* name, const std::string& settings, bool plain,
                         const std::string& pack = {}) {
    PortalPicture p;
    int looks = 0;
    const RunScript look = [&](ServerView& view, const testing::StartedChild&, WindowRun& run) {
        const std::optional<std::uint32_t> c = view.pixel(kWidth / 2, kHeight / 2);
        if (!c) return false;
        const bool counted = plain ? scene_window::near_rgb(*c, p.centre, 6)
                                   : !scene_window::shows_background(portal_guest(), *c);
        looks = counted ? looks + 1 : 0;
        p.centre = *c;
        if (looks < 40) return false;
        (void)run;
        for (int y = kPedestalY - 30; y <= kPedestalY + 30; y += 6)
            for (int x = kPedestalX - 30; x <= kPedestalX + 30; x += 6)
                if (const std::optional<std::uint32_t> px = view.pixel(x, y)) p.green += greenish(*px) ? 1 : 0;
        return true;
    };
    const std::filesystem::path folder = scratch.path() / name;
    if (!pack.empty()) {
        std::filesystem::create_directories(folder / "assets" / "props3d");
        std::filesystem::copy_file(pack, folder / "assets" / "props3d" / "world_props.qelprop");
    }
    p.run = scene_window::run_window(scratch, portal_guest(), scene_window::disk_program(QEL_TEST_PROGRAM_ELF),
                                     {name, true, settings, {}, {{"QEL_HUB_LOG", "1"}}}, look);
    return p;
}

// A pack with one green key model of the given name.
std::string key_pack(const test::ScratchDir& scratch, const std::string& name) {
    props::test::PackModel key = props::test::pyramid(name);
    key.width = key.height = 4;
    key.pixels.assign(4 * 4 * 4, 0);
    for (std::size_t i = 0; i < key.pixels.size(); i += 4) {
        key.pixels[i + 1] = 0xE0;  // green
        key.pixels[i + 3] = 0xFF;
    }
    const std::string path = (scratch.path() / (name.substr(8) + ".qelprop")).string();
    props::test::write_bytes(path, props::test::pack_bytes(1, {key}));
    return path;
}

TEST(HubPortalWindowRun, TheDesertPortalAndTheWonKeyStandInTheHub) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const PortalPicture hub =
        portal_run(scratch, "hub", "realm_atmosphere=on\nworld_props=on\n", false, key_pack(scratch, "BOSSKEY@A"));
    // A pack without the won letter's model.
    const PortalPicture bare =
        portal_run(scratch, "bare", "realm_atmosphere=on\nworld_props=on\n", false, key_pack(scratch, "BOSSKEY@B"));
    const PortalPicture plain = portal_run(scratch, "plain", "", true);
    ASSERT_TRUE(hub.run.window_seen) << hub.run.result.err;
    ASSERT_TRUE(bare.run.window_seen) << bare.run.result.err;
    ASSERT_TRUE(plain.run.window_seen) << plain.run.result.err;
    EXPECT_EQ(hub.run.result.code, 0) << hub.run.result.err;
    // The desert's scenery was built around its anchor, straight ahead.
    const std::string& err = hub.run.result.err;
    EXPECT_NE(err.find("HUBFX realm 3 t "), std::string::npos) << err;
    EXPECT_NE(err.find("anchor 0.00 0.00 30.00"), std::string::npos) << err;
    EXPECT_NE(err.find("centred 1.000"), std::string::npos) << err;
    EXPECT_EQ(plain.run.result.err.find("HUBFX"), std::string::npos) << "no hub without the realm atmosphere";
    // The warm desert afternoon at the view's centre: red over blue, unlike
    // the plain run's blue background.
    EXPECT_GT(channel(hub.centre, 2), channel(hub.centre, 0) + 20) << std::hex << hub.centre;
    EXPECT_FALSE(scene_window::near_rgb(hub.centre, plain.centre, 12)) << std::hex << hub.centre << " " << plain.centre;
    // The key: the pedestal names letter A, the pack has its model, and the
    // green model stands where the pedestal is; with a pack that lacks the
    // letter the key stays the game's flat picture and nothing green is drawn.
    EXPECT_NE(err.find("letter A model yes"), std::string::npos) << err;
    EXPECT_NE(bare.run.result.err.find("letter A model no"), std::string::npos) << bare.run.result.err;
    EXPECT_GT(hub.green, 3) << "the key model on its pedestal";
    EXPECT_EQ(bare.green, 0) << "no model for a letter the pack lacks";
}

}  // namespace
}  // namespace qel
