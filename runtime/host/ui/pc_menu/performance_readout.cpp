// The GPU cost readout's lines.
#include "runtime/host/ui/pc_menu/performance_readout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/host/ui/pc_menu/keys/option_choices.h"

namespace qel::pc_menu {
namespace {

// Turns performance figures and two sets of settings, the draft and the saved ones, into the text
// lines of a readout. readout_lines builds the list from top to bottom, and its order is the order
// shown: notices and measurements first, then an estimate for the draft, then a verdict against
// the frame time. The estimate drives the verdict, so an early return after either step leaves the
// later lines out. parse_test_performance fills the same figures from a string instead of from a
// measurement.
constexpr double kGiB = 1073741824.0;

std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

}  // namespace

// Reads "key=value" parts split by semicolons, such as "w=1920;h=1080;vram_gb=1.5". Parts without
// "=" and unknown keys are skipped, a repeated key keeps its last value, and a number that does
// not parse becomes 0.
MenuPerformance parse_test_performance(const std::string& text) {
    MenuPerformance p;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = part.substr(0, eq), value = part.substr(eq + 1);
        const double number = std::atof(value.c_str());
        // Clamped first, because converting a double beyond the range of uint32 is undefined;
        // negative values and NaN give 0.
        const auto count = [](double v) { return v > 0 ? std::uint32_t(std::min(v, 4294967295.0)) : 0u; };
        const auto bytes = [](double gb) { return gb > 0 ? std::uint64_t(gb * kGiB) : std::uint64_t(0); };
        if (key == "w") p.output_width = count(number);
        else if (key == "h") p.output_height = count(number);
        else if (key == "ms") p.current_scene_gpu_ms = number;
        else if (key == "hz") p.refresh_hz = number;
        else if (key == "play_ms") p.sampled_scene_gpu_ms = number;
        else if (key == "play_fps") p.presented_fps = number;
        else if (key == "vram_gb") p.video_memory_used = bytes(number);
        else if (key == "budget_gb") p.video_memory_budget = bytes(number);
        else if (key == "gpu") p.display = value;
    }
    return p;
}

