// Applying settings at run time: the single road by which a PcSettings value
// becomes the platform's running state. It validates, compiles the key
// bindings, changes the display part (window, SDL vsync, presenter stages
// and options, frame-texture filter) and rolls that back to the settings in
// force when it fails, then updates sound design, HD movies, prompts, audio
// device and volume, held frame, performance window, seats and pacing in a
// fixed order. Each apply makes the one value of the settings in force
// (applied_settings.h) and publishes it. A lighter preview applies the
// picture only. Main thread; what other threads read is published whole.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/gpu/device/presentation/presenter_types.h"
#include "runtime/host/settings/applied_settings.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// 4 players x 10 actions of SDL scancodes; 0 = unbound.
using KeyMap = std::array<std::array<std::uint32_t, PcSettings::kActionCount>, PcSettings::kPlayers>;

// SDL_GetScancodeFromName; 0 for a name SDL does not know.
int sdl_scancode_of(const std::string& name);

// The scancode table of the keyboard bindings; checks the controller names.
// Throws std::runtime_error "Unknown keyboard binding: NAME", "F1 and Escape
// are reserved for PC settings." or "Unknown controller binding: NAME".
KeyMap compile_keys(const PcSettings& settings, const std::function<int(const std::string&)>& scancode_of = sdl_scancode_of);

// The keyboard key names `after` holds that differ from `before` (the
// players' bindings and the cabinet switch keys), looked up as an apply looks
// them up; throws std::runtime_error "Unknown keyboard binding: NAME" for a
// name SDL does not know. (The settings check refuses F1 and Escape.)
void check_changed_key_names(const PcSettings& before, const PcSettings& after,
                             const std::function<int(const std::string&)>& scancode_of = sdl_scancode_of);

// The SDL gamepad button of a controller binding name (0-25, guide has no
// name); -2 for "left_trigger" and "right_trigger"; -1 for anything else.
int controller_button_of(const std::string& name);

// The display part of an apply, over the platform's window and presenters.
// Failing calls throw std::runtime_error ("label: SDL error").
class DisplayPart {
public:
    virtual ~DisplayPart() = default;
    virtual void apply_window(const PcSettings& settings) = 0;
    // The SDL renderer path; a refused vsync returns false with SDL's text.
    virtual bool has_sdl_renderer() const = 0;
    virtual bool set_renderer_vsync(bool on, std::string& error) = 0;
    // The GPU presenter path.
    virtual bool has_presenter() const = 0;
    // The renderer record of the settings applied (made once per apply).
    virtual void apply_presentation_stages(const RendererRecord& record) = 0;
    virtual void set_presenter_options(const gpu::PresentOptions& options) = 0;
    virtual void window_pixels(std::uint32_t& width, std::uint32_t& height, bool borderless) = 0;
    virtual void presenter_resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual void presenter_display_changed() = 0;
    // The SDL path's frame texture; `label` names a failure.
    virtual bool has_frame_texture() const = 0;
    virtual void set_frame_scale_nearest(bool nearest, const char* label) = 0;
};

// The rest of an apply's effects; an empty function is skipped.
struct ApplyEffects {
    // The sound-design map path to configure ("" turns the engine off).
    std::function<std::string()> sound_design_map;
    std::function<void(const std::string& map_path)> configure_sound_design;
    std::function<void(bool)> set_kill_sound;
    std::function<void(bool)> set_movie_overlay;
    std::function<void(const std::string& glyph_style)> set_prompt_style;
    std::function<void()> drop_held_frame;
    std::function<void()> restart_performance_window;
    std::function<void()> assign_devices;
    std::function<void()> clear_pacing;
    // Options built from the settings (when empty: present_options of the
    // settings and the apply's renderer record).
    std::function<gpu::PresentOptions(const PcSettings&)> present_options;
};

class SettingsApplier {
public:
    // Validates `in_force` (its error propagates). `start_given`: the
    // renderer variables the process was given at its start, kept for the
    // records of every apply and preview (null: those of the process
    // environment's start copy, read once here).
    SettingsApplier(const PcSettings& in_force, DisplayPart& display, ApplyEffects effects, std::ostream* err = nullptr,
                    std::shared_ptr<const RendererRecord> start_given = nullptr);

    // Applies; throws the validation error, a binding error, or after a
    // rolled-back display failure the first error's text (with
    // "; display restore failed: " and the rollback's text when that failed
    // too). Nothing but the display part changes before it succeeded.
    void apply(const PcSettings& settings);
    // The picture part only (quality trial runs): validation, then with a
    // presenter its stages and options (the scene's HD packs follow the
    // record handed there) and the movie overlay.
    void preview_settings(const PcSettings& settings);
    // An apply from outside the menu: refused with "Use the open settings
    // transaction to apply changes." while the menu is open.
    void apply_from_outside(const PcSettings& settings, bool menu_open);

    const PcSettings& settings() const { return settings_; }
    bool display_restore_failed() const { return display_restore_failed_; }
    const KeyMap& key_map() const { return key_map_; }

    // Any thread: the value of the settings in force, made once per apply
    // (a preview makes a record of its own): the display part, the
    // presenter's options, the run thread's hand-over to the board and the
    // sound out all take this one.
    std::shared_ptr<const AppliedSettings> applied() const { return applied_.load(std::memory_order_acquire); }
    // Its renderer record.
    std::shared_ptr<const RendererRecord> renderer_record() const { return applied()->record; }

    // Read by other threads.
    float volume() const { return volume_.load(); }
    std::string audio_device() const;
    std::uint64_t audio_device_generation() const { return device_generation_.load(); }

private:
    void apply_display(const PcSettings& s, const RendererRecord& record, const PcSettings& old, bool& window_changed);
    void rollback_display(const PcSettings& old, const RendererRecord& record, bool window_changed);
    void apply_hd_movies(const PcSettings& s);
    gpu::PresentOptions options_of(const PcSettings& s, const RendererRecord& record) const;
    std::ostream& err() const;

    PcSettings settings_;
    DisplayPart& display_;
    ApplyEffects effects_;
    std::ostream* err_;
    bool display_restore_failed_ = false;
    KeyMap key_map_{};
    std::shared_ptr<const RendererRecord> start_given_;
    // Published once per apply, replaced whole.
    std::atomic<std::shared_ptr<const AppliedSettings>> applied_;
    std::atomic<float> volume_{1.0f};
    mutable std::mutex device_mutex_;
    std::string device_name_;
    std::atomic<std::uint64_t> device_generation_{0};
};

}  // namespace qel
