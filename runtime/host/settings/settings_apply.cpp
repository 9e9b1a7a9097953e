// Applying settings at run time, with the display rollback.
#include "runtime/host/settings/settings_apply.h"

#include <SDL.h>

#include <iostream>
#include <stdexcept>

#include "runtime/host/present/presentation_options.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/settings/gamepad_bindings.h"

namespace qel {
namespace {

// The pointer must hold an exception; both uses in apply() check that first. Rethrowing is how the
// stored type is recovered, and anything not derived from std::exception gets the fixed text.
std::string text_of(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "Unexpected host error";
    }
}

// Just the fields that need the window itself changed. Vsync and the scaling filter are handled on
// their own in apply_display(), so changing them does not disturb the window.
bool window_differs(const PcSettings& a, const PcSettings& b) {
    return a.width != b.width || a.height != b.height || a.window_mode != b.window_mode ||
           a.fullscreen_refresh != b.fullscreen_refresh;
}

// Integer scaling wins over the chosen filter: with it on, "linear" still gives nearest.
bool nearest_filter(const PcSettings& s) { return s.integer_scaling || s.scaling_filter == "nearest"; }

}  // namespace

// SDL answers 0 for a name it does not know, which is why the callers treat every code <= 0 as
// unknown.
int sdl_scancode_of(const std::string& name) { return static_cast<int>(SDL_GetScancodeFromName(name.c_str())); }

// Triggers are axes and have no button number; -2 keeps them apart from -1, the unknown name that
// compile_keys() rejects.
int controller_button_of(const std::string& name) {
    if (name == "left_trigger" || name == "right_trigger") return -2;
    return gamepad_button_of(name);
}

// Looks only at names that differ from `before`, so an unknown name that was already there does
// not block an unrelated change. An empty name means unbound and passes.
void check_changed_key_names(const PcSettings& before, const PcSettings& after,
                             const std::function<int(const std::string&)>& scancode_of) {
    const auto check = [&](const std::string& key, const std::string& was) {
        if (key != was && !key.empty() && scancode_of(key) <= 0)
            throw std::runtime_error("Unknown keyboard binding: " + key);
    };
    for (std::size_t p = 0; p < PcSettings::kPlayers; ++p)
        for (std::size_t a = 0; a < PcSettings::kActionCount; ++a)
            check(after.key_bindings[p][a], before.key_bindings[p][a]);
    // The operator keys are checked here as well; compile_keys() does not look at them.
    for (std::size_t i = 0; i < operator_names.size(); ++i) check(operator_key(after, i), operator_key(before, i));
}

// Checks every binding, changed or not, and throws at the first bad one. The map is built locally,
// so a throw leaves the caller's map alone. Unbound actions stay 0; controller names are checked
// but not stored in the result.
KeyMap compile_keys(const PcSettings& s, const std::function<int(const std::string&)>& scancode_of) {
    KeyMap keys{};
    for (std::size_t p = 0; p < PcSettings::kPlayers; ++p) {
        for (std::size_t a = 0; a < PcSettings::kActionCount; ++a) {
            const std::string& key = s.key_bindings[p][a];
            if (!key.empty()) {
                const int code = scancode_of(key);
                if (code <= 0) throw std::runtime_error("Unknown keyboard binding: " + key);
                // Compares the resolved code and not the name, so a different spelling that
                // resolves to the same key is refused too.
                if (code == SDL_SCANCODE_F1 || code == SDL_SCANCODE_ESCAPE)
                    throw std::runtime_error("F1 and Escape are reserved for PC settings.");
                keys[p][a] = static_cast<std::uint32_t>(code);
            }
            const std::string& pad = s.pad_bindings[p][a];
            if (!pad.empty() && controller_button_of(pad) == -1)
                throw std::runtime_error("Unknown controller binding: " + pad);
        }
    }
    return keys;
}

// Takes the settings as already in force: it fills the published values without touching the
// display or running an effect. Invalid settings or bindings throw out of the constructor. With no
// record given, the start record is made here and stays the base of every later apply and preview.
SettingsApplier::SettingsApplier(const PcSettings& in_force, DisplayPart& display, ApplyEffects effects,
                                 std::ostream* err,
                                 std::shared_ptr<const RendererRecord> start_given)
    : settings_(in_force),
      display_(display),
      effects_(std::move(effects)),
      err_(err),
      start_given_(start_given ? std::move(start_given) : std::make_shared<const RendererRecord>(start_given_record())) {
    in_force.validate();
    key_map_ = compile_keys(in_force);
    applied_.store(std::make_shared<const AppliedSettings>(applied_settings_of(in_force, *start_given_, nullptr)));
    volume_.store(in_force.volume);
    device_name_ = in_force.audio_device;
}

std::ostream& SettingsApplier::err() const { return err_ != nullptr ? *err_ : std::cerr; }

// A present_options hook replaces the standard derivation entirely, and the record is then not
// consulted.
gpu::PresentOptions SettingsApplier::options_of(const PcSettings& s, const RendererRecord& record) const {
    return effects_.present_options ? effects_.present_options(s) : present_options(s, record);
}

// Returns a copy made under the lock, because apply() may replace the name while another thread
// asks for it.
std::string SettingsApplier::audio_device() const {
    std::lock_guard<std::mutex> lock(device_mutex_);
    return device_name_;
}

