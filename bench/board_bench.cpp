// Board bus costs: a device-register access through the hardware boundary,
// and a charge of bus ticks inside the quiet window.
#include <benchmark/benchmark.h>

#include "runtime/board/hardware.h"

namespace {

void BM_BoardIoRegisterRead(benchmark::State& state) {
    qel_hardware_reset();
    qel_hardware_write(0x1FA00020, 4, 0x1C00000F);   // CS4 (timekeeper and CMOS) at 0x1C000000
    uint64_t v = 0;
    for (auto _ : state) {
        qel_hardware_read(0x1C000010, 4, &v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_BoardIoRegisterRead);

void BM_SystemControllerRegisterWrite(benchmark::State& state) {
    qel_hardware_reset();
    uint32_t n = 0;
    for (auto _ : state) qel_hardware_write(0x1FA00100, 4, ++n);
}
BENCHMARK(BM_SystemControllerRegisterWrite);

void BM_ChargeInsideTheQuietWindow(benchmark::State& state) {
    qel_hardware_reset();
    qel_hardware_advance_checked(0);   // the routing becomes current
    for (auto _ : state) benchmark::DoNotOptimize(qel_hardware_advance_checked(1));
}
BENCHMARK(BM_ChargeInsideTheQuietWindow);

}  // namespace

BENCHMARK_MAIN();
