// Golden frames: small synthetic scenes drawn by the whole renderer on the
// Vulkan device (lavapipe where no GPU is present) under option sets that
// switch the main picture features on one at a time, each compared with its
// stored PNG under goldens/ by a channel tolerance and a fraction of pixels
// that may exceed it. A failure leaves the drawn picture, the golden and a
// difference picture in golden-frames/ beside the test program;
// tools/accept_goldens.sh takes reviewed pictures in as the new goldens.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/renderer/core/captured_request.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/scene/gore/capture_gore.h"
#include "runtime/scene/capture/scene_capture.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/golden_picture.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kW = 96, kH = 72;
constexpr std::uint32_t kWall = 0x00030000u, kRiver = 0x00030001u;
constexpr std::uint32_t kOpenRealm = 1, kNoRealm = 0xFFFF;
// Game modes: a gameplay frame, and a level frame the living fog fills.
constexpr std::uint32_t kGameplay = 0x400F, kLevel = 0x400B;

// The game disk's names of texture set 3: a riverbed is water.
struct NamedDisk final : test::NamedTextureSet {
    NamedDisk() : NamedTextureSet({"WALL", "RIVERBED"}) {}
};

// The guest RAM and the captured state a scene's frames read.
struct SceneState {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);
    scene::SceneFrame frame;
    // The capture whose gore the frames draw (the request refers to it).
    scene::SceneCapture capture;
    gore::CaptureGore tracker;
    scene::SceneFrame captured;
    CapturedRequest made;
    GoreFrame gore;
    float time = 0;
    template <typename T>
    void put(std::uint32_t at, T v) {
        std::memcpy(ram.data() + at, &v, sizeof v);
    }
};

using SceneMaker = void (*)(SceneRenderer&, SceneState&);

// The red far square and the green near one, lit from the upper right.
void squares(SceneRenderer& renderer, SceneState& s) {
    test::two_squares(renderer, s.frame);
    s.frame.objects[0].model_04 = 4.0f;
    s.frame.objects[1].model_04 = 0.7f;
}

// The squares under one orange card of the game's multiply smoke (other
// colour times zero) over the middle of the far square.
void smoke_over_squares(SceneRenderer& renderer, SceneState& s) {
    squares(renderer, s);
    scene::ParticleSystem system;
    system.node = 0x80400000u;
    system.flags = 0x40000000u;
    system.first_particle = 0;
    system.particle_count = 1;
    scene::Particle p;
    p.position[0] = 0.8f;
    p.position[1] = -0.8f;
    p.position[2] = 19.0f;
    p.size = 1200.0f;  // 63 game units across at this depth
    p.rgba[scene::kParticleRed] = 255, p.rgba[scene::kParticleGreen] = 128;
    p.rgba[scene::kParticleBlue] = 0, p.rgba[scene::kParticleAlpha] = 255;
    s.frame.particles.push_back(p);
    s.frame.particle_systems.push_back(system);
}

// A small square hovering one unit in front of a large one, so that the
// near one shadows the far one.
void hovering_squares(SceneRenderer& renderer, SceneState& s) {
    test::two_squares(renderer, s.frame);
    s.frame.objects[0].view[11] = s.frame.objects[0].world[11] = 10.0f;
    s.frame.objects[1].view[9] = s.frame.objects[1].world[9] = 0.0f;
    s.frame.objects[1].view[11] = s.frame.objects[1].world[11] = 9.0f;
}

// A blue riverbed (water by its name) left of a grey wall.
void river(SceneRenderer& renderer, SceneState& s) {
    const auto blue = test::solid(4, 4, 0x2050C0FFu), grey = test::solid(4, 4, 0x808080FFu);
    renderer.adopt_texture(kRiver, renderer.prepare_texture(blue.data(), 4, 4, 0, true, "river"), 0, -1, 0);
    renderer.adopt_texture(kWall, renderer.prepare_texture(grey.data(), 4, 4, 0, true, "wall"), 0, -1, 0);
    renderer.adopt_mesh(0x80100000u, test::square_mesh(1.5f, kRiver, 255));
    renderer.adopt_mesh(0x80100100u, test::square_mesh(2.0f, kWall, 255));
    scene::SceneObject water = test::object_at(0x80200000u, 0x80100000u, -2.0f, 0, 10);
    water.flags = 0x80;
    water.node_02 = 0x60;
    s.frame.objects.push_back(water);
    s.frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, 2.5f, 0, 10));
    s.frame.draw_order = {0, 1};
}

// A troll dies 6 ahead of the eye in front of a white wall; the frames are
// drawn 2 s later, when its pools have grown and its sprays have landed.
void death_before_a_wall(SceneRenderer& renderer, SceneState& s) {
    s.put(gore::guest::game_state, gore::guest::in_play);
    s.put(gore::guest::level_word0, 3u);
    s.put(gore::guest::slot_count, 1u);
    s.capture.gore_tracker().set_hooks(&s.tracker);
    s.capture.gore_tracker().set_level(scene::GoreLevel::extreme);
    float t = 1.0f;
    for (std::uint32_t state : {1u, 10u}) {
        t += 1.0f / 60;
        s.put(0x21CF58u, t);
        s.put(0x21CF5Cu, 1.0f / 60);
        const std::uint32_t rec = gore::guest::monsters;
        s.put(rec + gore::monster::kind, 1u);
        s.put(rec + gore::monster::node, 0x80100000u);
        s.put(rec + gore::monster::state, state);
        s.put(rec + gore::monster::health, state == 10 ? 0.0f : 100.0f);
        s.put(rec + gore::monster::size, 3.0f);
        s.put(rec + gore::monster::position, 0.0f);
        s.put(rec + gore::monster::position + 4, -2.0f);
        s.put(rec + gore::monster::position + 8, 6.0f);
        s.capture.capture(s.ram.data(), s.captured, false);
    }
    const auto white = test::solid(4, 4, 0xFFFFFFFFu);
    renderer.adopt_texture(kWall, renderer.prepare_texture(white.data(), 4, 4, 0, true, "white"), 0, -1, 0);
    renderer.adopt_mesh(0x80100000u, test::square_mesh(40.0f, kWall, 255));
    s.frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
    s.frame.draw_order = {0};
    s.frame.gore = s.captured.gore;
    s.gore = s.made.make(scene::GuestRam{s.ram.data()}, s.frame, test::plain_view(), nullptr, nullptr, nullptr).gore;
    s.time = t + 2.0f;
}

