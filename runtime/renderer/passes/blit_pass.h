// The 2D pass: draws the frame's blits (HUD, lettering, movie pictures, title
// art) as screen quads of the scene shader through the draw submission, into
// the 2D layer or the scene colour. It orders the blits (the row of 16 x 16
// icons last), lays each out, maps it onto the target, scales the designated
// full-frame picture by a whole number, writes the quads into the frame's
// vertex ring and keeps the tile mask of the screen that opaque blits cover.
// With the HD HUD rules it draws prepared art in place of blits, swaps
// textures for the HD ones, moves the player panels' pieces, splits bars and
// letters the kill counters under the panels. The layer target itself (its
// depth target, binding and clear) is the renderer's; this pass only draws.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/renderer/frame/view_state.h"
#include "runtime/renderer/passes/blit_layout.h"
#include "runtime/renderer/passes/captured_draws.h"
#include "runtime/renderer/passes/draw_submission.h"
#include "runtime/renderer/passes/vertex_ring.h"
#include "runtime/renderer/rules/hud/hud_art_rules.h"
#include "runtime/renderer/rules/hud/shop_glyphs.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

class BlitServices {
public:
    virtual ~BlitServices() = default;
    // The texture's described size; false when it cannot be described.
    virtual bool describe(std::uint32_t id, BlitTexels& out) = 0;
    // The cached texture; false when it is not ready yet.
    virtual bool texture(std::uint32_t id, Tex& out) = 0;
    // The special-effects runtime's turbo cues: on for any player, and the
    // HUD kind of a texture (0: none). Off while that runtime is absent.
    virtual bool turbo_cues() { return false; }
    virtual std::uint32_t hud_kind(std::uint32_t /*texture*/) { return 0; }
    // The texture a movie-picture blit (class 2) draws with in place of the
    // game's `game`; false keeps the game's.
    virtual bool movie_texture(const scene::BlitRecord& /*blit*/, const Tex& /*game*/, Tex& /*out*/) { return false; }
    // In the shop with the HUD font art: the font and the frame's shop
    // lettering (one record per blit); false leaves the game's glyphs.
    virtual bool shop_lettering(const scene::SceneFrame& /*frame*/, std::vector<rules::ShopGlyph>& /*glyphs*/,
                                Tex& /*font*/) {
        return false;
    }
    // The HD HUD art of a slot (the pack entry of that slot); false when the
    // pack lacks it.
    virtual bool hud_art(int /*slot*/, Tex& /*out*/) { return false; }
    // Player p's HD panel picture; false when the pack lacks it or its
    // texture is not ready.
    virtual bool panel_picture(int /*player*/, Tex& /*out*/) { return false; }
};

// One drawn HUD quad that the turbo cues follow (at most 48 a frame).
struct HudRect {
    std::uint32_t texture = 0;
    float left = 0, right = 0, bottom = 0, top = 0;  // output units
    float depth = 0;
    float u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    std::int32_t x = 0, y = 0;  // the blit's own position
    float centre = 0;           // x + width / 2 in blit units
    std::uint16_t text_id = 0;
    std::uint32_t kind = 0;
};
constexpr std::size_t kMaxHudRects = 48;

struct BlitPassInput {
    const scene::SceneFrame* frame = nullptr;
    const ViewState* view = nullptr;
    LayerMapping mapping;
    float game_width = 512.0f;
    bool blits = true;       // the option
    bool exact565 = false;
    gpu::Pipeline layer_pipeline{};  // forced while the layer is drawn
    std::string* trace = nullptr;    // receives one "BLIT ..." line per laid-out blit when set
    // The HD HUD rules: the guest RAM they read and their switches (absent:
    // the game's blits as they are), and the four kill counters kept from
    // frame to frame (updated whenever blits are drawn, whatever the
    // switches; null: none kept).
    const scene::GuestRam* ram = nullptr;
    std::optional<rules::HudGates> hud;
    std::array<rules::KillCounter, 4>* kill_counters = nullptr;
};

struct BlitPassResult {
    std::uint32_t blits = 0;
    std::uint32_t not_describable = 0;
    std::uint32_t not_ready = 0;
    std::array<std::uint32_t, 8> missing_ids{};  // not ready: bit 31 set
    std::uint32_t dyn_dropped = 0;
    std::uint32_t destination_copies = 0;
    std::uint64_t tile_mask = 0;
    bool covered = false;
    std::optional<std::array<float, 4>> layer_rect;  // the designated picture, pixels, top-down
    std::vector<HudRect> hud_rects;
};

class BlitPass {
public:
    BlitPass(DrawSubmitter& submitter, DrawSink& sink, VertexRing& ring, BlitServices& services)
        : submitter_(submitter), sink_(sink), ring_(ring), services_(services) {}

    // The blit indices in drawing order; the first `honoured` of them use
    // their alpha byte, the deferred icons after them draw opaque.
    void order(const scene::SceneFrame& frame, std::size_t& honoured);
    const std::vector<std::uint32_t>& draw_order() const { return order_; }

    BlitPassResult draw(const BlitPassInput& in);

private:
    // How one run of quads went into the frame.
    enum class Emit : std::uint8_t { drawn, ring_full, no_mapping, refused };
    // Writes `count` quads (one draw) at `depth` into the vertex ring, makes
    // the exact path's destination copy, binds the ring and submits them
    // with `tex`; counts a full ring in dyn_dropped.
    Emit emit(const BlitPassInput& in, const Quad* quads, std::uint32_t count, float depth, const DrawStateA& state,
              std::uint32_t extra_flags, const Tex& tex, BlitPassResult& result);
    // Prepared HD art drawn in place of blits: one quad from left to right and
    // from top - height to top (game units, y up), the whole art.
    bool art_quad(const BlitPassInput& in, const Tex& art, float left, float right, float top, float height,
                  BlitPassResult& result);
    // Lettering in the HUD font: x after the text, 0 on failure.
    float art_text(const BlitPassInput& in, const Tex& font, const std::string& text, float x, float top, float size,
                   std::uint32_t colour, std::uint8_t alpha, BlitPassResult& result);
    // The kill counters and, in play, their lettering under the panels shown.
    void kill_counters(const BlitPassInput& in, const rules::HudContext& ctx, const bool shown[4],
                       BlitPassResult& result);
    // The steps of draw for one blit: its texture (false: none to draw), its
    // rectangle (false: hidden), and its quads onto the target (false: the
    // ring is full or the draw refused, and the frame's later blits wait).
    struct BlitFrame;
    struct BlitSource;
    bool blit_source(const BlitPassInput& in, BlitFrame& f, std::size_t index, BlitSource& src,
                     BlitPassResult& result);
    bool place_blit(const BlitPassInput& in, BlitFrame& f, std::size_t index, BlitSource& src);
    bool draw_blit(const BlitPassInput& in, const BlitFrame& f, const BlitSource& src, std::uint8_t alpha,
                   BlitPassResult& result);

    // Game units (y up) onto the pass's target.
    float out_x(const BlitPassInput& in, float x) const { return (x * sx_ + in.mapping.margin) * in.mapping.scale; }

    DrawSubmitter& submitter_;
    DrawSink& sink_;
    VertexRing& ring_;
    BlitServices& services_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> icons_;
    std::vector<rules::ShopGlyph> glyphs_;
    rules::HudArtRules hud_rules_;  // keeps the journey selection from frame to frame
    float sx_ = 1.0f, sy_ = 1.0f;   // the frame's screen over 512 x 384
};

}  // namespace qel::scene_render
