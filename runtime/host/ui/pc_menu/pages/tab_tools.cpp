// The tools block that ends every tab: Restore defaults for the tab's
// options (in the draft; Apply saves it, Revert tab undoes it).
#include <imgui.h>

#include <algorithm>
#include <exception>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {

void PcMenu::Impl::tab_tools_rows() {
    if (tab < 0 || tab >= pc_menu::kTabs) return;  // copy_tab_fields owns nothing there
    section("This Tab");
    PcSettings copy = draft();
    pc_menu::copy_tab_fields(copy, pc_menu::default_settings(), tab);
    const bool can = copy != draft();
    pc_menu::row(nullptr, "Restore defaults",
                 [&](float w) {
                     if (ui::button(can ? "Restore defaults for this tab" : "Already at defaults", ui::Kind::Secondary, w,
                                    can, 36))
                         restore_tab_defaults();
                 },
                 "Sets every option on this tab to its default. Apply to save it; Revert tab undoes it.", true);
}

}  // namespace qel
