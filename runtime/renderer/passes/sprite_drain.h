// The frame's sprites, interleaved with its translucent objects: each frame
// the sprites in front of the near plane are queued far first; the object
// pass drains the queue down to each translucent object's sort key before
// the object is drawn, and the frame drains what is left after the objects.
// A drained sprite becomes a screen-space quad of the scene shader: its
// rectangle from its view-space position, size and anchor through the
// frame's projection, its depth from the view's screen-depth factor, its
// previous position from its world position through the previous view.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/renderer/frame/audit_log.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/renderer/passes/captured_draws.h"
#include "runtime/renderer/passes/draw_submission.h"
#include "runtime/renderer/passes/vertex_ring.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

// Draw-flag bits of a sprite node.
namespace sprite_flag {
constexpr std::uint32_t no_depth_test = 0x40;
constexpr std::uint32_t no_depth_write = 0x80;
}  // namespace sprite_flag

// A sprite as the drain reads it. The capture keeps the node's words and a
// copy of its sprite record, which has the blit record's layout: texture at
// +0, the hiding byte at +4 (non-zero hides it, as it hides a blit), the
// alpha byte at +5, the mirror flags at +6, the fade where a blit keeps its
// 1/w (+0x10, which a sprite does not need: its depth comes from its view
// depth), the first texture pair at +0x14 (the v pair, swapped by mirror
// bit 3), the second at +0x1C (the u pair, swapped by bit 1), the colour at
// +0x24, then width, height and the two anchors at +0x34.
struct SpriteFields {
    std::uint32_t id = 0;
    std::uint32_t draw_flags = 0;
    float fade = 0;          // 0 opaque, 255 invisible
    float view[3] = {};      // view-space position
    float world[3] = {};
    bool visible = false;    // a sprite record was captured and does not hide itself
    std::uint32_t texture = 0;
    std::uint8_t alpha = 0;  // 0 opaque
    std::uint16_t mirror = 0;
    float v_pair[2] = {};
    float u_pair[2] = {};
    std::uint32_t colour = 0;  // 0x00RRGGBB
    float width = 0, height = 0;
    float anchor[2] = {};      // 0..1
};
SpriteFields sprite_fields(const scene::SpriteNode& node);

// A sprite's screen rectangle in game units (x from the left of the
// 512-unit screen, y as a row measure whose larger value lies lower on the
// screen), each value truncated towards zero.
struct SpriteRect {
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};
SpriteRect sprite_rect(const float view_position[3], float width, float height, const float anchor[2],
                       const ViewState& view);
// Whether a sprite of `rect` is drawn at all: a size in (0, 1024] both ways,
// visible, and not wholly outside the game area of width `game_width` with
// side margin `margin`.
bool sprite_on_screen(const SpriteRect& rect, bool visible, float game_width, float margin);

// The six vertices of a sprite quad: x widened by the margin, y flipped to
// the screen's upward rows, 1/w = `inverse_w`, the texture pairs swapped by
// the mirror bits, the previous position `previous` (already widened),
// white and opaque.
void sprite_vertices(const SpriteFields& sprite, const SpriteRect& rect, const SpriteRect& previous, float margin,
                     float inverse_w, SceneVertex out[6]);

// What the drain asks of the renderer.
class SpriteDrainServices {
public:
    virtual ~SpriteDrainServices() = default;
    // The texture of an id; false when it is not ready to draw.
    virtual bool texture(std::uint32_t id, Tex& out) = 0;
    virtual const char* texture_name(std::uint32_t) { return "-"; }
    // The deferred water-pass list waits to be drawn; drawing it.
    virtual bool water_pending() { return false; }
    virtual void flush_water() {}
};

struct SpriteDrainInput {
    const scene::SceneFrame* frame = nullptr;
    const ViewState* view = nullptr;
    const ViewState* previous_view = nullptr;  // null: the current view
    float game_width = 512.0f;                 // the output's width in game units
    bool mask_recording = false;
};

struct SpriteDrainCounters {
    std::uint32_t drawn = 0;
    std::uint32_t dyn_dropped = 0;  // sprites refused by a full vertex ring
};

class SpriteDrain {
public:
    SpriteDrain(DrawSubmitter& submitter, DrawSink& sink, VertexRing& ring, SpriteDrainServices& services,
                bool exact565)
        : submitter_(submitter), sink_(sink), ring_(ring), services_(services), exact565_(exact565) {}

    // Frame begin: queues every sprite at view depth 1 or more with a finite
    // squared distance, far first (ties in capture order); the cursor at the
    // first. The input must outlive the frame's drains.
    void begin(const SpriteDrainInput& in);
    // Draws the queued sprites from the cursor on whose squared distance is
    // at least `limit` (-1: every remaining one); `audit` may be null or
    // off, `mask` receives the effect-mask draws while mask recording is on.
    void drain(float limit, AuditLog* audit, std::vector<MaskDraw>* mask);

    std::size_t queued() const { return queue_.size(); }
    std::size_t remaining() const { return queue_.size() - cursor_; }
    SpriteDrainCounters counters;

private:
    SpriteDrainInput in_;
    DrawSubmitter& submitter_;
    DrawSink& sink_;
    VertexRing& ring_;
    SpriteDrainServices& services_;
    bool exact565_ = false;
    std::vector<std::pair<float, const scene::SpriteNode*>> queue_;
    std::size_t cursor_ = 0;
};

}  // namespace qel::scene_render
