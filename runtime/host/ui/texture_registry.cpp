// Interface texture registry: ids, pixels and the change marks.
#include "runtime/host/ui/texture_registry.h"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace qel::ui {

TextureRegistry::TextureRegistry() {
    // process-wide: serials unique among every registry of the process
    static std::atomic<std::uint64_t> next_serial{1};
    serial_ = next_serial.fetch_add(1);
}

std::uint64_t TextureRegistry::create(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> rgba) {
    // Widened before multiplying: with a 64-bit size_t, 65536 x 65536 stays 2^32 instead of
    // wrapping to 0 and matching an empty vector.
    if (width == 0 || height == 0 || rgba.size() != std::size_t(width) * height)
        throw std::invalid_argument("An interface texture needs width x height pixels.");
    const std::uint64_t id = next_id_++;
    // The new entry starts dirty and unsent, so the next take_changes() uploads it.
    Entry& e = entries_[id];
    e.width = width;
    e.height = height;
    e.pixels = std::move(rgba);
    e.last_used = frame_;
    return id;
}

void TextureRegistry::update(std::uint64_t id, std::vector<std::uint32_t> rgba) {
    auto it = entries_.find(id);
    // A texture marked for destruction stays in the map for a while but already counts as unknown
    // here.
    if (it == entries_.end() || it->second.destroy) throw std::invalid_argument("Unknown interface texture.");
    if (rgba.size() != it->second.pixels.size())
        throw std::invalid_argument("An interface texture update must keep its size.");
    it->second.pixels = std::move(rgba);
    it->second.dirty = true;
}

void TextureRegistry::destroy(std::uint64_t id) {
    auto it = entries_.find(id);
    if (it != entries_.end()) it->second.destroy = true;
}

void TextureRegistry::mark_used(std::uint64_t id) {
    auto it = entries_.find(id);
    if (it != entries_.end()) it->second.last_used = frame_;
}

std::vector<TextureUpload> TextureRegistry::take_changes() {
    std::vector<TextureUpload> out;
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& e = it->second;
        // Last used in frame 5, it survives the call ending frame 5 (5 < 5 fails) and goes in the
        // call ending frame 6.
        if (e.destroy && e.last_used < frame_) {
            // A texture that was never uploaded leaves without a destroy record.
            if (e.sent) out.push_back(TextureUpload{it->first, 0, 0, {}});
            it = entries_.erase(it);
            continue;
        }
        if (e.dirty && !e.destroy) {
            // The entry keeps its pixels, since resend_all() may need them again.
            out.push_back(TextureUpload{it->first, e.width, e.height, e.pixels});
            e.dirty = false;
            e.sent = true;
        }
        ++it;
    }
    ++frame_;
    return out;
}

void TextureRegistry::resend_all() {
    for (auto& [id, e] : entries_) {
        e.dirty = !e.destroy;
        // With sent cleared, a texture awaiting destruction is later erased silently.
        e.sent = false;
    }
}

}  // namespace qel::ui
