// Cost of one guest register write through the Voodoo2 device's PCI window
// (the write decode, the register table, the raster service's store), with
// the register-stream recorder off and on (recording into /dev/null).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/graphics/voodoo/voodoo_device_impl.h"
#include "runtime/graphics/voodoo/voodoo_dump.h"

namespace {

using qel::graphics::VoodooDevice;
using qel::graphics::VoodooDump;

constexpr uint32_t kFbzColorPath = 0x104;  // a FIFO-ordered passive register
constexpr uint32_t kColor0 = 0x144;

void write_registers(benchmark::State& state, bool record) {
    VoodooDevice device{VoodooDevice::Callbacks{}};
    device.set_init_enable(1, 0xFFFFFFFFu);
    std::unique_ptr<VoodooDump> dump;
    if (record) {
        std::FILE* sink = std::fopen("/dev/null", "wb");
        if (!sink) {
            state.SkipWithError("cannot open /dev/null");
            return;
        }
        dump = std::make_unique<VoodooDump>(sink, "/dev/null");
        device.impl().dump = dump.get();
    }
    uint32_t value = 0;
    for (auto _ : state) {
        device.write(kFbzColorPath, value & 0x0FFFFFFF, 0xFFFFFFFFu);
        device.write(kColor0, value, 0xFFFFFFFFu);
        ++value;
    }
    state.SetItemsProcessed(state.iterations() * 2);
    device.impl().dump = nullptr;
}

void BM_VoodooRegisterWrite(benchmark::State& state) { write_registers(state, false); }
void BM_VoodooRegisterWriteRecorded(benchmark::State& state) { write_registers(state, true); }

}  // namespace

BENCHMARK(BM_VoodooRegisterWrite);
BENCHMARK(BM_VoodooRegisterWriteRecorded);
BENCHMARK_MAIN();
