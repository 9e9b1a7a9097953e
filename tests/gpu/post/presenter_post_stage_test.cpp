// The post stage over the recording device with the stand-in runtime: the
// looks and their preset files, colour spaces, the worker that prepares
// presets (and drops those an newer request has overtaken), switching
// looks on and off, the per-picture settings and the beam timing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/gpu/post/presenter_post_stage.h"
#include "tests/gpu/post/chain_fixture.h"
#include "tests/support/eventually.h"

namespace qel::post {
namespace {

namespace fs = std::filesystem;

TEST(PostLooks, NamesAndPresetFiles) {
    struct Case {
        const char* word;
        Look look;
    };
    const Case words[] = {{"off", 0},     {"none", 0},     {"clean", 1},         {"arcade_cabinet", 2},
                          {"arcade_medium_res", 2},        {"arcade_medium_res_1080p", 2},
                          {"arcade_medium_res_hdr", 2},    {"consumer_tv", 3},   {"royale", 4},
                          {"kurozumi", 5}, {"guest", 6},   {"guest_hd", 7},      {"lottes", 8},
                          {"zfast", 9},    {"custom", 10}};
    for (const Case& c : words) {
        Look l = -1;
        EXPECT_TRUE(parse_look(c.word, l)) << c.word;
        EXPECT_EQ(l, c.look) << c.word;
    }
    for (const char* bad : {"Royale", "", "crt_royale", "11"}) {
        Look l = 7;
        EXPECT_FALSE(parse_look(bad, l)) << bad;
        EXPECT_EQ(l, 7);
    }
    EXPECT_STREQ(look_name(4), "royale");
    EXPECT_STREQ(look_name(11), "off");
    EXPECT_STREQ(look_name(-1), "off");

    using S = OutputColorSpace;
    struct File {
        Look look;
        const char* folder;
        std::uint32_t height;
        S space;
        const char* path;
    };
    const File files[] = {
        {2, "p", 1080, S::sdr, "p/arcade_medium_res_1080p.slangp"},
        {2, "p", 2160, S::sdr, "p/arcade_medium_res.slangp"},
        {2, "p", 1080, S::hdr10, "p/arcade_medium_res_hdr.slangp"},
        {2, "p", 2160, S::scrgb, "p/arcade_medium_res_hdr.slangp"},
        {4, "p/", 1080, S::sdr, "p/crt_royale.slangp"},
        {9, "p\\", 1080, S::sdr, "p\\crt_zfast.slangp"},
        {3, "", 1080, S::sdr, "consumer_tv.slangp"},
        {10, "p", 1080, S::sdr, "my/own.slangp"},
        {0, "p", 1080, S::sdr, ""},
        {1, "p", 1080, S::sdr, ""},
    };
    for (const File& f : files)
        EXPECT_EQ(PresenterPostStage::preset_for(f.look, f.folder, "my/own.slangp", f.height, f.space), f.path);

    EXPECT_EQ(PresenterPostStage::color_space_for(gpu::Format::r10g10b10a2_unorm, 12), S::hdr10);
    EXPECT_EQ(PresenterPostStage::color_space_for(gpu::Format::r16g16b16a16_float, -1), S::scrgb);
    EXPECT_EQ(PresenterPostStage::color_space_for(gpu::Format::r10g10b10a2_unorm, -1), S::hdr10);
    EXPECT_EQ(PresenterPostStage::color_space_for(gpu::Format::r16g16b16a16_float, 1), S::scrgb);
    EXPECT_EQ(PresenterPostStage::color_space_for(gpu::Format::r16g16b16a16_float, 0), S::sdr);
}

class StageTest : public test::RecordingChainTest {
protected:
    void SetUp() override {
        test::RecordingChainTest::SetUp();
        fake::state().parameters = {{"sharp", 0.3f}};
        for (const char* name : {"crt_royale.slangp", "crt_guest.slangp"}) preset(name);
        PresenterPostStage::Init init;
        init.chain.data_root = test::shared_data_root();
        init.chain.runtime = fake::table();
        init.preset_folder = dir.string();
        fake::state().parameters = {{"sharp", 0.3f}};
        stage = std::make_unique<PresenterPostStage>(device, init);
        out = make_output(1920, 1080);
        target.rtv_heap = out.heap;
        target.rtv_slot = out.slot;
        target.width = 1920;
        target.height = 1080;
        picture.texture = make_source(512, 384);
        picture.width = 512;
        picture.height = 384;
    }
    void TearDown() override {
        stage.reset();
        test::RecordingChainTest::TearDown();
    }
    void look(Look l) {
        StageSettings s = stage->configuration();
        s.look = l;
        stage->configure(s);
    }
    // The preset's load on the stage's worker, bounded by this process's CPU time.
    bool loaded() {
        return qel::test::eventually([&] { return stage->wait_until_loaded(0.05); }, std::chrono::milliseconds(0));
    }
    void present(const gpu::GpuImage* image = nullptr, double time = 0, bool beam = false) {
        gpu::FrameTime ft;
        ft.display_time = time;
        ft.refresh_hz = 120.0;
        ft.vsync = beam;
        frame([&](gpu::CommandList& l) { stage->frame(ft, &l, image, picture, target); });
    }

