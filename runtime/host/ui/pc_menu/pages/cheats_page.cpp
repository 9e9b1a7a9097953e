// The Cheats tab: its two character switches, the unlock one locked while
// a party runs.
#include <imgui.h>

#include <algorithm>
#include <exception>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {

void PcMenu::Impl::cheats_page() {
    note("Cheats change how the game plays. Only the code characters are on by default.", ui::palette().text_faint);
    section("Characters");
    // An empty text leaves the row open, as the Code characters row below does with its own "".
    // The session is asked again whenever the page is drawn, so the lock comes and goes with it.
    const std::string lock =
        pc_menu_multiplayer() ? "paused during online and LAN play, so every player keeps the same roster" : "";
    pc_menu::setting_row(
        "cheat_unlock_characters", "Unlock all characters",
        "Every hidden hero can be chosen, as if each class had reached level 10. On the character select screen keep "
        "moving Left or Right past the end of the row: the cursor then walks through the eight hidden heroes too. "
        "Turbo also switches the hero under your cursor to its hidden twin and back.",
        [&](float) {
            // The toggle gets the current value and reports a press; it doesn't flip anything
            // itself, so the handler writes the opposite value into the draft.
            if (ui::toggle("##unlock_characters", draft().cheat_unlock_characters)) {
                draft().cheat_unlock_characters = !draft().cheat_unlock_characters;
                // Comes after the write, and only on a press, so merely drawing the row leaves the
                // draft and its shown values alone.
                pc_menu::forget_values(draft());
            }
        },
        lock);
    pc_menu::setting_row(
        "code_characters", "Code characters",
        "Every player can pick the 26 secret code characters (Frost Marshal, Brevin, Twig Man and the rest) on the "
        "character select screen, each with its own portrait: keep moving Left or Right past the end of the row. They "
        "play as their base class; only the look changes. Off: only the arcade's initials and PIN codes. Works online "
        "and LAN too: it is your own choice for your hero, other players keep theirs.",
        [&](float) {
            // No lock here, unlike the row above: this is each player's own choice for their own
            // hero, so a running party doesn't block it.
            if (ui::toggle("##code_characters", draft().code_characters)) {
                draft().code_characters = !draft().code_characters;
                pc_menu::forget_values(draft());
            }
        },
        "");
}

}  // namespace qel
