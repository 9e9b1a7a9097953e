// Test fixture for imports: small release facts, a raw disk image of their
// size whose Kestro fsys holds /CODE/vmunix, and a ROM set with both members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/import/digest.h"
#include "runtime/import/release_facts.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"

namespace qel::import_test {

using Bytes = std::vector<std::uint8_t>;

// Repeatable bytes that differ with `seed`.
inline Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = std::uint8_t((i * 31 + seed) ^ (i >> 9));
    return b;
}

// The release's names and member table with sizes small enough for fast
// imports; digests unpinned, as in this build's real facts.
inline ReleaseFacts small_release_facts() {
    ReleaseFacts f = release_facts();
    f.raw_disk_size = 4u << 20;
    f.game_program_size = 65536;
    return f;
}

// The game program the fixture disk holds.
inline Bytes fixture_program(const ReleaseFacts& f, std::uint8_t seed = 7) {
    return pattern(std::size_t(f.game_program_size), seed);
}

// Writes a raw image of exactly f.raw_disk_size bytes with `program` as
// /CODE/vmunix, named by the boot record.
inline void write_fixture_disk(const std::string& path, const ReleaseFacts& f, const Bytes& program) {
    test::FsysImageBuilder b;
    const std::uint32_t code = b.add_dir(test::FsysImageBuilder::kRoot, "CODE");
    const std::uint32_t vmunix = b.add_file(code, "vmunix", program);
    b.add_file(b.add_dir(test::FsysImageBuilder::kRoot, "DATA"), "VERSION.TXT", {'2', '5', '2'});
    test::BuiltImage img = b.build();
    for (unsigned c = 0; c < 3; ++c) img.put32(512 + 0x50 + 4 * c, img.header_sector.at(vmunix)[c]);
    img.write(path, f.raw_disk_size);
}

inline Bytes fixture_sound_rom() { return pattern(32768, 1); }
inline Bytes fixture_boot_eprom() { return pattern(524288, 2); }

// A ROM set with both members (and one the import does not need).
inline void write_fixture_rom_set(const std::string& path) {
    write_bytes(path, build_zip({ZipEntry("marlosio.bin", fixture_sound_rom()), ZipEntry("readme.txt", {'h', 'i'}),
                                 ZipEntry("tolvank.bin", fixture_boot_eprom())})
                          .bytes);
}

inline std::string sha1_of(const Bytes& b) {
    import::Sha1 h;
    h.update(b.data(), b.size());
    return h.hex();
}

}  // namespace qel::import_test
