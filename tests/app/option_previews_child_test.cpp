// One option-preview child run: the argument list in its three forms, the
// child's added variables kept once each, the run files, a real child (a
// shell) with its exit code, log, environment and stops, the ray-tracing
// report in a progress text, and the off/on picture judgement.
#include "runtime/app/option_previews_child.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/process/test_hooks.h"
#include "tests/support/scratch_dir.h"

namespace qel::previews {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PreviewChildRun, TheArgumentListInItsThreeForms) {
    JobConfig c;
    c.program = "/opt/qel/qel_port";
    const fs::path work = "/cache/work";
    std::vector<std::string> a = child_arguments(c, work, "hall");
    ASSERT_EQ(a.size(), 14u);
    EXPECT_EQ(a, (std::vector<std::string>{"/opt/qel/qel_port", "--play", "--headless", "--no-saves", "--data",
                                           "/cache/work/root", "--settings", "/cache/work/settings_hall.ini",
                                           "--input-replay", "/cache/work/none.inputs", "--rtc",
                                           "2000-01-01T00:00:00", "--volume", "0"}));
    c.data_root = "/data/qel";
    c.disk = "/games/disk.img";  // the pair is incomplete: the data root's game folder
    a = child_arguments(c, work, "hall");
    ASSERT_EQ(a.size(), 16u);
    EXPECT_EQ(a[14], "--data-dir");
    EXPECT_EQ(a[15], "/data/qel/game");
    c.rom_set = "/games/roms.zip";
    a = child_arguments(c, work, "hall");
    ASSERT_EQ(a.size(), 18u);
    EXPECT_EQ(std::vector<std::string>(a.begin() + 14, a.end()),
              (std::vector<std::string>{"--disk", "/games/disk.img", "--rom-zip", "/games/roms.zip"}));
    // A test that paces the job's time limits by CPU time has the children paced so.
    test_hooks().runnable_clock = true;
    a = child_arguments(c, work, "hall");
    test_hooks().runnable_clock = false;
    ASSERT_EQ(a.size(), 19u);
    EXPECT_EQ(a.back(), "--test-runnable-clock");
}

TEST(PreviewChildRun, EachVariableOnceAtItsLastPosition) {
    const VariablePairs renderer = {{"QEL_RENDERER", "software"}, {"QEL_SCENE_MSAA", "4"}, {"QEL_HUD_STYLE", "0"},
                                    {"QEL_SCENE_MSAA", "8"}};
    const VariablePairs env = child_environment("/w", "hall", renderer);
    EXPECT_EQ(env, (VariablePairs{{"QEL_HUD_STYLE", "0"},
                                  {"QEL_SCENE_MSAA", "8"},
                                  {"QEL_RENDERER", "gpu"},
                                  {"QEL_SCENE_OFFSCREEN", "1280x720"},
                                  {"QEL_SCENE_ASPECT", "window"},
                                  {"QEL_SCENE_OFFSCREEN_HZ", "60"},
                                  {"QEL_PREVIEW_JOB", "/w/tasks_hall.txt"},
                                  {"QEL_AUTOPLAY", "/w/bot_hall.json"},
                                  {"QEL_NO_MESSAGE_BOX", "1"},
                                  {"QEL_SCENE_ASYNC_REBUILD", "0"}}));
    // The parent's permission for a CPU Vulkan device goes along explicitly,
    // also over a renderer pair of the same name.
    const VariablePairs with_cpu =
        child_environment("/w", "hall", {{"QEL_GPU_ALLOW_CPU_DEVICE", "0"}, {"QEL_HUD_STYLE", "0"}}, true);
    ASSERT_FALSE(with_cpu.empty());
    EXPECT_EQ(with_cpu.front(), (std::pair<std::string, std::string>{"QEL_HUD_STYLE", "0"}));
    EXPECT_EQ(with_cpu.back(), (std::pair<std::string, std::string>{"QEL_GPU_ALLOW_CPU_DEVICE", "1"}));
    EXPECT_EQ(with_cpu.size(), 10u);
}

TEST(PreviewChildRun, TheRunFilesReplaceAnEarlierRunsFiles) {
    test::ScratchDir dir;
    std::ofstream(dir.path() / "cancel") << "cancel\n";
    std::ofstream(dir.path() / "progress_hall.txt") << "done\n";
    write_run_files(dir.path(), "hall", "QEL_PREVIEW_TASKS 1\n", "{}", "[display]\n");
    EXPECT_FALSE(fs::exists(dir.path() / "cancel"));
    EXPECT_FALSE(fs::exists(dir.path() / "progress_hall.txt"));
    EXPECT_EQ(read(dir.path() / "tasks_hall.txt"), "QEL_PREVIEW_TASKS 1\n");
    EXPECT_EQ(read(dir.path() / "bot_hall.json"), "{}");
    EXPECT_EQ(read(dir.path() / "settings_hall.ini"), "[display]\n");
    EXPECT_EQ(std::string(kNoInputs).size(), 82u);
}

