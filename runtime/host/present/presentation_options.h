// Presentation options and stage pairs: what the picture pipeline reads of
// the settings. The presenter's option record (sync, cap, fit, filter,
// picture controls, colour-vision matrix, HUD opacity, HDR levels) and the
// QEL_ name/value pairs that the upscale and post stages and the scene
// source read in place of their environment variables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/gpu/device/presentation/presenter_types.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/colour_assist.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// The presentation overrides of the process environment, read fresh by
// from_process() each time the options are built:
//   QEL_PRESENT_SYNC    "vsync", "immediate", "vrr"
//   QEL_PRESENT_CAP     frames per second (not a number: no cap)
//   QEL_PRESENT_ASPECT  "stretch", "integer", "4:3"
//   QEL_PRESENT_FILTER  "nearest", "linear", "sharp"
//   QEL_HDR             "1"/"on"/"hdr10", "0"/"off"/"sdr", "scrgb"
//   QEL_HDR_PAPER_WHITE, QEL_HDR_PEAK  positive nits
//   QEL_HDR_SDR_DECODE  "srgb" decodes SDR as sRGB, anything else gamma 2.2
//   QEL_FRAMEGEN, QEL_REFLEX  replace the frame generation and low-latency pairs
struct PresentEnvironment {
    std::optional<std::string> sync, cap, aspect, filter, hdr, paper_white, peak, sdr_decode, framegen, reflex;

    static PresentEnvironment from_process();
};

gpu::PresentOptions present_options(const PcSettings& settings, const PresentEnvironment& env);

// The stage pairs in their fixed order. `native_grid_view`: the stock arcade
// view is on. The sizes, the scene's view plan (samples, interpolation,
// latency, shape, cull margin) and the HUD are not among them: the Apply
// hands them over typed, in the record the settings ask for.
EnvironmentList presentation_stage_pairs(const PcSettings& settings, bool native_grid_view,
                                         const PresentEnvironment& env);

// The frames-per-second cap of the SDL path: 60 while a menu or the front
// end is up; else render_cap with the 60 Hz game-rate rule, held at 60 on
// the offscreen video driver.
std::uint32_t presentation_cap(const PcSettings& settings, bool menu_or_front_end, bool offscreen_driver);

}  // namespace qel
