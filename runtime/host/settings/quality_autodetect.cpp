// First-start quality detection and the play performance sample.
#include "runtime/host/settings/quality_autodetect.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "runtime/gpu/presenter/quality_probe.h"
#include "runtime/platform/process/steady_clock.h"

namespace qel {
namespace {

// Six decimals in every case, so 4.2 is logged as "4.200000" and times of different candidates
// line up to the same precision.
std::string fixed6(double v) {
    std::ostringstream o;
    o << std::fixed << std::setprecision(6) << v;
    return o.str();
}

}  // namespace

QualityAutodetect::QualityAutodetect(QualityHost host) : host_(std::move(host)) {}

double QualityAutodetect::now() const {
    if (host_.steady_seconds) return host_.steady_seconds();
    return steady_seconds();
}

std::uint64_t QualityAutodetect::ticks() const { return host_.ticks_ms ? host_.ticks_ms() : SDL_GetTicks64(); }

std::ostream& QualityAutodetect::out() const { return host_.out != nullptr ? *host_.out : std::cout; }

// A negative value means that no time is listed; tick() tests for >= 0, so a listed 0 counts as a
// real entry.
double QualityAutodetect::measurement(std::uint64_t n) const {
    return host_.test_measurement ? host_.test_measurement(n) : gpu::quality_test_measurement(n);
}

// Without `asked` the plaque and fade_out_ stay as they were, which keeps a first-start wait
// unseen. start_ marks the beginning of the wait here; create_run() later moves it to the
// beginning of the measuring.
void QualityAutodetect::start(bool asked) {
    active_ = true;
    start_ = now();
    if (asked) {
        // The menu closed at once; until the scene shows and the measuring
        // replaces it, the plaque says what the detection waits for.
        plaque_ = {"Finding the best settings", "Waiting for the game's 3D scene",
                   "The measuring starts as soon as the 3D scene shows", -1.0f};
        appear_ = ticks();
        fade_out_ = kNotFading;
    }
    out() << "Quality detection: waiting for the 3D scene of the attract sequence" << std::endl;
}

// Clears fade_out_ and so hides any plaque at once. A caller that wants to show a closing message
// has to set the plaque after this call, as the failed preview in tick() does.
void QualityAutodetect::stop(const char* reason) {
    if (run_) {
        // The picture goes back to the settings in force; when the preview
        // itself fails there is nothing more to put back.
        if (host_.preview && host_.settings_in_force) {
            // A throw is logged and swallowed so that the run is still dropped and active_ still
            // cleared; otherwise the next tick() would carry on with the run.
            try {
                host_.preview(host_.settings_in_force());
            } catch (const std::exception& e) {
                out() << "Quality detection: the settings in force were not shown again: " << e.what() << std::endl;
            }
        }
        run_.reset();
    }
    active_ = false;
    fade_out_ = 0;
    out() << "Quality detection: stopped (" << reason << "); nothing saved, it runs again at the next start"
          << std::endl;
}

// Both times are in seconds. start_ changes meaning here: from now on now() - start_ is the run's
// own clock, which tick() feeds to it. Absent hooks give a default environment and default
// settings as the base.
void QualityAutodetect::create_run(double warm_up, double measure) {
    const QualityEnvironment env = host_.environment ? host_.environment() : QualityEnvironment{};
    const PcSettings base = host_.settings_in_force ? host_.settings_in_force() : PcSettings{};
    run_ = std::make_unique<QualityRun>(base, env, warm_up, measure);
    reported_ = 0;
    start_ = now();
    plaque_ = {"Finding the best settings", "Measuring this PC for a few seconds",
               "The picture may change while it measures", 0.0f};
    appear_ = ticks();
    fade_out_ = kNotFading;
    out() << "Quality detection: " << run_->candidates.size() << " candidates, display " << env.refresh_hz
          << " Hz, ray tracing " << (env.ray_tracing ? "yes" : "no") << ", native AA "
          << (env.native_aa.empty() ? "none" : env.native_aa) << ", upscaler "
          << (env.upscaler.empty() ? "none" : env.upscaler) << std::endl;
}

// One pump of the detection: it first checks for an opened menu, then waits for a measurable
// scene, and once a run exists feeds it time and GPU ms and previews the settings it asks for. The
// pump that creates the run goes straight on to its first step.
void QualityAutodetect::tick() {
    if (!active_) return;
    if (host_.menu_or_host_screen_open && host_.menu_or_host_screen_open()) {
        stop("the options or a host screen were opened");
        return;
    }
    double g = host_.scene_gpu_ms ? host_.scene_gpu_ms() : 0.0;
    if (!run_) {
        // What is measured is the picture a player sees: a scene drawn behind
        // the start-up's cover (a fast boot runs the game flat out) is not.
        if (host_.picture_covered && host_.picture_covered()) {
            // Restarting the wait keeps covered time out of both limits below: after 20 s of cover
            // the full 90 s are still available.
            start_ = now();
            return;
        }
        const double t = now() - start_;
        // With a test list no scene is needed: the run starts after 0.3 s with 0.05 s windows,
        // instead of 4 s with 2.5 s and 2 s.
        if (measurement(0) >= 0) {
            if (t < 0.3) return;
            create_run(0.05, 0.05);
        } else {
            // Building resets the wait only while no GPU time is reported; once a scene is drawn,
            // a renderer being built no longer holds the start back.
            if (!(g > 0) && host_.scene_building && host_.scene_building()) {
                start_ = now();
                return;
            }
            if (t > kSceneWaitLimit) {
                stop("no 3D scene was drawn");
                return;
            }
            // The 4 s count from start_, not from the first drawn scene. A scene seen at 2 s is
            // measured from 4 s on, one first seen at 10 s on that same tick.
            if (t < 4.0 || !(g > 0)) return;
            create_run(2.5, 2.0);
        }
    }
    const std::uint64_t shown = run_->steps;
    // Steps 0 and 1 both read entry 0, step 2 reads entry 1, step 3 entry 2. The test also keeps
    // the unsigned shown - 1 from wrapping at 0.
    const double listed = measurement(shown < 2 ? 0 : shown - 1);
    if (listed >= 0) g = listed;
    PcSettings next;
    // `next` is used only after a true return; on false this pump logs nothing and leaves the
    // picture as it is.
    if (!run_->tick(now() - start_, g, next)) return;

    // reported_ remembers how far the log has come, so each candidate is written once and in list
    // order. The loop halts at the first one with a negative time, which is not measured yet; a
    // time of exactly 0 is logged as skipped.
    for (; reported_ < run_->candidates.size() && run_->candidates[reported_].measured_ms >= 0; ++reported_) {
        const QualityCandidate& c = run_->candidates[reported_];
        out() << "Quality detection: " << quality_level_name(c.level) << " with aa_mode=" << c.settings.aa_mode
              << ": " << (c.measured_ms == 0 ? std::string("skipped") : fixed6(c.measured_ms) + " ms per frame")
              << std::endl;
    }
    // Tested before the preview, so `next` is not shown once the run is done. finish() frees the
    // run, so nothing below may touch run_ afterwards.
    if (run_->done) {
        finish();
        return;
    }
    // Two of five candidates measured give 0.4; the lower bound of 1 avoids a division by zero
    // with an empty list.
    plaque_.progress = static_cast<float>(run_->measured) /
                       static_cast<float>(std::max<std::size_t>(run_->candidates.size(), 1));
    if (!host_.preview) return;
    try {
        host_.preview(next);
    } catch (const std::exception& e) {
        // Without a live preview each candidate would be measured on the
        // same picture: the run ends here and nothing is saved.
        out() << "Quality detection: the live preview failed: " << e.what() << std::endl;
        // stop() comes first because it zeroes fade_out_; the plaque set after it would otherwise
        // vanish at once.
        stop("the live preview is not available");
        plaque_ = {"Finding the best settings", "Detection stopped: the live preview is not available",
                   "Nothing was saved", -1.0f};
        appear_ = ticks();
        fade_out_ = appear_ + kPlaqueShownMs;
    }
}

void QualityAutodetect::finish() {
    // The result is taken as a value before the run is freed, since the rest of the method still
    // reads it.
    const QualityResult result = run_->result();
    run_.reset();
    active_ = false;
    const PcSettings in_force = host_.settings_in_force ? host_.settings_in_force() : PcSettings{};
    PcSettings keep = host_.preview_fields ? host_.preview_fields(in_force, result.settings) : result.settings;
    // These two are copied from the result whatever preview_fields returned, so the chosen
    // anti-aliasing and scene source are kept even if the menu does not count them among its
    // preview fields.
    keep.aa_mode = result.settings.aa_mode;
    keep.scene_source = result.settings.scene_source;
    keep.quality_source = "detected";
    std::string error;
    bool saved = false;
    if (host_.apply_and_save) saved = host_.apply_and_save(keep, error);
    // When saving fails or there is no menu, the choice is still applied for this session. A throw
    // from that is added to the error text, so the log line and the plaque below still appear.
    if (!saved) {
        if (!host_.apply_and_save && error.empty()) error = "no settings menu";
        if (host_.apply) {
            try {
                host_.apply(keep);
            } catch (const std::exception& e) {
                error += std::string(error.empty() ? "" : "; ") + "not applied: " + e.what();
            }
        }
    }
    out() << "Quality detection: " << result.summary << " " << result.detail << " ("
          << (result.measured_ms > 0 ? fixed6(result.measured_ms) + " ms" : std::string("nothing fitted"))
          << " per frame, budget " << result.budget_ms << " ms at " << result.target_fps << " FPS); "
          << (saved ? std::string("saved") : "not saved: " + error) << std::endl;
    plaque_ = {result.summary, result.detail, "Change it any time in Options", -1.0f};
    appear_ = ticks();
    fade_out_ = appear_ + kPlaqueShownMs;
}

// Example with appear_ 1000 and fade_out_ 8000: at 1125 the opacity is 0.5, from 1250 it is 1, at
// 8100 it is 0.75, and from 8400 there is none.
std::optional<float> QualityAutodetect::plaque_opacity(std::uint64_t now_ms) const {
    if (fade_out_ == 0) return std::nullopt;
    // kNotFading is the largest 64-bit value, so adding the fade time would wrap to 399 and hide
    // the plaque; it is therefore tested first.
    if (fade_out_ != kNotFading && now_ms >= fade_out_ + kPlaqueFadeMs) return std::nullopt;
    if (now_ms > fade_out_)
        return std::max(0.0f, 1.0f - static_cast<float>(now_ms - fade_out_) / static_cast<float>(kPlaqueFadeMs));
    // A time before appear_ counts as 0, as the unsigned difference would otherwise become huge
    // and show the plaque at full strength.
    const float since = now_ms > appear_ ? static_cast<float>(now_ms - appear_) : 0.0f;
    return std::min(since / static_cast<float>(kPlaqueAppearMs), 1.0f);
}

QualityEnvironment quality_environment(const gpu::Presenter* presenter, double sdl_refresh_hz, bool ray_tracing,
                                       const std::function<bool(const std::string&)>& available) {
    QualityEnvironment env;
    env.refresh_hz = sdl_refresh_hz;
    if (presenter != nullptr) {
        const gpu::DisplayInfo d = presenter->display();
        // Refresh and display name are taken together or not at all: without a positive refresh
        // the SDL value stays and the name is left at its default.
        if (d.refresh_hz > 0) {
            env.refresh_hz = d.refresh_hz;
            env.gpu = d.output;
        }
    }
    env.ray_tracing = ray_tracing;
    // The order of the names is the order of preference; the search ends at the first available
    // one and gives an empty string when there is none.
    auto first = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (available && available(n)) return std::string(n);
        return std::string();
    };
    env.native_aa = first({"dlaa", "fsr_native", "xess_native"});
    env.upscaler = first({"dlss_quality", "fsr_quality", "xess_quality"});
    gpu::quality_test_environment(env);
    return env;
}

// A pause drops the window under way but leaves the last published figures readable. The first
// call after it only sets a new origin, so paused time never enters a rate.
void PlaySampler::sample(double now, std::uint64_t presented, double scene_gpu_ms, bool paused) {
    if (paused) {
        running_ = false;
        return;
    }
    if (!running_) {
        running_ = true;
        start_ = now;
        start_count_ = presented;
        return;
    }
    const double elapsed = now - start_;
    if (elapsed < 1.0) return;
    // Divides by the real elapsed time, as a window may run past one second: 90 frames in 1.5 s
    // give 60. A counter that went backwards gives 0 instead of an unsigned wrap.
    fps_ = presented >= start_count_ ? static_cast<double>(presented - start_count_) / elapsed : 0.0;
    gpu_ms_ = scene_gpu_ms;
    start_ = now;
    start_count_ = presented;
}

}  // namespace qel
