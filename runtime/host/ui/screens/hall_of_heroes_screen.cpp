// The Hall of Heroes: the roster and its tabs, input, a hero's statistics
// from its passport block, and one frame of drawing.
#include "runtime/host/ui/screens/hall_of_heroes_screen.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/cpu/hooks/code_characters.h"
#include "runtime/heroes/code_char_art.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/screens/page_frame.h"
#include "runtime/host/ui/screens/section_heading.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/host/ui/ui_layout.h"
#include "runtime/profile/heroes.h"
#include "runtime/profile/profile_store.h"

namespace qel {
namespace {

// Keeps a selection over a fixed 42-entry roster and draws it as a scrolling grid with a detail
// panel beside it. Events and the stick become calls to move_selection, set_tab, cycle_save and
// close, which change the screen's shared fields. draw then re-reads the profile heroes, clamps
// save_index and selected to what exists, decodes the shown hero's block through read_legacy and
// lays out the page. The layout it computes (columns, rows, row_pitch, scroll_max) is what the
// next event uses, so input acts on the grid of the last drawn frame.
constexpr float kRepeatFirst = 0.34f, kRepeatNext = 0.11f;

// The secret code characters: the game's code-character table in its order,
// each fighting as one of the eight base classes.
struct CodeRow {
    // Lower case; full_roster raises it to capitals for the name lookup and the label, and keeps
    // it unchanged as the entry's key.
    const char* id;
    // 0 to 7, an index into HeroLegacy::classes, so a secret character shows its base class's
    // progress: frm and ntl both show class 0.
    int hero_class;
};
// Table order is grid order. The count also appears in full_roster's reserve and in kHallTabCounts
// (26, and 42 with the 16 classes), so a new row means changing those too.
constexpr CodeRow kCodes[26] = {
    {"frm", 0}, {"brv", 1}, {"twg", 2}, {"ash", 3}, {"bog", 4}, {"crw", 5}, {"dun", 6}, {"emb", 7}, {"fen", 0},
    {"grl", 1}, {"hol", 2}, {"ivy", 3}, {"jkl", 4}, {"kil", 5}, {"lan", 6}, {"mth", 7}, {"ntl", 0}, {"oak", 1},
    {"pyr", 2}, {"qll", 3}, {"rst", 4}, {"slt", 5}, {"tde", 6}, {"umb", 7}, {"vex", 0}, {"wsp", 1},
};

// Big-endian read of four bytes. The caller must make sure that at + 3 lies inside the vector;
// read_legacy calls it only once valid_block has accepted the block.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
// Reads a signed value and raises negatives to zero: FF FF FF FE is -2 and yields 0.
std::int32_t clamped32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::max<std::int32_t>(std::int32_t(be32(b, at)), 0);
}
// The int16_t cast makes the top bit a sign: 80 00 reads as -32768 and becomes 0, where without
// the cast it would be 32768.
std::int32_t clamped16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::max<std::int32_t>(std::int16_t(std::uint16_t(b[at] << 8 | b[at + 1])), 0);
}

float rnd(float v) { return std::round(v); }

using ui_screens::text_extent;

}  // namespace

// Starts on the hero that profile::last() names. save_index is a position in profile::heroes(), so
// the hero is searched by name; with no last hero or no match it stays 0, and among equal names
// the first wins.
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

