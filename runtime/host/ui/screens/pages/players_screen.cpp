// The Players screen: its events, its result and its cards.
#include "runtime/host/ui/screens/pages/players_screen.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel {
namespace {

// Red, green and blue of the strip along the top of each card, indexed by player.
constexpr int kColours[4][3] = {{200, 60, 50}, {70, 110, 210}, {220, 190, 60}, {70, 170, 90}};

// Rounds to a whole pixel, so that card edges and text origins do not fall between pixels.
float nearest(double v) { return float(std::round(v)); }

}  // namespace

PlayersScreen::PlayersScreen(PadsSource pads_source, Done on_done, std::array<std::string, 4> keyboard_keys,
                             std::ostream* out)
    : pads_source_(std::move(pads_source)),
      on_done_(std::move(on_done)),
      keyboard_keys_(std::move(keyboard_keys)),
      out_(out) {}

std::ostream& PlayersScreen::out() const { return out_ != nullptr ? *out_ : std::cout; }

// Turns input into seats or an end of the screen. Button releases, key releases and axis motion
// return true though they do nothing here; a removed controller returns false even though its seat
// is freed.
bool PlayersScreen::process_event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
            // Auto-repeat is ignored, so a key still held from before cannot confirm, cancel or
            // join.
            if (e.key.repeat != 0) return false;
            // Return, keypad Enter and Escape are tested before the bindings, so they never seat a
            // player even when they are bound to one.
            if (e.key.keysym.scancode == SDL_SCANCODE_RETURN || e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER)
                finish(true);
            else if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE)
                finish(false);
            else
                key_pressed(e.key.keysym.scancode);
            return true;
        case SDL_KEYUP: return true;
        case SDL_CONTROLLERBUTTONDOWN: press(std::uint32_t(e.cbutton.which), e.cbutton.button); return true;
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERBUTTONUP: return true;
        case SDL_CONTROLLERDEVICEREMOVED: removed(); return false;
        default: return false;
    }
}

// The pad list is fetched again on each press, and a pad that is not in it is ignored. A seated
// pad is handled by the first loop; only a pad without a seat gets past it.
void PlayersScreen::press(std::uint32_t pad, int button) {
    const std::vector<PlayersScreenPad> pads = pads_source_ ? pads_source_() : std::vector<PlayersScreenPad>{};
    const auto it = std::find_if(pads.begin(), pads.end(), [&](const PlayersScreenPad& p) { return p.pad == pad; });
    if (it == pads.end()) return;
    for (std::size_t i = 0; i < 4; ++i) {
        // An empty identity marks a card without a pad, so it must be skipped before comparing.
        if (identities_[i].empty() || identities_[i] != it->identity) continue;
        if (button == SDL_CONTROLLER_BUTTON_START) {
            finish(true);
        } else if (button == SDL_CONTROLLER_BUTTON_B) {
            identities_[i].clear();
            names_[i].clear();
            out() << "Players screen: P" << (i + 1) << " left" << std::endl;
        }
        // Ends here for every button of a seated pad, which keeps one pad from taking a second
        // card.
        return;
    }
    // Reached only by a pad without a seat. A seated player who presses B twice therefore first
    // leaves and then closes the screen for everyone.
    if (button == SDL_CONTROLLER_BUTTON_B) {
        finish(false);
        return;
    }
    if (button == SDL_CONTROLLER_BUTTON_GUIDE) return;
    // Takes the lowest free card: with P1 and P3 seated the pad becomes P2. When one player
    // leaves, the others keep their numbers. With four seated the press does nothing.
    for (std::size_t i = 0; i < 4; ++i) {
        if (seated(i)) continue;
        identities_[i] = it->identity;
        names_[i] = it->name;
        labels_[i] = it->label;
        // Events can be handled without an ImGui context, where GetTime could not be called; the
        // join time is then 0.
        joined_at_[i] = ImGui::GetCurrentContext() != nullptr ? ImGui::GetTime() : 0.0;
        out() << "Players screen: P" << (i + 1) << " joined with " << it->name << " (" << it->label << ")"
              << std::endl;
        return;
    }
}

void PlayersScreen::key_pressed(SDL_Scancode key) {
    // The keys are bound per player, so the key names the player: its card
    // takes the keyboard unless a pad holds it.
    const char* name = SDL_GetScancodeName(key);
    // SDL gives an empty name for a scancode it has no name for; such a key seats nobody.
    if (name == nullptr || *name == '\0') return;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::vector<std::string>& keys = keyboard_bindings_[i];
        if (std::find(keys.begin(), keys.end(), name) == keys.end()) continue;
        // The search stops at the first player who has the key bound. If that card is taken, the
        // key is not offered to a later player who shares it.
        if (seated(i)) return;
        // Only the flag is set and the identity stays empty, which is why results() gives "none"
        // for this player.
        keyboard_[i] = true;
        names_[i] = "Keyboard";
        labels_[i].clear();  // the card's keyboard line names the keys
        joined_at_[i] = ImGui::GetCurrentContext() != nullptr ? ImGui::GetTime() : 0.0;
        out() << "Players screen: P" << (i + 1) << " joined with the keyboard" << std::endl;
        return;
    }
}

