// The Hall of Heroes: the roster and its tabs, input, a hero's statistics
// from its passport block.
#include "runtime/host/ui/screens/pages/hall_of_heroes_screen.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "runtime/cpu/hooks/code_characters.h"
#include "runtime/heroes/code_char_art.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/screens/pages/page_frame.h"
#include "runtime/host/ui/screens/section_heading.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/host/ui/ui_layout.h"
#include "runtime/profile/console_entries.h"
#include "runtime/profile/heroes.h"
#include "runtime/profile/profile_store.h"

namespace qel {
namespace {

// Builds the fixed list of heroes, turns keys, pad, stick and wheel into changes of tab, selection
// and shown save, and decodes a passport block into figures and display text. Events act at once,
// apart from the left stick: its position is stored by process_event and becomes movement in
// stick_step, which needs one call a frame. The input paths meet in move_selection, set_tab,
// cycle_save and close, so limits and sounds are handled there. Changes of selection, tab or save
// set selected_at to -1. The roster, text and decoding functions are static and touch no screen
// state.
constexpr float kRepeatFirst = 0.34f, kRepeatNext = 0.11f;

// The secret code characters: the game's code-character table in its order,
// each fighting as one of the eight base classes.
struct CodeRow {
    const char* id;
    int hero_class;
};
// Row order matters: the rows follow the 16 classes in the roster, so "ivy", at position 11 here,
// gets roster index 27. The classes repeat 0 to 7, which makes hero_class the position modulo 8
// (11 gives 3).
constexpr CodeRow kCodes[26] = {
    {"frm", 0}, {"brv", 1}, {"twg", 2}, {"ash", 3}, {"bog", 4}, {"crw", 5}, {"dun", 6}, {"emb", 7}, {"fen", 0},
    {"grl", 1}, {"hol", 2}, {"ivy", 3}, {"jkl", 4}, {"kil", 5}, {"lan", 6}, {"mth", 7}, {"ntl", 0}, {"oak", 1},
    {"pyr", 2}, {"qll", 3}, {"rst", 4}, {"slt", 5}, {"tde", 6}, {"umb", 7}, {"vex", 0}, {"wsp", 1},
};

// Reads four bytes, highest first, so 00 00 01 02 gives 258. There is no bounds check; the caller
// must know that at + 3 lies inside the block.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::int32_t clamped32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::max<std::int32_t>(std::int32_t(be32(b, at)), 0);
}
// Going through int16 makes values from 0x8000 up negative, and the floor then turns them into 0:
// FF FF reads as -1 and is returned as 0.
std::int32_t clamped16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::max<std::int32_t>(std::int16_t(std::uint16_t(b[at] << 8 | b[at + 1])), 0);
}

}  // namespace

// Starts on the most recently used hero, matched by name. With no last hero, or no match in the
// list, save_index keeps its default of 0.
HallOfHeroesScreen::HallOfHeroesScreen() {
    const std::optional<profile::Hero> last = profile::last();
    if (!last) return;
    const std::vector<profile::Hero> heroes = profile::heroes();
    for (std::size_t i = 0; i < heroes.size(); ++i)
        if (heroes[i].name == last->name) {
            save_index = std::int32_t(i);
            break;
        }
}

const std::vector<RosterEntry>& HallOfHeroesScreen::full_roster() {
    // Built on the first call and unchanged after that, so the entry pointers handed out by
    // filtered_roster stay valid for the whole run.
    static const std::vector<RosterEntry> roster = [] {
        std::vector<RosterEntry> r;
        r.reserve(42);
        // Classes keep their own number, 0 to 15, as both roster index and hero_class, with the
        // alter egos at 8 to 15. Secret characters carry a hero_class of 0 to 7 and so refer to a
        // base hero.
        for (int c = 0; c < 16; ++c)
            r.push_back({std::int32_t(r.size()), c < 8 ? base_hero : alter_ego, c, "", hero_roster::class_info(c)->name,
                         ""});
        for (const CodeRow& row : kCodes) {
            std::string code = row.id;
            for (char& ch : code) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            // The HUD names are looked up by the capitalised id, the art name by the id as
            // written. If both yield nothing, the id itself becomes the name, so an entry never
            // has a blank one.
            const char* const* names = code_characters::hud_names(code.c_str());
            const std::string name = names != nullptr ? names[1] : code_char_art::name_of(row.id);
            r.push_back({std::int32_t(r.size()), secret, row.hero_class, row.id, name.empty() ? row.id : name,
                         code + " \xC2\xB7 ---"});
        }
        return r;
    }();
    return roster;
}

