// Fixture of the whole window runs over the preview scene guest (a stand-in
// game that shows a lit wall in play through the 3D scene and never reaches
// a title screen) with game files of the release's sizes, under the suite's
// private X server, with the GPU presenter on the machine's Vulkan device (a
// CPU device stands in for a GPU): a player's environment, the started
// program, the bound of its run and the view of its window. The test target
// defines QEL_PREVIEW_GUEST_ELF and QEL_PREVIEW_GUEST_BINARY.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/import/release_facts.h"
#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"

namespace qel::testing {

class PreviewGuestWindowRun : public GameFilesRun {
protected:
    void SetUp() override {
        QEL_REQUIRE_DISPLAY();
        ASSERT_EQ(std::filesystem::file_size(QEL_PREVIEW_GUEST_ELF), release_facts().game_program_size);
        write_game_files(QEL_PREVIEW_GUEST_ELF);
    }
    void TearDown() override {
        if (child_.pid > 0 && child_running(child_.pid)) ::kill(child_.pid, SIGKILL);
        if (child_.pid > 0) finish_child(child_);
    }

    // A player's environment in the window, with `extra` on top.
    std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra = {}) const {
        std::map<std::string, std::string> env{{"DISPLAY", test::XvfbServer::display_name()},
                                               {"SDL_VIDEODRIVER", "x11"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"XDG_CACHE_HOME", cache.string()},
                                               {"XDG_DATA_HOME", (scratch.path() / "data").string()},
                                               {"QEL_ONLINE_PRESENCE", "0"},
                                               // A stand-in for a GPU on machines without one.
                                               {"QEL_GPU_ALLOW_CPU_DEVICE", "1"}};
        for (const auto& [k, v] : extra) env[k] = v;
        return env;
    }
    // Starts the program on the game files with `args` after them.
    void start(const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& extra_env = {}) {
        std::vector<std::string> all{"--disk", disk.string(), "--rom-zip", zip.string()};
        all.insert(all.end(), args.begin(), args.end());
        child_ = start_child(QEL_PREVIEW_GUEST_BINARY, all, cwd, environment(extra_env));
        ASSERT_TRUE(child_.spawn_error.empty()) << child_.spawn_error;
        bound_.emplace(child_.pid);
        ASSERT_TRUE(view_.open());
    }
    std::string out() const { return read_child_file(child_.out_file); }
    bool said(const std::string& text) const { return out().find(text) != std::string::npos; }
    // Lets the program work `cpu_seconds` of its CPU time (or end).
    void work(double cpu_seconds) {
        const double from = child_cpu_seconds(child_.pid);
        until_child(child_.pid, *bound_, [&] { return child_cpu_seconds(child_.pid) > from + cpu_seconds; },
                    cpu_seconds + 60);
    }

    StartedChild child_;
    std::optional<RunBound> bound_;
    test::ProgramWindowView view_;
};

}  // namespace qel::testing
