// The sky's edge of the map on the Vulkan back end (lavapipe here): the
// void map's tiles read back against the rule (marked tiles, row distances
// within reach, the pixel lower bound from the column pass) and its mask of
// the pixels that are open void, and the edge fade drawn over a synthetic
// frame whose far surface ends at an empty area: in surround mode a surface
// pixel beside the void takes the colour the empty pixels show by the wall
// weight of its distance to them, pixels out of reach stay as they were,
// the fade of an open-air realm turns the rim of the surface towards what
// the empty pixels beyond it show, and the map (a conservative bound) changes
// no pixel against a search everywhere; on the sky decks the cloud-sea cards
// far below the floor become the world below. Read-backs are compared with
// tolerances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_void.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_pass.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/eventually.h"

namespace qel::atmosphere {
namespace {

constexpr gpu::ResourceStates kReadable = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;

class SkyVoidVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        if (device->ray_tracing() == nullptr) GTEST_SKIP() << "The Vulkan device has no compute.";
        fence = device->create_fence(0);
        list = device->create_command_list();
    }

    // Targets of w x h: the output, the scene copy, the depth.
    void make(std::uint32_t width, std::uint32_t height) {
        w = width, h = height;
        target = device->create_texture({w, h, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "out"});
        colour = device->create_texture({w, h, gpu::Format::r8g8b8a8_unorm, false, kReadable, "scene copy"});
        depth = device->create_texture({w, h, gpu::Format::r32_float, false, kReadable, "depth"});
        rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        inputs.srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 8);
        device->write_descriptor(rtv, 0, target);
        inputs.colour_slot = 1, inputs.depth_slot = 2;
        device->write_descriptor(inputs.srv, 1, colour);
        device->write_descriptor(inputs.srv, 2, depth);
        upload = device->create_buffer({std::uint64_t(w) * h * 4 * 2, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        back = device->create_buffer({std::uint64_t(w) * h * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        SkyPassSetup setup{1, 1, w, h};
        setup.allow_depth_test = false;
        pass = std::make_unique<SkyPass>(*device, setup);
        ASSERT_TRUE(pass->init(gpu::ShaderCache(dir.path())));
        map = std::make_unique<SkyVoid>(*device, gpu::ShaderCache(dir.path()), inputs.srv, 4, w, h, false);
    }

    void upload_part(gpu::Resource tex, const void* data, int part) {
        const std::uint64_t offset = std::uint64_t(part) * w * h * 4;
        std::memcpy(static_cast<std::uint8_t*>(device->map(upload)) + offset, data, std::size_t(w) * h * 4);
        list->barrier(tex, kReadable, gpu::state::copy_dest);
        list->copy_buffer_to_texture(tex, upload, offset, w * 4);
        list->barrier(tex, gpu::state::copy_dest, kReadable);
    }
    template <class F>
    void fill_depth(F d) {
        std::vector<float> px(std::size_t(w) * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) px[y * w + x] = d(x, y);
        upload_part(depth, px.data(), 1);
    }
    template <class F>
    void fill_colour(F c) {
        std::vector<std::uint32_t> px(std::size_t(w) * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) px[y * w + x] = c(x, y);
        upload_part(colour, px.data(), 0);
    }
    void submit() {
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_value);
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, fence_value), gpu::WaitResult::ready);
        list->reset();
    }

