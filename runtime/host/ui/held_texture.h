// An interface texture whose pixels the interface keeps itself: made in the
// texture registry of the current interface context on first use (and again
// in another context's registry when drawn there), sent whole again after
// `touch`. For pictures that outlive any one context (the Hall's portraits,
// the select screen's plate). Main thread only, inside an interface frame.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace qel::ui {

struct HeldTexture {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // packed RGBA, red in the lowest byte
    std::uint64_t id = 0;               // in the registry of serial `registry`
    std::uint64_t registry = 0;
    bool touched = false;

    // Zero pixels of that size, unless it has pixels already.
    void make(int w, int h);
    // The whole texture goes out again at the next flush.
    void touch() { touched = true; }
    // Makes it in the current registry, or sends it again when touched.
    void flush();
    // Its id for drawing in the current context; null when not made there.
    ImTextureID drawable() const;
    // Forgets the pixels and the id.
    void clear() { *this = HeldTexture{}; }
};

}  // namespace qel::ui
