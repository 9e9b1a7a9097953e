// Test fixture for the native-code tools: synthetic Kestro fsys disk images
// holding a small MIPS ELF (the fixture programs) as /CODE/vmunix.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/board/support/fsys_image_builder.h"

namespace qel::tools_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read fixture " + path);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_file_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write fixture " + path);
}

// The fixture programs' ELF, built with the MIPS cross toolchain.
inline const Bytes& fixture_elf() {
    static const Bytes elf = read_file_bytes(QEL_FIXTURE_PROGRAMS_ELF);
    return elf;
}

// Another program: the fixture ELF with its last byte changed.
inline Bytes other_elf() {
    Bytes b = fixture_elf();
    if (b.empty()) throw std::runtime_error("the fixture programs' ELF is empty");
    b.back() ^= 0x5A;
    return b;
}

// A disk image whose /CODE/vmunix holds `program` (named by the boot record),
// beside a /DATA file; without `vmunix` the CODE folder holds another file.
// `program_inode` receives the program file's inode.
inline test::BuiltImage program_disk(const Bytes& program, bool vmunix = true, std::uint32_t* program_inode = nullptr) {
    test::FsysImageBuilder b;
    const std::uint32_t code = b.add_dir(test::FsysImageBuilder::kRoot, "CODE");
    const std::uint32_t file = b.add_file(code, vmunix ? "vmunix" : "vmunix.old", program);
    b.add_file(b.add_dir(test::FsysImageBuilder::kRoot, "DATA"), "VERSION.TXT", {'2', '5', '2'});
    if (program_inode) *program_inode = file;
    test::BuiltImage img = b.build();
    for (unsigned c = 0; c < 3; ++c) img.put32(512 + 0x50 + 4 * c, img.header_sector.at(file)[c]);
    return img;
}

inline void write_program_disk(const std::string& path, const Bytes& program) { program_disk(program).write(path); }

}  // namespace qel::tools_test
