// The PC menu's callbacks as the platform installs them, and the settings
// file writer the application main hands the platform. The callbacks read
// the platform through MenuCallbackSources, so they can be assembled and
// tested without a window.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/pc_menu/pc_menu.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

class OutputPathGuard;

// What the callbacks read of the platform; an empty source gives an empty answer.
struct MenuCallbackSources {
    std::function<void(const PcSettings&)> apply;          // the settings applier's apply
    std::function<void(const PcSettings&)> save_settings;  // empty: this session cannot save
    std::function<std::vector<MenuGamepad>()> gamepads;
    std::function<std::array<MenuInputSnapshot, 4>()> inputs;
    std::function<MenuDisplayCapabilities()> display_capabilities;
    std::function<bool(const std::string& technique, std::string& reason)> technique_status;
    std::function<void(const std::string& action)> host_action;
    std::function<std::vector<std::string>()> audio_device_names;  // SDL's order, may hold empty names
    std::function<MenuPerformance()> performance;
    std::function<MenuLookLoad()> look_load;  // the CRT filter's preset load
    // Shows settings' picture without applying or saving them (the menu's
    // live preview of its draft); empty: no live preview.
    std::function<void(const PcSettings&)> preview;
    bool settings_only = false;
};

// The menu callbacks in member order: apply, persist (throws "Settings
// cannot be saved in this session." without a save function), gamepads,
// inputs, display capabilities, technique status, close label ("Close" in
// the settings-only mode, else "Resume game"), host action, audio devices
// (unnamed ones skipped), preview, performance and the CRT filter's
// load (outside the settings-only mode only) and the settings-only flag.
PcMenuCallbacks make_menu_callbacks(MenuCallbackSources sources);

// The listed controllers as the menu shows them: identity, name, instance
// id and the seat (0-3) whose device it is, else -1; in list order.
std::vector<MenuGamepad> menu_gamepads(const std::vector<PlatformController>& controllers);

// SDL's playback device names in SDL's order, unnamed devices skipped.
std::vector<std::string> sdl_playback_device_names();

// The display capabilities: HDR and tearing from the presenter's display
// report when a presenter exists, then `modes` as given (duplicates kept).
MenuDisplayCapabilities menu_display_capabilities(const gpu::Presenter* presenter,
                                                  std::vector<MenuDisplayMode> modes);
// Every fullscreen mode of the window's display, in SDL's order.
std::vector<MenuDisplayMode> sdl_fullscreen_modes(SDL_Window* window);

// The settings file writer: merges the menu's changes since its baseline
// into the settings last written, saves them durably (a failed save
// throws and changes nothing), then takes the merged record as the file's
// and the edited one as the new baseline.
class MenuSettingsPersister {
public:
    // `file_settings`: as last written; `baseline`: what the menu started from.
    MenuSettingsPersister(std::string path, const OutputPathGuard* guard, const PcSettings& file_settings,
                          const PcSettings& baseline);

    void operator()(const PcSettings& edited);

    const PcSettings& file_settings() const { return state_->file; }
    const PcSettings& baseline() const { return state_->baseline; }

private:
    struct State {
        PcSettings file;
        PcSettings baseline;
    };
    std::string path_;
    const OutputPathGuard* guard_;
    std::shared_ptr<State> state_;
};

}  // namespace qel
