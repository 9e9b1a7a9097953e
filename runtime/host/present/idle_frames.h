// When a loop that shows only the interface (the settings menu on its own,
// the first-run import screen) needs its next frame: at once for a few
// frames after input, for as long as the interface animates, and otherwise
// once per refresh period, so that a screen where nothing changes costs
// next to nothing. Times are milliseconds of one steady clock.
#pragma once

#include <cstdint>

namespace qel {

class IdleFrames {
public:
    // Frames drawn at once after an input: the interface settles hover and
    // layout over a couple of frames.
    static constexpr int kFramesAfterInput = 3;
    // The slow redraw of an idle screen: countdowns and results of work
    // threads show within this time.
    static constexpr std::uint64_t kRefreshMs = 250;

    // An input event arrived.
    void input();
    // A frame was drawn at `now`; `animating` when the interface asked for
    // more frames.
    void drawn(std::uint64_t now, bool animating);
    // How long the loop may wait for input before it draws again: 0 when a
    // frame is due now.
    std::uint64_t wait_ms(std::uint64_t now) const;

private:
    int owed_ = kFramesAfterInput;  // the first frames after the screen opens
    bool drawn_ = false;
    std::uint64_t last_drawn_ = 0;
};

}  // namespace qel
