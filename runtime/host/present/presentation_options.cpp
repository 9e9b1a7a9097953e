// Presentation options and the scene source's stage pairs.
#include "runtime/host/present/presentation_options.h"

#include <algorithm>

namespace qel {
namespace {

// Turns the settings into the presenter's option record and works out the presentation cap.
// present_options fills each value from the settings first and lets a field given in the renderer
// record replace it. Both public functions start from the same game-rate rule, but only
// presentation_cap takes menus and the display's refresh rate into account.
std::uint32_t game_rate_cap(const PcSettings& s) {
    std::uint32_t c = s.render_cap;
    // No cap, or one of 60 and more, becomes 60, while a lower one stays: 144 gives 60, 30 stays
    // 30.
    if (s.game_rate == "60" && (c == 0 || c > 59)) c = 60;
    return c;
}

// A level of nits the record gives when it is a positive number, else the settings'.
float nits_of(const RecordField<float>& field, std::uint32_t setting) {
    const float v = field.value.value_or(0.0f);
    return v > 0 ? v : static_cast<float>(setting);  // NaN is not above 0
}

}  // namespace

gpu::PresentOptions present_options(const PcSettings& s, const RendererRecord& r) {
    gpu::PresentOptions o;
    o.sync = s.vsync ? 0 : (s.vrr ? 2 : 1);
    if (r.present_sync.given())
        o.sync = *r.present_sync.value == PresentSync::vsync ? 0 : *r.present_sync.value == PresentSync::immediate ? 1 : 2;
    // Only an empty field falls back to the settings; a 0 in the record is kept.
    o.frame_cap = r.present_cap.value.value_or(game_rate_cap(s));
    o.stretch = s.aspect_mode != "original";
    o.integer_scale = s.integer_scaling;
    if (r.present_fit.given()) {
        // Stretch and integer each set their own flag and leave the other as the settings had it;
        // the remaining choice clears both.
        if (*r.present_fit.value == PresentFit::stretch) o.stretch = true;
        else if (*r.present_fit.value == PresentFit::integer) o.integer_scale = true;
        else o.stretch = o.integer_scale = false;
    }
    o.ambient_light = s.ambient_light;
    const std::string& f = s.scaling_filter;
    o.filter = f == "nearest" ? 0 : (f == "sharp" || f == "sharp_bilinear") ? 2 : 1;
    // The cast relies on the enum's numbering agreeing with the 0, 1 and 2 chosen above.
    if (r.present_filter.given()) o.filter = std::uint8_t(*r.present_filter.value);
    o.gamma = s.gamma;
    o.scanlines = s.scanline_strength;
    o.sharpness = s.sharpness;
    o.saturation = s.saturation;
    o.brightness = s.brightness;
    o.contrast = s.contrast;
    o.colour_assist = colour_assist_matrix(s.colour_assist, o.assist_matrix);
    // Percent to fraction with a floor: 75 gives 0.75, 20 is raised to 0.4.
    o.hud_opacity = std::clamp(static_cast<float>(s.hud_opacity) / 100.0f, 0.4f, 1.0f);
    const HdrOutput hdr = r.hdr.value.value_or(s.hdr ? HdrOutput::hdr10 : HdrOutput::sdr);
    o.output = hdr == HdrOutput::hdr10 ? gpu::OutputFormat::hdr10
               : hdr == HdrOutput::scrgb ? gpu::OutputFormat::scrgb
                                         : gpu::OutputFormat::sdr8;
    o.paper_white_nits = nits_of(r.hdr_paper_white, s.hdr_paper_white);
    o.peak_nits = nits_of(r.hdr_peak, s.hdr_peak);
    o.srgb_decode = r.hdr_sdr_decode.value.value_or(s.hdr_sdr_decode == "srgb" ? SdrDecode::srgb : SdrDecode::gamma22) ==
                    SdrDecode::srgb;
    return o;
}

std::uint32_t presentation_cap(const PcSettings& s, bool menu_or_front_end, std::uint32_t refresh_hz) {
    std::uint32_t c = menu_or_front_end ? 60 : game_rate_cap(s);
    if (refresh_hz == 0) return c == 0 ? 60 : c;
    // At a reported 59 Hz a cap of 60 stays, being one above, while 61 becomes 59.
    if (c == 0 || c > refresh_hz + 1) c = refresh_hz;
    return c;
}

}  // namespace qel