namespace {

bool same_letters(const std::string& a, const std::string& b) {
    // Sizes are compared first because std::equal reads as many characters from b as a has. The
    // unsigned char casts are needed since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The result points into the caller's vector and is valid only while that vector lives unchanged.
// Null means no row has this model.
const code_char_art::TableRow* table_row(const std::vector<code_char_art::TableRow>& rows, const std::string& key) {
    for (const code_char_art::TableRow& r : rows)
        if (same_letters(r.model, key)) return &r;
    return nullptr;
}

}  // namespace

std::array<bool, 42> HallOfHeroesScreen::unlocked_entries() {
    std::array<bool, 42> out{};
    const std::vector<code_char_art::TableRow> rows = code_char_art::table();
    const std::vector<console::HeroEntry> entered = console::heroes_list();
    for (const RosterEntry& e : full_roster()) {
        bool open = e.kind != secret || code_char_art::given(e.key);
        // The table is searched only for entries still closed. Both initials and code must be
        // filled in, or a blank row could match a hero entered with blank fields.
        if (const code_char_art::TableRow* r = open ? nullptr : table_row(rows, e.key);
            r != nullptr && !r->initials.empty() && !r->code.empty())
            for (const console::HeroEntry& h : entered) open = open || (h.initials == r->initials && h.code == r->code);
        out[std::size_t(e.index)] = open;
    }
    return out;
}

std::string HallOfHeroesScreen::code_label(const RosterEntry& e, bool unlocked) {
    if (!unlocked) return "??? \xC2\xB7 ---";
    const std::vector<code_char_art::TableRow> rows = code_char_art::table();
    // A row without initials counts as no row, and the label built with the roster is used, such
    // as "IVY · ---" for "ivy".
    if (const code_char_art::TableRow* r = table_row(rows, e.key); r != nullptr && !r->initials.empty())
        return r->initials + " \xC2\xB7 " + r->code;
    return e.label;
}

std::vector<const RosterEntry*> HallOfHeroesScreen::filtered_roster(int tab) {
    std::vector<const RosterEntry*> out;
    // Tab 0 takes everything and the others are one above their kind: tab 2 keeps kind 1, the
    // eight alter egos.
    for (const RosterEntry& e : full_roster())
        if (tab == 0 || e.kind == tab - 1) out.push_back(&e);
    return out;
}

int HallOfHeroesScreen::filtered_count() const { return int(filtered_roster(tab).size()); }

void HallOfHeroesScreen::move_selection(int d) {
    const int n = filtered_count();
    if (n == 0) return;
    // The sum is made in 64 bits so a large step cannot overflow, then stops at the ends of the
    // list: from 40 of 42 entries, +5 lands on 41. Home and End rely on this clamp with their
    // steps of 1000.
    const long long next = std::clamp<long long>((long long)selected + d, 0, n - 1);
    // Set before the early return, so a press at the end of the list still turns following back on
    // after the wheel has turned it off.
    follow = true;
    if (next == selected) return;
    selected = std::int32_t(next);
    selected_at = -1;
    sound(UiSound::move);
}

void HallOfHeroesScreen::set_tab(int t) {
    // Masking wraps in both directions: 4 becomes 0 and -1 becomes 3.
    const int next = t & 3;
    if (next == tab) return;
    tab = next;
    // The tabs differ in length, so the old position cannot be kept: entry 41 of the full list
    // does not exist in a tab of 8.
    selected = 0;
    scroll = scroll_target = 0;
    follow = true;
    selected_at = -1;
    sound(UiSound::move);
}

void HallOfHeroesScreen::cycle_save(int d) {
    const int n = int(profile::heroes().size());
    // With one hero there is nothing to switch to, and with none the modulo below would divide by
    // zero.
    if (n < 2) return;
    // The remainder of a negative number is negative in C++, hence the added n: from 0 with d = -1
    // and n = 3, -1 becomes 2.
    save_index = std::int32_t(((save_index + d) % n + n) % n);
    selected_at = -1;
    sound(UiSound::move);
}

void HallOfHeroesScreen::close() {
    sound(UiSound::back);
    finished = true;
}

void HallOfHeroesScreen::note_pad(SDL_JoystickID which) {
    pad_active = true;
    // An override of 0 or more decides the prompt style without looking at the device. Otherwise a
    // pad that SDL no longer knows counts as unknown and gets style 0.
    if (const int forced = prompt_style_override(); forced >= 0) {
        pad_style = forced;
        return;
    }
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(which);
    const SDL_GameControllerType type = pad ? SDL_GameControllerGetType(pad) : SDL_CONTROLLER_TYPE_UNKNOWN;
    switch (type) {
    case SDL_CONTROLLER_TYPE_PS3:
    case SDL_CONTROLLER_TYPE_PS4:
    case SDL_CONTROLLER_TYPE_PS5: pad_style = 1; break;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: pad_style = 2; break;
    default: pad_style = 0; break;
    }
}

// Key events return true even when the key does nothing here, while mouse buttons other than the
// right one return false. Repeats sent by the system for a held key are not filtered out, so they
// keep moving the selection.
bool HallOfHeroesScreen::process_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
        pad_active = false;
        switch (e.key.keysym.scancode) {
        case SDL_SCANCODE_A:
        case SDL_SCANCODE_LEFT: move_selection(-1); break;
        case SDL_SCANCODE_D:
        case SDL_SCANCODE_RIGHT: move_selection(+1); break;
        case SDL_SCANCODE_W:
        case SDL_SCANCODE_UP: move_selection(-columns); break;
        case SDL_SCANCODE_S:
        case SDL_SCANCODE_DOWN: move_selection(+columns); break;
        case SDL_SCANCODE_PAGEUP: move_selection(-(rows * columns)); break;
        case SDL_SCANCODE_PAGEDOWN: move_selection(rows * columns); break;
        case SDL_SCANCODE_HOME: move_selection(-1000); break;
        case SDL_SCANCODE_END: move_selection(+1000); break;
        case SDL_SCANCODE_E:
        case SDL_SCANCODE_TAB: set_tab((tab + 1) & 3); break;
        // Adding 3 under the mask is one step back: tab 0 goes to 3.
        case SDL_SCANCODE_Q: set_tab((tab + 3) & 3); break;
        case SDL_SCANCODE_F: cycle_save(+1); break;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE: close(); break;
        default: break;
        }
        return true;
    case SDL_KEYUP: return true;
    case SDL_MOUSEBUTTONDOWN:
        pad_active = false;
        if (e.button.button != SDL_BUTTON_RIGHT) return false;
        close();
        return true;
    case SDL_MOUSEWHEEL:
        pad_active = false;
        if (e.wheel.y != 0) {
            follow = false;
            // SDL reports a wheel turned away from the user as positive, which must reduce the
            // offset. With a row pitch of 300, one notch up takes the target from 450 to 150.
            scroll_target = std::clamp(scroll_target - float(e.wheel.y) * row_pitch, 0.0f, scroll_max);
        }
        return true;
    case SDL_CONTROLLERAXISMOTION: {
        // The axis reaches -32768, which would come out just below -1 without the clamp.
        const float v = std::clamp(float(e.caxis.value) / 32767.0f, -1.0f, 1.0f);
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ? stick_x : stick_y) = v;
            // The value is stored whatever its size, but only a push past half way counts as using
            // the pad, so slight drift does not change the prompts.
            if (std::fabs(v) > 0.5f) note_pad(e.caxis.which);
        }
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
        note_pad(e.cbutton.which);
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_BACK:
        case SDL_CONTROLLER_BUTTON_START: close(); break;
        case SDL_CONTROLLER_BUTTON_X: cycle_save(+1); break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: set_tab((tab + 3) & 3); break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: set_tab((tab + 1) & 3); break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: move_selection(-columns); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: move_selection(+columns); break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: move_selection(-1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: move_selection(+1); break;
        default: break;
        }
        return true;
    case SDL_CONTROLLERBUTTONUP: return true;
    default: return false;
    }
}

