// The option-preview job over a fake child runner: what it refuses, the
// files each run gets, the judgement and outcomes in the manifest, the end
// states, a stop and the ray-tracing report. The fake child reads the task
// file it is given and paints the pictures the way a scene would.
#include "runtime/app/option_previews.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "runtime/app/option_previews_child.h"
#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/scene_source/previews/preview_plan.h"
#include "runtime/scene_source/previews/preview_tasks.h"
#include "tests/app/preview_job_waits.h"
#include "tests/support/scratch_dir.h"

namespace qel::previews {
namespace {

namespace fs = std::filesystem;
namespace capture = gpu::preview_capture;

// A missing file gives an empty string rather than an exception, so a comparison with expected
// text fails plainly. Binary mode keeps the bytes as they were written.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the value of the first pair with that name, and an empty string when there is none.
// child_environment keeps each name once, so the first match is also the last.
std::string variable(const VariablePairs& pairs, const std::string& name) {
    for (const auto& [n, v] : pairs)
        if (n == name) return v;
    return {};
}

// Every fake picture has this one size, because judge_pair counts pictures of different sizes as
// changed. With equal sizes only the colour decides the judgement.
Image solid(std::uint32_t colour) {
    Image im;
    im.width = 32;
    im.height = 18;
    im.pixels.assign(32u * 18u, colour);
    return im;
}

// What the fake child does for one scene.
struct SceneScript {
    // The defaults describe a run that succeeds: exit 0, every picture painted and a final "done".
    // A test sets only the fields in which its scene departs from that.
    int exit_code = 0;
    bool write_pictures = true;
    std::string progress = "done\n";
    std::set<std::string> same_pictures;  // options whose two pictures are alike
    std::set<std::string> left_out;       // options whose pictures it does not write
};

// Runs the real job with fake_child in place of the game process. The children run on the job's
// own thread, so a test fills scripts_ and on_run_ before start_job and reads runs_ and the
// manifest after wait_for_end. The job's state and its runner outlive a single test, which is why
// both are reset on either side of it.
class PreviewJob : public ::testing::Test {
protected:
    void SetUp() override {
        reset_job_for_test();
        config_.program = "/opt/qel/qel_port";
        config_.settings_path = (dir_.path() / "qel_settings.ini").string();
        config_.build = "test build";
        // No cache folder is passed in config_: the job puts its cache beside the settings file,
        // and this path has to name that same folder for manifest() to find anything.
        cache_ = dir_.path() / "option_previews";
        set_child_runner_for_test([this](const ChildRun& run) { return fake_child(run); });
    }
    void TearDown() override {
        reset_job_for_test();
        // The runner set in SetUp captures this, so it must be taken out before the fixture is
        // destroyed.
        set_child_runner_for_test({});
    }

    // Finds its work as the game does, through the task file named in the child's environment, so
    // a wrong variable or an unreadable task file shows up here. It then notes the run, calls the
    // test's hook, paints the pictures and writes the progress text last. Checks are EXPECT, since
    // ASSERT needs a function that returns void.
    int fake_child(const ChildRun& run) {
        const std::string task_file = variable(run.environment, "QEL_PREVIEW_JOB");
        capture::Tasks tasks;
        std::string error;
        EXPECT_TRUE(capture::parse_tasks(read(task_file), tasks, &error)) << error;
        {
            // The lock covers just the two records. The hook below runs without it, so a hook that
            // blocks does not hold mutex_.
            std::lock_guard lock(mutex_);
            runs_.push_back(tasks.scene);
            arguments_ = run.arguments;
        }
        // Called before anything is painted, so a hook can hold the child or ask for a stop while
        // its pictures are still missing.
        if (on_run_) on_run_(run);
        // Indexing the map gives a scene that no test mentioned a default script, which means a
        // successful run.
        const SceneScript script = scripts_[tasks.scene];
        const fs::path out = capture::output_folder_of(task_file, tasks);
        if (script.write_pictures) {
            for (const capture::Shot& shot : tasks.shots) {
                // The option is the part of the file name before the first dot, so one entry in
                // same_pictures or left_out covers all the pictures of that option.
                const std::string option = shot.file.substr(0, shot.file.find('.'));
                if (script.left_out.count(option) != 0) continue;
                // Each value paints its own colour unless the option changes nothing.
                std::uint32_t colour = 0xFF000000u | std::uint32_t(std::hash<std::string>{}(shot.file) & 0xFFFFFF);
                // The same grey for each of the option's pictures gives 0.0000% of pixels changed,
                // which the job records under no_change.
                if (script.same_pictures.count(option) != 0) colour = 0xFF808080u;
                EXPECT_TRUE(write_png((out / shot.file).string(), solid(colour)));
            }
        }
        std::ofstream(out / tasks.progress_path, std::ios::binary) << script.progress;
        return script.exit_code;
    }

