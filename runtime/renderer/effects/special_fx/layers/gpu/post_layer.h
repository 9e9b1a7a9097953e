// What the layers over the post header (ribbon, echo, distortion, screen,
// rim) have in common: the device they were made on, the one post root
// signature, the GPU timer and the quality switch; their shader entries
// compiled from the layer's own shader file; the binding every draw of
// theirs starts with; and the release of what they hold.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "runtime/renderer/effects/special_fx/layers/core/layer.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/timer.h"

namespace qel::spfx {

// The viewport and scissor of a view: the whole target, cut to the view's
// clip rectangle (a zero right or bottom edge meaning the target's).
[[nodiscard]] gpu::Viewport view_viewport(const SpfxView& view);
[[nodiscard]] gpu::Rect view_scissor(const SpfxView& view);

class SpfxPostLayer : public SpfxLayer {
public:
    void resolve(gpu::CommandList& list, std::uint32_t slot) override { timer_.resolve(list, slot); }
    double read_ms(std::uint32_t slot) override { return timer_.read_ms(slot); }

protected:
    // `text`: the layer's shader file (which includes the post header);
    // `shader_name`: the name its cache files carry ("ribbon", "echo", ...).
    SpfxPostLayer(const std::string& text, const char* shader_name) : text_(text), shader_name_(shader_name) {}

    // The layer's init: shutdown() first; false without a device; then the
    // post root, the layer's own objects (`make()`) and the timer. An
    // exception releases everything made (shutdown()) and goes on.
    template <class Make>
    bool init_post(const SpfxInitContext& ctx, Make&& make) {
        shutdown();
        if (ctx.device == nullptr) return false;  // no device: the layer cannot exist
        device_ = ctx.device;
        high_ = ctx.high;
        samples_ = ctx.samples;
        format_ = ctx.color_format;
        cache_ = ctx.cache;
        try {
            root_ = make_post_root(*device_);
            make();
            timer_.init(*device_);
        } catch (...) {
            shutdown();
            throw;
        }
        return true;
    }
    // One entry point of the layer's shader file, for the scene's samples.
    [[nodiscard]] gpu::ShaderCode entry(const char* name, const char* profile) const;
    // A pipeline on the post root into the scene colour (RGB written).
    [[nodiscard]] gpu::Pipeline scene_pipeline(const gpu::ShaderCode& vs, const gpu::ShaderCode& ps,
                                               PostBlend blend) const;
    // The view's viewport, scissor and the scene colour target.
    static void bind_view(gpu::CommandList& list, const SpfxRecordContext& ctx, const SpfxView& view);
    // The post root, the heap, the constants at `cb` and the scene depth.
    void bind_root(gpu::CommandList& list, const SpfxRecordContext& ctx, const BufferSpan& cb) const;
    // Releases the timer, `pipelines` and the root signature, and forgets
    // the device; the layer's other objects are its own to release first.
    void release_post(std::initializer_list<gpu::Pipeline*> pipelines);

    gpu::Device* device_ = nullptr;
    gpu::RootSignature root_;
    LayerTimer timer_;
    bool high_ = false;

private:
    const std::string& text_;
    const char* shader_name_;
    std::uint32_t samples_ = 1;
    gpu::Format format_ = gpu::Format::r8g8b8a8_unorm;
    const gpu::ShaderCache* cache_ = nullptr;
};

}  // namespace qel::spfx
