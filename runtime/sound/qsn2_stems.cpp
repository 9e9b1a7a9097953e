// QSN2 music and voice stems: shadow boards cloned from the primary board
// replay its journal of host interactions with a command filter in front of
// their host data port, and every primary PCM block leaves the board together
// with the block each shadow produced for the same stretch of board time.
// This file holds the stem set, the shadow side of the replay and verify
// mode, in which the shadows run on the calling thread inside the outer exit
// of each outermost host call or advance; worker mode is in
// qsn2_shadow_worker.cpp.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "runtime/sound/qsn2.h"
#include "runtime/sound/qsn2_shadow_worker.h"
#include "runtime/sound/qsn_stem_filter.h"
#include "runtime/state/state_archive.h"
#include "runtime/sound/sound_switches.h"

namespace qel {

namespace {

// The limit itself still passes: apply_roles refuses only when more than 4000000 cycles have gone
// by since stem_epoch_.
constexpr uint64_t kStartLimit = 4000000;      // DSP cycles after which stems no longer start
// Cap on reads a shadow still owes. Requests beyond it are not counted, so pending_reads_ stays
// within 0 to 64.
constexpr uint32_t kMaxPendingReads = 64;
// Level at which the status word reports full and the overflow count starts. It does not bound
// fifo_words_, which keeps growing past it.
constexpr uint32_t kFifoCapacity = 512;
constexpr unsigned kVerifyReports = 12;
using stem_limits::kShadowFailed;
using stem_limits::kStalledWords;

}  // namespace

// process-wide: the sound board's counters and options, which its C boundary and the stem filters reach without a run
QsnStemOptions qsn_stem_options{read_sound_switches().stem_verify_clone};

bool Qsn2::stem_verify() { return qsn_stem_options.verify; }

// Only records the request; apply_roles builds the set later. A shadow ignores the call, so
// shadows never get shadows of their own. The flag is raised under the same lock that apply_roles
// holds while it clears it and copies the roles, so a set cannot slip in between and be lost.
void Qsn2::set_stem_roles(std::vector<StemRole> roles) {
    if (is_shadow_) return;
    std::lock_guard<std::mutex> lock(roles_mutex_);
    roles_ = std::move(roles);
    roles_pending_.store(true, std::memory_order_relaxed);
}

// ---- PCM ----------------------------------------------------------------

void Qsn2::emit_pcm(uint32_t n) {
    // On a shadow this test is false, so its PCM goes on to pcm_sink_, which
    // install_shadow_callbacks has pointed at the shadow's own stem_blocks_ queue.
    if (stems_active_ && !is_shadow_) {
        // The block waits for the shadows' blocks of the same board time.
        PcmBlock block;
        block.samples.assign(pcm_buffer_.begin(), pcm_buffer_.begin() + n);
        // The rate travels with the block as a fraction, because sample_period_ may have another
        // value by the time the block is delivered.
        block.rate_numerator = kDspHz;
        block.rate_denominator = sample_period_;
        pending_blocks_.push_back(std::move(block));
        return;
    }
    // n counts samples of both channels, while the sink takes stereo frames: n = 1024 is passed as
    // 512 frames.
    pcm_sink_(pcm_buffer_.data(), n / 2, kDspHz, sample_period_);
}

// Sends the oldest primary block with the oldest block of each shadow. The caller must have
// checked that all those queues hold a block: front() is taken here without a test. In worker mode
// the check and this pop take the lock separately, which holds because workers only append to
// blocks and this is the only place that removes them.
void Qsn2::deliver_front() {
    PcmBlock primary = std::move(pending_blocks_.front());
    pending_blocks_.pop_front();
    // apply_roles fills either shadows_ or workers_, never both, so an empty workers_ means that
    // the shadows run on this thread.
    const unsigned count = (unsigned)std::min<size_t>(workers_.empty() ? shadows_.size() : workers_.size(), kMaxStems);
    // These locals own the samples that pointers refers to, so the pointers handed to the stem
    // sink are good only until this function returns.
    PcmBlock stems[kMaxStems];
    const int16_t* pointers[kMaxStems] = {};
    for (unsigned i = 0; i < count; ++i) {
        uint64_t overflow;
        if (!workers_.empty()) {
            ShadowWorker& w = *workers_[i];
            std::lock_guard<std::mutex> lock(w.mutex);
            stems[i] = std::move(w.blocks.front());
            w.blocks.pop_front();
            overflow = w.max_fifo_overflow;
        } else {
            Qsn2& s = *shadows_[i];
            stems[i] = std::move(s.stem_blocks_.front());
            s.stem_blocks_.pop_front();
            overflow = s.fifo_overflow_;
        }
        pointers[i] = stems[i].samples.data();
        // Keeps the largest overflow count of any shadow rather than a sum.
        if (overflow > max_fifo_overflow_.load(std::memory_order_relaxed))
            max_fifo_overflow_.store(overflow, std::memory_order_relaxed);
    }
    stem_blocks_delivered_.fetch_add(1, std::memory_order_relaxed);
    const uint64_t frames = primary.samples.size() / 2;
    if (stem_sink_) {
        stem_sink_(primary.samples.data(), pointers, count, frames, primary.rate_numerator, primary.rate_denominator);
        return;
    }
    // The primary block is already off the queue here. The exception reaches outer_exit, which
    // turns it into a failure of the primary board.
    if (!pcm_sink_) throw std::runtime_error("real QSN stereo PCM is ready but no host audio sink is bound");
    pcm_sink_(primary.samples.data(), frames, primary.rate_numerator, primary.rate_denominator);
}

// ---- Stem set -----------------------------------------------------------

void Qsn2::apply_roles() {
    std::vector<StemRole> roles;
    {
        // Taken together with the flag, so that roles set meanwhile by
        // another thread stay pending for the next call.
        std::lock_guard<std::mutex> lock(roles_mutex_);
        // The flag is cleared before anything is tried, so a start that is refused or fails below
        // is not repeated until the flag is raised again.
        roles_pending_.store(false, std::memory_order_relaxed);
        roles = roles_;
    }
    // A null reason marks a planned change: nothing is printed or counted as a stem failure, but
    // waiting primary blocks are still sent out. With an empty role list the function ends right
    // after this, which is how stems are switched off.
    if (!shadows_.empty() || !workers_.empty() || stems_active_) drop_shadows(nullptr);
    if (roles.empty() || failed()) return;
    // The limit counts from construction or from the last checkpoint load:
    // a restored board is rebuilt from a complete state, so stems may start
    // again after a fast-boot restore.
    if (cycles_ - stem_epoch_ > kStartLimit) {
        std::fputs("QSN stems: not started, the sound board is already running (restart the game to enable the "
                   "music and voice stems)\n",
                   stderr);
        return;
    }
    // The stem sink takes no more than four stems; further roles are not run.
    if (roles.size() > kMaxStems) roles.resize(kMaxStems);
    settle();
    // One image serves all clones, so every shadow starts from the same board state at the same
    // cycle count.
    std::vector<uint8_t> image;
    {
        StateArchive out = StateArchive::saving(image);
        state(out);
    }
    // The FIFO words are fetched through a callback and pushed into each clone by hand below.
    // Without the callback the clones start with an empty FIFO.
    std::vector<uint16_t> fifo;
    bool fifo_full = false;
    uint32_t fifo_pc = 0;
    if (fifo_snapshot_) fifo_snapshot_(fifo, fifo_full, fifo_pc);
    const bool verify = qsn_stem_options.verify;
    // The new set is built in locals and moved to the members only when complete. If the third of
    // four clones throws, the first two are destroyed with these vectors and the board stays
    // without stems.
    std::vector<std::unique_ptr<Qsn2>> made;
    std::vector<std::unique_ptr<ShadowWorker>> started;
    try {
        for (StemRole role : roles) {
            auto clone = std::make_unique<Qsn2>(rom_.data(), rom_.size());
            StateArchive in = StateArchive::loading(image);
            clone->state(in);
            in.finish();
            if (verify) {
                // Saves the clone again and compares it with the image. A reported first
                // difference equal to the shorter size means that no byte differed in the common
                // part. The result is only printed; the set starts either way.
                std::vector<uint8_t> again;
                StateArchive check = StateArchive::saving(again);
                clone->state(check);
                size_t first = std::min(again.size(), image.size());
                for (size_t i = 0; i < first; ++i)
                    if (again[i] != image[i]) {
                        first = i;
                        break;
                    }
                std::fprintf(stderr, "QSN stems: clone check: %zu / %zu bytes, first difference at %zu\n",
                             again.size(), image.size(), first);
            }
            // Everything from here to the FIFO fields has to be done before the ShadowWorker is
            // made, since its thread may use the board from then on.
            clone->is_shadow_ = true;
            clone->filter_ = std::make_unique<QsnStemFilter>(role);
            clone->set_run_ahead(run_ahead_);
            clone->install_shadow_callbacks();
            for (uint16_t w : fifo) clone->shadow_fifo_push(w);
            clone->fifo_full_flag_ = fifo_full;
            clone->fifo_empty_pc_ = fifo_pc;
            if (verify) made.push_back(std::move(clone));
            else started.push_back(std::make_unique<ShadowWorker>(std::move(clone)));
        }
    } catch (const std::exception& e) {
        // A clone that cannot be made or a worker that cannot start is a
        // failed stem set (the workers already started are joined on the way
        // out); the primary goes on.
        std::fprintf(stderr, "QSN stems: not started: %s\n", e.what());
        return;
    }
    shadows_ = std::move(made);
    workers_ = std::move(started);
    shadow_count_.store((unsigned)(shadows_.size() + workers_.size()), std::memory_order_relaxed);
    // The image already contains the effect of everything journaled earlier, so replay has to
    // begin with an empty journal.
    journal_.clear();
    journal_.reserve(64);
    stems_active_ = true;
    // Worker mode measures the board time between shipments from here, not from cycle 0.
    last_shipment_ = cycles_;
}

// Ends the stem set and returns the board to plain output. Joining the workers comes first, as
// they still replay what was shipped to them. It may be called with no set present; then nothing
// is counted or printed.
void Qsn2::drop_shadows(const char* reason) {
    const bool existed = !shadows_.empty() || !workers_.empty();
    stop_shadow_workers();
    while (!shadows_.empty()) shadows_.pop_back();
    shadow_count_.store(0, std::memory_order_relaxed);
    // Cleared before the flush below, so emit_pcm no longer queues blocks behind the ones being
    // sent.
    stems_active_ = false;
    journal_.clear();
    stem_blocks_.clear();
    if (existed && reason) {
        stems_off_count_.fetch_add(1, std::memory_order_relaxed);
        std::fprintf(stderr, "QSN stems off: %s\n", reason);
    }
    // No primary audio is lost: every block still waiting goes out alone.
    while (!pending_blocks_.empty()) {
        // Taken off the queue before the sink runs, so a sink that throws cannot cause the same
        // block to be sent twice.
        PcmBlock block = std::move(pending_blocks_.front());
        pending_blocks_.pop_front();
        if (pcm_sink_)
            pcm_sink_(block.samples.data(), block.samples.size() / 2, block.rate_numerator, block.rate_denominator);
    }
}

// Returns false only when an exception was caught and the primary was failed with it. Losing the
// stem set still returns true, because the primary goes on without it.
bool Qsn2::outer_exit() {
    try {
        return workers_.empty() ? verify_exit() : worker_exit();
    } catch (const std::exception& e) {
        fail(e.what());
        return false;
    }
}

bool Qsn2::verify_exit() {
    // Kind 6 carries no action; shadow_event only advances to its stamp. If the last host event
    // was at cycle 9500 and the primary is at 10000, this entry makes the shadows run the last 500
    // cycles and produce any block due in them.
    journal_.push_back({6, 0, cycles_});
    // Every 64th call is timed and its time is counted 64 times below: a 2 ms sample adds 128 ms
    // to shadow_seconds_.
    const bool timed = ++verify_calls_ % 64 == 0;
    const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    bool failed_set = false;
    for (auto& shadow : shadows_) {
        Qsn2& s = *shadow;
        // An exception inside a shadow is that shadow's failure alone.
        try {
            for (const JEntry& e : journal_) {
                // Tested before each entry, because any replayed entry may fail the shadow and the
                // rest must then be left alone.
                if (s.failed()) break;
                s.shadow_event(e);
            }
            if (!s.failed()) s.shadow_deferred_read();
        } catch (const std::exception& e) {
            s.fail(e.what());
        }
        if (s.failed()) {
            std::fprintf(stderr, "QSN stems: shadow error: %s\n", std::string(s.last_error()).c_str());
            failed_set = true;
        } else if (s.host_words_.size() >= kStalledWords) {
            std::fputs("QSN stems: a shadow stopped taking command words\n", stderr);
            failed_set = true;
        }
    }
    if (verify_reports_ < kVerifyReports) {
        ++verify_reports_;
        for (auto& shadow : shadows_) {
            Qsn2& s = *shadow;
            std::fprintf(stderr,
                         "  verify call %u: primary pc %u cycles %llu debt %u ahead %llu | shadow pc %u cycles %llu "
                         "debt %u ahead %llu, journal %zu, pcm blocks primary %zu shadow %zu\n",
                         verify_reports_, (unsigned)dsp_->pc(), (unsigned long long)cycles_, debt_,
                         (unsigned long long)ahead_, (unsigned)s.dsp_->pc(), (unsigned long long)s.cycles_, s.debt_,
                         (unsigned long long)s.ahead_, journal_.size(), pending_blocks_.size(),
                         s.stem_blocks_.size());
        }
    }
    if (timed) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        shadow_seconds_.store(shadow_seconds_.load(std::memory_order_relaxed) + elapsed * 64,
                              std::memory_order_relaxed);
    }
    if (failed_set) {
        journal_.clear();
        drop_shadows(kShadowFailed);
        return true;
    }
    // Each shadow has now been replayed up to the primary's time, so a missing block is a loss of
    // lock-step and not a delay. worker_exit, in contrast, may leave blocks waiting for a later
    // call.
    while (!pending_blocks_.empty()) {
        const size_t size = pending_blocks_.front().samples.size();
        bool ready = true;
        for (auto& shadow : shadows_)
            if (shadow->stem_blocks_.empty() || shadow->stem_blocks_.front().samples.size() != size) ready = false;
        if (!ready) {
            // Has to come before drop_shadows, which destroys the shadows and empties the queues
            // that the report reads.
            report_mismatch();
            journal_.clear();
            drop_shadows(kShadowFailed);
            return true;
        }
        deliver_front();
    }
    // Each shadow has replayed these entries; leaving them in would apply them again at the next
    // exit.
    journal_.clear();
    return true;
}

