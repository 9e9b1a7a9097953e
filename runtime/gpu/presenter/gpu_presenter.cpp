// The GPU presenter: construction, output format, swap chain and offscreen
// targets, uploads, the arcade picture, the bounded GPU wait, read-back
// strips, and the requests and shutdown of the present thread.
#include "runtime/gpu/presenter/gpu_presenter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/presenter/compose/frame_composer.h"
#include "runtime/gpu/presenter/output_format.h"
#include "runtime/gpu/presenter/compose/picture_fit.h"
#include "runtime/gpu/presenter/presenter_error.h"
#include "runtime/settings/bridge/scene_picture_hold.h"

namespace qel::gpu {
namespace {

constexpr std::uint32_t kLinearRtv = 5;
constexpr std::uint32_t kLinearSrv = 30;
// Overlay descriptor d sits at heap index 3 + d, so the first one is at 3. Both places that write
// an overlay's shader-resource view add this base; without it they would overwrite the views in
// front of it.
constexpr std::uint32_t kFirstOverlaySrv = 3;

// Integer rounding to the next multiple of `a`, which need not be a power of two but must not be
// 0. 1000 with 256 gives 1255 / 256 = 4, so 1024; 0 and exact multiples stay as they are.
std::uint64_t round_up(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

// At most `limit` bytes of UTF-8 text, never cutting a character in two.
std::string utf8_prefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // `text[n]` is the first byte left out, and the test above keeps it in range. If it is a
    // continuation byte, the cut would split a character, so it moves back to the lead byte. With
    // a limit of 63 and a two-byte character at bytes 62 and 63, the result has 62 bytes.
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// A level in nits as a metadata field: rounded, 0 to `top`.
std::uint32_t nits_field(float nits, std::uint32_t top) {
    // Written as a negated comparison so that a NaN gives 0 as well as zero and negative levels
    // do.
    if (!(nits > 0.0f)) return 0;
    const double rounded = std::floor(double(nits) + 0.5);
    // The range is tested as a double before the cast, because converting a double that does not
    // fit 32 bits is undefined in C++. Infinity ends up at `top`. 200.4 becomes 200 and 200.5
    // becomes 201.
    return rounded >= double(top) ? top : static_cast<std::uint32_t>(rounded);
}

// The SDR case leaves the switch and shares the final return, so a value outside the enumeration
// also gets the SDR colour space.
ColourSpace colour_space_for(OutputFormat output) {
    switch (output) {
    case OutputFormat::hdr10: return ColourSpace::pq_2020;
    case OutputFormat::scrgb: return ColourSpace::linear_709;
    case OutputFormat::sdr8: break;
    }
    return ColourSpace::srgb_gamma22;
}


}  // namespace

// Steps run in the order of their needs: the fence, heaps and constants, then the root signature,
// then the shaders, then the builder that takes both, and last the swap chain or offscreen
// targets, which use all of them. If a step throws, the destructor does not run, so the links to
// the outside world (the exchange and the hold flag) are made only after everything else has
// succeeded.
GpuPresenter::GpuPresenter(Device& device, const PresenterCreate& create, const PresenterEnvironment& env,
                               const ShaderCache& cache, SourceExchange& exchange, WindowSurface* window,
                               SwapChainFactory make_swap_chain)
    : device_(device), exchange_(exchange), window_(window), make_swap_chain_(std::move(make_swap_chain)), env_(env) {
    // Creation options, size and flags.
    options_ = create.options;
    pending_width_ = create.width;
    pending_height_ = create.height;
    // Offscreen when no window was given in either form, or when the creator asks for it in spite
    // of a window.
    offscreen_ = (create.window == nullptr && window_ == nullptr) || create.offscreen;
    test_format_ = create.test_format || env.test_format;
    // Both adjustments work on `options_` before create_swap_chain() reads the output format and
    // light levels from it.
    apply_test_format(env_, options_);
    apply_test_adjust(env_, options_);

    // Fence, per-slot command memory, descriptor heaps and constants.
    fence_ = gpu_step("CreateFence", [&] { return device_.create_fence(0); });
    // Each slot has a command list of its own, so that recording one frame does not disturb the
    // list of another frame that the GPU may still be running.
    for (Slot& slot : slots_) slot.allocator = gpu_step("CreateCommandAllocator", [&] { return device_.create_command_list(); });
    read_back_list_ = gpu_step("CreateCommandList", [&] { return device_.create_command_list(); });
    rtv_heap_ = gpu_step("RTV heap", [&] { return device_.create_descriptor_heap(DescriptorKind::render_target, kRtvCount); });
    srv_heap_ = gpu_step("SRV heap", [&] { return device_.create_descriptor_heap(DescriptorKind::shader_resource, kSrvCount); });
    constant_buffer_ = gpu_step("constant buffer", [&] {
        return device_.create_buffer({kConstantBufferBytes, HeapType::upload, state::generic_read, "presenter constants"});
    });
    // The mapping is kept in `constants_` for later frames. Clearing it means that a constant no
    // frame has written yet reads as 0.
    constants_ = static_cast<std::uint8_t*>(gpu_step("Map", [&] { return device_.map(constant_buffer_); }));
    std::memset(constants_, 0, kConstantBufferBytes);

    const RootSignatureDesc root = presenter_root_signature();
    // gpu_step returns what its lambda returns, so a step without a result hands back a plain 0.
    // Checking the layout first reports a bad one under its own step name, before the device is
    // asked to create it.
    gpu_step("root signature", [&] { validate_root_signature(root); return 0; });
    root_signature_ = gpu_step("CreateRootSignature", [&] { return device_.create_root_signature(root); });

    shaders_ = compile_presenter_shaders(cache);
    shaders_from_cache_ = shaders_.from_cache;
    builder_ = std::make_unique<PresenterPipelineBuilder>(device_, root_signature_, shaders_);

    // Tearing support is the swap chain's answer, known once it exists;
    // exclusive fullscreen needs a window.
    tearing_supported_ = false;
    exclusive_requested_ = env_.exclusive_fullscreen && !offscreen_;

    // Asked twice on purpose. create_swap_chain() chooses the output format from `display_info_`,
    // so the display must be known before it; afterwards the swap chain can name the display it is
    // really on, and `tearing_supported_` has its final value.
    query_display();
    create_swap_chain();
    query_display();

    // From here on the exchange holds a pointer to this object's wake event; the destructor takes
    // it back with detach() before the event goes away.
    exchange_.attach(&wake_event_);
    picture::hold_supported.store(true);
}

// The order matters. The present thread ends first, so that nobody else draws; the exchange is
// detached, so that it no longer points at the wake event; the GPU is waited for, so that no
// resource is destroyed in use; then the swap chain goes, and last the textures and buffers. Each
// step that may throw is caught, since an exception leaving a destructor ends the program.
GpuPresenter::~GpuPresenter() {
    picture::hold_supported.store(false);
    if (thread_) {
        // `thread_` stays set after the join, which lets the log line further down still read its
        // pacing counts.
        stop_present_thread();  // its loop ran the shutdown steps
    } else if (healthy()) {
        try {
            shutdown();
        } catch (const std::exception&) {
            // A lost device writes no trace.
        }
    }
    exchange_.detach();
    try {
        // `fence_value_` is the last value signalled. After a completed shutdown() this returns at
        // once; after a failure it is the remaining guard between running GPU work and the destroy
        // calls below.
        wait_for(fence_value_);
    } catch (const std::exception&) {
        // A lost device releases its objects with it.
    }
    if (env_.present_log) {
        const std::string line = presenter_log_line(frame_index_, latency_timeouts_, !latency_path_) +
                                 generator_pacing_line(pacing_statistics().generator_paced);
        std::fputs(line.c_str(), stderr);
    }
    try {
        release_swap_chain(device_provider());
    } catch (const std::exception&) {
        // As above.
    }
    // Skips empty handles and empties the handle it destroys, so resources that were never created
    // need no test of their own.
    auto drop = [this](Resource& r) {
        if (r) device_.destroy(r);
        r = {};
    };
    for (Slot& slot : slots_) {
        for (Resource& r : slot.retired) drop(r);
        drop(slot.upload);
        drop(slot.vertex_buffer);
        drop(slot.index_buffer);
    }
    for (Strip& strip : strips_) drop(strip.buffer);
    for (auto& [key, entry] : overlay_textures_) drop(entry.texture);
    // Staged textures are owned here until put_staged_in_force() hands them to
    // `overlay_textures_`. The change in `waiting_` needs no such pass, because copy_staged_rows()
    // creates textures only for records in `staging_`.
    for (StagedOverlayTexture& staged : staging_.textures) drop(staged.texture);
    drop(ambient_grid_);
    drop(held_picture_);
    drop(composite_target_);
    drop(hud_free_picture_);
    drop(ui_layer_target_);
    drop(dump_buffer_);
    drop(timestamp_readback_);
    close_frame_dump();
    for (Resource& r : back_buffers_) drop(r);
    drop(linear_target_);
    drop(cpu_texture_);
    drop(read_back_buffer_);
    drop(constant_buffer_);
}

// ---- requests ----------------------------------------------------------

void GpuPresenter::resize(std::uint32_t width, std::uint32_t height) {
    {
        std::lock_guard lock(mutex_);
        // A size of 0 is stored as it comes, as a minimised window may report it. reconfigure()
        // keeps the present size when either side is 0.
        pending_width_ = width;
        pending_height_ = height;
        resize_pending_ = true;
    }
    // Signalled after the fields are written and the lock is released: the woken thread finds the
    // request in place and does not run straight into a held mutex. The other requests follow the
    // same pattern.
    wake_event_.signal();
}

void GpuPresenter::display_changed() {
    {
        std::lock_guard lock(mutex_);
        // reconfigure() returns early unless `resize_pending_` is set, so a display change has to
        // set it too. The pending size is left alone, so this by itself does not change the size.
        resize_pending_ = true;
        display_changed_pending_ = true;
    }
    wake_event_.signal();
}

void GpuPresenter::set_options(const PresentOptions& options) {
    {
        std::lock_guard lock(mutex_);
        options_ = options;
        redraw_requested_ = true;
        // Makes reconfigure() compare the new options with the output in use. The targets are
        // rebuilt only if the chosen format differs; otherwise `redraw_requested_` is what brings
        // the new options onto the screen.
        resize_pending_ = true;
    }
    wake_event_.signal();
}

void GpuPresenter::submit_cpu_image(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                                      std::uint64_t sequence) {
    // An empty picture is ignored without a count or a wake, and the picture submitted before it
    // stays pending.
    if (pixels == nullptr || width == 0 || height == 0) return;
    {
        std::lock_guard lock(mutex_);
        // Only a different picture counts as replaced. With 7 pending, submitting 8 adds one to
        // `cpu_replaced_`; submitting 7 again adds none, though `cpu_submitted_` rises both times.
        if (cpu_pending_ && cpu_sequence_ != sequence) ++cpu_replaced_;
        // Copied under the lock, so the caller may reuse its memory on return. Rows must be packed
        // without padding. The product is formed in size_t so that it cannot wrap at 32 bits, and
        // assign() reuses the storage that source_a() gives back after an upload.
        cpu_pixels_.assign(pixels, pixels + std::size_t(width) * height);
        cpu_width_ = width;
        cpu_height_ = height;
        cpu_sequence_ = sequence;
        cpu_pending_ = true;
        ++cpu_submitted_;
    }
    wake_event_.signal();
}

// A null overlay is a request too: it sets `overlay_pending_` and, once taken, clears the overlay
// being drawn. Only the newest overlay is kept, but the texture records of each one are kept in
// order, since a later overlay may draw with a texture that only an earlier one carried.
void GpuPresenter::set_overlay(std::unique_ptr<OverlayFrame> overlay) {
    {
        std::lock_guard lock(mutex_);
        // Uploads of a frame replaced before it was drawn must still happen,
        // before those of the new frame.
        if (overlay_pending_ && pending_overlay_)
            for (OverlayTexture& t : pending_overlay_->textures) pending_overlay_textures_.push_back(std::move(t));
        pending_overlay_ = std::move(overlay);
        overlay_pending_ = true;
        // Adds up the bare pixel bytes, including those saved from replaced overlays. The result
        // only lets overlay_change_going_up() answer before the present thread has taken the
        // overlay; whether the change is really staged is decided in size_frame_uploads() from the
        // upload budgets.
        std::uint64_t bytes = 0;
        for (const OverlayTexture& t : pending_overlay_textures_) bytes += 4ull * t.width * t.height;
        if (pending_overlay_)
            for (const OverlayTexture& t : pending_overlay_->textures) bytes += 4ull * t.width * t.height;
        pending_overlay_large_ = bytes > kOverlayUploadBytesPerFrame;
    }
    wake_event_.signal();
}

// Only leaves a request and waits for its completion, so some other thread has to draw the frame.
// The result fields are reset under the same lock that sets the path, so an earlier capture's
// result cannot be taken for this one. Returns false on a timeout as well as on a failed capture.
bool GpuPresenter::capture_back_buffer(const std::string& path, std::uint32_t timeout_ms) {
    std::unique_lock lock(mutex_);
    capture_path_ = path;
    capture_done_ = false;
    capture_ok_ = false;
    redraw_requested_ = true;
    lock.unlock();
    wake_event_.signal();
    lock.lock();
    // The predicate is tested before sleeping and after each wake, so a capture finished between
    // the signal and this wait is noticed, and a wake meant for a read-back does not end the wait.
    capture_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return capture_done_; });
    return capture_done_ && capture_ok_;
}

void GpuPresenter::redraw() {
    {
        std::lock_guard lock(mutex_);
        redraw_requested_ = true;
    }
    wake_event_.signal();
}

// Works in two ways. Without a present thread the caller's own thread reads the last frame
// directly. With one, the caller takes a numbered request and waits until the present thread has
// served it. In both cases the output arguments are left untouched when it returns false.
bool GpuPresenter::read_back_shown(std::vector<std::uint32_t>& pixels, std::uint32_t& width, std::uint32_t& height,
                                     std::uint32_t timeout_ms) {
    if (!thread_) {
        // The caller's thread draws: the frame shown last is read here.
        if (!healthy() || frame_index_ == 0 || bytes_per_texel(back_buffer_format_) != 4) return false;
        if (window_images_) {
            // The window takes its image back once shown: one more frame
            // of the same picture copies itself for the read.
            read_back_wanted_ = true;
            render_and_present();
            read_back_wanted_ = false;
        }
        // `frame_index_` counts the frames drawn and frames go round the targets, so the last one
        // is at (frame_index_ - 1) % kSlotCount: after 5 frames that is 4 % 3 = 1. The test for 0
        // above keeps the subtraction from wrapping.
        pixels = read_back(static_cast<std::uint32_t>((frame_index_ - 1) % kSlotCount));
        width = width_;
        height = height_;
        return true;
    }
    std::unique_lock lock(mutex_);
    // The number is this caller's ticket. If two callers hold 4 and 5 and the present thread
    // serves 5, both are answered by that one picture, because each waits for a served number at
    // or above its own.
    const std::uint64_t request = ++read_back_requested_;
    redraw_requested_ = true;
    lock.unlock();
    wake_event_.signal();
    lock.lock();
    capture_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return read_back_served_ >= request; });
    if (read_back_served_ < request || !read_back_ok_) return false;
    pixels = read_back_pixels_;
    width = read_back_width_;
    height = read_back_height_;
    return true;
}

// Runs on the present thread after the frame was drawn. The GPU read is done without the lock, so
// requests from other threads are not held up by the wait. A request that cannot be met (no frame
// yet, or not 4 bytes per pixel) is still marked as served, with `read_back_ok_` false, so its
// caller need not sit out the timeout.
void GpuPresenter::serve_read_back(std::uint64_t request) {
    std::vector<std::uint32_t> pixels;
    const bool ok = frame_index_ > 0 && bytes_per_texel(back_buffer_format_) == 4;
    // A GPU failure here fails the thread, which completes the request.
    if (ok) pixels = read_back(static_cast<std::uint32_t>((frame_index_ - 1) % kSlotCount));
    {
        std::lock_guard lock(mutex_);
        // The maximum keeps the served number from going back, which would make an answered
        // request look open again.
        read_back_served_ = std::max(read_back_served_, request);
        read_back_ok_ = ok;
        read_back_pixels_ = std::move(pixels);
        read_back_width_ = width_;
        read_back_height_ = height_;
    }
    capture_cv_.notify_all();
}

PacingStats GpuPresenter::pacing_statistics() const {
    return thread_ ? thread_->loop().stats() : PacingStats{};
}

// ---- the present thread --------------------------------------------------

void GpuPresenter::start_present_thread(PresentClock* clock) {
    // A second call while a thread object exists changes nothing, not even the clock.
    if (thread_) return;
    if (!clock) {
        // The clock sleeps on the wake event, so a request cuts its wait short instead of waiting
        // for the next scheduled frame. The timeout comes in seconds and is cut to whole
        // milliseconds: 0.0167 becomes 16.
        own_clock_ = std::make_unique<SteadyPresentClock>(
            [](void* self, double timeout) {
                return static_cast<GpuPresenter*>(self)->wake_event_.wait_for(
                    std::chrono::milliseconds(static_cast<long>(timeout * 1000)));
            },
            this);
        clock = own_clock_.get();
    }
    // Stored before the thread is made, so that it is in place when the thread calls back into
    // this object.
    clock_ = clock;
    thread_ = std::make_unique<PresentThread>(static_cast<PresentTarget&>(*this), *clock,
                                              PacingSettings{env_.every_refresh, env_.vrr_auto_cap});
}

void GpuPresenter::stop_present_thread() {
    if (!thread_) return;
    {
        std::lock_guard lock(mutex_);
        // The flag is set before the wake: the loop sees it through take_work(), runs its shutdown
        // steps and ends, which is what the join waits for.
        stop_requested_ = true;
    }
    wake_event_.signal();
    thread_->join();
}

// Takes a snapshot of all requests under one lock and clears none of them. reconfigure() and
// present() clear the flags they act on, so a request that is seen here but not yet handled shows
// up again in the next snapshot.
PresentWork GpuPresenter::take_work() {
    std::lock_guard lock(mutex_);
    PresentWork w;
    w.stop = stop_requested_;
    w.failed = failed_.load();
    w.options = options_;
    w.resize_pending = resize_pending_;
    w.redraw_requested = redraw_requested_;
    // Textures still going up keep the loop drawing until they are in.
    w.overlay_pending = overlay_pending_ || !staging_.empty();
    // Work is pending while a named capture is unfinished or while some read-back ticket is above
    // the last one served.
    w.capture_pending = (!capture_path_.empty() && !capture_done_) || read_back_requested_ > read_back_served_;
    if (OverlayTextureSource* source = overlay_texture_source()) w.source_pending = source->frame_wanted();
    return w;
}

