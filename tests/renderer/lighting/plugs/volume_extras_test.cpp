// The frame's part of the volume parameters: the game's fog and its table
// for the draw distance, realm and floor from the guest in gameplay, the
// reference depth, the time word, the previous projection and transforms,
// and when the light shafts are aimed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/renderer/atmosphere/sky/sky_constants.h"
#include "runtime/renderer/lighting/plugs/volume_extras.h"

namespace qel::scene_render {
namespace {

struct Guest {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(scene::kGuestRamSize);
    void u32(std::uint32_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void f32(std::uint32_t at, float v) { std::memcpy(&bytes[at], &v, 4); }
    // Hero j in play at floor height y.
    void hero(std::uint32_t j, float y) {
        u32(0x21E3F0 + j * 0x964 + 0xC8, 1);
        f32(0x21E3F0 + j * 0x964 + 0x38, y);
    }
    scene::GuestRam ram() const { return {bytes.data()}; }
};

struct Fixture {
    scene::SceneFrame frame;
    FrameSceneValues values;
    ViewState view;
    VolumeExtrasInput in;
    Fixture() {
        values.game_mode = 0x400F;
        view.x_scale = 256;
        view.y_scale = 200;
        view.x_centre = 256;
        view.y_centre = 192;
        in.frame = &frame;
        in.values = &values;
        in.view = &view;
    }
    atmosphere::VolumeParams run() {
        atmosphere::VolumeParams out;
        volume_extras(out, in);
        return out;
    }
};

TEST(VolumeExtras, TheGameFogAndItsTableForTheDrawDistance) {
    Fixture f;
    f.values.fog_colour = 0xFF804020u;
    f.values.fog_switch = 1;
    for (int i = 0; i < 64; ++i) f.values.fog_table[i] = std::uint8_t(i * 4);
    atmosphere::VolumeParams p = f.run();
    EXPECT_FLOAT_EQ(p.fog_color[0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(p.fog_color[2], 32.0f / 255.0f);
    EXPECT_TRUE(p.fog_on);
    EXPECT_EQ(std::memcmp(p.fog_table, f.values.fog_table, 64), 0) << "level 0 keeps the game's table";
    f.in.fog_option = false;
    EXPECT_FALSE(f.run().fog_on) << "the renderer's fog option off";

    f.in.draw_distance = 2;
    p = f.run();
    std::array<std::uint8_t, 64> table;
    std::memcpy(table.data(), f.values.fog_table, 64);
    const std::array<float, 64> refit = atmosphere::remap_fog_table(table, 2, false);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p.fog_table[i], std::uint8_t(std::clamp(int(refit[std::size_t(i)] + 0.5f), 0, 255))) << i;
    EXPECT_NE(std::memcmp(p.fog_table, f.values.fog_table, 64), 0) << "the farther draw distance refits the table";
}

TEST(VolumeExtras, RealmAndFloorComeFromTheGuestInGameplay) {
    struct Case {
        std::uint32_t mode;
        bool living_fog;
        std::int32_t realm;       // the frame's
        std::uint32_t guest_realm;
        std::int32_t want_realm;
        bool want_floor;          // the heroes' mean floor (3) is taken
    };
    const Case cases[] = {
        {0x400F, false, -1, 3, 3, true},     // gameplay with the fog off still asks the guest
        {0x400B, false, -1, 3, -1, false},   // the other gameplay mode only with the living fog
        {0x400B, true, -1, 3, 3, true},
        {0x8008, true, -1, 3, 3, false},     // front fog: the realm only
        {0x8008, false, -1, 3, -1, false},
        {0x400F, false, 5, 3, 5, true},      // the frame's own realm stays
        {0x400F, false, -1, 300, -1, true},  // a realm word of 256 or above is none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " fog " << c.living_fog << " realm " << std::dec
                                        << c.realm << " guest " << c.guest_realm);
        Guest g;
        g.u32(0x21CE90, c.guest_realm);
        g.hero(0, 2.0f);
        g.hero(2, 4.0f);
        g.f32(0x21E3F0 + 1 * 0x964 + 0x38, 100.0f);  // hero 1 not in play
        Fixture f;
        f.values.game_mode = c.mode;
        f.values.floor_height = -7.0f;
        f.in.ram = g.ram();
        f.in.realm = c.realm;
        f.in.living_fog = c.living_fog;
        const atmosphere::VolumeParams p = f.run();
        EXPECT_EQ(p.realm, c.want_realm);
        EXPECT_EQ(p.floor_known, c.want_floor);
        EXPECT_FLOAT_EQ(p.floor_y, c.want_floor ? 3.0f : -7.0f);
    }
}

TEST(VolumeExtras, DepthTimeProjectionAndTransforms) {
    Fixture f;
    for (float z : {0.5f, 3.0f, 7.0f, 9000.0f}) {
        scene::SceneObject o;
        o.view[11] = z;
        f.frame.objects.push_back(o);
    }
    f.values.time = 1.5f;
    f.in.extension = 64;
    f.view.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, -10, 0, 5};  // world to view: a shift
    ViewState before = f.view;
    before.x_centre = 250;
    before.view[9] = -11;
    f.in.previous_view = &before;
    atmosphere::VolumeParams p;
    p.ref_depth = 42;
    volume_extras(p, f.in);
    EXPECT_FLOAT_EQ(p.ref_depth, 7.0f) << "the element n/2 of the depths strictly between 1 and 5000";
    EXPECT_EQ(p.frame_word, 0x3FC00000u);
    EXPECT_FLOAT_EQ(p.viewp_prev[2], 250.0f + 64.0f);
    EXPECT_FLOAT_EQ(p.v2w[0][3], 10.0f);
    EXPECT_FLOAT_EQ(p.v2w[2][3], -5.0f);
    EXPECT_FLOAT_EQ(p.c2p[0][3], -1.0f) << "the previous view is one unit further";
    EXPECT_FLOAT_EQ(p.c2p[1][1], 1.0f);

