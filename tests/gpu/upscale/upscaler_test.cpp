// The upscaler contract: names, render sizes per technique and quality,
// jitter phases, mip bias, sharpening defaults, the factory's refusals, the
// availability list over a runtime_dlls folder, the 4 x 4 helpers, and the
// bilinear copy on the recording device.
#include "runtime/gpu/upscale/upscaler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/null_upscaler.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "tests/support/scratch_dir.h"

namespace qel::upscale {
namespace {

using gpu::RecordingDevice;

// Checks the upscaler interface from its pure functions up to a recorded dispatch. Names, sizes,
// jitter, sharpening and matrix helpers are compared with tables of worked values. The
// availability list and the factory are then asked about a scratch library folder, which the
// RuntimeFolder fixture installs as the process-wide one and removes again. The copy is finally
// built on a recording device, which keeps the executed commands as text lines, so a list must be
// closed and executed before its lines can be read.
TEST(UpscalerNames, TechniquesAndQualitiesHaveTheirDisplayNames) {
    EXPECT_STREQ(techniqueName(Technique::none), "none");
    EXPECT_STREQ(techniqueName(Technique::dlss), "DLSS");
    EXPECT_STREQ(techniqueName(Technique::fsr), "FSR");
    EXPECT_STREQ(techniqueName(Technique::xess), "XeSS");
    // Out-of-range values fall back in different directions: an unknown technique becomes "none",
    // an unknown quality becomes the last entry, "ultra performance". The size table below relies
    // on the same two fallbacks.
    EXPECT_STREQ(techniqueName(Technique(7)), "none");
    const char* qualities[] = {"native AA", "ultra quality", "quality", "balanced", "performance", "ultra performance"};
    // The loop also pins the numeric order of Quality, from 0 for native AA to 5 for ultra
    // performance.
    for (int q = 0; q < 6; ++q) EXPECT_STREQ(qualityName(Quality(q)), qualities[q]) << q;
    EXPECT_STREQ(qualityName(Quality(9)), "ultra performance");
}

// One row of the size table: the output size goes in, and rw by rh is the render size expected
// back.
struct SizeCase {
    Technique technique;
    Quality quality;
    std::uint32_t ow, oh, rw, rh;
};

TEST(RecommendedRenderSize, FollowsEachTechniquesDivisorsAndRounding) {
    // The same quality means a different scale per technique. Odd sizes expose the rounding: 1921
    // / 2 is 960.5, which FSR cuts to 960 and DLSS rounds to 961. XeSS rounds too: 1920 / 2.3 is
    // 834.8 and gives 835. Unknown techniques keep the output size.
    const SizeCase cases[] = {
        {Technique::fsr, Quality::balanced, 1920, 1080, 1129, 635},   // FSR truncates
        {Technique::xess, Quality::balanced, 1920, 1080, 960, 540},
        {Technique::dlss, Quality::balanced, 1920, 1080, 1114, 626},  // 1 / 0.58, rounded
        {Technique::dlss, Quality::ultra_quality, 1920, 1080, 1280, 720},  // the same as quality
        {Technique::dlss, Quality::quality, 1920, 1080, 1280, 720},
        {Technique::xess, Quality::quality, 1920, 1080, 1129, 635},
        {Technique::xess, Quality::performance, 1920, 1080, 835, 470},
        {Technique::fsr, Quality::performance, 1921, 1081, 960, 540},
        {Technique::dlss, Quality::performance, 1921, 1081, 961, 541},
        {Technique::fsr, Quality::ultra_performance, 1920, 1080, 640, 360},
        {Technique::dlss, Quality(9), 1920, 1080, 640, 360},
        {Technique::dlss, Quality::native_aa, 1920, 1080, 1920, 1080},
        {Technique::fsr, Quality::native_aa, 1234, 567, 1234, 567},
        {Technique::xess, Quality::native_aa, 1234, 567, 1234, 567},
        {Technique::none, Quality::performance, 1920, 1080, 1920, 1080},
        {Technique(9), Quality::performance, 1920, 1080, 1920, 1080},
        {Technique::xess, Quality::ultra_performance, 1, 1, 1, 1},  // at least 1
        {Technique::fsr, Quality::ultra_performance, 1, 1, 1, 1},
    };
    for (const SizeCase& c : cases) {
        // Starting from zero makes a call that leaves its outputs untouched fail, since every
        // expected size is at least 1.
        std::uint32_t w = 0, h = 0;
        recommendedRenderSize(c.technique, c.quality, c.ow, c.oh, w, h);
        EXPECT_EQ(w, c.rw) << techniqueName(c.technique) << " " << int(c.quality);
        EXPECT_EQ(h, c.rh) << techniqueName(c.technique) << " " << int(c.quality);
    }
}

// The phase count is 8 times the squared scale, with a floor of 8: 1920 / 1280 is 1.5, squared
// 2.25, giving 18. The bias is log2(render / output), so 960 over 1920 gives -1. A render size of
// 0 must be caught before the division and the logarithm, and yields the neutral 8 and 0.
TEST(JitterAndMipBias, FollowTheScaleBetweenRenderAndOutput) {
    const struct {
        std::uint32_t render, output;
        std::int32_t phases;
        float bias;
    } cases[] = {
        {1280, 1920, 18, float(std::log2(1280.0 / 1920.0))},
        {1920, 1920, 8, 0.0f},
        {0, 1920, 8, 0.0f},
        {960, 1920, 32, -1.0f},
        {1800, 1920, 9, float(std::log2(1800.0 / 1920.0))},  // 9.10 rounds to 9, kept
        {1900, 1920, 8, float(std::log2(1900.0 / 1920.0))},  // 8.17 stays at the floor of 8
        {2560, 1920, 8, 0.0f},                               // downscaling carries no bias
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jitterPhaseCount(c.render, c.output), c.phases) << c.render;
        EXPECT_FLOAT_EQ(recommendedMipBias(c.render, c.output), c.bias) << c.render;
    }
}

TEST(InputPolicy, SharpensFsrAndXessBelowNativeOnly) {
    for (int t = 0; t < 4; ++t)
        for (int q = 0; q < 6; ++q) {
            // Techniques 2 and 3 are FSR and XeSS, and quality 0 is native AA. Everything else
            // must leave sharpness at zero.
            const bool sharpened = (t == 2 || t == 3) && q != 0;
            EXPECT_FLOAT_EQ(inputPolicy(Technique(t), Quality(q)).sharpness, sharpened ? 0.4f : 0.0f) << t << q;
        }
}

TEST(MatrixHelpers, InverseUndoesTheMatrixAndRefusesASingularOne) {
    // The second row has a zero on the diagonal, so elimination without pivoting would divide by
    // zero. Swapping with the third row brings the 4 into place.
    const float m[16] = {2, 0, 0, 1, 0, 0, 3, 2, 0, 4, 0, 3, 0, 0, 0, 1};  // needs a row swap
    float inv[16];
    ASSERT_TRUE(detail::inverse4(m, inv));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            // Multiplies the matrix by its inverse and expects the identity. Summing in double
            // keeps the check's own rounding well below the tolerance.
            for (int k = 0; k < 4; ++k) s += double(m[r * 4 + k]) * inv[k * 4 + c];
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-6) << r << c;
        }
    // An all-zero row leaves one column without a pivot, which has to be reported through the
    // return value.
    const float zero_row[16] = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 1, 0, 0, 1};
    EXPECT_FALSE(detail::inverse4(zero_row, inv));
    float t[16];
    detail::transpose4(m, t);
    EXPECT_EQ(t[1], m[4]);
    // Entries 3 and 12 of the source differ, 1 against 0, so a plain copy without transposing
    // fails here.
    EXPECT_EQ(t[3], m[12]);
    EXPECT_EQ(t[12], m[3]);
}