std::size_t GpuPresenter::queued_images() { return exchange_.waiting(); }

bool GpuPresenter::cpu_image_pending() {
    std::lock_guard lock(mutex_);
    return cpu_pending_;
}

bool GpuPresenter::scene_source_registered() const { return scene_source() != nullptr; }
// The namespace is needed: inside this member the bare name would find the member itself and
// recurse.
bool GpuPresenter::scene_picture_held() const { return gpu::scene_picture_held(); }
bool GpuPresenter::post_stage_registered() const { return post_stage() != nullptr; }

// Returns true only after the wait made for continuous drawing with vsync. Without vsync it
// returns false even when it has waited: there the wait applies in exclusive fullscreen, or in
// continuous drawing while `latency_path_` still holds. Without a latency object or a swap chain
// there is nothing to wait on.
bool GpuPresenter::latency_wait(bool vsync, bool continuous) {
    if (!latency_object_ || !swap_chain_) return false;
    if (vsync) {
        if (!continuous) return false;
        swap_chain_->wait_latency(100);
        return true;
    }
    if (!exclusive_active_ && !(continuous && latency_path_)) return false;
    if (!env_.wait_early)
        wait_latency_late_ = true;  // the recording waits just before its present
    else
        wait_on_latency(exclusive_active_ ? 100 : 40);
    return false;
}

void GpuPresenter::wait_on_latency(std::uint32_t timeout_ms) {
    const WaitResult r = swap_chain_->wait_latency(timeout_ms);
    if (r == WaitResult::device_lost) throw HrError("frame latency wait (device removed)", result::device_lost, "the device was lost");
    // Three timeouts in a row outside exclusive fullscreen turn the latency path off, so that a
    // window whose wait never completes does not cost 40 ms at each frame. Timeout, timeout, ready
    // sets the misses back to 0. create_window_swap_chain() turns the path on again when a latency
    // object is wanted.
    if (r == WaitResult::timeout && !exclusive_active_) {
        ++latency_timeouts_;
        if (++latency_misses_ >= 3) latency_path_ = false;
    } else {
        latency_misses_ = 0;
    }
}

bool GpuPresenter::present(const PresentOptions& options, bool vsync, double wake_seconds, double smoothed_interval) {
    std::uint64_t read_back_request = 0;
    {
        std::lock_guard lock(mutex_);
        // Cleared before drawing, not after: a redraw requested while this frame is being recorded
        // then stays set and gets a frame of its own. The read-back ticket is noted at the same
        // moment for the same reason.
        redraw_requested_ = false;
        if (read_back_requested_ > read_back_served_) read_back_request = read_back_requested_;
    }
    wake_seconds_ = wake_seconds;
    smoothed_interval_ = smoothed_interval;
    // Tells the recording to copy its own frame where the picture goes into a window image, which
    // cannot be read once it is presented.
    read_back_wanted_ = read_back_request != 0;
    bool presented = false;
    try {
        presented = render_and_present(options, vsync);
    } catch (...) {
        // Reset on the way out of a failure too, so that a later frame does not copy itself for a
        // request that is gone.
        read_back_wanted_ = false;
        throw;
    }
    read_back_wanted_ = false;
    // Served after the frame, so the caller gets the picture just drawn. It is served even when
    // nothing was presented, in which case the last finished frame is read.
    if (read_back_request != 0) serve_read_back(read_back_request);
    return presented;
}

// Records the reason, then completes each open capture and read-back as failed, so that waiting
// callers return false now instead of at their timeout. fail() is called before the lock is taken
// because it locks the same mutex, which is not recursive.
void GpuPresenter::failed(const std::string& reason) {
    fail(reason);
    {
        std::lock_guard lock(mutex_);
        capture_done_ = true;
        capture_ok_ = false;
        capture_path_.clear();
        read_back_served_ = read_back_requested_;
        read_back_ok_ = false;
    }
    capture_cv_.notify_all();
}

void GpuPresenter::shutdown() {
    // A new fence value behind all submitted work: once it is reached, the strips and the time
    // stamps of every frame can be read.
    ++fence_value_;
    gpu_step("Signal", [&] { device_.signal(fence_, fence_value_); return 0; });
    wait_for(fence_value_);
    // Goes from the oldest slot to the newest, because each strip is compared with the one before
    // it. With `frame_index_` at 7 the order is slots 1, 2, 0, which hold frames 4, 5 and 6.
    for (std::uint32_t i = 0; i < kSlotCount; ++i) finish_strip(strips_[(frame_index_ + i) % kSlotCount]);
    note_fence_times();
    if (!env_.trace_path.empty()) {
        const std::string text = trace_file_text(trace_rows_, fence_times_);
        std::string error;
        if (!write_guarded_file(env_.trace_path, kTraceRole, guard_, std::vector<std::uint8_t>(text.begin(), text.end()),
                                &error))
            std::fprintf(stderr, "presenter: trace not written: %s\n", error.c_str());
    }
}

// Without an open dump this succeeds. The dump is let go even when closing fails, so the
// destructor's call after an explicit one does nothing.
bool GpuPresenter::close_frame_dump(std::string* error) {
    if (!dump_) return true;
    const bool ok = dump_->close(error);
    dump_.reset();
    return ok;
}

DisplayInfo GpuPresenter::display() const {
    std::lock_guard lock(mutex_);
    return display_info_;
}

std::string GpuPresenter::error() const {
    std::lock_guard lock(mutex_);
    return error_text_;
}

void GpuPresenter::fail(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        // Only the first reason is kept, as later errors tend to follow from it; each one is still
        // counted. `failed_` is set after the text is written, so a thread that sees the flag also
        // finds the reason.
        if (!failed_.load()) error_text_ = reason;
        ++stats_.errors;
    }
    failed_.store(true);
}

// Puts one picture together from three places: the presenter's own counts, the exchange's and the
// pacing loop's. Pictures of both sources are added, so 10 published GPU images and 4 submitted
// CPU images give 14. The interval fields are filled in only when there is a present thread.
PresenterStats GpuPresenter::statistics() const {
    std::lock_guard lock(mutex_);
    PresenterStats s = stats_;
    s.source_images = exchange_.published.load() + cpu_submitted_;
    s.dropped_images = exchange_.dropped.load() + cpu_replaced_;
    s.burst_images = exchange_.bursts.load();
    s.deepest_queue = exchange_.deepest.load();
    if (thread_) {
        const PacingStats p = thread_->loop().stats();
        // Bounded by the shorter of the two histograms, so neither is read or written past its end
        // if their sizes differ.
        for (std::size_t i = 0; i < p.histogram.size() && i < s.interval_histogram.size(); ++i)
            s.interval_histogram[i] = p.histogram[i];
        s.mean_interval_ms = p.mean_interval_ms();
        s.max_interval_ms = p.max_interval_ms;
        s.late = p.late;
    }
    return s;
}

// ---- display, output format and targets ---------------------------------

void GpuPresenter::query_display() {
    // Works on a copy, so that the display queries run without the state lock; the result is put
    // in place at the end under a second lock.
    DisplayInfo info;
    {
        std::lock_guard lock(mutex_);
        info = display_info_;
    }
    info.adapter = device_.info().adapter;
    info.driver = device_.info().driver;
    info.ray_tracing = device_.info().ray_tracing;
    info.tearing_supported = tearing_supported_;
    if (offscreen_) {
        describe_offscreen_display(test_format_, info);
    } else {
        // The swap chain's display, else the window's; else none.
        OutputFacts facts;
        bool known = false;
        display_output_ = false;
        // `display_output_` records whether the swap chain itself named the display. The window's
        // answer below is only a substitute and leaves it false, which makes reconfigure() ask
        // again later.
        if (swap_chain_) known = display_output_ = swap_chain_->output(facts);
        if (!known && window_ != nullptr) known = window_->output(facts);
        // Emptied first, so that a display that cannot be identified does not go on showing the
        // name, size and rate of the one before.
        info.output.clear();
        info.width = info.height = 0;
        info.refresh_hz = 0;
        if (known) {
            info.output = utf8_prefix(facts.name, 63);
            info.width = facts.width;
            info.height = facts.height;
            info.hdr_active = facts.hdr_active;
            // A display counts as able to show HDR when HDR is on now or when its peak is above
            // 400 nits: 600 passes, exactly 400 does not.
            info.hdr_capable = facts.hdr_active || facts.max_nits > 400.0f;
            info.max_nits = facts.max_nits;
            info.min_nits = facts.min_nits;
            info.max_full_frame_nits = facts.max_full_frame_nits;
            info.bits_per_colour = facts.bits_per_colour;
            info.refresh_hz = facts.refresh_hz;
        }
    }
    // The rate is 0 when no display is known, so it goes through usable_refresh() first. Pacing,
    // the published information and the provider then all work with the same number.
    refresh_hz_ = usable_refresh(info.refresh_hz);
    info.refresh_hz = refresh_hz_;
    device_provider().display_rate(refresh_hz_);
    std::lock_guard lock(mutex_);
    // These three texts belong to publish_output_state(). They are carried over so that a display
    // query replaces only what it has asked about.
    const std::string format = display_info_.format, detail = display_info_.detail, mode = display_info_.window_mode;
    display_info_ = info;
    display_info_.format = format;
    display_info_.detail = detail;
    display_info_.window_mode = mode;
}

