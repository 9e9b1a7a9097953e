// The offscreen presenter on a fake presenter and a stepped clock: its
// creation record, an unavailable presenter, timed shots, A/B pairs, switch
// bursts, the apply script's order and wait, a preview job that writes its
// PNGs and ends with the job's exit code, a bad task file, the presenter
// stages installed with the presenter and removed after it, and finishing.
#include "runtime/scene_source/offscreen/offscreen_diagnostic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "runtime/scene_source/live_scene_source.h"
#include "runtime/scene_source/previews/preview_child.h"
#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/scene_source/previews/preview_run.h"
#include "runtime/scene_source/previews/preview_tasks.h"
#include "runtime/scene_source/source_run.h"
#include "tests/board/support/temp_dir.h"
#include "tests/support/eventually.h"

namespace qel::scene_source::offscreen {
namespace {

namespace fs = std::filesystem;
using qel::test::eventually;

// Raised and lowered by the fake's constructor and destructor, so a stage event can record whether
// a presenter still existed at that moment. Atomic because the diagnostic's own thread may create
// the presenter while the test thread looks on.
std::atomic<int> g_presenters{0};  // fake presenters that exist

// A presenter whose captures are a 64 x 36 picture of `colour`.
class FakePresenter final : public gpu::Presenter {
public:
    // Keeps a reference to the fixture's atomic, not a copy, so a colour set by a later apply
    // shows in the next capture. The fixture has to outlive the presenter.
    explicit FakePresenter(std::atomic<std::uint32_t>& c) : colour(c) { ++g_presenters; }
    ~FakePresenter() override { --g_presenters; }
    void resize(std::uint32_t, std::uint32_t) override {}
    void display_changed() override {}
    void set_options(const gpu::PresentOptions&) override {}
    void submit_cpu_image(const std::uint32_t*, std::uint32_t, std::uint32_t, std::uint64_t) override {}
    void set_overlay(std::unique_ptr<gpu::OverlayFrame>) override {}
    bool gpu_source_active() const override { return true; }
    bool healthy() const override { return true; }
    std::string error() const override { return {}; }
    gpu::DisplayInfo display() const override { return {}; }
    // FinishIsOnceAndPrintsTheStatistics expects these three values word for word in the printed
    // line.
    gpu::PresenterStats statistics() const override {
        gpu::PresenterStats s;
        s.presents = 11;
        s.new_images = 7;
        s.swap_chain = "offscreen";
        return s;
    }
    // Writes a binary PPM: the text header, then three bytes per pixel. Returns false when the
    // stream failed, for example when the folder does not exist.
    bool capture_back_buffer(const std::string& path, std::uint32_t timeout_ms) override {
        EXPECT_EQ(timeout_ms, kCaptureMs);
        std::ofstream out(path, std::ios::binary);
        out << "P6\n64 36\n255\n";
        // Read once, so one picture has a single colour even if an apply changes it during the
        // write.
        const std::uint32_t c = colour.load();
        // The low byte goes out first and is the PPM's red: 0x0000FF gives the bytes FF 00 00,
        // which is red, and 0xFF0000 gives 00 00 FF, which is blue.
        for (int i = 0; i < 64 * 36; ++i) out.put(char(c & 0xFF)).put(char((c >> 8) & 0xFF)).put(char((c >> 16) & 0xFF));
        return bool(out);
    }
    std::atomic<std::uint32_t>& colour;
};

// Each test fills `settings` and the flags, then builds the diagnostic from deps(). The callbacks
// capture `this`, so the diagnostic must be gone before the fixture; being a local of the test
// body, it is.
class Offscreen : public ::testing::Test {
protected:
    // The shared:: values are globals that outlive a test, so they are reset on both sides. The
    // pause is released in TearDown as well, because the stepped sleep stops counting captures
    // while it is requested.
    void SetUp() override { shared::reset(); }
    void TearDown() override {
        shared::reset();
        set_scene_preview_pause(false);
    }