    JobStatus wait_for_end() { return wait_for_job_end(600); }
    Manifest manifest() const { return manifest_in(cache_); }

    test::ScratchDir dir_;
    JobConfig config_;
    fs::path cache_;
    std::map<std::string, SceneScript> scripts_;
    // Empty unless a test sets it; it runs on the job's thread for each run of fake_child.
    std::function<void(const ChildRun&)> on_run_;
    std::mutex mutex_;
    std::vector<std::string> runs_;
    // Holds the latest run's arguments only, while runs_ grows with each run, across jobs too,
    // until a test clears it.
    std::vector<std::string> arguments_;
};

TEST_F(PreviewJob, RefusesWithoutTheProgramAndWhileRunningLeavingTheStatus) {
    std::string reason;
    JobConfig none = config_;
    none.program.clear();
    EXPECT_FALSE(start_job(none, reason));
    EXPECT_EQ(reason, "the game executable is not known");
    EXPECT_EQ(job_status().state, Idle);
    cancel_job();
    EXPECT_EQ(job_status().state, Idle) << "a stop outside a run does nothing";

    // The first child waits until it is let go.
    std::mutex m;
    std::condition_variable cv;
    // Stays true once set, so only the first child waits and the later scenes pass straight
    // through.
    bool go = false;
    on_run_ = [&](const ChildRun&) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return go; });
    };
    ASSERT_TRUE(start_job(config_, reason));
    // The first child cannot end before go is set, so the job is certain to be running at this
    // second start.
    EXPECT_FALSE(start_job(config_, reason));
    EXPECT_EQ(reason, "already running");
    {
        // Setting go under the mutex keeps the waiting child from missing the wake-up between its
        // check of go and its sleep.
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_all();
    // The hook refers to locals of this test, so the job has to end before they go out of scope.
    EXPECT_EQ(wait_for_end().state, Ready);
}

TEST_F(PreviewJob, OneRunPerSceneWithItsFilesThenReadyAndComplete) {
    scripts_["castle"].same_pictures = {"pickup_models"};
    // Taken before the start because the test relies on the difference, not on the counter's
    // absolute value.
    const int generation = job_generation();
    std::string reason;
    ASSERT_TRUE(start_job(config_, reason)) << reason;
    const JobStatus st = wait_for_end();
    EXPECT_EQ(st.state, Ready);
    EXPECT_EQ(st.text, "Preview images ready");
    EXPECT_EQ(st.detail, "");
    // Every shot of the plan, and its skipped options recorded.
    const Plan plan = make_plan("", "", config_.hardware);
    EXPECT_EQ(st.total, int(plan.shots.size()));
    EXPECT_EQ(st.done, int(plan.shots.size()));
    EXPECT_EQ(runs_, (std::vector<std::string>{"ice", "castle", "forest"}));
    EXPECT_EQ(job_generation(), generation + 4) << "three runs and the end";

    const Manifest m = manifest();
    EXPECT_EQ(m.version, cache_version("test build"));
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.skipped.size(), plan.skipped.size());
    EXPECT_EQ(m.no_change, (std::map<std::string, std::string>{{"pickup_models", "0.0000% of pixels changed"}}));
    EXPECT_TRUE(m.failed.empty());

    const fs::path work = cache_ / "work";
    EXPECT_EQ(read(work / "none.inputs"), kNoInputs);
    EXPECT_EQ(read(work / "bot_ice.json"), R"({"players":4,"realm":9})");
    EXPECT_NE(read(work / "settings_forest.ini").find("scene_source"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(work / "root"));
    EXPECT_FALSE(fs::exists(work / "cancel"));
    ASSERT_FALSE(arguments_.empty());
    EXPECT_EQ(arguments_.front(), "/opt/qel/qel_port");

    // A second job finds nothing missing and starts no child.
    runs_.clear();
    ASSERT_TRUE(start_job(config_, reason));
    EXPECT_EQ(wait_for_end().state, Ready);
    EXPECT_TRUE(runs_.empty());
    EXPECT_TRUE(manifest().complete);
}

