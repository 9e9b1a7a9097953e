// The Achievements screen: a full-window page listing the 40 achievements
// as cards in five tabs (All and the four tiers), with the player's progress
// and unlock dates read from the achievement tracker. Unlocked cards come
// first, the newest first; locked ones keep the table order. Keys, pads,
// the stick and the mouse move the selection, change tabs, scroll and leave.
// It only reads the tracker. Main thread only.
#pragma once

#include <SDL.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "runtime/audio/ui_sounds.h"
#include "runtime/host/ui/host_screen.h"
#include "runtime/profile/achievements.h"

namespace qel {

class AchievementsScreen final : public HostScreen {
public:
    using SnapshotSource = std::function<achievements::Snapshot()>;

    // `snapshot` (empty: the process-wide tracker's) gives what is shown.
    explicit AchievementsScreen(std::function<void(UiSound)> play_sound, SnapshotSource snapshot = {});

    bool process_event(const SDL_Event& event) override;
    void draw(float ui_scale) override;
    bool done() const override { return finished; }

    void set_tab(int t);
    void move(int delta);
    void leave();

    // The cards of a tab in their shown order: unlocked first, the latest
    // unlock first; the rest in table order.
    static std::vector<achievements::Entry> tab_entries(const achievements::Snapshot& snapshot, int tab);
    // "1,234,567".
    static std::string grouped(std::uint64_t value);
    // "Won 5 Mar 2026" in local time; "Won " for a time below 1.
    static std::string won_text(std::int64_t unlocked_at);

    std::function<void(UiSound)> play_sound;
    bool finished = false;
    int tab = 0;
    int selected = 0;
    int count = 0;
    int columns = 1;
    bool follow = true;
    double opened_at = -1.0;
    double tab_changed_at = -1.0;
    double selected_at = -1.0;
    float scroll = 0, scroll_target = 0;
    float row_pitch = 1.0f;
    float scroll_max = 0;

private:
    void right();
    void left();
    void sound(UiSound s) {
        if (play_sound) play_sound(s);
    }
    // The panels of draw, in order, over one frame's layout; the summary
    // returns the height it reached.
    struct PageFrame;
    float draw_summary(const PageFrame& f, const achievements::Snapshot& snap);
    void draw_tabs(const PageFrame& f, float y);
    void lay_out_list(const PageFrame& f, int entries);
    void draw_cards(const PageFrame& f, const std::vector<achievements::Entry>& list);
    void draw_card(const PageFrame& f, const achievements::Entry& e, int j, int first_row);

    SnapshotSource snapshot_;
    std::array<bool, 2> held_{};  // left stick latches, x and y
    float last_mouse_x_ = -1e30f, last_mouse_y_ = -1e30f;
    std::vector<std::pair<int, std::array<float, 4>>> tab_rects_;  // tab, x0 y0 x1 y1 of the last frame
};

}  // namespace qel
