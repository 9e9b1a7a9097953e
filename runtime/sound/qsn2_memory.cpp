// QSN2 board memories: the board ASIC (SDRC) data map over SRAM, boot ROM and
// sample DRAM, the direct-access pointer tables, program memory, the polling
// word and the DSP's memory-mapped control registers.
#include <stdexcept>

#include "runtime/sound/qsn2.h"

namespace qel {

namespace {
// Decides what each DSP data or program address reaches: SRAM, boot ROM, sample DRAM, internal
// RAM, the polling word, the mailbox or a register. The SDRC registers are turned into descriptor
// maps, and those into direct pointer tables; ordinary accesses use the descriptors while
// run-ahead is handed the pointers, so both must change together. Stores to memory save the old
// value while the DSP runs ahead, and accesses that would reach the host or board registers throw
// then.
constexpr uint16_t kPollAddress = 0x0B5D;
}

void Qsn2::remap() {
    // Cached run lengths depend on which addresses are memory-backed, so a new layout makes them
    // stale.
    invalidate_quiet_prefixes();
    const uint16_t r0 = sdrc_regs_[0], r1 = sdrc_regs_[1];
    sdrc_enabled_ = (r0 & 0x0800) != 0;
    // Banked SRAM over 0x0800 to 0x37FF.
    for (uint32_t a = 0x0800; a < 0x3800; ++a) {
        Map m{};
        if (sdrc_enabled_) {
            // With 0x1000 clear, 0x0800 to 0x37FF is SRAM 0x0000 to 0x2FFF. With it set, 0x0800 to
            // 0x17FF is unmapped, 0x1800 to 0x27FF becomes SRAM 0x3000 to 0x3FFF, and the rest is
            // unchanged.
            if (!(r0 & 0x1000)) {
                m = {1, (uint16_t)(a - 0x0800)};
            } else if (a >= 0x1800 && a < 0x2800) {
                m = {1, (uint16_t)(a + 0x1800)};
            } else if (a >= 0x2800) {
                m = {1, (uint16_t)(a - 0x0800)};
            }
        }
        read_map_[a] = m;
        write_map_[a] = m;
    }
    // Boot ROM window, reads only.
    const uint32_t rom_pos = r0 & 3;
    if ((r0 & 0x20) && rom_pos != 3) {
        static constexpr uint32_t kStart[3] = {0x0000, 0x3000, 0x3400};
        uint32_t start = kStart[rom_pos];
        uint32_t size = (!(r0 & 0x10) && rom_pos != 0) ? 4096 : 1024;
        // Position 1 with 4096 words ends exactly at 0x4000; position 2 with the same size would
        // reach 0x4400 and is refused.
        if (start + size > 0x4000) throw std::runtime_error("SDRC ROM bank exceeds the 14-bit DSP data space");
        // Only the read map changes, so writes under the ROM window still go to whatever lay there
        // before.
        for (uint32_t i = 0; i < size; ++i) read_map_[start + i] = {2, (uint16_t)i};
    }
    // Sample DRAM window.
    const uint32_t dram_pos = r1 & 3;
    // Laid down last, so DRAM wins over SRAM and ROM at the same addresses, in both directions.
    if (dram_pos != 0) {
        static constexpr uint32_t kStart[4] = {0, 0x0000, 0x3000, 0x3400};
        uint32_t start = kStart[dram_pos];
        for (uint32_t i = 0; i < 1024; ++i) {
            read_map_[start + i] = {3, (uint16_t)i};
            write_map_[start + i] = {3, (uint16_t)i};
        }
    }
    // While the ASIC is disabled the bases keep their old values. A bank field of 3, as in r0 bits
    // 0x0180, gives ROM base 12288.
    if (sdrc_enabled_) {
        if ((r0 & 0x20) && rom_pos != 3) rom_bank_base_ = ((r0 >> 7) & 7) * 4096u;
        if (dram_pos != 0) dram_page_base_ = (sdrc_regs_[2] & 0x7FFu) * 1024u;
    }
    // Pointer tables and the DRAM runs.
    dram_runs_.clear();
    for (int dir = 0; dir < 2; ++dir) {
        auto& map = dir ? write_map_ : read_map_;
        auto& ptr = dir ? write_ptr_ : read_ptr_;
        for (uint32_t a = 0; a < 0x4000; ++a) {
            const Map& m = map[a];
            uint16_t* p = nullptr;
            switch (m.kind) {
            case 1: p = &sram_[m.index]; break;
            // A null pointer means there is no direct access, not that nothing is there: ROM is
            // reached through its descriptor.
            case 2: p = nullptr; break;
            case 3: {
                uint32_t w = dram_page_base_ + m.index;
                p = w < kDramWords ? &dram_[w] : nullptr;
                DramRun* run = nullptr;
                for (auto it = dram_runs_.rbegin(); it != dram_runs_.rend(); ++it) {
                    // A run grows only while address, offset and direction all continue, so the
                    // window becomes one run for reads and one for writes.
                    if (it->is_write == (dir == 1) && it->address + it->count == a && it->offset + it->count == m.index) {
                        run = &*it;
                        break;
                    }
                }
                if (run) ++run->count;
                else dram_runs_.push_back({(uint16_t)a, m.index, 1, dir == 1});
                break;
            }
            default:
                p = (a >= 0x3800 && a < 0x3A00) ? &data_ram_[a - 0x3800] : nullptr;
                break;
            }
            ptr[a] = p;
        }
    }
    // The polling word must go through read_data and write_data, which count its reads, even where
    // SRAM is mapped beneath it.
    read_ptr_[kPollAddress] = nullptr;
    write_ptr_[kPollAddress] = nullptr;
}

// Changing page moves pointers but no descriptor kind, so just the DRAM slots are rewritten and
// the quiet prefixes stay valid.
void Qsn2::set_dram_page(uint32_t base) {
    dram_page_base_ = base;
    for (const DramRun& run : dram_runs_) {
        auto& ptr = run.is_write ? write_ptr_ : read_ptr_;
        for (uint32_t i = 0; i < run.count; ++i) {
            uint32_t w = base + run.offset + i;
            ptr[run.address + i] = w < kDramWords ? &dram_[w] : nullptr;
        }
    }
    read_ptr_[kPollAddress] = nullptr;
    write_ptr_[kPollAddress] = nullptr;
}

void Qsn2::update_banks() {
    const uint16_t r0 = sdrc_regs_[0];
    if ((r0 & 0x20) && (r0 & 3) != 3) rom_bank_base_ = ((r0 >> 7) & 7) * 4096u;
    if ((sdrc_regs_[1] & 3) != 0) {
        uint32_t page = (sdrc_regs_[2] & 0x7FFu) * 1024u;
        if (page != dram_page_base_) set_dram_page(page);
    }
}

void Qsn2::sdrc_write(unsigned reg, uint16_t value) {
    ++stats_.sdrc_writes;
    uint16_t x = sdrc_regs_[reg] ^ value;
    sdrc_regs_[reg] = value;
    switch (reg) {
    case 0:
        // These are the bits that shape the layout; the ROM bank bits 0x0380 only move a base and
        // need no rebuild.
        if (x & 0x1833) remap();
        if ((x & 0x0380) && (value & 0x0800)) update_banks();
        break;
    case 1:
        if (x & 3) remap();
        break;
    default:
        if ((x & 0x1FFF) && (sdrc_regs_[0] & 0x0800)) update_banks();
        break;
    }
}

// Must be called before the store. Rewinding walks the entries backwards, so a cell written
// several times ends with its oldest value. Entries hold raw pointers, so the memories must not be
// reallocated while any are pending.
void Qsn2::journal(uint16_t* cell) {
    if (journal_on_ == 1) undo_.push_back({cell, *cell});
}

void Qsn2::mapped_write(const Map& d, uint16_t value) {
    if (d.kind == 1) {
        journal(&sram_[d.index]);
        sram_[d.index] = value;
    } else if (d.kind == 3) {
        uint16_t& cell = dram_.at(d.index + dram_page_base_);
        journal(&cell);
        cell = value;
    }
}

// The order of the tests is the priority: polling word, mapped memory, internal RAM, unanswered
// addresses, then registers and mailbox.
uint16_t Qsn2::read_data(uint16_t address) {
    const uint32_t a = address & 0x3FFF;
    if (a == kPollAddress) {
        // Only the DSP writes the polling word, so a run ahead may read it.
        ++stats_.poll_reads;
        const bool eats = poll_reads_++ >= 6 && dsp_->remaining() > 0;
        touch();
        if (eats) {
            // From the seventh read the polling DSP gives up 2,000 cycles of
            // its budget; a single step then ends with one cycle owed.
            if (block_active_) block_poll_eat_ = true;
            else dsp_->eat_cycles(2000);
        }
        return poll_value_;
    }
    touch();
    const Map& d = read_map_[a];
    switch (d.kind) {
    case 0: break;
    case 1: return sram_[d.index];
    case 2: return rom_.at(d.index + rom_bank_base_);
    case 3: return dram_.at(d.index + dram_page_base_);
    default: throw std::logic_error("QSN invalid data-map descriptor");
    }
    if (a >= 0x3800 && a < 0x3A00) return data_ram_[a - 0x3800];
    // Unanswered addresses have no side effects, so they are settled before the run-ahead check
    // and may be read ahead.
    if (unanswered(a, false)) return 0xFFFF;
    if (speculating_) throw std::logic_error("QSN run-ahead reached a host-coupled data read");
    if (a >= 0x3FE0) {
        ++stats_.register_reads;
        return control_read_register(a - 0x3FE0);
    }
    if (a >= 0x480 && a <= 0x482) {
        ++stats_.sdrc_reads;
        return sdrc_regs_[a - 0x480];
    }
    if (a >= 0x400 && a <= 0x407) return mailbox_read(a);
    return 0xFFFF;
}

void Qsn2::write_data(uint16_t address, uint16_t value) {
    touch();
    const uint32_t a = address & 0x3FFF;
    if (a == kPollAddress) {
        // The polling value is not journaled, and a rewind restores only its read count, so a
        // write made ahead could not be undone.
        if (speculating_) throw std::logic_error("QSN run-ahead reached a host-coupled data write");
        ++stats_.poll_writes;
        // A fresh value restarts the count, giving the DSP six more reads before polling costs it
        // cycles.
        poll_reads_ = 0;
        poll_value_ = value;
        return;
    }
    const Map& d = write_map_[a];
    if (d.kind != 0) {
        mapped_write(d, value);
    } else if (a >= 0x3800 && a < 0x3A00) {
        journal(&data_ram_[a - 0x3800]);
        data_ram_[a - 0x3800] = value;
    } else if (unanswered(a, true)) {
        return;
    } else if (speculating_) {
        throw std::logic_error("QSN run-ahead reached a host-coupled data write");
    } else if (a >= 0x3FE0) {
        ++stats_.register_writes;
        control_write(a - 0x3FE0, value);
    } else if (a >= 0x480 && a <= 0x482) {
        sdrc_write(a - 0x480, value);
    } else if (a >= 0x400 && a <= 0x402) {
        mailbox_write(a, value);
    }
}

uint32_t Qsn2::read_program(uint16_t address) {
    touch();
    const uint32_t a = address & 0x3FFF;
    if (a <= 0x01FF) return program_ram_[a];
    // External words sit in two SRAM cells, low half first: address 0x0800 uses 0x4800 and 0x4801.
    // The data map reaches no higher than 0x3FFF, so data writes never alter program words.
    if (a >= 0x0800 && sdrc_enabled_)
        return (uint32_t)sram_[0x3801 + 2 * a] << 16 | sram_[0x3800 + 2 * a];
    // Wider than 24 bits, so quiet_prefix_at cannot take it for an instruction.
    return 0xFFFFFFFF;
}

void Qsn2::write_program(uint16_t address, uint32_t word) {
    touch();
    const uint32_t a = address & 0x3FFF;
    // A run ahead may write external program memory, which the undo journal
    // covers; internal program RAM is refused by its gate.
    if (speculating_) {
        if (a <= 0x01FF) throw std::logic_error("QSN run-ahead reached an internal program write");
    } else {
        require_bus_time("program write");
    }
    ++stats_.program_writes;
    // Cached prefixes were measured on the old instruction words.
    invalidate_quiet_prefixes();
    if (a <= 0x01FF) {
        program_ram_[a] = word;
        return;
    }
    if (a < 0x0800 || !sdrc_enabled_) return;
    journal(&sram_[0x3800 + 2 * a]);
    journal(&sram_[0x3801 + 2 * a]);
    // 0x123456 is stored as 0x3456 and then 0x0012.
    sram_[0x3800 + 2 * a] = (uint16_t)word;
    sram_[0x3801 + 2 * a] = (uint16_t)(word >> 16);
}

void Qsn2::control_write(unsigned index, uint16_t value) {
    control_regs_[index] = value;
    switch (index) {
    case 15:
        if (!(value & 0x02)) disarm(audio);
        break;
    case 18:
        if (value & 0x20) throw std::runtime_error("SPORT1 companded audio requires a validated decoder");
        break;
    case 27: {
        uint32_t scale = (value & 0xFFu) + 1;
        if (scale == timer_scale_) break;
        // The running count must be captured under the old scale before the scale changes.
        if (timer_enabled_) timer_capture();
        timer_scale_ = scale;
        reset_timer();
        break;
    }
    case 28:
        timer_start_count_ = value;
        reset_timer();
        break;
    case 29:
        if (value == timer_period_) break;
        if (!timer_enabled_) {
            timer_period_ = value;
            break;
        }
        // Capture, change, arm: the count carries on under the new period, where the scale and
        // count registers restart the timer instead.
        timer_capture();
        timer_period_ = value;
        arm_timer();
        break;
    case 31:
        if (value & 0x0200) {
            boot();
            sync_.push_back({3, 0, 0});
            // The register reads back as zero after a boot, but the tests below use the written
            // value, so its other bits still take effect.
            control_regs_[31] = 0;
        }
        if (!(value & 0x0800)) disarm(audio);
        if (value & 0x1000) schedule_at(sport0, later(cycles_, 160), 0);
        else disarm(sport0);
        break;
    default:
        break;
    }
}

uint16_t Qsn2::control_read_register(unsigned index) {
    switch (index) {
    case 0:
        return 0xFFFF;
    case 5: {
        // Bits set in register 6 come from register 5, the rest from the pins: pins 0x0006,
        // register 5 0x0001 and mask 0x0003 give 0x0005.
        uint16_t r = flag_pins_ ^ ((control_regs_[5] ^ flag_pins_) & control_regs_[6]);
        // Reading flips two pins, so consecutive reads differ in those bits unless the mask covers
        // them.
        flag_pins_ ^= 0x0006;
        return r;
    }
    case 28:
        // A stopped timer returns the value last stored here or written by the DSP.
        if (timer_enabled_) control_regs_[28] = (uint16_t)live_count();
        return control_regs_[28];
    default:
        return control_regs_[index];
    }
}

}  // namespace qel
