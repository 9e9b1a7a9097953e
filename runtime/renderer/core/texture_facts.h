// What the names of the frame's textures tell the passes: the luminous,
// beacon and effect-class tests of the lighting, the finish and the glass
// and water names of the surfaces. The names come from the
// texture supply once per texture set, while a frame is recorded.
#pragma once

#include <cstdint>

#include "runtime/renderer/lighting/texture_names.h"
#include "runtime/renderer/rules/material_rules.h"
#include "runtime/renderer/surfaces/surface_classes.h"

namespace qel::scene_render {

struct FrameRequest;
class TextureSupply;

class TextureFacts {
public:
    // `request` is the renderer's frame being recorded (null between
    // frames: no names then); `supply` may be null (no names at all).
    TextureFacts(TextureSupply* supply, const FrameRequest* const& request);

    LightTextureCache& light() { return light_; }
    // The material rules' view of a texture's name.
    rules::TextureNames material_names(std::uint32_t texture);
    // Every per-set table is forgotten (the renderer's cache flush).
    void flush();
    // The names of one texture set's textures in index order (empty
    // between frames or without names).
    std::vector<std::string> names_of(std::uint32_t set) const;
    // The model folder of a texture set (empty between frames or without
    // a supply).
    std::string model_dir_of(std::uint32_t set) const;
    // Whether the renderer has a texture supply at all.
    bool has_supply() const { return supply_ != nullptr; }

private:
    TextureSupply* supply_;
    const FrameRequest* const& request_;
    LightTextureCache light_;
    surfaces::FinishCache finishes_;
};

}  // namespace qel::scene_render