    // Deps over the fake presenter, a clock stepped by every sleep, and a
    // game that is in play and takes a capture per sleep unless held.
    OffscreenDeps deps() {
        OffscreenDeps d;
        d.setting = [this](const char* name) -> std::optional<std::string> {
            std::lock_guard lock(mutex);
            const auto found = settings.find(name);
            if (found == settings.end()) return std::nullopt;
            return found->second;
        };
        d.presenter_api_ready = [] { return true; };
        d.create = [this](const gpu::PresenterCreate& c, std::string* error) -> std::unique_ptr<gpu::Presenter> {
            // Noted before the refusal, so a test can check the size that was asked for even when
            // no presenter came of it.
            created = c;
            if (refuse) {
                *error = "no device";
                return nullptr;
            }
            return std::make_unique<FakePresenter>(colour);
        };
        d.now = [this] { return clock.load(); };
        // Nothing really waits: a sleep moves the clock on by its length and returns. on_sleep
        // runs before the capture counters move, so a result it sets is in place when the new
        // capture is counted.
        d.sleep = [this](double s) {
            clock.store(clock.load() + s);
            if (on_sleep) on_sleep(clock.load());
            // A requested pause holds the game, so neither the field number nor the capture count
            // moves until it is released, while the clock still advances.
            if (!scene_preview_pause_requested()) {
                shared::take_state = gpu::preview_capture::kPlayState;
                shared::take_vbl.fetch_add(1);
                shared::take_count.fetch_add(1);
            }
        };
        d.apply = [this](const SettingPairs& s) {
            std::lock_guard lock(mutex);
            // The clock value is kept with the pairs, so the script test can check when each step
            // was applied and not only in which order.
            applied.push_back({clock.load(), s});
            // Only "red" gives red; any other QEL_TINT value gives blue. Other names are recorded
            // but leave the picture alone.
            for (const auto& [name, value] : s)
                if (name == "QEL_TINT") colour = value == "red" ? 0x0000FFu : 0xFF0000u;
            // Stands in for the new renderer that an apply may lead to. With the flag off the
            // count stays put, and a wait for a new renderer has to run out.
            if (bump_creations) shared::creations.fetch_add(1);
        };
        // Only stores the code, so the test process lives on and the test still has to call
        // finish().
        d.exit_process = [this](int code) { exit_code = code; };
        d.install_stages = [this] { stage_event("install"); };
        d.remove_stages = [this] { stage_event("remove"); };
        return d;
    }
    // What the stage glue was asked, with the presenters there at the time.
    void stage_event(const char* what) {
        // Called through the diagnostic's callbacks and read by the test through stage_log(),
        // hence the lock on both sides.
        std::lock_guard lock(mutex);
        stage_events.push_back(std::string(what) + " with " + std::to_string(g_presenters.load()) + " presenter");
    }
    std::vector<std::string> stage_log() {
        std::lock_guard lock(mutex);
        return stage_events;
    }
    std::vector<std::string> files(const fs::path& folder) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        // A directory iterator gives no fixed order; the tests index into this list, so it is
        // sorted by name.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Runs the thread until the stepped clock reaches `until` seconds.
    void run_until(OffscreenDiagnostic& d, double until) {
        d.start("64x36");
        // The clock can step well past `until` before finish() takes effect, so `until` is a lower
        // bound. A test that counts files needs a schedule that ends by itself before that time.
        ASSERT_TRUE(eventually([&] { return clock.load() >= until; }));
        d.finish();
    }

