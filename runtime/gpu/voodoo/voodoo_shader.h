// GPU Voodoo renderer: the HLSL text of the pixel-pipeline shader (entry
// points vs_main and ps_main) and the layout of its per-draw constants.
#pragma once

#include <cstdint>

namespace qel::gpu {

extern const char* const voodoo_shader_source;

// Bits of DrawConstants::flags.
namespace voodoo_flag {
enum : uint32_t { tex0 = 1, tex1 = 2, tmu_config = 4, raw = 8, exact = 16, fill = 32, float_depth = 64 };
}

// The shader's constant buffer `Draw`, 400 bytes.
struct DrawConstants {
    uint32_t fbzcp, fogmode, alphamode, fbzmode;
    uint32_t texmode[2], tlod[2], tdetail[2];
    uint32_t color0, color1, fogcolor, zacolor, chromakey, chromarange, stipple, flags, yorigin, scale;
    float rt_w, rt_h, ymul, yadd;
    uint32_t wmask0, hmask0, wmask1, hmask1;
    float two32, inv_two32, inv_two24, f256;
    uint32_t miplevel0, miplevel1, reserved0, reserved1;
    uint32_t fog[64];
};
static_assert(sizeof(DrawConstants) == 400);

}  // namespace qel::gpu
