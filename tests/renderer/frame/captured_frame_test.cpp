// The view and frame values of a captured frame: the camera record's
// projection, slopes, clip window and transforms (with the defaults of a
// record that leaves them empty), and the state block's values, brightness
// array and texture-scroll table.
#include "runtime/renderer/frame/captured_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/scene/gore/gore_state.h"

namespace qel::scene_render {
namespace {

// A camera turned 90 degrees about y and standing at (10, 2, -30): the view
// transform (world to view) is the inverse of that pose.
scene::Mat34 camera_pose() { return {0, 0, -1, 0, 1, 0, 1, 0, 0, 10, 2, -30}; }

scene::CameraState full_record() {
    scene::CameraState c;
    c.address = 0x8024AF60u;
    c.params_a[0] = 300, c.params_a[1] = 280, c.params_a[2] = 250, c.params_a[3] = 180;
    c.params_a[9] = 0.9f, c.params_a[10] = 0.7f;
    c.params_b[0] = 0.74f, c.params_b[1] = 0.82f;  // the record's companions
    c.params_b[2] = 8, c.params_b[3] = 500, c.params_b[4] = 370, c.params_b[5] = 20;
    c.param_5c = 2.0f;
    c.param_60 = 100000.0f;
    c.view = scene::mat_rigid_inverse(camera_pose());
    return c;
}

TEST(CapturedView, TheCameraRecordGivesProjectionSlopesClipAndTransforms) {
    const ViewState v = view_of_camera(full_record());
    EXPECT_EQ(v.camera_record, 0x8024AF60u);
    EXPECT_EQ(v.x_scale, 300.0f);
    EXPECT_EQ(v.y_scale, 280.0f);
    EXPECT_EQ(v.x_centre, 250.0f);
    EXPECT_EQ(v.y_centre, 180.0f);
    EXPECT_EQ(v.near_value, 2.0f);
    EXPECT_EQ(v.screen_depth, 1.0f);
    EXPECT_FLOAT_EQ(v.slope_x, 0.9f);
    EXPECT_FLOAT_EQ(v.slope_y, 0.7f);
    EXPECT_NEAR(v.slope_x_cos, 1.0 / std::sqrt(0.81 + 1.0), 1e-6);
    EXPECT_NEAR(v.slope_y_cos, 1.0 / std::sqrt(0.49 + 1.0), 1e-6);
    EXPECT_NEAR(v.angle_x, std::atan(0.9), 1e-6);
    EXPECT_NEAR(v.angle_y, std::atan(0.7), 1e-6);
    EXPECT_EQ(v.clip_left, 8.0f);
    EXPECT_EQ(v.clip_right, 500.0f);
    EXPECT_EQ(v.clip_top, 370.0f);
    EXPECT_EQ(v.clip_bottom, 20.0f);

    // The camera transform is the pose again, its translation the eye.
    const scene::Mat34 pose = camera_pose();
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(v.camera[i], pose[i], 1e-5) << i;
    EXPECT_FLOAT_EQ(v.eye[0], 10.0f);
    EXPECT_FLOAT_EQ(v.eye[1], 2.0f);
    EXPECT_FLOAT_EQ(v.eye[2], -30.0f);
    // A world point 5 units along the camera's view axis lies at view depth 5.
    scene::Vec3 ahead;
    scene::mat_xform(v.view, {10 + 5, 2, -30}, ahead);
    EXPECT_NEAR(ahead[0], 0.0f, 1e-5);
    EXPECT_NEAR(ahead[1], 0.0f, 1e-5);
    EXPECT_NEAR(ahead[2], 5.0f, 1e-5);
}

// What a record leaves empty: slopes come from the 512 x 384 screen at the
// record's scale (none without a scale), the clip window is the whole
// screen, the view is the identity.
TEST(CapturedView, EmptyRecordFieldsTakeTheScreensValues) {
    struct Case {
        const char* name;
        float x_scale, y_scale, slope_x, slope_y;
        float clip[4];
        float want_slope_x, want_slope_y;
        float want_clip[4];
    };
    const Case cases[] = {
        {"no slopes", 256, 384, 0, 0, {0, 512, 384, 0}, 1.0f, 0.5f, {0, 512, 384, 0}},
        {"negative slopes", 512, 192, -1, -2, {0, 512, 384, 0}, 0.5f, 1.0f, {0, 512, 384, 0}},
        {"no scale, no slope", 0, 0, 0, 0, {0, 512, 384, 0}, 0.0f, 0.0f, {0, 512, 384, 0}},
        {"empty clip window", 256, 256, 1, 1, {0, 0, 0, 0}, 1.0f, 1.0f, {0, 512, 384, 0}},
        {"inverted clip window", 256, 256, 1, 1, {400, 100, 10, 300}, 1.0f, 1.0f, {0, 512, 384, 0}},
    };
    for (const Case& c : cases) {
        scene::CameraState r;
        r.params_a[0] = c.x_scale, r.params_a[1] = c.y_scale;
        r.params_a[9] = c.slope_x, r.params_a[10] = c.slope_y;
        std::memcpy(&r.params_b[2], c.clip, sizeof c.clip);
        const ViewState v = view_of_camera(r);
        EXPECT_FLOAT_EQ(v.slope_x, c.want_slope_x) << c.name;
        EXPECT_FLOAT_EQ(v.slope_y, c.want_slope_y) << c.name;
        EXPECT_NEAR(v.slope_x_cos, 1.0 / std::sqrt(double(c.want_slope_x) * c.want_slope_x + 1), 1e-6) << c.name;
        EXPECT_NEAR(v.angle_y, std::atan(c.want_slope_y), 1e-6) << c.name;
        EXPECT_EQ(v.clip_left, c.want_clip[0]) << c.name;
        EXPECT_EQ(v.clip_right, c.want_clip[1]) << c.name;
        EXPECT_EQ(v.clip_top, c.want_clip[2]) << c.name;
        EXPECT_EQ(v.clip_bottom, c.want_clip[3]) << c.name;
        EXPECT_EQ(v.view, scene::kMatIdentity) << c.name;
        EXPECT_EQ(v.camera, scene::kMatIdentity) << c.name;
    }
}

TEST(CapturedValues, TheStateBlockGivesTheFrameValues) {
    scene::SceneFrame frame;
    scene::FrameState& s = frame.state;
    s.game_state = 0x400F;
    s.ram_21cf58 = 12.5f;
    s.light_word = 0xFF336699u;
    s.indirect_27c = 0xFF102030u;
    for (int i = 0; i < 64; ++i) s.ram_2042f0[i] = std::uint8_t(4 * i);
    s.ram_2042f0_any = 1;
    const float globals[8] = {382.5f, 102, 255, 102, 200, 150, 10, 90};
    std::memcpy(s.light_globals, globals, sizeof globals);
    const float key[4] = {0.25f, -0.5f, 0.75f, 0.9f};
    std::memcpy(s.key_light, key, sizeof key);
    s.gamma[0] = 1.7f, s.gamma[1] = 1.6f, s.gamma[2] = 1.5f;
    frame.level.level = 6;
    std::vector<std::uint8_t> ram(scene::kGuestRamSize, 0);
    const std::uint32_t variant = 3;
    std::memcpy(ram.data() + 0x21CBE8, &variant, 4);
    const scene::GuestRam guest{ram.data()};

    const FrameSceneValues f = scene_values_of(frame, &guest);
    EXPECT_EQ(f.game_mode, 0x400Fu);
    EXPECT_EQ(f.time, 12.5f);
    EXPECT_EQ(f.fog_colour, 0xFF336699u);
    EXPECT_EQ(f.background, 0xFF102030u);
    EXPECT_EQ(std::memcmp(f.fog_table, s.ram_2042f0, 64), 0);
    EXPECT_EQ(f.fog_switch, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.shadeg[i], globals[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.light[i], key[i]) << i;
    EXPECT_EQ(f.gamma[0], 1.7f);
    EXPECT_EQ(f.gamma[2], 1.5f);
    EXPECT_EQ(f.level_number, 6);
    EXPECT_EQ(f.level_variant, 3u);
    EXPECT_EQ(f.floor_height, 0.0f) << "no gore record: no floor";
    EXPECT_EQ(f.mist_allowed, 0);

    // The floor is the ground the gore tracker keeps under the heroes; the
    // mist is allowed only once it holds a value.
    auto gore = std::make_shared<gore::GoreState>();
    gore->ground_y = -4.5f;
    frame.gore.full = gore;
    EXPECT_EQ(scene_values_of(frame, &guest).mist_allowed, 0) << "no ground yet";
    gore->ground_valid = true;
    const FrameSceneValues grounded = scene_values_of(frame, &guest);
    EXPECT_EQ(grounded.floor_height, -4.5f);
    EXPECT_EQ(grounded.mist_allowed, 1);
    frame.gore.full.reset();

    const std::array<float, 8> brightness = brightness_of(frame);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(brightness[i], globals[i]) << i;

    // Without RAM: no variant. A frame clock that is not a number reads 0.
    s.ram_21cf58 = std::nanf("");
    const FrameSceneValues bare = scene_values_of(frame, nullptr);
    EXPECT_EQ(bare.level_variant, 0u);
    EXPECT_EQ(bare.time, 0.0f);
}

TEST(CapturedValues, ALevelNumberOutsideTheBlockFollowsTheLevelRule) {
    std::vector<std::uint8_t> ram(scene::kGuestRamSize, 0);
    const std::uint32_t fallback = 9;
    std::memcpy(ram.data() + 0x21CE90, &fallback, 4);
    const scene::GuestRam guest{ram.data()};
    struct Case {
        std::uint32_t mode, level;
        bool with_ram;
        std::int32_t want;
    };
    const Case cases[] = {{0x400B, 0xFFFFFFFFu, true, 9},
                          {0x400F, 0xFFFFFFFFu, true, 9},
                          {0x4000, 0xFFFFFFFFu, true, -1},
                          {0x400B, 0xFFFFFFFFu, false, -1},
                          {0x4000, 2, true, 2}};
    for (const Case& c : cases) {
        scene::SceneFrame frame;
        frame.state.game_state = c.mode;
        frame.level.level = c.level;
        EXPECT_EQ(scene_values_of(frame, c.with_ram ? &guest : nullptr).level_number, c.want)
            << std::hex << c.mode << " " << c.level;
    }
}

TEST(CapturedValues, TheScrollTableHasTwentyEntriesInTheGamesOrder) {
    scene::SceneFrame frame;
    float table[80];
    for (int i = 0; i < 80; ++i) table[i] = float(i) * 0.5f;
    std::memcpy(frame.state.ram_23fe60, table, sizeof table);
    const FlowTable flows = flows_of(frame);
    ASSERT_EQ(flows.size(), 20u);
    EXPECT_EQ(flows[0][0], 0.0f);   // u scale
    EXPECT_EQ(flows[0][1], 0.5f);   // u offset
    EXPECT_EQ(flows[0][3], 1.5f);   // v offset
    EXPECT_EQ(flows[19][0], 38.0f);
    EXPECT_EQ(flows[19][3], 39.5f);
}

}  // namespace
}  // namespace qel::scene_render