// Gives each test an empty library folder, which enumerate and the factory consult through the
// process-wide setting.
class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = scratch.path() / "runtime_dlls";
        std::filesystem::create_directories(folder);
        setDllFolder(folder);
    }
    // Without the reset, later tests in the same process would still look in this test's scratch
    // folder.
    void TearDown() override { setDllFolder({}); }
    void place(const std::string& name, mode_t mode = 0644) {
        // The content is plain text that no loader accepts, so a library reported as available was
        // judged without loading it. The temporary stream closes at the end of this statement,
        // before the mode changes.
        std::ofstream(folder / name) << "not a library";
        ::chmod((folder / name).c_str(), mode);
    }
    test::ScratchDir scratch{"qel-upscale"};
    std::filesystem::path folder;
};

TEST_F(RuntimeFolder, EnumerateListsOnlyTheCopyWhenNoKitIsPresent) {
    std::filesystem::create_directories(folder / kXessLibrary);  // a folder of that name is no library
    const std::vector<Availability> list = enumerate(0, 0x10005);
    // A fatal check, because the lines below index the list up to 3.
    ASSERT_EQ(list.size(), 4u);
    const Technique order[] = {Technique::none, Technique::dlss, Technique::fsr, Technique::xess};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].technique, order[i]);
        EXPECT_EQ(list[i].available, i == 0) << i;
    }
    EXPECT_EQ(list[0].reason, "");
    EXPECT_EQ(list[1].reason, "DLSS needs an NVIDIA RTX GPU");
    EXPECT_EQ(list[2].reason, "libamd_fidelityfx.so is not in the runtime_dlls folder");
    EXPECT_EQ(list[3].reason, "libxess.so is not in the runtime_dlls folder");
    // An NVIDIA adapter without the kit is told which file is missing.
    EXPECT_EQ(enumerate(0, 0x10DE)[1].reason, "libsl.interposer.so is not in the runtime_dlls folder");
}

