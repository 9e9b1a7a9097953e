// The watch beside SDL's window map wait, on the suite's private X server:
// a stand-in window manager (this test's own connection, holding the
// root's redirect) loses a map request, and the watch asks again for the
// process's unmapped, unmanaged window only; and in a child process held
// in an endless wait, as SDL's is, a SIGTERM reaches the handler that was
// installed and ends the process with code 0.
#include "runtime/host/window/window_map_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <set>

#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("640x480x24");

Window window_of_pid(Display* d, long pid) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 48, 0, 0, 0);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    return w;
}

// The windows whose map requests reached the stand-in manager so far.
void take_map_requests(Display* manager, std::multiset<Window>& requests) {
    while (XPending(manager) > 0) {
        XEvent e{};
        XNextEvent(manager, &e);
        if (e.type == MapRequest) requests.insert(e.xmaprequest.window);
    }
}

TEST(WindowMapWatch, TheMapALostRequestLeftUndoneIsAskedForAgainForTheProcesssUnmanagedWindowOnly) {
    QEL_REQUIRE_DISPLAY();
    Display* manager = XOpenDisplay(test::XvfbServer::display_name().c_str());
    Display* app = XOpenDisplay(test::XvfbServer::display_name().c_str());
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(app, nullptr);
    XSelectInput(manager, DefaultRootWindow(manager), SubstructureRedirectMask);
    XSync(manager, False);
    // The watch begins before the window is made, as it does beside SDL,
    // which names the process's atom only as it makes the window.
    WindowMapWatch watch(nullptr);
    ASSERT_TRUE(test::eventually([&] { return watch.looks() >= 1; }, std::chrono::milliseconds(10)));

    const Window lost = window_of_pid(app, long(::getpid()));
    // One the manager took (it says so with WM_STATE) and has not shown yet.
    const Window managed = window_of_pid(app, long(::getpid()));
    const long normal[2] = {1, 0};
    XChangeProperty(app, managed, XInternAtom(app, "WM_STATE", False), XInternAtom(app, "WM_STATE", False), 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(normal), 2);
    const Window other = window_of_pid(app, long(::getpid()) + 1);  // another process's
    for (Window w : {lost, managed, other}) XMapWindow(app, w);
    XSync(app, False);

    // The manager gets the three requests and does none of them.
    std::multiset<Window> requests;
    ASSERT_TRUE(test::eventually([&] {
        take_map_requests(manager, requests);
        return requests.size() == 3;
    }, std::chrono::milliseconds(10)));
    requests.clear();

    // A look begun after the requests were lost asks again.
    const int lost_at = watch.looks();
    ASSERT_TRUE(test::eventually([&] { return watch.looks() >= lost_at + 2; }, std::chrono::milliseconds(10)));
    XSync(manager, False);
    take_map_requests(manager, requests);
    EXPECT_GE(requests.count(lost), 1u);
    EXPECT_EQ(requests.count(managed), 0u);
    EXPECT_EQ(requests.count(other), 0u);
    EXPECT_GE(watch.asked_again(), 1);

    // Once the manager mapped it, the window is not asked for again: from
    // the first look that began after the map on, no ask.
    XMapWindow(manager, lost);
    XSync(manager, False);
    const int looked = watch.looks();
    ASSERT_TRUE(test::eventually([&] { return watch.looks() >= looked + 1; }, std::chrono::milliseconds(10)));
    const int asked = watch.asked_again();
    ASSERT_TRUE(test::eventually([&] { return watch.looks() >= looked + 2; }, std::chrono::milliseconds(10)));
    EXPECT_EQ(watch.asked_again(), asked);

    XCloseDisplay(app);
    XCloseDisplay(manager);
}

// The child's handler, as SDL's: it notes the signal on the pipe.
int g_note_fd = -1;
void note_signal(int) {
    const char t = 'T';
    [[maybe_unused]] const ssize_t n = ::write(g_note_fd, &t, 1);
}

TEST(WindowMapWatch, ASigtermDuringTheWaitReachesTheHandlerAndEndsTheProcessWithCodeZero) {
    int notes[2];
    ASSERT_EQ(::pipe(notes), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_note_fd = notes[1];
        ::signal(SIGTERM, note_signal);
        const WindowMapWatch watch(+[](int code) { ::_exit(code == 0 ? 0 : 3); });
        const char ready = 'R';
        [[maybe_unused]] const ssize_t n = ::write(notes[1], &ready, 1);
        for (;;) ::pause();  // SDL's wait for a map that never comes
    }
    ::close(notes[1]);
    char c = 0;
    ASSERT_EQ(::read(notes[0], &c, 1), 1);
    ASSERT_EQ(c, 'R');
    ::kill(child, SIGTERM);
    int status = 0;
    const bool ended = test::eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                        std::chrono::milliseconds(10));
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the process went on waiting after the SIGTERM";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(::read(notes[0], &c, 1), 1);
    EXPECT_EQ(c, 'T') << "the signal did not reach the handler that was installed";
    ::close(notes[0]);
}

}  // namespace
}  // namespace qel