    // A level camera at height 10 over a known floor, the window the whole
    // target.
    SkyFrame frame(int realm, bool game_fog) const {
        SkyFrame f;
        const float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 10}, {0, 0, 1, 0}};
        std::memcpy(f.v2w, rows, sizeof rows);
        f.viewp[0] = 256, f.viewp[1] = 192, f.viewp[2] = 256, f.viewp[3] = 192;
        f.window[2] = float(w), f.window[3] = float(h);
        f.realm = realm;
        f.game_fog = game_fog;
        f.floor_known = true;
        f.light_dir[0] = 0, f.light_dir[1] = -1, f.light_dir[2] = 0.3f;
        return f;
    }

    // The pass over a grey target; with `use_map` the void map of the
    // frame is made first and read, else the pass searches everywhere.
    std::vector<std::uint32_t> draw(const SkyFrame& f, bool use_map) {
        pass->prepare(0, f);
        SkyInputs in = inputs;
        if (use_map) {
            map->record(*list, pass->constants(0), pass->table(), 1, 2);
            in.tiles = map->tiles();
        }
        const float grey[4] = {64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1};
        list->clear_render_target(rtv, 0, grey);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, float(w), float(h)});
        list->set_scissor({0, 0, std::int32_t(w), std::int32_t(h)});
        pass->aerial(*list, 0, in);
        list->barrier(target, gpu::state::render_target, gpu::state::copy_source);
        list->copy_texture_to_buffer(back, 0, w * 4, target);
        list->barrier(target, gpu::state::copy_source, gpu::state::render_target);
        submit();
        std::vector<std::uint32_t> px(std::size_t(w) * h);
        std::memcpy(px.data(), device->map(back), px.size() * 4);
        return px;
    }

    // The void map of the frame: its first `entries` entries (tiles, then
    // the mask) read back as 32-bit words, four to an entry.
    std::vector<std::uint32_t> map_words(const SkyFrame& f, std::uint32_t entries) {
        pass->prepare(0, f);
        map->record(*list, pass->constants(0), pass->table(), 1, 2);
        const std::uint64_t bytes = std::uint64_t(entries) * 16;
        list->barrier(map->tiles(), kReadable, gpu::state::copy_source);
        list->copy_buffer(back, 0, map->tiles(), 0, bytes);
        list->barrier(map->tiles(), gpu::state::copy_source, kReadable);
        submit();
        std::vector<std::uint32_t> words(std::size_t(entries) * 4);
        std::memcpy(words.data(), device->map(back), bytes);
        return words;
    }

    static int ch(std::uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }
    static int distance(std::uint32_t a, std::uint32_t b) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(ch(a, c) - ch(b, c)));
        return d;
    }

    qel::test::ScratchDir dir{"qel-sky-void-vulkan"};
    std::uint32_t w = 0, h = 0;
    gpu::Resource target, colour, depth, upload, back;
    gpu::DescriptorHeap rtv;
    SkyInputs inputs;
    std::unique_ptr<SkyPass> pass;
    std::unique_ptr<SkyVoid> map;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
};

TEST_F(SkyVoidVulkan, TheTileMapFollowsTheRule) {
    make(640, 200);  // 10 x 4 tiles; the fade reach 0.17 x 200 = 34 pixels gives a reach of 3 tiles
    ASSERT_EQ(map->across(), 10u);
    ASSERT_EQ(map->down(), 4u);
    // One empty pixel inside the window (tile 5, 2) and one outside it.
    fill_depth([](std::uint32_t x, std::uint32_t y) {
        return (x == 5 * 64 + 7 && y == 2 * 64 + 3) || (x == 620 && y == 10) ? 0.0f : 0.5f;
    });
    SkyFrame f = frame(2, false);
    f.window[2] = 600;
    const std::vector<std::uint32_t> words = map_words(f, 40);
    std::vector<F4> tiles(40);
    std::memcpy(tiles.data(), words.data(), 40 * 16);
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 10; ++tx) {
            const F4& t = tiles[std::size_t(ty * 10 + tx)];
            const bool marked = tx == 5 && ty == 2;
            EXPECT_EQ(t[0], marked ? 1.0f : 0.0f) << tx << "," << ty;
            const int dx = std::abs(tx - 5), dy = std::abs(ty - 2);
            const float row = ty == 2 && dx <= 3 ? float(dx) : 1e6f;
            EXPECT_FLOAT_EQ(t[1], row) << tx << "," << ty;
            const float ax = std::max(float(dx) - 1, 0.0f), ay = std::max(float(dy) - 1, 0.0f);
            const float pixels = dx <= 3 && dy <= 3 ? 64 * std::sqrt(ax * ax + ay * ay) : 1e9f;
            EXPECT_NEAR(t[2], pixels, pixels * 1e-5f) << tx << "," << ty;
        }
}

