// The object pass's per-batch rules that need no device.
#include "runtime/renderer/passes/batch_plan.h"

#include <algorithm>

namespace qel::scene_render {

namespace {

// Indexed by the low three bits of the flow mode; texture_scroll reads it from index 2 up.
constexpr float kFlowModeScale[8] = {1, 1, 1, 1, 0.5f, 0.5f, 0.25f, 0.25f};

bool blends_alpha(const DrawStateA& s) {
    return s.blend_src == glide_blend::src_alpha && s.blend_dst == glide_blend::one_minus_src_alpha;
}

}  // namespace

// A selector below -1 overrides every textured batch, -1 overrides none, and 0 or above only the
// batch whose low 16 bits match: selector 5 picks 0x00120005. An override id of 0 means there is
// none.
TextureChoice texture_choice(std::uint32_t batch_texture, std::uint32_t override_id, std::int16_t selector) {
    if (override_id != 0 && batch_texture != texture_id::kNone &&
        (selector < -1 || (selector != -1 && std::uint16_t(selector) == (batch_texture & 0xFFFFu))))
        return {override_id, true};
    return {batch_texture, false};
}

bool keeps_own_cutout(bool own_cutout, bool override_cutout, bool override_range) {
    return own_cutout && (override_range || !override_cutout);
}

std::uint32_t two_texture_kind(std::uint8_t combine_mode) {
    switch (combine_mode) {
    case 9:
    case 10: return 0;
    case 2:
    case 5: return 2;
    case 6:
    case 7: return 3;
    default: return 1;
    }
}

// Only selector -3 changes the plan. Without a texture, env1 needs bit 1 of the part flags set and
// bits 2 and 4 clear: 0x03 qualifies, 0x06 does not.
ShadePlan shade_plan(std::uint32_t mesh_shade_mode, std::int16_t selector, std::int8_t kind, bool textured,
                     bool draws_override, std::uint32_t part_flags) {
    ShadePlan p;
    p.shade_mode = mesh_shade_mode;
    if (selector != -3) return p;
    if (draws_override) {
        const bool env_kind = kind == 2 || kind == 3 || kind == 10 || kind == 14 || kind == 15;
        p.env1 = (textured && env_kind) || (!textured && (part_flags & 0x16u) == 2);
    }
    if (textured && (kind == 2 || kind == 3)) p.shade_mode = 0;
    return p;
}

std::array<float, 4> texture_scroll(const FlowEntry& e, std::uint8_t flow_mode) {
    const std::uint8_t a = flow_mode & 7u;
    float u_offset = e.u_offset, v_offset = e.v_offset;
    // Even modes scale u and odd modes scale v. Mode 6 with a u_offset of 0.5 gives 0.5 * 0.25 *
    // 256 = 32.
    if (a >= 2) {
        if (a % 2 == 0) u_offset *= kFlowModeScale[a];
        else v_offset *= kFlowModeScale[a];
    }
    return {e.u_scale, e.v_scale, 256.0f * u_offset, 256.0f * v_offset};
}

// The depth is held at near_value or more, so a positive near_value keeps the divisor from
// reaching zero or changing sign. Bias 2 at depth 64 gives 1.0.
float depth_bias(std::int16_t bias, float near_value, float view_depth) {
    return float(bias) * 32.0f / std::max(near_value, view_depth);
}

bool culls_back_faces(const CullFacts& f, const DrawStateA& s) {
    if (f.mesh_kind == 7 && f.textured && f.opaque_texture && f.light_map && s.depth_test && s.depth_write &&
        blends_alpha(s) && !f.exact565)
        return s.c1[3] != 1.0f;
    // Back faces stay visible only when every condition above holds and c1[3] is exactly 1.0.
    return true;
}

// Glow wins over the other outcomes, and a soft card over cutout blending. A max_alpha of 180 is
// already too high for a soft card.
CardPlan card_plan(const CardFacts& f, const DrawStateA& s) {
    CardPlan p;
    if (f.glow) {
        p.glow_card = true;
        p.beacon = f.beacon;
    } else if (s.depth_write && !f.exact565 && blends_alpha(s) && f.texture != nullptr) {
        const Tex& t = *f.texture;
        if (!t.opaque && t.partial_alpha > 0.5f && t.max_alpha < 180) p.soft_card = true;
        else if (t.has_cutout && f.rt_active) p.cutout_blend = true;
    }
    return p;
}

// Cutout textures that blend and write depth get a reference of at least 8, so that almost clear
// texels do not write depth: 4 becomes 8, 20 stays.
std::uint8_t alpha_reference(const DrawStateA& s, bool glow, bool exact565, const Tex* texture) {
    if (!glow && blends_alpha(s) && !exact565 && s.depth_write && texture != nullptr && texture->has_cutout &&
        s.alpha_ref < 8)
        return 8;
    return s.alpha_ref;
}

bool requests_opaque_output(const OpaqueFacts& f, const DrawStateA& s, const DrawConstants& cb) {
    if (!f.early_depth || f.exact565 || !s.depth_test) return false;
    constexpr std::uint32_t kAllowed = draw_flag::fog_on | draw_flag::tex0_point;
    // A reference of 128 passes only with a single sample, and 129 or more never does. Of flag
    // bits 8 to 21, only the two in kAllowed may be set.
    const bool refused = s.alpha_ref >= 129 || (cb.flags & 0x003FFF00u & ~kAllowed) != 0 ||
                         (cb.rtpad2 & ((1u << 28) | (1u << 31))) != 0 || (cb.rtpad1 & 0xFF00u) != 0 ||
                         (s.alpha_ref == 128 && f.samples > 1);
    if (refused) return false;
    const bool opaque_texture = f.texture == nullptr || (f.texture->opaque && !f.texture->has_cutout);
    // The alpha must be known in advance to be exactly 1.0; a batch without a texture counts as
    // having an opaque one.
    return known_alpha(s.combine, s.c0[3], s.c1[3], opaque_texture) == 1.0f;
}

}  // namespace qel::scene_render