// Compares every seat with the current pad list instead of using the event's id. Seats held by the
// keyboard have no identity and are left alone.
void PlayersScreen::removed() {
    const std::vector<PlayersScreenPad> pads = pads_source_ ? pads_source_() : std::vector<PlayersScreenPad>{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (identities_[i].empty()) continue;
        const bool listed = std::any_of(pads.begin(), pads.end(),
                                        [&](const PlayersScreenPad& p) { return p.identity == identities_[i]; });
        if (!listed) {
            identities_[i].clear();
            names_[i].clear();
        }
    }
}

// Needs two passes, since an empty card's value depends on the others. With only P2 on a pad the
// result is none, its identity, none, none; with only a keyboard player it is four times "none";
// with nobody it is four times "auto".
std::array<std::string, 4> PlayersScreen::results() const {
    bool anyone = false;
    for (std::size_t i = 0; i < 4; ++i) anyone = anyone || seated(i);
    std::array<std::string, 4> r;
    for (std::size_t i = 0; i < 4; ++i) r[i] = !identities_[i].empty() ? identities_[i] : anyone ? "none" : "auto";
    return r;
}

void PlayersScreen::finish(bool accept) {
    if (finished_) return;
    // Set before the callback runs, so a call to finish() from inside it returns at once. A cancel
    // also sets it, but never calls on_done_.
    finished_ = true;
    if (!accept) {
        out() << "Players screen: closed without changes" << std::endl;
        return;
    }
    const std::array<std::string, 4> r = results();
    out() << "Players screen: P1 " << r[0] << " | P2 " << r[1] << " | P3 " << r[2] << " | P4 " << r[3] << std::endl;
    if (on_done_) on_done_(r);
}

