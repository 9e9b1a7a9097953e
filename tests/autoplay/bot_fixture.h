// Test helper: an auto-player over a synthetic guest RAM. The script and
// the bot's files live in a scratch folder; the RAM locator stands for the
// running machine's guest context, and `frame` advances the guest frame
// counter and samples the bot once, as the guest's input read would.
#pragma once

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/autoplay/bot.h"
#include "tests/support/scratch_dir.h"

namespace qel::autoplay::testing {

// Declared first so that the rig's folder outlives its bot.
struct RigFolder {
    qel::test::ScratchDir dir{"qel-autoplay"};
};

class GuestRam {
public:
    explicit GuestRam(std::size_t size = 0x800000) : bytes(size, 0) {}
    void put32(std::uint32_t address, std::uint32_t v) {
        const std::size_t at = address - 0x80000000u;
        for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void putf(std::uint32_t address, float v) { put32(address, std::bit_cast<std::uint32_t>(v)); }
    void put16(std::uint32_t address, std::uint16_t v) {
        const std::size_t at = address - 0x80000000u;
        bytes.at(at) = static_cast<std::uint8_t>(v);
        bytes.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
    }
    std::uint32_t get32(std::uint32_t address) const {
        const std::size_t at = address - 0x80000000u;
        return std::uint32_t{bytes.at(at)} | std::uint32_t{bytes.at(at + 1)} << 8 |
               std::uint32_t{bytes.at(at + 2)} << 16 | std::uint32_t{bytes.at(at + 3)} << 24;
    }
    float getf(std::uint32_t address) const { return std::bit_cast<float>(get32(address)); }
    void put_text(std::uint32_t address, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) bytes.at(address - 0x80000000u + i) = static_cast<std::uint8_t>(text[i]);
    }
    // Seat i's words.
    void seat_state(int i, std::int32_t s) { put32(guest::player_state + 2404u * i, static_cast<std::uint32_t>(s)); }
    void seat_pos(int i, float x, float y, float z) {
        putf(guest::position + 2404u * i, x);
        putf(guest::position + 2404u * i + 4, y);
        putf(guest::position + 2404u * i + 8, z);
    }
    void game_state(std::uint32_t gs) { put32(guest::game_state, gs); }

    std::vector<std::uint8_t> bytes;
};

// The bot always logs to bot.log in the scratch folder; `record` adds the
// recorded replay record.inputs.
struct BotRig : RigFolder {
    explicit BotRig(const std::string& script, Environment env_in = {}, bool record = false,
                    std::size_t ram_size = 0x800000)
        : ram(ram_size), env(std::move(env_in)) {
        const std::string path = dir.file("bot.txt");
        std::ofstream(path, std::ios::binary) << script;
        if (!env.script) env.script = path;
        if (!env.log) env.log = dir.file("bot.log");
        if (record) env.record = dir.file("record.inputs");
        bot = std::make_unique<Bot>(path, env, [this]() -> std::optional<RamSpan> {
            if (!context) return std::nullopt;
            return RamSpan{ram.bytes.data(), ram.bytes.size()};
        });
    }
    // One guest frame: a new frame counter, one input read.
    bool frame() {
        // RAM too small for the counter reads it as 0: one director run only.
        if (guest::frame_counter - 0x80000000u + 4 <= ram.bytes.size()) ram.put32(guest::frame_counter, counter + 1);
        ++counter;
        cycle += 4166666;  // one sixtieth of a second of the 250 MHz clock
        return bot->sample(cycle, pads);
    }
    // Runs n frames and returns seat i's pad word of each.
    std::vector<std::uint32_t> pads_of(int seat, int n) {
        std::vector<std::uint32_t> out;
        for (int k = 0; k < n; ++k) {
            frame();
            out.push_back(bot->player[seat].pad);
        }
        return out;
    }
    std::string log_text() {
        bot->log.flush();
        std::ifstream in(*env.log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    GuestRam ram;
    Environment env;
    bool context = true;
    std::uint32_t counter = 0;
    std::uint64_t cycle = 0;
    Pads pads{};
    std::unique_ptr<Bot> bot;
};

// The frames (1-based) on which a pad sequence holds `bits`.
inline std::vector<int> frames_with(const std::vector<std::uint32_t>& pads, std::uint32_t bits) {
    std::vector<int> out;
    for (std::size_t k = 0; k < pads.size(); ++k)
        if ((pads[k] & bits) == bits) out.push_back(static_cast<int>(k) + 1);
    return out;
}

}  // namespace qel::autoplay::testing
