// Small helpers shared by the guest CPU tests: catching an orderly stop or a
// transfer to the dispatcher, and reading back a temporary trace file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/stop.h"

namespace qel_test {

// Runs f and returns the Stop it throws; a missing stop fails the test.
inline qel::Stop catch_stop(const std::function<void()>& f) {
    try {
        f();
    } catch (const qel::Stop& s) {
        return s;
    }
    ADD_FAILURE() << "expected a qel::Stop";
    return qel::Stop("none", "", 0, 0);
}

// Runs f and returns the pc of the GuestTransfer it throws.
inline uint32_t catch_transfer(const std::function<void()>& f) {
    try {
        f();
    } catch (const qel::GuestTransfer& t) {
        return t.pc;
    } catch (const qel::Stop& s) {
        ADD_FAILURE() << "unexpected stop " << s.kind << ": " << s.what();
        return 0;
    }
    ADD_FAILURE() << "expected a GuestTransfer";
    return 0;
}

// Everything written to a temporary trace file so far.
inline std::string read_back(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

}  // namespace qel_test
