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
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "runtime/audio/ui_sounds.h"
#include "runtime/host/ui/host_screen.h"
#include "runtime/profile/achievements.h"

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

// The grid of one frame: the portrait size level (boxes of 100a x 260a
// pixels), the tiles and gaps, and the list and dossier panels in the body.
struct HallGrid {
    std::int32_t size_level = 1, columns = 1, rows = 1;
    float tile_w = 0, tile_h = 0, column_step = 0, row_gap = 0, row_pitch = 0, grid_w = 0, grid_h = 0;
    bool meta = true, bar = true;  // the tiles' level line and experience bar fit
    ImRect list, dossier;
};

// One value and its caption (the legacy box), or one label and its value
// (the battle record).
using HallPair = std::pair<std::string, std::string>;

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

    // The page scale: min(W x 0.92 / 860, H / 760) x the interface scale
    // (0.75..1.5), kept within 0.45..6.
    static float page_scale(float width, float height, float ui_scale);
    // A class counts as played in a save with experience or games to it.
    static bool played(const HeroLegacy& legacy, int hero_class);
    // The grid in a body rectangle at page scale s; `name_line` and
    // `meta_line` are the heights of a tile's name and level lines.
    static HallGrid grid_layout(const ImRect& body, float s, float name_line, float meta_line);
    // The legacy box's five columns: value, caption.
    static std::array<HallPair, 5> legacy_columns(const HeroLegacy& legacy);
    // The battle record's six rows: label, value.
    static std::array<HallPair, 6> record_rows(bool played, std::int32_t games_played,
                                               const achievements::HeroRecord& record);
    // "1h 2m", "5m", "< 1m" or a dash.
    static std::string battle_time(double seconds);

    // Which roster entries show as themselves: every class, and each secret
    // character the game has given on this PC (shown to a player in this
    // run, or its initials and code in the game's table are those of a hero
    // entered at the game's code entry here).
    static std::array<bool, 42> unlocked_entries();
    // A secret character's code chip: its initials and code from the
    // game's table once unlocked, else "??? · ---".
    static std::string code_label(const RosterEntry& entry, bool unlocked);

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

    // The panels of draw, in order, over one frame's layout and the state
    // they show.
    struct HallFrame;
    void draw_header(HallFrame& f);
    void scroll_to_selection(HallFrame& f);
    void draw_tiles(HallFrame& f);
    void draw_tile(HallFrame& f, int j, int& clicked_tile);
    void draw_scroll_marks(const HallFrame& f) const;
    void draw_chosen(HallFrame& f);
    void draw_footer(HallFrame& f);
};

}  // namespace qel