TEST_F(PreviewJob, RunOutcomesGoToTheManifestAndTheJobEndsFailed) {
    // Three kinds of failure: ice exits with 4 and paints nothing, castle exits with 0 but lacks
    // one picture, and forest paints everything but exits with 3. The first and last are recorded
    // under the scene, the second under the option.
    scripts_["ice"].exit_code = 4;
    scripts_["ice"].write_pictures = false;
    scripts_["castle"].left_out = {"rt_specular"};  // exits 0 but misses a picture
    scripts_["forest"].exit_code = 3;
    std::string reason;
    ASSERT_TRUE(start_job(config_, reason));
    const JobStatus st = wait_for_end();
    EXPECT_EQ(st.state, Failed);
    // The first failure's reason, once.
    EXPECT_EQ(st.text, "Some preview images could not be made: the sample level was not reached");
    const Manifest m = manifest();
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(m.failed.at("scene:ice"), "the sample level was not reached");
    EXPECT_EQ(m.failed.count("gore"), 0u) << "a failed run gives its options no entry";
    EXPECT_EQ(m.failed.at("rt_specular"), "not captured");
    EXPECT_EQ(m.failed.at("scene:forest"), "capture stopped (exit 3)");
    EXPECT_EQ(m.failed.count("scene:castle"), 0u);

    // The next job runs only the scenes that still lack pictures; the
    // scene entries stay, the option's own entry goes once it is captured.
    scripts_.clear();
    runs_.clear();
    ASSERT_TRUE(start_job(config_, reason));
    EXPECT_EQ(wait_for_end().state, Ready);
    // Forest is not run again although its run failed, because all its pictures exist. Missing
    // pictures choose the scenes, not the failed entries.
    EXPECT_EQ(runs_, (std::vector<std::string>{"ice", "castle"}));
    const Manifest after = manifest();
    EXPECT_EQ(after.failed.count("rt_specular"), 0u);
    EXPECT_EQ(after.failed.at("scene:ice"), "the sample level was not reached");
}

TEST_F(PreviewJob, AChildThatCannotStartOrForgetsDone) {
    // fake_child still paints the pictures for ice, so the entry "could not start the game" comes
    // from the returned code alone.
    set_child_runner_for_test([this](const ChildRun& run) {
        const int r = fake_child(run);
        return runs_.back() == "ice" ? kNotStarted : r;
    });
    scripts_["castle"].progress = "ok\tx.png\n";  // no "done"
    std::string reason;
    ASSERT_TRUE(start_job(config_, reason));
    EXPECT_EQ(wait_for_end().state, Failed);
    const Manifest m = manifest();
    EXPECT_EQ(m.failed.at("scene:ice"), "could not start the game");
    EXPECT_EQ(m.failed.count("scene:castle"), 0u);
}

// A child that ends before its capture begins (no game files: it says so
// and writes no progress) would end every scene's run the same way: the job
// ends after the first with what the child said.
TEST_F(PreviewJob, AChildEndingBeforeItsCaptureEndsTheJobWithItsReason) {
    // This runner does not call fake_child, so there are no pictures and no progress text, and
    // runs_ holds log names instead of scene names.
    set_child_runner_for_test([this](const ChildRun& run) {
        {
            std::lock_guard lock(mutex_);
            runs_.push_back(run.log.filename().string());
        }
        std::ofstream(run.log, std::ios::binary)
            << "Saves are kept in /tmp/saves\nERROR: The game disk image was not found:\nroms/tolvank.img\n\nIt is "
               "the hard disk as a raw image.\n";
        return 1;
    });
    std::string reason;
    ASSERT_TRUE(start_job(config_, reason));
    const JobStatus st = wait_for_end();
    EXPECT_EQ(st.state, Failed);
    EXPECT_EQ(st.text, "Some preview images could not be made: the game disk image was not found");
    EXPECT_EQ(runs_, (std::vector<std::string>{"child_ice.log"}));
    const Manifest m = manifest();
    EXPECT_FALSE(m.complete);
    // The manifest keeps the plain exit code, while the status text above carries the child's own
    // words.
    EXPECT_EQ(m.failed.at("scene:ice"), "capture stopped (exit 1)");
}

