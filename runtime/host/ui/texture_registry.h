// Interface texture registry: every texture the interface draws with (the
// font atlas, pictures of pages) under an id of ours, with its RGBA pixels
// and marks saying what the drawing side still has to learn: a texture is
// sent whole when it is new or changed, and a destroy record goes out once a
// texture marked for destruction has not been drawn for a whole frame.
// Ids count from 1 and are never reused.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "runtime/gpu/device/presentation/overlay_frame.h"

namespace qel::ui {

// One texture as the drawing side receives it: the overlay frame's own
// record, so a frame's changes travel without a copy. A record with no
// pixels and zero size destroys the texture of that id.
using TextureUpload = gpu::OverlayTexture;

class TextureRegistry {
public:
    TextureRegistry();
    // Unique in the process: tells holders of an id which registry made it.
    std::uint64_t serial() const { return serial_; }

    // Registers a texture; throws std::invalid_argument for a zero or
    // mismatched size.
    std::uint64_t create(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> rgba);
    // New pixels of the same size.
    void update(std::uint64_t id, std::vector<std::uint32_t> rgba);
    // Marks it for destruction; it goes once unused for a frame.
    void destroy(std::uint64_t id);
    // The texture is drawn in the frame being built.
    void mark_used(std::uint64_t id);

    // Ends a frame: the uploads and destroy records the drawing side needs.
    std::vector<TextureUpload> take_changes();
    // The drawing side lost its textures: every live one is sent again.
    void resend_all();

    bool contains(std::uint64_t id) const { return entries_.count(id) != 0; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint32_t width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        bool dirty = true;
        bool destroy = false;
        bool sent = false;  // the drawing side holds a copy
        std::uint64_t last_used = 0;  // frame number
    };
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t serial_ = 0;
    std::uint64_t next_id_ = 1;
    std::uint64_t frame_ = 1;
};

}  // namespace qel::ui
