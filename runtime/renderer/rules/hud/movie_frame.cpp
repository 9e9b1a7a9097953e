/*
 * Finds the current movie's name in guest RAM, asks the overlay's hook for the matching picture
 * and picks the cheapest way to show it. plan_movie_frame starts from a plan that keeps the game's
 * texture and returns it unchanged at the first check that fails. record_movie_upload has to
 * follow a finished upload, because the next plan compares the new picture with the state it
 * writes.
 */
#include "runtime/renderer/rules/hud/movie_frame.h"

namespace qel::scene_render::rules {

std::optional<std::string> current_movie_name(const scene::GuestRam& ram) {
    const std::uint32_t slot = ram.u32(kMovieSlotWord);
    if (slot >= 36) return std::nullopt;
    const std::uint32_t path = ram.u32(kMovieTable + 40 * slot);
    // The limit leaves room for the 48-byte scan below: the highest accepted path, 0x7FFFD0
    // without bit 31, ends at 0x7FFFFF.
    if ((path & 0x80000000u) == 0 || (path & 0x7FFFFFFFu) >= 0x7FFFD1) return std::nullopt;
    std::string text;
    for (std::uint32_t i = 0; i < 48; ++i) {
        const std::uint8_t c = ram.u8(path + i);
        if (c == 0) break;
        text.push_back(char(c));
    }
    constexpr std::string_view prefix = "movies/";
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return text.substr(prefix.size());
}

MoviePlan plan_movie_frame(const scene::GuestRam& ram, std::uint32_t blit_texture, const MovieFrameHook& hook,
                           const MovieTexture& texture, std::uint32_t srv_counter) {
    MoviePlan plan;
    if (!hook) return plan;
    std::optional<std::string> name = current_movie_name(ram);
    if (!name) return plan;
    MovieFrame frame;
    frame.serial = -1;
    if (!hook(name->c_str(), int(blit_texture & 0xFFFF), frame)) return plan;
    // The product is taken in 64 bits so that large sizes cannot wrap; a 640 x 480 picture needs
    // at least 1,228,800 bytes.
    if (!frame.pixels || frame.width == 0 || frame.height == 0 ||
        frame.pixels->size() < std::uint64_t{frame.width} * frame.height * 4)
        return plan;
    plan.name = std::move(*name);
    plan.frame = std::move(frame);
    const MovieFrame& f = plan.frame;
    if (texture.ready && texture.serial == f.serial && texture.name == plan.name && texture.width == f.width &&
        texture.height == f.height) {
        plan.action = MovieAction::reuse;
        return plan;
    }
    // Name and serial may differ here, since a picture of the same size fits the existing
    // resource.
    if (texture.exists && texture.ready && texture.width == f.width && texture.height == f.height) {
        plan.action = MovieAction::refill;
        return plan;
    }
    plan.action = srv_counter >= kSrvLimit ? MovieAction::game_texture : MovieAction::create;
    return plan;
}

void record_movie_upload(MovieTexture& texture, const MoviePlan& plan) {
    texture.exists = true;
    texture.ready = true;
    texture.name = plan.name;
    texture.serial = plan.frame.serial;
    texture.width = plan.frame.width;
    texture.height = plan.frame.height;
}

}  // namespace qel::scene_render::rules
