// A private X server for the window tests: each test binary starts its own
// Xvfb on a display number the server picks, points SDL at it and stops it at the end.
// Window tests skip when Xvfb is not installed.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/eventually.h"

namespace qel::test {

class XvfbServer : public ::testing::Environment {
public:
    // `screen`: Xvfb's screen 0 as WIDTHxHEIGHTxDEPTH.
    explicit XvfbServer(std::string screen = "1280x1024x24") : screen_(std::move(screen)) {}
    // The server's display name (":N"); empty while it does not run.
    static std::string display_name() {
        return running() ? ":" + std::to_string(instance()->display_) : std::string();
    }
    static XvfbServer*& instance() {
        static XvfbServer* server = nullptr;
        return server;
    }
    static bool running() { return instance() != nullptr && instance()->pid_ > 0; }
    static std::string why_not() { return instance() != nullptr ? instance()->why_not_ : "no X server environment"; }

    void SetUp() override {
        const std::string binary = find_binary();
        if (binary.empty()) {
            why_not_ = "Xvfb is not installed (apt-get install xvfb); window tests need a display";
            return;
        }
        start(binary);
        if (pid_ <= 0) {
            why_not_ = "Xvfb did not start (it reported no display number)";
            return;
        }
        // Before any thread exists: SDL reads these when it starts.
        setenv("DISPLAY", (":" + std::to_string(display_)).c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        // Make sure SDL can reach the server before the tests start.
        const bool reached = eventually(
            [&] {
                if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
                last_error_ = SDL_GetError();
                return false;
            },
            std::chrono::milliseconds(10));
        if (reached) {
            SDL_Quit();
            return;
        }
        why_not_ = "SDL cannot connect to Xvfb on :" + std::to_string(display_) + " (" + last_error_ + ")";
        TearDown();
    }

    void TearDown() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    static std::string find_binary() {
        for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb", "/bin/Xvfb"})
            if (access(p, X_OK) == 0) return p;
        return "";
    }

    // Xvfb picks a free display number itself and writes it to the pipe
    // (-displayfd), so parallel test binaries never race for one.
    void start(const std::string& binary) {
        int fds[2];
        if (pipe(fds) != 0) return;
        // -noreset: without it the server resets whenever its last client
        // leaves, and a window opened during the reset fails to connect.
        std::vector<std::string> args = {binary,  "-displayfd", "3",   "-screen", "0",
                                         screen_, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string path = "PATH=/usr/bin:/bin";
        char* envp[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The read end goes first: when the pipe itself took descriptors 3
        // and 4, closing it after the move would close the server's end.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            return;
        }
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        WorkBound bound;  // counts the server's CPU time too: it is our child
        while (bound.within() && number.find('\n') == std::string::npos) {
            if (poll(&pfd, 1, 50) <= 0) continue;
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;  // the server ended without a display
            number.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        pid_ = pid;
        display_ = std::atoi(number.c_str());
    }

    std::string screen_;
    pid_t pid_ = -1;
    int display_ = -1;
    std::string why_not_;
    std::string last_error_;
};

// Registers the server with GoogleTest; use once per test binary.
inline XvfbServer* register_xvfb(const std::string& screen = "1280x1024x24") {
    auto* server = new XvfbServer(screen);
    XvfbServer::instance() = server;
    ::testing::AddGlobalTestEnvironment(server);
    return server;
}

#define QEL_REQUIRE_DISPLAY() \
    if (!::qel::test::XvfbServer::running()) GTEST_SKIP() << ::qel::test::XvfbServer::why_not()

// Pushes an SDL2 window event for `window`.
inline void push_window_event(SDL_Window* window, Uint8 kind, Sint32 data1 = 0, Sint32 data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(window);
    e.window.event = kind;
    e.window.data1 = data1;
    e.window.data2 = data2;
    SDL_PushEvent(&e);
}

}  // namespace qel::test
