// The presenter's output format decision.
#include "runtime/gpu/presenter/output_format.h"

namespace qel::gpu {

// Turns an output request into the formats to draw with, and falls back to SDR with a readable
// reason when the display cannot show HDR. The functions hold no state. A request goes through
// choose_output first, and the output it returns, not the request, is what the format functions
// and the statistics text are meant to describe.
Format back_buffer_format(OutputFormat output) {
    switch (output) {
    case OutputFormat::hdr10: return Format::r10g10b10a2_unorm;
    case OutputFormat::scrgb: return Format::r16g16b16a16_float;
    case OutputFormat::sdr8: break;
    }
    return Format::r8g8b8a8_unorm;
}

Format pipeline_format(OutputFormat output) {
    return output == OutputFormat::sdr8 ? Format::r8g8b8a8_unorm : Format::r16g16b16a16_float;
}

OutputFormat choose_output(OutputFormat requested, bool hdr_force, bool offscreen, const DisplayInfo& display,
                           std::string& note) {
    // Cleared before the early returns, so a request that is kept leaves no reason from an earlier
    // call.
    note.clear();
    if (requested == OutputFormat::sdr8) return requested;
    if (hdr_force) return requested;
    if (display.hdr_active) return requested;
    std::string reason;
    // An unnamed display is ruled out before its HDR flag is consulted; offscreen presenters are
    // exempt from that test.
    if (display.output.empty() && !offscreen)
        reason = "the display could not be identified";
    else if (display.hdr_capable)
        reason = "HDR is off for this display in the desktop's settings";
    else
        reason = "this display does not report HDR";
    note = std::string("HDR requested (") + output_format_name(requested) + ") but " + reason + "; showing SDR";
    return OutputFormat::sdr8;
}

void describe_offscreen_display(bool test_format, DisplayInfo& display) {
    display.output = "offscreen";
    display.width = 3840;
    display.height = 2160;
    display.refresh_hz = 60.0;
    // Both flags move together: choose_output keeps an HDR request with test_format, and without
    // it falls back because the display does not report HDR.
    display.hdr_capable = test_format;
    display.hdr_active = test_format;
    display.max_nits = test_format ? 1000.0f : 270.0f;
    display.min_nits = 0.0f;
    display.max_full_frame_nits = 0.0f;
    display.bits_per_colour = test_format ? 10 : 8;
}

double usable_refresh(double hz) { return hz <= 1.0 ? 60.0 : hz; }

// Takes one dimension at a time: 0 gives 8, 1080 stays 1080.
std::uint32_t back_buffer_extent(std::uint32_t client) { return client < 8 ? 8 : client; }

bool wants_latency_object(SwapChainKind kind, bool frame_generation_requested, bool pacing_vblank) {
    return kind != SwapChainKind::fsr_frame_generation && !frame_generation_requested && !pacing_vblank;
}

std::string swap_chain_text(bool offscreen, SwapChainKind kind, std::uint32_t buffers, bool tearing,
                            bool exclusive, OutputFormat output) {
    std::string text;
    if (offscreen) {
        text = "offscreen textures, " + std::to_string(buffers) + " buffers";
    } else {
        text = std::string(swap_chain_kind_name(kind)) + " flip-discard, " + std::to_string(buffers) + " buffers";
        if (tearing) text += ", tearing allowed";
        if (exclusive) text += ", exclusive fullscreen";
    }
    return text + ", " + output_format_name(output);
}

}  // namespace qel::gpu
