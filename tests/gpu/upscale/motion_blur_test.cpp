// Motion blur without pictures: tile sizes, shutter and constants of a
// frame, the passes it records on the recording device, what it refuses,
// and the blur dump's plan, its refusal of protected folders and its files.
#include "runtime/gpu/upscale/motion_blur.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/blur_dump.h"
#include "tests/support/scratch_dir.h"

namespace qel::upscale {
namespace {

using gpu::RecordingDevice;

// Checks the arithmetic of the blur on its own first (tile, shutter, constants), then the work
// that MotionBlur records on a recording device, and last BlurDump, which saves chosen frames. A
// blur is used in the order create(), then apply() per frame into an open command list; when it
// cannot work, apply() returns no resource and error() may say why. A dump is offered each frame
// while the list is still open and writes its files after the list was executed. No shader output
// is compared, only numbers, recorded passes and files.
TEST(MotionBlurPlan, TileSizeFollowsTheRenderHeightWithinItsLimits) {
    const struct {
        std::int32_t level;
        std::uint32_t height, tile;
    } cases[] = {{1, 720, 9}, {2, 720, 18}, {1, 300, 8}, {2, 300, 8}, {2, 4000, 64}, {1, 1080, 13}, {2, 1080, 27}};
    // The expected tiles are the height over 80 at level 1 and over 40 at level 2, rounded down
    // and kept within 8 and 64: 1080 / 80 = 13.5 gives 13, 300 / 80 gives 8, and 4000 / 40 = 100
    // gives 64.
    for (const auto& c : cases) EXPECT_EQ(motionBlurTile(c.level, c.height), c.tile) << c.level << " " << c.height;
}

TEST(MotionBlurPlan, ShutterCoversAShareOfTheFrameBetweenThirtyAndTwoHundredFortyHertz) {
    const struct {
        std::int32_t level;
        float ms, shutter;
    } cases[] = {{1, 16.6f, 0.35f}, {1, 100.0f, 0.35f / 30.0f / 0.1f}, {1, 2.0f, 0.35f / 240.0f / 0.002f},
                 {2, 16.6f, 0.5f}, {2, 0.1f, 0.5f / 240.0f / 0.0005f}};
    // The share is 0.35 at level 1 and 0.5 at level 2, scaled by the limited frame time over the
    // real one: 100 ms counts as 1/30 s, giving about 0.117. The divisor is never below 0.5 ms, so
    // 0.1 ms gives about 4.17 and not 20.8.
    for (const auto& c : cases) EXPECT_NEAR(motionBlurShutter(c.level, c.ms), c.shutter, 1e-4) << c.ms;
}

TEST(MotionBlurPlan, ConstantsOfAFrame) {
    MotionBlurFrame f;
    f.level = 2;
    f.renderWidth = 1280;
    f.renderHeight = 720;
    f.outputWidth = 1920;
    f.outputHeight = 1080;
    f.nearPlane = 0;
    f.frameIndex = 130;
    const MotionBlurConstants c = motionBlurConstants(f);
    EXPECT_EQ(c.tile, 18u);
    EXPECT_EQ(c.tiles[0], 72u);  // ceil(1280 / 18)
    EXPECT_EQ(c.tiles[1], 40u);
    EXPECT_EQ(c.taps, 16u);
    // The longest blur equals the tile, 18 pixels at this height and level.
    EXPECT_EQ(c.max_len, 18.0f);
    EXPECT_EQ(c.dead, 0.5f);
    EXPECT_EQ(c.near_plane, 1.0f);  // not positive: 1
    EXPECT_EQ(c.frame, 2.0f);       // 130 mod 64
    f.level = 1;
    EXPECT_EQ(motionBlurConstants(f).taps, 10u);
}

class MotionBlurRecording : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this the device runs no compute work and create() would leave the blur not
        // ready, as MotionBlurCreation shows.
        device.offer_ray_tracing({});
        const auto read = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;
        // Colour has the output size, while motion and depth have the render size; the frame below
        // must name the same sizes.
        colour = device.create_texture({1920, 1080, gpu::Format::r16g16b16a16_float, false, read, "colour"});
        motion = device.create_texture({1280, 720, gpu::Format::r16g16_float, false, read, "motion"});
        depth = device.create_texture({1280, 720, gpu::Format::r32_float, false, read, "depth"});
        list = device.create_command_list();
        frame.level = 1;
        frame.renderWidth = 1280;
        frame.renderHeight = 720;
        frame.outputWidth = 1920;
        frame.outputHeight = 1080;
    }
    RecordingDevice device;
    gpu::Resource colour, motion, depth;
    std::unique_ptr<gpu::CommandList> list;
    MotionBlurFrame frame;
};