// The mask after the tiles: a bit per pixel, set where the pixel is open
// void (empty, inside the window, and no covered pixels 4 away on both
// sides along an axis); a one-pixel crack and a lone empty pixel are not.
TEST_F(SkyVoidVulkan, TheMaskMarksTheOpenVoidButNoCrack) {
    make(320, 96);  // 5 x 2 tiles, 3 mask entries a row
    constexpr std::uint32_t kEdge = 256, kWindowEnd = 300, kCrack = 100;
    fill_depth([&](std::uint32_t x, std::uint32_t y) {
        return x >= kEdge || x == kCrack || (x == 50 && y == 40) ? 0.0f : 0.5f;
    });
    SkyFrame f = frame(2, false);
    f.window[2] = float(kWindowEnd);
    const std::uint32_t tiles = 10, entries = 3 * 96;
    const std::vector<std::uint32_t> words = map_words(f, tiles + entries);
    int wrong = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t word = words[tiles * 4 + (y * 3 + x / 128) * 4 + (x / 32) % 4];
            const bool open = ((word >> (x % 32)) & 1u) != 0;
            const bool want = x >= kEdge && x < kWindowEnd;
            if (open != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " open " << open;
        }
    EXPECT_EQ(wrong, 0);
}

// The mask against the rule worked out here for every pixel, over scenes
// where wholly empty tiles meet covered ones: tiles in a checkerboard (a
// corner pixel of an empty tile is closed in along a diagonal by the two
// covered tiles beside it), covered stripes just outside an empty tile,
// scattered covered pixels, and a window that ends inside empty tiles.
TEST_F(SkyVoidVulkan, TheMaskMatchesTheRuleAtEveryPixel) {
    make(320, 192);  // 5 x 3 tiles, 3 mask entries a row
    struct Scene {
        const char* name;
        bool (*covered)(std::uint32_t x, std::uint32_t y);
        float window_x, window_y;  // where the window ends
    };
    const Scene scenes[] = {
        {"checkerboard", [](std::uint32_t x, std::uint32_t y) { return (x / 64 + y / 64) % 2 == 1; }, 320, 192},
        {"stripes", [](std::uint32_t x, std::uint32_t y) { return (x >= 60 && x < 64) || (y >= 128 && y < 131); }, 320,
         192},
        {"scattered",
         [](std::uint32_t x, std::uint32_t y) { return x >= 128 && ((x * 2654435761u) ^ (y * 40503u)) % 7 == 0; }, 320,
         192},
        {"window", [](std::uint32_t x, std::uint32_t y) { return x < 40 && y < 100; }, 300, 170},
    };
    const std::uint32_t tiles = 15, entries = 3 * 192;
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        fill_depth([&](std::uint32_t x, std::uint32_t y) { return scene.covered(x, y) ? 0.5f : 0.0f; });
        SkyFrame f = frame(2, false);
        f.window[2] = scene.window_x, f.window[3] = scene.window_y;
        const std::vector<std::uint32_t> words = map_words(f, tiles + entries);
        const auto inside = [&](int x, int y) {
            return x >= 0 && y >= 0 && float(x) < scene.window_x && float(y) < scene.window_y;
        };
        const auto covered_inside = [&](int x, int y) {
            return inside(x, y) && scene.covered(std::uint32_t(x), std::uint32_t(y));
        };
        const int axes[4][2] = {{4, 0}, {0, 4}, {3, 3}, {3, -3}};
        int wrong = 0, open_count = 0;
        for (int y = 0; y < int(h); ++y)
            for (int x = 0; x < int(w); ++x) {
                bool want = inside(x, y) && !scene.covered(std::uint32_t(x), std::uint32_t(y));
                for (const auto& a : axes)
                    if (covered_inside(x + a[0], y + a[1]) && covered_inside(x - a[0], y - a[1])) want = false;
                const std::uint32_t word = words[tiles * 4 + (std::uint32_t(y) * 3 + std::uint32_t(x) / 128) * 4 +
                                                 (std::uint32_t(x) / 32) % 4];
                const bool open = ((word >> (x % 32)) & 1u) != 0;
                open_count += open;
                if (open != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " open " << open;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(open_count, 5000);
    }
}

// Surround mode (realm 4 under the game's fog): the colour the empty pixels
// beyond the surface show (here magenta in the scene copy) spills onto the
// surface by 0.85 (1 - d / R)^1.6, d the distance to the void found by the
// search and its bisections, R = 1.2 x the reach (0.17 x 96).
TEST_F(SkyVoidVulkan, SurroundModeSpillsTheVoidsColourByTheWallWeight) {
    make(320, 96);
    constexpr std::uint32_t kEdge = 256;  // surface left of it, empty right of it
    constexpr std::uint32_t kMagenta = 0xFFB428C8u;
    fill_colour([&](std::uint32_t x, std::uint32_t) { return x < kEdge ? 0xFF404040u : kMagenta; });
    fill_depth([&](std::uint32_t, std::uint32_t) { return 0.0005f; });
    const auto covered = draw(frame(4, true), false);
    fill_depth([&](std::uint32_t x, std::uint32_t) { return x < kEdge ? 0.0005f : 0.0f; });
    const auto edge = draw(frame(4, true), true);
    const auto at = [&](const std::vector<std::uint32_t>& px, std::uint32_t x) { return px[48 * w + x]; };
    const float R = 1.2f * 0.17f * 96;
    struct Case {
        std::uint32_t x;
        float d;  // the crossing the bisections find, pixels from the centre
    };
    for (const Case& k : {Case{kEdge - 1, 0.6125f * R / 19.584f}, Case{kEdge - 4, 3.672f * R / 19.584f}}) {
        const float ew = 0.85f * std::pow(1 - k.d / R, 1.6f);
        for (int c = 0; c < 3; ++c) {
            const float want = (1 - ew) * float(ch(at(covered, k.x), c)) + ew * float(ch(kMagenta, c));
            EXPECT_NEAR(ch(at(edge, k.x), c), want, 4) << "x " << k.x << " channel " << c;
        }
    }
    // Out of reach of the void: as without it; the empty pixels keep the
    // target (no fill in surround mode).
    for (std::uint32_t x : {10u, 200u, kEdge - 30})
        EXPECT_LE(distance(at(edge, x), at(covered, x)), 1) << x;
    EXPECT_EQ(at(edge, kEdge + 30) & 0xFFFFFFu, 0x404040u);
}

// An open-air realm's fade: the rim of the far surface turns towards what
// the filled empty pixels beyond it show, the rest stays, and reading the
// void map changes no pixel against searching everywhere.
TEST_F(SkyVoidVulkan, TheRimOfTheMapFadesIntoTheWorldBeyondAndTheMapChangesNothing) {
    make(320, 96);
    constexpr std::uint32_t kEdge = 256;
    fill_colour([&](std::uint32_t x, std::uint32_t) { return x < kEdge ? 0xFF404040u : 0xFF000000u; });
    fill_depth([&](std::uint32_t, std::uint32_t) { return 0.0005f; });
    const auto covered = draw(frame(2, false), false);
    fill_depth([&](std::uint32_t x, std::uint32_t) { return x < kEdge ? 0.0005f : 0.0f; });
    const auto searched = draw(frame(2, false), false);
    const auto mapped = draw(frame(2, false), true);
    int worst = 0;
    for (std::size_t i = 0; i < mapped.size(); ++i) worst = std::max(worst, distance(mapped[i], searched[i]));
    EXPECT_LE(worst, 1) << "the map is a conservative bound";
    const auto at = [&](const std::vector<std::uint32_t>& px, std::uint32_t x) { return px[48 * w + x]; };
    const std::uint32_t beyond = at(mapped, kEdge + 8);
    EXPECT_GT(distance(beyond, 0xFF404040u), 40) << std::hex << beyond << ": the empty pixels show the world beyond";
    for (std::uint32_t x : {kEdge - 1, kEdge - 3}) {
        EXPECT_LT(distance(at(mapped, x), beyond) * 3, distance(at(covered, x), beyond))
            << "x " << x << std::hex << ": " << at(mapped, x) << " covered " << at(covered, x);
    }
    for (std::uint32_t x : {10u, 150u}) EXPECT_LE(distance(at(mapped, x), at(covered, x)), 1) << x;
}

// The map's tiles decide which searches along a row or column may find the
// void: with the void on each side of the surface, in the open-air fade and
// in surround mode, the pixels the searches change are the same as when
// every tile may hold the void.
TEST_F(SkyVoidVulkan, ReadingTheMapChangesNoPixelWhicheverSideTheVoidLies) {
    make(320, 192);
    struct Side {
        const char* name;
        bool (*empty)(std::uint32_t x, std::uint32_t y);
    };
    const Side sides[] = {
        {"right", [](std::uint32_t x, std::uint32_t) { return x >= 256; }},
        {"left", [](std::uint32_t x, std::uint32_t) { return x < 64; }},
        {"above", [](std::uint32_t, std::uint32_t y) { return y < 40; }},
        {"below", [](std::uint32_t, std::uint32_t y) { return y >= 150; }},
    };
    struct Mode {
        int realm;
        bool game_fog;
    };
    const Mode modes[] = {{2, false}, {4, true}};
    fill_colour([&](std::uint32_t x, std::uint32_t y) { return 0xFF404040u + ((x * 7 + y * 3) & 0x1Fu) * 0x010101u; });
    for (const Mode& mode : modes) {
        for (const Side& side : sides) {
            SCOPED_TRACE(std::string(side.name) + " realm " + std::to_string(mode.realm));
            fill_depth([&](std::uint32_t, std::uint32_t) { return 0.0005f; });
            const auto covered = draw(frame(mode.realm, mode.game_fog), false);
            fill_depth([&](std::uint32_t x, std::uint32_t y) { return side.empty(x, y) ? 0.0f : 0.0005f; });
            const auto searched = draw(frame(mode.realm, mode.game_fog), false);
            const auto mapped = draw(frame(mode.realm, mode.game_fog), true);
            int worst = 0, changed = 0;
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::size_t i = std::size_t(y) * w + x;
                    worst = std::max(worst, distance(mapped[i], searched[i]));
                    if (!side.empty(x, y) && distance(searched[i], covered[i]) > 2) ++changed;
                }
            }
            EXPECT_LE(worst, 1);
            EXPECT_GT(changed, 200) << "the surface beside the void is faded";
        }
    }
}

