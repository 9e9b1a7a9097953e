// GPU presenter on the recording back end: construction (root signature,
// pipelines, offscreen targets, display facts), the recorded frame of a CPU
// picture with its barriers, constant bytes, slots and draw, upload sizing,
// overlay textures and descriptors, GPU pictures from the source exchange,
// the bounded wait, resizes and read-back strips.
#include "runtime/gpu/presenter/gpu_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/presenter/presenter_error.h"

namespace qel::gpu {
namespace {

// Drives a GpuPresenter on a RecordingDevice and checks what it did from four sides: the device's
// calls, the commands it executed, the constant bytes in the mapped buffer, and the presenter's
// own statistics. A test first calls make, then hands over a picture through submit_cpu_image or
// the exchange, or an overlay, and renders. Taking a mark just before a frame limits the check to
// that frame's commands. The shader cache is one static object shared by all tests in the process,
// kept in a folder named after the user id so that users of one machine do not collide.
ShaderCache& test_cache() {
    static ShaderCache cache = presenter_shader_cache(
        (std::filesystem::temp_directory_path() / ("qel_presenter_test_" + std::to_string(getuid()))).string());
    return cache;
}

// Each pixel encodes its own position, x in the low byte and y in the next, under full alpha: (3,
// 2) becomes 0xff000203. The values repeat every 256 pixels. The size is widened before
// multiplying so that it cannot wrap in 32 bits.
std::vector<std::uint32_t> pattern(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint32_t> p(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) p[std::size_t(y) * w + x] = 0xff000000u | (x & 255) | (y & 255) << 8;
    return p;
}

class PresenterTest : public ::testing::Test {
protected:
    // Offscreen mode needs no window or swap chain. The wait step is cut to 1 ms after
    // construction, so a test of the time limit finishes in moments.
    void make(std::uint32_t w, std::uint32_t h, PresenterEnvironment env = {}, PresentOptions options = {}) {
        PresenterCreate create;
        create.width = w;
        create.height = h;
        create.offscreen = true;
        create.options = options;
        presenter = std::make_unique<GpuPresenter>(device, create, env, test_cache(), exchange);
        presenter->set_wait_step_ms(1);
    }
    // The presenter goes first because it is attached to the exchange and uses the device. The
    // exchange is emptied next, while the device is still alive.
    void TearDown() override {
        presenter.reset();
        exchange.bind_device(&device, {});
        exchange.clear();
    }
    // The count so far is also the index of the next command to be executed, so a loop from the
    // mark sees only what follows.
    std::size_t executed_mark() const { return device.executed().size(); }
    std::vector<std::string> lines_since(std::size_t mark) const {
        std::vector<std::string> out;
        for (std::size_t i = mark; i < device.executed().size(); ++i) out.push_back(device.executed()[i].text);
        return out;
    }
    // The offset is in bytes, and each slot has a block of 3072, so slot 2 starts at 6144. The
    // read must come after the frame that writes the block and before its slot is used again.
    Constants constants_at(std::uint64_t offset) {
        Constants c;
        std::memcpy(&c, static_cast<std::uint8_t*>(device.map(presenter->constant_buffer())) + offset, sizeof c);
        return c;
    }

