// Window runs of the program over the hub portal guest program, started as
// a user starts them: the game shows its hub, its backdrop ring around the
// camera, with the desert portal's anchor straight ahead, a won key's
// pedestal to its left and the other portals' anchors behind the camera.
// With the realm atmosphere on in the settings file every portal's scenery
// is built and the desert's warm afternoon is drawn around its anchor, its
// sky right over the backdrop ring; with the 3D barrels and chests on and a
// prop pack in the folder where the program looks for it, the pack's key
// model stands on the pedestal in place of its flat picture, and a pack
// without the won letter's model leaves the picture as the game draws it.
// Brought straight ahead one by one, every portal shows its own scenery.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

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
bool warm(std::uint32_t rgb) { return channel(rgb, 2) > channel(rgb, 0) + 60; }
// The key model's colour in the pack.
bool green(std::uint32_t rgb) {
    return channel(rgb, 1) > channel(rgb, 2) + 40 && channel(rgb, 1) > channel(rgb, 0) + 40;
}

// Where a point of the camera's space (x right, y up, z ahead) lands in the
// window: the guest's projection scales by 256 of its 512 units across,
// 1.25 window pixels each.
struct WindowPoint {
    int x, y;
};
WindowPoint window_point(double x, double y, double z) {
    const double scale = 256.0 * kWidth / 512.0;
    return {int(kWidth / 2 + x / z * scale), int(kHeight / 2 - y / z * scale)};
}

// The desert's sky stands 6.35 behind the anchor, its strips rising from
// the horizon to 15 up; high on the left of the sun only the strips' deep
// blue tops are drawn there.
const WindowPoint kHighSky = window_point(-10, 12, HP_ANCHOR_Z + 6.35);

struct PortalPicture {
    WindowRun run;
    int warm = 0;              // warm samples of a grid over the picture
    int green = 0;             // pixels of the key model's green
    std::uint32_t corner = 0;  // the top left corner
    std::uint32_t sky = 0;     // at kHighSky
    bool turned = false;       // a later picture showed the key turned
};

// The key's green in a picture: how many pixels show it.
int green_pixels(const std::vector<std::uint32_t>& picture) {
    int n = 0;
    for (const std::uint32_t px : picture) n += green(px) ? 1 : 0;
    return n;
}

