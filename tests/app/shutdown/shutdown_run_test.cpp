// Tests of the end of a game run: watchdog stages and exit codes by stop
// kind, the message box rule, the preparer's short path, reports with and
// without a window, held report failures that still store the play saves,
// and the release order of the run's objects, through recording hooks and
// in a whole window run of the built program.
#include "runtime/app/shutdown/shutdown_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/machine/machine.h"
#include "runtime/import/release_facts.h"
#include "tests/app/app_test_util.h"
#include "tests/app/child_process.h"
#include "tests/host/xvfb_server.h"
#include "tests/scene_source/run/window_run_harness.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Everything the hooks and the fake board did, in order.
std::vector<std::string> g_events;
// These switches are globals because the board hooks are plain functions without a context to
// carry them. They outlive a test, so SetUp puts them back.
bool g_copy_ok = true;
bool g_video_ok = false;

// Just the removal, a null function, is recorded. Installing a callback leaves no event, which
// keeps the expected event lists to what the shutdown takes down.
void fake_set_instruction(qel_hardware_qsn_instruction_fn fn, void*) {
    if (!fn) g_events.push_back("instruction callback removed");
}
// The event is pushed before the refusal, so a refused copy is still on record. On success each
// word holds its own index, a ramp 0, 1, 2, 3 that the DSP profile test looks for in the written
// file.
bool fake_copy(std::uint32_t* words, std::uint64_t count) {
    g_events.push_back("program copied");
    if (!g_copy_ok) return false;
    for (std::uint64_t i = 0; i < count; ++i) words[i] = static_cast<std::uint32_t>(i);
    return true;
}
// The record comes in as void*, so the caller must pass a VoodooDevice::DiagnosticState. A false
// return leaves it untouched.
bool fake_video(void* record) {
    if (!g_video_ok) return false;
    auto& d = *static_cast<graphics::VoodooDevice::DiagnosticState*>(record);
    d.frames = 60;
    d.draws = 5;
    d.swaps = 59;
    d.packets = 700;
    d.visible_width = 512;
    d.visible_height = 384;
    d.timing_valid = true;
    return true;
}
// The return value is the number of shadows and the rest goes out through the pointers. These
// numbers come back on the console as 2 shadows, 30 blocks, 1 lock-step losses and 4 pushes past
// the capacity.
std::uint32_t fake_stems(std::uint64_t* blocks, std::uint64_t* losses, double* seconds, std::uint64_t* overflow) {
    *blocks = 30;
    *losses = 1;
    *seconds = 0.5;
    *overflow = 4;
    return 2;
}
void fake_frame(qel_hardware_frame_fn fn, void*) {
    if (!fn) g_events.push_back("frame callback removed");
}
void fake_frame_take(qel_hardware_frame_take_fn fn, void*) {
    if (!fn) g_events.push_back("frame-take callback removed");
}
// A refused program copy must surface with exactly these words: FailingReportStillLeavesTheSaves
// compares the exception's message with them.
const char* fake_last_error() { return "DSP program diagnostics require an attached QSN board"; }
void fake_end() { g_events.push_back("board ended"); }
void fake_stop_live_renderer() { g_events.push_back("live renderer stopped"); }

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected text fails without an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The teardown's releases in their order, as the traced shutdown names them.
const std::vector<std::string> kTeardownOrder{
    "local lists", "pending mark", "live input", "DSP profile", "replay checkpoints", "replay route",
    "frame store", "audio route",  "machine",    "board",       "boot preparation",   "window",
    "title theme", "run records",  "session log", "live renderer"};

