// The volume and living-fog constant blocks as the shaders read them: the
// member offsets byte for byte, the grid and range rules, the bent key
// light, the per-realm columns, the light records; the fog's map size,
// level of detail and origin with their resets, the per-source tint, smoke
// bound and style constants; and the realm fog looks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "runtime/renderer/atmosphere/fog_frame.h"
#include "runtime/renderer/atmosphere/volume_constants.h"

namespace qel::atmosphere {
namespace {

// Component `c` of 16-byte vector `v` of a constant block, read from its bytes.
template <class Block>
float f_at(const Block& b, std::size_t v, int c) {
    float f;
    std::memcpy(&f, reinterpret_cast<const unsigned char*>(&b) + 16 * v + 4 * c, 4);
    return f;
}
template <class Block>
std::uint32_t u_at(const Block& b, std::size_t v, int c) {
    std::uint32_t u;
    std::memcpy(&u, reinterpret_cast<const unsigned char*>(&b) + 16 * v + 4 * c, 4);
    return u;
}

VolumeParams base_params() {
    VolumeParams p;
    p.tier = 2;
    p.window[0] = 0, p.window[1] = 0, p.window[2] = 640, p.window[3] = 480;
    p.view_rot[0] = p.view_rot[4] = p.view_rot[8] = 1;
    p.cam_up[1] = 1;
    p.light[0] = 0, p.light[1] = 1, p.light[2] = 0, p.light[3] = 255;
    p.shade[0] = 255, p.shade[2] = 255;
    p.scale = 5;
    p.screen[0] = 512, p.screen[1] = 384, p.screen[2] = 2;
    return p;
}

TEST(VolumeConstants, MembersLandAtTheirShaderOffsets) {
    VolumeParams p = base_params();
    p.realm = 3;
    p.floor_known = true;
    p.floor_y = -2;
    p.frame_word = 0xDEADBEEF;
    p.srv[0] = 4;
    p.srv_extra = 9;
    p.fog_table[5] = 200;
    p.light_count = 1;
    p.lights[0].range = 4;
    p.lights[0].color[0] = 2, p.lights[0].color[1] = 1;
    p.lights[0].intensity = 3;
    p.lights[0].reserved[0] = 0.16f;
    VolumeState s;
    s.width = 800, s.height = 600, s.base = 16272, s.frame_counter = 0x10003;
    VolFrame cb;
    const auto grid = fill_constants(cb, p, s);
    EXPECT_EQ(grid, (std::array<std::uint32_t, 3>{128, 96, 40}));
    EXPECT_FLOAT_EQ(f_at(cb, 2, 3), 3.0f);            // screen.w: frame counter & 0xFFFF
    EXPECT_FLOAT_EQ(f_at(cb, 3, 2), 1.0f / 800);      // rtsize
    EXPECT_FLOAT_EQ(f_at(cb, 8, 0), 0.0455f);         // key: realm 3 density x key strength 1
    EXPECT_FLOAT_EQ(f_at(cb, 8, 3), 150.0f);          // 30 x scale
    EXPECT_FLOAT_EQ(f_at(cb, 10, 2), 2.0f);           // vol: near
    EXPECT_FLOAT_EQ(f_at(cb, 10, 3), 300.0f);         // far = 3 x ref (100)
    EXPECT_FLOAT_EQ(f_at(cb, 12, 1), 1.1f * 1.6f);    // tune.y x tier gain
    EXPECT_EQ(u_at(cb, 14, 3), 0xDEADBEEFu);          // bank.w bit for bit
    EXPECT_FLOAT_EQ(f_at(cb, 14, 2), -2.0f);
    EXPECT_FLOAT_EQ(f_at(cb, 15, 2), 2.0f);           // misc.z: rays of tier 2
    EXPECT_FLOAT_EQ(f_at(cb, 18, 0), 100.0f);         // ext.x = ref
    EXPECT_EQ(u_at(cb, 25, 0), 4u);                   // srv0
    EXPECT_EQ(u_at(cb, 26, 0), 16272u + 0);           // u0 with parity 1
    EXPECT_EQ(u_at(cb, 26, 1), 16272u + 1);
    EXPECT_EQ(u_at(cb, 27, 1), 16272u + 5);
    EXPECT_EQ(u_at(cb, 27, 3), 9u);
    EXPECT_FLOAT_EQ(f_at(cb, 29, 1), 200.0f);         // fogt[1].y = byte 5
    EXPECT_FLOAT_EQ(f_at(cb, 44, 3), 10.0f);          // light range x 2.5
    EXPECT_FLOAT_EQ(f_at(cb, 45, 0), 0.16f);          // reserved unchanged
    EXPECT_FLOAT_EQ(f_at(cb, 46, 0), 1.0f);           // colour over its largest channel
    EXPECT_FLOAT_EQ(f_at(cb, 46, 1), 0.5f);
    EXPECT_FLOAT_EQ(f_at(cb, 46, 3), 3.0f);
    EXPECT_EQ(f_at(cb, 116, 3), 0.0f);                // no shafts
}

TEST(VolumeConstants, GridRangeAndRealmEdges) {
    VolumeState s;
    VolFrame cb;
    VolumeParams p = base_params();
    p.tier = 0;
    p.contact = 2;
    EXPECT_EQ(fill_constants(cb, p, s), (std::array<std::uint32_t, 3>{0, 0, 0}));
    EXPECT_EQ(cb.vol.y, 0.0f);
    EXPECT_EQ(cb.grid.z, 0.0f);
    EXPECT_FLOAT_EQ(cb.contact.x, 2.0f);
    EXPECT_FLOAT_EQ(cb.contact.w, 1.0f);

    p = base_params();
    p.tier = 1;
    p.window[2] = 0;  // zero width counts as 1
    cb = {};
    EXPECT_EQ(fill_constants(cb, p, s)[1], 120u);
    for (int realm : {0, 13, -1}) {
        p.realm = realm;
        cb = {};
        fill_constants(cb, p, s);
        EXPECT_FLOAT_EQ(cb.tune.x, 0.8f) << realm;
        EXPECT_FLOAT_EQ(cb.key.x, 0.035f) << realm;
    }
    p.realm = 4;
    p.floor_known = false;
    cb = {};
    fill_constants(cb, p, s);
    EXPECT_EQ(cb.bank.x, 0.0f);
    p.floor_known = true;
    cb = {};
    fill_constants(cb, p, s);
    EXPECT_FLOAT_EQ(cb.bank.x, 0.275f);

    p.light_count = 40;
    p.lights[3].range = -1;
    cb = {};
    fill_constants(cb, p, s);
    EXPECT_FLOAT_EQ(cb.misc.x, 24.0f);
    EXPECT_FLOAT_EQ(cb.light_data[9].w, -1.0f);
    p.ref_depth = 10000;
    p.screen[2] = 400;
    cb = {};
    fill_constants(cb, p, s);
    EXPECT_FLOAT_EQ(cb.vol.w, 3200.0f);  // 3 x 800 capped at 1500, then at least 8 x near
}

TEST(VolumeConstants, TheKeyLightIsRaisedToAtLeastAbout35Degrees) {
    VolumeState s;
    struct Case {
        float light[3];
        float up_component;  // expected V . U
    };
    const Case cases[] = {
        {{0, 0, 0}, 1.0f},     // no usable light: straight up
        {{1, 0, 0}, 0.574f},   // on the horizon: raised
        {{0, -1, 0}, 1.0f},    // below: flipped up
        {{1, 1, 0}, 0.70710677f},
    };
    for (const Case& c : cases) {
        VolumeParams p = base_params();
        std::copy(c.light, c.light + 3, p.light);
        VolFrame cb;
        fill_constants(cb, p, s);
        EXPECT_NEAR(cb.light_dir.y, c.up_component, 1e-5f) << c.light[0] << " " << c.light[1];
        EXPECT_FLOAT_EQ(cb.light_dir.w, 0.035f);
        EXPECT_FLOAT_EQ(cb.up_dir.y, 1.0f);
    }
}

FogParams fog_params(int level) {
    FogParams f;
    f.level = level;
    f.look = fog_look(-1, -1);
    f.wind_x = 1;
    return f;
}

TEST(FogFrame, MembersLandAtTheirShaderOffsets) {
    FogFrameBuilder b(16272, 640, 480);
    VolumeParams vp = base_params();
    vp.floor_known = true;
    vp.floor_y = 3.7f;
    FogParams fp = fog_params(2);
    fp.dt = 0.2f;
    fp.actor_count = 1;
    fp.actors[0].vel[1] = 2.5f;
    fp.blast_count = 1;
    fp.blasts[0].strength = 0.4f, fp.blasts[0].phase = 1.5f;
    fp.source_count = 20;
    fp.sources[0].pos[0] = 7, fp.sources[0].plume = 0;
    fp.sources[0].height = 6.5f;
    fp.wbox_count = 1;
    fp.wbox[0][2] = 9;
    fp.wtop[1][3] = 4;
    fp.flash[0][3] = 0.2f;
    fp.flash[1][3] = 5;
    VolFrame vol;
    FogFrame fog;
    const FogFramePlan plan = b.build(vp, fp, false, true, vol, fog);
    ASSERT_TRUE(plan.run);
    EXPECT_FALSE(plan.history);
    EXPECT_FALSE(plan.maps_continue);
    EXPECT_FLOAT_EQ(f_at(fog, 0, 0), 2.0f);            // lf: level, restart 8, dt clamped, maps reset
    EXPECT_FLOAT_EQ(f_at(fog, 0, 1), 8.0f);
    EXPECT_FLOAT_EQ(f_at(fog, 0, 2), 0.05f);
    EXPECT_FLOAT_EQ(f_at(fog, 0, 3), 1.0f);
    EXPECT_FLOAT_EQ(f_at(fog, 1, 1), 192.0f);          // lf_map: N
    EXPECT_FLOAT_EQ(f_at(fog, 1, 3), 3.0f);            // base height = floor(3.7)
    EXPECT_FLOAT_EQ(f_at(fog, 3, 0), 3.7f);            // lf_floor
    EXPECT_FLOAT_EQ(f_at(fog, 4, 0), 0.62f * 1.6f / 1.85f);
    EXPECT_FLOAT_EQ(f_at(fog, 8, 2), 6.0f);            // lf_cap.z at level 2
    EXPECT_FLOAT_EQ(f_at(fog, 13, 2), 0.28f * 0.85f);  // noise without a traced scene
    EXPECT_FLOAT_EQ(f_at(fog, 17, 2), 16.0f);          // lf_counts: 20 sources send 16
    EXPECT_FLOAT_EQ(f_at(fog, 18, 1), 24.0f);          // lf_scene R = 32 x 480 / 640
    EXPECT_FLOAT_EQ(f_at(fog, 25, 3), 0.0f);           // no smoke bound
    EXPECT_FLOAT_EQ(f_at(fog, 28, 3), 1.0f);           // flash reach at least 1
    EXPECT_FLOAT_EQ(f_at(fog, 29, 3), 2.0f);           // flash intensity at most 2
    EXPECT_FLOAT_EQ(f_at(fog, 30, 3), -1e30f);         // lf_smoke[0]: none
    EXPECT_EQ(u_at(fog, 94, 0), 16272u + 8);           // lf_u0
    EXPECT_EQ(u_at(fog, 95, 2), 16272u + 14);          // lf_u1 with flow parity 0
    EXPECT_EQ(u_at(fog, 96, 0), 16272u + 17);
    EXPECT_EQ(u_at(fog, 97, 3), 16272u + 31);
    EXPECT_FLOAT_EQ(f_at(fog, 99, 1), 2.5f);           // lf_actor[1] = (vel, strength)
    EXPECT_FLOAT_EQ(f_at(fog, 131, 0), 0.4f);          // lf_blast[1] = (strength, phase)
    EXPECT_FLOAT_EQ(f_at(fog, 131, 1), 1.0f);
    EXPECT_FLOAT_EQ(f_at(fog, 146, 0), 7.0f);          // lf_src[0]
    EXPECT_FLOAT_EQ(f_at(fog, 147, 3), 6.5f);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(&fog) + 178 * 16, fog_blue_noise().data(), 4096), 0);
    EXPECT_FLOAT_EQ(f_at(fog, 434, 2), 9.0f);          // lf_wbox[0]
    EXPECT_FLOAT_EQ(f_at(fog, 443, 3), 4.0f);          // lf_wtop[1]
    EXPECT_FLOAT_EQ(f_at(fog, 444, 0), 1.0f);          // lf_wn
    EXPECT_FLOAT_EQ(f_at(fog, 445, 0), 0.62f);         // lf_body
    EXPECT_FLOAT_EQ(vol.misc.z, 1.0f);                 // the fog's VolFrame: rays at most 1
    EXPECT_EQ(vol.misc.w, 0.0f);
    EXPECT_EQ(vol.contact.x, 0.0f);
}

