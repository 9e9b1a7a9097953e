// The PC menu's state and the code that draws it, shared by the menu's
// source files: the frame (menu_frame.cpp), the tab strip, help strip and
// footer (menu_bands.cpp), input and shortcuts (menu_input.cpp), popups
// (menu_popups.cpp), Apply & save and reverts (menu_apply.cpp), the pages
// (pages/) and the diagnostics (menu_diagnostics.cpp).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/texture_registry.h"
#include "runtime/host/ui/pc_menu/menu_rows.h"
#include "runtime/host/ui/pc_menu/performance_readout.h"
#include "runtime/host/ui/pc_menu/pc_menu.h"
#include "runtime/scene_source/previews/preview_manifest.h"
#include "runtime/settings/presets/profile_store.h"
#include "runtime/settings/settings_catalog.h"

namespace qel {
namespace ui {
class FrontEndPages;
}

// Opens the popup `id` when `requested` (clearing it) and begins it as a
// borderless modal `width` points wide, centred on the display. On true the
// caller draws it, then calls ImGui::EndPopup() and ImGui::PopStyleVar().
bool begin_centred_modal(const char* id, bool& requested, float width);
// The menu's name of action 0..9 ("Up" .. "Buy health"); "" past the end.
const char* menu_action_label(std::size_t action);

namespace pc_menu {
// The Controls page's controller dropdown for a player whose stored choice
// is `current`: the stored values and the texts shown, and the entry shown.
struct DeviceChoices {
    std::vector<std::string> values, texts;
    int index = 0;
};
DeviceChoices device_choices(const std::vector<MenuGamepad>& devices, const std::string& current);
// Gives player 0..3 the controller choice `chosen`; another player who held
// that controller takes this player's old choice. True when one did.
bool assign_device(PcSettings& settings, std::size_t player, const std::string& chosen);
}  // namespace pc_menu

struct PcMenu::Impl {
    enum class ProfileDialog : int { None = 0, Save = 1, Rename = 2 };

    Impl(const PcSettings& saved, PcMenuCallbacks callbacks, Clock clock);

    // Frame (menu_frame.cpp).
    void open();
    bool close();
    void draw();
    // The frame's steps, in the order draw() takes them.
    struct Regions;
    // help_height: the help strip's height in design pixels.
    static Regions regions(float W, float H, float s, float help_height = 48);
    void begin_row_frame();
    // False when the menu closed on a close request (the frame ends there).
    bool handle_close_request();
    // The backdrop, the menu's root window and its stone panel; the
    // window's draw list.
    ImDrawList* begin_menu_window(float W, float H, float s, const Regions& r);
    // The tab's page in its scrolling child, with the scroll cues.
    void draw_page(ImDrawList* list, const ImRect& body, float s, int start_tab);
    void run_popups();
    // Keeps the tab's focused row and what the help strip describes.
    void remember_focus();
    // The keyboard focus back on the page's row it was on before a dialog or
    // list took it, at once: closed between frames (Escape), a dialog leaves
    // ImGui's focus in its own window, where the next frame's keys would act
    // on nothing.
    void refocus_row();
    bool keyboard_captured() const;
    double now() const { return transaction.clock(); }
    void set_status(const std::string& text);
    void section(const char* title);
    // The menu's colours and padding for ImGui's own sliders and fields.
    static void push_field_style();
    static void pop_field_style();
    void note(const std::string& text, ui::Colour colour);
    bool choice(const char* id, const std::vector<std::string>& values, const std::vector<std::string>& labels,
                std::string& value, float width);
    const PcSettings& draft() const { return transaction.draft; }
    PcSettings& draft() { return transaction.draft; }
    const PcSettings& saved() const { return transaction.saved; }
    bool unsaved() const { return transaction.draft != transaction.saved; }

    // Bands (menu_bands.cpp).
    void header(ImDrawList* list, const ImRect& r, float s);
    void help_strip(ImDrawList* list, const ImRect& r, float s);
    void footer(ImDrawList* list, const ImRect& r, float s);

    // Input (menu_input.cpp).
    bool process_event(const SDL_Event& e);
    void shortcuts();
    void note_pad_device(SDL_JoystickID which);

    // Apply & save and reverts (menu_apply.cpp).
    int apply_and_save();
    // The live preview: the saved settings with the draft's picture settings
    // go to the host whenever they change; the saved settings once more when
    // the draft's picture is back at the saved one.
    void follow_preview();
    void send_preview(const PcSettings& settings);
    void reset_focused();
    void restore_tab_defaults();
    void revert_all();
    void revert_tab();
    void revert_tab_or_all();

    // Popups (menu_popups.cpp).
    void confirmation_popup();
    void leave_dialog();
    void choose_leave_now(LeaveChoice choice);
    void profile_popup();
    void profile_action();
    void binding_popup();

