// Test fixtures for the QSN2 board: a synthetic 32 KiB boot ROM whose page 0
// holds a small sound program, a recording PCM sink and a fake host.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/sound/qsn2.h"
#include "tests/sound/dsp_asm.h"

namespace qel::qsn_test {

using namespace dspasm;

// Packs program words into boot page `page` of a 32 KiB ROM; the page's
// length byte covers `blocks` blocks of eight words.
inline void put_page(std::vector<uint8_t>& rom, unsigned page, const std::vector<uint32_t>& words, unsigned blocks) {
    uint8_t* p = rom.data() + page * 4096;
    for (size_t k = 0; k < words.size(); ++k) {
        p[4 * k] = (uint8_t)(words[k] >> 16);
        p[4 * k + 1] = (uint8_t)(words[k] >> 8);
        p[4 * k + 2] = (uint8_t)words[k];
    }
    p[3] = (uint8_t)(blocks - 1);
}

inline std::vector<uint32_t> place(std::vector<std::pair<unsigned, std::vector<uint32_t>>> parts) {
    std::vector<uint32_t> out(128, nop());
    for (auto& [at, words] : parts)
        for (size_t k = 0; k < words.size(); ++k) out[at + k] = words[k];
    return out;
}

// The sound program: replies to each host word with the word shifted left
// by one, and writes one stereo frame per timer interrupt (left a ramp,
// right 0x1234) into a 256-word buffer that SPORT1 autobuffers out.
inline std::vector<uint32_t> sound_program() {
    const std::vector<uint32_t> main = {
        ldr(3, ICNTL, 0x04), ld(AY0, 1), ld(AR, 0), ld(MX1, 0x1234), ld(SE, 1),
        ldr(1, 0, 0x3800), ldr(1, 8, 256), ldr(1, 4, 1),        // I0, L0, M0: autobuffer
        ldr(1, 9, 256), ldr(1, 1, 0x3802), ldr(1, 5, 1),        // L1, I1, M1: timer writes lead by a frame
        ld(AX0, 0x0002), dm_write(0, AX0, 0x3FEF),              // transmit autobuffer via I0/M0
        ld(AX0, 0x0800), dm_write(0, AX0, 0x3FFF),              // SPORT1 enable
        ld(AX0, 0), dm_write(0, AX0, 0x3FFB),                   // TSCALE
        ld(AX0, 511), dm_write(0, AX0, 0x3FFD), dm_write(0, AX0, 0x3FFC),
        move(3, TX1, 0, AX0),                                   // start SPORT1
        ldr(3, IMASK, 0x21), mode({{TIMER, true}})};
    std::vector<uint32_t> body = main;
    body.push_back(jump(0x20 + (uint32_t)main.size()));   // wait for interrupts on a jump to itself
    return place({{0x00, {jump(0x20)}},
                  {0x04, {jump(0x40)}},
                  {0x08, {rti()}}, {0x0C, {rti()}}, {0x10, {rti()}}, {0x14, {rti()}},
                  {0x18, {jump(0x50)}},
                  {0x20, body},
                  {0x40, {dm_read(0, SI, 0x400), dm_write(0, SI, 0x400), shift(LSH_LO, 0), dm_write(0, SR0, 0x401), rti()}},
                  {0x50, {alu(X_PLUS_Y, XAR, YAY0), dm_dag(true, AR, 1, 1), dm_dag(true, MX1, 1, 1), rti()}}});
}

inline std::vector<uint8_t> synthetic_rom(const std::vector<uint32_t>& program = sound_program()) {
    std::vector<uint8_t> rom(32768, 0);
    put_page(rom, 0, program, (unsigned)((program.size() + 7) / 8));
    return rom;
}

// A stand-in for the boot loader: it spins on the mailbox status until a
// host word waits (the board itself takes the download's words), takes the
// word, and when it is the word that starts the program (0x002A) sets up
// SPORT1's autobuffered output and loops for ever mixing two 32-frame
// voices into the output ring (the first voice rising by 0x0101 a pass).
// Its interrupts stay masked; it never writes to the host.
inline std::vector<uint32_t> boot_loader_program() {
    constexpr unsigned kWait = 0x22, kMix = 0x30;
    const std::vector<uint32_t> wait = {
        dm_read(0, AX0, 0x403), alu(AND, XAX0, YAY0), jump(kWait, EQ),      // the status's input-full bit
        dm_read(0, AX1, 0x400), dm_write(0, AX1, 0x400),                    // the host's word, taken
        alu(X_MINUS_Y, XAX1, YAY1), jump(kWait, NE), jump(kMix)};
    std::vector<uint32_t> mix = {
        ldr(1, 0, 0x3800), ldr(1, 8, 256), ldr(1, 4, 1),        // I0, L0, M0: the output ring, autobuffered
        ldr(1, 3, 0x3880), ldr(1, 11, 256), ldr(1, 7, 1),       // I3, L3, M3: mixed samples, half a ring ahead
        ldr(1, 1, 0x3900), ldr(1, 9, 64), ldr(1, 5, 1),         // I1, L1, M1: the first voice
        ldr(1, 2, 0x3940), ldr(1, 10, 64), ldr(1, 6, 1),        // I2, L2, M2: the second voice
        ldr(2, 1, 0x3900), ldr(2, 9, 64), ldr(2, 5, 1),         // I5, L5, M5: the first voice written back
        ld(AY1, 0x0101),
        ld(AX0, 0x0002), dm_write(0, AX0, 0x3FEF),              // transmit autobuffer through I0 and M0
        ld(AX0, 0x0800), dm_write(0, AX0, 0x3FFF),              // SPORT1 on
        move(3, TX1, 0, AX0)};                                  // and started
    const unsigned pass = kMix + (unsigned)mix.size(), body = pass + 2;
    const std::vector<uint32_t> loop = {
        ldr(3, CNTR, 64), do_until(body + 6, NOT_CE),
        dm_dag(false, AX0, 1, 1), dm_dag(false, AY0, 2, 2), alu(X_PLUS_Y, XAX0, YAY0),
        shift_imm(ASH_LO, XAR, -1), dm_dag(true, SR0, 3, 3),
        alu(X_PLUS_Y, XAX0, YAY1), dm_dag(true, AR, 5, 5),
        jump(pass)};
    mix.insert(mix.end(), loop.begin(), loop.end());
    return place({{0x00, {jump(0x20)}},
                  {0x04, {rti()}}, {0x08, {rti()}}, {0x0C, {rti()}}, {0x10, {rti()}}, {0x14, {rti()}},
                  {0x18, {rti()}},
                  {0x20, {ld(AY0, 0x0080), ld(AY1, 0x002A)}},
                  {kWait, wait},
                  {kMix, mix}});
}

// The sound ROM of the whole runs' ROM sets: the boot-loader stand-in.
inline std::vector<uint8_t> boot_loader_rom() { return synthetic_rom(boot_loader_program()); }


struct PcmRecord {
    std::vector<int16_t> samples;
    uint64_t frames;
    uint32_t num, den;
    uint64_t at_cycle;
};

// Drives the board the way the machine's glue and the I/O ASIC do.
struct Host {
    std::vector<uint8_t> rom;
    std::unique_ptr<Qsn2> board;
    std::vector<bool> input_empty, output_full;
    unsigned published = 0;
    uint64_t wait_cycles = 0;
    std::vector<PcmRecord> blocks;
    std::vector<uint16_t> fifo;
    uint16_t fifo_status = 0;