// The call runs while statics are initialised, before main starts the tests. The variable exists
// to trigger it and is not read afterwards, hence maybe_unused.
[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// This line shares the "Teardown: " prefix with the release lines, so traced_releases has to leave
// it out by name.
const std::string kThreadsLine = "Teardown: threads running besides this one: ";

// The releases a traced shutdown printed, in order.
std::vector<std::string> traced_releases(const std::string& text) {
    // A line counts when it starts with "Teardown: " and is not a thread list. Cutting off those
    // ten characters leaves the name, so "Teardown: machine" gives "machine".
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Teardown: ", 0) == 0 && line.rfind(kThreadsLine, 0) != 0) names.push_back(line.substr(10));
    return names;
}

// Whether `names` appear in kTeardownOrder's order.
bool in_teardown_order(const std::vector<std::string>& names) {
    // The search position moves forward only, so names may be left out but not swapped or
    // repeated. "machine", "board" passes; "board", "machine" fails because the search for
    // "machine" starts behind "board". An empty list passes too, so a caller must check separately
    // that the names it needs are there.
    auto at = kTeardownOrder.begin();
    for (const std::string& name : names) {
        at = std::find(at, kTeardownOrder.end(), name);
        if (at == kTeardownOrder.end()) return false;
        ++at;
    }
    return true;
}

// Holds one ShutdownRun wired to recording hooks. As set up it is a user's exit without a window,
// frames or audio; a test adds what it needs, calls shut_down_run, and then reads the order of
// events from g_events, the watchdog calls from stages and the printed text from out and err. The
// run points at other members of the fixture, so it must not be used after the test has ended.
class Shutdown : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_copy_ok = true;
        g_video_ok = false;
        // The process id and the test's name keep tests that run at the same time in different
        // folders. Leftovers of an earlier process with the same id are cleared before the folder
        // is created.
        folder_ = fs::temp_directory_path() /
                  ("qel_shutdown_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        console_ = std::tmpfile();

        run.program_start = std::chrono::steady_clock::now();
        run.out = &out;
        run.err = &err;
        run.console_err = console_;
        run.environment = &env;
        run.guard = &guard;
        // The hook reads the member when it is called, so a test can still change stop.kind or
        // stop.message after SetUp.
        run.take_result = [this] { return stop; };
        // Each arming becomes one string of stage, exit code and milliseconds, for example "saving
        // the game/3/180000". Lifting the watchdog is recorded in the same list, which shows the
        // order of both.
        run.watchdog.arm = [this](int code, int ms, const char* stage) {
            stages.push_back(std::string(stage) + "/" + std::to_string(code) + "/" + std::to_string(ms));
        };
        run.watchdog.lift = [this] { stages.push_back("lifted"); };
        run.board.set_qsn_instruction_callback = fake_set_instruction;
        run.board.copy_qsn_program = fake_copy;
        run.board.video_diagnostics = fake_video;
        run.board.qsn_stem_state = fake_stems;
        run.board.set_frame_callback = fake_frame;
        run.board.set_frame_take_callback = fake_frame_take;
        run.board.last_error = fake_last_error;
        run.board.end = fake_end;
        run.board.stop_live_renderer = fake_stop_live_renderer;
        // The saves leave a mark in both records: the event places them among the hooks, the
        // printed line places them among the reports.
        run.final_saves = [this] {
            g_events.push_back("saves");
            out << "Play saves: final\n";
        };
    }
    void TearDown() override {
        std::fclose(console_);
        fs::remove_all(folder_);
    }

    // A window with recording hooks.
    void add_platform() {
        // Every call builds a new platform and replaces the old one, so hooks that a previous loop
        // pass added, such as quit_by_signal or presenter_report, are gone again.
        ShutdownPlatform p;
        p.audio_diagnostics = [] {
            HostAudioReport a;
            a.device_opened = true;
            return a;
        };
        p.output_level = [] { return HostLevelReport{}; };
        // The order is presentations, pictures drawn, texture uploads. The report prints them as
        // "count=3 texture_uploads=4" and "drawn=2 of 3 presentations".
        p.presentation_diagnostics = [] { return PresentationCounts{3, 2, 4}; };
        p.title = [](const std::string& t) { g_events.push_back("title " + t); };
        p.pump = [] { g_events.push_back("pump"); };
        p.hide = [] { g_events.push_back("hide"); };
        p.show_error = [this](const std::string& title, const std::string& text) {
            g_events.push_back("box");
            box_title = title;
            box_text = text;
        };
        run.platform = p;
        run.stop_offscreen_presenter = [] { g_events.push_back("offscreen presenter stopped"); };
    }
    void add_frames(FrameShape shape) {
        ShutdownFrames f;
        // The shape is captured by value because the hook is called long after add_frames has
        // returned.
        f.latest = [shape] { return std::optional<FrameShape>(shape); };
        f.present_latest = [] { g_events.push_back("last frame presented"); };
        // The false return says that no picture was saved. No file is created either, so the event
        // is the one trace of the call.
        f.save_last = [](const std::string&) {
            g_events.push_back("frame saved");
            return false;
        };
        run.frames = f;
    }
    bool happened(const std::string& event) const {
        return std::find(g_events.begin(), g_events.end(), event) != g_events.end();
    }
    // The same stream was written to, so it must be flushed and repositioned before it can be
    // read. Lines longer than the buffer arrive in pieces and are joined by the append.
    std::string console_text() {
        std::fflush(console_);
        std::rewind(console_);
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, console_)) text += buffer;
        return text;
    }
    std::string path(const char* name) const { return (folder_ / name).string(); }

    ShutdownRun run;
    // Kind, message, PC, address, instructions and cycles, in that order. Tests that look at the
    // STOP line or the box text rely on these values.
    RunStop stop{"user_exit", "the window was closed", 0x80001000, 0x20, 1000, 2000};
    std::ostringstream out, err;
    std::vector<std::string> stages;
    testing::FakeEnvironment env;
    OutputPathGuard guard;
    std::string box_title, box_text;
    fs::path folder_;
    std::FILE* console_ = nullptr;
};

