// The interface of the special-effects drawing layers. The scene renderer
// owns the layers and drives each one the same way: `init` once, then every
// frame `prepare` (CPU work on the published frame), `record` per stage in
// which the layer draws, `mask` for the upscaler's reactive mask, `resolve`
// at the end of the frame's list and `read_ms` once the slot's GPU work has
// finished; `shutdown` ends it. Per-frame GPU objects exist once per frame
// slot (two frames in flight).
#pragma once

#include <cstdint>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/effects/special_fx/frame/frame_model.h"

namespace qel::spfx {

// The points of the renderer's pass sequence at which layers record.
namespace stage {
constexpr std::uint32_t surface = 1;  // after the opaque scene, water and decals
constexpr std::uint32_t effects = 2;  // after the renderer's own particle effects
constexpr std::uint32_t overlay = 4;  // after the screen-space fog
constexpr std::uint32_t mask = 4;     // the stage value of the mask call
}  // namespace stage

// Layer ids: the recipe layer bits of the tune files.
namespace layer_id {
constexpr std::uint32_t rim = 0x02;  // shared with the light pass
constexpr std::uint32_t particles = 0x04;
constexpr std::uint32_t ribbons = 0x08;
constexpr std::uint32_t distortion = 0x10;
constexpr std::uint32_t decals = 0x20;
constexpr std::uint32_t echo = 0x40;
constexpr std::uint32_t screen = 0x80;
}  // namespace layer_id

// Bytes of a buffer from an offset on, as the GPU reads them.
struct BufferSpan {
    gpu::Resource buffer;
    std::uint64_t offset = 0;
};

// What every layer's `init` gets, filled once by the renderer.
struct SpfxInitContext {
    gpu::Device* device = nullptr;
    std::uint32_t samples = 1;       // of the scene colour and depth targets; SP_SAMPLES of every shader
    bool high = false;               // the high special-effects level
    const gpu::ShaderCache* cache = nullptr;  // null or disabled: every shader is compiled
    gpu::Format color_format = gpu::Format::r8g8b8a8_unorm;
    gpu::Format mask_format = gpu::Format::r8_unorm;
    bool gpu_fx = false;             // the renderer runs its own GPU particle effects
};

// What `record` and `mask` get, filled by the renderer per call. Descriptor
// numbers are slots of the renderer's shader-visible heap `heap`.
struct SpfxRecordContext {
    gpu::CommandList* list = nullptr;
    gpu::Device* device = nullptr;
    std::uint32_t slot = 0;   // frame slot, 0 or 1
    std::uint32_t stage = 0;  // stage::*; stage::mask in the mask call
    gpu::TargetView target;       // the scene colour target; bound again by a layer that switches
    gpu::TargetView mask_target;  // the reactive mask, only in the mask call
    gpu::DescriptorHeap heap;     // the shader-visible heap
    std::uint32_t depth_srv = 0;  // the scene depth's view (multisampled as `samples` says)
    BufferSpan frame_cb;          // the renderer's per-frame constants
    // Copies the scene colour target into a readable copy and gives the
    // copy's descriptor; null in the surface stage.
    std::uint32_t (*copy_scene)(void* user) = nullptr;
    // Descriptor k of layer `layer` (layer_descriptor()).
    std::uint32_t (*srv)(void* user, std::uint32_t layer, std::uint32_t k) = nullptr;
    // Draws the listed scene nodes' coverage into `target`'s red channel;
    // null when the renderer has no node-mask resources.
    void (*node_mask)(void* user, const std::uint32_t* ids, std::uint32_t count, gpu::TargetView target) = nullptr;
    void* user = nullptr;
    std::uint32_t layer = 0;  // the layer's index in the renderer's list of kept layers
    // Space of the frame slot's upload ring; null when the ring is full.
    // Stores where the space lies for the GPU through `where` when given.
    void* (*upload)(void* user, std::uint64_t bytes, BufferSpan* where) = nullptr;
    const SpfxView* view = nullptr;
};

class SpfxLayer {
public:
    virtual ~SpfxLayer() = default;
    [[nodiscard]] virtual const char* name() const = 0;
    [[nodiscard]] virtual std::uint32_t id() const = 0;
    [[nodiscard]] virtual std::uint32_t stages() const = 0;
    // Creates the GPU objects; false (a missing picture) or an exception
    // drops the layer.
    virtual bool init(const SpfxInitContext& ctx) = 0;
    virtual void prepare(const SpfxFrame& frame, const SpfxView& view) = 0;
    virtual void record(const SpfxRecordContext& ctx) = 0;
    // The layer's share of the reactive mask; most layers have none.
    virtual void mask(const SpfxRecordContext& ctx) { (void)ctx; }
    virtual void resolve(gpu::CommandList& list, std::uint32_t slot) = 0;
    // GPU milliseconds measured in `slot`; 0 without a measurement.
    virtual double read_ms(std::uint32_t slot) = 0;
    // Releases every GPU object still held; a second call does nothing.
    virtual void shutdown() = 0;
};

// The first of the 64 heap slots of the layers' descriptors, and slot k of
// layer `layer` (both saturating at 7).
constexpr std::uint32_t kLayerDescriptorBase = 16184;
constexpr std::uint32_t layer_descriptor(std::uint32_t layer, std::uint32_t k) {
    return kLayerDescriptorBase + 8 * (layer < 7 ? layer : 7) + (k < 7 ? k : 7);
}

// Milliseconds between two timestamps of a device ticking `frequency` per
// second; 0 when the end is not after the begin or the frequency is unknown.
double timestamp_ms(std::uint64_t begin, std::uint64_t end, std::uint64_t frequency);

}  // namespace qel::spfx
