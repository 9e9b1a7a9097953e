// The PC menu's callbacks and the settings file writer.
#include "runtime/host/settings/menu_callbacks.h"

#include <SDL.h>

#include <stdexcept>

#include "runtime/settings/presets/menu_merge.h"

namespace qel {

PcMenuCallbacks make_menu_callbacks(MenuCallbackSources src) {
    PcMenuCallbacks c;
    c.apply = src.apply;
    // The callback is set even without a saver, so a save in such a session throws this message
    // instead of calling an empty function.
    c.persist = [save = src.save_settings](const PcSettings& s) {
        if (!save) throw std::runtime_error("Settings cannot be saved in this session.");
        save(s);
    };
    c.gamepads = src.gamepads;
    c.inputs = src.inputs;
    c.display_capabilities = src.display_capabilities;
    c.technique_status = src.technique_status;
    c.close_label = src.settings_only ? "Close" : "Resume game";
    c.settings_only = src.settings_only;
    c.host_action = src.host_action;
    // Without a source the callback stays empty; with one, each call asks for the names afresh and
    // drops the empty ones.
    if (src.audio_device_names) {
        c.audio_device_names = [names = src.audio_device_names] {
            std::vector<std::string> out;
            for (std::string& n : names())
                if (!n.empty()) out.push_back(std::move(n));
            return out;
        };
    }
    c.preview = src.preview;
    // Performance and look loading are handed over only when a game runs behind the menu.
    if (!src.settings_only) c.performance = src.performance;
    if (!src.settings_only) c.look_load = src.look_load;
    return c;
}

// Seats 0 to 3 are kept and any other value becomes -1, so seat 4 is listed as -1.
std::vector<MenuGamepad> menu_gamepads(const std::vector<PlatformController>& controllers) {
    std::vector<MenuGamepad> out;
    out.reserve(controllers.size());
    for (const PlatformController& c : controllers)
        out.push_back({c.identity, c.name, static_cast<std::uint32_t>(c.id), c.seat >= 0 && c.seat <= 3 ? c.seat : -1});
    return out;
}

std::vector<std::string> sdl_playback_device_names() {
    std::vector<std::string> out;
    // The argument 0 asks for playback devices. SDL may return -1 when it cannot list them, and
    // the loop then does not run.
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name != nullptr && *name != '\0') out.emplace_back(name);
    }
    return out;
}

// With no presenter the capabilities keep their defaults, but the modes are still passed on.
MenuDisplayCapabilities menu_display_capabilities(const gpu::Presenter* presenter,
                                                  std::vector<MenuDisplayMode> modes) {
    MenuDisplayCapabilities c;
    if (presenter != nullptr) {
        const gpu::DisplayInfo d = presenter->display();
        c.hdr_capable = d.hdr_capable;
        c.tearing_allowed = d.tearing_supported;
        c.presenter_present = true;
    }
    c.modes = std::move(modes);
    return c;
}

std::vector<MenuDisplayMode> sdl_fullscreen_modes(SDL_Window* window) {
    std::vector<MenuDisplayMode> out;
    // A null window means the first display; a window whose display SDL cannot tell gives an empty
    // list.
    const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0) return out;
    const int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) == 0) out.push_back({m.w, m.h, static_cast<float>(m.refresh_rate)});
    }
    return out;
}

// The state is shared so that copies of this callable, such as those a std::function makes, all
// see the latest save. `guard` is kept as a plain pointer and must outlive them.
MenuSettingsPersister::MenuSettingsPersister(std::string path, const OutputPathGuard* guard,
                                             const PcSettings& file_settings, const PcSettings& baseline)
    : path_(std::move(path)), guard_(guard), state_(std::make_shared<State>(State{file_settings, baseline})) {}

void MenuSettingsPersister::operator()(const PcSettings& edited) {
    const PcSettings merged = merge_menu_changes(state_->file, state_->baseline, edited);
    // Saving comes before the state is updated: if it throws, the next save still merges from the
    // last file written and its baseline.
    merged.save(path_, guard_);
    state_->file = merged;
    state_->baseline = edited;
}

}  // namespace qel
