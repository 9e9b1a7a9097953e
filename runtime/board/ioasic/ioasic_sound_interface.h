// Host side of the QSN2 sound board as the I/O ASIC calls it: the control and
// data latches, the board's reset line and the DSP FIFO's fill reports.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel {

class QsnAudioInterface {
public:
    virtual ~QsnAudioInterface() = default;

    // Every operation returning bool gives false on a board failure, with the
    // failure text in last_error().
    virtual bool control_read(uint16_t& word) = 0;
    virtual bool data_read(uint16_t& word) = 0;
    virtual bool data2_read(uint16_t& word) = 0;
    virtual bool data_write(uint16_t word) = 0;
    virtual bool acknowledge() = 0;
    virtual bool reset_line(bool asserted) = 0;
    // The FIFO towards the DSP holds `count` of `capacity` words.
    virtual bool fifo_notify(uint32_t count, uint32_t capacity) = 0;
    // FIFO events for shadow boards: 0 word written, 1 marked full,
    // 2 reset state (value 1 when a reset is requested).
    virtual void fifo_event(uint32_t kind, uint16_t value) = 0;
    virtual std::string_view last_error() const = 0;
};

}  // namespace qel