// Rendered frames at half the display rate: the generator's frame shows
// between two of them.
double GpuPresenter::generator_frame_period() {
    if (offscreen_) return 0.0;  // no swap chain, so no generator's frames
    DeviceProvider& provider = device_provider();
    // 0.0 means that there is no period to keep: either no generator is active, or it spaces the
    // frames itself.
    if (!provider.frame_generation_active() || provider.generator_paces()) return 0.0;
    // At 120 Hz this gives 2 / 120 s, about 16.7 ms between rendered frames, with one refresh for
    // each rendered and each generated frame.
    return 2.0 / usable_refresh(refresh_hz_);
}

// Copies the options into the present thread's own fields under the lock, chooses the format,
// builds the targets for a window or offscreen, and only then builds the pipelines, since they
// depend on the final target format. Reads its size from the pending fields, so a caller has to
// set those first.
void GpuPresenter::create_swap_chain() {
    DeviceProvider& provider = device_provider();
    DisplayInfo display_copy;
    {
        std::lock_guard lock(mutex_);
        requested_output_ = options_.output;
        paper_white_nits_ = options_.paper_white_nits;
        peak_nits_ = options_.peak_nits;
        srgb_decode_ = options_.srgb_decode;
        display_copy = display_info_;
        // reconfigure() passes the pending size through the same function before comparing, so a
        // size that it adjusts is not taken for a new resize each time.
        width_ = back_buffer_extent(pending_width_);
        height_ = back_buffer_extent(pending_height_);
    }
    output_ = choose_output(requested_output_, env_.hdr_force, offscreen_, display_copy, output_note_);
    back_buffer_format_ = back_buffer_format(output_);
    if (!offscreen_) {
        // Without a window surface there is nothing to present to; the
        // caller falls back to the SDL renderer.
        if (window_ == nullptr)
            throw HrError("swap chain creation", result::surface_lost, "no window surface was given");
        create_window_swap_chain(provider);
    } else {
        swap_chain_kind_ = SwapChainKind::plain;
        create_offscreen_buffers();
        window_mode_ = "borderless";  // exclusive fullscreen needs a swap chain
        exclusive_active_ = false;
    }
    // Comes after the targets exist, because acquire_back_buffers() may have changed
    // `back_buffer_format_` to the window's own.
    provider.swap_chain_created(device_, width_, height_, back_buffer_format_);
    build_pipelines();
    publish_output_state();
}

void GpuPresenter::create_offscreen_buffers() {
    // One target for each frame slot; read-backs find the last frame by its index modulo
    // kSlotCount.
    back_buffer_count_ = 3;
    create_targets("offscreen back buffer");
}

// Creates the presenter's own textures, on the window path too, and writes target i to
// render-target view i. Views left from earlier targets are overwritten in this way, so nothing
// else has to clear them after a rebuild.
void GpuPresenter::create_targets(const char* step) {
    for (std::uint32_t i = 0; i < back_buffer_count_; ++i) {
        back_buffers_[i] = new_texture(width_, height_, back_buffer_format_, true, state::common, step);
        gpu_step(step, [&] { device_.write_descriptor(rtv_heap_, i, back_buffers_[i]); return 0; });
    }
}

void GpuPresenter::create_window_swap_chain(DeviceProvider& provider) {
    swap_chain_kind_ = provider.swap_chain_kind();
    const bool latency = wants_latency_object(swap_chain_kind_, provider.frame_generation_requested(), env_.pacing_vblank);
    SwapChainDesc desc;
    desc.width = width_;
    desc.height = height_;
    desc.format = back_buffer_format_;
    desc.buffer_count = 3;
    desc.allow_tearing = true;  // taken only where the window supports it
    // The old chain is let go before a new one is asked for, so that two chains do not claim the
    // same window at once.
    swap_chain_.reset();
    // The ordinary way to make a chain, handed to the provider so that it can use or wrap it. The
    // factory given at construction comes first; without one the device layer's own is used on
    // this window.
    const SwapChainFactory plain = [this](Device& device, const SwapChainDesc& d) {
        return make_swap_chain_ ? make_swap_chain_(device, d) : qel::gpu::create_swap_chain(device, *window_, d);
    };
    swap_chain_ = gpu_step("swap chain creation", [&] {
        return provider.create_swap_chain(device_, window_, desc, swap_chain_kind_, plain);
    });
    if (!swap_chain_) throw HrError("swap chain creation", result::initialization_failed, "the swap chain factory gave none");
    tearing_supported_ = swap_chain_->tearing_supported();
    swap_chain_flags_ = (latency ? kLatencyObjectFlag : 0) | (tearing_supported_ ? kAllowTearingFlag : 0);
    if (latency) {
        // The frame-latency wait is the swap chain's (the fence of its latest
        // present); without one pacing waits on the frame slots alone.
        latency_object_ = swap_chain_->has_latency_wait();
        // A new chain starts with a clean record, even if timeouts had turned the latency path off
        // for the one before it.
        latency_path_ = true;
        latency_misses_ = 0;
    }
    // The colour space goes first, then the targets, whose format may follow the window's images,
    // and fullscreen last, when the chain is complete.
    apply_color_space();
    acquire_back_buffers();
    enter_exclusive();
}

void GpuPresenter::apply_color_space() {
    if (!swap_chain_) return;
    const ColourSpace space = colour_space_for(output_);
    bool supported = false;
    // A query that throws counts as a refusal. The presenter then goes on with the chain's current
    // colour space and, for HDR outputs, leaves a note for the display information.
    try {
        supported = swap_chain_->colour_space_supported(space);
    } catch (const std::exception&) {
        supported = false;
    }
    if (!supported) {
        if (output_ != OutputFormat::sdr8) output_note_ = "the swap chain refused the HDR colour space; colours will be wrong";
    } else {
        gpu_step("SetColorSpace1", [&] { swap_chain_->set_colour_space(space); return 0; });
    }
    // For outputs other than HDR10 this is sent in its default form, so that it takes the place of
    // metadata set for an earlier HDR10 output.
    HdrMetadata m;
    if (output_ == OutputFormat::hdr10) {
        m.hdr10 = true;
        m.red[0] = 35400, m.red[1] = 14599;
        m.green[0] = 8500, m.green[1] = 39850;
        m.blue[0] = 6550, m.blue[1] = 2300;
        m.white[0] = 15634, m.white[1] = 16450;
        m.max_mastering_luminance = nits_field(peak_nits_, 0xFFFFFFFFu);
        m.min_mastering_luminance = 1;
        // Limited to 65535 before it is narrowed to 16 bits. A peak of 70000 is reported as 65535;
        // a bare cast would wrap to 4464.
        m.max_content_light_level = static_cast<std::uint16_t>(nits_field(peak_nits_, 65535));
        m.max_frame_average_light_level = static_cast<std::uint16_t>(nits_field(paper_white_nits_, 65535));
    }
    gpu_step("SetHDRMetaData", [&] { swap_chain_->set_hdr_metadata(m); return 0; });
}

void GpuPresenter::acquire_back_buffers() {
    if (!swap_chain_) return;
    back_buffer_count_ = std::min<std::uint32_t>(swap_chain_->desc().buffer_count, 3);
    // The frame is drawn straight into the window's images where they are
    // render targets of the output's format (an 8-bit SDR window may keep
    // blue first: its frames are drawn in that order, and captures and
    // read-backs turn them round). The own targets stay for the frames
    // whose window image is out of date, and as the copy path.
    const Format image = swap_chain_->image_format();
    // Drawing straight into the window's images needs all of these at once. If one fails, for
    // example because the copy path was asked for or the chain is not a plain one, frames are
    // drawn into the presenter's own targets and copied.
    window_images_ = !env_.present_copy && swap_chain_kind_ == SwapChainKind::plain &&
                     swap_chain_->renders_into_images() &&
                     (image == back_buffer_format(output_) ||
                      (output_ == OutputFormat::sdr8 && image == Format::b8g8r8a8_unorm));
    // Set in both cases, because an earlier window may have left the blue-first format here. The
    // pipelines are built from this value afterwards, so it has to match what is drawn into.
    back_buffer_format_ = window_images_ ? image : back_buffer_format(output_);
    create_targets("GetBuffer");
}

// A refused switch is not an error: the window stays borderless and the reason goes into
// `window_mode_`. `exclusive_requested_` stays set, so reconfigure() tries again after a display
// change.
void GpuPresenter::enter_exclusive() {
    exclusive_active_ = false;
    if (exclusive_requested_ && swap_chain_) {
        const std::int32_t code = swap_chain_->set_fullscreen(true);
        if (code == 0) {
            exclusive_active_ = true;
            window_mode_ = "exclusive";
        } else {
            window_mode_ = "exclusive (failed: " + result_words(code) + "), borderless";
        }
    } else {
        window_mode_ = "borderless";
    }
}

// The provider is told before and after, so that it can let go of anything it holds on the chain.
// Fullscreen is left before the chain is destroyed, as DXGI requires. Clearing `latency_object_`
// stops latency_wait() from using a chain that is gone. Without a chain, as offscreen, it does
// nothing.
void GpuPresenter::release_swap_chain(DeviceProvider& provider) {
    if (!swap_chain_) return;
    provider.swap_chain_releasing();
    if (exclusive_active_) swap_chain_->set_fullscreen(false);
    exclusive_active_ = false;
    latency_object_ = false;
    swap_chain_.reset();
    display_output_ = false;
    provider.swap_chain_released();
}

// Destroys the targets at once instead of retiring them, so the GPU must have finished with them;
// reconfigure() waits on the fence first.
void GpuPresenter::release_back_buffers() {
    for (Resource& r : back_buffers_) {
        if (r) device_.destroy(r);
        r = {};
    }
}

void GpuPresenter::build_pipelines() {
    // SDR frames are drawn in the back buffers' own format.
    builder_->build(output_ == OutputFormat::sdr8 ? back_buffer_format_ : pipeline_format(output_), pipelines_);
}

// Copies the present thread's own fields to where display() and statistics() read them. It takes
// the state lock itself, so it must not be called with the lock held.
void GpuPresenter::publish_output_state() {
    std::lock_guard lock(mutex_);
    display_info_.format = output_format_name(output_);
    display_info_.detail = output_note_;
    display_info_.window_mode = window_mode_;
    stats_.back_buffer_width = width_;
    stats_.back_buffer_height = height_;
    stats_.swap_chain = swap_chain_text(offscreen_, swap_chain_kind_, back_buffer_count_, tearing_supported_,
                                        exclusive_active_, output_);
}

// Returns true only when the targets were rebuilt. It has three outcomes: nothing pending, a
// rebuild, or a light update of the note and the HDR levels. A rebuild itself goes one of three
// ways: new offscreen targets, a new swap chain when the provider's kind changed, or a resize of
// the existing chain.
bool GpuPresenter::reconfigure() {
    DeviceProvider& provider = device_provider();
    // A provider that changed its swap-chain kind asks for a rebuild too.
    bool kind_changed = false;
    if (!offscreen_) {
        // The generation number is a quick test; the kind is compared here only when the
        // provider's state has moved on.
        const std::uint32_t generation = provider.state_generation();
        if (generation != provider_generation_) {
            provider_generation_ = generation;
            kind_changed = provider.swap_chain_kind() != swap_chain_kind_;
        }
    }
    std::uint32_t pw, ph;
    bool display_changed;
    DisplayInfo display_copy;
    {
        std::lock_guard lock(mutex_);
        if (!resize_pending_ && !kind_changed) return false;
        pw = pending_width_;
        ph = pending_height_;
        display_changed = display_changed_pending_;
        // Cleared together with the snapshot, so a request that arrives during the rebuild sets
        // them again and is handled by the next call.
        resize_pending_ = display_changed_pending_ = false;
    }
    // Done before the format is chosen, because choose_output() works from the display's HDR
    // facts. It runs outside the lock, as it takes the lock itself.
    if (display_changed) query_display();
    const float old_paper_white = paper_white_nits_, old_peak = peak_nits_;
    {
        std::lock_guard lock(mutex_);
        requested_output_ = options_.output;
        paper_white_nits_ = options_.paper_white_nits;
        peak_nits_ = options_.peak_nits;
        srgb_decode_ = options_.srgb_decode;
        display_copy = display_info_;
    }
    std::string note;
    const OutputFormat chosen = choose_output(requested_output_, env_.hdr_force, offscreen_, display_copy, note);
    // Asked again for each request, because the test above skips the comparison when the
    // provider's generation has not changed.
    kind_changed = !offscreen_ && provider.swap_chain_kind() != swap_chain_kind_;
    // A size with a 0 in it does not cause a rebuild, so a minimised window keeps its targets. A
    // missing exclusive mode is tried again only after a display change, not at each resize or
    // option change.
    const bool rebuild = kind_changed ||
                         (pw != 0 && ph != 0 && (back_buffer_extent(pw) != width_ || back_buffer_extent(ph) != height_)) ||
                         chosen != output_ || (exclusive_requested_ && !exclusive_active_ && display_changed);
    if (rebuild) {
        // Empties the GPU before anything is destroyed: signals a value behind all submitted work
        // and waits for it. Without this a frame in flight could still draw into a target released
        // below.
        ++fence_value_;
        gpu_step("Signal", [&] { device_.signal(fence_, fence_value_); return 0; });
        wait_for(fence_value_);
        if (pw != 0 && ph != 0) {
            width_ = back_buffer_extent(pw);
            height_ = back_buffer_extent(ph);
        }
        release_back_buffers();
        if (offscreen_) {
            output_ = chosen;
            output_note_ = note;
            back_buffer_format_ = back_buffer_format(output_);
            create_offscreen_buffers();
            build_pipelines();
        } else if (kind_changed) {
            release_swap_chain(provider);
            {
                // create_swap_chain() takes its size from the pending fields, which may hold 0 at
                // this point; the size settled above is written there first.
                std::lock_guard lock(mutex_);
                pending_width_ = width_;
                pending_height_ = height_;
            }
            create_swap_chain();  // decides everything again
        } else {
            provider.swap_chain_releasing();
            output_ = chosen;
            output_note_ = note;
            back_buffer_format_ = back_buffer_format(output_);
            // The targets were released above, since DXGI refuses to resize while its buffers are
            // still referenced. The colour space is set again afterwards, because the format may
            // have changed along with the size.
            gpu_step("ResizeBuffers", [&] { swap_chain_->resize_buffers(width_, height_, back_buffer_format_); return 0; });
            apply_color_space();
            acquire_back_buffers();
            if (exclusive_requested_) {
                // The system can take fullscreen away, for instance when the user switches to
                // another window. The loss is recorded and not fought here; only a mode that was
                // not active before is entered.
                if (exclusive_active_ && !swap_chain_->fullscreen()) {
                    exclusive_active_ = false;
                    window_mode_ = "exclusive (lost), borderless";
                    publish_output_state();
                } else if (!exclusive_active_) {
                    enter_exclusive();
                }
            }
            provider.swap_chain_created(device_, width_, height_, back_buffer_format_);
            build_pipelines();
        }
        if (UpscaleStage* upscale = upscale_stage()) upscale->resize(width_, height_);
        {
            std::lock_guard lock(mutex_);
            ++stats_.resizes;
        }
        publish_output_state();
    } else {
        if (note != output_note_) {
            output_note_ = note;
            publish_output_state();
        }
        // New light levels on an HDR10 output need only new metadata, not new targets, so changing
        // a brightness setting does not interrupt the picture.
        if (output_ == OutputFormat::hdr10 && swap_chain_ &&
            (paper_white_nits_ != old_paper_white || peak_nits_ != old_peak))
            apply_color_space();
    }
    // Asks again after a display change, and also as long as the swap chain has not named its
    // display itself.
    if (display_changed || !display_output_) query_display();
    return rebuild;
}

// ---- uploads -----------------------------------------------------------

Resource GpuPresenter::new_texture(std::uint32_t width, std::uint32_t height, Format format, bool render_target,
                                     ResourceStates initial, const char* step) {
    TextureDesc d;
    d.width = width;
    d.height = height;
    d.format = format;
    d.render_target = render_target;
    d.initial = initial;
    // The step name serves twice: as the texture's name and as the step gpu_step reports when
    // creation fails.
    d.name = step;
    return gpu_step(step, [&] { return device_.create_texture(d); });
}

// Makes sure that the slot has at least `need` bytes mapped. `mapped` is either null or the
// mapping of the slot's current buffer. Growth is allowed only while it is null: once data has
// been written and copies recorded from the buffer, moving to another one would lose them, so that
// case throws. Callers that know nothing is written yet set `mapped` to null to let it grow.
void GpuPresenter::map_upload(Slot& slot, std::uint64_t need, std::uint8_t*& mapped) {
    if (mapped && slot.upload && slot.upload_capacity >= need) return;
    if (slot.upload_capacity < need && mapped)
        throw std::runtime_error("presenter: upload memory for one frame was sized too small");
    if (slot.upload_capacity < need || !slot.upload) {
        if (slot.upload) slot.retired.push_back(slot.upload);
        slot.upload = {};
        // Half as much again as needed, at least 64 KiB, so that slowly growing frames do not
        // create a buffer each time: a need of 100000 gives 150000, and 30000 gives 65536. If
        // creation throws, the handle is empty while the capacity is already raised; the test for
        // an empty handle above makes the next call create it after all.
        slot.upload_capacity = std::max<std::uint64_t>(65536, 3 * need / 2);
        slot.upload = gpu_step("upload buffer", [&] {
            return device_.create_buffer({slot.upload_capacity, HeapType::upload, state::generic_read, "presenter upload"});
        });
    }
    mapped = static_cast<std::uint8_t*>(gpu_step("Map upload", [&] { return device_.map(slot.upload); }));
}

// Writes the pixels at `offset` in the mapped memory, records the copy into the texture and moves
// `offset` past them. The memory must already be large enough. Rows are copied one by one because
// the row pitch may be wider than the pixels: a row of 100 pixels has 400 bytes but takes 512 at a
// 256-byte alignment.
void GpuPresenter::upload_pixels(Slot& slot, std::uint64_t& offset, Resource texture, bool created,
                                   const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                                   std::uint8_t* mapped) {
    const Footprint f = place_footprint(offset, Format::r8g8b8a8_unorm, width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(mapped + f.offset + std::uint64_t(y) * f.row_pitch, pixels + std::size_t(y) * width,
                    std::size_t(width) * 4);
    offset = round_up(f.offset + f.total, 512);
    // A texture just created is already in the copy state, so only one that was drawn with before
    // needs this barrier. Either way the texture ends up ready for the pixel shader.
    if (!created) list_->barrier(texture, state::pixel_shader_resource, state::copy_dest);
    list_->copy_buffer_to_texture(texture, slot.upload, f.offset, f.row_pitch);
    list_->barrier(texture, state::copy_dest, state::pixel_shader_resource);
}

void GpuPresenter::release_overlay_descriptor(std::uint32_t descriptor) {
    // Freed later, counted from this frame, because frames still on the GPU may read the view;
    // reusing the descriptor now would change the texture under them.
    descriptors_.release_later(frame_index_, descriptor);
}

void GpuPresenter::update_overlay_texture(Slot& slot, std::uint64_t& offset, std::uint8_t* mapped,
                                            const OverlayTexture& t) {
    auto found = overlay_textures_.find(t.id);
    // A record without width or height removes the texture. It is retired, not destroyed, since
    // earlier frames may still draw with it; an unknown id is ignored.
    if (t.width == 0 || t.height == 0) {
        if (found != overlay_textures_.end()) {
            slot.retired.push_back(found->second.texture);
            release_overlay_descriptor(found->second.descriptor);
            overlay_textures_.erase(found);
        }
        return;
    }
    // Too few pixels for the stated size: the record is dropped before the copy can read past the
    // end, and the texture in use stays as it is.
    if (t.pixels.size() < std::size_t(t.width) * t.height) return;
    if (found != overlay_textures_.end()) {
        // The same size reuses the texture and its descriptor, so the overlay's drawing needs no
        // new view. Another size falls through to a new texture with a descriptor of its own.
        if (found->second.width == t.width && found->second.height == t.height) {
            upload_pixels(slot, offset, found->second.texture, false, t.pixels.data(), t.width, t.height, mapped);
            return;
        }
        slot.retired.push_back(found->second.texture);
        release_overlay_descriptor(found->second.descriptor);
        overlay_textures_.erase(found);
    }
    const std::optional<std::uint32_t> free = descriptors_.acquire();
    if (!free) {
        // No free descriptor: the upload waits for a later frame instead of
        // being lost.
        ++starved_uploads_;
        retry_uploads_.push_back(t);
        return;
    }
    const std::uint32_t d = *free;
    const Resource texture = new_texture(t.width, t.height, Format::r8g8b8a8_unorm, false, state::copy_dest, "texture");
    device_.write_descriptor(srv_heap_, kFirstOverlaySrv + d, texture);
    overlay_textures_[t.id] = {texture, t.width, t.height, d};
    upload_pixels(slot, offset, texture, true, t.pixels.data(), t.width, t.height, mapped);
}

// Takes the waiting overlay and decides how much goes to the GPU in this frame. A small change
// goes up whole and shows at once; a large one is staged over several frames while the old overlay
// stays in view. Room for a pending CPU picture is included, since source_a() uploads it later
// into the same memory, which can no longer grow by then.
void GpuPresenter::size_frame_uploads(Slot& slot, std::uint8_t*& mapped) {
    if (slot.upload) mapped = static_cast<std::uint8_t*>(gpu_step("Map upload", [&] { return device_.map(slot.upload); }));
    // Uploads that found no descriptor come first, before newer ones.
    std::vector<OverlayTexture> list = std::move(retry_uploads_);
    // A vector that was moved from has no promised content, so it is emptied before this frame
    // adds to it.
    retry_uploads_.clear();
    std::unique_ptr<OverlayFrame> came;
    bool overlay_came = false, reader = false;
    std::uint64_t picture = 0;
    {
        std::lock_guard lock(mutex_);
        if (overlay_pending_) {
            came = std::move(pending_overlay_);
            overlay_came = true;
            overlay_pending_ = false;
            // Staged below while the lock is off: busy from now on.
            if (pending_overlay_large_) staging_busy_ = true;
            pending_overlay_large_ = false;
            for (OverlayTexture& t : pending_overlay_textures_) list.push_back(std::move(t));
            pending_overlay_textures_.clear();
            if (came) {
                for (OverlayTexture& t : came->textures) list.push_back(std::move(t));
                came->textures.clear();
            }
        }
        if (cpu_pending_) picture = picture_budget(cpu_width_, cpu_height_);
        reader = (!capture_path_.empty() && !capture_done_) || read_back_requested_ > read_back_served_;
    }
    std::uint64_t textures = 0;
    // Records that only remove a texture have no pixels and need no upload memory.
    for (const OverlayTexture& t : list)
        if (t.width && t.height) textures += picture_budget(t.width, t.height);
    std::uint64_t now = 0;
    if (!staging_.empty()) {
        // A change goes up: what came now is put in force beside it when it
        // is small, so that a dialog's close or a movie's frame never waits
        // behind a new atlas.
        now = take_beside_staged(list, std::move(came), overlay_came);
        // The overlay has been handed on; clearing this keeps the code below from replacing it
        // with the empty pointer left behind by the move.
        overlay_came = false;
    } else if (overlay_change_goes_up_staged(textures, false)) {
        // Too much for one frame: staged.
        stage_overlay_textures(std::move(list));
        list.clear();
        textures = 0;
        if (overlay_came) place_overlay(std::move(came));
        overlay_came = false;
    }
    if (!staging_.empty()) {
        // A picture read back (a capture) shows the interface last sent:
        // its frame copies all that is staged.
        const std::uint64_t share = reader ? ~std::uint64_t(0) : staged_share(now);
        const std::uint64_t rows = staged_bytes_this_frame(share);
        if (rows + now + picture) {
            // Nothing has been written to the memory yet in this frame, so dropping the mapping
            // here is what allows map_upload() to grow the buffer.
            if (slot.upload && slot.upload_capacity < rows + now + picture && mapped) mapped = nullptr;
            map_upload(slot, rows + now + picture, mapped);
        }
        // The small textures are written from the start of the memory, and copy_staged_rows()
        // carries on from where they end.
        upload_offset_ = 0;
        for (const OverlayTexture& t : list) update_overlay_texture(slot, upload_offset_, mapped, t);
        std::uint64_t copied = copy_staged_rows(slot, mapped, share);
        // The change that waited behind goes up in the same frame too.
        if (reader && !staging_.empty()) copied += copy_staged_rows(slot, mapped, share);
        if (now + copied) note_overlay_upload(now + copied, copied != 0);
        note_going_up();
        return;
    }
    note_going_up();
    if (overlay_came) overlay_ = std::move(came);
    const std::uint64_t need = textures + picture;
    if (need) {
        if (slot.upload && slot.upload_capacity < need && mapped) mapped = nullptr;  // unmapped for the new buffer
        map_upload(slot, need, mapped);
    }
    if (!list.empty()) {
        map_upload(slot, textures, mapped);
        upload_offset_ = 0;
        for (const OverlayTexture& t : list) update_overlay_texture(slot, upload_offset_, mapped, t);
        note_overlay_upload(textures, false);
    }
}

void GpuPresenter::note_overlay_upload(std::uint64_t bytes, bool staged) {
    std::lock_guard lock(mutex_);
    stats_.largest_overlay_upload = std::max(stats_.largest_overlay_upload, bytes);
    if (staged) ++stats_.staged_overlay_frames;
}

void GpuPresenter::stage_overlay_textures(std::vector<OverlayTexture> list) {
    // Chosen once for the whole list, so that all records of one change stay together. Adding the
    // first to an empty `staging_` does not send the rest to `waiting_`.
    StagedOverlayChange& into = staging_.empty() ? staging_ : waiting_;
    for (OverlayTexture& t : list) {
        if (!t.destroys() && (t.width == 0 || t.height == 0 || t.pixels.size() < std::size_t(t.width) * t.height))
            continue;  // not a texture: ignored, as an upload of it is
        // A newer record of a texture of the same change replaces it (none
        // of its rows are copied yet).
        auto same = std::find_if(into.textures.begin(), into.textures.end(),
                                 [&](const StagedOverlayTexture& st) { return st.record.id == t.id; });
        if (same == into.textures.end())
            into.textures.push_back({std::move(t), {}, 0, 0});
        else
            same->record = std::move(t);
    }
}

std::uint64_t GpuPresenter::take_beside_staged(std::vector<OverlayTexture>& list, std::unique_ptr<OverlayFrame> came,
                                               bool overlay_came) {
    // Records of textures the staged changes hold, destroy records (the
    // overlay shown may still draw with the texture) and a change of more
    // than half a frame's share wait behind the change going up; the rest
    // goes up now, and the change going up takes what is left of the share.
    std::vector<OverlayTexture> now, later;
    std::uint64_t now_bytes = 0;
    for (OverlayTexture& t : list) {
        if (t.destroys() || staging_.holds(t.id) || waiting_.holds(t.id)) {
            later.push_back(std::move(t));
        } else {
            if (t.width && t.height) now_bytes += picture_budget(t.width, t.height);
            now.push_back(std::move(t));
        }
    }
    // All or nothing: if the textures that could go up now exceed half a frame's share, every one
    // of them waits, so the change already going up keeps at least half the share and gets
    // finished.
    if (now_bytes > kOverlayUploadBytesPerFrame / 2) {
        for (OverlayTexture& t : now) later.push_back(std::move(t));
        now.clear();
        now_bytes = 0;
    }
    // Before place_overlay(), which looks through the staged records to find out whether the new
    // overlay has to wait for any of them.
    stage_overlay_textures(std::move(later));
    list = std::move(now);
    if (overlay_came) place_overlay(std::move(came));
    return now_bytes;
}

void GpuPresenter::place_overlay(std::unique_ptr<OverlayFrame> came) {
    // The newest overlay is the one to show: it waits only for the staged
    // textures it draws with (new pixels of the same texture may be laid
    // out anew, as a font atlas rebuilt at its old size is).
    const auto waits_for = [&](const StagedOverlayChange& change) {
        // A null overlay draws with no texture, so it waits for nothing: the staged overlays are
        // dropped and the one in view goes away at once.
        if (!came) return false;
        std::vector<std::uint64_t> ids;
        for (const StagedOverlayTexture& st : change.textures)
            if (!st.record.destroys()) ids.push_back(st.record.id);
        return draws_with_any(came->commands, ids);
    };
    // An older overlay staged where it goes or later is dropped; one staged
    // earlier is still shown in its turn, so that the overlay moves on while
    // a large texture comes anew at every frame.
    StagedOverlayChange* into = waits_for(waiting_) ? &waiting_ : waits_for(staging_) ? &staging_ : nullptr;
    waiting_.drop_overlay();
    if (into != &waiting_) staging_.drop_overlay();
    if (into) {
        into->overlay = std::move(came);
        into->overlay_came = true;
    } else {
        overlay_ = std::move(came);
    }
}

std::uint64_t GpuPresenter::staged_share(std::uint64_t now) {
    // What goes up beside it is at most half the share.
    return kOverlayUploadBytesPerFrame - std::min(now, kOverlayUploadBytesPerFrame);
}

void GpuPresenter::note_going_up() {
    std::lock_guard lock(mutex_);
    // `staging_` belongs to the present thread; this flag is its copy for
    // overlay_change_going_up(), which may ask under the lock.
    staging_busy_ = !staging_.empty();
}

bool GpuPresenter::overlay_change_going_up() const {
    std::lock_guard lock(mutex_);
    return staging_busy_ || pending_overlay_large_;
}

// Works out in advance what copy_staged_rows() will write, so the upload memory can be sized
// first. Both must use the same pitch, row count and rounding. For a texture 1000 wide a row is
// 4000 bytes and the pitch 4096; with 1000000 bytes left, 244 rows fit, which take 999424 bytes.
std::uint64_t GpuPresenter::staged_bytes_this_frame(std::uint64_t share) const {
    std::uint64_t left = share, bytes = 0;
    std::vector<const StagedOverlayTexture*> textures;
    for (const StagedOverlayTexture& st : staging_.textures) textures.push_back(&st);
    // A whole frame's worth (a reader's) takes the change behind it too.
    if (share == ~std::uint64_t(0))
        for (const StagedOverlayTexture& st : waiting_.textures) textures.push_back(&st);
    for (const StagedOverlayTexture* each : textures) {
        const StagedOverlayTexture& st = *each;
        // Skipped before the division below: a record without width would give a pitch of 0.
        if (st.complete()) continue;
        const std::uint64_t pitch = round_up(std::uint64_t(st.record.width) * 4, 256);
        const std::uint64_t rows = std::min<std::uint64_t>(st.record.height - st.rows_done, left / pitch);
        // Stops at the first texture with no room for a row instead of trying narrower ones, so
        // textures go up in the order they came.
        if (rows == 0) break;
        const std::uint64_t taken = round_up(rows * pitch, 512);
        bytes += taken;
        // The rounding to 512 can take slightly more than was left, for example 3 rows of 256 take
        // 1024 and not 768. The minimum then ends at 0 instead of wrapping.
        left -= std::min(left, taken);
    }
    return bytes;
}

// Copies as many rows of the staged textures as the share allows, starting where `rows_done`
// stopped in the frame before. When the last one is complete, the whole change is put in force in
// the same frame: its copies stand earlier in the command list than the drawing that uses them.
std::uint64_t GpuPresenter::copy_staged_rows(Slot& slot, std::uint8_t* mapped, std::uint64_t share) {
    std::uint64_t left = share, copied = 0;
    for (StagedOverlayTexture& st : staging_.textures) {
        if (st.complete()) continue;
        const OverlayTexture& t = st.record;
        const std::uint64_t pitch = round_up(std::uint64_t(t.width) * 4, 256);
        const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(t.height - st.rows_done, left / pitch));
        if (rows == 0) break;
        // A texture and its descriptor are created only when its first rows go up, so a change
        // that is still waiting holds neither.
        if (!st.texture) {
            const std::optional<std::uint32_t> free = descriptors_.acquire();
            if (!free) {
                ++starved_uploads_;  // waits for a descriptor, as an upload does
                break;
            }
            st.descriptor = *free;
            st.texture = new_texture(t.width, t.height, Format::r8g8b8a8_unorm, false, state::copy_dest, "texture");
            device_.write_descriptor(srv_heap_, kFirstOverlaySrv + st.descriptor, st.texture);
            st.rows_done = 0;
        }
        // Direct3D 12 wants texture data in a buffer to start at a multiple of 512 and its rows at
        // a multiple of 256.
        const std::uint64_t offset = round_up(upload_offset_, 512);
        for (std::uint32_t y = 0; y < rows; ++y)
            std::memcpy(mapped + offset + std::uint64_t(y) * pitch,
                        t.pixels.data() + std::size_t(st.rows_done + y) * t.width, std::size_t(t.width) * 4);
        list_->copy_buffer_to_texture_rows(st.texture, st.rows_done, rows, slot.upload, offset,
                                           static_cast<std::uint32_t>(pitch));
        st.rows_done += rows;
        // The texture stays in the copy state from frame to frame and becomes readable only with
        // its last row. Until then no overlay draws with it, because it is not in
        // `overlay_textures_`.
        if (st.rows_done == t.height) list_->barrier(st.texture, state::copy_dest, state::pixel_shader_resource);
        const std::uint64_t taken = round_up(std::uint64_t(rows) * pitch, 512);
        upload_offset_ = offset + taken;
        copied += taken;
        left -= std::min(left, taken);
    }
    if (copied) {
        staged_change_bytes_ += copied;
        ++staged_change_frames_;
    }
    if (std::all_of(staging_.textures.begin(), staging_.textures.end(),
                    [](const StagedOverlayTexture& st) { return st.complete(); }))
        put_staged_in_force(slot);
    return copied;
}

