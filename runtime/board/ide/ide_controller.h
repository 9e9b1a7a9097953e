// IDE disk: one ATA channel with device 0, bus-master DMA and a sector overlay
// that keeps every guest write away from the read-only disk image.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "runtime/board/ide/ide_switches.h"
#include "runtime/disk/disk_crc_job.h"

namespace qel {

struct IdeGeometry {
    std::uint32_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectors = 0;  // per track
};

// Command block, control block and the controller's own transfer state.
struct IdeTaskFile {
    std::uint8_t error = 0x01;
    std::uint8_t features = 0;
    std::uint16_t sector_count = 1;  // 1..256; a written 0 is 256
    std::uint8_t sector_number = 1;
    std::uint8_t cylinder_low = 0;
    std::uint8_t cylinder_high = 0;
    std::uint8_t drive_head = 0;     // bit 6 LBA, bit 4 device 1, bits 3-0 head / LBA 27-24
    std::uint8_t status = 0;         // BSY DRDY - DSC DRQ - IDX ERR
    std::uint8_t command = 0;
    std::uint8_t device_control = 0; // bit 1 nIEN, bit 2 SRST
};

struct IdeBusMaster {
    std::uint8_t command = 0;        // bit 0 start, bit 3 device-to-memory
    std::uint8_t status = 0;         // bit 0 active, bit 1 error, bit 2 interrupt, bits 5-6 free
    std::uint32_t prd_table = 0;
    std::uint32_t prd_pointer = 0;
    std::uint32_t address = 0;
    std::uint32_t remaining = 0;
    bool last = false;
};

// Checks a save overlay file as far as it can be without its disk (its own
// header, size, sector order and checksum); throws std::runtime_error with
// the reason when it is damaged.
void check_ide_overlay_file(const std::string& path);
// The largest save overlay file the format holds, in bytes.
std::uint64_t largest_ide_overlay_file();

class IdeController {
public:
    using Sector = std::array<std::uint8_t, 512>;
    using IrqCallback = std::function<void(bool level)>;
    using DmaWriteCallback = std::function<void(std::uint32_t address, std::uint64_t length)>;

    enum class Transfer : std::uint8_t { none, read, write, verify, identify, read_buffer, write_buffer };
    enum class Event : std::uint8_t { none, reset_release, reset_done, read_done, write_done, simple };

    static constexpr std::uint32_t kSectorBytes = 512;
    static constexpr std::uint64_t kNoDeadline = ~0ull;
    static constexpr std::uint64_t kOverlaySaveLimit = 524288;  // sectors (256 MiB)

    explicit IdeController(std::uint64_t bus_clock_hz);
    ~IdeController();
    IdeController(const IdeController&) = delete;
    IdeController& operator=(const IdeController&) = delete;

    // Board lifecycle.
    void attach(const std::string& path, std::uint8_t* guest_ram, std::uint64_t ram_size, IdeGeometry geometry);
    void reset();
    void advance(std::uint64_t ticks);
    std::uint64_t quiet_bus_ticks() const;
    void set_irq_callback(IrqCallback callback);
    void set_dma_write_callback(DmaWriteCallback callback) { dma_write_ = std::move(callback); }
    void set_dma_write_range_callback(DmaWriteCallback callback) { dma_write_range_ = std::move(callback); }

    // Register windows as the bus decode sees them.
    std::uint32_t taskfile_read(unsigned reg, unsigned width);
    void taskfile_write(unsigned reg, unsigned width, std::uint32_t value);
    std::uint32_t control_read(unsigned reg, unsigned width);
    void control_write(unsigned reg, unsigned width, std::uint32_t value);
    std::uint32_t busmaster_read(unsigned offset, unsigned width) const;
    void busmaster_write(unsigned offset, unsigned width, std::uint32_t value);
    std::uint16_t read_data();
    void write_data(std::uint16_t value);

    // The disk as the guest sees it (image with the overlay over it).
    bool read_sector_into(std::uint32_t sector, Sector& out) const;
    void read_bytes(std::uint64_t offset, void* destination, std::uint64_t length) const;
    void write_bytes(std::uint64_t offset, const void* source, std::uint64_t length);

    // Save overlay file and the fingerprints that tie it to its disk.
    // Writes the overlay (returns true). With `wait_for_disk_crc` false it
    // never waits for the disk's full CRC: while that is still being read,
    // nothing is written, false comes back and the overlay stays to be saved.
    bool save_overlay(const std::string& path, bool wait_for_disk_crc = true);
    void load_overlay(const std::string& path);
    // Drops every overlaid sector; the next overlay save writes the file.
    void discard_overlay();
    std::uint64_t sampled_disk_identity();
    // Waits for the full CRC when it is still being read.
    std::uint64_t original_disk_crc64();
    // The full CRC when it is known without reading the whole image now: the
    // disk's CRC is then read on a thread of its own (started here when
    // start_disk_crc() has not), and none comes back until it is done. An
    // image below the overlay save limit is read at once, as before.
    std::optional<std::uint64_t> known_disk_crc64();
    // Starts reading the full CRC on its own thread when neither the known
    // disk nor the per-user cache gives it; the value goes into the cache.
    void start_disk_crc();
    // Whether the full CRC is still being read on its own thread.
    // A job the close stopped counts as pending: its value is read only when
    // a save has something to keep.
    bool disk_crc_pending() const {
        return !crc_valid_ && crc_job_ != nullptr && (!crc_job_->done() || crc_job_->stopped_at_close());
    }
    // Whether the last overlay save found nothing to keep and wrote no file.
    bool last_save_kept_nothing() const { return last_save_kept_nothing_; }
    // The flag of the run's close that stops the full CRC's reading (null:
    // none); it outlives the controller.
    void set_close_flag(const std::atomic<bool>* closing) { closing_ = closing; }

