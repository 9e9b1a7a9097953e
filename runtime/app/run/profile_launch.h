// Profile screens on the run's window: the launcher that puts a hero-profile
// screen on the window with its interface sounds played by the platform and
// keeps the one current screen, the screen's services over the hero-profile
// store, and the hero saves the front-end pass uses, over the same store
// (its seats only remember who plays where and name them on the HUD, as
// profile play is not in this build). Main thread only.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "runtime/host/ui/screens/pages/profile_screen.h"
#include "runtime/session/front_end.h"

namespace qel {

class Platform;

// The profile screen the front-end pass reads its result from.
struct ProfileScreenSlot {
    std::shared_ptr<ProfileScreen> current;
};

// Plays the screen's sounds through the platform, puts it in the slot
// (releasing the screen held there before) and shows it full-window.
void show_profile_screen(Platform& platform, ProfileScreenSlot& slot, std::shared_ptr<ProfileScreen> screen);

// What a profile screen asks of the hero profiles and the clocks, over the
// hero-profile store. Hero blocks are not summarised in this build.
ProfileServices store_profile_services();

// A shown profile screen's result, as the front-end pass reads it.
class ShownProfileScreen final : public ProfileScreenHandle {
public:
    explicit ShownProfileScreen(std::shared_ptr<ProfileScreen> screen) : screen_(std::move(screen)) {}
    ProfileScreenResult result() const override;

private:
    std::shared_ptr<ProfileScreen> screen_;
};

// The front-end pass's hero saves over the hero-profile store, seating heroes
// through profile play.
class ProfileHeroSaves final : public HeroSaves {
public:
    bool has_save() override;
    std::vector<SavedHero> heroes() override;
    std::optional<SavedHero> find(const std::string& name) override;
    std::optional<SavedHero> last() override;
    void touch(const std::string& name, bool make_last) override;
    std::uint64_t generation() override;
    void clear_seats() override;
    std::string seat_name(int slot) override;
    void set_seat(int slot, const SavedHero& hero) override;
};

}  // namespace qel