// The full path of a windowed user's exit: the window goes first, then reports, saves, the STOP
// report and the closing statistics. Message boxes stay off here.
TEST_F(Shutdown, UserExitWithWindowReportsSavesAndStopsInOrder) {
    add_platform();
    run.play_saves = true;
    // Microseconds are cut down to whole milliseconds, not rounded: 2500999 must print as 2500 and
    // not 2501.
    run.pacing_given_up_us = 2500999;
    run.board_resets = 2;
    g_video_ok = true;
    EXPECT_EQ(shut_down_run(run), 0);
    const std::string text = out.str();
    const char* in_order[] = {"Board resets handled: 2\n",
                              "Host pacing: 2500 ms of real time given up",
                              "Host audio: device opened at ",
                              "Host audio level: boost=",
                              "GPU actual frames=60 draws=5 swaps=59 packets=700 timing=configured dimensions=512x384\n",
                              "Play saves: final\n",
                              "STOP user_exit: the window was closed\nPC=0x80001000 address=0x20 status=0x0 cause=0x0 "
                              "EPC=0x0 instructions=1000 cycles=2000\n",
                              "Exact idle runner entries=0 instructions=0\n",
                              "Exact arithmetic prefixes=0 attempts=0 instructions=0\n",
                              "Timing: saving and reporting took ",
                              "Host presentation count=3 texture_uploads=4 (independent of guest simulation)\n",
                              "Host pictures drawn=2 of 3 presentations\n"};
    // Each search starts where the last line was found. A line printed before its predecessor is
    // therefore reported as missing, which makes this a test of order as well as of presence.
    std::size_t at = 0;
    for (const char* line : in_order) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        at = found;
    }
    // The first two stages carry code 3 and the last one carries the run's own exit code, 0 here.
    // The saves have by far the longest limit, 180000 ms against 30000 and 10000.
    EXPECT_EQ(stages, (std::vector<std::string>{"stopping the game/3/30000", "saving the game/3/180000",
                                                "the shutdown/0/10000"}));
    EXPECT_FALSE(happened("box"));
    // The window is hidden and its events are pumped once before the saves start, so a player does
    // not look at a dead window while they are written.
    EXPECT_EQ(std::vector<std::string>(g_events.begin(), g_events.begin() + 3),
              (std::vector<std::string>{"hide", "pump", "saves"}));
    EXPECT_TRUE(happened("title QEL bring-up: user_exit"));
    EXPECT_TRUE(happened("offscreen presenter stopped"));
    EXPECT_TRUE(err.str().empty()) << err.str();
}

// Of these kinds the user's exit alone keeps a deadline over the saves; for the others the
// watchdog is expected to be lifted at that point. The last stage is armed in every row, with the
// exit code of that row.
TEST_F(Shutdown, ExitCodeStagesAndMessageBoxByStopKind) {
    struct Case {
        const char* kind;
        int code;
        const char* second_stage;
        bool box;
    };
    const Case cases[] = {
        {"user_exit", 0, "saving the game/3/180000", false},
        {"halted", 0, "lifted", false},
        {"cycle_slice", 2, "lifted", false},
        {"instruction_budget", 2, "lifted", false},
        {"guest_exception", 2, "lifted", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // SetUp runs once for the whole test, not for each row, so the records of the previous
        // pass have to be emptied here.
        g_events.clear();
        stages.clear();
        box_text.clear();
        stop.kind = c.kind;
        stop.message = "why";
        run.message_boxes = true;
        add_platform();
        add_frames({512, 384, 512 * 384});
        EXPECT_EQ(shut_down_run(run), c.code);
        // This must be an assertion that ends the test, because the lines below index the list
        // without a check.
        ASSERT_EQ(stages.size(), 3u);
        EXPECT_EQ(stages[1], c.second_stage);
        EXPECT_EQ(stages[2], "the shutdown/" + std::to_string(c.code) + "/10000");
        EXPECT_EQ(happened("box"), c.box);
        // Every stop but the user's own leaves the last picture behind the box.
        EXPECT_EQ(happened("last frame presented"), std::string(c.kind) != "user_exit");
        if (c.box) {
            EXPECT_EQ(box_title, "Tolvane Ashkeep");
            EXPECT_EQ(box_text, "The game stopped: guest_exception\nwhy\n\nPC 0x80001000, address 0x20");
            // The box comes after the picture and the title.
            const auto at = [](const char* event) { return std::find(g_events.begin(), g_events.end(), event); };
            // An event that did not happen gives end(), which is not less than the box's position,
            // so a missing picture, title or pump fails here too. The box itself is known to be
            // present from the branch above.
            EXPECT_LT(at("last frame presented"), at("box"));
            EXPECT_LT(at("title QEL bring-up: guest_exception"), at("box"));
            EXPECT_LT(at("pump"), at("box"));
        }
    }
}

// Three separate reasons keep the box away from a stop that would otherwise show it: the run's own
// switch and either of two environment variables. The exit code stays 2 in each case.
TEST_F(Shutdown, MessageBoxSuppressed) {
    struct Case {
        const char* what;
        bool boxes;
        const char* variable;
    };
    const Case cases[] = {{"headless or menu test", false, nullptr},
                          {"QEL_NO_MESSAGE_BOX empty", true, "QEL_NO_MESSAGE_BOX"},
                          {"launcher", true, "QUILLFEN"}};
    stop.kind = "guest_exception";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        // The variables are set to an empty text, so being set is what counts, not the value. Each
        // pass replaces the whole environment, so one row's variable cannot suppress the box in
        // the next.
        env = c.variable ? testing::FakeEnvironment{{c.variable, ""}} : testing::FakeEnvironment{};
        run.message_boxes = c.boxes;
        add_platform();
        EXPECT_EQ(shut_down_run(run), 2);
        EXPECT_FALSE(happened("box"));
    }
}

// The frame has 100 of the 196608 pixels that 512x384 needs, so a headless run must leave it out.
// The second half repeats the run with the full count and expects the picture.
TEST_F(Shutdown, HeadlessPresentsOnlyAWholeLastFrame) {
    stop.kind = "halted";
    run.headless = true;
    add_platform();
    add_frames({512, 384, 100});
    shut_down_run(run);
    EXPECT_FALSE(happened("last frame presented"));
    g_events.clear();
    add_frames({512, 384, 512 * 384});
    shut_down_run(run);
    EXPECT_TRUE(happened("last frame presented"));
}

