// The HD HUD art in a whole frame on the recording device, with an HD HUD
// pack written at test time: a player panel blit draws the pack's panel
// picture at the blit's place (the game's texture is not drawn); with the HD
// HUD switch off, without the pack's entry or on the exact path the game's
// texture is drawn. The frame keeps the kill counters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/renderer/shader/scene_shader_layout.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/core/solid_disk.h"
#include "tests/scene/texture_packs/pack_fixture.h"

namespace qel::scene_render {
namespace {

using test::small_options;

// Texture set 6, picture 3: the game's 128 x 64 panel of one colour.
constexpr std::uint32_t kPanelTexture = 0x00060003u;
constexpr std::uint32_t kNode = 0x80500000u;

// The game's textures of one colour: the 128 x 64 panel and a 64 x 32 bar.
constexpr std::uint32_t kBarTexture = 0x00060004u;

class PanelDisk final : public test::SolidDisk {
public:
    PanelDisk() : SolidDisk({{kPanelTexture, 128, 64, 0x804020FFu}, {kBarTexture, 64, 32, 0x804020FFu}}) {}
};

// One drawn run of quads from the vertex ring: its texture's size and name,
// its vertex count, its first and sixth vertex.
struct Drawn {
    std::uint32_t width = 0, height = 0, vertices = 0;
    std::string name;
    SceneVertex top_left{}, bottom_right{};
};

class HudArtFrame : public textures::fixture::PackTest {
protected:
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    PanelDisk disk;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);
    scene::SceneFrame frame;

    void u32(std::uint32_t address, std::uint32_t v) { std::memcpy(&ram[address & 0x7FFFFF], &v, 4); }

