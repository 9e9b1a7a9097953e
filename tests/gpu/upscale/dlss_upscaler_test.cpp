// The DLSS upscaler over the stand-in Streamline kit: its options from the
// quality and preset (native AA is DLAA with preset K), the kit's optimal
// render size where none is asked for, its description, the four tagged
// resources of a DLSS frame, the seven of a ray-reconstruction frame with
// the camera's view-to-world matrix, the history reset on every switch
// between the two, and the kit's resources freed on a resize.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/streamline.h"
#include "runtime/gpu/upscale/streamline_kit.h"
#include "runtime/gpu/upscale/upscaler.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "tests/gpu/upscale/fake_kit.h"
#include "tests/gpu/upscale/kit_log.h"

namespace qel::upscale {
namespace {

namespace kit = streamline::kit;

std::vector<std::string>& log() { return test::KitLog::lines(); }

// The kit started before the device with DLSS and ray reconstruction's
// libraries beside it, and handed the device.
class DlssTest : public ::testing::Test {
protected:
    // The libraries must lie in the folder before init looks for them, and the device can be
    // attached only to a started kit. The call list is cleared last, so a test sees only the calls
    // it causes itself.
    void SetUp() override {
        kitFolder.emplace(QEL_FAKE_KIT,
                          std::initializer_list<const char*>{
                              streamline::kDlssLibraries[0], streamline::kDlssLibraries[1], streamline::kDlssLibraries[2],
                              streamline::kRayReconstructionLibraries[0], streamline::kRayReconstructionLibraries[1]});
        streamline::InitParams manual;
        manual.manualHooking = true;
        ASSERT_TRUE(streamline::init(manual, nullptr));
        ASSERT_TRUE(streamline::attachDevice(&device, nullptr));
        // An answer of 0 means the feature is supported; the last test puts 32 here instead and
        // gets plain DLSS.
        kitFolder->support(kit::kRayReconstruction, 0);
        kitFolder->clear();
    }
    // Upscalers are locals of the test bodies and are gone by now, so the calls that free their
    // resources have reached a kit that was still running.
    void TearDown() override {
        streamline::shutdown();
        setDllFolder({});
    }
    // A render size of 0 by 0 leaves the choice to the kit. When creation fails, the reason is
    // reported and null is returned, so the test body goes on unless it asserts on the result.
    std::unique_ptr<Upscaler> make(Quality q, std::int32_t preset, std::uint32_t flags = 0, std::uint32_t rw = 0,
                                   std::uint32_t rh = 0) {
        CreateParams p;
        p.device = &device;
        p.vendorId = streamline::kNvidiaVendor;
        p.technique = Technique::dlss;
        p.quality = q;
        p.preset = preset;
        p.flags = flags;
        p.renderWidth = rw, p.renderHeight = rh;
        p.outputWidth = 1920, p.outputHeight = 1080;
        std::string error;
        auto u = Upscaler::create(p, &error);
        EXPECT_NE(u, nullptr) << error;
        return u;
    }
    // Without guides the last three handles stay at their defaults, and that is how the upscaler
    // learns that ray reconstruction cannot run. The textures are all 64 by 64, yet the tags below
    // show 1280 by 720: extents come from the upscaler's sizes and not from the textures.
    Resources resources(bool guides) {
        Resources r;
        auto tex = [&](const char* name) {
            return device.create_texture({64, 64, gpu::Format::r8g8b8a8_unorm, false, gpu::state::common, name});
        };
        r.colour = tex("colour"), r.depth = tex("depth"), r.motion = tex("motion"), r.output = tex("output");
        // The commas keep all three assignments under the one condition; split into statements
        // they would need braces.
        if (guides) r.normalRoughness = tex("normals"), r.diffuseAlbedo = tex("diffuse"), r.specularAlbedo = tex("specular");
        return r;
    }
    std::string calls() { return kitFolder->calls(); }
    // Reads the structure as the kit last received it, so it has to be read again after each
    // frame.
    const kit::Constants& constants() { return kitFolder->record<kit::Constants>("fake_kit_constants"); }