// Needs at least one waiting primary block, since it reads the front of that queue. It changes
// nothing and prints no more than the first 40 journal entries.
void Qsn2::report_mismatch() const {
    std::fprintf(stderr,
                 "QSN stems: shadow block missing or of another size (primary block %zu samples, %zu queued, cycles "
                 "%llu)\n",
                 pending_blocks_.front().samples.size(), pending_blocks_.size(), (unsigned long long)cycles_);
    for (size_t i = 0; i < shadows_.size(); ++i) {
        const Qsn2& s = *shadows_[i];
        std::fprintf(stderr,
                     "  shadow %zu: %zu blocks queued, first %zu samples, cycles %llu, pending words %zu, input_empty "
                     "%d, qsn_state %u, fifo %u\n",
                     i, s.stem_blocks_.size(), s.stem_blocks_.empty() ? (size_t)0 : s.stem_blocks_.front().samples.size(),
                     (unsigned long long)s.cycles_, s.host_words_.size(), s.input_empty_signalled_ ? 1 : 0,
                     s.transfer_.stage, s.fifo_count_);
    }
    auto board_line = [](const char* name, const Qsn2& q) {
        std::fprintf(stderr,
                     "  %s: pc %u cycles %llu debt %u phase %u audio_due %llu check_deadline %llu audio "
                     "size/inc/period %u/%u/%u irq-state: sync %zu timers_fired %u timer_enabled %d reset %d ahead "
                     "%llu\n",
                     name, (unsigned)q.dsp_->pc(), (unsigned long long)q.cycles_, q.debt_, q.tick_phase_,
                     (unsigned long long)q.timers_[audio].due, (unsigned long long)q.next_due_,
                     q.autobuffer_length_, q.autobuffer_step_, q.sample_period_, q.sync_.size(), q.timers_fired_,
                     q.timer_enabled_ ? 1 : 0, q.reset_held_ ? 1 : 0, (unsigned long long)q.ahead_);
    };
    board_line("primary", *this);
    for (const auto& s : shadows_) board_line("shadow", *s);
    for (size_t i = 0; i < journal_.size() && i < 40; ++i)
        std::fprintf(stderr, "  journal[%zu] kind %u a 0x%x stamp %llu\n", i, (unsigned)journal_[i].kind,
                     (unsigned)journal_[i].value, (unsigned long long)journal_[i].stamp);
}

