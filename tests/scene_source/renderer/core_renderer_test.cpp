// The scene source over the real scene renderer on the recording device:
// the targets an installation makes for each plan and their state changes,
// a failed target that names itself and leaves nothing behind, a present
// that delivers into the installation's targets, a captured frame that the
// driver draws through the renderer with the view of its camera record, and
// a live source that hands the presenter the renderer's colour target, and
// the hit reactions the driver applies to each picture from the gore
// record's wounds.
#include "runtime/scene_source/renderer/core_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/platform/process/start_environment.h"
#include "runtime/scene/gore/gore_state.h"
#include "runtime/scene_source/live_scene_source.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/drawn_constants.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/scene/assets/model_set_builder.h"
#include "tests/scene_source/fakes.h"
#include "tests/support/eventually.h"

namespace qel::scene_source {
namespace {

using namespace testing;

// The shader cache beside the test program, shared by every test of a build.
std::string data_root() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (exe.parent_path() / "scene-source-data").string();
}

RendererPlan small_plan(std::uint32_t layer_width, bool upscaled) {
    RendererPlan p;
    p.width = 64;
    p.height = 48;
    p.msaa = 1;
    p.upscaled = upscaled;
    p.layer_width = layer_width;
    p.layer_height = layer_width ? 40 : 0;
    p.layer_aspect = layer_width ? 4.0f / 3.0f : 0.0f;
    p.options.width = 64;
    p.options.height = 48;
    p.options.samples = 1;
    p.options.special_fx = 0;
    p.options.water_quality = 0;
    p.options.rt_level = p.options.rt_gi_level = p.options.pt_level = 0;
    p.options.shader_cache_dir = (std::filesystem::path(data_root()) / "cache" / "scene").string();
    return p;
}

TEST(CoreRendererFactory, AnInstallationMakesTheTargetsOfItsPlan) {
    struct Case {
        std::uint32_t layer_width;
        bool upscaled;
    };
    for (const Case c : {Case{0, false}, Case{52, false}, Case{0, true}, Case{52, true}}) {
        gpu::RecordingDevice device;
        int idles = 0;
        CoreRendererFactory factory(device, [&idles] { ++idles; });
        const RendererPlan plan = small_plan(c.layer_width, c.upscaled);
        std::shared_ptr<SceneRendererApi> renderer = factory.build(plan);
        const std::size_t before = device.live_objects();
        {
            Installation in = factory.install(plan, *renderer);
            EXPECT_EQ(idles, 1);
            ASSERT_TRUE(in.driver && in.targets);
            SceneTargets& t = *in.targets;
            EXPECT_EQ(in.layer_width, c.layer_width);
            EXPECT_EQ(t.has_layer(), c.layer_width != 0);
            EXPECT_EQ(t.has_particle_mask(), c.upscaled);
            struct Want {
                gpu::Resource r;
                gpu::Format format;
                std::uint32_t w, h;
                gpu::ResourceStates state;
            };
            std::vector<Want> wants = {{t.colour(), gpu::Format::r8g8b8a8_unorm, 64, 48, gpu::state::render_target},
                                       {t.motion(), gpu::Format::r16g16_float, 64, 48, gpu::state::render_target},
                                       {t.depth(), gpu::Format::d32_float, 64, 48, gpu::state::depth_write}};
            if (c.layer_width)
                wants.push_back({t.layer(), gpu::Format::r8g8b8a8_unorm, 52, 40, gpu::state::render_target});
            for (const Want& w : wants) {
                const gpu::TextureDesc& d = device.texture_desc(w.r);
                EXPECT_EQ(d.format, w.format) << d.name;
                EXPECT_EQ(d.width, w.w) << d.name;
                EXPECT_EQ(d.height, w.h) << d.name;
                EXPECT_EQ(d.samples, 1u) << d.name;
                EXPECT_EQ(d.initial, w.state) << d.name;
            }
            // Five or six textures (with the mask) and two descriptor heaps.
            EXPECT_EQ(device.live_objects() - before, 5u + (c.layer_width ? 1u : 0u) + (c.upscaled ? 1u : 0u));

            // The presenter's state changes, round trip.
            auto list = device.create_command_list();
            t.aux_to_readable(list.get());
            t.colour_to_readable(list.get());
            list->close();
            device.execute(*list);
            EXPECT_EQ(device.state_of(t.colour()), gpu::state::pixel_shader_resource);
            EXPECT_EQ(device.state_of(t.depth()), gpu::state::pixel_shader_resource);
            if (c.layer_width) {
                EXPECT_EQ(device.state_of(t.layer()), gpu::state::pixel_shader_resource);
            }
            list->reset();
            t.colour_to_writable(list.get());
            t.aux_to_writable(list.get());
            list->close();
            device.execute(*list);
            EXPECT_EQ(device.state_of(t.colour()), gpu::state::render_target);
            EXPECT_EQ(device.state_of(t.motion()), gpu::state::render_target);
            EXPECT_EQ(device.state_of(t.depth()), gpu::state::depth_write);
        }
        EXPECT_EQ(device.live_objects(), before) << "the installation gives back what it made";
    }
}

TEST(CoreRendererFactory, AFailedTargetNamesItselfAndLeavesNothing) {
    struct Case {
        const char* refused;
        const char* message;
    };
    const Case cases[] = {{"scene motion", "scene source: target"},
                          {"scene 2D layer", "scene source: 2D layer"},
                          {"scene particle mask", "scene source: particle mask"}};
    for (const Case& c : cases) {
        gpu::RecordingDevice device;
        CoreRendererFactory factory(device);
        const RendererPlan plan = small_plan(52, true);
        std::shared_ptr<SceneRendererApi> renderer = factory.build(plan);
        const std::size_t before = device.live_objects();
        device.refuse_named(c.refused);
        try {
            factory.install(plan, *renderer);
            ADD_FAILURE() << c.refused << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        EXPECT_EQ(device.live_objects(), before) << c.refused;
    }
}

TEST(CoreRendererFactory, APresentDeliversIntoTheInstallationsTargets) {
    gpu::RecordingDevice device;
    CoreRendererFactory factory(device);
    RendererPlan plan = small_plan(0, false);
    plan.interpolate = false;
    std::shared_ptr<SceneRendererApi> renderer = factory.build(plan);
    Installation in = factory.install(plan, *renderer);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> shown_pairs;
    in.driver->set_display_callback([&](std::uint64_t a, std::uint64_t b) { shown_pairs.emplace_back(a, b); });
    std::vector<std::uint8_t> ram(scene::kGuestRamSize, 0);
    scene::SceneFrame frame;
    in.driver->submit(frame, 7, 100, 0, ram.data(), 100);
    DisplayedFrame shown;
    ASSERT_TRUE(in.driver->present(100.0, ram.data(), shown));
    EXPECT_EQ(shown.seq_b, 7u);
    EXPECT_FALSE(shown_pairs.empty());
    auto& t = static_cast<GpuTargets&>(*in.targets);
    const std::string rtv = "h" + std::to_string(t.views().colour.heap.id);
    const auto targets = device.executed_lines("set_render_targets");
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.back(), "set_render_targets " + rtv + "[0] " + rtv + "[1] depth h" +
                                  std::to_string(t.views().depth.heap.id) + "[0]");
    EXPECT_EQ(device.state_of(t.colour()), gpu::state::render_target);
    renderer->wait_for_gpu();
    EXPECT_EQ(source_stats(scene_render::RenderStats{}).objects, 0u);
}

// Each renderer built keeps the record of its plan for its life; a plan
// without one builds from the words the process was started with.
TEST(CoreRendererFactory, EachRendererKeepsTheRecordOfItsPlan) {
    const ScopedStartValue started("QEL_SCENE_RT_SPECULAR", "5");
    gpu::RecordingDevice device;
    CoreRendererFactory factory(device);
    struct Case {
        const char* words;  // null: the plan has no record
        const char* kept;
    };
    const Case cases[] = {{"1.5", "1.5"}, {"off", "off"}, {nullptr, "5"}};
    std::vector<std::shared_ptr<SceneRendererApi>> built;
    for (const Case& c : cases) {
        RendererPlan plan = small_plan(0, false);
        if (c.words)
            plan.record =
                std::make_shared<const RendererRecord>(renderer_record_with({}, {{"QEL_SCENE_RT_SPECULAR", c.words}}));
        built.push_back(factory.build(plan));
    }
    for (std::size_t i = 0; i < built.size(); ++i) {
        const RendererRecord& kept = static_cast<CoreRenderer&>(*built[i]).renderer().record();
        EXPECT_EQ(kept.rt_specular.words, cases[i].kept) << i;
    }
}

// Content reaches the renderer's caches: texels prepared off the rendering
// thread, adopted, and installed at the next frame.
TEST(CoreRendererFactory, PreparedTexelsAreAdoptedAndInstalledAtTheNextFrame) {
    gpu::RecordingDevice device;
    CoreRendererFactory factory(device);
    const RendererPlan plan = small_plan(0, false);
    std::shared_ptr<SceneRendererApi> renderer = factory.build(plan);
    Installation in = factory.install(plan, *renderer);
    EXPECT_EQ(renderer->texture_variant(), 0u);
    std::vector<std::uint8_t> rgba(4 * 4 * 4, 0x80);
    PreparedTexturePtr prepared = renderer->prepare_texture(rgba.data(), 4, 4, 0, true, "");
    ASSERT_NE(prepared, nullptr);
    renderer->adopt_texture(0x10002, prepared, 0, -1, 0);
    std::vector<std::uint8_t> ram(scene::kGuestRamSize, 0);
    renderer->refresh_texture_state(ram.data());
    renderer->refresh_texture_state(nullptr);
    in.driver->submit(scene::SceneFrame{}, 1, 10, 0, ram.data(), 10);
    DisplayedFrame shown;
    ASSERT_TRUE(in.driver->present(10.0, ram.data(), shown));
    EXPECT_FALSE(device.executed_lines("copy_buffer_to_texture").empty()) << "the texels were copied in";
    EXPECT_EQ(renderer->stats().textures, 1u);
}

// Two levels in turn over one game disk. Set 0 is a player set whose own
// file lacks the texels of its 256 x 256 texture, which an identical texture
// of the world set stands in for. The first level loads the world set as set
// 1, the second as set 2 (set 1 is then a set of 4 x 4 textures). After the
// level change the renderer's texture source must index the new level's
// sets: an index kept from the first level would take set 1 for the stand-in.
namespace level_sets {

constexpr std::uint32_t kBig = 256 * 256 * 2;

scene::test::ModelSet player() {
    scene::test::ModelSet s;
    s.ram_name = "/players/ash/";
    s.disk_dirs = {"PLAYERS", "Ash"};
    scene::test::TextureRecord big;
    big.format = 11, big.width = 256, big.height = 256, big.offset = 0, big.content = 0x300;
    s.records = {big};
    s.texels.assign(kBig - 1, 0);
    return s;
}
scene::test::ModelSet world() {
    scene::test::ModelSet s;
    s.ram_name = "//world//";
    s.disk_dirs = {"WORLD"};
    scene::test::TextureRecord big;
    big.format = 11, big.width = 256, big.height = 256, big.offset = 0, big.content = 0x300;
    s.records = {big};
    s.texels.assign(kBig, 0x80);
    return s;
}
scene::test::ModelSet small() {
    scene::test::ModelSet s;
    s.ram_name = "small";
    s.disk_dirs = {"small"};
    scene::test::TextureRecord r;
    r.format = 3, r.width = 4, r.height = 4, r.offset = 0, r.content = 0x400;
    s.records = {r};
    s.texels.assign(16, 0x55);
    return s;
}

}  // namespace level_sets

TEST(CoreRendererFactory, ALevelChangeReadsTexturesThroughTheNewLevelsSets) {
    scene::test::ModelSetWorld first, second;
    first.build({level_sets::player(), level_sets::world(), level_sets::small()});
    second.build({level_sets::player(), level_sets::small(), level_sets::world()});
    gpu::RecordingDevice device;
    CoreRendererFactory factory(device);
    factory.set_files(first.files());  // both levels' folders are on it
    const RendererPlan plan = small_plan(0, false);
    std::shared_ptr<SceneRendererApi> api = factory.build(plan);
    Installation in = factory.install(plan, *api);
    auto& core = dynamic_cast<CoreRenderer&>(*api);
    const auto& targets = static_cast<GpuTargets&>(*in.targets).views();

    // One frame of a square with the player's texture; the sizes of the
    // textures it made.
    const auto frame_sizes = [&](scene::test::ModelSetWorld& level) {
        api->adopt_mesh(0x80100000u, scene_render::test::square_mesh(1.0f, 0x00000000u, 255));
        scene::SceneFrame frame;
        frame.objects.push_back(scene_render::test::object_at(0x80200000u, 0x80100000u, 0, 0, 10));
        frame.draw_order = {0};
        const std::size_t mark = device.calls().size();
        scene_render::FrameRequest req = scene_render::test::request_for(frame, scene_render::test::plain_view());
        req.ram = level.ram();
        api->refresh_texture_state(level.b.bytes());
        core.renderer().render(req, targets, nullptr);
        std::vector<std::string> sizes;
        for (std::size_t i = mark; i < device.calls().size(); ++i) {
            const gpu::RecordedCall& c = device.calls()[i];
            if (c.op == "create_texture" || c.op == "create_placed_texture")
                sizes.push_back(std::to_string(c.args[1]) + "x" + std::to_string(c.args[2]));
        }
        return sizes;
    };
    const std::vector<std::string> before = frame_sizes(first);
    ASSERT_NE(std::find(before.begin(), before.end(), "256x256"), before.end()) << "the stand-in was read";
    api->flush_caches();
    const std::vector<std::string> after = frame_sizes(second);
    EXPECT_EQ(after, before) << "the second level reads the same stand-in";
    EXPECT_EQ(std::find(after.begin(), after.end(), "4x4"), after.end()) << "no texture of the old level's set 1";
    api->wait_for_gpu();
}

// The live source with the real renderer: the presenter gets the
// installation's colour target at the render size.
TEST(CoreRendererFactory, TheLiveSourceShowsTheRenderersColourTarget) {
    gpu::RecordingDevice device;
    CoreRendererFactory factory(device);
    FakeFacts facts;
    FakeFeed feed;
    SettingsOverlay overlay;
    overlay.put("QEL_SCENE_INTERPOLATE", "0");
    ManualClock clock;
    SourceDeps d;
    d.factory = &factory;
    d.facts = &facts;
    d.feed = &feed;
    d.overlay = &overlay;
    d.clock = clock.clock();
    d.publish_staged = false;
    d.data_root = data_root();
    d.disk_path = [] { return std::string("disk.img"); };
    LiveSceneSource source(std::move(d));
    auto list = device.create_command_list();
    std::uint64_t frame_no = 0;
    auto refresh = [&](gpu::GpuImage& image) {
        gpu::FrameTime t;
        t.frame = ++frame_no;
        t.display_time = double(clock.now()) * 1e-9;
        image = gpu::GpuImage{};
        image.output_width = 256;
        image.output_height = 192;
        list->reset();
        const bool shown = source.image_for(t, list.get(), image);
        source.end_frame(list.get(), shown);
        list->close();
        device.execute(*list);
        return shown;
    };
    gpu::GpuImage image;
    // Before the first capture: declined, the arcade picture shows.
    EXPECT_FALSE(refresh(image));
    EXPECT_FALSE(source.stopped());
    EXPECT_EQ(source.render_width(), 256u);
    source.workers().store_capture(1, nullptr, 0);
    feed.publish(1, 1, clock.now());
    ASSERT_TRUE(eventually([&] { return source.workers().captures_prepared.load() > 0; }));
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) {
        clock.advance_ms(16.7);
        shown = refresh(image) && !image.not_live;
    }
    ASSERT_TRUE(shown) << "result " << shared::last_result.load();
    EXPECT_FALSE(source.stopped());
    EXPECT_EQ(image.width, 256u);
    EXPECT_EQ(image.height, 192u);
    EXPECT_EQ(device.texture_desc(image.texture).name, "scene colour");
    EXPECT_EQ(device.state_of(image.texture), gpu::state::render_target) << "end_frame gives the target back";
    EXPECT_EQ(source.counters().renderer_creations, 1u);
}