// Swaps the finished textures and the overlay that draws with them in one step, so that no frame
// shows new drawing commands with old textures or the reverse. A texture that is replaced is
// retired, and its descriptor is freed later, for the sake of the frames still in flight.
void GpuPresenter::put_staged_in_force(Slot& slot) {
    for (StagedOverlayTexture& st : staging_.textures) {
        if (auto live = overlay_textures_.find(st.record.id); live != overlay_textures_.end()) {
            slot.retired.push_back(live->second.texture);
            release_overlay_descriptor(live->second.descriptor);
            overlay_textures_.erase(live);
        }
        if (st.record.destroys()) continue;
        overlay_textures_[st.record.id] = {st.texture, st.record.width, st.record.height, st.descriptor};
    }
    if (staging_.overlay_came) overlay_ = std::move(staging_.overlay);
    // What came meanwhile goes up next; an overlay that came without
    // textures is in force at once (else, with an overlay at every frame,
    // each would be drawn a frame late and the change never end).
    staging_ = std::move(waiting_);
    waiting_ = {};
    if (staging_.textures.empty()) {
        if (staging_.overlay_came) overlay_ = std::move(staging_.overlay);
        staging_ = {};
    }
    if (env_.present_log && staged_change_bytes_ != 0)
        std::fprintf(stderr, "PRESENTER interface textures: %llu bytes went up over %llu frames under the overlay shown before\n",
                     static_cast<unsigned long long>(staged_change_bytes_),
                     static_cast<unsigned long long>(staged_change_frames_));
    staged_change_bytes_ = staged_change_frames_ = 0;
}

