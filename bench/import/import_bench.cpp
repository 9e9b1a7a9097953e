// Game-file import throughput: import_game_data end to end (ROM-set check,
// disk pass, program extraction, manifest) on a 64 MiB fixture disk, copied
// from a raw image or decompressed from a CHD whose hunks mix the hard-disk
// codecs, raw hunks and self references. Bytes counted are the image's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/import/importer/game_import.h"
#include "tests/import/chd/chd_writer.h"
#include "tests/import/import_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::import_test;
namespace chd = qel::chd_test;

// At 4,096 bytes a hunk this makes 16,384 hunks. The geometry given in the CHD metadata has to
// multiply out to the same size: 256 * 16 * 32 * 512 = 67,108,864.
constexpr std::uint64_t kImageBytes = 64ull << 20;
constexpr std::uint32_t kHunk = 4096;

// What a hunk of the disk holds, and the codec a CHD writer would pick for it.
enum class Kind { zeros, text, wave, sparse, table, noise, repeat };

// Depends on the hunk number alone, so the filler and the codec choice agree without a stored
// table. The product wraps at 32 bits and its top byte picks the kind: hunk 0 gives 0 (zeros),
// hunk 1 gives 158 (sparse), hunk 2 gives 60 (text). Noise gets 23 of the 256 values and repeat
// 13.
Kind kind_of(std::uint32_t hunk) {
    const std::uint32_t h = (hunk * 2654435761u) >> 24;  // 0..255, irregular
    if (h < 50) return Kind::zeros;
    if (h < 100) return Kind::text;
    if (h < 140) return Kind::wave;
    if (h < 180) return Kind::sparse;
    if (h < 220) return Kind::table;
    if (h < 243) return Kind::noise;
    return Kind::repeat;
}

// Table hunks take the default too, which gives zlib varied data to work on.
chd::Store store_of(Kind k) {
    switch (k) {
    case Kind::text: return chd::Store::lzma;
    case Kind::wave: return chd::Store::flac;
    case Kind::sparse: return chd::Store::huff;
    case Kind::noise: return chd::Store::raw;
    default: return chd::Store::zlib;  // zeros and repeats mostly become self references
    }
}

// Call it for ascending hunks: the generator state carries over from one hunk to the next, and a
// repeat copies from a part of the image that must already be filled. The zeros kind writes
// nothing, so it relies on the output being zero beforehand.
void fill_hunk(std::uint8_t* out, std::uint32_t hunk, std::uint32_t* state, const std::uint8_t* image) {
    std::uint32_t& x = *state;
    // A xorshift generator: a state of zero would stay zero forever, so the seed must be nonzero.
    // The fixed seed makes the disk the same on every run.
    auto next = [&] { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; };
    static const char text[] = "CYLINDER HEAD SECTOR tolvane ashkeep castle keep 0123456789 ";
    switch (kind_of(hunk)) {
    case Kind::zeros: break;
    case Kind::text:
        // Runs of the phrase from varying points, as in a text or log file.
        for (std::uint32_t j = 0, at = 0; j < kHunk; ++j, ++at) {
            // A new starting point every 23 bytes, the first at j = 0. The phrase has 60
            // characters, so the modulo wraps before the terminating null: a run from 59 goes on
            // at 0.
            if (j % 23 == 0) at = next() % 60;
            out[j] = std::uint8_t(text[at % 60]);
        }
        break;
    case Kind::wave:
        // Signed 16-bit samples, low byte first: a ramp climbing 37 a sample, wrapping at 4,000
        // and centred near zero, plus noise of 0 to 31. Values stay within -2000 to 2030.
        for (std::uint32_t j = 0; j < kHunk; j += 2) {
            const int v = int((j / 2 * 37 + hunk * 11) % 4000) - 2000 + int(next() % 32);
            out[j] = std::uint8_t(v);
            out[j + 1] = std::uint8_t(v >> 8);
        }
        break;
    case Kind::sparse:
        // The second draw happens just for the one byte in seven or so that passes the first test,
        // so the number of draws depends on the data.
        for (std::uint32_t j = 0; j < kHunk; ++j) out[j] = next() % 7 == 0 ? std::uint8_t(next() % 40) : 0;
        break;
    case Kind::table:
        // Little-endian words that rise by 3 an entry plus a jitter of 0 to 3, so they never fall
        // within a hunk. Hunk 2 starts between 512 and 515.
        for (std::uint32_t j = 0; j < kHunk; j += 4) {
            const std::uint32_t v = (hunk << 8) + j / 4 * 3 + (next() & 3);
            for (int b = 0; b < 4; ++b) out[j + std::uint32_t(b)] = std::uint8_t(v >> (8 * b));
        }
        break;
    case Kind::noise:
        for (std::uint32_t j = 0; j < kHunk; ++j) out[j] = std::uint8_t(next() >> 7);
        break;
    case Kind::repeat: {
        // Picks one of the up to 64 hunks just before this one. For hunk 10 the remainder is 0 to
        // 9, giving sources 9 down to 0, so the subtraction can't go below zero. Hunk 0 would
        // divide by zero, but kind_of(0) is zeros.
        const std::uint32_t from = hunk - 1 - next() % std::min<std::uint32_t>(hunk, 64);
        std::copy(image + std::uint64_t(from) * kHunk, image + std::uint64_t(from + 1) * kHunk, out);
        break;
    }
    }
}