struct Golden {
    const char* name;  // of the golden picture
    SceneMaker scene;
    std::function<void(RenderOptions&)> options;
    std::function<void(FrameRequest&, SceneState&)> frame;  // may be empty
    std::uint32_t realm = kNoRealm;
    std::uint32_t mode = kGameplay;
    int frames = 2;  // drawn, the last one compared
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

// The plain picture: every added feature off.
RenderOptions plain_options() {
    RenderOptions o = test::small_options(kW, kH);
    o.prewarm = 0;  // only the pipelines a case draws with are made
    o.lighting_mood = 0;
    o.color_grading = 0;
    o.contact_shadows = 0;
    o.living_fog = 0;
    o.sky = 0;
    o.auto_exposure = 0;
    o.chimney_smoke = 0;
    o.weather = 0;
    o.weathering = 0;
    return o;
}

void key_light(FrameRequest& r, SceneState&) {
    r.values.light[0] = 0.6f;
    r.values.light[1] = 0.8f;
    r.values.light[3] = 1.0f;
}

// The board's fog: a table rising with depth towards a blue-grey colour.
void board_fog(FrameRequest& r, SceneState&) {
    r.values.fog_switch = 1;
    r.values.fog_colour = 0xFF6070A0u;
    for (int i = 0; i < 64; ++i) r.values.fog_table[i] = std::uint8_t(i * 4);
}

const Golden kGoldens[] = {
    {"plain", squares, [](RenderOptions&) {}, {}},
    {"plain_four_samples", squares, [](RenderOptions& o) { o.samples = 4; }, {}},
    {"lighting_mood", squares, [](RenderOptions& o) { o.lighting_mood = 1; }, {}},
    {"contact_shadows", hovering_squares, [](RenderOptions& o) { o.contact_shadows = 2; }, key_light},
    {"colour_grade", squares, [](RenderOptions& o) { o.color_grading = 2; }, {}},
    {"board_fog", squares, [](RenderOptions&) {}, board_fog},
    {"living_fog", squares, [](RenderOptions& o) { o.living_fog = 2; }, {}, kNoRealm, kLevel},
    {"sky", squares, [](RenderOptions& o) { o.sky = 2; }, {}, kOpenRealm},
    {"bloom", squares, [](RenderOptions& o) { o.materials = 1; }, {}},
    {"arcade_smoke", smoke_over_squares, [](RenderOptions& o) { o.smoke_grid = 2; }, {}, kNoRealm, kLevel},
    {"water", river, [](RenderOptions& o) { o.water_quality = 2; }, {}},
    {"gore", death_before_a_wall, [](RenderOptions&) {}, {}},
};

class GoldenFramesVulkan : public qel::test::VulkanDeviceFixture, public ::testing::WithParamInterface<Golden> {
protected:
    // The goldens are lavapipe's pictures: the CPU device even where a GPU is.
    void SetUp() override { QEL_OPEN_VULKAN_OR_SKIP(device, qel::test::cpu_device_options()); }
    // The scene drawn `frames` times at 50 ms steps, the last one read back.
    previews::Image draw(const Golden& g) {
        RenderOptions o = plain_options();
        g.options(o);
        NamedDisk disk;
        test::CallerTargets caller(*device, kW, kH);
        SceneRenderer renderer(o, static_cast<TextureSupply*>(&disk), DeviceBinding{device.get()});
        SceneState s;
        g.scene(renderer, s);
        s.put(0x21CE90u, g.realm);
        FrameRequest req = test::request_for(s.frame, test::plain_view());
        req.values.game_mode = g.mode;
        req.ram = scene::GuestRam{s.ram.data()};
        req.gore = s.gore;
        if (g.frame) g.frame(req, s);
        for (int i = 0; i < g.frames; ++i) {
            req.values.time = s.time + 0.05f * float(i);
            renderer.render(req, caller.views, nullptr);
        }
        renderer.wait_for_gpu();
        previews::Image picture;
        picture.width = int(kW);
        picture.height = int(kH);
        picture.pixels = test::read_colour(*device, caller);
        return picture;
    }
};

qel::test::GoldenFolders golden_folders() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return {QEL_GOLDEN_DIR, exe.parent_path() / "golden-frames"};
}

TEST_P(GoldenFramesVulkan, TheDrawnFrameMatchesItsGolden) {
    const Golden& g = GetParam();
    EXPECT_TRUE(qel::test::matches_golden(g.name, draw(g), golden_folders(), {}));
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenFramesVulkan, ::testing::ValuesIn(kGoldens),
                         [](const ::testing::TestParamInfo<Golden>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::scene_render
