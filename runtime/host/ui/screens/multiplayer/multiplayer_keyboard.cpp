// The multiplayer screen's on-screen keyboard: 46 keys in a 10 x 5 grid for
// players with only a pad. It edits a copy of one text within a byte limit
// (whole UTF-8 characters are erased) and gives it back only when accepted.
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_drawing.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "runtime/host/ui/screens/pages/page_frame.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel {
namespace {

using multiplayer_draw::rnd;

// Runs a modal text editor over a fixed table of keys, fed by keyboard, mouse and pad. open_osk
// copies a text in, process_osk_event turns events into presses, moves and edits of osk_text, and
// close_osk writes the copy back or drops it. A key's index in the table is the handle shared by
// osk_key, osk_key_rects and the drawing, so the order of the table matters. The mouse can hit a
// key only after draw_osk has run since opening, because drawing is what fills the rectangles.
std::vector<OskKey> build_keys() {
    std::vector<OskKey> k;
    const auto ch = [&k](char lower, char upper, int row, int column) {
        k.push_back({OskKey::character, lower, upper, "", row, column, 1});
    };
    const char* digits = "1234567890";
    // Both cases are the same for digits and signs, so shift leaves them unchanged.
    for (int c = 0; c < 10; ++c) ch(digits[c], digits[c], 0, c);
    const char* r1 = "qwertyuiop";
    for (int c = 0; c < 10; ++c) ch(r1[c], char(r1[c] - 'a' + 'A'), 1, c);
    const char* r2 = "asdfghjkl";
    for (int c = 0; c < 9; ++c) ch(r2[c], char(r2[c] - 'a' + 'A'), 2, c);
    // Fills the tenth column beside nine letters. Each row covers columns 0 to 9 without a gap,
    // which osk_move profits from when it looks for a key above or below.
    ch('-', '-', 2, 9);
    k.push_back({OskKey::shift, 0, 0, "a/A", 3, 0, 1});
    const char* r3 = "zxcvbnm";
    for (int c = 0; c < 7; ++c) ch(r3[c], char(r3[c] - 'a' + 'A'), 3, c + 1);
    ch('.', '.', 3, 8);
    ch(':', ':', 3, 9);
    // Six keys share this row, and their spans add up to the full width: 3 + 1 + 1 + 1 + 2 + 2 =
    // 10 columns.
    k.push_back({OskKey::space, ' ', ' ', "Space", 4, 0, 3});
    ch('\'', '\'', 4, 3);
    ch('_', '_', 4, 4);
    k.push_back({OskKey::clear, 0, 0, "Clear", 4, 5, 1});
    k.push_back({OskKey::erase, 0, 0, "Delete", 4, 6, 2});
    k.push_back({OskKey::done, 0, 0, "Done", 4, 8, 2});
    return k;
}

bool contains(const MultiplayerScreen::OskRect& r, float x, float y) {
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

}  // namespace

const std::vector<OskKey>& multiplayer_osk_keys() {
    // Built on the first call and never changed afterwards, so references into the table stay
    // valid while a press or move changes the selection.
    static const std::vector<OskKey> keys = build_keys();
    return keys;
}

// Starts an edit on a copy; the target's own text stays as it is until close_osk(true). The limit
// counts bytes, not characters.
void MultiplayerScreen::open_osk(OskTarget target, const std::string& title, const std::string& text,
                                 std::size_t limit) {
    osk_open = true;
    osk_target = target;
    osk_title = title;
    osk_text = text.substr(0, limit);
    osk_limit = limit;
    // Index 10 is "q", the first key after the ten digits.
    osk_key = 10;
    // An empty text starts in capitals; osk_press drops back to small letters after the first one.
    osk_shift = osk_text.empty();
    // Old rectangles must not take clicks before the first draw at the new layout.
    osk_key_rects.clear();
    // ClearActiveID works on the current ImGui context, so it is skipped when there is none.
    if (ImGui::GetCurrentContext() != nullptr) ImGui::ClearActiveID();
    // Typed characters arrive as SDL_TEXTINPUT events, which SDL sends only while text input is
    // running.
    multiplayer_draw::start_text_input();
    ui::request_frames(2);
}

// The target is read before it is reset to none, so a second call with accept writes nothing.
// Cancelling differs only in leaving out the copy.
void MultiplayerScreen::close_osk(bool accept) {
    if (accept) {
        if (osk_target == OskTarget::dialog_text) dialog_text = osk_text;
        if (osk_target == OskTarget::search_text) search_text = osk_text;
    }
    osk_open = false;
    osk_target = OskTarget::none;
    osk_key_rects.clear();
    ui::request_frames(2);
}

// Control bytes are dropped; bytes of a UTF-8 character pass.
void MultiplayerScreen::osk_append(const std::string& text) {
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Skipped bytes do not use up the limit. A pasted "ab", newline, "cd" becomes "abcd".
        if (b < 32 || b == 127) continue;
        if (osk_text.size() >= osk_limit) break;
        osk_text.push_back(c);
    }
    ui::request_frames(2);
}

