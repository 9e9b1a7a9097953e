/*
 * Decides which blits of a HUD frame are replaced by art, moved or resized. HudArtRules::prepare
 * reads guest RAM and the frame into a HudContext, which in_place, hud_replacement, hud_layout and
 * the bar functions then consult for one blit index at a time, so it must run first and on the
 * same frame. HudArtRules also remembers which pictures the frame has already drawn and which
 * journey stages earlier calls saw. The kill counters stand apart: they advance from guest RAM and
 * the game state, without the context.
 */
#include "runtime/renderer/rules/hud/hud_art_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/rules/hud/hud_text.h"

namespace qel::scene_render::rules {
namespace {

constexpr std::uint32_t kJourneySelection = 0x400C, kPlay = 0x400F, kShop = 0x4011, kPanels = 0x400A,
                        kBanner2State = 0x4013;

const BossEntry kBosses[] = {{0x105, "Chimera", 24}, {0x205, "Dragon", 25}, {0x304, "Genie", 26},
                             {0x404, "Spider", 27},  {0x501, "Altar", 28},  {0x601, "Throne", 29},
                             {0x704, "Lich", 30},    {0x803, "Citadel", 31}, {0x904, "Yeti", 32},
                             {0xA05, "Wraith", 33},  {0xB04, "Fiend", 34}};

struct KeySlot {
    std::uint64_t key;
    int slot;
};
const KeySlot kShopIcons[] = {
    {0x01017709733bcdd7, 44}, {0x09283acada9a1095, 45}, {0x0b495cd6088991c2, 46}, {0x1747d7b511e3f482, 47},
    {0x242b7b9a17193cf1, 48}, {0x55e95550971e0752, 49}, {0x56054a6d5d946a35, 50}, {0x5be2cd517dcd5150, 51},
    {0x5e70e0d69b9f4e51, 52}, {0x6899004c51df7b03, 53}, {0x6a6d3edf12867566, 54}, {0x8397677a699b010c, 55},
    {0x874d195854441eb3, 56}, {0xc7e78ace8e14fe6a, 57}, {0xd2b59c9c1d49d8d9, 58}, {0xfa42484678b75ceb, 59},
    {0x75a4e4126a07785f, 60}, {0xc336981e26c7a48a, 61}, {0xe0a19aa06afe5595, 62}, {0xefa8184e8d0dc63e, 63},
    {0x44d9214bf08861f1, 64}};
constexpr std::uint64_t kPlayerIconA = 0xb86001d7b755b794, kPlayerIconB = 0x2cbd02499e005108;
// A slot of -1 means that player has no replacement picture; hud_replacement then leaves the icon
// alone.
constexpr int kPlayerIconSlotsA[4] = {39, -1, 38, 37}, kPlayerIconSlotsB[4] = {42, -1, 41, 40};
constexpr std::uint64_t kFontPageA = 0x83d7261cdd0572cd, kFontPageB = 0x7c92eae781aa6335;

// Node 0 never matches. Context fields left at zero and empty guest pointers therefore cannot
// claim a blit.
bool matches(const scene::BlitRecord& b, std::uint32_t node) { return node != 0 && blit_node(b) == node; }

// The top two bits must be exactly 01: 0x400F passes, 0xC00F does not.
bool in_game(std::uint32_t state) { return (state & 0xC000) == 0x4000; }

}  // namespace

// The order is fixed by objective(), which searches 0 to 2, 3 to 5 or 6 depending on the state and
// adds the index to hud_slot::objective to find the picture.
const char* const kObjectiveMessages[7] = {"FIND BOTH RUNE STONES",          "FIND THE RUNE STONE",
                                           "FIND THE REMAINING RUNE STONE",  "SHOTS NOW STUN OTHER PLAYERS",
                                           "GRAB GOLD BEFORE TIME RUNS OUT", "FIND THE EXIT",
                                           "SELECT A JOURNEY"};
const char* const kPanelPictureKeys[4] = {"67c7fbca011e4310", "8131802f3627339b", "25f21b25f70810c9",
                                          "b2d924f9ebc36fbb"};

const BossEntry* boss_for_level(std::uint32_t level_code) {
    for (const BossEntry& b : kBosses)
        if (b.level == level_code) return &b;
    return nullptr;
}

HudText hud_text(const scene::GuestRam& ram, const scene::SceneFrame& frame, std::uint32_t id) {
    HudText out;
    if (id >= 300) return out;
    // A frame that carries its own texts is the sole source; guest RAM is read only when it has
    // none.
    if (frame.texts.empty()) {
        const std::uint32_t slot = kTextSlots + 44 * id;
        const std::uint32_t address = ram.u32(slot);
        if (!hud_usable(address, scene::kGuestRamSize)) return out;
        // The top address bit is masked off for the bound check. A string that reaches the end of
        // RAM without a zero byte is not found, and its partial text is cleared below.
        for (std::uint32_t i = 0; ((address + i) & 0x7FFFFFFFu) < scene::kGuestRamSize; ++i) {
            const std::uint8_t c = ram.u8(address + i);
            if (c == 0) {
                out.found = out.complete = true;
                break;
            }
            out.text.push_back(char(c));
        }
        // The kind is filled in even when the string turns out to have no end, so test `found`
        // before relying on it.
        out.kind = ram.u32(slot + 20);
        if (!out.found) out.text.clear();
        return out;
    }
    // The loop does not stop at a match, so the last run with this id wins.
    for (const scene::TextRun& run : frame.texts)
        if (run.string_index == id) {
            out.text = run.text;
            out.kind = run.font;
            out.complete = run.clean;
            out.found = true;
        }
    return out;
}

HudContext HudArtRules::prepare(const scene::GuestRam& ram, const scene::SceneFrame& frame, const HudGates& gates,
                                const HudArtPresent& art) {
    HudContext ctx;
    ctx.state = frame.state.game_state;
    // The extents start reversed. An id that gets no glyph keeps its maximum below its minimum,
    // which hud_layout reads as having nothing to place.
    ctx.extent_min.fill(512.0f);
    ctx.extent_max.fill(0.0f);
    // in_place draws each picture once by means of these flags, so they are cleared for each new
    // frame.
    objective_drawn_ = banner_drew_ = boss_drawn_ = message_drawn_ = journey_drawn_ = band_drawn_ = sub_drawn_ =
        red_drawn_ = false;
    const auto have = [&](int slot) { return art && art(slot); };
    // Leaving journey selection, or closing every gate, forgets the remembered stages, so the next
    // visit starts from the live value.
    if (!gates.any() || ctx.state != kJourneySelection) stage_seen_ = stage_held_ = stage_seen_phase_ = -1;
    if (!gates.any()) return ctx;
    const std::uint32_t overlay = ram.u32(0x21CBFC);

    // Banner and bar.
    if (gates.banners() && ctx.state == kPlay) {
        ctx.banner_node = ram.u32(0x19253C);
        if (ram.u32(0x21D09C) != 0) {
            const std::uint32_t index = ram.u32(0x21D0B4);
            // The index is checked before it forms an address. Out of range gives node 0, which no
            // blit matches.
            const std::uint32_t bar_node = index < 4 ? ram.u32(0x234D10 + 4 * index) : 0;
            for (std::size_t i = 0; i < frame.blits.size(); ++i) {
                const scene::BlitRecord& b = frame.blits[i];
                if (b.kind != kPlainBlit || !matches(b, bar_node) || b.w < 80 || b.h < 16) continue;
                const float minimum = ram.u32(0x21D0B8) == 101 ? 52.0f : 0.0f;
                // The height follows the width but never falls below the blit's own height: 256 by
                // 32 gives 40, or 52 when the word read above is 101.
                const float h = std::max(std::min(std::round(float(b.w) / 6.4f), 56.0f),
                                         std::max(float(b.h), minimum));
                const float top = 383.0f - float(blit_row(b));
                const float d = h - float(b.h);
                float shift = 0;
                if (d > 0) {
                    const float t = top + d / 2;
                    // Keeps the grown bar's top edge between h + 79 and 381. With h 40, own height
                    // 32 and row 300, the top is 83, the grown edge 87, the limit 119, and so the
                    // shift 32.
                    shift = std::min(std::max(t, h + 79.0f), 381.0f) - t;
                }
                ctx.bar_blit = int(i);
                ctx.bar_height = h;
                ctx.bar_top = top;
                ctx.bar_shift = shift;
                ctx.bar_colour = ram.u32(0x21D0BC) & 0xFFFFFF;
                // A bar that grows in place has no shift, and then its glyphs need none either.
                ctx.bar_active = shift != 0;
                break;
            }
        }
    }
    if (gates.banners() && ctx.state == kBanner2State) ctx.banner2_node = ram.u32(0x1524F8);

    const std::int32_t phase = ram.i32(0x21D05C);
    // The order from here matters: journey() sets the title_art that the title band needs, and
    // objective() reads the banner_node set above.
    if (ctx.state == kJourneySelection) journey(ram, ctx, art);

    // Boss name.
    if (ctx.state == kPlay && overlay == 0 && ram.u32(0x192604) != 0)
        if (const BossEntry* boss = boss_for_level(ram.u32(0x21CBE8)))
            for (const scene::BlitRecord& b : frame.blits) {
                if (b.kind != kGlyphBlit || blit_text_id(b) >= 300 || blit_row(b) > 96) continue;
                if (hud_text(ram, frame, blit_text_id(b)).text != boss->name) continue;
                // The text id is kept even when the picture is missing; in_place also asks for
                // boss_art, so the name then stays as text.
                ctx.boss_text = int(blit_text_id(b));
                if (have(boss->slot)) ctx.boss_art = boss->slot;
                // A value of 1 gives half strength, and 2 or more gives full strength.
                ctx.boss_fade = std::clamp(ram.f32(0x192540) * 0.5f, 0.0f, 1.0f);
                break;
            }
    objective(ram, frame, ctx, art, phase);

    // Title band.
    if (ctx.title_art >= 0 && phase == 0 && (overlay != 0 || !have(hud_slot::objective + 6))) {
        float band = 80;
        for (const scene::BlitRecord& b : frame.blits) {
            const int row = blit_row(b);
            if (b.kind != kGlyphBlit || row < 136 || row > 153 || b.w <= 0) continue;
            // Half the band's width, measured from x 256 with 16 to spare on either side. A glyph
            // starting at 150 asks for 122; the result stays between 80 and 250.
            band = std::max({band, 272.0f - float(b.x), float(b.x + b.w) - 240.0f});
        }
        ctx.band = std::min(band, 250.0f);
        ctx.band_flag = true;
    }
    if (ctx.state == kShop && have(hud_slot::hud_font)) {
        ctx.shop_font = true;
        ctx.shop = shop_glyphs(ram, frame);
    }
    // hud_layout scales a glyph about the middle of its whole text, so the extents of every text
    // on these rows must be complete before the first blit is placed. A row it handles has to be
    // listed here too.
    if (ctx.state == kPlay || ctx.state == kPanels)
        for (const scene::BlitRecord& b : frame.blits) {
            const int row = blit_row(b);
            const std::uint32_t id = blit_text_id(b);
            if (b.kind != kGlyphBlit || id >= 300) continue;
            if (row != 323 && row != 330 && row != 334 && row != 337 && row != 365 && row != 368) continue;
            ctx.extent_min[id] = std::min(ctx.extent_min[id], float(b.x));
            ctx.extent_max[id] = std::max(ctx.extent_max[id], float(b.x + b.w));
        }
    return ctx;
}

void HudArtRules::journey(const scene::GuestRam& ram, HudContext& ctx, const HudArtPresent& art) {
    const auto have = [&](int slot) { return art && art(slot); };
    const std::int32_t phase = ram.i32(0x21D05C);
    const std::int32_t journey = ram.i32(0x21D064);
    std::int32_t shown;
    // In phase 2, while these two guest words differ, the held stage stays on show and the new one
    // is only noted. A held stage of -1 fails the range check below and shows nothing.
    if (phase == 2 && stage_held_ < 12 && ram.u32(0x237DDC) != ram.u32(0x21D068)) {
        shown = stage_held_;
        stage_seen_ = journey;
        stage_seen_phase_ = 2;
    } else {
        // Outside phase 2 the stage shown trails by one call: if the last call saw 3 in this phase
        // and the guest now says 4, 3 is shown now and 4 next time. The fields are updated
        // afterwards because this line needs their old values.
        shown = phase == 2 ? journey : stage_seen_ < 12 && stage_seen_phase_ == phase ? stage_seen_ : journey;
        stage_held_ = journey;
        stage_seen_ = journey;
        stage_seen_phase_ = phase;
    }
    if (have(hud_slot::title_frame)) ctx.title_art = hud_slot::title_frame;
    // The range check also guards the table address below, which is built from the stage in steps
    // of 36 bytes.
    if (shown >= 0 && shown < 12 && ram.u32(0x21CBFC) == 0) {
        if (have(shown)) ctx.journey_art = shown;
        if (phase == 2) {
            const std::uint32_t kind = ram.u32(0x15585C + 36 * std::uint32_t(shown));
            if (kind <= 3 && have(hud_slot::sub_picture + int(kind))) ctx.sub_art = hud_slot::sub_picture + int(kind);
        }
        // The preview nodes stay zero without a journey picture, so hud_layout moves the previews
        // only when there is one.
        if (ctx.journey_art >= 0) {
            ctx.preview_nodes[0] = ram.u32(0x21D060);
            ctx.preview_nodes[1] = ram.u32(0x21D07C);
        }
    }
}

void HudArtRules::objective(const scene::GuestRam& ram, const scene::SceneFrame& frame, HudContext& ctx,
                            const HudArtPresent& art, std::int32_t phase) {
    const std::uint32_t overlay = ram.u32(0x21CBFC);
    // The range 0 to -1 is empty. If no state below widens it, the loop returns at its first blit
    // without reading any text.
    int first = 0, last = -1, row_lo = 144, row_hi = 144;
    bool prefix = false, banner_colour = false;
    if (ctx.state == kJourneySelection && phase == 0 && overlay == 0) {
        first = last = 6;
        prefix = true;
    } else if (ctx.state == kPlay && overlay == 0 && ctx.banner_node != 0) {
        // Set before any text is compared, so banner mode holds even when no message matches.
        ctx.banner_mode = true;
        first = 3;
        last = 5;
        row_lo = 80;
        row_hi = 115;
        banner_colour = true;
    } else if (ctx.state == kJourneySelection && phase == 9 && overlay == 0) {
        first = 0;
        last = 2;
    }
    for (const scene::BlitRecord& b : frame.blits) {
        if (last < first) return;
        const int row = blit_row(b);
        if (b.kind != kGlyphBlit || blit_text_id(b) >= 300 || row < row_lo || row > row_hi) continue;
        if (banner_colour && (blit_colour(b) & 0xFFFFFF) != 0x160C03) continue;
        const std::string text = hud_text(ram, frame, blit_text_id(b)).text;
        for (int m = first; m <= last; ++m) {
            const std::string message = kObjectiveMessages[m];
            // With `prefix`, a message still being spelled out counts: "SELECT A J" matches
            // "SELECT A JOURNEY", while empty text does not.
            const bool hit = prefix ? !text.empty() && text.size() <= message.size() && message.compare(0, text.size(), text) == 0
                                    : text == message;
            if (!hit) continue;
            // The id is recorded even without a picture. in_place tests objective_art as well, so
            // the text then stays.
            ctx.objective_text = int(blit_text_id(b));
            if (art && art(hud_slot::objective + m)) ctx.objective_art = hud_slot::objective + m;
            return;
        }
    }
}

// The first blit that qualifies draws the picture and later ones reuse the stored answer; a quad
// that answered false is tried again at the next such blit. The tests run in order, so a blit that
// fits several belongs to the first.
bool HudArtRules::in_place(const HudContext& ctx, const scene::SceneFrame& frame, std::size_t index,
                           const HudText& text, const ArtQuad& quad) {
    (void)text;
    const scene::BlitRecord& b = frame.blits[index];
    const int row = blit_row(b);
    const bool glyph = b.kind == kGlyphBlit;
    const int id = int(blit_text_id(b));
    if (b.kind == kPlainBlit && ctx.banner_mode && ctx.objective_art >= 0 && matches(b, ctx.banner_node)) {
        // The banner's own blit draws the picture, and the message glyphs below just repeat
        // banner_drew_. They answer true only if the banner comes before them in the frame.
        if (!objective_drawn_ && quad(ctx.objective_art, 44, 468, 328, 106)) objective_drawn_ = banner_drew_ = true;
        return banner_drew_;
    }
    if (glyph && id == ctx.boss_text && ctx.boss_fade > 0 && ctx.boss_art >= 0) {
        const float f = ctx.boss_fade;
        // The name grows with the fade: at 0.5 it spans 156 to 356, with 217 and 50 as the last
        // two arguments.
        if (!boss_drawn_) boss_drawn_ = quad(ctx.boss_art, 256 - 200 * f, 256 + 200 * f, 192 + 50 * f, 100 * f);
        return boss_drawn_;
    }
    if (glyph && id == ctx.objective_text && ctx.objective_art >= 0) {
        if (ctx.banner_mode) return banner_drew_;
        if (!message_drawn_) message_drawn_ = quad(ctx.objective_art, 36, 476, 294, 110);
        return message_drawn_;
    }
    if (glyph && row <= 38 && ctx.journey_art >= 0) {
        if (!journey_drawn_) journey_drawn_ = quad(ctx.journey_art, 56, 456, 382, 100);
        return journey_drawn_;
    }
    if (glyph && row >= 136 && row <= 153 && ctx.band_flag && ctx.title_art >= 0) {
        // The band is drawn yet the answer is false, so the title's glyphs are not reported as
        // replaced. The red text further down works the same way.
        if (!band_drawn_) band_drawn_ = quad(ctx.title_art, 256 - ctx.band, 256 + ctx.band, 246, 48);
        return false;
    }
    // Row 144 also lies within the band's rows, but the band needs phase 0 and sub_art needs phase
    // 2, so they do not compete.
    if (glyph && row == 144 && ctx.sub_art >= 0) {
        if (!sub_drawn_) sub_drawn_ = quad(ctx.sub_art, 184, 328, 274, 36);
        return sub_drawn_;
    }
    if (glyph && row >= 275 && row <= 298 && (blit_colour(b) & 0xFFFFFF) == 0xFF0000 && ctx.title_art >= 0) {
        if (!red_drawn_) red_drawn_ = quad(ctx.title_art, 206, 306, 106, 43);
        return false;
    }
    return false;
}

HudReplacement hud_replacement(const scene::GuestRam& ram, const HudContext& ctx, const scene::SceneFrame& frame,
                               std::size_t index, const BlitTexture& tex) {
    HudReplacement r;
    const scene::BlitRecord& b = frame.blits[index];
    if (b.kind == kPlainBlit)
        for (int p = 0; p < 4; ++p) {
            const bool first = matches(b, ram.u32(0x21E004 + 28 * p));
            const bool second = matches(b, ram.u32(0x21E008 + 28 * p));
            if (!first && !second) continue;
            const std::uint32_t hero = ram.u32(0x21E4C0 + 0x964 * p);
            const std::uint32_t offset = hero - 0x80152F5Cu;
            // The pointer must land exactly on one of 26 entries of 36 bytes; an offset of 72 is
            // portrait 2. A pointer below the table wraps to a huge unsigned value and fails as
            // well.
            if (offset % 36 != 0 || offset >= 936) continue;
            const std::uint32_t state = ram.u32(0x21ED2C + 0x964 * p);
            if (first && (state == 1 || state == 2) && tex.width == 128 && tex.height == 64) {
                r.kind = HudReplacement::panel_picture;
                r.slot = p;
                return r;
            }
            // Bit 2 is ignored, so states 1 and 5 both take the portrait.
            if (second && (state & ~4u) == 1) {
                r.kind = HudReplacement::art_slot;
                r.slot = hud_slot::portrait + int(offset / 36);
                r.portrait = true;
                return r;
            }
            // The node belongs to this player, so the others are skipped, but the tests after the
            // loop still run.
            break;
        }
    if (ctx.state == kShop && b.kind == kPlainBlit)
        for (const KeySlot& k : kShopIcons)
            if (k.key == tex.hud_key) return {HudReplacement::art_slot, k.slot, false};
    // ctx.shop runs parallel to frame.blits. It is empty unless prepare found the shop state and
    // the font picture, and the size check covers that case.
    if (index < ctx.shop.size() && ctx.shop[index].character != 0) return {HudReplacement::art_slot, hud_slot::hud_font, false};
    if (ctx.state == kPanels && b.kind == kPlainBlit && tex.width == 32 && tex.height == 32 &&
        (tex.hud_key == kPlayerIconA || tex.hud_key == kPlayerIconB))
        for (int p = 0; p < 4; ++p)
            if (matches(b, ram.u32(0x21E00C + 28 * p))) {
                const int slot = tex.hud_key == kPlayerIconA ? kPlayerIconSlotsA[p] : kPlayerIconSlotsB[p];
                if (slot >= 0) return {HudReplacement::art_slot, slot, false};
                break;
            }
    if (ctx.state == kPanels && b.kind == kGlyphBlit && blit_row(b) >= 320 && tex.width == 128 && tex.height == 128) {
        if (tex.hud_key == kFontPageA) return {HudReplacement::art_slot, 35, false};
        if (tex.hud_key == kFontPageB) return {HudReplacement::art_slot, 36, false};
    }
    return r;
}

// Call it with the same array each time: a counter holds the last raw value seen and adds up the
// differences. Player p qualifies while the game is running, the record's word is non-zero and bit
// p of the shared mask is set; otherwise the counter is wiped.
void update_kill_counters(const scene::GuestRam& ram, std::uint32_t state, std::array<KillCounter, 4>& counters) {
    for (std::uint32_t p = 0; p < 4; ++p) {
        KillCounter& c = counters[p];
        const bool qualifies = in_game(state) && ram.u32(0x21E4B8 + 0x964 * p) != 0 && (ram.u32(0x21CC44) >> p & 1);
        if (!qualifies) {
            c = {};
            continue;
        }
        const std::uint32_t k = ram.u32(0x21E5BC + 0x964 * p);
        if (state == kPanels) {
            // The panel state restarts the count at zero from the current raw value, dropping
            // anything counted before.
            c = {1, k, 0};
        } else if (c.seen) {
            // From base 100, a value of 103 adds 3. A drop, or a jump of 5000 or more, adds
            // nothing, and neither does a state other than kPlay; the base still moves, so the
            // change is not counted later.
            if (state == kPlay && k - c.base < 5000 && k >= c.base) c.kills += k - c.base;
            c.base = k;
        } else {
            const std::uint32_t start = ram.u32(0x21E5D8 + 0x964 * p);
            c.seen = 1;
            c.base = k;
            // A counter first seen during play catches up from the record's start value: start 10
            // and value 14 give 4 kills.
            c.kills = state == kPlay && k >= start && k - start < 5000 ? k - start : 0;
        }
    }
}

std::vector<ArtText> kill_lettering(std::uint32_t kills, float panel_x) {
    std::vector<ArtText> out;
    // Numbers of eight digits or more get no lettering at all.
    if (kills >= 10000000) return out;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", kills);
    const std::string number = digits;
    std::uint32_t advance = 0;
    for (char c : number) advance += shop_advance(c);
    const float x = panel_x - 8;
    const float w = 20.7f + float(advance) * 13.8f / 64.0f;
    // The label moves left as the number widens, but stops at x + 10.5, which it reaches once the
    // estimated width is 23.
    const float l = std::max(x + 10.5f, x + 22 - w / 2);
    // The dark pair goes into the list first, offset by 0.7, so that drawing in list order puts
    // the coloured pair on top.
    out.push_back({"Kills", l + 0.7f, 15.13f, 11.2f, 0x000000, 95, false});
    out.push_back({number, 0, 16.3f, 13.8f, 0x000000, 95, true});
    out.push_back({"Kills", l, 15.83f, 11.2f, 0xD8B25A, 0, false});
    out.push_back({number, 0, 17.0f, 13.8f, 0xFFEDC6, 0, true});
    return out;
}

}  // namespace qel::scene_render::rules