// The same on a Vulkan device (lavapipe on the build machines): the scene
// picture the presenter would show is the renderer's delivered frame,
// opaque black (the renderer draws no content yet).
TEST(CoreRendererVulkan, TheLiveSourcesPictureIsTheRenderersDeliveredFrame) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    CoreRendererFactory factory(*device);
    FakeFacts facts;
    FakeFeed feed;
    SettingsOverlay overlay;
    overlay.put("QEL_SCENE_INTERPOLATE", "0");
    overlay.put("QEL_SCENE_MSAA", "1");
    ManualClock clock;
    SourceDeps d;
    d.factory = &factory;
    d.facts = &facts;
    d.feed = &feed;
    d.overlay = &overlay;
    d.clock = clock.clock();
    d.publish_staged = false;
    d.data_root = data_root();
    d.disk_path = [] { return std::string("disk.img"); };
    auto source = std::make_unique<LiveSceneSource>(std::move(d));
    const std::uint32_t w = 128, h = 96, bytes = w * h * 4;
    const gpu::Resource back = device->create_buffer({bytes, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
    const gpu::Fence fence = device->create_fence(0);
    std::uint64_t signalled = 0, frame_no = 0;
    auto list = device->create_command_list();
    gpu::GpuImage image;
    auto refresh = [&] {
        gpu::FrameTime t;
        t.frame = ++frame_no;
        t.display_time = double(clock.now()) * 1e-9;
        image = gpu::GpuImage{};
        image.output_width = w;
        image.output_height = h;
        list->reset();
        const bool shown = source->image_for(t, list.get(), image);
        if (shown) {
            list->barrier(image.texture, gpu::state::pixel_shader_resource, gpu::state::copy_source);
            list->copy_texture_to_buffer(back, 0, w * 4, image.texture);
            list->barrier(image.texture, gpu::state::copy_source, gpu::state::pixel_shader_resource);
        }
        source->end_frame(list.get(), shown);
        list->close();
        device->execute(*list);
        device->signal(fence, ++signalled);
        EXPECT_EQ(qel::test::wait_for_fence(*device, fence, signalled), gpu::WaitResult::ready);
        return shown && !image.not_live;
    };
    refresh();
    source->workers().store_capture(1, nullptr, 0);
    feed.publish(1, 1, clock.now());
    ASSERT_TRUE(eventually([&] { return source->workers().captures_prepared.load() > 0; }));
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) {
        clock.advance_ms(16.7);
        shown = refresh();
    }
    ASSERT_TRUE(shown) << "result " << shared::last_result.load();
    ASSERT_FALSE(source->stopped());
    EXPECT_EQ(image.width, w);
    std::vector<std::uint32_t> pixels(w * h);
    std::memcpy(pixels.data(), device->map(back), bytes);
    int wrong = 0;
    for (const std::uint32_t p : pixels) wrong += p != 0xFF000000u;
    EXPECT_EQ(wrong, 0) << "first pixel " << std::hex << pixels[0];
    source.reset();
    device->destroy(back);
    device->destroy(fence);
}

