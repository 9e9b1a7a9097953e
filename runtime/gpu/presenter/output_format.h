// The presenter's output format decision and what follows from it: the
// back-buffer and pipeline formats, the display an offscreen presenter
// reports, and the swap-chain text of the statistics.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/gpu/device/presentation/presenter_types.h"

namespace qel::gpu {

// R8G8B8A8, R10G10B10A2 or R16G16B16A16_FLOAT for sdr8, hdr10, scrgb.
Format back_buffer_format(OutputFormat output);
// HDR10 is composed in linear light (R16G16B16A16_FLOAT) and PQ-encoded
// at the end; the others draw in the back buffer's format.
Format pipeline_format(OutputFormat output);

// The output in use for a request on `display`. `note` says why it is
// not the request ("HDR requested (hdr10) but ...; showing SDR"), or is
// empty. `hdr_force` keeps any request.
OutputFormat choose_output(OutputFormat requested, bool hdr_force, bool offscreen, const DisplayInfo& display,
                           std::string& note);

// What an offscreen presenter reports as its display: "offscreen", 3840 by
// 2160 at 60 Hz, HDR capable and active with `test_format`.
void describe_offscreen_display(bool test_format, DisplayInfo& display);

// A refresh rate of 1 Hz or less (or none) is taken as 60 Hz.
double usable_refresh(double hz);

// Back-buffer size: the client size, at least 8 by 8.
std::uint32_t back_buffer_extent(std::uint32_t client);

// Whether the swap chain carries a frame-latency waitable object.
bool wants_latency_object(SwapChainKind kind, bool frame_generation_requested, bool pacing_vblank);

// The swap-chain text of PresenterStats.
std::string swap_chain_text(bool offscreen, SwapChainKind kind, std::uint32_t buffers, bool tearing,
                            bool exclusive, OutputFormat output);

}  // namespace qel::gpu
