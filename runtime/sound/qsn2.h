// QSN2 sound board: the ADSP-2104 with its boot ROM, SRAM, sample DRAM and
// board ASIC, the host mailbox latches, the download of program and sample
// data, the DSP timer, the SPORT0 tick and the serial-port PCM output.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/board/ioasic/ioasic_sound_interface.h"
#include "runtime/sound/dsp/adsp2104.h"
#include "runtime/sound/qsn_stem_role.h"

namespace qel {

struct StateArchive;
class QsnStemFilter;

// The types of the board and of its state record: its timers, its latch
// effects and its download record.
struct Qsn2Types {
    static constexpr uint64_t kNotArmed = ~0ull;

    enum TimerId : unsigned { sport0, internal, audio, ack1, ack2, ack_stage2, hle_watchdog, irq1_clear, kTimerCount };
    struct Timer {
        uint64_t due = kNotArmed;
        uint64_t sequence = 0;
        uint32_t argument = 0;
        uint32_t padding = 0;
    };
    // A latch effect applied at exact board time: 0 publish the output word,
    // 1 set the output control word, 2 output latch empty, 3 reset the DSP.
    struct Sync {
        uint8_t kind = 0;
        uint8_t zero = 0;
        uint16_t value = 0;
    };
    struct Transfer {
        uint32_t stage = 0;
        uint32_t state = 0;
        uint32_t type = 0;
        uint32_t fifo_entries = 0;
        uint32_t start = 0;
        uint32_t stop = 0;
        uint32_t writes_left = 0;
        uint16_t sum = 0;
        uint16_t temp = 0;
    };
    static_assert(sizeof(Transfer) == 32);
};

// The board's state that a checkpoint holds besides the DSP core's: one
// record, which the board runs on and a checkpoint load is read into (and
// checked in) before it replaces the board's.
struct Qsn2State : Qsn2Types {
    Transfer transfer_{};
    std::array<uint32_t, 512> program_ram_{};
    std::array<uint16_t, 512> data_ram_{};
    std::array<uint16_t, 65536> sram_{};
    std::vector<uint16_t> dram_;
    std::array<uint16_t, 4> sdrc_regs_{};
    std::array<uint16_t, 32> control_regs_{};
    uint32_t rom_bank_base_ = 0, dram_page_base_ = 0;
    bool sdrc_enabled_ = false;
    uint16_t latch_control_ = 0x0C00;
    uint16_t input_latch_ = 0, output_latch_ = 0, pending_output_ = 0, output_control_ = 0;
    uint16_t flag_pins_ = 0;
    bool input_empty_signalled_ = true, output_full_signalled_ = false;
    bool reset_held_ = false;
    uint16_t poll_value_ = 0;
    uint32_t poll_reads_ = 0;
    uint64_t cycles_ = 0, control_read_time_ = 0, schedule_sequence_ = 0, frames_out_ = 0;
    uint32_t tick_phase_ = 0, debt_ = 0;
    bool timer_enabled_ = false, timer_ignored_ = false;
    uint64_t timer_start_ = 0;
    uint32_t timer_start_count_ = 0, timer_scale_ = 1, timer_period_ = 0, timers_fired_ = 0;
    uint32_t autobuffer_ireg_ = 0, autobuffer_length_ = 0, autobuffer_step_ = 0, sample_period_ = 512;
    uint64_t audio_time_ = 0, audio_period_ = 0;
    uint32_t audio_fraction_ = 0, audio_divisor_ = 1, audio_remainder_ = 0;
    std::array<Timer, kTimerCount> timers_{};
    uint64_t next_due_ = kNotArmed;
    std::deque<Sync> sync_;
};

class Qsn2 final : public QsnAudioInterface, public Adsp2104Bus, private Qsn2State {
public:
    using Qsn2Types::kNotArmed;
    using Qsn2Types::TimerId;
    using Qsn2Types::Timer;
    using Qsn2Types::Sync;
    using Qsn2Types::Transfer;
    using enum Qsn2Types::TimerId;
    static constexpr uint32_t kRomBytes = 32768;
    static constexpr uint32_t kDramWords = 2097152;
    static constexpr uint32_t kDspHz = 16000000;

