// One frame of the Hall of Heroes: the heading and the shown profile hero,
// the tabs, the scrolling grid of hero tiles with their portraits, the
// dossier of the selected hero with its large portrait, attributes, battle
// record and the hero's legacy, and the footer's prompts; the mouse's
// clicks on the summary line, the tabs and the tiles.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/screens/pages/hall_of_heroes_screen.h"
#include "runtime/host/ui/screens/pages/hall_portraits.h"
#include "runtime/host/ui/screens/pages/page_frame.h"
#include "runtime/host/ui/screens/section_heading.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/host/ui/theme/theme_glyphs.h"
#include "runtime/profile/achievements.h"
#include "runtime/profile/heroes.h"
#include "runtime/profile/profile_store.h"

namespace qel {
namespace {

using ui::Colour;
using ui_screens::text_extent;

// Shown in place of a number when there is nothing to report, such as the level or record of a
// class that has not been played.
constexpr const char* kDash = "\xE2\x80\x94";
constexpr const char* kLocked = "Locked";
// Indexed both by a class's focus and by the position in ClassStats::attributes, so the order must
// match the two.
constexpr const char* kFocusNames[4] = {"Strength", "Armor", "Magic", "Speed"};

// Edges and text positions go through this so that they land on whole pixels.
float rnd(float v) { return std::round(v); }

// Replaces the alpha outright and keeps the colour bits; a runs from 0 to 255.
Colour with_alpha(Colour c, std::uint32_t a) { return (c & 0x00FFFFFFu) | a << 24; }

// 0xRRGGBB into the packed order, opaque.
Colour class_colour(int hero_class) {
    // The result is dereferenced at once, so hero_class must be one that class_info knows.
    const std::uint32_t rgb = hero_roster::class_info(hero_class)->colour;
    // Swaps the red and blue bytes: 0x112233 becomes 0xFF332211.
    return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

// Alter egos and secret characters each have one fixed tint; the remaining entries take the colour
// of their class.
Colour kind_colour(const RosterEntry& e) {
    if (e.kind == alter_ego) return 0xFFFF98DAu;
    if (e.kind == secret) return 0xFF5CC8F8u;
    return class_colour(e.hero_class);
}

// The sample has a tall capital and a descender, so the height does not depend on the text that is
// shown later.
float line_height(ui::Font font, float size) { return text_extent("Ag", font, size).y; }

// True in the frame the left button goes down inside r. It tests the bare rectangle, so a caller
// whose items can be clipped has to test the clip area as well.
bool clicked(const ImRect& r) {
    return ImGui::IsMouseClicked(ImGuiMouseButton_Left) && r.Contains(ImGui::GetIO().MousePos);
}

// Draws the trough, the filled part with a highlight along its top, and the outline. A null list
// draws nothing, which draw_dossier relies on when it is run for measuring; a fraction of 0 or
// less leaves the trough empty.
void gold_bar(ImDrawList* list, ImVec2 p0, ImVec2 p1, float fraction, Colour left, Colour right) {
    if (list == nullptr) return;
    const float h = p1.y - p0.y;
    list->AddRectFilled(p0, p1, 0xFF12131Au, h / 2);
    if (fraction > 0) {
        // The fill is at least as long as the bar is high, so its rounded ends keep their shape: a
        // bar 100 wide and 7 high at fraction 0.02 is filled for 7 pixels, not 2. Fractions above
        // 1 stop at the right end.
        const ImVec2 end(p0.x + std::max(std::min(fraction, 1.0f) * (p1.x - p0.x), h), p1.y);
        ui::fill_gradient(list, p0, end, left, right, h / 2, false);
        list->AddRectFilled(p0, ImVec2(end.x, p0.y + std::max(0.35f * h, 1.0f)), 0x3CD6F6FFu, h / 2);
    }
    list->AddRect(p0, p1, 0xC832485Cu, h / 2, 0, 1.0f);
}

// Returns the chip's size whether or not a list is given, so the caller can place what follows it
// the same way when measuring and when drawing.
ImVec2 chip(ImDrawList* list, const char* item, ImVec2 pos, const std::string& text, Colour colour, float s) {
    const ImVec2 ts = text_extent(text, ui::Font::Label, 11.5f);
    const ImVec2 size(ts.x + rnd(12 * s), ts.y + rnd(4 * s));
    if (list != nullptr) {
        list->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), 0xD70C070Au, rnd(3 * s));
        list->AddRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), ui::fade(colour, 0.7f), rnd(3 * s), 0,
                      std::max(s, 1.0f));
    }
    ui_layout::text(list, "body", item, ImVec2(pos.x + rnd(6 * s), pos.y + rnd(2 * s)), text, ui::Font::Label, 11.5f,
                    colour, 0);
    return size;
}

// A text right-aligned at `right`.
ImVec2 text_right(ImDrawList* list, const char* item, float right, float y, const std::string& text, ui::Font font,
                  float size, Colour colour, float max_width) {
    // Measured under the same max_width the text is drawn with, so the right edge still meets
    // `right` when the width is limited.
    const float w = text_extent(text, font, size, max_width).x;
    return ui_layout::text(list, "body", item, ImVec2(right - w, y), text, font, size, colour, max_width);
}


// What the dossier column shows of the selected entry.
struct Dossier {
    // Must be set before draw_dossier, which dereferences it unchecked.
    const RosterEntry* entry = nullptr;
    bool locked = false;  // a secret character the game has not given yet
    std::string label;    // its code chip
    // The position counts from zero and is shown plus one, as in "1 / 42" for the first of 42
    // entries.
    int selected = 0, count = 0;
    // valid says the profile hero's legacy could be used, played that this class has experience or
    // games in it; played implies valid.
    bool valid = false, played = false;
    int level = 1;
    ClassStats stats;
    // The scale of the attribute bars, raised to at least 400 where it is used.
    std::int32_t max_attribute = 0;
    achievements::HeroRecord record;
    // Pixels, apart from s, the page scale, and ease, which runs from 0 to 1 after a hero is
    // selected.
    float x = 0, top = 0, width = 0, right = 0, s = 1, ease = 1;
};

