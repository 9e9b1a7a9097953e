// The Enhancements tab's quality rows. The Quality preset section shows no
// detection result of its own (quality_rows draws nothing); under the cost
// readout the measuring row finds the settings that fit this PC: the host
// closes the menu and measures the game's own 3D scene for a few seconds,
// then applies and saves the first candidate that fits (the quality plaque
// tells what was chosen). Unsaved changes would be lost with the menu, so
// the row waits for them to be applied or reverted.
#include <exception>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {

void PcMenu::Impl::quality_rows() {}

// The measuring itself is the host's (the menu is closed while it runs), so
// the menu's tick after its popups only runs the test hooks.
void PcMenu::Impl::quality_tick() { test_hooks(); }

void PcMenu::Impl::detect_quality_row() {
    const bool unsaved_changes = transaction.pending || unsaved();
    std::string lock;
    if (callbacks.settings_only) lock = "needs the game running";
    else if (!callbacks.host_action) lock = "this session cannot measure the settings";
    const bool usable = lock.empty() && !unsaved_changes;
    pc_menu::row(nullptr, "Find the best settings",
                 [&](float w) {
                     const char* text = !lock.empty()     ? "Not available"
                                        : unsaved_changes ? "Apply or revert changes first"
                                                          : "Measure this PC";
                     if (ui::button(text, ui::Kind::Secondary, w, usable, 36)) {
                         try {
                             callbacks.host_action("detect_quality");
                         } catch (const std::exception& e) {
                             error_note = e.what();
                         }
                     }
                 },
                 lock.empty() ? "Closes the menu and measures the game's 3D scene for a few seconds, then applies and "
                                "saves the settings that fit this PC."
                              : "Not available: " + lock + ".",
                 lock.empty());
}

}  // namespace qel