    static const char* timer_name(TimerId id);

    // Data-map descriptor: 0 not RAM, 1 SRAM word, 2 ROM byte, 3 DRAM word.
    struct Map {
        uint8_t kind = 0;
        uint16_t index = 0;
    };
    struct DramRun {
        uint16_t address;
        uint16_t offset;
        uint16_t count;
        bool is_write;
    };
    struct PcmBlock {
        std::vector<int16_t> samples;
        uint32_t rate_numerator = kDspHz;
        uint32_t rate_denominator = 512;
    };
    struct Stats {
        // host side
        uint64_t data_writes = 0, hle = 0, data_reads = 0, empty = 0, acks = 0, host_status_reads = 0,
                 reset_asserts = 0, reset_releases = 0, fifo_notifies = 0, fifo_words = 0;
        // DSP side
        uint64_t output_writes = 0, input_reads = 0, input_acks = 0, control_writes = 0, control_reads = 0,
                 status_reads = 0, fifo_reads = 0, sdrc_reads = 0, sdrc_writes = 0, register_reads = 0,
                 register_writes = 0, poll_reads = 0, poll_writes = 0, program_writes = 0, sport_transmits = 0,
                 timer_enables = 0;
        // board
        uint64_t flag_callbacks = 0, pcm_blocks = 0, pcm_frames = 0;
        uint64_t dispatches[kTimerCount] = {};
        // execution
        uint64_t scalar = 0, prefix = 0, polling_fold = 0, self_jump_fold = 0, wait_fold = 0;
        // run-ahead: windows, cycles run ahead and added, ends of windows,
        // and why speculation steps stopped
        uint64_t sessions = 0, ahead = 0, ahead_cycles = 0, commits = 0, rollbacks = 0, discarded = 0,
                 reexecuted = 0;
        uint64_t unsafe = 0, deadline = 0, cap = 0, mailbox_fifo = 0, sdrc = 0, poll = 0, registers = 0,
                 unmapped = 0;
        uint64_t unsafe_opcodes[256] = {};   // by bits 16-23 of the word that stopped a run
    };

    // One host interaction of the primary board, replayed by its shadows:
    // 0 data word, 1 reset line, 2 run-ahead switch, 3 FIFO word, 4 FIFO
    // full, 5 FIFO reset, 6 end of an outermost host call, 7 output read.
    struct JEntry {
        uint8_t kind = 0;
        uint32_t value = 0;
        uint64_t stamp = 0;
    };

    using FifoRead = std::function<uint16_t(uint32_t pc)>;
    using PcmSink = std::function<void(const int16_t* samples, uint64_t frames, uint32_t num, uint32_t den)>;
    // The primary block with the stem blocks of the same stretch of board time.
    using StemSink = std::function<void(const int16_t* primary, const int16_t* const* stems, unsigned count,
                                        uint64_t frames, uint32_t num, uint32_t den)>;
    // The I/O ASIC's sound FIFO when stems start: its words oldest first, its
    // full notification and the program address its last word was taken at.
    using FifoSnapshot = std::function<void(std::vector<uint16_t>& words, bool& full, uint32_t& empty_pc)>;
    // The stem sink takes at most this many stems per block.
    static constexpr unsigned kMaxStems = 4;
    // Whether new stem sets run in verify mode (qsn_stem_options below).
    static bool stem_verify();
    // A shadow board on a worker thread of its own (qsn2_shadow_worker.h).
    class ShadowWorker;

    Qsn2(const uint8_t* rom, size_t bytes);
    ~Qsn2() override;
    Qsn2(const Qsn2&) = delete;
    Qsn2& operator=(const Qsn2&) = delete;

