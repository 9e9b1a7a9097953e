// Settings-menu and option-preview runs over a fake platform and a fake
// preview job: the render test's pass count, capture and status, the save
// test's reports, the interactive loop's pacing and the preview progress
// lines; and runs of the built program: what Apply & save writes (the
// file's own settings and the menu's change, with unreadable lines kept).
#include "runtime/app/settings_menu_run.h"
#include "runtime/app/option_previews_child.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/settings/presets/named_presets.h"
#include "runtime/settings/settings_file_report.h"
#include "tests/app/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <chrono>
#include <thread>

namespace qel {
namespace {

using testing::read_text;

struct FakeHost final : MenuRunHost {
    bool open = false;
    int close_after = -1;  // the pump after this many closes the menu (-1 never)
    int pumps = 0, presents = 0, sleeps = 0;
    std::vector<char> calls;  // 'p' presented, 'w' waited for a change, 's' slept
    bool due = true;
    bool present_counts = true;
    std::vector<std::string> captures;
    std::vector<std::pair<bool, bool>> switch_reads;
    std::vector<PcSettings> applied;
    bool refuse = false;
    SaveResult result = SaveResult::saved;
    int keeps = 0;
    bool refuse_keep = false;

    bool pump() override {
        ++pumps;
        if (close_after >= 0 && pumps > close_after) open = false;
        return true;
    }
    void open_settings() override { open = true; }
    bool settings_open() override { return open; }
    void request_capture(const std::string& p) override { captures.push_back(p); }
    void publish_operator_switches(bool k, bool c) override { switch_reads.emplace_back(k, c); }
    bool focused() override { return true; }
    bool presentation_due() override {
        due = !due;
        return due;
    }
    void present_idle() override {
        if (present_counts) ++presents;
        calls.push_back('p');
    }
    void wait_for_change() override { calls.push_back('w'); }
    std::uint64_t presentations() override { return static_cast<std::uint64_t>(presents); }
    SaveResult menu_apply_and_save(const PcSettings& s) override {
        if (refuse) throw std::runtime_error("menu Apply & save failed: disk full");
        applied.push_back(s);
        return result;
    }
    void menu_keep_display() override {
        if (refuse_keep) throw std::runtime_error("menu Keep failed: the display trial ran out");
        ++keeps;
    }
};

TEST(MenuRenderTest, DrawsNPassesCapturingInTheLastOnly) {
    FakeHost h;
    std::ostringstream out;
    EXPECT_EQ(run_menu_render_test(h, 4, std::string("/tmp/menu.ppm"), out), 0);
    EXPECT_EQ(out.str(), "Menu render test: 4 frames drawn offscreen, presentations=4, menu open=1\n");
    EXPECT_EQ(h.captures, (std::vector<std::string>{"/tmp/menu.ppm"}));
    EXPECT_EQ(h.switch_reads.front(), std::make_pair(false, true)) << "the keyboard does not count";
}

TEST(MenuRenderTest, AMenuThatClosesEarlyOrTooFewPresentationsFail) {
    FakeHost h;
    h.close_after = 2;
    std::ostringstream out;
    EXPECT_EQ(run_menu_render_test(h, 5, std::nullopt, out), 1);
    EXPECT_EQ(out.str(), "Menu render test: 3 frames drawn offscreen, presentations=3, menu open=0\n");
    EXPECT_TRUE(h.captures.empty());

    FakeHost silent;
    silent.present_counts = false;
    std::ostringstream out2;
    EXPECT_EQ(run_menu_render_test(silent, 3, std::string(""), out2), 1);
    EXPECT_TRUE(silent.captures.empty()) << "an empty capture name requests nothing";
}

// The save test says what the menu's Apply & save did; a display change,
// which waits for Keep, is kept by the test (nobody else could) and saved.
TEST(MenuSaveTest, LoadsTheFileDrivesTheMenusApplyAndSaveAndSaysWhatHappened) {
    test::ScratchDir dir;
    PcSettings s;
    s.gamma = 1.4f;
    s.save(dir.file("edited.ini"));
    struct Row {
        MenuRunHost::SaveResult result;
        int keeps;
        const char* line;
    };
    const Row rows[] = {
        {MenuRunHost::SaveResult::unchanged, 0, "Menu save test: no setting changed, so nothing was written\n"},
        {MenuRunHost::SaveResult::saved, 0, "Menu save test: Apply & save done, settings written to /s/qel.ini\n"},
        {MenuRunHost::SaveResult::display_trial, 1,
         "Menu save test: Apply & save done, display change kept (Keep pressed by the test), settings written to "
         "/s/qel.ini\n"},
    };
    for (const Row& r : rows) {
        FakeHost h;
        h.result = r.result;
        std::ostringstream out;
        EXPECT_EQ(run_menu_save_test(h, dir.file("edited.ini"), "/s/qel.ini", out), 0);
        EXPECT_EQ(out.str(), r.line);
        EXPECT_EQ(h.keeps, r.keeps);
        ASSERT_EQ(h.applied.size(), 1u);
        EXPECT_FLOAT_EQ(h.applied[0].gamma, 1.4f);
    }
    FakeHost h;
    std::ostringstream out;
    h.refuse = true;
    EXPECT_THROW(run_menu_save_test(h, dir.file("edited.ini"), "/s/qel.ini", out), std::runtime_error);
    h.refuse = false;
    h.result = MenuRunHost::SaveResult::display_trial;
    h.refuse_keep = true;
    EXPECT_THROW(run_menu_save_test(h, dir.file("edited.ini"), "/s/qel.ini", out), std::runtime_error);
    EXPECT_EQ(out.str(), "") << "nothing claimed before the Keep held";
}

TEST(InteractiveMenu, PresentsWhenDueAndSleepsOtherwiseUntilTheMenuCloses) {
    FakeHost h;
    h.close_after = 6;
    EXPECT_EQ(run_interactive_menu(h, [&h] {
                  ++h.sleeps;
                  h.calls.push_back('s');
              }),
              0);
    EXPECT_EQ(h.presents + h.sleeps, 7) << "the pass of the closing pump still runs";
    EXPECT_GT(h.sleeps, 0);
    EXPECT_GT(h.presents, 0);
    // Every presentation is followed by the wait for a change, so that an
    // idle menu does not draw at the cap.
    for (std::size_t i = 0; i < h.calls.size(); ++i) {
        if (h.calls[i] == 'p') {
            EXPECT_TRUE(i + 1 < h.calls.size() && h.calls[i + 1] == 'w') << i;
        }
    }
    EXPECT_EQ(h.switch_reads.front(), std::make_pair(true, true));
}

struct FakeJob final : PreviewJob {
    bool startable = true;
    std::vector<PreviewJobStatus> script;
    std::size_t at = 0;
    PreviewJobConfig seen;
    bool start(const PreviewJobConfig& c, std::string& reason) override {
        seen = c;
        if (!startable) reason = "no disk";
        return startable;
    }
    PreviewJobStatus status() override { return script[std::min(at++, script.size() - 1)]; }
    std::string cache_folder(const std::string& p) override { return p + ".previews"; }
};

TEST(OptionPreviews, ProgressPrintsOnlyChangedLinesAndTheStateGivesTheStatus) {
    FakeJob job;
    job.script = {{1, "Rendering", 0, 3, ""}, {2, "Rendering", 0, 3, ""}, {2, "Rendering", 0, 3, ""},
                  {2, "Rendering", 2, 3, ""}, {3, "Done", 3, 3, ""}};
    PreviewJobConfig cfg;
    cfg.settings_path = "/s/settings.ini";
    double t = 10.0;
    int sleeps = 0;
    std::ostringstream out, err;
    PreviewRunHooks hooks{[&] {
                              ++sleeps;
                              t += 0.5;
                          },
                          [&] { return t; }};
    EXPECT_EQ(run_option_previews(job, cfg, out, err, hooks), 0);
    EXPECT_EQ(out.str(),
              "option previews: Rendering (0/3)\n"
              "option previews: Rendering (2/3)\n"
              "option previews: Done (3/3)\n"
              "option previews: finished in 2 s in /s/settings.ini.previews\n");
    EXPECT_EQ(sleeps, 4);

    FakeJob failed;
    failed.script = {{4, "Failed", 1, 3, ""}};
    std::ostringstream o2, e2;
    EXPECT_EQ(run_option_previews(failed, cfg, o2, e2, hooks), 1);

    FakeJob refused;
    refused.startable = false;
    std::ostringstream o3, e3;
    EXPECT_EQ(run_option_previews(refused, cfg, o3, e3, hooks), 1);
    EXPECT_EQ(e3.str(), "option previews: no disk\n");
    EXPECT_EQ(o3.str(), "");
}

// The process's preview job as the option-preview run drives it: what it
// refuses, and a job whose children cannot start ends as failed, with the
// finished line naming the cache folder.
TEST(OptionPreviewJob, RefusesWithoutTheProgramAndEndsFailedWhenNoChildStarts) {
    previews::reset_job_for_test();
    previews::set_child_runner_for_test([](const previews::ChildRun&) { return previews::kNotStarted; });
    test::ScratchDir dir;
    ProcessPreviewJob job;
    std::string reason;
    PreviewJobConfig cfg;
    cfg.settings_path = (dir.path() / "qel_settings.ini").string();
    EXPECT_FALSE(job.start(cfg, reason));
    EXPECT_EQ(reason, "the game executable is not known");
    EXPECT_EQ(job.status().state, 0);
    EXPECT_EQ(job.cache_folder("/home/p/qel_settings.ini"), "/home/p/option_previews");

    cfg.program = "/opt/qel/qel_port";
    std::ostringstream out, err;
    PreviewRunHooks hooks{[] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, [] { return 0.0; }};
    EXPECT_EQ(run_option_previews(job, cfg, out, err, hooks), 1);
    EXPECT_EQ(job.status().state, previews::Failed);
    EXPECT_NE(out.str().find("option previews: Some preview images could not be made: could not start the game (0/54)\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("option previews: finished in 0 s in " + (dir.path() / "option_previews").string() + "\n"),
              std::string::npos)
        << out.str();
    EXPECT_TRUE(job.start(cfg, reason)) << "an ended job can be started again";
    previews::reset_job_for_test();
    previews::set_child_runner_for_test({});
}

// The built program's settings-menu runs, drawing offscreen.
struct ProgramRun {
    test::ScratchDir dir{"qel-menu-run"};
    std::filesystem::path cwd = dir.path() / "run";
    ProgramRun() { std::filesystem::create_directories(cwd); }
    testing::ChildResult run(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
        extra["QEL_SETTINGS_FILE"] = (cwd / "qel_settings.ini").string();
        return testing::run_child(QEL_PORT_BINARY, args, cwd, extra);
    }
};

TEST(SettingsMenuProgram, RenderTestDrawsTheMenuAndCapturesTheLastPass) {
    ProgramRun p;
    const std::string capture = (p.cwd / "menu.ppm").string();
    const testing::ChildResult r = p.run({"--settings-menu", "--menu-render-test", "3"}, {{"QEL_MENU_CAPTURE", capture}});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Menu render test: 3 frames drawn offscreen, presentations="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", menu open=1\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(capture)) << r.out << r.err;
    // Nobody sees an offscreen window: it keeps the size of the settings
    // (1920x1080) whatever the offscreen display's size.
    std::ifstream picture(capture, std::ios::binary);
    std::string magic;
    int width = 0, height = 0;
    picture >> magic >> width >> height;
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(r.out.find("Window: "), std::string::npos) << r.out;
}

// The settings-menu run starts the PC layer as a game run does, in one
// window: the window is made at the platform stage (its phase line), the
// headless drivers are named after it, and the menu runs in that window
// before any board is made.
TEST(SettingsMenuProgram, TheMenuRunsInTheWindowOfThePcLayerStart) {
    ProgramRun p;
    const testing::ChildResult r =
        p.run({"--settings-menu", "--headless", "--menu-render-test", "2"}, {{"QEL_BOOT_PROBE", "1"}});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::size_t created = r.out.find("Timing: phase platform_created ");
    const std::size_t drivers = r.out.find("Headless: no visible window (SDL video driver offscreen, audio driver ");
    const std::size_t menu = r.out.find("Menu render test: 2 frames drawn offscreen, presentations=");
    ASSERT_NE(created, std::string::npos) << r.out;
    ASSERT_NE(drivers, std::string::npos) << r.out;
    ASSERT_NE(menu, std::string::npos) << r.out;
    EXPECT_LT(created, drivers) << r.out;
    EXPECT_LT(drivers, menu) << r.out;
    EXPECT_EQ(r.out.find("Timing: phase platform_created ", created + 1), std::string::npos) << "one window\n" << r.out;
    EXPECT_EQ(r.out.find("Timing: ready to run "), std::string::npos) << "no board\n" << r.out;
}

TEST(SettingsMenuProgram, SaveTestWritesTheEditedSettingsThroughTheMenu) {
    ProgramRun p;
    PcSettings edited;
    edited.gamma = 1.6f;
    const std::string edited_path = (p.dir.path() / "edited.ini").string();
    edited.save(edited_path);
    const testing::ChildResult r = p.run({"--settings-menu", "--menu-save-test", edited_path});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Menu save test: Apply & save done, settings written to " +
                         (p.cwd / "qel_settings.ini").string() + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_FLOAT_EQ(PcSettings::load((p.cwd / "qel_settings.ini").string()).gamma, 1.6f);
}

// The run's one-time changes (--width/--height, --set, --preset) are not the
// user's: Apply & save writes the file's own settings and the one change
// made in the menu, nothing else.
TEST(SettingsMenuProgram, ApplyAndSaveWritesTheFilesOwnSettingsAndTheMenusChangeOnly) {
    ProgramRun p;
    const std::string settings_path = (p.cwd / "qel_settings.ini").string();
    PcSettings own;
    own.width = 1600;
    own.height = 900;
    own.hud_opacity = 90;
    own.gamma = 1.2f;
    own.save(settings_path);
    // The menu opens with this run's settings; the user changes Music only.
    PcSettings run = own;
    run.width = 1280;
    run.height = 800;
    run.set("hud_opacity", "55");
    apply_preset(run, "low");
    ASSERT_FALSE(run == own);
    PcSettings edited = run;
    edited.audio_music_volume = 40.0f;
    const std::string edited_path = (p.dir.path() / "edited.ini").string();
    edited.save(edited_path);

    const testing::ChildResult r =
        p.run({"--settings-menu", "--menu-save-test", edited_path, "--width", "1280", "--height", "800", "--set",
               "hud_opacity=55", "--preset", "low"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Menu save test: Apply & save done, settings written to"), std::string::npos) << r.out;
    PcSettings expected = own;
    expected.audio_music_volume = 40.0f;
    expected.quality_source = "player";  // a saved menu change is the player's own choice
    const PcSettings saved = PcSettings::load(settings_path);
    EXPECT_EQ(saved.width, 1600);
    EXPECT_EQ(saved.height, 900);
    EXPECT_EQ(saved.hud_opacity, 90u);
    EXPECT_TRUE(saved == expected) << read_text(settings_path);
}

// A display change waits for Keep in the menu; the save test keeps it and
// says so. With nothing changed it says that and writes nothing.
TEST(SettingsMenuProgram, SaveTestSaysWhetherItWroteAndKeepsADisplayChange) {
    ProgramRun p;
    const std::string settings_path = (p.cwd / "qel_settings.ini").string();
    const std::string edited_path = (p.dir.path() / "edited.ini").string();
    PcSettings().save(edited_path);
    testing::ChildResult r = p.run({"--settings-menu", "--menu-save-test", edited_path});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Menu save test: no setting changed, so nothing was written\n"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(settings_path));

    PcSettings display;
    display.width = 1024;
    display.height = 768;
    display.save(edited_path);
    r = p.run({"--settings-menu", "--menu-save-test", edited_path});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Menu save test: Apply & save done, display change kept (Keep pressed by the test), "
                         "settings written to " + settings_path + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(PcSettings::load(settings_path).height, 768);
}

// One bad line does not lock the user out of the menu: it opens with the
// default for that line, warns naming the file and the line (and unknown
// keys with the nearest known key), and Apply & save keeps the bad line,
// commented, with the reason.
TEST(SettingsMenuProgram, ABadLineIsSkippedWithAWarningAndKeptCommentedByApplyAndSave) {
    ProgramRun p;
    const std::string settings_path = (p.cwd / "qel_settings.ini").string();
    {
        std::ofstream f(settings_path, std::ios::binary);
        f << "gamma=1.2\nvsync=maybe\nWIDTH=1280\nnosuch=1\n";
    }
    SettingsLoadReport report;
    PcSettings edited = PcSettings::load(settings_path, report);
    edited.audio_music_volume = 40.0f;
    const std::string edited_path = (p.dir.path() / "edited.ini").string();
    edited.save(edited_path);

    const testing::ChildResult r = p.run({"--settings-menu", "--menu-save-test", edited_path});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("WARNING: settings file " + settings_path +
                         ", line 2 skipped (invalid boolean: maybe): vsync=maybe."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("WARNING: settings file " + settings_path +
                         ", line 3: unknown key WIDTH (the nearest known key is width)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("line 4: unknown key nosuch (the nearest known key is "), std::string::npos) << r.err;
    const std::string text = read_text(settings_path);
    EXPECT_NE(text.find("# Not read: invalid boolean: maybe\n#! vsync=maybe\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nWIDTH=1280\n"), std::string::npos) << text;
    const PcSettings saved = PcSettings::load(settings_path);
    EXPECT_FLOAT_EQ(saved.gamma, 1.2f);
    EXPECT_FLOAT_EQ(saved.audio_music_volume, 40.0f);
    EXPECT_TRUE(saved.vsync);
}

TEST(SettingsMenuProgram, TheLanSearchSettingsAreReadAndAnOutOfRangePortIsKeptCommented) {
    ProgramRun p;
    const std::string settings_path = (p.cwd / "qel_settings.ini").string();
    {
        std::ofstream f(settings_path, std::ios::binary);
        f << "lan_discovery_address=127.255.255.255\nlan_discovery_port=0\n";
    }
    SettingsLoadReport report;
    PcSettings read = PcSettings::load(settings_path, report);
    EXPECT_EQ(read.lan_discovery_address, "127.255.255.255");
    EXPECT_EQ(read.lan_discovery_port, 47891u) << "an unreadable line keeps the default";
    read.gamma = 1.3f;  // a change, so the menu's save writes the file
    const std::string edited_path = (p.dir.path() / "edited.ini").string();
    read.save(edited_path);

    const testing::ChildResult r = p.run({"--settings-menu", "--menu-save-test", edited_path});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("WARNING: settings file " + settings_path + ", line 2 skipped"), std::string::npos) << r.err;
    const std::string text = read_text(settings_path);
    EXPECT_NE(text.find("lan_discovery_address=127.255.255.255\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#! lan_discovery_port=0\n"), std::string::npos) << text;
    EXPECT_EQ(PcSettings::load(settings_path).lan_discovery_address, "127.255.255.255");
}

TEST(OptionPreviewProgram, RunsTheJobWithoutAWindowAndEndsWithItsStatus) {
    ProgramRun p;
    // --headless leaves play mode, so the run needs no game files here; its
    // children play and so stop at once without them, each scene's outcome
    // recorded in the cache beside the settings file.
    const testing::ChildResult r = p.run({"--generate-option-previews", "--headless"}, {{"DISPLAY", testing::kUnset}});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(
        r.out.find("option previews: Some preview images could not be made: the game disk image was not found (0/54)\n"),
        std::string::npos)
        << r.out << r.err;
    const std::filesystem::path cache = p.cwd / "option_previews";
    EXPECT_NE(r.out.find(" s in " + cache.string() + "\n"), std::string::npos) << r.out;
    std::ifstream manifest(cache / "manifest.txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(manifest), std::istreambuf_iterator<char>()};
    // The first child ends before its capture begins, with the reason; the
    // job then stops instead of starting the other scenes' children to fail
    // the same way.
    EXPECT_NE(text.find("failed\tscene:ice\tcapture stopped (exit "), std::string::npos) << text;
    std::ifstream log(cache / "work" / "child_ice.log", std::ios::binary);
    const std::string child{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_NE(child.find("The game disk image was not found"), std::string::npos) << child;
    for (const char* scene : {"castle", "forest"})
        EXPECT_FALSE(std::filesystem::exists(cache / "work" / (std::string("child_") + scene + ".log"))) << scene;
}

}  // namespace
}  // namespace qel
