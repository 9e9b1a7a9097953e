// A window manager on the suite's private X server, for the whole runs that
// must meet what a desktop does to the program's window: it reparents the
// window into a frame, gives it the focus, and sends the close request on
// the user's behalf (pinging the window as it does). Openbox is started
// when installed; without it the runs go on with no window manager, and
// `why_not()` says so.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"

namespace qel::test {

class WindowManager : public ::testing::Environment {
public:
    static WindowManager*& instance() {
        static WindowManager* manager = nullptr;
        return manager;
    }
    static bool running() { return instance() != nullptr && instance()->pid_ > 0; }
    static std::string why_not() {
        return instance() != nullptr ? instance()->why_not_ : std::string("no window manager was asked for");
    }

    void SetUp() override {
        if (!XvfbServer::running()) {
            why_not_ = "no X server";
            return;
        }
        const char* binary = "/usr/bin/openbox";
        if (::access(binary, X_OK) != 0) {
            why_not_ = "no window manager installed (apt-get install openbox)";
            return;
        }
        const std::string display = "DISPLAY=" + XvfbServer::display_name();
        std::string path = "PATH=/usr/bin:/bin";
        std::string home = "HOME=/nonexistent";
        std::vector<std::string> args = {binary, "--sm-disable"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string display_env = display;
        char* envp[] = {display_env.data(), path.data(), home.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, binary, &actions, nullptr, argv.data(), envp);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            why_not_ = "the window manager did not start";
            return;
        }
        pid_ = pid;
        // The manager is up once it names itself on the root window.
        Display* d = XOpenDisplay(XvfbServer::display_name().c_str());
        const bool up = d != nullptr && eventually([&] { return supporting_window(d) != 0; },
                                                   std::chrono::milliseconds(10));
        if (d != nullptr) XCloseDisplay(d);
        if (!up) {
            why_not_ = "the window manager never took the screen";
            TearDown();
        }
    }

    void TearDown() override {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // The window the running manager names itself with (0: none).
    static Window supporting_window(Display* d) {
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", 0);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        Window w = 0;
        if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, 0, XA_WINDOW, &type, &format, &count, &left,
                               &data) == Success &&
            data != nullptr) {
            if (count == 1 && format == 32) w = *reinterpret_cast<Window*>(data);
            XFree(data);
        }
        return w;
    }

private:
    pid_t pid_ = -1;
    std::string why_not_;
};

// Registers a window manager after the X server (register_xvfb first).
inline WindowManager* register_window_manager() {
    auto* manager = new WindowManager();
    WindowManager::instance() = manager;
    ::testing::AddGlobalTestEnvironment(manager);
    return manager;
}

}  // namespace qel::test