// Lays the column out from top to bottom by advancing y, and returns the y below its last row.
// With a null list it paints nothing but advances just the same, so draw_chosen can try a layout
// first. `full` admits the blurb, and `row` is the height of each attribute and record row.
float draw_dossier(ImDrawList* list, const Dossier& d, bool full, float row) {
    const ui::Palette& p = ui::palette();
    const float s = d.s;
    const auto S = [s](float v) { return rnd(v * s); };
    // The column starts at a quarter of its opacity when the selection changes and reaches full
    // opacity as ease gets to 1.
    const float a = 0.25f + 0.75f * d.ease;
    const auto c = [a](Colour col) { return ui::fade(col, a); };
    const RosterEntry& e = *d.entry;
    const int cls = e.hero_class;
    const hero_roster::ClassInfo* info = hero_roster::class_info(cls);
    const float x = d.x, w = d.width;
    float y = d.top;

    // Indexed by the entry's kind, so the order must follow that enumeration.
    static const char* const kinds[3] = {"BASE HERO", "ALTER EGO", "SECRET CHARACTER"};
    const ImVec2 cat = chip(list, "dossier:cat", ImVec2(x, y), kinds[e.kind], c(kind_colour(e)), s);
    if (e.kind == secret) chip(list, "dossier:code", ImVec2(x + cat.x + S(6), y), d.label, c(p.text_dim), s);
    text_right(list, "dossier:pos", d.right, y + S(2), std::to_string(d.selected + 1) + " / " + std::to_string(d.count),
               ui::Font::Label, 11.5f, c(p.text_faint), 0);
    y += cat.y + S(8);
    y += ui_layout::title(list, "body", "dossier:name", ImVec2(x, y), d.locked ? kLocked : e.name.c_str(), S(36),
                          c(0xFFFFFFFFu), w)
             .y;
    y += S(2);
    // The clamp keeps the array index in range. The highlight further down compares the unclamped
    // focus, so a focus outside 0 to 3 would mark no attribute.
    const std::string focus = kFocusNames[std::clamp(info->focus, 0, 3)];
    std::string sub = focus + " Hero";
    // An alter ego's class number lies eight above that of its base hero, so class 10 names class
    // 2 here.
    if (e.kind == alter_ego)
        sub = focus + "  \xC2\xB7  Alter ego of the " + hero_roster::class_info(cls - 8)->name;
    else if (e.kind == secret)
        sub = std::string("Fights as the ") + info->name + "  \xC2\xB7  " + focus;
    y += ui_layout::text(list, "body", "dossier:sub", ImVec2(x, y), sub, ui::Font::Label, 14, c(p.text_dim), w).y;
    // The blurb is the first thing given up when space is short, and a locked hero does not show
    // it at all.
    if (full && !d.locked && info->blurb != nullptr && info->blurb[0] != '\0') {
        y += S(6);
        // This text bypasses ui_layout::text, so its height is measured here, with the same width
        // that is passed to the draw, and it is entered in the layout log by hand below.
        const ImVec2 bs = ui::text_size(info->blurb, ui::Font::Body, 12.5f, w);
        const ImVec2 at(rnd(x), rnd(y));
        if (list != nullptr) {
            const ui::SizedFont f = ui::sized_font(ui::Font::Body, 12.5f);
            ui::draw_text(list, f.font, f.pixels, at, c(p.text_faint), info->blurb, nullptr, w);
        }
        ui_layout::item("body", "dossier:desc", ImRect(at, ImVec2(at.x + bs.x, at.y + bs.y)), bs.x, w);
        y += bs.y;
    }
    y += S(10);
    if (list != nullptr) menu_theme::rule(list, x, x + w, y, c(ui::fade(p.accent, 0.6f)));
    y += S(10);

    const std::string xp = HallOfHeroesScreen::thousands(d.stats.experience) + " XP";
    // Placed before the level text because its width decides how much room the level text may take
    // on the same line.
    const ImVec2 xs = text_right(list, "dossier:xp", d.right, y, xp, ui::Font::Label, 15,
                                 c(d.played ? p.accent : p.text_faint), 0.6f * w);
    const ImVec2 ls = ui_layout::text(list, "body", "dossier:lv", ImVec2(x, y),
                                      HallOfHeroesScreen::level_text(d.played, d.level), ui::Font::Label, 15,
                                      c(d.played ? p.text : p.text_faint), w - xs.x - S(8));
    // The two texts share a line, so the taller one sets where the bar begins.
    y += std::max(ls.y, xs.y) + S(5);
    // Multiplying by ease makes the bar grow to its value after a selection; an unplayed class
    // gets an empty trough.
    const float progress = d.played ? HallOfHeroesScreen::level_progress(d.level, d.stats.experience) * d.ease : 0.0f;
    gold_bar(list, ImVec2(x, y), ImVec2(x + w, y + S(7)), progress, c(0xFF2468AAu), c(0xFF68D6FFu));
    y += S(7) + S(11);
    y += ui_layout::text(list, "body", "dossier:next", ImVec2(x, y),
                         HallOfHeroesScreen::next_text(d.played, d.valid, d.level, d.stats.experience), ui::Font::Body,
                         11.5f, c(p.text_dim), w)
             .y;

    // The section headings return nothing that is used here, so their height comes from this
    // measurement.
    const float h115 = line_height(ui::Font::Label, 11.5f);
    y += S(12);
    ui_layout::text(list, "body", "dossier:attr", ImVec2(x, y), "ATTRIBUTES", ui::Font::Label, 11.5f, c(p.text_faint), 0);
    y += S(4) + h115;
    const float label_w = rnd(0.34f * w);
    const float h125 = line_height(ui::Font::Label, 12.5f);
    for (int i = 0; i < 4; ++i) {
        const bool is_focus = i == info->focus;
        // Centres the text in its row, so it stays in place when draw_chosen tries smaller row
        // heights.
        const float ty = y + (row - h125) / 2;
        const std::string n = std::to_string(i);
        ui_layout::text(list, "body", "dossier:sl" + n, ImVec2(x, ty), kFocusNames[i], ui::Font::Label, 12.5f,
                        c(is_focus ? p.accent : p.text_dim), label_w);
        const std::int32_t v = d.stats.attributes[std::size_t(i)];
        text_right(list, ("dossier:sv" + n).c_str(), d.right, ty, d.played ? std::to_string(v) : kDash,
                   ui::Font::Label, 12.5f, c(is_focus ? p.accent : p.text), S(44));
        const float mid = y + row / 2;
        // The scale is the larger of the highest attribute and 400, which rules out a division by
        // zero and keeps low values from filling the bar. With a highest attribute of 250, a value
        // of 200 fills half; with 800 it fills a quarter.
        const float f = d.played ? float(v) / float(std::max(d.max_attribute, 400)) * d.ease : 0.0f;
        // The bar runs between the label's share of the width and the S(44) kept for the number,
        // less a gap of S(8).
        gold_bar(list, ImVec2(x + label_w, mid - S(3)), ImVec2(d.right - S(44) - S(8), mid - S(3) + S(5)), f,
                 c(is_focus ? 0xFF2468AAu : with_alpha(class_colour(cls), 0x8C)),
                 c(is_focus ? 0xFF68D6FFu : with_alpha(class_colour(cls), 0xF2)));
        y += row;
    }

    y += S(10);
    ui_layout::text(list, "body", "dossier:rec", ImVec2(x, y), "BATTLE RECORD", ui::Font::Label, 11.5f, c(p.text_faint),
                    w / 2);
    text_right(list, "dossier:recnote", d.right, y,
               e.kind == secret ? std::string("shared with the ") + info->name : std::string("this class"),
               ui::Font::Body, 11.5f, c(p.text_faint), w / 2);
    y += S(4) + h115;
    const achievements::HeroRecord& r = d.record;
    // The same test as in record_rows, and the two must stay alike: it dims the rows that
    // record_rows fills with dashes.
    const bool present = r.kills != 0 || r.generators != 0 || r.treasure != 0 || r.potions != 0 || r.levels != 0 ||
                         r.seconds >= 1;
    const std::array<HallPair, 6> rows = HallOfHeroesScreen::record_rows(d.played, d.stats.games_played, r);
    for (int i = 0; i < 6; ++i) {
        // Shades every second row, starting with the first.
        if (i % 2 == 0 && list != nullptr)
            list->AddRectFilled(ImVec2(x - S(4), y), ImVec2(d.right, y + row), c(0x0ABEE6FFu), S(3));
        const std::string n = std::to_string(i);
        // The first row, the games played, comes from the class stats; the other five come from
        // the battle record, so each source decides the brightness of its own rows.
        const bool has = i == 0 ? d.played : present;
        const float ty = y + (row - h125) / 2;
        // The value goes first, limited to 45 percent of the width, and the label then gets what
        // the value leaves.
        const ImVec2 vs = text_right(list, ("dossier:rv" + n).c_str(), d.right, ty, rows[std::size_t(i)].second, ui::Font::Label,
                                     12.5f, c(has ? p.text : p.text_faint), 0.45f * w);
        ui_layout::text(list, "body", "dossier:rl" + n, ImVec2(x, ty), rows[std::size_t(i)].first, ui::Font::Body, 12.5f,
                        c(p.text_dim), w - std::min(0.45f * w, vs.x) - S(10));
        y += row;
    }
    // draw_chosen compares this with the top of the legacy box, less a gap, to see whether the
    // layout fits.
    return y;
}

}  // namespace

