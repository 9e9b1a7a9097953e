// Test helper: an IDE controller over a small patterned disk image.
#include "tests/board/support/ide_fixture.h"

#include <fstream>
#include <stdexcept>

namespace qel::test {

// Builds a disk image with predictable contents, attaches a controller to it and plays the guest's
// part through the taskfile registers. The constructor writes the image file before attaching and
// then hooks up the callbacks that fill edges, dma_words and dma_ranges. Simulated time moves only
// when run_events advances it, so a command's effects are checked after that call.
std::vector<std::uint8_t> patterned_image(std::uint32_t sectors) {
    std::vector<std::uint8_t> bytes(std::size_t(sectors) * 512);
    for (std::uint32_t s = 0; s < sectors; ++s)
        for (std::uint32_t i = 0; i < 512; ++i) bytes[std::size_t(s) * 512 + i] = pattern_byte(s, i);
    return bytes;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that can't be opened yields an empty vector, whereas write_file throws on failure.
std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

IdeRig::IdeRig(IdeGeometry g, std::uint64_t ram_bytes) : ram(ram_bytes), geometry(g) {
    image_path = dir.file("disk.img");
    image = patterned_image(g.cylinders * g.heads * g.sectors);
    write_file(image_path, image);
    ide = std::make_unique<IdeController>(kClock);
    ide->attach(image_path, ram.data(), ram.size(), g);
    // The callbacks capture this rig's address, so the rig must not move while the controller can
    // call them. The clear that follows drops any level reported during setup.
    ide->set_irq_callback([this](bool level) { edges.push_back({level, ide ? ide->bus_ticks() : 0}); });
    edges.clear();
    ide->set_dma_write_callback([this](std::uint32_t a, std::uint64_t n) { dma_words.push_back({a, n}); });
    ide->set_dma_write_range_callback([this](std::uint32_t a, std::uint64_t n) { dma_ranges.push_back({a, n}); });
}

// Shares the rig's RAM buffer and image file but gets no callbacks, so its interrupts and DMA
// don't appear in the recorded vectors.
std::unique_ptr<IdeController> IdeRig::second_controller() const {
    auto other = std::make_unique<IdeController>(kClock);
    other->attach(image_path, const_cast<std::uint8_t*>(ram.data()), ram.size(), geometry);
    return other;
}

void IdeRig::settle() {
    run_events();
    if (status() != 0x50) throw std::logic_error("IDE fixture did not reach its signature");
}

std::uint64_t IdeRig::run_events() {
    std::uint64_t total = 0;
    while (ide->pending_event() != IdeController::Event::none) {
        // The extra tick carries time past the quiet span onto the event itself, and keeps the
        // step above zero when the quiet span is 0.
        const std::uint64_t step = ide->quiet_bus_ticks() + 1;
        ide->advance(step);
        total += step;
    }
    return total;
}

// Address 0x1234567 is written as 0x67, 0x45, 0x23 and, with the LBA bit, 0x41. A count of 256
// goes out as 0, which ATA takes to mean 256 sectors.
void IdeRig::lba(std::uint32_t address, std::uint16_t count) {
    ide->taskfile_write(2, 1, count & 0xFF);
    ide->taskfile_write(3, 1, address & 0xFF);
    ide->taskfile_write(4, 1, (address >> 8) & 0xFF);
    ide->taskfile_write(5, 1, (address >> 16) & 0xFF);
    ide->taskfile_write(6, 1, 0x40 | ((address >> 24) & 0x0F));
}

std::vector<std::uint8_t> IdeRig::read_pio_sector() {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 256; ++i) {
        const std::uint16_t w = std::uint16_t(ide->taskfile_read(0, 2));
        out.push_back(std::uint8_t(w));
        out.push_back(std::uint8_t(w >> 8));
    }
    return out;
}

void IdeRig::write_pio_sector(const std::vector<std::uint8_t>& bytes) {
    // Expects at least 512 bytes, paired low byte first to match read_pio_sector.
    for (int i = 0; i < 256; ++i) ide->taskfile_write(0, 2, bytes[2 * i] | bytes[2 * i + 1] << 8);
}

int IdeRig::rising_edges() const {
    int n = 0;
    for (const auto& e : edges) n += e.level;
    return n;
}

void IdeRig::write_sector(std::uint32_t address, std::uint8_t fill) {
    lba(address, 1);
    command(0x30);
    write_pio_sector(std::vector<std::uint8_t>(512, fill));
    run_events();
    // Reading the status register acknowledges the drive's interrupt, so the next command starts
    // with the line released.
    status();
}

}  // namespace qel::test
