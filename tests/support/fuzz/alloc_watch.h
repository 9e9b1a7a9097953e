// Watches operator new while one fuzz case runs: a single request above the
// case's byte limit, or more requests than its count limit (a parser that
// loops), is refused with std::bad_alloc before any memory is taken and
// remembered for the runner. Programs that link this get the replacement
// operators of alloc_watch.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::test::fuzz {

struct AllocLimits {
    std::size_t max_bytes = std::size_t(64) << 20;  // one request
    std::uint64_t max_count = 2000000;               // requests in one case
};

struct AllocReport {
    std::size_t largest = 0;     // the largest request seen (also refused ones)
    std::uint64_t count = 0;     // requests made
    bool over_bytes = false;
    bool over_count = false;
};

// Watching is on between start and stop, on every thread of the program.
void start_alloc_watch(const AllocLimits& limits);
AllocReport stop_alloc_watch();

}  // namespace qel::test::fuzz