    explicit Host(std::vector<uint8_t> image = synthetic_rom()) : rom(std::move(image)) {
        board = std::make_unique<Qsn2>(rom.data(), rom.size());
        board->set_input_empty_callback([this](bool v) { input_empty.push_back(v); });
        board->set_output_full_callback([this](bool v) { output_full.push_back(v); });
        board->set_output_published_callback([this] { ++published; });
        board->set_main_cpu_wait_callback([this](uint32_t c) { wait_cycles += c; });
        board->set_pcm_sink([this](const int16_t* s, uint64_t frames, uint32_t num, uint32_t den) {
            blocks.push_back({std::vector<int16_t>(s, s + frames * 2), frames, num, den, board->cycles()});
        });
        board->set_fifo_callbacks(
            [this](uint32_t) -> uint16_t {
                if (fifo.empty()) return 0xFFFF;
                uint16_t w = fifo.front();
                fifo.erase(fifo.begin());
                return w;
            },
            [this](uint32_t) { return fifo_status; });
    }
    bool run_cycles(uint64_t n) { return board->advance_dsp_cycles(n); }
    bool output_is_full() const { return !output_full.empty() && output_full.back(); }
    // Advances until the DSP publishes a reply or `limit` cycles pass.
    bool wait_reply(uint64_t limit = 2000) {
        for (uint64_t i = 0; i < limit; ++i) {
            if (output_is_full()) return true;
            if (!board->advance_dsp_cycles(1)) return false;
        }
        return output_is_full();
    }
};

}  // namespace qel::qsn_test
