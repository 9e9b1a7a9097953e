// Cost of the IDE data register: one PIO word read through the task file,
// with the sector fetches of a long READ SECTORS command included.
#include <benchmark/benchmark.h>

#include "tests/board/support/ide_fixture.h"

namespace {

void BM_IdePioWordRead(benchmark::State& state) {
    qel::test::IdeRig rig;
    rig.settle();
    auto restart = [&rig] {
        rig.lba(0, 0);  // 256 sectors
        rig.command(0x20);
        rig.run_events();
    };
    restart();
    std::uint32_t words = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.ide->taskfile_read(0, 2));
        if (++words == 256) {
            words = 0;
            if (rig.ide->transfer() == qel::IdeController::Transfer::none) restart();
            else rig.run_events();
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    state.SetLabel("items = 16-bit data-register reads");
}
BENCHMARK(BM_IdePioWordRead);

void BM_IdeDmaSector(benchmark::State& state) {
    qel::test::IdeRig rig;
    rig.settle();
    // One 64 KiB entry at 0x10000, refilled for every 128-sector command.
    auto& ram = rig.ram;
    ram[0x100 + 0] = 0x00;
    ram[0x100 + 1] = 0x00;
    ram[0x100 + 2] = 0x01;
    ram[0x100 + 3] = 0x00;
    ram[0x100 + 4] = 0;
    ram[0x100 + 5] = 0;
    ram[0x100 + 7] = 0x80;
    rig.ide->busmaster_write(4, 4, 0x100);
    for (auto _ : state) {
        rig.lba(0, 128);
        rig.command(0xC8);
        rig.ide->busmaster_write(0, 1, 0x09);
        rig.run_events();
        rig.ide->busmaster_write(0, 1, 0x08);
        rig.status();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 128);
    state.SetLabel("items = sectors moved by DMA");
}
BENCHMARK(BM_IdeDmaSector);

}  // namespace

BENCHMARK_MAIN();
