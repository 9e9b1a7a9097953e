// Shared fixture of the CP0, TLB and exception tests: a fresh 8 MiB machine
// and helpers that catch the stops the runtime throws.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "runtime/board/machine.h"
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

class MachineTest : public ::testing::Test {
protected:
    MachineTest() : m(8 << 20), ctx(&m.ctx) {}
    ~MachineTest() override {
        if (m.trace_file) {
            std::fclose(m.trace_file);
            m.trace_file = nullptr;
        }
    }

    std::FILE* open_trace() {
        m.trace_file = std::tmpfile();
        return m.trace_file;
    }

    qel::Machine m;
    recomp_context* ctx;
};

}  // namespace qel_test