// May throw halfway; window_changed then tells apply() whether the window needs to be rolled back.
// After a failed restore the real display state is unknown, so window and vsync are set again even
// where `s` equals `old`.
void SettingsApplier::apply_display(const PcSettings& s, const RendererRecord& record, const PcSettings& old,
                                    bool& window_changed) {
    if (display_restore_failed_ || window_differs(s, old)) {
        window_changed = true;  // noted first: a half-done window change is rolled back too
        display_.apply_window(s);
    }
    if (display_.has_sdl_renderer() && (display_restore_failed_ || s.vsync != old.vsync)) {
        std::string error;
        // A refused vsync is only a warning: it does not throw, so it triggers no rollback and the
        // rest of the settings still take effect.
        if (!display_.set_renderer_vsync(s.vsync, error))
            err() << "SDL vsync setting unavailable (" << error << "); continuing\n";
    }
    if (display_.has_presenter()) {
        display_.apply_presentation_stages(record);
        display_.set_presenter_options(options_of(s, record));
        std::uint32_t w = 0, h = 0;
        display_.window_pixels(w, h, s.window_mode == "borderless");
        // A size of 0 means that none is known, for instance without a window_pixels hook; the
        // presenter then keeps the size it has.
        if (w != 0 && h != 0) display_.presenter_resize(w, h);
        if (window_changed) display_.presenter_display_changed();
    }
    if (display_.has_frame_texture()) display_.set_frame_scale_nearest(nearest_filter(s), "scaling filter");
}

// Apart from the window, everything is set back without asking how far the apply came. A vsync
// error is dropped here, whereas a throw ends the rollback and makes apply() report the restore as
// failed.
void SettingsApplier::rollback_display(const PcSettings& old, const RendererRecord& record, bool window_changed) {
    if (window_changed) display_.apply_window(old);
    if (display_.has_sdl_renderer()) {
        std::string ignored;
        display_.set_renderer_vsync(old.vsync, ignored);
    }
    if (display_.has_presenter()) {
        display_.apply_presentation_stages(record);
        display_.set_presenter_options(options_of(old, record));
    }
    if (display_.has_frame_texture()) display_.set_frame_scale_nearest(nearest_filter(old), "restore scaling filter");
}

void SettingsApplier::apply_hd_movies(const PcSettings& s) {
    if (effects_.set_movie_overlay) effects_.set_movie_overlay(s.hd_movies == "enhanced");
}

// Everything that can reject the settings runs before the display is touched, and the new state is
// stored only once the display has accepted it. A throw therefore leaves the settings, keys and
// published value as they were.
void SettingsApplier::apply(const PcSettings& s) {
    s.validate();
    const KeyMap keys = compile_keys(s);
    // A copy is needed: settings_ is overwritten below, while the audio device comparison after
    // that still needs the former name.
    const PcSettings old = settings_;
    // The one value of this apply, with its one record.
    const std::shared_ptr<const AppliedSettings> in_force = applied();
    auto next = std::make_shared<const AppliedSettings>(applied_settings_of(s, *start_given_, in_force.get()));
    const RendererRecord& record = *next->record;

    bool window_changed = false;
    std::exception_ptr failure;
    try {
        apply_display(s, record, old, window_changed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string first = text_of(failure);
        std::exception_ptr restore;
        try {
            // Goes back to the record that was in force, not one derived anew from `old`, so the
            // presenter gets the same values as before.
            rollback_display(old, *in_force->record, window_changed);
        } catch (...) {
            restore = std::current_exception();
        }
        if (!restore) {
            display_restore_failed_ = false;
            throw std::runtime_error(first);
        }
        // Remembered across calls: the next apply sets the window and vsync again even if they
        // look unchanged. The message joins both texts, as in "A; display restore failed: B".
        display_restore_failed_ = true;
        throw std::runtime_error(first + "; display restore failed: " + text_of(restore));
    }

    display_restore_failed_ = false;
    settings_ = s;
    // The finished value is swapped in as a whole, so a reader on another thread gets either the
    // old settings or the new, not a mixture.
    applied_.store(std::move(next), std::memory_order_release);
    key_map_ = keys;
    // The map hook is asked only for "enhanced"; in the other cases an empty string is handed
    // over.
    if (effects_.configure_sound_design)
        effects_.configure_sound_design(s.audio_sound_design == "enhanced" && effects_.sound_design_map
                                            ? effects_.sound_design_map()
                                            : std::string());
    if (effects_.set_kill_sound) effects_.set_kill_sound(s.audio_kill_sound == "on");
    apply_hd_movies(s);
    if (effects_.set_prompt_style) effects_.set_prompt_style(s.glyph_style);
    if (s.audio_device != old.audio_device) {
        std::lock_guard<std::mutex> lock(device_mutex_);
        device_name_ = s.audio_device;
        // Raised after the name is stored and under the same lock, so whoever notices the new
        // number and then calls audio_device() gets the new name.
        device_generation_.fetch_add(1);
    }
    volume_.store(s.volume);
    if (effects_.drop_held_frame) effects_.drop_held_frame();
    if (effects_.restart_performance_window) effects_.restart_performance_window();
    if (effects_.assign_devices) effects_.assign_devices();
    if (effects_.clear_pacing) effects_.clear_pacing();
}

// Stores nothing, so settings_ and the published value still describe what is in force, and a
// later apply compares against that. Window, vsync, keys and sound are left alone. Without a
// presenter it still validates, then returns before the movie overlay is touched.
void SettingsApplier::preview_settings(const PcSettings& s) {
    s.validate();
    if (!display_.has_presenter()) return;
    const RendererRecord record = applied_renderer_record(s, *start_given_);
    display_.apply_presentation_stages(record);
    display_.set_presenter_options(options_of(s, record));
    apply_hd_movies(s);
}

// The refusal comes before any check of the settings, so with an open menu even valid ones throw
// and nothing changes.
void SettingsApplier::apply_from_outside(const PcSettings& s, bool menu_open) {
    if (menu_open) throw std::runtime_error("Use the open settings transaction to apply changes.");
    apply(s);
}

}  // namespace qel