// The fixture: a ROM set, the 64 MiB disk as a raw image and as a CHD, in a
// temporary folder removed at exit.
struct Fixture {
    // Declared first because the paths below are built from it; it is also destroyed after them.
    ScratchDir dir;
    qel::ReleaseFacts facts = small_release_facts();
    fs::path zip = dir.path() / "in" / "tolvank.zip";
    fs::path raw = dir.path() / "in" / "fx.img";
    fs::path chd_file = dir.path() / "in" / "fx.chd";
    std::string codecs;

    Fixture() {
        facts.raw_disk_size = kImageBytes;
        fs::create_directories(zip.parent_path());
        write_fixture_rom_set(zip.string());

        // The file system with /CODE/vmunix at the front, disk-like hunks in
        // the free space after it.
        qel::test::FsysImageBuilder b;
        const std::uint32_t code = b.add_dir(qel::test::FsysImageBuilder::kRoot, "CODE");
        const std::uint32_t vmunix = b.add_file(code, "vmunix", fixture_program(facts));
        qel::test::BuiltImage fsys = b.build();
        // The three header words are known only once the image is built, so they are patched in
        // afterwards, at bytes 592, 596 and 600, and before the copy into the full disk.
        for (unsigned c = 0; c < 3; ++c) fsys.put32(512 + 0x50 + 4 * c, fsys.header_sector.at(vmunix)[c]);
        Bytes image(kImageBytes);
        std::copy(fsys.bytes.begin(), fsys.bytes.end(), image.begin());
        // Rounded up so that the filler never overwrites the file system's last, partly used hunk:
        // 10,000 bytes take hunks 0 to 2 and filling starts at 3.
        const std::uint32_t first_free = std::uint32_t((fsys.bytes.size() + kHunk - 1) / kHunk);
        const std::uint32_t hunks = std::uint32_t(kImageBytes / kHunk);
        std::uint32_t state = 12345;
        for (std::uint32_t h = first_free; h < hunks; ++h)
            fill_hunk(image.data() + std::uint64_t(h) * kHunk, h, &state, image.data());
        write_bytes(raw.string(), image);

        chd::ChdOptions o;
        o.hunk_bytes = kHunk;
        o.codecs = {chd::tag_lzma, chd::tag_zlib, chd::tag_huff, chd::tag_flac};
        o.hunks.resize(hunks);
        // kind_of says nothing about the file system's own hunks, so these ask for zlib.
        for (std::uint32_t h = 0; h < hunks; ++h) o.hunks[h].store = h < first_free ? chd::Store::zlib : store_of(kind_of(h));
        o.dedupe = true;
        o.metadata.push_back(chd::gddd(256, 16, 32, 512));  // 64 MiB
        const chd::ChdFile file = chd::build_chd(image, o);
        chd::save_file(chd_file, file.bytes);
        std::size_t count[9] = {};
        // Counts how hunks were finally stored, which can differ from the store asked for, since
        // duplicates may become self references.
        for (chd::Store s : file.stored_as) ++count[std::size_t(s)];
        std::fprintf(stderr,
                     "fixture: %llu MiB image, CHD %zu bytes: lzma %zu, zlib %zu, huff %zu, flac %zu, raw %zu, "
                     "self %zu hunks\n",
                     static_cast<unsigned long long>(kImageBytes >> 20), file.bytes.size(),
                     count[std::size_t(chd::Store::lzma)], count[std::size_t(chd::Store::zlib)],
                     count[std::size_t(chd::Store::huff)], count[std::size_t(chd::Store::flac)],
                     count[std::size_t(chd::Store::raw)], count[std::size_t(chd::Store::self)]);
    }
};

// Built on the first call and shared by both benchmarks, so the slow set-up runs once and outside
// the timed loops.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Each variant has its own folder, but all its iterations import into that same one, so later
// iterations find the folder already used.
void BM_Import(benchmark::State& state, bool from_chd) {
    Fixture& f = fixture();
    qel::import::Options options;
    options.copy_raw_disk = true;
    options.facts = &f.facts;
    const fs::path folder = f.dir.path() / (from_chd ? "data_chd" : "data_raw");
    for (auto _ : state) {
        qel::import::Progress progress;
        const qel::import::GameData d =
            qel::import::import_game_data(folder, f.zip, from_chd ? f.chd_file : f.raw, progress, options);
        // Makes sure the intended path was measured; a wrong source ends the run instead of
        // yielding a misleading figure.
        if (d.disk_source != (from_chd ? "chd" : "raw_copy")) throw std::logic_error("unexpected disk source");
        benchmark::DoNotOptimize(d.imported_at.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kImageBytes));
    state.SetLabel(from_chd ? "lzma zlib huff flac, raw and self hunks" : "8 MiB blocks, hashed and written");
}
// Wall time, because the main thread's CPU time would leave out work on other threads and waits
// for the disk.
BENCHMARK_CAPTURE(BM_Import, raw_copy, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import, chd, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