    // The renderer's device, its HD packs under the fixture's switches.
    DeviceBinding binding() {
        DeviceBinding b{&device};
        b.pack_switches = [this] { return packs; };
        return b;
    }
    // The pack: the panel picture of player 1 at four times 128 x 64.
    void write_pack(bool with_entry, bool marker = false) {
        using namespace textures::fixture;
        std::string index = with_entry ? "8131802f3627339b png\n" : "0000000000000000 png\n";
        if (marker) index += "09d7aa2f998b5f85 png\n";
        write_text(hud() / "index.txt", index);
        write_bytes(hud() / "8131802f3627339b.png", png_bytes(flat(512, 256, 10, 200, 30), 512, 256));
        reread();
    }
    // Player 1 in play with a hero and the blit on its first panel node.
    void panel_frame() {
        frame.state.game_state = 0x400F;
        u32(0x21E004 + 28 * 1, kNode);
        u32(0x21E4C0 + 0x964 * 1, 0x80152F5Cu + 36 * 2);
        u32(0x21ED2C + 0x964 * 1, 1);
        u32(0x21E4B8 + 0x964 * 1, 1);  // active and present, 7 kills
        u32(0x21CC44, 1u << 1);
        u32(0x21E5BC + 0x964 * 1, 7);
        scene::BlitRecord b;
        b.texture = kPanelTexture;
        b.record = kNode;
        b.x = 10;
        b.y = 300;
        b.w = b.h = -1;
        b.params[2] = b.params[4] = 1.0f;
        b.word_48 = 0xFFFFFFFFu;
        frame.blits = {b};
    }
    // Renders the frame and lists the quads drawn from the vertex ring with
    // the texture bound as texture 0.
    std::vector<Drawn> render(SceneRenderer::Impl& impl) {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        const std::size_t before = device.executed().size();
        impl.render(req, caller.views, nullptr);
        impl.wait();
        std::vector<Drawn> out;
        std::uint32_t slot = 0;
        std::uint32_t buffer = 0;
        const gpu::DescriptorHeap srv = impl.resources->textures().host().srv;
        const std::vector<gpu::RecordedCall>& calls = device.executed();
        for (std::size_t i = before; i < calls.size(); ++i) {
            const gpu::RecordedCall& c = calls[i];
            if (c.op == "set_table" && c.args[0] == scene_root::texture0) slot = std::uint32_t(c.args[1]);
            if (c.op == "set_vertex_buffer") buffer = std::uint32_t(c.args[0]);
            if (c.op != "draw" || (c.args[0] != 6 && c.args[0] != 18) || buffer == 0) continue;
            Drawn d;
            d.vertices = std::uint32_t(c.args[0]);
            const gpu::Resource tex = device.descriptor(srv, slot);
            if (tex.id != 0) {
                const gpu::TextureDesc& desc = device.texture_desc(tex);
                d.width = desc.width;
                d.height = desc.height;
                d.name = desc.name;
            }
            const auto* v = static_cast<const SceneVertex*>(device.map(gpu::Resource{buffer}));
            d.top_left = v[c.args[2]];
            d.bottom_right = v[c.args[2] + 5];
            out.push_back(d);
        }
        return out;
    }
};

TEST_F(HudArtFrame, APanelBlitDrawsThePacksPictureInPlaceOfTheGamesTexture) {
    write_pack(true);
    panel_frame();
    auto impl = std::make_unique<SceneRenderer::Impl>(small_options(), binding(), env.lookup(), &disk);
    const std::vector<Drawn> drawn = render(*impl);
    ASSERT_EQ(impl->stats.blits, 1u);
    std::size_t pictures = 0;
    for (const Drawn& d : drawn) {
        EXPECT_FALSE(d.width == 128 && d.height == 64) << "the game's panel texture is not drawn";
        if (d.width != 512 || d.height != 256) continue;
        ++pictures;
        // At the blit's place: 128 x 64 units from x 10, row 300 (y 83 down to 19).
        EXPECT_NEAR(d.top_left.position[0], 10.0f, 1e-3f);
        EXPECT_NEAR(d.top_left.position[1], 83.0f, 1e-3f);
        EXPECT_NEAR(d.bottom_right.position[0], 138.0f, 1e-3f);
        EXPECT_NEAR(d.bottom_right.position[1], 19.0f, 1e-3f);
        EXPECT_NEAR(d.bottom_right.uv[0], 1.0f, 1e-3f);
        EXPECT_NEAR(d.bottom_right.uv[1], 1.0f, 1e-3f);
    }
    EXPECT_EQ(pictures, 1u);
    EXPECT_EQ(impl->kill_counters[1].kills, 7u) << "first sight in play: the kills since the level start";
}

TEST_F(HudArtFrame, SwitchOffEntryMissingOrTheExactPathDrawTheGamesTexture) {
    struct Case {
        const char* name;
        bool hud_switch, entry, exact;
    };
    const Case cases[] = {{"HD HUD switch off", false, true, false},
                          {"no pack entry", true, false, false},
                          {"exact path", true, true, true}};
    for (const Case& c : cases) {
        write_pack(c.entry);
        packs = next_pack_switches(true, c.hud_switch, packs);
        panel_frame();
        RenderOptions o = small_options();
        o.exact565 = c.exact ? 1 : 0;
        auto impl = std::make_unique<SceneRenderer::Impl>(o, binding(), env.lookup(), &disk);
        const std::vector<Drawn> drawn = render(*impl);
        packs = next_pack_switches(true, true, packs);
        EXPECT_EQ(impl->stats.blits, 1u) << c.name;
        std::size_t game = 0;
        for (const Drawn& d : drawn) {
            EXPECT_FALSE(d.width == 512 && d.height == 256) << c.name;
            if (d.width == 128 && d.height == 64) ++game;
        }
        EXPECT_EQ(game, 1u) << c.name;
        EXPECT_EQ(impl->kill_counters[1].kills, 7u) << c.name << ": the counters are kept whatever the switches";
    }
}

TEST_F(HudArtFrame, TheBarIsSplitOnlyWhenThePackListsItsMarker) {
    for (const bool marker : {true, false}) {
        write_pack(false, marker);
        frame.state.game_state = 0x400F;
        u32(0x21D09C, 1);  // the bar: index 0, its node, 320 x 20 units
        u32(0x234D10, kNode);
        scene::BlitRecord b;
        b.texture = kBarTexture;
        b.record = kNode;
        b.x = 100;
        b.y = 300;
        b.w = 320;
        b.h = 20;
        b.params[2] = b.params[4] = 1.0f;
        b.word_48 = 0xFFFFFFFFu;
        frame.blits = {b};
        auto impl =
            std::make_unique<SceneRenderer::Impl>(small_options(), binding(), env.lookup(), &disk);
        std::size_t bars = 0;
        for (const Drawn& d : render(*impl)) {
            if (d.width != 64 || d.height != 32) continue;
            ++bars;
            EXPECT_EQ(d.vertices, marker ? 18u : 6u) << "marker " << marker;
            // Widened to 50 units about its centre and lifted by 31.
            EXPECT_NEAR(d.top_left.position[1], marker ? 129.0f : 83.0f, 1e-3f) << "marker " << marker;
        }
        EXPECT_EQ(bars, 1u) << "marker " << marker;
    }
}

}  // namespace
}  // namespace qel::scene_render
