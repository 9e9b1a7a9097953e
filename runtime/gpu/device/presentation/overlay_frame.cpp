// Menu overlay record: its vertex bytes and the textures it draws with.
#include "runtime/gpu/device/presentation/overlay_frame.h"

#include <algorithm>
#include <cstring>

namespace qel::gpu {

void OverlayFrame::add_vertex(const OverlayVertex& v) {
    const std::size_t at = vertices.size();
    // The storage is a plain byte list, so it grows by one 20-byte record before the copy; data()
    // is taken only afterwards, because the resize may move the buffer.
    vertices.resize(at + sizeof v);
    std::memcpy(vertices.data() + at, &v, sizeof v);
}

OverlayVertex OverlayFrame::vertex(std::size_t index) const {
    OverlayVertex v;
    // Copied out rather than referred to in place, since the list holds bytes and not
    // OverlayVertex objects; index 2 reads bytes 40 to 59.
    std::memcpy(&v, vertices.data() + index * kVertexBytes, sizeof v);
    return v;
}

bool draws_with_any(const std::vector<OverlayCommand>& commands, const std::vector<std::uint64_t>& ids) {
    for (const OverlayCommand& c : commands)
        if (std::find(ids.begin(), ids.end(), c.texture_key) != ids.end()) return true;
    return false;
}

}  // namespace qel::gpu