TEST_F(RuntimeFolder, EnumerateChecksPresentLibrariesWithoutLoadingThem) {
    place("libxess.so.1.3.0.7");
    // The relative target is resolved from the link's own folder, not from the working directory.
    std::filesystem::create_symlink("libxess.so.1.3.0.7", folder / kXessLibrary);
    place(kFidelityFxLibrary, 0666);  // others may write it
    const std::vector<Availability> list = enumerate(0, 0x10005);
    // A trusted XeSS library is offered and named with its version.
    EXPECT_TRUE(list[3].available) << list[3].reason;
    EXPECT_EQ(list[3].reason, "");
    // The files hold no version data, so the number can only come from the name the link points
    // to: libxess.so.1.3.0.7 gives 1.3.0.7.
    EXPECT_EQ(list[3].version, "1.3.0.7");
    // A file that fails the permission check stays in the list as unavailable with its reason, and
    // does not affect the XeSS entry.
    EXPECT_FALSE(list[2].available);
    EXPECT_NE(list[2].reason.find("group or others can write it"), std::string::npos) << list[2].reason;
}

TEST_F(RuntimeFolder, EveryVendorFactoryGivesItsReasonWithoutTheKit) {
    RecordingDevice device;
    const struct {
        Technique technique;
        std::uint32_t vendor;
        const char* reason;
    } cases[] = {
        {Technique::dlss, 0x10005, "DLSS needs an NVIDIA RTX GPU"},
        {Technique::dlss, 0, "libsl.interposer.so is not in the runtime_dlls folder"},  // 0 counts as NVIDIA
        {Technique::fsr, 0x10005, "libamd_fidelityfx.so is not in the runtime_dlls folder"},
        {Technique::xess, 0x8086, "libxess.so is not in the runtime_dlls folder"},
    };
    for (const auto& c : cases) {
        CreateParams p;
        p.device = &device;
        p.vendorId = c.vendor;
        p.technique = c.technique;
        p.quality = Quality::balanced;
        p.outputWidth = 1920;
        p.outputHeight = 1080;
        std::string error;
        // A known technique whose kit is missing yields null and does not fall back to the
        // bilinear copy, so the caller has to decide what to do next.
        EXPECT_EQ(Upscaler::create(p, &error), nullptr);
        EXPECT_EQ(error, c.reason);
    }
}

TEST(UpscalerFactory, RefusesWithoutDeviceOrOutputSizeForEveryTechnique) {
    RecordingDevice device;
    for (int t = 0; t < 6; ++t) {
        CreateParams p;
        // Rounds 0 to 4 pass a device but a zero width, and round 5 passes a valid size but no
        // device. The same message for each shows that these checks come before any technique's
        // own, which would name a missing library instead.
        p.device = t == 5 ? nullptr : &device;
        p.technique = Technique(t);
        p.outputWidth = t == 5 ? 1920 : 0;
        p.outputHeight = 1080;
        std::string error;
        EXPECT_EQ(Upscaler::create(p, &error), nullptr) << t;
        EXPECT_EQ(error, "device and output size are required") << t;
        EXPECT_EQ(Upscaler::create(p, nullptr), nullptr) << t;  // no error string is fine
    }
}

