// Draw state rules.
#include "runtime/renderer/states/draw_state.h"

#include <algorithm>
#include <cmath>

namespace qel::scene_render {

namespace {

// Turns the flag words, colours and view depth of objects, blits, polygons and particles into a
// DrawStateA, and packs combine words. The rules start from the struct's defaults, choose a
// combine word and two constant colours, and let flag bits override blending, fog, alpha reference
// and depth. For objects, blits and polygons alpha is 255 minus a transparency byte, unless a
// depth fade or a fixed colour replaces it. The two combine encoders rewrite their own bits of a
// word and keep the other's, so they can be chained on one word. Nothing is remembered between
// calls.
constexpr std::uint32_t bit(unsigned n) { return 1u << n; }

// Clamped to 0..255 after truncation to an integer.
std::uint32_t clamp_byte(float v) {
    if (!(v > 0.0f)) return 0;  // negatives and NaN
    return static_cast<std::uint32_t>(std::min(std::trunc(v), 255.0f));
}

std::uint32_t grey(std::uint32_t g) { return g * 0x010101u; }

std::uint32_t argb(std::uint32_t alpha, std::uint32_t rgb) { return (alpha & 0xFFu) << 24 | (rgb & 0xFFFFFFu); }

// Both constants get the same colour, so it does not matter which one a combine word reads; kind 7
// in object_state is the one case that sets them apart.
void set_colours(DrawStateA& s, std::uint32_t c) {
    argb_to_rgba(c, s.c0);
    argb_to_rgba(c, s.c1);
}

// min(max(v, lo), 255) after truncation.
std::uint32_t depth_alpha(float v, float lo) { return clamp_byte(std::max(v, lo)); }

}  // namespace

std::uint32_t gr_color_combine(std::uint32_t word, std::uint32_t function, std::uint32_t factor, std::uint32_t local,
                               std::uint32_t other, std::uint32_t invert) {
    // Bits 0, 1, 4, 8 to 16, 26 and 27 are cleared, so nothing of an earlier colour call remains.
    // From word 0, function 3, factor 1, local 1 and other 1 give 0x4002411; gr_alpha_combine with
    // function 3, factor 4, local 1 and other 2 then makes it 0x4602439, a word object_state uses.
    constexpr std::uint32_t keep = (3u << 2) | (7u << 5) | (0x1FFu << 17) | (0xFu << 28);
    std::uint32_t w = word & keep;
    w |= (other & 3u) | (local & 1u) << 4 | (factor & 7u) << 10;
    // Bit 3 of the factor is stored inverted: factor 1 sets bits 10 and 13, factor 9 sets bit 10
    // alone.
    if ((factor & 8u) == 0) w |= bit(13);
    w |= (invert & 0xFFu ? 1u : 0u) << 16;
    switch (function) {
    case 0: w |= bit(8) | bit(26); break;
    case 1: w |= bit(8) | bit(14) | bit(26); break;
    case 2: w |= bit(8) | bit(15) | bit(26); break;
    case 4: w |= bit(14) | bit(26); break;
    case 5: w |= bit(15) | bit(26); break;
    case 6: w |= bit(9) | bit(26); break;
    case 7: w |= bit(9) | bit(14) | bit(26); break;
    case 8: w |= bit(9) | bit(15) | bit(26); break;
    case 9: w |= bit(8) | bit(9) | bit(14) | bit(26); break;
    case 16: w |= bit(8) | bit(9) | bit(15) | bit(26); break;
    // Function 3 and codes without a case add only bit 26, which the other cases set too.
    default: w |= bit(26); break;
    }
    return w;
}

std::uint32_t gr_alpha_combine(std::uint32_t word, std::uint32_t function, std::uint32_t factor, std::uint32_t local,
                               std::uint32_t other, std::uint32_t invert) {
    // Bit 27 is in neither encoder's mask, so it is clear after either call.
    constexpr std::uint32_t keep = 3u | bit(4) | bit(7) | (0x1FFu << 8) | bit(26) | (0xFu << 28);
    std::uint32_t w = word & keep;
    w |= (other & 3u) << 2 | (local & 3u) << 5 | (factor & 7u) << 19;
    if ((factor & 8u) == 0) w |= bit(22);
    if (invert != 0) w |= bit(25);
    switch (function) {
    case 0: w |= bit(17); break;
    case 1:
    case 2: w |= bit(17) | bit(24); break;
    case 4:
    case 5: w |= bit(24); break;
    case 6: w |= bit(18); break;
    case 7:
    case 8: w |= bit(18) | bit(24); break;
    case 9:
    case 16: w |= bit(17) | bit(18) | bit(24); break;
    default: break;
    }
    return w;
}

void argb_to_rgba(std::uint32_t c, float out[4]) {
    out[0] = float((c >> 16) & 0xFFu) / 255.0f;
    out[1] = float((c >> 8) & 0xFFu) / 255.0f;
    out[2] = float(c & 0xFFu) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

DrawStateA object_state(const ObjectStateInput& o, float depth, const float* tuning) {
    DrawStateA s;
    const std::uint32_t f = o.flags;
    const std::uint32_t a = 255u - (static_cast<std::uint16_t>(o.node_02) & 0xFFu);
    const float b = float(o.brightness);
    const std::uint32_t rgb = o.colour & 0xFFFFFFu;
    if (o.mesh_textured != 0) {
        int kind = o.mesh_kind;
        // The override moves kinds 10, 2 and 3 to the shared case of 14 and 15, so a kind 3 mesh
        // then takes its grey from tuning[7] instead of the black of its own case.
        if (o.override_selector == -3) {
            if (kind == 10) kind = 14;
            else if (kind == 2 || kind == 3) kind = 15;
        }
        // Any of these flags bypasses both the mesh kind and the depth fade. The tests below run
        // in order of precedence: white, cyan, the node's own colour, then a grey from its
        // brightness.
        if ((o.lod_flags & 0x1000u) || (f & (0x8000u | 0x1000u | 0x100u))) {
            s.combine = 0x542613a;
            if (f & 0x8000u) set_colours(s, 0xFFFFFFFFu);
            else if (o.lod_flags & 0x1000u) set_colours(s, 0xFF00FFFFu);
            else if (f & 0x100u) {
                set_colours(s, argb(a, rgb));
                s.combine = 0x460341a;
            } else {
                set_colours(s, argb(a, grey(clamp_byte(b + tuning[4]))));
                s.combine = 0x4602439;
            }
        } else {
            std::uint32_t alpha = a;
            if (f & 0x100400u) {
                // The fade replaces the node's own alpha. With 0x400, depth 8 gives 128 and depth
                // 1 gives 16; 32 is used only for a negative depth. Otherwise alpha is 0 up to
                // depth 5 and full from about depth 21.
                if (f & 0x400u) alpha = depth * 16.0f < 0.0f ? 32u : clamp_byte(depth * 16.0f);
                else alpha = depth_alpha((depth - 5.0f) * 16.0f, 0.0f);
            }
            switch (kind) {
            case 7:
                // The two constants differ here: c1 carries the alpha and the grey of tuning[5],
                // c0 the node's brightness with alpha 0.
                s.combine = 0x460743a;
                argb_to_rgba(argb(alpha, grey(clamp_byte(tuning[5]))), s.c1);
                argb_to_rgba(argb(0, grey(clamp_byte(b + tuning[6]))), s.c0);
                break;
            case 9:
            case 12:
                set_colours(s, argb(alpha, grey(clamp_byte(tuning[2] + b))));
                s.combine = 0x4602439;
                break;
            case 3:
                set_colours(s, argb(alpha, 0));
                s.combine = 0x400a11a;
                break;
            case 14:
            case 15:
                set_colours(s, argb(alpha, grey(clamp_byte(tuning[7]))));
                s.combine = 0x4602439;
                break;
            default:
                set_colours(s, argb(alpha, 0));
                s.combine = 0x4602c19;
                break;
            }
        }
        // These three tests are not exclusive. A later one overwrites the blend factors, but fog
        // cleared by an earlier one stays cleared: 0x800000 with 0x20000000 ends as one and zero,
        // fog 0 and alpha reference 128.
        if (f & 0x800000u) {
            s.blend_src = glide_blend::src_alpha;
            s.blend_dst = glide_blend::one;
            s.fog = 0;
        }
        if (f & 0x40000000u) {
            s.blend_src = glide_blend::other_colour;
            s.blend_dst = glide_blend::zero;
            s.fog = 0;
        }
        if (f & 0x20000000u) {
            s.blend_src = glide_blend::one;
            s.blend_dst = glide_blend::zero;
            s.alpha_ref = 128;
        }
    } else {
        if (f & 0x8000u) {
            s.combine = 0x542613a;
            set_colours(s, 0xFFFFFFFFu);
        } else if (f & (0x100u | 0x400u)) {
            std::uint32_t alpha = a;
            // Here 0x100000 is tested before 0x400, the reverse of the textured branch, and its
            // fade starts at depth 8, so depth 12 gives 64. The 0x400 fade has a floor of 32,
            // which depth 1 gets.
            if (f & 0x100000u) alpha = depth_alpha((depth - 8.0f) * 16.0f, 0.0f);
            else if (f & 0x400u) alpha = depth_alpha(depth * 16.0f, 32.0f);
            if (f & 0x100u) {
                set_colours(s, argb(alpha, rgb));
                s.combine = 0x460341a;
            } else {
                set_colours(s, argb(alpha, 0xFFFFFFu));
                s.combine = 0x4602c19;
            }
        } else {
            const std::uint32_t alpha = (f & 0x100000u) ? depth_alpha((depth - 8.0f) * 16.0f, 0.0f) : a;
            set_colours(s, argb(alpha, 0xFFFFFFu));
            s.combine = 0x4602c19;
        }
        // The factors are swapped against the textured branch: the source is added whole and the
        // destination is scaled by the source alpha.
        if (f & 0x800000u) {
            s.blend_src = glide_blend::one;
            s.blend_dst = glide_blend::src_alpha;
            s.fog = 0;
        }
        if (f & 0x40000000u) {
            s.blend_src = glide_blend::other_colour;
            s.blend_dst = glide_blend::zero;
            s.fog = 0;
        }
        if (f & 0x20000000u) s.alpha_ref = 128;
    }
    if (f & 0x40u) s.depth_test = 0;
    if (f & 0x80u) s.depth_write = 0;
    if ((f & 0x10000u) && (o.lod_flags & 1u)) s.depth_write = 0;
    return s;
}

DrawStateA blit_state(std::uint16_t flags, std::uint32_t colour, std::uint8_t alpha) {
    DrawStateA s;
    s.combine = (flags & 0x20u) ? 0x4022439u : 0x4482435u;
    // Transparency 0 becomes alpha 255; argb drops the top byte of the colour, so it cannot
    // disturb that alpha.
    set_colours(s, argb(255u - alpha, colour));
    s.fog = 0;
    return s;
}

DrawStateA poly_state(std::uint32_t colour, std::uint8_t alpha) {
    DrawStateA s;
    s.combine = 0x4482435u;
    set_colours(s, argb(255u - alpha, colour));
    return s;
}

DrawStateA particle_state(std::uint16_t flags, std::uint32_t system_flags) {
    DrawStateA s;
    set_colours(s, 0xFFFFFFFFu);
    // The two flags choose separate parts of the word: neither set gives 0x4603430, both set give
    // 0x4000030.
    s.combine = ((flags & 0x20u) ? 0x20u : 0x600020u) | ((flags & 0x10u) ? 0x4000010u : 0x4003410u);
    if (system_flags & 0x40000000u) {
        s.blend_src = glide_blend::other_colour;
        s.blend_dst = glide_blend::zero;
        s.fog = 0;
        s.depth_write = 0;
    } else if (system_flags & 0x800000u) {
        s.blend_src = glide_blend::one;
        s.blend_dst = glide_blend::src_alpha;
        s.fog = 0;
        s.depth_write = 0;
    }
    if (system_flags & 0x80u) s.depth_write = 0;
    if (system_flags & 0x40u) s.depth_test = 0;
    return s;
}

std::uint32_t shade_mode(bool textured, std::int8_t kind, bool lit) {
    if (!textured) return lit ? 1u : 2u;
    // An unlit mesh of kind 2 or 3 fails this test and the next one, and ends at 0.
    if ((kind == 2 || kind == 3) && lit) return 3u;
    if (kind == 5 || kind == 11 || kind == 12) return 4u;
    return 0u;
}

}  // namespace qel::scene_render
