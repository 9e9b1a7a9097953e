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
#include <vector>

#include "runtime/settings/pc_settings.h"

namespace qel::pc_menu {

// One drawn row, as the help strip, the footer's "Default" prompt and the
// row reset read it.
struct RowInfo {
    std::string key;  // menu key; empty for a row without a setting
    std::string label;
    std::string help;
    int player = 0;            // the player the p. keys address
    bool enabled = true;       // false for a setting row that is not available
    bool changed = false;      // value text in the draft differs from the saved one
    bool non_default = false;  // value text in the draft differs from the default one
    std::string value;          // value text in the draft
    std::string default_value;  // value text in the default settings
    std::string default_shown;  // that value as the row's control shows it
    int cost = 0;               // 0..3
    std::string timing;         // apply timing word; empty without key
};

// The one row state of all pages, set up by the menu's frame.
struct RowState {
    const PcSettings* draft = nullptr;  // null before the menu's first frame
    const PcSettings* saved = nullptr;
    int player = 0;
    RowInfo focus_row, hover_row;  // this frame's focused and hovered rows
    bool focus_seen = false, hover_seen = false;
    // Window-local extent of last frame's focused row (the focus bar) and of
    // this frame's; bottom -1: no bar.
    float bar_top = 0, bar_bottom = -1, next_bar_top = 0, next_bar_bottom = -1;
    ImGuiID bar_window = 0, next_bar_window = 0;
    bool focus_pending = false;  // the first navigable row drawn takes the focus
    bool view_changed = false;   // the page's view changed its height this frame
    bool scroll_to_focus = false;  // the focus was put back on a row (the menu opened): it scrolls into view
    ImGuiID last_usable_id = 0;  // this frame's last usable row control (End goes there)
    // The records of the rows drawn this frame, in drawing order (the shell
    // clears them each frame).
    std::vector<RowInfo> drawn;
};

RowState& rows();
// What the help strip says of a row: its help (its label without one), with
// the extra sentence some settings have when the help is short.
std::string help_strip_text(const RowInfo& row);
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
