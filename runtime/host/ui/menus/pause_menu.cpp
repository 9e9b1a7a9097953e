// Pause menu shell: items, keys and drawing.
#include "runtime/host/ui/menus/pause_menu.h"

#include <imgui.h>

#include <string>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/ui_context.h"
#include "runtime/host/ui/ui_look.h"

namespace qel {
namespace {

// Rows are matched by index: row 2 shows "Add Health" and reports kAddHealth. Both arrays must be
// reordered together. If kItems grows without new entries, the new row gets a null label and
// action 0, which reads as no action.
constexpr int kItems = 4;
constexpr const char* kLabels[kItems] = {"Resume", "Options", "Add Health", "Exit to Menu"};
constexpr int kActions[kItems] = {PauseMenu::kResume, PauseMenu::kOptions, PauseMenu::kAddHealth,
                                  PauseMenu::kExitToMenu};

ImU32 col(ui::look::Rgb c, std::uint8_t a = 255) { return IM_COL32(c.r, c.g, c.b, a); }

}  // namespace

// Starts on row 0, Resume, which item_enabled never disables. Clearing action_ keeps a choice left
// from an earlier showing from being reported now. The health line is left as the host last set
// it.
void PauseMenu::show_pause(int player, bool in_play) {
    screen_ = 2;
    player_ = player;
    in_play_ = in_play;
    selected_ = 0;
    action_ = 0;
}

// An action not yet taken is dropped here, so take_action has to come before hide.
void PauseMenu::hide() {
    screen_ = 0;
    action_ = 0;
}

// There is one slot and no queue: a second choice made before this call replaces the first.
int PauseMenu::take_action() {
    const int a = action_;
    action_ = 0;
    return a;
}

int PauseMenu::item_action(int item) const { return kActions[item]; }

// Add Health is there for a player in play (a coin buys health) and
// whenever health is on offer.
bool PauseMenu::item_enabled(int item) const {
    return kActions[item] != kAddHealth || in_play_ || !health_line_.empty();
}

// Adding kItems keeps the remainder from going negative: up from row 0 gives (0 - 1 + 4) % 4 = 3.
// Disabled rows are stepped over, so with Add Health off, down from row 1 passes 2 and lands on 3.
// The try count bounds the loop.
void PauseMenu::move(int step) {
    for (int tries = 0; tries < kItems; ++tries) {
        selected_ = (selected_ + step + kItems) % kItems;
        if (item_enabled(selected_)) return;
    }
}

bool PauseMenu::process_event(const SDL_Event& e) {
    if (screen_ == 0) return false;
    // While the page is up, key releases are consumed whatever the key, but presses only for the
    // keys handled below.
    if (e.type == SDL_KEYUP) return true;
    if (e.type != SDL_KEYDOWN) return false;
    switch (e.key.keysym.scancode) {
    case SDL_SCANCODE_UP: move(-1); return true;
    case SDL_SCANCODE_DOWN: move(1); return true;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        // A held key moves the selection repeatedly but chooses once. The enabled test is repeated
        // here because the row can lose its health offer after it was selected.
        if (!e.key.repeat && item_enabled(selected_)) action_ = item_action(selected_);
        return true;
    case SDL_SCANCODE_ESCAPE:
        if (!e.key.repeat) action_ = kResume;
        return true;
    default: return false;
    }
}

void PauseMenu::draw(float s) {
    if (screen_ == 0) return;
    namespace look = ui::look;
    const ImVec2 size = ImGui::GetMainViewport()->Size;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    bg->AddRectFilled(ImVec2(0, 0), size, IM_COL32(0, 0, 0, look::kPauseDimAlpha));
    const ImVec2 panel(look::kPausePanelWidth * s, look::kPausePanelHeight * s);
    const ImVec2 p0((size.x - panel.x) * 0.5f, (size.y - panel.y) * 0.5f);
    const ImVec2 p1(p0.x + panel.x, p0.y + panel.y);
    bg->AddRectFilled(p0, p1, col(look::kPausePanel), 6 * s);
    bg->AddRect(p0, p1, col(look::kAccent), 6 * s, 0, 2 * s);

    ImGui::SetNextWindowPos(p0);
    ImGui::SetNextWindowSize(panel);
    // The panel is already painted on the background list, hence NoBackground. NoNav keeps ImGui's
    // own keyboard navigation out, since process_event moves selected_.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##qel-pause", nullptr, flags)) {
        // Players count from 0 inside and from 1 on screen: player_ 0 reads "player 1".
        const std::string title = "Paused - player " + std::to_string(player_ + 1);
        ImGui::SetCursorPos(ImVec2(24 * s, 20 * s));
        ui::push_font(ui::Font::Label, 24);
        ImGui::TextUnformatted(title.c_str());
        ui::pop_font();
        ImGui::Spacing();
        for (int i = 0; i < kItems; ++i) {
            ImGui::SetCursorPosX(24 * s);
            // A disabled Selectable cannot return true, so a click needs no enabled test of its
            // own.
            ImGui::BeginDisabled(!item_enabled(i));
            if (ImGui::Selectable(kLabels[i], selected_ == i, 0, ImVec2(panel.x - 48 * s, 0))) {
                selected_ = i;
                action_ = item_action(i);
            }
            ImGui::EndDisabled();
        }
        if (!health_line_.empty()) {
            ImGui::SetCursorPosX(24 * s);
            ImGui::TextUnformatted(health_line_.c_str());
        }
    }
    // ImGui wants End after Begin even when Begin returned false, so it stays outside the if.
    ImGui::End();
}

}  // namespace qel
