/*
 * Sits between the presenter and the wrapped upscaling provider, forwarding device and swap chain
 * calls while deciding whether frame generation runs. startup() settles which features were loaded
 * and turns the request into an effective mode, and later requests go through the same checks.
 * Setting changes only mark the Reflex options dirty, and begin_frame() applies them and notes the
 * frame index. before_execute() then compares that index with the upscale stage's last frame and
 * updates the generating state and the counters that the status line prints.
 */
#include "runtime/gpu/stage_glue/glue_provider.h"

#include <cmath>
#include <cstdio>

#include "runtime/gpu/stage_glue/upscale_settings.h"
#include "runtime/gpu/upscale/fsr_frame_generation.h"
#include "runtime/gpu/upscale/streamline.h"

namespace qel::gpu {

using upscale::FrameGeneration;
namespace streamline = upscale::streamline;

// Only the request is stored. The effective mode stays off until startup() runs the checks.
GlueProvider::GlueProvider(FrameGeneration requested, bool reflex, bool always)
    : always_(always), reflex_(reflex), requested_(requested) {}

// The mutex is held throughout, so the request, the effective mode and the reason change together
// for readers that lock it.
void GlueProvider::set_requested(FrameGeneration gen, const char* reason) {
    std::lock_guard lock(mutex_);
    off_reason_ = reason ? reason : "";
    // A refusal runs as off, while `gen` is still stored below as the request, so the status line
    // can show both.
    FrameGeneration candidate = reason ? FrameGeneration::off : gen;
    if (candidate == FrameGeneration::fsr) {
        std::string why;
        if (upscale::fsrfg::available(&why)) {
            inner_.set_frame_generation(FrameGeneration::fsr);
        } else {
            off_reason_ = "FSR frame generation unavailable: " + why;
            candidate = FrameGeneration::off;
            inner_.set_frame_generation(FrameGeneration::off);
        }
    } else if (candidate == FrameGeneration::dlss) {
        if (!inner_.streamline_active()) {
            const std::string error = inner_.streamline_error();
            off_reason_ = "Streamline is not running (" + (error.empty() ? std::string("not started") : error) + ")";
            candidate = FrameGeneration::off;
        } else if (!features_at_start_) {
            off_reason_ = "DLSS-G was not loaded at start (restart with frame generation set to DLSS-G)";
            candidate = FrameGeneration::off;
        }
        // `candidate` may have become off by now, so the inner provider is told what can run
        // rather than what was asked for.
        inner_.set_frame_generation(candidate);
    } else {
        inner_.set_frame_generation(FrameGeneration::off);
    }
    requested_ = gen;
    effective_ = candidate;
}

void GlueProvider::set_reflex(bool on) {
    reflex_ = on;
    options_dirty_ = true;
}

void GlueProvider::set_stage(upscale::PresenterStage* stage) {
    // The stage is kept here as well because before_execute() asks it whether its data belongs to
    // the current frame.
    stage_ = stage;
    inner_.set_stage(stage);
}

FrameGeneration GlueProvider::requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

FrameGeneration GlueProvider::effective() const {
    std::lock_guard lock(mutex_);
    return effective_;
}

std::string GlueProvider::off_reason() const {
    std::lock_guard lock(mutex_);
    return off_reason_;
}

std::uint32_t GlueProvider::frame_limit_us(double display_hz) {
    // Written as a negated comparison so that NaN also gives no limit.
    if (!(display_hz > 1.0)) return 0;
    // Two million microseconds over the rate is two refresh periods: 120 Hz gives 16666, about 60
    // rendered frames per second, with the other refreshes left to generated frames.
    return static_cast<std::uint32_t>(std::trunc(2000000.0 / display_hz));
}

void GlueProvider::startup() {
    // Has to come first, because the feature check below reads whether Streamline is active.
    inner_.startup();
    FrameGeneration requested;
    {
        std::lock_guard lock(mutex_);
        features_at_start_ = streamline::active() && (requested_ == FrameGeneration::dlss || reflex_ || always_);
        requested = requested_;
    }
    // Called after the lock above is released, since set_requested() takes the same mutex, which
    // is not recursive.
    set_requested(requested, nullptr);
    options_dirty_ = true;
}

void GlueProvider::device_created(Device& device) { inner_.device_created(device); }
std::uint32_t GlueProvider::state_generation() { return inner_.state_generation(); }
std::unique_ptr<Device> GlueProvider::create_device(const VulkanOptions& options) {
    return inner_.create_device(options);
}
SwapChainKind GlueProvider::swap_chain_kind() { return inner_.swap_chain_kind(); }

std::unique_ptr<SwapChain> GlueProvider::create_swap_chain(Device& device, WindowSurface* window,
                                                           const SwapChainDesc& desc, SwapChainKind kind,
                                                           const SwapChainFactory& plain) {
    std::unique_ptr<SwapChain> chain;
    try {
        chain = inner_.create_swap_chain(device, window, desc, kind, plain);
    } catch (...) {
        std::lock_guard lock(mutex_);
        // A failed creation must clear the flag before the exception travels on, or generator_on()
        // would go on as if a swap chain existed.
        swap_chain_ok_ = false;
        throw;
    }
    std::lock_guard lock(mutex_);
    swap_chain_ok_ = chain != nullptr;
    return chain;
}

void GlueProvider::swap_chain_created(Device& device, std::uint32_t width, std::uint32_t height, Format format) {
    inner_.swap_chain_created(device, width, height, format);
}

void GlueProvider::swap_chain_releasing() {
    // Cleared first, so frame generation no longer reads as active while the chain is being
    // released.
    generating_ = false;
    inner_.swap_chain_releasing();
}

void GlueProvider::swap_chain_released() {
    inner_.swap_chain_released();
    std::lock_guard lock(mutex_);
    swap_chain_ok_ = false;
}

void GlueProvider::begin_frame(std::uint32_t index) {
    frame_index_ = index;
    const bool streamline_now = inner_.streamline_active();
    // Streamline starting or stopping changes whether the options can be applied, so either change
    // triggers another attempt.
    if (streamline_now != streamline_seen_) {
        streamline_seen_ = streamline_now;
        options_dirty_ = true;
    }
    // The flag is cleared before the values are read. A setting changed meanwhile sets it again
    // and is picked up next frame instead of being lost.
    if (options_dirty_.exchange(false)) {
        if (streamline::active()) {
            const bool dlssg = effective() == FrameGeneration::dlss;
            const std::uint32_t limit = dlssg ? frame_limit_us(display_hz_) : 0;
            // DLSS-G turns Reflex on even when the setting is off, and only DLSS-G brings a frame
            // limit. At 144 Hz that is 13888 us; without it the limit is 0.
            if (streamline::setReflex(dlssg || reflex_ ? 1 : 0, limit))
                reflex_note_ = limit != 0 ? " (frame limit " + std::to_string(limit) + " us)" : "";
            else
                reflex_note_ = " (setReflex failed)";
        } else {
            reflex_note_ = reflex_ ? " (Streamline not running)" : "";
        }
    }
    inner_.begin_frame(index);
}

void GlueProvider::marker(FrameMarker m) { inner_.marker(m); }

// Reads `effective_` directly because callers already hold the mutex, and calling effective() here
// would lock it twice.
bool GlueProvider::generator_on() {
    switch (effective_) {
    case FrameGeneration::dlss: return inner_.streamline_active();
    case FrameGeneration::fsr:
        // With a swap chain the inner provider says whether generation is ready. Without one, the
        // kind of chain it asks for decides.
        return swap_chain_ok_ ? inner_.frame_generation_ready()
                              : inner_.swap_chain_kind() == SwapChainKind::fsr_frame_generation;
    case FrameGeneration::off: break;
    }
    return false;
}

void GlueProvider::before_execute(CommandList& list) {
    const bool overlay = overlay_shown_.load();
    // Set before the inner call so that an overlay shown now already holds back generation for
    // this frame.
    inner_.set_frame_generation_allowed(!overlay);
    inner_.before_execute(list);

    bool current = false;
    if (upscale::PresenterStage* stage = stage_.load()) {
        upscale::FrameData frame;
        GpuImage picture;
        std::uint64_t counter = 0;
        // Stage data counts only if it belongs to the frame begun last. The 64-bit counter is cut
        // to 32 bits to match the index, so 4294967297 matches index 1 after a wrap.
        current = stage->last_frame(frame, picture, counter) && std::uint32_t(counter) == frame_index_;
    }
    bool on = false;
    FrameGeneration effective = FrameGeneration::off;
    {
        // Both values are taken under one lock so that they describe the same mode.
        std::lock_guard lock(mutex_);
        effective = effective_;
        on = generator_on();
    }
    if (on) {
        // Each held-back frame is counted once, and missing inputs take precedence over the
        // overlay.
        if (!current) ++suspended_no_inputs_;
        else if (overlay) ++suspended_overlay_;
    }
    if (on && current && !overlay) {
        if (effective == FrameGeneration::dlss) {
            // The state is asked for on the first such frame and every 30th after it. In between,
            // or when the query fails, the last answer stands.
            if (poll_count_++ % 30 == 0) {
                streamline::FrameGenerationState state;
                // Two or more presented frames mean at least one was generated besides the
                // rendered one.
                if (streamline::frameGenerationState(state)) dlssg_generating_ = state.presented >= 2;
            }
            if (!dlssg_generating_) {
                ++not_generating_;
                // exchange() returns the old value, so a transition is counted only when the state
                // really flips, not on each idle frame.
                if (generating_.exchange(false)) ++transitions_;
                return;
            }
        }
        if (!generating_.exchange(true)) ++transitions_, ++transitions_on_;
        ++generated_from_;
        return;
    }
    // Reached when the generator is off or this frame is held back.
    if (generating_.exchange(false)) ++transitions_;
}

void GlueProvider::shutdown() { inner_.shutdown(); }

bool GlueProvider::frame_generation_requested() {
    std::lock_guard lock(mutex_);
    return generator_on();
}

bool GlueProvider::frame_generation_active() { return generating_.load(); }

// Depends on the effective mode alone, so a frame held back by an overlay does not change the
// answer.
bool GlueProvider::generator_paces() { return effective() == FrameGeneration::dlss; }

void GlueProvider::display_rate(double hz) {
    // Small wobbles are ignored so that the options are not re-applied for them: after 59.94, a
    // reading of 60 changes nothing. The first rate above 1 always passes, as the stored rate
    // starts at 0.
    if (hz > 1.0 && std::fabs(hz - display_hz_) > 0.5) {
        display_hz_ = hz;
        options_dirty_ = true;
    }
}

void GlueProvider::frame_conditions(bool overlay_shown) { overlay_shown_ = overlay_shown; }

void GlueProvider::picture_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    inner_.picture_rect(x, y, width, height);
}