// Runs until the picture's centre has shown something other than black 40
// looks in a row (the hub's scenery), or, with `plain`, its corner the
// guest's background; then samples a grid over the picture and counts the
// key's green in the whole of it. With some green, it goes on looking until
// the key has turned: its green covers a fifth more or less of the picture
// than at first (the turning model shows it from another side).
PortalPicture portal_run(const test::ScratchDir& scratch, const char* name, const std::string& settings, bool plain,
                         const std::string& pack = {}, std::map<std::string, std::string> env = {}) {
    PortalPicture p;
    int looks = 0;
    bool sampled = false;
    const RunScript look = [&](ServerView& view, const testing::StartedChild&, WindowRun&) {
        if (sampled) {
            const int now = green_pixels(view.picture());
            p.turned = now > 0 && std::abs(now - p.green) * 5 > p.green;
            return p.turned;
        }
        const std::optional<std::uint32_t> c = view.pixel(kWidth / 2, kHeight / 2), e = view.pixel(8, 8);
        if (!c || !e) return false;
        const bool counted = plain ? scene_window::shows_background(portal_guest(), *e) : (*c & 0xFFFFFFu) != 0;
        looks = counted ? looks + 1 : 0;
        if (looks < 40) return false;
        for (int y = 20; y < kHeight; y += 40)
            for (int x = 20; x < kWidth; x += 40)
                if (const std::optional<std::uint32_t> px = view.pixel(x, y)) p.warm += warm(*px) ? 1 : 0;
        p.corner = view.pixel(8, 8).value_or(0);
        p.sky = view.pixel(kHighSky.x, kHighSky.y).value_or(0);
        p.green = green_pixels(view.picture());
        sampled = true;
        return p.green == 0;
    };
    const std::filesystem::path folder = scratch.path() / name;
    if (!pack.empty()) {
        std::filesystem::create_directories(folder / "assets" / "props3d");
        std::filesystem::copy_file(pack, folder / "assets" / "props3d" / "world_props.qelprop");
    }
    env["QEL_HUB_LOG"] = "1";
    p.run = scene_window::run_window(scratch, portal_guest(), {name, true, settings, {}, env}, look);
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
    // The desert's scenery was built around its anchor, straight ahead, and
    // every other portal's around its own behind the camera, each by its row
    // of the realm table.
    const std::string& err = hub.run.result.err;
    for (const int realm : {1, 4, 7, 9, 11, 10, 8, 2, 3})
        EXPECT_NE(err.find("HUBFX realm " + std::to_string(realm) + " t "), std::string::npos) << realm;
    EXPECT_NE(err.find("anchor 0.00 0.00 30.00"), std::string::npos) << err;
    EXPECT_NE(err.find("centred 1.000"), std::string::npos) << err;
    EXPECT_EQ(plain.run.result.err.find("HUBFX"), std::string::npos) << "no hub without the realm atmosphere";
    // The desert's warm light (its sun, the pyramids' glints, the capstone's
    // beacon and the dunes) shows in the picture, and its warm tint darkens
    // the corners; the plain run shows the blue background alone.
    EXPECT_GT(hub.warm, 2) << "warm samples";
    EXPECT_EQ(plain.warm, 0);
    ASSERT_TRUE(scene_window::shows_background(portal_guest(), plain.corner)) << std::hex << plain.corner;
    int corner = 0, background = 0;
    for (int c = 0; c < 3; ++c) {
        corner += channel(hub.corner, c);
        background += channel(plain.corner, c);
    }
    EXPECT_LT(corner, background) << std::hex << hub.corner << " " << plain.corner;
    // The desert's sky is drawn over the backdrop ring, right after it: its
    // deep blue where the plain run shows the ring's dark grey.
    EXPECT_GT(channel(hub.sky, 0), channel(hub.sky, 2) + 30) << std::hex << hub.sky;
    EXPECT_LT(std::abs(channel(plain.sky, 0) - channel(plain.sky, 2)), 8) << std::hex << plain.sky;
    // The key: the pedestal's slot of the won-keys table names letter A and
    // the pack in the program's props folder has its model, so the renderer
    // puts it, green, on the pedestal; a pack without the letter's model
    // leaves the game's picture.
    EXPECT_NE(err.find("HUBKEY t "), std::string::npos) << err;
    EXPECT_NE(err.find("obj 0150 tex 90001 letter A model yes"), std::string::npos) << err;
    EXPECT_NE(bare.run.result.err.find("letter A model no"), std::string::npos) << bare.run.result.err;
    EXPECT_EQ(plain.run.result.err.find("HUBKEY"), std::string::npos) << "no props without the 3D barrels and chests";
    EXPECT_GT(hub.green, 200) << "the key model's pixels";
    EXPECT_TRUE(hub.turned) << "the key turns on its pedestal; " << hub.run.bound;
    EXPECT_EQ(bare.green, 0);
    EXPECT_EQ(plain.green, 0);
}

// A FIFO where the program looks for the prop pack: it is refused by name at
// once (opening it would wait for a writer), and the hub is drawn as the
// game draws it, without the pack's models.
TEST(HubPortalWindowRun, APropPackThatIsNoRegularFileIsRefusedByName) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const std::filesystem::path props = scratch.path() / "fifo" / "assets" / "props3d";
    std::filesystem::create_directories(props);
    ASSERT_EQ(::mkfifo((props / "world_props.qelprop").c_str(), 0600), 0);
    const PortalPicture hub = portal_run(scratch, "fifo", "realm_atmosphere=on\nworld_props=on\n", false, {},
                                         {{"QEL_SCENE_MATERIAL_LOG", "1"}});
    ASSERT_TRUE(hub.run.window_seen) << hub.run.result.err;
    EXPECT_EQ(hub.run.bound, "") << "the run was ended by its bound, not by the hub's picture";
    EXPECT_EQ(hub.run.result.code, 0) << hub.run.result.err;
    EXPECT_GT(hub.warm, 2) << "the desert's scenery is drawn";
    EXPECT_EQ(hub.green, 0);
    EXPECT_NE(hub.run.result.err.find("world props: assets/props3d/world_props.qelprop is not a regular file\n"),
              std::string::npos)
        << hub.run.result.err;
    EXPECT_TRUE(std::filesystem::is_fifo(props / "world_props.qelprop"));
}