    // No depth in range keeps the caller's value; a singular view gives a
    // zero view-to-world transform.
    f.frame.objects.clear();
    f.view.view = {};
    f.in.previous_view = nullptr;
    p.ref_depth = 42;
    volume_extras(p, f.in);
    EXPECT_FLOAT_EQ(p.ref_depth, 42.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(p.v2w[r][c], 0.0f);
}

TEST(VolumeExtras, TheShaftsAreAimedInGameplayAndFrontFogFramesOnly) {
    struct Case {
        std::uint32_t mode;
        bool exact;
        int god_rays;
        std::int32_t want_mode;
        bool aimed;
    };
    const Case cases[] = {
        {0x400F, false, 1, 1, true}, {0x400B, false, 3, 2, true}, {0x8008, false, 1, 1, true},
        {0x4000, false, 1, 1, false}, {0x400F, false, 0, 0, false}, {0x400F, true, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << std::dec << " exact " << c.exact << " option "
                                        << c.god_rays);
        Fixture f;
        f.values.game_mode = c.mode;
        f.values.light[1] = -1.0f;  // a light below the horizon
        f.in.exact = c.exact;
        f.in.god_rays = c.god_rays;
        f.in.realm = 13;            // no realm row: row 0 and the band [30, 50]
        atmosphere::VolumeParams p;
        p.ray_dir[0] = 7;
        p.ray_color[0] = 7;
        volume_extras(p, f.in);
        EXPECT_EQ(p.rays_mode, c.want_mode);
        if (!c.aimed) {
            EXPECT_EQ(p.ray_dir[0], 7.0f) << "the caller's direction stays";
            EXPECT_EQ(p.ray_color[0], 7.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(p.ray_color[0], 0.88f);
        EXPECT_FLOAT_EQ(p.ray_intensity, 0.35f);
        const float len = std::sqrt(p.ray_dir[0] * p.ray_dir[0] + p.ray_dir[1] * p.ray_dir[1] + p.ray_dir[2] * p.ray_dir[2]);
        EXPECT_NEAR(len, 1.0f, 0.01f);
        EXPECT_NEAR(std::asin(p.ray_dir[1]), 50.0f * 0.0174533f, 1e-4f) << "mirrored above the horizon, at the band's top";
    }
}

}  // namespace
}  // namespace qel::scene_render