void HallOfHeroesScreen::stick_step(float frame_time) {
    // A long frame takes at most 0.05 s off the repeat timer, so a stall does not use up the whole
    // delay.
    const float dt = std::min(frame_time, 0.05f);
    int h = 0;
    // Sideways wins a tie, so a diagonal push gives one move and not two.
    if (std::fabs(stick_x) > 0.5f && std::fabs(stick_x) >= std::fabs(stick_y))
        h = stick_x > 0 ? 1 : -1;
    else if (std::fabs(stick_y) > 0.5f)
        h = stick_y > 0 ? columns : -columns;
    if (h == 0) {
        held_direction = 0;
        repeat_timer = kRepeatFirst;
        return;
    }
    // What is remembered is the step, not the stick position. If the column count changes while up
    // or down is held, the step differs and is treated as a new push.
    if (h == held_direction) {
        repeat_timer -= dt;
        if (repeat_timer <= 0) {
            repeat_timer = kRepeatNext;
            move_selection(h);
        }
        return;
    }
    held_direction = h;
    repeat_timer = kRepeatFirst;
    move_selection(h);
}

std::string HallOfHeroesScreen::thousands(std::int64_t value) { return ui_screens::grouped(value); }

HeroLegacy HallOfHeroesScreen::read_legacy(const std::vector<std::uint8_t>& b) {
    HeroLegacy l;
    // Must come before the reads below, which check no bounds. A rejected block yields zeros with
    // valid still false.
    if (!profile::valid_block(b)) return l;
    l.valid = true;
    // Gold keeps its sign; the other counters read below are floored at 0.
    l.gold = std::int32_t(be32(b, 4));
    // Takes 13 flags, five from byte 10 and eight from byte 11. Bytes 03 05 give four set bits,
    // and the loop counts them by clearing the lowest one each time round.
    const unsigned mask = unsigned(b[10] & 0x1F) << 8 | b[11];
    for (unsigned m = mask; m != 0; m &= m - 1) ++l.runestones;
    l.foes_slain = clamped32(b, 24);
    l.generators = clamped32(b, 28);
    l.treasure = clamped32(b, 32);
    l.potions = clamped32(b, 40);
    l.vharek_slain = clamped16(b, 52);
    for (std::size_t c = 0; c < 16; ++c) {
        ClassStats& k = l.classes[c];
        // Class records are 20 bytes each from offset 64, so class 15 starts at 364 and its last
        // attribute ends at byte 383.
        const std::size_t at = 64 + 20 * c;
        k.level = std::min(clamped16(b, at), 99);
        k.experience = clamped32(b, at + 4);
        k.games_played = clamped32(b, at + 8);
        for (std::size_t a = 0; a < 4; ++a) {
            k.attributes[a] = clamped16(b, at + 12 + 2 * a);
            l.max_attribute = std::max(l.max_attribute, k.attributes[a]);
        }
        // Either figure marks a class as played. A played class stored at level 0 counts as level
        // 1 for the best level, which stays 0 when nothing has been played.
        if (k.experience != 0 || k.games_played != 0) {
            ++l.classes_played;
            l.best_level = std::max({l.best_level, k.level, 1});
        }
    }
    return l;
}