    // Board time.
    void board_reset();
    void boot();
    bool advance_bus_ticks(uint64_t ticks) {
        return bracket([&] { return advance_bus_ticks_impl(ticks); });
    }
    bool advance_dsp_cycles(uint64_t cycles);
    uint64_t quiet_bus_ticks();
    void fail(std::string_view message);

    // Run-ahead: the DSP may execute ahead of board time behind a gate that
    // stops before anything the host could see; board time then catches up
    // (commit), or a host access first rolls the DSP back and re-executes
    // exactly the cycles board time has covered (settle).
    static constexpr uint64_t kWindowCap = 0x20000;
    void set_run_ahead(bool on);
    // Runs the DSP ahead by at most `most` cycles more.
    void speculate(uint64_t most = ~0ull);
    // The shortest rest of an advance for which the advance opens a window
    // of its own.
    static constexpr uint64_t kAdvanceWindow = 64;
    void settle() {
        if (ahead_ != 0) rewind();
    }
    // Refuses a board effect while the DSP runs ahead of board time.
    void require_bus_time(const char* what) const;
    bool run_ahead() const { return run_ahead_; }
    uint64_t ahead() const { return ahead_; }
    uint64_t consumed() const { return consumed_; }
    uint64_t holdoff() const { return holdoff_; }
    uint32_t chunk() const { return chunk_; }

    // The board's checkpoint section, one routine for both directions. A
    // refused load throws std::runtime_error and leaves the board as it was;
    // an accepted one rebuilds the data map and clears a failure.
    void state(StateArchive& archive);

    // Host side.
    bool control_read(uint16_t& word) override;
    bool data_read(uint16_t& word) override {
        return bracket([&] { return data_read_work(word); });
    }
    bool data2_read(uint16_t& word) override;
    bool data_write(uint16_t word) override {
        return bracket([&] { return data_write_work(word); });
    }
    bool acknowledge() override {
        return bracket([&] { return acknowledge_work(); });
    }
    bool reset_line(bool level) override {
        return bracket([&] {
            record(1, level ? 1 : 0);
            return reset_line_work(level);
        });
    }
    bool fifo_notify(uint32_t count, uint32_t capacity) override {
        return bracket([&] { return fifo_notify_work(count, capacity); });
    }
    void fifo_event(uint32_t kind, uint16_t value) override;
    std::string_view last_error() const override { return error_; }

    // DSP side.
    uint32_t read_program(uint16_t address) override;
    void write_program(uint16_t address, uint32_t word) override;
    uint16_t read_data(uint16_t address) override;
    void write_data(uint16_t address, uint16_t value) override;
    uint32_t sport_receive(unsigned port) override;
    void sport_transmit(unsigned port, uint16_t value) override;
    void timer_enable(bool enabled) override;

    // Callbacks bound by the machine's glue; all may be empty.
    void set_fifo_callbacks(FifoRead read, FifoRead status);
    void set_input_empty_callback(std::function<void(bool)> callback);
    void set_output_full_callback(std::function<void(bool)> callback);
    void set_output_published_callback(std::function<void()> callback) { on_published_ = std::move(callback); }
    void set_main_cpu_wait_callback(std::function<void(uint32_t)> callback) { on_wait_ = std::move(callback); }
    void set_pcm_sink(PcmSink sink) { pcm_sink_ = std::move(sink); }
    void set_stem_sink(StemSink sink) { stem_sink_ = std::move(sink); }
    void set_fifo_snapshot(FifoSnapshot snapshot) { fifo_snapshot_ = std::move(snapshot); }