    // Pages (pages/).
    void general_page();
    // The General tab's sections, in page order.
    void general_screen_rows();
    void general_pacing_rows();
    void general_interface_rows();
    void general_play_style_rows();
    void general_system_rows();
    void general_about();
    // A row body: a switch over a draft flag.
    pc_menu::Control switch_body(const char* id, bool PcSettings::*field);
    void enhancements_page();
    // The Enhancements page's rows (pages/enhancements_page.cpp).
    void option_row(const char* key);
    void preset_row();
    void presentation_rows();
    // The CRT filter's preset load in the status line: "Loading the CRT
    // filter ..." while it loads, and why it was refused when it is.
    void look_load_note();
    // What the chosen CRT look does not do here, said for as long as it
    // stands (each frame, whatever the tab): the SDL renderer runs no look;
    // the look's preset was refused.
    void update_look_note();
    void anisotropy_row();
    void screen_filter_rows();
    // Whether a technique value runs here (technique_status's answer).
    MenuTechniqueStatus technique(const std::string& value) const;
    // A dropdown over technique values; under it, while the current value
    // does not run here, a line saying so. True on a pick.
    bool technique_choice(const char* id, const std::vector<std::string>& values,
                          const std::vector<std::string>& labels, std::string& value, float width);
    std::string best_native_aa() const;
    // Notes the entry highlighted in the open dropdown `id` for the live
    // preview: `apply` sets a record to the entry of the given index.
    void note_highlight(const char* id, const std::string& key, const std::function<void(PcSettings&, int)>& apply);
    // The GPU cost readout (pages/performance_panel.cpp).
    void performance_readout();
    void read_performance();
    void readout_block(const std::vector<pc_menu::ReadoutLine>& lines);
    void audio_page();
    // The Audio page's rows (pages/audio_page.cpp).
    void sound_rows();
    void audio_device_row();
    void mute_row();
    // Draws nothing: the Quality preset section has no detection result.
    void quality_rows();
    // The host's measurement of this PC's settings (a button row).
    void detect_quality_row();
    // Once a frame after the popups: the test hooks (the detection runs in
    // the host, with the menu closed).
    void quality_tick();
    // The "Preview images" section, last on the Enhancements page: starts
    // or stops the preview job and reports its progress.
    void preview_images_row();
    // Re-reads the preview cache's manifest at most once a second, or at
    // once when the job reports new results.
    void preview_refresh();
    // The focused option's before and after pictures at the right end of
    // the help strip; returns the width they take (0 when none drawn) and
    // sets `message` to the line to show instead, or clears it.
    float preview_images(ImDrawList* list, const ImRect& rect, float scale, const std::string& key,
                         std::string& message);
    void controls_page();
    void cheats_page();
    void catalog_rows(int tab);
    // The rows of a band, from their descriptors (pages/band_rows.cpp).
    void band_rows(MenuBand band);
    // Whether a technique (an anti-aliasing or frame-generation value,
    // "reflex") runs here: the host's answer when it gives one, else the
    // host facts'.
    MenuTechniqueStatus technique_status(const std::string& technique) const;
    // Why a catalog row cannot be used on this PC ("" when it can).
    std::string unavailable_reason(const std::string& key) const;
    void tab_tools_rows();
    void accessibility_rows();
    void profile_rows();
    ProfileStore profile_store() const;
    void refresh_profiles();
    void switch_profile(const std::string& name);
    void open_profile_dialog(ProfileDialog kind);
    void delete_managed();

    // The Controls page (pages/controls_page.cpp): the controller list of
    // the frame, the player buttons and the controller dropdown.
    void read_devices();
    void player_selector();
    void device_dropdown(float width);
    // Button mapping (pages/button_mapping.cpp).
    void chip_header();
    void binding_row(unsigned action);
    void reset_buttons_row();
    // The default keyboard and controller bindings for the page's player.
    void reset_player_buttons();
    // Stores an input for the capture's player, action and kind, swapping
    // it away from another action of the same player and kind.
    void set_binding(std::string input);
    // Binding capture (pages/binding_capture.cpp).
    void start_capture();
    // Whether a controller (its menu id, MenuGamepad::instance_id) may
    // answer the running capture.
    bool accepts_device(std::uint32_t instance_id) const;
    // The capture's share of the event handling; true when it took the event.
    bool capture_event(const SDL_Event& e);

    // Diagnostics (menu_diagnostics.cpp).
    void walk();
    bool draw_gallery(float scale);
    // The gallery of `which` (QEL_UI_GALLERY's value): "title", "pause" and
    // "pause_confirm" the front end, other names the installed hook; false
    // when the menu is to draw itself.
    bool draw_gallery_named(const std::string& which, float scale);
    // The navigation walk over the gallery's front end: D-pad down every
    // second frame from the fourth on, eight times, each entry logged.
    void gallery_walk_front(ui::FrontEndPages& front);
    void test_hooks();

