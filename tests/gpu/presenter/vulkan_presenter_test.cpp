// GPU presenter on whatever Vulkan 1.3 device is present (lavapipe here):
// an offscreen presenter draws a 512 by 384 test pattern with aspect fit,
// integer scaling and stretch, and its read-back shows the picture in the
// expected rectangle with black bars around it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/presenter/gpu_presenter.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

// 32 by 24 blocks, in the same 4:3 shape as the picture rectangles expected below.
constexpr std::uint32_t kSw = 512, kSh = 384, kBlock = 16;
// The target is neither 4:3 nor a multiple of the picture's size, so fit, integer scaling and
// stretch each give a different rectangle.
constexpr std::uint32_t kRw = 1024, kRh = 600;

// 16 by 16 blocks of distinct opaque colours.
std::uint32_t block_colour(std::uint32_t bx, std::uint32_t by) {
    // The largest values are 252, 235 and 247, so no channel overflows into the next. Red alone
    // determines bx and green alone by, so a pixel taken from the wrong block can't match by
    // chance.
    return 0xff000000u | (bx * 8 + 4) | (by * 10 + 5) << 8 | ((bx ^ by) * 7 + 30) << 16;
}

// One scaling mode with the rectangle, in target pixels, where the picture must land.
struct Expected {
    const char* mode;
    PresentOptions options;
    std::uint32_t x, y, w, h;
};

// Fixture with a 1024 by 600 offscreen presenter ready before each test. A test that needs another
// environment calls start() again, and pictures arrive either through submit_cpu_image or through
// publish().
class VulkanPresenterTest : public ::testing::Test {
protected:
    void SetUp() override { start({}, PresentOptions{}); }
    void start(const PresenterEnvironment& env, const PresentOptions& options) {
        // The presenter refers to the device and the cache, both of which are set again below, so
        // it has to go before them. If the device macro leaves early, presenter stays null.
        presenter.reset();
        QEL_OPEN_VULKAN_OR_SKIP(device);
        cache = std::make_unique<ShaderCache>(presenter_shader_cache(
            (std::filesystem::temp_directory_path() / ("qel_presenter_test_" + std::to_string(getuid()))).string()));
        exchange.bind_device(device.get(), {});
        PresenterCreate create;
        create.width = kRw;
        create.height = kRh;
        create.offscreen = true;
        create.options = options;
        presenter = std::make_unique<GpuPresenter>(*device, create, env, *cache, exchange);
    }
    void TearDown() override {
        presenter.reset();
        exchange.clear();
    }

    // The GPU renderer's side: fills a slot's texture and queues it.
    void publish(const std::vector<std::uint32_t>& texels, std::uint32_t tw, std::uint32_t th, std::uint32_t w,
                 std::uint32_t h, std::uint64_t sequence) {
        // The slot's texture is tw by th, and the upload must cover all of it, including texels
        // outside the valid part.
        SourceImage* image = exchange.begin_write(tw, th);
        const Resource upload = device->create_buffer({std::uint64_t(tw) * th * 4, HeapType::upload, state::generic_read, "writer upload"});
        std::memcpy(device->map(upload), texels.data(), texels.size() * 4);
        auto list = device->create_command_list();
        list->copy_buffer_to_texture(image->texture, upload, 0, tw * 4);
        // The copy needs the texture in the copy state; this hands it over in the state shaders
        // read from.
        list->barrier(image->texture, state::copy_dest, state::pixel_shader_resource);
        list->close();
        device->execute(*list);
        const Fence fence = device->create_fence(0);
        device->signal(fence, 1);
        // The copy must have finished before the upload buffer is destroyed and before the slot is
        // offered to the presenter.
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, 1), WaitResult::ready);
        device->destroy(upload);
        // The valid part, which may be smaller than the texture itself.
        image->width = w;
        image->height = h;
        image->source_width = w;
        image->source_height = h;
        image->sequence = sequence;
        // Set together with the sizes and the sequence before end_write, which queues the slot, so
        // the presenter doesn't meet a half-filled description.
        image->readable = true;
        exchange.end_write(image);
    }

    std::unique_ptr<Device> device;
    std::unique_ptr<ShaderCache> cache;
    SourceExchange exchange;
    std::unique_ptr<GpuPresenter> presenter;
};

