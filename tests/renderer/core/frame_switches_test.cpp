// Switches the frame reads from the environment, on the recording device:
// the lightning test flash, the soft-shaft debug line, the blit trace, and
// the guide arrows recognised by name for their more opaque variant.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/support/hooks_scope.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

// The upper 16 bits pick the texture set and the lower 16 the place in the list texture_names
// returns: 0x00030002 is place 2 of set 3, RED_ARROW_UP. A texture given another number needs its
// name moved to match.
constexpr std::uint32_t kRed = 0x00030001u, kArrow = 0x00030002u, kArrowFrame = 0x00030003u;
// This one lies in set 5, for which texture_names returns an empty list, so it has no name.
constexpr std::uint32_t kPicture = 0x00050007u;
constexpr std::uint32_t kMesh = 0x80100000u, kNode = 0x80200000u;

// Textures of one set with names: a red wall, a guide arrow animated onto
// its second frame (half its texels clear), and a 32 x 16 picture.
class SwitchDisk final : public TextureSupply {
public:
    // An unknown id still fills desc, as 4 x 4; only the result tells it apart, so test that
    // before using the size.
    bool describe(const scene::GuestRam&, std::uint32_t id, scene::TextureDesc& desc) override {
        desc = {};
        desc.id = id;
        desc.width = id == kPicture ? 32 : 4;
        desc.height = id == kPicture ? 16 : 4;
        return id == kRed || id == kArrow || id == kArrowFrame || id == kPicture;
    }
    // Sends the arrow on to its second frame, so the texels and the name that matter are those of
    // kArrowFrame; every other id stands for itself.
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id == kArrow ? kArrowFrame : id; }
    // A refused id gives false and leaves the error text as it was.
    bool read(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image, std::string&) override {
        return load(ram, id, image);
    }
    bool load(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image) override {
        scene::TextureDesc d;
        if (!describe(ram, id, d)) return false;
        image.width = d.width;
        image.height = d.height;
        image.rgba = test::solid(d.width, d.height, id == kRed ? 0xE02010FFu : 0x30A0F0FFu);
        // Clears the alpha bytes of the first half: 4 x 4 texels are 64 bytes, so i runs 3, 7, up
        // to 31 and the upper two rows, 8 of 16 texels, become clear.
        if (id == kArrowFrame)
            for (std::size_t i = 3; i < image.rgba.size() / 2; i += 4) image.rgba[i] = 0;
        return true;
    }
    std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t set) override {
        if (set == 3) return {"NONE", "RED_WALL", "RED_ARROW_UP", "RED_ARROW_UP2"};
        return {};
    }
};

// Owns all that one renderer needs. The device, targets, environment and disk are declared before
// impl, so they are built first and outlive it.
struct SwitchScene {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    SwitchDisk disk;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);  // texture names need a RAM

    // Fills the environment before the renderer is made, so that a switch read during construction
    // is seen as well. Options, texture and stream type are fixed here, which is why the tests
    // build a new scene for each case; the frame may still be changed before render.
    explicit SwitchScene(std::vector<std::pair<std::string, std::string>> vars, RenderOptions o = test::small_options(),
                         std::uint32_t texture = kRed, std::uint8_t stream_type = 13) {
        for (auto& [k, v] : vars) env.values[k] = v;
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup(), &disk);
        impl->resources->adopt_mesh(kMesh, test::square_mesh(1.0f, texture, -1, stream_type));
        // At depth 10 the square of half side 1 reaches 256 * 1 / 10 = 25.6 game units to each
        // side of the screen's centre.
        frame.objects.push_back(test::object_at(kNode, kMesh, 0, 0, 10));
        frame.draw_order = {0};
    }
    // Members are destroyed in reverse order, so ram and frame would go before impl; the reset
    // ends the renderer while both still exist.
    ~SwitchScene() { impl.reset(); }
    // Renders one frame and returns what it wrote to standard error.
    std::string render(std::uint32_t game_mode = 0x400F) {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = game_mode;
        req.ram = scene::GuestRam{ram.data()};
        // The capture starts only now, so messages from construction are not in the result.
        // GoogleTest allows one capture at a time, so a caller must not have one open.
        testing::internal::CaptureStderr();
        impl->render(req, caller.views, nullptr);
        return testing::internal::GetCapturedStderr();
    }
};

TEST(FrameSwitches, TheLightningTestFlashesInEveryLevelFrameWithWeatherOn) {
    const struct {
        const char* what;
        bool set;
        std::uint32_t mode;
        int weather;
        float flash;
    } cases[] = {
        {"the test switch in play", true, 0x400F, 1, 0.85f},
        {"the test switch in the level's other mode", true, 0x400B, 2, 0.85f},
        {"no switch: no storm, no flash", false, 0x400F, 1, 0.0f},
        {"the test switch outside a level", true, 0x4000, 1, 0.0f},
        {"the test switch with the weather off", true, 0x400F, 0, 0.0f},
    };
    for (const auto& c : cases) {
        RenderOptions o = test::small_options();
        o.weather = c.weather;
        // Declared ahead of the scene, so the switch is set before the renderer is built and the
        // scope ends after it.
        qel::test::HooksScope hooks;
        hooks->lightning_test = c.set;
        SwitchScene s({}, o);
        s.render(c.mode);
        EXPECT_FLOAT_EQ(s.impl->frame_cb.dyn_wx[3], c.flash) << c.what;
    }
}

