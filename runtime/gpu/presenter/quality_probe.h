// Quality probe of the presenter: the decision part of picking a graphics
// quality for this PC is the settings model's `QualityProbe` (the quality run
// derives from it); this adds the two test hooks that let a run use fixed
// measurements and a fixed machine description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/settings/bridge/quality_probe.h"

namespace qel::gpu {

// --test-quality-ms: comma-separated frame times, the n-th (from 0) for the
// n-th measured candidate; -1 when unset or too short, 0 for an item that is
// not a number.
double quality_test_measurement(std::uint64_t n);
double quality_test_measurement(const std::optional<std::string>& list, std::uint64_t n);
// --test-quality-env: "hz=144;rt=0;native=dlaa;up=none;gpu=Name" items
// override the environment's fields.
void quality_test_environment(QualityEnvironment& env);
void quality_test_environment(const std::optional<std::string>& items, QualityEnvironment& env);

}  // namespace qel::gpu