    PcMenuCallbacks callbacks;
    std::shared_ptr<std::string> cause = std::make_shared<std::string>();
    SettingsTransaction transaction;
    bool opened = false;
    bool just_opened = false;
    int tab = 0;
    int player = 0;
    // The binding capture behind the Edit binding popup.
    struct Capture {
        std::uint32_t phase = 0;   // 0 idle, 1 the popup shows the binding, 2 listening for the input
        std::uint32_t player = 0;  // 0..3
        std::uint32_t action = 0;  // 0..9, in the order of `actions`
        bool controller = false;   // the controller binding (else the keyboard's)
        bool open_popup = false;   // the popup opens at its next draw
        // The menu id of the one controller that may answer; 0 none recorded.
        std::uint32_t start_device = 0;
        // Per controller (menu id): whether its left and right trigger may bind.
        std::unordered_map<std::uint32_t, std::array<bool, 2>> trigger_ready;
    } capture;
    // The connected controllers, read anew every frame of the Controls page.
    std::vector<MenuGamepad> devices;
    std::string status_note;
    std::string error_note;
    float last_volume = 1.0f;
    std::array<ImGuiID, 5> tab_focus{};
    ImGuiWindow* page_window = nullptr;
    bool restore_focus = false;
    // QEL_MENU_FOCUS=page at the last opening: the focus goes back to the
    // page's rows (which every opening asks for anyway).
    bool focus_page = false;
    int scrolled_tab = -1;
    float page_view_height = 0;  // the page's view last frame (the help strip may take room from it)
    int frames_open = 0;
    pc_menu::RowInfo subject;
    bool subject_valid = false;
    bool gamepad_in_use = false;
    int prompt_device = 0;  // the prompt family: 0 Xbox, 1 PlayStation, 2 Nintendo
    std::string restart_note;
    // The settings last sent to the live preview, while they differ from the
    // saved ones; the preview stops for unsaved settings after a failure.
    std::optional<PcSettings> live_preview;
    // The preview cache as last read by preview_refresh.
    double previews_read_at = -10;
    int previews_generation = 0;
    bool previews_ready = false;
    std::string previews_folder, previews_version;
    previews::Manifest previews_manifest;
    // The two pictures side by side in one texture of the registry.
    struct PreviewPictures {
        std::uint64_t texture = 0;  // 0 until the first pair is loaded
        std::string key;             // option | picture height | job generation
        int width = 0, height = 0;   // of each picture
        bool valid = false;
    } preview_pictures;
    ui::TextureRegistry* textures = nullptr;
    // A test picture behind the menu in place of the game's
    // (the scene hook), tried once per menu.
    void load_test_scene();
    std::uint64_t backdrop = 0;
    ImVec2 backdrop_size{1, 1};
    bool test_scene_tried = false;
    bool live_preview_stopped = false;
    bool close_requested = false;
    bool leave_requested = false;
    bool close_after_popups = false;
    float tab_indicator_x = -1.0f;
    double status_note_time = -10;
    // The CRT filter refusals the status line has told of.
    std::uint64_t look_failures_told = 0;
    // The standing words of the chosen CRT look (empty: it runs), and
    // whether they tell of a refusal.
    std::string look_note;
    bool look_note_refused = false;
    // The first press of "Reset saves" (menu clock); -10: not armed. It
    // outlives closing and opening the menu.
    double reset_saves_pressed_at = -10;
    // Controller buttons pressed since the last shortcut step, one bit per
    // SDL controller button: the shortcuts read them as ImGui's gamepad keys.
    std::uint32_t pad_pressed = 0;
    // The frame's own unsaved-changes popup is open (its ImGui popup follows).
    bool leave_open = false;

    // Enhancements: volumetric fog raised ray-traced lighting by itself.
    bool fog_raised_lighting = false;
    // The draft as it would be with the highlighted dropdown entry chosen
    // (the live preview shows it); dropped when a frame notes none.
    std::optional<PcSettings> highlight_settings;
    std::string highlight_key;
    double highlight_at = -10;
    bool highlight_seen = false;
    // The host's performance figures, read at most twice a second.
    MenuPerformance performance;
    bool performance_valid = false;
    double performance_read_at = -10;
    // When the live preview last sent settings to the host.
    double preview_sent_at = -10;

    // Profiles.
    std::vector<SettingsProfile> profiles;
    bool profiles_loaded = false;
    std::vector<std::pair<std::string, PcSettings>> profile_settings;
    std::string current_profile;
    double current_profile_matched_at = -10;
    std::string managed_profile;
    double delete_armed_at = -10;
    std::string delete_armed_name;
    ProfileDialog profile_dialog = ProfileDialog::None;
    bool profile_dialog_requested = false;
    std::array<char, 40> profile_name{};
    // Letters typed from the key that opens the dialog until its name field
    // takes the keyboard: they are the field's, given to it once it has it.
    std::vector<ImWchar> profile_typed_early;
    bool profile_field_active = false;
    std::string profile_dialog_error;
    bool profile_replace_armed = false;

    // Walk.
    int walk_frames = 0;
    int walk_steps = 0;
    int walk_start_tab = -1;
    std::string walk_last_label;
    int walk_repeats = 0;
    int walk_held_button = -1;
    bool walk_done = false;
    bool hooks_done = false;

    // The facade's own.
    std::vector<std::string> file_notes;
    SettingsTransaction::Outcome last_outcome = SettingsTransaction::unchanged;
    bool closed_by_itself = false;
    bool leave_quits = false;
    bool quit_after_leave = false;
};

}  // namespace qel