std::int64_t HallOfHeroesScreen::xp_for_level(int level) {
    if (level <= 1) return 0;
    // The curve and the straight line below meet at level 61, where both give 169,800. Level 2
    // begins at 1,060 and level 62 at 174,400.
    if (level <= 61) return std::int64_t(level - 1) * (30 * level + 1000);
    return 4600 * std::int64_t(level) - 110800;
}

float HallOfHeroesScreen::level_progress(int level, std::int64_t experience) {
    // Level 99 has no next level to measure against, though the formula would go on to give one.
    if (level >= 99) return 1.0f;
    const std::int64_t from = xp_for_level(level), to = xp_for_level(level + 1);
    return std::clamp(float(experience - from) / float(to - from), 0.0f, 1.0f);
}

std::string HallOfHeroesScreen::level_text(bool played, int level) {
    if (!played) return "Unplayed";
    return level >= 99 ? "Level 99  \xC2\xB7  MAX" : "Level " + std::to_string(level);
}

std::string HallOfHeroesScreen::next_text(bool played, bool valid, int level, std::int64_t experience) {
    if (!played) return valid ? "Not yet played in this save" : "No save data yet";
    if (level >= 99) return "Maximum level reached";
    // Experience already past the next threshold shows 0 instead of a negative amount. At level 2
    // with 1,500 points, level 3 begins at 2,180, so the text says 680.
    return thousands(std::max<std::int64_t>(xp_for_level(level + 1) - experience, 0)) + " XP to Level " +
           std::to_string(level + 1);
}

std::string HallOfHeroesScreen::summary_text(const std::vector<std::string>& names, int save_index,
                                             const HeroLegacy& legacy) {
    if (names.empty()) return "No profile yet   \xC2\xB7   Start a New Profile to record hero progress";
    // The names are known not to be empty here, so the clamp has a valid range and an index beyond
    // the list shows the last name.
    const std::string& name = names[std::size_t(std::clamp(save_index, 0, int(names.size()) - 1))];
    // The arrows appear from two names up, the same limit at which cycle_save starts to act.
    std::string text = names.size() >= 2 ? "<  " + name + "  >" : name;
    if (!legacy.valid) return text + "   \xC2\xB7   New hero, no battles yet";
    return text + "   \xC2\xB7   " + thousands(legacy.gold) + " Gold   \xC2\xB7   " + std::to_string(legacy.classes_played) +
           " of 16 Classes Played   \xC2\xB7   Best Level " + std::to_string(std::max(legacy.best_level, 1));
}

}  // namespace qel
