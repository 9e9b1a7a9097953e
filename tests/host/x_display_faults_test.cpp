// The X connection faults' owner, in a child process on the suite's private
// X server: SDL's own show of a window, on a connection another client
// killed (as `xkill` does) just before it, ends at once with the loss
// noted, where SDL's wait for the map spun on the dead connection for good.
#include "runtime/host/x_display_faults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "runtime/host/sdl_shim.h"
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

// Caught: on a connection killed before the show, SDL's wait for the map
// spun on the dead connection, the process never coming back from it.
TEST(XDisplayFaults, SdlsShowOnAKilledConnectionComesBackWithTheLossNoted) {
    QEL_REQUIRE_DISPLAY();
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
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
        SDL_ShowWindow(w);  // SDL's own show and wait for the map
        const char loss = static_cast<char>('0' + static_cast<int>(window_loss()));
        if (::write(from_child[1], &loss, 1) != 1) ::_exit(8);
        ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    unsigned long window = 0;
    ASSERT_TRUE(read_all(from_child[0], &window, sizeof window));
    Display* other = XOpenDisplay(test::XvfbServer::display_name().c_str());
    ASSERT_NE(other, nullptr);
    XKillClient(other, window);
    XSync(other, False);
    XCloseDisplay(other);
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
    EXPECT_EQ(loss, '0' + static_cast<int>(WindowLoss::connection_closed));
    ::close(to_child[1]);
    ::close(from_child[0]);
}

}  // namespace
}  // namespace qel
