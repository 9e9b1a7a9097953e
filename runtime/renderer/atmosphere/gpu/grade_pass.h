// The colour grade as one full-screen pass on the GPU layer: the realm's
// look (black point, depth, split tone, contrast with a shoulder, colour,
// vignette) and, where the renderer asks for it, light blurred under the
// skin of characters. Its HLSL is compiled through the shader cache (files
// "grade_ENTRY_KEY.cso", the key continuing over the entry point's name).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/atmosphere/sky/grade.h"

namespace qel::atmosphere {

namespace grade_root {
constexpr std::uint32_t constants = 0;  // b0: GradeConstants, 20 root constants
constexpr std::uint32_t colour = 1;     // t0: the stored scene colour
constexpr std::uint32_t material = 2;   // t1: material ids (red x 255)
constexpr std::uint32_t depth = 3;      // t2: the scene depth, one float channel
}  // namespace grade_root

gpu::RootSignatureDesc grade_root_signature();
const std::string& grade_shader_text();
// FNV-1a over the text and then the entry point's characters.
std::uint64_t grade_shader_key(const std::string& entry);
std::string grade_shader_file(const std::string& entry);

// Where the grade reads and draws.
struct GradeTargets {
    gpu::DescriptorHeap rtv;
    std::uint32_t rtv_slot = 0;
    gpu::DescriptorHeap srv;
    std::uint32_t colour_slot = 0, material_slot = 0, depth_slot = 0;
    gpu::Viewport viewport;
    gpu::Rect scissor;
};

class GradePass {
public:
    explicit GradePass(gpu::Device& device) : device_(device) {}
    ~GradePass() { release(); }
    GradePass(const GradePass&) = delete;
    GradePass& operator=(const GradePass&) = delete;

    // Builds the root signature and pipeline for `format` with `samples`
    // samples; false (and not ready) when a shader does not compile or an
    // object cannot be made, with one line on standard error.
    bool init(const gpu::ShaderCache& cache, gpu::Format format = gpu::Format::r8g8b8a8_unorm,
              std::uint32_t samples = 1);
    bool ready() const { return ready_; }
    // Records the grade; nothing unless ready.
    void draw(gpu::CommandList& list, const GradeTargets& targets, const GradeConstants& constants) const;
    unsigned compiled() const { return compiled_; }
    unsigned from_cache() const { return from_cache_; }

private:
    void release();

    gpu::Device& device_;
    gpu::RootSignature root_;
    gpu::Pipeline pipeline_;
    bool ready_ = false;
    unsigned compiled_ = 0, from_cache_ = 0;
};

}  // namespace qel::atmosphere
