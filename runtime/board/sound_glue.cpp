// The sound board on the board: its boot ROM attachment, its place in the
// scheduler, its wiring to the I/O ASIC (latches, FIFO, interrupt lines) and
// to the host's audio and trace callbacks, and its section of the board
// checkpoint.
#include <mutex>
#include <stdexcept>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/board_checkpoint.h"
#include "runtime/board/board_error.h"
#include "runtime/board/hardware.h"
#include "runtime/board/hardware_access.h"
#include "runtime/sound/qsn2.h"

namespace qel::board {
namespace {

class SoundSlot final : public ScheduledDevice {
public:
    // The query may run the DSP ahead; a fault there fails the board like
    // one in an advance, and the board then reports no quiet time.
    uint64_t quiet_bus_ticks() override {
        Qsn2* q = the_board().qsn.get();
        if (!q) return kNoEvent;
        try {
            return q->quiet_bus_ticks();
        } catch (const std::exception& e) {
            q->fail(e.what());
        }
        return 0;
    }
    // A fault inside the board stops it: the text becomes the board's
    // failure ("QSN2: ..."), every later advance refuses, and only a new ROM
    // or a checkpoint load brings it back.
    bool advance(uint64_t ticks, std::string& error) override {
        Qsn2* q = the_board().qsn.get();
        if (!q) return true;
        try {
            if (q->advance_bus_ticks(ticks)) return true;
        } catch (const std::exception& e) {
            q->fail(e.what());
        }
        error = std::string(q->last_error());
        return false;
    }
    const std::string* stored_failure() const override {
        Qsn2* q = the_board().qsn.get();
        if (!q || !q->failed()) return nullptr;
        failure_ = std::string(q->last_error());
        return &failure_;
    }

private:
    mutable std::string failure_;
};

// process-wide: the sound board's place in the scheduler, as long as the process's one board
SoundSlot sound_slot;

// The host's stem callback and the stem roles it last asked for; set from
// the application's threads, kept for boards that a later attach creates.
// The mutex also covers every change of the board pointer, which the stem
// functions read from those threads.
struct StemWish {
    std::mutex mutex;
    std::vector<StemRole> roles;
    qel_hardware_stem_pcm_fn callback = nullptr;
    void* user = nullptr;
};
// process-wide: the stem output asked for before the sound board exists, for the process's one board
StemWish stem_wish;

// The board checkpoint reaches whichever board is current through this.
class SoundCheckpoint final : public CheckpointDevice {
public:
    void state(StateArchive& archive) override {
        Qsn2* q = the_board().qsn.get();
        if (!q) throw std::runtime_error("QSN2 is not attached");
        q->state(archive);
    }
    void settle() override {
        if (Qsn2* q = the_board().qsn.get()) q->settle();
    }
};

// process-wide: the sound board's part of the checkpoints of the process's one board
SoundCheckpoint sound_checkpoint;

const std::string* sound_failure_text() { return sound_slot.stored_failure(); }

// Binds the process-wide run-ahead switch to the board; settling on the way
// can fault like an advance.
void apply_run_ahead(Qsn2& q) {
    try {
        q.set_run_ahead(the_board().qsn_run_ahead);
    } catch (const std::exception& e) {
        q.fail(e.what());
    }
}

// A board about to go leaves its counters for the exit report.
void keep_stats_of(const Qsn2& q) {
    qsn_kept_stats.stats = q.stats();
    qsn_kept_stats.valid = true;
}

// The board's PCM sink is bound only while the host has a PCM callback: a
// block due without one fails the board with the sink message, and a stem
// set that stops while none is bound drops its waiting blocks instead of
// failing the board on its way out.
void bind_pcm_sink(Qsn2& q) {
    if (!the_board().pcm) {
        q.set_pcm_sink(nullptr);
        return;
    }
    q.set_pcm_sink([](const int16_t* samples, uint64_t frames, uint32_t num, uint32_t den) {
        Board& bb = the_board();
        if (!bb.pcm) throw std::runtime_error("real QSN stereo PCM is ready but no host audio sink is bound");
        soak_pcm_block(samples, frames);
        bb.pcm(samples, frames, num, den, bb.pcm_opaque);
    });
}

// Makes `next` the current board (or none) under the stem functions' lock
// and hands back the board it replaced, to be destroyed outside the lock.
std::unique_ptr<Qsn2> swap_board(std::unique_ptr<Qsn2> next) {
    std::lock_guard<std::mutex> lock(stem_wish.mutex);
    std::unique_ptr<Qsn2> old = std::move(the_board().qsn);
    the_board().qsn = std::move(next);
    return old;
}

void install_trace_hook(Qsn2& q) {
    Board& b = the_board();
    if (!b.qsn_instruction) {
        q.dsp().trace = nullptr;
        return;
    }
    q.dsp().trace = [](const Adsp2104& core, unsigned word) {
        Board& bb = the_board();
        if (bb.qsn_instruction) bb.qsn_instruction(core.pc(), word, bb.qsn_instruction_opaque);
    };
}

}  // namespace

void connect_sound_board() {
    Board& b = the_board();
    Qsn2* q = b.qsn.get();
    b.ioasic.attach_sound_board(q);
    if (!q) return;
    apply_run_ahead(*q);
    install_trace_hook(*q);
    q->set_input_empty_callback([](bool level) {
        board_scheduler().catch_up_device(Device::ioasic);
        the_board().ioasic.sound_input_empty(level);
    });
    q->set_output_full_callback([](bool level) {
        board_scheduler().catch_up_device(Device::ioasic);
        the_board().ioasic.sound_output_full(level);
    });
    q->set_output_published_callback([] {});
    q->set_fifo_callbacks(
        [](uint32_t time) -> uint16_t {
            board_scheduler().catch_up_device(Device::ioasic);
            return the_board().ioasic.fifo_read(time);
        },
        [](uint32_t time) -> uint16_t {
            board_scheduler().catch_up_device(Device::ioasic);
            return the_board().ioasic.fifo_status_for_dsp(time);
        });
    q->set_main_cpu_wait_callback([](uint32_t cycles) {
        ++board_scheduler().callback_generation;
        Board& bb = the_board();
        if (!bb.cpu_wait) throw std::runtime_error("QSN2 mailbox wait requires a bound main-CPU cycle callback");
        bb.cpu_wait(cycles, bb.cpu_wait_opaque);
    });
    bind_pcm_sink(*q);
    q->set_stem_sink([](const int16_t* primary, const int16_t* const* stems, unsigned count, uint64_t frames,
                        uint32_t num, uint32_t den) {
        Board& bb = the_board();
        qel_hardware_stem_pcm_fn fn;
        void* user;
        {
            std::lock_guard<std::mutex> lock(stem_wish.mutex);
            fn = stem_wish.callback;
            user = stem_wish.user;
        }
        if (!fn && !bb.pcm) throw std::runtime_error("real QSN stereo PCM is ready but no host audio sink is bound");
        soak_pcm_block(primary, frames);
        if (fn) fn(primary, stems, count, frames, num, den, user);
        else bb.pcm(primary, frames, num, den, bb.pcm_opaque);
    });
    q->set_fifo_snapshot([](std::vector<uint16_t>& words, bool& full, uint32_t& empty_pc) {
        the_board().ioasic.export_fifo(words, full, empty_pc);
    });
    std::lock_guard<std::mutex> lock(stem_wish.mutex);
    q->set_stem_roles(stem_wish.roles);
}

}  // namespace qel::board

