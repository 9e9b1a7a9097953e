#include "runtime/renderer/passes/blit_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/renderer/rules/hud/hud_text.h"

namespace qel::scene_render {

void BlitPass::order(const scene::SceneFrame& frame, std::size_t& honoured) {
    order_.clear();
    icons_.clear();
    for (std::uint32_t i = 0; i < frame.blits.size(); ++i) {
        const scene::BlitRecord& b = frame.blits[i];
        const std::int64_t row = std::abs(static_cast<std::int64_t>(b.y));
        BlitTexels t;
        if (b.kind == 0 && row >= 315 && row <= 331 && b.x >= 0 && b.x <= 511 && services_.describe(b.texture, t) &&
            t.width == 16 && t.height == 16)
            icons_.push_back(i);
        else
            order_.push_back(i);
    }
    honoured = order_.size();
    order_.insert(order_.end(), icons_.begin(), icons_.end());
}

BlitPassResult BlitPass::draw(const BlitPassInput& in) {
    BlitPassResult result;
    const scene::SceneFrame& frame = *in.frame;
    const LayerMapping& map = in.mapping;
    if (map.active) submitter_.forced_pipeline = in.layer_pipeline;
    if (in.blits && !frame.blits.empty()) {
        const float w = static_cast<float>(frame.state.ram_21d1f0), h = static_cast<float>(frame.state.ram_21d1f8);
        const float sx = w > 0.0f ? w / 512.0f : 1.0f, sy = h > 0.0f ? h / 384.0f : 1.0f;
        std::size_t honoured = 0;
        order(frame, honoured);
        const bool cues = services_.turbo_cues();
        glyphs_.clear();
        Tex font;
        if (!services_.shop_lettering(frame, glyphs_, font)) glyphs_.clear();
        for (std::size_t n = 0; n < order_.size(); ++n) {
            const scene::BlitRecord& blit = frame.blits[order_[n]];
            const std::uint8_t alpha = n < honoured ? blit.byte_9 : 0;
            BlitTexels texels;
            if (!services_.describe(blit.texture, texels)) {
                if (result.not_describable < 8) result.missing_ids[result.not_describable] = blit.texture;
                ++result.not_describable;
                continue;
            }
            Tex tex;
            if (!services_.texture(blit.texture, tex)) {
                if (result.not_ready < 8) result.missing_ids[result.not_ready] = blit.texture | 0x80000000u;
                ++result.not_ready;
                continue;
            }
            const rules::ShopGlyph* glyph = order_[n] < glyphs_.size() && glyphs_[order_[n]].character != 0
                                                ? &glyphs_[order_[n]]
                                                : nullptr;
            if (glyph != nullptr) {
                tex = font;
            } else if (blit.kind == 2) {
                Tex movie;
                if (services_.movie_texture(blit, tex, movie)) tex = movie;
            }
            BlitRect rect = blit_rect(blit, texels, sx, sy);
            if (glyph != nullptr) {
                // The glyph's cell of the 16 x 8 grid of 16-texel cells in
                // the 256 x 128 font, at the glyph's own place and size.
                const int c = static_cast<std::int8_t>(glyph->character);
                rect.left = glyph->x * sx;
                rect.right = rect.left + glyph->advance * sx;
                rect.top = (383.0f - glyph->top) * sy;
                rect.bottom = rect.top - glyph->size * sy;
                rect.s0 = static_cast<float>(c % 16 * 16);
                rect.s1 = rect.s0 + static_cast<float>(rules::shop_advance(char(c))) * 0.25f;
                rect.t0 = static_cast<float>(c / 16 * 16);
                rect.t1 = rect.t0 + 16.0f;
            }
            if (rect.empty()) continue;
            if (blit_masks_tiles(blit, alpha)) {
                const float fx = (blit.half_10 & blit_flag::unscaled) ? 1.0f : sx;
                const float fy = (blit.half_10 & blit_flag::unscaled) ? 1.0f : sy;
                result.tile_mask |= tile_bits(rect.left / fx, rect.right / fx, rect.bottom / fy, rect.top / fy);
            }
            if (in.trace != nullptr) {
                char line[320];
                const int n = std::snprintf(
                    line, sizeof line,
                    "BLIT tex=%08x %ux%u x=%.1f..%.1f y=%.1f..%.1f st=%.3g..%.3g,%.3g..%.3g state=%u colour=%08x "
                    "alpha=%u fl=%x cls=%u\n",
                    blit.texture, texels.width, texels.height, double(rect.left / sx), double(rect.right / sx),
                    double(rect.bottom / sy), double(rect.top / sy), double(rect.s0), double(rect.s1),
                    double(rect.t0), double(rect.t1), unsigned{blit.byte_8}, blit.word_48, unsigned{blit.byte_9},
                    unsigned{blit.half_10}, unsigned{blit.kind});
                if (n > 0) in.trace->append(line, std::min<std::size_t>(std::size_t(n), sizeof line - 1));
            }
            // Onto the target: output units, the depth, texture coordinates
            // over the bound texture's larger side.
            const float tw = static_cast<float>(std::max<std::uint32_t>(tex.width, 1));
            const float th = static_cast<float>(std::max<std::uint32_t>(tex.height, 1));
            const float m = std::max(tw, th);
            Quad q;
            q.left = (rect.left + map.margin) * map.scale;
            q.right = (rect.right + map.margin) * map.scale;
            q.top = rect.top;
            q.bottom = rect.bottom;
            q.u0 = rect.s0 * m / (tw * 256.0f);
            q.u1 = rect.s1 * m / (tw * 256.0f);
            q.vt = rect.t0 * m / (th * 256.0f);
            q.vb = rect.t1 * m / (th * 256.0f);
            const float oow = blit.params[0];
            const float depth = oow != 0.0f ? in.view->screen_depth / oow : in.view->screen_depth;
            const bool picture = blit.kind == 3 && map.active;
            if (picture) q = whole_number_scaled(q, tex.width, tex.height, map.width, map.height, in.game_width);

            if (!ring_.mapped()) break;
            SceneVertex* out = ring_.reserve(6);
            if (out == nullptr) {
                ++result.dyn_dropped;
                break;
            }
            write_quad(q, depth, out);
            const std::uint32_t first = ring_.next_vertex();
            ring_.commit(6);
            if (in.exact565) {
                sink_.copy_destination();
                ++result.destination_copies;
            }
            if (!ring_.bound) {
                sink_.bind_upload_vertices();
                ring_.bound = true;
            }
            DrawConstants cb{};
            cb.flags = draw_flag::screen | draw_flag::affine;
            if (map.active) cb.flags |= draw_flag::no_jitter;
            if (picture) cb.flags |= draw_flag::tex0_point;
            cb.tint[0] = cb.tint[1] = cb.tint[2] = 1.0f;
            const DrawStateA state = blit_state(blit.half_10, glyph != nullptr ? glyph->colour : blit.word_48, alpha);
            if (!submitter_.submit(state, cb, &tex, nullptr, false, false)) break;
            sink_.draw(first, 6);
            ++result.blits;
            if (cues && result.hud_rects.size() < kMaxHudRects) {
                if (const std::uint32_t kind = services_.hud_kind(blit.texture); kind != 0) {
                    const float width = rect.right - rect.left;
                    const float unit = (blit.half_10 & blit_flag::unscaled) ? 1.0f : sx;
                    result.hud_rects.push_back({blit.texture, q.left, q.right, q.bottom, q.top, depth, q.u0, q.u1,
                                                q.vt, q.vb, blit.x, blit.y,
                                                static_cast<float>(blit.x) + width / unit * 0.5f, blit.list, kind});
                }
            }
            if (picture) {
                const float kx = static_cast<float>(map.width) / in.game_width;
                const float ky = static_cast<float>(map.height) / 384.0f;
                result.layer_rect = std::array<float, 4>{q.left * kx, (384.0f - q.top) * ky, q.right * kx,
                                                         (384.0f - q.bottom) * ky};
            }
        }
    }
    result.covered = tiles_covered(result.tile_mask);
    submitter_.forced_pipeline = {};
    return result;
}

}  // namespace qel::scene_render