// Removes bytes from the end up to and including the first that is not a UTF-8 continuation byte
// (0x80 to 0xBF). For C3 A9 the loop drops A9, goes on, drops C3 and stops; a plain letter ends it
// after one byte.
void MultiplayerScreen::osk_backspace() {
    if (osk_text.empty()) return;
    while (!osk_text.empty()) {
        const unsigned char b = static_cast<unsigned char>(osk_text.back());
        osk_text.pop_back();
        if (b < 0x80 || b > 0xBF) break;
    }
    ui::request_frames(2);
}

// An index outside the table is ignored. Otherwise the selection moves to the pressed key first,
// so a mouse click also leaves the pad's cursor there.
void MultiplayerScreen::osk_press(int index) {
    const std::vector<OskKey>& keys = multiplayer_osk_keys();
    if (index < 0 || index >= int(keys.size())) return;
    osk_key = index;
    const OskKey& k = keys[std::size_t(index)];
    switch (k.kind) {
    case OskKey::character:
        if (osk_text.size() < osk_limit) osk_text.push_back(osk_shift ? k.upper : k.lower);
        // Only a letter that becomes the first byte of the text turns shift off: from empty, "q"
        // then "w" gives "Qw". Shift switched on later in the text stays on until it is toggled.
        if (osk_shift && k.upper >= 'A' && k.upper <= 'Z' && osk_text.size() == 1) osk_shift = false;
        break;
    case OskKey::shift: osk_shift = !osk_shift; break;
    case OskKey::space:
        if (osk_text.size() < osk_limit) osk_text.push_back(' ');
        break;
    case OskKey::clear:
        osk_text.clear();
        // Back to the state open_osk gives an empty text, so the next letter is a capital again.
        osk_shift = true;
        break;
    case OskKey::erase: osk_backspace(); break;
    case OskKey::done: close_osk(true); break;
    }
    ui::request_frames(2);
}

// Moves the selection with wrap-around on both axes. A sideways step takes priority: dy is looked
// at only when dx is 0.
void MultiplayerScreen::osk_move(int dx, int dy) {
    const std::vector<OskKey>& keys = multiplayer_osk_keys();
    if (keys.empty()) return;
    osk_key = std::clamp(osk_key, 0, int(keys.size()) - 1);
    const OskKey& at = keys[std::size_t(osk_key)];
    if (dx != 0) {
        std::vector<int> ring;
        for (int i = 0; i < int(keys.size()); ++i)
            if (keys[std::size_t(i)].row == at.row) ring.push_back(i);
        const int n = int(ring.size());
        const int p = int(std::find(ring.begin(), ring.end(), osk_key) - ring.begin());
        // The remainder of a negative number is negative in C++, so n is added before the second
        // one. Left from the first of ten keys: -1 % 10 = -1, plus 10 is 9, the last key.
        osk_key = ring[std::size_t(((p + dx) % n + n) % n)];
    } else if (dy != 0) {
        // The 5 is the number of rows in build_keys and has to change with it.
        const int row = ((at.row + dy) % 5 + 5) % 5;
        const float centre = float(at.column) + float(at.span) / 2;
        int best = -1;
        float best_d = 0;
        for (int i = 0; i < int(keys.size()); ++i) {
            const OskKey& k = keys[std::size_t(i)];
            if (k.row != row) continue;
            const float a = float(k.column), b = float(k.column + k.span);
            // Distance from the old key's centre to the candidate's span, 0 when the centre lies
            // within it or on its edge. Ties keep the key found first: "Done" has its centre at 9,
            // which touches both "." (8 to 9) and ":" (9 to 10), so up goes to ".".
            const float d = centre < a ? a - centre : centre > b ? centre - b : 0.0f;
            if (best < 0 || d < best_d) {
                best = i;
                best_d = d;
            }
        }
        if (best >= 0) osk_key = best;
    }
    ui::request_frames(2);
}