    std::mutex mutex;
    std::map<std::string, std::string> settings;
    // Starts at 100 and not at 0, so times counted from the start differ from clock values: a
    // script step at 5 s is applied at 105.
    std::atomic<double> clock{100.0};
    std::function<void(double)> on_sleep;
    std::atomic<std::uint32_t> colour{0x808080};
    gpu::PresenterCreate created;
    bool refuse = false;
    bool bump_creations = true;
    std::vector<std::pair<double, SettingPairs>> applied;
    // -1 means that no exit was asked for yet; the job tests wait for it to change.
    std::atomic<int> exit_code{-1};
    std::vector<std::string> stage_events;
    test::TempDir dir;
};

TEST_F(Offscreen, TheCreationRecordAndAnUnavailablePresenter) {
    // The fraction is dropped, so 60.9 becomes a frame cap of 60. With the name erased, the cap is
    // 120.
    settings["QEL_SCENE_OFFSCREEN_HZ"] = "60.9";
    settings["QEL_SCENE_OFFSCREEN_INTEGER"] = "1";
    OffscreenDiagnostic d(deps());
    // The record can be asked for without start(), so no thread or presenter is involved in these
    // checks.
    const gpu::PresenterCreate c = d.creation(640, 360);
    EXPECT_EQ(c.window, nullptr);
    EXPECT_EQ(std::make_tuple(c.width, c.height, c.offscreen, c.test_format), std::make_tuple(640u, 360u, true, false));
    EXPECT_EQ(c.options.sync, 1);
    EXPECT_EQ(c.options.frame_cap, 60u);
    EXPECT_TRUE(c.options.integer_scale);
    EXPECT_EQ(c.options.filter, 1);
    EXPECT_EQ(c.options.output, gpu::OutputFormat::sdr8);
    settings.erase("QEL_SCENE_OFFSCREEN_HZ");
    EXPECT_EQ(d.creation(1, 1).options.frame_cap, 120u);

    refuse = true;
    ::testing::internal::CaptureStderr();
    OffscreenDiagnostic unavailable(deps());
    unavailable.start("640x360");
    unavailable.finish();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "offscreen presenter unavailable (no device)\n");
    EXPECT_EQ(created.width, 640u);
    EXPECT_EQ(created.height, 360u);
    EXPECT_FALSE(unavailable.running());
}

TEST_F(Offscreen, TimedShotsFromStartToEndAtTheirInterval) {
    // The folder stands before the @, then start, end and interval in seconds. The end is
    // included: 2 to 4 in steps of 0.5 gives five shots, and the run goes on to 6 s, so a sixth
    // would be noticed.
    settings["QEL_SCENE_SHOTS"] = dir.path().string() + "@2:4:0.5";
    // The result appears in each file name as _r0.
    shared::last_result = 0;
    OffscreenDiagnostic d(deps());
    run_until(d, 106.0);
    const std::vector<std::string> shots = files(dir.path());
    ASSERT_EQ(shots.size(), 5u) << "2.0, 2.5, 3.0, 3.5 and 4.0 s";
    for (const std::string& name : shots) {
        EXPECT_EQ(name.rfind("shot_0000", 0), 0u) << name;
        EXPECT_NE(name.find("_r0.ppm"), std::string::npos) << name;
    }
}

TEST_F(Offscreen, PairsForceTheArcadePictureForAThenTheSceneForB) {
    settings["QEL_SCENE_PAIRS"] = dir.path().string() + "@1:1.5:1:3";
    OffscreenDeps dd = deps();
    OffscreenDiagnostic d(std::move(dd));
    // This field number ends up in the names as v42. No result is set here, so r9 is the value
    // that shared::reset() leaves.
    shared::last_cap_vbl = 42;
    run_until(d, 103.0);
    const std::vector<std::string> pairs = files(dir.path());
    // Three pairs of two files. Sorting puts A before B within a pair, so index 0 is the first A
    // and index 5 the last B.
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_NE(pairs[0].find("_0_A_r9_v42.ppm"), std::string::npos) << pairs[0];
    EXPECT_NE(pairs[1].find("_0_B_r9_v42.ppm"), std::string::npos) << pairs[1];
    EXPECT_NE(pairs[5].find("_2_B_"), std::string::npos) << pairs[5];
    // The forcing must not outlast the pairs, or the arcade picture would stay on after the
    // diagnostic has finished.
    EXPECT_FALSE(shared::force_a.load());
}

TEST_F(Offscreen, ASwitchBurstNeedsAKnownStateAndIgnoresOtherCodes) {
    settings["QEL_SCENE_SHOTS"] = dir.path().string() + "@0:-1:1";  // no timed shots, only the folder
    // The number of pictures in a burst, numbered _00 and _01 in the names.
    settings["QEL_SCENE_SHOTS_SWITCH"] = "2";
    // 9 (neither) first, then not shown, 6 (neither), shown, shown.
    on_sleep = [](double t) {
        const double w = t - 100.0;
        // Going from 9 to 1 starts no burst, as there was no known state before. The 6 is skipped
        // and 1 stays the last known state, so the later 0 counts as the one switch, s1.
        shared::last_result = w < 1 ? 9 : w < 2 ? 1 : w < 3 ? 6 : 0;
    };
    OffscreenDiagnostic d(deps());
    run_until(d, 105.0);
    const std::vector<std::string> shots = files(dir.path());
    ASSERT_EQ(shots.size(), 2u) << "one burst of two pictures";
    EXPECT_NE(shots[0].find("_r0_s1_00.ppm"), std::string::npos) << shots[0];
    EXPECT_NE(shots[1].find("_r0_s1_01.ppm"), std::string::npos) << shots[1];
}

TEST_F(Offscreen, TheApplyScriptKeepsItsOrderAndWaitsForANewRenderer) {
    // Starting from 100, the first step runs at 105 and waits until 108. The step for 1 s is
    // overdue and runs at 108, then waits until 111, where the step for 8 s, overdue too, runs
    // with an empty list.
    settings["QEL_SCENE_APPLY_SCRIPT"] = "5:QEL_SCENE_MSAA=2|1:QEL_HUD_STYLE=original|8:";
    bump_creations = false;  // no renderer is made: each wait lasts its 3 s
    ::testing::internal::CaptureStderr();
    OffscreenDiagnostic d(deps());
    run_until(d, 112.0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::lock_guard lock(mutex);
    ASSERT_EQ(applied.size(), 3u);
    // The tolerance grows from step to step because each wait may overshoot by a little and the
    // overshoots add up.
    EXPECT_NEAR(applied[0].first, 105.0, 0.01);
    EXPECT_NEAR(applied[1].first, 108.0, 0.02) << "the earlier time follows at once after the wait";
    EXPECT_EQ(applied[1].second, (SettingPairs{{"QEL_HUD_STYLE", "original"}}));
    EXPECT_NEAR(applied[2].first, 111.0, 0.03);
    EXPECT_TRUE(applied[2].second.empty());
    EXPECT_NE(err.find("APPLY SCRIPT at 5.0 s: QEL_SCENE_MSAA=2 -> renderer creations 0 -> 0\n"), std::string::npos)
        << err;
}

TEST_F(Offscreen, APreviewJobWritesItsPicturesAndEndsWithItsExitCode) {
    namespace pc = gpu::preview_capture;
    pc::Tasks t;
    t.scene = "hall";
    t.play_fields = 3;
    t.progress_path = "progress.txt";
    t.shots.push_back({"red.png", {{"QEL_TINT", "red"}}, false, 0, 0, 0});
    t.shots.push_back({"blue.png", {{"QEL_TINT", "blue"}}, false, 0, 0, 0});
    const fs::path job = dir.path() / "job.txt";
    // The stream is a temporary, closed at the end of this statement, so the task file is complete
    // before the diagnostic reads it.
    std::ofstream(job, std::ios::binary) << pc::format_tasks(t);
    settings["QEL_PREVIEW_JOB"] = job.string();
    shared::last_result = 0;
    ::testing::internal::CaptureStderr();
    OffscreenDiagnostic d(deps());
    d.start("64x36");
    // finish() comes only after the exit code is there; called earlier, it could stop the job
    // before both pictures are written.
    ASSERT_TRUE(eventually([&] { return exit_code.load() != -1; }));
    d.finish();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit_code.load(), pc::kExitDone) << err;
    EXPECT_NE(err.find("preview job hall: result 0\n"), std::string::npos) << err;
    previews::Image red, blue;
    // The tasks give bare file names, and the pictures are found beside the task file.
    ASSERT_TRUE(previews::read_png((dir.path() / "red.png").string(), red));
    ASSERT_TRUE(previews::read_png((dir.path() / "blue.png").string(), blue));
    // Pixels hold alpha in the top byte and red in the lowest, so opaque red is 0xFF0000FF and
    // opaque blue 0xFFFF0000. Two different colours show that each picture was captured after its
    // own apply.
    EXPECT_EQ(red.pixels[0], 0xFF0000FFu);
    EXPECT_EQ(blue.pixels[0], 0xFFFF0000u);
}

TEST_F(Offscreen, AMissingTaskFileEndsWithCode5) {
    settings["QEL_PREVIEW_JOB"] = (dir.path() / "missing.txt").string();
    ::testing::internal::CaptureStderr();
    OffscreenDiagnostic d(deps());
    d.start("64x36");
    ASSERT_TRUE(eventually([&] { return exit_code.load() != -1; }));
    d.finish();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit_code.load(), gpu::preview_capture::kExitBadTaskFile);
    EXPECT_EQ(err, "preview job " + (dir.path() / "missing.txt").string() + ": line 0: empty file\n");
}

