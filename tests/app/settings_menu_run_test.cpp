// Settings-menu and option-preview runs over a fake platform and a fake
// preview job: the render test's pass count, capture and status, the save
// test, the interactive loop's pacing and the preview progress lines.
#include "runtime/app/settings_menu_run.h"
#include "runtime/settings/pc_settings.h"
#include "tests/app/child_process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qel {
namespace {

struct FakeHost final : MenuRunHost {
    bool open = false;
    int close_after = -1;  // the pump after this many closes the menu (-1 never)
    int pumps = 0, presents = 0, sleeps = 0;
    bool due = true;
    bool present_counts = true;
    std::vector<std::string> captures;
    std::vector<std::pair<bool, bool>> switch_reads;
    std::vector<PcSettings> applied;
    bool refuse = false;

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
    }
    std::uint64_t presentations() override { return static_cast<std::uint64_t>(presents); }
    void menu_apply_and_save(const PcSettings& s) override {
        if (refuse) throw std::runtime_error("menu Apply & save failed: disk full");
        applied.push_back(s);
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

TEST(MenuSaveTest, LoadsTheFileAndDrivesTheMenusApplyAndSave) {
    test::ScratchDir dir;
    PcSettings s;
    s.gamma = 1.4f;
    s.save(dir.file("edited.ini"));
    FakeHost h;
    std::ostringstream out;
    EXPECT_EQ(run_menu_save_test(h, dir.file("edited.ini"), out), 0);
    EXPECT_EQ(out.str(), "Menu save test: Apply & save done\n");
    ASSERT_EQ(h.applied.size(), 1u);
    EXPECT_FLOAT_EQ(h.applied[0].gamma, 1.4f);
    h.refuse = true;
    EXPECT_THROW(run_menu_save_test(h, dir.file("edited.ini"), out), std::runtime_error);
}

TEST(InteractiveMenu, PresentsWhenDueAndSleepsOtherwiseUntilTheMenuCloses) {
    FakeHost h;
    h.close_after = 6;
    EXPECT_EQ(run_interactive_menu(h, [&h] { ++h.sleeps; }), 0);
    EXPECT_EQ(h.presents + h.sleeps, 7) << "the pass of the closing pump still runs";
    EXPECT_GT(h.sleeps, 0);
    EXPECT_GT(h.presents, 0);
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
    job.script = {{1, "Rendering", 0, 3}, {2, "Rendering", 0, 3}, {2, "Rendering", 0, 3},
                  {2, "Rendering", 2, 3}, {3, "Done", 3, 3}};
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
    failed.script = {{4, "Failed", 1, 3}};
    std::ostringstream o2, e2;
    EXPECT_EQ(run_option_previews(failed, cfg, o2, e2, hooks), 1);

    FakeJob refused;
    refused.startable = false;
    std::ostringstream o3, e3;
    EXPECT_EQ(run_option_previews(refused, cfg, o3, e3, hooks), 1);
    EXPECT_EQ(e3.str(), "option previews: no disk\n");
    EXPECT_EQ(o3.str(), "");
}

// The process's preview job: what it refuses, and that without a scene
// renderer a started job ends as failed and says why.
TEST(OptionPreviewJob, RefusesWithoutTheProgramAndEndsFailedWithoutASceneRenderer) {
    previews::reset_job_for_test();
    ProcessPreviewJob job;
    std::string reason;
    PreviewJobConfig cfg;
    cfg.settings_path = "/home/p/qel_settings.ini";
    EXPECT_FALSE(job.start(cfg, reason));
    EXPECT_EQ(reason, "the game executable is not known");
    EXPECT_EQ(job.status().state, 0);

    cfg.program = "/opt/qel/qel_port";
    ASSERT_TRUE(job.start(cfg, reason));
    const PreviewJobStatus st = job.status();
    EXPECT_EQ(st.state, 4);
    EXPECT_EQ(st.done, 0);
    EXPECT_GT(st.total, 0);
    EXPECT_NE(st.text.find("scene renderer"), std::string::npos) << st.text;
    EXPECT_EQ(job.cache_folder(cfg.settings_path), "/home/p/option_previews");
    EXPECT_TRUE(job.start(cfg, reason)) << "an ended job can be started again";

    std::ostringstream out, err;
    PreviewRunHooks hooks{[] {}, [] { return 0.0; }};
    EXPECT_EQ(run_option_previews(job, cfg, out, err, hooks), 1);
    EXPECT_EQ(out.str().rfind("option previews: the previews are drawn by the scene renderer", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("option previews: finished in 0 s in /home/p/option_previews\n"), std::string::npos);
    previews::reset_job_for_test();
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

TEST(SettingsMenuProgram, SaveTestWritesTheEditedSettingsThroughTheMenu) {
    ProgramRun p;
    PcSettings edited;
    edited.gamma = 1.6f;
    const std::string edited_path = (p.dir.path() / "edited.ini").string();
    edited.save(edited_path);
    const testing::ChildResult r = p.run({"--settings-menu", "--menu-save-test", edited_path});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Menu save test: Apply & save done\n"), std::string::npos) << r.out;
    EXPECT_FLOAT_EQ(PcSettings::load((p.cwd / "qel_settings.ini").string()).gamma, 1.6f);
}

TEST(OptionPreviewProgram, RunsTheJobWithoutAWindowAndEndsWithItsStatus) {
    ProgramRun p;
    // --headless leaves play mode, so the run needs no game files here.
    const testing::ChildResult r = p.run({"--generate-option-previews", "--headless"}, {{"DISPLAY", testing::kUnset}});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("option previews: the previews are drawn by the scene renderer"), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.out.find(" s in "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qel
