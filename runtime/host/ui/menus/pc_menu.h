// PC menu shell: the PC settings menu over the game or the title. A page
// list down the left and the chosen page beside it; pages not built yet keep
// their place in the list, disabled, with a line saying they come later.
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

    PcMenu(const PcSettings& settings, PcMenuCallbacks callbacks);

    void open();
    // Whether it agreed to close (not while a binding is being captured).
    bool close();
    bool is_open() const { return open_; }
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
    // saved that did not take effect.
    bool apply_and_save(const PcSettings& settings, std::string& error);
    // The display trial: keeps (saves) or reverts the change on trial.
    bool keep_display(std::string& error);
    void revert_display();
    const SettingsTransaction& transaction() const { return transaction_; }
    const PcSettings& settings() const { return settings_; }
    const std::string& last_error() const { return error_; }

private:
    void draw_page(std::size_t page, float scale);

    PcSettings settings_;  // as last applied
    PcSettings draft_;     // as the pages edit it
    PcMenuCallbacks callbacks_;
    std::size_t page_ = 0;
    bool open_ = false;
    bool closed_by_itself_ = false;
    std::string error_;
    std::string notice_;
    // The failing step's own text of the last apply or save.
    std::shared_ptr<std::string> cause_ = std::make_shared<std::string>();
    SettingsTransaction transaction_;
};

}  // namespace qel
