// CHD decompression throughput: decompress_chd (workers, writer and hasher)
// over 64 MiB images of 4 KiB hunks, and one thread's read_hunk per codec.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "runtime/import/chd/chd_image.h"
#include "runtime/platform/process/processors.h"
#include "tests/import/chd_image_builder.h"

namespace {

using namespace qel::import_test::chd_fixture;

constexpr std::uint32_t kHunk = 4096;
constexpr std::uint32_t kHunks = 64 * 1024 * 1024 / kHunk;

// Disk-like content: mostly compressible kinds, some noise, some repeats.
Bytes content(std::uint32_t i) {
    const unsigned kinds[10] = {0, 0, 1, 2, 2, 4, 4, 0, 1, 3};
    return sample_hunk(kHunk, kinds[(i * 7) % 10], i);
}

// "rotate": hunk i uses slot i mod 4; "best": the smallest of the four
// codecs, or raw when none is smaller (as the format's writer chooses).
// Every 16th hunk repeats an earlier one.
// The images live in the temporary folder while the benchmark runs.
struct BuiltImages {
    std::map<std::string, std::string> paths;
    ~BuiltImages() {
        for (const auto& [mode, path] : paths) std::remove(path.c_str());
    }
};

std::string image_path(const std::string& mode) {
    static std::mutex m;
    static BuiltImages images;
    auto& built = images.paths;
    std::lock_guard<std::mutex> lock(m);
    if (built.count(mode)) return built[mode];
    const std::string path = (std::filesystem::temp_directory_path() / ("qel_chd_bench_" + mode + "_" + std::to_string(::getpid()) + ".chd")).string();
    std::vector<int> choice(kHunks);
    std::vector<Bytes> blocks(kHunks);
    std::atomic<std::uint32_t> next{0};
    ChdBuilder probe;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < ::qel::usable_processors(); ++t)
        pool.emplace_back([&] {
            for (std::uint32_t i; (i = next++) < kHunks;) {
                if (i % 16 == 15) continue;
                const Bytes data = content(i);
                if (mode == "rotate") {
                    choice[i] = int(i % 4);
                    blocks[i] = encode(probe.compressors[i % 4], data);
                    continue;
                }
                choice[i] = 4;
                for (int s = 0; s < 4; ++s) {
                    Bytes b = encode(probe.compressors[std::size_t(s)], data);
                    if (b.size() < (choice[i] == 4 ? kHunk : blocks[i].size())) choice[i] = s, blocks[i] = std::move(b);
                }
            }
        });
    for (auto& t : pool) t.join();
    ChdBuilder b;
    b.hunk_bytes = kHunk;
    for (std::uint32_t i = 0; i < kHunks; ++i) {
        if (i % 16 == 15) b.add_self(i - 5);
        else if (choice[i] == 4) b.add_raw(content(i));
        else b.add_codec(choice[i], content(i), blocks[i]);
    }
    const Bytes file = b.build();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    std::fprintf(stderr, "%s image: %zu bytes for %u MiB\n", mode.c_str(), file.size(), kHunks * kHunk >> 20);
    return built[mode] = path;
}

class NullWriter : public qel::import::Writer {
public:
    void write(const void*, std::size_t size) override { bytes += size; }
    std::uint64_t bytes = 0;
};

void BM_DecompressChd(benchmark::State& state, const std::string& mode) {
    const std::string path = image_path(mode);
    const qel::import::ChdInfo info = qel::import::ChdImage(path).info;
    for (auto _ : state) {
        NullWriter out;
        qel::import::Progress progress;
        benchmark::DoNotOptimize(qel::import::decompress_chd(path, info, out, progress));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * info.logical_bytes));
}
BENCHMARK_CAPTURE(BM_DecompressChd, rotate, std::string("rotate"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecompressChd, best, std::string("best"))->Unit(benchmark::kMillisecond)->UseRealTime();

// One thread reading the hunks of one codec slot of the rotated image.
void BM_ReadHunkOneThread(benchmark::State& state) {
    const int slot = int(state.range(0));
    qel::import::ChdImage image(image_path("rotate"));
    Bytes out(kHunk);
    std::uint32_t i = std::uint32_t(slot);
    for (auto _ : state) {
        image.read_hunk(i, out.data());
        i += 4;
        if (i % 16 == 15) i += 4;
        if (i >= kHunks) i = std::uint32_t(slot);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kHunk));
    static const char* names[4] = {"lzma", "zlib", "huff", "flac"};
    state.SetLabel(names[slot]);
}
BENCHMARK(BM_ReadHunkOneThread)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