// Shows one submitted picture in three modes without submitting it again, and checks block
// centres, the outermost rows and columns, and the bars.
TEST_F(VulkanPresenterTest, APictureLandsInItsRectangleForFitIntegerAndStretch) {
    std::vector<std::uint32_t> picture(kSw * kSh);
    for (std::uint32_t y = 0; y < kSh; ++y)
        for (std::uint32_t x = 0; x < kSw; ++x) picture[y * kSw + x] = block_colour(x / kBlock, y / kBlock);
    presenter->submit_cpu_image(picture.data(), kSw, kSh, 1);

    PresentOptions fit, integer, stretch;
    integer.integer_scale = true;
    stretch.stretch = true;
    // 4:3 on 1024 by 600: 800 by 600 centred; k = min(2, 1) = 1; the whole target.
    const Expected cases[] = {{"aspect fit", fit, 112, 0, 800, 600},
                              {"integer scaling", integer, 256, 108, 512, 384},
                              {"stretch", stretch, 0, 0, 1024, 600}};
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.mode);
        presenter->set_options(e.options);
        presenter->reconfigure();
        // Taken before drawing advances the index, since the frame goes to the slot for its index
        // modulo three.
        const auto index = static_cast<std::uint32_t>(presenter->frame_index() % 3);
        ASSERT_TRUE(presenter->render_and_present());
        const auto pixels = presenter->read_back(index);
        auto at = [&](std::uint32_t x, std::uint32_t y) { return pixels[std::size_t(y) * kRw + x]; };
        int wrong = 0;
        // The centre of every block.
        for (std::uint32_t by = 0; by < kSh / kBlock && wrong < 5; ++by)
            for (std::uint32_t bx = 0; bx < kSw / kBlock && wrong < 5; ++bx) {
                // Maps the centre of a block into the target rectangle. For aspect fit, block (1,
                // 0) has its centre at (24, 8), which gives 112 + 37.5 and 12.5, so pixel (149,
                // 12). Centres are far enough from block borders that filtering can't mix in a
                // neighbour.
                const double sx = bx * kBlock + kBlock / 2.0, sy = by * kBlock + kBlock / 2.0;
                const auto px = static_cast<std::uint32_t>(e.x + sx * e.w / kSw);
                const auto py = static_cast<std::uint32_t>(e.y + sy * e.h / kSh);
                if (at(px, py) != block_colour(bx, by)) {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << px << "," << py << " is " << std::hex << at(px, py) << ", not "
                                  << block_colour(bx, by);
                }
            }
        // Edges: the first and last rows and columns are the picture's; outside is black.
        const std::uint32_t mx = e.x + e.w / 2, my = e.y + e.h / 2;
        EXPECT_EQ(at(e.x, my), block_colour(0, (kSh / 2) / kBlock));
        // The last column is x + w - 1: 911 for aspect fit. One pixel more and the bar begins.
        EXPECT_EQ(at(e.x + e.w - 1, my), block_colour(kSw / kBlock - 1, (kSh / 2) / kBlock));
        EXPECT_EQ(at(mx, e.y), block_colour((kSw / 2) / kBlock, 0));
        EXPECT_EQ(at(mx, e.y + e.h - 1), block_colour((kSw / 2) / kBlock, kSh / kBlock - 1));
        // Bars are checked only where the mode has them: at the sides for aspect fit, on all four
        // sides for integer scaling, and nowhere for stretch.
        if (e.x > 0) {
            EXPECT_EQ(at(e.x - 1, my), 0xff000000u);
            EXPECT_EQ(at(e.x + e.w, my), 0xff000000u);
        }
        if (e.y > 0) {
            EXPECT_EQ(at(mx, e.y - 1), 0xff000000u);
            EXPECT_EQ(at(mx, e.y + e.h), 0xff000000u);
        }
    }
    EXPECT_EQ(presenter->statistics().cpu_uploads, 1u) << "the picture is uploaded once and shown again";
}

// Publishes through the exchange instead of the CPU path and stretches the valid part over the
// whole target, so its right and lower borders meet the edge of the frame.
TEST_F(VulkanPresenterTest, AnExchangePictureShowsOnlyItsValidPartOfALargerTexture) {
    // A 640 by 480 texture whose top-left 512 by 384 hold the picture; the
    // rest is red and must never show.
    constexpr std::uint32_t tw = 640, th = 480;
    std::vector<std::uint32_t> texels(tw * th, 0xff0000ffu);
    for (std::uint32_t y = 0; y < kSh; ++y)
        for (std::uint32_t x = 0; x < kSw; ++x) texels[y * tw + x] = block_colour(x / kBlock, y / kBlock);
    publish(texels, tw, th, kSw, kSh, 9);
    PresentOptions stretch;
    stretch.stretch = true;
    presenter->set_options(stretch);
    presenter->reconfigure();
    ASSERT_TRUE(presenter->render_and_present());
    const auto pixels = presenter->read_back(0);
    EXPECT_EQ(pixels[0], block_colour(0, 0));
    // The bottom right corner is the critical one: scaling by the texture's size instead of the
    // valid size would put red there.
    EXPECT_EQ(pixels[std::size_t(kRh - 1) * kRw + kRw - 1], block_colour(kSw / kBlock - 1, kSh / kBlock - 1));
    int red = 0;
    // Block colours have a green of at least 5, so pure red can come only from outside the valid
    // part.
    for (std::uint32_t p : pixels) red += p == 0xff0000ffu;
    EXPECT_EQ(red, 0);
    EXPECT_EQ(presenter->statistics().new_images, 1u);
}