TEST(FogFrame, NothingRunsWithoutTierLevelOrColour) {
    FogFrameBuilder b;
    VolFrame vol;
    FogFrame fog;
    VolumeParams vp = base_params();
    EXPECT_FALSE(b.build(vp, fog_params(0), false, true, vol, fog).run);
    EXPECT_FALSE(b.build(vp, fog_params(1), false, false, vol, fog).run);
    vp.tier = 0;
    EXPECT_FALSE(b.build(vp, fog_params(1), false, true, vol, fog).run);
    EXPECT_EQ(b.map_size(), 0u);
    EXPECT_EQ(b.frame_counter(), 0u);
}

TEST(FogFrame, MapsKeepTheirSizeAndMoveTheirDetailWithHysteresis) {
    struct Step {
        float ref;
        int level;
        float cell;
    };
    FogFrameBuilder b;
    VolFrame vol;
    FogFrame fog;
    VolumeParams vp = base_params();
    vp.history = true;
    const Step steps[] = {{60, 0, 1.5f}, {200, 1, 3}, {100, 1, 3}, {64, 0, 1.5f}, {500, 2, 6}};
    for (const Step& s : steps) {
        vp.ref_depth = s.ref;
        const FogFramePlan plan = b.build(vp, fog_params(1), false, true, vol, fog);
        b.commit(plan, vp);
        EXPECT_EQ(plan.map_level, s.level) << s.ref;
        EXPECT_FLOAT_EQ(plan.cell, s.cell) << s.ref;
    }
    const FogFramePlan later = b.build(vp, fog_params(2), false, true, vol, fog);
    EXPECT_EQ(later.map_size, 128u);  // the first level fixed the size
    FogFrameBuilder big;
    vp.ref_depth = 60;
    EXPECT_FLOAT_EQ(big.build(vp, fog_params(2), false, true, vol, fog).cell, 1.0f);
}

