// Settings catalog: one descriptor per setting (or key family) with its file
// key, the record's member, menu page, label, values, default, range, how it
// takes effect, its menu row and a note; the settings file, validation, the
// menu and --set read it, and its Markdown listing is what --list-settings
// prints.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/settings/pc_settings.h"

namespace qel {

enum class SettingStatus : std::uint32_t { live = 0, bridged = 1, stored_only = 2 };

// Where the record keeps a setting: one member of PcSettings, one per player
// ("pN_" keys), or nothing for a key family the file spells out by hand
// (the bindings, the cabinet buttons, the CRT parameter overrides).
using PlayerTexts = std::array<std::string, PcSettings::kPlayers>;
using PlayerFlags = std::array<bool, PcSettings::kPlayers>;
using PlayerWholes = std::array<std::int32_t, PcSettings::kPlayers>;
using PlayerCounts = std::array<std::uint32_t, PcSettings::kPlayers>;
using PlayerReals = std::array<float, PcSettings::kPlayers>;
using SettingMember =
    std::variant<std::monostate, std::string PcSettings::*, bool PcSettings::*, std::int32_t PcSettings::*,
                 std::uint32_t PcSettings::*, float PcSettings::*, PlayerTexts PcSettings::*, PlayerFlags PcSettings::*,
                 PlayerWholes PcSettings::*, PlayerCounts PcSettings::*, PlayerReals PcSettings::*>;

// What a text (or listed number) may hold beyond its type: plain is a word
// of its values (texts) or a number in its range; listed a number among its
// values; free_text any bounded text; address a dotted IPv4 address;
// key_binding a key name that leaves the menu's own keys alone; device a
// controller identity.
enum class SettingForm : std::uint8_t { plain, listed, free_text, address, key_binding, device };

// When a saved change reaches the game: now (at once, or with Apply), or
// only at the next start of the program.
enum class TakesEffect : std::uint8_t { now, next_start };

// How the menu shows the setting: no row, a row its page draws (from the
// descriptor's menu texts where it sits in a band), or a row drawn from
// this record under the page's further settings.
enum class MenuRow : std::uint8_t { none, own, catalog };

// Who takes the setting's value when settings come into force, named by
// what an Apply (SettingsApplier::apply, then the platform's hand-over of
// the record in force) hands it to:
// - none: nobody (stored only, or kept for the file alone);
// - start: read at the program's start only;
// - window: the window (DisplayPart::apply_window);
// - presentation: the presentation stages (DisplayPart::
//   apply_presentation_stages): the renderer record for the scene source,
//   the renderer and the Voodoo raster;
// - presenter: the presenter's options (DisplayPart::set_presenter_options;
//   vsync also the SDL renderer's);
// - hd_packs: the HD texture packs' switches and the movie overlay;
// - sound_design, kill_sound, prompts, seats: their ApplyEffects hand-overs
//   (configure_sound_design, set_kill_sound, set_prompt_style,
//   assign_devices);
// - audio_output: the audio output's volume and device;
// - render_options: the renderer's requested options;
// - key_map: the keyboard bindings' scancodes;
// - audio_mix, input, game_rules, menu, main_loop: read from the record in
//   force where used (the game run's audio mix at the settings count an
//   Apply advances, the input readers, the game's local-play rules, the
//   menu, the window's loop).
enum class SettingReader : std::uint8_t {
    none,
    start,
    window,
    presentation,
    presenter,
    hd_packs,
    sound_design,
    kill_sound,
    prompts,
    seats,
    audio_output,
    render_options,
    key_map,
    audio_mix,
    input,
    game_rules,
    menu,
    main_loop
};

// The runs of rows a menu page draws from the descriptors, each in its
// places' order: the Enhancements page's lighting, world, water, combat and
// camera options, the Audio page's sound levels and mixing rows.
enum class MenuBand : std::uint8_t { none, lighting, world, water, combat, camera, sound_levels, mixing };

// An entry of a menu dropdown: the stored word, what the menu shows for it,
// and its GPU cost class (0 none, 1 low, 2 medium, 3 high).
struct MenuChoice {
    const char* value;
    const char* label;
    int cost = 0;
};

// The menu's own row of a setting, drawn from its descriptor in its band.
// The menu has texts of its own: its label (null: the listing's label) and
// help; a dropdown offers `choices`, a slider shows its number with
// `format` over the descriptor's range. A graphics option also has its
// number in the option table (from 1), its group and whether it needs
// hardware ray tracing.
struct MenuRowText {
    MenuBand band = MenuBand::none;
    int place = 0;  // in the band, from 1
    const char* label = nullptr;
    const char* help = nullptr;
    const char* id = nullptr;  // the control's id; null: "##" and the key
    std::vector<MenuChoice> choices{};
    const char* format = nullptr;
    int option = 0;  // 0: not a graphics option
    const char* group = nullptr;
    bool ray_tracing = false;
};

struct SettingRange {
    double minimum = 0;
    double maximum = 0;
};

// One setting: its file key, catalog row (page, label, values, default,
// status, note), where the record keeps it, what it may hold, the refusal
// validation gives, when a change takes effect, its menu row, its reader,
// its line in the settings file and the menu's own texts of its row. The
// settings file, validation, equality, --set, --list-settings, the graphics
// option table and the menu's rows all read this one record.
struct SettingInfo {
    const char* key;
    const char* page;  // null: kept in the file, no catalog row
    const char* label;
    const char* values;
    const char* default_value;
    SettingStatus status;
    const char* note;
    SettingMember member;
    SettingForm form;
    SettingRange range{};            // numbers: the allowed bounds
    const char* refusal = nullptr;  // null: "KEY must be ..." from the values or range
    TakesEffect takes_effect;
    MenuRow menu;
    SettingReader reader;
    // Its line in the settings file, from 1: the order every earlier build
    // wrote, a new setting taking the next number (a per-player setting
    // numbers its line in each player's block). 0: a key the file writes in
    // a block of its own (the cabinet keys, the key families).
    int file_line = 0;
    MenuRowText menu_text{};
    std::vector<std::string> words{};  // a choice's words (from `values`), in order

