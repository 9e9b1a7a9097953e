// QSN2 board: the fold of a DSP waiting on the host. A loop that only reads
// the input latch, the mailbox status or plain memory and works on registers
// changes nothing the host can see, and once a pass has left the DSP's state
// as it found it, every later pass does the same until the host or one of
// the board's events changes what it reads. Board time then moves over
// whole passes at once, and the quiet-time query lets the host run until the
// next event.
#include <cstring>

#include "runtime/sound/qsn2.h"

namespace qel {

namespace {
constexpr uint32_t kLongestWait = 8;   // words from the head to the jump back
constexpr uint32_t kInputLatch = 0x0400, kStatus = 0x0403, kPollWord = 0x0B5D;
// The saved core state without its cycle count (the last eight bytes).
constexpr size_t kStateBytes = sizeof(Adsp2104::Snapshot::bytes) - 8;
}  // namespace

bool Qsn2::wait_loop_shape(uint32_t head, uint32_t last, uint32_t& input_reads, uint32_t& status_reads) const {
    if (head > 0x3FFF || last <= head || last - head >= kLongestWait) return false;
    const uint32_t loop_end = dsp_->loop_end();
    if (loop_end >= head && loop_end <= last) return false;
    input_reads = status_reads = 0;
    for (uint32_t at = head; at < last; ++at) {
        if (at > 0x1FF && (at < 0x800 || !sdrc_enabled_)) return false;
        const uint32_t word = read_program_word(at);
        if (Adsp2104::is_quiet_register_opcode(word)) continue;
        // A direct read into a data register (group 0).
        if (word > 0xFFFFFF || (word & 0xFC0000) != 0x800000) return false;
        const uint32_t address = (word >> 4) & 0x3FFF;
        if (address == kInputLatch) {
            ++input_reads;
        } else if (address == kStatus) {
            ++status_reads;
        } else if (address == kPollWord || (read_map_[address].kind == 0 && (address < 0x3800 || address >= 0x3A00))) {
            return false;
        }
    }
    return true;
}

void Qsn2::note_wait_arrival() {
    const uint32_t head = dsp_->pc(), last = dsp_->ppc();
    if (head > 0x3FFF || last <= head || last - head >= kLongestWait) return;
    const uint32_t jump = read_program_word(last);
    if ((jump & 0xFFFC0000u) != 0x180000u || ((jump >> 4) & 0x3FFF) != head) return;
    const uint64_t now = dsp_->cycle_count();
    if (wait_.head == head && wait_.stamp == host_stamp_) {
        if (now == wait_.dsp_cycles) return;   // this arrival is noted already
        if (now == wait_.dsp_cycles + wait_.length) {
            Adsp2104::Snapshot state{};
            dsp_->save(state);
            const bool same = std::memcmp(state.bytes, wait_.state.bytes, kStateBytes) == 0;
            wait_.dsp_cycles = now;
            if (same) {
                wait_.proved = true;
                return;
            }
            wait_.proved = false;
            wait_.state = state;
            return;
        }
    }
    uint32_t inputs, statuses;
    if (!wait_loop_shape(head, last, inputs, statuses)) {
        wait_.head = ~0u;
        wait_.proved = false;
        return;
    }
    wait_.head = head;
    wait_.length = last - head + 1;
    wait_.input_reads = inputs;
    wait_.status_reads = statuses;
    wait_.stamp = host_stamp_;
    wait_.dsp_cycles = now;
    wait_.proved = false;
    dsp_->save(wait_.state);
}

bool Qsn2::fold_wait(uint64_t room) {
    const uint64_t passes = room / wait_.length;
    if (passes == 0) return false;
    const uint64_t n = passes * wait_.length;
    dsp_->repeat_unchanged(n);
    cycles_ += n;
    wait_.dsp_cycles += n;
    stats_.input_reads += passes * wait_.input_reads;
    stats_.status_reads += passes * wait_.status_reads;
    stats_.wait_fold += n;
    return true;
}

}  // namespace qel
