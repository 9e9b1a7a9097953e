// Profile screens on the run's window and the hero saves over the store.
#include "runtime/app/run/profile_launch.h"

#include <chrono>

#include "runtime/host/platform.h"
#include "runtime/platform/process/steady_clock.h"
#include "runtime/profile/hero_bytes.h"
#include "runtime/profile/profile_play.h"
#include "runtime/profile/profile_store.h"

namespace qel {
namespace {

SavedHero saved(const profile::Hero& h) { return {h.name, h.initials, h.code, h.pending}; }

// Lets find and last pass a store lookup straight through: an empty lookup stays empty, a found
// hero is converted by the overload above.
std::optional<SavedHero> saved(const std::optional<profile::Hero>& h) {
    if (!h) return std::nullopt;
    return saved(*h);
}

}  // namespace

void show_profile_screen(Platform& platform, ProfileScreenSlot& slot, std::shared_ptr<ProfileScreen> screen) {
    // The sound hook is set before the screen is shown, so no sound of a shown screen goes
    // missing. It holds the platform by reference, so the platform must outlive the screen's use
    // of it.
    screen->on_sound = [&platform](UiSound sound) { platform.play_ui_sound(int(sound)); };
    // The slot takes its shared reference before the pointer is moved into show_screen; in the
    // other order it would store an empty pointer.
    slot.current = screen;
    platform.show_screen(std::move(screen));
}

ProfileServices store_profile_services() {
    ProfileServices s;
    // None of these functions captures anything, so the returned services can be copied and kept
    // freely after this call.
    s.heroes = [] { return profile::heroes(); };
    s.find = [](const std::string& name) { return profile::find(name); };
    s.create = [](const std::string& name) { return profile::create(name); };
    s.remove = [](const std::string& name) { profile::remove(name); };
    s.summarize = [](const std::vector<std::uint8_t>& block) {
        const profile::BlockSummary b = profile::summarize(block);
        return profile::Summary{b.valid, b.class_slot, b.level};
    };
    s.class_name = [](int hero_class) { return std::string(hero_roster::class_info(hero_class)->name); };
    // Calendar time in whole seconds since the system clock's epoch, rounded down. It can jump
    // when the system clock is set, unlike steady_seconds below, which suits measuring elapsed
    // time.
    s.wall_seconds = [] {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
    };
    s.steady_seconds = qel::steady_seconds;
    return s;
}

ProfileScreenResult ShownProfileScreen::result() const {
    // Read from the live screen on every call, so the answer follows the screen as its result
    // changes. The kinds and purposes leave as plain ints, so their numeric values are part of
    // what the front-end pass depends on.
    const ProfileResult& r = screen_->result;
    ProfileScreenResult out;
    out.kind = int(r.kind);
    out.purpose = int(r.purpose);
    out.player = r.player;
    out.name = r.name;
    out.made = r.made;
    return out;
}

bool ProfileHeroSaves::has_save() { return profile::has_save(); }

std::vector<SavedHero> ProfileHeroSaves::heroes() {
    std::vector<SavedHero> out;
    for (const profile::Hero& h : profile::heroes()) out.push_back(saved(h));
    return out;
}

std::optional<SavedHero> ProfileHeroSaves::find(const std::string& name) { return saved(profile::find(name)); }
std::optional<SavedHero> ProfileHeroSaves::last() { return saved(profile::last()); }
void ProfileHeroSaves::touch(const std::string& name, bool make_last) { profile::touch(name, make_last); }
std::uint64_t ProfileHeroSaves::generation() { return profile::generation(); }

void ProfileHeroSaves::clear_seats() { profile_play::clear_seats(); }

std::string ProfileHeroSaves::seat_name(int slot) { return profile_play::seat_name(slot); }

// The seat carries the hero's passport block, to bring in, only when the
// profile marks that block as pending (progress made elsewhere).
void ProfileHeroSaves::set_seat(int slot, const SavedHero& hero) {
    profile_play::Seat seat;
    seat.name = hero.name;
    seat.initials = hero.initials;
    seat.code = hero.code;
    // The profile is looked up again by name because SavedHero carries no block. The stored
    // pending mark decides, not the one in the hero passed in, which may be an older copy. If the
    // profile is gone or not pending, the seat still gets its name, initials and code, and block
    // and bring stay at their defaults.
    if (const std::optional<profile::Hero> kept = profile::find(hero.name); kept && kept->pending) {
        seat.block = kept->block;
        seat.bring = true;
    }
    profile_play::set_seat(slot, seat);
}

}  // namespace qel
