// The General tab: profiles, the screen (window, size, refresh, widescreen,
// ambient light, frame pacing, brightness and HDR), the interface, the
// accessibility rows, the play style, the game and system actions and
// About. Every row is drawn through the menu's row templates and edits the
// draft only; the rows' conditions are read from the draft every frame, so
// a dependent row appears or goes in the frame its switch changes.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pages/general_controls.h"
#include "runtime/host/ui/pc_menu/pages/general_resets.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/profile/achievements.h"
#include "runtime/settings/presets/menu_quality.h"

namespace qel {
namespace {

using pc_menu::EntryList;

// A dropdown over `e`; Left and Right step the focused one as every list of
// the menu does. True with `index` set when the user picked or stepped.
bool pick(const char* id, const EntryList& e, int& index, float width) {
    // The shown entry is written to `index` first, so the caller's own start value doesn't matter,
    // and `index` holds the shown entry even when false is returned.
    index = e.index;
    bool picked = ui::dropdown(id, e.labels, index, width);
    // A pick made in the dropdown itself wins over a step in the same frame. The empty check must
    // stay: with no labels the upper bound would be -1, below the lower bound 0, which std::clamp
    // doesn't allow.
    if (const int step = ui::nav_step(); step != 0 && !picked && !e.labels.empty()) {
        const int next = std::clamp(index + step, 0, int(e.labels.size()) - 1);
        // A step against either end is no pick. With three entries and index 2, a step of +1
        // clamps back to 2, so false is returned and the caller leaves the draft alone.
        picked = next != index;
        index = next;
    }
    return picked;
}

}  // namespace

// The order of the calls is the order of the sections on the page. The settings file's notes go on
// top in the accent colour, one line each.
void PcMenu::Impl::general_page() {
    const ui::Palette& pal = ui::palette();
    for (const std::string& line : file_notes) note(line, pal.accent);
    profile_rows();
    general_screen_rows();
    general_interface_rows();
    accessibility_rows();
    general_play_style_rows();
    catalog_rows(0);  // the tab's further catalog settings
    general_system_rows();
    general_about();
}

// A switch row body over a draft flag.
pc_menu::Control PcMenu::Impl::switch_body(const char* id, bool PcSettings::*field) {
    // The closure keeps the id pointer and the member pointer, not a copy of the text, so `id`
    // must outlive it; the callers pass string literals. The draft is asked for when the row is
    // drawn, not when the closure is made. The width argument goes unused, as a toggle takes none.
    return [this, id, field](float) {
        if (ui::toggle(id, draft().*field)) {
            draft().*field = !(draft().*field);
            // The handlers on this page that edit the draft directly call forget_values after the
            // edit, so a new row's handler should do so too, once its last field is written.
            pc_menu::forget_values(draft());
        }
    };
}

void PcMenu::Impl::general_screen_rows() {
    section("Screen");
    pc_menu::row(
        "window_mode", "Window mode",
        [this](float w) {
            int i = 0;
            // The index goes into kWindowModes without a bounds check, which holds only while
            // window_mode_entries gives one label per mode, in the same order, and adds no custom
            // entry. An unknown spelling shows as windowed and stays in the draft until the user
            // picks.
            if (pick("##mode", pc_menu::window_mode_entries(draft().window_mode), i, w)) {
                draft().window_mode = pc_menu::kWindowModes[std::size_t(i)];
                pc_menu::forget_values(draft());
            }
        },
        "Windowed, borderless fullscreen (instant app switching) or exclusive fullscreen (lowest display latency).", true);
    // Only the exact text "borderless" hides the resolution row, so an unknown mode, shown as
    // windowed, still gets it. Width and height stay in the draft while the row is hidden and show
    // again once the mode changes back.
    if (draft().window_mode == "borderless") {
        note("Borderless fullscreen uses your desktop resolution.", ui::palette().text_faint);
    } else {
        pc_menu::row(
            "resolution", "Resolution",
            [this](float w) {
                std::vector<MenuDisplayMode> modes;
                // The host's callback is optional. Without it `modes` stays empty and the list
                // holds the common sizes alone.
                if (callbacks.display_capabilities) modes = callbacks.display_capabilities().modes;
                // The labels and the lookup after a pick must use this same vector, as the picked
                // index is a position in it.
                const std::vector<pc_menu::WindowSize> sizes = pc_menu::window_sizes(modes);
                const EntryList e = pc_menu::resolution_entries(sizes, draft().width, draft().height);
                int i = 0;
                // The "(custom)" entry sits one past the sizes: with 10 sizes it has index 10, and
                // 10 < 10 fails, so picking it keeps the stored width and height.
                if (pick("##resolution", e, i, w) && std::size_t(i) < sizes.size()) {
                    draft().width = sizes[std::size_t(i)].width;
                    draft().height = sizes[std::size_t(i)].height;
                    pc_menu::forget_values(draft());
                }
            },
            "Screen resolution. The 3D scene renders at this size; the upscalers in Enhancements trade it for speed.",
            true);
    }
    if (draft().window_mode == "fullscreen") {
        pc_menu::row(
            "fullscreen_refresh", "Refresh rate",
            [this](float w) {
                int i = 0;
                // The twelve rates have indices 0 to 11, so index 6 stores 144, while a custom
                // entry at index 12 fails the bound and the stored rate stays.
                if (pick("##refresh", pc_menu::refresh_entries(draft().fullscreen_refresh), i, w) &&
                    std::size_t(i) < pc_menu::kRefreshRates.size()) {
                    draft().fullscreen_refresh = pc_menu::kRefreshRates[std::size_t(i)];
                    pc_menu::forget_values(draft());
                }
            },
            "Exclusive fullscreen refresh rate. Automatic uses the monitor's preferred rate.", true);
    }
    pc_menu::setting_row(
        "widescreen", "Widescreen", "Fills the width of your display with the 3D view; the HUD keeps its arcade layout.",
        [this](float) {
            if (!ui::toggle("##widescreen", draft().widescreen)) return;
            draft().widescreen = !draft().widescreen;
            // This runs after the flip, so sync_companions is handed the draft with the new
            // widescreen value.
            sync_companions(draft(), "widescreen");
            // Switching widescreen on also needs the native scene source. This branch only ever
            // turns scene_source on, and the status line tells the user that a second setting
            // changed with the switch.
            if (draft().widescreen && !draft().scene_source) {
                draft().scene_source = true;
                set_status("Native 3D GPU pipeline enabled for this enhancement");
            }
            pc_menu::forget_values(draft());
        },
        "");
    // Read after the switch above has run, so the row follows it in the same frame. Hiding the row
    // doesn't clear wide_gameplay; the draft keeps the choice for when widescreen comes back on.
    if (draft().widescreen)
        pc_menu::setting_row("wide_gameplay", "Widescreen gameplay",
                             "The game plays across your whole screen: enemies and generators wake up, and players can "
                             "walk, anywhere you can see. Off keeps the arcade's 4:3 rules.",
                             switch_body("##wide_gameplay", &PcSettings::wide_gameplay), "");
    pc_menu::setting_row("ambient_light", "Ambient light",
                         "Lights the black borders beside the 4:3 picture with a soft glow of its colours.",
                         switch_body("##ambient_light", &PcSettings::ambient_light), "");
    general_pacing_rows();
}

void PcMenu::Impl::general_pacing_rows() {
    // The last argument of setting_row is the reason a row is locked, and an empty string leaves
    // it open. The multiplayer state is asked for on each draw, so the locks follow a party being
    // joined or left.
    const std::string party = pc_menu_multiplayer() ? pc_menu::kPartyRules : "";
    pc_menu::setting_row("vsync", "VSync",
                         "Prevents tearing. Turn off on G-SYNC or FreeSync monitors for the lowest latency.",
                         switch_body("##vsync", &PcSettings::vsync), "");
    // The stored values and the shown names are paired by position, so an entry added to one list
    // needs its partner at the same place in the other. Being static, the lists are built once and
    // the row's closure can use them without capturing them.
    static const std::vector<std::string> rate_values = {"arcade", "60", "uncapped"};
    static const std::vector<std::string> rate_names = {"Arcade (30 FPS)", "60 FPS", "Uncapped"};
    pc_menu::setting_row(
        "game_rate", "Game frame rate",
        "How often the game itself moves and draws in a level. Arcade is the original 30 pictures a second. 60 FPS "
        "runs the game at a real 60 and shows 60. Uncapped runs the same real 60 and smooth motion fills in up to "
        "your display's rate. Game speed is the same in all three. Local play only.",
        [this](float w) { choice("##game_rate", rate_values, rate_names, draft().game_rate, w); }, party);
    pc_menu::setting_row(
        "render_cap", "Frame rate limit", "Caps the displayed frame rate to save power and heat. Game speed never changes.",
        [this](float w) {
            int i = 0;
            // As with the refresh rates, a custom entry lies past the table: index 4 stores 120,
            // while index 9 fails the bound of nine and keeps the stored limit.
            if (pick("##cap", pc_menu::render_cap_entries(draft().render_cap), i, w) &&
                std::size_t(i) < pc_menu::kRenderCaps.size()) {
                draft().render_cap = pc_menu::kRenderCaps[std::size_t(i)];
                pc_menu::forget_values(draft());
            }
        },
        "");
    pc_menu::setting_row(
        "gamma", "Brightness", "1.00 is the original arcade brightness; higher brightens dark corridors.",
        [this](float w) {
            // Each push_field_style needs its pop_field_style, so a body that pushes must not
            // return early in between.
            push_field_style();
            ImGui::SetNextItemWidth(ui::px(w));
            // The slider writes straight into the draft. The part after ## serves as ImGui's id
            // and isn't shown, since the row draws the label, and AlwaysClamp holds typed values
            // to the range as well as dragged ones.
            bool changed =
                ImGui::SliderFloat("##gamma", &draft().gamma, 0.5f, 2.5f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
            if (const int step = ui::nav_step(); step != 0 && !changed) {
                // A step is 0.05, rounded to hundredths so that repeated steps don't gather float
                // error: 1.00 goes to 1.05, then 1.10. Near the end the clamp takes over: 2.48
                // plus 0.05 rounds to 2.53 and is stored as 2.50.
                draft().gamma = std::clamp(std::round((draft().gamma + 0.05f * float(step)) * 100) / 100, 0.5f, 2.5f);
                changed = true;
            }
            if (changed) pc_menu::forget_values(draft());
            pop_field_style();
        },
        "");
    // Locked only while HDR is off on a display the presenter says has none,
    // so HDR can always be switched off again.
    std::string no_hdr;
    // The lock needs a definite answer. With no callback, or no presenter present to report on the
    // display, the reason stays empty and the switch stays usable.
    if (!draft().hdr && callbacks.display_capabilities) {
        const MenuDisplayCapabilities caps = callbacks.display_capabilities();
        if (caps.presenter_present && !caps.hdr_capable) no_hdr = pc_menu::kNoHdrDisplay;
    }
    pc_menu::setting_row("hdr", "HDR", "High dynamic range output.",
                         switch_body("##hdr", &PcSettings::hdr), no_hdr);
    // What follows is drawn only with HDR on, so a row meant for both states has to go above this
    // return.
    if (!draft().hdr) return;
    // Builds the body for both HDR sliders. `value` is copied when the row is built, which happens
    // on each draw, and `store` is the setter that applies the coupling of peak and paper white.
    auto nits_slider = [this](const char* id, std::uint32_t value, int low, int high, auto store) {
        return [this, id, value, low, high, store](float w) {
            push_field_style();
            ImGui::SetNextItemWidth(ui::px(w));
            // ImGui edits this int copy rather than the draft, so a new value reaches the setting
            // only through `store`, where the coupling can adjust it.
            int v = int(value);
            bool changed = ImGui::SliderInt(id, &v, low, high, "%d nits", ImGuiSliderFlags_AlwaysClamp);
            if (const int step = ui::nav_step(); step != 0 && !changed) {
                // A key or pad step is a hundredth of the range in whole nits: (10000 - 400) / 100
                // = 96 for the peak and (500 - 80) / 100 = 4 for the paper white. The std::max
                // keeps a range under 100 nits from getting a step of 0.
                v = std::clamp(v + step * std::max(1, (high - low) / 100), low, high);
                changed = true;
            }
            if (changed) {
                store(std::uint32_t(std::clamp(v, low, high)));
                pc_menu::forget_values(draft());
            }
            pop_field_style();
        };
    };
    // Drawn before the paper white row, so a peak pushed up by a raised paper white shows on this
    // slider in the next frame.
    pc_menu::setting_row("hdr_peak", "HDR peak brightness", "Match your display's peak brightness in nits.",
                         nits_slider("##peak", draft().hdr_peak, 400, 10000,
                                     [this](std::uint32_t v) { pc_menu::set_hdr_peak(draft(), v); }),
                         "");
    pc_menu::setting_row("hdr_paper_white", "HDR paper white",
                         "How bright white is in HDR, in nits: the game's picture, its HUD, text and the menus.",
                         nits_slider("##paper", draft().hdr_paper_white, 80, 500,
                                     [this](std::uint32_t v) { pc_menu::set_hdr_paper_white(draft(), v); }),
                         "");
}

void PcMenu::Impl::general_interface_rows() {
    section("Interface");
    pc_menu::row(
        "ui_scale", "Menu text size",
        [this](float w) {
            int i = 0;
            // The steps are coarser than the stored scale. A scale of 1.05 lies between 0.87 and
            // 1.12 and shows as "Normal", and it stays 1.05 until a pick replaces it with that
            // step's own scale.
            if (pick("##uiscale", pc_menu::ui_scale_entries(draft().ui_scale), i, w)) {
                draft().ui_scale = pc_menu::ui_scale_of_step(i);
                pc_menu::forget_values(draft());
            }
        },
        "Size of this menu and the overlays.", true);
    pc_menu::row("show_performance", "Show FPS", switch_body("##perf", &PcSettings::show_performance),
                 "Shows the frame rate and game speed in the corner.", true);
    pc_menu::row("pause_unfocused", "Pause when unfocused", switch_body("##focus_pause", &PcSettings::pause_unfocused),
                 "Pauses the game and sound when you switch to another window.", true);
    pc_menu::row("skip_boot", "Skip start-up screens", switch_body("##skip_boot", &PcSettings::skip_boot),
                 "Goes straight to the title and attract mode instead of the arcade self-tests. Takes effect at the "
                 "next start of the game.",
                 true);
    pc_menu::row("update_check", "Check for updates", switch_body("##update_check", &PcSettings::update_check),
                 "On the title screen, shows a small note when a newer version is released.", true);
}

void PcMenu::Impl::general_play_style_rows() {
    section("Play style");
    const std::string party = pc_menu_multiplayer() ? pc_menu::kPartyRules : "";
    pc_menu::setting_row("console_saves", "Save progress automatically",
                         "Your heroes are saved every minute in a level, when you pause and when you close the game, "
                         "not only at exits and game over.",
                         switch_body("##console_saves", &PcSettings::console_saves), party);
    pc_menu::setting_row("free_play", "Free play",
                         "No coins: start, join and continue whenever you like. Off uses the arcade's coin pricing.",
                         switch_body("##free_play", &PcSettings::free_play), party);
    // The cost applies only to free play, so the row goes with the switch above; the amount stays
    // in the draft while hidden.
    if (draft().free_play)
        pc_menu::setting_row(
            "health_gold_cost", "Health cost in gold",
            "Gold per health point when you buy health or continue. A top-up needs the full price. A continue you "
            "can pay for brings you back at full health; without the gold it is free at half health. 0 makes health "
            "free.",
            [this](float w) {
                push_field_style();
                ImGui::SetNextItemWidth(ui::px(w));
                // At 0 the format holds no number field, so the slider shows the word "Free"
                // instead of "0.00 gold". It is chosen before the slider runs, so a change to or
                // from 0 shows its new wording in the next frame.
                const char* format = draft().health_gold_cost > 0 ? "%.2f gold" : "Free";
                bool changed = ImGui::SliderFloat("##health_gold", &draft().health_gold_cost, 0.0f, 4.0f, format,
                                                  ImGuiSliderFlags_AlwaysClamp);
                if (const int step = ui::nav_step(); step != 0 && !changed) {
                    // Steps are 0.25 gold, rounded to hundredths: 0.50 goes to 0.75, and 0.25
                    // stepped down reaches 0, which reads as free. The clamp stops a step at 0 and
                    // at 4.
                    draft().health_gold_cost = std::clamp(
                        std::round((draft().health_gold_cost + 0.25f * float(step)) * 100) / 100, 0.0f, 4.0f);
                    changed = true;
                }
                if (changed) pc_menu::forget_values(draft());
                pop_field_style();
            },
            party);
    if (draft().free_play) {
        static const std::vector<std::string> hint_values = {"smart", "always", "off"};
        static const std::vector<std::string> hint_names = {"Smart", "Always", "Off"};
        // Unlike its neighbours this row is given no party reason: the hint changes what one
        // player's HUD shows, not the shared rules.
        pc_menu::row(
            "health_hint", "Buy health hint",
            [this](float w) { choice("##health_hint", hint_values, hint_names, draft().health_hint, w); },
            "Shows the button that buys health, with the price, inside the bottom of your HUD plate. Smart: only when "
            "your health is low and you can pay for it. Always: whenever you can pay.",
            true);
    }
    pc_menu::setting_row("continue_countdown", "Continue countdown",
                         "When on, a fallen hero's continue offer runs out after a few seconds, as in the arcade.",
                         switch_body("##continue_countdown", &PcSettings::continue_countdown), party);
    pc_menu::setting_row("ingame_notifications", "On-screen notifications",
                         "Shows the arcade's central parchment banners in play: turbo attack callouts, hints, tips "
                         "and level-ups. Off hides them completely. Local play only.",
                         switch_body("##ingame_notifications", &PcSettings::ingame_notifications), party);
    // Paired by position with the names below, like the frame rate lists.
    static const std::vector<std::string> pace_values = {"arcade", "balanced", "fast"};
    static const std::vector<std::string> pace_names = {"Arcade (original)", "Balanced", "Fast"};
    pc_menu::setting_row(
        "boss_pace", "Boss pace",
        "How fast bosses go down. Arcade is the original: the same long fight for one hero as for four. Balanced "
        "halves a solo fight and shortens group fights; Fast cuts them to about a third. Local play only.",
        [this](float w) { choice("##boss_pace", pace_values, pace_names, draft().boss_pace, w); }, party);
}

void PcMenu::Impl::general_system_rows() {
    section("Game & System");
    const PcMenuHostInfo info = pc_menu_host_info();
    // Builds one row with a button that asks the host for the action `name`. The closure keeps the
    // `button` and `name` pointers, so they must be string literals or live as long.
    auto action = [this](const char* label, const std::string& help, const char* button, const char* name) {
        pc_menu::row(nullptr, label,
                     [this, button, name](float w) {
                         // The button call comes first in the test because it also draws the
                         // button; a missing callback then only drops the press.
                         if (!ui::button(button, ui::Kind::Secondary, w, true, 36) || !callbacks.host_action) return;
                         try {
                             callbacks.host_action(name);
                         } catch (const std::exception& e) {
                             // A failing host action becomes the menu's error note. Left uncaught,
                             // the exception would leave through the half-drawn page and skip the
                             // rest of its ImGui calls.
                             error_note = e.what();
                         }
                     },
                     help, true);
    };
    // The operator menu belongs to a running game and holds rules such as difficulty, so it is
    // offered only while a game runs and outside multiplayer.
    if (callbacks.host_action && info.game_runs && !pc_menu_multiplayer())
        action("Arcade operator menu", "The original cabinet service menu: difficulty, free play and starting lives.",
               "Open operator menu", "operator_menu");
    if (callbacks.host_action) {
        // The count is the achievements page's own.
        const std::string achievements = "Your " + std::to_string(achievements::definitions().size()) +
                                         " achievements: progress, unlock dates and points.";
        action("Achievements", achievements, "View achievements", "achievements");
        action("Set up game files", "Runs the ROM and disk setup again.", "Run setup again", "reimport");
    }
    if (!info.save_folder.empty()) {
        pc_menu::row(
            nullptr, "Reset saves",
            [this, folder = info.save_folder](float w) {
                // Worked out before the button is drawn, as it picks the label and colour too.
                // After a first press at 100.0 a second press counts up to just before 105.0; at
                // 105.0 the button is back to its first state.
                const bool armed = now() - reset_saves_pressed_at < pc_menu::kResetSavesArmSeconds;
                // One id for both labels, so the keyboard or pad focus stays
                // on the button for the second press.
                if (!ui::button(armed ? "Press again to confirm###reset_saves" : "Reset saves###reset_saves",
                                armed ? ui::Kind::Primary : ui::Kind::Secondary, w, !folder.empty(), 36))
                    return;
                // The first press only notes the time. A press after the window has run out lands
                // here as well and arms the button afresh.
                if (!armed) {
                    reset_saves_pressed_at = now();
                    return;
                }
                // Disarms the button: now() is then at least 10 seconds past this value, beyond
                // the 5 second window, as long as the clock isn't negative. It is done before the
                // write, so after a failed write the user has to press twice again.
                reset_saves_pressed_at = -10;
                try {
                    // This throws on failure, so the status line below it is set only once the
                    // marker is on disk.
                    pc_menu::write_reset_marker(folder);
                    set_status("At the next start the game's saves move to a backup folder; hero profiles and achievements stay");
                } catch (const std::exception& e) {
                    error_note = std::string("Could not mark saves for reset: ") + e.what();
                }
            },
            "At the next start, moves the game's own saves (the cabinet's memory and the game's disk writes) into a dated "
            "backup folder in the save folder, and the game begins without them. Hero profiles, achievements and "
            "settings stay.",
            true);
    }
    pc_menu::row(
        nullptr, "Reset all settings",
        [this](float w) {
            // One press is enough here, unlike for the saves, because only the draft changes and
            // the stored settings stay as they are until the user applies.
            if (!ui::button("Reset all settings", ui::Kind::Secondary, w, true, 36)) return;
            pc_menu::reset_all_settings(draft());
            pc_menu::forget_values(draft());
            set_status("All settings restored to defaults; apply to save");
            // Without these two lines the error and status text of an earlier apply would stay
            // beside settings it no longer describes.
            transaction.error.clear();
            transaction.status.clear();
        },
        "Restores every option and control to its default. Apply to save.", true);
    // Either condition alone brings the note up. The draft is read after the reset row has run, so
    // a reset made in this frame already counts.
    if (draft().renderer != "gpu_fast" || !draft().scene_source)
        note("This settings file selects a reference renderer; Reset all settings restores the fast GPU renderer.",
             ui::palette().text_faint);
}

void PcMenu::Impl::general_about() {
    section("About");
    const PcMenuHostInfo info = pc_menu_host_info();
    const ui::Colour muted = ui::palette().text_faint;
    if (!info.save_folder.empty()) note("Saves: " + info.save_folder, muted);
    // The disk the run was given or would look for is named only when it is
    // there (looked at once per path, not every frame).
    // process-wide: the disk is looked at once per path, not every frame
    static std::string checked_disk;
    static bool disk_there = false;
    // The remembered path starts empty, so an empty info.disk matches it and the disk line stays
    // off. A new path is checked once and its answer kept until the path changes again.
    if (info.disk != checked_disk) {
        checked_disk = info.disk;
        std::error_code ec;
        // The error_code form reports a path that can't be examined as false instead of throwing
        // while the page is being drawn.
        disk_there = !info.disk.empty() && std::filesystem::is_regular_file(info.disk, ec);
    }
    if (disk_there) note("Disk: " + info.disk, muted);
    // A host that gives no build text gets the port's fixed name, so this line is drawn in either
    // case.
    note(info.build.empty() ? std::string("Tolvane Ashkeep PC port") : info.build, muted);
    if (!info.version.empty()) note(info.version, muted);
    if (pc_menu_ships_nvidia(info))
        note("NVIDIA, DLSS, GeForce RTX and NVIDIA Reflex are trademarks of NVIDIA Corporation.", muted);
}

void PcMenu::Impl::accessibility_rows() {
    section("Accessibility");
    static const std::vector<std::string> values = {"off", "protanopia", "deuteranopia", "tritanopia"};
    static const std::vector<std::string> names = {"Off", "Protanopia (red-weak)", "Deuteranopia (green-weak)",
                                                   "Tritanopia (blue-weak)"};
    pc_menu::setting_row("colour_assist", "Colour-blind assist",
                         "Shifts the colours of the whole picture so the four player colours stay apart. The game itself is unchanged.",
                         [&](float w) {
                             choice("##colour_assist", values, names, draft().colour_assist, w);
                             // The highlighted mode is offered as the live preview before it is chosen.
                             note_highlight("##colour_assist", "colour_assist",
                                            [](PcSettings& s, int i) {
                                                // The highlighted index can lie outside the list, so
                                                // both ends are checked and `s` is left unchanged
                                                // then. The lambda captures nothing, which works
                                                // because `values` is static.
                                                if (i >= 0 && std::size_t(i) < values.size())
                                                    s.colour_assist = values[std::size_t(i)];
                                            });
                         },
                         "");
    pc_menu::setting_row("hud_opacity", "HUD opacity",
                         "How solid the HUD is over the 3D game. The game's own 2D screens and menus stay solid.",
                         [&](float w) {
                             push_field_style();
                             ImGui::SetNextItemWidth(ui::px(w));
                             int v = int(draft().hud_opacity);
                             bool changed = ImGui::SliderInt("##hud_opacity", &v, 40, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp);
                             if (const int step = ui::nav_step(); step != 0 && !changed) {
                                 // The step may leave the range here; the clamp below handles it
                                 // before the conversion to unsigned. 98 plus 5 gives 103 and is
                                 // stored as 100, and 40 less 5 is stored as 40.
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
                         switch_body("##menu_high_contrast", &PcSettings::menu_high_contrast), "");
}

}  // namespace qel