TEST(FrameSwitches, TheSoftDebugLineNamesEachSoftShaftCandidate) {
    // A see-through red card of kind 12 that writes no depth, marked as a
    // shaft (object flag bit 19).
    RenderOptions o = test::small_options();
    // The options stay the same in all cases; only the flags word and the debug variable vary.
    o.transparency = 1;
    o.effects = 1;
    const struct {
        const char* what;
        bool debug;
        std::uint32_t flags;
        bool line, shaft;
    } cases[] = {
        {"a shaft with the debug switch", true, 0x80u | (1u << 19), true, true},
        {"a candidate that is no shaft is still named", true, 0x80u, true, false},
        {"without the switch nothing is written", false, 0x80u | (1u << 19), false, true},
        {"a card writing depth is no candidate", true, 1u << 19, false, false},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> vars;
        if (c.debug) vars.push_back({"QEL_SCENE_SOFT_DEBUG", "1"});
        SwitchScene s(vars, o, kRed, 12);
        s.frame.objects[0].flags = c.flags;
        const std::string err = s.render();
        char expected[96];
        // The number expected after "node" is the object's flags word and not kNode: the first
        // case looks for 0x00080080, which is 0x80 with bit 19.
        std::snprintf(expected, sizeof expected, "SOFTDBG node 0x%08X lod 0x00000000 type 12 ", c.flags);
        EXPECT_EQ(err.find(expected) != std::string::npos, c.line) << c.what << "\n" << err;
        if (c.line) {
            // The square has two triangles but a single texture, hence 1 and not 2.
            EXPECT_NE(err.find(" tris 1 "), std::string::npos) << c.what << ": the mesh's batch count\n" << err;
        }
        // The count must not depend on the debug switch: the third case writes no line and still
        // counts one shaft.
        EXPECT_EQ(s.impl->object_pass->counters.soft_shafts, c.shaft ? 1u : 0u) << c.what;
        EXPECT_EQ(s.impl->stats.soft_shafts, c.shaft ? 1u : 0u) << c.what << ": the statistics";
    }
}

TEST(FrameSwitches, TheFluidLogGetsOneLinePerTexturedDraw) {
    // The process id keeps test programs running side by side off each other's file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qel_fluid_log_" + std::to_string(::getpid()) + ".txt");
    // The log is appended to, so a file left by an earlier run would add lines to the comparison.
    std::filesystem::remove(path);
    {
        // The inner block ends the renderer before the file is read, so output it might still hold
        // is not missed.
        SwitchScene s({{"QEL_SCENE_FLUID_LOG", path.string()}});
        s.render();
        s.render();
    }
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    // The red wall's texture (no content key, no material maps), the square
    // of kind 13 writing depth with its blend, no light map, its mean colour,
    // no flow slot (the neutral flow) and its four triangles; appended frame
    // after frame.
    const std::string line =
        "0000000000000000 0 RED_WALL 13 1 1/5 0 unknown 0.878 0.125 0.063 -1 1.0000 1.0000 0.0000 0.0000 4\n";
    // The whole text is compared, so an extra line fails too. The mean colour comes from 0xE02010:
    // 224 / 255 = 0.878, 32 / 255 = 0.125 and 16 / 255 = 0.063.
    EXPECT_EQ(text, line + line);
}

TEST(FrameSwitches, TheBlitTraceWritesOneLinePerLaidOutBlit) {
    for (const bool set : {true, false}) {
        std::vector<std::pair<std::string, std::string>> vars;
        if (set) vars.push_back({"QEL_BLIT_TRACE", "1"});
        SwitchScene s(vars);
        scene::BlitRecord b;
        b.texture = kPicture;
        b.x = 128;
        b.y = 96;
        b.w = 128;
        b.h = 96;
        b.params[0] = 1.0f;
        b.params[2] = 1.0f;
        b.params[4] = 1.0f;
        b.word_48 = 0xFFFFFFFFu;
        // Both records are alike but for the texture, so a count of one shows that the second was
        // left out because of its id.
        s.frame.blits = {b, b};
        s.frame.blits[1].texture = 0x00060001u;  // not describable: never laid out
        const std::string err = s.render();
        std::size_t lines = 0;
        // Each search starts one past the last match, so every line is counted once and the loop
        // ends when none is left.
        for (std::size_t at = err.find("BLIT "); at != std::string::npos; at = err.find("BLIT ", at + 1)) ++lines;
        EXPECT_EQ(lines, set ? 1u : 0u) << err;
        if (set) {
            // The spans are the record's w and h, 256 - 128 = 128 and 287 - 191 = 96, and not the
            // texture's 32 x 16; the y range does not start at b.y.
            EXPECT_NE(err.find("BLIT tex=00050007 32x16 x=128.0..256.0 y=191.0..287.0 "), std::string::npos) << err;
        }
    }
}

TEST(FrameSwitches, AnAnimatedGuideArrowNamedSoGetsItsOpaqueVariant) {
    const struct {
        const char* what;
        std::uint32_t texture;
        const char* arrows;
        bool variant;
    } cases[] = {
        {"an arrow showing its second frame", kArrow, nullptr, true},
        {"the arrows switched off", kArrow, "0", false},
        {"a still texture named otherwise", kRed, nullptr, false},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> vars;
        // A null entry leaves the variable unset, which must act as switched on; only "0" turns
        // the variant off.
        if (c.arrows != nullptr) vars.push_back({"QEL_SCENE_ARROWS", c.arrows});
        SwitchScene s(vars, test::small_options(), c.texture);
        s.render();
        TextureCache& cache = s.impl->resources->textures();
        // The variant is kept under the shown frame's id with bit 30 added, 0x40030003, and not
        // under the id the mesh carries.
        EXPECT_EQ(cache.has_world(kArrowFrame | 0x40000000u), c.variant) << c.what;
        // Animation does not hang on the arrow switch: the second case has no variant, yet its
        // texture still counts as animated.
        EXPECT_EQ(cache.animated(kArrow), c.texture == kArrow) << c.what;
    }
}

}  // namespace
}  // namespace qel::scene_render
