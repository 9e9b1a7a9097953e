// Quality detection: the machine description, the candidate list from the
// richest choice downwards, the judgement of each measurement and the result.
#pragma once

#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"

namespace qel {

struct QualityEnvironment {
    double refresh_hz = 0.0;  // 0 when not known
    bool ray_tracing = true;
    std::string native_aa;    // best native-resolution anti-aliasing choice, or empty
    std::string upscaler;     // best upscaling choice, or empty
    std::string gpu;          // GPU name for the summary, may be empty
};

// The highest frame rate the detection aims at.
constexpr double kMaxTargetHz = 120.0;

// Target frame rate of a candidate on a display of `refresh_hz`.
double quality_target_fps(const PcSettings& settings, double refresh_hz);

// The settings of one candidate: the menu's Quality level on `base`, the
// scene source on above level 0, ray tracing off where the machine has none,
// the anti-aliasing choice (never multisampling), marked "detected".
PcSettings quality_candidate_settings(const PcSettings& base, int level, const std::string& aa,
                                      const QualityEnvironment& environment);

// "Off", "Low", "Medium", "High" for levels 0..3 (clamped).
std::string quality_level_name(int level);
// The display name of an anti-aliasing choice of the vendor kits; "" for
// "off", multisampling and any other choice.
std::string aa_display_name(const std::string& aa);
// A positive finite frame time within 80 % of the frame budget at `target_fps`.
bool quality_fits(double frame_ms, double target_fps);

struct QualityCandidate {
    int level = 0;
    std::string aa;
    PcSettings settings;
    double measured_ms = -1.0;  // -1 unmeasured, 0 failed or skipped
};

struct QualityResult {
    int level = 0;
    std::string aa;
    PcSettings settings;
    double measured_ms = 0.0;
    double target_fps = 1.0;
    double budget_ms = 1000.0;
    std::string summary;
    std::string detail;
};

class QualityProbe {
public:
    QualityProbe(const PcSettings& base, QualityEnvironment environment);

    // Judges the current candidate's frame time; the first that fits ends the search.
    void report(double frame_ms);
    // Skips upscaler candidates that cannot fit given their native sibling's time.
    void skip_hopeless();
    QualityResult result() const;

    PcSettings base;
    QualityEnvironment environment;
    std::vector<QualityCandidate> candidates;
    unsigned current = 0;
    int chosen = -1;
};

}  // namespace qel
