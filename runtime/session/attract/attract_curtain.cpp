// The attract curtain's fade.
#include "runtime/session/attract/attract_curtain.h"

namespace qel {

float AttractCurtain::level_locked(std::int64_t now_ns) const {
    if (duration_ <= 0.0) return to_;
    const double s = static_cast<double>(now_ns - start_) / 1e9 / duration_;
    if (s >= 1.0) return to_;
    if (s <= 0.0) return from_;
    return static_cast<float>(from_ + (to_ - from_) * s * s * (3.0 - 2.0 * s));
}

float AttractCurtain::level(std::int64_t now_ns) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return level_locked(now_ns);
}

void AttractCurtain::fade(float target, double seconds, std::int64_t now_ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A fade already heading for the target goes on, unless the new one
    // would reach it sooner (a director switched off mid fade-in clears the
    // curtain in its own short time).
    if (to_ == target && duration_ > 0.0) {
        const double left = static_cast<double>(start_ - now_ns) / 1e9 + duration_;
        if (left <= seconds) return;
    }
    from_ = level_locked(now_ns);
    to_ = target;
    start_ = now_ns;
    duration_ = seconds;
}

void AttractCurtain::black() {
    std::lock_guard<std::mutex> lock(mutex_);
    from_ = 1.0f;
    to_ = 1.0f;
    duration_ = 0.0;
}

AttractCurtain& attract_curtain() {
    // process-wide: the attract curtain over the process's one window
    static AttractCurtain curtain;
    return curtain;
}

}  // namespace qel
