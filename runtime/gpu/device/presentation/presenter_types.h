// Records that pass between the presenter, its stages and the platform
// layer: creation parameters, presentation options, frame timing, pictures,
// output targets, display facts and presenter statistics. GPU objects are
// the device layer's handles; formats keep their DXGI numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/gpu/device/types.h"

namespace qel::gpu {

class CommandList;
class UpscaleStage;

// Requested output; the names the presenter shows are "sdr8", "hdr10", "scrgb".
enum class OutputFormat : std::uint8_t { sdr8 = 0, hdr10 = 1, scrgb = 2 };
const char* output_format_name(OutputFormat format);

// Shown as "plain", "Streamline proxy", "FSR frame generation".
enum class SwapChainKind : std::uint8_t { plain = 0, streamline_proxy = 1, fsr_frame_generation = 2 };
const char* swap_chain_kind_name(SwapChainKind kind);

// Latency markers 1 to 5, emitted in order once per frame; other values
// mean no marker.
enum class FrameMarker : std::uint8_t { first = 1, last = 5 };

struct PresentOptions {
    std::uint8_t sync = 0;  // 0 vsync, 1 immediate, 2 variable refresh
    std::uint32_t frame_cap = 0;
    bool stretch = false;
    bool integer_scale = false;
    bool ambient_light = false;
    std::uint8_t filter = 0;  // 0 nearest, 1 linear, 2 sharp bilinear
    float gamma = 1.0f;
    float scanlines = 0.0f;
    float sharpness = 0.0f;
    float saturation = 1.0f;
    float brightness = 0.0f;
    float contrast = 1.0f;
    bool colour_assist = false;
    std::array<float, 9> assist_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float hud_opacity = 1.0f;
    OutputFormat output = OutputFormat::sdr8;
    float paper_white_nits = 200.0f;
    float peak_nits = 1000.0f;
    bool srgb_decode = false;
};

struct PresenterCreate {
    void* window = nullptr;  // native window; null for an offscreen presenter
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PresentOptions options;
    bool offscreen = false;
    bool test_format = false;  // the offscreen presenter reports an HDR-capable display
};

// The arcade's frame period, 1/60.386 s.
constexpr double kArcadeFramePeriod = 0.01656012983141788;

struct FrameTime {
    std::uint64_t frame = 0;
    double display_time = 0.0;
    double period = kArcadeFramePeriod;
    double refresh_hz = 60.0;
    bool vsync = false;
    double beam = -1.0;
};

// The scene camera a picture was drawn with, when valid: world-to-view rows
// (3 x 4, translation in the fourth column), row-major projections, the
// camera's world position and near plane, each also of the frame before.
struct SceneCamera {
    bool valid = false;
    std::array<float, 12> view{};
    std::array<float, 12> prev_view{};
    std::array<float, 16> projection{};
    std::array<float, 16> prev_projection{};
    std::array<float, 3> position{};
    float near_plane = 0.0f;
};

// The scene renderer's inputs to the upscale stage, copied unread by the
// presenter; their fields belong to the upscaling subsystem.
struct UpscaleInputs {
    Resource depth;
    Resource motion;
    float jitter_x = 0.0f;
    float jitter_y = 0.0f;
    bool reset = false;
    // Pixels whose history is unreliable (the scene's particles); may be null.
    Resource mask;
    SceneCamera camera;
    // The states the textures above are handed over in.
    ResourceStates depth_state = state::pixel_shader_resource;
    ResourceStates motion_state = state::pixel_shader_resource;
    ResourceStates mask_state = state::render_target;
};

// What the scene source knows of a scene picture beyond its pixels, for the
// composition; all defaults for pictures that are not scene renders.
struct SceneFacts {
    bool is_scene = false;
    // The game's HUD in output pixels of the picture (left, top, right, bottom).
    std::array<float, 4> hud_rect{};
    // The arcade-pixel size the HUD was laid out for.
    std::uint32_t hud_width = 0, hud_height = 0;
    // The 2D layer is a full-screen backdrop rather than a HUD over a scene.
    bool layer_is_backdrop = false;
    bool scene_has_objects = false;
};

struct GpuImage {
    Resource texture;
    std::uint32_t width = 0, height = 0;
    std::uint32_t texture_width = 0, texture_height = 0;  // 0: the valid size
    Format format = Format::r8g8b8a8_unorm;
    float aspect = 1.3333334f;  // 0.1 or less means 4:3
    bool fresh = false;
    bool not_live = false;
    std::uint64_t identity = 0;
    double identity_value = 0.0;
    UpscaleInputs upscale;
    std::uint32_t source_width = 0, source_height = 0;
    // The 2D layer over the picture (premultiplied colour).
    Resource layer;
    std::uint32_t layer_width = 0, layer_height = 0;
    std::uint8_t layer_filter = 1;
    bool layer_integer = false;
    float layer_aspect = 0.0f;
    bool crop_to_layer = false;
    bool hud_in_play = false;
    std::array<float, 4> logo_rect = {0, 0, 0, 0};
    SceneFacts scene;
    // Requests filled in by the presenter.
    std::uint32_t output_width = 0, output_height = 0;
    UpscaleStage* upscaler = nullptr;
    bool frame_generation_swap_chain = false;
    // The presenter shows a window, which must never stop for a source's
    // long work: a source that has no picture to draw with yet (its first
    // renderer still compiling) does that work beside it and declines.
    bool keeps_window_live = false;
    float applied_sharpening = 0.0f;
};

struct RenderTarget {
    Resource resource;
    DescriptorHeap rtv_heap;  // the render-target view: a heap slot
    std::uint32_t rtv_slot = 0;
    Format format = Format::r8g8b8a8_unorm;
    std::uint32_t colour_space = 0;  // 0 sdr8, 1 linear (scrgb, HDR10 intermediate), 12 PQ
    std::uint32_t width = 0, height = 0;
    float gamma = 1.0f;
    float saturation = 1.0f;
    float brightness = 0.0f;
    float contrast = 1.0f;
    float sharpness = 0.0f;
    bool colour_assist = false;
    std::array<float, 9> assist_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The user's placement of the picture: whole multiples of its height,
    // or stretched over the whole output.
    bool integer_scale = false;
    bool stretch = false;
};

struct FrameUiInputs {
    Resource hud_free;
    Resource ui;
    Format format = Format::unknown;
    ResourceStates hud_free_state = state::pixel_shader_resource | state::non_pixel_shader_resource;
    ResourceStates ui_state = state::pixel_shader_resource | state::non_pixel_shader_resource;
    std::uint64_t frame = 0;
    CommandList* list = nullptr;
};

struct DisplayInfo {
    std::string adapter;
    std::string driver;        // the graphics driver's name and version text
    bool ray_tracing = false;  // the device offers hardware ray queries
    std::string output;
    std::uint32_t width = 0, height = 0;
    double refresh_hz = 60.0;
    bool hdr_capable = false;
    bool hdr_active = false;
    bool tearing_supported = false;
    float max_nits = 0.0f, min_nits = 0.0f, max_full_frame_nits = 0.0f;
    std::uint32_t bits_per_colour = 8;
    std::string format = "sdr8";
    std::string detail;
    std::string window_mode = "borderless";
};

struct PresenterStats {
    std::uint64_t presents = 0, new_images = 0, repeats = 0;
    std::uint64_t source_images = 0;
    std::uint64_t dropped_images = 0;
    std::uint64_t late = 0;
    std::uint64_t resizes = 0;
    std::uint64_t errors = 0;
    std::uint64_t cpu_uploads = 0;
    // The most interface texture bytes one frame copied, and the frames
    // that copied part of a change too large for one frame.
    std::uint64_t largest_overlay_upload = 0, staged_overlay_frames = 0;
    std::array<std::uint64_t, 7> refresh_histogram = {};
    std::uint64_t burst_images = 0;
    std::uint64_t deepest_queue = 0;
    double mean_interval_ms = 0.0, max_interval_ms = 0.0;
    std::array<std::uint64_t, 10> interval_histogram = {};
    std::uint32_t back_buffer_width = 0, back_buffer_height = 0, image_width = 0, image_height = 0;
    std::string swap_chain;
};

}  // namespace qel::gpu
