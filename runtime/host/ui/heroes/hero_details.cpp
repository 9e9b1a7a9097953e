// The details view of one saved hero: a large card over a dimmed screen
// with the hero's picture, class, level and description, its statistics
// from the game's record, the realms it completed and its other classes.
#include <algorithm>
#include <bit>
#include <cmath>

#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/heroes/title_panel.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/profile/heroes.h"

namespace qel::hero_overlay {
namespace {

// Turns one saved hero and the overlay's service state into text rows and draws them as a card.
// The three text builders draw nothing; details_view calls them first, because the wrapped line
// counts decide the card's height. It then paints from back to front: dimmed screen, card,
// picture, title column, statistics, and the sections below them. Gold and the player number come
// from the service state's maps by hero key, not from the hero, so either can be absent.
float rnd(float v) { return std::round(v); }

// The alpha is unsigned, so a negative value cast to it would wrap to a huge number and clamp to
// 255, fully opaque. Callers that compute an alpha from the fade therefore raise it to at least 0
// first.
ImU32 rgb(int r, int g, int b, std::uint32_t a) { return ui::rgba(r, g, b, int(std::min<std::uint32_t>(a, 255))); }

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

}  // namespace

// Gives six to eight rows: gold appears when its map holds this hero's key, and the defeats row
// when either count is not zero. The view lays rows out by the vector's size, so a row can be
// added here without touching the layout.
std::vector<std::pair<std::string, std::string>> details_stats(const hero_roster::SavedHero& h,
                                                               const std::map<std::string, int>& gold_by_key) {
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back("Time played", play_time(h.play_seconds));
    if (const auto g = gold_by_key.find(h.key()); g != gold_by_key.end()) rows.emplace_back("Gold", std::to_string(g->second));
    // The mask keeps the low 13 bits, so higher bits cannot push the count past 13: 0x2007 gives
    // "3 of 13".
    rows.emplace_back("Runestones", std::to_string(std::popcount(h.runestones & 0x1FFFu)) + " of 13");
    rows.emplace_back("Enemies slain", std::to_string(h.enemies_slain));
    rows.emplace_back("Generators destroyed", std::to_string(h.generators_destroyed));
    rows.emplace_back("Treasures found", std::to_string(h.treasures_found));
    rows.emplace_back("Credits used", std::to_string(h.credits));
    if (h.oskel_defeats != 0 || h.vharek_defeats != 0)
        rows.emplace_back("Oskel / Vharek defeated",
                          std::to_string(h.oskel_defeats) + " / " + std::to_string(h.vharek_defeats));
    return rows;
}

// Looks at bits 0 to 10 and skips a set bit that has no name. The result is not empty even without
// a realm, which gives the view a line to set beside its heading.
std::string realms_text(std::uint32_t realms) {
    std::vector<std::string> names;
    for (int b = 0; b <= 10; ++b)
        if ((realms >> b & 1u) != 0)
            if (const char* name = hero_roster::realm_of_bit(b)) names.push_back(name);
    return names.empty() ? "none yet" : joined(names);
}

// Lists classes from level 2 up, leaving out the one the hero plays now. Unlike realms_text it
// returns an empty string when nothing qualifies, and the view then drops the whole section.
std::string other_classes_text(const hero_roster::SavedHero& h) {
    std::vector<std::string> parts;
    for (int c = 0; c < 16; ++c)
        if (c != h.hero_class && h.classes[std::size_t(c)].level >= 2)
            parts.push_back(std::string(hero_roster::class_info(c)->name) + " " +
                            std::to_string(h.classes[std::size_t(c)].level));
    return joined(parts);
}

void details_view(Overlay& overlay, ImDrawList* list, ImVec2 display, float s, const hero_roster::SavedHero& hero,
                  float a) {
    const float W = display.x, H = display.y;
    const ServiceState& svc = overlay.state();
    const std::string key = hero.key();
    const auto pl = svc.player_by_key.find(key);
    // A hero without a known player takes the colour and emblem of player 0.
    const int p = pl != svc.player_by_key.end() ? pl->second : 0;
    const std::uint32_t rrggbb = hero_roster::player_colour(p);
    const ImU32 accent = ui::rgba(int(rrggbb >> 16 & 0xFF), int(rrggbb >> 8 & 0xFF), int(rrggbb & 0xFF));
    const std::uint32_t A = alpha_of(a), S = shadow_of(a);
    ImFont* title_face = menu_theme::title_font();
    ImFont* body = ui::font(ui::Font::Body);
    ImFont* label = ui::font(ui::Font::Label);
    const hero_roster::ClassInfo* info = hero_roster::class_info(hero.hero_class);

    // Sizes are rounded to whole pixels. At s = 1 on a 1280 x 720 display dw is 820, pad 26 and iw
    // 768, which leaves 568 for section text beside the 200 wide headings.
    const float dw = std::min(rnd(820 * s), W - 40 * s), pad = rnd(26 * s), ns = rnd(48 * s), cs = rnd(28 * s),
                fs = rnd(18 * s), ps = rnd(16 * s), lw = rnd(200 * s), iw = dw - 2 * pad;
    const std::vector<std::pair<std::string, std::string>> stats = details_stats(hero, svc.gold_by_key);
    const std::vector<std::string> realm_lines = wrap(body, fs, realms_text(hero.realms), iw - lw, 2);
    const std::string others = other_classes_text(hero);
    const std::vector<std::string> other_lines =
        others.empty() ? std::vector<std::string>{} : wrap(body, fs, others, iw - lw, 2);
    // The picture takes 52 percent of the width left after three pads, in 16:9: with dw 820 and
    // pad 26 it is 386 x 217.
    const float pw = rnd((dw - 3 * pad) * 0.52f), ph = rnd(9 * pw / 16);
    list->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), rgb(0, 0, 0, std::uint32_t(std::max(0, int(150 * a)))));
    const float rows = std::ceil(float(stats.size()) / 2);
    const float L = float(realm_lines.size() + other_lines.size());
    // Adds up the same steps the drawing below takes, so a changed spacing there must change here
    // too. At s = 1 with 7 statistics (4 rows), two section lines and a 217 high picture it gives
    // 524.
    float dh = rnd(16 * s + 4 * s + pad + ph + 0.8f * pad + rows * 1.6f * fs + 8 * s + L * 1.45f * fs + 2.4f * ps + pad);
    dh = std::min(dh, H - 40 * s);
    const float x = rnd((W - dw) / 2), y = rnd((H - dh) / 2);
    card(list, ImVec2(x, y), ImVec2(x + dw, y + dh), s, accent, a, false);

    const float px0 = x + pad, py0 = y + pad + 4 * s, px1 = px0 + pw, py1 = py0 + ph;
    list->AddRectFilled(ImVec2(px0 - 3 * s, py0 - 3 * s), ImVec2(px1 + 3 * s, py1 + 3 * s),
                        rgb(0, 0, 0, std::uint32_t(std::max(0, int(230 * a)))), 4 * s);
    // Without a stored portrait the frame gets a dark fill and the class emblem, centred at 70
    // percent of the picture's height.
    if (!draw_thumb(list, key, ImVec2(px0, py0), ImVec2(px1, py1), a, 3 * s)) {
        list->AddRectFilled(ImVec2(px0, py0), ImVec2(px1, py1), rgb(20, 14, 26, A), 3 * s);
        const float e = rnd(0.7f * ph);
        const ImVec2 e0((px0 + px1 - e) / 2, (py0 + py1 - e) / 2);
        draw_emblem(list, e0, ImVec2(e0.x + e, e0.y + e), hero.hero_class, p, a);
    }
    list->AddRect(ImVec2(px0 - 2 * s, py0 - 2 * s), ImVec2(px1 + 2 * s, py1 + 2 * s), rgb(150, 142, 160, A), 4 * s, 0,
                  std::max(1.5f * s, 1.0f));

    const float tx = px1 + pad, cw = (x + dw - pad) - tx;
    shadowed_text(list, title_face, ns, ImVec2(rnd(tx), rnd(y + pad)), rgb(240, 228, 204, A), S, hero.initials);
    const float ey = y + pad + 1.08f * ns, es = rnd(1.25f * cs);
    draw_emblem(list, ImVec2(tx, ey), ImVec2(tx + es, ey + es), hero.hero_class, p, a);
    shadowed_text(list, title_face, cs, ImVec2(rnd(tx + es + 10 * s), rnd(ey + (es - cs) * 0.35f)),
                  rgb(244, 190, 78, A), S, fit(title_face, cs, info->name, cw - es - 10 * s));
    // Keeps the player's colour and replaces its top byte, the alpha, with the fade's.
    shadowed_text(list, label, fs, ImVec2(rnd(tx), rnd(ey + es + 8 * s)), (accent & 0x00FFFFFFu) | A << 24, S,
                  "Level " + std::to_string(hero.level));
    const std::vector<std::string> blurb = wrap(body, ps, info->blurb != nullptr ? info->blurb : "", cw, 3);
    for (std::size_t k = 0; k < blurb.size(); ++k)
        shadowed_text(list, body, ps, ImVec2(rnd(tx), rnd(ey + es + 8 * s + 1.5f * fs + float(k) * 1.3f * ps)),
                      rgb(186, 170, 146, A), S, blurb[k]);

    menu_theme::rule(list, x + pad, x + dw - pad, py1 + 0.8f * pad,
                     rgb(244, 190, 78, a < 0 ? 0 : std::uint32_t(std::lround(255 * std::min(1.0f, 0.6f * a)))));
    const float y0 = py1 + 0.8f * pad + ps, colw = (iw - pad) / 2;
    for (std::size_t k = 0; k < stats.size(); ++k) {
        // Fills two columns row by row: k = 5 lands in the right column of the third row.
        const float lx = x + pad + float(k % 2) * (pad + colw), ly = y0 + float(k / 2) * 1.6f * fs;
        shadowed_text(list, body, fs, ImVec2(rnd(lx), rnd(ly)), rgb(186, 170, 146, A), S, stats[k].first);
        // Values end at the column's right edge, so the start is moved left by the text's own
        // width.
        shadowed_text(list, body, fs, ImVec2(rnd(lx + colw - text_width(body, fs, stats[k].second)), rnd(ly)),
                      rgb(240, 228, 204, A), S, stats[k].second);
    }
    float sy = y0 + rows * 1.6f * fs + 8 * s;
    // The heading does not advance sy, so it shares its row with the first line. Each line then
    // moves sy down, which is how the second section finds its place below the first.
    const auto section = [&](const char* heading, const std::vector<std::string>& lines) {
        shadowed_text(list, body, fs, ImVec2(rnd(x + pad), rnd(sy)), rgb(186, 170, 146, A), S, heading);
        for (const std::string& line : lines) {
            shadowed_text(list, body, fs, ImVec2(rnd(x + pad + lw), rnd(sy)), rgb(240, 228, 204, A), S, line);
            sy += 1.45f * fs;
        }
    };
    section("Realms completed", realm_lines);
    if (!other_lines.empty()) section("Other classes", other_lines);
    const std::string prompt =
        title().pad_input ? "LB / RB  other heroes      B  close" : "Tab  other heroes      Esc  close";
    shadowed_text(list, body, ps, ImVec2(rnd((2 * x + dw - text_width(body, ps, prompt)) / 2), rnd(y + dh - pad - 0.9f * ps)),
                  rgb(186, 170, 146, A), S, prompt);
}

}  // namespace qel::hero_overlay
