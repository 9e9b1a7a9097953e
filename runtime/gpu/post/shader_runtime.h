// The shader-preset runtime, loaded at run time from the program's folder
// when its library is there: a table of its C functions, each holding a
// harmless substitute until the library provides it, the records passed to
// it, and the text that says which runtime is in use or why none is.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qel::post {

constexpr const char* kRuntimeLibrary = "librashader.so";

using libra_error_t = void*;
using libra_preset_t = void*;
using libra_chain_t = void*;

// Records as the runtime reads them (little-endian, unused bytes zero).
struct PresetOptions {
    std::uint64_t version = 5;
    std::uint8_t flags[2] = {1, 1};
};
struct ChainOptions {
    std::uint64_t version = 5;
    std::uint8_t force_hlsl = 0;
    std::uint8_t pad[3] = {};
    std::uint32_t frames_in_flight = 8;
    // Read by the program's own runtime only: the folder that keeps
    // the compiled preset shaders; null or empty for none.
    const char* shader_cache = nullptr;
    // Read by the program's own runtime only: the output the chain is made
    // for (0 SDR, 1 HDR10, 2 scRGB) with its paper white and peak in nits,
    // the figures HDR presets read.
    std::uint32_t output_colour_space = 0;
    float paper_white_nits = 0, peak_nits = 0;
};
struct FrameOptions {
    std::uint8_t bytes[88] = {};
};
static_assert(sizeof(FrameOptions) == 88);
// The runtime's images: kind 0 names a source texture (its device
// resource), kind 2 a render-target view (heap and slot) with its format
// and size.
struct RuntimeImage {
    std::uint64_t kind = 0;
    std::uint64_t handle = 0;
    std::uint32_t format = 0, width = 0, height = 0, reserved = 0;
};
static_assert(sizeof(RuntimeImage) == 32);
struct RuntimeParameter {
    const char* name;
    const char* description;
    float initial, minimum, maximum, step;
};
static_assert(sizeof(RuntimeParameter) == 32);
struct RuntimeParameterList {
    const RuntimeParameter* parameters = nullptr;
    std::uint64_t length = 0;
    std::uint64_t handle = 0;  // the runtime's own
};

// The frame options record filled as the runtime expects it.
FrameOptions frame_options(bool clear_history, std::uint32_t subframes, std::uint32_t subframe_index,
                           float display_aspect, float refresh_hz, std::uint32_t colour_space, float paper_white,
                           bool frame_flag);

struct RuntimeTable {
    std::uint64_t (*abi_version)();
    std::uint64_t (*api_version)();
    libra_error_t (*preset_create_with_options)(const char* path, void* context, const PresetOptions* options,
                                                libra_preset_t* out);
    libra_error_t (*preset_color_space)(libra_preset_t* preset, std::uint32_t* out);
    libra_error_t (*preset_free)(libra_preset_t* preset);
    libra_error_t (*preset_get_runtime_params)(libra_preset_t* preset, RuntimeParameterList* out);
    libra_error_t (*preset_free_runtime_params)(RuntimeParameterList list);
    std::int32_t (*error_free)(libra_error_t* error);
    std::int32_t (*error_write)(libra_error_t error, char** out);
    std::int32_t (*error_free_string)(char** text);
    // `device` and `list` are the program's device and command list.
    libra_error_t (*chain_create)(libra_preset_t* preset, void* device, const ChainOptions* options,
                                  libra_chain_t* out);
    libra_error_t (*chain_frame)(libra_chain_t* chain, void* list, std::uint64_t frame, RuntimeImage input,
                                 RuntimeImage output, const void* viewport, const float* matrix,
                                 const FrameOptions* options);
    libra_error_t (*chain_free)(libra_chain_t* chain);
    libra_error_t (*chain_get_param)(libra_chain_t* chain, const char* name, float* out);
    libra_error_t (*chain_set_param)(libra_chain_t* chain, const char* name, float value);
    // The runtime's other entry points: looked up, never called.
    std::array<void*, 22> resolved_only{};
    bool loaded = false;
};

// Every entry a harmless substitute: calls succeed and creating calls give
// null handles; the error calls answer 1 (nothing to report).
RuntimeTable substitute_runtime_table();

struct RuntimeLoad {
    RuntimeTable table = substitute_runtime_table();
    bool available = false;
    std::string text;  // "librashader ABI 2 API 4", or why the runtime is missing
};

// The runtime from `folder` (empty: the program's own folder). Never
// throws; the library stays loaded for the life of the process.
RuntimeLoad load_runtime(const std::filesystem::path& folder);

// The table's version numbers made into the load result: available with
// ABI 2 and API 4 or newer.
RuntimeLoad describe_runtime(const RuntimeTable& table);

// The text of a failed call ("librashader error" when the runtime gives
// none); the error is released.
std::string runtime_error_text(const RuntimeTable& table, libra_error_t error);

}  // namespace qel::post
