/*
 * Turns the shop's glyph blits back into strings and lays each recognised string out again in the
 * HUD font. Blits are grouped by text id, each group gets its text from the frame's records or,
 * when the frame has none, from guest RAM, and the layout then writes one record per letter at the
 * index of its blit. Blits that are not matched keep character 0. Letters pair with blits by
 * order, so both must run in the same sequence.
 */
#include "runtime/renderer/rules/hud/shop_glyphs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/renderer/rules/hud/hud_text.h"

namespace qel::scene_render::rules {
namespace {

constexpr std::uint32_t kFontTable = 0x204330;
constexpr std::uint32_t kColumnEdges = 0x155D28;

struct ShopText {
    std::vector<std::size_t> glyphs;
    std::string text;
    // The bounds start reversed so that glyphs on the 512-unit screen narrow them to the real
    // extent.
    float min_x = 512, max_x = 0;
    int row = 0;
    float mid() const { return (min_x + max_x) * 0.5f; }
};

bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits followed by " HEALTH", at least 8 characters.
bool health_offer(const std::string& s) {
    const std::string word = " HEALTH";
    // The length test comes first, so the subtraction of 7 cannot wrap; "50 HEALTH" passes with
    // "50" as its number.
    return s.size() >= 8 && s.compare(s.size() - word.size(), word.size(), word) == 0 &&
           all_digits(s.substr(0, s.size() - word.size()));
}

std::uint32_t advance_sum(const std::string& s) {
    std::uint32_t a = 0;
    for (char c : s) a += shop_advance(c);
    return a;
}

// Reads the string from its guest slot and accepts it when every non-space character matches the
// node of the next glyph blit and no glyph is left over. A mismatch, a byte outside 32 to 126 or
// 64 bytes without a terminator gives an empty string, which the layout skips.
std::string guest_text(const scene::GuestRam& ram, const scene::SceneFrame& frame, std::uint32_t id,
                       const ShopText& t) {
    const std::uint32_t slot = kTextSlots + 44 * id;
    const std::uint32_t kind = ram.u32(slot + 20);
    if (kind >= 20) return {};
    const std::uint32_t font = ram.u32(kFontTable + 4 * kind);
    if (!hud_usable(font, 0x7FFFF5)) return {};
    const std::uint32_t base = ram.u32(font + 4);
    const std::uint32_t address = ram.u32(slot);
    std::string s;
    std::size_t next = 0;
    for (std::uint32_t i = 0; i < 64; ++i) {
        if (((address + i) & 0x7FFFFFFFu) >= scene::kGuestRamSize) return {};
        const std::uint8_t c = ram.u8(address + i);
        if (c == 0) return next == t.glyphs.size() ? s : std::string{};
        if (c < 32 || c > 126) return {};
        if (c != ' ') {
            if (next >= t.glyphs.size() || blit_node(frame.blits[t.glyphs[next]]) != base + 40u * c) return {};
            ++next;
        }
        s.push_back(char(c));
    }
    return {};
}

}  // namespace

std::vector<ShopGlyph> shop_glyphs(const scene::GuestRam& ram, const scene::SceneFrame& frame) {
    std::vector<ShopGlyph> out(frame.blits.size());
    std::array<ShopText, 300> texts;
    for (std::size_t i = 0; i < frame.blits.size(); ++i) {
        const scene::BlitRecord& b = frame.blits[i];
        const std::uint32_t id = blit_text_id(b);
        const int row = blit_row(b);
        // The id test also guards the index into the 300 texts; the two row ranges are the upper
        // and lower bands that the layout treats differently.
        if (b.kind != kGlyphBlit || id >= 300 || !((row >= 18 && row <= 88) || (row >= 310 && row <= 383))) continue;
        ShopText& t = texts[id];
        t.glyphs.push_back(i);
        t.row = row;
        t.min_x = std::min(t.min_x, float(b.x));
        t.max_x = std::max(t.max_x, float(b.x + b.w));
    }
    for (std::uint32_t id = 0; id < 300; ++id) {
        ShopText& t = texts[id];
        if (t.glyphs.empty()) continue;
        if (frame.texts.empty()) {
            t.text = guest_text(ram, frame, id, t);
            continue;
        }
        for (const scene::TextRun& run : frame.texts) {
            if (run.string_index != id || !run.clean) continue;
            // Spaces have no blit, so "PER CREDIT" must match nine glyphs. When several clean runs
            // fit, the last one wins.
            const auto letters = std::count_if(run.text.begin(), run.text.end(), [](char c) { return c != ' '; });
            if (std::size_t(letters) == t.glyphs.size()) t.text = run.text;
        }
    }
    std::array<float, 4> edges;
    for (int k = 0; k < 4; ++k) edges[k] = float(ram.i32(kColumnEdges + 4 * k));

    // Runs after every text is resolved, because a "BUY" label and its health offer look each
    // other up in either order.
    for (std::uint32_t id = 0; id < 300; ++id) {
        const ShopText& t = texts[id];
        const std::string& s = t.text;
        if (s.empty()) continue;
        const int y = t.row;
        const float mid = t.mid();
        const bool off_centre = std::fabs(mid - 256.0f) >= 27.0f;
        bool digits = all_digits(s);
        bool highlight = s == "GOLD" || s == "KILLS" || s == "EXP";
        // In the upper band, apart from numbers and the three highlight words, only texts starting
        // with "LEVEL " are laid out again.
        if (y < 310 && !digits && !highlight) {
            if (s.compare(0, 6, "LEVEL ") != 0) continue;
            digits = highlight = false;
        }
        const bool big = y == 54 || y == 68 || y == 83;
        float size = big ? (digits ? 18.0f : 16.0f) : y < 310 ? 15.0f : 13.0f;
        float top = big ? float(y) - 2 : float(y) - 1;
        if (digits && off_centre) {
            if (y == 326 || y == 336 || y == 346 || y == 356) top = float(y) - 4.25f;
            if (y == 365) top = float(y) - 1.7f;
        }
        if (digits && !off_centre && y == 344) size = 22;
        const float limit = big && digits ? 58.0f : off_centre ? 98.0f : 56.0f;

        float shift = 0;
        if (y >= 310) {
            auto near = [&](const ShopText& o) { return std::fabs(o.mid() - mid) <= 4.0f; };
            // Both halves of a pair land on one line. With "BUY" at row 330 and the offer at row
            // 340, each gets top 337 and size 14; the sign of shift tells them apart, positive for
            // the offer and negative for "BUY".
            if (health_offer(s)) {
                for (const ShopText& o : texts)
                    if (o.text == "BUY" && near(o) && o.row < y && y - o.row <= 16) {
                        shift = 1;
                        top = float(y) - 3;
                        size = 14;
                        break;
                    }
            } else if (s == "BUY") {
                for (const ShopText& o : texts)
                    if (health_offer(o.text) && near(o) && o.row > y && o.row - y <= 16) {
                        // Spelled as the offer will be shown, so that the measured advance matches
                        // its title-case letters.
                        const std::string h = o.text.substr(0, o.text.size() - 6) + "Health";
                        shift = -float(advance_sum(h));
                        top = float(o.row) - 3;
                        size = 14;
                        break;
                    }
            }
        }
        // Changes case only, never length, so the shown letters still pair with the original
        // glyphs.
        std::string shown = s;
        if (s != "EXP")
            for (std::size_t i = 1; i < shown.size(); ++i)
                if (shown[i] >= 'A' && shown[i] <= 'Z' && shown[i - 1] != ' ') shown[i] = char(shown[i] - 'A' + 'a');
        if (shown == "Per Credit") shown[0] = 'p';

        const float a = float(advance_sum(shown));
        const float pad = shift > 0 ? 90.0f : shift < 0 ? 12.0f - shift : 0.0f;
        // Advances are in quarter texels and a cell is 64 of them, so size / 64 is the natural
        // scale. The limit squeezes wide texts: at size 18 and limit 58, advances above about 206
        // are narrowed, while the glyph size stays 18.
        const float scale = std::min(limit / (pad + a), size / 64.0f);
        const float width = a * scale;
        float x;
        if (highlight && big) {
            x = t.min_x + 1;
        } else if (digits && off_centre) {
            // Numbers away from the centre are right-aligned to their old extent, or to a column
            // edge when one is close: an edge at 200 catches right ends from 184 to 205.
            x = t.max_x - width - 1;
            if (!big)
                for (float v : edges)
                    if (v <= 512 && t.max_x >= v - 16 && t.max_x <= v + 5) {
                        x = v - width - 1;
                        break;
                    }
        } else {
            x = mid - width / 2;
        }
        // Moves the offer right and "BUY" left of their shared centre by half the reserved pad.
        if (shift != 0) x += (shift > 0 ? pad : -pad) * scale * 0.5f;

        std::size_t next = 0;
        for (char c : shown) {
            const float advance = float(shop_advance(c)) * scale;
            // A space advances x without using up a glyph.
            if (c != ' ' && next < t.glyphs.size()) {
                const std::size_t index = t.glyphs[next++];
                const std::uint32_t colour = blit_colour(frame.blits[index]);
                // White is replaced by one tint for numbers and another for words; other colours
                // pass through.
                out[index] = {std::uint8_t(c), x, top, advance, size,
                              (colour & 0xFFFFFF) == 0xFFFFFF ? (digits ? 0xFFD578u : 0xFFEDC6u) : colour};
            }
            x += advance;
        }
    }
    return out;
}

}  // namespace qel::scene_render::rules