// Cuts down to whole minutes: 3725 seconds give 62 minutes and so "1h 2m", 59 seconds give "< 1m",
// and anything under one second gives the dash.
std::string HallOfHeroesScreen::battle_time(double seconds) {
    const long long m = (long long)std::floor(seconds / 60);
    if (m >= 60) return std::to_string(m / 60) + "h " + std::to_string(m % 60) + "m";
    if (m >= 1) return std::to_string(m) + "m";
    return seconds >= 1 ? "< 1m" : kDash;
}

// The fourth column has two uses: it counts Vharek once he has been slain at least once, and
// potions until then.
std::array<HallPair, 5> HallOfHeroesScreen::legacy_columns(const HeroLegacy& l) {
    const bool vharek = l.valid && l.vharek_slain > 0;
    std::array<HallPair, 5> cols = {{
        {thousands(l.foes_slain), "Foes Slain"},
        {thousands(l.generators), "Generators"},
        {thousands(l.treasure), "Treasure"},
        {thousands(vharek ? l.vharek_slain : l.potions), vharek ? "Vharek Slain" : "Potions"},
        {std::to_string(l.runestones) + " / 13", "Runestones"},
    }};
    // Without a valid legacy the values turn into dashes while the labels stay, so the box keeps
    // its five columns.
    if (!l.valid)
        for (HallPair& c : cols) c.first = kDash;
    return cols;
}

// Games played depends on was_played alone, and the other rows on the battle record, so one can
// show numbers while the other shows dashes.
std::array<HallPair, 6> HallOfHeroesScreen::record_rows(bool was_played, std::int32_t games_played,
                                                        const achievements::HeroRecord& r) {
    // One nonzero count or a full second of battle makes the record count as present, and its
    // remaining zeros are then shown as 0 instead of dashes. Potions count here although they have
    // no row.
    const bool present =
        r.kills != 0 || r.generators != 0 || r.treasure != 0 || r.potions != 0 || r.levels != 0 || r.seconds >= 1;
    const auto count = [&](std::uint64_t v) { return present ? thousands(std::int64_t(v)) : std::string(kDash); };
    return {{
        {"Games Played", was_played ? thousands(games_played) : kDash},
        {"Enemies Slain", count(r.kills)},
        {"Generators Destroyed", count(r.generators)},
        {"Treasure Found", count(r.treasure)},
        {"Levels Cleared", count(r.levels)},
        {"Time in Battle", present ? battle_time(r.seconds) : kDash},
    }};
}

// Works in four steps: the largest portrait size that leaves a useful grid, then the number of
// rows and which lines a tile can keep, then the columns and gaps, and last the list and dossier
// rectangles, centred in the body. nh and mh are the measured heights of the name and level lines.
HallGrid HallOfHeroesScreen::grid_layout(const ImRect& body, float s, float nh, float mh) {
    const auto S = [s](float v) { return rnd(v * s); };
    HallGrid grid;
    // draw_tile works out the same pad, border and bar height for itself, so a change to either
    // place has to be made in both.
    const float pad = S(7), g = S(9), gr = S(10), b = std::max(S(2), 2.0f);
    // The dossier takes 37 percent of the body within limits: at scale 1 a body 1600 wide would
    // give 592, which is cut to 540.
    const float dw = rnd(std::clamp(0.37f * body.GetWidth(), 360 * s, 540 * s));
    const float bh = std::max(S(3), 2.0f);
    // The lower bound of 80 keeps the divisions and the layout below meaningful in a very small
    // window.
    const float LH = std::max(body.GetHeight() - 2 * pad, 80.0f);
    // n columns have n - 1 gaps between them. Adding one gap here lets a plain division by tile
    // plus gap give the right count; LH + gr does the same for rows.
    const float LW = std::max(body.GetWidth() - dw - S(22) - 2 * pad - S(12), 80.0f) + g;
    const float nb = S(4) + nh + S(5);
    // Size 1 is the fallback when no larger size fits.
    int a = 1;
    // Tries whole multiples of a 100 by 260 portrait from large to small and takes the first that
    // allows two rows of bare tiles and four columns. At scale 1 with nh 18 and LH 1200, size 3
    // needs 821 a row and fits once; size 2 needs 561, fits twice, and is taken if LW is at least
    // 852.
    for (int k = 6; k >= 2; --k)
        if (std::floor((LH + gr) / (260.0f * k + 2 * b + nb + gr)) >= 2 && std::floor(LW / (100.0f * k + 2 * b + g)) >= 4) {
            a = k;
            break;
        }
    grid.size_level = a;
    grid.tile_w = 100.0f * a + 2 * b;
    // Three tile heights: with level line and bar, with the bar alone, and with neither.
    const float th_full = 260.0f * a + 2 * b + nb + bh + S(5) + mh + S(1);
    const float th_bar = 260.0f * a + 2 * b + nb + bh + S(5);
    const float tm = 260.0f * a + 2 * b + nb;
    // The row count is the most that bare tiles allow. The level line goes first and the bar
    // second, each if keeping it would cost a row. At scale 1 with size 1, nh 18, mh 14 and LH
    // 620, bare tiles of 291 fit twice, full ones of 314 once, and tiles with a bar, 299 high,
    // twice: the bar stays and the level line goes.
    grid.rows = std::max(int(std::floor((LH + gr) / (gr + tm))), 1);
    grid.tile_h = th_full;
    if (std::floor((LH + gr) / (gr + th_full)) < grid.rows) {
        grid.meta = false;
        grid.tile_h = th_bar;
        if (std::floor((LH + gr) / (gr + th_bar)) < grid.rows) {
            grid.bar = false;
            grid.tile_h = tm;
        }
    }
    grid.columns = std::clamp(int(std::floor(LW / (g + grid.tile_w))), 1, 14);
    grid.column_step = g + grid.tile_w;
    grid.row_gap = gr;
    // Spare height is spread between the rows, up to S(34) a gap; the check keeps a single row
    // from dividing by zero. In the case above, 620 less two tiles of 299 leaves a gap of 22.
    if (grid.rows >= 2)
        grid.row_gap = std::min(std::floor((LH - grid.tile_h * float(grid.rows)) / float(grid.rows - 1)), S(34));
    grid.row_pitch = grid.tile_h + grid.row_gap;
    grid.grid_w = float(grid.columns) * grid.tile_w + float(grid.columns - 1) * g;
    // Capped at LH because the single row that is granted as a minimum may be taller than the
    // body.
    grid.grid_h = std::min(grid.tile_h * float(grid.rows) + float(grid.rows - 1) * grid.row_gap, LH);
    // The list, the gap and the dossier are centred as one block; the bound of 0 keeps the block
    // from starting left of the body when it is too wide.
    const float ll = rnd(std::max(body.GetWidth() - (2 * pad + grid.grid_w + S(12) + S(22) + dw), 0.0f) / 2 + body.Min.x);
    const float lt = rnd((body.GetHeight() - grid.grid_h - 2 * pad) / 2 + body.Min.y);
    // The extra S(12) on the right is the strip for the scroll bar.
    grid.list = ImRect(ImVec2(ll, lt), ImVec2(ll + 2 * pad + grid.grid_w + S(12), lt + grid.grid_h + 2 * pad));
    const float dl = grid.list.Max.x + S(22);
    // When the tiles fill at least 90 percent of the height, the dossier lines up with their top
    // and bottom; otherwise it takes the height of the body, so a short grid does not squeeze it.
    grid.dossier = grid.grid_h >= 0.9f * LH
                       ? ImRect(ImVec2(dl, grid.list.Min.y + pad), ImVec2(dl + dw, grid.list.Max.y - pad))
                       : ImRect(ImVec2(dl, body.Min.y + pad), ImVec2(dl + dw, body.Max.y - pad));
    return grid;
}

