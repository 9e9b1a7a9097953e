// Damaged CHD images: seeded mutations of small images (compressed map over
// every codec, and the uncompressed map) are opened and every hunk read, or
// refused with the reader's error, within the allocation limits.
#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/import/chd/chd_file.h"
#include "tests/import/chd/chd_writer.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel {
namespace {

namespace fz = test::fuzz;
using namespace chd_test;

// Bytes follow the number of their 512-byte sector, and every seventh also adds its position, so
// neighbouring sectors differ while the data stays compressible. Sums wrap to one byte.
Bytes patterned(std::size_t size) {
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>((i / 512) * 3 + (i % 7 == 0 ? i : 0));
    return image;
}

TEST(ChdFuzz, DamagedImages) {
    struct Seed {
        const char* name;
        ChdOptions options;
    };
    ChdOptions compressed;
    compressed.hunk_bytes = 4096;
    compressed.codecs = {tag_zlib, tag_lzma, tag_zstd, tag_huff};
    compressed.hunks = {{Store::zlib}, {Store::lzma}, {Store::zstd}, {Store::huff}, {Store::raw}, {Store::self, 0}};
    compressed.metadata = {gddd(4, 2, 4, 512)};
    ChdOptions flat;
    flat.hunk_bytes = 4096;
    flat.compressed_map = false;
    flat.metadata = {gddd(4, 2, 4, 512)};
    // Copied after the metadata was set, so it shares geometry and hunk size. A plan of one entry
    // repeats for all hunks.
    ChdOptions flac = compressed;
    flac.codecs = {tag_flac};
    flac.hunks = {{Store::flac}};
    const Seed seeds[] = {{"CHD compressed map", compressed}, {"CHD uncompressed map", flat}, {"CHD flac", flac}};

    fz::MemoryFile file;
    const std::string path = file.path();
    // The size must agree with gddd(4, 2, 4, 512): 32 sectors of 512 bytes, or 16384 bytes in four
    // hunks.
    const Bytes image = patterned(4 * 2 * 4 * 512);
    std::uint64_t seed = 501;
    for (const Seed& s : seeds) {
        const auto built = build_chd(image, s.options);
        fz::Plan plan;
        // Every image gets a seed of its own, so adding one at the end of the list leaves the
        // earlier seeds as they are.
        plan.seed = seed++;
        plan.scan_head = 124;  // the header
        plan.big_endian = true;
        plan.regions.push_back({built.map_offset, 32});
        plan.regions.push_back({built.metadata_offset, 24});
        // The offset is set for the compressed map only; zero would point the region at the
        // header.
        if (built.first_data_offset) plan.regions.push_back({built.first_data_offset, 16});
        fz::run(s.name, fz::binary_mutations(built.bytes, plan), [&](const Bytes& b) {
            file.write(b);
            std::FILE* f = std::fopen(path.c_str(), "rb");
            if (!f) throw std::runtime_error("cannot reopen the image");
            // The reader lives inside this call, so it is destroyed, also after a throw, before
            // the file is closed below.
            const fz::Verdict v = fz::refused_by<import::chd::ChdError>([&] {
                import::chd::ChdFile chd(f);
                for (const auto& m : chd.metadata()) chd.read_metadata(m);
                std::vector<std::uint8_t> hunk(chd.header().hunk_bytes);
                // Opening checks only part of an image; reading all metadata and hunks also takes
                // the damaged bytes through the codecs. Count and buffer size come from the header
                // as the reader accepted it, not from the intact image.
                for (std::uint32_t i = 0; i < chd.header().hunk_count; ++i) chd.read_hunk(i, hunk.data());
            });
            std::fclose(f);
            return v;
        }, {64u << 20, 200000});
    }
}

}  // namespace
}  // namespace qel
