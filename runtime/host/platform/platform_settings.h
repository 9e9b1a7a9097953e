// The platform's settings in force and the road by which they change: the
// start's settings, then each Apply's through the settings applier (a failed
// display change rolled back) on to every part that follows them (the
// window and presenter, the controls, the sound, the movies, the interface),
// the previews of the menu and the quality detection, the stock arcade view,
// and the one value of the settings in force that the run's other threads
// take (applied_settings.h). Main thread, except that value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/host/platform/platform_parts.h"
#include "runtime/host/settings/applied_settings.h"
#include "runtime/settings/bridge/scene_source_link.h"
#include "runtime/settings/pc_settings.h"

namespace qel::ui {
class UiShell;
}

namespace qel {

class QualityAutodetect;
class SdlDisplayPart;
class SettingsApplier;

class PlatformSettings {
public:
    // Validates `settings` (its error propagates, as a key binding's) and
    // makes the applier over them; the value in force is theirs. Every
    // Apply and preview hands its record to `scene_source` (the run's).
    PlatformSettings(const PcSettings& settings, std::function<void(const PcSettings&)> save_settings,
                     gpu::SceneSourceLink* scene_source);
    ~PlatformSettings();
    PlatformSettings(const PlatformSettings&) = delete;
    PlatformSettings& operator=(const PlatformSettings&) = delete;

    // The parts an Apply reaches (once they exist).
    void start(const PlatformParts& parts) { parts_ = parts; }
    // The interface each Apply hands its settings to (once it exists).
    void attach(ui::UiShell& ui) { ui_ = &ui; }

    // The settings in force (the same object for the whole run).
    const PcSettings& settings() const { return settings_; }
    std::uint64_t generation() const { return applied()->generation; }
    const std::function<void(const PcSettings&)>& save_settings() const { return save_settings_; }

    // The single road by which settings take effect while the game runs; a
    // failed display change is rolled back and its error thrown.
    void apply(const PcSettings& s);
    // An apply from outside the PC menu: refused while the menu is open;
    // leaves the stock arcade view first.
    void apply_from_outside(const PcSettings& s);
    // The picture of `s` without applying or saving it.
    void preview(const PcSettings& s);
    // The stock arcade view: the arcade-original look of the settings in
    // force, applied without saving; leaving it applies those settings again.
    void set_stock_view(bool on);
    bool stock_view() const { return native_grid_view_; }

    // First-start quality detection: tried candidates are previewed while
    // the pumps watch the scene, the first that fits is applied and saved
    // through the menu's Apply & save; `asked`: the menu asked for it.
    void start_quality_autodetect(bool asked);
    QualityAutodetect* quality() const { return quality_.get(); }

    // Any thread: the value of the settings in force (the applier's).
    std::shared_ptr<const AppliedSettings> applied() const;

private:
    PcSettings settings_;
    std::function<void(const PcSettings&)> save_settings_;
    PlatformParts parts_;
    ui::UiShell* ui_ = nullptr;
    // Settings taking effect: the applier over the window and presenters.
    std::unique_ptr<SdlDisplayPart> display_;
    std::unique_ptr<SettingsApplier> applier_;
    bool native_grid_view_ = false;
    // The settings in force when the stock arcade view came on.
    PcSettings stock_view_settings_;
    std::unique_ptr<QualityAutodetect> quality_;
};

}  // namespace qel
