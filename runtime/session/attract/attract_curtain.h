// The attract curtain: one process-wide fade level between 0 (clear) and 1
// (black) with a smoothstep fade. The front-end pass, the attract director
// and the run hook fade it; the front end's drawing and the audio path read
// it. Every access holds its mutex.
#pragma once

#include <cstdint>
#include <mutex>

namespace qel {

class AttractCurtain {
public:
    // The level at steady-clock time `now_ns`.
    float level(std::int64_t now_ns) const;
    // Fades from the level now to `target` over `seconds`. A fade already
    // heading for `target` goes on undisturbed unless this one ends sooner.
    void fade(float target, double seconds, std::int64_t now_ns);
    // Black at once.
    void black();

private:
    float level_locked(std::int64_t now_ns) const;

    mutable std::mutex mutex_;
    float from_ = 0.0f;
    float to_ = 0.0f;
    double duration_ = 0.0;     // seconds; 0 or less: standing at to_
    std::int64_t start_ = 0;    // steady-clock ns of the fade's start
};

// The process-wide curtain.
AttractCurtain& attract_curtain();

}  // namespace qel