// A captured frame of the two-square scene: the camera record holds the
// projection (256 game units per unit of x / z and y / z about the screen's
// centre, near 1), the state block the background colour, full grey levels
// and plain shading terms. The objects carry their model-views as the
// capture leaves them.
constexpr std::uint32_t kBackground = 0xFF2050A0u;

scene::SceneFrame captured_two_squares(SceneRendererApi& renderer) {
    using namespace scene_render::test;
    const auto red = solid(4, 4, 0xE02010FFu), green = solid(8, 8, 0x20C040FFu);
    renderer.adopt_texture(kRedTexture, renderer.prepare_texture(red.data(), 4, 4, 0, true, ""), 0, -1, 0);
    renderer.adopt_texture(kGreenTexture, renderer.prepare_texture(green.data(), 8, 8, 0, true, ""), 0, -1, 0);
    renderer.adopt_mesh(0x80100000u, square_mesh(4.0f, kRedTexture, 255));
    renderer.adopt_mesh(0x80100100u, square_mesh(0.5f, kGreenTexture, 255));
    scene::SceneFrame frame;
    frame.capture_seq = 1;
    frame.camera.address = 0x8024AF60u;
    frame.camera.ram_24b040 = 1;  // the game has a camera
    frame.camera.params_a[0] = frame.camera.params_a[1] = 256.0f;
    frame.camera.params_a[2] = 256.0f;
    frame.camera.params_a[3] = 192.0f;
    frame.camera.param_5c = 1.0f;
    frame.camera.view = scene::kMatIdentity;
    frame.state.game_state = 0x400F;
    frame.state.indirect_27c = kBackground;
    const float globals[8] = {0, 255, 0, 255, 255, 255, 255, 255};
    std::memcpy(frame.state.light_globals, globals, sizeof globals);
    frame.objects.push_back(object_at(0x80200000u, 0x80100000u, 0, 0, 20));
    frame.objects.push_back(object_at(0x80200100u, 0x80100100u, -0.6f, 0, 5));
    for (scene::SceneObject& o : frame.objects) o.node_flags = 0x10;  // drawn by the game
    frame.draw_order = {0, 1};
    return frame;
}