// Draws a white picture into an HDR10 target and compares the centre with the curve worked out
// here.
TEST_F(VulkanPresenterTest, Hdr10EncodesPaperWhiteWithTheSt2084Curve) {
    PresenterEnvironment env;
    env.test_format = true;
    env.test_format_value = "hdr10";
    start(env, PresentOptions{});
    if (!presenter) return;
    ASSERT_EQ(presenter->output(), OutputFormat::hdr10);
    std::vector<std::uint32_t> white(64 * 48, 0xffffffffu);
    presenter->submit_cpu_image(white.data(), 64, 48, 1);
    ASSERT_TRUE(presenter->render_and_present());
    const auto pixels = presenter->read_back(0);
    // White at 200 nits paper white: BT.2020 rows sum to 1, so each channel
    // is PQ(200 / 10000).
    const double y = 200.0 / 10000, m1 = 0.1593017578125, m2 = 78.84375;
    // The SDR white of 200 nits is 0.02 of the curve's 10000-nit range. That encodes to about
    // 0.579, or code 592 of 1023.
    const double yp = std::pow(y, m1);
    const double pq = std::pow((0.8359375 + 18.8515625 * yp) / (1 + 18.6875 * yp), m2);
    const auto want = static_cast<int>(std::lround(pq * 1023));
    const std::uint32_t centre = pixels[std::size_t(kRh / 2) * kRw + kRw / 2];
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(static_cast<int>(centre >> (10 * channel) & 1023), want, 2) << "channel " << channel;
    // Column 0 lies in the left bar, as a 4:3 picture starts at x = 112. Black with full 2-bit
    // alpha is 3 << 30.
    EXPECT_EQ(pixels[std::size_t(kRh / 2) * kRw], 0xc0000000u) << "the bars stay black (alpha 3)";
}

// Draws two white frames and then grey ones, and expects a count of changed pixels for each frame.
TEST_F(VulkanPresenterTest, StripsMeasureHowMuchOfThePresentedPictureChanged) {
    PresenterEnvironment env;
    env.trace_pixels = true;
    PresentOptions stretch;
    // Without bars the strip holds picture pixels across its full width, so a change from white to
    // grey touches all of them.
    stretch.stretch = true;
    start(env, stretch);
    if (!presenter) return;
    const std::vector<std::uint32_t> white(64 * 48, 0xffffffffu), grey(64 * 48, 0xff808080u);
    presenter->submit_cpu_image(white.data(), 64, 48, 1);
    presenter->render_and_present();  // frame 0
    presenter->render_and_present();  // frame 1: the same
    presenter->submit_cpu_image(grey.data(), 64, 48, 2);
    // The new picture first appears in frame 2. With three slots, frame 5 comes back to the slot
    // that frame 2 used.
    for (int i = 0; i < 4; ++i) presenter->render_and_present();  // frames 2..5
    const auto& rows = presenter->strip_pixels();
    ASSERT_EQ(rows.size(), 6u);
    // The first frame has no predecessor to be compared with and holds -1, which keeps it apart
    // from a measured 0.
    EXPECT_EQ(rows[0], -1);
    EXPECT_EQ(rows[1], 0);
    // The count covers kStripRows full rows of the 1024-pixel target.
    EXPECT_EQ(rows[2], std::int64_t(kStripRows) * kRw) << "every strip pixel changed";
}

TEST_F(VulkanPresenterTest, TracedFramesCarryTheirGpuTimesOnceTheirSlotComesRound) {
    PresenterEnvironment env;
    env.trace_path = (std::filesystem::temp_directory_path() / ("qel_presenter_trace_" + std::to_string(getpid()))).string();
    start(env, PresentOptions{});
    if (!presenter) return;
    const std::vector<std::uint32_t> white(64 * 48, 0xffffffffu);
    presenter->submit_cpu_image(white.data(), 64, 48, 1);
    // Six frames go round the three slots twice, so the first three get their times and the last
    // three don't.
    for (int i = 0; i < 6; ++i) presenter->render_and_present();
    const std::vector<TraceRow>& rows = presenter->trace_rows();
    ASSERT_EQ(rows.size(), 6u);
    // Frames 3 to 5 waited for the slots of frames 0 to 2 and read their
    // timestamps; the last three slots are still in flight.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(rows[i].list_gpu_ms, 0.0);
        EXPECT_GE(rows[i].source_gpu_ms, 0.0);
        EXPECT_GE(rows[i].upscale_gpu_ms, 0.0);
        EXPECT_GE(rows[i].post_gpu_ms, 0.0);
        // The three stages must add up to the whole list. The tolerance grows with the total, as
        // rounding errors in the sum do.
        EXPECT_NEAR(rows[i].source_gpu_ms + rows[i].upscale_gpu_ms + rows[i].post_gpu_ms, rows[i].list_gpu_ms,
                    1e-6 * (1.0 + rows[i].list_gpu_ms));
        // A loose upper bound of a minute, which catches wrapped or wrongly scaled timestamps
        // without depending on the speed of the device.
        EXPECT_LT(rows[i].list_gpu_ms, 60000.0);
    }
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(rows[i].list_gpu_ms, -1.0) << i;
    // The presenter was given the trace path, so it is shut down before the file is removed.
    presenter.reset();
    std::filesystem::remove(env.trace_path);
}

}  // namespace
}  // namespace qel::gpu