// With several ERROR lines the last one counts, and its closing colon or full stop is dropped. A
// log without such a line gives an empty reason.
TEST(PreviewChildReason, TheLastErrorLineWithoutItsColonAndCapital) {
    const struct {
        const char* log;
        const char* reason;
    } cases[] = {
        {"ERROR: The game disk image was not found:\nroms/tolvank.img\n", "the game disk image was not found"},
        {"ERROR: first\nsome words\nERROR: The ROM set is damaged.\n", "the ROM set is damaged"},
        {"ERROR: QSN ROM missing", "QSN ROM missing"},  // an initialism keeps its capitals
        {"Saves are kept in /tmp\nno error here\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(child_failure_reason(c.log), c.reason) << c.log;
}

TEST_F(PreviewJob, AStopDuringARunEndsPausedAfterJudgingWhatExists) {
    // The stop is asked for from inside the run, on the job's thread, so cancel_job must return
    // without waiting for the job to end.
    on_run_ = [](const ChildRun&) { cancel_job(); };
    set_child_runner_for_test([this](const ChildRun& run) {
        fake_child(run);
        EXPECT_TRUE(run.stop_requested());
        return kStopped;
    });
    scripts_["ice"].same_pictures = {"sky_quality"};
    std::string reason;
    ASSERT_TRUE(start_job(config_, reason));
    const JobStatus st = wait_for_end();
    EXPECT_EQ(st.state, Paused);
    EXPECT_EQ(st.text, "Preview generation paused; Generate resumes it");
    EXPECT_EQ(runs_, (std::vector<std::string>{"ice"}));
    const Manifest m = manifest();
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(m.no_change.count("sky_quality"), 1u) << "the pictures that exist are judged";
    EXPECT_EQ(m.failed.count("scene:ice"), 0u) << "the stopped run's outcome is not recorded";
}

TEST_F(PreviewJob, AChildWithoutRayTracingSkipsItsOptionsWithoutFailing) {
    // The 0 says that ray tracing is unavailable, and the text after it ends up in brackets in the
    // skip reason.
    scripts_["castle"].progress = "ray_tracing\t0\tno ray queries\ndone\n";
    std::string reason;
    ASSERT_TRUE(start_job(config_, reason));
    // Its pictures exist here, but the report still marks the options skipped.
    EXPECT_EQ(wait_for_end().state, Ready);
    const Manifest m = manifest();
    EXPECT_EQ(m.skipped.at("ray_traced_lighting"), "Needs ray tracing hardware (no ray queries)");
    // This reason is not the hardware one: the child's report leaves it standing.
    EXPECT_EQ(m.skipped.at("rt_reflections"), "No sample level");
    EXPECT_TRUE(m.complete);
}

TEST_F(PreviewJob, AManifestOfAnotherBuildIsReplacedOneOfThisBuildKeepsItsEntries) {
    Manifest old;
    old.version = cache_version("old build");
    old.failed["scene:ice"] = "capture stopped (exit 3)";
    ASSERT_TRUE(save_manifest(cache_.string(), old));
    scripts_["ice"].left_out = {"gore"};
    std::string reason;
    ASSERT_TRUE(start_job(config_, reason));
    wait_for_end();
    Manifest m = manifest();
    // Within one cache version a scene's entry stays even after a good run, so its absence shows
    // that the old build's manifest was dropped as a whole.
    EXPECT_EQ(m.failed.count("scene:ice"), 0u);
    EXPECT_EQ(m.failed.at("gore"), "not captured");

    // Planted by hand under the current version, so the next job accepts the manifest and has to
    // correct this entry itself.
    m.skipped["gore"] = "stale reason";
    ASSERT_TRUE(save_manifest(cache_.string(), m));
    scripts_["ice"].left_out = {"gore", "sky_quality"};
    ASSERT_TRUE(start_job(config_, reason));
    wait_for_end();
    m = manifest();
    EXPECT_EQ(m.failed.at("gore"), "not captured") << "kept, and still missing";
    EXPECT_EQ(m.skipped.count("gore"), 0u) << "skipped comes from the plan";
}

}  // namespace
}  // namespace qel::previews
