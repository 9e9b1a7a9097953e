// Menu rows: the two row templates every page of the PC menu draws its
// options with. A row is a label column and a control column; a keyed row
// also works out whether the draft differs from the saved and the default
// settings (the changed gem, the help strip's "Default:" line), its apply
// timing (the "Restart" badge) and its cost marks. The focused or hovered
// row is published to the one row state, which the frame reads back as the
// help strip's subject. Main thread only, inside the menu's draw.
#pragma once

#include <imgui.h>

#include <functional>
#include <map>
#include <string>

#include "runtime/settings/pc_settings.h"

namespace qel::pc_menu {

struct RowRecord {
    std::string key;  // settings key; empty for a row without key
    std::string label;
    std::string help;
    int player = 0;
    bool enabled = true;
    bool changed = false;      // draft differs from the saved settings
    bool non_default = false;  // draft differs from the defaults
    int cost = 0;              // 0..3
    std::string timing;        // apply timing word; empty without key
};

struct RowState {
    PcSettings* draft = nullptr;
    const PcSettings* saved = nullptr;
    int player = 0;
    RowRecord focused, hovered;
    bool has_focused = false, has_hovered = false;
    float prev_top = 0, prev_bottom = -1, cur_top = 0, cur_bottom = -1;
    ImGuiID prev_window = 0, cur_window = 0;
    bool refocus = false;  // the next enabled row control takes navigation focus
};

RowState& rows();
// Settings key to the label of its row, filled by every keyed row.
std::map<std::string, std::string>& row_labels();

using Control = std::function<void(float width)>;  // control width in design pixels

// One row around a control; key may be null.
void row(const char* key, const std::string& label, const Control& control, const std::string& help, bool enabled);
// A row of a catalog key: hidden when stored only (unless
// QEL_MENU_SHOW_HIDDEN exists), locked with "Not available: " + reason when
// lock_reason is not empty, with the restart sentence for next-start keys.
void setting_row(const char* key, const std::string& label, const std::string& help, const Control& control,
                 const std::string& lock_reason);

}  // namespace qel::pc_menu
