// Tabs of the settings, their values as menu text, apply timings and tab copies.
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <deque>
#include <unordered_map>

#include "runtime/host/ui/pc_menu/menu_fields.h"
#include "runtime/host/ui/pc_menu/menu_rows.h"
#include "runtime/host/ui/pc_menu/pages/catalog_rows.h"
#include "runtime/settings/graphics_options.h"
#include "runtime/settings/settings_text.h"

namespace qel::pc_menu {
namespace {

using ValueMap = std::unordered_map<std::string, std::string>;

// Reads a settings record by writing it out as settings-file text and parsing that text back into
// a key and value map, so values have the file's own form. Between begin_value_frame and
// end_value_frame the maps of the named records sit in a process-wide cache found by record
// address, and file_value reads through it. An edit inside a frame must be followed by
// forget_values, or the old text is returned. The other functions place catalog rows on tabs,
// expand per-player keys, and describe the cost or restart need of settings.
ValueMap value_map(const PcSettings& s) {
    ValueMap map;
    const std::string text = settings_text(s);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text[at] != '#') {
            const std::size_t eq = text.find('=', at);
            // The eq < end test keeps a line without "=" from borrowing one from a later line. The
            // first "=" splits, so "a=b=c" gives key "a" and value "b=c"; a repeated key keeps its
            // last value.
            if (eq != std::string::npos && eq < end) map[text.substr(at, eq - at)] = text.substr(eq + 1, end - eq - 1);
        }
        at = end + 1;
    }
    return map;
}

// The frame's cache: a record's values are worked out once per frame.
struct CacheEntry {
    const PcSettings* settings = nullptr;
    ValueMap values;
    bool valid = false;
};
// process-wide: the values worked out once in a frame, for that frame
bool g_caching = false;
std::deque<CacheEntry>& cache() {
    // process-wide: the values worked out once in a frame, for that frame
    static std::deque<CacheEntry> entries;
    return entries;
}

// Only the records the frame named are cached; any other (a copy on the
// stack, say) is worked out afresh.
const ValueMap* cached(const PcSettings& s, ValueMap& local) {
    if (g_caching)
        for (CacheEntry& e : cache())
            if (e.settings == &s) {
                if (!e.valid) {
                    e.values = value_map(s);
                    e.valid = true;
                }
                // The pointer leads into the cache entry, so it must not be held past the next
                // begin_value_frame or end_value_frame, which clear the entries.
                return &e.values;
            }
    local = value_map(s);
    // The result points at the caller's `local`, which therefore has to outlive its use.
    return &local;
}

std::string crt_params_text(const PcSettings& s) {
    std::string out;
    for (const CrtParam& p : s.crt_params) {
        if (!out.empty()) out += ", ";
        out += p.name + "=" + settings_float_text(p.value);
    }
    return out;
}

}  // namespace

// Each call returns the same object, so its address can be named in begin_value_frame and found
// again by the cache.
const PcSettings& default_settings() {
    static const PcSettings defaults;
    return defaults;
}

int tab_of_page(const std::string& page) {
    if (page == "Display" || page == "Play style") return 0;
    if (page == "Advanced" || page == "Surfaces" || page == "Lighting" || page == "Graphics" || page == "Effects" ||
        page == "Post & HDR" || page == "Water")
        return 1;
    if (page == "Audio") return 2;
    if (page == "Controls") return 3;
    if (page == "Cheats") return 4;
    // The match is exact, so an unlisted page name or another spelling gives -1, which
    // has_menu_row takes as "no row".
    return -1;
}

bool has_menu_row(const SettingInfo& row) {
    return row.menu != MenuRow::none && tab_of_page(row.page) >= 0 && setting_row_shown(row, false);
}

std::string settings_listing() { return setting_catalog_markdown(has_menu_row); }

std::vector<const SettingInfo*> tab_rows(int tab) {
    std::vector<const SettingInfo*> out;
    // Rows are picked by page alone; one that has_menu_row rejects is still in this list.
    for (const SettingInfo& row : setting_catalog())
        if (tab_of_page(row.page) == tab) out.push_back(&row);
    return out;
}

std::vector<const SettingInfo*> tab_rows_by_page(int tab) {
    static constexpr const char* kPageOrder[] = {"Display", "Play style", "Graphics", "Lighting",  "Surfaces", "Water",
                                                 "Effects", "Post & HDR", "Advanced", "Audio",     "Controls", "Cheats"};
    auto rank = [](const char* page) {
        for (std::size_t i = 0; i < std::size(kPageOrder); ++i)
            if (std::strcmp(page, kPageOrder[i]) == 0) return int(i);
        // A page missing from the order list ranks after all the listed ones.
        return int(std::size(kPageOrder));
    };
    std::vector<const SettingInfo*> out = tab_rows(tab);
    // Only page ranks are compared, so rows of one page count as equal; the stable sort is what
    // keeps them in catalog order.
    std::stable_sort(out.begin(), out.end(),
                     [&](const SettingInfo* a, const SettingInfo* b) { return rank(a->page) < rank(b->page); });
    return out;
}

