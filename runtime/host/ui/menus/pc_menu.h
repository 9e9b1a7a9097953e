// PC menu shell: the PC settings menu over the game or the title. A page
// list down the left and the chosen page beside it; pages not built yet keep
// their place in the list, disabled, with a line saying they come later.
// Leaving with unsaved changes asks first (Apply and leave, Discard and
// leave, Keep editing).
// Everything the menu does to the program goes through PcMenuCallbacks, so
// settings application, presentation options and the quality detection can
// be joined later without touching the shell.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"
#include "runtime/settings/presets/settings_transaction.h"

namespace qel {

struct MenuGamepad {
    std::string identity;
    std::string name;
    std::uint32_t instance_id = 0;
    std::int32_t seat = -1;  // -1: none
};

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

// The menu's ways out, in this order; any may be empty (the menu then does
// without it).
struct PcMenuCallbacks {
    std::function<void(const PcSettings&)> apply;    // settings take effect now
    std::function<void(const PcSettings&)> persist;  // settings are saved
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
    // The menu runs without a game (the settings menu on its own): what acts
    // on the game is shown disabled, with the reason.
    bool settings_only = false;
};

class PcMenu {
public:
    struct Page {
        const char* name;
        bool available;
    };
    // The pages in list order.
    static const std::vector<Page>& pages();
    static constexpr const char* kLaterLine = "This page comes in a later update.";
    static constexpr const char* kNoGameLine =
        "Needs the game running: this settings menu was started without it.";
    // The notice after an Apply & save that found nothing to save.
    static constexpr const char* kNothingToSave = "No setting changed, so nothing was saved.";
    static constexpr const char* kSaved = "Settings saved.";

    PcMenu(const PcSettings& settings, PcMenuCallbacks callbacks);

    void open();
    // Closes at once, throwing unsaved changes away; whether it agreed to
    // close (not while a binding is being captured).
    bool close();
    bool is_open() const { return open_; }

    // The leave input (Escape, F1, the close button, a window close). With
    // nothing unsaved the menu closes; with unsaved changes it asks first
    // in the Unsaved changes dialog, and while that dialog is up the input
    // closes the dialog (keep editing). A display change on trial is
    // reverted instead (then a window close goes on to close). True when
    // the menu closed. `quit_after`: the leave came from a window close,
    // which goes on once the menu closed through it (take_quit_after_leave).
    bool request_leave(bool quit_after = false);
    // The draft differs from the saved settings, or a display change is on trial.
    bool has_unsaved_changes() const;
    bool leave_dialog_open() const { return leave_dialog_; }
    enum class LeaveChoice { apply_and_leave, discard_and_leave, keep_editing };
    // The dialog's buttons. Apply and leave closes only once the settings
    // were saved (not after a refused or failed apply, nor while a display
    // change waits to be kept).
    void choose_leave(LeaveChoice choice);
    // True once after the menu closed through a leave that came from a
    // window close.
    bool take_quit_after_leave();
    // The settings file's notes (lines skipped, unknown keys) the menu shows
    // above every page; empty for none.
    void set_file_notes(std::vector<std::string> notes) { file_notes_ = std::move(notes); }
    const std::vector<std::string>& file_notes() const { return file_notes_; }
    // While open; true when the menu consumed the event.
    bool process_event(const SDL_Event& event);
    // Ends a display trial that was not kept in time (the old settings return).
    void tick();
    // One frame of the menu (an ImGui frame is open). The close button may
    // close the menu; closed_by_itself() then answers true once.
    void draw(float ui_scale);
    bool take_closed_by_itself();
    bool capturing() const { return false; }

    void set_close_label(const std::string& text) { callbacks_.close_label = text; }
    const std::string& close_label() const { return callbacks_.close_label; }
    void set_player_devices(const std::array<std::string, 4>& identities);
    void select_page(std::size_t index);
    std::size_t page() const { return page_; }

    // Applies `settings` (apply callback) and saves them (persist callback)
    // through the menu's settings transaction: a display change is saved
    // only once kept (keep_display) within the trial, else the old settings
    // are applied again. False with the failing step's reason; nothing is
    // saved that did not take effect. The notice says what happened:
    // nothing to save, saved, or the display change waiting to be kept.
    bool apply_and_save(const PcSettings& settings, std::string& error);
    // The outcome of the last apply_and_save.
    SettingsTransaction::Outcome last_outcome() const { return last_outcome_; }
    // The display trial: keeps (saves) or reverts the change on trial.
    bool keep_display(std::string& error);
    void revert_display();
    const SettingsTransaction& transaction() const { return transaction_; }
    const PcSettings& settings() const { return settings_; }
    // The copy the pages edit.
    PcSettings& draft() { return draft_; }
    const std::string& last_error() const { return error_; }
    const std::string& notice() const { return notice_; }

private:
    void draw_page(std::size_t page, float scale);
    void draw_leave_dialog(float scale);
    void leave();

    PcSettings settings_;  // as last applied
    PcSettings draft_;     // as the pages edit it
    PcMenuCallbacks callbacks_;
    std::size_t page_ = 0;
    bool open_ = false;
    bool closed_by_itself_ = false;
    bool leave_dialog_ = false;
    bool leave_quits_ = false;   // the pending leave came from a window close
    bool quit_after_leave_ = false;
    std::vector<std::string> file_notes_;
    SettingsTransaction::Outcome last_outcome_ = SettingsTransaction::unchanged;
    std::string error_;
    std::string notice_;
    // The failing step's own text of the last apply or save.
    std::shared_ptr<std::string> cause_ = std::make_shared<std::string>();
    SettingsTransaction transaction_;
};

}  // namespace qel