TEST(FogFrame, HistoryContinuesUntilTheViewJumpsOrChanges) {
    FogFrameBuilder b;
    VolFrame vol;
    FogFrame fog;
    VolumeParams vp = base_params();
    vp.history = true;
    vp.ref_depth = 60;
    auto frame = [&] {
        const FogFramePlan plan = b.build(vp, fog_params(1), false, true, vol, fog);
        b.commit(plan, vp);
        return plan;
    };
    EXPECT_FALSE(frame().maps_continue);
    FogFramePlan p = frame();
    EXPECT_TRUE(p.maps_continue);
    EXPECT_TRUE(p.history);
    EXPECT_FLOAT_EQ(fog.lf.y, 1.0f);
    EXPECT_FLOAT_EQ(fog.lf.w, 0.0f);
    EXPECT_EQ(p.flow, 1u);
    vp.v2w[0][3] = 63 * 1.5f;  // 63 cells: still under half the map
    EXPECT_TRUE(frame().maps_continue);
    EXPECT_FLOAT_EQ(fog.lf_org.z, fog.lf_org.x - 63);
    vp.v2w[0][3] += 64 * 1.5f;  // half the map or more: reset with the fine splat
    p = frame();
    EXPECT_FALSE(p.maps_continue);
    EXPECT_TRUE(p.history);
    EXPECT_FLOAT_EQ(fog.lf.w, 1.0f);
    EXPECT_FLOAT_EQ(fog.lf_org.z, fog.lf_org.x);
    vp.window[2] = 600;  // a viewport change restarts the fog history
    p = frame();
    EXPECT_FALSE(p.history);
    EXPECT_FLOAT_EQ(fog.lf.y, 8.0f);
    b.drop_history();
    EXPECT_FALSE(frame().maps_continue);
}

