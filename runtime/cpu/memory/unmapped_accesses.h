// Process-wide record of guest bus accesses that no board device decoded:
// counted, logged once per physical address (at most 256 lines), summarised
// at process exit, or turned into a stop when QEL_STOP_ON_UNMAPPED is set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>

namespace qel {

class UnmappedAccesses {
public:
    // Distinct addresses beyond this many are counted but not logged.
    static constexpr std::size_t kLoggedAddresses = 256;

    // The stop flag's rule for the value of QEL_STOP_ON_UNMAPPED (null when
    // unset): any value at all, "0" and the empty string included, sets it.
    static bool stop_requested(const char* env_value) { return env_value != nullptr; }

    // Counts one tolerated unmapped access and logs the first one per address.
    void note(bool write, uint32_t physical, uint32_t width, uint32_t pc, uint32_t vaddr);
    // The exit summary; prints nothing when no access was counted.
    void print_summary(std::FILE* out) const;
    // Counters to zero and the address set emptied; the stop flag is kept.
    void clear();

    bool stop = false;
    uint64_t reads = 0;
    uint64_t writes = 0;
    std::set<uint32_t> addresses;
};

// process-wide: the unmapped accesses of the process's one guest memory
extern UnmappedAccesses unmapped_accesses;

}  // namespace qel