    std::unique_ptr<PresenterPostStage> stage;
    Output out;
    gpu::RenderTarget target;
    gpu::GpuImage picture;
};

TEST_F(StageTest, SwitchingALookOffAndOnAgain) {
    look(4);
    EXPECT_TRUE(stage->status().loading) << "from the look's choice, before a frame";
    present();
    ASSERT_TRUE(loaded());
    present();
    auto s = stage->status();
    EXPECT_EQ(s.active_preset, (dir / "crt_royale.slangp").string());
    EXPECT_FALSE(s.loading);
    EXPECT_EQ(s.loads, 1u);
    ASSERT_EQ(s.parameters.size(), 1u);

    look(0);
    present();
    s = stage->status();
    EXPECT_EQ(s.active_preset, "");  // the empty preset goes in on the same frame
    EXPECT_TRUE(s.parameters.empty());

    look(4);
    present();
    ASSERT_TRUE(loaded());
    present();
    EXPECT_EQ(stage->status().loads, 2u);
}

// A preset is made for the output the stage draws into: an HDR10 (PQ)
// target with the configured paper white and peak, or an SDR one.
TEST_F(StageTest, PresetsAreMadeForTheTargetsOutput) {
    StageSettings s = stage->configuration();
    s.chain.paper_white_nits = 240.0f;
    s.chain.peak_nits = 1400.0f;
    stage->configure(s);
    // The stage knows its output from the frames it drew: a look chosen
    // after a PQ frame is asked for at once for that output.
    target.colour_space = 12;  // PQ
    present();
    look(4);
    present();
    ASSERT_TRUE(loaded());
    present();
    {
        std::lock_guard lock(fake::state().mutex);
        EXPECT_EQ(fake::state().made_for_space, 1u);
        EXPECT_FLOAT_EQ(fake::state().made_for_paper_white, 240.0f);
        EXPECT_FLOAT_EQ(fake::state().made_for_peak, 1400.0f);
    }
    target.colour_space = 0;
    present();
    look(6);
    present();
    ASSERT_TRUE(loaded());
    present();
    std::lock_guard lock(fake::state().mutex);
    EXPECT_EQ(fake::state().made_for_space, 0u);
}

TEST_F(StageTest, AFailedLoadKeepsThePreviousPresetAndIsCountedOnce) {
    look(4);
    present();
    ASSERT_TRUE(loaded());
    present();
    StageSettings s = stage->configuration();
    s.look = kLookCustom;
    s.preset = (dir / "missing.slangp").string();
    stage->configure(s);
    present();
    ASSERT_TRUE(loaded());
    present();
    present();
    const auto st = stage->status();
    EXPECT_EQ(st.active_preset, (dir / "crt_royale.slangp").string());
    EXPECT_EQ(st.failures, 1u);
    EXPECT_EQ(st.last_error, "no preset at " + s.preset);
}

// A preset the worker could not make while the program closes (the close
// refuses its pipelines) ends its request unmade, with no failure counted
// and no error for the end report or the menu to say; one that fails in
// play is still counted and said.
TEST_F(StageTest, APresetThatFailsAtTheCloseIsNoFailure) {
    struct Case {
        const char* name;
        bool closing;
        std::uint64_t failures;
    };
    for (const Case& c : {Case{"at the close", true, 0}, Case{"in play", false, 1}}) {
        SCOPED_TRACE(c.name);
        StageSettings s = stage->configuration();
        s.look = kLookCustom;
        s.preset = (dir / (std::string(c.name) + ".slangp")).string();
        const std::uint64_t before = stage->status().failures;
        if (c.closing) gpu::stop_pipeline_builds();
        stage->configure(s);
        const bool ended = loaded();
        gpu::resume_pipeline_builds();
        ASSERT_TRUE(ended);
        const auto st = stage->status();
        EXPECT_EQ(st.failures - before, c.failures);
        EXPECT_EQ(st.last_error, c.closing ? "" : "no preset at " + s.preset);
        EXPECT_FALSE(st.loading);
    }
}

// A look's preset is asked for when the look is chosen: a menu that holds
// the picture (no frames) can say that it loads, and why it was refused;
// a preset that loads is loading until its first frame is made.
TEST_F(StageTest, ALoadIsAskedForAndARefusalSaidBeforeAnyFrame) {
    StageSettings s = stage->configuration();
    s.look = kLookCustom;
    s.preset = (dir / "missing.slangp").string();
    stage->configure(s);
    ASSERT_TRUE(loaded());
    auto st = stage->status();
    EXPECT_EQ(st.frames, 0u);
    EXPECT_EQ(st.failures, 1u);
    EXPECT_FALSE(st.loading);
    EXPECT_EQ(st.last_error, "no preset at " + s.preset);
    look(4);
    ASSERT_TRUE(loaded());  // prepared on the worker, not yet drawn
    st = stage->status();
    EXPECT_TRUE(st.loading) << "until its first frame";
    EXPECT_EQ(st.target_preset, (dir / "crt_royale.slangp").string());
    present();
    st = stage->status();
    EXPECT_FALSE(st.loading);
    EXPECT_EQ(st.active_preset, (dir / "crt_royale.slangp").string());
    EXPECT_EQ(st.failures, 1u);
}

TEST_F(StageTest, ThePresetOfAnOvertakenRequestIsDropped) {
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    fake::state().on_create = [&](const std::string& path) {
        if (path.find("crt_royale") == std::string::npos) return;
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    look(4);
    present();
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return held; });
    }
    look(6);
    present();
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    qel::test::WorkBound bound;
    while (stage->status().active_preset.empty() && bound.within()) {
        stage->wait_until_loaded(0.05);
        present();
    }
    const auto s = stage->status();
    EXPECT_EQ(s.active_preset, (dir / "crt_guest.slangp").string());
    EXPECT_EQ(s.loads, 1u);
    // The royale chain was made, then dropped without being installed.
    EXPECT_EQ(fake::state().chains_created, 2);
    EXPECT_EQ(fake::state().chains_freed, 1);
    fake::state().on_create = nullptr;
}

