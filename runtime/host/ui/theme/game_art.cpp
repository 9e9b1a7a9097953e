// The menu theme's fonts and game art.
#include "runtime/host/ui/theme/game_art.h"

#include "runtime/host/ui/kit/ui_kit.h"

namespace qel::menu_theme {
namespace {

struct AtlasRecord {
    ImFontAtlas* atlas = nullptr;
    std::uint32_t generation = 0;
    ImFont* title = nullptr;
    ImFont* gothic = nullptr;
};
AtlasRecord g_atlas;

bool current() {
    return ImGui::GetCurrentContext() != nullptr && g_atlas.atlas == ImGui::GetIO().Fonts &&
           g_atlas.generation == ui::fonts_generation();
}

}  // namespace

ImFont* title_font() { return current() && g_atlas.title != nullptr ? g_atlas.title : ui::font(ui::Font::Label); }

ImFont* gothic_font() {
    if (current() && g_atlas.gothic != nullptr) return g_atlas.gothic;
    return title_font();
}

}  // namespace qel::menu_theme
