// PC menu: the settings menu over the game or the title, as the rest of the
// program sees it. The platform layer owns one, opens it (F1, a
// controller's Guide button, the L3+R3 chord, the pause page's Options),
// feeds it SDL events, ticks and draws it once per frame and closes it.
// Five tabs (General, Enhancements, Audio, Controls, Cheats) edit a draft
// of the settings inside a settings transaction; Apply & save applies and
// saves it, with a 15-second keep-or-revert trial for display changes.
// Everything the menu does to the running program goes through
// PcMenuCallbacks. Main thread only.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/pc_menu/ui_gallery_hook.h"
#include "runtime/settings/gamepad_bindings.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/settings/presets/settings_transaction.h"

namespace qel {

namespace ui {
class TextureRegistry;
}

struct MenuGamepad {
    std::string identity;  // the form stored in pN_gamepad_device
    std::string name;      // may be empty
    // SDL's joystick instance id + 1 (SDL2 numbers the first joystick 0), so
    // that 0 names no controller; menu_pad_id gives it for an event's.
    std::uint32_t instance_id = 0;
    std::int32_t seat = -1;  // the player seat 0..3 it drives now; -1: none
};

// The menu's id of the controller of an SDL event (`which`).
inline std::uint32_t menu_pad_id(SDL_JoystickID which) { return std::uint32_t(which) + 1; }
// The label of a controller binding: "Unbound" for an empty text, "Left
// trigger" / "Right trigger", a button's label, else "Unknown binding".
const char* gamepad_binding_label(const std::string& token);

struct MenuInputSnapshot {
    std::uint32_t buttons = 0;
    std::int16_t stick_x = 0, stick_y = 0;
    bool controller_present = false;
};

struct MenuDisplayMode {
    int width = 0, height = 0;
    float refresh_hz = 0.0f;
};

struct MenuDisplayCapabilities {
    bool hdr_capable = false;
    bool tearing_allowed = false;
    bool presenter_present = false;
    std::vector<MenuDisplayMode> modes;
};

struct MenuPerformance {
    double presented_fps = 0, sampled_scene_gpu_ms = 0, current_scene_gpu_ms = 0, refresh_hz = 0;
    std::uint32_t output_width = 0, output_height = 0;
    std::uint64_t video_memory_used = 0, video_memory_budget = 0;
    bool rebuilding = false;
    std::string display;
};

// The CRT filter's preset as the presentation stages have it: whether one is
// being loaded (from the request until its first frame is made), and the
// refusals so far with the reason of the last; whether the look asked for
// now is refused; whether the window has no stage to run a look at all (it
// shows through the SDL renderer).
struct MenuLookLoad {
    bool loading = false;
    std::string preset;  // the file asked for; empty for none
    std::uint64_t failures = 0;
    std::string error;
    bool refused = false;
    bool no_post_stage = false;
};

// The menu's ways out, in this order; any may be empty (the menu then does
// without it).
struct PcMenuCallbacks {
    std::function<void(const PcSettings&)> apply;    // settings take effect now; throws on failure
    std::function<void(const PcSettings&)> persist;  // settings are saved; throws on failure
    std::function<std::vector<MenuGamepad>()> gamepads;
    std::function<std::array<MenuInputSnapshot, 4>()> inputs;
    std::function<MenuDisplayCapabilities()> display_capabilities;
    // Whether a technique is available, with the reason when not.
    std::function<bool(const std::string& technique, std::string& reason)> technique_status;
    std::string close_label = "Resume game";
    std::function<void(const std::string& action)> host_action;
    std::function<std::vector<std::string>()> audio_device_names;
    std::function<void(const PcSettings&)> preview;
    std::function<MenuPerformance()> performance;
    std::function<MenuLookLoad()> look_load;
    // The menu runs without a game (the settings menu on its own).
    bool settings_only = false;
    // The gallery of other screens (empty: none).
    UiGalleryHook gallery;
};

class PcMenu {
public:
    struct Impl;
    using Clock = SettingsTransaction::Clock;

    // The tab names, in tab order.
    static const std::array<const char*, 5>& tab_names();

    // An empty clock measures with the steady clock (seconds); tests step
    // their own.
    PcMenu(const PcSettings& saved, PcMenuCallbacks callbacks, Clock clock = {});
    ~PcMenu();
    PcMenu(PcMenu&&) noexcept;
    PcMenu& operator=(PcMenu&&) noexcept;

