// Surfaces benchmarks: de-lighting one 256 x 256 texture, and reading a
// material pack (open plus every entry, checked and trimmed) in MB/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/renderer/surfaces/delight.h"
#include "runtime/renderer/surfaces/material_pack.h"

namespace {

using namespace qel::scene_render::surfaces;

// Builds a square RGBA texture, row by row, as a broad light gradient multiplied by a fine
// brightness pattern, so the de-lighting has shading to separate from detail.
std::vector<std::uint8_t> painted_texture(unsigned size) {
    std::vector<std::uint8_t> t(std::size_t{size} * size * 4);
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            // The sine's argument runs from 0 at the first texel to just under pi at the last, so
            // light climbs from 0.4 to 1.0 where x + y equals size, then falls back towards 0.4.
            const float light = 0.4f + 0.6f * std::sin(3.14159f * static_cast<float>(x + y) / (2.0f * size));
            // The remainder is 0 to 6, which keeps detail between 0.7 and about 1.0; the product
            // with light therefore fits a byte, and the min guards against rounding above 255.
            const float detail = 0.7f + 0.05f * static_cast<float>((x * 7 + y * 13) % 7);
            const auto v = static_cast<std::uint8_t>(std::min(255.0f, 255.0f * light * detail));
            std::uint8_t* p = &t[(std::size_t{y} * size + x) * 4];
            p[0] = v, p[1] = static_cast<std::uint8_t>(v * 0.9f), p[2] = static_cast<std::uint8_t>(v * 0.75f);
            p[3] = 255;
        }
    return t;
}

void BM_DelightTexture256(benchmark::State& state) {
    const std::vector<std::uint8_t> in = painted_texture(256);
    std::vector<std::uint8_t> out;
    const DelitParams params = delit_defaults(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const bool ok = delit_texture(in.data(), 256, 256, false, false, params, out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DelightTexture256)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Writes the low bytes of v in little-endian order, so 256 in two bytes becomes 00 01. The buffer
// must already reach at + bytes, since nothing here grows it.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int bytes = 4) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A pack of `count` entries, each a 256 x 256 RGBA normal map and
// roughness map with their full mip chains.
std::vector<std::uint8_t> make_pack(unsigned count) {
    std::vector<std::uint8_t> pack(MaterialPack::kHeaderSize, 0);
    std::memcpy(pack.data(), "QELMAT01", 8);
    put32(pack, 8, 1);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> at;
    for (unsigned e = 0; e < count; ++e) {
        std::vector<std::uint8_t> entry(MaterialPack::kEntryHeaderSize, 0);
        std::memcpy(entry.data(), "MENT", 4);
        put32(entry, 4, 256, 2), put32(entry, 6, 256, 2);
        // The 9 equals the number of mip levels appended for each map below.
        entry[8] = 9, entry[9] = 0x3;
        for (unsigned map = 0; map < 2; ++map) {
            const std::size_t start = entry.size();
            // Sides halve from 256 to 1, nine levels at 4 bytes a texel, which adds 349,524 bytes
            // per map.
            for (unsigned n = 0; n < 9; ++n) entry.resize(entry.size() + std::size_t{256u >> n} * (256u >> n) * 4, 0x80);
            // Offsets count from the start of the entry, header included. Each field is an array
            // of 4-byte values, so map 1 writes at 60, 76 and 92.
            put32(entry, 56 + 4 * map, start), put32(entry, 72 + 4 * map, entry.size() - start);
            put32(entry, 88 + 4 * map, 2);
        }
        // Taken before the append, while the pack's size is still this entry's offset.
        at.emplace_back(pack.size(), entry.size());
        pack.insert(pack.end(), entry.begin(), entry.end());
    }
    put32(pack, 12, count);
    // The record table follows the entries, so its offset can be filled in only now that they are
    // all in place.
    put32(pack, 16, pack.size(), 8);
    for (unsigned e = 0; e < count; ++e) {
        const std::size_t r = pack.size();
        pack.resize(r + MaterialPack::kRecordSize, 0);
        // Keys run upwards from 1000, and the load benchmark reads the same range back.
        put32(pack, r, 1000 + e, 8), put32(pack, r + 8, at[e].first, 8), put32(pack, r + 16, at[e].second);
    }
    return pack;
}

void BM_MaterialPackLoad(benchmark::State& state) {
    const unsigned count = 32;
    const std::vector<std::uint8_t> bytes = make_pack(count);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("surfaces_bench_" + std::to_string(::getpid()) + ".qelmat");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the first open.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto max_size = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        MaterialPack pack;
        std::string error;
        if (!pack.open(path.string(), &error)) {
            state.SkipWithError(error.c_str());
            // Leaves only the loop, so the temporary file is still removed below.
            break;
        }
        for (unsigned e = 0; e < count; ++e) benchmark::DoNotOptimize(pack.read(1000 + e, max_size));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_MaterialPackLoad)->Arg(0)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
