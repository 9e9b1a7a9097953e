// The sky's HLSL: a full-screen triangle at depth 0 and the pixel entry
// points that paint the empty pixels of the 3D window with the realm's sky
// and lay aerial perspective and height fog over the far surfaces. The sky
// table (entries 0..18) is read as a structured buffer; until it has been
// measured the sky is drawn from the realm's authored mood colour.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/gpu/device/root_signature.h"

namespace qel::atmosphere {

namespace sky_root {
constexpr std::uint32_t constants = 0;  // b0: SkyCB (a constant-buffer view)
constexpr std::uint32_t colour = 1;     // t0: a copy of the scene colour
constexpr std::uint32_t depth = 2;      // t1: the scene depth (reverse, 0 = empty)
constexpr std::uint32_t table = 3;      // t2: the sky table
constexpr std::uint32_t tiles = 4;      // t7: the void tile map (one float4 per 64 x 64 tile)
constexpr std::uint32_t clouds = 5;     // t3..t4: the resolved half-resolution clouds (with that path only)
}  // namespace sky_root

// Entries of the sky table the shaders read.
constexpr std::uint32_t kSkyTableEntries = 19;

// With `cloud_half` also the table of the resolved half-resolution clouds.
gpu::RootSignatureDesc sky_root_signature(bool cloud_half = false);
const std::string& sky_shader_text();
// "SKY_MS" when the depth is multisampled, "SKY_PANORAMA" for the test view,
// "SKY_CLOUD_HALF" with the half-resolution clouds, "SKY_DEBUG_VIEW" when
// the surface pass shows its weights (haze, backdrop filter, clouds).
std::vector<std::pair<std::string, std::string>> sky_macros(bool multisampled, bool panorama, bool cloud_half = false,
                                                             bool debug_view = false);
// FNV-1a over the text, the entry point's name and the variant bits.
std::uint64_t sky_shader_key(const std::string& entry, unsigned variant);
// "sky_ENTRY_VARIANT_KEY.cso"
std::string sky_shader_file(const std::string& entry, unsigned variant);

}  // namespace qel::atmosphere
