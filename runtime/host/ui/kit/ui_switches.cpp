// The interface's switches from the start copy of the environment.
#include "runtime/host/ui/kit/ui_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel::ui {

UiSwitches read_ui_switches() {
    auto text_of = [](const char* name) -> std::string {
        const char* v = start_value(name);
        return v != nullptr ? v : "";
    };
    UiSwitches s;
    if (const char* v = start_value("QEL_MENU_PROMPTS")) s.prompts = v;
    s.layout_log = text_of("QEL_UI_LAYOUT_LOG");
    s.menu_art_off = text_of("QEL_MENU_ART") == "0";
    s.game_lettering = text_of("QEL_MENU_GAME_LETTERING") == "1";
    s.hero_ui_capture = text_of("QEL_HERO_UI_CAPTURE");
    s.data_root = text_of("QEL_DATA_ROOT");
    return s;
}

const UiSwitches& ui_switches() {
    // process-wide: switches read once, from the start copy of the environment
    static StartRecord<UiSwitches> record(&read_ui_switches);
    return record.get();
}

}  // namespace qel::ui
