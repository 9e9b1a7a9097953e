// The interface gallery's setup screens.
#include "runtime/app/import/setup_gallery.h"

#include <filesystem>
#include <memory>

#include "runtime/app/import/import_screen.h"

namespace qel {
namespace {

std::unique_ptr<ImportScreen>& gallery_screen() {
    static std::unique_ptr<ImportScreen> screen;
    return screen;
}

}  // namespace

bool setup_gallery(const std::string& name, float scale) {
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

void reset_setup_gallery() { gallery_screen().reset(); }

}  // namespace qel
