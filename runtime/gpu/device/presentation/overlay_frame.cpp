// Menu overlay record: its vertex bytes.
#include "runtime/gpu/device/presentation/overlay_frame.h"

#include <cstring>

namespace qel::gpu {

void OverlayFrame::add_vertex(const OverlayVertex& v) {
    const std::size_t at = vertices.size();
    vertices.resize(at + sizeof v);
    std::memcpy(vertices.data() + at, &v, sizeof v);
}

OverlayVertex OverlayFrame::vertex(std::size_t index) const {
    OverlayVertex v;
    std::memcpy(&v, vertices.data() + index * kVertexBytes, sizeof v);
    return v;
}

}  // namespace qel::gpu
