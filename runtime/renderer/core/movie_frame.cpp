// The HD movie frame in the 2D layer: a movie-picture blit draws with the
// overlay's picture of the frame the game shows. The one movie texture is
// reused while the overlay hands the same picture, refilled in place when
// only the picture changed, and made anew when its size changed or the
// texture cache was flushed.
#include "runtime/gpu/movies/movie_overlay.h"
#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {
namespace {

// The process-wide hook of the HD movie overlay, read at each call (null
// while no overlay exists).
bool overlay_frame(const char* name, int frame, rules::MovieFrame& out) {
    const movies::HdFrameHook hook = movies::hd_frame_hook.load();
    if (hook == nullptr) return false;
    movies::HdFrame hd;
    hd.frame = -1;
    if (!hook(name, frame, hd) || hd.width <= 0 || hd.height <= 0) return false;
    out.pixels = std::move(hd.pixels);
    out.width = std::uint32_t(hd.width);
    out.height = std::uint32_t(hd.height);
    out.serial = hd.frame;
    return true;
}

}  // namespace

bool SceneRenderer::Impl::movie_blit(const scene::GuestRam& ram, const scene::BlitRecord& blit, const Tex& game,
                                     Tex& out) {
    if (!resources) return false;
    TextureCache& cache = resources->textures();
    // A flush handed the texture's slot out again: it has to be made anew.
    if (movie_state.exists && !movie_slot.usable(cache)) movie_state = rules::MovieTexture{};
    const rules::MovieFrameHook& hook = movie_hook ? movie_hook : rules::MovieFrameHook(overlay_frame);
    const rules::MoviePlan plan = rules::plan_movie_frame(ram, blit.texture, hook, movie_state, cache.next_slot());
    switch (plan.action) {
    case rules::MovieAction::game_texture:
        return false;
    case rules::MovieAction::reuse:
        break;
    case rules::MovieAction::refill:
    case rules::MovieAction::create:
        if (!movie_slot.upload(cache, plan.frame.pixels->data(), plan.frame.width, plan.frame.height,
                               plan.action == rules::MovieAction::refill))
            return false;
        rules::record_movie_upload(movie_state, plan);
        ++cache.stats().textures;
        break;
    }
    out = movie_slot.tex();
    out.clamp_s = game.clamp_s;
    out.clamp_t = game.clamp_t;
    for (int i = 0; i < 3; ++i) out.mean_color[i] = game.mean_color[i];
    return true;
}

void SceneRenderer::Impl::movie_reset() {
    if (resources) movie_slot.release(resources->textures());
    movie_state = rules::MovieTexture{};
}

}  // namespace qel::scene_render
