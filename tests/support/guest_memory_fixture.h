// A machine with 8 MiB of guest RAM in kernel mode at a kseg0 pc, for tests of
// the memory paths; the record of unmapped accesses and any trace file are
// reset around every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "runtime/machine/machine.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/memory/unmapped_accesses.h"

namespace qel_test {

class GuestMemoryFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kPc = 0x80001000u;

    GuestMemoryFixture() : m(8 << 20), ctx(&m.ctx), ram(m.ram.data()) {}

    void SetUp() override {
        set_status(0);   // kernel mode, ERL clear
        ctx->pc = kPc;
        qel::unmapped_accesses.clear();
        qel::unmapped_accesses.stop = false;
    }

    void TearDown() override {
        if (m.trace_file) std::fclose(m.trace_file);
        m.trace_file = nullptr;
        qel::unmapped_accesses.clear();
        qel::unmapped_accesses.stop = false;
    }

    void set_status(uint64_t status) {
        ctx->cp0[kCp0Status] = status;
        qel_refresh_status_caches(ctx);
    }

    unsigned cause_code() const { return static_cast<unsigned>((ctx->cp0[kCp0Cause] >> 2) & 31); }

    qel::Machine m;
    recomp_context* ctx;
    uint8_t* ram;
};

}  // namespace qel_test
