// Button mapping: the keyboard key and controller input of each of the ten
// actions of the player the Controls page edits, as two chips per action
// that open the binding capture, and the reset to the default bindings.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/menu_fields.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {
namespace {

// The actions as the menu names them, in the order of the bindings.
constexpr const char* kActionLabels[PcSettings::kActionCount] = {"Up",    "Down",  "Left",  "Right", "Fight",
                                                                 "Magic", "Turbo", "Start", "Coin",  "Buy health"};
// Index of "Start" in kActionLabels, counted from Up at 0; it has to move with that entry, since
// binding_row picks the extra help text by it.
constexpr std::size_t kStartAction = 7;

}  // namespace

const char* gamepad_binding_label(const std::string& token) {
    if (token.empty()) return "Unbound";
    if (token == "left_trigger") return "Left trigger";
    if (token == "right_trigger") return "Right trigger";
    for (const GamepadButtonBinding& b : gamepad_button_bindings)
        if (token == b.token) return b.label;
    return "Unknown binding";
}

// Accepts any index: 0 to 9 give a label and anything higher an empty string, so a caller cannot
// read past the table.
const char* menu_action_label(std::size_t action) {
    return action < PcSettings::kActionCount ? kActionLabels[action] : "";
}

void PcMenu::Impl::chip_header() {
    ui_layout::Hideable hide = ui_layout::Hideable::begin();
    const float W = ImGui::GetContentRegionAvail().x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float L = std::floor(0.48f * W);
    // Splits what the label column leaves in two, less a gap of 8, as binding_row does for its
    // chips. With one pixel to a unit, a width of 800 gives L = 384 and C = (800 - 384 - 8) / 2 =
    // 204, which puts "Keyboard" at 394 and "Controller" at 606.
    const float C = std::max((W - L - ui::px(8)) * 0.5f, ui::px(40));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ui::Palette& pal = ui::palette();
    const ImVec2 ts = ui_layout::text(list, "body", "column:keyboard", ImVec2(at.x + L + ui::px(10), at.y), "Keyboard",
                                      ui::Font::Label, 12.5f, pal.text_faint, C - ui::px(10));
    ui_layout::text(list, "body", "column:controller", ImVec2(at.x + L + C + ui::px(18), at.y), "Controller",
                    ui::Font::Label, 12.5f, pal.text_faint, C - ui::px(10));
    ImGui::Dummy(ImVec2(W, ts.y + ui::px(2)));
    hide.end(at.y, at.y + ts.y, "columns");
}

void PcMenu::Impl::binding_row(unsigned action) {
    const std::size_t p = pc_menu::menu_player(player);
    const std::string label = menu_action_label(action);
    std::string help = "Select Keyboard or Controller to rebind; assigning an already-used input swaps them automatically.";
    if (action == kStartAction && draft().start_opens_pause) help += " With 'Start button pauses' on, A also starts and joins.";
    pc_menu::row(nullptr, label,
                 [&](float w) {
                     // Widths here are unscaled units, unlike in chip_header: a w of 300 gives two
                     // chips of 146 with 8 between them. The floor of 40 keeps e - 20, the room
                     // for the text, positive.
                     const float e = std::max((w - 8) * 0.5f, 40.0f);
                     const auto chip = [&](const char* id, std::string text, bool controller) {
                         if (text.empty()) text = "None";
                         text = ui::fit_end(text, ui::Font::Body, 13, ui::px(e - 20));
                         ImRect r;
                         const bool pressed = ui::key_chip(id, text.c_str(), false, e, &r);
                         // Only the keyboard chip is logged, and only while it lies wholly inside
                         // the clip rectangle, so a chip scrolled partly out of view leaves no
                         // entry.
                         if (!controller && ui_layout::log().enabled) {
                             const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
                             if (r.Min.y >= clip.Min.y && r.Max.y <= clip.Max.y && r.Min.x >= clip.Min.x &&
                                 r.Max.x <= clip.Max.x)
                                 ui_layout::item("body", "key:" + label, r, 0, 0, 'I');
                         }
                         if (!pressed) return;
                         // The press stores its target in capture, and set_binding later writes to
                         // that target, not to whichever player is selected by then.
                         capture.player = std::uint32_t(p);
                         capture.action = action;
                         capture.controller = controller;
                         capture.open_popup = true;
                         capture.phase = 1;
                         status_note.clear();
                     };
                     chip("##key", draft().key_bindings[p][action], false);
                     ImGui::SameLine(0, ui::px(8));
                     const std::string& pad = draft().pad_bindings[p][action];
                     // An empty token is passed on as empty text, so both chips read "None" when
                     // unbound and the "Unbound" of gamepad_binding_label does not appear here.
                     chip("##pad", pad.empty() ? std::string() : std::string(gamepad_binding_label(pad)), true);
                 },
                 help, true);
}

void PcMenu::Impl::reset_buttons_row() {
    pc_menu::row(nullptr, "Reset buttons",
                 [&](float w) {
                     if (ui::button("Reset to defaults", ui::Kind::Secondary, w, true, 36)) reset_player_buttons();
                 },
                 "Restores default keyboard and controller bindings for this player.", true);
}

void PcMenu::Impl::reset_player_buttons() {
    const std::size_t p = pc_menu::menu_player(player);
    // A default-constructed PcSettings supplies the bindings. Both devices of this one player are
    // replaced in the draft; the other players keep theirs.
    const PcSettings defaults;
    draft().key_bindings[p] = defaults.key_bindings[p];
    draft().pad_bindings[p] = defaults.pad_bindings[p];
    pc_menu::forget_values(draft());
    set_status("Player " + std::to_string(p + 1) + " buttons reset; apply to keep");
    transaction.error.clear();
    transaction.status.clear();
}

// Writes the input to the action held in capture and hands the old input to an action that already
// had the new one. With Up on W and Down on S, giving S to Up leaves Down on W. The search covers
// one player and one device, so another player may still use the same key.
void PcMenu::Impl::set_binding(std::string input) {
    const std::size_t p = std::min<std::size_t>(capture.player, 3);
    const std::size_t a = std::min<std::size_t>(capture.action, PcSettings::kActionCount - 1);
    auto& bindings = (capture.controller ? draft().pad_bindings : draft().key_bindings)[p];
    const std::string old = bindings[a];
    bool swapped = false;
    // An empty input clears the binding and must not be searched for: it would match the other
    // unbound actions and hand them the old input.
    if (!input.empty()) {
        for (std::size_t i = 0; i < bindings.size(); ++i) {
            // Skipping the action itself keeps a repeat of its current input from being reported
            // as a swap.
            if (i == a || bindings[i] != input) continue;
            bindings[i] = old;
            swapped = true;
        }
    }
    bindings[a] = std::move(input);
    pc_menu::forget_values(draft());
    capture.phase = 0;
    set_status(swapped ? "Binding updated; the previous action was swapped" : "Binding updated");
    transaction.error.clear();
    transaction.status.clear();
    error_note.clear();
}

}  // namespace qel
