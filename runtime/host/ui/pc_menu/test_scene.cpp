// The menu's test backdrop: a test's scene hook names a binary PPM that the
// menu shows behind itself in place of the game's picture, so that captures
// of the menu over a scene need no game.
#include <cstdlib>
#include <iostream>
#include <string>

#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/host/ui/pc_menu/menu_switches.h"

namespace qel {

void PcMenu::Impl::load_test_scene() {
    if (test_scene_tried) return;
    test_scene_tried = true;
    const std::string& name = pc_menu::menu_test_hooks().scene;
    if (name.empty()) return;
    previews::Image picture;
    bool short_file = false;
    if (!previews::read_ppm(name, picture, 8192, &short_file)) {
        std::cout << (short_file ? "Test scene: short file: " : "Test scene: not a binary PPM: ")
                  << name << "\n";
        return;
    }
    if (textures == nullptr) return;
    backdrop_size = ImVec2(float(picture.width), float(picture.height));
    backdrop = textures->create(std::uint32_t(picture.width), std::uint32_t(picture.height), std::move(picture.pixels));
}

}  // namespace qel