// ---- Shadow side --------------------------------------------------------

void Qsn2::install_shadow_callbacks() {
    // The role is read once, here, so filter_ must be set before this call. The callbacks capture
    // this, so the board must stay at its address; apply_roles keeps it behind a unique_ptr for
    // that.
    const bool silent_until_stage2 = filter_ && (filter_->role() == StemRole::music || filter_->role() == StemRole::voice);
    pcm_sink_ = [this, silent_until_stage2](const int16_t* samples, uint64_t frames, uint32_t num, uint32_t den) {
        PcmBlock block;
        block.samples.assign(samples, samples + frames * 2);
        // The samples are zeroed instead of the block being dropped, because delivery compares
        // block count and size with the primary's.
        if (silent_until_stage2 && transfer_.stage == 0) std::fill(block.samples.begin(), block.samples.end(), 0);
        block.rate_numerator = num;
        block.rate_denominator = den;
        stem_blocks_.push_back(std::move(block));
    };
    // FIFO reads and status are answered from the shadow's own copy of the words, filled from the
    // journal, so a shadow takes nothing from the host's FIFO.
    on_fifo_read_ = [this](uint32_t pc) { return shadow_fifo_read(pc); };
    on_fifo_status_ = [this](uint32_t pc) { return (uint16_t)shadow_fifo_status(pc); };
    on_wait_ = [](uint32_t) {};
    on_output_full_ = nullptr;
    // A read that could not be completed earlier is tried again as soon as the shadow publishes
    // something.
    on_published_ = [this] { shadow_deferred_read(); };
    set_input_empty_callback([this](bool level) {
        if (level) shadow_pump();
    });
}