// Finds the arcade picture for this frame. A GPU image from the exchange comes first; otherwise a
// newly submitted CPU picture is uploaded, and failing that the last uploaded one is used again
// with `fresh` false. Returns false only when there is no picture at all. It must run after
// size_frame_uploads(), which reserves the upload memory.
bool GpuPresenter::source_a(Slot& slot, std::uint64_t& offset, std::uint8_t*& mapped, GpuImage& image) {
    bool fresh = false;
    if (SourceImage* gpu = exchange_.acquire(&fresh)) {
        image.texture = gpu->texture;
        image.width = gpu->width;
        image.height = gpu->height;
        image.texture_width = gpu->texture_width;
        image.texture_height = gpu->texture_height;
        image.fresh = fresh;
        image.identity = gpu->sequence;
        image.identity_value = static_cast<double>(gpu->sequence);
        image.source_width = gpu->source_width;
        image.source_height = gpu->source_height;
        source_a_width_ = gpu->source_width;
        source_a_height_ = gpu->source_height;
        std::lock_guard lock(mutex_);
        // With a GPU image in use, a waiting CPU picture is given up; otherwise it would keep the
        // loop awake and appear late, once the GPU images stop.
        cpu_pending_ = false;
        return true;
    }
    std::vector<std::uint32_t> pixels;
    std::uint32_t w = 0, h = 0;
    std::uint64_t sequence = 0;
    bool taken = false;
    {
        std::lock_guard lock(mutex_);
        if (cpu_pending_) {
            pixels = std::move(cpu_pixels_);
            cpu_pixels_.clear();
            w = cpu_width_;
            h = cpu_height_;
            sequence = cpu_sequence_;
            cpu_pending_ = false;
            taken = true;
        }
    }
    bool uploaded = false;
    if (taken && !pixels.empty()) {
        const std::uint64_t budget = picture_budget(w, h);
        // The picture was submitted after this frame's memory was sized, so there is no room for
        // it. It is put back and another frame is requested, whose sizing will count it. The
        // buffer is not grown here, because copies may already be recorded from it.
        if (!slot.upload || slot.upload_capacity < budget + offset) {
            std::lock_guard lock(mutex_);
            // A still newer picture may have arrived while the lock was off; putting the older one
            // back would overwrite it.
            if (!cpu_pending_) {
                cpu_pixels_ = std::move(pixels);
                cpu_width_ = w;
                cpu_height_ = h;
                cpu_sequence_ = sequence;
                cpu_pending_ = true;
            }
            redraw_requested_ = true;
        } else {
            bool created = false;
            // A change of size needs a new texture. The old one is retired because earlier frames
            // may still be reading it, and `created` tells upload_pixels() to leave out the first
            // barrier.
            if (!cpu_texture_ || cpu_texture_width_ != w || cpu_texture_height_ != h) {
                if (cpu_texture_) slot.retired.push_back(cpu_texture_);
                cpu_texture_ = new_texture(w, h, Format::r8g8b8a8_unorm, false, state::copy_dest, "texture");
                cpu_texture_width_ = w;
                cpu_texture_height_ = h;
                created = true;
            }
            map_upload(slot, budget + offset, mapped);
            upload_pixels(slot, offset, cpu_texture_, created, pixels.data(), w, h, mapped);
            cpu_texture_sequence_ = sequence;
            {
                std::lock_guard lock(mutex_);
                ++stats_.cpu_uploads;
                // Gives the storage back to save the next submission an allocation, unless that
                // submission has already filled the buffer.
                if (cpu_pixels_.empty()) cpu_pixels_ = std::move(pixels);  // reused by the next submission
            }
            source_a_width_ = w;
            source_a_height_ = h;
            uploaded = true;
        }
    }
    if (!cpu_texture_) return false;
    image.texture = cpu_texture_;
    image.width = image.texture_width = cpu_texture_width_;
    image.height = image.texture_height = cpu_texture_height_;
    image.fresh = uploaded;
    image.identity = cpu_texture_sequence_;
    image.identity_value = static_cast<double>(cpu_texture_sequence_);
    return true;
}

// Waits in up to six steps instead of one long wait, so that a lost device is noticed after at
// most one step. A lost device raises HrError; a GPU that is only stuck raises a runtime_error
// after the last step.
void GpuPresenter::wait_for(std::uint64_t value) {
    if (device_.completed_value(fence_) >= value) return;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const WaitResult r = device_.wait(fence_, value, wait_step_ms_);
        if (r == WaitResult::ready) return;
        if (r == WaitResult::device_lost || device_.lost())
            throw HrError("GPU wait (device removed)", result::device_lost);
        // The value may have been reached just as the step timed out; that counts as success.
        if (device_.completed_value(fence_) >= value) return;
    }
    throw std::runtime_error("presenter: GPU wait timed out (60 s without device removal)");
}

// ---- read-back strips ----------------------------------------------------

void GpuPresenter::record_strip(Strip& strip, Resource back) {
    list_->barrier(back, state::render_target, state::copy_source);
    if (!strip.buffer || strip.width != width_ || strip.height != height_) {
        if (strip.buffer) device_.destroy(strip.buffer);
        strip = Strip{};
        // The device layer copies whole textures; the 96 rows are picked
        // from the copy when the strip is measured.
        strip.footprint = place_footprint(0, back_buffer_format_, width_, height_);
        strip.buffer = gpu_step("strip buffer", [&] {
            return device_.create_buffer({strip.footprint.total, HeapType::readback, state::copy_dest, "strip buffer"});
        });
        strip.mapped = static_cast<const std::uint8_t*>(gpu_step("Map strip", [&] { return device_.map(strip.buffer); }));
        strip.width = width_;
        strip.height = height_;
    }
    list_->copy_texture_to_buffer(strip.buffer, 0, strip.footprint.row_pitch, back);
    // The row that this frame is about to add to the trace has the current size as its index.
    // finish_strip() writes its count there once the GPU is done.
    strip.trace_row = static_cast<std::int64_t>(trace_pixel_rows_.size());
    // Leaves the target ready to be presented, so this must be the last use of it in the frame.
    list_->barrier(back, state::copy_source, state::present);
}

// Measures a strip that the GPU has finished; the caller has to have waited for that. A strip that
// was not recorded, or is already measured, is skipped.
void GpuPresenter::finish_strip(Strip& strip) {
    if (strip.trace_row < 0 || !strip.mapped) return;
    // 8 bytes for a half-float pixel, otherwise 4, so a row 1920 wide takes 15360 or 7680 bytes.
    // The row pitch of the copy may be larger, which is why rows are picked one at a time.
    const std::uint32_t row_bytes = strip.width * (strip.footprint.format == Format::r16g16b16a16_float ? 8 : 4);
    std::vector<std::uint8_t> rows(std::size_t(kStripRows) * row_bytes);
    for (std::uint32_t j = 0; j < kStripRows; ++j)
        std::memcpy(rows.data() + std::size_t(j) * row_bytes,
                    strip.mapped + std::uint64_t(strip_source_row(strip.height, j)) * strip.footprint.row_pitch,
                    row_bytes);
    // The first strip, or one whose row length differs from the one before, has nothing to be
    // compared with. It becomes the new reference and its trace row gets no count.
    if (previous_strip_.size() == rows.size()) {
        const std::int64_t changed = count_changed_pixels(rows.data(), previous_strip_, row_bytes);
        if (static_cast<std::size_t>(strip.trace_row) < trace_pixel_rows_.size())
            trace_pixel_rows_[static_cast<std::size_t>(strip.trace_row)] = changed;
    } else {
        previous_strip_ = std::move(rows);
    }
    strip.trace_row = -1;
}

std::vector<std::uint32_t> GpuPresenter::read_back(std::uint32_t index) {
    if (index >= back_buffer_count_) throw std::out_of_range("presenter: back buffer index out of range");
    if (bytes_per_texel(back_buffer_format_) != 4)
        throw std::logic_error("presenter: read_back takes 32-bit back buffers only");
    // Finishes the submitted frames first, so that the target holds its final picture and the
    // read-back buffer is no longer being written.
    wait_for(fence_value_);
    if (read_back_recorded_) {
        // The frame drawn into the window's image copied itself.
        read_back_recorded_ = false;
        std::vector<std::uint32_t> pixels(std::size_t(width_) * height_);
        std::memcpy(pixels.data(), device_.map(read_back_buffer_), pixels.size() * 4);
        words_in_rgba_order(pixels, back_buffer_format_);
        return pixels;
    }
    const std::uint32_t pitch = width_ * 4;
    const std::uint64_t size = std::uint64_t(pitch) * height_;
    if (read_back_size_ != size) {
        // Destroyed directly, which the wait above allows. record_read_back() runs in the middle
        // of a frame and has to retire the buffer instead.
        if (read_back_buffer_) device_.destroy(read_back_buffer_);
        read_back_buffer_ = gpu_step("capture buffer", [&] {
            return device_.create_buffer({size, HeapType::readback, state::copy_dest, "presenter read-back"});
        });
        read_back_size_ = size;
    }
    read_back_list_->reset();
    // The list takes the target from the present state and returns it to that state, so the frame
    // path finds it as it left it.
    read_back_list_->barrier(back_buffers_[index], state::present, state::copy_source);
    read_back_list_->copy_texture_to_buffer(read_back_buffer_, 0, pitch, back_buffers_[index]);
    read_back_list_->barrier(back_buffers_[index], state::copy_source, state::present);
    read_back_list_->close();
    device_.execute(*read_back_list_);
    ++fence_value_;
    device_.signal(fence_, fence_value_);
    wait_for(fence_value_);
    std::vector<std::uint32_t> pixels(std::size_t(width_) * height_);
    std::memcpy(pixels.data(), device_.map(read_back_buffer_), size);
    // The target may keep blue first, as a window's images can; callers get red in the low byte
    // either way.
    words_in_rgba_order(pixels, back_buffer_format_);
    return pixels;
}

// Adds the copy to the frame being recorded, for window images that are out of reach once
// presented. The target is handed back as a render target, so drawing can go on. For pixels that
// are not 4 bytes nothing is recorded, and the flag that read_back() looks at stays as it was.
void GpuPresenter::record_read_back(Resource back) {
    if (bytes_per_texel(back_buffer_format_) != 4) return;
    const std::uint32_t pitch = width_ * 4;
    const std::uint64_t size = std::uint64_t(pitch) * height_;
    if (read_back_size_ != size) {
        // Kept in this slot's retired list because an earlier frame on the GPU may still be
        // copying into the old buffer.
        if (read_back_buffer_) slots_[frame_index_ % kSlotCount].retired.push_back(read_back_buffer_);
        read_back_buffer_ = gpu_step("capture buffer", [&] {
            return device_.create_buffer({size, HeapType::readback, state::copy_dest, "presenter read-back"});
        });
        read_back_size_ = size;
    }
    list_->barrier(back, state::render_target, state::copy_source);
    list_->copy_texture_to_buffer(read_back_buffer_, 0, pitch, back);
    list_->barrier(back, state::copy_source, state::render_target);
    read_back_recorded_ = true;
}

}  // namespace qel::gpu
