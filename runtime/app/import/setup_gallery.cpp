// The interface gallery's setup screens.
#include "runtime/app/import/setup_gallery.h"

#include <filesystem>
#include <memory>

#include "runtime/app/import/import_screen.h"
#include "runtime/host/ui/screens/pages/players_screen.h"

namespace qel {
namespace {

std::unique_ptr<ImportScreen>& gallery_screen() {
    // process-wide: the setup screens' gallery the menu reaches from main before any run owns a window
    static std::unique_ptr<ImportScreen> screen;
    return screen;
}

// Two made-up controllers, both joined on the Players screen.
const std::vector<PlayersScreenPad>& gallery_pads() {
    static const std::vector<PlayersScreenPad> pads = {
        {1001, "pad-a", "Xbox Wireless Controller", "Xbox"},
        {1002, "pad-b", "DualSense Wireless Controller", "PlayStation"},
    };
    return pads;
}

std::unique_ptr<PlayersScreen>& gallery_players() {
    // process-wide: the setup screens' gallery the menu reaches from main before any run owns a window
    static std::unique_ptr<PlayersScreen> screen;
    return screen;
}

}  // namespace

bool setup_gallery(const std::string& name, float scale) {
    if (name == "players") {
        std::unique_ptr<PlayersScreen>& players = gallery_players();
        if (!players) {
            players = std::make_unique<PlayersScreen>([] { return gallery_pads(); },
                                                      [](const std::array<std::string, 4>&) {},
                                                      std::array<std::string, 4>{"W A S D, J K L", "Arrows, keypad 1 2 3", "", ""});
            // Each pad presses its south button, and joins as the screen's rules say.
            for (const PlayersScreenPad& pad : gallery_pads()) {
                SDL_Event e{};
                e.type = SDL_CONTROLLERBUTTONDOWN;
                e.cbutton.which = SDL_JoystickID(pad.pad);
                e.cbutton.button = SDL_CONTROLLER_BUTTON_A;
                players->process_event(e);
            }
        }
        players->draw(scale);
        return true;
    }
    const std::string prefix = "setup_";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    std::unique_ptr<ImportScreen>& screen = gallery_screen();
    if (!screen) {
        const bool reimport = name == "setup_reimport";
        // Nothing is written there: a showcase starts no import.
        std::error_code ec;
        const std::filesystem::path unused = std::filesystem::temp_directory_path(ec) / "qel_gallery_unused";
        screen = std::make_unique<ImportScreen>(reimport ? ImportScreen::Mode::Reimport : ImportScreen::Mode::FirstRun,
                                                unused, nullptr);
        screen->show_for_test(reimport ? "files" : name.substr(prefix.size()));
    }
    screen->draw(scale);
    return true;
}

void reset_setup_gallery() {
    gallery_screen().reset();
    gallery_players().reset();
}

const PlayersScreen* gallery_players_screen() { return gallery_players().get(); }

}  // namespace qel