// Without a run thread there is no "stopping the game" stage, and without a platform no box, even
// though the stop is a failure and boxes are allowed. The STOP report is still printed.
TEST_F(Shutdown, RunWithoutWindowPrintsNoHostLines) {
    run.run_thread = false;  // the game ran on the main thread
    // The hook is set on purpose: an unset one could not record anything, and the check below
    // would then prove nothing.
    run.stop_offscreen_presenter = [] { g_events.push_back("offscreen presenter stopped"); };
    stop.kind = "guest_exception";
    run.message_boxes = true;
    EXPECT_EQ(shut_down_run(run), 2);
    EXPECT_FALSE(contains(out.str(), "Host ")) << out.str();
    EXPECT_TRUE(contains(out.str(), "STOP guest_exception: "));
    EXPECT_FALSE(happened("offscreen presenter stopped"));
    EXPECT_EQ(stages, (std::vector<std::string>{"the shutdown/2/10000"}));
}

// A preparer's run prints nothing and writes no saves. It releases the presenter, the machine, the
// board and the live renderer, and its exit code is 0 or 1 depending on whether the preparation
// succeeded.
TEST_F(Shutdown, PreparerTakesTheShortPath) {
    struct Case {
        bool castle, castle_ok, attract, attract_ok;
        int code;
    };
    // In the second row the castle failed, so the code is 1 although the attract flag says
    // success. In the third row the castle mode is off and the attract flag decides, which gives
    // 0.
    const Case cases[] = {
        {true, true, false, false, 0},
        {true, false, true, true, 1},  // the castle's flag decides in castle mode
        {false, false, true, true, 0},
        {false, false, true, false, 1},
    };
    for (const Case& c : cases) {
        g_events.clear();
        stages.clear();
        out.str("");
        run.castle_preparer = c.castle;
        run.castle_prepared = c.castle_ok;
        run.attract_preparer = c.attract;
        run.attract_prepared = c.attract_ok;
        run.stop_offscreen_presenter = [] { g_events.push_back("offscreen presenter stopped"); };
        run.machine_owner = [] { g_events.push_back("machine released"); };
        // The expected events below do not contain this one, so the short path must end without
        // asking for the attract flag.
        run.take_attract_demo_active = [] {
            g_events.push_back("attract flag taken");
            return false;
        };
        EXPECT_EQ(shut_down_run(run), c.code);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(g_events,
                  (std::vector<std::string>{"offscreen presenter stopped", "machine released", "board ended",
                                            "live renderer stopped"}));
        EXPECT_EQ(stages.back(), "the preparer's shutdown/" + std::to_string(c.code) + "/10000");
    }
}

// When the stop itself cannot be taken, the exception passes straight through. Just the first
// stage has been armed, and the empty event list shows that neither the saves nor a release has
// run.
TEST_F(Shutdown, RunThreadFailureReachesTheCallerWithoutSaves) {
    // The return type must be written out: a lambda that does nothing but throw would be deduced
    // as returning void and would not fit a hook that yields a RunStop.
    run.take_result = []() -> RunStop { throw std::runtime_error("guest thread failed"); };
    run.machine_owner = [] { g_events.push_back("machine released"); };
    try {
        shut_down_run(run);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "guest thread failed");
    }
    EXPECT_EQ(stages, (std::vector<std::string>{"stopping the game/3/30000"}));
    EXPECT_TRUE(g_events.empty());
}

