// The General tab: the settings file's notes, the profiles, the screen
// rows, the accessibility rows, the game and system actions and About with
// the host information.
#include <imgui.h>

#include <algorithm>
#include <exception>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {

void PcMenu::Impl::general_page() {
    const ui::Palette& pal = ui::palette();
    for (const std::string& line : file_notes) note(line, pal.accent);
    profile_rows();
    section("Screen");
    catalog_rows(0);  // with the accessibility section after the screen rows

    section("Game & System");
    auto action = [this](const char* label, const char* help, const char* name, const std::string& lock) {
        pc_menu::row(nullptr, label,
                     [&](float w) {
                         if (ui::button(label, ui::Kind::Secondary, w, lock.empty() && bool(callbacks.host_action), 36)) {
                             try {
                                 callbacks.host_action(name);
                             } catch (const std::exception& e) {
                                 error_note = e.what();
                             }
                         }
                     },
                     lock.empty() ? std::string(help) : "Not available: " + lock + ".", lock.empty());
    };
    const std::string no_game = callbacks.settings_only ? "needs the game running" : "";
    action("Operator menu", "Opens the arcade's own operator menu.", "operator_menu", no_game);
    action("Re-import game files", "Imports the ROM set and the disk image again.", "reimport", "");
    action("Players and controllers", "Chooses which controller each player uses.", "players", "");

    section("About");
    const PcMenuHostInfo info = pc_menu_host_info();
    note("Tolvane Ashkeep, native PC port. The arcade board runs as a model on this PC; the game files are your own.",
         pal.text_dim);
    auto line = [&](const char* label, const std::string& value) {
        if (!value.empty()) note(std::string(label) + ": " + value, pal.text_faint);
    };
    line("Version", info.version);
    line("Build", info.build);
    line("Settings", info.settings_file);
    line("Saves", info.save_folder);
    line("Disk", info.disk + (info.disk_status.empty() ? "" : " (" + info.disk_status + ")"));
    line("ROM set", info.rom_set + (info.sound_rom_status.empty() ? "" : " (" + info.sound_rom_status + ")"));
    line("Renderer", info.renderer);
    line("Graphics device", info.graphics_device.empty() ? kNoGraphicsDevice : info.graphics_device);
    line("Graphics driver", info.graphics_driver.empty() ? kNoGraphicsDevice : info.graphics_driver);
    const MenuTechniqueStatus rt = pc_menu_ray_tracing_status();
    line("Ray tracing", rt.available ? "available" : "not available: " + rt.reason);
    std::string libraries;
    for (const std::string& name : info.runtime_libraries) libraries += (libraries.empty() ? "" : ", ") + name;
    line("Vendor libraries", libraries.empty() ? kNoVendorLibraries : libraries);
    static const std::pair<const char*, const char*> techniques[] = {
        {"dlss_quality", "NVIDIA DLSS"}, {"fsr_quality", "AMD FSR"}, {"xess_quality", "Intel XeSS"}, {"reflex", "NVIDIA Reflex"}};
    for (const auto& [technique, name] : techniques) {
        const MenuTechniqueStatus t = technique_status(technique);
        line(name, t.available ? "available" : "not available: " + t.reason);
    }
    line("Notices", info.notices);
}

void PcMenu::Impl::accessibility_rows() {
    section("Accessibility");
    static const std::vector<std::string> values = {"off", "protanopia", "deuteranopia", "tritanopia"};
    static const std::vector<std::string> names = {"Off", "Protanopia (red-weak)", "Deuteranopia (green-weak)",
                                                   "Tritanopia (blue-weak)"};
    pc_menu::setting_row("colour_assist", "Colour-blind assist",
                         "Shifts the colours of the whole picture so the four player colours stay apart. The game itself is unchanged.",
                         [&](float w) { choice("##colour_assist", values, names, draft().colour_assist, w); }, "");
    pc_menu::setting_row("hud_opacity", "HUD opacity",
                         "How solid the HUD is over the 3D game. The game's own 2D screens and menus stay solid.",
                         [&](float w) {
                             push_field_style();
                             ImGui::SetNextItemWidth(ui::px(w));
                             int v = int(draft().hud_opacity);
                             bool changed = ImGui::SliderInt("##hud_opacity", &v, 40, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp);
                             if (const int step = ui::nav_step(); step != 0 && !changed) {
                                 v += 5 * step;
                                 changed = true;
                             }
                             if (changed) {
                                 draft().hud_opacity = std::uint32_t(std::clamp(v, 40, 100));
                                 pc_menu::forget_values(draft());
                             }
                             pop_field_style();
                         },
                         "");
    pc_menu::setting_row("menu_high_contrast", "High-contrast menu text",
                         "Brighter text and labels and a darker backdrop in these menus.",
                         [&](float) {
                             if (ui::toggle("##menu_high_contrast", draft().menu_high_contrast)) {
                                 draft().menu_high_contrast = !draft().menu_high_contrast;
                                 pc_menu::forget_values(draft());
                             }
                         },
                         "");
}

}  // namespace qel
