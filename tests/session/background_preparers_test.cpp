// Background preparer processes: real children started with their own
// environment (the parent's stays as it was), their exit codes, waits and
// time-outs, below-normal priority, ending them at exit, and the ".pending"
// marks that name a running preparer.
#include "runtime/session/fast_boot/background_preparers.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/platform/files/output_path_guard.h"
#include "runtime/session/fast_boot/background_children.h"
#include "runtime/settings/bridge/renderer_record.h"
#include "tests/import/scratch_dir.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using import_test::ScratchDir;

const fs::path kChild = QEL_PREPARER_CHILD;
// The bound of a wait for a child that ends by itself: only a net for a
// hang, far beyond what a loaded machine takes.
constexpr std::uint32_t kChildEndsMs = 30u * 60u * 1000u;
const std::string kKey(64, 'c');

struct Report {
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool has_env(const std::string& entry) const { return std::find(env.begin(), env.end(), entry) != env.end(); }
    bool has_name(const std::string& name) const {
        return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    }
};

// Waits for the child's report (moved into place whole by the child).
Report read_report(const fs::path& path) {
    test::eventually([&] { return fs::exists(path); });
    Report r;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("arg:", 0) == 0) r.args.push_back(line.substr(4));
        if (line.rfind("env:", 0) == 0) r.env.push_back(line.substr(4));
    }
    return r;
}

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(ChildEnvironment, PairsApplyInOrderOverTheParentsCopy) {
    const std::vector<std::string> parent = {"HOME=/h", "QEL_PREPARE_CASTLE_CACHE=1", "KEEP=a=b", "NOEQUALS"};
    struct Case {
        EnvironmentPairs pairs;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, parent},
        {{{"NEW", "1"}}, {"HOME=/h", "QEL_PREPARE_CASTLE_CACHE=1", "KEEP=a=b", "NOEQUALS", "NEW=1"}},
        {{{"HOME", "/x"}}, {"QEL_PREPARE_CASTLE_CACHE=1", "KEEP=a=b", "NOEQUALS", "HOME=/x"}},
        // An empty value removes the variable, even one a castle preparer has.
        {{{"QEL_PREPARE_CASTLE_CACHE", ""}}, {"HOME=/h", "KEEP=a=b", "NOEQUALS"}},
        // A later pair wins; a prefix of another name is another variable.
        {{{"A", "1"}, {"A", ""}, {"KEE", "2"}}, {"HOME=/h", "QEL_PREPARE_CASTLE_CACHE=1", "KEEP=a=b", "NOEQUALS", "KEE=2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(child_environment(parent, c.pairs), c.expected);
}

class Preparers : public testing::Test {
protected:
    void TearDown() override { background_children_stop(); }
    fs::path report() const { return dir_.path() / "report.txt"; }
    fs::path cache() const { return dir_.path() / "castle-boot.cache"; }
    ScratchDir dir_;
};

TEST_F(Preparers, CastlePreparerGetsItsVariablesAndExactArguments) {
    const std::vector<std::string> before = current_environment();
    const char* parent_castle = std::getenv("QEL_PREPARE_CASTLE_CACHE");
    pid_t pid = 0;
    const std::uint32_t code =
        castle_refresh_spawn({}, {report().string(), "exit", "7", "with space\\", "", "quote\"d", "tab\there"}, true,
                             kChildEndsMs, &pid, kChild);
    EXPECT_EQ(code, 7u);
    EXPECT_GT(pid, 0);

    const Report r = read_report(report());
    const std::vector<std::string> args = {kChild.string(), report().string(), "exit", "7", "with space\\", "",
                                           "quote\"d", "tab\there", "--headless"};
    EXPECT_EQ(r.args, args);
    EXPECT_TRUE(r.has_env("QEL_PREPARE_CASTLE_CACHE=background"));
    EXPECT_TRUE(r.has_env("QEL_NO_MESSAGE_BOX=1"));
    for (const std::string& e : before) {
        if (e.rfind("QEL_PREPARE_CASTLE_CACHE=", 0) == 0 || e.rfind("QEL_NO_MESSAGE_BOX=", 0) == 0) continue;
        EXPECT_TRUE(r.has_env(e)) << e;
    }
    // The parent's own environment is exactly as it was.
    EXPECT_EQ(current_environment(), before);
    EXPECT_EQ(std::getenv("QEL_PREPARE_CASTLE_CACHE"), parent_castle);
    // A waited child is reaped, never listed.
    std::lock_guard<std::mutex> lock(g_children_mutex);
    EXPECT_EQ(std::count(g_children.begin(), g_children.end(), pid), 0);
}

TEST_F(Preparers, BackgroundChildIsNeverACastlePreparer) {
    const std::vector<std::string> before = current_environment();
    const std::uint32_t code =
        background_spawn({}, {report().string(), "exit", "0"},
                         {{"QEL_PREPARE_CASTLE_CACHE", "background"}, {"QEL_ATTRACT_DEMO", "demo 3"}}, true,
                         kChildEndsMs, nullptr, kChild);
    EXPECT_EQ(code, 0u);
    const Report r = read_report(report());
    EXPECT_FALSE(r.has_name("QEL_PREPARE_CASTLE_CACHE"));
    EXPECT_TRUE(r.has_env("QEL_ATTRACT_DEMO=demo 3"));
    EXPECT_TRUE(r.has_env("QEL_NO_MESSAGE_BOX=1"));
    EXPECT_EQ(current_environment(), before);
}

// The renderer options reach a child in its own block as the run's record
// holds them: a record option the run's record leaves unset is left out
// even when the parent's environment has it; the parent's stays as it was.
TEST_F(Preparers, ChildGetsTheRunsRecordInItsOwnBlock) {
    ::setenv("QEL_SCENE_GOD_RAYS", "high", 1);
    const RendererRecord run = renderer_record_with({}, {{"QEL_SCENE_RT", "ultra"}, {"QEL_HUD_STYLE", "inline"}});
    const std::vector<std::string> before = current_environment();
    struct Case {
        const char* name;
        std::uint32_t (*spawn)(const RendererRecord&, const fs::path& report);
    };
    const Case cases[] = {
        {"background child",
         [](const RendererRecord& r, const fs::path& report) {
             return background_spawn(r, {report.string(), "exit", "0"}, {{"QEL_HUD_STYLE", "original"}}, true,
                                     kChildEndsMs, nullptr, kChild);
         }},
        {"castle preparer",
         [](const RendererRecord& r, const fs::path& report) {
             return castle_refresh_spawn(r, {report.string(), "exit", "0"}, true, kChildEndsMs, nullptr, kChild);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(report());
        EXPECT_EQ(c.spawn(run, report()), 0u);
        const Report r = read_report(report());
        EXPECT_TRUE(r.has_env("QEL_SCENE_RT=ultra"));
        EXPECT_FALSE(r.has_name("QEL_SCENE_ASPECT"));
        EXPECT_FALSE(r.has_name("QEL_SCENE_GOD_RAYS"));
        EXPECT_EQ(current_environment(), before);
        EXPECT_EQ(std::getenv("QEL_SCENE_RT"), nullptr);
    }
    // The launch's own pairs win over the record.
    fs::remove(report());
    ASSERT_EQ(cases[0].spawn(run, report()), 0u);
    EXPECT_TRUE(read_report(report()).has_env("QEL_HUD_STYLE=original"));
    fs::remove(report());
    ASSERT_EQ(cases[1].spawn(run, report()), 0u);
    EXPECT_TRUE(read_report(report()).has_env("QEL_HUD_STYLE=inline"));
    ::unsetenv("QEL_SCENE_GOD_RAYS");
}

// A copy of the program must not open the diagnostic outputs of the run
// that started it: started with the run's own switches it would empty or
// replace the run's scene recording, coverage map or logs. Its children
// lose those switches and keep every other variable: the folders, the
// settings file, the caches, the preparer switches and the switches that
// name no output.
TEST_F(Preparers, ChildrenLoseTheDiagnosticOutputSwitchesAndKeepTheRest) {
    const std::vector<std::pair<const char*, const char*>> lost = {
        {"QEL_SCENE_RECORD", "/tmp/run.qsr"},       {"QEL_COVERAGE_OUT", "/tmp/run.cov"},
        {"QEL_UI_LAYOUT_LOG", "/tmp/layout.txt"},   {"QEL_SOUND_EVENT_LOG", "/tmp/events.txt"},
        {"QEL_VOODOO_DUMP", "/tmp/run.vdmp"},       {"QEL_SOAK_DIR", "/tmp/soak"},
        {"QEL_STEM_CAPTURE", "/tmp/stems"},         {"QEL_REPLAY_CHECKPOINT", "100:/tmp/at100.state"},
    };
    const std::vector<std::pair<const char*, const char*>> kept = {
        {"QEL_DATA_ROOT", "/tmp/data"},
        {"QEL_SETTINGS_FILE", "/tmp/settings.ini"},
        {"QEL_SAVE_DIR", "/tmp/saves"},
        {"QEL_ATTRACT_DEMO_CACHE_DIR", "/tmp/demo-cache"},
        {"QEL_GPU_SHADER_CACHE", "/tmp/shaders"},
        {"QEL_GPU_ALLOW_CPU_DEVICE", "1"},
        {"QEL_NO_FLYOVER_BOOT", "1"},
        // A switch of the recorder that names no output, and a name that
        // only begins like a diagnostic switch's.
        {"QEL_SCENE_RECORD_VERIFY", "1"},
        {"QEL_SCENE_RECORDS", "x"},
    };
    for (const auto& [name, value] : lost) ::setenv(name, value, 1);
    for (const auto& [name, value] : kept) ::setenv(name, value, 1);
    const std::vector<std::string> before = current_environment();
    struct Case {
        const char* name;
        std::uint32_t (*spawn)(const fs::path& report);
    };
    const Case cases[] = {
        {"castle preparer",
         [](const fs::path& report) {
             return castle_refresh_spawn({}, {report.string(), "exit", "0"}, true, kChildEndsMs, nullptr, kChild);
         }},
        {"attract demo preparer",
         [](const fs::path& report) {
             return background_spawn({}, {report.string(), "exit", "0"}, {{"QEL_ATTRACT_DEMO_PREPARE", "d.demo"}},
                                     true, kChildEndsMs, nullptr, kChild);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(report());
        ASSERT_EQ(c.spawn(report()), 0u);
        const Report r = read_report(report());
        for (const auto& [name, value] : lost) EXPECT_FALSE(r.has_name(name)) << name;
        for (const auto& [name, value] : kept) EXPECT_TRUE(r.has_env(std::string(name) + "=" + value)) << name;
        // This process still has them all.
        EXPECT_EQ(current_environment(), before);
    }
    // A launch's own pairs are its choice: one that names an output reaches
    // the child.
    fs::remove(report());
    ASSERT_EQ(background_spawn({}, {report().string(), "exit", "0"}, {{"QEL_SOUND_EVENT_LOG", "/tmp/child.txt"}}, true,
                               kChildEndsMs, nullptr, kChild),
              0u);
    const Report given = read_report(report());
    EXPECT_TRUE(given.has_env("QEL_SOUND_EVENT_LOG=/tmp/child.txt"));
    EXPECT_FALSE(given.has_name("QEL_SCENE_RECORD"));
    for (const auto& [name, value] : lost) ::unsetenv(name);
    for (const auto& [name, value] : kept) ::unsetenv(name);
}

// This process's own arguments as a copy started with them gets them: the
// options that name diagnostic outputs go with their values, in either
// form; every other word stays in its place.
TEST(ChildArguments, OptionsNamingDiagnosticOutputsAreLeftOut) {
    struct Case {
        std::vector<std::string> own;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"--disk", "d.img", "--rom-zip", "r.zip"}, {"--disk", "d.img", "--rom-zip", "r.zip"}},
        {{"--play", "--trace", "t.txt", "--disk", "d.img"}, {"--play", "--disk", "d.img"}},
        {{"--audio-capture=a.pcm", "--settings", "s.ini", "--frame-capture", "f.ppm"}, {"--settings", "s.ini"}},
        // The value goes even when it looks like an option.
        {{"--snapshot", "--disk", "--rom-zip", "r.zip"}, {"--rom-zip", "r.zip"}},
        // An output option as the last word has no value to take.
        {{"--disk", "d.img", "--save-nvram"}, {"--disk", "d.img"}},
        // Options that only begin like one, and the words of other options.
        {{"--trace-events", "irq", "--trace-registers", "--set", "volume=0"},
         {"--trace-events", "irq", "--trace-registers", "--set", "volume=0"}},
        {{"--ui-capture", "u", "--live-input-audit", "l.json", "--input-replay-audit", "i.json", "--steps", "9"},
         {"--steps", "9"}},
    };
    for (const Case& c : cases) EXPECT_EQ(arguments_without_diagnostic_outputs(c.own), c.expected) << c.own.front();
}

TEST_F(Preparers, WaitTimesOutAndFailuresAnswerMinusOne) {
    pid_t pid = 0;
    EXPECT_EQ(castle_refresh_spawn({}, {report().string(), "sleep"}, true, 50, &pid, kChild), kSpawnTimedOut);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(background_child_running(pid));  // the child goes on after the time-out
    background_child_terminate(pid);
    EXPECT_FALSE(process_exists(pid));

    pid_t none = 0;
    EXPECT_EQ(background_spawn({}, {"x"}, {}, true, 1000, &none, dir_.path() / "no-such-program"), kSpawnFailed);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(background_spawn({}, {"x"}, {}, false, 0, &none, dir_.path() / "no-such-program"), kSpawnFailed);
}

TEST_F(Preparers, CrashedChildDoesNotReadAsSuccess) {
    // A child ended by a signal answers 128 + the signal, not 0.
    pid_t pid = 0;
    ASSERT_EQ(castle_refresh_spawn({}, {report().string(), "sleep"}, false, 0, &pid, kChild), 0u);
    read_report(report());
    ::kill(pid, SIGTERM);
    EXPECT_EQ(background_child_wait(pid, kChildEndsMs), std::optional<std::uint32_t>(128u + SIGTERM));
    std::lock_guard<std::mutex> lock(g_children_mutex);
    EXPECT_EQ(std::count(g_children.begin(), g_children.end(), pid), 0);
}

TEST_F(Preparers, UnwaitedChildRunsBelowNormalAndIsEndedAtExit) {
    pid_t pid = 0;
    ASSERT_EQ(castle_refresh_spawn({}, {report().string(), "sleep"}, false, 0, &pid, kChild), 0u);
    ASSERT_GT(pid, 0);
    read_report(report());
    {
        std::lock_guard<std::mutex> lock(g_children_mutex);
        EXPECT_EQ(std::count(g_children.begin(), g_children.end(), pid), 1);
    }
    errno = 0;
    EXPECT_GE(::getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), 10);
    EXPECT_EQ(::getpgid(pid), pid);  // its own process group
    EXPECT_TRUE(background_child_running(pid));
    EXPECT_EQ(background_child_wait(pid, 20), std::nullopt);

    background_children_stop();
    EXPECT_TRUE(g_children.empty());
    EXPECT_FALSE(process_exists(pid));  // ended and reaped
}

TEST_F(Preparers, PendingMarkLivesWhileThePreparerRuns) {
    const fs::path gate = dir_.path() / "gate";
    pid_t pid = 0;
    ASSERT_EQ(castle_refresh_spawn({}, {report().string(), "hold", cache().string(), gate.string()}, false, 0, &pid, kChild),
              0u);
    castle_pending_mark(cache(), kKey, pid);
    const fs::path mark = castle_pending_path(cache());
    EXPECT_EQ(mark.filename(), "castle-boot.cache.pending");
    EXPECT_EQ(text_of(mark), kKey + "\n" + std::to_string(pid) + "\n");
    read_report(report());  // the child has started its program

    EXPECT_EQ(pending_state(cache(), kKey, 0, kChild), PendingState::running);
    EXPECT_TRUE(castle_pending_active(cache(), kKey, kChild));
    EXPECT_EQ(pending_state(cache(), std::string(64, 'd'), 0, kChild), PendingState::none);  // another key
    // The id belongs to another program than this one: a stale mark.
    EXPECT_EQ(pending_state(cache(), kKey, 0), PendingState::none);
    EXPECT_FALSE(castle_pending_wait(cache(), kKey, 20, kChild));  // still running after the wait

    put_text(gate, "go");
    // The preparer may clear its mark and end before the wait reads the
    // mark: then there is nothing to wait for. Either way it never reads as
    // running again.
    const PendingState after = pending_state(cache(), kKey, kChildEndsMs, kChild);
    EXPECT_TRUE(after == PendingState::ended || after == PendingState::none) << static_cast<int>(after);
    EXPECT_EQ(background_child_wait(pid, kChildEndsMs), std::optional<std::uint32_t>(0));
    EXPECT_FALSE(fs::exists(mark));  // the preparer cleared its own mark
    EXPECT_EQ(pending_state(cache(), kKey, 0, kChild), PendingState::none);
}

TEST_F(Preparers, PreparerThatEndedBeforeTheWaitReadsAsEnded) {
    // The preparer ends with its mark still in place and is not reaped yet:
    // its /proc entry shows no program, and the mark reads as ended.
    pid_t pid = 0;
    ASSERT_EQ(castle_refresh_spawn({}, {report().string(), "exit", "0"}, false, 0, &pid, kChild), 0u);
    castle_pending_mark(cache(), kKey, pid);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
    EXPECT_EQ(pending_state(cache(), kKey, 0, kChild), PendingState::ended);
    EXPECT_TRUE(castle_pending_wait(cache(), kKey, 0, kChild));
    EXPECT_FALSE(castle_pending_active(cache(), kKey, kChild));
    EXPECT_EQ(background_child_wait(pid, kChildEndsMs), std::optional<std::uint32_t>(0));
    // Reaped, the id names no process: nothing to wait for.
    EXPECT_EQ(pending_state(cache(), kKey, 0, kChild), PendingState::none);
}

TEST_F(Preparers, MarksOfThisProcessOthersAndDamagedOnes) {
    const fs::path mark = castle_pending_path(cache());
    EXPECT_EQ(pending_state(cache(), kKey, 0), PendingState::none);  // no mark

    // A process never waits for itself.
    castle_pending_mark(cache(), kKey);
    EXPECT_EQ(text_of(mark), kKey + "\n" + std::to_string(::getpid()) + "\n");
    // Offered a wait far beyond the bound, it returns at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pending_state(cache(), kKey, 2 * kChildEndsMs), PendingState::none);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * kChildEndsMs))
        << "it waited out the whole offer";
    castle_pending_clear(cache());
    EXPECT_FALSE(fs::exists(mark));

    // Another process's mark stays when this one clears.
    castle_pending_mark(cache(), kKey, ::getppid());
    castle_pending_clear(cache());
    EXPECT_TRUE(fs::exists(mark));

    for (const std::string& text : {std::string(), kKey, kKey + "\nabc\n", kKey + "\n0\n", kKey + "\n-5\n"}) {
        put_text(mark, text);
        EXPECT_EQ(pending_state(cache(), kKey, 0), PendingState::none) << text;
        castle_pending_clear(cache());
        EXPECT_TRUE(fs::exists(mark));
    }

    // Writing fails quietly: a missing folder, or a path the run's guard refuses.
    EXPECT_NO_THROW(castle_pending_mark(dir_.path() / "missing" / "castle-boot.cache", kKey));
    EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
    fs::remove(mark);
    OutputPathGuard guard;
    guard.add_input(mark.string(), "game disk", false);
    castle_pending_mark(cache(), kKey, 0, &guard);
    EXPECT_FALSE(fs::exists(mark));
}

}  // namespace
}  // namespace qel