// A report that throws must not cost the player the saves. The failure is held, the saves run, and
// then the same failure reaches the caller. Each row breaks a different report.
TEST_F(Shutdown, FailingReportStillLeavesTheSaves) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* message;
    };
    const std::string audit = path("replay.json");
    const Case cases[] = {
        {"replay audit appeared",
         [&] {
             // The file exists before the shutdown, so the replay audit must refuse to write. The
             // check after the loop reads it again to prove that its content was left alone.
             std::ofstream(audit) << "someone else's";
             run.replay = [] { return InputReplayAuditData{}; };
             run.input_replay_audit = audit;
         },
         "input replay audit output already exists"},
        {"DSP program copy refused",
         [&] {
             g_copy_ok = false;
             run.dsp_profile = [] { return DspProfileView{}; };
             run.dsp_profile_path = path("dsp.json");
         },
         "DSP program diagnostics require an attached QSN board"},
        {"capture cannot be closed",
         [&] {
             ShutdownAudio a;
             a.finish_capture = []() -> std::optional<CaptureResult> { throw std::runtime_error("PCM capture close failed"); };
             run.audio = a;
         },
         "PCM capture close failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        out.str("");
        // Everything a row may have changed is put back before the next one is arranged. Otherwise
        // the broken report of an earlier row could throw first and its message would be compared
        // with the wrong text. The reset has to precede arrange, which may clear g_copy_ok again.
        g_copy_ok = true;
        run.replay = {};
        run.input_replay_audit.clear();
        run.dsp_profile = {};
        run.dsp_profile_path.clear();
        run.audio.reset();
        c.arrange();
        try {
            shut_down_run(run);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(happened("saves"));
        // What follows the saves is left to the failure handler.
        EXPECT_FALSE(contains(out.str(), "STOP ")) << out.str();
        // The stage of the saves is still the last one armed, so the shutdown's own stage is not
        // reached after a held failure.
        EXPECT_EQ(stages.back(), "saving the game/3/180000");
    }
    EXPECT_EQ(read_file(audit), "someone else's");
}

// Two failures meet and one exception can leave the call. The later one, from the saves, is
// thrown; the held report failure is printed to err first, so neither is lost.
TEST_F(Shutdown, FailingSavesAfterAFailedReportShowBothFailures) {
    std::ofstream(path("replay.json")) << "x";
    run.replay = [] { return InputReplayAuditData{}; };
    run.input_replay_audit = path("replay.json");
    run.final_saves = [] { throw std::runtime_error("cannot write CMOS image"); };
    try {
        shut_down_run(run);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot write CMOS image");
    }
    EXPECT_EQ(err.str(), "ERROR: input replay audit output already exists\n");
}

// Every owner gets a hook that records its name, so the complete release order after the saves can
// be compared in one list, first without and then with the trace.
TEST_F(Shutdown, ReleasesTheRunsObjectsInOrder) {
    // The name is kept as a pointer. That works because the callers pass string literals, which
    // live as long as the program.
    auto record = [](const char* name) { return [name] { g_events.push_back(name); }; };
    // The vectors are static so that they outlive the hook's return, whether the view copies them
    // or merely refers to them.
    run.dsp_profile = [] {
        static std::vector<std::uint64_t> counts(kDspProgramWords);
        static std::vector<std::uint32_t> words(kDspProgramWords);
        DspProfileView v;
        v.counts = counts;
        v.last_words = words;
        return v;
    };
    add_frames({1, 1, 1});
    run.pending_mark = "castle-boot.cache";
    run.clear_pending_mark = [](const std::string& p) { g_events.push_back("pending mark " + p); };
    run.local_lists = record("local lists");
    run.live_input_owner = record("live input");
    run.dsp_profile_owner = record("DSP profile");
    run.replay_checkpoints = record("replay checkpoints");
    run.replay_owner = record("replay route");
    run.frame_store_owner = record("frame store");
    run.audio_owner = record("audio route");
    run.machine_owner = record("machine");
    run.boot_prep_owner = record("boot preparation");
    run.platform_owner = record("platform");
    run.title_theme_owner = record("title theme");
    run.run_records = record("run records");
    run.session_log_owner = record("session log");
    // The quiet pass has to come first, because the trace variable stays in the environment once
    // it has been set.
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced" : "quiet");
        g_events.clear();
        out.str("");
        if (traced) env.set("QEL_SHUTDOWN_TRACE", "1");
        EXPECT_EQ(shut_down_run(run), 0);
        const auto saves = std::find(g_events.begin(), g_events.end(), "saves");
        ASSERT_NE(saves, g_events.end());
        // The instruction callback goes before the DSP profile and both frame callbacks go before
        // the frame store, so the board cannot call into an object that has already been released.
        // The machine is released before the board ends, and the session log stays open until
        // nearly everything else is gone.
        EXPECT_EQ(std::vector<std::string>(saves + 1, g_events.end()),
                  (std::vector<std::string>{"local lists", "pending mark castle-boot.cache", "live input",
                                            "instruction callback removed", "DSP profile", "replay checkpoints",
                                            "replay route", "frame-take callback removed", "frame callback removed",
                                            "frame store", "audio route", "machine", "board ended",
                                            "boot preparation", "platform", "title theme", "run records",
                                            "session log", "live renderer stopped"}));
        // Traced, each release follows the STOP report with its own line,
        // in the same order, and the threads still running end the list.
        const std::string text = out.str();
        if (!traced) {
            EXPECT_EQ(text.find("Teardown: "), std::string::npos) << text;
            continue;
        }
        // The thread list is printed twice, before the first release and after the last, so find
        // gives the first and rfind the second. The comparisons below put the STOP report, the
        // first list, the releases and the second list in that order.
        const std::size_t before = text.find(kThreadsLine), first = text.find("Teardown: local lists");
        const std::size_t after = text.rfind(kThreadsLine);
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_LT(text.find("STOP user_exit: "), before);
        EXPECT_LT(before, first);
        EXPECT_LT(first, after);
        // The trace has sixteen names for nineteen events, because the three callback removals
        // print no line of their own. Two names differ as well: the trace says "board" and
        // "window" where the hooks record "board ended" and "platform".
        EXPECT_EQ(traced_releases(text), kTeardownOrder);
        EXPECT_EQ(text.find('\n', after) + 1, text.size()) << "the threads after the releases end the list";
    }
}

// A user's end by an end signal closed no window: the STOP report says how
// the run ended, where the run hook's words name a closed window; the kind,
// and so the exit code, stay those of a user's end.
TEST_F(Shutdown, AnEndBySignalSaysSoInTheStopReport) {
    const struct {
        bool by_signal;
        const char* line;
    } cases[] = {{true, "STOP user_exit: ended by a signal (SIGTERM, SIGINT or SIGHUP), no window was closed\n"},
                 {false, "STOP user_exit: the window was closed\n"}};
    for (const auto& c : cases) {
        out.str("");
        add_platform();
        // The row is captured by reference, which holds because the hook is called within the same
        // pass and the next pass replaces the platform.
        run.platform->quit_by_signal = [&c] { return c.by_signal; };
        EXPECT_EQ(shut_down_run(run), 0);
        EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
    }
}

