// The texels of a font atlas, made away from the interface thread. ImGui 1.86
// rasterises every font of an atlas on the thread that builds it, and its
// builder counts its allocations in the current context, so it cannot run
// beside the frames. Here the interface thread declares an atlas's fonts
// and custom rectangles as ImGui does (AddFont*, AddCustomRect*) and takes an
// order of them; the order is packed and rasterised on any thread, by the
// stb_truetype and stb_rect_pack library that ImGui's build calls and in
// ImGui's own steps, so glyphs and rectangles land texel for texel where
// ImGui's build puts them; the result is then placed on the declared atlas
// on the interface thread, which leaves it built as ImGui's build does.
#pragma once

#include <imgui.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace qel::ui {

// Writes a custom rectangle's texels into the atlas texture (RGBA, `width`
// texels a row) with its top left at x, y. Runs on the thread that makes
// the texels, so it may read only what nobody changes meanwhile.
using RectTexels = std::function<void(std::uint32_t* rgba, int width, int x, int y)>;

struct RectFill {
    int rect = -1;  // index into the atlas's custom rectangles
    RectTexels write;
};

// What the packing and the rasteriser read of a declared atlas.
struct AtlasOrder {
    std::vector<ImFontConfig> sources;  // the atlas's font sources (DstFont is not read)
    std::vector<int> font_of;           // the index of each source's font in the atlas
    std::vector<std::array<int, 2>> rects;  // width and height of each custom rectangle
    std::vector<RectFill> fills;
    int desired_width = 0;
    int padding = 1;
    ImFontAtlasFlags flags = 0;
};

// A packed and rasterised order.
struct AtlasTexels {
    struct Glyph {
        ImWchar codepoint = 0;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0, u0 = 0, v0 = 0, u1 = 0, v1 = 0, advance = 0;
    };
    struct Source {
        bool used = false;  // some of its glyphs are in the atlas
        float ascent = 0, descent = 0;
        std::vector<Glyph> glyphs;  // without the font's offsets
    };
    bool ok = false;
    int width = 0, height = 0;
    std::vector<unsigned char> alpha;  // the glyphs' coverage
    std::vector<std::uint32_t> rgba;   // the glyphs in white at their coverage, the rectangles' fills
    std::vector<Source> sources;
    std::vector<std::array<int, 2>> rects;  // x, y of each custom rectangle (-1 when it did not fit)
};

// The order of `atlas` (interface thread): its sources and rectangles, the
// rectangles ImGui keeps for itself registered first, and `fills`. The
// sources' font data must stay until the texels are made (it does while the
// atlas is not touched: the faces are program data or owned by the atlas).
AtlasOrder order_of(ImFontAtlas& atlas, std::vector<RectFill> fills);

// Packs and rasterises an order (any thread). `stop`, when set meanwhile,
// ends the work early with a result that is not ok. A custom rectangle wider
// than the width ImGui picks for the glyphs makes the atlas as wide as it
// needs.
AtlasTexels make_atlas_texels(const AtlasOrder& order, const std::atomic<bool>* stop = nullptr);

// Places texels made from the order of `atlas` on it (interface thread):
// its fonts get their glyphs and metrics, its rectangles their places, and
// ImGui's own rectangles their texels; the atlas is built, its texture size
// set and no texel data kept in it. False when the texels are not ok.
bool place_atlas_texels(ImFontAtlas& atlas, AtlasTexels& texels);

}  // namespace qel::ui
