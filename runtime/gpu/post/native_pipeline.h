// The post chain's own pipeline over the device layer: the embedded shader
// with its disk cache, the root signature (48 root constants and a table
// of three textures), pipeline states per target format and variant, the
// four post textures, the fence that retires replaced textures and runtime
// chains once the GPU has passed them, and one native draw.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/gpu/post/post_types.h"
#include "runtime/gpu/post/shader_runtime.h"

namespace qel::post {

// The native shader's text and its entry points.
std::string_view native_shader();
// FNV-1a from the project's seed over the source, entry and profile bytes.
std::uint64_t native_shader_key(std::string_view source, const std::string& entry, const std::string& profile);
// "post_ENTRY_KEY.cso", the key in 16 lower-case hex digits.
std::string native_shader_file(const std::string& entry, std::uint64_t key);
// DATA_ROOT/cache/post, else post in the user's shader cache folder (empty: none).
std::filesystem::path native_shader_folder(const std::string& data_root);

// The picture rectangle (x0, y0, x1, y1) for an output of width by height:
// stretched with fit_mode 1, else fitted at display_aspect, in whole
// multiples of content_height with integer_scale. Single-precision floats.
std::array<float, 4> picture_rect(const Settings& s, std::uint32_t width, std::uint32_t height);

// The 48 values of the constant block, twelve groups of four.
struct NativeConstants {
    float dst_rect[4];
    float src_size[4];
    float adj[4];
    float hdr[4];
    std::uint32_t mode[4];
    float geom[4];
    float beam[4];
    std::uint32_t mode2[4];
    float uvs[4];
    float assist[3][4];
};
static_assert(sizeof(NativeConstants) == 192);

// Filter codes: 0 point, 1 linear, 2 sharp bilinear, 3 box in linear light.
// Encode codes: 0 already encoded, 1 SDR, 2 scRGB, 3 HDR10.
struct DrawArgs {
    gpu::Resource t0, t1, t2;
    std::uint32_t source_width = 0, source_height = 0;
    std::array<float, 4> dst = {0, 0, 0, 0};
    std::uint32_t filter = 0;
    std::uint32_t picture_encode = 1;
    std::uint32_t background_encode = 1;
    bool adjust = false;
    bool beam = false;
    float beam_position = 0.0f, beam_span = 1.0f;
    float uv_x = 1.0f, uv_y = 1.0f;
};

// The constants of one draw from its arguments and the frame's settings.
NativeConstants native_constants(const DrawArgs& a, const Settings& s);

// A post texture and its render-target slot in the chain's own heap.
struct PostTexture {
    gpu::Resource resource;
    std::uint32_t width = 0, height = 0;
    gpu::Format format = gpu::Format::unknown;
    gpu::ResourceStates state = gpu::state::pixel_shader_resource;
    std::uint32_t rtv_slot = 0;
};

struct NativeCounters {
    std::uint32_t shaders_compiled = 0;  // the others came from the disk cache
    std::uint32_t pipelines_created = 0;
    std::uint32_t textures_created = 0;
};

class NativePipeline {
public:
    // Compiles (or loads from `cache`) the shaders and creates the heaps,
    // root signature and fence. Throws std::runtime_error
    // "post_chain: STEP failed (...)" or "post_chain: native shader: ...".
    NativePipeline(gpu::Device& device, const gpu::ShaderCache& cache);
    ~NativePipeline();
    NativePipeline(const NativePipeline&) = delete;
    NativePipeline& operator=(const NativePipeline&) = delete;

    enum Slot : std::uint32_t { prescaled = 0, main_output = 1, sub_output = 2, input_copy = 3 };
    PostTexture& texture(Slot slot) { return textures_[slot]; }
    gpu::DescriptorHeap rtv_heap() const { return rtv_heap_; }

    // Makes the texture exist at that size and format; an old one of
    // another size or format is retired, not released.
    void ensure(PostTexture& t, std::uint32_t width, std::uint32_t height, gpu::Format format);
    // Moves a post texture to `state` when it is not in it.
    void transition(gpu::CommandList& list, PostTexture& t, gpu::ResourceStates state);

    gpu::Pipeline pso_for(gpu::Format format, bool beam);

    void draw(gpu::CommandList& list, const DrawArgs& args, const Settings& s, gpu::DescriptorHeap target_heap,
              std::uint32_t target_slot, gpu::Format format, std::uint32_t width, std::uint32_t height);

    // A replaced runtime chain, released once the GPU has passed it.
    void retire_chain(libra_chain_t chain, const RuntimeTable& table);
    // Frees what the GPU has passed; run at the start of every process and present.
    void collect_retired();
    // Waits for all submitted work and frees everything retired.
    void wait_idle();

    const NativeCounters& counters() const { return counters_; }
    std::size_t retired_count() const { return retired_.size() + retired_chains_.size(); }

private:
    struct Retired {
        gpu::Resource resource;
        std::uint64_t serial = 0;
        std::uint64_t fence_value = 0;
    };
    struct RetiredChain {
        libra_chain_t chain = nullptr;
        RuntimeTable table{};
        std::uint64_t serial = 0;
        std::uint64_t fence_value = 0;
    };

    void compile(const gpu::ShaderCache& cache, const char* entry, const char* profile, gpu::ShaderCode& out);
    std::uint64_t next_signal();

    gpu::Device& device_;
    gpu::DescriptorHeap rtv_heap_, srv_heap_;
    gpu::RootSignature root_;
    gpu::ShaderCode vs_, ps_, ps_beam_;
    std::map<std::uint32_t, gpu::Pipeline> pipelines_;
    std::array<PostTexture, 4> textures_{};
    gpu::Fence fence_;
    std::uint64_t fence_signalled_ = 0;
    std::uint64_t frame_serial_ = 0;
    std::uint64_t ring_ = 0;
    std::vector<Retired> retired_;
    std::vector<RetiredChain> retired_chains_;
    NativeCounters counters_;
};

// Raises the chain's failure of a device step: "post_chain: STEP failed (DETAIL)".
[[noreturn]] void throw_step(const char* step, const std::exception& cause);

}  // namespace qel::post