// Built on the first call and never changed afterwards, so pointers to its elements stay valid.
// The 16 classes come first, then the codes, and each entry's index equals its position.
const std::vector<RosterEntry>& HallOfHeroesScreen::full_roster() {
    static const std::vector<RosterEntry> roster = [] {
        std::vector<RosterEntry> r;
        r.reserve(42);
        // The class number is also the index into HeroLegacy::classes: 0 to 7 for base heroes, 8
        // to 15 for alter egos.
        for (int c = 0; c < 16; ++c)
            r.push_back({std::int32_t(r.size()), c < 8 ? base_hero : alter_ego, c, "", hero_roster::class_info(c)->name,
                         ""});
        for (const CodeRow& row : kCodes) {
            std::string code = row.id;
            // std::toupper is undefined for negative char values, hence the cast to unsigned char.
            for (char& ch : code) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            const char* const* names = code_characters::hud_names(code.c_str());
            // The second HUD name is used when the lookup returns names, otherwise the one from
            // code_char_art. If the result is empty, the id itself becomes the name below.
            const std::string name = names != nullptr ? names[1] : code_char_art::name_of(row.id);
            r.push_back({std::int32_t(r.size()), secret, row.hero_class, row.id, name.empty() ? row.id : name,
                         code + " \xC2\xB7 ---"});
        }
        return r;
    }();
    return roster;
}

// Tab 0 keeps all entries; tabs 1 to 3 match kinds 0 to 2, so the RosterKind values must stay in
// tab order. The pointers refer to the static roster and are not owned by the caller.
std::vector<const RosterEntry*> HallOfHeroesScreen::filtered_roster(int tab) {
    std::vector<const RosterEntry*> out;
    for (const RosterEntry& e : full_roster())
        if (tab == 0 || e.kind == tab - 1) out.push_back(&e);
    return out;
}

// Counts with the same filter that draw uses, so the selection's limit and the tiles on screen
// agree.
int HallOfHeroesScreen::filtered_count() const { return int(filtered_roster(tab).size()); }

// Stops at the ends instead of wrapping: with 42 entries and 5 columns, a step down from 40 asks
// for 45 and lands on 41.
void HallOfHeroesScreen::move_selection(int d) {
    const int n = filtered_count();
    if (n == 0) return;
    // Adding in long long keeps a large step from overflowing 32 bits before the clamp.
    const long long next = std::clamp<long long>((long long)selected + d, 0, n - 1);
    // Set before the early return, so pushing against an end still brings the selection back into
    // view after the wheel has scrolled it away.
    follow = true;
    if (next == selected) return;
    selected = std::int32_t(next);
    selected_at = -1;
    sound(UiSound::move);
}

// The mask wraps t to the four tabs. Choosing the current tab keeps selection and scroll; a real
// change resets both, because the old position means nothing in the new list.
void HallOfHeroesScreen::set_tab(int t) {
    const int next = t & 3;
    if (next == tab) return;
    tab = next;
    selected = 0;
    // Setting both makes the grid jump to the top; with scroll_target alone, draw would glide
    // there.
    scroll = scroll_target = 0;
    follow = true;
    selected_at = -1;
    sound(UiSound::move);
}

void HallOfHeroesScreen::cycle_save(int d) {
    const int n = int(profile::heroes().size());
    // Besides having nothing to switch to, this keeps n = 0 out of the modulo below.
    if (n < 2) return;
    // In C++ % keeps the sign of its left operand, so n is added before the second one: index 0, d
    // = -1 and n = 3 give -1, then 2.
    save_index = std::int32_t(((save_index + d) % n + n) % n);
    selected_at = -1;
    sound(UiSound::move);
}

void HallOfHeroesScreen::close() {
    sound(UiSound::back);
    finished = true;
}

// Marks the pad as the device in use and picks a prompt style: 1 for PlayStation pads, 2 for the
// Switch Pro, 0 for others. A non-negative override wins over detection.
void HallOfHeroesScreen::note_pad(SDL_JoystickID which) {
    pad_active = true;
    if (const int forced = prompt_style_override(); forced >= 0) {
        pad_style = forced;
        return;
    }
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(which);
    // SDL returns null for a controller that is not open, which then takes the default style.
    const SDL_GameControllerType type = pad ? SDL_GameControllerGetType(pad) : SDL_CONTROLLER_TYPE_UNKNOWN;
    switch (type) {
    case SDL_CONTROLLER_TYPE_PS3:
    case SDL_CONTROLLER_TYPE_PS4:
    case SDL_CONTROLLER_TYPE_PS5: pad_style = 1; break;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: pad_style = 2; break;
    default: pad_style = 0; break;
    }
}

