// Cost of opening a Kestro fsys disk: reading every inode header and indexing
// the directory tree of a large synthetic image.
#include <benchmark/benchmark.h>

#include "runtime/disk/fsys_disk.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/board/support/temp_dir.h"

namespace {

// The image is built and written once, outside the timed loop, so an iteration covers only
// constructing and destroying the disk. The builder is given 200 directories, holding 4,000 files
// in all for an argument of 20 and 30,000 for 150.
void BM_FsysIndexLargeImage(benchmark::State& state) {
    const int directories = 200;
    const int files_per_directory = static_cast<int>(state.range(0));
    qel::test::FsysImageBuilder builder;
    builder.set_dot_entries(true);
    for (int d = 0; d < directories; ++d) {
        const std::uint32_t dir = builder.add_dir(qel::test::FsysImageBuilder::kRoot, "DIR" + std::to_string(d));
        for (int f = 0; f < files_per_directory; ++f)
            builder.add_file(dir, "file" + std::to_string(f) + ".bin", {std::uint8_t(f)});
    }
    qel::test::TempDir dir;
    const std::string path = dir.file("large.img");
    builder.build().write(path);
    std::size_t entries = 0;
    for (auto _ : state) {
        qel::FsysDisk disk(path, 0);
        entries = disk.entries().size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
    // Counts entries rather than opens as items, so the reported rate can be compared between the
    // two image sizes.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(entries));
}
BENCHMARK(BM_FsysIndexLargeImage)->Arg(20)->Arg(150)->Unit(benchmark::kMillisecond);

void BM_FsysFind(benchmark::State& state) {
    qel::test::FsysImageBuilder builder = qel::test::standard_image();
    qel::test::TempDir dir;
    const std::string path = dir.file("std.img");
    builder.build().write(path);
    // Opened before the loop, so only the path lookup is timed. Being declared after the temporary
    // directory, the disk is destroyed before it.
    qel::FsysDisk disk(path, 0);
    for (auto _ : state) benchmark::DoNotOptimize(&disk.find("/d0/CODE/vmunix"));
}
BENCHMARK(BM_FsysFind);

}  // namespace

BENCHMARK_MAIN();
