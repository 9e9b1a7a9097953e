// The upscale stage's hand-off of the scene renderer's ray reconstruction
// guides, over the stand-in Streamline kit: the guides are asked for only
// while the main upscaler is DLSS and the kit can reconstruct; each
// publication reaches the upscaler once, and only at the picture's size;
// another technique or a frame through the copy withdraws the request.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/presenter_stage.h"
#include "runtime/gpu/upscale/streamline.h"
#include "runtime/gpu/upscale/streamline_kit.h"
#include "runtime/rt/rr_guides.h"
#include "tests/gpu/upscale/fake_kit.h"

namespace qel::upscale {
namespace {

// A vendor upscaler that keeps what each frame handed it and reconstructs
// whenever guides came with the frame.
struct GuideVendor final : Upscaler {
    // Both pointers are used unchecked, so they must be set before the first evaluate.
    std::vector<Resources>* seen = nullptr;
    std::vector<FrameData>* frames = nullptr;
    bool reconstructed = false;
    bool evaluate(gpu::CommandList&, const Resources& r, const FrameData& f) override {
        seen->push_back(r);
        frames->push_back(f);
        // The normals stand for the whole set of guides. A frame without them sets the flag back
        // to false, so rayReconstructionLast() speaks for the latest frame only.
        reconstructed = bool(r.normalRoughness);
        return true;
    }
    // The render size is ignored and stays at the picture's size, whatever the stage passes.
    bool resize(std::uint32_t, std::uint32_t, std::uint32_t ow, std::uint32_t oh) override {
        outputWidth = ow, outputHeight = oh;
        return true;
    }
    bool rayReconstructionLast() const override { return reconstructed; }
};

constexpr std::uint32_t kW = 640, kH = 360;

class RayReconstruction : public ::testing::Test {
protected:
    void SetUp() override {
        device.offer_ray_tracing({});
        const gpu::ResourceStates read = gpu::state::pixel_shader_resource;
        colour = texture(kW, kH, gpu::Format::r8g8b8a8_unorm, read, "colour");
        depth = texture(kW, kH, gpu::Format::r32_float, read, "depth");
        motion = texture(kW, kH, gpu::Format::r16g16_float, read, "motion");
        normal = texture(kW, kH, gpu::Format::r16g16b16a16_float, gpu::state::unordered_access, "normal roughness");
        // Kept in another state than the other two guides, so that a mix-up of the states on their
        // way to the upscaler would be noticed.
        diffuse = texture(kW, kH, gpu::Format::r8g8b8a8_unorm, gpu::state::render_target, "diffuse albedo");
        specular = texture(kW, kH, gpu::Format::r8g8b8a8_unorm, gpu::state::unordered_access, "specular albedo");
        list = device.create_command_list();
    }
    // The Streamline library and the DLL folder are process-wide; both are put back so that the
    // next test starts without a kit.
    void TearDown() override {
        streamline::shutdown();
        setDllFolder({});
    }
    gpu::Resource texture(std::uint32_t w, std::uint32_t h, gpu::Format f, gpu::ResourceStates s, const char* name) {
        return device.create_texture({w, h, f, false, s, name});
    }

    // The stage with a stand-in DLSS rendering at the picture's size.
    std::unique_ptr<PresenterStage> stage() {
        auto s = std::make_unique<PresenterStage>(
            device, 0x55, 0x10DE,
            [this](const CreateParams& p, std::string* error) -> std::unique_ptr<Upscaler> {
                if (p.technique == Technique::none) return Upscaler::create(p, error);
                auto up = std::make_unique<GuideVendor>();
                up->technique = p.technique;
                up->renderWidth = kW, up->renderHeight = kH;
                up->outputWidth = p.outputWidth, up->outputHeight = p.outputHeight;
                up->description = "stand-in vendor";
                up->seen = &seen;
                up->frames = &frames;
                return up;
            });
        StageConfig c;
        c.technique = Technique::dlss;
        c.quality = Quality::quality;
        s->set_config(c);
        s->resize(1280, 720);
        return s;
    }

    // The size given is only what the publication declares: the textures stay 640 x 360, since it
    // is the declared size that is compared with the picture's.
    void publish(std::uint32_t w, std::uint32_t h) {
        rt::RrGuides g;
        g.normal_roughness = normal;
        g.diffuse_albedo = diffuse;
        g.specular_albedo = specular;
        g.states = {gpu::state::unordered_access, gpu::state::render_target, gpu::state::unordered_access};
        // The translation 5, 6, 7 sits at indices 3, 7 and 11 of the row-major matrix; distinct
        // values show whether the upscaler got the right elements.
        g.world_to_view = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
        g.width = w, g.height = h;
        exchange.publish(this, g);
    }

    // Presents one frame as the renderer would, with a source time that follows the frame number,
    // so no frame counts as held. As in publish(), the size changes only what the picture
    // declares.
    void run(PresenterStage& s, std::uint64_t frame, std::uint32_t w = kW, std::uint32_t h = kH) {
        gpu::GpuImage p;
        p.texture = colour;
        p.width = p.texture_width = w;
        p.height = p.texture_height = h;
        p.aspect = 16.0f / 9.0f;
        p.identity_value = double(frame);
        p.scene.is_scene = true;
        p.upscale.depth = depth;
        p.upscale.motion = motion;
        gpu::FrameTime t;
        t.frame = frame;
        s.evaluate(t, list.get(), p);
        list->close();
        device.execute(*list);
        list->reset();
    }