TEST(FogFrame, PerSourceTintBoundAndStyle) {
    const FogLook look = fog_look(-1, -1);
    FogFrame fog;
    bool tinted = false;
    struct TintCase {
        std::uint32_t tint;
        float weight;
    };
    for (const TintCase& c : {TintCase{9, 0}, TintCase{2, 0.9775f}, TintCase{0, 0}, TintCase{1, 1}}) {
        FogSourceRecord s;
        s.tint = c.tint;
        fill_source_constants(fog, 0, s, look, 1, 0, tinted);
        EXPECT_FLOAT_EQ(fog.lf_tsrc[0].w, c.weight) << c.tint;
        EXPECT_EQ(tinted, c.weight > 0);
    }
    FogSourceRecord plume;
    plume.plume = 1, plume.height = 4, plume.radius = 2, plume.style = 1;
    ASSERT_TRUE(fill_source_constants(fog, 1, plume, look, 1, 0, tinted));
    EXPECT_FLOAT_EQ(fog.lf_smoke[1].x, 0.5f * 0.8f * 4);  // leans with the wind
    const float r1 = 0.5f * std::sqrt(3.2f * 3.2f + 16) + 2.4495f * 0.77f * 2;
    EXPECT_FLOAT_EQ(fog.lf_smoke[1].w, 1.04f * r1 * r1 + 0.05f);
    EXPECT_FLOAT_EQ(fog.lf_stk[1].x, 0.38f);
    plume.style = 13;
    fill_source_constants(fog, 2, plume, look, 1, 0, tinted);
    EXPECT_FLOAT_EQ(fog.lf_smoke[2].x, 0.0f);  // teleport fog stands upright
    const float r2 = 0.5f * 4 + 2.4495f * 2;
    EXPECT_FLOAT_EQ(fog.lf_smoke[2].w, 1.04f * r2 * r2 + 0.05f);
    FogSourceRecord puff;
    puff.plume = -0.5f, puff.radius = 2, puff.pos[1] = 1, puff.own_rgb = true;
    fill_source_constants(fog, 3, puff, look, 1, 0, tinted);
    EXPECT_FLOAT_EQ(fog.lf_smoke[3].y, 1 + 0.9f + 0.5f);  // raised by 0.45 r, then half its height r / 2
    EXPECT_FLOAT_EQ(fog.lf_sty[3].x, 1.0f);           // black own colour
    EXPECT_NEAR(fog.lf_sty[3].w, 0.0234f, 1e-6f);
    EXPECT_FLOAT_EQ(fog.lf_stk[3].w, 0.18f);
    EXPECT_FLOAT_EQ(fog.lf_stk[3].x, 0.15f);          // other styles: the fire row, lower for puffs
    FogSourceRecord none;
    EXPECT_FALSE(fill_source_constants(fog, 4, none, look, 1, 0, tinted));
    EXPECT_FLOAT_EQ(fog.lf_smoke[4].w, -1e30f);
}