// The tighter of width and height decides: 1920 by 1080 allows 2.05 by width and 1.42 by height,
// so the scale is 1.42 at a ui_scale of 1. Both the user's factor and the result are kept within
// bounds.
float HallOfHeroesScreen::page_scale(float width, float height, float ui_scale) {
    const float s = std::min(width * 0.92f / 860.0f, height / 760.0f) * std::clamp(ui_scale, 0.75f, 1.5f);
    return std::clamp(s, 0.45f, 6.0f);
}

bool HallOfHeroesScreen::played(const HeroLegacy& legacy, int hero_class) {
    // This also guards the index into classes: draw_tile reads the class stats after a true result
    // from here.
    if (!legacy.valid || hero_class < 0 || hero_class >= 16) return false;
    const ClassStats& k = legacy.classes[std::size_t(hero_class)];
    return k.experience >= 1 || k.games_played >= 1;
}

// One frame's layout and the state its panels show.
struct HallOfHeroesScreen::HallFrame {
    HallFrame(const ImGuiIO& imgui_io, float width, float height, float scale)
        : io(imgui_io), W(width), H(height), s(scale), p(ui::palette()) {}

    // io and p are references, so a HallFrame must not outlive the draw call that builds it.
    const ImGuiIO& io;
    float W = 0, H = 0, s = 1, dt = 0, pulse = 1, my = 0, cx = 0;
    float nh = 0, mh = 0;  // the heights of a tile's name and level lines
    double now = 0;
    ImDrawList* fg = nullptr;
    const ui::Palette& p;
    ImRect header, body, footer;
    std::vector<profile::Hero> heroes;
    HeroLegacy legacy;
    // Points at roster entries and does not own them.
    std::vector<const RosterEntry*> list;
    int n = 0;
    // Null when the tab has no entries; draw checks this before it calls draw_chosen.
    const RosterEntry* chosen = nullptr;
    HallGrid grid;
    int total_rows = 1;
    // Filled by draw_tiles and read again by draw_chosen, so the tiles have to be drawn first.
    // Indexed by the entry's own index, not by its place in the filtered list.
    std::array<bool, 42> unlocked{};

    // Scales a design size and rounds it to a whole pixel.
    float S(float v) const { return rnd(v * s); }
};

// Handles input and drawing in one pass, so the order of the steps matters: the header may change
// the tab before the roster is filtered, the grid is measured before scrolling, and the tiles may
// change the selection before the dossier is drawn.
void HallOfHeroesScreen::draw(float ui_scale) {
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    // A display without area has nothing to lay out. The return comes before begin_log, so no log
    // is left open.
    if (W <= 0 || H <= 0) return;
    // 1. Style and scale.
    HallFrame f(io, W, H, page_scale(W, H, ui_scale));
    const float s = f.s;
    ui_screens::begin_page_at(s);
    // Caps the time step, so that a long stall does not make the scrolling and the portraits jump.
    f.dt = std::min(io.DeltaTime, 0.05f);
    f.now = ImGui::GetTime();
    // Swings between 0.72 and 1 and drives the glow of the selected tile.
    f.pulse = 0.86f + 0.14f * std::sin(2.6f * float(f.now));
    // 2. The layout log.
    ui_layout::begin_log("hall_of_heroes", W, H);

    // 3. Backdrop.
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    f.fg = ImGui::GetForegroundDrawList();
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), 0xFF060507u);
    menu_theme::atmosphere(bg, ImVec2(W, H), float(f.now), 1.0f);

    // 4. Regions.
    const float mx = std::max(0.05f * W, 16.0f), span = W - 2 * mx;
    f.my = std::max(0.045f * H, 12.0f);
    const float my = f.my;
    // On wide displays the header and body stop growing at a scaled limit and are centred; on
    // narrow ones they use the whole span.
    const float hw = std::min(1500 * s, span), bw = std::min(1720 * s, span);
    const float hl = rnd((span - hw) / 2 + mx), bl = rnd((span - bw) / 2 + mx);
    f.header = ImRect(ImVec2(hl, my), ImVec2(hl + hw, my + 112 * s));
    f.body = ImRect(ImVec2(bl, my + 112 * s), ImVec2(bl + bw, H - my - 44 * s));
    f.footer = ImRect(ImVec2(hl, H - my - 44 * s), ImVec2(hl + hw, H - my));
    ui_layout::region("header", f.header);
    ui_layout::region("body", f.body);
    ui_layout::region("footer", f.footer);
    f.cx = rnd((f.header.Min.x + f.header.Max.x) / 2);

    // 5. The shown profile hero.
    f.heroes = profile::heroes();
    if (!f.heroes.empty()) {
        // The list is read anew each frame and may have become shorter, so the index is brought
        // back into range before it is used. Without heroes f.legacy keeps its default values.
        save_index = std::clamp<std::int32_t>(save_index, 0, std::int32_t(f.heroes.size()) - 1);
        f.legacy = read_legacy(f.heroes[std::size_t(save_index)].block);
    }
    draw_header(f);

    // 9. Entries.
    f.list = filtered_roster(tab);
    f.n = int(f.list.size());
    // The filtered list can be shorter than the previous one, so the selection is pulled back into
    // it.
    selected = f.n > 0 ? std::clamp(selected, 0, f.n - 1) : 0;
    f.chosen = f.n > 0 ? f.list[std::size_t(selected)] : nullptr;
    // Runs before the tiles take clicks. A hero clicked in this frame is passed on in the next
    // one, and until its large portrait is there draw_chosen shows the thumbnail.
    hall_portraits::update_portraits(f.chosen, f.dt);

    // 10. Grid metrics.
    f.nh = std::ceil(ui_screens::title_extent("Ag", f.S(14.5f)).y);
    f.mh = std::ceil(line_height(ui::Font::Label, 11.5f));
    f.grid = grid_layout(f.body, s, f.nh, f.mh);
    // Copied into members because scroll_to_selection and draw_tile work from them, and the scroll
    // position carries over between frames.
    columns = f.grid.columns;
    rows = f.grid.rows;
    row_pitch = f.grid.row_pitch;
    // Rounds up: 42 entries in 5 columns give 46 / 5, so 9 rows. The minimum of 1 also keeps the
    // scroll thumb's division valid for an empty list.
    f.total_rows = std::max((f.n + columns - 1) / columns, 1);
    // Counts the rows that do not fit: 9 rows with 2 visible allow scrolling by 7 row pitches, and
    // a list that fits allows none.
    scroll_max = std::max(0.0f, float(f.total_rows - rows) * row_pitch);

    // 11. Stick navigation.
    stick_step(f.dt);
    // Needs the grid values set above, since it divides by columns and row_pitch, and must precede
    // the tiles, which are placed by the scroll position.
    scroll_to_selection(f);
    draw_tiles(f);
    draw_scroll_marks(f);
    if (f.chosen != nullptr) draw_chosen(f);
    draw_footer(f);
    // 17. The layout log.
    ui_layout::end_log();
}

