// The HUD's turbo cues in the frame: the kind of each drawn HUD blit's
// texture from its name, and after the HUD blits the cues of the frame's
// turbo bars and faces, drawn as additive quads with the blit state into
// the frame's vertex ring: into the 2D layer through the layer's pipeline
// when the HUD goes there, else into the scene colour.
#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/special_fx/bridge/spfx_bridge.h"
#include "runtime/renderer/passes/blit_layout.h"

namespace qel::scene_render {

namespace {

// The texture names and model folders of the renderer's texture supply.
class SupplyNames final : public effects::HudTextures {
public:
    SupplyNames(TextureSupply& supply, const scene::GuestRam& ram) : supply_(supply), ram_(ram) {}
    std::string model_dir(std::uint32_t set) override { return supply_.model_dir(ram_, set); }
    std::vector<std::string> texture_names(std::uint32_t set) override { return supply_.texture_names(ram_, set); }

private:
    TextureSupply& supply_;
    const scene::GuestRam& ram_;
};

// Each cue quad: six vertices in the vertex ring, drawn with the blit state
// made additive (source alpha, one) and the cue's colour and alpha as its
// constant colour; screen draw constants as the blits have them.
class CueQuads final : public effects::HudQuadSink {
public:
    CueQuads(SceneRenderer::Impl& r, const scene::GuestRam& ram, bool hud_target)
        : r_(r), ram_(ram), hud_target_(hud_target) {}

    bool texture_valid(std::uint32_t texture) override { return valid(texture) != nullptr; }

    bool quad(const effects::HudQuad& q) override {
        if (!r_.ring.mapped()) return false;
        SceneVertex* out = r_.ring.reserve(6);
        if (out == nullptr) {
            ++r_.stats.dyn_dropped;
            return false;
        }
        Quad corners;
        corners.left = q.x0, corners.right = q.x1, corners.top = q.y0, corners.bottom = q.y1;
        corners.u0 = q.u0, corners.u1 = q.u1, corners.vt = q.v0, corners.vb = q.v1;
        write_quad(corners, q.z, out);
        const std::uint32_t first = r_.ring.next_vertex();
        r_.ring.commit(6);
        if (!r_.ring.bound) {
            r_.sink->bind_upload_vertices();
            r_.ring.bound = true;
        }
        DrawStateA state = blit_state(0, 0xFFFFFFu, 0);
        state.blend_src = glide_blend::src_alpha;
        state.blend_dst = glide_blend::one;
        const float colour[4] = {q.colour[0], q.colour[1], q.colour[2], q.alpha};
        std::copy(colour, colour + 4, state.c0);
        std::copy(colour, colour + 4, state.c1);
        DrawConstants cb{};
        cb.flags = draw_flag::screen | draw_flag::affine;
        if (hud_target_) cb.flags |= draw_flag::no_jitter;
        cb.tint[0] = cb.tint[1] = cb.tint[2] = 1.0f;
        const Tex* tex = q.textured ? valid(q.texture) : nullptr;
        if (!r_.submitter->submit(state, cb, tex, nullptr, false, false)) return false;
        r_.sink->draw(first, 6);
        return true;
    }

private:
    // The installed, valid texture of `id` (null: none).
    const Tex* valid(std::uint32_t id) {
        const Tex* t = r_.resources->textures().texture_ref(ram_, id, scratch_, false);
        return t != nullptr && t->valid ? t : nullptr;
    }

    SceneRenderer::Impl& r_;
    const scene::GuestRam& ram_;
    bool hud_target_;
    Tex scratch_;
};

}  // namespace

void SceneRenderer::Impl::init_hud_shimmer(const Environment& environment) {
    if (levels.turbo_cues == 0) return;
    auto s = std::make_unique<HudShimmerState>();
    spfx::SpfxOptionFields fields;
    fields.flash = options.spfx_flash;
    fields.reduced_motion = options.reduced_motion;
    const spfx::SpfxOptions o =
        spfx::spfx_resolve_options(fields, options.effects != 0, options.exact565 != 0, *record);
    s->options.mask = levels.turbo_cues;
    s->options.flash = o.flash;
    s->options.reduced_motion = o.reduced_motion;
    s->log = levels.turbo_cues_log;
    hud_shimmer = std::move(s);
}

std::uint32_t SceneRenderer::Impl::spfx_hud_kind(const scene::GuestRam& ram, std::uint32_t texture) {
    if (!hud_shimmer) return effects::kHudNone;
    TextureSupply* supply = resources ? resources->supply() : nullptr;
    if (supply == nullptr) return hud_shimmer->kinds.kind(texture, nullptr);
    SupplyNames names(*supply, ram);
    return hud_shimmer->kinds.kind(texture, &names);
}

void SceneRenderer::Impl::spfx_hud_shimmer(const FrameRequest& req, std::span<const HudRect> rects, bool hud_target,
                                           gpu::Pipeline layer_pipeline) {
    if (!hud_shimmer || rects.empty()) return;
    HudShimmerState& s = *hud_shimmer;
    const scene::SceneFrame& frame = *req.frame;
    s.elements.clear();
    for (const HudRect& h : rects) {
        effects::HudElement e;
        e.texture = h.texture;
        e.x0 = h.left, e.x1 = h.right, e.y0 = h.top, e.y1 = h.bottom;
        e.z = h.depth;
        e.u0 = h.u0, e.u1 = h.u1, e.v0 = h.v0, e.v1 = h.v1;
        e.arcade_x = h.x, e.arcade_y = h.y;
        e.centre_x = h.centre;
        e.word = h.text_id;
        e.kind = std::uint8_t(h.kind);
        s.elements.push_back(e);
    }
    std::array<effects::TurboHero, 4> heroes{};
    for (std::size_t k = 0; k < heroes.size(); ++k) {
        heroes[k].present = frame.heroes[k].valid != 0;
        heroes[k].rage = frame.heroes[k].turbo;
    }
    if (s.log)
        for (const effects::HudElement& e : s.elements) {
            const int player = effects::hud_player(e.centre_x);
            std::fprintf(stderr,
                         "turbo cues: kind %u tex %08X arcade %d %d screen %.1f..%.1f x %.1f..%.1f player %d rage %.1f\n",
                         unsigned{e.kind}, e.texture, e.arcade_x, e.arcade_y, double(e.x0), double(e.x1), double(e.y0),
                         double(e.y1), player, double(heroes[std::size_t(player)].rage));
        }
    const gpu::Pipeline kept = submitter->forced_pipeline;
    if (hud_target) submitter->forced_pipeline = layer_pipeline;
    CueQuads quads(*this, req.ram, hud_target);
    s.shimmer.run(s.elements, frame.heroes_valid, heroes, req.values.time, s.options, quads);
    submitter->forced_pipeline = kept;
    s.elements.clear();
}

}  // namespace qel::scene_render