    // Members are destroyed in reverse order, so the device, declared first, outlives the exchange
    // and the presenter that use it.
    RecordingDevice device;
    SourceExchange exchange;
    std::unique_ptr<GpuPresenter> presenter;
};

TEST_F(PresenterTest, ConstructionMakesTheRootSignatureNinePipelinesAndOffscreenTargets) {
    make(4, 4);
    EXPECT_EQ(presenter->width(), 8u) << "at least 8 by 8";
    EXPECT_EQ(presenter->height(), 8u);
    int roots = 0, pipelines = 0;
    std::vector<std::uint64_t> targets;
    // The device has been recording since before make was called, so the list includes everything
    // the constructor created.
    for (const RecordedCall& c : device.calls()) {
        if (c.op == "create_root_signature") {
            ++roots;
            EXPECT_EQ(c.args[1], 2u) << "a constant-buffer view and a table";
            EXPECT_EQ(c.args[2], 2u) << "two static samplers";
        }
        if (c.op == "create_pipeline") {
            ++pipelines;
            targets.push_back(c.args[2]);
        }
    }
    EXPECT_EQ(roots, 1);
    // This stops the test on a wrong count; the comparison below then fixes the order of creation
    // as well as the formats.
    ASSERT_EQ(pipelines, 9);
    // blit, ambient, layer, overlay in the back-buffer format; then grid,
    // PQ, composite, composite layer, UI layer.
    const std::vector<std::uint64_t> want = {28, 28, 28, 28, 10, 24, 10, 10, 28};
    EXPECT_EQ(targets, want);
    EXPECT_EQ(presenter->pipelines().format, Format::r8g8b8a8_unorm);
    EXPECT_TRUE(exchange.attached.load());
    EXPECT_EQ(exchange.wake_event.load(), &presenter->wake_event());

    const DisplayInfo d = presenter->display();
    EXPECT_EQ(d.output, "offscreen");
    // The size reported for the offscreen display is a set value and does not follow the
    // presenter, which is 8 by 8 here.
    EXPECT_EQ(d.width, 3840u);
    EXPECT_EQ(d.refresh_hz, 60.0);
    EXPECT_FALSE(d.hdr_capable);
    EXPECT_EQ(d.max_nits, 270.0f);
    EXPECT_EQ(d.format, "sdr8");
    EXPECT_EQ(d.window_mode, "borderless");
    EXPECT_EQ(presenter->statistics().swap_chain, "offscreen textures, 3 buffers, sdr8");
    // The presenter is destroyed early so that detaching can be observed; the reset in TearDown
    // then finds an empty pointer and does nothing.
    presenter.reset();
    EXPECT_FALSE(exchange.attached.load()) << "detached on destruction";
    EXPECT_EQ(exchange.wake_event.load(), nullptr);
}

TEST_F(PresenterTest, AFrameOfACpuPictureRecordsItsUploadBarriersConstantsAndDraw) {
    make(1920, 1080);
    const auto pixels = pattern(640, 480);
    presenter->submit_cpu_image(pixels.data(), 640, 480, 7);
    // The mark is taken after the submission and before the frame, so the upload copy shows up as
    // the first command of the frame.
    const std::size_t mark = executed_mark();
    ASSERT_TRUE(presenter->render_and_present());

    Slot& slot = presenter->slot(0);
    EXPECT_EQ(slot.upload_capacity, 1843968u) << "one and a half times the 1,229,312-byte budget";
    // The pixels take 640 * 480 * 4 = 1,228,800 bytes and the budget adds 512.
    EXPECT_EQ(picture_budget(640, 480), 1229312u);
    const auto lines = lines_since(mark);
    const Resource back = presenter->back_buffer(0);
    const std::string b = "r" + std::to_string(back.id);
    // The CPU texture is the newest texture made.
    std::uint32_t cpu = 0;
    for (const RecordedCall& c : device.calls())
        if (c.op == "create_texture") cpu = static_cast<std::uint32_t>(c.args[0]);
    const std::string t = "r" + std::to_string(cpu);
    const std::string h_srv = "h" + std::to_string(presenter->srv_heap().id);
    const std::string h_rtv = "h" + std::to_string(presenter->rtv_heap().id);
    // The order is part of the check. The picture must be readable by the shader before the draw
    // samples it, and the back buffer must be a render target before it is cleared. The pitch is
    // 640 * 4 = 2560 bytes.
    const std::vector<std::string> want = {
        "copy_buffer_to_texture " + t + " <- r" + std::to_string(slot.upload.id) + "+0 pitch 2560",
        "barrier " + t + " 0x400 -> 0x80",
        "barrier " + b + " 0x0 -> 0x4",
        "set_descriptor_heap " + h_srv,
        "set_root_signature g" + std::to_string(presenter->root_signature().id),
        "set_render_target " + h_rtv + "[0]",
        "clear_render_target " + h_rtv + "[0] (0 0 0 1)",
        "set_pipeline p" + std::to_string(presenter->pipelines().blit.id),
        "set_scissor 0 0 1920 1080",
    };
    // Nine expected lines and five more cover the indices 0 to 13 read below.
    ASSERT_GE(lines.size(), want.size() + 5);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << "line " << i;
    EXPECT_EQ(device.executed()[mark + 9].op, "set_table");
    EXPECT_EQ(device.executed()[mark + 9].args, (std::vector<std::uint64_t>{1, 0})) << "table at view s = 0";
    EXPECT_EQ(device.executed()[mark + 10].op, "set_constant_buffer");
    EXPECT_EQ(device.executed()[mark + 10].args[2], 0u) << "slot 0, picture pass at 0x000";
    // The viewport places the picture, while the scissor set earlier covers the whole target.
    EXPECT_EQ(lines[11], "set_viewport 240 0 1440 1080") << "4:3 fitted to the height, centred";
    EXPECT_EQ(device.executed()[mark + 12].op, "draw");
    // Three vertices and one instance: a single triangle covers the viewport, with no vertex
    // buffer set in between.
    EXPECT_EQ(device.executed()[mark + 12].args, (std::vector<std::uint64_t>{3, 1, 0, 0}));
    // The back buffer has to return to the present state after the last draw, or it could not be
    // shown.
    EXPECT_EQ(lines[13], "barrier " + b + " 0x4 -> 0x0");
    EXPECT_EQ(device.state_of(back), state::present);

    const Constants c = constants_at(0);
    // The first pair is the size of the source texture and the second the size drawn on the
    // target, here 480 * 4 / 3 scaled up to a height of 1080.
    EXPECT_EQ(c.sizes[0], 640.0f);
    EXPECT_EQ(c.sizes[1], 480.0f);
    EXPECT_EQ(c.sizes[2], 1440.0f);
    EXPECT_EQ(c.sizes[3], 1080.0f);
    EXPECT_EQ(c.effect[0], 0.0f) << "nearest by default";
    EXPECT_EQ(c.effect[1], 1.0f) << "1/gamma";
    EXPECT_EQ(c.extra[0], 480.0f) << "emulated lines: the arcade height";
    EXPECT_FLOAT_EQ(c.extra[1], 1.0f / 640);
    EXPECT_EQ(c.hdr[0], 0.0f);
    EXPECT_EQ(c.adjust[3], 0.0f) << "neutral controls are not applied";

    const PresenterStats s = presenter->statistics();
    EXPECT_EQ(s.presents, 1u);
    EXPECT_EQ(s.new_images, 1u);
    EXPECT_EQ(s.cpu_uploads, 1u);
    EXPECT_EQ(s.image_width, 640u);

    // The same picture again without a new submission is a repeat, not an upload.
    ASSERT_TRUE(presenter->render_and_present());
    // A repeat still draws and returns true; only the copy is left out, because the texture from
    // the previous frame still holds the picture.
    EXPECT_EQ(presenter->statistics().repeats, 1u);
    EXPECT_EQ(presenter->statistics().cpu_uploads, 1u);
}

// Submitting only replaces the picture that is waiting, and the upload happens when a frame is
// rendered. The 16 by 16 picture therefore never reaches the GPU.
TEST_F(PresenterTest, APictureReplacedBeforeAFrameIsUploadedOnceAndTheNewestShows) {
    make(64, 64);
    const auto a = pattern(16, 16), b = pattern(32, 32);
    presenter->submit_cpu_image(a.data(), 16, 16, 1);
    presenter->submit_cpu_image(b.data(), 32, 32, 2);
    // Neither a null pointer nor a zero width may displace the valid picture that is already
    // waiting, so sequence 2 is the one shown.
    presenter->submit_cpu_image(nullptr, 32, 32, 3);  // ignored
    presenter->submit_cpu_image(b.data(), 0, 32, 4);  // ignored
    ASSERT_TRUE(presenter->render_and_present());
    EXPECT_EQ(presenter->statistics().cpu_uploads, 1u);
    EXPECT_EQ(presenter->statistics().image_width, 32u);
    EXPECT_EQ(constants_at(0).sizes[0], 32.0f);
}

TEST_F(PresenterTest, NoPictureLeavesTheTargetClearedToBlack) {
    make(64, 64);
    const std::size_t mark = executed_mark();
    // False means that there was no picture to draw, not that presenting failed: the frame still
    // counts as a present and as a repeat.
    EXPECT_FALSE(presenter->render_and_present());
    for (std::size_t i = mark; i < device.executed().size(); ++i) EXPECT_NE(device.executed()[i].op, "draw");
    EXPECT_EQ(presenter->statistics().presents, 1u);
    EXPECT_EQ(presenter->statistics().repeats, 1u);
}

TEST_F(PresenterTest, EachSlotUsesItsOwnConstantBlockAndView) {
    PresentOptions o;
    o.integer_scale = true;
    o.filter = 1;
    o.contrast = 1.5f;
    o.gamma = 2.0f;
    make(1920, 1080, {}, o);
    const auto pixels = pattern(512, 384);
    // Three frames visit each of the three slots once, so the frame number doubles as the slot
    // number in the checks below.
    for (int frame = 0; frame < 3; ++frame) {
        presenter->submit_cpu_image(pixels.data(), 512, 384, frame + 1);
        const std::size_t mark = executed_mark();
        ASSERT_TRUE(presenter->render_and_present());
        bool saw_table = false;
        for (std::size_t i = mark; i < device.executed().size(); ++i) {
            const RecordedCall& c = device.executed()[i];
            if (c.op == "set_constant_buffer") {
                // Blocks start at 0, 3072 and 6144. Separate blocks keep a new frame from
                // overwriting constants that the GPU may still be reading for an earlier one.
                EXPECT_EQ(c.args[2], frame * 3072u);
            }
            if (c.op == "set_table") {
                EXPECT_EQ(c.args[1], std::uint64_t(frame));
                saw_table = true;
            }
            if (c.op == "set_viewport") {
                EXPECT_EQ(c.text, "set_viewport 448 156 1024 768") << "k = 2, floor offsets";
            }
        }
        EXPECT_TRUE(saw_table);
        const Constants c = constants_at(frame * 3072u);
        EXPECT_EQ(c.effect[0], 0.0f) << "an exact whole multiple is drawn nearest";
        // The shader receives 1 / gamma, so a gamma of 2 arrives as 0.5.
        EXPECT_EQ(c.effect[1], 0.5f);
        EXPECT_EQ(c.adjust[0], 1.5f);
        EXPECT_EQ(c.adjust[3], 1.0f);
    }
    // The fence value rises by one with each frame, and a slot remembers the value of the last
    // frame that used it.
    EXPECT_EQ(presenter->fence_value(), 3u);
    EXPECT_EQ(presenter->slot(2).fence_value, 3u);
}

TEST_F(PresenterTest, PicturesFromTheExchangeWinOverCpuPictures) {
    make(640, 480);
    // The exchange needs its device before begin_write, whose image comes with a texture on that
    // device.
    exchange.bind_device(&device, {});
    // The fields are filled in and the texture is moved to its readable state between begin_write
    // and end_write, since the presenter may pick up the image as soon as it is handed back.
    SourceImage* image = exchange.begin_write(1024, 768);
    image->width = 1024;
    image->height = 768;
    image->source_width = 512;
    image->source_height = 384;
    image->sequence = 42;
    // The writer moves its texture to the shader-readable state.
    auto list = device.create_command_list();
    list->barrier(image->texture, state::copy_dest, state::pixel_shader_resource);
    list->close();
    device.execute(*list);
    image->readable = true;
    exchange.end_write(image);
    const auto pixels = pattern(64, 64);
    presenter->submit_cpu_image(pixels.data(), 64, 64, 1);
    ASSERT_TRUE(presenter->render_and_present());
    EXPECT_EQ(presenter->statistics().cpu_uploads, 0u) << "a CPU picture is not shown while the exchange has one";
    EXPECT_EQ(presenter->statistics().new_images, 1u);
    const Constants c = constants_at(0);
    EXPECT_EQ(c.sizes[0], 1024.0f);
    // The texture is 768 high, but the line count follows the source height of 384, so a higher
    // render scale does not change the number of emulated lines.
    EXPECT_EQ(c.extra[0], 384.0f) << "the arcade height before the render scale";
    ASSERT_TRUE(presenter->render_and_present());
    EXPECT_EQ(presenter->statistics().repeats, 1u) << "the current image again, not fresh";
}

// The pixel count matches the size, so the upload is accepted. A size of 0 by 0 gives an empty
// list and asks for the texture's removal.
OverlayTexture tex(std::uint64_t id, std::uint32_t w, std::uint32_t h) {
    return OverlayTexture{id, w, h, std::vector<std::uint32_t>(std::size_t(w) * h, 0xffffffffu)};
}

class OverlayTest : public PresenterTest {
protected:
    // Each call renders exactly one frame, so the number of calls tells which slot is in use and
    // when released descriptors come back. The result of rendering is not checked, as these tests
    // submit no picture.
    void frame_with(std::vector<OverlayTexture> textures) {
        auto overlay = std::make_unique<OverlayFrame>();
        overlay->textures = std::move(textures);
        presenter->set_overlay(std::move(overlay));
        presenter->render_and_present();
    }
    // A missing key makes at throw, so a lost texture fails the test instead of yielding an
    // invented descriptor.
    std::uint32_t descriptor(std::uint64_t id) { return presenter->overlay_textures().at(id).descriptor; }
};

TEST_F(OverlayTest, TwentyFourDescriptorsAndRemovalOfKnownAndUnknownKeys) {
    make(64, 64);
    frame_with({tex(5, 0, 0)});
    EXPECT_TRUE(presenter->overlay_textures().empty()) << "removing an unknown key changes nothing";
    std::vector<OverlayTexture> many;
    // Keys 1 to 24 take the descriptors 0 to 23 in order, which leaves none for key 25.
    for (std::uint64_t id = 1; id <= 25; ++id) many.push_back(tex(id, 4, 4));
    frame_with(std::move(many));
    EXPECT_EQ(presenter->overlay_textures().size(), 24u) << "the 25th finds no descriptor";
    EXPECT_EQ(presenter->overlay_textures().count(25), 0u);
    EXPECT_EQ(descriptor(1), 0u);
    EXPECT_EQ(descriptor(24), 23u);

    // A 4 by 4 texture needs 16 pixels and gets 3. Uploading it would read past the end of the
    // list.
    frame_with({OverlayTexture{1, 4, 4, std::vector<std::uint32_t>(3)}});
    EXPECT_EQ(presenter->overlay_textures().count(1), 1u) << "too few pixels: skipped, the texture stays";

    // The handle is copied now because the entry disappears with the removal, and the check below
    // needs it.
    const Resource gone = presenter->overlay_textures().at(7).texture;
    frame_with({tex(7, 0, 0)});
    EXPECT_EQ(presenter->overlay_textures().count(7), 0u);
    // The entry vanishes at once but the texture lives on, since frames already sent may still
    // sample it. Three empty frames bring its slot round again, and from then on the device no
    // longer knows the handle.
    for (int i = 0; i < 3; ++i) frame_with({});
    EXPECT_THROW(device.state_of(gone), std::logic_error) << "released when its slot came back";
}

// Rewriting descriptor 0 in place would change what earlier frames are still reading, so the
// resized texture moves to the lowest free one. The old one is released in frame 1 and returns in
// frame 1 + 3 = 4.
TEST_F(OverlayTest, AResizedTextureTakesANewDescriptorAndTheOldOneIsFreeThreeFramesLater) {
    make(64, 64);
    frame_with({tex(1, 4, 4), tex(2, 4, 4)});  // frame 0: descriptors 0 and 1
    frame_with({tex(1, 8, 8)});                // frame 1: 1 moves to 2; 0 is released
    EXPECT_EQ(descriptor(1), 2u);
    EXPECT_EQ(presenter->overlay_textures().at(1).width, 8u);
    frame_with({tex(10, 4, 4)});  // frame 2
    frame_with({tex(11, 4, 4)});  // frame 3
    frame_with({tex(12, 4, 4)});  // frame 4: 0 comes free after this frame's uploads
    EXPECT_EQ(descriptor(10), 3u);
    EXPECT_EQ(descriptor(11), 4u);
    EXPECT_EQ(descriptor(12), 5u);
    // In frame 5 descriptor 0 is free again and is preferred to 6, because the lowest free one is
    // taken.
    frame_with({tex(13, 4, 4)});
    EXPECT_EQ(descriptor(13), 0u);
}

// Only the drawing of a replaced overlay may be dropped. Its texture uploads are carried over, as
// texture 1 is sent just once and would otherwise be missing from later frames.
TEST_F(OverlayTest, UploadsOfAFrameReplacedBeforeItWasDrawnStillHappen) {
    make(64, 64);
    auto first = std::make_unique<OverlayFrame>();
    first->textures = {tex(1, 4, 4)};
    presenter->set_overlay(std::move(first));
    frame_with({tex(2, 4, 4)});
    EXPECT_EQ(presenter->overlay_textures().size(), 2u);
    EXPECT_EQ(descriptor(1), 0u) << "the replaced frame's uploads go first";
}

TEST_F(PresenterTest, TheWaitReturnsAtOnceForAReachedValueAndGivesUpAfterSixSteps) {
    make(16, 16);
    // The mark is taken before the first wait, so the count further down includes each wait made
    // in this test up to that point.
    const std::size_t calls = device.calls().size();
    presenter->wait_for(0);
    EXPECT_EQ(device.calls().size(), calls) << "nothing asked of the device";

    // A held GPU never completes the frame's fence value, which forces the wait to run through all
    // its steps.
    device.hold_gpu(true);
    const auto pixels = pattern(16, 16);
    presenter->submit_cpu_image(pixels.data(), 16, 16, 1);
    presenter->render_and_present();
    try {
        presenter->wait_for(presenter->fence_value());
        ADD_FAILURE() << "a held GPU must time out";
    } catch (const std::runtime_error& e) {
        // The text names 60 s whatever the step length is; with the fixture's step of 1 ms the six
        // steps take about 6 ms.
        EXPECT_STREQ(e.what(), "presenter: GPU wait timed out (60 s without device removal)");
    }
    int waits = 0;
    for (std::size_t i = calls; i < device.calls().size(); ++i) waits += device.calls()[i].op == "wait";
    EXPECT_EQ(waits, 6);
    // Losing the device ends the wait with a different exception type, so a caller can tell a dead
    // device from a slow one.
    device.lose_device();
    try {
        presenter->wait_for(presenter->fence_value());
        ADD_FAILURE() << "a lost device must be reported";
    } catch (const HrError& e) {
        EXPECT_STREQ(e.what(), "presenter: GPU wait (device removed) failed (VK_ERROR_DEVICE_LOST: the graphics driver lost the GPU; it was reset, hung or removed)");
    }
}

TEST_F(PresenterTest, AResizeRebuildsTheTargetsAndAZeroSizeKeepsThem) {
    make(320, 240);
    // A resize only notes the wanted size and reconfigure applies it. A size of zero is ignored
    // even then, so the old targets stay usable and no resize is counted.
    presenter->resize(0, 0);
    presenter->reconfigure();
    EXPECT_EQ(presenter->width(), 320u);
    EXPECT_EQ(presenter->statistics().resizes, 0u);
    const Resource old = presenter->back_buffer(0);
    presenter->resize(800, 600);
    presenter->reconfigure();
    EXPECT_EQ(presenter->width(), 800u);
    EXPECT_EQ(presenter->height(), 600u);
    // The handle must differ, since a texture cannot change its size and has to be made anew.
    EXPECT_FALSE(presenter->back_buffer(0) == old);
    EXPECT_EQ(presenter->statistics().resizes, 1u);
    EXPECT_EQ(presenter->statistics().back_buffer_width, 800u);
}

TEST_F(PresenterTest, AChangedOutputFormatRebuildsTargetsAndPipelines) {
    PresenterEnvironment env;
    env.test_format = true;  // the offscreen display reports HDR
    make(64, 48, env);
    EXPECT_EQ(presenter->output(), OutputFormat::sdr8);
    // The handle is kept to show two things: another output format uses other pipelines, and
    // returning to SDR finds this very one again.
    const Pipeline sdr_blit = presenter->pipelines().blit;
    PresentOptions o;
    o.output = OutputFormat::scrgb;
    presenter->set_options(o);
    presenter->reconfigure();
    EXPECT_EQ(presenter->output(), OutputFormat::scrgb);
    EXPECT_EQ(presenter->back_buffer_format_in_use(), Format::r16g16b16a16_float);
    EXPECT_EQ(presenter->pipelines().format, Format::r16g16b16a16_float);
    EXPECT_FALSE(presenter->pipelines().blit == sdr_blit);
    EXPECT_EQ(presenter->display().format, "scrgb");
    // The counter covers every rebuild of the targets, including one caused by a format change at
    // the same size.
    EXPECT_EQ(presenter->statistics().resizes, 1u);
    const auto pixels = pattern(16, 16);
    presenter->submit_cpu_image(pixels.data(), 16, 16, 1);
    EXPECT_TRUE(presenter->render_and_present()) << "draws into the new targets";
    // Back to SDR takes the pipelines made for it before.
    presenter->set_options(PresentOptions{});
    presenter->reconfigure();
    EXPECT_TRUE(presenter->pipelines().blit == sdr_blit);
    // A display change alone rebuilds nothing.
    presenter->display_changed();
    presenter->reconfigure();
    // The change to scRGB and the change back make 2; the display change adds nothing because the
    // output format stays the same.
    EXPECT_EQ(presenter->statistics().resizes, 2u);
}

TEST_F(PresenterTest, AWindowedPresenterFailsAtTheSwapChainSoTheCallerFallsBack) {
    PresenterCreate create;
    // The address of a local variable serves as a window handle that is not null, which is enough
    // to choose the windowed path.
    int window = 0;
    create.window = &window;
    create.width = 640;
    create.height = 480;
    try {
        GpuPresenter windowed(device, create, {}, test_cache(), exchange);
        ADD_FAILURE() << "no swap chain can be made here";
    } catch (const HrError& e) {
        EXPECT_STREQ(e.what(), "presenter: swap chain creation failed (VK_ERROR_SURFACE_LOST_KHR: the window's drawing surface is gone)");
    }
    // No destructor runs for an object whose constructor throws, so the exchange must not be left
    // marked as attached; nothing would detach it later.
    EXPECT_FALSE(exchange.attached.load());
}

// A format the display cannot show is no error: construction succeeds in SDR, and the display's
// detail text carries the reason for the caller to show.
TEST_F(PresenterTest, HdrOnAnSdrDisplayFallsBackWithAReason) {
    PresentOptions o;
    o.output = OutputFormat::hdr10;
    make(64, 64, {}, o);
    EXPECT_EQ(presenter->output(), OutputFormat::sdr8);
    EXPECT_EQ(presenter->display().detail, "HDR requested (hdr10) but this display does not report HDR; showing SDR");
}

TEST_F(PresenterTest, TestFormatHdr10DrawsInLinearLightAndEncodesIntoTheBackBuffer) {
    PresenterEnvironment env;
    env.test_format = true;
    env.test_format_value = "hdr10";
    make(64, 48, env);
    EXPECT_EQ(presenter->output(), OutputFormat::hdr10);
    EXPECT_EQ(presenter->back_buffer_format_in_use(), Format::r10g10b10a2_unorm);
    // The pipelines draw into a floating-point target, which differs from the 10-bit back buffer.
    // That is why a second pass is needed to encode the result.
    EXPECT_EQ(presenter->pipelines().format, Format::r16g16b16a16_float);
    EXPECT_EQ(presenter->display().format, "hdr10");
    EXPECT_TRUE(presenter->display().hdr_active);
    EXPECT_EQ(presenter->statistics().swap_chain, "offscreen textures, 3 buffers, hdr10");
    const auto pixels = pattern(32, 24);
    presenter->submit_cpu_image(pixels.data(), 32, 24, 1);
    const std::size_t mark = executed_mark();
    ASSERT_TRUE(presenter->render_and_present());
    std::vector<std::uint64_t> pipelines, tables;
    for (std::size_t i = mark; i < device.executed().size(); ++i) {
        const RecordedCall& c = device.executed()[i];
        if (c.op == "set_pipeline") pipelines.push_back(c.args[0]);
        if (c.op == "set_table") tables.push_back(c.args[1]);
    }
    // The picture is blitted first and encoded second. The encoding pass reads its source through
    // view 30 and the picture pass through view 0.
    EXPECT_EQ(pipelines, (std::vector<std::uint64_t>{presenter->pipelines().blit.id, presenter->pipelines().pq_encode.id}));
    EXPECT_EQ(tables, (std::vector<std::uint64_t>{0, 30}));
    const Constants c = constants_at(0);
    EXPECT_EQ(c.hdr[0], 1.0f);
    // Defaults in units of 80 nits: 200 gives 2.5 for paper white and 1000 gives 12.5 for the
    // peak.
    EXPECT_FLOAT_EQ(c.hdr[1], 200.0f / 80);
    EXPECT_FLOAT_EQ(c.hdr[2], 1000.0f / 80);
}

TEST_F(PresenterTest, StripsCountChangedPixelsAgainstTheFramePresentedBefore) {
    PresenterEnvironment env;
    env.trace_pixels = true;
    make(32, 192, env);
    const auto pixels = pattern(32, 192);
    presenter->submit_cpu_image(pixels.data(), 32, 192, 1);
    // A strip is read only when its slot is used again, three frames later, so five frames yield
    // measurements for the first two.
    for (int i = 0; i < 5; ++i) presenter->render_and_present();
    // Frames 0 and 1 were measured when slots 0 and 1 came back (frames 3, 4).
    const auto& rows = presenter->strip_pixels();
    ASSERT_EQ(rows.size(), 5u);
    // The value -1 has two meanings: nothing to compare with, as here, and not yet measured, as in
    // row 2. A count of 0 is a real measurement.
    EXPECT_EQ(rows[0], -1) << "the first strip of a size has nothing to compare with";
    EXPECT_EQ(rows[1], 0) << "the same picture again";
    EXPECT_EQ(rows[2], -1) << "not measured yet";
}

TEST(PresenterHelpers, StripRowsAndChangedPixelCounts) {
    // The sampled rows lie in the middle of 96 equal bands. At a height of 1080 a band is 11.25
    // rows, so the first middle is 5.625, cut to 5, and the last is 95.5 * 11.25 = 1074.375, cut
    // to 1074.
    EXPECT_EQ(strip_source_row(1080, 0), 5u);
    EXPECT_EQ(strip_source_row(1080, 95), 1074u);
    EXPECT_EQ(strip_source_row(96, 10), 10u);
    // Eight bytes per row make two pixels, and all of them start out equal to the previous strip.
    std::vector<std::uint8_t> previous(kStripRows * 8, 100);
    std::vector<std::uint8_t> strip(previous);
    strip[0] = 107;   // pixel 0 of row 0: off by 7, counts
    strip[5] = 106;   // pixel 1 of row 0: off by 6, does not
    strip[8 + 3] = 0; // row 1: only the fourth byte differs
    // A pixel counts once a colour byte is off by more than 6, and the fourth byte is ignored, so
    // only the first of the three edits is counted.
    EXPECT_EQ(count_changed_pixels(strip.data(), previous, 8), 1);
    EXPECT_EQ(previous, strip) << "the previous strip takes the new rows";
    // Offsets are rounded up to a multiple of 512, so 100 becomes 512, and row pitches to a
    // multiple of 256: 65 * 4 = 260 becomes 512, while 2560 already fits.
    const Footprint f = place_footprint(100, Format::r8g8b8a8_unorm, 640, 480);
    EXPECT_EQ(f.offset, 512u);
    EXPECT_EQ(f.row_pitch, 2560u);
    EXPECT_EQ(place_footprint(0, Format::r8g8b8a8_unorm, 65, 2).row_pitch, 512u);
}

}  // namespace
}  // namespace qel::gpu