// Places its parts downward, each from the measured height of the one before. Its clicks are
// handled here as well.
void HallOfHeroesScreen::draw_header(HallFrame& f) {
    ImDrawList* fg = f.fg;
    const ui::Palette& p = f.p;
    const ImRect& header = f.header;
    const float cx = f.cx;
    // 6. Heading.
    const ImVec2 head =
        ui_layout::heading(fg, "header", "title", cx, f.my, "Hall of Heroes", f.S(40), 0.72f * header.GetWidth());

    // 7. The summary line; a click on it shows the next profile hero.
    std::vector<std::string> names;
    for (const profile::Hero& h : f.heroes) names.push_back(h.name);
    const std::string summary = summary_text(names, save_index, f.legacy);
    const float sum_y = f.my + head.y + f.S(4);
    const ImVec2 sum_size = text_extent(summary, ui::Font::Label, 14, header.GetWidth());
    const ImVec2 sum_at(rnd(cx - sum_size.x / 2), sum_y);
    ui_layout::text(fg, "header", "save_summary", sum_at, summary, ui::Font::Label, 14,
                    f.heroes.empty() ? p.text_faint : p.text_dim, header.GetWidth());
    // With fewer than two profile heroes there is nothing to switch to, so the line does not
    // react.
    if (f.heroes.size() >= 2 && clicked(ImRect(sum_at, ImVec2(sum_at.x + sum_size.x, sum_at.y + sum_size.y))))
        cycle_save(+1);

    // 8. Tabs.
    const float s = f.s;
    const float tab_y = sum_y + sum_size.y + f.S(10), tab_h = f.S(34);
    std::array<std::string, 4> labels;
    std::array<float, 4> widths{};
    float total = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        labels[i] = std::string(kHallTabs[i]) + " (" + std::to_string(kHallTabCounts[i]) + ")";
        // The padding of S(16) on each side is matched by the text offset in the loop below.
        widths[i] = text_extent(labels[i], ui::Font::Label, 14).x + 2 * f.S(16);
        total += widths[i];
    }
    float tx = rnd(cx - total / 2);
    fg->AddRectFilled(ImVec2(tx - f.S(4), tab_y), ImVec2(tx + total + f.S(4), tab_y + tab_h), 0xE60A090Cu, tab_h / 2);
    fg->AddRect(ImVec2(tx - f.S(4), tab_y), ImVec2(tx + total + f.S(4), tab_y + tab_h), ui::fade(p.border, 0.9f),
                tab_h / 2, 0, std::max(s, 1.0f));
    // The click is noted here and applied after the loop, so all four tabs are drawn against the
    // same current tab.
    int clicked_tab = -1;
    for (std::size_t i = 0; i < 4; ++i) {
        const ImRect r(ImVec2(tx, tab_y + f.S(4)), ImVec2(tx + widths[i], tab_y + tab_h - f.S(4)));
        const bool current = int(i) == tab;
        if (current) {
            fg->AddRectFilled(r.Min, r.Max, ui::fade(p.accent, 0.24f), r.GetHeight() / 2);
            fg->AddRect(r.Min, r.Max, p.accent, r.GetHeight() / 2, 0, std::max(1.2f * s, 1.0f));
        }
        const ImVec2 ts = text_extent(labels[i], ui::Font::Label, 14);
        ui_layout::text(fg, "header", "tab:" + std::string(kHallTabs[i]),
                        ImVec2(r.Min.x + f.S(16), rnd(r.Min.y + (r.GetHeight() - ts.y) / 2)), labels[i],
                        ui::Font::Label, 14, current ? 0xFFDEF4FFu : p.text_dim, 0);
        // A click on the current tab is ignored.
        if (!current && clicked(r)) clicked_tab = int(i);
        tx += widths[i];
    }
    if (clicked_tab >= 0) set_tab(clicked_tab);
}

// 12. Scrolling: the selected row kept in view, eased toward.
void HallOfHeroesScreen::scroll_to_selection(HallFrame& f) {
    // A negative time means no selection has been timed yet, so the dossier's ease starts now.
    if (selected_at < 0) selected_at = f.now;
    // Moves the target no further than needed to bring the selected row into view. The check on
    // row_pitch guards the division.
    if (follow && row_pitch > 1) {
        const int r = selected / columns;
        // A row above the view becomes the top row, and a row below it becomes the last visible
        // one: with 2 visible rows and row 1 on top, selecting row 5 gives a top of 4.
        int top = std::min(r, int(rnd(scroll_target / row_pitch)));
        if (r >= top + rows) top = r - rows + 1;
        scroll_target = float(top) * row_pitch;
    }
    // A change of tab or window size can shrink scroll_max, so both the target and the current
    // position are limited again.
    scroll_target = std::clamp(scroll_target, 0.0f, scroll_max);
    scroll = std::clamp(scroll, 0.0f, scroll_max);
    // Covers a share of the remaining way each frame, about 23 percent at 60 frames a second, so
    // the motion slows towards its end. The cap of 1 rules out overshooting.
    scroll += (scroll_target - scroll) * std::min(14 * f.dt, 1.0f);
    // The easing alone would keep closing in without arriving, so the last half pixel is skipped.
    if (std::fabs(scroll_target - scroll) < 0.5f) scroll = scroll_target;
}

