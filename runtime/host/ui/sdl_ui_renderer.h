// Interface drawing through SDL's 2D renderer: keeps one SDL texture per
// registry id (created, refreshed and destroyed as the overlay record's
// texture uploads say) and draws its commands as clipped triangle lists.
// Debian's ImGui library carries no SDL renderer back end, so this is ours.
#pragma once

#include <cstdint>
#include <map>

#include "runtime/host/ui/overlay_snapshot.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace qel::ui {

class SdlUiRenderer {
public:
    explicit SdlUiRenderer(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~SdlUiRenderer();
    SdlUiRenderer(const SdlUiRenderer&) = delete;
    SdlUiRenderer& operator=(const SdlUiRenderer&) = delete;

    // Applies the snapshot's texture records, then draws its commands over
    // whatever the renderer holds. Throws std::runtime_error on SDL failures
    // ("interface texture: ...").
    void draw(const OverlaySnapshot& snapshot);
    // Texture records arrive without a frame to draw (a frame skipped).
    void apply_textures(const OverlaySnapshot& snapshot);
    // The renderer lost its textures: forget ours (the registry sends them
    // again after resend_all).
    void forget_textures();

    // Keeps the picture the renderer holds now (the game's, before the
    // interface is drawn over it) as the held-picture texture that
    // interface commands name by the reserved held-picture key; false when
    // it cannot be read back (the previous held picture is then dropped).
    bool hold_picture();

private:
    SDL_Renderer* renderer_;
    std::map<std::uint64_t, SDL_Texture*> textures_;
};

}  // namespace qel::ui
