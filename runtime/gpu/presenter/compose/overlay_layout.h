// The menu overlay's placement on the frame (projection and scissors), the
// placement rule of the 2D layer over the native scene, and the table of
// overlay texture descriptors shared by uploaded and external textures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "runtime/gpu/device/presentation/overlay_frame.h"
#include "runtime/gpu/device/types.h"
#include "runtime/gpu/presenter/presenter_shader.h"

namespace qel::gpu {

namespace hud_layout {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
};

struct LayerInput {
    std::uint32_t width = 0, height = 0;  // the layer's texels; 0 = not given
    float layer_aspect = 0.0f;            // 0.1 or less: none
    float picture_aspect = 0.0f;          // 0.1 or less: 4:3
    bool integer = false;                 // whole-number scale
};

// Where the 2D layer goes inside the picture rectangle `rect`.
Rect layer_rect(const Rect& rect, const LayerInput& input);

}  // namespace hud_layout

// The overlay's projection (four float4 registers, row-major) for its
// coordinate space.
void overlay_projection(const std::array<float, 2>& pos, const std::array<float, 2>& size, float out[16]);

// The scissor of a command on a target of `width` by `height`; none when
// it is empty.
struct ScissorRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const ScissorRect&, const ScissorRect&) = default;
};
std::optional<ScissorRect> overlay_scissor(const OverlayFrame& frame, const OverlayCommand& command,
                                           std::uint32_t width, std::uint32_t height);

// The 24 overlay descriptors (shader-resource views 3 to 26), the
// external textures that hold one, and the releases waiting three frames.
//
// When all descriptors are in use, a texture that finds none is not
// dropped for good: the external entry used longest ago (not in this
// frame) is released, so the texture gets a descriptor a few frames later;
// `starved_draws` counts the draws that had to wait.
class OverlayDescriptorTable {
public:
    static constexpr std::uint32_t kCount = 24;
    static constexpr std::uint64_t kReleaseDelay = 3;

    // The lowest free descriptor, now in use; none when all are.
    std::optional<std::uint32_t> acquire();
    // Frees `descriptor` once the frame counter reaches `frame_index` + 3.
    void release_later(std::uint64_t frame_index, std::uint32_t descriptor);
    // Frees the releases that are due at `frame_index`.
    void release_due(std::uint64_t frame_index);
    bool in_use(std::uint32_t descriptor) const { return used_[descriptor]; }
    std::uint32_t free_count() const;
    std::size_t waiting_releases() const { return deferred_.size(); }

    // An external texture's descriptor for `key` and `resource` in frame
    // `frame_index`. `write_view` is set when the caller must write a new
    // view at 3 + descriptor; `retire` lists the resources the table no
    // longer names (a replaced texture, or the entry that gave way to a
    // texture that found no descriptor). The source owns them; a caller
    // that holds references keeps them until the frame's slot comes back.
    struct Resolved {
        std::optional<std::uint32_t> descriptor;
        bool write_view = false;
        std::vector<Resource> retire;
    };
    Resolved resolve_external(std::uint64_t key, Resource resource, std::uint64_t frame_index);
    std::size_t external_count() const { return external_.size(); }
    // Draws that found no descriptor and wait for a later frame.
    std::uint64_t starved_draws() const { return starved_; }

private:
    struct External {
        Resource resource;
        std::uint32_t descriptor = 0;
        std::uint64_t last_used = 0;
    };
    std::array<bool, kCount> used_{};
    std::vector<std::pair<std::uint64_t, std::uint32_t>> deferred_;  // (free from frame, descriptor)
    std::unordered_map<std::uint64_t, External> external_;
    std::uint64_t starved_ = 0;
};

}  // namespace qel::gpu
