// Device routes: which routes a run makes, stem capture files and roles,
// fast boot planning, the refused input replay, and the video route's frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/app/routes/device_routes.h"
#include "tests/app/routes/route_fixture.h"
#include "tests/support/error_text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using testing::board_record;
using testing::read_file;
using testing::recording_hooks;

// The tests here fill in a run's options, environment and links, install the routes, and then look
// at which routes exist, what the board and the sink recorded and which files were written. The
// fixture starts with a ROM set and a platform sink, enough for an audio and a video route, and
// each test changes only what it is about. Blocks and frames are pushed in by calling the routes'
// static callbacks with the route as the last argument. The gallery keeps a shared reference to
// each frame it is shown, so frames can be compared after the route has moved on.
struct RecordingGallery : FrameObserver {
    std::vector<std::shared_ptr<const VideoFrame>> frames;
    void observe(std::shared_ptr<const VideoFrame> frame) override { frames.push_back(std::move(frame)); }
};

class DeviceRoutesTest : public testing::RouteTest {
protected:
    DeviceRoutesTest() {
        options.rom_zip = "roms/tolvank.zip";
        links.machine = &machine;
        links.platform = &sink;
        links.fast_boot = &fast_boot;
        links.audio_hooks = recording_hooks();
        sink.options = {true, true, false};
    }
    // The links hold pointers into the fixture, so a returned route must not outlive it; the tests
    // keep their routes in locals of the test body.
    DeviceRoutes install() { return install_device_routes(options, settings, environment, links); }

    CommandLineOptions options;
    PcSettings settings;
    RouteEnvironment environment;
    RouteLinks links;
    // Nought lets frames through; the frame test stores 1 to stand for a fast boot in progress.
    FastBootFlag fast_boot{0};
};

// Audio needs both a sound ROM source (file or set) and somewhere to send sound (capture or
// platform). Video needs one of platform, frame capture or gallery. The third row has a capture
// and a platform but no ROM source, so it gets video alone.
TEST_F(DeviceRoutesTest, RoutesAreMadeOnlyWithTheirSourcesAndSinks) {
    struct Case {
        const char* name;
        bool qsn_rom, rom_zip, capture, platform, frame_capture, gallery;
        bool audio, video;
    };
    const Case cases[] = {
        {"platform and ROM set", false, true, false, true, false, false, true, true},
        {"sound ROM file and capture only", true, false, true, false, false, false, true, false},
        {"no sound ROM source", false, false, true, true, false, false, false, true},
        {"no sound sink", false, true, false, false, false, false, false, false},
        {"frame capture only", false, true, false, false, true, false, false, true},
        {"gallery only", false, false, false, false, false, true, false, true},
    };
    RecordingGallery gallery;
    // The fixture is shared by all the rows, so each pass sets every option and link again; one
    // left out would carry over from the row before.
    for (const Case& c : cases) {
        options.qsn_rom = c.qsn_rom ? path("sound.bin") : "";
        options.rom_zip = c.rom_zip ? "roms/tolvank.zip" : "";
        options.audio_capture = c.capture ? path("mix.qelpcm") : "";
        options.frame_capture = c.frame_capture ? path("shot.ppm") : "";
        links.platform = c.platform ? &sink : nullptr;
        links.gallery = c.gallery ? &gallery : nullptr;
        // The routes live for one pass of the loop and are removed before the next row installs
        // its own.
        DeviceRoutes routes = install();
        EXPECT_EQ(routes.audio != nullptr, c.audio) << c.name;
        EXPECT_EQ(routes.video != nullptr, c.video) << c.name;
        EXPECT_EQ(routes.dsp_profile, nullptr) << c.name;
        // The row without a ROM source asks for a capture too, but has no audio route to hold it.
        if (routes.audio) {
            EXPECT_EQ(routes.audio->capture != nullptr, c.capture) << c.name;
        }
    }
}

