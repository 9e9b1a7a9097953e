// Shared fixture of the CP0, TLB and exception tests: a fresh 8 MiB machine
// and helpers that catch the stops the runtime throws.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "runtime/machine/machine.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/stop.h"
#include "tests/support/guest_test_helpers.h"

namespace qel_test {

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
