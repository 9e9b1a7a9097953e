// The Voodoo2 raster's switches, read in one place from the start copy of
// the environment: the renderer's and the setup checks' once per process,
// the work queue's each time a queue is made. Each reader also takes a
// lookup of its own, for tests.
#pragma once

#include <cstdint>
#include <string>

namespace qel::graphics {

// A variable's value by its name, null when unset.
using SwitchLookup = const char* (*)(const char* name);

struct RasterRendererSwitches {
    bool count_check = false;        // QEL_VOODOO_COUNT_CHECK set: each triangle's spans are counted again and compared
    bool start_check = false;            // QEL_VOODOO_COUNT_CHECK_START set: at start, made-up triangles' spans are counted both ways and compared ...
    uint64_t start_check_triangles = 0;  // ... this many (its decimal value)
    bool table_fix = false;          // QEL_VOODOO_TABLE_FIX starts with "1": a flush marks the texture tables stale
    bool report_setup = false;       // QEL_VOODOO_SETUP_LOG or QEL_VOODOO_READ_STATS set: the setup counts at exit
};
RasterRendererSwitches read_raster_renderer_switches(SwitchLookup lookup);
// The process's, read once.
const RasterRendererSwitches& raster_renderer_switches();

struct SetupSwitches {
    bool stop = false;     // QEL_VOODOO_SETUP_STOP set: setup departures are errors
    std::string log_path;  // QEL_VOODOO_SETUP_LOG: the setup departures' append-only record file (empty: none)

    bool log() const { return !log_path.empty(); }
};
SetupSwitches read_setup_switches(SwitchLookup lookup);
// The process's, read once.
const SetupSwitches& setup_switches();

// Decimal numbers: unset or empty gives the default; any other character
// than a digit, or a value above its bound, throws std::runtime_error
// "Invalid <name>".
struct RasterQueueSwitches {
    uint32_t threads = 0;    // QEL_RASTER_THREADS: the queue's threads, up to 8 (0: one per usable processor, up to 4)
    uint32_t min_units = 8;  // QEL_RASTER_MIN_UNITS: the fewest jobs handed to the pool, up to 65536 (0 reads as 1)
};
RasterQueueSwitches read_raster_queue_switches(SwitchLookup lookup);
// The start copy's as it stands now.
RasterQueueSwitches read_raster_queue_switches();

}  // namespace qel::graphics
