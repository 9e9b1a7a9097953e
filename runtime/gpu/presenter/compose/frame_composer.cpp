// Picture signals, the frame period and the hold test's overlay.
#include "runtime/gpu/presenter/compose/frame_composer.h"

#include <cmath>

namespace qel::gpu {

namespace picture {
// process-wide: a mailbox between the scene source, the live renderer and the presenter, on threads that meet nowhere else
std::atomic<std::uint64_t> hold_request{0};
// These atomics are constant-initialised, so static initialisers elsewhere already see zero or
// false.
std::atomic<std::uint64_t> hold_ready{0};
std::atomic<bool> hold_supported{false};
std::atomic<bool> b_suppresses_a{false};
std::atomic<std::uint32_t> state{0};
std::atomic<std::uint32_t> field{0};
std::atomic<std::uint32_t> shown_state{0};
std::atomic<std::uint64_t> shown_b{0};
std::atomic<std::int64_t> taken_ns{0};
std::atomic<std::uint64_t> takes{0};
std::atomic<std::int64_t> a_content_ns{0};
std::atomic<std::int64_t> a_resume_ns{0};
std::atomic<std::uint64_t> a_generation{0};
}  // namespace picture

// The first setting that applies wins, so a frame cap is ignored under vsync. Frame generation
// counts two refreshes per frame: 120 Hz gives 1/60 s. The refresh rate must be non-zero for the
// first two cases.
double frame_period(const FramePeriodInputs& in) {
    if (in.frame_generation) return 2.0 / in.refresh_hz;
    if (in.vsync) return 1.0 / in.refresh_hz;
    if (in.frame_cap != 0) return 1.0 / double(in.frame_cap);
    if (in.smoothed_interval > 0) return in.smoothed_interval;
    return kArcadeFramePeriod;
}

float hold_test_inset(std::uint32_t n) {
    const float t = float(n) / float(kHoldTestFrames);
    // The visible span is 1 / (1 + 0.035t), so the zoom grows evenly to 3.5 percent; at step 120
    // the inset is about 0.0169.
    return (1.0f - 1.0f / (0.035f * t + 1.0f)) / 2.0f;
}

std::uint8_t hold_test_alpha(std::uint32_t n) {
    const float t = float(n) / float(kHoldTestFrames);
    if (t < 0.5f) return 255;
    // Falls from 255 at step 60 through 128 at step 90 to 0 at step 120. Steps past 120 would turn
    // negative and not fit the byte.
    return static_cast<std::uint8_t>(std::lroundf((2.0f - 2.0f * t) * 255.0f));
}

OverlayFrame hold_test_overlay(std::uint32_t n, std::uint32_t width, std::uint32_t height) {
    OverlayFrame list;
    const float w = float(width), h = float(height), f = hold_test_inset(n);
    list.display_size = {w, h};
    // Alpha sits in the top byte, so step 90 gives 0x80E6E6E6. The three colour bytes are equal,
    // so their order does not matter.
    const std::uint32_t colour = 0x00E6E6E6u | std::uint32_t(hold_test_alpha(n)) << 24;
    list.add_vertex({0, 0, f, f, colour});
    list.add_vertex({w, 0, 1 - f, f, colour});
    list.add_vertex({w, h, 1 - f, 1 - f, colour});
    list.add_vertex({0, h, f, 1 - f, colour});
    // Two triangles share the diagonal from the top left to the bottom right corner.
    list.indices = {0, 1, 2, 0, 2, 3};
    OverlayCommand c;
    c.clip_rect = {0, 0, w, h};
    c.texture_key = kHeldPictureKey;
    c.element_count = 6;
    list.commands.push_back(c);
    return list;
}

}  // namespace qel::gpu