// Returns true for the input types it takes, even when nothing changes, and false for the rest.
// Key presses without a meaning here are also taken; their characters come in separately through
// SDL_TEXTINPUT.
bool MultiplayerScreen::process_osk_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN: {
        const SDL_Scancode k = e.key.keysym.scancode;
        const bool repeat = e.key.repeat != 0;
        if (k == SDL_SCANCODE_V && (e.key.keysym.mod & KMOD_CTRL) != 0) {
            // A clipboard_text hook replaces SDL's clipboard when set. SDL's string belongs to the
            // caller and has to be released with SDL_free.
            if (clipboard_text) {
                osk_append(clipboard_text());
            } else if (char* clip = SDL_GetClipboardText()) {
                osk_append(clip);
                SDL_free(clip);
            }
        } else if (k == SDL_SCANCODE_BACKSPACE) {
            osk_backspace();
        } else if (k == SDL_SCANCODE_RIGHT) {
            osk_move(1, 0);
        } else if (k == SDL_SCANCODE_LEFT) {
            osk_move(-1, 0);
        } else if (k == SDL_SCANCODE_DOWN) {
            osk_move(0, 1);
        } else if (k == SDL_SCANCODE_UP) {
            osk_move(0, -1);
        } else if ((k == SDL_SCANCODE_RETURN || k == SDL_SCANCODE_KP_ENTER) && !repeat) {
            close_osk(true);
        } else if (k == SDL_SCANCODE_ESCAPE && !repeat) {
            close_osk(false);
        }
        return true;
    }
    case SDL_KEYUP:
    case SDL_TEXTEDITING: return true;
    case SDL_TEXTINPUT: osk_append(e.text.text); return true;
    case SDL_MOUSEMOTION:
        // Hovering only moves the selection; over a gap between keys it stays where it was.
        for (std::size_t i = 0; i < osk_key_rects.size(); ++i)
            if (contains(osk_key_rects[i], float(e.motion.x), float(e.motion.y))) {
                osk_key = int(i);
                break;
            }
        return true;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
            for (std::size_t i = 0; i < osk_key_rects.size(); ++i)
                if (contains(osk_key_rects[i], float(e.button.x), float(e.button.y))) {
                    // The rectangle's position in the list is the key's index. The loop ends here
                    // since "Done" empties the list.
                    osk_press(int(i));
                    break;
                }
        } else if (e.button.button == SDL_BUTTON_RIGHT) {
            close_osk(false);
        }
        return true;
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: return true;
    case SDL_CONTROLLERAXISMOTION:
        // Only the left stick steers the selection; other axes are taken without effect.
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
            stick(e.caxis.axis, e.caxis.value, true);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
        nav_active = true;
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: osk_press(osk_key); break;
        case SDL_CONTROLLER_BUTTON_B: close_osk(false); break;
        case SDL_CONTROLLER_BUTTON_X: osk_backspace(); break;
        case SDL_CONTROLLER_BUTTON_Y:
            // Same byte limit as the space key, but the selection stays where it is.
            if (osk_text.size() < osk_limit) osk_text.push_back(' ');
            break;
        case SDL_CONTROLLER_BUTTON_START: close_osk(true); break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: osk_shift = !osk_shift; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: osk_move(0, -1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: osk_move(0, 1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: osk_move(-1, 0); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: osk_move(1, 0); break;
        default: break;
        }
        return true;
    case SDL_CONTROLLERBUTTONUP: return true;
    default: return false;
    }
}