std::vector<std::string> concrete_keys(const SettingInfo& row) {
    const std::string key = row.key;
    std::vector<std::string> out;
    if (key == "crt_param.NAME") return out;
    const std::size_t range = key.find(" .. ");
    // Families are handled before the plain "pN_" case because their keys can start with "pN_"
    // too. Only the part before " .. " is read; the members come from the name lists, not from the
    // end of the range.
    if (range != std::string::npos) {
        // A family: pN_up .. pN_health, pN_pad_up .. pN_pad_health, pad_test .. pad_tilt.
        const std::string first = key.substr(0, range);
        if (first == "pad_test") {
            for (const char* name : operator_names) out.push_back(std::string("pad_") + name);
            return out;
        }
        // The pad marker in the first member picks the infix: "pN_pad_up .. pN_pad_health" gives
        // "p1_pad_" plus each action, while "pN_up .. pN_health" gives "p1_" plus each action. All
        // of player 1's keys come before player 2's.
        const bool pad = first.find("_pad_") != std::string::npos;
        for (int p = 1; p <= 4; ++p)
            for (const char* action : actions)
                out.push_back("p" + std::to_string(p) + (pad ? "_pad_" : "_") + action);
        return out;
    }
    if (key.rfind("pN_", 0) == 0) {
        for (int p = 0; p < 4; ++p) out.push_back(player_key(key, p));
        return out;
    }
    out.push_back(key);
    return out;
}

std::string player_key(const std::string& key, int player) {
    if (key.rfind("pN_", 0) != 0) return key;
    // `player` counts from 0 and is not clamped here. Dropping two characters keeps the
    // underscore: "pN_rumble" for player 1 becomes "p2_rumble".
    return "p" + std::to_string(player + 1) + key.substr(2);
}

std::string menu_key_of(const std::string& key) {
    static const std::pair<const char*, const char*> kPlayerKeys[] = {
        {"pN_gamepad_device", "p.device"}, {"pN_analog_deadzone", "p.threshold"}, {"pN_rumble", "p.rumble"},
        {"pN_turbo_cues", "p.turbo"},       {"pN_hold_to_attack", "p.hold"},       {"pN_hold_to_attack_rate", "p.hold_rate"},
    };
    for (const auto& [file, menu] : kPlayerKeys)
        if (key == file) return menu;
    return key;
}

void begin_value_frame(std::initializer_list<const PcSettings*> records) {
    cache().clear();
    // Entries start out invalid, so a record's text is parsed at its first read in the frame and
    // not at all if nothing asks for it.
    for (const PcSettings* r : records) cache().push_back({r, {}, false});
    g_caching = true;
}

void forget_values(const PcSettings& settings) {
    // Only the mark is cleared; the entry stays, and the next read works its values out again. A
    // record that the frame did not name has no entry and needs none.
    for (CacheEntry& e : cache())
        if (e.settings == &settings) e.valid = false;
}

void end_value_frame() {
    g_caching = false;
    cache().clear();
}

std::string file_value(const PcSettings& settings, const std::string& key, int player) {
    if (key == "crt_param.NAME") return crt_params_text(settings);
    const std::string file_key = player_key(key, player);
    ValueMap local;
    const ValueMap& m = *cached(settings, local);
    const auto it = m.find(file_key);
    // A key the file lacks and a key with an empty value both come back as empty text, so callers
    // cannot tell them apart here.
    return it == m.end() ? std::string() : it->second;
}

int hand_drawn_cost(const std::string& key, const PcSettings& s) {
    if (key == "aa_mode") {
        if (s.aa_mode == "msaa2") return 1;
        if (s.aa_mode == "msaa4" || s.aa_mode == "dlaa") return 2;
        // Modes not named here, such as "fsr_quality", rate 0 along with "off".
        return s.aa_mode == "msaa8" ? 3 : 0;
    }
    if (key == "anisotropy") return s.anisotropy >= 8 ? 1 : 0;
    if (key == "crt_preset") {
        if (s.crt_preset == "off") return 0;
        for (const char* heavy : {"guest", "guest_hd", "royale", "kurozumi", "arcade_cabinet"})
            if (s.crt_preset == heavy) return 2;
        // A look that is neither off nor in the heavy list rates 1, so a newly added preset lands
        // here until it is listed.
        return 1;
    }
    if (key == "interpolation") return s.interpolation ? 1 : 0;
    if (key == "frame_generation") return s.frame_generation == "off" ? 0 : 1;
    return 0;
}

std::string next_start_note(const PcSettings& before, const PcSettings& after) {
    std::string names;
    for (const MenuField& f : menu_fields()) {
        // Timing words are compared by address, which works because apply_timing_of returns the
        // header's own arrays.
        if (apply_timing_of(f.key) != kRestart || !f.differs(before, after)) continue;
        if (!names.empty()) names += ", ";
        const auto label = row_labels().find(f.key);
        const SettingInfo* info = setting_info(f.key);
        // The name falls back from the menu's row label to the catalog label and last to the bare
        // key, so a changed field is named even without a label.
        names += label != row_labels().end() ? label->second : info != nullptr ? std::string(info->label) : f.key;
    }
    return names.empty() ? std::string() : "Next start: " + names;
}

}  // namespace qel::pc_menu