// 13. Tiles; a click on one selects it.
void HallOfHeroesScreen::draw_tiles(HallFrame& f) {
    const ImRect& panel = f.grid.list;
    menu_theme::stone_panel(f.fg, panel.Min, panel.Max, f.S(8), false, 0.92f);
    // Rows that are partly scrolled out are cut off at the panel's edge.
    f.fg->PushClipRect(panel.Min, panel.Max, true);
    // The tiles report a click through this, and the selection changes after the loop, so one
    // frame does not show two selected tiles.
    int clicked_tile = -1;
    f.unlocked = unlocked_entries();
    for (int j = 0; j < f.n; ++j) draw_tile(f, j, clicked_tile);
    f.fg->PopClipRect();
    if (clicked_tile >= 0) {
        selected = clicked_tile;
        // Restarts the fade and slide of the dossier for the new hero.
        selected_at = f.now;
        follow = true;
        sound(UiSound::move);
        // draw_chosen runs later in the same frame and reads f.chosen, so the clicked hero appears
        // at once.
        f.chosen = f.list[std::size_t(selected)];
    }
}

// One tile: its portrait (or the class's gem), the name shrunk to fit, the
// level line, the experience bar and the selection's frame.
void HallOfHeroesScreen::draw_tile(HallFrame& f, int j, int& clicked_tile) {
    ImDrawList* fg = f.fg;
    const ui::Palette& p = f.p;
    const float s = f.s;
    const ImRect& panel = f.grid.list;
    const float pad = f.S(7), b = std::max(f.S(2), 2.0f), bh = std::max(f.S(3), 2.0f);
    const float ns = f.S(14.5f);
    const float nh = f.nh, mh = f.mh;
    const int a = f.grid.size_level;
    const float tw = f.grid.tile_w, tile_h = f.grid.tile_h, step = f.grid.column_step;
    const float radius = f.S(3);
    const HeroLegacy& legacy = f.legacy;
    const RosterEntry& e = *f.list[std::size_t(j)];
    // The row j / columns and the column j % columns place the tile; scroll moves it up.
    const float top = rnd(float(j / columns) * row_pitch + panel.Min.y + pad - scroll);
    const float left = rnd(float(j % columns) * step + panel.Min.x + pad);
    const ImRect tile(ImVec2(left, top), ImVec2(left + tw, top + tile_h));
    // Tiles wholly outside the panel are skipped, which also keeps their texts out of the layout
    // log.
    if (tile.Max.y < panel.Min.y || tile.Min.y > panel.Max.y) return;
    const bool sel = j == selected;
    // A tile can stick out past the panel's edge, where it is clipped, so the mouse must be inside
    // both.
    const bool hovered = panel.Contains(f.io.MousePos) && tile.Contains(f.io.MousePos);
    const bool was_played = played(legacy, e.hero_class);
    const int level = was_played ? std::max(legacy.classes[std::size_t(e.hero_class)].level, 1) : 1;
    const Colour kc = kind_colour(e);
    // Two nested glows, the outer one fainter, spread into the gaps around the tile.
    if (sel) {
        fg->AddRectFilled(ImVec2(tile.Min.x - pad, tile.Min.y - pad), ImVec2(tile.Max.x + pad, tile.Max.y + pad),
                          ui::fade(p.accent, 0.1f * f.pulse), pad + radius);
        fg->AddRectFilled(ImVec2(tile.Min.x - pad / 2, tile.Min.y - pad / 2),
                          ImVec2(tile.Max.x + pad / 2, tile.Max.y + pad / 2), ui::fade(p.accent, 0.13f * f.pulse),
                          pad / 2 + radius);
    }
    menu_theme::stone_panel(fg, tile.Min, tile.Max, radius, sel, sel ? 1.0f : 0.94f);
    // The box is a whole multiple of 100 by 260, the same size that grid_layout reserved.
    const ImVec2 box0(tile.Min.x + b, tile.Min.y + b), box1(box0.x + 100.0f * a, box0.y + 260.0f * a);
    fg->AddRectFilled(box0, box1, 0xFF0C080Au);
    // Brightest when selected, then hovered, then played; an unplayed hero is dimmed most.
    const float bright = sel ? 1.0f : hovered ? 0.94f : was_played ? 0.84f : 0.6f;
    const bool locked = !f.unlocked[std::size_t(e.index)];
    // A locked hero does not reach draw_thumb, so its portrait is not given away. The gem also
    // fills in when draw_thumb returns false.
    if (locked || !hall_portraits::draw_thumb(fg, e, box0, box1, bright, f.now)) {
        const Colour cc = class_colour(e.hero_class);
        ui::fill_gradient(fg, box0, box1, with_alpha(cc, 0x33), 0x000A0608u);
        menu_theme::gem(fg, ImVec2((box0.x + box1.x) / 2, 0.45f * (box0.y + box1.y)), f.S(9), with_alpha(cc, 0x66));
    }
    const float strip = std::max(f.S(1.5f), 1.0f);
    fg->AddRectFilled(ImVec2(box0.x, box1.y), ImVec2(box1.x, box1.y + strip),
                      with_alpha(kc, sel ? 242u : was_played ? 179u : 102u));
    // The name, shrunk (never grown) to the tile's width.
    const std::string tag = std::to_string(j);
    // Leaves S(5) free on either side of the name.
    const float fit_w = tw - 2 * f.S(5);
    const std::string name = locked ? kLocked : e.name;
    const ImVec2 nsz = ui_screens::title_extent(name, ns);
    // Scales in proportion to the overflow: a name 150 wide at size 20 in a space of 100 is drawn
    // at size 13.3.
    const float size = nsz.x > fit_w ? ns * fit_w / nsz.x : ns;
    const ImVec2 shown = ui_screens::title_extent(name, size);
    const float line_y = box1.y + f.S(4);
    // Centred within the common line height nh, so shrunk names sit level with full-sized ones.
    ui_layout::title(fg, "body", "name:" + tag,
                     ImVec2(rnd(tile.Min.x + (tw - shown.x) / 2), rnd(line_y + (nh - shown.y) / 2)), name.c_str(),
                     size, sel ? 0xFFFFFFFFu : was_played ? 0xFFCAE0ECu : 0xFF929EA8u, 0);
    // Tracks where the next part goes, so the bar moves up when the level line has been left out.
    float below = line_y + nh;
    if (f.grid.meta) {
        const std::string m = was_played ? "Level " + std::to_string(level) : "Unplayed";
        // The tile's width, not the name's: a short name would cut "Unplayed".
        const ImVec2 ms = text_extent(m, ui::Font::Label, 11.5f, fit_w);
        ui_layout::text(fg, "body", "meta:" + tag, ImVec2(rnd(tile.Min.x + (tw - ms.x) / 2), below + f.S(1)), m,
                        ui::Font::Label, 11.5f, sel ? p.accent : was_played ? ui::fade(p.accent, 0.85f) : p.text_faint,
                        fit_w);
        below += f.S(1) + mh;
    }
    if (f.grid.bar) {
        const float frac = was_played ? level_progress(level, legacy.classes[std::size_t(e.hero_class)].experience) : 0;
        gold_bar(fg, ImVec2(tile.Min.x + f.S(5), below + f.S(4)), ImVec2(tile.Max.x - f.S(5), below + f.S(4) + bh),
                 frac, 0xFF286EB0u, 0xFF62D0FCu);
    }
    if (sel) {
        fg->AddRect(tile.Min, tile.Max, ui::fade(p.accent, 0.92f * f.pulse), radius, 0, std::max(2 * s, 1.5f));
        const float fs = f.S(9);
        const Colour fc = ui::fade(p.accent, 0.95f);
        // Each ornament takes a pair of signs that points from its corner into the tile.
        menu_theme::filigree(fg, ImVec2(tile.Min.x + 2, tile.Min.y + 2), ImVec2(1, 1), fs, fc);
        menu_theme::filigree(fg, ImVec2(tile.Max.x - 2, tile.Min.y + 2), ImVec2(-1, 1), fs, fc);
        menu_theme::filigree(fg, ImVec2(tile.Min.x + 2, tile.Max.y - 2), ImVec2(1, -1), fs, fc);
        menu_theme::filigree(fg, ImVec2(tile.Max.x - 2, tile.Max.y - 2), ImVec2(-1, -1), fs, fc);
    } else {
        fg->AddRect(tile.Min, tile.Max, hovered ? ui::fade(p.accent, 0.5f) : with_alpha(kc, 0x42), radius, 0,
                    std::max(s, 1.0f));
    }
    // A click on the tile that is already selected is ignored, so it neither plays the sound nor
    // restarts the dossier's fade.
    if (hovered && !sel && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clicked_tile = j;
}

// 14. Scroll shadows and bar.
void HallOfHeroesScreen::draw_scroll_marks(const HallFrame& f) const {
    ImDrawList* fg = f.fg;
    const ImRect& panel = f.grid.list;
    const float pad = f.S(7);
    // Each shadow shows when more than a pixel is hidden on its side, so the top shadow is gone at
    // the start of the list and the bottom one at its end.
    if (scroll > 1)
        ui::fill_gradient(fg, panel.Min, ImVec2(panel.Max.x, panel.Min.y + f.S(22)), 0xF2080709u, 0x00080709u);
    if (scroll_max - scroll > 1)
        ui::fill_gradient(fg, ImVec2(panel.Min.x, panel.Max.y - f.S(22)), panel.Max, 0x00080709u, 0xF2080709u);
    if (scroll_max > 0) {
        // Centred in the strip of S(12) that grid_layout keeps free at the right of the tiles.
        const float w = std::max(f.S(3), 2.0f), x = rnd(panel.Max.x - f.S(12) / 2);
        const float t0 = panel.Min.y + pad, t1 = panel.Min.y + pad + f.grid.grid_h;
        fg->AddRectFilled(ImVec2(x - w / 2, t0), ImVec2(x + w / 2, t1), 0xDC1A1E28u, w);
        // The thumb covers the visible share of the rows, 2/9 of the track for 2 rows out of 9,
        // but stays at least S(28) long so that it can be seen.
        const float thumb = std::max(float(rows) * (t1 - t0) / float(f.total_rows), f.S(28));
        // The thumb travels over the track less its own length: on a track of 620 with a thumb of
        // 138, half of scroll_max puts it 241 below the top.
        const float at = t0 + std::clamp(scroll / scroll_max, 0.0f, 1.0f) * (t1 - t0 - thumb);
        fg->AddRectFilled(ImVec2(x - w / 2, at), ImVec2(x + w / 2, at + thumb), f.p.accent, w);
    }
}

// 15. The dossier: its panel, the legacy box at the inner bottom, the large
// portrait at the inner top-left and the dossier column beside it.
void HallOfHeroesScreen::draw_chosen(HallFrame& f) {
    // f.chosen must not be null here; draw makes sure of that. The legacy box and the portrait are
    // placed first, because the column gets the space they leave.
    ImDrawList* fg = f.fg;
    const ui::Palette& p = f.p;
    const float s = f.s;
    const double now = f.now;
    const auto S = [&f](float v) { return f.S(v); };
    const RosterEntry* chosen = f.chosen;
    const HeroLegacy& legacy = f.legacy;
    const std::vector<profile::Hero>& heroes = f.heroes;
    const std::array<bool, 42>& unlocked = f.unlocked;
    const int n = f.n;
    const ImRect& dossier = f.grid.dossier;
    const int c = chosen->hero_class;
    Dossier d;
    d.entry = chosen;
    d.locked = !unlocked[std::size_t(chosen->index)];
    d.label = code_label(*chosen, !d.locked);
    d.selected = selected;
    d.count = n;
    d.valid = legacy.valid;
    d.played = played(legacy, c);
    d.level = d.played ? std::max(legacy.classes[std::size_t(c)].level, 1) : 1;
    // The hero's name may be looked up here because the legacy is read from that same entry of
    // heroes. Without a valid legacy the stats and the record keep their default values.
    if (legacy.valid) {
        d.stats = legacy.classes[std::size_t(c)];
        d.record = achievements::tracker().hero_record(heroes[std::size_t(save_index)].name, unsigned(c));
    }
    d.max_attribute = legacy.max_attribute;
    // The ease takes 0.22 seconds from the moment of selection. It starts fast and slows down:
    // halfway through, at t = 0.5, ease is already 0.75.
    const float t = std::clamp(float(now - selected_at) / 0.22f, 0.0f, 1.0f);
    d.ease = 1 - (1 - t) * (1 - t);
    d.s = s;

    menu_theme::stone_panel(fg, dossier.Min, dossier.Max, S(8), true, 0.97f);
    fg->AddRect(dossier.Min, dossier.Max, ui::fade(p.accent, 0.4f), S(8), 0, std::max(s, 1.0f));
    const Colour fc = ui::fade(p.accent, 0.8f);
    menu_theme::filigree(fg, dossier.Min, ImVec2(1, 1), S(16), fc);
    menu_theme::filigree(fg, ImVec2(dossier.Max.x, dossier.Min.y), ImVec2(-1, 1), S(16), fc);
    menu_theme::filigree(fg, ImVec2(dossier.Min.x, dossier.Max.y), ImVec2(1, -1), S(16), fc);
    menu_theme::filigree(fg, dossier.Max, ImVec2(-1, -1), S(16), fc);
    const ImRect inner(ImVec2(dossier.Min.x + S(16), dossier.Min.y + S(16)),
                       ImVec2(dossier.Max.x - S(16), dossier.Max.y - S(16)));

    // The legacy box at the inner bottom.
    const float lh = rnd(18 * s + 2 * line_height(ui::Font::Label, 11.5f) + line_height(ui::Font::Label, 15));
    const ImRect box(ImVec2(inner.Min.x, inner.Max.y - lh), inner.Max);
    fg->AddRectFilled(box.Min, box.Max, 0xC80A090Cu, S(5));
    fg->AddRect(box.Min, box.Max, ui::fade(p.border, 0.8f), S(5), 0, std::max(s, 1.0f));
    const float bw_ = box.GetWidth();
    ui_layout::text(fg, "body", "legacy:title", ImVec2(box.Min.x + S(10), box.Min.y + S(5)),
                    legacy.valid ? "LEGACY OF " + heroes[std::size_t(save_index)].name : std::string("LEGACY"),
                    ui::Font::Label, 11.5f, p.accent, 0.6f * bw_);
    const ImVec2 hs = text_extent("all classes", ui::Font::Body, 11.5f, 0.38f * bw_);
    ui_layout::text(fg, "body", "legacy:hint", ImVec2(box.Max.x - S(10) - hs.x, box.Min.y + S(5)), "all classes",
                    ui::Font::Body, 11.5f, p.text_faint, 0.38f * bw_);
    const std::array<HallPair, 5> cols = legacy_columns(legacy);
    // Five equal columns, with S(4) left free at each end of the box.
    const float cw = (bw_ - S(8)) / 5;
    const float vy = box.Min.y + S(9) + line_height(ui::Font::Label, 11.5f);
    for (int j = 0; j < 5; ++j) {
        const float x0 = box.Min.x + S(4) + cw * float(j);
        const std::string& v = cols[std::size_t(j)].first;
        const ImVec2 vs = text_extent(v, ui::Font::Label, 15);
        const std::string jn = std::to_string(j);
        ui_layout::text(fg, "body", "legacy:v" + jn, ImVec2(rnd(x0 + (cw - vs.x) / 2), vy), v, ui::Font::Label, 15,
                        legacy.valid ? p.text : p.text_faint, 0);
        const ImVec2 cs = text_extent(cols[std::size_t(j)].second, ui::Font::Body, 11.5f, cw - 4);
        ui_layout::text(fg, "body", "legacy:l" + jn, ImVec2(rnd(x0 + (cw - cs.x) / 2), vy + vs.y), cols[std::size_t(j)].second,
                        ui::Font::Body, 11.5f, p.text_faint, cw - 4);
        // Draws a divider at the left of each column but the first.
        if (j > 0)
            fg->AddLine(ImVec2(x0, vy + S(2)), ImVec2(x0, box.Max.y - S(7)), ui::fade(p.border, 0.7f), 1.0f);
    }

    // The large portrait at the inner top-left.
    const float pb = std::max(S(3), 2.0f);
    // The largest whole multiple of 100 by 260 that fits both the height above the legacy box and
    // 45 percent of the inner width. With 900 free in height, 460 in width and a border of 3,
    // height allows 3 and width 2, so the picture is 200 by 520. The lower bound of 1 holds even
    // where less space is free.
    const int k = std::clamp(int(std::min(std::floor((box.Min.y - S(12) - inner.Min.y - 2 * pb) / 260),
                                          std::floor((0.45f * inner.GetWidth() - 2 * pb) / 100))),
                             1, 8);
    const ImVec2 pic0(inner.Min.x + pb, inner.Min.y + pb), pic1(pic0.x + 100.0f * k, pic0.y + 260.0f * k);
    const ImVec2 frame0(inner.Min.x, inner.Min.y), frame1(pic1.x + pb, pic1.y + pb);
    fg->AddRectFilled(frame0, frame1, 0xFF0C080Au, S(3));
    const hall_portraits::PortraitCache& cache = hall_portraits::portrait_cache();
    const ImTextureID large = hall_portraits::large_texture();
    // Three cases: a locked hero shows just a tint of its class; a loaded large portrait is used
    // if the cache holds it for this very hero; otherwise the thumbnail is stretched over the tint
    // until then.
    if (d.locked) {
        ui::fill_gradient(fg, pic0, pic1, with_alpha(class_colour(c), 0x42), 0x000A0608u);
    } else if (cache.large_slot == hall_portraits::shown_slot(*chosen) && large != nullptr) {
        const float fade_in = std::clamp(float(now - cache.large_time) / 0.18f, 0.0f, 1.0f);
        // Two fades multiply: one follows the selection, from 35 percent up, and the other runs
        // for 0.18 seconds from the cache's large_time.
        const auto alpha = std::uint32_t(std::lround(255 * (0.35f + 0.65f * d.ease) * fade_in));
        // The tint is white for a played hero and light grey for an unplayed one, which darkens
        // the picture a little.
        fg->AddImage(large, pic0, pic1, ImVec2(0, 0), ImVec2(1, 1), (d.played ? 0xFFFFFFu : 0xD1D1D1u) | alpha << 24);
    } else {
        ui::fill_gradient(fg, pic0, pic1, with_alpha(class_colour(c), 0x42), 0x000A0608u);
        hall_portraits::draw_thumb(fg, *chosen, pic0, pic1, d.played ? 1.0f : 0.82f, now);
    }
    fg->AddRect(frame0, frame1, ui::fade(p.accent, 0.7f), S(3), 0, std::max(1.4f * s, 1.0f));
    const Colour pc = ui::fade(p.accent, 0.8f);
    menu_theme::filigree(fg, frame0, ImVec2(1, 1), S(11), pc);
    menu_theme::filigree(fg, ImVec2(frame1.x, frame0.y), ImVec2(-1, 1), S(11), pc);
    menu_theme::filigree(fg, ImVec2(frame0.x, frame1.y), ImVec2(1, -1), S(11), pc);
    menu_theme::filigree(fg, frame1, ImVec2(-1, -1), S(11), pc);

    // The dossier column beside it, fitted above the legacy box.
    d.x = rnd(S(18) + frame1.x + (1 - d.ease) * 14 * s);
    d.width = inner.Max.x - d.x;
    d.right = inner.Max.x;
    d.top = inner.Min.y;
    const float limit = box.Min.y - S(12);
    std::string& lines = ui_layout::log().lines;
    // Runs draw_dossier without a draw list to learn where it would end, then cuts the log back to
    // its former length, so trial layouts leave no entries behind.
    const auto measure = [&](bool full, float row) {
        const std::size_t mark = lines.size();
        const float bottom = draw_dossier(nullptr, d, full, row);
        lines.resize(mark);
        return bottom;
    };
    float row = S(24);
    // The first choice is the full layout with the blurb and the tallest rows.
    bool full = measure(true, row) <= limit;
    if (!full) {
        // Without the blurb the rows shrink step by step, at scale 1 through 24, 22, 20, 18 and
        // 16. If even the last is too tall, the column is drawn with S(16) rows all the same.
        for (int tries = 0; tries < 5; ++tries) {
            if (measure(false, row) <= limit) break;
            row = std::max(row - S(2), S(16));
        }
    }
    // Takes the same arguments that were measured, so the drawn column ends where the trial said.
    draw_dossier(fg, d, full, row);
}

void HallOfHeroesScreen::draw_footer(HallFrame& f) {
    const auto S = [&f](float v) { return f.S(v); };
    const std::vector<profile::Hero>& heroes = f.heroes;
    // 16. Footer prompts; "Switch Hero" leads when there is another profile
    // hero to switch to.
    std::vector<ui_layout::Prompt> prompts = {
        {menu_theme::Prompt::ShoulderLeft, menu_theme::Prompt::ShoulderRight, "Q", "E", "Filter"},
        {menu_theme::Prompt::FaceRight, -1, "Esc", nullptr, "Back"},
    };
    // Inserted at the front so that it leads the row. The -1 and the nullptr stand for a prompt
    // without a second button or key.
    if (heroes.size() >= 2) prompts.insert(prompts.begin(), {menu_theme::Prompt::FaceLeft, -1, "F", nullptr, "Switch Hero"});
    ui_screens::footer_prompts(f.fg, f.footer, f.cx, S(24), prompts);
}

}  // namespace qel