// Regression: the work files were opened with an ofstream, so a FIFO in the
// work folder held the job's thread (with no reader) or took the text (with
// one). A work file is written to a regular file only; a FIFO or a link
// there is left as it is and gets nothing, and the other files are written.
TEST(PreviewChildRun, AWorkFileThatIsNoRegularFileIsNotWritten) {
    test::ScratchDir dir;
    const fs::path fifo = dir.path() / "tasks_hall.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader waits at the FIFO, so an open for writing would not block:
    // what the write leaves in it shows.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const fs::path target = dir.path() / "elsewhere.json";
    std::ofstream(target) << "mine";
    fs::create_symlink(target, dir.path() / "bot_hall.json");
    write_run_files(dir.path(), "hall", "QEL_PREVIEW_TASKS 1\n", "{}", "[display]\n");
    char got[64];
    EXPECT_LE(::read(reader, got, sizeof got), 0) << "the FIFO got text";
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "bot_hall.json"));
    EXPECT_EQ(read(target), "mine");
    EXPECT_EQ(read(dir.path() / "settings_hall.ini"), "[display]\n");
    // With no reader the write does not wait either.
    write_work_file(fifo, "again");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

class RealChild : public ::testing::Test {
protected:
    ChildRun shell(const std::string& script) const {
        ChildRun r;
        r.arguments = {"/bin/sh", "-c", script, "--headless"};
        r.log = dir.path() / "child.log";
        r.cancel_file = dir.path() / "cancel";
        return r;
    }
    test::ScratchDir dir;
};

TEST_F(RealChild, ExitCodeLogAndEnvironment) {
    ::setenv("QEL_INHERITED", "no", 1);
    ::setenv("quillfen_lower", "no", 1);
    ::setenv("KEPT_VARIABLE", "yes", 1);
    ChildRun r = shell("echo \"[$QEL_INHERITED][$quillfen_lower][$KEPT_VARIABLE][$QEL_ADDED]\"; echo err >&2; exit 7");
    r.environment = {{"QEL_ADDED", "added"}};
    EXPECT_EQ(run_child(r), 7);
    EXPECT_EQ(read(r.log), "[][][yes][added]\nerr\n");
    ::unsetenv("QEL_INHERITED");
    ::unsetenv("quillfen_lower");
    ::unsetenv("KEPT_VARIABLE");
}