    // Music and voice stems. The roles take effect at the next outermost
    // host call or advance; safe to call from any thread. Ignored on a shadow.
    void set_stem_roles(std::vector<StemRole> roles);
    // Stem state for the C boundary and the exit report (readable from any
    // thread): shadow boards running, blocks delivered with stems, stem sets
    // dropped with a reason, sampled replay wall time, largest shadow FIFO
    // overflow.
    unsigned stem_count() const { return shadow_count_.load(std::memory_order_relaxed); }
    uint64_t stem_blocks_delivered() const { return stem_blocks_delivered_.load(std::memory_order_relaxed); }
    uint64_t stems_off_count() const { return stems_off_count_.load(std::memory_order_relaxed); }
    double shadow_seconds() const { return shadow_seconds_.load(std::memory_order_relaxed); }
    uint64_t max_fifo_overflow() const { return max_fifo_overflow_.load(std::memory_order_relaxed); }
    bool stems_active() const { return stems_active_; }
    bool is_shadow() const { return is_shadow_; }
    size_t pending_blocks() const { return pending_blocks_.size(); }
    // A verify-mode shadow board, for inspection; null past the last (and
    // always null in worker mode, whose boards belong to their threads).
    const Qsn2* stem_shadow(size_t i) const { return i < shadows_.size() ? shadows_[i].get() : nullptr; }
    Qsn2* stem_shadow(size_t i) { return i < shadows_.size() ? shadows_[i].get() : nullptr; }
    uint16_t input_latch() const { return input_latch_; }

    // Inspection for the glue, the exit report and tests.
    uint64_t cycles() const { return cycles_; }
    uint32_t tick_phase() const { return tick_phase_; }
    uint32_t debt() const { return debt_; }
    uint64_t next_due() const { return next_due_; }
    const Timer& timer(TimerId id) const { return timers_[id]; }
    bool sync_pending() const { return !sync_.empty(); }
    bool failed() const { return !error_.empty(); }
    bool reset_held() const { return reset_held_; }
    uint16_t latch_control() const { return latch_control_; }
    uint16_t output_control() const { return output_control_; }
    uint16_t sdrc_register(unsigned i) const { return sdrc_regs_[i & 3]; }
    uint16_t control_register(unsigned i) const { return control_regs_[i & 31]; }
    uint64_t frames_out() const { return frames_out_; }
    const Transfer& transfer() const { return transfer_; }
    const Stats& stats() const { return stats_; }
    Adsp2104& dsp() { return *dsp_; }
    const std::vector<uint16_t>& dram() const { return dram_; }
    uint16_t sram_word(uint32_t index) const { return sram_[index & 0xFFFF]; }
    uint32_t program_word(uint32_t index) const { return program_ram_[index & 0x1FF]; }
    // The program addresses the game's program downloads (stage 1, type 0)
    // have written since the board was made, across board resets; not board
    // state, so neither saved nor restored.
    const std::bitset<16384>& downloaded_program() const { return downloaded_program_; }
    void set_flag_pins(uint16_t pins) { flag_pins_ = pins; }

    // The scheduler, reachable for tests of its ordering rules.
    void schedule_at(TimerId id, uint64_t due, uint32_t argument);
    void disarm(TimerId id) { timers_[id].due = kNotArmed; }

private:
    struct Staged;
    bool advance_bus_ticks_impl(uint64_t ticks);
    // Host operations without the stems bracket.
    bool data_read_work(uint16_t& word);
    bool data_write_work(uint16_t word);
    bool acknowledge_work();
    bool reset_line_work(bool level);
    bool fifo_notify_work(uint32_t count, uint32_t capacity);

    // The outermost-call bracket of the primary: pending roles are applied
    // before the outermost call, the stems serviced after it.
    template <class Work>
    bool bracket(Work&& work) {
        if (is_shadow_) return work();
        if (host_call_depth_ == 0 && roles_pending_.load(std::memory_order_relaxed)) apply_roles();
        ++host_call_depth_;
        bool ok;
        try {
            ok = work();
        } catch (...) {
            --host_call_depth_;
            throw;
        }
        --host_call_depth_;
        if (host_call_depth_ == 0 && stems_active_) ok = outer_exit() && ok;
        return ok;
    }
    void record(uint8_t kind, uint32_t value) {
        if (stems_active_ && !is_shadow_) journal_.push_back({kind, value, cycles_});
    }
    void emit_pcm(uint32_t samples);
    void apply_roles();
    bool outer_exit();
    bool verify_exit();
    // Worker mode: the outer exit that ships the journal and delivers the
    // blocks every worker has matched, the shipment itself, and the stop,
    // join and destruction of every worker.
    bool worker_exit();
    void ship_journal();
    void stop_shadow_workers();
    void drop_shadows(const char* reason);
    void deliver_front();
    void report_mismatch() const;
    void install_shadow_callbacks();
    void shadow_event(const JEntry& e);
    void shadow_pump();
    void shadow_deferred_read();
    uint32_t shadow_fifo_status(uint32_t pc);
    uint16_t shadow_fifo_read(uint32_t pc);
    void shadow_fifo_push(uint16_t word);
    static void describe(StateArchive& ar, Qsn2State& s, Adsp2104::Snapshot& core);
    static bool consistent(const Qsn2State& s, const Adsp2104::Snapshot& core);
    void apply(Staged& staged);

    bool advance_cycles(uint64_t count);
    void dispatch_due();
    void run_timer(TimerId id, uint32_t argument);
    void schedule_audio();
    void flush_sync();
    void apply_sync(const Sync& s);
    uint64_t later(uint64_t base, uint64_t delay) const;
    void invalidate_quiet_prefixes();
    uint32_t quiet_prefix_at(uint32_t pc);
    // Run-ahead internals: the gate's address rule, the end of a window when
    // board time has caught up, and the roll-back of a window.
    static bool admit_address(void* context, uint16_t address, bool write);
    // A data address outside the map that no board register answers: a read
    // gives 0xFFFF and a write is dropped.
    static bool unanswered(uint32_t address, bool write) {
        if (address >= 0x3800) return address >= 0x3A00 && address < 0x3FE0;
        if (address >= 0x0480 && address <= 0x0482) return false;
        return address < 0x0400 || address > (write ? 0x0402u : 0x0407u);
    }
    void commit_window();
    void rewind();
    // The polling loop at pc folded inside a speculation step; false when
    // the loop there may not be folded (pattern, state or core test).
    bool fold_polling(uint64_t limit, uint64_t& done, bool& capped);
    // A wait on the host (qsn2_wait_fold.cpp): a short loop of register work
    // and reads of the input latch, the mailbox status or plain memory that
    // closes with a jump back to its head. Each time the DSP comes back to
    // such a head its state is noted; a pass that left the state as it found
    // it, with nothing from the host or the board's events in between,
    // proves that the next passes do the same until either acts, so whole
    // passes then cost nothing but their cycles.
    struct WaitLoop {
        uint32_t head = ~0u, length = 0, input_reads = 0, status_reads = 0;
        uint64_t stamp = 0, dsp_cycles = 0;
        bool proved = false;
        Adsp2104::Snapshot state{};
    };
    bool wait_loop_shape(uint32_t head, uint32_t last, uint32_t& input_reads, uint32_t& status_reads) const;
    void note_wait_arrival();
    // The DSP is in a proved wait: at its head or on the way through a pass
    // begun there, with nothing from the host or the board's events since.
    bool wait_holds() const {
        if (!run_ahead_ || !wait_.proved || host_stamp_ != wait_.stamp || debt_ != 0 || reset_held_ ||
            !sync_.empty() || dsp_->trace || dsp_->irq_eligible() != 0)
            return false;
        const uint64_t into = dsp_->cycle_count() - wait_.dsp_cycles;
        return into < wait_.length && dsp_->pc() == wait_.head + into;
    }
    // Whole passes of the proved wait within `room` cycles; false when none fit.
    bool fold_wait(uint64_t room);

    // Data map and registers.
    void remap();
    void update_banks();
    void set_dram_page(uint32_t base);
    void mapped_write(const Map& d, uint16_t value);
    void sdrc_write(unsigned reg, uint16_t value);
    void control_write(unsigned index, uint16_t value);
    uint16_t control_read_register(unsigned index);
    uint16_t mailbox_read(unsigned address);
    void mailbox_write(unsigned address, uint16_t value);
    void journal(uint16_t* cell);
    // A bus access while the DSP runs a single step: board time becomes
    // that instruction's time and the step ends after it.
    void touch() {
        if (block_active_ && !block_touched_) {
            block_touched_ = true;
            cycles_ = block_start_ + (uint32_t)((int32_t)block_budget_ - dsp_->remaining());
            dsp_->eat_cycles(~0u);
        }
    }
    void single_step();
    // The mark and closing condition of the polling loop at pc, or false.
    uint64_t cycles_to_ticks(uint64_t q) const;
    bool polling_loop_at(uint32_t pc, uint32_t& mark, uint32_t& cond) const;
    // The fold rule of the polling loop at the present count of polling-word
    // reads: an iteration costs 7 cycles, 8 from the seventh read on (that
    // read's cycle), and one fold takes at most the iterations up to the
    // sixth read, after that up to the read counter's wrap.
    struct PollingFold {
        uint64_t cost, most;
    };
    PollingFold polling_fold() const {
        return poll_reads_ < 6 ? PollingFold{7, 6 - uint64_t(poll_reads_)} : PollingFold{8, 0x100000000ull - poll_reads_};
    }
    // The word at a program address as the DSP would fetch it, without
    // counting as a bus access.
    uint32_t read_program_word(uint32_t pc) const {
        uint32_t a = pc & 0x3FFF;
        if (a <= 0x01FF) return program_ram_[a];
        if (a >= 0x0800 && sdrc_enabled_) return (uint32_t)sram_[0x3801 + 2 * a] << 16 | sram_[0x3800 + 2 * a];
        return 0xFFFFFFFF;
    }

    // Host side helpers.
    void signal_input_empty(bool level);
    void signal_output_full(bool level);
    void track_command(uint16_t& word);
    bool download_consumes(uint16_t word);
    bool preprocess_stage1(uint16_t word);
    bool stage2_word(uint16_t word);
    void consume_fifo();

    // Timer.
    bool timer_stub_present() const;
    void arm_timer();
    void reset_timer();
    uint32_t live_count() const;
    void timer_capture();

    std::bitset<16384> downloaded_program_;
    std::array<uint8_t, kRomBytes> rom_{};
    std::array<Map, 16384> read_map_{};
    std::array<Map, 16384> write_map_{};

    std::function<void(bool)> on_input_empty_, on_output_full_;
    std::function<void()> on_published_;
    FifoRead on_fifo_read_, on_fifo_status_;
    std::function<void(uint32_t)> on_wait_;
    PcmSink pcm_sink_;
    std::string error_;

    bool tracker_active_ = false, tracker_in_command_ = false, tracker_suppress_ = false;
    uint32_t tracker_remaining_ = 0, tracker_index_ = 0;

    uint32_t prefix_generation_ = 1;
    std::array<uint32_t, 16384> prefix_stamp_{};
    std::array<uint8_t, 16384> prefix_length_{};

    Stats stats_{};
    std::array<uint16_t*, 16384> read_ptr_{};
    std::array<uint16_t*, 16384> write_ptr_{};
    std::vector<DramRun> dram_runs_;
    bool block_active_ = false, block_touched_ = false, block_poll_eat_ = false;
    uint64_t block_start_ = 0;
    uint32_t block_budget_ = 0;
    uint8_t journal_on_ = 0;   // the undo journal records while a speculation step runs
    std::vector<Adsp2104UndoWord> undo_;
    // Run-ahead state; a window is open while ahead_ or consumed_ is not 0.
    bool run_ahead_ = false, speculating_ = false, stopped_unsafe_ = false;
    uint64_t ahead_ = 0, consumed_ = 0, holdoff_ = 0;
    uint64_t unsafe_at_ = ~0ull;   // the core's cycle count when a step stopped without running
    uint64_t advance_window_from_ = 0;   // board time from which an advance may open a window again
    uint32_t chunk_ = 64;
    uint32_t saved_poll_count_ = 0;
    Adsp2104::Snapshot snapshot_{};
    std::vector<int16_t> pcm_buffer_;
    // Counts what can change what a waiting DSP reads: host calls, latch
    // effects, the board's events, checkpoint loads and roll-backs.
    uint64_t host_stamp_ = 0;
    WaitLoop wait_;
    Adsp2104::ProgramView program_view_{};
    Adsp2104::DataView data_view_{};
    std::unique_ptr<Adsp2104> dsp_;

