// The watch beside the showing of the window on X11 (x_window_map.h). The
// wait for the window's map has no bound of time, and under a window
// manager the map is the manager's to do: a manager that loses the request
// leaves the program in that wait. While the watch
// runs it asks again for the map of the process's top-level window that is
// still unmapped and unmanaged (a map request from any client goes to the
// manager). A SIGTERM or SIGINT that comes meanwhile is told to the wait
// (`end_signal_came`), which gives up so that the run ends as a quit does,
// with its saves; should the call still not come back within kSignalGrace,
// the watch ends the process with code 0 (the player's end) through
// `end_process`. The signal still reaches the handler that was installed
// (SDL's, which turns it into a quit).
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
    // Whether an end signal came since the watch began (the wait it watches
    // may give up then, and the end take its course without the map).
    bool end_signal_came() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel
