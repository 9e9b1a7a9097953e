// Moving a menu's keyboard focus to a row, one key at a time, as the menu's
// navigation log shows it.
//
// MenuRowWalk is the walk a whole-run test takes while it looks at the
// running program now and then: one look at a time, by the log's 'F' lines
// (every move of the focus), so it knows the row that has the focus now,
// also after the focus came back to a row it had before. It starts from
// the row the menu lights as it opens, takes the row as reached only once
// its last key had its effect (a key still on its way would carry the focus
// on), goes Up when the row is above the focus (by the order the page drew
// its rows in) and Down otherwise, and gives up after three keys in a row
// that moved nothing, not after every key it may send.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/menu_logs.h"

namespace qel::test {

class MenuRowWalk {
public:
    // The row labelled `label`, on the tab named `tab` (any tab when empty).
    explicit MenuRowWalk(std::string label, std::string tab = {}, int max_taps = 80)
        : label_(std::move(label)), tab_(std::move(tab)), max_taps_(max_taps) {}

    // One look, with the menu frames drawn so far: true once the row has
    // the focus (and on every look after); `down` is called when a Down is
    // to be sent, `up` when an Up is (a walk without `up` only goes down).
    // After the walk gave up it has failed.
    bool look(const NavLog& nav, int frames, const std::function<void()>& down,
              const std::function<void()>& up = {}) {
        if (reached_ || failed_) return reached_;
        std::size_t moves = 0;
        last_ = nav.focused({}, &moves);
        const std::string tab = nav.focused_tab();
        if (first_look_ < 0) first_look_ = frames;
        if (pending_ && !settled(moves, frames)) return false;
        if (!last_.empty() && last_ == label_ && (tab_.empty() || tab == tab_)) return reached_ = true;
        if (taps_ >= max_taps_ || unanswered_ >= kUnanswered) {
            failed_ = true;
            return false;
        }
        // The menu lights the row that has its focus as it opens: the walk
        // starts from there. A menu that lit none gets a Down.
        if (taps_ == 0 && last_.empty() && frames < first_look_ + kFirstLight) return false;
        const bool go_up = up && above(nav.rows(tab));
        ++taps_;
        moves_at_tap_ = moves;
        frames_at_tap_ = frames;
        moved_at_ = -1;
        pending_ = true;
        (go_up ? up : down)();
        return false;
    }

    // The walk of a test that waits for the menu's frames itself: a look
    // after each frame `next_frame` waits for, until the row has the focus
    // (true) or the walk gave up (false).
    bool walk(const NavLog& nav, const std::function<void()>& next_frame, const std::function<void()>& down,
              const std::function<void()>& up = {}) {
        for (int frames = 0; !look(nav, frames, down, up); ++frames) {
            if (failed_) return false;
            next_frame();
        }
        return true;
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
        return "the focus never reached \"" + label_ + "\" after " + std::to_string(taps_) +
               " presses (it was on \"" + last_ + "\")";
    }

private:
    // Frames the last key is given to show its move (two more once it has
    // shown); a key that moved nothing in that time (the end of a page, or
    // a press the window never got) is followed by the next.
    static constexpr int kAnswerFrames = 40;
    // Keys in a row that moved nothing before the walk gives up.
    static constexpr int kUnanswered = 3;
    // Frames the walk waits for the menu to light a row before its first key.
    static constexpr int kFirstLight = 10;

    // Whether the last key had its effect: its move shown and two more
    // frames drawn, or its time over without one.
    bool settled(std::size_t moves, int frames) {
        if (moved_at_ < 0 && moves > moves_at_tap_) moved_at_ = frames;
        if (moved_at_ >= 0) {
            if (frames < moved_at_ + 2) return false;
            unanswered_ = 0;
        } else {
            if (frames < frames_at_tap_ + kAnswerFrames) return false;
            ++unanswered_;
        }
        pending_ = false;
        return true;
    }
    // Whether the row is above the focus on its tab, by the order the page
    // drew its rows in.
    bool above(const std::vector<std::string>& rows) const {
        const auto at = std::find(rows.begin(), rows.end(), last_);
        const auto want = std::find(rows.begin(), rows.end(), label_);
        return at != rows.end() && want != rows.end() && want < at;
    }

    std::string label_, tab_;
    int max_taps_;
    int taps_ = 0, unanswered_ = 0;
    bool pending_ = false;  // a key sent whose effect is awaited
    std::size_t moves_at_tap_ = 0;
    int frames_at_tap_ = 0;
    int moved_at_ = -1;  // frames when the last key's move showed
    int first_look_ = -1;
    std::string last_;  // the row that had the focus at the last look
    bool reached_ = false, failed_ = false;
};

}  // namespace qel::test