    // The interface's texture registry, through which the menu shows the
    // option preview pictures (none: no pictures).
    void set_textures(ui::TextureRegistry* textures);

    void open();
    // Throws the draft away and closes; false (the menu stays open) when a
    // display trial's restore failed.
    bool close();
    bool is_open() const;
    // Open, and its next frame sets the keyboard focus it lands on (its first
    // frame, a tab just changed to): the presses that come before it wait for
    // the frame after, which has the focus ImGui acts on.
    bool focus_due() const;
    // True when the menu consumed the event (it must reach neither the
    // game nor ImGui's own handling).
    bool process_event(const SDL_Event& event);
    // Ends a display trial whose 15 seconds ran out (the old settings return).
    void tick();
    // One frame of the menu; an ImGui frame is open. The scale is the
    // menu's own (from the draft's menu size and the display).
    void draw();
    void draw(float) { draw(); }

    // index 0..16 selects the tab of that page; above 16 throws
    // std::out_of_range "unknown settings page".
    void select_page(unsigned index);
    int tab() const;
    void set_tab(int tab);
    int player() const;
    void set_close_label(const std::string& text);
    const std::string& close_label() const;
    void set_player_devices(const std::array<std::string, 4>& devices);
    // A binding capture waits for a key or button.
    bool capturing() const;
    // The settings transaction has an apply in progress (a display trial).
    bool confirmation_pending() const;
    const PcSettings& saved_settings() const;
    const PcSettings& settings() const { return saved_settings(); }
    PcSettings& draft();
    void adopt_settings(const PcSettings& settings);
    // The draft becomes `settings`, then Apply & save; true for the codes
    // 0 (already saved), 1 (saved) and 2 (display trial started).
    bool apply_and_save(const PcSettings& settings, std::string& message);
    // As apply_and_save, with a display trial confirmed at once.
    bool apply_and_save_for_test(const PcSettings& settings, std::string& message);
    SettingsTransaction::Outcome last_outcome() const;
    // The display trial's Keep and save and Revert.
    bool keep_display(std::string& error);
    void revert_display();
    const SettingsTransaction& transaction() const;

    // Leaving: with nothing unsaved the menu closes; with unsaved changes
    // the Unsaved changes dialog asks first, and while it is up the same
    // input keeps editing. A display trial is reverted instead (a window
    // close then goes on). True when the menu closed. `quit_after`: the
    // leave came from a window close (see take_quit_after_leave).
    bool request_leave(bool quit_after = false);
    bool has_unsaved_changes() const;
    bool leave_dialog_open() const;
    enum class LeaveChoice { apply_and_leave, discard_and_leave, keep_editing };
    // The Unsaved changes dialog's buttons.
    void choose_leave(LeaveChoice choice);
    bool take_quit_after_leave();
    // The menu closed by itself during draw or a dialog choice (true once).
    bool take_closed_by_itself();

    // The settings file's notes (lines skipped, unknown keys), shown at the
    // top of the General tab.
    void set_file_notes(std::vector<std::string> notes);
    const std::vector<std::string>& file_notes() const;

    // The help strip's lines, for tests and diagnostics.
    const std::string& status_note() const;
    const std::string& error_note() const;
    const std::string& look_note() const;
    const std::string& restart_note() const;

    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Forgets the gallery's front end, so the next name starts it afresh (tests).
void reset_ui_gallery_front();
namespace front_end {
class Model;
}
// The gallery's front-end model, null before the first title or pause name (tests).
const front_end::Model* ui_gallery_front_model();

// Quality levels, tab copies and apply timings, as the menu uses them.
void pc_menu_set_enhancement_level(PcSettings& settings, int level);
int pc_menu_enhancement_level(const PcSettings& settings);
bool pc_menu_copy_tab(PcSettings& to, const PcSettings& from, int tab);
// Some field the tab owns differs between the two records; false for a tab
// outside 0..4.
bool pc_menu_tab_differs(const PcSettings& a, const PcSettings& b, int tab);
// "instant", "preview", "play", "apply", "confirm" or "restart".
const char* pc_menu_apply_timing(const std::string& key);
// `base` with the picture settings of `source`.
PcSettings pc_menu_preview_settings(const PcSettings& base, const PcSettings& source);

}  // namespace qel
