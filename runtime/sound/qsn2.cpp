// QSN2 sound board: construction, board reset and boot, the time base, the
// event scheduler, the advance loop and the quiet-time query.
#include "runtime/sound/qsn2.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/sound/qsn2_shadow_worker.h"
#include "runtime/sound/qsn_stem_filter.h"

namespace qel {

// process-wide: the sound board's counters and options, which its C boundary and the stem filters reach without a run
QsnSuppression qsn_suppression;
QsnKeptStats qsn_kept_stats;

const char* Qsn2::timer_name(TimerId id) {
    static const char* const names[kTimerCount] = {"sport0", "internal", "audio", "ack1",
                                                   "ack2", "ack_stage2", "hle_watchdog", "irq1_clear"};
    return id < kTimerCount ? names[id] : "";
}

Qsn2::Qsn2(const uint8_t* rom, size_t bytes) {
    if (!rom || bytes != kRomBytes)
        throw std::invalid_argument("QSN2 requires exactly 32768 bytes of original marlosio.bin boot ROM");
    dram_.assign(kDramWords, 0);
    dram_runs_.reserve(8);
    program_view_.internal = program_ram_.data();
    program_view_.internal_count = (uint32_t)program_ram_.size();
    program_view_.external = sram_.data();
    program_view_.external_count = (uint32_t)sram_.size();
    program_view_.external_enabled = &sdrc_enabled_;
    data_view_.read = read_ptr_.data();
    data_view_.write = write_ptr_.data();
    data_view_.journal_on = &journal_on_;
    data_view_.journal = &undo_;
    dsp_ = std::make_unique<Adsp2104>(*this);
    dsp_->set_program_view(&program_view_);
    dsp_->set_data_view(&data_view_);
    std::memcpy(rom_.data(), rom, kRomBytes);
    board_reset();
}

Qsn2::~Qsn2() {
    // Shadows go before the primary, last first; worker threads are joined
    // before their boards go.
    stop_shadow_workers();
    while (!shadows_.empty()) shadows_.pop_back();
}

void Qsn2::board_reset() {
    ++host_stamp_;
    sdrc_regs_.fill(0);
    remap();
    autobuffer_ireg_ = autobuffer_length_ = autobuffer_step_ = 0;
    control_regs_.fill(0);
    for (unsigned line = 0; line < 3; ++line) dsp_->set_irq(line, false);
    latch_control_ |= 0x0C00;
    if (!input_empty_signalled_) signal_input_empty(true);
    if (output_full_signalled_) signal_output_full(false);
    invalidate_quiet_prefixes();
    const uint8_t* page = rom_.data() + ((sdrc_regs_[0] >> 7) & 7) * 4096;
    uint32_t n = page[3];
    if (n > 63) throw std::out_of_range("ADSP boot page exceeds source or internal program RAM");
    for (uint32_t i = 0; i < (n + 1) * 8; ++i)
        program_ram_[i] = (uint32_t)page[4 * i] << 16 | (uint32_t)page[4 * i + 1] << 8 | page[4 * i + 2];
    timer_enabled_ = false;
    timer_ignored_ = false;
    timer_scale_ = 1;
    disarm(internal);
    transfer_.stage = 0;
    transfer_.state = 0;
}

void Qsn2::boot() {
    invalidate_quiet_prefixes();
    const uint8_t* page = rom_.data() + ((sdrc_regs_[0] >> 7) & 7) * 4096;
    Adsp2104::load_boot_data(page, 4096, program_ram_.data(), program_ram_.size());
}

void Qsn2::invalidate_quiet_prefixes() {
    if (++prefix_generation_ == 0) {
        prefix_stamp_.fill(0);
        prefix_generation_ = 1;
    }
}

void Qsn2::fail(std::string_view message) {
    error_ = "QSN2: ";
    error_ += message;
}

uint64_t Qsn2::later(uint64_t base, uint64_t delay) const {
    if (base > ~0ull - delay) throw std::overflow_error("QSN2 cycle counter overflow");
    return base + delay;
}

// ---- Scheduler ----------------------------------------------------------

void Qsn2::schedule_at(TimerId id, uint64_t due, uint32_t argument) {
    if (due < cycles_) throw std::runtime_error("QSN timer would run backwards");
    require_bus_time("timer scheduling");
    ++schedule_sequence_;
    timers_[id] = Timer{due, schedule_sequence_, argument, 0};
    next_due_ = std::min(next_due_, due);
}

void Qsn2::dispatch_due() {
    for (unsigned round = 0; round < 100000; ++round) {
        next_due_ = kNotArmed;
        int pick = -1;
        for (unsigned i = 0; i < kTimerCount; ++i) {
            const Timer& t = timers_[i];
            next_due_ = std::min(next_due_, t.due);
            if (t.due <= cycles_ &&
                (pick < 0 || t.due < timers_[pick].due ||
                 (t.due == timers_[pick].due && t.sequence < timers_[pick].sequence)))
                pick = (int)i;
        }
        if (pick < 0) return;
        require_bus_time("timer callback");
        TimerId id = (TimerId)pick;
        ++host_stamp_;
        uint32_t argument = timers_[id].argument;
        timers_[id].due = kNotArmed;
        ++stats_.dispatches[id];
        run_timer(id, argument);
        if (!sync_.empty()) flush_sync();
    }
    throw std::runtime_error("QSN timer callbacks did not advance time");
}

void Qsn2::schedule_audio() {
    if (audio_time_ > ~0ull - audio_period_) throw std::overflow_error("QSN2 cycle counter overflow");
    audio_time_ += audio_period_;
    uint64_t s = (uint64_t)audio_fraction_ + audio_remainder_;
    uint64_t whole = s / audio_divisor_;
    if (audio_time_ > ~0ull - whole) throw std::overflow_error("QSN2 cycle counter overflow");
    audio_time_ += whole;
    audio_remainder_ = (uint32_t)(s % audio_divisor_);
    schedule_at(audio, later(audio_time_, audio_remainder_ != 0 ? 1 : 0), 0);
}

void Qsn2::run_timer(TimerId id, uint32_t argument) {
    switch (id) {
    case sport0:
        if (cycles_ - control_read_time_ >= 6) {
            dsp_->set_irq(3, true);
            dsp_->set_irq(3, false);
        }
        schedule_at(sport0, later(cycles_, 16000), 0);
        break;
    case internal:
        ++timers_fired_;
        if (!timer_ignored_ && (timer_period_ >= 11 || timer_scale_ >= 2)) {
            uint64_t steps = (uint64_t)timers_fired_ * ((uint64_t)timer_period_ + 1) + timer_start_count_ + 1;
            schedule_at(internal, later(timer_start_, (uint64_t)timer_scale_ * steps), 0);
        }
        dsp_->set_irq(5, true);
        dsp_->set_irq(5, false);
        break;
    case audio: {
        uint32_t d = autobuffer_step_ ? 2 * autobuffer_step_ : 2;
        uint32_t n = autobuffer_length_ / d;
        if (n > 2048) throw std::runtime_error("SPORT1 half-buffer exceeds the fixed 0x800-word buffer");
        uint32_t a = dsp_->ireg(autobuffer_ireg_);
        if (d <= autobuffer_length_) {
            if (!pcm_sink_ && !stems_active_)
                throw std::runtime_error("real QSN stereo PCM is ready but no host audio sink is bound");
            pcm_buffer_.resize(n);
            for (uint32_t j = 0; j < n; ++j)
                pcm_buffer_[j] = (int16_t)read_data((uint16_t)((a + j * autobuffer_step_) & 0x3FFF));
            emit_pcm(n);
            frames_out_ += n / 2;
            stats_.pcm_frames += n / 2;
            ++stats_.pcm_blocks;
            a += n * autobuffer_step_;
        }
        uint32_t base = dsp_->ibase(autobuffer_ireg_);
        if (a >= base + autobuffer_length_) {
            dsp_->set_irq(1, true);
            schedule_at(irq1_clear, later(cycles_, 1), 0);
            a = base;
        }
        dsp_->set_ireg(autobuffer_ireg_, a);
        schedule_audio();
        break;
    }
    case ack1:
        if (!(latch_control_ & 0x0400)) {
            schedule_at(ack1, later(cycles_, 16), argument);
            break;
        }
        pending_output_ = (uint16_t)argument;
        sync_.push_back({0, 0, 0});
        schedule_at(ack2, later(cycles_, 16), 0);
        break;
    case ack2:
        if (!(latch_control_ & 0x0400)) {
            schedule_at(ack2, later(cycles_, 16), argument);
            break;
        }
        pending_output_ = 0x000A;
        sync_.push_back({0, 0, 0});
        break;
    case ack_stage2:
        if (!(latch_control_ & 0x0400)) {
            schedule_at(ack_stage2, later(cycles_, 16), argument);
            break;
        }
        pending_output_ = (uint16_t)argument;
        sync_.push_back({0, 0, 0});
        sync_.push_back({1, 0, (uint16_t)((output_control_ & 0x00FF) | 0x0300)});
        break;
    case hle_watchdog:
        if (transfer_.fifo_entries != 0 && argument == transfer_.writes_left) consume_fifo();
        schedule_at(hle_watchdog, later(cycles_, 16000), transfer_.writes_left);
        break;
    case irq1_clear:
        dsp_->set_irq(1, false);
        break;
    default:
        break;
    }
}

// ---- Sync queue ---------------------------------------------------------

void Qsn2::flush_sync() {
    while (!sync_.empty()) {
        Sync s = sync_.front();
        sync_.pop_front();
        apply_sync(s);
    }
}

void Qsn2::apply_sync(const Sync& s) {
    ++host_stamp_;
    switch (s.kind) {
    case 0:
        if (!output_full_signalled_) signal_output_full(true);
        latch_control_ &= (uint16_t)~0x0400;
        output_latch_ = pending_output_;
        if (on_published_) on_published_();
        break;
    case 1:
        output_control_ = s.value;
        control_read_time_ = 0;
        break;
    case 2:
        latch_control_ |= 0x0400;
        break;
    case 3:
        dsp_->reset();
        break;
    default:
        break;
    }
}

// ---- Advance loop -------------------------------------------------------

bool Qsn2::advance_bus_ticks_impl(uint64_t ticks) {
    if (!error_.empty()) return false;
    if (ticks == 1) {
        tick_phase_ += 4;
        if (tick_phase_ < 25) {
            if (sync_.empty() && cycles_ < next_due_) return true;
            return advance_cycles(0);
        }
        tick_phase_ -= 25;
        return advance_cycles(1);
    }
    if (ticks <= 0xFFFFFFFFu) {
        // The same conversion in 32-bit arithmetic, the common case.
        const uint32_t t = (uint32_t)ticks;
        const uint32_t u = (t % 25) * 4 + tick_phase_;
        tick_phase_ = u % 25;
        return advance_cycles((uint64_t)(t / 25) * 4 + u / 25);
    }
    uint64_t u = (ticks % 25) * 4 + tick_phase_;
    tick_phase_ = (uint32_t)(u % 25);
    return advance_cycles((ticks / 25) * 4 + u / 25);
}

bool Qsn2::advance_dsp_cycles(uint64_t count) { return advance_cycles(count); }

bool Qsn2::polling_loop_at(uint32_t pc, uint32_t& mark, uint32_t& cond) const {
    if (pc > 0x3FF9) return false;
    // The first word settles it for nearly every other program address.
    uint32_t w[7];
    w[0] = read_program_word(pc);
    if (w[0] != 0x80B5DA) return false;
    for (uint32_t i = 1; i < 7; ++i) {
        w[i] = read_program_word(pc + i);
        if (w[i] == 0xFFFFFFFF) return false;
    }
    if (w[0] != 0x80B5DA || w[1] != 0x227A0F || (w[2] & 0xFFFC000F) != 0x1C0001 ||
        (w[3] & 0xFFF0000F) != 0x400004 || w[4] != 0x0D02A3 || w[5] != 0x26E20F ||
        (w[6] & 0xFFFC0000) != 0x180000 || ((w[6] >> 4) & 0x3FFF) != pc)
        return false;
    mark = (w[3] >> 4) & 0xFFFF;
    cond = w[6] & 15;
    return true;
}

void Qsn2::single_step() {
    // One instruction. A bus access inside it makes board time that
    // instruction's time (touch), and a polling read from the seventh on
    // leaves one cycle owed.
    const uint64_t start_dsp = dsp_->cycle_count();
    block_active_ = true;
    block_touched_ = false;
    block_poll_eat_ = false;
    block_start_ = cycles_;
    block_budget_ = 1;
    unsigned c;
    try {
        c = dsp_->execute(1);
    } catch (...) {
        block_active_ = false;
        throw;
    }
    block_active_ = false;
    cycles_ = block_start_ + (dsp_->cycle_count() - start_dsp);
    if (block_poll_eat_) {
        debt_ = 1;
    } else if (block_touched_) {
        debt_ = 0;
        dsp_->close_eaten_budget();
    } else {
        debt_ = c > 1 ? 1 : 0;
    }
    ++stats_.scalar;
}

bool Qsn2::advance_cycles(uint64_t count) {
    if (!error_.empty()) return false;
    if (count == 0 && sync_.empty() && cycles_ < next_due_) return true;
    if (cycles_ > ~0ull - count) throw std::overflow_error("QSN2 cycle counter overflow");
    const uint64_t target = cycles_ + count;
    if (!sync_.empty()) flush_sync();
    if (cycles_ >= next_due_) dispatch_due();
    while (cycles_ < target) {
        if (reset_held_ || debt_ != 0) {
            uint64_t step = std::min(target - cycles_, next_due_ - cycles_);
            if (!reset_held_) step = std::min<uint64_t>(step, debt_);
            cycles_ += step;
            debt_ = step >= debt_ ? 0 : debt_ - (uint32_t)step;
            if (cycles_ >= next_due_) dispatch_due();
            continue;
        }
        if (ahead_ != 0) {
            // The DSP already ran these cycles ahead; board time catches up
            // without executing anything. A window never reaches an event.
            const uint64_t n = std::min(ahead_, target - cycles_);
            cycles_ += n;
            consumed_ += n;
            ahead_ -= n;
            if (ahead_ == 0) commit_window();
            continue;
        }
        uint64_t r = target - cycles_;
        uint64_t h = next_due_ - cycles_;
        uint32_t mark, cond;
        if (r >= 7 && h >= 8 && sync_.empty() && poll_value_ == 0 && polling_loop_at(dsp_->pc(), mark, cond)) {
            // Whole iterations of the polling loop.
            const uint64_t w = std::min(r, h - 1);
            const auto [cost, cap] = polling_fold();
            const uint64_t k = std::min(w / cost, cap);
            if (k > 0 && dsp_->repeat_polling_loop(mark, cond, k)) {
                poll_reads_ += (uint32_t)k;
                stats_.poll_reads += k;
                cycles_ += k * cost;
                stats_.polling_fold += 7 * k;
                continue;
            }
        }
        // A wait on the host: its head noted, whole passes once proved.
        if (run_ahead_) {
            note_wait_arrival();
            if (h >= 2 && dsp_->pc() == wait_.head && wait_holds() && fold_wait(std::min(r, h - 1))) continue;
        }
        if (r >= 2 && h >= 3 && sync_.empty()) {
            // A taken jump to itself costs two cycles per execution.
            uint64_t w = std::min(r, h - 1);
            if (dsp_->repeat_self_jump(read_program_word(dsp_->pc()), (w + 1) / 2)) {
                cycles_ += w;
                debt_ = (uint32_t)(w & 1);
                stats_.self_jump_fold += (w + 1) / 2;
                continue;
            }
            // A window over the rest of this advance, as the quiet-time
            // query opens one: an advance that goes on past the window the
            // query opened (a host that charged more than the quiet time it
            // was given) runs ahead the same way, and board time takes the
            // window at once. Not inside a proved wait, which the fold takes
            // at its head; and a window that stopped short is tried again
            // only some cycles later, so that a program that stops often
            // pays a snapshot per that many cycles at most.
            if (run_ahead_ && r >= kAdvanceWindow && cycles_ >= std::max(holdoff_, advance_window_from_) &&
                !(stopped_unsafe_ && dsp_->cycle_count() == unsafe_at_) && !wait_holds()) {
                speculate(r);
                if (ahead_ < kAdvanceWindow) advance_window_from_ = cycles_ + ahead_ + kAdvanceWindow;
                if (ahead_ != 0) continue;
            }
            // A quiet prefix: at most 32 instructions that touch only
            // registers and plain memory, run in one call at one cycle each.
            uint32_t n = dsp_->quiet_prefix_limit((uint32_t)std::min<uint64_t>(w, 32));
            if (n > 0 && dsp_->pc() < 0x4000) n = std::min(n, quiet_prefix_at(dsp_->pc()));
            if (n >= 2) {
                if (dsp_->execute(n) != n) throw std::logic_error("proved DSP quiet prefix changed its cycle charge");
                cycles_ += n;
                stats_.prefix += n;
                continue;
            }
        }
        single_step();
        if (!sync_.empty()) flush_sync();
        if (cycles_ >= next_due_) dispatch_due();
    }
    return true;
}

uint64_t Qsn2::quiet_bus_ticks() {
    if (!error_.empty() || !sync_.empty() || cycles_ >= next_due_) return 0;
    uint64_t q = next_due_ - cycles_ - 1;
    if (ahead_ != 0) {
        // An open window grows while little of it is left.
        if (ahead_ < 256 && run_ahead_ && !stopped_unsafe_) speculate();
        return cycles_to_ticks(std::min<uint64_t>(q, ahead_ + debt_));
    }
    uint32_t mark, cond;
    if (!reset_held_ && debt_ == 0 && poll_value_ == 0 && polling_loop_at(dsp_->pc(), mark, cond) &&
        dsp_->can_repeat_polling_loop(mark, cond)) {
        const PollingFold fold = polling_fold();
        q = std::min<uint64_t>(q, fold.most * fold.cost);
        return cycles_to_ticks(q);
    }
    // A DSP waiting on the host in a proved loop, or sitting on a jump to
    // itself, stays quiet until the next event.
    if (run_ahead_) {
        note_wait_arrival();
        if (wait_holds()) return cycles_to_ticks(q);
    }
    const bool spinning = dsp_->can_repeat_self_jump(read_program_word(dsp_->pc()));
    if (!reset_held_ && !spinning) {
        // A window opens unless a settle was just made or the last step
        // stopped at once and the DSP has not moved since.
        if (run_ahead_ && cycles_ >= holdoff_ && !(stopped_unsafe_ && dsp_->cycle_count() == unsafe_at_)) {
            speculate();
            if (ahead_ != 0) return cycles_to_ticks(std::min<uint64_t>(q, (uint64_t)debt_ + ahead_));
        }
        const uint32_t limit = dsp_->quiet_prefix_limit(32);
        const uint64_t prefix = limit > 0 ? std::min(limit, quiet_prefix_at(dsp_->pc())) : 0;
        q = std::min<uint64_t>(q, (uint64_t)debt_ + prefix);
    }
    return cycles_to_ticks(q);
}

uint64_t Qsn2::cycles_to_ticks(uint64_t q) const {
    // The largest tick count that completes at most q cycles.
    uint64_t whole = q / 4;
    if (whole > ~0ull / 25) return ~0ull;
    uint64_t ticks = whole * 25;
    uint64_t rest = ((q % 4) * 25 + 24 - tick_phase_) / 4;
    if (ticks > ~0ull - rest) return ~0ull;
    return ticks + rest;
}

}  // namespace qel