// A close during one long compile of the graphics driver: once the saves
// are written and the window hidden, the process ends without the window's
// release, which would join the compile (once it waited the whole compile,
// a minute on a CPU device). The compile here is one the test holds open,
// so it never ends before the shutdown: no clock decides the outcome. With
// no compile left, or no close, the teardown goes on as usual.
TEST_F(Shutdown, ACloseDuringALongDriverCompileEndsWithoutJoiningIt) {
    struct Case {
        const char* what;
        bool stopped, compiling;
        bool ends_early;
        bool let_go = false;  // the scene source let its build go at the close
    };
    const Case cases[] = {
        {"a close while the driver compiles", true, true, true},
        {"a close after the compiles ended", true, false, false},
        {"a compile under way but no close", false, true, false},
        // Its objects live on with the build's thread however soon the
        // compile ends: the releases must not run.
        {"a close after a build let go, its compile ended", true, false, true, true},
    };
    auto record = [](const char* name) { return [name] { g_events.push_back(name); }; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        out.str("");
        add_platform();
        run.play_saves = true;
        // With no waiting time allowed, a compile that is still held counts as unfinished at once
        // and the test does not stand still.
        run.build_wait_ms = 0;
        run.platform_owner = record("window");
        run.title_theme_owner = record("title theme");
        run.session_log_owner = record("session log");
        run.machine_owner = record("machine");
        run.frame_store_owner = record("frame store");
        run.platform->presenter_report = record("presenter report");
        // The value -1 is no exit code used here, so it still being there afterwards proves that
        // the process was not ended early.
        int ended = -1;
        // This hook returns instead of ending the process, so shut_down_run goes on to return its
        // code. "process ended" must be the last event, which shows that nothing more is released
        // after it.
        run.end_process = [&](int code) {
            ended = code;
            g_events.push_back("process ended");
        };
        // Whether builds are stopped is kept outside the fixture, so a stop from an earlier row
        // would carry over without this. The compile is started before the stop, which is how a
        // close meets one that is already under way.
        gpu::resume_pipeline_builds();
        std::optional<gpu::PipelineBuild> compile;
        if (c.compiling) compile.emplace();
        if (c.stopped) gpu::stop_pipeline_builds();
        if (c.let_go) gpu::let_go_of_builds();
        EXPECT_EQ(shut_down_run(run), 0);
        // The compile is let go only after the shutdown has returned, so it is under way for the
        // whole call. Resuming the builds afterwards keeps the stop from reaching later tests.
        compile.reset();
        gpu::resume_pipeline_builds();
        const std::string text = out.str();
        EXPECT_TRUE(happened("saves"));
        const auto saves = std::find(g_events.begin(), g_events.end(), "saves");
        EXPECT_LT(std::find(g_events.begin(), g_events.end(), "hide"), saves) << "the window is hidden first";
        if (c.ends_early) {
            EXPECT_EQ(ended, 0);
            EXPECT_FALSE(happened("window")) << "the window's release would join the compile";
            EXPECT_FALSE(happened("title theme"));
            // What the build or the compile still running may use stays.
            EXPECT_FALSE(happened("machine"));
            EXPECT_FALSE(happened("board ended"));
            EXPECT_FALSE(happened("frame store"));
            ASSERT_TRUE(happened("session log")) << "the log is closed with every line";
            EXPECT_EQ(g_events.back(), "process ended");
            EXPECT_LT(saves, std::find(g_events.begin(), g_events.end(), "session log"));
            // The presenter's statistics were lost with the window's release.
            EXPECT_LT(std::find(g_events.begin(), g_events.end(), "presenter report"),
                      std::find(g_events.begin(), g_events.end(), "session log"))
                << "the presenter's statistics are given before the log closes";
            // The row with a build let go holds no compile at the close, so the counts of this
            // line are checked just for the row that does.
            if (c.compiling) {
                EXPECT_NE(text.find("Closing: GPU builds stopped; 1 compiling at the close (0 finished after it)"),
                          std::string::npos)
                    << text;
            }
            EXPECT_NE(text.find("Closing: the graphics driver was still compiling; the program ends without "
                                "waiting for it\n"),
                      std::string::npos)
                << text;
            EXPECT_LT(text.find("STOP user_exit: "), text.find("Closing: the graphics driver"));
        } else {
            // On the ordinary path the process hook is not called and the releases run. The
            // presenter's report must not be asked for separately, or its statistics would be
            // given twice.
            EXPECT_EQ(ended, -1);
            EXPECT_TRUE(happened("window"));
            EXPECT_FALSE(happened("presenter report")) << "the window's release gives them";
            EXPECT_TRUE(happened("title theme"));
            EXPECT_TRUE(happened("machine"));
            EXPECT_TRUE(happened("board ended"));
            EXPECT_EQ(text.find("Closing: the graphics driver"), std::string::npos) << text;
        }
    }
}

// The GPU renderer's last frames reach the frame store once the stop is
// taken and its stage armed, before the frame capture reads them.
TEST_F(Shutdown, PendingFramesAreDrainedUnderTheSavesStageBeforeTheReports) {
    add_platform();
    add_frames({1, 1, 1});
    // A capture path makes the shutdown save the last frame, which gives the drain something it
    // has to come before.
    run.frame_capture = path("last.ppm");
    // The event includes the latest stage at the moment of the call, so one string proves both
    // that the drain ran and which watchdog stage covered it.
    run.drain_frames = [this] { g_events.push_back("frames drained after " + stages.back()); };
    EXPECT_EQ(shut_down_run(run), 0);
    ASSERT_GE(g_events.size(), 2u);
    EXPECT_EQ(g_events[0], "frames drained after saving the game/3/180000");
    EXPECT_EQ(g_events[1], "frame saved");
}