TEST_F(DeviceRoutesTest, StemRolesPickTheirCapturesInListOrder) {
    environment.stem_capture = path("stems");
    // Only voice and music get a capture; drums yields neither a file nor a role. The order of the
    // list is kept, so the roles become 2 for voice, then 1 for music.
    environment.stem_roles = "voice,drums,music";
    DeviceRoutes routes = install();
    ASSERT_NE(routes.audio, nullptr);
    AudioRoute& audio = *routes.audio;
    EXPECT_TRUE(audio.stem_capture_on);
    ASSERT_EQ(audio.stem_captures.size(), 2u);
    EXPECT_TRUE(fs::exists(path("stems.voice.qelpcm")));
    EXPECT_TRUE(fs::exists(path("stems.music.qelpcm")));
    // Counting the directory's entries shows that no file was made for drums.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    EXPECT_EQ(audio.roles, (std::vector<uint8_t>{2, 1}));
    ASSERT_EQ(board_record().told.size(), 1u) << "the settings' roles are not applied while capturing";

    // Eight samples make 4 frames of two. The two stems hold different values whose bytes also
    // differ, so swapped stems or swapped bytes would show in the files.
    const std::vector<int16_t> mix(8, 9), voice(8, 0x0102), music(8, 0x0304);
    const int16_t* stems[] = {voice.data(), music.data()};
    AudioRoute::stem_callback(mix.data(), stems, 2, 4, 48000, 1, &audio);
    ASSERT_EQ(sink.blocks.size(), 1u);
    // The pointers themselves are compared: the sink gets the caller's buffers, each matched to
    // its field by role and not by position alone.
    EXPECT_EQ(sink.blocks[0].voice, voice.data());
    EXPECT_EQ(sink.blocks[0].music, music.data());
    // The captures are finished before the files are read, so that the sizes and bytes checked
    // below are final.
    for (auto& capture : audio.stem_captures) capture->finish();
    const std::string voice_file = read_file(path("stems.voice.qelpcm"));
    // The samples start after 24 + 12 = 36 bytes, and 8 samples of 2 bytes make the last 16.
    // 0x0102 is stored low byte first, hence 02 01 at offset 36.
    ASSERT_EQ(voice_file.size(), 24u + 12 + 16);
    EXPECT_EQ(voice_file.substr(36, 2), "\x02\x01") << "the voice capture holds the voice stem";
    EXPECT_EQ(read_file(path("stems.music.qelpcm")).substr(36, 2), "\x04\x03");
}

TEST_F(DeviceRoutesTest, StemDelayHoldsTheCaptureRoles) {
    environment.stem_capture = path("stems");
    // With a delay of 2 the board hears nothing at installation or at the first block; the second
    // block brings the roles. No role list is given here, and the order told is {1, 2}.
    environment.stem_delay_blocks = 2;
    DeviceRoutes routes = install();
    EXPECT_TRUE(board_record().told.empty());
    const std::vector<int16_t> mix(8, 0);
    AudioRoute::pcm_callback(mix.data(), 4, 48000, 1, routes.audio.get());
    EXPECT_TRUE(board_record().told.empty());
    AudioRoute::pcm_callback(mix.data(), 4, 48000, 1, routes.audio.get());
    ASSERT_EQ(board_record().told.size(), 1u);
    EXPECT_EQ(board_record().told[0], (std::vector<uint8_t>{1, 2}));
}