// Two consecutive captures shown between their times: the driver blends
// them and hands the renderer the previous picture with its partners; both
// objects are drawn in every picture.
TEST(CoreRendererFactory, BlendedCapturesAreDrawnWithThePreviousPicture) {
    gpu::RecordingDevice device;
    CoreRendererFactory factory(device);
    RendererPlan plan = small_plan(0, false);
    plan.interpolate = true;
    std::shared_ptr<SceneRendererApi> renderer = factory.build(plan);
    Installation in = factory.install(plan, *renderer);
    scene::SceneFrame first = captured_two_squares(*renderer);
    scene::SceneFrame second = first;
    second.capture_seq = 2;
    for (scene::SceneObject& o : second.objects) o.view[9] += 0.5f;
    std::vector<std::uint8_t> ram(scene::kGuestRamSize, 0);
    in.driver->submit(first, 1, 100, 0, ram.data(), 0);
    in.driver->submit(second, 2, 101, 0, ram.data(), 0);
    for (const double t : {101.5, 101.7}) {
        DisplayedFrame shown;
        ASSERT_TRUE(in.driver->present(t, ram.data(), shown)) << t;
        EXPECT_EQ(shown.kind, 2) << t;
        EXPECT_EQ(shown.seq_a, 1u) << t;
        EXPECT_EQ(shown.seq_b, 2u) << t;
        EXPECT_EQ(renderer->stats().objects, 2u) << t;
    }
    auto& driver = static_cast<CoreDriver&>(*in.driver).driver();
    EXPECT_EQ(driver.partners(), (std::vector<std::int32_t>{0, 1})) << "the second picture is paired";
    EXPECT_EQ(driver.displayed_view().x_scale, 256.0f);
    in = Installation{};
    renderer->wait_for_gpu();
}

