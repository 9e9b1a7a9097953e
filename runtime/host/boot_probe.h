// Boot probe: start-up timing lines of the window layer, one per mark, each
// with the whole milliseconds since the previous mark.
#pragma once

#include <chrono>

namespace qel {

class BootProbe {
public:
    explicit BootProbe(bool on) : on_(on) {}
    // "Timing: platform NAME +N ms" on standard output (flushed) when on; the
    // first mark prints 0.
    void mark(const char* name);

private:
    bool on_ = false;
    bool started_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace qel
