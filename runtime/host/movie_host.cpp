// The window's high-definition movies: overlay, interface textures, captures.
#include "runtime/host/movie_host.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <ostream>
#include <vector>

#include "runtime/gpu/movies/movie_capture.h"
#include "runtime/gpu/movies/movie_pack.h"
#include "runtime/host/present/presenter.h"
#include "runtime/host/ui/texture_registry.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

// Flushed at once, so the line is out even if the process ends right after the capture.
void report(std::ostream& out, const std::string& path, bool saved) {
    out << "UI capture " << path << ": " << (saved ? "saved" : "failed") << "\n" << std::flush;
}

// Reverses the cast in create_texture: the pointer is only a carrier for the registry's id and
// must never be dereferenced.
std::uint64_t id_of(void* texture) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(texture)); }

// RGBA bytes as the registry's words (red in bits 0-7 on this little-endian host).
std::vector<std::uint32_t> words_of(const std::uint8_t* rgba, std::size_t pixels) {
    // The words start at zero, so a null rgba yields a fully transparent picture. Otherwise rgba
    // must hold pixels * 4 bytes; the bytes 11 22 33 44 (hexadecimal) become the word 0x44332211.
    std::vector<std::uint32_t> words(pixels);
    if (rgba != nullptr) std::memcpy(words.data(), rgba, pixels * 4);
    return words;
}

}  // namespace

void* RegistryMovieTextures::create_texture(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    // The texture starts opaque black, with alpha in the top byte, until update_texture brings the
    // first picture.
    const std::uint64_t id =
        textures_.create(std::uint32_t(width), std::uint32_t(height), std::vector<std::uint32_t>(pixels, 0xFF000000u));
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
}

void RegistryMovieTextures::update_texture(void* texture, const std::uint8_t* rgba, int width, int height) {
    if (texture == nullptr || width <= 0 || height <= 0) return;
    textures_.update(id_of(texture), words_of(rgba, std::size_t(width) * std::size_t(height)));
}

void RegistryMovieTextures::destroy_texture(void* texture) {
    // The registry is asked first, so destroying a texture it no longer holds does nothing.
    if (texture != nullptr && textures_.contains(id_of(texture))) textures_.destroy(id_of(texture));
}

MovieHost::MovieHost(const movies::MovieEnv& env, const PcSettings& settings)
    : overlay_(std::make_unique<MovieOverlay>(env)) {
    overlay_->load_pack(movies::enhanced_folder(env));
    follow_settings(settings);
}

// Members are destroyed in reverse order of declaration, which would take textures_ before
// overlay_ while the overlay still holds a plain pointer to it; the explicit reset turns that
// order round.
MovieHost::~MovieHost() {
    // The overlay's worker and renderer hook go before the texture host.
    overlay_.reset();
}

void MovieHost::attach(ui::TextureRegistry& textures) {
    textures_ = std::make_unique<RegistryMovieTextures>(textures);
    // The overlay gets a plain pointer; ownership stays in textures_, which therefore has to
    // outlive the overlay's use of it.
    overlay_->set_texture_host(textures_.get());
}

void MovieHost::follow_settings(const PcSettings& settings) {
    // Only the exact text "enhanced" switches the movies on; every other value switches them off.
    overlay_->set_enabled(settings.hd_movies == "enhanced");
    integer_scaling_ = settings.integer_scaling;
}

void MovieHost::capture_due(SDL_Renderer* renderer, const OutputPathGuard* guard, std::ostream& out) {
    // An empty path means that nothing is due, and nothing is reported. Past this check exactly
    // one line is reported, also when the guard or renderer is null or the read-back fails.
    const std::string path = overlay_->capture_due();
    if (path.empty()) return;
    bool saved = false;
    try {
        int w = 0, h = 0;
        if (guard != nullptr && renderer != nullptr && SDL_GetRendererOutputSize(renderer, &w, &h) == 0 && w > 0 &&
            h > 0) {
            std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
            // SDL leaves the back buffer undefined after a present, hence the read before it.
            // ABGR8888 names the packed word, whose bytes lie in memory as R, G, B, A on a
            // little-endian host. A 1920 x 1080 output has rows of 7680 bytes.
            if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(), 4 * w) == 0) {
                movies::write_movie_capture(*guard, path, rgba.data(), w, h, 4ull * std::uint64_t(w));
                // Set only after the write has returned, so an exception from it is reported as
                // failed.
                saved = true;
            }
        }
    } catch (const std::exception&) {
        saved = false;
    }
    report(out, path, saved);
}

void MovieHost::capture_due(Presenter& presenter, std::uint32_t cap, const OutputPathGuard* guard, std::ostream& out) {
    const std::string path = overlay_->capture_due();
    if (path.empty()) return;
    bool saved = false;
    try {
        PresentedPicture picture;
        // The guard is tested first, so without one no extra presentation is requested. The size
        // check keeps the writer within the pixels: a 640 x 480 picture must hold exactly 307200
        // words.
        if (guard != nullptr && presenter.capture(picture, cap) && picture.width > 0 && picture.height > 0 &&
            picture.pixels.size() == std::size_t(picture.width) * std::size_t(picture.height)) {
            // The words hold red in the low byte: on this little-endian host
            // their bytes are RGBA in order.
            const auto* rgba = reinterpret_cast<const std::uint8_t*>(picture.pixels.data());
            movies::write_movie_capture(*guard, path, rgba, picture.width, picture.height,
                                        4ull * std::uint64_t(picture.width));
            saved = true;
        }
    } catch (const std::exception&) {
        saved = false;
    }
    report(out, path, saved);
}

}  // namespace qel