    gpu::RecordingDevice device;
    gpu::Resource colour, depth, motion, normal, diffuse, specular;
    std::unique_ptr<gpu::CommandList> list;
    // Shared by the whole process, so a request or publication can outlast the stage that dealt
    // with it.
    rt::GuideExchange& exchange = rt::process_guides();  // the one the scene renderer publishes to
    std::vector<Resources> seen;
    std::vector<FrameData> frames;
};

TEST_F(RayReconstruction, GuidesReachDlssOncePerPublicationAtThePicturesSize) {
    test::FakeKit kit(QEL_FAKE_KIT, {streamline::kRayReconstructionLibraries[0], streamline::kRayReconstructionLibraries[1]});
    std::string error;
    ASSERT_TRUE(streamline::init({}, &error)) << error;
    EXPECT_NE(kit.calls().find("features=0,1001 "), std::string::npos) << kit.calls();
    // Zero reports the feature as supported; the other test passes a non-zero result to refuse it.
    kit.support(streamline::kit::kRayReconstruction, 0);

    // Capture starts before the stage exists and ends after it is destroyed, so the comparison at
    // the end covers everything it writes in its life.
    testing::internal::CaptureStderr();
    auto s = stage();
    run(*s, 1);  // nothing published yet
    // The request must be raised by a frame that had no guides, because the renderer publishes
    // only once it is asked.
    EXPECT_TRUE(exchange.requested());
    publish(kW, kH);
    run(*s, 2);
    run(*s, 3);  // the same publication is not used twice
    publish(kW / 2, kH / 2);
    run(*s, 4);  // guides of another size are not used
    publish(kW, kH);
    run(*s, 5);
    ASSERT_EQ(seen.size(), 5u);
    // Frames 2 and 5 each have a fresh publication of the right size. Frame 3 finds the one frame
    // 2 used up, and frame 4 one of 320 x 180 for a 640 x 360 picture.
    const std::vector<bool> guided = {false, true, false, false, true};
    for (std::size_t i = 0; i < guided.size(); ++i) EXPECT_EQ(bool(seen[i].normalRoughness), guided[i]) << i;
    // Index 1 is frame 2, the first one with guides.
    EXPECT_EQ(seen[1].diffuseAlbedo, diffuse);
    EXPECT_EQ(seen[1].specularAlbedo, specular);
    EXPECT_EQ(seen[1].normalRoughnessState, gpu::state::unordered_access);
    EXPECT_EQ(seen[1].diffuseAlbedoState, gpu::state::render_target);
    EXPECT_EQ(frames[1].worldToView[3], 5.0f);
    EXPECT_EQ(frames[1].worldToView[11], 7.0f);
    EXPECT_EQ(frames[2].worldToView[3], 0.0f) << "without guides the view is the identity";
    // Without guides the defaults' states stand.
    EXPECT_EQ(seen[0].normalRoughnessState, gpu::state::unordered_access);
    EXPECT_EQ(seen[0].diffuseAlbedoState, gpu::state::render_target);
    EXPECT_EQ(s->status().rayReconstructionFrames, 2u);

    // The vendor renders at 640 x 360, so a picture of half that size falls to the copy, which
    // cannot use guides; asking on would make the renderer produce them for nothing.
    run(*s, 6, kW / 2, kH / 2);  // a picture DLSS does not take goes through the copy
    EXPECT_FALSE(exchange.requested());
    // The withdrawal is not final: the next picture of the right size raises the request again.
    run(*s, 7);
    EXPECT_TRUE(exchange.requested());
    StageConfig fsr = s->config();
    fsr.technique = Technique::fsr;
    s->set_config(fsr);
    run(*s, 8);
    EXPECT_FALSE(exchange.requested());
    s.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    // The first line appears once, although reconstruction paused and came back at frame 5 and the
    // request was later withdrawn and renewed.
    EXPECT_EQ(err, "UPSCALE ray reconstruction active: DLSS-RR denoises the ray-traced lighting\n"
                   "UPSCALE ray reconstruction frames=2\n");
}

TEST_F(RayReconstruction, WithoutReconstructionNoGuidesAreAskedFor) {
    const struct {
        const char* what;
        bool kit;
        int support;
    } cases[] = {{"no kit", false, 0}, {"a kit whose reconstruction is not supported", true, 32}};
    // The two ways to lack reconstruction: no library to load, and a library that loads but
    // refuses the feature. DLSS itself still makes both frames in either case.
    for (const auto& c : cases) {
        test::ScratchDir empty("qel-rr-empty");
        if (c.kit) {
            test::FakeKit kit(QEL_FAKE_KIT,
                              {streamline::kRayReconstructionLibraries[0], streamline::kRayReconstructionLibraries[1]});
            ASSERT_TRUE(streamline::init({}, nullptr)) << c.what;
            kit.support(streamline::kit::kRayReconstruction, c.support);
        } else {
            // An empty folder makes sure that no kit installed on the machine is found.
            setDllFolder(empty.path());
        }
        // The vector belongs to the fixture, and each case makes a stage of its own that counts
        // from zero.
        seen.clear();
        auto s = stage();
        // Guides are on offer before each frame, so their absence below shows that the stage left
        // them alone and not that there were none.
        publish(kW, kH);
        run(*s, 1);
        publish(kW, kH);
        run(*s, 2);
        EXPECT_FALSE(exchange.requested()) << c.what;
        ASSERT_EQ(seen.size(), 2u) << c.what;
        EXPECT_FALSE(seen[0].normalRoughness || seen[1].normalRoughness) << c.what;
        EXPECT_EQ(s->status().rayReconstructionFrames, 0u) << c.what;
        // Done within the loop so that no case inherits an initialised library from the one
        // before.
        streamline::shutdown();
    }
}

}  // namespace
}  // namespace qel::upscale
