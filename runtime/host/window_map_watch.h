// The watch beside SDL's opening and showing of the window on X11. SDL waits
// there for the window's map with no bound, and under a window manager the
// map is the manager's to do: a manager that loses the request leaves the
// program in that wait, deaf to a close and to SIGTERM. While the watch
// runs it asks again for the map of the process's top-level window that is
// still unmapped and unmanaged (a map request from any client goes to the
// manager), and a SIGTERM or SIGINT that comes meanwhile ends the process
// with code 0 (the player's end) through `end_process` once the call has
// not come back within kSignalGrace. The signal still reaches the handler
// that was installed (SDL's, which turns it into a quit).
#pragma once

#include <chrono>
#include <memory>

namespace qel {

class WindowMapWatch {
public:
    using EndProcess = void (*)(int code);
    static constexpr std::chrono::milliseconds kSignalGrace{1000};
    static constexpr std::chrono::milliseconds kAskAgain{2000};

    // Starts watching; `end_process` null leaves the end to the caller
    // (the map is still asked for again).
    explicit WindowMapWatch(EndProcess end_process);
    ~WindowMapWatch();
    WindowMapWatch(const WindowMapWatch&) = delete;
    WindowMapWatch& operator=(const WindowMapWatch&) = delete;

    // Times the map was asked for again so far, and the looks at the
    // process's windows that went before.
    int asked_again() const;
    int looks() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel
