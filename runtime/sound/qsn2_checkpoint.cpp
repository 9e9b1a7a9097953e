// QSN2 checkpoint section: the board's persistent state in declaration order,
// then the DSP core's snapshot. A load reads into a staging copy, checks
// everything the board relies on, and only then replaces the live state, so a
// refused checkpoint (from a peer or a cache file) leaves the board untouched.
#include <cstring>
#include <memory>
#include <stdexcept>

#include "runtime/state/state_archive.h"
#include "runtime/sound/qsn2.h"
#include "runtime/sound/qsn2_shadow_worker.h"

namespace qel {

namespace {

constexpr const char* kInvalid = "invalid QSN checkpoint";

uint64_t rom_fingerprint(const uint8_t* rom, size_t bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < bytes; ++i) h = (h ^ rom[i]) * 0x100000001b3ull;
    return h;
}

template <class T>
T field_at(const Adsp2104::Snapshot& core, size_t offset) {
    T v;
    std::memcpy(&v, core.bytes + offset, sizeof v);
    return v;
}

bool zero_bytes(const Adsp2104::Snapshot& core, size_t offset, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (core.bytes[offset + i] != 0) return false;
    return true;
}

// The core's saved registers that the core indexes or masks with: a stack
// pointer outside its stack, a 14-bit register beyond 14 bits or a line byte
// other than 0 and 1 cannot come from a running core.
bool core_consistent(const Adsp2104::Snapshot& core) {
    if (field_at<uint32_t>(core, 0) != 2) return false;              // chip type
    if (field_at<uint32_t>(core, 32) > 0x7F) return false;           // MSTAT
    if (field_at<uint32_t>(core, 36) > 0x7F) return false;           // applied MSTAT
    for (unsigned n = 0; n < 8; ++n) {
        if (field_at<uint32_t>(core, 100 + 4 * n) > 0x3FFF) return false;   // I
        if (field_at<uint32_t>(core, 164 + 4 * n) > 0x3FFF) return false;   // L
        if (field_at<uint32_t>(core, 196 + 4 * n) > 0x3FFF) return false;   // L mask
        if (field_at<uint32_t>(core, 228 + 4 * n) > 0x3FFF) return false;   // base
    }
    if (!zero_bytes(core, 264, 8)) return false;                     // reserved words
    static constexpr int32_t kDepth[4] = {16, 4, 4, 4};             // PC, counter, status, loop
    for (unsigned k = 0; k < 4; ++k) {
        int32_t sp = field_at<int32_t>(core, 392 + 4 * k);
        if (sp < 0 || sp > kDepth[k]) return false;
    }
    if (!zero_bytes(core, 414, 6)) return false;                     // reserved flag bytes
    if (field_at<uint16_t>(core, 420) > 0x3F) return false;          // IMASK
    for (unsigned line = 0; line < 10; ++line)
        if (core.bytes[426 + line] > 1 || core.bytes[436 + line] > 1) return false;
    if (field_at<uint32_t>(core, 452) != 0x7F) return false;         // MSTAT write mask
    if (field_at<uint16_t>(core, 456) != 0x3F) return false;         // IMASK write mask
    return zero_bytes(core, 460, 564) && zero_bytes(core, 1072, 48);
}

}  // namespace

// Where a load puts the section before it is checked: the board's state
// record and the DSP core's.
struct Qsn2::Staged : Qsn2State {
    Adsp2104::Snapshot core{};
};

void Qsn2::describe(StateArchive& ar, Qsn2State& s, Adsp2104::Snapshot& core) {
    ar.bytes(&s.transfer_, sizeof s.transfer_);
    ar.bytes(s.program_ram_.data(), sizeof s.program_ram_);
    ar.bytes(s.data_ram_.data(), sizeof s.data_ram_);
    ar.bytes(s.sram_.data(), sizeof s.sram_);
    ar.value(s.dram_);
    ar.bytes(s.sdrc_regs_.data(), sizeof s.sdrc_regs_);
    ar.bytes(s.control_regs_.data(), sizeof s.control_regs_);
    ar(s.rom_bank_base_, s.dram_page_base_, s.sdrc_enabled_);
    ar(s.latch_control_, s.input_latch_, s.output_latch_, s.pending_output_, s.output_control_, s.flag_pins_);
    ar(s.input_empty_signalled_, s.output_full_signalled_, s.reset_held_);
    ar(s.poll_value_, s.poll_reads_);
    ar(s.cycles_, s.control_read_time_, s.schedule_sequence_, s.frames_out_);
    ar(s.tick_phase_, s.debt_);
    ar(s.timer_enabled_, s.timer_ignored_);
    ar(s.timer_start_, s.timer_start_count_, s.timer_scale_, s.timer_period_, s.timers_fired_);
    ar(s.autobuffer_ireg_, s.autobuffer_length_, s.autobuffer_step_, s.sample_period_);
    ar(s.audio_time_, s.audio_period_);
    ar(s.audio_fraction_, s.audio_divisor_, s.audio_remainder_);
    for (Timer& t : s.timers_) ar(t.due, t.sequence, t.argument, t.padding);
    ar(s.next_due_);
    // The sync queue: a record count, then kind, zero byte and value of each.
    uint64_t n = s.sync_.size();
    ar(n);
    if (n > StateArchive::kContainerLimit) throw std::runtime_error("checkpoint queue exceeds limit");
    if (ar.is_loading()) s.sync_.resize(static_cast<size_t>(n));
    for (Sync& record : s.sync_) ar(record.kind, record.zero, record.value);
    ar.bytes(core.bytes, sizeof core.bytes);
}

bool Qsn2::consistent(const Qsn2State& s, const Adsp2104::Snapshot& core) {
    if (s.dram_.size() != kDramWords || s.autobuffer_ireg_ > 7 || s.audio_divisor_ == 0) return false;

    // The download: a stage-1 data phase writes below 0x4000, a stage-2 data
    // phase writes DRAM words start to stop.
    const Transfer& t = s.transfer_;
    if (t.stage > 1 || t.state > (t.stage ? 5u : 4u) || t.type > 2 || t.fifo_entries > 512) return false;
    if (t.stage == 0 && t.state == 4 && (t.stop > 0x3FFF || t.start > t.stop + 1 || t.writes_left == 0)) return false;
    if (t.stage == 1 && t.state == 5 &&
        (t.stop >= kDramWords || t.start > t.stop || t.writes_left != t.stop - t.start + 1))
        return false;

    // The data map: the registers must describe a map the board can build,
    // and the bank offsets must be those that the registers select.
    const uint16_t r0 = s.sdrc_regs_[0], r1 = s.sdrc_regs_[1];
    if (s.sdrc_regs_[3] != 0 || s.sdrc_enabled_ != ((r0 & 0x0800) != 0)) return false;
    const uint32_t rom_pos = r0 & 3;
    const bool rom_window = (r0 & 0x20) && rom_pos != 3;
    if (rom_window) {
        static constexpr uint32_t kStart[3] = {0x0000, 0x3000, 0x3400};
        const uint32_t size = (!(r0 & 0x10) && rom_pos != 0) ? 4096 : 1024;
        if (kStart[rom_pos] + size > 0x4000) return false;
    }
    if (s.rom_bank_base_ % 4096 != 0 || s.rom_bank_base_ >= kRomBytes) return false;
    if (s.dram_page_base_ % 1024 != 0 || s.dram_page_base_ > kDramWords - 1024) return false;
    if (s.sdrc_enabled_ && rom_window && s.rom_bank_base_ != ((r0 >> 7) & 7) * 4096u) return false;
    if (s.sdrc_enabled_ && (r1 & 3) && s.dram_page_base_ != (s.sdrc_regs_[2] & 0x7FFu) * 1024u) return false;

    if (s.latch_control_ & ~0x0C00) return false;

    // Time, the DSP timer and the audio schedule.
    if (s.tick_phase_ >= 25 || s.control_read_time_ > s.cycles_) return false;
    if (s.timer_scale_ < 1 || s.timer_scale_ > 256 || s.timer_start_ > s.cycles_ ||
        s.timer_start_count_ > 0xFFFF || s.timer_period_ > 0xFFFF)
        return false;
    if (s.sample_period_ == 0 || s.audio_fraction_ >= s.audio_divisor_ || s.audio_remainder_ >= s.audio_divisor_)
        return false;

    // The event table: nothing armed in the past, no sequence from the
    // future, and the cached earliest due time no later than any armed event
    // (a later one would let an event pass unserved).
    for (const Timer& e : s.timers_) {
        if (e.padding != 0 || e.sequence > s.schedule_sequence_) return false;
        if (e.due != kNotArmed && (e.due < s.cycles_ || e.due < s.next_due_)) return false;
    }
    // The audio event is armed only by the half-buffer schedule, at its
    // whole time plus one while a fraction is carried.
    const Timer& a = s.timers_[audio];
    if (a.due != kNotArmed && (s.audio_period_ == 0 || a.due != s.audio_time_ + (s.audio_remainder_ != 0 ? 1 : 0)))
        return false;
    for (const Sync& record : s.sync_)
        if (record.kind > 3 || record.zero != 0) return false;
    return core_consistent(core);
}

void Qsn2::state(StateArchive& ar) {
    settle();
    ar.compared(rom_fingerprint(rom_.data(), rom_.size()), "checkpoint sound ROM mismatch");
    if (!ar.is_loading()) {
        Adsp2104::Snapshot core{};
        dsp_->save(core);
        describe(ar, *this, core);
        if (!consistent(*this, core)) throw std::runtime_error(kInvalid);
        return;
    }
    auto staged = std::make_unique<Staged>();
    describe(ar, *staged, staged->core);
    if (!consistent(*staged, staged->core)) throw std::runtime_error(kInvalid);
    if (!is_shadow_ && (stems_active_ || !shadows_.empty() || !workers_.empty())) {
        // The shadows copied a state that is gone; they are cloned anew from
        // the restored one at the next outermost host call.
        drop_shadows(nullptr);
        std::lock_guard<std::mutex> lock(roles_mutex_);
        if (!roles_.empty()) roles_pending_.store(true, std::memory_order_relaxed);
    }
    apply(*staged);
    stem_epoch_ = cycles_;
}

void Qsn2::apply(Staged& s) {
    ++host_stamp_;
    wait_ = WaitLoop{};
    static_cast<Qsn2State&>(*this) = std::move(static_cast<Qsn2State&>(s));

    dsp_->restore(s.core);
    // The map and the direct pointers are rebuilt from the registers (the
    // offsets were checked to be the ones the registers select), cached
    // quiet prefixes may describe other code, and a failure is over.
    remap();
    invalidate_quiet_prefixes();
    undo_.clear();
    journal_on_ = 0;
    speculating_ = false;
    stopped_unsafe_ = false;
    ahead_ = 0;
    consumed_ = 0;
    holdoff_ = 0;
    advance_window_from_ = 0;
    error_.clear();
}

}  // namespace qel
