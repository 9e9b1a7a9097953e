// The game disk over the Kestro fsys reader: copy 0 of the file table, and
// the boot executable's header sector from the volume header.
#include "runtime/import/game_disk.h"

#include <limits>

#include "runtime/disk/fsys_disk.h"

namespace qel {
namespace {

// The volume header (sector 1) holds at 0x50 one header sector per copy of
// the file table: the executable that the boot sector starts.
constexpr std::uint64_t kBootExecutableRecord = FsysDisk::kSectorBytes + 0x50;

class FsysGameDisk final : public GameDisk {
public:
    explicit FsysGameDisk(const std::string& image) : disk_(image, kCopy) {}

    std::uint32_t file_header_sector(std::string_view path) const override {
        return disk_.header(disk_.find(path).inode).sector;
    }

    std::uint32_t boot_executable_header_sector() const override {
        std::uint8_t b[4];
        disk_.read_raw(kBootExecutableRecord + 4 * kCopy, b, sizeof b);
        return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
               (std::uint32_t(b[3]) << 24);
    }

    std::vector<std::uint8_t> read_file(std::string_view path) const override {
        return disk_.read_file(path, 0, std::numeric_limits<std::uint64_t>::max());
    }

private:
    static constexpr unsigned kCopy = 0;
    FsysDisk disk_;
};

}  // namespace

std::unique_ptr<GameDisk> open_fsys_game_disk(const std::string& image) {
    return std::make_unique<FsysGameDisk>(image);
}

}  // namespace qel