// On the sky decks (realm 11 at level 2) the cloud-sea cards far below the
// floor become the world below: each replaced pixel shows what it would
// show were it empty (its own ray beyond the map), so the replaced cards
// and the empty pixels meet without a seam; surfaces at the floor's height
// stay as they were.
TEST_F(SkyVoidVulkan, TheDecksCardsFarBelowTheFloorBecomeTheWorldBelow) {
    make(64, 48);
    SkyFrame f = frame(11, false);
    f.level = 2;
    pass->prepare(0, f);
    ASSERT_GT(pass->prepared().constants.dbg[3], 0.0f) << "the cards become the world below";
    ASSERT_TRUE(pass->prepared().deck_mode);
    // The view's y of each row's ray; the lower rows look down.
    const auto vy = [&](std::uint32_t py) { return (384.0f - (float(py) + 0.5f) * 384.0f / 48.0f - 192.0f) / 192.0f; };
    constexpr std::uint32_t kTop = 30;  // rows from here on hold surfaces
    const auto surface_at = [&](float y) {
        return [&, y](std::uint32_t, std::uint32_t py) { return py < kTop ? 0.0f : -vy(py) / (10.0f - y); };
    };
    fill_colour([&](std::uint32_t, std::uint32_t py) { return py < kTop ? 0xFF000000u : 0xFF404040u; });
    fill_depth(surface_at(-60));  // cards 60 below the floor
    const auto cards = draw(f, true);
    fill_depth(surface_at(0));  // at the floor
    const auto floor = draw(f, true);
    fill_colour([&](std::uint32_t, std::uint32_t) { return 0xFF000000u; });
    fill_depth([](std::uint32_t, std::uint32_t) { return 0.0f; });
    const auto empty = draw(f, true);
    int compared = 0;
    for (std::uint32_t py = kTop; py < 48; py += 3)
        for (std::uint32_t x : {5u, 32u, 60u}) {
            const std::size_t i = py * w + x;
            if (py >= 36) {
                EXPECT_EQ(floor[i] & 0xFFFFFFu, 0x404040u) << x << "," << py;
            }
            // Near the horizon an empty pixel mixes in the horizon colour;
            // compare where it shows the world below alone (6 pixel angles
            // below the horizon).
            const float vx = ((float(x) + 0.5f) * 8 - 256) / 256;
            const float mu = vy(py) / std::sqrt(vx * vx + vy(py) * vy(py) + 1);
            if (std::asin(-mu) < 6 * 384.0f / 48 / 192 + 0.01f) continue;
            EXPECT_LE(distance(cards[i], empty[i]), 4)
                << x << "," << py << std::hex << ": card " << cards[i] << " empty " << empty[i];
            EXPECT_GT(distance(empty[i], 0xFF404040u), 10) << "the world below is no grey";
            ++compared;
        }
    EXPECT_GT(compared, 10);
}

}  // namespace
}  // namespace qel::atmosphere
