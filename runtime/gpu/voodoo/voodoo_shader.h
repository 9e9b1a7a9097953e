// GPU Voodoo renderer: the HLSL text of the pixel-pipeline shader (entry
// points vs_main and ps_main) and the layout of its per-draw constants.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel::gpu {

std::string_view voodoo_shader_source();

// Bits of DrawConstants::flags.
namespace voodoo_flag {
enum : uint32_t { tex0 = 1, tex1 = 2, tmu_config = 4, raw = 8, exact = 16, fill = 32, float_depth = 64, shader_depth = 128 };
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

// The scan-out shader (entry points vs_scanout and ps_scanout): the video
// output's conversion of a colour buffer's rows, dithered to 5-6-5 by each
// pixel's dither tag and looked up in the DAC tables, into the scan-out target.
std::string_view scanout_shader_source();

// Bits of LatchConstants::flags.
namespace latch_flag {
enum : uint32_t { blank = 1, clut = 2 };
}

// The scan-out shader's constant buffer `Latch`, 144 bytes.
struct LatchConstants {
    uint8_t clut[128];  // red (32 entries), green (64), blue (32)
    uint32_t flags;
    uint32_t yorigin;  // the Y origin row for fills dithered from it
    uint32_t scale;
    uint32_t height;  // target height in Voodoo rows
};
static_assert(sizeof(LatchConstants) == 144);

}  // namespace qel::gpu
