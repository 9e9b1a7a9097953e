// GPU Voodoo renderer: the live renderer. The emulation thread appends records
// to a ring of 32-bit words and publishes them in steps; the renderer thread
// replays them into a VoodooState over a back end and completes frame
// requests. A failure on the renderer thread is kept and reported to the
// producer at its next publication.
#include "runtime/gpu/voodoo/voodoo_live_renderer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "runtime/gpu/device/gpu_context.h"
#include "runtime/gpu/presenter/compose/frame_composer.h"
#include "runtime/gpu/presenter/source_exchange.h"
#include "runtime/gpu/voodoo/device_backend.h"
#include "runtime/gpu/voodoo/record_replay.h"
#include "runtime/gpu/voodoo/voodoo_state.h"
#include "runtime/platform/process/process_threads.h"

namespace qel::gpu {
namespace {

// Carries records from the emulation thread to a renderer thread, which replays them into the
// Voodoo state and hands finished frames back. The producer writes at head_, publish_now moves
// published_ up, and loop() copies each record out, moves tail_ up and dispatches it. Frame
// requests travel through the same ring, so a frame shows the records written before it; its
// result comes back through completed_. mutex_ and changed_ serve both directions. After a failure
// the producer's next publication throws, as does a wait for room or for a frame that is not
// there.
constexpr uint64_t kRingMask = kLiveRingWords - 1;
constexpr uint64_t kPublishStep = 16384;
// Tested before words are added, so one append may pass it: append3 can take a run from 65535 to
// 65538 words, and the call after that starts a new one.
constexpr uint32_t kMaxOpenCount = 65535;
// The count has the upper 24 bits of a header. The longest record takes 2^23 words with its
// header, half the ring, so room for it appears once the renderer has caught up.
constexpr uint64_t kRecordLimit = uint64_t(1) << 23;
constexpr uint64_t kMaxOutstandingFrames = 6;

class Live final : public LiveRenderer {
public:
    // The thread starts in the body, when all members are built, since run() uses them at once.
    // Waiting for started_ keeps the producer from writing before ring_ has its storage and
    // settles what start_failed() returns.
    Live(unsigned scale, bool exact, BackendMaker maker)
        : scale_(std::clamp(scale, 1u, 16u)), asked_scale_(scale_), exact_(exact), maker_(std::move(maker)) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return started_ != 0; });
    }

    ~Live() override {
        // From here the renderer still takes records out of the ring but skips their replay, so it
        // reaches the stop record without drawing the backlog.
        stopping_ = true;
        // A renderer that never started has no ring and its thread has ended.
        if (!start_failed()) {
            // Both calls throw when the renderer has failed, and an exception must not leave the
            // destructor. abort_ makes loop() return at its wait instead.
            try {
                record(129, nullptr, 0);
                publish_now();
            } catch (...) {
                abort_ = true;
                wake();
            }
        }
        {
            std::unique_lock lock(mutex_);
            // join() has no time limit, so ended_ is awaited first, with one; a stuck renderer
            // thread would otherwise hang the shutdown.
            if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return ended_; })) {
                // Past the C stream, which goes through the session log's
                // lock while a log is open.
                static constexpr char kLine[] = "GPU renderer thread did not stop within 20 s; ending the process\n";
                (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
                // _Exit runs no destructors or exit handlers and need not flush the C streams, so
                // they are flushed here.
                std::fflush(nullptr);
                std::_Exit(3);
            }
        }
        thread_.join();
    }

    // started_ is read without the lock: it leaves 0 once, before the constructor returns, and
    // fail() changes it from 0 only.
    bool start_failed() const { return started_ == 2; }
    std::string error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

    // Writes a header, kind in the low 8 bits and count above, then the words. A frame request of
    // kind 128 with 9 words has the header 128 + 9 * 256 = 2432 and takes 10 ring words. An open
    // run is closed first, as its words must stay contiguous.
    void record(unsigned kind, const uint32_t* words, uint64_t count) override {
        close_open();
        if (count >= kRecordLimit) throw std::runtime_error("GPU renderer record too large");
        wait_for_space(count + 1);
        put(head_, uint32_t(kind & 0xFF) | uint32_t(count << 8));
        for (uint64_t i = 0; i < count; ++i) put(head_ + 1 + i, words[i]);
        head_ += count + 1;
        maybe_publish();
    }

    // Calls of the same kind in a row share one header: two calls give a single record of 4 words.
    // The words stay unpublished until the run is closed.
    void append2(unsigned kind, uint32_t a, uint32_t b) override {
        open(kind, 2);
        put(head_, a);
        put(head_ + 1, b);
        head_ += 2;
        open_count_ += 2;
    }

    void append3(unsigned kind, uint32_t a, uint32_t b, uint32_t c) override {
        open(kind, 3);
        put(head_, a);
        put(head_ + 1, b);
        put(head_ + 2, c);
        head_ += 3;
        open_count_ += 3;
    }

    // Packs writes to consecutive addresses into one record: the first address, then the values.
    // Writes at 0x100, 0x104 and 0x108 give a count of 4 and take 5 ring words with the header; a
    // write at 0x110 next does not match next_address_ (0x10C) and starts a new run.
    void append_run(unsigned kind, uint32_t address, uint32_t value) override {
        if (kind != open_kind_ || address != next_address_ || open_count_ > kMaxOpenCount) {
            close_open();
            wait_for_space(3);
            open_start_ = head_++;
            open_kind_ = kind;
            put(head_++, address);
            open_count_ = 1;
        } else {
            wait_for_space(1);
        }
        put(head_++, value);
        ++open_count_;
        next_address_ = address + 4;
    }

    void publish() override {
        close_open();
        publish_now();
    }

    void request_frame(const FrameInfo& info) override {
        {
            std::unique_lock lock(mutex_);
            // Holds the producer back only while no finished frame is ready to take. With 8
            // requested and 2 taken it waits while 2 are completed and goes on at the third; a
            // stricter wait could block a thread that must itself call take_frame to make
            // progress.
            while (frames_requested_ >= frames_taken_ + kMaxOutstandingFrames && frames_completed_ <= frames_taken_ &&
                   !failed_) {
                ++frame_queue_waits_;
                changed_.wait(lock);
            }
        }
        ++frames_requested_;
        const uint32_t words[9] = {info.width,
                                   info.height,
                                   uint32_t(info.sequence),
                                   uint32_t(info.sequence >> 32),
                                   uint32_t(info.time),
                                   uint32_t(info.time >> 32),
                                   uint32_t(info.period),
                                   uint32_t(info.period >> 32),
                                   info.cpu_readable ? 1u : 0u};
        record(128, words, 9);
        publish_now();
    }

    bool take_frame(FrameInfo& info, std::vector<uint32_t>& pixels, bool wait) override {
        std::unique_lock lock(mutex_);
        while (completed_.empty()) {
            // Tested only when completed_ is empty, so frames finished before a failure are still
            // handed out.
            if (failed_) throw std::runtime_error("GPU renderer thread failed: " + error_);
            // With no request outstanding no frame will come, so even a waiting caller gets false
            // rather than sleeping forever.
            if (!wait || frames_taken_ >= frames_requested_) return false;
            changed_.wait(lock);
        }
        Completed& c = completed_.front();
        info = c.info;
        // The swap leaves the caller's old buffer in c; it goes to spare_pixels_, from where
        // frame() takes it again, which saves an allocation per frame.
        pixels.swap(c.pixels);
        if (c.pixels.capacity() != 0) spare_pixels_.push_back(std::move(c.pixels));
        completed_.pop_front();
        ++frames_taken_;
        return true;
    }

    unsigned scale() const override { return asked_scale_.load(std::memory_order_relaxed); }

    void rescale(unsigned scale) override {
        scale = std::clamp(scale, 1u, 16u);
        // The change goes through the ring, so frames requested earlier keep the old scale.
        // scale() may therefore be ahead of the renderer; FrameInfo::scale tells what a frame was
        // drawn at.
        if (asked_scale_.exchange(scale, std::memory_order_relaxed) == scale) return;
        const uint32_t word = scale;
        record(record_kind::rescale, &word, 1);
    }

    std::string statistics() override {
        std::lock_guard lock(mutex_);
        return "live renderer: records=" + std::to_string(records_) + " ring_full_waits=" +
               std::to_string(ring_full_waits_) + " frame_queue_waits=" + std::to_string(frame_queue_waits_) +
               " frames=" + std::to_string(frames_completed_) + " | " + status_;
    }

private:
    struct Completed {
        FrameInfo info;
        std::vector<uint32_t> pixels;
    };

    // Positions count up without wrapping and are masked at the access, which works because the
    // ring size is a power of two. Head and tail can thus be subtracted directly: equal means
    // empty, a difference of kLiveRingWords means full.
    void put(uint64_t position, uint32_t word) { ring_[position & kRingMask] = word; }

    // Fills in the header word reserved at open_start_, now that the count is known. Kind 0 means
    // that no run is open.
    void close_open() {
        if (open_kind_ == 0) return;
        put(open_start_, open_kind_ | (open_count_ << 8));
        open_kind_ = 0;
        if (head_ - flushed_ >= kPublishStep) publish_now();
    }

    void open(unsigned kind, uint32_t n) {
        if (kind != open_kind_ || open_count_ > kMaxOpenCount) {
            close_open();
            wait_for_space(n + 1);
            // Reserves the header word; close_open writes it, so nothing from here on may be
            // published before then.
            open_start_ = head_++;
            open_kind_ = kind;
            open_count_ = 0;
        } else {
            wait_for_space(n);
        }
    }

    void maybe_publish() {
        if (head_ - flushed_ >= kPublishStep) publish_now();
    }

    void throw_if_failed() {
        if (!failed_) return;
        std::lock_guard lock(mutex_);
        throw std::runtime_error("GPU renderer thread failed: " + error_);
    }

    void publish_now() {
        // Comes first, so that a dead renderer is reported instead of being fed more records.
        throw_if_failed();
        flushed_ = head_;
        {
            // The lock also orders the ring words before published_: a renderer that reads the new
            // value under it sees the words written up to there.
            std::lock_guard lock(mutex_);
            published_ = head_;
        }
        wake();
    }

    void wake() { changed_.notify_all(); }

    void wait_for_space(uint64_t n) {
        std::unique_lock lock(mutex_);
        while (head_ + n - tail_ > kLiveRingWords) {
            if (failed_) {
                // throw_if_failed locks mutex_ itself, and a std::mutex cannot be locked twice by
                // one thread.
                lock.unlock();
                throw_if_failed();
            }
            // Make what is complete visible, so that the renderer can make room.
            const uint64_t complete = open_kind_ != 0 ? open_start_ : head_;
            // An open run is held back from its start, as its header is not written yet. Without
            // this step the renderer could sleep with nothing published while the producer sleeps
            // here for room.
            if (published_ < complete) published_ = flushed_ = complete;
            ++ring_full_waits_;
            changed_.notify_all();
            changed_.wait(lock);
        }
    }

    // Renderer thread. The back end draws only while the arcade picture is
    // wanted: while the scene source's picture replaces it (b_suppresses_a)
    // the Voodoo state runs without one, unless a CPU copy of the frames was
    // asked for while the presenter was attached (keep_backend).
    struct Thread {
        std::unique_ptr<Backend> backend;  // kept while detached; outlives the state
        VoodooState state;
        bool keep_backend = false;
        bool have_size = false;
        uint32_t width = 0, height = 0;  // from the last layout record
        bool have_dac = false;
        uint8_t dac[kDacTableBytes] = {};
        uint32_t swaps = 0;
        std::vector<uint32_t> words;
        Backend* attached() const { return state.backend(); }
    };

    void ensure_attached(Thread& t) {
        if (!t.backend) {
            t.backend = maker_(scale_, exact_);
            // Layout records replayed while there was no back end reached the state alone, so a
            // new back end gets the last size here.
            if (t.have_size) t.backend->set_dimensions(t.width, t.height);
        }
        if (t.state.backend() != t.backend.get()) t.state.set_backend(t.backend.get());
    }

    void follow_suppression(Thread& t) {
        if (t.keep_backend || !picture::b_suppresses_a.load())
            ensure_attached(t);
        else if (t.state.backend() != nullptr) {
            // Flushed while the back end is still attached; the state is cut off from it only
            // afterwards. The back end itself stays in t.backend for a later return.
            t.state.flush_lfb();
            t.state.set_backend(nullptr);
        }
    }

    std::string backend_status(const Thread& t) const {
        return t.attached() != nullptr ? t.attached()->statistics() : std::string("suppressed (scene_source active)");
    }

    void run() {
        name_this_thread("qel gpu voodoo");
        try {
            // The back end first: a device that cannot be made ends the
            // start before the board's memories in the state are filled.
            std::unique_ptr<Backend> backend;
            if (!picture::b_suppresses_a.load()) backend = maker_(scale_, exact_);
            Thread t;
            t.backend = std::move(backend);
            if (t.backend) ensure_attached(t);
            // The ring is taken only once the back end could be made (or is
            // left for later while the scene's picture replaces the arcade's):
            // a run that falls back to the software rasterizer never fills it.
            ring_.assign(kLiveRingWords, 0);
            {
                std::lock_guard lock(mutex_);
                started_ = 1;
            }
            wake();
            loop(t);
        } catch (const std::exception& e) {
            fail(e.what());
        }
        // By now the Thread object is gone, so the state and back end were destroyed on this
        // thread before the destructor's wait ends.
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    void fail(const std::string& reason) {
        std::lock_guard lock(mutex_);
        error_ = reason;
        failed_ = true;
        // A failure after the start leaves started_ at 1; it shows through failed_ alone.
        if (started_ == 0) started_ = 2;
        changed_.notify_all();
    }

    void loop(Thread& t) {
        for (;;) {
            uint64_t end;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return tail_ != published_ || abort_; });
                if (abort_) return;
                end = published_;
            }
            // published_ stands on record boundaries, so whole records lie between tail_ and end.
            // This thread alone writes tail_ and may read it without the lock.
            while (tail_ != end) {
                const uint32_t header = ring_[tail_ & kRingMask];
                const uint32_t kind = header & 0xFF, count = header >> 8;
                t.words.resize(count);
                // Copied out before tail_ moves, because the producer may overwrite these words as
                // soon as it does.
                for (uint32_t i = 0; i < count; ++i) t.words[i] = ring_[(tail_ + 1 + i) & kRingMask];
                {
                    std::lock_guard lock(mutex_);
                    tail_ += uint64_t(count) + 1;
                    ++records_;
                }
                wake();
                if (kind == record_kind::stop) {
                    if (t.backend) t.backend->finish();
                    // A back end that is kept but detached still reports its own counts here,
                    // where backend_status would call it suppressed.
                    const std::string status = t.backend ? t.backend->statistics() : backend_status(t);
                    std::lock_guard lock(mutex_);
                    status_ = status;
                    return;
                }
                if (stopping_) continue;
                follow_suppression(t);
                dispatch(t, kind);
            }
        }
    }

    void dispatch(Thread& t, uint32_t kind) {
        const std::vector<uint32_t>& words = t.words;
        const uint32_t count = uint32_t(words.size());
        switch (kind) {
        case record_kind::scanout:
            if (count < 3) return;
            t.state.flush_lfb();
            if (Backend* b = t.attached())
                b->latch_scanout(t.state.front_buffer(), words[0], words[1], words[2] != 0, t.have_dac ? t.dac : nullptr,
                                 t.state.y_origin());
            return;
        case record_kind::layout:
            if (count < 13) return;
            t.state.set_layout(words.data(), count);
            if (words[0] != 0) {
                t.have_size = true;
                // With words[0] = 640, words[9] = 1024, words[8] = 479 and words[10] = 400 the
                // size is 1024 by 480. It is stored even while detached, for ensure_attached.
                t.width = std::max(words[0], words[9]);
                t.height = std::max(words[8] + 1, words[10]);
                if (Backend* b = t.attached()) b->set_dimensions(t.width, t.height);
            }
            return;
        case record_kind::dac_tables:
            if (count < kDacTableBytes / 4) return;
            std::memcpy(t.dac, words.data(), kDacTableBytes);
            t.have_dac = true;
            publish_dac_tables(t.dac);
            return;
        case record_kind::reset:
            t.state.reset();
            // Uses t.backend, not attached(), so that a detached back end is reset too and does
            // not come back with old contents.
            if (t.backend) t.backend->reset();
            return;
        case record_kind::swap:
            if (count >= 1) ++t.swaps;
            apply_state_record(t.state, kind, words.data(), count);
            return;
        case record_kind::frame_request:
            if (count >= 9) frame(t);
            return;
        case record_kind::rescale:
            if (count >= 1 && words[0] >= 1 && words[0] <= 16 && words[0] != scale_) rescale_targets(t, words[0]);
            return;
        default:
            apply_state_record(t.state, kind, words.data(), count);
        }
    }

    // A new scale: a back end that draws is made anew at it (its targets
    // and caches go with the old one) and the state, which holds the
    // board's memories, is drawn into it from the next record on.
    void rescale_targets(Thread& t, unsigned scale) {
        const bool had = t.backend != nullptr;
        t.state.flush_lfb();
        // The state must let go of its pointer before the back end is destroyed below.
        t.state.set_backend(nullptr);
        if (had) t.backend->finish();
        t.backend.reset();
        // Set before ensure_attached, which passes it to maker_. When no back end existed, a later
        // one is made at this scale. One attached here during suppression is detached again at the
        // next record, unless keep_backend is set.
        scale_ = scale;
        if (had) ensure_attached(t);
    }

    void frame(Thread& t) {
        const std::vector<uint32_t>& w = t.words;
        t.state.flush_lfb();
        Completed c;
        c.info.width = w[0];
        c.info.height = w[1];
        // 64-bit values travel as two words, low half first, as request_frame wrote them.
        c.info.sequence = w[2] | (uint64_t(w[3]) << 32);
        c.info.time = w[4] | (uint64_t(w[5]) << 32);
        c.info.period = w[6] | (uint64_t(w[7]) << 32);
        c.info.cpu_readable = w[8] != 0;
        c.info.scale = scale_;
        if (c.info.cpu_readable) {
            if (presenter_attached()) {
                ensure_attached(t);
                // Nothing clears this again: from the first such frame on, follow_suppression
                // keeps the back end attached.
                t.keep_backend = true;
            } else if (!picture::b_suppresses_a.load()) {
                ensure_attached(t);
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (!spare_pixels_.empty()) {
                c.pixels = std::move(spare_pixels_.back());
                spare_pixels_.pop_back();
            }
        }
        Backend* b = t.attached();
        if (b != nullptr && presenter_attached())
            b->publish_scanout(c.info.width, c.info.height, c.info.sequence, c.info.time, c.info.period);
        // Several swaps since the last frame request count as one content signal, and a frame
        // without a swap gives none.
        if (t.swaps != 0) {
            note_arcade_content(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                    .count());
            t.swaps = 0;
        }
        // A frame that is not CPU readable returns no pixels. Without a back end the picture is
        // opaque black at full size: 640 by 480 at scale 2 gives 1280 * 960 = 1228800 words.
        if (!c.info.cpu_readable)
            c.pixels.clear();
        else if (b != nullptr)
            b->read_scanout(c.info.width, c.info.height, c.pixels);
        else
            c.pixels.assign(std::size_t(c.info.width) * scale_ * c.info.height * scale_, 0xFF000000u);
        const std::string status = backend_status(t);
        std::lock_guard lock(mutex_);
        completed_.push_back(std::move(c));
        status_ = status;
        ++frames_completed_;
        changed_.notify_all();
    }

    unsigned scale_;  // the renderer thread's
    std::atomic<unsigned> asked_scale_;  // the last the producer asked for
    const bool exact_;
    BackendMaker maker_;
    std::vector<uint32_t> ring_;
    // Producer side.
    uint64_t flushed_ = 0, head_ = 0, open_start_ = 0, frames_requested_ = 0;
    // open_count_ leaves out the header word. next_address_ has a meaning only while a run of
    // append_run is open.
    uint32_t open_kind_ = 0, open_count_ = 0, next_address_ = 0;
    // Shared, under mutex_ (failed_, abort_ and stopping_ are read without it).
    std::mutex mutex_;
    std::condition_variable changed_;
    // tail_ <= published_ <= head_ holds throughout, and head_ - tail_ stays within
    // kLiveRingWords.
    uint64_t published_ = 0, tail_ = 0, frames_completed_ = 0, frames_taken_ = 0, records_ = 0;
    uint64_t ring_full_waits_ = 0, frame_queue_waits_ = 0;
    std::atomic<bool> failed_{false}, abort_{false}, stopping_{false};
    // 0 while starting, 1 once the ring is ready, 2 when the start failed.
    int started_ = 0;
    bool ended_ = false;
    std::deque<Completed> completed_;
    std::vector<std::vector<uint32_t>> spare_pixels_;
    std::string error_, status_ = "starting";
    std::thread thread_;
};

}  // namespace

// The returned function runs later, on the renderer thread, so it holds its own copy of depth16.
BackendMaker vulkan_backend_maker(bool depth16) {
    return [depth16](unsigned scale, bool exact) -> std::unique_ptr<Backend> {
        // The shared context's device (it refuses a CPU device as the
        // presenter does), which lives until exit; its scan-outs go to the
        // presenter through the process's exchange, bound to that device.
        GpuContext* shared = nullptr;
        try {
            shared = &shared_context();
        } catch (const ContextError& e) {
            // Joins the cause to the message, since run() keeps nothing but what() for the error
            // the producer sees.
            throw std::runtime_error(e.cause().empty() ? std::string(e.what()) : e.what() + (": " + e.cause()));
        }
        GpuContext& context = *shared;
        DeviceBackendOptions options = backend_options(scale, exact, depth16);
        if (options.exchange == nullptr) options.exchange = &source_exchange();
        return create_device_backend(*context.device, options);
    };
}

void note_arcade_content(int64_t now_ns) {
    const int64_t last = picture::a_content_ns.load();
    // A last of 0 means no earlier frame. With last at 1000 ms, a frame at 1200 ms is a resume
    // (200 >= 150) and one at 1100 ms is not. The generation rises last, after both times are
    // stored.
    if (last != 0 && now_ns - last >= kResumeGapNs) picture::a_resume_ns.store(now_ns);
    picture::a_content_ns.store(now_ns);
    picture::a_generation.fetch_add(1);
}

std::unique_ptr<LiveRenderer> create_live_renderer(unsigned scale, bool exact, BackendMaker maker) {
    auto live = std::make_unique<Live>(scale, exact, std::move(maker));
    // Returning null destroys the Live object, whose thread has ended or is about to; the
    // destructor then sends no stop record and just joins it.
    if (live->start_failed()) {
        std::fprintf(stderr, "GPU renderer unavailable (%s); the software rasterizer draws instead\n", live->error().c_str());
        return nullptr;
    }
    return live;
}

std::unique_ptr<LiveRenderer> make_live_renderer(unsigned scale, bool exact, bool depth16) {
    return create_live_renderer(scale, exact, vulkan_backend_maker(depth16));
}

}  // namespace qel::gpu