// An empty FIFO reads as 0. The read that takes the last word stores its pc, which
// shadow_fifo_status uses.
uint16_t Qsn2::shadow_fifo_read(uint32_t pc) {
    if (fifo_count_ == 0) return 0;
    const uint16_t w = fifo_words_.front();
    fifo_words_.pop_front();
    if (--fifo_count_ == 0) fifo_empty_pc_ = pc;
    return w;
}

uint32_t Qsn2::shadow_fifo_status(uint32_t pc) {
    uint32_t s = 0;
    // The full flag outranks an empty count: with no words queued but the flag set, the result is
    // 0x20 and not 0x08.
    if (fifo_count_ == 0 && !fifo_full_flag_) s |= 0x08;
    if (fifo_count_ >= 256) s |= 0x10;
    if (fifo_count_ >= kFifoCapacity || fifo_full_flag_) s |= 0x20;
    // After the read that emptied the FIFO, one status read within the next 16 addresses reports
    // empty even if words have arrived since. With that read at 0x200, a poll at 0x20F gets 0x08
    // and clears the mark, while a poll at 0x210 leaves it set. The value 0 means that no mark is
    // pending.
    if (fifo_empty_pc_ != 0 && pc >= fifo_empty_pc_ && pc < fifo_empty_pc_ + 16) {
        s |= 0x08;
        fifo_empty_pc_ = 0;
    }
    return s;
}

