// The notices over the picture and the party's presence: the achievement
// toasts (one at a time, held while the menu is open), the party's toasts and
// the one-controller notice, the CRT look's refusal notice, the buy-health
// hint, the hero art over the game's select screen, the quality plaque; the
// party service's presence for the front end and the party's end seen by
// it. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "runtime/host/health_hint_pass.h"
#include "runtime/host/party/party_feed.h"
#include "runtime/host/ui/screens/notices/achievement_toasts.h"
#include "runtime/host/ui/screens/notices/party_toasts.h"

namespace qel::ui {
class UiShell;
struct UiShellHooks;
}

namespace qel {

class PlatformInput;
class QualityAutodetect;
struct PcSettings;
struct RunThreadWords;

class PlatformNotices {
public:
    struct Links {
        std::function<void(int sound)> ui_sound;
        // The first start's quality detection, whose plaque shows here (null: none).
        std::function<const QualityAutodetect*()> quality;
    };
    PlatformNotices(const PcSettings& in_force, PlatformInput& input, const RunThreadWords& words, Links links);

    // The interface the notices are drawn over and read (set once it exists).
    void attach(ui::UiShell& ui) { ui_ = &ui; }
    // The party service's notices and presence (not owned; null: none).
    void set_party_feed(PartyFeed* feed) { party_feed_ = feed; }
    // The party's local player (-1 outside a party).
    int party_player() const { return party_feed_ != nullptr ? party_feed_->party_player() : -1; }

    // Every pump: new unlocks queued, the party's notifications turned into
    // toasts, its presence copied into the front end, and a party whose
    // launched game ended sends the front end back to the title menu.
    void update();
    // A CRT look whose preset is refused while the menu is closed (the one
    // the settings file chose, at the start): said on the standard output
    // with its reason and in a notice over the picture, once per refusal.
    // The open menu says it on the look's row and in its status line.
    void tell_look_refusal();
    // This run keeps no saves (another copy of the program keeps the save
    // folder): a notice over the picture once, the first time the window
    // is `shown` after it was owed.
    void owe_saves_notice() { saves_notice_owed_ = true; }
    void tell_saves_notice(bool shown);
    // The extra-controller notice, the overlays and the party's screens.
    void wire(ui::UiShellHooks& hooks);
    // The overlays of an interface frame of `width` x `height` pixels.
    void draw_overlays(float width, float height);
    // Something moves on its own over the picture.
    bool live();
    bool hint_live(std::uint64_t now);
    bool achievements_waiting() const { return !achievement_queue_.empty(); }
    const std::vector<party_toasts::Toast>& party_list() const { return party_list_; }
    HealthHintPass& health_hint() { return health_hint_; }

private:
    // A party's second controller pressed Start: told, at most once every 5 s
    // (the stored tick is never 0), that one controller plays per PC.
    void extra_pad_notice();
    // A party whose launched game ended (the host ended it, this machine
    // left or lost it) leaves the front end in a game no party plays: it
    // exits to the title menu, and the board restarts.
    void leave_ended_party_game();
    std::optional<float> plaque_alpha(std::uint64_t now) const;
    // Only over the game itself, while a player stands on its select screen.
    bool select_art_wanted();
    HealthHintPass::Frame hint_frame(std::uint64_t now);

    const PcSettings& settings_;
    PlatformInput& input_;
    const RunThreadWords& words_;
    Links links_;
    ui::UiShell* ui_ = nullptr;
    PartyFeed* party_feed_ = nullptr;
    std::deque<achievement_toasts::Toast> achievement_queue_;
    std::vector<party_toasts::Toast> party_list_;
    PartyGameWatch party_game_;
    std::uint64_t extra_pad_notice_at_ = 0;
    bool saves_notice_owed_ = false;
    std::uint64_t look_refusals_told_ = 0;
    HealthHintPass health_hint_;
};

}  // namespace qel
