// The board's I/O ASIC: sixteen 16-bit registers on chip-select 6 with the
// player input ports, a loopback serial port, the host side of the sound
// board's latches, the interrupt status and enable, and the 512-word FIFO
// that streams data to the sound DSP.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/state/board_io_archive.h"
#include "runtime/board/ioasic/ioasic_sound_interface.h"

namespace qel {

class Ioasic {
public:
    static constexpr uint32_t kFifoCapacity = 512;
    static constexpr uint32_t kWindowBytes = 0x40;

    // The I/O ASIC keeps no time-driven state; the bus clock is accepted for
    // the board's uniform construction only.
    explicit Ioasic(uint64_t bus_clock_hz = 100'000'000);
    Ioasic(Ioasic&&) = default;
    Ioasic& operator=(Ioasic&&) = default;

    // ---- Guest window (chip-select 6) ----
    bool read_packed(uint32_t offset, uint32_t width, uint64_t& value);
    bool write_packed(uint32_t offset, uint32_t width, uint64_t value);
    bool valid_packed(uint32_t offset, uint32_t width);
    // One register write; `reg` is the slot number before the shuffle.
    bool write_register(uint32_t reg, uint16_t value);
    bool fifo_write(uint16_t word);
    bool fifo_full_write();

    // ---- Sound board side ----
    void attach_sound_board(QsnAudioInterface* board) { qsn_ = board; }
    QsnAudioInterface* sound_board() const { return qsn_; }
    void sound_input_empty(bool empty);
    void sound_output_full(bool full);
    uint16_t fifo_read(uint32_t dsp_time);
    uint16_t fifo_status_for_dsp(uint32_t dsp_time);
    void export_fifo(std::vector<uint16_t>& words, bool& marked_full, uint32_t& empty_stamp) const;

    // ---- Wiring and life cycle ----
    void set_irq_callback(std::function<void(bool)> callback);
    // Throws std::out_of_range for a port above 3; an empty source clears it.
    void set_input_callback(unsigned port, std::function<unsigned()> source);
    void reset();
    bool require_qsn(std::string_view operation);
    bool qsn_result(bool ok, std::string_view operation);

    // Advancing does nothing; the I/O ASIC never bounds the quiet window.
    void advance(uint64_t) {}
    static constexpr uint64_t quiet_bus_ticks() { return ~uint64_t{0}; }

    // Checkpoint body for a symmetric state archive; a refused load leaves
    // the I/O ASIC unchanged. Wiring (sound board, callbacks) is not state.
    template <class Archive>
    void state(Archive& ar);

    // ---- Observation ----
    bool irq_output() const { return irq_output_; }
    bool shuffled() const { return shuffled_; }
    uint32_t fifo_count() const { return count_; }
    bool fifo_marked_full() const { return marked_full_; }
    uint16_t sound_latch_bits() const { return sound_latch_; }
    uint16_t reg(unsigned index) const { return static_cast<uint16_t>(regs_[index & 15]); }
    const std::string& last_error() const { return last_error_; }

private:
    bool read_register(uint32_t reg, uint16_t& value);
    bool map_register(uint32_t slot, uint32_t& reg);
    bool fifo_empty() const { return count_ == 0 && !marked_full_; }
    void fail(std::string text) { last_error_ = std::move(text); }
    void recompute_status();
    void update_interrupt();
    void reset_fifo();

    QsnAudioInterface* qsn_ = nullptr;
    std::array<uint32_t, 16> regs_{};
    std::array<uint16_t, kFifoCapacity> fifo_{};
    std::array<std::function<unsigned()>, 4> inputs_;
    std::function<void(bool)> irq_callback_;
    bool shuffled_ = false;
    bool irq_output_ = false;
    bool marked_full_ = false;
    uint16_t sound_latch_ = 0x80;  // bit 7 host-to-DSP latch empty, bit 6 DSP-to-host full
    uint32_t write_index_ = 0;
    uint32_t read_index_ = 0;
    uint32_t count_ = 0;
    uint32_t empty_stamp_ = 0;  // DSP time at which a DSP read emptied the FIFO; 0 = none
    std::string last_error_;
};

template <class Archive>
void Ioasic::state(Archive& ar) {
    using namespace board_io_archive;
    auto regs = regs_;
    auto fifo = fifo_;
    bool shuffled = shuffled_, irq_output = irq_output_, marked_full = marked_full_;
    uint16_t sound_latch = sound_latch_;
    uint32_t read_index = read_index_, write_index = write_index_, count = count_, empty_stamp = empty_stamp_;
    for (uint32_t& r : regs) value(ar, r);
    for (uint16_t& w : fifo) value(ar, w);
    flag(ar, shuffled);
    flag(ar, irq_output);
    flag(ar, marked_full);
    value(ar, sound_latch);
    value(ar, read_index);
    value(ar, write_index);
    value(ar, count);
    value(ar, empty_stamp);
    if (read_index >= kFifoCapacity || write_index >= kFifoCapacity || count > kFifoCapacity) {
        throw std::runtime_error("invalid IOASIC checkpoint");
    }
    if (!loading(ar)) return;
    regs_ = regs;
    fifo_ = fifo;
    shuffled_ = shuffled;
    irq_output_ = irq_output;
    marked_full_ = marked_full;
    sound_latch_ = sound_latch;
    read_index_ = read_index;
    write_index_ = write_index;
    count_ = count;
    empty_stamp_ = empty_stamp;
}

}  // namespace qel