void PlayersScreen::draw(float ui_scale) {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    // Written as a negated test so that a NaN size is turned away as well as zero.
    if (!(size.x > 0) || !(size.y > 0)) return;
    const double t = ImGui::GetTime();
    menu_theme::apply();
    const ui::Palette& pal = menu_theme::palette();
    // The tighter of width and height decides: at 1920 x 1080 and ui_scale 1, 0.92 * 1920 / 860 is
    // 2.05 and 1080 / 760 is 1.42, so s is 1.42.
    const float s = std::clamp(std::clamp(ui_scale, 0.75f, 1.5f) * std::min(0.92f * size.x / 860.0f, size.y / 760.0f),
                               0.45f, 6.0f);
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    bg->AddRectFilled(ImVec2(0, 0), size, IM_COL32(7, 5, 6, 225));
    menu_theme::atmosphere(bg, size, float(t), 1.0f);

    const float mx = std::max(0.05f * size.x, 16.0f), my = std::max(0.045f * size.y, 12.0f);
    const float cw = std::min(1100 * s, size.x - 2 * mx);
    const float left = nearest((size.x - 2 * mx - cw) / 2 + mx);
    const float cx = nearest(left + cw / 2);
    const ImRect header(left, my, left + cw, my + 92 * s);
    const ImRect body(left, my + 92 * s, left + cw, size.y - my - 48 * s);
    const ImRect footer(left, size.y - my - 48 * s, left + cw, size.y - my);
    ui_layout::region("header", header);
    ui_layout::region("body", body);
    ui_layout::region("footer", footer);

    // Text wider than its column starts at the column's left edge instead of left of it. Returns
    // the drawn size, which callers add to y to stack the next line.
    auto centred = [&](const char* region, const std::string& key, float y, const std::string& text, ui::Font f,
                       float px, ui::Colour colour, float x0, float width) {
        const ImVec2 ts = ui::text_size(text.c_str(), f, px);
        const float x = x0 + nearest((width - std::min(width, ts.x)) / 2);
        return ui_layout::text(fg, region, key, ImVec2(x, y), text, f, px, colour, width);
    };
    const float ts = nearest(36 * s);
    const ImVec2 tsz = ui::text_size(menu_theme::title_font(), ts, 1e9f, 0.0f, "Players");
    ui_layout::title(fg, "header", "title", ImVec2(nearest(cx - std::min(tsz.x, cw) / 2), header.Min.y), "Players",
                     ts, pal.text, cw);
    centred("header", "hint", header.Min.y + tsz.y + nearest(8 * s),
            "Press a button on your controller to join. Up to four players on this PC.", ui::Font::Body, 14,
            pal.text_dim, left, cw);

    const float g = nearest(16 * s);
    const float bw = body.GetWidth(), bh = body.GetHeight();
    // Four cards in a row need 190 * s each after three gaps, otherwise they stand two by two. At
    // 800 x 1000 and ui_scale 1.5, s is 1.28 and each would get 164 of the 244 pixels needed, so
    // there are two columns.
    const int columns = (bw - 3 * g) / 4 >= 190 * s ? 4 : 2;
    const float cwd = std::floor((bw - float(columns - 1) * g) / float(columns));
    // Two rows share the body's height after one more gap; a card never grows taller than 200 * s.
    const float chg = std::min(std::floor((bh - nearest(24 * s) - (columns == 2 ? g : 0)) / (columns == 4 ? 1 : 2)),
                               nearest(200 * s));
    for (int i = 0; i < 4; ++i) {
        const std::size_t k = std::size_t(i);
        const float x0 = nearest(body.Min.x + float(i % columns) * (cwd + g));
        const float y0 = nearest(body.Min.y + g + float(i / columns) * (chg + g));
        const bool taken = seated(k);
        fg->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + cwd, y0 + chg), IM_COL32(20, 15, 22, 235), 5 * s);
        fg->AddRect(ImVec2(x0, y0), ImVec2(x0 + cwd, y0 + chg),
                    taken ? ui::fade(pal.accent, 0.8f) : ui::fade(pal.border, 0.9f), 5 * s, 0,
                    taken ? std::max(2 * s, 1.0f) : std::max(s, 1.0f));
        fg->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + cwd, y0 + nearest(6 * s)),
                          IM_COL32(kColours[i][0], kColours[i][1], kColours[i][2], 255), 5 * s,
                          ImDrawFlags_RoundCornersTop);
        const float iw = cwd - 2 * nearest(14 * s);
        const float ix = x0 + nearest(14 * s);
        const std::string card = "card" + std::to_string(i) + ":";
        float y = y0 + nearest(20 * s);
        y += centred("body", card + "name", y, "Player " + std::to_string(i + 1), ui::Font::Label, 17, pal.text, ix,
                     iw)
                 .y +
             nearest(18 * s);
        if (taken) {
            // The state text starts half way to white and returns to the accent colour within 0.6
            // s of joining; after 0.3 s the mix is 0.25.
            const float flash = 0.5f * std::clamp(1.0f - float(t - joined_at_[k]) / 0.6f, 0.0f, 1.0f);
            y += centred("body", card + "state", y, "Joined", ui::Font::Label, 14,
                         ui::mix(pal.accent, IM_COL32_WHITE, flash), ix, iw)
                     .y +
                 nearest(6 * s);
            y += centred("body", card + "device", y, names_[k], ui::Font::Body, 13, pal.text, ix, iw).y +
                 nearest(6 * s);
            if (!labels_[k].empty()) centred("body", card + "type", y, labels_[k], ui::Font::Body, 12.5f, pal.text_dim, ix, iw);
        } else {
            // Swings between 0.2 and 1.0; adding i shifts the phase, so the free cards do not
            // pulse together.
            const float pulse = 0.6f + 0.4f * float(std::sin(3 * t + i));
            centred("body", card + "state", y, "Press a button to join", ui::Font::Body, 14,
                    ui::fade(pal.accent, pulse), ix, iw);
        }
        if (!keyboard_keys_[k].empty()) {
            const std::string keys = "Keyboard: " + keyboard_keys_[k];
            const float kh = ui::text_size(keys.c_str(), ui::Font::Body, 12.5f).y;
            // Placed up from the card's bottom edge, so its position does not depend on how many
            // lines stand above it.
            centred("body", card + "keys", y0 + chg - nearest(14 * s) - kh, keys, ui::Font::Body, 12.5f,
                    pal.text_faint, ix, iw);
        }
    }

    ui_layout::Device device = ui_layout::Device::Xbox;
    ui_layout::forced_device(device);
    std::vector<ui_layout::Prompt> prompts;
    if (device == ui_layout::Device::Keyboard)
        prompts = {{0, -1, "Enter", nullptr, "Done"}, {1, -1, "Esc", nullptr, "Back without changes"}};
    else
        prompts = {{0, -1, "Enter", nullptr, "Join"}, {1, -1, "Esc", nullptr, "Leave"}, {7, -1, "Enter", nullptr, "Done"}};
    const float ph = nearest(24 * s);
    // With no list this only gives the row's width, which the call below needs to centre it.
    const float pw = ui_layout::prompts(nullptr, ImVec2(0, 0), ph, cw, prompts, device, false, nullptr);
    ui_layout::prompts(fg, ImVec2(nearest(cx - pw / 2), footer.Min.y + nearest((footer.GetHeight() - ph) / 2)), ph, cw,
                       prompts, device, false, nullptr);
}

}  // namespace qel