// The callback has to go before the profile is read, otherwise the board could still be changing
// the counts while they are copied. The first two events pin that order.
TEST_F(Shutdown, DspProfileIsCopiedAfterItsCallbackIsRemoved) {
    static std::vector<std::uint64_t> counts(kDspProgramWords);
    static std::vector<std::uint32_t> last(kDspProgramWords);
    run.dsp_profile = [] {
        DspProfileView v;
        v.start_cpu_cycle = 5;
        v.counts = counts;
        v.last_words = last;
        return v;
    };
    run.dsp_profile_path = path("dsp.json");
    EXPECT_EQ(shut_down_run(run), 0);
    EXPECT_EQ(std::vector<std::string>(g_events.begin(), g_events.begin() + 2),
              (std::vector<std::string>{"instruction callback removed", "program copied"}));
    const std::string json = read_file(path("dsp.json"));
    // No program counter was ever counted, so the list of pcs is empty. The program words are the
    // ramp written by fake_copy, which shows that they come from the board's copy and not from the
    // profile's own zeroed words.
    EXPECT_TRUE(contains(json, "\"pcs\":[],\"final_program_words\":[0,1,2,3,")) << json.substr(0, 200);
    EXPECT_TRUE(contains(out.str(), "Saved scalar DSP diagnostic profile: " + path("dsp.json") + "\n"));
}

TEST_F(Shutdown, InputAuditsAndTheirReports) {
    // A live input audit replaces a file that is already there, as the check of its new beginning
    // shows. The replay audit behaves differently and refuses an existing file.
    std::ofstream(path("live.json")) << "an earlier audit";
    run.live_input = [] {
        LiveInputAuditData d;
        d.reads = {1, 2, 3, 4};
        // The report prints the number of recorded changes, so two default entries are enough to
        // give "seen by the game=2".
        d.changes.resize(2);
        return d;
    };
    run.live_input_audit = path("live.json");
    EXPECT_EQ(shut_down_run(run), 0);
    EXPECT_TRUE(contains(out.str(), "Live input: guest IOASIC reads dips=1 system=2 p1p2=3 p3p4=4; value changes "
                                    "seen by the game=2\n"));
    EXPECT_EQ(read_file(path("live.json")).rfind("{\"schema\":\"QEL_LIVE_INPUT_AUDIT_V1\",\"reads\":[1,2,3,4]", 0), 0u);

    // With a replay driving the inputs, live input is neither reported nor audited.
    out.str("");
    // The live input hook and its audit path are still set from the first half. With the old file
    // removed, its absence after the second run proves that the replay kept the audit from being
    // written.
    fs::remove(path("live.json"));
    run.replay = [] {
        InputReplayAuditData d;
        d.event_count = 3;
        d.applied_count = 2;
        d.end_cpu_cycle = 44;
        return d;
    };
    run.input_replay_audit = path("replay.json");
    EXPECT_EQ(shut_down_run(run), 0);
    EXPECT_TRUE(contains(out.str(), "Input replay applied 2/3 events at actual guest input reads\n"));
    EXPECT_FALSE(contains(out.str(), "Live input:"));
    EXPECT_FALSE(fs::exists(path("live.json")));
    EXPECT_TRUE(contains(read_file(path("replay.json")), "\"end_cpu_cycle\":44,\"event_count\":3,\"applied_count\":2"));
}

// Audio reports do not depend on a window: this run has none and still finishes the stems and
// reports the PCM capture. It has no frame hooks either, so asking for a frame image gives the
// line about a missing picture and exit code 0.
TEST_F(Shutdown, CapturesAndStemLines) {
    ShutdownAudio a;
    a.finish_stem_captures = [] { g_events.push_back("stems finished"); };
    a.stems_in_use = [] { return true; };
    a.finish_capture = [] { return std::optional<CaptureResult>(CaptureResult{480, 2}); };
    run.audio = a;
    run.audio_capture = "game.pcm";
    run.frame_capture = path("last.ppm");
    EXPECT_EQ(shut_down_run(run), 0);
    EXPECT_TRUE(happened("stems finished"));
    EXPECT_TRUE(contains(out.str(), "Captured 480 real QSN frames in 2 rate-labelled blocks: game.pcm\n"));
    // A run without a picture is not a failure.
    EXPECT_TRUE(contains(out.str(), "No GPU frame was produced; no frame image was created\n"));
    // The stem lines reach the console only.
    EXPECT_FALSE(contains(out.str(), "QSN stems"));
    // The numbers are those of fake_stems. They are read from the console stream, which is
    // separate from out, where the check above expects no stem line.
    EXPECT_TRUE(contains(console_text(), "shadow FIFO pushes past the real capacity: 4\nQSN stems: 2 shadows, 30 blocks, "
                                         "1 lock-step losses; plays "));
}

TEST_F(Shutdown, AttractDemoReturnRestoresTheGameBeforeTheSaves) {
    Machine machine(8u << 20);
    run.machine = &machine;
    // The game's state is marked with EPC 0x1234 and saved, then overwritten with another value.
    // The saves hook prints the register in decimal, so a restored game shows up as 4660, which is
    // 0x1234.
    machine.ctx.cp0[kCp0Epc] = 0x1234;
    KeptCheckpoint game;
    machine.save_network_state(game);
    machine.ctx.cp0[kCp0Epc] = 0x5678;  // the demo's state
    run.attract_checkpoint = &game;
    // A true answer says that the demo was running at the stop, so the machine holds the demo's
    // state and the checkpoint has to be restored before the saves.
    run.take_attract_demo_active = [] { return true; };
    run.final_saves = [&machine] {
        g_events.push_back("saves with EPC " + std::to_string(machine.ctx.cp0[kCp0Epc]));
    };
    EXPECT_EQ(shut_down_run(run), 0);
    EXPECT_TRUE(happened("saves with EPC 4660")) << err.str();
    // The STOP report must show the game's register as well, so the restore also comes before the
    // registers are read for it.
    EXPECT_TRUE(contains(out.str(), " EPC=0x1234 ")) << out.str();
}

