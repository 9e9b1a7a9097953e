// Normalised pipeline key of a Voodoo triangle.
#include "runtime/graphics/raster/rasterizer_params.h"

#include <bit>

#include "runtime/graphics/raster/texture.h"

namespace voodoo {
namespace {

// One combine (colour or alpha) as fields: which inputs enter the product,
// its factor code and whether the factor is reversed.
struct combine_terms {
    bool zero_other;
    bool sub_local;
    uint32_t factor;
    bool reverse;
};

// The product (other - local) x factor contributes nothing that depends on
// the other input when the input is zero, or when the reversed factor is a
// zero and only the non-negative other input enters (the product then
// shifts to 0).
bool factor_is_zero(uint32_t code, bool reverse, bool alpha) {
    if (!reverse) return false;
    return alpha ? (code == 0 || code >= 5) : (code == 0 || code >= 6);
}

// Does a product with these terms vary with `other` (other_texel) or with a
// factor that is texel-derived (factor_texel)?
bool product_uses_texel(const combine_terms& c, bool other_texel, bool factor_texel, bool alpha) {
    const bool input_zero = c.zero_other && !c.sub_local;
    if (input_zero) return false;
    if (factor_texel) return true;
    if (!other_texel || c.zero_other) return false;
    // Factor zero and input = other only: (other x 1) >> 8 is 0 for 0..255.
    return !(factor_is_zero(c.factor, c.reverse, alpha) && !c.sub_local);
}

}  // namespace

bool color_path_uses_texel(uint32_t fbzcp) {
    const bool other_rgb_texel = (fbzcp & 3) == 1;
    const bool other_alpha_texel = ((fbzcp >> 2) & 3) == 1;
    const combine_terms color{(fbzcp >> 8) & 1 ? true : false, (fbzcp >> 9) & 1 ? true : false, (fbzcp >> 10) & 7,
                              (fbzcp >> 13) & 1 ? true : false};
    const bool color_factor_texel = color.factor == 4 || color.factor == 5 || (color.factor == 2 && other_alpha_texel);
    const combine_terms alpha{(fbzcp >> 17) & 1 ? true : false, (fbzcp >> 18) & 1 ? true : false, (fbzcp >> 19) & 7,
                              (fbzcp >> 22) & 1 ? true : false};
    const bool alpha_factor_texel = alpha.factor == 4 || (alpha.factor == 2 && other_alpha_texel);
    return product_uses_texel(color, other_rgb_texel, color_factor_texel, false) ||
           product_uses_texel(alpha, other_alpha_texel, alpha_factor_texel, true);
}

bool tmu_combine_is_passthrough(uint32_t texmode, bool has_other) {
    // Colour: add the local colour, and a product that vanishes.
    const bool color_add_local = ((texmode >> 18) & 3) == 1;
    const bool color_input_zero = !has_other || ((texmode >> 12) & 1);
    const uint32_t cfactor = (texmode >> 14) & 7;
    const bool color_factor_zero = (cfactor == 0 || cfactor >= 6) && ((texmode >> 17) & 1);
    const bool color_ok = color_add_local && !((texmode >> 13) & 1) && (color_input_zero || color_factor_zero);

    const bool alpha_add_local = ((texmode >> 27) & 3) != 0;
    const bool alpha_input_zero = !has_other || ((texmode >> 21) & 1);
    const uint32_t afactor = (texmode >> 23) & 7;
    const bool alpha_factor_zero =
        (afactor == 0 || afactor >= 6 || (!has_other && afactor == 2)) && ((texmode >> 26) & 1);
    const bool alpha_ok = alpha_add_local && !((texmode >> 22) & 1) && (alpha_input_zero || alpha_factor_zero);
    return color_ok && alpha_ok;
}

void rasterizer_params::compute(const voodoo_regs& fbi, const voodoo_regs* tmu0, const voodoo_regs* tmu1) {
    generic = 0;
    fbzcp = fbi[voodoo_regs::fbzColorPath] & 0xF3FFFFFF;
    fbzmode = fbi[voodoo_regs::fbzMode] & ~0xC000u;
    const uint32_t am = fbi[voodoo_regs::alphaMode];
    const uint32_t a = (am & 1) ? (am & 0xFFFFFF) : (am & 0xFFFFF1);
    alphamode = (a & 0x10) ? a : (a & 0xFF);
    const uint32_t fm = fbi[voodoo_regs::fogMode];
    fogmode = (fm & 1) ? fm : 0;
    texmode0 = texmode1 = 0xFFFFFFFF;

    if (!(fbi[voodoo_regs::fbiInit3] & (1u << 6))) {
        if (tmu0 && !((*tmu0)[voodoo_regs::tLOD] & 0x20)) {
            texmode0 = normalise_texmode((*tmu0)[voodoo_regs::textureMode]);
            if ((*tmu0)[voodoo_regs::trexInit1] & (1u << 18)) texmode0 |= 0x80000000u;
            generic |= generic_bits::tmu0;
        }
        if (tmu1 && !((*tmu1)[voodoo_regs::tLOD] & 0x20)) {
            texmode1 = normalise_texmode((*tmu1)[voodoo_regs::textureMode]);
            generic |= generic_bits::tmu1;
        }
    }
    if (generic == 0) return;

    if (!color_path_uses_texel(fbzcp)) {
        generic = 0;
        texmode0 = texmode1 = 0xFFFFFFFF;
        return;
    }
    if ((generic & generic_bits::tmu1) && tmu_combine_is_passthrough(texmode1, false)) {
        generic |= generic_bits::tmu1_passthru;
        texmode1 &= 0xC0000FFF;
    }
    if ((generic & generic_bits::tmu0) && !(texmode0 & 0x80000000u) &&
        tmu_combine_is_passthrough(texmode0, (generic & generic_bits::tmu1) != 0)) {
        generic = generic_bits::tmu0 | generic_bits::tmu0_passthru;
        texmode0 &= 0x40000FFF;
        texmode1 = 0xFFFFFFFF;
    }
}

uint32_t rasterizer_params::hash() const {
    return generic ^ alphamode ^ std::rotl(fbzcp, 12) ^ std::rotl(fogmode, 18) ^ std::rotl(texmode0, 24) ^
           std::rotl(texmode1, 30) ^ std::rotl(fbzmode, 6);
}

}  // namespace voodoo