    // Stems: the primary's requested roles, journal, shadows and waiting
    // blocks; a shadow's filter, queued host words and FIFO model.
    mutable std::mutex roles_mutex_;
    std::vector<StemRole> roles_;
    std::atomic<bool> roles_pending_{false};
    bool is_shadow_ = false, stems_active_ = false;
    uint32_t host_call_depth_ = 0;
    std::vector<JEntry> journal_;
    std::vector<std::unique_ptr<Qsn2>> shadows_;
    std::vector<std::unique_ptr<ShadowWorker>> workers_;
    uint64_t last_shipment_ = 0;
    // Board time at construction or at the last checkpoint load: stems start
    // only within a few million cycles of it (see apply_roles).
    uint64_t stem_epoch_ = 0;
    std::deque<PcmBlock> pending_blocks_;
    std::deque<PcmBlock> stem_blocks_;
    StemSink stem_sink_;
    FifoSnapshot fifo_snapshot_;
    std::unique_ptr<QsnStemFilter> filter_;
    std::deque<uint16_t> host_words_;
    bool pump_busy_ = false;
    uint32_t pending_reads_ = 0;
    std::deque<uint16_t> fifo_words_;
    uint32_t fifo_count_ = 0, fifo_empty_pc_ = 0;
    bool fifo_full_flag_ = false;
    uint64_t fifo_overflow_ = 0;
    uint32_t verify_calls_ = 0, verify_reports_ = 0;
    std::atomic<unsigned> shadow_count_{0};
    std::atomic<uint64_t> stem_blocks_delivered_{0}, stems_off_count_{0}, max_fifo_overflow_{0};
    std::atomic<double> shadow_seconds_{0.0};
};

// Stem switches, read once from the environment before main.
// QEL_STEM_VERIFY_CLONE (any value): the shadows of each new stem set run on
// the calling thread (verify mode), every clone is compared with the primary
// and the first outer exits are reported; otherwise each shadow runs on a
// worker thread of its own. A test may change `verify` on the run thread
// before it starts a stem set.
struct QsnStemOptions {
    bool verify = false;
};
// process-wide: the sound board's counters and options, which its C boundary and the stem filters reach without a run
extern QsnStemOptions qsn_stem_options;

// Sound numbers whose playback the host audio replaces; written by the host
// audio, read by the board's command tracker word by word without a lock.
struct QsnSuppression {
    std::atomic<uint8_t> enabled{0};
    std::atomic<uint64_t> sounds[64] = {};
    std::atomic<uint64_t> qsn_plays{0};
    std::atomic<uint64_t> qsn_suppressed{0};
    std::atomic<uint64_t> broken_sequences{0};
};
// process-wide: the sound board's counters and options, which its C boundary and the stem filters reach without a run
extern QsnSuppression qsn_suppression;

// The counters of the last primary board that a new ROM attach replaced or a
// detach removed; the board's glue fills it so that the exit report still has
// them when no board is left. `valid` once a board has gone.
struct QsnKeptStats {
    Qsn2::Stats stats{};
    bool valid = false;
};
// process-wide: the sound board's counters and options, which its C boundary and the stem filters reach without a run
extern QsnKeptStats qsn_kept_stats;

}  // namespace qel
