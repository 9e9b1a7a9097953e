// The post chain's records: the output colour spaces, the per-frame
// settings the post stage writes before each frame, the chain's counters,
// one preset parameter and the target of a present.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/gpu/device/types.h"

namespace qel::post {

// Encoding of the output target: SDR, HDR10 (PQ over BT.2020) or scRGB
// (linear BT.709, 1.0 = 80 nits).
enum class OutputColorSpace : std::int32_t { sdr = 0, hdr10 = 1, scrgb = 2 };

struct Settings {
    // 0 none; 1 to content_height lines and content_width x display_aspect /
    // content_aspect columns, box-filtered; 2 to content_height lines keeping
    // the width, box-filtered; 3 as 1 but point-sampled.
    std::int32_t prescale_mode = 0;
    std::uint32_t content_width = 511;
    std::uint32_t content_height = 384;  // also the step of integer scaling
    float content_aspect = 4.0f / 3.0f;
    std::int32_t fit_mode = 0;  // 1 stretches over the whole output; else fit at display_aspect
    float display_aspect = 4.0f / 3.0f;
    bool integer_scale = false;
    std::int32_t output_filter = 2;  // 0 point, 1 linear, 2 sharp bilinear
    float gamma = 1.0f;
    float saturation = 1.0f;
    float brightness = 0.0f;
    float contrast = 1.0f;
    float sharpen = 0.0f;
    bool colour_assist_on = false;
    std::array<float, 9> colour_assist_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float curvature = 0.0f;
    float corner_radius = 0.0f;
    bool bezel = false;
    bool preset_geometry = true;
    bool suppress_interlace = true;
    bool beam_simulation = false;  // read by the post stage only
    float beam_gain = 0.7f;
    float beam_gamma = 2.4f;
    OutputColorSpace output_colour_space = OutputColorSpace::sdr;
    float paper_white_nits = 200.0f;
    float peak_nits = 1000.0f;
    float decode_gamma = 2.2f;  // 0: the sRGB curve
    bool frame_flag = false;
    float refresh_hz = 60.386f;  // the emulated display's refresh rate
};

struct ChainStats {
    std::uint64_t frames = 0;    // inputs processed
    std::uint64_t presents = 0;
    std::uint64_t reloads = 0;   // successful reloads by poll_reload
    std::uint64_t reload_failures = 0;
    std::uint32_t chain_width = 0, chain_height = 0;  // the main chain's last output; 0 without one
    std::uint32_t chain_format = 0;
    bool preset_hdr = false;      // the main preset declares an HDR colour space
    bool hdr_passthrough = false; // the last present showed preset output already encoded for HDR
    std::uint32_t forced_parameters = 0;
    // Why the main preset's last frame was not drawn (the native picture
    // was shown); empty when it was.
    std::string frame_error;
};

struct Parameter {
    std::string name;
    std::string description;
    float initial = 0, minimum = 0, maximum = 0, step = 0;
    float preset_value = 0;   // the chain's value right after it was created
    float applied_value = 0;  // the value last set in the chain
};

// The target of present: a render-target view (heap slot), its format and
// size. It is in the render-target state and stays there.
struct Output {
    gpu::DescriptorHeap heap;
    std::uint32_t slot = 0;
    gpu::Format format = gpu::Format::r8g8b8a8_unorm;
    std::uint32_t width = 0, height = 0;
};

}  // namespace qel::post
