// Moving a menu's keyboard focus down to a row, one Down at a time, as the
// menu's navigation log shows it (a line for each row the focus reaches for
// the first time).
//
// A press moves the focus in the frame after the one that takes it, and the
// first press also shows the focus on the row it leaves, which logs that row
// first. A Down sent as soon as a new line shows can therefore still be on
// its way when the wanted row's line shows, and then carries the focus one
// row past it. The walk sends the next Down only once the last one's line
// has shown and two more frames have been drawn; a Down that brought no new
// line within 40 frames (the end of a page, or a press the window never got)
// is sent again.
//
// MenuRowWalk is that walk as a whole-run test takes it while it looks at
// the running program now and then: one look at a time, with the menu's
// navigation log, until the wanted row has the focus.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "tests/host/menu_logs.h"

namespace qel::test {

class MenuFocusWalk {
public:
    explicit MenuFocusWalk(int max_taps = 80) : max_taps_(max_taps) {}

    // Called as often as the test looks at the program, with the navigation
    // log's size (lines or bytes) and the number of menu frames drawn so
    // far: true when a Down should be sent now.
    bool tap_now(std::size_t log_size, int frames) {
        if (taps_ >= max_taps_) return false;
        if (taps_ > 0) {
            if (grew_at_ < 0 && log_size > size_at_tap_) grew_at_ = frames;
            const bool settled = grew_at_ >= 0 && frames >= grew_at_ + 2;
            const bool unanswered = grew_at_ < 0 && frames >= frames_at_tap_ + 40;
            if (!settled && !unanswered) return false;
        }
        ++taps_;
        size_at_tap_ = log_size;
        frames_at_tap_ = frames;
        grew_at_ = -1;
        return true;
    }

    // Every Down it may send has been sent and the last one had its time.
    bool done(int frames) const { return taps_ >= max_taps_ && frames >= frames_at_tap_ + 40; }
    int taps() const { return taps_; }

private:
    int max_taps_;
    int taps_ = 0;
    std::size_t size_at_tap_ = 0;
    int frames_at_tap_ = 0;
    int grew_at_ = -1;  // frames when the last Down's line showed
};

class MenuRowWalk {
public:
    // The row labelled `label`, on the tab named `tab` (any tab when empty).
    explicit MenuRowWalk(std::string label, std::string tab = {}, int max_taps = 80)
        : label_(std::move(label)), tab_(std::move(tab)), walk_(max_taps) {}

    // One look, with the menu frames drawn so far: true once the row has
    // the focus (and on every look after); `down` is called when a Down is
    // to be sent. After the last Down had its time the walk has failed.
    bool look(const NavLog& nav, int frames, const std::function<void()>& down) {
        if (reached_ || failed_) return reached_;
        last_ = nav.last_focused(tab_);
        if (last_ == label_) return reached_ = true;
        if (walk_.tap_now(nav.lines(), frames)) {
            down();
        } else if (walk_.done(frames)) {
            failed_ = true;
        }
        return false;
    }

    bool reached() const { return reached_; }
    bool failed() const { return failed_; }

    // For a run that ends on a failed walk: true once failed, with what
    // the walk reached kept in `why`.
    bool ends_run(std::string& why) const {
        if (failed_) why = failure();
        return failed_;
    }
    std::string failure() const {
        if (!failed_) return {};
        return "the focus never reached \"" + label_ + "\" after " + std::to_string(walk_.taps()) +
               " Downs (it last reached \"" + last_ + "\")";
    }

private:
    std::string label_, tab_;
    MenuFocusWalk walk_;
    std::string last_;  // the row that had the focus at the last look
    bool reached_ = false, failed_ = false;
};

}  // namespace qel::test