    std::optional<test::FakeKit> kitFolder;
    test::KitLog kit_log;
    gpu::RecordingDevice device;
};

// Preset 0 leaves the choice to the kit, except for native AA, where it becomes 11, preset K. The
// preset goes into five of the six slots and the last stays 0. Ultra quality shares mode 3 with
// quality, so the two differ by the render size asked for. Where none is asked for, the kit
// answers two thirds of the output, 1280 by 720, whatever the mode, while native AA renders at the
// full 1920 by 1080.
TEST_F(DlssTest, OptionsSizesAndDescriptionFollowQualityAndPreset) {
    const struct {
        Quality quality;
        std::int32_t preset;
        std::uint32_t rw, rh;  // asked for; 0: the kit's optimal size
        const char* options;
        std::uint32_t width, height;
        const char* description;
    } cases[] = {
        {Quality::native_aa, 0, 0, 0, "mode=6 presets=11,11,11,11,11,0", 1920, 1080,
         "DLAA  (Streamline 2.7.30, DLSS 310.2.1, preset K)"},
        {Quality::balanced, 0, 0, 0, "mode=2 presets=0,0,0,0,0,0", 1280, 720,
         "DLSS balanced (Streamline 2.7.30, DLSS 310.2.1, preset default)"},
        {Quality::ultra_quality, 13, 1600, 900, "mode=3 presets=13,13,13,13,13,0", 1600, 900,
         "DLSS ultra quality (Streamline 2.7.30, DLSS 310.2.1, preset M)"},
        {Quality::ultra_performance, 10, 0, 0, "mode=4 presets=10,10,10,10,10,0", 1280, 720,
         "DLSS ultra performance (Streamline 2.7.30, DLSS 310.2.1, preset J)"},
    };
    for (const auto& c : cases) {
        kitFolder->clear();
        const auto u = make(c.quality, c.preset, 0, c.rw, c.rh);
        ASSERT_NE(u, nullptr);
        EXPECT_NE(calls().find(std::string("slDLSSSetOptions viewport=0 ") + c.options + " hdr=0\n"), std::string::npos)
            << calls();
        EXPECT_EQ(u->renderWidth, c.width);
        EXPECT_EQ(u->renderHeight, c.height);
        EXPECT_EQ(u->outputWidth, 1920u);
        EXPECT_EQ(u->description, c.description);
    }
    const auto hdr = make(Quality::quality, 0, flag::hdr);
    // The calls of the last row are still in the list, but all rows ran with hdr=0, so this text
    // can only come from the upscaler made just above.
    EXPECT_NE(calls().find("mode=3 presets=0,0,0,0,0,0 hdr=1\n"), std::string::npos) << calls();
    EXPECT_EQ(hdr->description.find("Ray Reconstruction"), std::string::npos);
}

TEST_F(DlssTest, ADlssFrameTagsItsFourResourcesAndAResizeFreesTheKitsOnes) {
    auto u = make(Quality::quality, 0, 0, 1280, 720);
    Resources r = resources(false);
    // This state, 128, is carried by the tags of colour, depth and motion. The output is tagged
    // with 8 and with the output size instead of the render size.
    r.inputState = gpu::state::pixel_shader_resource;
    auto list = device.create_command_list();
    FrameData f;
    f.frameIndex = 5;
    kitFolder->clear();
    ASSERT_TRUE(u->evaluate(*list, r, f));
    auto id = [](gpu::Resource x) { return std::to_string(x.id); };
    EXPECT_EQ(calls(), "slGetNewFrameToken 5\nslSetConstants viewport=0 reset=0\nslSetTagForFrame viewport=0 list=yes 3:" +
                           id(r.colour) + ":128:1:0,0,1280,720 4:" + id(r.output) + ":8:1:0,0,1920,1080 0:" +
                           id(r.depth) + ":128:1:0,0,1280,720 1:" + id(r.motion) +
                           ":128:1:0,0,1280,720\nslEvaluateFeature 0 viewport=0 inputs=1 list=yes\n");
    EXPECT_FALSE(u->rayReconstructionLast());
    kitFolder->clear();
    // A render size of 0 asks the kit for its best size again, so the width below follows the new
    // output: 2560 * 2 / 3 is 1706 in whole numbers.
    ASSERT_TRUE(u->resize(0, 0, 2560, 1440));
    // Freeing has to be the first call; the ones that set up the new size may follow, so only the
    // beginning is compared.
    EXPECT_EQ(calls().rfind("slFreeResources 0 viewport=0\n", 0), 0u) << calls();
    EXPECT_EQ(u->renderWidth, 2560u * 2 / 3);
    kitFolder->clear();
    u.reset();
    EXPECT_EQ(calls(), "slFreeResources 0 viewport=0\n");
}

TEST_F(DlssTest, RayReconstructionRunsWhenTheGuidesArePresentAndEverySwitchResetsTheHistory) {
    auto u = make(Quality::balanced, 0, flag::ray_reconstruction, 1280, 720);
    EXPECT_EQ(u->description, "DLSS balanced (Streamline 2.7.30, DLSS 310.2.1, preset default), Ray Reconstruction ready");
    const Resources guided = resources(true), plain = resources(false);
    auto list = device.create_command_list();
    // A view scaled by 2 and moved: its inverse scales by a half and moves back.
    FrameData f;
    // Written for column vectors, with the move in the fourth column: x becomes 2x + 4 and z
    // becomes 2z - 6.
    const float view[16] = {2, 0, 0, 4, 0, 2, 0, 0, 0, 0, 2, -6, 0, 0, 0, 1};
    std::copy(view, view + 16, f.worldToView);
    // The reset field is what the caller asks for and constantsReset is what the kit must receive:
    // 1 when the caller asks or when the feature differs from that of the frame before. A new
    // upscaler counts as having run plain DLSS last, so even the first guided frame resets.
    const struct {
        bool guides, reset;
        std::uint32_t feature;
        int constantsReset;
    } frames[] = {
        {true, false, kit::kRayReconstruction, 1},  // a switch from plain DLSS
        {true, false, kit::kRayReconstruction, 0},
        {false, false, kit::kDlss, 1},              // and back
        {false, false, kit::kDlss, 0},
        {true, true, kit::kRayReconstruction, 1},   // already a reset: kept as it is
    };
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        f.frameIndex = std::uint32_t(10 + i);
        f.reset = frames[i].reset;
        kitFolder->clear();
        ASSERT_TRUE(u->evaluate(*list, frames[i].guides ? guided : plain, f)) << i;
        EXPECT_EQ(u->rayReconstructionLast(), frames[i].guides) << i;
        EXPECT_EQ(int(constants().reset), frames[i].constantsReset) << i;
        EXPECT_NE(calls().find("slEvaluateFeature " + std::to_string(frames[i].feature) + " viewport=0"),
                  std::string::npos)
            << i << "\n" << calls();
        if (frames[i].guides) {
            EXPECT_NE(calls().find("slDLSSDSetOptions viewport=0 mode=2 output=1920x1080 normals=1\n"), std::string::npos);
            // The guides are tagged at render size like the other inputs, but each has a state of
            // its own: diffuse albedo carries 4, the other two carry 8.
            EXPECT_NE(calls().find(" 14:" + std::to_string(guided.normalRoughness.id) + ":8:1:0,0,1280,720 7:" +
                                   std::to_string(guided.diffuseAlbedo.id) + ":4:1:0,0,1280,720 8:" +
                                   std::to_string(guided.specularAlbedo.id) + ":8:1:0,0,1280,720\n"),
                      std::string::npos)
                << calls();
        }
    }
    // The last frame of the table ran ray reconstruction, so these options belong to it.
    const auto& o = kitFolder->record<kit::DlssdOptions>("fake_kit_ray_reconstruction");
    // The kit's matrices are for row vectors: translations in the last row.
    EXPECT_FLOAT_EQ(o.worldToCameraView[0], 2.0f);
    // Going from column to row vectors transposes the matrix: element 3 moves to 12 and element 11
    // to 14.
    EXPECT_FLOAT_EQ(o.worldToCameraView[12], 4.0f);
    EXPECT_FLOAT_EQ(o.worldToCameraView[14], -6.0f);
    // Undoing x' = 2x + 4 gives x = x' / 2 - 2, and z' = 2z - 6 gives z = z' / 2 + 3, hence 0.5 on
    // the diagonal and -2, 0, 3 in the last row.
    const float inverse[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -2, 0, 3, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(o.cameraViewToWorld[i], inverse[i]) << i;

    kitFolder->clear();
    ASSERT_TRUE(u->resize(1280, 720, 1920, 1080));
    // Once both features have run, both hold resources for the viewport and both must be freed,
    // DLSS first and then 1001, ray reconstruction.
    EXPECT_EQ(calls().rfind("slFreeResources 0 viewport=0\nslFreeResources 1001 viewport=0\n", 0), 0u) << calls();
    // The resize also forgets which feature ran last and returns the upscaler to the state of a
    // new one, from which the first guided frame above had to reset the history.
    EXPECT_FALSE(u->rayReconstructionLast());
}

// A missing feature does not make creation fail: the upscaler comes back with plain DLSS, and the
// reason goes to the log.
TEST_F(DlssTest, WithoutRayReconstructionDlssRunsAloneAndSaysWhy) {
    // Set before make, because support is asked for during creation, when the description and the
    // log line are written.
    kitFolder->support(kit::kRayReconstruction, 32);
    auto u = make(Quality::performance, 0, flag::ray_reconstruction, 960, 540);
    EXPECT_EQ(u->description.find("Ray Reconstruction"), std::string::npos) << u->description;
    ASSERT_FALSE(log().empty());
    EXPECT_EQ(log().back().rfind("1 DLSS Ray Reconstruction not available: ", 0), 0u) << log().back();
    // The guides are handed over on purpose: their presence alone must not select ray
    // reconstruction when the kit has refused it.
    const Resources guided = resources(true);
    auto list = device.create_command_list();
    FrameData f;
    f.frameIndex = 3;
    kitFolder->clear();
    ASSERT_TRUE(u->evaluate(*list, guided, f));
    EXPECT_NE(calls().find("slEvaluateFeature 0 viewport=0"), std::string::npos) << calls();
    EXPECT_FALSE(u->rayReconstructionLast());
}

}  // namespace
}  // namespace qel::upscale