// At level 1 the tile is 9, so 1280 / 9 rounds up to 143 tiles and 720 / 9 is 80. The other passes
// run in groups of 8: 143x80 tiles take 18x10 groups, and 1920x1080 pixels take 240x135.
TEST_F(MotionBlurRecording, RecordsThreeDispatchesOverTilesAndPixels) {
    MotionBlur blur(device);
    blur.create();
    ASSERT_TRUE(blur.ready()) << blur.error();
    const gpu::Resource out = blur.apply(*list, colour, motion, depth, frame);
    ASSERT_TRUE(out);
    // Dispatches are listed as executed only once the closed list has run.
    list->close();
    device.execute(*list);
    EXPECT_EQ(device.executed_lines("dispatch"),
              (std::vector<std::string>{"dispatch motion blur CSTile 143x80x1", "dispatch motion blur CSNeigh 18x10x1",
                                        "dispatch motion blur CSBlur 240x135x1"}));
    EXPECT_EQ(device.state_of(out), gpu::state::pixel_shader_resource);
    EXPECT_EQ(blur.applied(), 1u);
}

// The order counts: bad inputs refuse a single call and leave the blur ready, whereas the failed
// texture switches it off, so that case has to come last.
TEST_F(MotionBlurRecording, RefusesMissingInputsZeroSizesAndStaysOffAfterATextureFailure) {
    MotionBlur blur(device);
    blur.create();
    ASSERT_TRUE(blur.ready());
    EXPECT_FALSE(blur.apply(*list, colour, motion, {}, frame));
    MotionBlurFrame off = frame;
    off.level = 0;
    EXPECT_FALSE(blur.apply(*list, colour, motion, depth, off));
    MotionBlurFrame empty = frame;
    empty.outputWidth = 0;
    EXPECT_FALSE(blur.apply(*list, colour, motion, depth, empty));
    // Set after create() has succeeded, and it still takes effect: the output texture is made by
    // apply().
    device.refuse_named("motion blur output");
    EXPECT_FALSE(blur.apply(*list, colour, motion, depth, frame));
    EXPECT_EQ(blur.error(), "motion blur: output texture failed");
    device.refuse_named("");
    EXPECT_FALSE(blur.apply(*list, colour, motion, depth, frame));  // for good
    EXPECT_FALSE(blur.ready());
}

// A failed pipeline compile is reported, but one refused because the
// program closes (the builds are stopped) leaves the blur off and says
// nothing: the run did not fail.
TEST_F(MotionBlurRecording, APipelineRefusedAtTheCloseIsNoFailure) {
    device.refuse_named("motion blur CSNeigh");
    {
        MotionBlur blur(device);
        blur.create();
        EXPECT_FALSE(blur.ready());
        EXPECT_EQ(blur.error(), "motion blur: compute pipeline creation failed");
    }
    // The stop holds for the whole program, not for one device. It is lifted right after create(),
    // before any check, so that later tests can build their pipelines.
    gpu::stop_pipeline_builds();
    MotionBlur blur(device);
    blur.create();
    gpu::resume_pipeline_builds();
    EXPECT_FALSE(blur.ready());
    EXPECT_EQ(blur.error(), "");
    EXPECT_FALSE(blur.apply(*list, colour, motion, depth, frame));
}

// Uses a device of its own, because the fixture's has already been offered what compute work
// needs.
TEST(MotionBlurCreation, ADeviceWithoutComputeIsNotReady) {
    RecordingDevice device;
    MotionBlur blur(device);
    blur.create();
    EXPECT_FALSE(blur.ready());
    EXPECT_EQ(blur.error(), "motion blur: the device runs no compute work");
}

// A plan is "<folder>@<first>:<step>:<count>", with "t:" before the numbers for times instead of
// frames. Without an '@' there is no plan. A missing count is 1, a frame step of 0 becomes 1 and a
// negative interval becomes 1.0, so a schedule always moves forward.
TEST(BlurDumpPlan, ReadsFrameAndTimeSchedules) {
    EXPECT_FALSE(parseBlurDump(""));
    EXPECT_FALSE(parseBlurDump("/tmp/dumps"));
    const auto frames = parseBlurDump("/tmp/a@b@10:5:3");
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->folder, "/tmp/a@b");  // the last '@' separates
    EXPECT_FALSE(frames->timeMode);
    EXPECT_EQ(frames->first, 10u);
    EXPECT_EQ(frames->step, 5u);
    EXPECT_EQ(frames->count, 3u);
    const auto zero_step = parseBlurDump("d@4:0");
    EXPECT_EQ(zero_step->step, 1u);
    EXPECT_EQ(zero_step->count, 1u);
    const auto times = parseBlurDump("d@t:2.5:0.5:2");
    ASSERT_TRUE(times);
    EXPECT_TRUE(times->timeMode);
    EXPECT_DOUBLE_EQ(times->start, 2.5);
    EXPECT_DOUBLE_EQ(times->interval, 0.5);
    EXPECT_EQ(times->count, 2u);
    EXPECT_DOUBLE_EQ(parseBlurDump("d@t:1:-3")->interval, 1.0);
}