TEST_F(Shutdown, AttractDemoReturnFailureIsReportedAndTheRunGoesOn) {
    Machine machine(8u << 20);
    run.machine = &machine;
    // Saved under another clock profile: refused by this one.
    KeptCheckpoint broken;
    // The option is switched on just for the save and off again afterwards, so the checkpoint and
    // the machine disagree and the restore is refused.
    machine.options.diagnostic_clock = true;
    machine.save_network_state(broken);
    machine.options.diagnostic_clock = false;
    run.attract_checkpoint = &broken;
    run.take_attract_demo_active = [] { return true; };
    EXPECT_EQ(shut_down_run(run), 0);
    // The refusal goes to err as a message and not to the caller as an exception, so the saves
    // still run and the exit code stays 0.
    EXPECT_EQ(err.str().rfind("Attract state restore failed: ", 0), 0u) << err.str();
    EXPECT_TRUE(happened("saves"));
    std::ostringstream status;
    // The expected text is built from the machine's register as it is after the run, so the test
    // needs no fixed status value. The spaces around it keep a longer number from matching.
    status << " status=0x" << std::hex << machine.ctx.cp0[kCp0Status] << " ";
    EXPECT_TRUE(contains(out.str(), status.str())) << out.str();
}

// The real run's end: a player's start of the built program (`--disk D
// --rom-zip Z` in play mode, the Voodoo view guest as the disk's game
// program, the player's settings file turning the native scene renderer
// off) in a window on the test's X server, its GPU renderer of the Voodoo2
// picture on the CPU Vulkan device, traced, closed as a desktop closes it
// once the window shows the guest's picture. The releases come after the
// STOP report in the teardown's order, every object of a window run is
// released, and the GPU renderer's thread, alive at the stop, is gone once
// the teardown is done, as are SDL's threads.
TEST(ShutdownOfTheRealRun, ReleasesTheWindowRunsObjectsInOrderAndEndsTheRenderersThread) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    static const scene_window::Guest guest{QEL_VOODOO_VIEW_PORT_BINARY, QEL_VOODOO_VIEW_GUEST_ELF, 0xFF102040u, {}};
    // The guest's background, left of its triangle, in the game's own picture.
    const scene_window::WindowRun run = scene_window::run_window(
        scratch, guest, {"cwd", true, "scene_source=0\n", {}, {{"QEL_SHUTDOWN_TRACE", "1"}}},
        [](scene_window::ServerView& view, const testing::StartedChild&, scene_window::WindowRun&) {
            // An empty pixel counts as not shown yet. The colour is compared with a tolerance of 4
            // instead of exactly, which leaves room for small differences from rendering and
            // display.
            const std::optional<std::uint32_t> p = view.pixel(8, scene_window::kHeight / 2);
            return p && scene_window::near_rgb(*p, 0x102040u, 4);
        });
    const testing::ChildResult& r = run.result;
    ASSERT_TRUE(run.bound.empty()) << run.bound << "\n" << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::string& text = r.out;
    const std::size_t stop = text.find("STOP user_exit: "), before = text.find(kThreadsLine);
    const std::size_t after = text.rfind(kThreadsLine);
    ASSERT_NE(stop, std::string::npos) << text << r.err;
    ASSERT_NE(before, std::string::npos) << text;
    EXPECT_LT(stop, before);
    EXPECT_LT(before, after);
    const std::vector<std::string> releases = traced_releases(text);
    // The order check accepts missing names, since not every object exists in this run, and it
    // would accept an empty list. The two loops below therefore name what must have been released
    // and what must not appear.
    EXPECT_TRUE(in_teardown_order(releases)) << text;
    // Without a data folder the log is the per-user one, so it is released too.
    for (const char* name : {"local lists", "live input", "frame store", "audio route", "machine", "board",
                             "boot preparation", "window", "title theme", "session log", "live renderer"})
        EXPECT_NE(std::find(releases.begin(), releases.end(), name), releases.end()) << name << "\n" << text;
    // Without a replay or a DSP profile these have nothing to release.
    for (const char* name : {"replay route", "DSP profile"})
        EXPECT_EQ(std::find(releases.begin(), releases.end(), name), releases.end()) << name << "\n" << text;
    // Both thread lists are cut to a single line, so a thread's name elsewhere in the output
    // cannot satisfy or spoil the checks below.
    const std::string threads_at_stop = text.substr(before, text.find('\n', before) - before);
    const std::string threads_at_end = text.substr(after, text.find('\n', after) - after);
    // The renderer's thread must be seen at the stop first. Without that, its absence at the end
    // could just mean that it never ran.
    EXPECT_TRUE(contains(threads_at_stop, "qel gpu voodoo")) << threads_at_stop << "\n" << r.err;
    EXPECT_FALSE(contains(threads_at_end, "qel gpu voodoo")) << threads_at_end;
    EXPECT_FALSE(contains(threads_at_end, "SDL")) << threads_at_end;
}

}  // namespace
}  // namespace qel
