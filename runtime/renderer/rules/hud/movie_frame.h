// The HD movie frame: while the HD movie overlay runs, the 2D layer may draw
// the game's movie blit with the overlay's high-resolution picture of the
// frame the game shows. These rules find the movie name in guest RAM, ask the
// overlay's frame hook and decide whether the one movie texture is reused,
// refilled or made anew; the GPU work is the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/scene/guest_ram.h"
#include "runtime/renderer/frame/heap_slots.h"

namespace qel::scene_render::rules {

// The overlay's picture of one movie frame (packed RGBA8 rows).
struct MovieFrame {
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t serial = -1;
};

// The overlay's frame hook: (movie name, frame number, picture) -> filled;
// empty while no overlay exists.
using MovieFrameHook = std::function<bool(const char* name, int frame, MovieFrame& out)>;

// The renderer's one movie texture.
struct MovieTexture {
    bool exists = false;  // the resource was made
    bool ready = false;
    std::string name;
    std::int32_t serial = -1;
    std::uint32_t width = 0, height = 0;
};

constexpr std::uint32_t kMovieSlotWord = 0x21CEA0;
constexpr std::uint32_t kMovieTable = 0x15463C;
constexpr std::uint32_t kSrvLimit = heap_slot::kTextureEnd;

// The movie name of the slot the game plays (the path after "movies/").
std::optional<std::string> current_movie_name(const scene::GuestRam& ram);

enum class MovieAction : std::uint8_t {
    game_texture,  // keep the game's own texture
    reuse,         // draw with the movie texture as it is
    refill,        // copy the picture into the existing texture
    create,        // make a texture of the picture's size (the old one retires), then copy
};

struct MoviePlan {
    MovieAction action = MovieAction::game_texture;
    std::string name;
    MovieFrame frame;
};

// The plan for a movie blit whose texture id is `blit_texture`;
// `srv_counter` is the texture cache's shader-resource counter.
MoviePlan plan_movie_frame(const scene::GuestRam& ram, std::uint32_t blit_texture, const MovieFrameHook& hook,
                           const MovieTexture& texture, std::uint32_t srv_counter);

// Records a finished refill or creation in the texture's state.
void record_movie_upload(MovieTexture& texture, const MoviePlan& plan);

}  // namespace qel::scene_render::rules