    bool per_player() const;
    // A word list to choose from (a text of plain form).
    bool choice() const { return !words.empty(); }
};

// The descriptors of a menu band in their places' order (none for
// MenuBand::none).
const std::vector<const SettingInfo*>& menu_band(MenuBand band);
// The label the menu shows for the setting: its own, else the listing's.
const char* menu_label(const SettingInfo& setting);

// Every setting: the catalog's rows first (in its order, key families
// included), then the record-only ones.
const std::vector<SettingInfo>& setting_descriptors();
// The descriptor of a file key ("p2_rumble" gives pN_rumble's), or null.
const SettingInfo* setting_descriptor(const std::string& file_key);
// The player of a "pN_" file key (0..3), or -1.
int setting_player(const std::string& file_key);

// The setting's value as the settings file writes it (player `player` for a
// per-player one); empty for a key family.
std::string setting_file_text(const PcSettings& settings, const SettingInfo& setting, std::size_t player = 0);
// Assigns the file's text to the setting (no validation); throws on a text
// its type cannot read, with the record unchanged.
void setting_assign(PcSettings& settings, const SettingInfo& setting, const std::string& text, std::size_t player);
// Whether two records hold the same value of the setting (floats as IEEE
// values: a NaN differs from everything).
bool setting_equal(const PcSettings& a, const PcSettings& b, const SettingInfo& setting);
// Copies the setting (every player's value) from `from` into `to`.
void setting_copy(PcSettings& to, const PcSettings& from, const SettingInfo& setting);
// A values text "a, b, c" as its items.
std::vector<std::string> setting_value_list(const char* values);

const std::vector<SettingInfo>& setting_catalog();
// The row whose key is exactly `key` (pattern rows by their pattern), or null.
const SettingInfo* setting_info(const std::string& key);
// "live", "bridged", or "stored only" for every other value.
const char* setting_status_name(SettingStatus status);
// The whole catalog as a Markdown table, LF line ends; its last column says
// "row" for a setting the menu has a row for (`has_menu_row`, the menu's
// own answer) and "file only" for the others. A "|" in a cell is escaped.
std::string setting_catalog_markdown(const std::function<bool(const SettingInfo&)>& has_menu_row);

// Whether a menu shows the row: stored-only settings stay hidden unless
// `show_hidden` (the menu's switch) asks for them.
bool setting_row_shown(const SettingInfo& row, bool show_hidden);

// Settings whose change takes effect at the next start.
bool setting_applies_at_next_start(const SettingInfo& row);

}  // namespace qel
