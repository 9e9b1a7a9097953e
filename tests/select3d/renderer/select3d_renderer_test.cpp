// The 3D hero renderer on the recording device: the request hub, the stage
// sizes with their supersampling, a request drawn once the disk and the
// scene renderer are ready (the resolve halving the supersampled picture
// into the output texture the presenter asks for), the withdrawal and the
// release when requests stop, a change of disk, of settings and of size,
// and failures that turn the 3D heroes off with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "runtime/gpu/device/recording/recording_device.h"
#include "tests/select3d/renderer/renderer_fixture.h"

namespace qel::select3d {
namespace {

using test::RendererRig;

// The hub holds one request and one status for the whole process, so this test empties it before
// and after itself. Taking a request ends its pending state but leaves it readable as the latest.
TEST(Select3dHub, RequestsArePendingOnceAndTheLatestStays) {
    Request none;
    take_request(none);
    Request r;
    r.serial = 7;
    r.disk = "/d.img";
    r.width = 800;
    publish_request(r);
    Request latest;
    EXPECT_TRUE(latest_request(latest));
    EXPECT_EQ(latest.serial, 7u);
    Request taken;
    // A width that no published request has: a take that reports success without filling its
    // argument would leave the 5 here.
    taken.width = 5;
    ASSERT_TRUE(take_request(taken));
    EXPECT_EQ(taken.disk, "/d.img");
    EXPECT_EQ(taken.width, 800);
    Request again;
    again.width = 5;
    EXPECT_FALSE(take_request(again)) << "taken once";
    EXPECT_EQ(again.width, 5) << "left untouched";
    EXPECT_TRUE(latest_request(latest)) << "still the latest";
    // Publishing serial 0 is how a test clears the latest request, since the serial alone tells a
    // published request from none.
    r.serial = 0;
    publish_request(r);
    EXPECT_FALSE(latest_request(latest)) << "serial 0 is no published request";
    // Leaves nothing pending that a renderer in a later test of this process would pick up.
    take_request(none);

    Status s;
    s.serial = 3;
    s.message = "m";
    publish_status(s);
    EXPECT_EQ(status().serial, 3u);
    EXPECT_EQ(status().message, "m");
    // The default status replaces the one above; -1 in a column means that no hero is drawn there,
    // as 0 could be taken for a class.
    publish_status(Status{});
    EXPECT_EQ(status().drawn, (std::array<int32_t, 4>{-1, -1, -1, -1}));

    const Request d;
    EXPECT_EQ(d.settings, (RenderSettings{0, 0, 0, 0, 0, 1}));
}

// The output keeps the picture's width and takes 270 of every 384 rows, rounded to the nearest:
// 1440 * 270 / 384 = 1012.5 gives 1013. The output's rows then choose the factor: up to 800 give
// 2, up to 1200 give 1.5, more give 1.25.
TEST(Select3dRenderer, StageSizesFollowThePicturesHeight) {
    struct Case {
        int32_t w, h;
        uint32_t ow, oh;
        float factor;
        uint32_t rw, rh;
    };
    // The render size is the output size times the factor, rounded again: 1013 * 1.5 = 1519.5
    // gives 1520 and 1201 * 1.25 = 1501.25 gives 1501. The pairs 1138/1139 and 1707/1708 sit on
    // either side of the two limits.
    const Case cases[] = {
        {1920, 1080, 1920, 759, 2.0f, 3840, 1518},
        {2560, 1440, 2560, 1013, 1.5f, 2560 * 3 / 2, 1520},
        {3840, 2160, 3840, 1519, 1.25f, 4800, 1899},
        {1000, 1138, 1000, 800, 2.0f, 2000, 1600},   // 800 rows: still 2
        {1000, 1139, 1000, 801, 1.5f, 1500, 1202},   // 801: 1.5
        {1000, 1707, 1000, 1200, 1.5f, 1500, 1800},
        {1000, 1708, 1000, 1201, 1.25f, 1250, 1501},
        {64, 48, 64, 34, 2.0f, 128, 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const StageSizes s = stage_sizes(c.w, c.h);
        EXPECT_EQ(s.output_width, c.ow);
        EXPECT_EQ(s.output_height, c.oh);
        EXPECT_EQ(s.factor, c.factor);
        EXPECT_EQ(s.render_width, c.rw);
        EXPECT_EQ(s.render_height, c.rh);
    }
    // Five different values, so that two settings swapped on their way to the options would show.
    // The last is the anisotropy, whose 40 is held to 16.
    RenderSettings settings{1, 2, 3, 4, 5, 40};
    scene_render::RenderOptions o = stage_render_options(settings, 300, 200, "/cache");
    EXPECT_EQ(o.width, 300u);
    EXPECT_EQ(o.height, 200u);
    EXPECT_FLOAT_EQ(o.aspect, 1.5f);
    EXPECT_EQ(o.anisotropy, 16u);
    EXPECT_EQ(o.character_shading, 1);
    EXPECT_EQ(o.materials, 2u);
    EXPECT_EQ(o.pbr_textures, 3u);
    EXPECT_EQ(o.environment, 4u);
    EXPECT_EQ(o.geometry, 5u);
    EXPECT_EQ(o.shader_cache_dir, "/cache");
    // The option is unsigned, so a negative setting has to be raised to 1 before it is converted;
    // -3 taken as it is would wrap to a huge number.
    settings.anisotropy = -3;
    EXPECT_EQ(stage_render_options(settings, 300, 200, "").anisotropy, 1u);
}

// The resolve's constants of the last executed frame: factor, render
// width and height, taps per axis.
std::array<float, 4> resolve_constants(const gpu::RecordingDevice& device) {
    // Stays all zero when no call matches, which no expected value equals.
    std::array<float, 4> c{};
    // The loop runs on after a match, so the latest resolve wins over earlier ones. The test for
    // 16 bytes passes over other constants and keeps the copy within the recorded bytes, which are
    // four floats.
    for (const gpu::RecordedCall& call : device.executed())
        if (call.op == "set_constants" && call.args[1] == 4 && call.bytes.size() == 16)
            std::memcpy(c.data(), call.bytes.data(), 16);
    return c;
}

class Select3dOnRecording : public ::testing::Test {
protected:
    // Declared before the rig, which keeps a reference to it: members are destroyed in reverse
    // order, so the renderer goes while its device still exists.
    gpu::RecordingDevice device;
    RendererRig rig{device};
};

// Follows one request from the hub to the output texture. A single frame cannot finish it, because
// the disk and the scene renderer have to be ready first; draw therefore publishes the same
// request again and steps until the status carries its serial and is ready.
TEST_F(Select3dOnRecording, ARequestIsDrawnOnceTheDiskAndTheRendererAreReadyAndResolvedAtHalfSize) {
    const Request r = rig.request(640, 480);
    publish_request(r);
    rig.renderer->frame(0, 0);
    EXPECT_FALSE(status().ready) << "the first frame after a new disk shows no picture";
    EXPECT_FALSE(rig.renderer->texture(kOverlayTextureId));
    ASSERT_TRUE(rig.draw(r)) << rig.printed;
    EXPECT_EQ(rig.printed, "");

    const Status s = status();
    EXPECT_EQ(s.width, 640u);
    // 480 * 270 / 384 = 337.5, rounded to 338; at factor 2 the scene renderer is asked for 1280 x
    // 676.
    EXPECT_EQ(s.height, 338u);
    EXPECT_EQ(s.drawn, (std::array<int32_t, 4>{-1, test::kMinotaur, -1, -1})) << s.message;
    EXPECT_EQ(s.message, "");
    // Draw may publish the request many times over, yet the same path is opened once and the same
    // settings and size are built once.
    EXPECT_EQ(rig.disk_opens.load(), 1);
    EXPECT_EQ(rig.builds.load(), 1);
    EXPECT_EQ(rig.last_options.width, 1280u);
    EXPECT_EQ(rig.last_options.height, 676u);

    const gpu::Resource out = rig.renderer->texture(kOverlayTextureId);
    ASSERT_TRUE(out);
    // The renderer answers for its own texture id and gives nothing for others.
    EXPECT_FALSE(rig.renderer->texture(kOverlayTextureId + 1));
    EXPECT_FALSE(rig.renderer->texture(0));
    EXPECT_EQ(device.texture_desc(out).width, 640u);
    EXPECT_EQ(device.texture_desc(out).height, 338u);
    EXPECT_EQ(device.state_of(out), gpu::state::pixel_shader_resource) << "as the presenter samples it";

    // The resolve: the output as the target, viewport of the output size,
    // the factor and the render size as its constants, three vertices.
    const std::vector<std::string> draws = device.executed_lines("draw");
    // Asserted rather than expected, because back() on an empty vector is undefined. The resolve
    // reads the finished scene, so its draw and its viewport are the last ones recorded.
    ASSERT_FALSE(draws.empty());
    EXPECT_NE(draws.back().find("3"), std::string::npos) << draws.back();
    const std::vector<std::string> viewports = device.executed_lines("set_viewport");
    ASSERT_FALSE(viewports.empty());
    EXPECT_NE(viewports.back().find("640"), std::string::npos) << viewports.back();
    EXPECT_NE(viewports.back().find("338"), std::string::npos) << viewports.back();
    std::vector<uint64_t> doubled;  // formats of textures made at twice the output size
    for (const gpu::RecordedCall& c : device.calls())
        if (c.op == "create_texture" && c.args[1] == 1280 && c.args[2] == 676) doubled.push_back(c.args[3]);
    // At least one of each, not exactly one: the scene renderer works at the same size and may
    // make textures of these formats for itself.
    for (const gpu::Format f : {gpu::Format::r8g8b8a8_unorm, gpu::Format::r16g16_float, gpu::Format::d32_float})
        EXPECT_GE(std::count(doubled.begin(), doubled.end(), uint64_t(f)), 1)
            << "the stage's colour, second target and depth are made at twice the output size";

    // Every further frame with a request draws again; the previous
    // picture's texture stays the same.
    const Request r2 = rig.request(640, 480);
    ASSERT_TRUE(rig.draw(r2));
    EXPECT_EQ(rig.renderer->texture(kOverlayTextureId), out);
    EXPECT_EQ(rig.builds.load(), 1);
}

// Both timeouts run on the rig's clock, which starts at 100 and moves only where this test moves
// it, so no real waiting is involved. Frames are stepped here without a new request, which is what
// lets the time since the last one grow.
TEST_F(Select3dOnRecording, StoppedRequestsWithdrawThePictureThenReleaseEverything) {
    ASSERT_TRUE(rig.draw(rig.request()));
    rig.now = rig.now + 0.4;
    rig.renderer->frame(0, 0);
    EXPECT_TRUE(rig.renderer->texture(kOverlayTextureId)) << "still shown within 0.5 s";
    // Now 0.6 s after the last request, past the limit of 0.5 s. Only the picture goes; the status
    // keeps its serial until the release.
    rig.now = rig.now + 0.2;
    rig.renderer->frame(0, 0);
    EXPECT_FALSE(rig.renderer->texture(kOverlayTextureId)) << "withdrawn after 0.5 s";
    EXPECT_FALSE(status().ready);

    // A request too small to draw counts as a request for the timeouts.
    rig.now = rig.now + 15;
    // Published at 115.6, this restarts the 20 s. At 130.6 the drawn request is 30.6 s old but
    // this one just 15 s, so nothing is released; at 136.6 it is 21 s old and the release comes.
    publish_request(rig.request(63, 480));
    rig.renderer->frame(0, 0);
    rig.now = rig.now + 15;
    rig.renderer->frame(0, 0);
    EXPECT_NE(status().serial, 0u) << "not yet released";
    rig.now = rig.now + 6;
    rig.renderer->frame(0, 0);
    EXPECT_EQ(status().serial, 0u) << "released 20 s after the last request";
    EXPECT_EQ(status().width, 0u);

    // The next request starts again from the disk.
    ASSERT_TRUE(rig.draw(rig.request()));
    // Both counts go from 1 to 2: the release dropped the open disk as well as the scene renderer,
    // even though path, settings and size are the same as before.
    EXPECT_EQ(rig.disk_opens.load(), 2);
    EXPECT_EQ(rig.builds.load(), 2);
}

// Three kinds of change with different costs: a setting swaps the scene renderer behind a picture
// that stays up, a size takes the picture down, and a disk starts everything over. The two
// counters tell which of them happened.
TEST_F(Select3dOnRecording, ChangesOfDiskSettingsAndSizeRebuildWhatTheyMust) {
    ASSERT_TRUE(rig.draw(rig.request()));
    const std::string second = rig.dir.file("second.img");
    test::write_stage_disk(second);

    // Only the anisotropy changes: the old renderer keeps drawing while the
    // new one builds, then takes over without a gap.
    rig.hold_builds();
    // Publishing this request starts a build that waits at the gate, so whatever is drawn until
    // the release can only come from the first renderer.
    Request r = rig.request();
    r.settings.anisotropy = 8;
    for (int i = 0; i < 3; ++i) {
        // A fresh serial for each round; with the old one draw would be content with the status of
        // the round before and prove nothing.
        r.serial = ++rig.serial;
        ASSERT_TRUE(rig.draw(r)) << "drawn with the old renderer";
    }
    EXPECT_TRUE(rig.renderer->texture(kOverlayTextureId));
    // The gate stays in place but is open from now on, so later builds pass it without waiting
    // until hold_builds makes a new one.
    rig.release_builds();
    // The build hook counts before it waits at the gate, so 2 says that the second build has
    // begun, not that it is finished. The draws that follow go on stepping the renderer.
    ASSERT_TRUE(qel::test::eventually([&] { return rig.builds.load() == 2; }));
    for (int i = 0; i < 3; ++i) {
        r.serial = ++rig.serial;
        ASSERT_TRUE(rig.draw(r));
    }
    EXPECT_EQ(rig.last_options.anisotropy, 8u);
    EXPECT_EQ(rig.builds.load(), 2) << "the new renderer is in use";

    // A new size drops the picture until new targets and a renderer exist.
    r = rig.request(1920, 1080);
    // This request has the default anisotropy again, so size and setting change together and still
    // cost one build. The builds are held before the frame that would start one.
    publish_request(r);
    rig.hold_builds();
    rig.renderer->frame(0, 0);
    EXPECT_FALSE(rig.renderer->texture(kOverlayTextureId));
    rig.release_builds();
    ASSERT_TRUE(rig.draw(r));
    EXPECT_EQ(status().height, 759u);
    EXPECT_EQ(rig.last_options.width, 3840u);
    EXPECT_EQ(resolve_constants(device), (std::array<float, 4>{2.0f, 3840, 1518, 2})) << "2 x 2 taps at factor 2";
    // The render width is 3840 for both sizes, but the height goes from 1518 to 1520, and that
    // alone needs new targets and a new renderer.
    ASSERT_TRUE(rig.draw(rig.request(2560, 1440)));
    EXPECT_EQ(resolve_constants(device), (std::array<float, 4>{1.5f, 3840, 1520, 3})) << "3 x 3 taps below 1.9";
    ASSERT_TRUE(rig.draw(rig.request(1920, 1080)));
    // The first build, the anisotropy, 1920 x 1080, 2560 x 1440 and 1920 x 1080 again make five: a
    // renderer of an earlier size is not kept for a return to it.
    EXPECT_EQ(rig.builds.load(), 5);

    // Another disk: everything, cached heroes with it, goes first.
    r = rig.request(1920, 1080);
    r.disk = second;
    ASSERT_TRUE(rig.draw(r));
    // The second opening is for the second image; none of the changes of setting or size above
    // touched the disk.
    EXPECT_EQ(rig.disk_opens.load(), 2);
    EXPECT_EQ(rig.builds.load(), 6);
    EXPECT_EQ(status().drawn[1], test::kMinotaur);
}

// A hero's own failure is kept apart from those of the renderer: its text goes to the status, no
// line is printed and the 3D heroes stay on.
TEST_F(Select3dOnRecording, AHeroThatCannotBeBuiltLeavesItsColumnEmptyAndTheOthersDrawn) {
    Request r = rig.request();
    r.columns[3].hero_class = 3;  // no files for it on the disk
    ASSERT_TRUE(rig.draw(r));
    const Status s = status();
    EXPECT_EQ(s.drawn, (std::array<int32_t, 4>{-1, test::kMinotaur, -1, -1}));
    EXPECT_NE(s.message.find("missing /players/"), std::string::npos) << s.message;
    EXPECT_FALSE(rig.renderer->off());
    EXPECT_EQ(rig.printed, "");
}

// read_back does the work of a frame by itself; frame is never called here. It gives a picture
// only for a request not yet taken, which is why the loop publishes a new one on each try.
TEST_F(Select3dOnRecording, TheCpuReadBackGivesTheOutputsPixels) {
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    publish_request(rig.request(320, 240));
    EXPECT_FALSE(rig.renderer->read_back(pixels, w, h)) << "no picture yet";
    ASSERT_TRUE(qel::test::eventually([&] {
        publish_request(rig.request(320, 240));
        return rig.renderer->read_back(pixels, w, h);
    }));
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 169u);
    // One 32-bit value per pixel with no padding between rows, whatever row pitch the copy into
    // the buffer uses.
    EXPECT_EQ(pixels.size(), size_t(320) * 169);
    EXPECT_FALSE(device.executed_lines("copy_texture_to_buffer").empty());
    EXPECT_FALSE(rig.renderer->read_back(pixels, w, h)) << "no new request, no new picture";
}

// Each case breaks one thing, then steps the renderer until it turns itself off. The same text
// must reach the printed line and the status, and requests after that must change nothing.
TEST(Select3dFailures, AnyFailurePrintsOneLineAndTurnsTheHeroesOff) {
    enum class Disk { good, missing, not_a_disk };
    struct Case {
        const char* what;
        const char* refused;  // a device object that cannot be made
        Disk disk;
        const char* build_error;
        std::string text;  // empty: the disk file system's own text
    };
    const Case cases[] = {
        {"output texture", "select3d output", Disk::good, "", "select3d: texture"},
        {"resolve pipeline", "select3d resolve", Disk::good, "", "select3d: pso"},
        {"readback buffer", "select3d readback", Disk::good, "", "select3d: readback"},
        {"missing disk", nullptr, Disk::missing, "", "cannot read the disk image "},
        {"not a disk image", nullptr, Disk::not_a_disk, "", ""},
        {"scene renderer build", nullptr, Disk::good, "scene renderer: no device memory",
         "scene renderer: no device memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu::RecordingDevice device;
        RendererRig rig(device);
        if (c.refused) device.refuse_named(c.refused);
        rig.build_error = c.build_error;
        Request r = rig.request();
        // A hero whose files are not on the disk: its text in the status is
        // no failure, and the failure's line is printed all the same.
        r.columns[2].hero_class = 3;
        if (c.disk == Disk::missing) r.disk = rig.dir.file("none.img");
        if (c.disk == Disk::not_a_disk) {
            r.disk = rig.dir.file("notes.txt");
            std::ofstream(r.disk) << "not a disk image\n";
        }
        // The path lies in the rig's temporary directory and is known only at run time, so it is
        // added to the expected text here.
        std::string text = c.disk == Disk::missing ? c.text + r.disk : c.text;
        if (c.disk == Disk::not_a_disk) {
            try {
                // Opening the same file directly gives the text to expect, so the test does not
                // depend on the file system's wording. FAIL returns from the test if the file
                // opens after all.
                FsysDisk disk(r.disk, 0);
                FAIL() << "the notes open as a disk";
            } catch (const FsysError& e) {
                text = e.what();
            }
        }
        std::vector<uint32_t> pixels;
        uint32_t w = 0, h = 0;
        // Both ways of drawing are stepped so that a failure in either is reached. The request is
        // published twice because the first of the two calls may take it, leaving none for the
        // other.
        ASSERT_TRUE(qel::test::eventually([&] {
            publish_request(r);
            rig.renderer->frame(0, 0);
            publish_request(r);
            rig.renderer->read_back(pixels, w, h);
            return rig.renderer->off();
        }));
        EXPECT_EQ(rig.printed, "SELECT3D: " + text + " (3D heroes off for this session)\n");
        // The status has the bare text, without the prefix and the ending of the printed line, and
        // it replaces the message about the hero with no files.
        EXPECT_EQ(status().message, text);
        EXPECT_FALSE(status().ready);
        for (int i = 0; i < 3; ++i) {
            publish_request(r);
            rig.renderer->frame(0, 0);
        }
        EXPECT_FALSE(rig.renderer->read_back(pixels, w, h));
        EXPECT_FALSE(rig.renderer->texture(kOverlayTextureId));
        EXPECT_EQ(std::count(rig.printed.begin(), rig.printed.end(), '\n'), 1) << "printed once";
    }
}

// The path turns the capture on: without one the other two switches are ignored and the defaults
// of 6 frames and 0.25 stay.
TEST(Select3dService, CaptureSwitchesAreReadWithTheirBounds) {
    struct Case {
        const char *path, *frames, *step;
        int want_frames;
        double want_step;
    };
    // Values below the bounds are raised to 1 frame and a step of 0.02. Text that is no number
    // ends at the same bounds and not at the defaults, which are for switches that are not set,
    // here null.
    const Case cases[] = {
        {"", "9", "1", 6, 0.25},
        {"/c", nullptr, nullptr, 6, 0.25},
        {"/c", "9", "0.5", 9, 0.5},
        {"/c", "1", "0.02", 1, 0.02},
        {"/c", "-4", "0.001", 1, 0.02},
        {"/c", "x", "y", 1, 0.02},
    };
    for (const Case& c : cases) {
        // The switches are looked up through a function, so the cases need not change the
        // environment of the test process.
        const CaptureSwitches s = read_capture_switches([&](const char* name) -> const char* {
            const std::string n = name;
            if (n == "QEL_SELECT3D_CAPTURE") return c.path;
            if (n == "QEL_SELECT3D_CAPTURE_FRAMES") return c.frames;
            return c.step;
        });
        EXPECT_TRUE(s.read);
        EXPECT_EQ(s.path, c.path);
        EXPECT_EQ(s.frames, c.want_frames) << c.path << " " << (c.frames ? c.frames : "-");
        EXPECT_DOUBLE_EQ(s.step, c.want_step);
    }
}

}  // namespace
}  // namespace qel::select3d
