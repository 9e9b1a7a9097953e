// Throughput of the game-file digests and the ZIP member inflater. The raw
// disk's SHA-1 (3.2 GB) is on the import's critical path; the program's
// SHA-256 (1.4 MB) and the members' inflate run at every start.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/import/digest.h"
#include "runtime/import/zip_reader.h"

namespace {

using namespace qel::import;

// The fixed seed gives the same bytes in every run, so results compare between runs. Each byte is
// the low 8 bits of one draw.
std::vector<std::uint8_t> random_block(std::size_t n) {
    std::mt19937_64 rng(42);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = std::uint8_t(rng());
    return v;
}

// Filled on the first call and shared afterwards. The benchmarks fetch it before their timed
// loops, so the filling is not measured.
const std::vector<std::uint8_t>& buffer() {
    static const std::vector<std::uint8_t> b = random_block(8 << 20);  // the import's read block
    return b;
}

void Sha1Blocks(benchmark::State& state) {
    const bool processor = state.range(0) != 0;
    // The processor path uses SHA instructions that would fault on a processor without them, so
    // the run is skipped before the loop starts.
    if (processor && !digest_paths::processor_has_sha()) {
        state.SkipWithError("no SHA extensions on this processor");
        return;
    }
    const auto& b = buffer();
    // SHA-1's standard starting state. It is not reset between iterations, so each pass chains on
    // from the last; only the block function is timed, without padding or the final digest. The 8
    // MiB buffer is 131,072 whole blocks of 64 bytes, so nothing is left over.
    std::uint32_t s[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    for (auto _ : state) {
        if (processor)
            digest_paths::sha1_ni(s, b.data(), b.size() / 64);
        else
            digest_paths::sha1_portable(s, b.data(), b.size() / 64);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(b.size()));
}
BENCHMARK(Sha1Blocks)->Arg(0)->Arg(1)->ArgNames({"processor"});

void Sha256OneShot(benchmark::State& state) {
    const bool processor = state.range(0) != 0;
    if (processor && !digest_paths::processor_has_sha()) {
        state.SkipWithError("no SHA extensions on this processor");
        return;
    }
    const auto& b = buffer();
    // Must not exceed the 8 MiB buffer, whose first bytes stand in for the program. The length is
    // 22,206 blocks of 64 bytes and 32 bytes more, so the hash also handles a partial last block.
    const std::size_t program = 1421216;
    for (auto _ : state) benchmark::DoNotOptimize(qel::sha256_fast::hex_with(b.data(), program, processor));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(program));
}
BENCHMARK(Sha256OneShot)->Arg(0)->Arg(1)->ArgNames({"processor"});

// Unlike Sha1Blocks, this times a whole digest through the class, from a new hasher to the hex
// text. The class chooses its own path, and the label tells which one the figure belongs to.
void Sha1Streaming(benchmark::State& state) {
    const auto& b = buffer();
    for (auto _ : state) {
        Sha1 h;
        h.update(b.data(), b.size());
        benchmark::DoNotOptimize(h.hex());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(b.size()));
    state.SetLabel(Sha1::hardware() ? "processor path" : "portable path");
}
BENCHMARK(Sha1Streaming);

void Crc32(benchmark::State& state) {
    const auto& b = buffer();
    // The data comes first here, while zlib's crc32 takes the running checksum first, so this call
    // does not resolve to zlib's function.
    for (auto _ : state) benchmark::DoNotOptimize(crc32(b.data(), 524288, 0));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 524288);
}
BENCHMARK(Crc32);

// The boot EPROM member: 512 KiB of code-like data inflated by our decoder
// and, for comparison, by zlib.
std::vector<std::uint8_t> eprom_like() {
    // InflateMember builds this data anew for each argument; the fixed seed makes both decoders
    // work on the same bytes.
    std::mt19937_64 rng(5);
    std::vector<std::uint8_t> v;
    while (v.size() < 524288) {
        if (v.size() > 64 && rng() % 3 == 0) {
            const std::size_t d = 1 + rng() % 4096, n = 4 + rng() % 40;
            for (std::size_t i = 0; i < n && v.size() < 524288; ++i) v.push_back(v[v.size() - d]);
        } else {
            // Literals take only the values 0 to 63, so Huffman coding has something to gain on
            // them too.
            v.push_back(std::uint8_t(rng() % 64));
        }
    }
    return v;
}

std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& data) {
    z_stream z{};
    // Negative window bits ask for raw deflate with a 32 KiB window and no zlib header or
    // checksum, the form ZIP members hold.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings above, so it is asked for after the init. It leaves room
    // for the one Z_FINISH call to write the whole stream; the resize then trims the buffer to the
    // bytes written.
    std::vector<std::uint8_t> out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void InflateMember(benchmark::State& state) {
    const auto data = eprom_like();
    const auto stream = deflated(data);
    const bool with_zlib = state.range(0) != 0;
    std::vector<std::uint8_t> out(data.size());
    for (auto _ : state) {
        if (with_zlib) {
            z_stream z{};
            // The window bits must match those in deflated, or zlib would look for a header that
            // the stream lacks. Setup and teardown lie inside the loop, so they count in zlib's
            // time.
            inflateInit2(&z, -15);
            z.next_in = const_cast<Bytef*>(stream.data());
            z.avail_in = uInt(stream.size());
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            inflate(&z, Z_FINISH);
            inflateEnd(&z);
        } else {
            benchmark::DoNotOptimize(qel::zip::inflate(stream.data(), stream.size(), data.size()));
        }
    }
    // Counts the inflated bytes, not the compressed ones, so both decoders' rates are output per
    // second.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}
BENCHMARK(InflateMember)->Arg(0)->Arg(1)->ArgNames({"zlib"});

}  // namespace

BENCHMARK_MAIN();
