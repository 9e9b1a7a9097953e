/*
 * Draws a frame's 2D blits, with the HUD art and lettering laid among them, as quads written to a
 * vertex ring. draw() fixes the drawing order, lets the HUD rules read the frame, then takes each
 * blit through blit_source, place_blit and draw_blit, and letters the kill counters last. Blits,
 * art quads and text all reach the device through emit(). A blit without a texture or a visible
 * rectangle is skipped, while one that emit() does not draw ends the loop. The scale in sx_ and
 * sy_ is set by draw() and must be in place before art_quad or art_text runs.
 */
#include "runtime/renderer/passes/blit_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/renderer/rules/hud/hud_text.h"

namespace qel::scene_render {

// Moves the 16 x 16 blits of kind 0 on rows 315 to 331 behind all others, each group keeping its
// own order. If only blit 1 of three qualifies, order_ becomes 0, 2, 1 and honoured is 2; draw()
// gives the entries from honoured onwards alpha byte 0 in place of their own.
void BlitPass::order(const scene::SceneFrame& frame, std::size_t& honoured) {
    order_.clear();
    icons_.clear();
    for (std::uint32_t i = 0; i < frame.blits.size(); ++i) {
        const scene::BlitRecord& b = frame.blits[i];
        const std::int64_t row = std::abs(static_cast<std::int64_t>(b.y));
        BlitTexels t;
        // describe() comes before the size tests because they read what it fills in; a blit it
        // cannot describe stays in the main group.
        if (b.kind == 0 && row >= 315 && row <= 331 && b.x >= 0 && b.x <= 511 && services_.describe(b.texture, t) &&
            t.width == 16 && t.height == 16)
            icons_.push_back(i);
        else
            order_.push_back(i);
    }
    // Taken before the icons are appended, or it would count them too.
    honoured = order_.size();
    order_.insert(order_.end(), icons_.begin(), icons_.end());
}

// Writes the quads and issues them as one draw. The result tells a missing mapping, a full ring
// and a refused state apart, though callers here only ask whether it was drawn.
BlitPass::Emit BlitPass::emit(const BlitPassInput& in, const Quad* quads, std::uint32_t count, float depth,
                              const DrawStateA& state, std::uint32_t extra_flags, const Tex& tex,
                              BlitPassResult& result) {
    if (!ring_.mapped()) return Emit::no_mapping;
    SceneVertex* out = ring_.reserve(6 * count);
    if (out == nullptr) {
        ++result.dyn_dropped;
        return Emit::ring_full;
    }
    for (std::uint32_t i = 0; i < count; ++i) write_quad(quads[i], depth, out + 6 * i);
    // Read before the commit, so that it names the first of the vertices just written, which the
    // draw below starts from.
    const std::uint32_t first = ring_.next_vertex();
    ring_.commit(6 * count);
    // The copy is made before this draw and again for each emit, so it holds what the earlier ones
    // drew.
    if (in.exact565) {
        sink_.copy_destination();
        ++result.destination_copies;
    }
    // The flag spares a rebind for each quad. Code that binds other vertices has to clear it, or
    // the next draw here would read from the wrong buffer.
    if (!ring_.bound) {
        sink_.bind_upload_vertices();
        ring_.bound = true;
    }
    DrawConstants cb{};
    cb.flags = draw_flag::screen | draw_flag::affine | extra_flags;
    if (in.mapping.active) cb.flags |= draw_flag::no_jitter;
    cb.tint[0] = cb.tint[1] = cb.tint[2] = 1.0f;
    // A refusal comes after the commit, so the ring space stays used although nothing is drawn.
    if (!submitter_.submit(state, cb, &tex, nullptr, false, false)) return Emit::refused;
    sink_.draw(first, 6 * count);
    return Emit::drawn;
}

// Draws a whole texture in white, with top and height in lines of the 384-line screen and the
// height running down. It goes straight to emit(), so it adds nothing to the tile mask or the
// count of blits.
bool BlitPass::art_quad(const BlitPassInput& in, const Tex& art, float left, float right, float top, float height,
                        BlitPassResult& result) {
    Quad q;
    q.left = out_x(in, left);
    q.right = out_x(in, right);
    q.top = top * sy_;
    q.bottom = (top - height) * sy_;
    q.u0 = 0.0f;
    q.u1 = 1.0f;
    q.vt = 0.0f;
    q.vb = 1.0f;
    return emit(in, &q, 1, in.view->screen_depth, blit_state(0, 0xFFFFFFu, 0), 0, art, result) == Emit::drawn;
}

// Letters a line of text from a font of 16 x 8 cells and returns the x after the last character,
// or 0 when a quad could not be drawn. Letters already issued then stay on screen and the rest are
// dropped.
float BlitPass::art_text(const BlitPassInput& in, const Tex& font, const std::string& text, float x, float top,
                         float size, std::uint32_t colour, std::uint8_t alpha, BlitPassResult& result) {
    const DrawStateA state = blit_state(0, colour, alpha);
    for (const char ch : text) {
        const int c = static_cast<unsigned char>(ch);
        if (c < 32 || c > 126) continue;
        // Advances count in 64ths of a cell: an advance of 32 at size 16 moves the pen by 8 units.
        // A space moves it without a quad, and characters outside 32..126 do not move it at all.
        const float advance = static_cast<float>(rules::shop_advance(char(c))) * size / 64.0f;
        if (c != ' ') {
            Quad q;
            q.left = out_x(in, x);
            q.right = out_x(in, x + advance);
            q.top = top * sy_;
            q.bottom = (top - size) * sy_;
            // The low four bits pick the column and the rest the row: 'A' (65) is column 1, row 4,
            // so u0 is 0.0625 and vt 0.5. The width divides by 1024, which is 16 cells of 64.
            q.u0 = static_cast<float>(c & 15) / 16.0f;
            q.u1 = q.u0 + static_cast<float>(rules::shop_advance(char(c))) / 1024.0f;
            q.vt = static_cast<float>(c >> 4) / 8.0f;
            q.vb = q.vt + 1.0f / 8.0f;
            if (emit(in, &q, 1, in.view->screen_depth, state, 0, font, result) != Emit::drawn) return 0.0f;
        }
        x += advance;
    }
    return x;
}

void BlitPass::kill_counters(const BlitPassInput& in, const rules::HudContext& ctx, const bool shown[4],
                             BlitPassResult& result) {
    const scene::GuestRam& ram = *in.ram;
    // Comes before the early returns, so the counters are updated even when no lettering is drawn.
    rules::update_kill_counters(ram, in.frame->state.game_state, *in.kill_counters);
    if (!in.hud || !in.hud->any() || ctx.state != 0x400Fu) return;
    Tex font;
    if (!services_.hud_art(rules::hud_slot::hud_font, font)) return;
    for (int p = 0; p < 4; ++p) {
        if (!shown[p]) continue;
        const float panel_x = static_cast<float>(ram.u16(0x152ED0u + 2u * std::uint32_t(p)));
        // Starts afresh for each panel. Text marked after_previous begins 2.5 units past the end
        // of the one before it; once a word fails, end stays 0 and the followers are skipped until
        // a text with its own place is drawn.
        float end = 0.0f;
        for (const rules::ArtText& t : rules::kill_lettering((*in.kill_counters)[std::size_t(p)].kills, panel_x)) {
            if (t.after_previous && end == 0.0f) continue;  // its word was not drawn
            const float x = t.after_previous ? end + 2.5f : t.x;
            end = art_text(in, font, t.text, x, t.top, t.size, t.colour, t.alpha, result);
        }
    }
}

// What the frame's blits share: the screen's scale over 512 x 384, the HD
// HUD rules' reading of the frame and the panels they show, the shop font.
struct BlitPass::BlitFrame {
    float sx = 1.0f, sy = 1.0f;
    bool cues = false;
    bool hud = false;
    rules::HudContext ctx;
    rules::HudArtRules::ArtQuad quad;
    // Set by place_blit as it meets each panel's blit and read by kill_counters after the loop.
    bool kill_panel_shown[4] = {false, false, false, false};
    Tex font;
};

// One blit as drawn: its record, texels and texture, the shop glyph it
// letters, its rectangle and whether it is a split bar.
struct BlitPass::BlitSource {
    const scene::BlitRecord* blit = nullptr;
    BlitTexels texels;
    Tex tex;
    // The game's own texture as the HUD rules know it; it stays the same when tex is replaced.
    rules::BlitTexture seen{};
    bool portrait = false;
    // Points into glyphs_, which therefore must not change while blits are being drawn.
    const rules::ShopGlyph* glyph = nullptr;
    BlitRect rect;
    bool split = false;
};

BlitPassResult BlitPass::draw(const BlitPassInput& in) {
    BlitPassResult result;
    const scene::SceneFrame& frame = *in.frame;
    const LayerMapping& map = in.mapping;
    // Forced for the whole pass and cleared just before the single return; an early return added
    // in between would leave it set for later users of the submitter.
    if (map.active) submitter_.forced_pipeline = in.layer_pipeline;
    if (in.blits && !frame.blits.empty()) {
        BlitFrame f;
        const float w = static_cast<float>(frame.state.ram_21d1f0), h = static_cast<float>(frame.state.ram_21d1f8);
        // A size of zero or less falls back to a scale of 1; a width of 640 gives 1.25.
        f.sx = w > 0.0f ? w / 512.0f : 1.0f, f.sy = h > 0.0f ? h / 384.0f : 1.0f;
        sx_ = f.sx;
        sy_ = f.sy;
        std::size_t honoured = 0;
        order(frame, honoured);
        f.cues = services_.turbo_cues();

        // The HD HUD rules read the frame and guest RAM before any blit is
        // drawn; off the exact and arcade-grid paths they change blits.
        f.hud = in.ram != nullptr && in.hud.has_value() && in.hud->any();
        // Runs even when no HUD rule is on, and f.hud then keeps the context from changing blits.
        // The callback only reports whether a slot's art is there and drops the texture.
        if (in.ram != nullptr && in.hud)
            f.ctx = hud_rules_.prepare(*in.ram, frame, *in.hud, [this](int slot) {
                Tex art;
                return services_.hud_art(slot, art);
            });
        // Captures this call's locals by reference, so the callback must not be kept beyond
        // draw().
        f.quad = [&](int slot, float left, float right, float top, float height) {
            Tex art;
            return services_.hud_art(slot, art) && art_quad(in, art, left, right, top, height, result);
        };
        glyphs_.clear();
        // If the rules want the shop font but its art is not there, glyphs_ stays empty and the
        // blits keep the game's own textures.
        if (f.hud && f.ctx.shop_font) {
            if (services_.hud_art(rules::hud_slot::hud_font, f.font)) glyphs_ = f.ctx.shop;
        } else if (!services_.shop_lettering(frame, glyphs_, f.font)) {
            glyphs_.clear();
        }
        for (std::size_t n = 0; n < order_.size(); ++n) {
            const std::size_t index = order_[n];
            const std::uint8_t alpha = n < honoured ? frame.blits[index].byte_9 : 0;
            // A true result means the rules have dealt with this blit, so it skips the steps
            // below, including the tile mask and the count.
            if (f.hud && hud_rules_.in_place(f.ctx, frame, index, {}, f.quad)) continue;
            BlitSource src;
            // The source comes first because the layout needs its texel size, its glyph and the
            // texture as seen.
            if (!blit_source(in, f, index, src, result) || !place_blit(in, f, index, src)) continue;
            if (!draw_blit(in, f, src, alpha, result)) break;
        }
        // Has to follow the loop, which finds out which panels are shown; it still runs when the
        // loop ended early.
        if (in.ram != nullptr && in.kill_counters != nullptr) kill_counters(in, f.ctx, f.kill_panel_shown, result);
    }
    result.covered = tiles_covered(result.tile_mask);
    submitter_.forced_pipeline = {};
    return result;
}

// The texture: an HD HUD replacement, the shop font for a shop glyph, the
// movie frame for a movie picture, else the game's (counted when it cannot
// be described or is not ready).
bool BlitPass::blit_source(const BlitPassInput& in, BlitFrame& f, std::size_t index, BlitSource& src,
                           BlitPassResult& result) {
    const scene::SceneFrame& frame = *in.frame;
    const scene::BlitRecord& blit = frame.blits[index];
    src.blit = &blit;
    if (!services_.describe(blit.texture, src.texels)) {
        if (result.not_describable < 8) result.missing_ids[result.not_describable] = blit.texture;
        ++result.not_describable;
        return false;
    }
    if (!services_.texture(blit.texture, src.tex)) {
        if (result.not_ready < 8) result.missing_ids[result.not_ready] = blit.texture | 0x80000000u;
        ++result.not_ready;
        return false;
    }
    // Recorded before any replacement, because the rules below and in place_blit judge a blit by
    // the game's texture and its hud_key.
    src.seen = rules::BlitTexture{src.texels.width, src.texels.height, src.tex.hud_key};
    bool replaced = false;
    if (f.hud) {
        const rules::HudReplacement r = rules::hud_replacement(*in.ram, f.ctx, frame, index, src.seen);
        // Art is fetched into a local, so a failed lookup leaves the game's texture in src.tex and
        // replaced false.
        Tex art;
        if (r.kind == rules::HudReplacement::art_slot && r.slot != rules::hud_slot::hud_font &&
            services_.hud_art(r.slot, art)) {
            src.tex = art;
            replaced = true;
            src.portrait = r.portrait;
        } else if (r.kind == rules::HudReplacement::panel_picture && services_.panel_picture(r.slot, art)) {
            src.tex = art;
            replaced = true;
        }
    }
    // Replacement art wins over lettering. The bounds test covers an empty or short glyph list,
    // and character 0 marks a blit without a glyph.
    src.glyph =
        !replaced && index < glyphs_.size() && glyphs_[index].character != 0 ? &glyphs_[index] : nullptr;
    if (src.glyph != nullptr) {
        src.tex = f.font;
    } else if (!replaced && blit.kind == 2) {
        Tex movie;
        // A kind 2 blit without a movie frame keeps the game's texture.
        if (services_.movie_texture(blit, src.tex, movie)) src.tex = movie;
    }
    return true;
}

// The blit's rectangle in game units: a shop glyph's cell, and where the HD
// panel art wants the player panels' pieces, the widened bar and its
// lettering. False when the layout hides the blit or leaves it empty.
bool BlitPass::place_blit(const BlitPassInput& in, BlitFrame& f, std::size_t index, BlitSource& src) {
    const scene::SceneFrame& frame = *in.frame;
    const float sx = f.sx, sy = f.sy;
    // A portrait is laid out as a 128 x 16 picture whatever its size.
    BlitRect& rect = src.rect;
    rect = blit_rect(*src.blit, src.portrait ? BlitTexels{128, 16, false} : src.texels, sx, sy);
    if (const rules::ShopGlyph* glyph = src.glyph; glyph != nullptr) {
        // The glyph's cell of the 16 x 8 grid of 16-texel cells in the
        // 256 x 128 font, at the glyph's own place and size.
        const int c = static_cast<std::int8_t>(glyph->character);
        rect.left = glyph->x * sx;
        rect.right = rect.left + glyph->advance * sx;
        rect.top = (383.0f - glyph->top) * sy;
        rect.bottom = rect.top - glyph->size * sy;
        // These are units of 256 across the font's larger side: 'A' (65) starts at s 16 and t 64,
        // and an advance of 32 spans 8 of the cell's 16 units.
        rect.s0 = static_cast<float>(c % 16 * 16);
        rect.s1 = rect.s0 + static_cast<float>(rules::shop_advance(char(c))) * 0.25f;
        rect.t0 = static_cast<float>(c / 16 * 16);
        rect.t1 = rect.t0 + 16.0f;
    }
    if (f.hud) {
        const rules::HudPlacement place = rules::hud_layout(*in.ram, f.ctx, frame, index, src.seen);
        if (place.applies) {
            if (place.hidden) return false;
            if (place.new_x) {
                rect.left = place.left * sx;
                rect.right = place.right * sx;
            }
            // The offsets come after the new edges, so they shift either the replaced or the
            // original rectangle; adding them first would lose them whenever new edges are given.
            rect.left += place.dx * sx;
            rect.right += place.dx * sx;
            if (place.new_y) {
                rect.bottom = place.bottom * sy;
                rect.top = place.top * sy;
            }
            rect.bottom += place.dy * sy;
            rect.top += place.dy * sy;
            if (place.kill_panel >= 0 && place.kill_panel < 4) f.kill_panel_shown[place.kill_panel] = true;
        }
        float top = 0, bottom = 0;
        if (rules::widened_bar(f.ctx, frame, index, rect.top, sy, top, bottom)) {
            rect.top = top;
            rect.bottom = bottom;
        }
        // Works from the edges as widened_bar left them, so it has to come second. Both edges move
        // by the same amount, which keeps the height.
        const float lift = rules::bar_glyph_shift(f.ctx, frame, index, rect.top, rect.bottom, sy);
        rect.top += lift;
        rect.bottom += lift;
        src.split = rules::is_split_bar(f.ctx, frame, index, src.seen);
    }
    return !rect.empty();
}

// The blit onto the target: its tiles masked, its trace line, its quads
// (output units, the depth, texture coordinates over the bound texture's
// larger side), its HUD rectangle for the turbo cues and a picture's layer
// rectangle.
bool BlitPass::draw_blit(const BlitPassInput& in, const BlitFrame& f, const BlitSource& src, std::uint8_t alpha,
                         BlitPassResult& result) {
    const scene::BlitRecord& blit = *src.blit;
    const BlitRect& rect = src.rect;
    const Tex& tex = src.tex;
    const LayerMapping& map = in.mapping;
    const float sx = f.sx, sy = f.sy;
    if (blit_masks_tiles(blit, alpha)) {
        // Dividing by the scale brings the edges back to the 512 x 384 units that tile_bits
        // expects: with sx 1.25 a right edge of 640 becomes 512. Unscaled blits were never
        // multiplied, hence 1.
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
            blit.texture, src.texels.width, src.texels.height, double(rect.left / sx), double(rect.right / sx),
            double(rect.bottom / sy), double(rect.top / sy), double(rect.s0), double(rect.s1), double(rect.t0),
            double(rect.t1), unsigned{blit.byte_8}, blit.word_48, unsigned{blit.byte_9}, unsigned{blit.half_10},
            unsigned{blit.kind});
        // snprintf returns the length it wanted, which can exceed the buffer, so the append is
        // capped at what was written; a negative result appends nothing.
        if (n > 0) in.trace->append(line, std::min<std::size_t>(std::size_t(n), sizeof line - 1));
    }
    // At least 1, so an empty texture cannot cause a division by zero below.
    const float tw = static_cast<float>(std::max<std::uint32_t>(tex.width, 1));
    const float th = static_cast<float>(std::max<std::uint32_t>(tex.height, 1));
    const float m = std::max(tw, th);
    Quad q;
    // The margin is added before scaling. With a game width of 640 and scale 1 it is 64, so the
    // 512-unit screen runs from 64 to 576.
    q.left = (rect.left + map.margin) * map.scale;
    q.right = (rect.right + map.margin) * map.scale;
    q.top = rect.top;
    q.bottom = rect.bottom;
    // Undoes the aspect scaling of blit_rect. A 128 x 16 texture has t scaled by 32, and 32 * 128
    // / (16 * 256) is 1, so a pair of 0..1 spans the whole texture. Replacement art of the same
    // aspect but another size gives the same result.
    q.u0 = rect.s0 * m / (tw * 256.0f);
    q.u1 = rect.s1 * m / (tw * 256.0f);
    q.vt = rect.t0 * m / (th * 256.0f);
    q.vb = rect.t1 * m / (th * 256.0f);
    const float oow = blit.params[0];
    // A params[0] of 2 halves the screen depth; 0 would divide by zero and takes the plain depth.
    const float depth = oow != 0.0f ? in.view->screen_depth / oow : in.view->screen_depth;
    const bool picture = blit.kind == 3 && map.active;
    // Must come before the quad is issued and before layer_rect is taken, so that both use the
    // rescaled picture.
    if (picture) q = whole_number_scaled(q, tex.width, tex.height, map.width, map.height, in.game_width);

