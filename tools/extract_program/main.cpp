// qel_extract_program: copies the game program /CODE/vmunix out of a raw disk
// image's Kestro fsys file system, for translation at build time.
//   qel_extract_program DISK OUT
// OUT is replaced whole or not at all; it may not be the disk image itself.
// Exit codes: 0 written, 1 the disk or the output failed, 2 usage.
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/disk/fsys_disk.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"

namespace {

constexpr const char* kProgramPath = "/CODE/vmunix";

// The program's bytes; FsysError for a disk the reader refuses.
std::vector<std::uint8_t> read_program(const std::string& disk_image) {
    const qel::FsysDisk disk(disk_image, 0);
    std::vector<std::uint8_t> program = disk.read_file(kProgramPath, 0, std::numeric_limits<std::uint64_t>::max());
    // The translator takes an ELF; anything else would only fail the build later.
    static const std::uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
    if (program.size() < sizeof kElfMagic || std::memcmp(program.data(), kElfMagic, sizeof kElfMagic) != 0)
        throw std::runtime_error("the file holds no ELF program (" + std::to_string(program.size()) + " bytes)");
    return program;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qel_extract_program DISK OUT\n");
        return 2;
    }
    const std::string disk_image = argv[1];
    const std::string out = argv[2];
    std::vector<std::uint8_t> program;
    try {
        program = read_program(disk_image);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qel_extract_program: cannot read the game program %s from the disk image %s: %s\n",
                     kProgramPath, disk_image.c_str(), e.what());
        return 1;
    }
    try {
        qel::OutputPathGuard guard = qel::make_output_path_guard();
        guard.add_input(disk_image, "disk image", false);
        guard.validate_output(out, "game program");
        qel::DurableFileOptions options;
        options.missing_folder = qel::DurableFileOptions::MissingFolder::create;
        qel::write_file_durably(out, program.data(), program.size(), options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qel_extract_program: cannot write the game program to %s: %s\n", out.c_str(), e.what());
        return 1;
    }
    std::printf("qel_extract_program: %s of %s: %zu bytes written to %s\n", kProgramPath, disk_image.c_str(),
                program.size(), out.c_str());
    return 0;
}
