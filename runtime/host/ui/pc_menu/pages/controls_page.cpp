// The Controls page: the player whose settings it shows, the catalog's
// control rows, the binding rows and the binding capture behind them.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {
namespace {

// The binding a capture edits: a player's key or controller binding of an
// action, or (player 4) a cabinet switch.
std::string* binding_of(PcSettings& s, int player, int action, bool pad) {
    if (player >= 0 && player < 4) {
        if (action < 0 || std::size_t(action) >= PcSettings::kActionCount) return nullptr;
        return &(pad ? s.pad_bindings : s.key_bindings)[std::size_t(player)][std::size_t(action)];
    }
    if (action < 0 || std::size_t(action) >= operator_names.size()) return nullptr;
    return pad ? &operator_pad(s, std::size_t(action)) : &operator_key(s, std::size_t(action));
}

}  // namespace

void PcMenu::Impl::controls_page() {
    section("Player");
    static const std::vector<std::string> players = {"Player 1", "Player 2", "Player 3", "Player 4"};
    pc_menu::row(nullptr, "Player",
                 [&](float w) {
                     int index = player;
                     if (ui::dropdown("##player", players, index, w)) {
                         player = std::clamp(index, 0, 3);
                         pc_menu::rows().player = player;
                     }
                 },
                 "The player whose controller, stick and bindings this page shows.", true);
    catalog_rows(3);
    binding_rows();
}

void PcMenu::Impl::binding_rows() {
    auto binding_row = [this](int who, int action, bool pad, const std::string& key, const std::string& label) {
        const std::string* current = binding_of(draft(), who, action, pad);
        const std::string shown = current == nullptr || current->empty() ? "(none)" : *current;
        pc_menu::setting_row(key.c_str(), label, "Press to bind a new " + std::string(pad ? "controller button" : "key") + ".",
                             [&](float w) {
                                 ImGui::PushID(label.c_str());
                                 if (ui::button(shown.c_str(), ui::Kind::Secondary, w, true, 36)) {
                                     player = who < 4 ? who : player;
                                     capture_state = 1;
                                     capture_action = action;
                                     capture_pad = pad;
                                     capture_who = who;
                                     binding_popup_requested = true;
                                 }
                                 ImGui::PopID();
                             },
                             "");
    };
    for (bool pad : {false, true}) {
        section(pad ? "Controller bindings" : "Keyboard bindings");
        for (std::size_t a = 0; a < PcSettings::kActionCount; ++a)
            binding_row(player, int(a), pad, std::string(pad ? "pN_pad_" : "pN_") + actions[a],
                        std::string(pad ? "Button: " : "Key: ") + actions[a]);
    }
    section("Cabinet switches");
    for (std::size_t i = 0; i < operator_names.size(); ++i) {
        binding_row(4, int(i), false, std::string("key_") + operator_names[i], std::string("Key: ") + operator_names[i]);
        binding_row(4, int(i), true, std::string("pad_") + operator_names[i], std::string("Button: ") + operator_names[i]);
    }
}

void PcMenu::Impl::binding_popup() {
    static constexpr const char* kId = "Binding##qel";
    if (!begin_centred_modal(kId, binding_popup_requested, 420)) return;
    const ui::Palette& pal = ui::palette();
    const float A = std::max(ImGui::GetContentRegionAvail().x / std::max(ui::scale(), 0.01f), 40.0f);
    const std::string what = capture_who < 4 ? "Player " + std::to_string(capture_who + 1) + " " +
                                                   actions[std::size_t(std::clamp(capture_action, 0, 9))]
                                             : std::string("Cabinet ") +
                                                   operator_names[std::size_t(std::clamp(capture_action, 0, 2))];
    if (capture_state == 0) {
        ImGui::CloseCurrentPopup();
    } else if (capture_state == 1) {
        ui::text(("Bind " + what).c_str(), ui::Font::Label, 15, pal.text);
        ui::gap(10);
        if (ui::button(capture_pad ? "Press a controller button" : "Press a key", ui::Kind::Primary, A, true, 36))
            start_capture();
        ui::gap(8);
        if (ui::button("Clear binding", ui::Kind::Secondary, A, true, 36)) set_binding("");
        ui::gap(8);
        if (ui::button("Cancel", ui::Kind::Quiet, A, true, 36)) capture_state = 0;
    } else {
        ui::text(("Bind " + what).c_str(), ui::Font::Label, 15, pal.text);
        ui::gap(10);
        ui::text(capture_pad ? "Waiting for a controller button or trigger... Guide or Escape cancels."
                             : "Waiting for a key... Escape cancels.",
                 ui::Font::Body, 14, pal.text_dim, ImGui::GetContentRegionAvail().x);
    }
    ImGui::EndPopup();
    ImGui::PopStyleVar();
}

void PcMenu::Impl::start_capture() {
    capture_state = 2;
    trigger_armed.clear();
    capture_device = 0;
    if (capture_who < 4 && callbacks.gamepads) {
        for (const MenuGamepad& g : callbacks.gamepads()) {
            if (g.seat != capture_who) continue;
            capture_device = g.instance_id;
            std::array<bool, 2> armed{true, true};
            if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickID(g.instance_id))) {
                armed[0] = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) < 16000;
                armed[1] = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) < 16000;
            }
            trigger_armed[g.instance_id] = armed;
        }
    }
}

bool PcMenu::Impl::accepts_device(std::uint32_t instance_id) const {
    if (capture_who < 4 && draft().gamepad_device[std::size_t(capture_who)] == "none") return false;
    if (capture_device != 0) return instance_id == capture_device;
    return true;
}

void PcMenu::Impl::set_binding(std::string name) {
    std::string* target = binding_of(draft(), capture_who, capture_action, capture_pad);
    capture_state = 0;
    if (target == nullptr) return;
    bool swapped = false;
    if (!name.empty() && capture_who < 4) {
        auto& list = (capture_pad ? draft().pad_bindings : draft().key_bindings)[std::size_t(capture_who)];
        for (std::size_t a = 0; a < list.size(); ++a)
            if (int(a) != capture_action && list[a] == name) {
                list[a] = *target;
                swapped = true;
            }
    }
    *target = std::move(name);
    pc_menu::forget_values(draft());
    set_status(swapped ? "Binding updated; the previous action was swapped" : "Binding updated");
    transaction.error.clear();
    transaction.status.clear();
    error_note.clear();
}

}  // namespace qel