    // A split bar keeps its caps at their size while its middle stretches:
    // three quads in one draw.
    Quad parts[3];
    std::uint32_t count = 1;
    if (src.split) {
        split_bar(q, sx, sy, map.scale, parts);
        count = 3;
    } else {
        parts[0] = q;
    }
    const DrawStateA state =
        blit_state(blit.half_10, src.glyph != nullptr ? src.glyph->colour : blit.word_48, alpha);
    if (emit(in, parts, count, depth, state, picture ? draw_flag::tex0_point : 0u, tex, result) != Emit::drawn)
        return false;
    ++result.blits;
    if (f.cues && result.hud_rects.size() < kMaxHudRects) {
        // Looked up by the game's texture id, even when other art was drawn; kind 0 records
        // nothing.
        if (const std::uint32_t kind = services_.hud_kind(blit.texture); kind != 0) {
            const float width = rect.right - rect.left;
            const float unit = (blit.half_10 & blit_flag::unscaled) ? 1.0f : sx;
            // The centre is in the units of blit.x, so the width is divided by its scale first: 40
            // at sx 1.25 is 32, which puts the centre at x + 16.
            result.hud_rects.push_back({blit.texture, q.left, q.right, q.bottom, q.top, depth, q.u0, q.u1, q.vt, q.vb,
                                        blit.x, blit.y, static_cast<float>(blit.x) + width / unit * 0.5f, blit.list,
                                        kind});
        }
    }
    if (picture) {
        const float kx = static_cast<float>(map.width) / in.game_width;
        const float ky = static_cast<float>(map.height) / 384.0f;
        // In target pixels with y running down from the top, so a quad top of 384 becomes 0. A
        // later picture in the same frame overwrites this one.
        result.layer_rect =
            std::array<float, 4>{q.left * kx, (384.0f - q.top) * ky, q.right * kx, (384.0f - q.bottom) * ky};
    }
    return true;
}

}  // namespace qel::scene_render