TEST(FogLook, RealmsAndSubLevels) {
    EXPECT_EQ(fog_look(12, 0).ground, 0.0f);
    EXPECT_EQ(fog_look(12, 2).ground, 0.0f);
    EXPECT_FLOAT_EQ(fog_look(5, 3).ground, 0.82f);
    EXPECT_FLOAT_EQ(fog_look(5, 7).ground, fog_look(5, -1).ground);
    const FogLook a = fog_look(2, -1), b = fog_look(2, 0), c = fog_look(2, 1);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(c.look_f4, 7);
    FogLook c0 = c;
    c0.look_f4 = 0;
    EXPECT_EQ(std::memcmp(&a, &c0, sizeof a), 0);
    for (int realm : {0, 13}) {
        FogLook d = fog_look(realm, 3);
        EXPECT_EQ(d.realm, realm);
        d.realm = 0;
        const FogLook def;
        EXPECT_EQ(std::memcmp(&d, &def, sizeof d), 0) << realm;
    }
    const FogLook r12 = fog_look(12, 9), r12row = fog_look(12, -1);
    EXPECT_EQ(std::memcmp(&r12, &r12row, sizeof r12), 0);
    EXPECT_FLOAT_EQ(fog_look(2, 5).cap, 0.39f);
    EXPECT_FLOAT_EQ(fog_look(2, 5).graze, 0.32f);
    EXPECT_FLOAT_EQ(fog_look(2, 6).cap, 0.43f);
    EXPECT_FLOAT_EQ(fog_look(11, 0).cloud, 0.68f);
    EXPECT_EQ(fog_look(9, 0).look_f4, 12);
    FogLook k;
    ASSERT_NE(fog_look_field(k, "air_height", 10), nullptr);
    *fog_look_field(k, "air_height", 10) = 3;
    EXPECT_EQ(k.air_height, 3.0f);
    EXPECT_EQ(fog_look_field(k, "air", 3), &k.air);
    EXPECT_EQ(fog_look_field(k, "mist_color", 10), nullptr);  // not a key
    EXPECT_EQ(fog_look_field(k, "unknown", 7), nullptr);
}

}  // namespace
}  // namespace qel::atmosphere
