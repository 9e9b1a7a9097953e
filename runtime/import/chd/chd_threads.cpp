// Worker count of the CHD decompression.
#include "runtime/import/chd/chd_threads.h"

#include <cstdlib>
#include "runtime/import/import_switches.h"

namespace qel::import::chd {

// Turns the processor count, or the import_threads switch when it holds a usable number, into the
// number of decompression workers.
ChdThreadSwitches read_chd_thread_switches() {
    ChdThreadSwitches s;
    if (const std::optional<std::string> v = read_import_switches().import_threads) {
        s.import_threads_set = true;
        s.import_threads = *v;
    }
    return s;
}

unsigned chd_worker_count(unsigned hardware_threads, const ChdThreadSwitches& switches) {
    // 8 hardware threads give 6 workers; 16 give 14, cut to 12 on the next line.
    unsigned t = hardware_threads < 4 ? 1 : hardware_threads - 2;
    if (t > 12) t = 12;
    if (!switches.import_threads_set) return t;
    // A whole decimal integer with an optional sign; large values saturate.
    const std::string& s = switches.import_threads;
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return t;
    unsigned long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return t;
        // Digits after v reaches 1000 are checked but not added, so v cannot overflow: "99999"
        // stops at 9999 and ends as 64.
        if (v < 1000) v = v * 10 + unsigned(s[i] - '0');
    }
    if (negative || v == 0) return t;
    return v > 64 ? 64 : unsigned(v);
}

}  // namespace qel::import::chd