void Qsn2::shadow_fifo_push(uint16_t word) {
    fifo_words_.push_back(word);
    // The word is stored even above capacity, so the shadow loses no data; only the excess is
    // counted. The 513th queued word is the first to raise fifo_overflow_.
    if (++fifo_count_ > kFifoCapacity) ++fifo_overflow_;
}

void Qsn2::shadow_pump() {
    // data_write can raise the input-empty callback, which calls this function again. The inner
    // call returns at once and the outer loop goes on, which keeps the words in order.
    if (pump_busy_) return;
    pump_busy_ = true;
    try {
        // The signal is tested again for each word, since a write can change it. Words left over
        // wait for the next input-empty callback or the next kind 0 entry.
        while (!host_words_.empty() && input_empty_signalled_ && !failed()) {
            const uint16_t w = host_words_.front();
            host_words_.pop_front();
            data_write(w);
        }
    } catch (...) {
        // Without this reset, one exception would make every later call return at the guard above.
        pump_busy_ = false;
        throw;
    }
    pump_busy_ = false;
}

// Performs one read that the journal recorded for the primary. The word is discarded; the read
// matters for its effect on the shadow's port.
void Qsn2::shadow_deferred_read() {
    if (pending_reads_ == 0 || failed() || (latch_control_ & 0x0400)) return;
    ++stats_.host_status_reads;
    uint16_t word;
    // The debt shrinks only when both the read and the acknowledge succeed. Otherwise it stays and
    // is tried again at the next publication, the next kind 7 entry or the end of the replay.
    if (data_read(word) && acknowledge()) --pending_reads_;
}

