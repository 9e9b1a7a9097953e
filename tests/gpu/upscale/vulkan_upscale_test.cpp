// The upscale stage's passes on the Vulkan device (lavapipe here): the
// bilinear copy read back against a CPU bilinear reference, and motion blur
// smearing a striped picture along its motion vectors while a still one, or
// one moving along its stripes, comes back unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/gpu/presenter/presenter_capture.h"
#include "runtime/gpu/upscale/motion_blur.h"
#include "runtime/gpu/upscale/presenter_stage.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::upscale {
namespace {

using namespace qel::gpu;

// Halves of values that a half holds exactly (0, powers of two and sums of few).
std::uint16_t half(float v) {
    // Zero has no normal exponent, so the rebias below would give a negative field. Negative zero
    // also compares equal and loses its sign here.
    if (v == 0.0f) return 0;
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    // Changes the exponent bias from 127 to 15. For 16.0 the stored exponent 131 becomes 19, and
    // the result is 0x4C00. Nothing checks the range, so the new exponent must lie between 1 and
    // 30.
    const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
    // Keeps the top 10 of 23 mantissa bits. The rest is cut off, so the result is exact only if
    // those bits are zero.
    const std::uint32_t mantissa = (bits >> 13) & 0x3FFu;
    return std::uint16_t(sign | (std::uint32_t(exponent) << 10) | mantissa);
}

// Shares one command list, one upload buffer, one readback buffer and one fence among all the
// helpers. That works because every submission waits for the device to finish, so a buffer is idle
// again before it is refilled or read.
class VulkanUpscaleTest : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        // A skip inside the base SetUp only returns from that function, so this one has to stop by
        // itself before it touches the device.
        if (IsSkipped()) return;
        // Neither helper checks sizes, so a texture must fit in this one mebibyte. The largest
        // here is 64 x 32 at 8 bytes, or 16384 bytes.
        upload = device->create_buffer({1 << 20, HeapType::upload, state::generic_read, "upload"});
        readback = device->create_buffer({1 << 20, HeapType::readback, state::copy_dest, "readback"});
        fence = device->create_fence(0);
        list = device->create_command_list();
    }
    void TearDown() override {
        // TearDown runs for skipped tests as well, where there may be no device and nothing was
        // created.
        if (!device) return;
        list.reset();
        for (Resource r : made) device->destroy(r);
        device->destroy(upload);
        device->destroy(readback);
        device->destroy(fence);
    }

    // Submits what has been recorded and blocks until it is done. The list is reset only after the
    // wait, because the device may still be reading it before then.
    void run() {
        list->close();
        device->execute(*list);
        // The fence starts at 0 and each submission signals a higher value, so a wait cannot be
        // satisfied by an earlier run.
        device->signal(fence, ++fenceValue);
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, fenceValue), WaitResult::ready);
        list->reset();
    }

    // A texture filled with `bytes` (rows packed), left in `state_after`.
    Resource texture(std::uint32_t w, std::uint32_t h, Format format, const std::vector<std::uint8_t>& bytes,
                     ResourceStates state_after) {
        TextureDesc d{w, h, format, false, state::common, "test input"};
        const Resource t = device->create_texture(d);
        // Recorded at once so that TearDown destroys the texture even if the test stops early.
        made.push_back(t);
        std::memcpy(device->map(upload), bytes.data(), bytes.size());
        list->barrier(t, state::common, state::copy_dest);
        list->copy_buffer_to_texture(t, upload, 0, w * bytes_per_texel(format));
        list->barrier(t, state::copy_dest, state_after);
        // Submitting here frees the upload buffer for the next texture. It also submits anything
        // the caller had already recorded on the shared list.
        run();
        return t;
    }

    // The RGBA of a half-float texture in `in_state`.
    std::vector<float> read_halves(Resource t, std::uint32_t w, std::uint32_t h, ResourceStates in_state) {
        // Rows in the buffer are padded to a multiple of 256 bytes. A width of 20 needs 160 bytes
        // and gets 256, while 64 needs exactly 512.
        const std::uint32_t pitch = (w * 8 + 255) / 256 * 256;
        list->barrier(t, in_state, state::copy_source);
        list->copy_texture_to_buffer(readback, 0, pitch, t);
        // Puts the texture back into the state it came in, so that its owner can go on using it.
        list->barrier(t, state::copy_source, in_state);
        run();
        std::vector<float> out(std::size_t(w) * h * 4);
        const auto* bytes = static_cast<const std::uint8_t*>(device->map(readback));
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w * 4; ++x) {
                std::uint16_t v;
                // Here x counts channels, not texels, hence two bytes a step. Rows are found by
                // the padded pitch and written out packed.
                std::memcpy(&v, bytes + std::size_t(y) * pitch + x * 2, 2);
                out[std::size_t(y) * w * 4 + x] = half_to_float(v);
            }
        return out;
    }

    Resource upload, readback;
    Fence fence;
    std::uint64_t fenceValue = 0;
    std::unique_ptr<CommandList> list;
    // Holds only what texture() made. Results of the stage and of the blur are not added, so
    // TearDown does not destroy them.
    std::vector<Resource> made;
};