namespace qel::scene_render::rules {
namespace {

// The limit leaves room for the byte at +4 that node_visible reads: the highest usable address is
// 0x7FFFFB after masking, so the read ends at 0x7FFFFF.
bool node_usable(std::uint32_t a) { return (a & 0x80000000u) != 0 && (a & 0x7FFFFFFCu) < 0x7FFFFC; }
bool node_visible(const scene::GuestRam& ram, std::uint32_t a) { return node_usable(a) && ram.u8(a + 4) == 0; }

float panel_origin(const scene::GuestRam& ram, int p) { return float(ram.u16(0x152ED0 + 2 * p)) - 8.0f; }

bool digits_only(const std::string& s) {
    return s.size() >= 1 && s.size() <= 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes a width, not a right edge, and replaces both axes. Callers that keep the blit's own height
// clear new_y afterwards, and the zeros they pass for it go unused.
HudPlacement x_range(float left, float width, float bottom, float top) {
    HudPlacement r;
    r.applies = r.new_x = r.new_y = true;
    r.left = left;
    r.right = left + width;
    r.bottom = bottom;
    r.top = top;
    return r;
}

}  // namespace

HudPlacement hud_layout(const scene::GuestRam& ram, const HudContext& ctx, const scene::SceneFrame& frame,
                        std::size_t index, const BlitTexture& tex) {
    HudPlacement r;
    const scene::BlitRecord& b = frame.blits[index];
    // Tested before the state, because the preview nodes are set during journey selection, which
    // the next line turns away.
    if (matches(b, ctx.preview_nodes[0]) || matches(b, ctx.preview_nodes[1])) return x_range(394, 102, 268, 370);
    if (ctx.state != kPanels && ctx.state != kPlay) return r;
    const float w = float(b.w), x = float(b.x);
    if (b.kind == kGlyphBlit) {
        const std::uint32_t id = blit_text_id(b);
        // Rejecting an empty extent also keeps `diff` above zero for the divisions below.
        if (id >= 300 || !(ctx.extent_max[id] > ctx.extent_min[id])) return r;
        const float lo = ctx.extent_min[id], hi = ctx.extent_max[id];
        const float mid = (lo + hi) * 0.5f, diff = hi - lo;
        const HudText text = hud_text(ram, frame, id);
        const int row = blit_row(b);
        const bool first_digit = !text.text.empty() && text.text[0] >= '0' && text.text[0] <= '9';
        // The first player whose panel the text fits.
        auto fit = [&](float span, bool visible) -> int {
            for (int p = 0; p < 4; ++p) {
                const float origin = panel_origin(ram, p);
                if (mid < origin || mid >= origin + span) continue;
                if (visible && !node_visible(ram, ram.u32(0x21E00C + 28 * p))) continue;
                return p;
            }
            return -1;
        };
        // Puts the text's middle at the panel's offset and shrinks it to the limit. Text from 100
        // to 144 with limit 22 has k 0.5, so its first glyph lands 11 left of the offset.
        // squeeze() must get the same limit and k_max, or the glyphs would gap or overlap.
        auto centred = [&](int p, float offset, float limit, float k_max) {
            const float k = std::min(limit / diff, k_max);
            return panel_origin(ram, p) + offset + (x - mid) * k;
        };
        auto squeeze = [&](float limit, float k_max) { return std::min(limit / diff, k_max) * w; };
        if ((row == 334 || row == 337) && text.kind == 9) {
            const int p = fit(112, true);
            if (p < 0) return r;
            HudPlacement m = x_range(centred(p, 75.5f, 62, 1), squeeze(62, 1), 0, 0);
            m.new_y = false;
            m.dy = 2;
            return m;
        }
        if (ctx.state == kPanels) {
            if ((row == 323 || row == 330) && text.kind == 1 && first_digit) {
                const int p = fit(112, true);
                if (p >= 0) return x_range(centred(p, 84, 22, 1), squeeze(22, 1), 49, 59);
            }
            if ((row == 365 || row == 368) && text.kind == 4 && first_digit) {
                const int p = fit(48, true);
                if (p >= 0) {
                    HudPlacement m = x_range(centred(p, 24, 34, 1), squeeze(34, 1), 0, 0);
                    m.new_y = false;
                    return m;
                }
            }
            return r;
        }
        // Row 330 needs kind 1 and the other rows kind 4, the same text kinds the panel state
        // expects on those rows.
        if ((row == 323 || row == 330 || row == 365 || row == 368) && digits_only(text.text) &&
            text.kind == (row == 330 ? 1u : 4u)) {
            const int p = fit(112, false);
            if (p < 0) return r;
            const float origin = panel_origin(ram, p);
            const std::uint32_t state = ram.u32(0x21ED2C + 0x964 * p);
            if (row == 323) {
                const bool left = mid < origin + 56;
                const std::uint32_t node = ram.u32(left ? 0x15B488 + 4 * p : 0x15B498 + 4 * p);
                // The small icons' digits stay for a player who is out, as
                // the icons themselves do.
                if (!node_visible(ram, node)) return r;
                // Scaled from the text's left edge rather than its middle, so these digits stay
                // left-aligned however many there are.
                const float k = std::min((left ? 7.0f : 7.2f) / diff, 0.82f);
                return x_range(origin + (left ? 15.0f : 101.8f) + (x - lo) * k, k * w, 44.5f, 56.5f);
            }
            // This index picks the same node row as the plain-blit loop at the end, and kA repeats
            // kB there. Change them together, or digits and icons drift apart.
            const int counter = row == 330 ? 0 : (mid < origin + 56 ? 1 : 2);
            if (!node_visible(ram, ram.u32(0x15B4D8 + 16 * counter + 4 * p))) return r;
            // State 2 hides the digits here and the matching icon below, so the two vanish
            // together.
            if (state == 2) {
                r.applies = r.hidden = true;
                return r;
            }
            static constexpr float kA[3] = {54, 22, 87.5f};
            return x_range(centred(p, kA[counter], 29, 1.26f), squeeze(29, 1.26f), 17.5f, 28.5f);
        }
        return r;
    }
    if (b.kind != kPlainBlit) return r;
    for (int p = 0; p < 4; ++p) {
        const float origin = panel_origin(ram, p);
        // In the panel state nodes are matched together with texture sizes; the tests after
        // `continue` belong to kPlay alone.
        if (ctx.state == kPanels) {
            if (tex.width == 32 && tex.height == 8 && matches(b, ram.u32(0x15B4D8 + 4 * p)))
                return x_range(origin + 42, 51.2f, 45.4f, 58.2f);
            if (tex.width == 32 && tex.height == 32 && matches(b, ram.u32(0x21E00C + 28 * p)))
                return x_range(origin + 10.5f, 27, 30.5f, 57.5f);
            if (tex.width == 64 && tex.height == 32 && matches(b, ram.u32(0x21E014 + 28 * p))) {
                r.applies = true;
                r.dx = 2;
                return r;
            }
            continue;
        }
        if (b.y == -338 && matches(b, ram.u32(0x21E008 + 28 * p))) {
            HudPlacement m = x_range(origin - 24.5f, 184, 39, 61);
            // Marks this blit as the backdrop of player p's panel, as well as giving it a new
            // place.
            m.kill_panel = p;
            return m;
        }
        if (b.y == -323 && matches(b, ram.u32(0x15B488 + 4 * p))) return x_range(origin + 2.5f, 12, 44.5f, 56.5f);
        if (b.y == -323 && matches(b, ram.u32(0x15B498 + 4 * p))) return x_range(origin + 89.5f, 13.5f, 44.5f, 56.5f);
        for (int row = 0; row < 3; ++row) {
            if (!matches(b, ram.u32(0x15B4D8 + 16 * row + 4 * p))) continue;
            if (ram.u32(0x21ED2C + 0x964 * p) == 2) {
                r.applies = r.hidden = true;
                return r;
            }
            static constexpr float kB[3] = {54, 22, 87.5f}, kK[3] = {1.56f, 1.62f, 1.44f}, kC[3] = {27, 25, 36};
            // An icon as wide as its kC entry ends up centred on kB: 27 wide in row 0 becomes
            // 42.12 and starts at 32.94 from the origin.
            return x_range(origin + kB[row] - kK[row] * kC[row] / 2, kK[row] * w, 24.2f, 41.2f);
        }
    }
    return r;
}

}  // namespace qel::scene_render::rules

namespace qel::scene_render::rules {

bool is_split_bar(const HudContext& ctx, const scene::SceneFrame& frame, std::size_t index, const BlitTexture& tex) {
    if (tex.width != 64 || tex.height != 32) return false;
    // The bar found by prepare counts whatever the state is now; the banners below count only in
    // their own state.
    if (int(index) == ctx.bar_blit) return true;
    const scene::BlitRecord& b = frame.blits[index];
    if (b.kind != kPlainBlit) return false;
    return (ctx.state == kPlay && matches(b, ctx.banner_node)) ||
           (ctx.state == kBanner2State && matches(b, ctx.banner2_node));
}

bool widened_bar(const HudContext& ctx, const scene::SceneFrame& frame, std::size_t index, float top, float sy,
                 float& new_top, float& new_bottom) {
    if (int(index) != ctx.bar_blit) return false;
    const float height = float(frame.blits[index].h);
    // A bar that prepare did not make taller keeps its own edges: the answer is false and the
    // outputs are untouched.
    if (!(ctx.bar_height > height)) return false;
    // Half the growth goes above the old top edge, then the shift is added. From 32 to 40 with
    // shift 32 and sy 1, the top rises by 36 and the bottom lies 40 below it.
    new_top = top + ((ctx.bar_height - height) / 2 + ctx.bar_shift) * sy;
    new_bottom = new_top - ctx.bar_height * sy;
    return true;
}

// Moves the bar's lettering along with the bar. A glyph belongs to it when its colour matches and
// it lies wholly inside the bar's original box, not the grown one.
float bar_glyph_shift(const HudContext& ctx, const scene::SceneFrame& frame, std::size_t index, float top,
                      float bottom, float sy) {
    if (!ctx.bar_active || ctx.bar_blit < 0) return 0.0f;
    const scene::BlitRecord& b = frame.blits[index];
    const scene::BlitRecord& bar = frame.blits[std::size_t(ctx.bar_blit)];
    if (b.kind != kGlyphBlit || (blit_colour(b) & 0xFFFFFF) != ctx.bar_colour) return 0.0f;
    if (b.x < bar.x || b.x + b.w > bar.x + bar.w) return 0.0f;
    // The edges arrive scaled while bar_top is not, so they are divided by sy first, which must
    // not be zero. The shift is scaled back on return.
    if (!(top / sy <= ctx.bar_top) || !(bottom / sy >= ctx.bar_top - float(bar.h))) return 0.0f;
    return ctx.bar_shift * sy;
}

}  // namespace qel::scene_render::rules
