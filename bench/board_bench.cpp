// Board bus costs: a device-register access through the hardware boundary
// (one register again and again, and the registers a frame reads in turn),
// a Voodoo2 register write as the guest makes it (through the system
// controller's PCI window), and a charge of bus ticks inside the quiet window.
#include <benchmark/benchmark.h>

#include <iterator>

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

// The chip-select registers a game frame reads, in the frame's order: the
// vertical-retrace interrupt asks the I/O ASIC and the board I/O what raised
// it, the frame then reads the player inputs of both, a word of the CMOS
// settings, and the I/O ASIC's interrupt word again before it returns. The
// figure is the time of one read (the frame's over its reads).
void BM_BoardRegisterReadsOfAFrame(benchmark::State& state) {
    qel_hardware_reset();
    qel_hardware_write(0x1FA00010, 4, 0x1C80000F);   // CS2 (board I/O) at 0x1C800000
    qel_hardware_write(0x1FA00020, 4, 0x1C00000F);   // CS4 (timekeeper and CMOS) at 0x1C000000
    qel_hardware_write(0x1FA00030, 4, 0x1D00000F);   // CS6 (I/O ASIC) at 0x1D000000
    struct Read {
        uint64_t physical;
        uint32_t width;
    };
    static constexpr Read kFrame[] = {
        {0x1D00001C, 4},   // I/O ASIC interrupt status and control
        {0x1C803000, 1},   // board I/O interrupt status
        {0x1C802000, 1},   // board I/O interrupts raised and enabled
        {0x1D000000, 2},   // I/O ASIC input port 0
        {0x1C805000, 4},   // board I/O 8-way inputs
        {0x1C000010, 4},   // CMOS settings word
        {0x1D000018, 2},   // an I/O ASIC control word
        {0x1D00001C, 4},   // I/O ASIC interrupt status again
    };
    uint64_t v = 0;
    for (const Read& r : kFrame)
        if (!qel_hardware_read(r.physical, r.width, &v)) {
            state.SkipWithError(qel_hardware_last_error());
            return;
        }
    for (auto _ : state) {
        for (const Read& r : kFrame) {
            qel_hardware_read(r.physical, r.width, &v);
            benchmark::DoNotOptimize(v);
        }
    }
    state.counters["per_read"] = benchmark::Counter(
        static_cast<double>(state.iterations() * std::size(kFrame)), benchmark::Counter::kIsRate |
                                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_BoardRegisterReadsOfAFrame);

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
