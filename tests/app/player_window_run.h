// Fixture of the whole window runs of the built program started as a player
// starts it, under the suite's private X server: `qel_port --disk D
// --rom-zip Z` in play mode (a player's own options, such as --save-dir,
// after those), on game files made at test time (a probe, a stand-in game,
// as the game program on a disk image of the release's size, beside the ROM
// set), in a working folder holding the player's settings file, with the
// player's own folders (the cache folder empty at the first start). Copies
// are started one by one, each in a working folder of its own; their keys
// are sent to their window through the X server, as a keyboard sends them,
// and each copy is ended as a desktop session ends it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"

namespace qel::testing {

// One started copy of the program: its working folder, the child, the bound
// of its run (its work, not wall time) and its window once it is up.
struct PlayerCopy {
    std::filesystem::path cwd;
    StartedChild child;
    std::unique_ptr<RunBound> bound;
    std::optional<Window> window;

    std::string out() const { return read_child_file(child.out_file); }
    bool said(const std::string& text) const { return out().find(text) != std::string::npos; }
    bool running() const { return child.pid > 0 && child_running(child.pid); }
};

class PlayerWindowRun : public GameFilesRun {
protected:
    void SetUp() override { QEL_REQUIRE_DISPLAY(); }
    void TearDown() override {
        for (const std::unique_ptr<PlayerCopy>& c : copies_)
            if (c->running()) {
                ::kill(c->child.pid, SIGKILL);
                finish_child(c->child);
            }
    }

    // A player's environment: the display, the player's folders, no online
    // presence, the presenter a player with a graphics card gets (the
    // Vulkan one on the CPU device; `presenter` names the SDL fallback for
    // the runs about it), with `extra` on top.
    std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra = {}) const {
        std::map<std::string, std::string> env{{"DISPLAY", test::XvfbServer::display_name()},
                                               {"SDL_VIDEODRIVER", "x11"},
                                               {"SDL_RENDER_DRIVER", "software"},
                                               {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"HOME", (scratch.path() / "home").string()},
                                               {"XDG_CACHE_HOME", cache.string()},
                                               {"XDG_DATA_HOME", (scratch.path() / "data").string()},
                                               {"QEL_ONLINE_PRESENCE", "0"},
                                               {"QEL_SAVE_DIR", kUnset}};
        add_presenter_environment(env, presenter);
        for (const auto& [k, v] : extra) env[k] = v;
        return env;
    }

    // The settings file a player has after their first start: the window's
    // size and the quality they kept (the first-start quality detection is
    // the detection runs' own journey), then `own` lines.
    static std::string player_settings(const std::string& own = {}) {
        return "width=1024\nheight=768\nquality_source=player\n" + own;
    }

    // Starts a copy named `name` (its working folder) on the game files,
    // with `args` after the player's words, `settings` as its settings file
    // and `extra_env` on top of the player's environment. The copy stays the
    // fixture's until the test ends; it is killed then if it still runs.
#ifdef QEL_PORT_BINARY
    PlayerCopy& start(const std::string& name, const std::vector<std::string>& args = {},
                      const std::string& settings = player_settings(),
                      const std::map<std::string, std::string>& extra_env = {}) {
        return start(name, args, settings, extra_env, QEL_PORT_BINARY);
    }
#endif
    // The same with the program built as `binary`.
    PlayerCopy& start(const std::string& name, const std::vector<std::string>& args, const std::string& settings,
                      const std::map<std::string, std::string>& extra_env, const std::string& binary) {
        copies_.push_back(std::make_unique<PlayerCopy>());
        PlayerCopy& c = *copies_.back();
        c.cwd = scratch.path() / name;
        std::filesystem::create_directories(c.cwd);
        std::ofstream(c.cwd / "qel_settings.ini") << settings;
        std::vector<std::string> all{"--disk", disk.string(), "--rom-zip", zip.string()};
        all.insert(all.end(), args.begin(), args.end());
        c.child = start_child(binary, all, c.cwd, environment(extra_env));
        EXPECT_TRUE(c.child.spawn_error.empty()) << c.child.spawn_error;
        c.bound = std::make_unique<RunBound>(c.child.pid);
        return c;
    }

    // Waits (by the copy's work) until `done` holds or the copy ends.
    bool until(PlayerCopy& c, const std::function<bool()>& done, double cpu_seconds = 120) {
        return c.child.pid > 0 && until_child(c.child.pid, *c.bound, done, cpu_seconds);
    }
    // Waits until the copy printed `text` on its standard output.
    bool until_said(PlayerCopy& c, const std::string& text, double cpu_seconds = 120) {
        return until(c, [&] { return c.said(text); }, cpu_seconds);
    }
    // Waits for the copy's window; true once it is up.
    bool window_up(PlayerCopy& c) {
        if (!c.window) until(c, [&] { return (c.window = view.program_window()).has_value(); });
        return c.window.has_value();
    }
    // Ends the copy as a desktop session ends it (SIGTERM, which the
    // program takes as a quit request once its window is up) and waits. A
    // copy whose window came up ran on the run's presenter.
    ChildResult end(PlayerCopy& c) {
        if (c.running()) ::kill(c.child.pid, SIGTERM);
        if (c.child.pid <= 0) return {};
        ChildResult r = finish_child(c.child, *c.bound);
        if (c.window) expect_presenter_line(r.err, presenter);
        return r;
    }

    test::ProgramWindowView view;
    // The presenter of the copies this run starts.
    WindowPresenter presenter = WindowPresenter::vulkan;

private:
    std::vector<std::unique_ptr<PlayerCopy>> copies_;
};

}  // namespace qel::testing