// Applies one journal entry at its own board time. The shadow first runs up to the stamp: at cycle
// 1000 an entry stamped 1200 advances it by 200. If it is already at or past the stamp, the entry
// takes effect at once, as time never runs back.
void Qsn2::shadow_event(const JEntry& e) {
    if (e.stamp > cycles_ && !failed()) {
        if (run_ahead_) quiet_bus_ticks();
        advance_dsp_cycles(e.stamp - cycles_);
    }
    switch (e.kind) {
    case 0:
        // Queued rather than written directly, because the shadow may not be ready for the word at
        // the moment the primary was.
        host_words_.push_back((uint16_t)e.value);
        shadow_pump();
        break;
    case 1:
        // Words from before the reset must not reach the board after it, so they are discarded
        // before the line changes.
        if (e.value != 0) host_words_.clear();
        reset_line(e.value != 0);
        break;
    case 2:
        set_run_ahead(e.value != 0);
        break;
    case 3:
        shadow_fifo_push((uint16_t)e.value);
        // The count may exceed capacity, so it is clamped for the notification: 520 queued words
        // are announced as 512 of 512.
        fifo_notify(std::min(fifo_count_, kFifoCapacity), kFifoCapacity);
        break;
    case 4:
        fifo_full_flag_ = true;
        fifo_notify(std::min(fifo_count_, kFifoCapacity), kFifoCapacity);
        break;
    case 5:
        if (e.value != 0) {
            fifo_words_.clear();
            fifo_count_ = 0;
            fifo_full_flag_ = false;
        }
        break;
    case 7:
        pending_reads_ = std::min(pending_reads_ + 1, kMaxPendingReads);
        shadow_deferred_read();
        break;
    // Kind 6 ends up here; its whole effect was the advance above.
    default:
        break;
    }
}

}  // namespace qel