TEST_F(VulkanUpscaleTest, TheStagesCopyMatchesABilinearReference) {
    // Both axes grow by 2.5, so output centres fall at varying distances between source texels.
    constexpr std::uint32_t sw = 8, sh = 6, ow = 20, oh = 15;
    std::vector<std::uint8_t> src(sw * sh * 4);
    for (std::uint32_t y = 0; y < sh; ++y)
        for (std::uint32_t x = 0; x < sw; ++x) {
            std::uint8_t* p = &src[(y * sw + x) * 4];
            // The factors fill a byte without overflow: 7 * 36 is 252 and 5 * 51 is 255. Blue is a
            // checkerboard, whose full steps between neighbours make wrong weights easy to see.
            p[0] = std::uint8_t(x * 36);
            p[1] = std::uint8_t(y * 51);
            p[2] = std::uint8_t(((x + y) & 1) * 255);
            p[3] = 255;
        }
    const Resource colour = texture(sw, sh, Format::r8g8b8a8_unorm, src, state::pixel_shader_resource);
    // Depth and motion are both 4 bytes a texel in their formats, so the same size of zeroed data
    // serves either.
    const Resource depth = texture(sw, sh, Format::r32_float, std::vector<std::uint8_t>(sw * sh * 4, 0),
                                   state::pixel_shader_resource);
    const Resource motion = texture(sw, sh, Format::r16g16_float, std::vector<std::uint8_t>(sw * sh * 4, 0),
                                    state::pixel_shader_resource);
    PresenterStage stage(*device, 0, 0x10005);
    GpuImage p;
    p.texture = colour;
    p.width = p.texture_width = sw;
    p.height = p.texture_height = sh;
    p.aspect = float(ow) / float(oh);
    p.scene.is_scene = true;
    p.upscale.depth = depth;
    p.upscale.motion = motion;
    p.output_width = ow;
    p.output_height = oh;
    FrameTime t;
    t.frame = 1;
    // This only records commands. The picture exists after the run() that follows.
    const GpuImage out = stage.evaluate(t, list.get(), p);
    run();
    ASSERT_EQ(out.width, ow);
    ASSERT_EQ(out.height, oh);
    // Confirms that the bilinear copy produced the result, since the reference below holds only
    // for that path.
    ASSERT_EQ(stage.status().copies, 1u);
    const std::vector<float> got = read_halves(out.texture, ow, oh, state::pixel_shader_resource);
    // Sampling at each output centre, clamped at the edges. The device
    // filters with 8-bit subtexel weights, hence the tolerance.
    double worst = 0;
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < ow; ++x) {
            // Maps output centres to source texel centres. Column 0 gives 0.5 / 20 * 8 - 0.5 =
            // -0.3, so floor yields -1 and a weight of 0.7. Plain truncation would yield 0 and a
            // negative weight.
            const double fx = (x + 0.5) / ow * sw - 0.5, fy = (y + 0.5) / oh * sh - 0.5;
            const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
            const double ax = fx - x0, ay = fy - y0;
            auto at = [&](int xx, int yy, int c) {
                // Neighbours outside the picture repeat the edge texel. For column 0 both samples
                // are then source column 0, and the weight no longer matters.
                xx = std::clamp(xx, 0, int(sw) - 1), yy = std::clamp(yy, 0, int(sh) - 1);
                return src[(std::size_t(yy) * sw + std::size_t(xx)) * 4 + std::size_t(c)] / 255.0;
            };
            for (int c = 0; c < 4; ++c) {
                const double ref = (at(x0, y0, c) * (1 - ax) + at(x0 + 1, y0, c) * ax) * (1 - ay) +
                                   (at(x0, y0 + 1, c) * (1 - ax) + at(x0 + 1, y0 + 1, c) * ax) * ay;
                worst = std::max(worst, std::fabs(ref - got[(std::size_t(y) * ow + x) * 4 + std::size_t(c)]));
            }
        }
    EXPECT_LT(worst, 0.01);
}

