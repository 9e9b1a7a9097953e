// The scene recorder's start-up, its guest-thread sink, the writer thread and
// the finish at exit. The stream goes to a temporary file beside the target,
// is moved over it once its first frame is written, and grows there frame by
// frame.
#include "runtime/scene/recorder/scene_recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/cpu/pc_events.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"

namespace qel::scene {

namespace {

constexpr const char* kRecordingRole = "scene recording";
constexpr uint32_t kRingSlots = 64;
constexpr size_t kCostSamples = 131072;
constexpr size_t kFileBuffer = 4u << 20;

enum RamMode { kPeriodic = 0, kNone = 1, kEvery = 2, kTables = 3, kNewData = 4 };
}  // namespace

// The stream file: a 4 MiB buffer in front of the durable temporary file.
// After the first failed write every later write fails too.
class SceneRecorder::FileOut : public StreamOut {
public:
    explicit FileOut(DurableFile& file) : file_(file) { buffer_.reserve(kFileBuffer); }
    bool write(const void* data, size_t size) override {
        if (failed_) return false;
        if (buffer_.size() + size > kFileBuffer && !flush()) return false;
        if (size >= kFileBuffer) return put(data, size);
        const char* p = static_cast<const char*>(data);
        buffer_.insert(buffer_.end(), p, p + size);
        return true;
    }
    bool flush() {
        if (failed_) return false;
        const bool ok = put(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }
    bool failed() const { return failed_; }
    // Why the first failed write failed, in the system's words.
    const std::string& why() const { return why_; }

private:
    bool put(const void* data, size_t size) {
        try {
            if (size) file_.sink().write(data, size);
        } catch (const DurableFileError& e) {
            failed_ = true;
            why_ = e.code() ? e.code().message() : std::string(e.what());
        }
        return !failed_;
    }
    DurableFile& file_;
    std::vector<char> buffer_;
    bool failed_ = false;
    std::string why_;
};

SceneRecorder::SceneRecorder(const RecorderOptions& options, bool install_handler) : options_(options) {
    running_ = start(install_handler);
}

SceneRecorder::~SceneRecorder() {
    stop();
    // Take the recorder's handler out of the runtime's table, keeping the others.
    if (live_) {
        const qel_pc_event_fn mine = verify_ ? &SceneRecorder::verify_event : &SceneLive::pc_event;
        void* user = verify_ ? static_cast<void*>(this) : static_cast<void*>(live_);
        qel_pc_event_handler_pair kept[8];
        uint32_t n = 0;
        for (uint32_t i = 0; i < qel_pc_event_handler_count; ++i)
            if (qel_pc_event_handlers[i].handler != mine || qel_pc_event_handlers[i].user != user)
                kept[n++] = qel_pc_event_handlers[i];
        if (n != qel_pc_event_handler_count) {
            qel_set_pc_event_handler(nullptr, nullptr);
            for (uint32_t i = 0; i < n; ++i) qel_set_pc_event_handler(kept[i].handler, kept[i].user);
        }
    }
}

bool SceneRecorder::start(bool install_handler) {
    if (options_.path.empty()) return false;
    const std::string& path = options_.path;
    try {
        OutputPathGuard guard = *run_guard();
        guard.add_output(path, kRecordingRole);
        guard.validate_output(path, kRecordingRole);
        file_ = std::make_unique<DurableFile>(path, DurableFileOptions{});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scene record: cannot write %s\n", path.c_str());
        std::fprintf(stderr, "scene record: %s\n", e.what());
        file_.reset();
        return false;
    }
    out_ = std::make_unique<FileOut>(*file_);
    if (!stream_write_header(*out_)) write_error_ = true;

    verify_ = options_.verify;
    owned_live_ = std::make_unique<SceneLive>(options_.culled);
    live_ = owned_live_.get();
    live_->vblank_step = static_cast<uint32_t>(options_.gap_fields);

    const std::string& mode = options_.ram_mode;
    key_interval_ = -1;
    if (mode == "periodic") {
        ram_mode_ = kPeriodic;
        key_interval_ = options_.ram_every < 0 ? 300 : options_.ram_every;
    } else if (mode == "none") {
        ram_mode_ = kNone;
    } else {
        ram_mode_ = mode == "every" ? kEvery : mode == "tables" ? kTables : kNewData;
        live_->set_ram_snapshot(ram_mode_ == kEvery ? 1 : ram_mode_ == kTables ? 3 : 2);
        unsigned long long first = 0, last = 0;
        if (!options_.ram_window.empty() && std::sscanf(options_.ram_window.c_str(), "%llu:%llu", &first, &last) == 2) {
            window_first_ = first;
            window_last_ = last;
        }
    }
    live_->sink = &SceneRecorder::sink;
    live_->sink_user = this;

    for (uint32_t i = 0; i < kRingSlots; ++i) {
        ring_.push_back(std::make_unique<RingSlot>());
        ring_.back()->frame.reserve_default();
    }
    for (RamSlot& s : ram_slots_) s.bytes.assign(kGuestRamSize, 0);
    capture_costs_.reserve(kCostSamples);
    total_costs_.reserve(kCostSamples);
    start_time_ = live_->clock();
    writer_ = std::thread([this] { writer_main(); });

    if (install_handler) {
        if (verify_)
            qel_set_pc_event_handler(&SceneRecorder::verify_event, this);
        else
            qel_set_pc_event_handler(&SceneLive::pc_event, live_);
    }
    return true;
}

SceneRecorder::RamSlot* SceneRecorder::free_ram_slot() {
    for (RamSlot& s : ram_slots_)
        if (!s.full.load(std::memory_order_acquire)) return &s;
    return nullptr;
}

void SceneRecorder::store_ram(RamSlot& slot, const uint8_t* ram, uint64_t seq) {
    std::memcpy(slot.bytes.data(), ram, kGuestRamSize);
    slot.seq = seq;
    slot.full.store(true, std::memory_order_release);
    ++ram_queued_;
}

void SceneRecorder::sink(const SceneLive::Published& p, const uint8_t* live_ram, void* user) {
    SceneRecorder& r = *static_cast<SceneRecorder*>(user);
    const uint64_t q = p.publish_seq;
    const FrameState& state = p.frame.state;

    // RAM that the publication carries.
    if (p.has_ram && p.ram.size() == kGuestRamSize) {
        const bool in_window = q >= r.window_first_ && q <= r.window_last_;
        const bool every = r.ram_mode_ == kEvery;
        if (!every || q % 300 == 1 || in_window) {
            RamSlot* slot = r.free_ram_slot();
            if (every && in_window) {
                while (!slot) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    slot = r.free_ram_slot();
                }
            }
            if (slot) {
                r.store_ram(*slot, p.ram.data(), q);
                if (!every) r.live_->raise_consumer_known(q);
            } else {
                r.ram_postponed_.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }

    // Periodic key frame from the live RAM.
    const int n = r.key_interval_;
    if (n >= 0 && live_ram &&
        (!r.have_key_ || state.game_state != r.key_state_ || state.model_set_count != r.key_sets_ ||
         (n > 0 && q - r.key_seq_ >= uint64_t(n)))) {
        if (RamSlot* slot = r.free_ram_slot()) {
            r.store_ram(*slot, live_ram, q);
            r.have_key_ = true;
            r.key_state_ = state.game_state;
            r.key_sets_ = state.model_set_count;
            r.key_seq_ = q;
        } else {
            r.ram_postponed_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // The frame into the ring.
    const uint32_t head = r.head_.load(std::memory_order_relaxed);
    if (head - r.tail_.load(std::memory_order_acquire) < kRingSlots) {
        RingSlot& slot = *r.ring_[head % kRingSlots];
        slot.frame = p.frame;
        StreamFrameMeta& m = slot.meta;
        m.publish_seq = q;
        m.capture_seq = p.frame.capture_seq;
        m.capture_end = p.capture_end - r.start_time_;
        m.vblank = p.vblank;
        m.gaps = p.gaps;
        m.capture_time = p.capture_time;
        m.blit_frame_override = p.frame.blit_frame_override;
        m.dropped_before = r.running_gap_;
        m.present_vblank = p.present_vblank;
        r.running_gap_ = 0;
        r.head_.store(head + 1, std::memory_order_release);
    } else {
        ++r.dropped_;
        ++r.running_gap_;
    }
    ++r.seen_;

    if (r.capture_costs_.size() < kCostSamples) {
        r.capture_costs_.push_back(p.capture_time);
        const uint64_t total = uint64_t{p.capture_time} + (r.live_->clock() - p.capture_end);
        r.total_costs_.push_back(static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu)));
    }
}

void SceneRecorder::write_ram_slots_up_to(uint64_t seq, bool all) {
    for (;;) {
        RamSlot* next = nullptr;
        for (RamSlot& s : ram_slots_)
            if (s.full.load(std::memory_order_acquire) && (all || s.seq <= seq) && (!next || s.seq < next->seq))
                next = &s;
        if (!next) return;
        if (!stream_write_ram(*out_, next->seq, next->bytes.data())) write_error_ = true;
        ram_written_.fetch_add(1, std::memory_order_relaxed);
        next->full.store(false, std::memory_order_release);
    }
}

// Every frame reaches the file as it is written: the stream is moved over
// the target after its first frame and grows there, so a process that ends
// without its finish, or a write the system refuses, loses at most the frame
// being written.
void SceneRecorder::checkpoint() {
    if (write_error_.load() || !out_->flush()) {
        write_error_ = true;
        return;
    }
    if (published_) return;
    // The recorder starts before the run knows its files: the stream moves
    // over its target only where the run's guard, published by then, lets
    // it. Refused, the recording stays in its temporary file, removed at the
    // end.
    if (!diagnostic_output_allowed(options_.path, kRecordingRole)) {
        refused_ = true;
        write_error_ = true;
        return;
    }
    try {
        file_->publish();
        published_ = true;
    } catch (const DurableFileError& e) {
        write_error_ = true;
        std::fprintf(stderr, "scene record: %s\n", e.what());
    }
}

void SceneRecorder::writer_main() {
    for (;;) {
        const bool stopping = stop_.load(std::memory_order_acquire);
        const uint32_t head = head_.load(std::memory_order_acquire);
        uint32_t tail = tail_.load(std::memory_order_relaxed);
        bool wrote = false;
        if (!writer_hold.load(std::memory_order_acquire) || stopping) {
            for (; tail != head; ++tail) {
                const RingSlot& slot = *ring_[tail % kRingSlots];
                write_ram_slots_up_to(slot.meta.publish_seq, false);
                if (!stream_write_frame(*out_, slot.meta, slot.frame)) write_error_ = true;
                checkpoint();
                frames_written_.fetch_add(1, std::memory_order_relaxed);
                tail_.store(tail + 1, std::memory_order_release);
                wrote = true;
            }
        }
        if (wrote) continue;
        if (stopping) {
            write_ram_slots_up_to(0, true);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool SceneRecorder::drained() const {
    if (head_.load(std::memory_order_acquire) != tail_.load(std::memory_order_acquire)) return false;
    for (const RamSlot& s : ram_slots_)
        if (s.full.load(std::memory_order_acquire)) return false;
    return true;
}

void SceneRecorder::stop() {
    if (!running_ || stopped_) return;
    stopped_ = true;
    live_->sink = nullptr;
    stop_.store(true, std::memory_order_release);
    writer_.join();
    const StreamEnd end{frames_written_.load(), dropped_, ram_written_.load(), ram_postponed_.load()};
    if (!stream_write_end(*out_, end) || !out_->flush()) write_error_ = true;
    // A stream the system refused bytes of before its first frame reached
    // the file is not moved over the target: the file there (an earlier
    // recording, say) stays as it was. Once published, the target keeps every
    // frame written before the refusal.
    bool file_error = write_error_.load();
    if (!file_error && !published_ && !diagnostic_output_allowed(options_.path, kRecordingRole))
        refused_ = file_error = true;
    // Why, in the system's words, or the guard's refusal said before.
    const std::string why = refused_ ? std::string("its target was refused")
                            : out_->why().empty() ? std::string("a write failed")
                                                  : "a write failed: " + out_->why();
    if (file_error && !published_) {
        std::fprintf(stderr, "scene record: the recording was not kept (%s); %s is unchanged\n", why.c_str(),
                     options_.path.c_str());
        file_.reset();
    } else if (file_error) {
        std::fprintf(stderr, "scene record: %s keeps the frames written before the write error (%s)\n",
                     options_.path.c_str(), why.c_str());
        try {
            file_->commit();
        } catch (const DurableFileError&) {
            // Already reported as a write error.
        }
    } else {
        try {
            file_->commit();
        } catch (const DurableFileError& e) {
            file_error = true;
            std::fprintf(stderr, "scene record: %s\n", e.what());
        }
    }
    summary_ = build_summary(file_error);
    std::fputs(summary_.c_str(), stderr);
    const std::string stats = options_.path + ".stats.txt";
    // A recording refused its target leaves no summary file beside it.
    if (refused_) {
        running_ = false;
        return;
    }
    try {
        OutputPathGuard guard = *run_guard();
        guard.validate_output(stats, "scene recording summary");
        write_file_durably(stats, summary_.data(), summary_.size());
    } catch (const std::exception&) {
        // The summary was printed; a summary file that cannot be written is skipped.
    }
    running_ = false;
}

}  // namespace qel::scene