// The text parses as a plan; it is BlurDump that turns the folder down, stays off and keeps the
// reason.
TEST(BlurDumpPlan, AProtectedFolderIsRefused) {
    const BlurDump dump(parseBlurDump("roms/dumps@0:1:1"));
    EXPECT_FALSE(dump.on());
    EXPECT_NE(dump.refusal().find("project ROM assets"), std::string::npos) << dump.refusal();
}

TEST_F(MotionBlurRecording, DumpWritesTheChosenBlurredFramesAsPictures) {
    test::ScratchDir dir("qel-blur-dump");
    BlurDump dump(parseBlurDump(dir.path().string() + "@10:5:3"));
    ASSERT_TRUE(dump.on()) << dump.refusal();
    const auto read = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;
    // Small textures in place of the fixture's, so that the size of a written picture can be
    // worked out by hand.
    colour = device.create_texture({4, 2, gpu::Format::r16g16b16a16_float, false, read, "small colour"});
    motion = device.create_texture({4, 2, gpu::Format::r16g16_float, false, read, "small motion"});
    depth = device.create_texture({4, 2, gpu::Format::r32_float, false, read, "small depth"});
    MotionBlur blur(device);
    blur.create();
    frame.renderWidth = frame.outputWidth = 4;
    frame.renderHeight = frame.outputHeight = 2;
    std::vector<std::uint64_t> dumped;
    // Runs past frame 25, which would be next after 10, 15 and 20, to show that the count of 3
    // ends the dump.
    for (std::uint64_t n = 0; n < 30; ++n) {
        const gpu::Resource out = blur.apply(*list, colour, motion, depth, frame);
        ASSERT_TRUE(out);
        // Offered before the list is closed, because the dump records its copies into it. The time
        // given is 1.0 + n, so frame 15 is noted as 16.0000.
        dump.offer(device, *list, n, 1.0 + double(n), n + 100, colour, out, motion, {}, 4, 2, 4, 2);
        list->close();
        device.execute(*list);
        list->reset();
        // Pending only after a frame that the plan chose. The pictures can be written only now
        // that the list with their copies has been executed.
        if (dump.pending()) {
            dump.write(device);
            dumped.push_back(n);
        }
    }
    EXPECT_EQ(dumped, (std::vector<std::uint64_t>{10, 15, 20}));
    EXPECT_EQ(dump.written(), 3u);
    for (const char* name : {"mb_0010.txt", "mb_0015_sharp.ppm", "mb_0020_blur.ppm", "mb_0020_mv.ppm"})
        EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "mb_0025.txt"));
    std::ifstream text(dir.path() / "mb_0015.txt");
    std::stringstream s;
    s << text.rdbuf();
    EXPECT_EQ(s.str(), "source_time=16.0000\n");
    std::ifstream ppm(dir.path() / "mb_0010_mv.ppm", std::ios::binary);
    std::string header((std::istreambuf_iterator<char>(ppm)), {});
    EXPECT_EQ(header.substr(0, 11), "P6\n4 2\n255\n");
    // The header takes 11 bytes and the 4x2 pixels three bytes each: 11 + 24 = 35.
    EXPECT_EQ(header.size(), 11u + 4u * 2u * 3u);
    dump.release(device);
}

TEST(BlurDumpColours, MotionIsColouredByDirectionAndBrightenedByLength) {
    std::uint8_t rgb[3];
    // No motion gives a dark grey of 16 and not black.
    motionColour(0, 0, rgb);
    EXPECT_EQ(rgb[0], 16);
    EXPECT_EQ(rgb[2], 16);
    motionColour(-24, 0, rgb);  // atan2 = pi: h = 6, sector 0, full length
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0);
    // Length 12 is half of the 24 that gives full brightness: 255 / 2 = 127.5, rounded to 128.
    motionColour(12, 0, rgb);  // h = 3: sector 3 at f = 0, half brightness
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 128);
    EXPECT_EQ(rgb[2], 128);
}

}  // namespace
}  // namespace qel::upscale