TEST_F(StageTest, WatchedFilesAreReloadedWithinThePoll) {
    StageSettings s = stage->configuration();
    s.look = 4;
    s.watch = true;
    stage->configure(s);
    present();
    ASSERT_TRUE(loaded());
    present();
    ASSERT_EQ(stage->status().loads, 1u);
    const fs::path file = dir / "crt_royale.slangp";
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    ASSERT_TRUE(qel::test::eventually([&] {
        present();
        return stage->status().reloads == 1;
    }));
    present();
    const auto st = stage->status();
    EXPECT_EQ(st.loads, 1u) << "the same path again is no new load";
    EXPECT_EQ(st.active_preset, file.string());
    EXPECT_EQ(fake::state().chains_created, 2);
}

TEST_F(StageTest, AnUnchangedPictureIsNotProcessedAgain) {
    look(1);
    picture.identity = 7;  // the presenter then holds the picture it handed on as new
    const gpu::GpuImage fresh = picture;
    present(&fresh);
    present();
    present();
    const auto s = stage->status();
    EXPECT_EQ(s.frames, 3u);
    EXPECT_EQ(s.new_images, 1u);
    EXPECT_EQ(s.chain_stats.frames, 1u);
    EXPECT_EQ(s.chain_stats.presents, 3u);
    // "clean" sharpens at least a quarter and filters sharp bilinear.
    EXPECT_FLOAT_EQ(stage->chain().settings().sharpen, 0.25f);
    EXPECT_EQ(stage->chain().settings().output_filter, 2);
}

TEST_F(StageTest, TheUsersPlacementReachesTheChain) {
    look(1);
    const struct {
        bool integer, stretch;
        std::int32_t fit_mode;
    } cases[] = {{false, false, 0}, {true, false, 0}, {false, true, 1}, {true, true, 1}};
    for (const auto& c : cases) {
        target.integer_scale = c.integer;
        target.stretch = c.stretch;
        present();
        EXPECT_EQ(stage->chain().settings().integer_scale, c.integer) << c.integer << c.stretch;
        EXPECT_EQ(stage->chain().settings().fit_mode, c.fit_mode) << c.integer << c.stretch;
    }
}

TEST_F(StageTest, BeamTimingFollowsThePictures) {
    StageSettings st = stage->configuration();
    st.chain.beam_simulation = true;
    stage->configure(st);
    const double dt = 1.0 / 120.0, span = 60.386 / 120.0;
    struct Step {
        double identity;
        double position;
        std::uint64_t resyncs;
    };
    const Step steps[] = {
        {100, 100.5, 0},                        // starts at the picture's refresh
        {95, 95.5, 1},                          // 5 behind the beam: reset and jump
        {101, 101.5, 2},                        // 5 ahead: jump
        {99, 101.5 + span - 0.1 * span, 2},     // 2 away: a tenth of a span at most
    };
    double t = 1.0;
    for (const Step& s : steps) {
        gpu::GpuImage fresh = picture;
        fresh.identity_value = s.identity;
        fresh.identity = static_cast<std::uint64_t>(s.identity);
        present(&fresh, t, true);
        t += dt;
        const auto status = stage->status();
        EXPECT_NEAR(status.beam_position, s.position, 1e-6) << s.identity;
        EXPECT_NEAR(status.beam_span, span, 1e-6);
        EXPECT_EQ(status.resyncs, s.resyncs) << s.identity;
    }
    // Three display refreshes later: two were missed.
    t += 2 * dt;
    present(nullptr, t, true);
    EXPECT_EQ(stage->status().missed_refreshes, 2u);

    // A 60 Hz display is slower than the emulated screen: no beam timing.
    gpu::FrameTime ft;
    ft.refresh_hz = 60.0;
    ft.vsync = true;
    frame([&](gpu::CommandList& l) { stage->frame(ft, &l, nullptr, picture, target); });
    EXPECT_EQ(stage->status().beam_span, 0.0);
}

}  // namespace
}  // namespace qel::post
