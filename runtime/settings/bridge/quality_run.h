// First-start quality run: puts each candidate in place, lets it settle,
// samples its frame times and hands the median to the quality probe.
#pragma once

#include <vector>

#include "runtime/settings/bridge/quality_probe.h"

namespace qel {

class QualityRun : public QualityProbe {
public:
    QualityRun(const PcSettings& base, QualityEnvironment environment, double settle_seconds,
               double measure_seconds);

    // `now` in seconds since the run was created, `frame_ms` the latest frame
    // time (0 or less: none). True when new settings were written to `out`.
    bool tick(double now, double frame_ms, PcSettings& out);

    double settle_seconds;
    double measure_seconds;
    double started_at = -1.0;
    double last_sample_at = -1.0;
    std::vector<double> samples;
    unsigned measured = 0;
    unsigned steps = 0;
    bool done = false;

    // At most one sample per this many seconds.
    static constexpr double kSampleInterval = 0.1;
};

}  // namespace qel
