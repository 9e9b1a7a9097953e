// First-start quality run.
#include "runtime/settings/bridge/quality_run.h"

#include <algorithm>
#include <utility>

namespace qel {

// Steps through the base class's candidates over repeated tick calls: settings go out, a settling
// time passes, frame times are sampled, and their median goes to report. Whichever candidate is
// then current goes out next, or the final result once none is left. The phase is worked out from
// started_at, so the clock passed in must not run backwards.
QualityRun::QualityRun(const PcSettings& base, QualityEnvironment environment, double settle, double measure)
    : QualityProbe(base, std::move(environment)), settle_seconds(settle), measure_seconds(measure) {}

bool QualityRun::tick(double now, double frame_ms, PcSettings& out) {
    if (done) return false;
    auto put_in_place = [&]() {
        started_at = now;
        out = candidates[current].settings;
        ++steps;
        return true;
    };
    auto finish = [&]() {
        done = true;
        out = result().settings;
        return true;
    };
    if (started_at < 0.0) return current < candidates.size() ? put_in_place() : finish();

    const double elapsed = now - started_at;
    if (elapsed < settle_seconds) return false;
    if (frame_ms > 0.0 && (last_sample_at < 0.0 || now - last_sample_at >= kSampleInterval)) {
        samples.push_back(frame_ms);
        last_sample_at = now;
    }
    if (elapsed < settle_seconds + measure_seconds) return false;

    std::sort(samples.begin(), samples.end());
    // Four samples give index 2, the upper middle one. No samples give 0, which is not a positive
    // time and so cannot fit.
    const double median = samples.empty() ? 0.0 : samples[samples.size() / 2];
    samples.clear();
    last_sample_at = -1.0;
    if (current < candidates.size()) {
        report(median);
        // Skipped candidates count too, as their time is 0.
        measured = static_cast<unsigned>(std::count_if(candidates.begin(), candidates.end(),
                                                       [](const QualityCandidate& c) { return c.measured_ms >= 0.0; }));
    }
    return current < candidates.size() ? put_in_place() : finish();
}

}  // namespace qel
