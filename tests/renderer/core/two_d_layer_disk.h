// The 2D layer tests' game disk: one 32 x 16 texture of one colour, and a
// blit of it at x 10, row 300.
#pragma once

#include <string>
#include <vector>

#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/scene/scene_frame.h"
#include "tests/renderer/core/frame_scene.h"

namespace qel::scene_render::test {

class OneBlitDisk final : public TextureSupply {
public:
    static constexpr std::uint32_t kId = 0x00070002u;
    bool describe(const scene::GuestRam&, std::uint32_t id, scene::TextureDesc& desc) override {
        if (id != kId) return false;
        desc = {};
        desc.id = id;
        desc.width = 32;
        desc.height = 16;
        return true;
    }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image, std::string&) override {
        return load(ram, id, image);
    }
    bool load(const scene::GuestRam&, std::uint32_t id, scene::Image& image) override {
        if (id != kId) return false;
        image.width = 32;
        image.height = 16;
        image.rgba = solid(32, 16, 0x30A0F0FFu);
        return true;
    }
    std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t) override { return {}; }
    std::string model_dir(const scene::GuestRam&, std::uint32_t) override { return ""; }
};

inline scene::BlitRecord one_blit() {
    scene::BlitRecord b;
    b.texture = OneBlitDisk::kId;
    b.x = 10;
    b.y = 300;
    b.w = b.h = -1;
    b.params[2] = b.params[4] = 1.0f;
    b.word_48 = 0xFF102030u;
    return b;
}

}  // namespace qel::scene_render::test
