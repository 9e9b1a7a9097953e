// The draw constants of the last frame's draws (or only its textured ones)
// as the recording device holds them in the renderer's draw-constant ring.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/shader/scene_shader_layout.h"

namespace qel::scene_render::test {

inline std::vector<DrawConstants> draw_constants(gpu::RecordingDevice& device, std::uint32_t draws,
                                                 bool textured_only = false) {
    std::vector<DrawConstants> out;
    for (std::uint32_t id = 1; id < 4096; ++id) {
        const gpu::Resource r{id};
        try {
            if (device.buffer_desc(r).name != "draw constants") continue;
        } catch (const std::exception&) {
            continue;
        }
        const auto* base = static_cast<const std::uint8_t*>(device.map(r));
        for (std::uint32_t i = 0; i < draws; ++i) {
            DrawConstants cb;
            std::memcpy(&cb, base + std::size_t(kDrawConstantSlot) * i, sizeof cb);
            static const DrawConstants kUnwritten{};
            if (std::memcmp(&cb, &kUnwritten, sizeof cb) == 0) continue;  // the other frame slot's ring
            if (!textured_only || (cb.flags & draw_flag::tex0) != 0) out.push_back(cb);
        }
    }
    return out;
}
inline std::vector<DrawConstants> textured_draw_constants(gpu::RecordingDevice& device, std::uint32_t draws) {
    return draw_constants(device, draws, true);
}

}  // namespace qel::scene_render::test
