// First-start quality detection: waits for the attract sequence's 3D scene,
// lets a quality run show one candidate after another while it is fed the
// scene's GPU time per frame, then applies and saves the first candidate
// that fits and shows a plaque saying what was chosen. Opening the options
// or a host screen, or 90 s without a scene, stops it without saving.
// Beside it, the one-second performance sample of play for the menu's
// readout. Main thread; the platform calls tick() once per pump.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/settings/bridge/quality_run.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// The plaque's text and progress (-1: no bar).
struct QualityPlaque {
    std::string title, body, note;
    float progress = -1.0f;
};

// What the detection reads and does; empty functions count as absent.
struct QualityHost {
    std::function<bool()> menu_or_host_screen_open;
    // The game's picture is not shown yet (the title's black cover hides
    // the start-up): the detection waits and does not count the time.
    std::function<bool()> picture_covered;
    // The scene source builds a renderer (on a CPU device the first one
    // takes a minute): the wait for the scene does not count that time.
    std::function<bool()> scene_building;
    // The scene source's recent GPU ms per frame; empty or 0: no scene drawn.
    std::function<double()> scene_gpu_ms;
    // The test list's n-th time (-1 without one); gpu::quality_test_measurement when empty.
    std::function<double(std::uint64_t)> test_measurement;
    std::function<QualityEnvironment()> environment;
    std::function<PcSettings()> settings_in_force;
    std::function<void(const PcSettings&)> preview;
    std::function<void(const PcSettings&)> apply;
    // The menu's Apply & save; empty: no menu (the result is applied only).
    std::function<bool(const PcSettings&, std::string& error)> apply_and_save;
    // The menu's preview fields of `preview` over `base`; the whole of
    // `preview` when empty.
    std::function<PcSettings(const PcSettings& base, const PcSettings& preview)> preview_fields;
    std::function<double()> steady_seconds;   // steady clock when empty
    std::function<std::uint64_t()> ticks_ms;  // SDL ticks when empty
    std::ostream* out = nullptr;              // standard output when null
};

class QualityAutodetect {
public:
    static constexpr double kSceneWaitLimit = 90.0;
    static constexpr std::uint64_t kPlaqueShownMs = 7000, kPlaqueFadeMs = 400, kPlaqueAppearMs = 250;
    static constexpr std::uint64_t kNotFading = std::numeric_limits<std::uint64_t>::max();

    explicit QualityAutodetect(QualityHost host);

    // `asked`: the player asked for it (the menu's "Measure this PC"); the
    // plaque then says the detection waits for the 3D scene until the
    // measuring starts. The first start's own detection waits unseen.
    void start(bool asked = false);
    void tick();
    void stop(const char* reason);

    bool active() const { return active_; }
    bool measuring() const { return run_ != nullptr; }
    const QualityPlaque& plaque() const { return plaque_; }
    // The plaque's opacity at `now_ms`; none when it is not drawn.
    std::optional<float> plaque_opacity(std::uint64_t now_ms) const;
    // When the plaque ends fading (0 none, kNotFading while shown for good).
    std::uint64_t plaque_fade_out() const { return fade_out_; }

private:
    double now() const;
    std::uint64_t ticks() const;
    std::ostream& out() const;
    double measurement(std::uint64_t n) const;
    void create_run(double warm_up, double measure);
    void finish();

    QualityHost host_;
    bool active_ = false;
    double start_ = 0;
    std::unique_ptr<QualityRun> run_;
    std::size_t reported_ = 0;
    QualityPlaque plaque_;
    std::uint64_t appear_ = 0, fade_out_ = 0;
};

// The machine description of the detection: the presenter's refresh and
// display name when it reports a positive refresh, else `sdl_refresh_hz`;
// the first available native anti-aliasing ("dlaa", "fsr_native",
// "xess_native") and upscaler ("dlss_quality", "fsr_quality",
// "xess_quality") by `available`; then the test overrides
// (--test-quality-env).
QualityEnvironment quality_environment(const gpu::Presenter* presenter, double sdl_refresh_hz, bool ray_tracing,
                                       const std::function<bool(const std::string& technique)>& available);

// The performance readout of play: one-second windows of presented frames,
// dropped across menu, front-end and host-screen visits.
class PlaySampler {
public:
    // `paused`: a menu, the front end or a host screen is up.
    void sample(double now_seconds, std::uint64_t presented, double scene_gpu_ms, bool paused);
    double present_fps() const { return fps_; }
    double scene_gpu_ms() const { return gpu_ms_; }

private:
    bool running_ = false;
    double start_ = 0;
    std::uint64_t start_count_ = 0;
    double fps_ = 0, gpu_ms_ = 0;
};

}  // namespace qel
