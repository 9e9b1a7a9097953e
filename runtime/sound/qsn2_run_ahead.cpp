// QSN2 run-ahead: the DSP executes stretches of its program ahead of board
// time through planned runs, behind a gate that stops before any access the
// host could observe. Board time later catches up with what was run
// (commit), or a host access first rolls the DSP and its memory back and
// re-executes exactly the cycles board time has covered (settle).
#include <algorithm>
#include <stdexcept>
#include <string>

#include "runtime/sound/qsn2.h"

namespace qel {

namespace {
constexpr uint16_t kPollAddress = 0x0B5D;
constexpr uint32_t kMaxChunk = 16384;
constexpr uint32_t kFirstChunk = 64;
constexpr uint64_t kHoldoff = 256;

bool internal_data(uint32_t a) { return a >= 0x3800 && a < 0x3A00; }
}  // namespace

void Qsn2::require_bus_time(const char* what) const {
    if (speculating_ || ahead_ != 0)
        throw std::logic_error(std::string("QSN run-ahead reached a board effect: ") + what);
}

void Qsn2::set_run_ahead(bool on) {
    if (failed()) return;
    settle();
    record(2, on ? 1 : 0);
    run_ahead_ = on;
}

// Plain memory for the gate: anything the data map backs with board memory,
// the internal data RAM, and addresses that nothing answers (reads give all
// ones, writes are dropped); never the polling word, whose reads the board
// counts, nor the mailbox, the FIFO, the board ASIC or the control registers.
bool Qsn2::admit_address(void* context, uint16_t address, bool write) {
    const Qsn2& q = *static_cast<const Qsn2*>(context);
    const uint32_t a = address & 0x3FFF;
    if (a == kPollAddress) return false;
    if ((write ? q.write_map_ : q.read_map_)[a].kind != 0) return true;
    return internal_data(a) || unanswered(a, write);
}

bool Qsn2::fold_polling(uint64_t limit, uint64_t& done, bool& capped) {
    uint32_t mark, cond;
    capped = false;
    if (reset_held_ || poll_value_ != 0 || !polling_loop_at(dsp_->pc(), mark, cond) ||
        !dsp_->can_repeat_polling_loop(mark, cond))
        return false;
    // From the seventh read of the polling word each iteration also owes the
    // cycle that read takes from the DSP.
    const auto [cost, most] = polling_fold();
    const uint64_t iterations = std::min((limit - done) / cost, most);
    if (limit - done < cost || !dsp_->repeat_polling_loop(mark, cond, iterations)) {
        capped = true;
        return true;
    }
    poll_reads_ += (uint32_t)iterations;
    stats_.poll_reads += iterations;
    stats_.polling_fold += 7 * iterations;
    done += cost * iterations;
    return true;
}

void Qsn2::speculate(uint64_t most) {
    if (reset_held_) return;
    const uint64_t room = next_due_ - cycles_ - 1;
    if (room <= debt_ + ahead_) {
        ++stats_.deadline;
        return;
    }
    if (consumed_ + ahead_ >= kWindowCap) {
        ++stats_.cap;
        return;
    }
    const uint64_t budget = std::min<uint64_t>({room - debt_ - ahead_, chunk_, most});
    const uint64_t limit = std::min(kWindowCap - consumed_ - ahead_, budget);
    stopped_unsafe_ = false;
    if (ahead_ == 0) {
        dsp_->save(snapshot_);
        saved_poll_count_ = poll_reads_;
        undo_.clear();
        consumed_ = 0;
        ++stats_.sessions;
    }
    speculating_ = true;
    journal_on_ = 1;

    Adsp2104::SpecGate gate;
    gate.read_ok = read_ptr_.data();
    gate.write_ok = write_ptr_.data();
    gate.admit = &Qsn2::admit_address;
    gate.admit_context = this;
    gate.watch_address = kPollAddress;
    gate.program_bound = 0x200;

    auto stop_at = [&](uint16_t address) {
        stopped_unsafe_ = true;
        if (address >= 0x0400 && address <= 0x0407) ++stats_.mailbox_fifo;
        else if (address >= 0x0480 && address <= 0x0483) ++stats_.sdrc;
        else if (address == kPollAddress) ++stats_.poll;
        else if (address >= 0x3FE0) ++stats_.registers;
        else ++stats_.unmapped;
    };
    auto close = [&](uint64_t done) {
        ahead_ += done;
        speculating_ = false;
        journal_on_ = 0;
    };

    uint64_t done = 0;
    bool odd_charge = false;
    try {
        while (done < limit) {
            uint32_t word = 0;
            uint16_t address = 0;
            const uint64_t before = done;
            const Adsp2104::PlannedStop stop = dsp_->run_planned(limit, gate, done, word, address);
            stats_.ahead += done - before;
            using S = Adsp2104::PlannedStop;
            if (stop == S::budget) break;
            if (stop == S::unplannable) {
                stopped_unsafe_ = true;
                ++stats_.unsafe;
                ++stats_.unsafe_opcodes[(word >> 16) & 0xFF];
                break;
            }
            if (stop == S::watch_read) {
                bool capped = false;
                if (!fold_polling(limit, done, capped)) {
                    stop_at(kPollAddress);
                    break;
                }
                if (capped) {
                    ++stats_.cap;
                    break;
                }
                continue;
            }
            if (stop == S::not_one_cycle) {
                odd_charge = true;
                break;
            }
            stop_at(address);
            break;
        }
    } catch (const std::runtime_error&) {
        // An instruction that faults (an invalid register, say) must fail
        // the board at its own board time, not now: undo the window and let
        // ordinary execution reach it.
        close(done);
        rewind();
        stopped_unsafe_ = true;
        unsafe_at_ = dsp_->cycle_count();
        return;
    } catch (...) {
        close(done);
        throw;
    }
    if (odd_charge) {
        close(done);
        throw std::logic_error("QSN run-ahead instruction did not take exactly one cycle");
    }
    if (done >= limit) ++stats_.cap;
    stats_.ahead_cycles += done;
    close(done);
    if (stopped_unsafe_ && done == 0) unsafe_at_ = dsp_->cycle_count();
}

void Qsn2::commit_window() {
    undo_.clear();
    consumed_ = 0;
    stopped_unsafe_ = false;
    ++stats_.commits;
    chunk_ = std::min(2 * chunk_, kMaxChunk);
}

void Qsn2::rewind() {
    ++host_stamp_;
    ++stats_.rollbacks;
    stats_.discarded += ahead_;
    stats_.reexecuted += consumed_;
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) *it->cell = it->previous;
    undo_.clear();
    invalidate_quiet_prefixes();
    dsp_->restore(snapshot_);
    poll_reads_ = saved_poll_count_;
    ahead_ = 0;
    struct Done {
        Qsn2& q;
        ~Done() {
            q.consumed_ = 0;
            q.stopped_unsafe_ = false;
            q.chunk_ = kFirstChunk;
            q.holdoff_ = q.cycles_ + kHoldoff;
            q.speculating_ = false;
        }
    } done{*this};
    if (consumed_ > 0 && debt_ > 0) throw std::logic_error("QSN run-ahead consumed cycles before retained debt");
    speculating_ = true;
    // One instruction at a time, as ordinary stepping would have run them;
    // an instruction that runs past the covered cycles leaves the rest owed.
    uint64_t left = consumed_;
    while (left > 0) {
        const unsigned c = dsp_->execute(1);
        if (c > left) {
            debt_ = (uint32_t)(c - left);
            break;
        }
        left -= c;
    }
}

}  // namespace qel