std::string GlueProvider::status_text() {
    std::lock_guard lock(mutex_);
    std::string dlssg;
    // The fields are read directly, since the accessors would lock the mutex already held here.
    if (effective_ == FrameGeneration::dlss) {
        streamline::FrameGenerationState state;
        if (streamline::frameGenerationState(state))
            dlssg = "; DLSS-G presented/rendered " + std::to_string(state.presented) + " status " +
                    std::to_string(state.status);
    }
    // The cast matches %llu on platforms where the 64-bit type is not unsigned long long.
    auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    char line[512];
    // snprintf cuts the text at 511 characters, so a very long off reason costs the counters at
    // the end of the line.
    std::snprintf(line, sizeof line,
                  "FRAMEGEN requested %s effective %s%s%s; Streamline %s; Reflex setting %s%s; frames generated-from "
                  "%llu, suspended (source A / no inputs) %llu, suspended (menu) %llu, on/off transitions %llu (%llu "
                  "on), DLSS-G not generating (no focus) %llu%s",
                  frame_generation_name(requested_), frame_generation_name(effective_),
                  off_reason_.empty() ? "" : " (off: ", off_reason_.empty() ? "" : (off_reason_ + ")").c_str(),
                  streamline::active() ? "active" : "not active", reflex_ ? "on" : "off", reflex_note_.c_str(),
                  u(generated_from_), u(suspended_no_inputs_), u(suspended_overlay_), u(transitions_),
                  u(transitions_on_), u(not_generating_), dlssg.c_str());
    return line;
}

}  // namespace qel::gpu
