// The interface's diagnostic switches (prompts, menu art, layout log, hero
// captures) and the user's data folder, read in one place from the start
// copy of the environment, once in a run.
#pragma once

#include <optional>
#include <string>

namespace qel::ui {

struct UiSwitches {
    std::optional<std::string> prompts;  // QEL_MENU_PROMPTS: keyboard, xbox, playstation or nintendo prompts
    std::string layout_log;              // QEL_UI_LAYOUT_LOG: the file of every laid-out box
    bool menu_art_off = false;           // QEL_MENU_ART=0: no pictures from the game's disk
    bool game_lettering = false;         // QEL_MENU_GAME_LETTERING=1: the game's own lettering for titles
    std::string hero_ui_capture;         // QEL_HERO_UI_CAPTURE: the folder of the hero overlay's captures
    std::string data_root;               // QEL_DATA_ROOT: the data folder the user chose (empty: the per-user one)
};

UiSwitches read_ui_switches();

// The record, read on first use. Main thread only, as the interface is.
const UiSwitches& ui_switches();

}  // namespace qel::ui
