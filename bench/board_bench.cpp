// Board bus costs: a device-register access through the hardware boundary,
// a Voodoo2 register write as the guest makes it (through the system
// controller's PCI window), and a charge of bus ticks inside the quiet window.
#include <benchmark/benchmark.h>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/board/pci_config.h"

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

void BM_VoodooRegisterWriteThroughTheBus(benchmark::State& state) {
    qel_hardware_reset();
    qel_hardware_write(0x1FA00060, 4, 0x0800000C);   // PCI window 0: 16 MiB at 0x08000000
    qel_hardware_write(0x1FA000F0, 4, 0xFF000006);   // memory cycles onto PCI 0xFF000000
    qel::board::Board& b = qel::board::the_board();
    b.pci.set_dword(qel::PciConfig::kVoodoo, 0x04, 2);   // memory enabled, BAR at 0xFF000000
    b.pci.set_dword(qel::PciConfig::kVoodoo, 0x10, 0xFF000000);
    ++b.nile.decode_generation;
    b.voodoo->set_init_enable(1, 0xFFFFFFFFu);
    uint32_t n = 0;
    for (auto _ : state) {
        if (!qel_hardware_write(0x08000104, 4, ++n & 0x0FFFFFFF)) {   // fbzColorPath
            state.SkipWithError(qel_hardware_last_error());
            break;
        }
    }
}
BENCHMARK(BM_VoodooRegisterWriteThroughTheBus);

void BM_ChargeInsideTheQuietWindow(benchmark::State& state) {
    qel_hardware_reset();
    qel_hardware_advance_checked(0);   // the routing becomes current
    for (auto _ : state) benchmark::DoNotOptimize(qel_hardware_advance_checked(1));
}
BENCHMARK(BM_ChargeInsideTheQuietWindow);

}  // namespace

BENCHMARK_MAIN();
