/*
 * Turns sprite nodes into textured quads in the shared vertex ring and submits each quad as its
 * own draw. begin filters and sorts the frame's nodes into a queue of pointers; each drain call
 * then goes on from the cursor the last one left, so a frame can spread its sprites over several
 * calls with falling limits. Per sprite, the node is unpacked, projected, tested against the
 * screen and only then given a texture and ring space.
 */
#include "runtime/renderer/passes/sprite_drain.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/renderer/states/draw_state.h"
#include "runtime/scene/matrix.h"

namespace qel::scene_render {

SpriteFields sprite_fields(const scene::SpriteNode& node) {
    SpriteFields s;
    s.id = node.node;
    s.draw_flags = node.flags;
    s.fade = node.s_10[0];
    std::copy(node.view_position, node.view_position + 3, s.view);
    std::copy(node.position, node.position + 3, s.world);
    s.visible = node.sprite != 0 && node.s_04 == 0;
    s.texture = node.texture;
    s.alpha = node.s_05;
    s.mirror = node.s_06;
    s.v_pair[0] = node.s_10[1];
    s.v_pair[1] = node.s_10[2];
    s.u_pair[0] = node.s_10[3];
    s.u_pair[1] = node.s_10[4];
    s.colour = node.s_24 & 0xFFFFFFu;
    s.width = node.s_34[0];
    s.height = node.s_34[1];
    s.anchor[0] = node.s_34[2];
    s.anchor[1] = node.s_34[3];
    return s;
}

SpriteRect sprite_rect(const float p[3], float w, float h, const float anchor[2], const ViewState& view) {
    // Callers must pass a depth above zero: begin queues only depths of 1 or more, and drain
    // checks the previous view's depth before it calls this.
    const float r = 1.0f / p[2];
    const float ax = anchor[0], ay = anchor[1];
    SpriteRect out;
    // The anchor splits the size around the position: width 40 with anchor 0.25 runs from 10 units
    // left of it to 30 units right, before scaling.
    out.x0 = std::trunc((p[0] - w * ax) * view.x_scale * r + view.x_centre);
    out.x1 = std::trunc((p[0] + (1.0f - ax) * w) * view.x_scale * r + view.x_centre);
    out.y1 = std::trunc((p[1] + h * ay) * view.y_scale * r + view.y_centre);
    out.y0 = std::trunc((p[1] - (1.0f - ay) * h) * view.y_scale * r + view.y_centre);
    return out;
}

bool sprite_on_screen(const SpriteRect& rc, bool visible, float game_width, float margin) {
    const float w = rc.x1 - rc.x0, h = rc.y1 - rc.y0;
    // Written so that NaN sizes fail.
    if (!(w > 0.0f && w <= 1024.0f && h > 0.0f && h <= 1024.0f) || !visible) return false;
    // The margin shifts x before the side tests: a sprite from -40 to -20 is outside with margin 0
    // but stays with margin 64, where its right edge lands at 44.
    if (rc.x1 + margin <= 0.0f || rc.y1 + h < 0.0f || rc.y1 >= 384.0f || rc.x0 + margin >= game_width) return false;
    return true;
}

void sprite_vertices(const SpriteFields& s, const SpriteRect& rc, const SpriteRect& prev, float margin,
                     float inverse_w, SceneVertex out[6]) {
    const float xl = rc.x0 + margin, xr = rc.x1 + margin;
    // For y1 = 100 and y0 = 80 the top edge lands at 283 and the bottom at 263.
    const float yt = 383.0f - std::fabs(rc.y1), yb = yt - (rc.y1 - rc.y0);
    const float pl = prev.x0 + margin, pr = prev.x1 + margin;
    const float pt = 383.0f - std::fabs(prev.y1), pb = pt - (prev.y1 - prev.y0);
    float u0 = s.u_pair[0], u1 = s.u_pair[1], v0 = s.v_pair[0], v1 = s.v_pair[1];
    if (s.mirror & 0x2u) std::swap(u0, u1);
    if (s.mirror & 0x8u) std::swap(v0, v1);
    const auto put = [inverse_w](SceneVertex& v, float x, float y, float u, float t, float px, float py) {
        // Ring memory may still hold older vertices, so the fields not set below are reset first.
        v = SceneVertex{};
        v.position[0] = x;
        v.position[1] = y;
        v.position[2] = inverse_w;
        v.uv[0] = u;
        v.uv[1] = t;
        v.uv1[0] = px;
        v.uv1[1] = py;
        v.normal[0] = v.normal[1] = v.normal[2] = 1.0f;
        v.shade = 1.0f;
    };
    // The two triangles share the edge from top right to bottom left and wind in opposite
    // directions, so both appear only under a state that does not cull by facing.
    put(out[0], xl, yt, u0, v0, pl, pt);
    put(out[1], xr, yt, u1, v0, pr, pt);
    put(out[2], xl, yb, u0, v1, pl, pb);
    put(out[3], xr, yt, u1, v0, pr, pt);
    put(out[4], xl, yb, u0, v1, pl, pb);
    put(out[5], xr, yb, u1, v1, pr, pb);
}

void SpriteDrain::begin(const SpriteDrainInput& in) {
    in_ = in;
    queue_.clear();
    cursor_ = 0;
    if (in.frame == nullptr) return;
    for (const scene::SpriteNode& node : in.frame->sprites) {
        const float* p = node.view_position;
        const float key = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        // A NaN depth fails the comparison, and a non-finite key is refused because a NaN would
        // break the ordering that the sort relies on.
        if (p[2] >= 1.0f && std::isfinite(key)) queue_.emplace_back(key, &node);
    }
    std::stable_sort(queue_.begin(), queue_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
}

void SpriteDrain::drain(float limit, AuditLog* audit, std::vector<MaskDraw>* mask) {
    if (in_.view == nullptr) return;
    // Keys 900, 400 and 100 with limit 400 draw two sprites and leave the cursor at the third.
    // Keys are sums of squares, so a limit of -1 lets all of them through.
    const auto due = [&] { return cursor_ < queue_.size() && queue_[cursor_].first >= limit; };
    // Pending water is drawn before the first due sprite, even if that sprite is then skipped;
    // with no sprite due it stays pending.
    if (due() && services_.water_pending()) services_.flush_water();
    const ViewState& view = *in_.view;
    const ViewState& before = in_.previous_view != nullptr ? *in_.previous_view : view;
    const float width = in_.game_width;
    const float margin = side_margin(width);
    const bool log = audit != nullptr && audit->on();
    while (due()) {
        const SpriteFields s = sprite_fields(*queue_[cursor_].second);
        // The cursor moves before any test, so a sprite that is skipped or refused is used up and
        // a later drain does not try it again.
        ++cursor_;
        const SpriteRect rc = sprite_rect(s.view, s.width, s.height, s.anchor, view);
        if (!sprite_on_screen(rc, s.visible, width, margin)) continue;
        Tex tex;
        const bool ready = services_.texture(s.texture, tex);
        if (log)
            audit->audit("S %08X %s %s x %.4f y %.4f w %.1f h %.1f\n", s.id, services_.texture_name(s.texture),
                         ready ? "drawn" : "no_texture", double((rc.x0 + rc.x1) * 0.5f / width),
                         double((rc.y0 + rc.y1) * 0.5f / 384.0f), double(rc.x1 - rc.x0), double(rc.y1 - rc.y0));
        if (!ready) continue;
        SceneVertex* out = ring_.reserve(6);
        if (out == nullptr) {
            ++counters.dyn_dropped;
            // A full ring ends this call only; the next drain starts at the following sprite.
            return;
        }
        // The previous position, where the previous view sees the sprite.
        SpriteRect prev = rc;
        scene::Vec3 q;
        // The same world position goes through the earlier view, so the motion holds the camera's
        // movement and not the sprite's own.
        scene::mat_xform(before.view, {s.world[0], s.world[1], s.world[2]}, q);
        if (q[2] >= 1.0f) {
            const float qp[3] = {q[0], q[1], q[2]};
            const SpriteRect p = sprite_rect(qp, s.width, s.height, s.anchor, before);
            // Otherwise the current rectangle stands in, which gives the sprite no motion.
            if (std::isfinite(p.x0) && std::isfinite(p.x1) && std::isfinite(p.y0) && std::isfinite(p.y1)) prev = p;
        }
        sprite_vertices(s, rc, prev, margin, view.screen_depth / s.view[2], out);
        // Has to be read before commit, which moves the index past these six vertices.
        const std::uint32_t first = ring_.next_vertex();
        ring_.commit(6);

        // Fade 55 and alpha 51 give 200 * 204 / 255 = 160, and the state receives the inverse, 95.
        // The clamp keeps the cast to a byte in range when fade lies outside 0 to 255.
        const float opacity = std::clamp((255.0f - s.fade) * (255.0f - float(s.alpha)) / 255.0f, 0.0f, 255.0f);
        const auto a = static_cast<std::uint8_t>(opacity);
        DrawStateA state = blit_state(s.mirror, s.colour, std::uint8_t(255u - a));
        if (s.draw_flags & sprite_flag::no_depth_test) state.depth_test = 0;
        if (s.draw_flags & sprite_flag::no_depth_write) state.depth_write = 0;
        DrawConstants cb{};
        cb.flags = draw_flag::screen | draw_flag::affine;
        if (exact565_) sink_.copy_destination();
        if (!ring_.bound) {
            sink_.bind_upload_vertices();
            ring_.bound = true;
        }
        if (!submitter_.submit(state, cb, &tex, nullptr, false, false)) return;
        sink_.draw(first, 6);
        ++counters.drawn;
        // At fade 0, alpha 5 gives 250 and is left out unless depth writes are off, while alpha 6
        // gives 249 and is recorded.
        if (in_.mask_recording && mask != nullptr && (a < 250 || state.depth_write == 0))
            mask->push_back({first, 6, s.texture, state, cb});
    }
}

}  // namespace qel::scene_render