// Returns true for what the screen consumes. Key, wheel, pad button and axis events are swallowed
// even when unmapped; mouse buttons other than the right one are left to others.
bool HallOfHeroesScreen::process_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
        pad_active = false;
        // Scancodes name physical keys, so WASD and Q/E keep their places on other keyboard
        // layouts. The repeat flag is not tested, so a held arrow keeps stepping at the system's
        // repeat rate.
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
        // 1000 exceeds the roster's 42 entries, so the clamp in move_selection lands on the first
        // or last one.
        case SDL_SCANCODE_HOME: move_selection(-1000); break;
        case SDL_SCANCODE_END: move_selection(+1000); break;
        case SDL_SCANCODE_E:
        case SDL_SCANCODE_TAB: set_tab((tab + 1) & 3); break;
        // Adding 3 is one step back modulo 4: from tab 0 it gives 3.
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
            // Following must stop here, or draw would pull the grid straight back to the selected
            // row. The next move_selection turns it on again.
            follow = false;
            // A positive wheel y scrolls up, hence the minus: one notch lowers the target by one
            // row. draw eases scroll towards the target.
            scroll_target = std::clamp(scroll_target - float(e.wheel.y) * row_pitch, 0.0f, scroll_max);
        }
        return true;
    case SDL_CONTROLLERAXISMOTION: {
        const float v = std::clamp(float(e.caxis.value) / 32767.0f, -1.0f, 1.0f);
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ? stick_x : stick_y) = v;
            // The position is stored either way, but only a push past half counts as using the
            // pad, so slight drift does not switch the device.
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