    // Machine checkpoint body, one routine for both directions: `io` moves
    // `length` bytes between the archive and `data` (saving reads them, loading
    // fills them). A refused load throws std::runtime_error and changes nothing.
    using StateIo = std::function<void(void* data, std::uint64_t length)>;
    static constexpr std::uint64_t kCheckpointOverlayLimit = 65536;
    void state(const StateIo& io, bool loading);

    // Inspection.
    bool attached() const { return fd_ >= 0; }
    bool mapped() const { return map_ != nullptr; }
    bool irq_level() const { return irq_level_; }
    const IdeTaskFile& task_file() const { return tf_; }
    const IdeBusMaster& bus_master() const { return bm_; }
    const IdeGeometry& geometry() const { return geometry_; }
    std::uint32_t sector_count() const { return sectors_; }
    std::uint8_t multiple_count() const { return multiple_; }
    Transfer transfer() const { return transfer_; }
    Event pending_event() const { return event_; }
    std::uint64_t bus_ticks() const { return ticks_; }
    const std::string& last_failure() const { return failure_; }
    const std::string& image_path() const { return image_path_; }
    const std::array<std::uint16_t, 256>& identify_data() const { return identify_; }
    bool eight_bit() const { return eight_bit_; }
    const std::unordered_map<std::uint32_t, Sector>& overlay() const { return overlay_; }
    std::uint64_t overlay_revision() const { return overlay_revision_; }
    std::uint64_t saved_revision() const { return saved_revision_; }

private:
    // Registers, commands and events.
    std::uint64_t delay_ticks(std::uint64_t nanoseconds) const;
    void schedule(Event event, std::uint64_t nanoseconds);
    void schedule_ticks(Event event, std::uint64_t ticks);
    bool device0() const { return (tf_.drive_head & 0x10) == 0; }
    std::uint8_t status_for_read(bool acknowledge);
    void update_irq();
    void raise_irq();
    void start_command(std::uint8_t command);
    void finish_simple();
    void set_features();
    void fail(std::uint8_t error, const std::string& message, bool dma);
    bool dma_command() const { return tf_.command == 0xC8 || tf_.command == 0xCA; }
    void device_signature();
    void build_identify();
    void handle_event(Event event);
    // Sector transfers.
    std::uint32_t current_address() const;
    void start_read();
    void finish_read();
    void finish_write();
    void read_buffer_empty();
    void write_buffer_full();
    void next_sector();
    bool fetch_sector(std::uint32_t sector, Sector& out) const;
    // Bus-master DMA.
    void busmaster_write_byte(unsigned offset, std::uint8_t value);
    std::uint8_t busmaster_read_byte(unsigned offset) const;
    void pump_dma();
    bool load_prd();
    bool ram_range(std::uint64_t offset, std::uint64_t length) const;
    // Image.
    void map_image();
    void unmap_image();
    void close_image();

    std::uint64_t clock_hz_;
    IdeTaskFile tf_;
    IdeBusMaster bm_;
    IdeGeometry geometry_{6256, 16, 63};
    std::uint32_t sectors_ = 0;
    std::uint8_t multiple_ = 0;
    std::uint32_t block_countdown_ = 0;
    Transfer transfer_ = Transfer::none;
    Event event_ = Event::none;
    std::uint64_t event_countdown_ = 0;
    Sector buffer_{};
    std::uint32_t position_ = 0;
    std::array<std::uint16_t, 256> identify_{};
    bool eight_bit_ = false;
    bool revert_defaults_ = true;
    std::uint32_t last_lba_ = 0;
    std::uint64_t ticks_ = 0;
    std::uint64_t pulse_tick_ = 0;
    bool irq_pending_ = false;
    bool irq_level_ = false;
    bool pumping_ = false;
    std::string failure_;

    IrqCallback irq_;
    DmaWriteCallback dma_write_;
    DmaWriteCallback dma_write_range_;

    IdeSwitches switches_ = read_ide_switches();
    int fd_ = -1;
    const std::uint8_t* map_ = nullptr;
    std::uint64_t map_bytes_ = 0;
    std::string image_path_;
    std::uint8_t* ram_ = nullptr;
    std::uint64_t ram_size_ = 0;
    std::unordered_map<std::uint32_t, Sector> overlay_;
    std::uint64_t overlay_revision_ = 0;
    std::uint64_t saved_revision_ = 0;
    bool overlay_bound_ = false;
    std::string overlay_path_;
    bool identity_valid_ = false;
    std::uint64_t identity_ = 0;
    bool crc_valid_ = false;
    bool crc_believed_ = false;  // crc_ came from the cache or the known disk, not from reading it
    std::uint64_t crc_ = 0;
    const std::atomic<bool>* closing_ = nullptr;
    std::unique_ptr<DiskCrcJob> crc_job_;  // the full CRC being read, until it is taken
    bool last_save_kept_nothing_ = false;
    // Takes the CRC from the known disk or the per-user cache; false when
    // only reading the whole image gives it.
    bool crc_without_reading();
};

}  // namespace qel
