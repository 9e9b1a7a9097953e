// The run report of a run that reaches the board.
#include "runtime/app/run/run_report.h"

#include <ostream>

#include "runtime/app/start/command_line.h"

namespace qel {

std::string clock_profile_text(const CommandLineOptions& options) {
    // The first option that matches names the clock, so the order matters: the diagnostic clock
    // hides the other two, and with both drc_hotspots and interpreter_costs set the hybrid text is
    // reported. With none set the strict text remains.
    if (options.diagnostic_clock) return "DIAGNOSTIC (one cycle/instruction)";
    if (options.drc_hotspots)
        return "Reference interpreter costs PLUS four DRC hotspot charges (hybrid profile; full DRC/scheduler parity "
               "unverified)";
    if (options.interpreter_costs) return "Reference interpreter instruction costs (scheduler parity unverified)";
    return "strict (external cycle source required)";
}

void print_run_report(std::ostream& out, const RunReport& report, const PcSettings& settings) {
    out << "Loaded original ELF into " << report.ram_bytes << " bytes of LE guest RAM; " << report.translated_units
        << " translated chunks\n";
    // std::hex stays in force on the stream, so std::dec must follow the entry; otherwise a budget
    // of 255 would print as ff, and so would later numbers.
    out << "Entry 0x" << std::hex << report.entry << std::dec << "; instruction budget " << report.instruction_budget
        << "; clock " << report.clock << "\n";
    if (report.window_run) {
        // Index 0 is player 1. The labels below rely on the order of the bindings, with 0 to 3 for
        // movement and 4 to 8 for the buttons, so reordering them would mislabel the keys.
        const auto& keys = settings.key_bindings[0];
        out << "Player 1 keyboard: move " << keys[0] << "/" << keys[1] << "/" << keys[2] << "/" << keys[3]
            << ", attack " << keys[4] << ", magic " << keys[5] << ", turbo " << keys[6] << ", start " << keys[7]
            << ", coin " << keys[8] << "\n";
        out << "Cabinet switches: operator test " << settings.key_test << ", service credit " << settings.key_service
            << ", tilt " << settings.key_tilt << " (no volume buttons: game volume locked at full)\n";
    }
    out << "Timing: ready to run " << report.ready_ms << " ms after program start\n";
}

}  // namespace qel