// Without a presenter a preview child ends at once instead of playing on
// while its parent waits.
TEST_F(Offscreen, APreviewJobWithoutAPresenterEndsWithCode6) {
    refuse = true;
    // This file is never written, yet the result is the missing presenter and not a bad task file:
    // the presenter comes first.
    settings["QEL_PREVIEW_JOB"] = (dir.path() / "job.txt").string();
    ::testing::internal::CaptureStderr();
    OffscreenDiagnostic d(deps());
    d.start("64x36");
    ASSERT_TRUE(eventually([&] { return exit_code.load() != -1; }));
    d.finish();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit_code.load(), gpu::preview_capture::kExitNoPresenter);
    EXPECT_EQ(err, "offscreen presenter unavailable (no device)\n");
}

TEST_F(Offscreen, ThePresenterStagesComeWithThePresenterAndGoAfterIt) {
    {
        OffscreenDiagnostic d(deps());
        d.start("64x36");
        ASSERT_TRUE(eventually([&] { return d.running(); }));
        // Read as soon as running() is true, so the stages have to be installed before the
        // diagnostic reports itself as running.
        EXPECT_EQ(stage_log(), std::vector<std::string>{"install with 1 presenter"});
        d.finish();
        // The second call, and the destructor after it, must not add another removal to the log.
        d.finish();
    }
    EXPECT_EQ(stage_log(), (std::vector<std::string>{"install with 1 presenter", "remove with 0 presenter"}))
        << "removed once, when no presenter can reach them";

    // Without a presenter there is nothing to install stages for.
    stage_events.clear();
    refuse = true;
    {
        OffscreenDiagnostic d(deps());
        d.start("64x36");
        d.finish();  // joins the thread, which asked for its presenter first
    }
    EXPECT_TRUE(created.offscreen);
    // Stages that were not installed must not be removed either, so the log stays empty through
    // finish() and the destructor.
    EXPECT_TRUE(stage_log().empty());
}

TEST_F(Offscreen, FinishIsOnceAndPrintsTheStatistics) {
    settings["QEL_PRESENT_LOG"] = "1";
    ::testing::internal::CaptureStderr();
    {
        OffscreenDiagnostic d(deps());
        d.start("64x36");
        ASSERT_TRUE(eventually([&] { return d.running(); }));
        // Reaches the diagnostic without naming it and ends it as finish() would, so the finish()
        // that follows has nothing left to do.
        gpu::stop_offscreen_presenter();  // the running one
        EXPECT_FALSE(d.running());
        d.finish();
    }
    // The diagnostic is destroyed by now, so this call must not reach it any more.
    gpu::stop_offscreen_presenter();  // none running: nothing
    // Comparing the whole output shows that the line was printed once, although two stops, a
    // finish() and the destructor all ran.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "OFFSCREEN PRESENTER: presents=11 new_images=7 offscreen\n");
}

}  // namespace
}  // namespace qel::scene_source::offscreen
