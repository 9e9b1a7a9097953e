// How many threads decompress a CHD: from the processor's thread count and
// the QEL_IMPORT_THREADS switch.
#pragma once

#include <string>

namespace qel::import::chd {

// The environment switch, read in one place.
struct ChdThreadSwitches {
    bool import_threads_set = false;
    std::string import_threads;  // QEL_IMPORT_THREADS as given
};

ChdThreadSwitches read_chd_thread_switches();

// 1 below 4 hardware threads, else that number minus 2, at most 12; a
// switch value of 1 or more replaces it, capped at 64; 0, a negative value
// or text that is not a decimal number leaves it.
unsigned chd_worker_count(unsigned hardware_threads, const ChdThreadSwitches& switches);

}  // namespace qel::import::chd
