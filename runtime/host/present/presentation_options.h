// Presentation options and stage pairs: what the picture pipeline reads of
// the settings. The presenter's option record (sync, cap, fit, filter,
// picture controls, colour-vision matrix, HUD opacity, HDR levels) and the
// QEL_ name/value pairs the scene source still reads by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/gpu/device/presentation/presenter_types.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/colour_assist.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// The presenter's options from the settings and the renderer record
// handed over (the one the settings ask for, with the user's start
// variables laid over it). The record's fields replace the settings':
//   QEL_PRESENT_SYNC, QEL_PRESENT_CAP (a number; no number: no cap),
//   QEL_PRESENT_ASPECT, QEL_PRESENT_FILTER, QEL_HDR, QEL_HDR_SDR_DECODE,
//   and QEL_HDR_PAPER_WHITE and QEL_HDR_PEAK when they are positive.
gpu::PresentOptions present_options(const PcSettings& settings, const RendererRecord& record);

// The frames-per-second cap of presentation: 60 while a menu or the front
// end is up; else render_cap with the 60 Hz game-rate rule. No window
// presents more often than its display refreshes: with the display's
// refresh rate known (`refresh_hz`, whole hertz as the system reports it,
// 0 when unknown), no cap, or a cap more than one above the rate (a rate
// of 59.94 Hz is reported as 59), becomes the rate; unknown, no cap
// becomes 60. The offscreen video driver's made-up display counts as 60 Hz.
std::uint32_t presentation_cap(const PcSettings& settings, bool menu_or_front_end, std::uint32_t refresh_hz);

}  // namespace qel
