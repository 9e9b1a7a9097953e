// The game disk as the start-time checks see it: the few questions they ask
// of the disk's Kestro fsys file system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class GameDisk {
public:
    virtual ~GameDisk() = default;
    // Disk sector of the file header of the file at `path`.
    virtual std::uint32_t file_header_sector(std::string_view path) const = 0;
    // Sector of the file header of the executable that the boot sector
    // starts, as the volume header names it for the file-table copy in use.
    virtual std::uint32_t boot_executable_header_sector() const = 0;
    // The whole file.
    virtual std::vector<std::uint8_t> read_file(std::string_view path) const = 0;
};

// Opens a raw disk image; refusals of the file-system reader are thrown as
// qel::FsysError, others as std::runtime_error.
using GameDiskOpener = std::function<std::unique_ptr<GameDisk>(const std::string& image)>;

// The disk's file system read with qel::FsysDisk, file-table copy 0, no hooks.
std::unique_ptr<GameDisk> open_fsys_game_disk(const std::string& image);

}  // namespace qel