// The child's log opens through the run's guard and the regular-file-only
// open: a link there to the disk image leaves the image whole, a FIFO
// there is neither waited on nor written, and the child runs either way.
TEST_F(RealChild, ALinkOrAFifoAtTheLogIsRefusedAndTheChildStillRuns) {
    const fs::path disk = dir.path() / "disk.img";
    std::ofstream(disk) << std::string(4096, 'D');
    OutputPathGuard guard = make_output_path_guard();
    guard.add_input(disk, "original disk image", false);
    publish_run_guard(guard);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        bool (*still)(const fs::path&);
    };
    const Case cases[] = {
        {"link to the disk image", [&](const fs::path& log) { fs::create_symlink(disk, log); },
         [](const fs::path& log) { return fs::is_symlink(log); }},
        {"FIFO", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
         [](const fs::path& log) { return fs::is_fifo(log); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildRun r = shell("echo written; exit 5");
        fs::remove(r.log);
        c.plant(r.log);
        EXPECT_EQ(run_child(r), 5) << "the child ran";
        EXPECT_TRUE(c.still(r.log));
        EXPECT_EQ(fs::file_size(disk), 4096u) << "the disk image is whole";
        EXPECT_EQ(read(disk), std::string(4096, 'D'));
    }
    // The disk image named as the log itself is refused too.
    ChildRun r = shell("echo written; exit 5");
    r.log = disk;
    EXPECT_EQ(run_child(r), 5);
    EXPECT_EQ(read(disk), std::string(4096, 'D'));
    publish_run_guard(make_output_path_guard());
}

TEST_F(RealChild, AStopWritesTheCancelFileAndEndsAChildThatIgnoresIt) {
    // This child ends once the cancel file appears.
    ChildRun polite = shell("while [ ! -e '" + (dir.path() / "cancel").string() + "' ]; do sleep 0.05; done; exit 3");
    polite.stop_requested = [] { return true; };
    EXPECT_EQ(run_child(polite), kStopped);
    EXPECT_EQ(read(dir.path() / "cancel"), "cancel\n");

    // This one ignores it and is ended after the grace time.
    fs::remove(dir.path() / "cancel");
    ChildRun stubborn = shell("trap '' TERM; sleep 600");
    stubborn.stop_requested = [] { return true; };
    stubborn.grace_seconds = 0.2;
    EXPECT_EQ(run_child(stubborn), kStopped);
}

TEST_F(RealChild, AChildPastItsTimeLimitIsStoppedThenEnded) {
    // A stepped clock: every look at it is 1000 s later, so the limit is
    // past at the first wait step and the grace time at the next.
    struct Case {
        const char* name;
        std::string script;
    };
    const Case cases[] = {
        {"ends at the cancel file", "while [ ! -e '" + (dir.path() / "cancel").string() + "' ]; do sleep 0.05; done; exit 3"},
        {"ignores everything", "trap '' TERM; sleep 600"},
    };
    for (const Case& c : cases) {
        fs::remove(dir.path() / "cancel");
        double clock = 0.0;
        ChildRun r = shell(c.script);
        r.time_limit_seconds = 900.0;
        r.now = [&clock] { return clock += 1000.0; };
        EXPECT_EQ(run_child(r), kOverran) << c.name;
        EXPECT_EQ(read(dir.path() / "cancel"), "cancel\n") << c.name;
    }
    // Within the limit the child's own exit code stands.
    double clock = 0.0;
    ChildRun quick = shell("exit 5");
    quick.time_limit_seconds = 900.0;
    quick.now = [&clock] { return clock += 1.0; };
    EXPECT_EQ(run_child(quick), 5);
    EXPECT_GT(child_time_limit(900.0, 12), 900.0 + 12 * 90.0) << "room for every shot's first picture";
}

TEST_F(RealChild, AProgramThatCannotStart) {
    ChildRun r;
    r.arguments = {(dir.path() / "missing").string()};
    EXPECT_EQ(run_child(r), kNotStarted);
    EXPECT_EQ(run_child(ChildRun{}), kNotStarted);
    // Never looked up on the search path or in the current folder, never a folder.
    r.arguments = {"sh", "-c", "exit 0"};
    EXPECT_EQ(run_child(r), kNotStarted);
    r.arguments = {dir.path().string()};
    EXPECT_EQ(run_child(r), kNotStarted);
    r.arguments = {"/bin/sh", "-c", std::string("exit 0\0; exit 9", 15)};
    EXPECT_EQ(run_child(r), kNotStarted);
    r.arguments = {"/bin/sh", "-c", "exit 0"};
    EXPECT_EQ(run_child(r), 0) << "the same child with clean arguments starts";
}

TEST(PreviewChildRun, TheRayTracingReport) {
    EXPECT_EQ(ray_tracing_unavailable("waiting a\nray_tracing\t0\tno hardware\nok\tx.png\n"), "no hardware");
    EXPECT_EQ(ray_tracing_unavailable("ray_tracing\t0\tno final newline"), "no final newline");
    EXPECT_EQ(ray_tracing_unavailable("ray_tracing\t1\t\n"), std::nullopt);
    EXPECT_EQ(ray_tracing_unavailable("ray_tracing\t-1\t\n"), std::nullopt);
}

Image picture(int w, int h, std::uint32_t colour) {
    Image im;
    im.width = w;
    im.height = h;
    im.pixels.assign(std::size_t(w) * std::size_t(h), colour);
    return im;
}

TEST(PreviewChildRun, TheJudgementOfAPicturePair) {
    const Image grey = picture(50, 20, 0xFF808080u);  // 1000 pixels
    Judgement j = judge_pair(grey, grey);
    EXPECT_FALSE(j.changed);
    EXPECT_EQ(j.text, "0.0000% of pixels changed");
    EXPECT_TRUE(judge_pair(grey, picture(20, 50, 0xFF808080u)).changed) << "other sizes";
    EXPECT_TRUE(judge_pair(Image{}, grey).changed) << "an empty picture";

    Image two = grey;  // exactly 0.2 % of the pixels differ: a change
    two.pixels[0] = two.pixels[1] = 0xFF808080u + 13;
    j = judge_pair(grey, two);
    EXPECT_TRUE(j.changed);
    EXPECT_EQ(j.text, "0.2000% of pixels changed");
    Image one = grey;
    one.pixels[0] = 0xFF808080u + 13;
    EXPECT_FALSE(judge_pair(grey, one).changed);

    // 600 of the 1000 pixels off by 6 in red (under the step) give a mean
    // of exactly 1.2: a change; 599 of them do not.
    Image mean = grey;
    for (int i = 0; i < 600; ++i) mean.pixels[std::size_t(i)] += 6;
    EXPECT_TRUE(judge_pair(grey, mean).changed);
    mean.pixels[0] = grey.pixels[0];
    EXPECT_FALSE(judge_pair(grey, mean).changed);
}

}  // namespace
}  // namespace qel::previews