// The model-view rows of the two squares' draws in the last frame, told
// apart by their depth (the squash keeps the hit point, the square's own
// position, in place).
struct SquareDraws {
    scene_render::DrawConstants near{}, far{};
    bool found = false;
};
SquareDraws square_draws(gpu::RecordingDevice& device, std::uint32_t draws) {
    SquareDraws out;
    bool near_seen = false, far_seen = false;
    for (const scene_render::DrawConstants& cb : scene_render::test::textured_draw_constants(device, draws)) {
        if (cb.mv[2][3] == 20.0f) out.far = cb, far_seen = true;
        if (cb.mv[2][3] == 5.0f) out.near = cb, near_seen = true;
    }
    out.found = near_seen && far_seen;
    return out;
}

// A wound in the frame's gore record on one square's node squashes that
// square's draw along the blow (x shortened by the jolt, y lengthened by
// half of it and leaning along the blow), wobbling after the push; the
// other square, an old wound, or a wound on an unrelated node leave every
// draw as captured.
TEST(CoreRendererFactory, AWoundOnAnObjectsNodeSquashesThatObjectsDrawOnly) {
    constexpr float kTime = 10.0f;
    const float wobble = 0.13f * std::cos(26 * 0.03f) * std::exp(-0.03f / 0.07f);
    struct Case {
        const char* name;
        std::uint32_t node;
        float age, jolt;
    };
    const Case cases[] = {
        {"pushed, half into the attack", 0x80200100u, 0.04f, 0.13f},  // strength 1: L 0.08, amplitude 0.13
        {"wobbling after the attack", 0x80200100u, 0.11f, wobble},
        {"over", 0x80200100u, 0.5f, 0.0f},
        {"an unrelated node", 0x80400000u, 0.04f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpu::RecordingDevice device;
        CoreRendererFactory factory(device);
        RendererPlan plan = small_plan(0, false);
        plan.interpolate = false;
        std::shared_ptr<SceneRendererApi> renderer = factory.build(plan);
        Installation in = factory.install(plan, *renderer);
        scene::SceneFrame frame = captured_two_squares(*renderer);
        frame.state.ram_21cf58 = kTime;
        auto gore = std::make_shared<gore::GoreState>();
        gore::GoreWound& w = gore->wounds[6];
        w.node = c.node;
        w.time = kTime - c.age;
        w.dir[0] = 1.0f;
        w.pos[0] = -0.6f, w.pos[2] = 5.0f;  // the near square's place
        w.strength = 1.0f;
        frame.gore.full = gore;
        std::vector<std::uint8_t> ram(scene::kGuestRamSize, 0);
        in.driver->submit(frame, 1, 100, 0, ram.data(), 100);
        DisplayedFrame shown;
        ASSERT_TRUE(in.driver->present(100.0, ram.data(), shown));
        const SquareDraws d =
            square_draws(device, static_cast<CoreRenderer&>(*renderer).renderer().stats().draws);
        ASSERT_TRUE(d.found);
        const float o = c.jolt;
        const float near[3][3] = {{1 - o, 0.35f * o, 0}, {0, 1 + 0.5f * o, 0}, {0, 0, 1}};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(d.near.mv[r][k], near[r][k], 1e-5f) << r << " " << k;
                EXPECT_EQ(d.far.mv[r][k], r == k ? 1.0f : 0.0f) << r << " " << k;
            }
        EXPECT_FLOAT_EQ(d.near.mv[0][3], -0.6f) << "the hit point stays in place";
        in = Installation{};
        renderer->wait_for_gpu();
    }
}

