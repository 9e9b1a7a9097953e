// Test helper: an IDE controller over a small patterned disk image, with its
// interrupt edges and DMA reports recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/board/ide/ide_controller.h"
#include "tests/board/support/temp_dir.h"

namespace qel::test {

// Byte i of sector s in the patterned images.
inline std::uint8_t pattern_byte(std::uint32_t sector, std::uint32_t i) {
    if (i < 4) return std::uint8_t(sector >> (8 * i));
    return std::uint8_t(sector * 7 + i * 13 + 1);
}

std::vector<std::uint8_t> patterned_image(std::uint32_t sectors);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file_bytes(const std::string& path);

struct IrqEdge {
    bool level;
    std::uint64_t tick;
};

class IdeRig {
public:
    static constexpr std::uint64_t kClock = 100'000'000;
    static constexpr IdeGeometry kGeometry{8, 4, 16};  // 512 sectors

    explicit IdeRig(IdeGeometry geometry = kGeometry, std::uint64_t ram_bytes = 1u << 20);
    // Attaches another controller to this rig's image (and RAM).
    std::unique_ptr<IdeController> second_controller() const;

    // Runs the reset sequence to the device signature.
    void settle();
    // Advances until no event is pending; returns the ticks that passed.
    std::uint64_t run_events();
    void lba(std::uint32_t address, std::uint16_t count);
    void command(std::uint8_t command) { ide->taskfile_write(7, 1, command); }
    std::uint8_t status() { return std::uint8_t(ide->taskfile_read(7, 1)); }
    std::uint8_t alt_status() { return std::uint8_t(ide->control_read(6, 1)); }
    std::uint8_t error() { return std::uint8_t(ide->taskfile_read(1, 1)); }
    // Reads one sector through the data register.
    std::vector<std::uint8_t> read_pio_sector();
    void write_pio_sector(const std::vector<std::uint8_t>& bytes);
    // The guest writes one sector of `fill` bytes at lba by PIO and reads the status.
    void write_sector(std::uint32_t lba, std::uint8_t fill);
    int rising_edges() const;

    TempDir dir;
    std::string image_path;
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> ram;
    IdeGeometry geometry;
    std::unique_ptr<IdeController> ide;
    std::vector<IrqEdge> edges;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> dma_words;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> dma_ranges;
};

}  // namespace qel::test
