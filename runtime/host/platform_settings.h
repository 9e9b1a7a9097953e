// The platform's settings in force and the road by which they change: the
// start's settings, then each Apply's through the settings applier (a failed
// display change rolled back) on to every part that follows them (the
// window and presenter, the controls, the sound, the movies, the interface),
// the previews of the menu and the quality detection, the stock arcade view,
// and the renderer record and render options the run thread takes. Main
// thread, except the words and the record other threads read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "runtime/host/platform_parts.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/settings/pc_settings.h"

namespace qel::ui {
class UiShell;
}

namespace qel {

class QualityAutodetect;
class SdlDisplayPart;
class SettingsApplier;
struct RendererRecord;

class PlatformSettings {
public:
    // Validates `settings` (its error propagates); the start's record and
    // render options are theirs.
    PlatformSettings(const PcSettings& settings, std::function<void(const PcSettings&)> save_settings);
    ~PlatformSettings();
    PlatformSettings(const PlatformSettings&) = delete;
    PlatformSettings& operator=(const PlatformSettings&) = delete;

    // The applier over the parts an Apply reaches (once they exist).
    void start(const PlatformParts& parts);
    // The interface each Apply hands its settings to (once it exists).
    void attach(ui::UiShell& ui) { ui_ = &ui; }

    // The settings in force (the same object for the whole run).
    const PcSettings& settings() const { return settings_; }
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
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

    // Any thread: what the run thread hands to the board.
    RasterOptions render_options() const { return render_options_.load(); }
    std::shared_ptr<const RendererRecord> renderer_record() const;

private:
    void set_renderer_record(std::shared_ptr<const RendererRecord> record);

    PcSettings settings_;
    std::atomic<std::uint64_t> generation_{1};  // the start's settings, then one per Apply
    std::function<void(const PcSettings&)> save_settings_;
    std::atomic<RasterOptions> render_options_{RasterOptions{}};
    // The renderer record of the settings in force, replaced whole at each
    // Apply; the run thread hands it on to the board.
    mutable std::mutex renderer_record_mutex_;
    std::shared_ptr<const RendererRecord> renderer_record_;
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