TEST(CoreRendererVulkan, TheDriverDrawsACapturedFrameWithTheViewOfItsCameraRecord) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    CoreRendererFactory factory(*device);
    RendererPlan plan = small_plan(0, false);
    plan.interpolate = false;
    std::shared_ptr<SceneRendererApi> renderer = factory.build(plan);
    Installation in = factory.install(plan, *renderer);
    auto& core = static_cast<CoreRenderer&>(*renderer);
    const scene::SceneFrame frame = captured_two_squares(*renderer);
    const scene_render::ViewState view = core.view_of(frame);
    EXPECT_EQ(view.x_scale, 256.0f);
    EXPECT_EQ(view.camera_record, 0x8024AF60u);

    std::vector<std::uint8_t> ram(scene::kGuestRamSize, 0);
    in.driver->submit(frame, 1, 100, 0, ram.data(), 100);
    DisplayedFrame shown;
    ASSERT_TRUE(in.driver->present(100.0, ram.data(), shown));
    EXPECT_EQ(shown.seq_b, 1u);
    EXPECT_EQ(renderer->stats().objects, 2u);

    const std::uint32_t w = plan.width, h = plan.height, bytes = w * h * 4;
    const gpu::Resource back = device->create_buffer({bytes, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
    const gpu::Fence fence = device->create_fence(0);
    auto list = device->create_command_list();
    const gpu::Resource colour = in.targets->colour();
    list->barrier(colour, gpu::state::render_target, gpu::state::copy_source);
    list->copy_texture_to_buffer(back, 0, w * 4, colour);
    list->barrier(colour, gpu::state::copy_source, gpu::state::render_target);
    list->close();
    device->execute(*list);
    device->signal(fence, 1);
    ASSERT_EQ(qel::test::wait_for_fence(*device, fence, 1), gpu::WaitResult::ready);
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    std::memcpy(px.data(), device->map(back), bytes);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return px[std::size_t(y) * w + x]; };
    const auto expect_near = [](std::uint32_t pixel, std::uint32_t rgb, int tolerance, const char* where) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int((pixel >> (8 * c)) & 255u), int((rgb >> (16 - 8 * c)) & 255u), tolerance)
                << where << ": pixel " << std::hex << pixel;
    };
    // 64 x 48 pixels for the 512 x 384 game screen: the red square spans
    // 32 +- 6.4 pixels, the green one about 25 to 32 in rows 21 to 27.
    expect_near(at(36, 24), 0xE02010, 3, "red square");
    expect_near(at(27, 24), 0x20C040, 3, "green square, in front of the red one");
    expect_near(at(2, 2), kBackground & 0xFFFFFFu, 2, "the frame's background");
    expect_near(at(60, 45), kBackground & 0xFFFFFFu, 2, "the frame's background");
    in = Installation{};
    renderer->wait_for_gpu();
    device->destroy(back);
    device->destroy(fence);
}

}  // namespace
}  // namespace qel::scene_source

namespace qel::scene_source {
namespace {

// The driver tells its renderer when the submitted frames break; the
// adapter must pass that on to the scene renderer (the interface's own
// answer does nothing).
TEST(CoreRendererAdapter, ABreakInTheFramesReachesTheSceneRenderer) {
    using Own = void (CoreRenderer::*)();
    static_assert(std::is_same_v<decltype(&CoreRenderer::rt_world_gap), Own>,
                  "CoreRenderer passes rt_world_gap on instead of inheriting the interface's empty one");
    gpu::RecordingDevice device;
    CoreRenderer core(scene_render::RenderOptions{}, nullptr, device);
    scene_render::DriverRenderer& driven = core;
    EXPECT_NO_THROW(driven.rt_world_gap());
}

}  // namespace
}  // namespace qel::scene_source
