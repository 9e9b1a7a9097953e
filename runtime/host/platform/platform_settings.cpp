// The platform's settings in force and the road by which they change.
#include "runtime/host/platform/platform_settings.h"

#include <utility>

#include "runtime/gpu/stage_glue/stage_glue.h"
#include "runtime/host/input/input_players.h"
#include "runtime/host/movie_host.h"
#include "runtime/host/platform/platform_input.h"
#include "runtime/host/platform/platform_presenting.h"
#include "runtime/host/platform/platform_run_words.h"
#include "runtime/host/platform/platform_sound.h"
#include "runtime/host/platform/platform_window.h"
#include "runtime/host/settings/quality_autodetect.h"
#include "runtime/host/settings/sdl_display_part.h"
#include "runtime/host/settings/settings_apply.h"
#include "runtime/host/ui/theme/interface_packs.h"
#include "runtime/host/ui/ui_layout.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/settings/presets/named_presets.h"

namespace qel {

// The display part's hooks and the apply's effects reach the parts once
// start gave them; nothing calls them before.
PlatformSettings::PlatformSettings(const PcSettings& settings, std::function<void(const PcSettings&)> save_settings,
                                   gpu::SceneSourceLink* scene_source)
    : save_settings_(std::move(save_settings)) {
    // Validation runs before anything is built, so an error leaves the constructor with neither
    // the display part nor the applier made.
    settings.validate();
    settings_ = settings;
    SdlDisplayHooks hooks;
    hooks.apply_window = [this](const PcSettings& s) { parts_.window->apply_mode(s); };
    hooks.renderer = [this] { return parts_.presenting->sdl_renderer(); };
    hooks.frame_texture = [this] { return parts_.presenting->sdl_frame_texture(); };
    hooks.presenter = [this] { return parts_.presenting->gpu_presenter(); };
    hooks.window_pixels = [this](std::uint32_t& w, std::uint32_t& h, bool borderless) {
        parts_.window->pixels(w, h, borderless);
    };
    hooks.stage_sink = [](const RendererRecord& record, bool native_grid) {
        gpu::apply_presentation_settings(record, native_grid);
    };
    // The flag is read at each call, not captured, so a value set just before an apply is the one
    // the stages see during it.
    hooks.native_grid_view = [this] { return native_grid_view_; };
    hooks.scene_source = scene_source;
    // The applier made below keeps to this object by reference, so it has to exist first; members
    // are destroyed in reverse order, which takes the applier down before it.
    display_ = std::make_unique<SdlDisplayPart>(std::move(hooks));

    ApplyEffects effects;
    effects.drop_held_frame = [this] { parts_.presenting->presenter().drop_held_frame(); };
    effects.clear_pacing = [this] { parts_.presenting->presenter().clear_pacing(); };
    effects.set_prompt_style = [](const std::string& glyph_style) { set_prompt_style(glyph_style); };
    // This asks the applier and not settings_, because apply() copies into settings_ only after
    // the applier has returned; an effect run inside that call would find the earlier values
    // there.
    effects.assign_devices = [this] { parts_.input->assign_devices(applier_->settings()); };
    effects.restart_performance_window = [this] {
        // There is no interface until attach(), and so no performance window to restart.
        if (!ui_) return;
        ui::UiFrameState st;
        st.now = ui::UiShell::now_seconds();
        st.presented_frames = parts_.presenting->presenter().frames_presented();
        st.game_frames = parts_.presenting->presenter().frames_submitted();
        st.guest_cycles = parts_.words->simulation_cycles.load();
        ui_->restart_performance(st);
    };
    applier_ = std::make_unique<SettingsApplier>(settings_, *display_, std::move(effects));
    // Later changes set these switches in apply(); the start's settings do not pass through it, so
    // they are set here.
    menu_theme::set_interface_pack_switches(applier_->applied()->textures);
}

// Defined here because the header only forward-declares the types its unique_ptrs delete.
PlatformSettings::~PlatformSettings() = default;

std::shared_ptr<const AppliedSettings> PlatformSettings::applied() const { return applier_->applied(); }

void PlatformSettings::apply(const PcSettings& s) {
    applier_->apply(s);  // a failed display change is rolled back and rethrown
    // Reached only when the applier did not throw, so a failed change leaves settings_ and the
    // parts below as they were. The assignment is in place: a reference taken from settings() sees
    // the new values.
    settings_ = applier_->settings();
    // The value the applier made of them: one per Apply.
    const std::shared_ptr<const AppliedSettings> applied = applier_->applied();
    menu_theme::set_interface_pack_switches(applied->textures);
    parts_.input->follow_keys(applier_->key_map());
    parts_.sound->follow(applier_->volume(), applier_->audio_device());
    parts_.presenting->presenter().apply_settings(settings_, *applied->record);
    parts_.movies->follow_settings(settings_);
    // Before attach() an apply still reaches the other parts and skips this one.
    if (ui_) ui_->set_settings(settings_);
}

void PlatformSettings::apply_from_outside(const PcSettings& s) {
    if (ui_->menu_open()) applier_->apply_from_outside(s, true);  // throws: the menu holds the change
    // Cleared before apply(), since the display part reads the flag through its hook while
    // applying.
    native_grid_view_ = false;
    apply(s);
    ui_->drop_stock_view();
}

void PlatformSettings::preview(const PcSettings& s) {
    // settings_ is not touched, and the controls, sound and interface are not told, so settings()
    // goes on giving the values in force.
    applier_->preview_settings(s);
    parts_.movies->follow_settings(s);
}

void PlatformSettings::set_stock_view(bool on) {
    // Turning the view off starts from the settings stored when it came on, so an off relies on an
    // earlier on. Turning it on stores settings_ first and changes only the copy, which keeps the
    // player's own values for the way back.
    PcSettings next = stock_view_settings_;
    if (on) {
        stock_view_settings_ = settings_;
        next = settings_;
        apply_arcade_original(next);
    }
    const bool was = native_grid_view_;
    native_grid_view_ = on;  // the presentation stages read it while applying
    try {
        apply(next);
    } catch (...) {
        // When apply() throws, the old picture stays in force, so stock_view() has to answer as
        // before; the caller still gets the error.
        native_grid_view_ = was;
        throw;
    }
}

// Needs start() and attach() first: the callbacks use the parts and ui_ without a null check.
void PlatformSettings::start_quality_autodetect(bool asked) {
    QualityHost h;
    h.menu_or_host_screen_open = [this] { return ui_->menu_open() || ui_->screen_active(); };
    h.picture_covered = [this] {
        const front_end::Model& title = ui_->front_end_model();
        // Covered means front-end screen 1 while it is boot black or the game is not ready. On
        // that screen with a ready game and no black, or on another screen, the answer is false.
        return ui_->front_end_screen() == 1 && (title.boot_black() || !title.game_ready());
    };
    h.environment = [this] {
        return quality_environment(parts_.presenting->gpu_presenter(), parts_.window->desktop_refresh_hz(), false,
                                   [](const std::string&) { return false; });
    };
    gpu::SceneSourceLink* scene_source = parts_.scene_source;
    h.scene_building = [scene_source] { return scene_source->rebuilding(); };
    h.scene_gpu_ms = [scene_source] {
        double g = 0.0;
        // Only the first figure is wanted; g stays 0.0 if the call writes nothing.
        scene_source->frame_stats(&g, nullptr, nullptr);
        return g;
    };
    h.settings_in_force = [this] { return settings_; };
    h.preview = [this](const PcSettings& s) { preview(s); };
    h.apply = [this](const PcSettings& s) { apply(s); };
    // The save goes through the menu, unlike the plain apply above, and a failure's text comes
    // back in error.
    h.apply_and_save = [this](const PcSettings& s, std::string& error) { return ui_->menu().apply_and_save(s, error); };
    // A second start destroys the earlier detection here, so a pointer kept from quality() must be
    // fetched again.
    quality_ = std::make_unique<QualityAutodetect>(std::move(h));
    quality_->start(asked);
}

}  // namespace qel