TEST_F(DeviceRoutesTest, APlannedFastBootDefersTheSettingsRoles) {
    struct Case {
        const char* name;
        bool skip_boot, native_boot, no_fast_boot, replay, platform;
        bool planned;
    };
    // The first row meets every condition for a fast boot; each later row breaks exactly one of
    // them.
    const Case cases[] = {
        {"fast boot", true, true, false, false, true, true},
        {"boot not skipped", false, true, false, false, true, false},
        {"no native boot", true, false, false, false, true, false},
        {"QEL_NO_FAST_BOOT", true, true, true, false, true, false},
        {"input replay", true, true, false, true, true, false},
        {"no platform", true, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The board's record lasts across the rows, so it is emptied for each one.
        board_record().told.clear();
        settings.skip_boot = c.skip_boot;
        options.native_boot = c.native_boot;
        environment.no_fast_boot = c.no_fast_boot;
        links.platform = c.platform ? &sink : nullptr;
        // Without a platform the capture serves as the sink, so that an audio route is still made
        // and its plan can be read.
        options.audio_capture = c.platform ? "" : path("mix.qelpcm");
        // No such file is written, so loading the replay throws and planned keeps its initial
        // false.
        options.input_replay = c.replay ? path("run.inputs") : "";
        bool planned = false;
        try {
            DeviceRoutes routes = install();
            ASSERT_NE(routes.audio, nullptr) << c.name;
            planned = routes.audio->fast_boot_planned;
        } catch (const std::runtime_error&) {
            ASSERT_TRUE(c.replay) << c.name;  // the replay is refused after the audio route was made
        }
        EXPECT_EQ(planned, c.planned) << c.name;
        // The routes are already gone here. Removing the audio route tells the board an empty
        // list, so the first entry is the one that shows what installation did.
        const bool applied = !board_record().told.empty() && board_record().told[0] == std::vector<uint8_t>{1, 2};
        EXPECT_EQ(applied, c.platform && !c.planned) << c.name << ": the settings' roles at installation";
    }
}

TEST_F(DeviceRoutesTest, AnInputReplayThatCannotLoadStopsTheInstallationAndEarlierRoutesAreRemoved) {
    options.input_replay = path("run.inputs");
    options.audio_capture = path("mix.qelpcm");
    EXPECT_EQ(error_of([&] { install(); }), "cannot open input replay: " + path("run.inputs"));
    // Two entries: the roles from the audio route's installation, then the empty list from its
    // removal when the replay's error unwinds.
    ASSERT_EQ(board_record().told.size(), 2u);
    EXPECT_EQ(board_record().told[0], (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(board_record().told[1].empty()) << "the audio route was removed again";
}

// The capture the command line asks for stops the installation when it
// cannot open; the stem captures, a diagnostic switch's outputs, are left
// out and the routes are installed without them.
TEST_F(DeviceRoutesTest, ACaptureThatCannotOpenStopsTheInstallationAndStemsThatCannotAreLeftOut) {
    // The directory is never created, so the file in it cannot be opened.
    options.audio_capture = path("missing/mix.qelpcm");
    EXPECT_EQ(error_of([&] { install(); }),
              "cannot create PCM capture " + path("missing/mix.qelpcm") + " (No such file or directory)");
    // The capture is opened before any roles reach the board, so there is nothing to undo.
    EXPECT_TRUE(board_record().told.empty());
    options.audio_capture.clear();
    environment.stem_capture = path("missing/stems");
    DeviceRoutes routes = install();
    ASSERT_NE(routes.audio, nullptr);
    EXPECT_TRUE(routes.audio->stem_captures.empty());
    EXPECT_FALSE(routes.audio->stem_capture_on);
}

TEST_F(DeviceRoutesTest, StemCapturesAreCheckedAgainstTheRunsInputs) {
    const std::string input = path("stems.music.qelpcm");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // routes are installed.
    std::ofstream(input) << "the user's file";
    OutputPathGuard guard;
    // Only the music stem's path collides with an input. The voice path is free, yet it must not
    // be created either.
    guard.add_input(input, "original disk image", false);
    links.guard = &guard;
    environment.stem_capture = path("stems");
    DeviceRoutes routes = install();
    ASSERT_NE(routes.audio, nullptr);
    EXPECT_TRUE(routes.audio->stem_captures.empty());
    EXPECT_EQ(read_file(input), "the user's file");
    EXPECT_FALSE(fs::exists(path("stems.voice.qelpcm"))) << "the stems are captured together or not at all";
}

TEST_F(DeviceRoutesTest, ADspProfileIsInstalledWithItsStartCycle) {
    options.dsp_profile = path("dsp.json");
    options.dsp_profile_start_cycle = 1234;
    DeviceRoutes routes = install();
    ASSERT_NE(routes.dsp_profile, nullptr);
    // The start cycle from the options becomes the first cycle the profile counts.
    EXPECT_EQ(routes.dsp_profile->first_cycle, 1234u);
    EXPECT_EQ(routes.dsp_profile->machine, &machine);
    EXPECT_TRUE(routes.replay_checkpoints.empty());
}

TEST_F(DeviceRoutesTest, FastBootDropsFramesUnlessAGalleryRecordsThem) {
    const std::vector<uint32_t> pixels(4, 0x123456);
    VideoRoute plain(&machine, nullptr, &fast_boot);
    // The flag is set after the route was built, and takes effect: the route reads it as frames
    // arrive.
    fast_boot.store(1);
    VideoRoute::frame_callback(pixels.data(), 2, 2, 1, 0, 0, &plain);
    std::vector<uint32_t> handed(pixels);
    // This callback may take the caller's vector instead of copying it, which is why the size is
    // checked afterwards.
    VideoRoute::frame_take_callback(&handed, 2, 2, 2, 0, 0, &plain);
    EXPECT_EQ(plain.latest(), nullptr);
    EXPECT_EQ(handed.size(), 4u) << "a dropped frame's vector stays with the device";

    RecordingGallery gallery;
    VideoRoute recorded(&machine, &gallery, &fast_boot);
    VideoRoute::frame_callback(pixels.data(), 2, 2, 3, 0, 0, &recorded);
    // The vector can be handed over again because the first route left its four pixels in place.
    VideoRoute::frame_take_callback(&handed, 2, 2, 4, 0, 0, &recorded);
    ASSERT_EQ(gallery.frames.size(), 2u);
    EXPECT_EQ(gallery.frames[0]->sequence, 3u);
    EXPECT_EQ(gallery.frames[1]->sequence, 4u);
    EXPECT_EQ(gallery.frames[1]->pixels, pixels);
    // The same shared frame goes to the gallery and to latest(), not two copies.
    EXPECT_EQ(recorded.latest(), gallery.frames[1]);

    fast_boot.store(0);
    VideoRoute::frame_callback(pixels.data(), 2, 2, 5, 0, 0, &plain);
    ASSERT_NE(plain.latest(), nullptr);
    EXPECT_EQ(plain.latest()->sequence, 5u);
}

TEST_F(DeviceRoutesTest, FramesAreTracedWithSizeAndSequence) {
    machine.trace_file = std::tmpfile();
    ASSERT_NE(machine.trace_file, nullptr);
    machine.ctx.pc = 0x8001000C;
    VideoRoute route(&machine, nullptr, nullptr);
    // The null pixels show that tracing needs no picture. The sequence is wider than 32 bits to
    // show what is kept of it.
    VideoRoute::frame_callback(nullptr, 512, 384, 0x100000007ull, 0, 0, &route);
    // A stream that was written must be repositioned before it is read.
    std::rewind(machine.trace_file);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, machine.trace_file), nullptr);
    std::fclose(machine.trace_file);
    // The pointer is cleared so that the machine does not keep a closed file.
    machine.trace_file = nullptr;
    // The program counter comes first, then the width 512 as 0x200. The last field packs the
    // height 384 (0x180) into its upper 32 bits and the low 32 bits of the sequence, 7, below.
    EXPECT_STREQ(std::strstr(line, "gpu_frame"), "gpu_frame,8001000c,00000200,0000018000000007\n");
}

}  // namespace
}  // namespace qel
