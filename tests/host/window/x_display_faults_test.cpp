// The X connection faults' owner, in a child process: SDL's own show of a
// window, on a connection that failed just before it (another client
// killed it, as `xkill` does, or the display went away), ends at once with
// the loss noted, where SDL's wait for the map spun on the dead connection
// for good.
#include "runtime/host/window/x_display_faults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <memory>
#include <ostream>

#include "runtime/host/window/sdl_shim.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("640x480x24");

bool read_all(int fd, void* into, std::size_t size) {
    auto* p = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Case {
    const char* name;
    WindowLoss loss;  // connection_closed: killed by another client; display_gone: the server ended
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SdlShowOnADeadConnection : public ::testing::TestWithParam<Case> {};

// Caught: on a connection that failed before the show, SDL's wait for the
// map spun on the dead connection, the process never coming back from it.
TEST_P(SdlShowOnADeadConnection, ComesBackWithTheLossNoted) {
    QEL_REQUIRE_DISPLAY();
    const Case& c = GetParam();
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A display that goes away is the child's own server.
        std::unique_ptr<test::XvfbServer> own;
        if (c.loss == WindowLoss::display_gone) {
            own = std::make_unique<test::XvfbServer>("320x240x24");
            own->SetUp();
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) ::_exit(3);
        SDL_Window* w = SDL_CreateWindow("faults", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
        if (w == nullptr) ::_exit(4);
        sdl::own_window_faults(w);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(w, &info)) ::_exit(5);
        const unsigned long id = info.info.x11.window;
        if (::write(from_child[1], &id, sizeof id) != sizeof id) ::_exit(6);
        char go = 0;
        if (::read(to_child[0], &go, 1) != 1) ::_exit(7);
        if (own) own->TearDown();
        SDL_ShowWindow(w);  // SDL's own show and wait for the map
        const char loss = static_cast<char>('0' + static_cast<int>(window_loss()));
        if (::write(from_child[1], &loss, 1) != 1) ::_exit(8);
        ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    unsigned long window = 0;
    ASSERT_TRUE(read_all(from_child[0], &window, sizeof window));
    if (c.loss == WindowLoss::connection_closed) {
        Display* other = XOpenDisplay(test::XvfbServer::display_name().c_str());
        ASSERT_NE(other, nullptr);
        XKillClient(other, window);
        XSync(other, False);
        XCloseDisplay(other);
    }
    ASSERT_EQ(::write(to_child[1], "g", 1), 1);

    // The CPU time of the test and its child bounds the wait: a wait that
    // spins uses it up.
    test::WorkBound bound(10);
    int status = 0;
    bool ended = false;
    while (!(ended = ::waitpid(child, &status, WNOHANG) == child) && bound.within()) ::usleep(10 * 1000);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the show did not come back: " << bound.why();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    char loss = 0;
    ASSERT_TRUE(read_all(from_child[0], &loss, 1));
    EXPECT_EQ(loss, '0' + static_cast<int>(c.loss));
    ::close(to_child[1]);
    ::close(from_child[0]);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(XDisplayFaults, SdlShowOnADeadConnection,
                         ::testing::Values(Case{"ConnectionKilled", WindowLoss::connection_closed},
                                           Case{"DisplayGone", WindowLoss::display_gone}),
                         case_name);

}  // namespace
}  // namespace qel
