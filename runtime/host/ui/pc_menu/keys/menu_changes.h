// What the menu knows of each setting beyond the record itself: which tab
// owns it, its value as the text the menu compares, when a change takes
// effect, and copying one tab's settings between two records.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"
#include "runtime/settings/graphics_options.h"
#include "runtime/settings/settings_catalog.h"

namespace qel::pc_menu {

inline constexpr int kTabs = 5;

// The tab (0 General, 1 Enhancements, 2 Audio, 3 Controls, 4 Cheats) of a
// catalog page, -1 for a page no tab shows.
int tab_of_page(const std::string& page);
// Whether the menu draws a row for a catalog setting: its descriptor names a
// menu row, its page belongs to a tab and it is not a stored-only setting
// (which the menu hides).
bool has_menu_row(const SettingInfo& row);
// The catalog as --list-settings prints it, its menu column from the above.
std::string settings_listing();
// The catalog rows a tab shows, in catalog order.
std::vector<const SettingInfo*> tab_rows(int tab);
// The same grouped by catalog page, each page once, in the menu's page order
// (catalog order within a page): what the tab draws under its headings.
std::vector<const SettingInfo*> tab_rows_by_page(int tab);
// The concrete file keys of a catalog row: a per-player row ("pN_...")
// gives its four players' keys, a key family ("pN_up .. pN_health") every
// member, crt_param.NAME none (its list is copied as one).
std::vector<std::string> concrete_keys(const SettingInfo& row);
// The file key of a menu row key for a player: "pN_" becomes "p1_" .. "p4_".
std::string player_key(const std::string& key, int player);

// The menu key of a catalog setting's row: the Controls page's per-player
// settings are "p.device", "p.threshold", "p.rumble", "p.turbo", "p.hold" and
// "p.hold_rate" (for the player the page shows); any other key is its own.
std::string menu_key_of(const std::string& catalog_key);

// The default settings, one record for the whole menu (its values are
// cached with the frame's other records).
const PcSettings& default_settings();

// The value of `key` as the settings file writes it (per-player keys for
// `player`); empty for a key the file does not carry. crt_param.NAME gives
// the list of overrides. The catalog's rows edit their settings in this form.
std::string file_value(const PcSettings& settings, const std::string& key, int player);
// While a frame runs the file values of the named records (draft, saved,
// defaults) are worked out once; an edit of one calls forget_values.
void begin_value_frame(std::initializer_list<const PcSettings*> records);
void forget_values(const PcSettings& settings);
void end_value_frame();

// The value text a row compares for a settings or menu key ("on"/"off",
// numbers with three significant digits, texts with "(empty)", "1920 x 1080"
// for resolution; the p. keys read player `player` clamped to 0..3); empty
// for a key the menu does not track.
std::string row_value(const PcSettings& settings, const std::string& key, int player);
// Whether row_value knows `key` (the tracked settings and the menu keys).
bool row_value_known(const std::string& key);
// The value text a drawn row compares: row_value's for the keys it knows,
// else the settings file's text of a catalog key (per-player "pN_" keys for
// `player`), so every catalog row shows its change and default marks; empty
// for a key neither knows.
std::string row_text(const PcSettings& settings, const std::string& key, int player);

// The apply timing words; apply_timing_of returns one of these pointers,
// and callers compare it with them. Arrays, so that each word is one object
// with one address in every file: two equal string literals need not be one
// object (a sanitizer build keeps them apart).
inline constexpr char kInstant[] = "instant";  // the menu follows the draft at once
inline constexpr char kPreview[] = "preview";  // the live preview carries it before Apply
inline constexpr char kPlay[] = "play";        // applies with Apply, seen in play
inline constexpr char kApply[] = "apply";      // takes effect when Apply & save applies it
inline constexpr char kConfirm[] = "confirm";  // a display change: keep-or-revert trial
inline constexpr char kRestart[] = "restart";  // saved now, takes effect at the next start
// When a change to `key` takes effect; "apply" for a key no rule knows.
const char* apply_timing_of(const std::string& key);
// The same over another option table (tests give one with other apply classes).
const char* apply_timing_of(const std::string& key, const std::vector<GraphicsOption>& options);
// The cost level (0..3) of the current choice of a key outside the
// graphics options table (anti-aliasing, anisotropy, CRT look, smooth
// frame rate, frame generation); 0 for every other key.
int hand_drawn_cost(const std::string& key, const PcSettings& settings);

// The tab names, in tab order.
inline constexpr const char* kTabNames[kTabs] = {"General", "Enhancements", "Audio", "Controls", "Cheats"};
// Copies the settings tab `tab` owns from `from` into `to`; false (nothing
// copied) for an index outside 0..4. `to` and `from` may be one record.
bool copy_tab_fields(PcSettings& to, const PcSettings& from, int tab);
// Copies the settings that change the picture.
void copy_preview_fields(PcSettings& to, const PcSettings& from);

// Sets the setting of a menu key back to the default record's value (the
// p. keys for player `player` clamped to 0..3), with the settings that
// follow a single setting; a catalog key outside the tracked set takes the
// default record's settings-file value. False, nothing changed, for a key
// neither knows.
bool reset_to_default(PcSettings& settings, const std::string& key, int player);

// The changed settings that take effect only at the next start, named by
// their row labels (else their catalog labels): "Next start: A, B"; empty
// when none changed.
std::string next_start_note(const PcSettings& before, const PcSettings& after);

}  // namespace qel::pc_menu