// Draws the whole modal on the foreground list, over the other windows, and rebuilds the
// rectangles the mouse is tested against. Sizes are design pixels times s, rounded so that edges
// fall on whole pixels.
void MultiplayerScreen::draw_osk(float s) {
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    const ui::Palette& p = ui::palette();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), ui::rgba(4, 2, 6, 195));

    const float kw = rnd(54 * s), kh = rnd(44 * s), g = rnd(6 * s);
    // Ten keys with nine gaps by five keys with four. At s = 1 that is 594 by 244, and with the
    // padding, title and text box the panel comes to 642 by 450.
    const float gw = 10 * kw + 9 * g, gh = 5 * kh + 4 * g, P = rnd(24 * s), M = rnd(32 * s);
    const float pw = std::min(W - M, gw + 2 * P), ph = 2 * P + rnd(40 * s) + gh + rnd(118 * s);
    const float left = rnd((W - pw) * 0.5f), top = rnd((H - ph) * 0.5f), right = left + pw, bottom = top + ph;
    const float cx = rnd((left + right) * 0.5f);
    list->AddRectFilled(ImVec2(left, top + ui::px(8)), ImVec2(right, bottom + ui::px(8)), ui::rgba(0, 0, 0, 160),
                        ui::px(8));
    menu_theme::stone_panel(list, ImVec2(left, top), ImVec2(right, bottom), ui::px(6), true, 1.0f);
    menu_theme::frame(list, ImVec2(left, top), ImVec2(right, bottom));

    const float title_size = rnd(26 * s);
    // The title is measured first because the text box hangs below its height.
    const ImVec2 tsz = ui_screens::title_extent(osk_title, title_size, pw - 2 * P);
    ui_layout::title(list, "modal", "osk-title", ImVec2(rnd(cx - tsz.x * 0.5f), top + P), osk_title.c_str(),
                     title_size, ui::rgba(244, 214, 150, 255), pw - 2 * P);

    const float tb = top + P + tsz.y + rnd(12 * s), bl = left + P, br = right - P, bb = tb + kh;
    list->AddRectFilled(ImVec2(bl, tb), ImVec2(br, bb), ui::rgba(14, 10, 14, 240), ui::px(6));
    list->AddRect(ImVec2(bl, tb), ImVec2(br, bb), ui::fade(p.accent, 0.85f), ui::px(6), 0,
                  std::max(ui::px(1.6f), 1.5f));
    const std::string shown = ui::fit_end(osk_text, ui::Font::Label, 15, (br - bl) - M);
    const ImVec2 ts = ui::text_size(shown.c_str(), ui::Font::Label, 15);
    const float tx = bl + rnd(14 * s);
    multiplayer_draw::text_at(list, ImVec2(tx, tb + rnd((kh - ts.y) * 0.5f)), shown, ui::Font::Label, 15, p.text, 0);
    const double t = ImGui::GetTime();
    // The caret shows for the first 0.6 of each second, just behind the fitted text. It blinks
    // only because the last line of this method asks for another frame.
    if (t - std::floor(t) < 0.6) {
        const float x = tx + ts.x + rnd(2 * s);
        list->AddRectFilled(ImVec2(x, tb + rnd(10 * s)), ImVec2(x + std::max(rnd(2 * s), 2.0f), bb - rnd(10 * s)),
                            p.accent);
    }
    // Bytes used against the byte limit, so one accented letter may count as 2.
    const std::string counter = std::to_string(osk_text.size()) + " / " + std::to_string(osk_limit);
    const ImVec2 cs = ui::text_size(counter.c_str(), ui::Font::Body, 11.5f);
    multiplayer_draw::text_at(list, ImVec2(br - cs.x - rnd(12 * s), tb + rnd((kh - ui::px(12)) * 0.5f)), counter,
                              ui::Font::Body, 11.5f, p.text_faint, 0);
    ui_layout::item("modal", "osk-text", ImRect(ImVec2(bl, tb), ImVec2(br, bb)), float(osk_text.size()),
                    float(osk_limit));

    const float gx = rnd(cx - gw * 0.5f), gy = bb + rnd(16 * s), r = rnd(4 * s);
    // Refilled in table order, one rectangle for each key, to keep positions equal to key indices.
    osk_key_rects.clear();
    const std::vector<OskKey>& keys = multiplayer_osk_keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const OskKey& k = keys[i];
        const float x0 = gx + float(k.column) * (kw + g), y0 = gy + float(k.row) * (kh + g);
        // A wide key also swallows the gaps it spans: at s = 1 "Space" is 3 * 54 + 2 * 6 = 174
        // wide.
        const float x1 = x0 + float(k.span) * kw + float(k.span - 1) * g, y1 = y0 + kh;
        osk_key_rects.push_back({x0, y0, x1, y1});
        const bool sel = int(i) == osk_key;
        // Order decides: the selection hides the special fill of "Done" and of an active shift.
        const ui::Colour fill = sel                                     ? ui::fade(p.accent, 0.34f)
                                : k.kind == OskKey::done                ? ui::rgba(96, 64, 24, 240)
                                : (k.kind == OskKey::shift && osk_shift) ? ui::rgba(64, 48, 28, 240)
                                                                        : ui::rgba(28, 22, 26, 235);
        list->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), fill, r);
        if (sel)
            list->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), p.accent, r, 0, std::max(2 * s, 1.5f));
        else
            list->AddRect(ImVec2(x0, y0), ImVec2(x1, y1),
                          k.kind == OskKey::done ? ui::fade(p.accent, 0.7f) : ui::rgba(84, 66, 58, 255), r, 0,
                          std::max(s, 1.0f));
        if (sel) ui_layout::focus_bar(list, ImRect(ImVec2(x0, y0), ImVec2(x1, y1)), s, 0.35f);
        std::string label;
        float size = 14;
        ui::Colour colour = sel || k.kind == OskKey::done ? ui::rgba(255, 240, 210, 255) : p.text;
        if (k.kind == OskKey::character) {
            // Shows the character a press would add now, so the log name below changes with shift
            // as well.
            label = std::string(1, osk_shift ? k.upper : k.lower);
            size = 15;
            colour = sel ? p.accent : p.text;
        } else if (k.kind == OskKey::shift) {
            label = osk_shift ? "ABC" : "abc";
        } else {
            label = k.label;
        }
        const ImVec2 ls = ui::text_size(label.c_str(), ui::Font::Label, size);
        multiplayer_draw::text_at(list, ImVec2((x0 + x1 - ls.x) * 0.5f, (y0 + y1 - ls.y) * 0.5f), label,
                                  ui::Font::Label, size, colour, 0);
        ui_layout::item("modal", "osk-key:" + label, ImRect(ImVec2(x0, y0), ImVec2(x1, y1)), 0, 0);
    }

    const ui_layout::Device device = multiplayer_draw::prompt_device();
    const bool keyboard = device == ui_layout::Device::Keyboard;
    // Enter accepts on a keyboard, while the pad's button presses the selected key, hence the two
    // labels. The entries with an empty key name, "Case" and the second "Done", are dropped for a
    // keyboard.
    std::vector<ui_layout::Prompt> prompts = {
        {menu_theme::Prompt(0), -1, "Enter", nullptr, keyboard ? "Done" : "Type"},
        {4, -1, "Backspace", nullptr, "Delete"},
        {5, -1, "Space", nullptr, "Space"},
        {2, 3, "", nullptr, "Case"},
        {7, -1, "", nullptr, "Done"},
        {1, -1, "Esc", nullptr, "Cancel"},
    };
    if (keyboard) multiplayer_draw::keyboard_prompts(prompts, false);
    const bool was = ui_layout::log().enabled;
    // The first call has no draw list and only measures the width for centring. Logging is off for
    // it so the prompts are not logged twice, and then returns to its former state.
    ui_layout::log().enabled = false;
    const float pwid = ui_layout::prompts(nullptr, ImVec2(0, 0), ui::px(22), pw - 2 * P, prompts, device, false, nullptr);
    ui_layout::log().enabled = was;
    ui_layout::prompts(list, ImVec2(rnd(cx - pwid * 0.5f), bottom - P - ui::px(22) + rnd(6 * s)), ui::px(22),
                       pw - 2 * P, prompts, device, false, nullptr);
    ui::request_frames(1);
}

}  // namespace qel