// Turns the stored stick position into moves. The held direction is remembered as the step itself
// (1 or columns, with its sign), so any change of step counts as a new direction and moves at
// once.
void HallOfHeroesScreen::stick_step(float frame_time) {
    // The cap keeps one long frame from using up the repeat delay in a single go.
    const float dt = std::min(frame_time, 0.05f);
    int h = 0;
    // The stronger axis wins and a tie goes to horizontal: x = 0.6 with y = 0.8 gives a vertical
    // step.
    if (std::fabs(stick_x) > 0.5f && std::fabs(stick_x) >= std::fabs(stick_y))
        h = stick_x > 0 ? 1 : -1;
    else if (std::fabs(stick_y) > 0.5f)
        h = stick_y > 0 ? columns : -columns;
    // Back near the centre, clearing held_direction lets the next push act at once even if it goes
    // the same way.
    if (h == 0) {
        held_direction = 0;
        repeat_timer = kRepeatFirst;
        return;
    }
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

// Decodes a hero's block at fixed big-endian offsets. A rejected block yields the default result:
// valid is false and the 16 classes are zeroed but can still be indexed.
HeroLegacy HallOfHeroesScreen::read_legacy(const std::vector<std::uint8_t>& b) {
    HeroLegacy l;
    if (!profile::valid_block(b)) return l;
    l.valid = true;
    l.gold = std::int32_t(be32(b, 4));
    // Five bits of byte 10 and all of byte 11 make a 13-bit mask.
    const unsigned mask = unsigned(b[10] & 0x1F) << 8 | b[11];
    // m & (m - 1) clears the lowest set bit, so the loop runs once per set bit: binary 10110 takes
    // three rounds.
    for (unsigned m = mask; m != 0; m &= m - 1) ++l.runestones;
    l.foes_slain = clamped32(b, 24);
    l.generators = clamped32(b, 28);
    l.treasure = clamped32(b, 32);
    l.potions = clamped32(b, 40);
    l.vharek_slain = clamped16(b, 52);
    for (std::size_t c = 0; c < 16; ++c) {
        ClassStats& k = l.classes[c];
        // One 20-byte record per class from offset 64, so class 15 covers 364 to 383. Level is at
        // 0, experience at 4, games at 8 and the four 16-bit attributes start at 12.
        const std::size_t at = 64 + 20 * c;
        k.level = std::min(clamped16(b, at), 99);
        k.experience = clamped32(b, at + 4);
        k.games_played = clamped32(b, at + 8);
        for (std::size_t a = 0; a < 4; ++a) {
            k.attributes[a] = clamped16(b, at + 12 + 2 * a);
            l.max_attribute = std::max(l.max_attribute, k.attributes[a]);
        }
        // Either figure marks the class as played, the same test draw applies. A played class
        // counts as at least level 1 for best_level, even if the stored level is 0.
        if (k.experience != 0 || k.games_played != 0) {
            ++l.classes_played;
            l.best_level = std::max({l.best_level, k.level, 1});
        }
    }
    return l;
}

// Cumulative experience: level 2 needs 1 * (60 + 1000) = 1060. Both formulas give 169800 at level
// 61, so the curve has no jump there; after it each level costs 4600, which puts level 99 at
// 344600.
std::int64_t HallOfHeroesScreen::xp_for_level(int level) {
    if (level <= 1) return 0;
    if (level <= 61) return std::int64_t(level - 1) * (30 * level + 1000);
    return 4600 * std::int64_t(level) - 110800;
}

// Share of the span from this level's start to the next one's: level 2 with 1620 XP lies between
// 1060 and 2180, so 560 / 1120 = 0.5. Level 99 has no next level and returns early.
float HallOfHeroesScreen::level_progress(int level, std::int64_t experience) {
    if (level >= 99) return 1.0f;
    const std::int64_t from = xp_for_level(level), to = xp_for_level(level + 1);
    return std::clamp(float(experience - from) / float(to - from), 0.0f, 1.0f);
}

std::string HallOfHeroesScreen::level_text(bool played, int level) {
    if (!played) return "Unplayed";
    return level >= 99 ? "Level 99  \xC2\xB7  MAX" : "Level " + std::to_string(level);
}

// valid separates a class not yet played from having no readable block at all. Level 2 with 1620
// XP reads "560 XP to Level 3".
std::string HallOfHeroesScreen::next_text(bool played, bool valid, int level, std::int64_t experience) {
    if (!played) return valid ? "Not yet played in this save" : "No save data yet";
    if (level >= 99) return "Maximum level reached";
    // Stored experience may already exceed the next threshold; the max then shows 0 instead of a
    // negative amount.
    return thousands(std::max<std::int64_t>(xp_for_level(level + 1) - experience, 0)) + " XP to Level " +
           std::to_string(level + 1);
}

std::string HallOfHeroesScreen::summary_text(const std::vector<std::string>& names, int save_index,
                                             const HeroLegacy& legacy) {
    if (names.empty()) return "No profile yet   \xC2\xB7   Start a New Profile to record hero progress";
    // names is non-empty here, so the clamp always yields a usable index, even for a stale
    // save_index.
    const std::string& name = names[std::size_t(std::clamp(save_index, 0, int(names.size()) - 1))];
    // The angle marks appear under the same condition in which cycle_save does something.
    std::string text = names.size() >= 2 ? "<  " + name + "  >" : name;
    if (!legacy.valid) return text + "   \xC2\xB7   New hero, no battles yet";
    return text + "   \xC2\xB7   " + thousands(legacy.gold) + " Gold   \xC2\xB7   " + std::to_string(legacy.classes_played) +
           " of 16 Classes Played   \xC2\xB7   Best Level " + std::to_string(std::max(legacy.best_level, 1));
}

void HallOfHeroesScreen::draw(float ui_scale) {
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    // Leaves before begin_log, so that begin and end stay paired.
    if (W <= 0 || H <= 0) return;
    const float s = ui_screens::begin_page(W, H, ui_scale);
    const auto S = [s](float v) { return rnd(v * s); };
    // Runs before the new layout, so a vertical step uses the previous frame's columns.
    stick_step(io.DeltaTime);
    ui_layout::begin_log("hall_of_heroes", W, H);

    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), ui::rgba(7, 5, 6, 0xF0));
    menu_theme::atmosphere(bg, ImVec2(W, H), float(ImGui::GetTime()), 1.0f);
    const ui::Palette& p = ui::palette();

    const std::vector<profile::Hero> heroes = profile::heroes();
    // The hero list is fetched anew for each frame and may have shrunk, so the index is clamped
    // before it is used below.
    save_index = heroes.empty() ? 0 : std::clamp<std::int32_t>(save_index, 0, std::int32_t(heroes.size()) - 1);
    const std::vector<const RosterEntry*> list = filtered_roster(tab);
    const int n = int(list.size());
    selected = n > 0 ? std::clamp(selected, 0, n - 1) : 0;
    const HeroLegacy legacy = heroes.empty() ? HeroLegacy{} : read_legacy(heroes[std::size_t(save_index)].block);

    const float mx = std::max(16.0f, 0.04f * W), my = std::max(12.0f, 0.035f * H);
    const ImRect header(ImVec2(mx, my), ImVec2(W - mx, my + S(120)));
    const ImRect footer(ImVec2(mx, H - my - S(40)), ImVec2(W - mx, H - my));
    const ImRect body(ImVec2(mx, header.Max.y), ImVec2(W - mx, footer.Min.y));
    ui_layout::region("header", header);
    ui_layout::region("body", body);
    ui_layout::region("footer", footer);
    const float cx = rnd((header.Min.x + header.Max.x) / 2);

    const ImVec2 head = ui_layout::heading(fg, "header", "title", cx, my, "Hall of Heroes", S(40),
                                           0.72f * header.GetWidth());
    std::vector<std::string> names;
    for (const profile::Hero& h : heroes) names.push_back(h.name);
    const std::string summary = summary_text(names, save_index, legacy);
    const ImVec2 sum_size = text_extent(summary, ui::Font::Label, 14);
    const float sum_y = my + head.y + S(4);
    ui_layout::text(fg, "header", "save_summary", ImVec2(rnd(cx - sum_size.x / 2), sum_y), summary, ui::Font::Label, 14,
                    heroes.empty() ? p.text_faint : p.text_dim, header.GetWidth());

    // Tabs.
    const float tab_y = sum_y + sum_size.y + S(10), tab_h = S(34);
    std::array<std::string, 4> labels;
    std::array<float, 4> widths{};
    float total = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        labels[i] = std::string(kHallTabs[i]) + " (" + std::to_string(kHallTabCounts[i]) + ")";
        widths[i] = text_extent(labels[i], ui::Font::Label, 14).x + 2 * S(16);
        total += widths[i];
    }
    float x = rnd(cx - total / 2);
    fg->AddRectFilled(ImVec2(x - S(4), tab_y), ImVec2(x + total + S(4), tab_y + tab_h), 0xE60A090C, tab_h / 2);
    for (std::size_t i = 0; i < 4; ++i) {
        const ImVec2 ts = text_extent(labels[i], ui::Font::Label, 14);
        if (int(i) == tab) ui_layout::focus_bar(fg, ImRect(ImVec2(x, tab_y), ImVec2(x + widths[i], tab_y + tab_h)), s, 1);
        ui_layout::text(fg, "header", "tab:" + std::string(kHallTabs[i]),
                        ImVec2(rnd(x + (widths[i] - ts.x) / 2), rnd(tab_y + (tab_h - ts.y) / 2)), labels[i],
                        ui::Font::Label, 14, int(i) == tab ? p.text : p.text_dim, 0);
        x += widths[i];
    }

    // The grid on the left, the dossier of the selected entry on the right.
    const float dw = rnd(std::clamp(0.37f * body.GetWidth(), 360 * s, 540 * s));
    const ImRect grid(ImVec2(body.Min.x, tab_y + tab_h + S(10)), ImVec2(body.Max.x - dw - S(12), body.Max.y));
    const ImRect dossier(ImVec2(grid.Max.x + S(12), grid.Min.y), ImVec2(body.Max.x, body.Max.y));
    const float g = S(9), gr = S(10), pad = S(7);
    // c tiles need c * 120 + (c - 1) * g, hence the added g. At scale 1 an inner width of 650
    // gives 659 / 129, so 5 columns, and each tile then widens to floor((650 - 36) / 5) = 122.
    columns = std::max(1, int((grid.GetWidth() - 2 * pad + g) / (S(120) + g)));
    const float tile_w = std::floor((grid.GetWidth() - 2 * pad - g * float(columns - 1)) / float(columns));
    const float tile_h = rnd(tile_w * 1.3f);
    row_pitch = tile_h + gr;
    rows = std::max(1, int((grid.GetHeight() - 2 * pad + gr) / row_pitch));
    // Rounds up: 42 entries in 5 columns make 9 rows.
    const int total_rows = (n + columns - 1) / columns;
    // The last row has no gap under it, so one gr comes off. The result is 0 when all rows fit.
    scroll_max = std::max(0.0f, float(total_rows) * row_pitch - gr - (grid.GetHeight() - 2 * pad));
    // Moves the target only as far as needed: to the selected row's top if it lies above the view,
    // or until its bottom edge shows if it lies below.
    if (follow && n > 0) {
        const float r = row_pitch * float(selected / columns);
        if (scroll_target > r) scroll_target = r;
        if (r + tile_h > scroll_target + grid.GetHeight() - 2 * pad) scroll_target = r + tile_h - (grid.GetHeight() - 2 * pad);
    }
    scroll_target = std::clamp(scroll_target, 0.0f, scroll_max);
    // Covers 14 * dt of the remaining distance, about 23% at 60 frames a second. The min stops a
    // frame longer than 1/14 s from overshooting, and the next line ends the approach within half
    // a pixel.
    scroll += (scroll_target - scroll) * std::min(1.0f, 14.0f * io.DeltaTime);
    if (std::fabs(scroll_target - scroll) < 0.5f) scroll = scroll_target;
    menu_theme::stone_panel(fg, grid.Min, grid.Max, S(6), false, 0.9f);
    fg->PushClipRect(grid.Min, grid.Max, true);
    for (int j = 0; j < n; ++j) {
        const RosterEntry& e = *list[std::size_t(j)];
        const float top = rnd(float(j / columns) * row_pitch + grid.Min.y + pad - scroll);
        const float left = rnd(float(j % columns) * (tile_w + g) + grid.Min.x + pad);
        // Tiles wholly outside the panel are skipped; those crossing its edge are cut by the clip
        // rectangle.
        if (top + tile_h < grid.Min.y || top > grid.Max.y) continue;
        const bool played = legacy.valid && (legacy.classes[std::size_t(e.hero_class)].experience != 0 ||
                                             legacy.classes[std::size_t(e.hero_class)].games_played != 0);
        const ImRect tile(ImVec2(left, top), ImVec2(left + tile_w, top + tile_h));
        menu_theme::stone_panel(fg, tile.Min, tile.Max, S(5), j == selected, 1.0f);
        if (j == selected) ui_layout::focus_bar(fg, tile, s, 1.0f);
        const std::string tag = std::to_string(j);
        const float name_y = tile.Max.y - S(44);
        ui_layout::title(fg, "body", "name:" + tag, ImVec2(left + S(5), name_y), e.name.c_str(), rnd(14.5f * s),
                         j == selected ? 0xFFFFFFFF : played ? 0xFFCAE0EC : 0xFF929EA8, tile_w - 2 * S(5));
        const std::string meta =
            played ? "Level " + std::to_string(legacy.classes[std::size_t(e.hero_class)].level) : "Unplayed";
        ui_layout::text(fg, "body", "meta:" + tag, ImVec2(left + S(5), name_y + S(20)), meta, ui::Font::Label, 11.5f,
                        j == selected ? p.accent : played ? ui::fade(p.accent, 0.85f) : p.text_faint,
                        tile_w - 2 * S(5));
    }
    fg->PopClipRect();

    // The dossier.
    menu_theme::stone_panel(fg, dossier.Min, dossier.Max, S(6), true, 0.95f);
    if (n > 0) {
        const RosterEntry& e = *list[std::size_t(selected)];
        const ClassStats& k = legacy.classes[std::size_t(e.hero_class)];
        const bool played = legacy.valid && (k.experience != 0 || k.games_played != 0);
        const float dx = dossier.Min.x + S(14), dwid = dossier.GetWidth() - 2 * S(14);
        float y = dossier.Min.y + S(12);
        static const char* const kinds[3] = {"BASE HERO", "ALTER EGO", "SECRET CHARACTER"};
        y += ui_layout::text(fg, "body", "dossier:cat", ImVec2(dx, y), kinds[e.kind], ui::Font::Label, 11.5f, p.accent, 0)
                 .y;
        const std::string pos = std::to_string(selected + 1) + " / " + std::to_string(n);
        const ImVec2 ps = text_extent(pos, ui::Font::Label, 11.5f);
        ui_layout::text(fg, "body", "dossier:pos", ImVec2(dossier.Max.x - S(14) - ps.x, dossier.Min.y + S(14)), pos,
                        ui::Font::Label, 11.5f, p.text_faint, 0);
        y += S(8);
        y += ui_layout::title(fg, "body", "dossier:name", ImVec2(dx, y), e.name.c_str(), S(36), 0xFFFFFFFF, dwid).y;
        y += S(10);
        const std::string lv = level_text(played, k.level);
        const std::string xp = thousands(k.experience) + " XP";
        // Measured ahead of the level line, whose width limit leaves room for this figure at the
        // right.
        const ImVec2 xs = text_extent(xp, ui::Font::Label, 15);
        ui_layout::text(fg, "body", "dossier:xp", ImVec2(dossier.Max.x - S(14) - xs.x, y), xp, ui::Font::Label, 15,
                        played ? p.accent : p.text_faint, 0);
        y += ui_layout::text(fg, "body", "dossier:lv", ImVec2(dx, y), lv, ui::Font::Label, 15,
                             played ? p.text : p.text_faint, dwid - xs.x - S(8))
                 .y;
        const float bh = std::max(S(3), 2.0f);
        y += S(6);
        fg->AddRectFilled(ImVec2(dx, y), ImVec2(dx + dwid, y + bh), ui::rgba(0x22, 0x1A, 0x18), bh / 2);
        const float f = played ? level_progress(k.level, k.experience) : 0.0f;
        if (f > 0) fg->AddRectFilled(ImVec2(dx, y), ImVec2(dx + dwid * f, y + bh), p.accent, bh / 2);
        y += bh + S(11);
        const std::string next = next_text(played, legacy.valid, k.level, k.experience);
        ui_layout::text(fg, "body", "dossier:next", ImVec2(dx, y), next, ui::Font::Body, 11.5f, p.text_dim, dwid);
        // The legacy box at the bottom.
        const float lb = dossier.Max.y - S(14) - S(60);
        const std::string title =
            legacy.valid && !heroes.empty() ? "LEGACY OF " + heroes[std::size_t(save_index)].name : "LEGACY";
        ui_layout::text(fg, "body", "legacy:title", ImVec2(dx, lb), title, ui::Font::Label, 11.5f, p.accent, 0.6f * dwid);
    }

    // The footer's prompts.
    // "Switch Hero" leads when there is another profile hero to switch to.
    std::vector<ui_layout::Prompt> prompts = {
        {menu_theme::Prompt::ShoulderLeft, menu_theme::Prompt::ShoulderRight, "Q", "E", "Filter"},
        {menu_theme::Prompt::FaceRight, -1, "Esc", nullptr, "Back"},
    };
    if (heroes.size() >= 2) prompts.insert(prompts.begin(), {menu_theme::Prompt::FaceLeft, -1, "F", nullptr, "Switch Hero"});
    ui_screens::footer_prompts(fg, footer, cx, S(24), prompts);
    ui_layout::end_log();
}

}  // namespace qel
