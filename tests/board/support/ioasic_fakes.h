// Test stand-ins for the I/O ASIC's neighbours: a sound board that records
// every host-side call and can be told to fail, and an interrupt line probe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/board/ioasic/ioasic_sound_interface.h"

namespace qel::test {

class FakeSoundBoard : public QsnAudioInterface {
public:
    struct Event {
        uint32_t kind;
        uint16_t value;
        bool operator==(const Event&) const = default;
    };

    uint16_t control = 0;
    uint16_t data2 = 0;
    std::vector<uint16_t> replies;  // words the DSP left for the host, oldest first
    std::vector<uint16_t> written;
    std::vector<bool> reset_levels;
    std::vector<Event> events;
    std::vector<uint32_t> notified_counts;
    int acknowledgments = 0;
    // Name of the operation that fails next ("control_read", "fifo_notify", ...).
    std::string fail_on;
    std::string error = "board halted";

    bool control_read(uint16_t& word) override {
        if (fails("control_read")) return false;
        word = control;
        return true;
    }
    bool data_read(uint16_t& word) override {
        if (fails("data_read")) return false;
        word = replies.empty() ? 0 : replies.front();
        if (!replies.empty()) replies.erase(replies.begin());
        return true;
    }
    bool data2_read(uint16_t& word) override {
        if (fails("data2_read")) return false;
        word = data2;
        return true;
    }
    bool data_write(uint16_t word) override {
        if (fails("data_write")) return false;
        written.push_back(word);
        return true;
    }
    bool acknowledge() override {
        if (fails("acknowledge")) return false;
        ++acknowledgments;
        return true;
    }
    bool reset_line(bool asserted) override {
        if (fails("reset_line")) return false;
        reset_levels.push_back(asserted);
        return true;
    }
    bool fifo_notify(uint32_t count, uint32_t capacity) override {
        if (fails("fifo_notify")) return false;
        notified_counts.push_back(count);
        last_capacity = capacity;
        return true;
    }
    void fifo_event(uint32_t kind, uint16_t value) override { events.push_back({kind, value}); }
    std::string_view last_error() const override { return error; }

    uint32_t last_capacity = 0;

private:
    bool fails(std::string_view op) { return fail_on == op; }
};

// Records every level an interrupt output reports.
struct LevelProbe {
    std::vector<bool> levels;
    auto sink() {
        return [this](bool level) { levels.push_back(level); };
    }
    bool level() const { return !levels.empty() && levels.back(); }
};

}  // namespace qel::test
