// The frame path's shared pieces: the process-wide picture signals that
// pass the held picture and which picture is shown between the presenter
// and its neighbours, the frame period a frame reports to its stages, and
// the hold test's overlay that fades the held picture in and out.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/gpu/device/presentation/presenter_types.h"
#include "runtime/gpu/presenter/compose/overlay_layout.h"

namespace qel::gpu {

namespace picture {
// The latest held-picture request; requesters increment it.
// process-wide: a mailbox between the scene source, the live renderer and the presenter, on threads that meet nowhere else
extern std::atomic<std::uint64_t> hold_request;
// The request the held picture answers; 0 while none (or invalidated).
extern std::atomic<std::uint64_t> hold_ready;
// A presenter that answers hold requests is attached (the GPU presenter
// while it lives, the window's SDL renderer path while it draws).
extern std::atomic<bool> hold_supported;
// Set by the scene source while its picture must replace the arcade one.
extern std::atomic<bool> b_suppresses_a;
// The scene source's picture state and field words (read here only).
extern std::atomic<std::uint32_t> state;
extern std::atomic<std::uint32_t> field;
// The state word when a scene picture was last shown; the scene pictures shown.
extern std::atomic<std::uint32_t> shown_state;
extern std::atomic<std::uint64_t> shown_b;
// The scene source's picture takes: steady-clock ns of the last picture it
// took, and how many it took. (No scene source writes them in this build
// yet; they stay 0, which readers take as "no picture taken".)
extern std::atomic<std::int64_t> taken_ns;
extern std::atomic<std::uint64_t> takes;
// The live renderer's picture source: steady-clock ns of its last content
// and of its last resume after a pause (written by the renderer thread).
extern std::atomic<std::int64_t> a_content_ns;
extern std::atomic<std::int64_t> a_resume_ns;
// Frames of the live renderer that brought new content (rises by one each).
extern std::atomic<std::uint64_t> a_generation;
}  // namespace picture

// What a frame tells its stages about its pacing.
struct FramePeriodInputs {
    double refresh_hz = 60.0;
    bool vsync = false;
    bool frame_generation = false;
    std::uint32_t frame_cap = 0;
    double smoothed_interval = 0.0;
};
double frame_period(const FramePeriodInputs& in);

// The hold test's cycle of 240 frames: frame 0 asks for a hold; frames 1
// to 120 draw the held picture over the whole output, zooming in and
// fading out over the second half.
constexpr std::uint32_t kHoldTestCycle = 240, kHoldTestFrames = 120;
// The inset of the texture coordinates on every side at step n (1..120).
float hold_test_inset(std::uint32_t n);
// The vertex alpha at step n.
std::uint8_t hold_test_alpha(std::uint32_t n);
// The one-command overlay that draws the held picture on a w by h target.
OverlayFrame hold_test_overlay(std::uint32_t n, std::uint32_t width, std::uint32_t height);

}  // namespace qel::gpu