TEST(UpscalerFactory, CopyNeedsADeviceWithCompute) {
    RecordingDevice device;  // no compute offered
    CreateParams p;
    p.device = &device;
    p.outputWidth = 64;
    p.outputHeight = 32;
    std::string error;
    // The technique is left at its default, which leads to the copy, so the failure comes from
    // building its compute pipeline.
    EXPECT_EQ(Upscaler::create(p, &error), nullptr);
    EXPECT_EQ(error, "copy pipeline creation failed");
}

TEST(NullUpscaler, UnknownTechniqueBuildsTheCopyAndItsSizesFollowResize) {
    RecordingDevice device;
    // This offer is what gives the recording device the compute support that the copy needs.
    device.offer_ray_tracing({});
    CreateParams p;
    p.device = &device;
    // An unknown technique is not refused: it builds the copy, which reports itself as none.
    p.technique = Technique(5);
    p.outputWidth = 1920;
    p.outputHeight = 1080;
    std::string error;
    std::unique_ptr<Upscaler> copy = Upscaler::create(p, &error);
    ASSERT_NE(copy, nullptr) << error;
    EXPECT_EQ(copy->technique, Technique::none);
    EXPECT_EQ(copy->description, "no upscaler (bilinear copy)");
    EXPECT_EQ(copy->renderWidth, 1920u);
    EXPECT_EQ(copy->renderHeight, 1080u);
    // A zero render dimension takes the output's value and a nonzero one is kept: width 0 becomes
    // 2560, while height stays 720.
    EXPECT_TRUE(copy->resize(0, 720, 2560, 1440));
    EXPECT_EQ(copy->renderWidth, 2560u);
    EXPECT_EQ(copy->renderHeight, 720u);
    EXPECT_EQ(copy->outputWidth, 2560u);
    EXPECT_FALSE(copy->rayReconstructionLast());
}

TEST(NullUpscaler, RecordsOneDispatchOverTheOutputInEightByEightGroups) {
    RecordingDevice device;
    device.offer_ray_tracing({});
    CreateParams p;
    p.device = &device;
    // Group counts round up so that the edge pixels are covered: 100 / 8 is 12.5, giving 13, and
    // 17 / 8 is 2.125, giving 3. The 40 x 10 input would give 5 x 2, so the count must follow the
    // output.
    p.outputWidth = 100;
    p.outputHeight = 17;
    std::unique_ptr<Upscaler> copy = Upscaler::create(p, nullptr);
    ASSERT_NE(copy, nullptr);
    gpu::TextureDesc in{40, 10, gpu::Format::r8g8b8a8_unorm, false, 0xC0, "colour"};
    gpu::TextureDesc out{100, 17, gpu::Format::r16g16b16a16_float, false, gpu::state::unordered_access, "output"};
    out.unordered_access = true;
    Resources r;
    r.colour = device.create_texture(in);
    r.output = device.create_texture(out);
    auto list = device.create_command_list();
    FrameData frame;
    Resources missing = r;
    missing.output = {};
    // A missing output is refused before anything is recorded. The single dispatch found below
    // therefore belongs to the second call.
    EXPECT_FALSE(copy->evaluate(*list, missing, frame));
    ASSERT_TRUE(copy->evaluate(*list, r, frame));
    list->close();
    device.execute(*list);
    EXPECT_EQ(device.executed_lines("dispatch"), std::vector<std::string>{"dispatch bilinear copy 13x3x1"});
    const auto constants = device.executed_lines("set_compute_constants");
    ASSERT_EQ(constants.size(), 1u);
    // The copy must go before the count, since its own objects are live until then. The textures
    // belong to the test and are destroyed by hand.
    copy.reset();
    device.destroy(r.colour);
    device.destroy(r.output);
    EXPECT_EQ(device.live_objects(), 0u);  // the copy gave back everything it made
}

}  // namespace
}  // namespace qel::upscale
