// Screen fade between the game's screens.
#include "runtime/host/ui/screen_transition.h"

#include <algorithm>

namespace qel::ui {
namespace {

// Runs a small state machine that turns a change of screen mode into an overlay opacity. A change
// between two fading modes starts phase 1, which waits for the presenter's held picture or eases
// to black; phase 2 stays opaque until the PictureHold shows that the new screen is up; phase 3
// eases out. The phases are tested in order within one call, so one that ends hands over in the
// same frame.
constexpr std::uint32_t kModeA = 0x400A, kModeF = 0x400F;

bool known(std::uint32_t m) {
    return m == 0x400A || m == 0x400C || m == 0x400D || m == 0x400E || m == 0x400F || m == 0x4012;
}

// Nothing fades on the way to 0x400A, and from it only 0x400C to 0x400F do, so 0x4012 is cut to
// directly.
bool allowed(std::uint32_t from, std::uint32_t to) {
    if (to == kModeA) return false;
    if (from == kModeA) return to >= 0x400C && to <= 0x400F;
    return true;
}

double smoothstep5(double s) { return s * s * s * (s * (6 * s - 15) + 10); }

}  // namespace

float ScreenTransition::update(double now, std::uint32_t mode, bool active, PictureHold& hold) {
    if (!active) {
        mode_ = mode;
        last_update_ = now;
        phase_ = 0;
        elapsed_ = 0;
        alpha_ = 0;
        stable_frames_ = 0;
        hold_id_ = 0;
        return 0.0f;
    }
    const double interval = (last_update_ > 0 && now >= last_update_) ? now - last_update_ : 0.016;
    // A stall advances the eases by 33 ms at most; the uncapped interval still serves the
    // calm-frame test below.
    const double step = std::min(interval, 0.033);
    last_update_ = now;

    if (mode != mode_ && known(mode_) && known(mode) && allowed(mode_, mode)) {
        target_ = mode;
        shown_mark_ = hold.shown_b;
        stable_frames_ = 0;
        if (phase_ == 0 || phase_ == 3) {
            alpha_start_ = alpha_;
            phase_ = 1;
            phase_at_ = black_at_ = changed_at_ = now;
            elapsed_ = 0;
            if (target_ == kModeF) {
                hold_id_ = 0;
            } else if (!(hold_id_ != 0 && alpha_ > 0.002f)) {
                // fetch_add returns the old count, so adding 1 gives this request's id and leaves
                // 0 to mean no hold.
                hold_id_ = hold.supported ? hold.request.fetch_add(1) + 1 : 0;
                hold_at_ = now;
            }
        } else {
            if (target_ == kModeF) hold_id_ = 0;
            // A change during phase 1 or 2 restarts the black timers but not phase_at_, so the
            // hold's 0.25 s limit runs on.
            black_at_ = changed_at_ = now;
        }
    }
    mode_ = mode;

    if (phase_ == 1 && hold_id_ != 0) {
        if (hold.ready == hold_id_) {
            phase_ = 2;
            black_at_ = now;
            stable_frames_ = 0;
            alpha_ = 1;
        } else if (now - phase_at_ > 0.25) {
            hold_id_ = 0;  // the presenter did not hold in time: fade with black
            elapsed_ = 0;
        } else {
            alpha_ = alpha_start_;
            return alpha_;
        }
    }
    if (phase_ == 1) {
        elapsed_ += step;
        const double s = std::clamp(elapsed_ / (target_ == kModeF ? 0.22 : 0.16), 0.0, 1.0);
        alpha_ = static_cast<float>(alpha_start_ + (1.0 - alpha_start_) * smoothstep5(s));
        if (s < 1.0) return alpha_;
        phase_ = 2;
        black_at_ = now;
        stable_frames_ = 0;
    }
    if (phase_ == 2) {
        alpha_ = 1;
        bool ready = true;
        if (mode_ == target_) {
            const double c_ns = changed_at_ * 1e9;
            // Pictures count as live if one was taken later than a second before the change; then
            // the new mode must be showing, with 1 picture since the change, or 5 for 0x400F.
            if (double(hold.taken_ns) > c_ns - 1e9) {
                if (hold.shown_state == mode_) {
                    ready = hold.shown_b - shown_mark_ >= (target_ == kModeF ? 5u : 1u);
                } else {
                    ready = false;
                    if (target_ == kModeF) stable_frames_ = 0;
                }
            } else if (double(hold.a_content_ns) > c_ns - 1e9) {
                ready = double(hold.a_resume_ns) > c_ns;
            } else {
                ready = now - black_at_ >= 0.3;
            }
        }
        bool release = ready;
        if (target_ == kModeF) {
            release = false;
            if (ready && interval < 0.05) {
                // Release to 0x400F takes a second calm frame (under 50 ms) and 0.24 s of black;
                // an unready frame resets the count.
                const bool calm_before = stable_frames_ >= 1;
                ++stable_frames_;
                release = calm_before && now - black_at_ >= 0.24;
            } else if (ready) {
                release = stable_frames_ >= 2 && now - black_at_ >= 0.24;
            } else {
                stable_frames_ = 0;
            }
        }
        if (now - changed_at_ >= 3.2) release = true;
        if (!release) return alpha_;
        phase_ = 3;
        phase_at_ = now;
        elapsed_ = 0;
    }
    if (phase_ == 3) {
        elapsed_ += step;
        const double d = hold_id_ != 0 ? 0.45 : (target_ == kModeF ? 0.56 : 0.28);
        const double s = std::clamp(elapsed_ / d, 0.0, 1.0);
        alpha_ = static_cast<float>(1.0 - smoothstep5(s));
        if (s >= 1.0) {
            phase_ = 0;
            alpha_ = 0;
            hold_id_ = 0;
            elapsed_ = 0;
        }
    }
    return alpha_;
}

}  // namespace qel::ui
