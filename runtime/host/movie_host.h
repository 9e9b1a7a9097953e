// The window's high-definition movies: the platform's one movie overlay with
// its pictures kept as interface textures (so the interface renderer draws
// them with the rest of the interface), switched by the `hd_movies` setting,
// fed by the run thread's movie reports, drawn in every interface frame and
// writing the movie test captures that fall due through the run's output
// guard, read back from the SDL renderer or through the GPU presenter.
#pragma once

#include <iosfwd>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/gpu/movies/movie_env.h"
#include "runtime/gpu/movies/movie_overlay.h"

struct SDL_Renderer;

namespace qel {
class OutputPathGuard;
class Presenter;
struct PcSettings;
}  // namespace qel

namespace qel::ui {
class TextureRegistry;
}

namespace qel {

// Movie pictures as interface textures: the id the registry hands out is the
// ImGui texture id the overlay draws with.
class RegistryMovieTextures final : public movies::MovieTextureHost {
public:
    explicit RegistryMovieTextures(ui::TextureRegistry& textures) : textures_(textures) {}
    void* create_texture(int width, int height) override;
    void update_texture(void* texture, const std::uint8_t* rgba, int width, int height) override;
    void destroy_texture(void* texture) override;

private:
    ui::TextureRegistry& textures_;
};

class MovieHost {
public:
    // Loads the movie folder of `env` and follows the settings' switch.
    MovieHost(const movies::MovieEnv& env, const PcSettings& settings);
    ~MovieHost();
    MovieHost(const MovieHost&) = delete;
    MovieHost& operator=(const MovieHost&) = delete;

    // The interface's textures receive the movie pictures (main thread).
    void attach(ui::TextureRegistry& textures);
    // `hd_movies` "enhanced" switches the movies on; `integer_scaling` sizes
    // the picture. At start, after every apply and every preview.
    void follow_settings(const PcSettings& settings);

    // Run thread: the game's movie frame on screen.
    void submit(const movies::MovieShown& shown) { overlay_->submit(shown); }
    // An HD frame replaces the game's movie picture now.
    bool active() const { return overlay_->active(); }
    // "name frame" of the HD frame last drawn, empty when none.
    std::string showing() const { return overlay_->showing(); }

    // Inside an interface frame, right after it began.
    void draw() { overlay_->draw(integer_scaling_); }
    // After the interface was drawn into `renderer` and before it is
    // presented: a movie test capture that is due is read back and written
    // under the guard (refused without one). Reports "UI capture PATH: saved"
    // or "...: failed" on `out`; never throws.
    void capture_due(SDL_Renderer* renderer, const OutputPathGuard* guard, std::ostream& out);
    // The same on the GPU presenter's path, once the interface frame went to
    // the presenter: the capture reads the presented picture back through
    // `presenter` (its `cap` paces the extra presentation).
    void capture_due(Presenter& presenter, std::uint32_t cap, const OutputPathGuard* guard, std::ostream& out);
    // Releases the picture's texture while the interface context still exists.
    void shutdown_imgui() { overlay_->shutdown_imgui(); }

    MovieOverlay& overlay() { return *overlay_; }

private:
    std::unique_ptr<MovieOverlay> overlay_;
    std::unique_ptr<RegistryMovieTextures> textures_;
    bool integer_scaling_ = false;
};

}  // namespace qel
