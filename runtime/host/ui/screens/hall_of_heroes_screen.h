// The Hall of Heroes: a full-window page listing every hero the game can
// field (8 heroes, their 8 alter egos and 26 secret code characters) in
// four tabs, and for one hero profile of the save at a time that hero's
// progress with each class, read from its passport block. Keys, pads, the
// stick and the mouse move the selection, change tabs, switch the shown
// profile hero and leave. Main thread only.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/audio/ui_sounds.h"
#include "runtime/host/ui/host_screen.h"

namespace qel {

enum RosterKind : std::int32_t { base_hero = 0, alter_ego = 1, secret = 2 };

struct RosterEntry {
    std::int32_t index = 0;
    std::int32_t kind = base_hero;
    std::int32_t hero_class = 0;
    std::string key;    // the code character's model id; empty for a class
    std::string name;
    std::string label;  // the code character's initials and code; empty for a class
};

struct ClassStats {
    std::int32_t level = 0, experience = 0, games_played = 0;
    std::array<std::int32_t, 4> attributes{};  // Strength, Armor, Magic, Speed
};

struct HeroLegacy {
    bool valid = false;
    std::int32_t gold = 0, classes_played = 0, best_level = 0, foes_slain = 0, generators = 0, treasure = 0,
                 potions = 0, runestones = 0, vharek_slain = 0;
    std::array<ClassStats, 16> classes{};
    std::int32_t max_attribute = 0;
};

inline constexpr std::array<const char*, 4> kHallTabs = {"All", "Heroes", "Alter Egos", "Secret"};
inline constexpr std::array<int, 4> kHallTabCounts = {42, 8, 8, 26};

class HallOfHeroesScreen final : public HostScreen {
public:
    HallOfHeroesScreen();
    ~HallOfHeroesScreen() override = default;

    bool process_event(const SDL_Event& event) override;
    void draw(float ui_scale) override;
    bool done() const override { return finished; }

    int filtered_count() const;
    void set_tab(int t);
    void move_selection(int d);
    void cycle_save(int d);
    void close();
    // One frame's stick navigation: a held direction moves at once, again
    // after 0.34 s and then every 0.11 s.
    void stick_step(float frame_time);

    static const std::vector<RosterEntry>& full_roster();
    static std::vector<const RosterEntry*> filtered_roster(int tab);
    static std::string thousands(std::int64_t value);
    static HeroLegacy read_legacy(const std::vector<std::uint8_t>& block);
    // The experience at which `level` (1..99) begins.
    static std::int64_t xp_for_level(int level);
    // How far a played class is through its level (1 at level 99).
    static float level_progress(int level, std::int64_t experience);
    // The dossier's level line and the line under its experience bar.
    static std::string level_text(bool played, int level);
    static std::string next_text(bool played, bool valid, int level, std::int64_t experience);
    // The header's line about the shown profile hero (`names` most recently
    // played first).
    static std::string summary_text(const std::vector<std::string>& names, int save_index, const HeroLegacy& legacy);

    bool finished = false;
    std::int32_t tab = 0;
    std::int32_t save_index = 0;
    std::int32_t selected = 0;
    std::int32_t columns = 5;
    std::int32_t rows = 2;
    float scroll = 0, scroll_target = 0;
    float row_pitch = 300;
    float scroll_max = 0;
    bool follow = true;
    double selected_at = -1;
    float stick_x = 0, stick_y = 0;
    std::int32_t held_direction = 0;
    float repeat_timer = 0;
    bool pad_active = false;
    std::int32_t pad_style = 0;
    std::function<void(UiSound)> play_sound;

private:
    void sound(UiSound s) {
        if (play_sound) play_sound(s);
    }
    void note_pad(SDL_JoystickID which);
};

}  // namespace qel