extern "C" {

bool qel_hardware_attach_qsn_rom(const uint8_t* rom, uint64_t size) {
    using namespace qel;
    using namespace qel::board;
    HardwareAccess access(kAllDevices);
    if (!access.ok) return false;
    Board& b = the_board();
    auto board = std::make_unique<Qsn2>(rom, static_cast<size_t>(size));
    if (b.qsn) keep_stats_of(*b.qsn);
    // The replaced board lives until the I/O ASIC points at the new one; its
    // destructor stops its shadow workers.
    std::unique_ptr<Qsn2> replaced = swap_board(std::move(board));
    b.sound_failure = &sound_failure_text;
    board_scheduler().devices[static_cast<unsigned>(Device::sound_board)] = &sound_slot;
    board_scheduler().clears_error_on_defer = true;
    set_sound_checkpoint(&sound_checkpoint);
    connect_marlo();
    connect_sound_board();
    bool held = b.marlo_io.reset_level(MarloResetLine{1});
    return qsn_result(b.qsn->reset_line(held));
}

// Detaching never refuses: a board that failed (which also fails the guard's
// catch-up) is exactly the one a host wants to take away.
void qel_hardware_detach_qsn(void) {
    using namespace qel;
    using namespace qel::board;
    HardwareAccess access(kAllDevices);
    Board& b = the_board();
    b.ioasic.attach_sound_board(nullptr);
    board_scheduler().devices[static_cast<unsigned>(Device::sound_board)] = nullptr;
    board_scheduler().clears_error_on_defer = false;
    set_sound_checkpoint(nullptr);
    b.sound_failure = nullptr;
    if (b.qsn) keep_stats_of(*b.qsn);
    swap_board(nullptr).reset();
}

void qel_hardware_set_qsn_pcm_callback(qel_hardware_pcm_fn fn, void* user) {
    qel::HardwareAccess access(qel::kAllDevices);
    access.checked();
    qel::board::Board& b = qel::board::the_board();
    b.pcm = fn;
    b.pcm_opaque = user;
    if (b.qsn) qel::board::bind_pcm_sink(*b.qsn);
}

void qel_hardware_set_qsn_instruction_callback(qel_hardware_qsn_instruction_fn fn, void* user) {
    qel::HardwareAccess access(qel::kAllDevices);
    access.checked();
    qel::board::Board& b = qel::board::the_board();
    b.qsn_instruction = fn;
    b.qsn_instruction_opaque = user;
    if (b.qsn) {
        qel::board::apply_run_ahead(*b.qsn);
        qel::board::install_trace_hook(*b.qsn);
    }
}

bool qel_hardware_copy_qsn_program(uint32_t* words, uint64_t count) {
    qel::HardwareAccess access(qel::kAllDevices);
    if (!access.ok) return false;
    qel::board::Board& b = qel::board::the_board();
    if (!b.qsn) {
        qel::board::set_error("DSP program diagnostics require an attached QSN board");
        return false;
    }
    if (!words || count != 16384) {
        qel::board::set_error("DSP program destination must contain exactly 16384 words");
        return false;
    }
    qel::board::apply_run_ahead(*b.qsn);
    for (uint32_t a = 0; a < 16384; ++a) words[a] = b.qsn->read_program(static_cast<uint16_t>(a));
    qel::board::clear_error();
    return true;
}

bool qel_hardware_qsn_download_state(uint64_t* downloaded, bool* started, uint8_t* mask, uint64_t count) {
    qel::HardwareAccess access(qel::kAllDevices);
    if (!access.ok) return false;
    qel::board::Board& b = qel::board::the_board();
    if (!b.qsn) {
        qel::board::set_error("the sound program's download requires an attached QSN board");
        return false;
    }
    if (mask && count != 16384) {
        qel::board::set_error("the download mask must hold exactly 16384 entries");
        return false;
    }
    const std::bitset<16384>& written = b.qsn->downloaded_program();
    if (downloaded) *downloaded = written.count();
    if (started) *started = b.qsn->transfer().stage != 0;
    if (mask)
        for (uint32_t a = 0; a < 16384; ++a) mask[a] = written[a] ? 1 : 0;
    qel::board::clear_error();
    return true;
}

void qel_hardware_set_qsn_stems(const uint8_t* roles, uint32_t count) {
    using namespace qel::board;
    std::vector<qel::StemRole> wanted;
    if (roles) wanted.assign(reinterpret_cast<const qel::StemRole*>(roles),
                             reinterpret_cast<const qel::StemRole*>(roles) + count);
    std::lock_guard<std::mutex> lock(stem_wish.mutex);
    stem_wish.roles = wanted;
    if (qel::Qsn2* q = the_board().qsn.get()) q->set_stem_roles(std::move(wanted));
}

void qel_hardware_set_qsn_stem_callback(qel_hardware_stem_pcm_fn fn, void* user) {
    using namespace qel::board;
    std::lock_guard<std::mutex> lock(stem_wish.mutex);
    stem_wish.callback = fn;
    stem_wish.user = fn ? user : nullptr;
}

uint32_t qel_hardware_qsn_stem_state(uint64_t* blocks, uint64_t* drops, double* shadow_seconds,
                                     uint64_t* max_fifo_overflow) {
    using namespace qel::board;
    // The board's stem counters are atomic; the lock keeps the board itself
    // from being replaced or destroyed while they are read.
    std::lock_guard<std::mutex> lock(stem_wish.mutex);
    const qel::Qsn2* q = the_board().qsn.get();
    if (blocks) *blocks = q ? q->stem_blocks_delivered() : 0;
    if (drops) *drops = q ? q->stems_off_count() : 0;
    if (shadow_seconds) *shadow_seconds = q ? q->shadow_seconds() : 0.0;
    if (max_fifo_overflow) *max_fifo_overflow = q ? q->max_fifo_overflow() : 0;
    return q ? q->stem_count() : 0;
}

// The sound numbers whose playback the host's sound design replaces: while
// armed, the board's command tracker masks the data words of those sounds.
// Written on the run thread, where the board reads them; the words go first
// so an armed tracker never sees a half-written set.
void qel_hardware_set_qsn_suppression(bool armed, const uint64_t* words) {
    for (unsigned i = 0; i < 64; ++i)
        qel::qsn_suppression.sounds[i].store(words ? words[i] : 0, std::memory_order_relaxed);
    qel::qsn_suppression.enabled.store(armed && words ? 1 : 0, std::memory_order_release);
}

void qel_hardware_qsn_suppression_counters(uint64_t* plays, uint64_t* suppressed, uint64_t* unsynced) {
    if (plays) *plays = qel::qsn_suppression.qsn_plays.load(std::memory_order_relaxed);
    if (suppressed) *suppressed = qel::qsn_suppression.qsn_suppressed.load(std::memory_order_relaxed);
    if (unsynced) *unsynced = qel::qsn_suppression.broken_sequences.load(std::memory_order_relaxed);
}

}  // extern "C"
