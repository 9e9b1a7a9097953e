// The run report: the lines printed once the board is assembled, ending with
// "Timing: ready to run".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "runtime/settings/pc_settings.h"

namespace qel {

struct CommandLineOptions;

// The clock profile text of the run's options, in their order of precedence.
std::string clock_profile_text(const CommandLineOptions& options);

struct RunReport {
    std::uint64_t ram_bytes = 0;
    std::uint32_t translated_units = 0;
    std::uint32_t entry = 0;
    std::uint64_t instruction_budget = 0;
    std::string clock;
    bool window_run = false;
    long long ready_ms = 0;   // milliseconds since program start
};

void print_run_report(std::ostream& out, const RunReport& report, const PcSettings& settings);

}  // namespace qel
