// The Voodoo2 raster's switches.
#include "runtime/graphics/raster/raster_switches.h"

#include <cstdlib>
#include <stdexcept>

#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/platform/process/start_environment.h"

namespace qel::graphics {
namespace {

// Turns named text settings into typed switch records. Each reader takes a lookup function, and
// the accessors without parameters pass start_value. The renderer and setup records are read once
// and kept, while the queue record is parsed anew on each call. Queue numbers go through this
// strict parser: null or empty text gives the fallback, and a non-digit or a value above max
// throws.
uint32_t decimal_switch(SwitchLookup lookup, const char* name, uint32_t fallback, uint32_t max) {
    const char* text = lookup(name);
    if (!text || !*text) return fallback;
    uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') throw std::runtime_error(std::string("Invalid ") + name);
        value = value * 10 + uint64_t(*p - '0');
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // long text cannot overflow it: with max 65536, "70000" throws at its fifth digit.
        if (value > max) throw std::runtime_error(std::string("Invalid ") + name);
    }
    return uint32_t(value);
}

// A record of the start copy, read at its first use (one per record type).
template <class Record>
const Record& read_once(Record (*read)(SwitchLookup)) {
    static const Record record = read(&start_value);
    return record;
}

}  // namespace

RasterRendererSwitches read_raster_renderer_switches(SwitchLookup lookup) {
    RasterRendererSwitches s;
    // Presence alone counts, so even "0" turns this on.
    s.count_check = lookup("QEL_VOODOO_COUNT_CHECK") != nullptr;
    if (const char* v = lookup("QEL_VOODOO_COUNT_CHECK_START")) {
        s.start_check = true;
        // Text without leading digits gives 0, with start_check still on.
        s.start_check_triangles = std::strtoull(v, nullptr, 10);
    }
    const char* fix = lookup("QEL_VOODOO_TABLE_FIX");
    // Only the first character is tested, so "10" also enables it and "true" does not.
    s.table_fix = fix && fix[0] == '1';
    s.report_setup = lookup("QEL_VOODOO_SETUP_LOG") != nullptr || lookup("QEL_VOODOO_READ_STATS") != nullptr;
    return s;
}

const RasterRendererSwitches& raster_renderer_switches() { return read_once(&read_raster_renderer_switches); }

SetupSwitches read_setup_switches(SwitchLookup lookup) {
    SetupSwitches s;
    s.stop = lookup("QEL_VOODOO_SETUP_STOP") != nullptr;
    if (const char* path = lookup("QEL_VOODOO_SETUP_LOG")) s.log_path = path;
    return s;
}

const SetupSwitches& setup_switches() { return read_once(&read_setup_switches); }

RasterQueueSwitches read_raster_queue_switches(SwitchLookup lookup) {
    RasterQueueSwitches s;
    s.threads = decimal_switch(lookup, "QEL_RASTER_THREADS", 0, raster_work::max_threads);
    s.min_units = decimal_switch(lookup, "QEL_RASTER_MIN_UNITS", 8, 65536);
    return s;
}

RasterQueueSwitches read_raster_queue_switches() { return read_raster_queue_switches(&start_value); }

}  // namespace qel::graphics
