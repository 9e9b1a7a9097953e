// Normalised pipeline key of a Voodoo triangle: the seven register words that
// select (and specialise) a rasterizer instance.
#pragma once

#include <cstdint>

#include "runtime/graphics/raster/voodoo_regs.h"

namespace voodoo {

// Bits of the `generic` word.
namespace generic_bits {
constexpr uint32_t tmu0 = 1u << 0;           // TMU0 takes part
constexpr uint32_t tmu1 = 1u << 1;           // TMU1 takes part
constexpr uint32_t tmu0_passthru = 1u << 2;  // TMU0 outputs its own texel; TMU1 is not sampled
constexpr uint32_t tmu1_passthru = 1u << 3;  // TMU1 outputs its own texel
}  // namespace generic_bits

struct rasterizer_params {
    uint32_t generic = 0;
    uint32_t fbzcp = 0;
    uint32_t alphamode = 0;
    uint32_t fogmode = 0;
    uint32_t fbzmode = 0;
    uint32_t texmode0 = 0xFFFFFFFF;
    uint32_t texmode1 = 0xFFFFFFFF;

    // Normalises the current registers (a null TMU register file: that unit is absent).
    void compute(const voodoo_regs& fbi, const voodoo_regs* tmu0, const voodoo_regs* tmu1);

    uint32_t hash() const;
    bool operator==(const rasterizer_params&) const = default;
};

// True when the colour or alpha combine of fbzColorPath reads the texel
// (other than through the per-pixel local-colour choice of bit 7).
bool color_path_uses_texel(uint32_t fbzcp);

// True when a TMU combine outputs its own texel unchanged; has_other says
// whether the unit receives another unit's output.
bool tmu_combine_is_passthrough(uint32_t texmode, bool has_other);

}  // namespace voodoo
