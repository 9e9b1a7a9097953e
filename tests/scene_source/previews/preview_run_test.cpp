// The preview job runner over a fake program with a stepped clock: the
// progress file's lines, the settling, the skips, the failures and the
// results.
#include "runtime/scene_source/previews/preview_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/scene_source/previews/preview_image.h"

namespace qel::gpu::preview_capture {
namespace {

namespace fs = std::filesystem;

// A program whose clock moves only when the job sleeps.
struct FakeProgram {
    // The time limit and the settling are measured on this clock, so a job with a 30 second limit
    // can run out of time without the test waiting.
    double clock = 0.0;
    std::uint64_t creations = 0, count = 0;
    std::uint32_t state = kPlayState, result = 0;
    bool paused = false, frames_while_paused = false;
    // With 0 the hook also writes a reason. The default -1 leaves the reason alone, and -1 is also
    // what the progress file shows when there is no ray_tracing hook.
    int rt = -1;
    int changing = 0;  // pictures change every capture while set
    std::uint8_t grey = 0x80;
    Variables applied;
    std::vector<Variables> applies;
    int captures = 0;

    // The lambdas hold this, so a test can change a field after calling hooks() and the job sees
    // it at its next call. The program must outlive the hooks and stay at its address. parent_gone
    // and settle_max_seconds are not set here and keep the defaults of Hooks.
    Hooks hooks(const fs::path& folder) {
        Hooks h;
        h.capture = [this](const std::string& path) {
            ++captures;
            // Captures give 40, 80 and so on; the seventh wraps, 280 - 256 = 24. Two captures in a
            // row are 40 apart modulo 256, so they never match and the picture cannot settle.
            const std::uint8_t v = std::uint8_t(changing ? captures * 40 : grey);
            std::string bytes = "P6\n64 36\n255\n";
            bytes.append(64 * 36 * 3, char(v));
            // The temporary stream closes at the end of this statement, so the whole picture is on
            // disk before the hook returns.
            std::ofstream(path, std::ios::binary) << bytes;
            return true;
        };
        h.renderer_creations = [this] { return creations; };
        h.last_result = [this] { return result; };
        h.taken = [this](std::uint32_t& s, std::uint32_t& vbl, std::uint64_t& c) {
            // Frames advance with each look at the taken captures, not with the clock. A hold
            // stops the count, unless frames_while_paused plays a host that ignores it.
            if (!paused || frames_while_paused) ++count;
            s = state;
            // Two vblanks for each capture: a count of 5 reads as 10, a count of 1 as 2. These are
            // the numbers in the frozen lines expected below.
            vbl = std::uint32_t(count * 2);
            c = count;
        };
        h.apply = [this](const Variables& v) {
            applies.push_back(v);
            ++creations;
        };
        h.pause = [this](bool on) { paused = on; };
        h.stop_requested = [] { return false; };
        h.sleep = [this](double s) { clock += s; };
        h.ray_tracing = [this](std::string* reason) {
            if (rt == 0) *reason = "no device support";
            return rt;
        };
        h.now = [this] { return clock; };
        h.output_folder = folder.string();
        return h;
    }
};

class PreviewRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder.
        // Whatever an earlier process with the same id left there is removed before the folder is
        // made.
        dir_ = fs::temp_directory_path() / ("qel_preview_run_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        tasks_.scene = "town";
        tasks_.play_fields = 5;
        tasks_.timeout = 30;
        // This name and the cancel name are relative; the job finds both in the output folder,
        // which is dir_.
        tasks_.progress_path = "progress.txt";
        tasks_.cancel_path = "cancel";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string progress() const {
        // Binary mode lets the tests compare the bytes exactly. A file that does not exist reads
        // as an empty string.
        std::ifstream in(dir_ / "progress.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir_;
    Tasks tasks_;
    FakeProgram program_;
};

TEST_F(PreviewRun, WritesShotsAndReportsEachOutcome) {
    // The last three numbers of a shot are crop width, x and y, in that order.
    tasks_.shots.push_back({"a.png", {{"QEL_A", "1"}}, false, 0, 0, 0});
    tasks_.shots.push_back({"rt.png", {}, true, 0, 0, 0});
    // The folder sub does not exist yet; the job has to make it before it can write the picture.
    tasks_.shots.push_back({"sub/c.png", {}, false, 0.5, 0, 0});
    program_.rt = 0;
    const Hooks hooks = program_.hooks(dir_);
    EXPECT_EQ(run(tasks_, hooks), kDone);
    // Play frames: five captures in play, then held; the vblank counter of
    // the last capture taken is 2 x 6 (the sixth call froze it).
    EXPECT_TRUE(program_.paused);
    EXPECT_EQ(progress(), "waiting town\nfrozen 10\nray_tracing\t0\tno device support\nok\ta.png\n"
                          "skip\trt.png\tray tracing\nok\tsub/c.png\n"
                          "done\n");
    // Three shots but two applies: the skipped ray tracing shot must not change the program's
    // variables.
    ASSERT_EQ(program_.applies.size(), 2u);
    EXPECT_EQ(program_.applies[0], tasks_.shots[0].variables);
    for (const char* name : {"a.png", "sub/c.png"}) {
        ASSERT_TRUE(fs::exists(dir_ / name)) << name;
        // The raw capture lies beside its picture, so for sub/c.png the place to look is inside
        // sub.
        EXPECT_FALSE(fs::exists(dir_ / fs::path(name).parent_path() / "preview_tmp.ppm"));
    }
    EXPECT_FALSE(fs::exists(dir_ / "rt.png"));
}

TEST_F(PreviewRun, ChangingPictureIsKeptUnsettledAndNoPictureFails) {
    tasks_.shots.push_back({"moving.png", {}, false, 0, 0, 0});
    program_.changing = 1;
    Hooks hooks = program_.hooks(dir_);
    const double start = program_.clock;
    EXPECT_EQ(run(tasks_, hooks), kDone);
    EXPECT_NE(progress().find("ok_unsettled\tmoving.png\n"), std::string::npos);
    // An unsettled picture may be kept only after the full settling time has passed on the fake
    // clock.
    EXPECT_GE(program_.clock - start, hooks.settle_max_seconds);
    EXPECT_FALSE(fs::exists(dir_ / "preview_tmp.ppm"));

    // Progress lines are appended, so the old file goes first and the checks below see the second
    // run alone.
    fs::remove(dir_ / "progress.txt");
    program_.result = 1;  // the scene is never shown
    program_.captures = 0;
    tasks_.shots = {{"none.png", {}, false, 0, 0, 0}};
    EXPECT_EQ(run(tasks_, hooks), kDone);
    EXPECT_NE(progress().find("fail\tnone.png\tno 3D picture\ndone\n"), std::string::npos);
    // The job must give up on the result code alone, without asking for a capture.
    EXPECT_EQ(program_.captures, 0);
    EXPECT_FALSE(fs::exists(dir_ / "none.png"));
}

TEST_F(PreviewRun, UnwritablePictureFailsAndTheJobGoesOn) {
    // A folder that has the picture's name makes the write fail.
    fs::create_directories(dir_ / "blocked.png");
    tasks_.shots.push_back({"blocked.png", {}, false, 0, 0, 0});
    tasks_.shots.push_back({"fine.png", {}, false, 0, 0, 0});
    EXPECT_EQ(run(tasks_, program_.hooks(dir_)), kDone);
    EXPECT_NE(progress().find("fail\tblocked.png\tcannot write\nok\tfine.png\ndone\n"), std::string::npos);
}

TEST_F(PreviewRun, EndsOnTimeoutCancelAndStop) {
    tasks_.shots.push_back({"a.png", {}, false, 0, 0, 0});
    // Frames outside play reset the count: play is never reached.
    program_.state = 0x4001;
    EXPECT_EQ(run(tasks_, program_.hooks(dir_)), kTimedOut);
    EXPECT_EQ(progress(), "waiting town\ntimeout\n");
    EXPECT_GT(program_.clock, tasks_.timeout);
    EXPECT_FALSE(program_.paused);

    fs::remove(dir_ / "progress.txt");
    // The state is still outside play, so this run ends while waiting, and the cancel is reported
    // in place of a timeout.
    std::ofstream(dir_ / "cancel") << "";
    EXPECT_EQ(run(tasks_, program_.hooks(dir_)), kCancelled);
    EXPECT_EQ(progress(), "waiting town\ncancelled\n");

    fs::remove(dir_ / "progress.txt");
    // With the cancel file left in place the next run would have two reasons to end.
    fs::remove(dir_ / "cancel");
    Hooks stopping = program_.hooks(dir_);
    stopping.stop_requested = [] { return true; };
    EXPECT_EQ(run(tasks_, stopping), kStopRequested);
    // A stop adds no closing line, unlike a timeout or a cancel.
    EXPECT_EQ(progress(), "waiting town\n");
}

TEST_F(PreviewRun, AHostThatNeverHoldsTheGameEndsTheFreezeByTimeLimitOrCancel) {
    tasks_.shots.push_back({"a.png", {}, false, 0, 0, 0});
    program_.frames_while_paused = true;  // the hold is asked for, frames keep coming
    EXPECT_EQ(run(tasks_, program_.hooks(dir_)), kTimedOut);
    EXPECT_TRUE(program_.paused) << "the hold was asked for";
    // There is no frozen line, because that is written only once the frames have stopped.
    EXPECT_EQ(progress(), "waiting town\ntimeout\n");
    EXPECT_GT(program_.clock, tasks_.timeout);
    EXPECT_LT(program_.clock, tasks_.timeout + 1.0) << "the limit counts from the run's start";
    EXPECT_FALSE(fs::exists(dir_ / "a.png"));

    fs::remove(dir_ / "progress.txt");
    // The second run starts again from 0, so that the 5 second mark below falls well before the 30
    // second limit.
    program_.clock = 0.0;
    Hooks hooks = program_.hooks(dir_);
    // The cancel file appears while the job waits for the picture to stand still.
    hooks.sleep = [this](double s) {
        program_.clock += s;
        if (program_.paused && program_.clock > 5.0) std::ofstream(dir_ / "cancel") << "";
    };
    EXPECT_EQ(run(tasks_, hooks), kCancelled);
    EXPECT_EQ(progress(), "waiting town\ncancelled\n");
    // The file appears just after 5 seconds, so ending before 6 shows that the job looks for it
    // throughout the freeze.
    EXPECT_LT(program_.clock, 6.0);
}

TEST_F(PreviewRun, AGoneParentEndsTheRunAsACancel) {
    tasks_.shots.push_back({"a.png", {}, false, 0, 0, 0});
    tasks_.shots.push_back({"b.png", {}, false, 0, 0, 0});
    struct Case {
        const char* when;
        std::uint32_t state;
        bool gone_after_first_shot;
        const char* progress_end;
    };
    for (const Case& c : {Case{"while waiting for play", 0x4001, false, "waiting town\ncancelled\n"},
                          Case{"between shots", kPlayState, true, "\nok\ta.png\ncancelled\n"}}) {
        SCOPED_TRACE(c.when);
        fs::remove(dir_ / "progress.txt");
        // The second case takes this picture's existence as the sign that the parent has gone; a
        // leftover one would end the run before its first shot.
        fs::remove(dir_ / "a.png");
        // A new program clears the clock, the count and the hold of the case before.
        program_ = FakeProgram{};
        program_.state = c.state;
        Hooks hooks = program_.hooks(dir_);
        hooks.parent_gone = [&] { return c.gone_after_first_shot ? fs::exists(dir_ / "a.png") : program_.clock >= 1.0; };
        EXPECT_EQ(run(tasks_, hooks), kCancelled);
        const std::string p = progress();
        // If the text were shorter than the expected end, the subtraction below would wrap around
        // and substr would throw, so the test stops here.
        ASSERT_GE(p.size(), std::string(c.progress_end).size()) << p;
        EXPECT_EQ(p.substr(p.size() - std::string(c.progress_end).size()), c.progress_end) << p;
        EXPECT_FALSE(fs::exists(dir_ / "b.png"));
        EXPECT_LT(program_.clock, tasks_.timeout) << "ended by the parent's going, not by the time limit";
    }
}

TEST_F(PreviewRun, ZeroPlayFieldsFreezesAtOnceWithoutShots) {
    // No frames of play are asked for and no shots are listed, so the run goes from the hold
    // straight to done.
    tasks_.play_fields = 0;
    program_.state = 0;
    Hooks hooks = program_.hooks(dir_);
    hooks.ray_tracing = nullptr;
    EXPECT_EQ(run(tasks_, hooks), kDone);
    EXPECT_TRUE(program_.paused);
    // The one look at the taken captures (one fake frame) comes before the
    // play check, so the game is held after a single frame.
    EXPECT_EQ(program_.count, 1u);
    EXPECT_EQ(progress(), "waiting town\nfrozen 2\nray_tracing\t-1\t\ndone\n");
}

TEST(PreviewProgress, AppendsLinesAndIgnoresFailures) {
    const fs::path dir = fs::temp_directory_path() / ("qel_preview_progress_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "p.txt").string();
    append_progress(file, "one");
    append_progress(file, "two\tx");
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "one\ntwo\tx\n");
    // The folder is missing, so the file cannot be opened; the line is lost and the caller hears
    // nothing of it.
    EXPECT_NO_THROW(append_progress((dir / "missing" / "p.txt").string(), "lost"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel::gpu::preview_capture