// Both in.draft and in.saved must be non-null. The figures may be absent: each use checks for that
// or for a zero value.
std::vector<ReadoutLine> readout_lines(const ReadoutInputs& in) {
    std::vector<ReadoutLine> lines;
    const MenuPerformance& f = in.figures;
    const PcSettings& draft = *in.draft;
    const PcSettings& saved = *in.saved;
    // Scene figures count only with the game behind the menu; the window size and refresh rate
    // below need only figures_read.
    const bool figures_valid = in.figures_read && in.game_behind;
    bool settled = in.settled;

    if (figures_valid && f.rebuilding) {
        lines.push_back({"applying", "Applying",
                         "Preparing the new graphics in the background; the picture switches when ready.", 4, false});
        // While the graphics are rebuilt, the current scene time is used neither as the estimate
        // nor for the preview line.
        settled = false;
    }

    ReadoutLine measured{"measured", "Measured in play", "", 3, false};
    if (figures_valid && f.presented_fps > 0) {
        measured.text = fixed(f.presented_fps, 0) + " FPS";
        if (f.sampled_scene_gpu_ms > 0)
            measured.text += "  \xC2\xB7  3D scene " + fixed(f.sampled_scene_gpu_ms, 1) + " ms per frame";
    } else {
        measured.text = in.game_behind ? "Not measured yet: play a few seconds, then open the options."
                                       : "Open the options from the game to measure this PC.";
        measured.colour = 5;
    }
    lines.push_back(measured);

    if (figures_valid && f.video_memory_budget != 0)
        lines.push_back({"vram", "Video memory",
                         fixed(double(f.video_memory_used) / kGiB, 1) + " GB in use of " +
                             fixed(double(f.video_memory_budget) / kGiB, 1) + " GB available",
                         3, false});

    const bool window_known = in.figures_read && f.output_width != 0 && f.output_height != 0;
    const double measured_w = window_known ? f.output_width : double(saved.width);
    const double measured_h = window_known ? f.output_height : double(saved.height);
    double est_w = draft.width, est_h = draft.height;
    // The real window size stands in for the draft's when the draft keeps the saved size or is
    // borderless; otherwise the draft's own size is estimated.
    if (window_known && ((draft.width == saved.width && draft.height == saved.height) || draft.window_mode == "borderless")) {
        est_w = f.output_width;
        est_h = f.output_height;
    }

    if (is_msaa(draft.aa_mode)) {
        lines.push_back({"estimate", "Estimate for these settings",
                         "Not estimated with MSAA: there is no measurement of it.", 5, false});
        return lines;
    }

    const auto model_ms = [&](const PcSettings& s, double w, double h) {
        // Without a model both costs are 0, so the scaled estimate below falls back to the sampled
        // time.
        return in.scene_gpu_ms ? in.scene_gpu_ms(s, w * h) : 0.0;
    };
    const double model = model_ms(draft, est_w, est_h);
    double v = model;
    std::string basis = "RTX 4090 figures";
    if (figures_valid) {
        if (settled && in.live && f.current_scene_gpu_ms > 0) {
            v = f.current_scene_gpu_ms;
            basis = "measured now";
        } else if (f.sampled_scene_gpu_ms > 0 && !is_msaa(saved.aa_mode)) {
            const double base = model_ms(saved, measured_w, measured_h);
            // How much slower this PC is than the model. A base under 1.5 ms is too small to
            // divide by reliably, so the ratio is then 1.
            const double ratio = base >= 1.5 ? std::clamp(f.sampled_scene_gpu_ms / base, 0.5, 6.0) : 1.0;
            // Scales only the modelled difference, so unchanged settings give the sampled time
            // itself. With 6 ms sampled, base 4 and model 5, the ratio is 1.5 and the estimate 7.5
            // ms. The floor matters when the ratio is clamped: 0.5 sampled, base 3 and model 1
            // would give -0.5.
            v = std::max(0.05, (model - base) * ratio + f.sampled_scene_gpu_ms);
            basis = "from this PC";
            if (f.current_scene_gpu_ms > 0 && settled && in.previewing && !in.live && !in.peeking)
                lines.push_back({"preview", "Preview now",
                                 "3D scene " + fixed(f.current_scene_gpu_ms, 1) + " ms per frame on the paused game", 3,
                                 false});
        }
    }
    lines.push_back({"estimate", "Estimate for these settings",
                     "About " + fixed(v, 1) + " ms per frame at " + std::to_string(std::uint64_t(est_w)) + " x " +
                         std::to_string(std::uint64_t(est_h)) + " (" + basis + ")",
                     4, false});

    double hz = 0;
    if (in.figures_read && f.refresh_hz > 0) hz = f.refresh_hz;
    else if (draft.window_mode == "fullscreen" && draft.fullscreen_refresh != 0) hz = draft.fullscreen_refresh;
    // Interpolation targets the full refresh rate, 0 if unknown; otherwise the target is at most
    // 60. At 144 Hz without interpolation it is 60, and a render cap of 30 lowers it to 30.
    double t = draft.interpolation ? hz : (hz > 0 ? std::min(60.0, hz) : 60.0);
    if (draft.render_cap != 0) t = t > 0 ? std::min(double(draft.render_cap), t) : double(draft.render_cap);
    // Interpolation with neither a known refresh rate nor a cap leaves no target, so no verdict is
    // given.
    if (!(t > 0)) return lines;
    const std::string frame = hz > 0 && t == hz ? fixed(hz, 0) + " Hz" : fixed(t, 0) + " FPS";
    const double budget = 1000.0 / t;
    // Two percent of slack: at 60 FPS the budget is 16.7 ms and the warning starts above 17.0 ms.
    // An estimate of 21 ms then reads as about 47 FPS, rounded down.
    if (v > 1.02 * budget)
        lines.push_back({"warning", "",
                         "Over the " + fixed(budget, 1) + " ms a " + frame + " frame allows: about " +
                             fixed(std::floor(1000.0 / v), 0) + " FPS. Try a lower preset or DLSS, FSR or XeSS.",
                         15, true});
    else
        lines.push_back({"fits", "",
                         "Within the " + fixed(budget, 1) + " ms a " + frame +
                             " frame allows (the 3D scene; the HUD and upscaling add a little).",
                         5, true});
    return lines;
}

}  // namespace qel::pc_menu
