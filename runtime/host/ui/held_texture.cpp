// Interface textures kept by their users across interface contexts.
#include "runtime/host/ui/held_texture.h"

#include "runtime/host/ui/texture_registry.h"
#include "runtime/host/ui/ui_context.h"

namespace qel::ui {

void HeldTexture::make(int w, int h) {
    // Existing pixels win: a later call with another size leaves width and height as they were
    // too.
    if (!pixels.empty()) return;
    width = w;
    height = h;
    pixels.assign(std::size_t(w) * std::size_t(h), 0);
}

void HeldTexture::flush() {
    TextureRegistry* reg = current_textures();
    if (reg == nullptr || pixels.empty()) return;
    // An id means something only in the registry that issued it, so the serial is compared before
    // the lookup. A new context therefore gets a new texture from the kept pixels.
    if (id == 0 || registry != reg->serial() || !reg->contains(id)) {
        id = reg->create(std::uint32_t(width), std::uint32_t(height), pixels);
        registry = reg->serial();
        touched = false;
    } else if (touched) {
        reg->update(id, pixels);
        touched = false;
    }
}

// Stays null until flush has run in the current context, so an id from another registry is never
// drawn.
ImTextureID HeldTexture::drawable() const {
    const TextureRegistry* reg = current_textures();
    if (id == 0 || reg == nullptr || reg->serial() != registry) return nullptr;
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
}

}  // namespace qel::ui
