// A preset read into its shaders and parameters, and the chain that draws
// it on the program's device: one draw per pass into textures of the
// preset's scales and formats, with the inputs presets read (the original
// picture and its earlier frames, every pass's output of this frame and of
// the frame before, the look-up textures), their sizes and the frame's
// counters in the uniform and push-constant blocks. A last pass of another
// size than the output, or one whose output is read back the next frame,
// draws into its own texture, which is then scaled over the output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/post/presets/preset_file.h"
#include "runtime/gpu/post/presets/slang_shader.h"
#include "runtime/gpu/post/shader_runtime.h"

namespace qel::post::presets {

struct Preset {
    PresetFile file;
    std::vector<SlangShader> shaders;
    std::vector<ShaderParameter> parameters;  // in the shaders' order, with the preset's values
    std::vector<RuntimeParameter> listed;
    // The colour space the last pass declares with its output format: 1
    // (HDR10) for A2B10G10R10_UNORM_PACK32, 2 (scRGB) for
    // R16G16B16A16_SFLOAT, else 0 (SDR).
    std::uint32_t colour_space = 0;
};

// Reads the preset at `path` with its shaders; throws PresetError.
Preset read_preset(const std::filesystem::path& path);

struct Chain;
struct ChainDeleter {
    void operator()(Chain* chain) const;
};
using ChainPtr = std::unique_ptr<Chain, ChainDeleter>;

// The output a chain is made for: its colour space (0 SDR, 1 HDR10, 2
// scRGB) and the paper white and peak in nits the settings give (on an SDR
// output too: passes read them beside the colour space).
struct ChainOutput {
    std::uint32_t colour_space = 0;
    float paper_white_nits = 0, peak_nits = 0;
};

// Compiles and prepares the chain of `preset` for `output`; throws
// PresetError naming the preset line of what it cannot run (a frame-buffer
// format it does not know or the device cannot draw into among them).
// With a cache folder the compiled shaders are kept there and taken from
// it by their text and bindings.
ChainPtr make_chain(const Preset& preset, gpu::Device& device, const std::optional<std::filesystem::path>& cache,
                    const ChainOutput& output = {});

// Records one frame: `in` a source texture (kind 0), `out` a render-target
// view (kind 2); `options` the frame options record or null (its colour
// space is the one passes read as HDRMode).
void draw_chain(Chain& chain, gpu::CommandList& list, std::uint64_t frame, const RuntimeImage& in,
                const RuntimeImage& out, const FrameOptions* options);

// The chain's parameter of that name (its value and range); null when it
// has none.
ShaderParameter* chain_parameter(Chain& chain, const std::string& name);

// Shaders of presets compiled in this process (those taken from the cache
// are not counted).
std::uint64_t preset_shaders_compiled();

}  // namespace qel::post::presets
