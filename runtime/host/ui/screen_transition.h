// Screen fade: the black fade the interface lays over the game when the
// game changes between its screens (the game screen modes 0x400A, 0x400C,
// 0x400D, 0x400E, 0x400F and 0x4012). Idle, fading to black, holding black
// until the new screen is ready (or 3.2 s passed), fading back in. With a
// presenter that can hold the last picture, the fade asks for a hold and
// shows that picture instead of fading. Pure logic; the caller gives the time.
#pragma once

#include <atomic>
#include <cstdint>

namespace qel::ui {

// The picture-hold words shared with the presenter, and the picture words
// the fade reads (copied from the process-wide ones before each update).
struct PictureHold {
    bool supported = false;                   // a presenter that can hold is attached
    std::atomic<std::uint64_t> request{0};    // incremented here per hold asked for
    std::uint64_t ready = 0;                  // the hold id whose picture is held
    std::uint64_t shown_b = 0;                // pictures shown since start
    std::uint32_t shown_state = 0;            // the screen mode of the picture shown last
    std::int64_t taken_ns = 0;                // steady-clock ns: the last picture taken
    std::int64_t a_content_ns = 0;            // steady-clock ns: the picture source's last content
    std::int64_t a_resume_ns = 0;             // steady-clock ns: the picture source's last resume
};

class ScreenTransition {
public:
    // `now` in steady-clock seconds; `active` false resets to idle. Returns
    // the black overlay's opacity, 0..1.
    float update(double now, std::uint32_t mode, bool active, PictureHold& hold);

    int phase() const { return phase_; }  // 0 idle, 1 to black, 2 black, 3 back in
    std::uint32_t target() const { return target_; }
    std::uint64_t hold_id() const { return hold_id_; }
    double hold_at() const { return hold_at_; }
    float alpha() const { return alpha_; }

private:
    int phase_ = 0;
    std::uint32_t mode_ = 0;
    std::uint32_t target_ = 0;
    double changed_at_ = 0, phase_at_ = 0, black_at_ = 0, last_update_ = 0, elapsed_ = 0;
    std::uint64_t shown_mark_ = 0;
    int stable_frames_ = 0;
    float alpha_ = 0, alpha_start_ = 0;
    std::uint64_t hold_id_ = 0;
    double hold_at_ = 0;
};

}  // namespace qel::ui