// The portal whose anchor stands straight ahead, as the hub log names it
// after `from` (its last line of an anchor 30 ahead), and how many such
// lines it has written for that realm since.
struct Ahead {
    int realm = -1;
    int lines = 0;
};
Ahead portal_ahead(const std::string& log, std::size_t from) {
    Ahead a;
    const std::string tag = " anchor 0.00 0.00 30.00 ";
    for (std::size_t at = log.find("HUBFX realm ", from); at != std::string::npos;
         at = log.find("HUBFX realm ", at + 1)) {
        const std::size_t end = log.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = log.substr(at, end - at);
        if (line.find(tag) == std::string::npos) continue;
        const int realm = std::atoi(line.c_str() + 12);
        a.lines = realm == a.realm ? a.lines + 1 : 1;
        a.realm = realm;
    }
    return a;
}

// Samples of a grid over the picture (one every 40 pixels each way).
std::vector<std::uint32_t> grid(ServerView& view) {
    std::vector<std::uint32_t> g;
    for (int y = 20; y < kHeight; y += 40)
        for (int x = 20; x < kWidth; x += 40) g.push_back(view.pixel(x, y).value_or(0));
    return g;
}

int differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(channel(a[i], c) - channel(b[i], c));
        n += d > 24 ? 1 : 0;
    }
    return n;
}

TEST(HubPortalWindowRun, EveryPortalBroughtAheadShowsItsOwnScenery) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    // The plain hub, with the desert's anchor ahead: the game's own picture.
    const PortalPicture plain = portal_run(scratch, "plain", "", true);
    ASSERT_TRUE(plain.run.window_seen) << plain.run.result.err;

    // With the realm atmosphere: each portal ahead in turn, its picture
    // read back once the hub log has drawn it ahead for 20 frames.
    std::map<int, std::vector<std::uint32_t>> pictures;
    std::vector<int> order;
    std::size_t from = 0;
    int polls = 0;
    const RunScript turn = [&](ServerView& view, const testing::StartedChild& child, WindowRun&) {
        const std::string log = testing::read_child_file(child.err_file);
        const Ahead a = portal_ahead(log, from);
        const bool next = a.realm >= 0 && a.lines >= 20 && pictures.count(a.realm) == 0;
        if (next) {
            pictures[a.realm] = grid(view);
            order.push_back(a.realm);
            if (pictures.size() == 9) return true;
            from = log.size();
            polls = 0;
            view.press(XK_9);
        } else if (!pictures.empty() && ++polls % 60 == 0) {
            // The key again, should the guest have missed the press.
            view.press(XK_9);
        }
        return false;
    };
    WindowRun run = scene_window::run_window(scratch, portal_guest(), {"portals", true, "realm_atmosphere=on\n", {}, {{"QEL_HUB_LOG", "1"}}},
                                             turn);
    ASSERT_TRUE(run.window_seen) << run.result.err;
    EXPECT_EQ(run.bound, "") << "every portal came ahead";
    std::vector<int> realms;
    for (const auto& [realm, picture] : pictures) realms.push_back(realm);
    EXPECT_EQ(realms, (std::vector<int>{1, 2, 3, 4, 7, 8, 9, 10, 11}));
    // The plain run's picture over the same grid: its corner the background.
    ASSERT_TRUE(scene_window::shows_background(portal_guest(), plain.corner));
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE("realm " + std::to_string(order[i]));
        const std::vector<std::uint32_t>& p = pictures[order[i]];
        int background = 0;
        for (const std::uint32_t px : p) background += scene_window::shows_background(portal_guest(), px) ? 1 : 0;
        EXPECT_LT(background, int(p.size()) / 2) << "the realm's scenery and tint cover the picture";
        if (i > 0) {
            EXPECT_GT(differing(p, pictures[order[i - 1]]), 4) << "another scenery than realm " << order[i - 1];
        }
    }
}

}  // namespace
}  // namespace qel