// Vertical stripes eight pixels wide, in half floats.
std::vector<std::uint8_t> stripes(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out(std::size_t(w) * h * 8);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Columns 0 to 7 are white, 8 to 15 black, and so on. Alpha is 1 throughout, so the
            // blur test can check that it is kept.
            const float v = (x / 8) % 2 == 0 ? 1.0f : 0.0f;
            const std::uint16_t px[4] = {half(v), half(v), half(v), half(1.0f)};
            std::memcpy(&out[(std::size_t(y) * w + x) * 8], px, 8);
        }
    return out;
}

std::vector<std::uint8_t> uniform_motion(std::uint32_t w, std::uint32_t h, float mx, float my) {
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        // The components go through half(), so they must be values it holds exactly, as 0 and 16
        // are.
        const std::uint16_t v[2] = {half(mx), half(my)};
        std::memcpy(&out[i * 4], v, 4);
    }
    return out;
}

TEST_F(VulkanUpscaleTest, MotionBlurSmearsAlongTheMotionAndLeavesStillPicturesAlone) {
    constexpr std::uint32_t w = 64, h = 32;
    constexpr ResourceStates read = state::pixel_shader_resource | state::non_pixel_shader_resource;
    const std::vector<std::uint8_t> picture = stripes(w, h);
    const Resource colour = texture(w, h, Format::r16g16b16a16_float, picture, read);
    std::vector<std::uint8_t> half_depth(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        // One depth everywhere puts the whole picture on a single plane, so differences in the
        // result come from motion alone.
        const float d = 0.5f;
        std::memcpy(&half_depth[i * 4], &d, 4);
    }
    const Resource depth = texture(w, h, Format::r32_float, half_depth, read);
    // Motion along the stripes averages pixels of one column, which are all equal, so it must
    // change nothing although the vectors are not zero. Only motion across them mixes white and
    // black.
    const struct {
        const char* what;
        float mx, my;
        bool smeared;
    } cases[] = {{"still", 0, 0, false}, {"along the stripes", 0, 16, false}, {"across the stripes", 16, 0, true}};
    // One blur object serves all three cases, so a case would also show state left behind by the
    // one before.
    MotionBlur blur(*device);
    blur.create();
    ASSERT_TRUE(blur.ready()) << blur.error();
    MotionBlurFrame f;
    f.level = 2;
    f.renderWidth = f.outputWidth = w;
    f.renderHeight = f.outputHeight = h;
    for (const auto& c : cases) {
        const Resource motion = texture(w, h, Format::r16g16_float, uniform_motion(w, h, c.mx, c.my), read);
        const Resource out = blur.apply(*list, colour, motion, depth, f);
        ASSERT_TRUE(out) << blur.error();
        run();
        const std::vector<float> got = read_halves(out, w, h, state::pixel_shader_resource);
        double worst = 0, row_sum = 0;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const double in = (x / 8) % 2 == 0 ? 1.0 : 0.0;
                const float v = got[(std::size_t(y) * w + x) * 4];
                worst = std::max(worst, std::fabs(v - in));
                // The middle row lies furthest from the top and bottom edges. Red alone is summed,
                // as the three colour channels are equal.
                if (y == h / 2) row_sum += v;
                EXPECT_EQ(got[(std::size_t(y) * w + x) * 4 + 3], 1.0f);  // alpha kept
            }
        if (!c.smeared) {
            // Not compared exactly, since filtering and averaging equal values may still round a
            // little.
            EXPECT_LT(worst, 1e-3) << c.what;
            continue;
        }
        // The edges soften, the stripes' centres keep their value and the
        // row keeps its brightness.
        EXPECT_GT(worst, 0.2) << c.what;
        // Points at row 16, with four floats a pixel. Pixels 7 and 8 lie on either side of an
        // edge, while 19 and 27 are inside the stripes 16 to 23 (white) and 24 to 31 (black).
        const float* mid = &got[std::size_t(h / 2) * w * 4];
        EXPECT_LT(mid[7 * 4], 0.9f) << "last white pixel of a stripe";
        EXPECT_GT(mid[8 * 4], 0.1f) << "first black pixel of a stripe";
        EXPECT_GT(mid[19 * 4], 0.95f) << "a white stripe's centre";
        EXPECT_LT(mid[27 * 4], 0.05f) << "a black stripe's centre";
        // Half of the 64 columns are white, so the mean is 0.5 before blurring and should stay
        // close to it. The tolerance of 0.06 equals nearly four columns of full white.
        EXPECT_NEAR(row_sum / w, 0.5, 0.06) << c.what;
    }
}

}  // namespace
}  // namespace qel::upscale
