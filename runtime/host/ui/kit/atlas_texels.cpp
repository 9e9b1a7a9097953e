// The atlas texels made away from the interface thread: ImGui 1.86's own
// build steps (glyph lists, packing, rasterising, metrics), run over an
// order on any thread with the stb_truetype and stb_rect_pack library that
// ImGui's build calls (the system's, on the process's allocator), and
// placed back on the declared atlas through ImGui's own set-up and
// finishing steps.
#include "runtime/host/ui/kit/atlas_texels.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The system's stb libraries, which ImGui's build calls too.
#include <stb_rect_pack.h>
#include <stb_truetype.h>

// These steps are ImGui 1.86's own (its atlas build in imgui_draw.cpp, over
// entry points of imgui_internal.h that ImGui may change in any version): an
// ImGui of another version builds its atlas otherwise, so the build stops
// here until the steps are checked against that version's.
static_assert(IMGUI_VERSION_NUM == 18600,
              "atlas_texels.cpp repeats the atlas build of ImGui 1.86 (imgui_draw.cpp): compare its steps with "
              "this ImGui's, then change the version checked here");

namespace qel::ui {
namespace {

// ImGui's limit of the atlas's height while it packs.
constexpr int kPackHeight = 1024 * 32;

struct Source {
    stbtt_fontinfo info{};
    const ImWchar* ranges = nullptr;
    int highest = 0;
    std::vector<int> codepoints;  // ascending, those the font has and no earlier source of its font took
    std::vector<stbrp_rect> rects;
    std::vector<stbtt_packedchar> packed;
    stbtt_pack_range range{};
};

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// The width ImGui picks for glyphs of this many texels.
int width_for(int surface) {
    const int side = int(std::sqrt(float(surface))) + 1;
    return side >= 4096 * 0.7f ? 4096 : side >= 2048 * 0.7f ? 2048 : side >= 1024 * 0.7f ? 1024 : 512;
}

int upper_power_of_two(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Which codepoints each source gives its font (the first source of a font
// that has one wins), in ascending order, as ImGui lists them.
bool list_glyphs(const AtlasOrder& o, std::vector<Source>& sources) {
    const int fonts = o.font_of.empty() ? 0 : *std::max_element(o.font_of.begin(), o.font_of.end()) + 1;
    std::vector<int> highest(std::size_t(fonts), 0);
    for (std::size_t i = 0; i < o.sources.size(); ++i) {
        const ImFontConfig& cfg = o.sources[i];
        Source& s = sources[i];
        const auto* data = static_cast<const unsigned char*>(cfg.FontData);
        const int offset = stbtt_GetFontOffsetForIndex(data, cfg.FontNo);
        if (offset < 0 || !stbtt_InitFont(&s.info, data, offset)) return false;
        s.ranges = cfg.GlyphRanges;
        for (const ImWchar* r = s.ranges; r[0] && r[1]; r += 2) s.highest = std::max(s.highest, int(r[1]));
        int& h = highest[std::size_t(o.font_of[i])];
        h = std::max(h, s.highest);
    }
    std::vector<std::vector<bool>> taken(static_cast<std::size_t>(fonts));
    for (int f = 0; f < fonts; ++f) taken[std::size_t(f)].assign(std::size_t(highest[std::size_t(f)]) + 1, false);
    for (std::size_t i = 0; i < o.sources.size(); ++i) {
        Source& s = sources[i];
        std::vector<bool>& font_has = taken[std::size_t(o.font_of[i])];
        std::vector<bool> mine(std::size_t(s.highest) + 1, false);
        for (const ImWchar* r = s.ranges; r[0] && r[1]; r += 2)
            for (unsigned cp = r[0]; cp <= r[1]; ++cp) {
                if (font_has[cp] || !stbtt_FindGlyphIndex(&s.info, int(cp))) continue;
                font_has[cp] = mine[cp] = true;
            }
        for (std::size_t cp = 0; cp < mine.size(); ++cp)
            if (mine[cp]) s.codepoints.push_back(int(cp));
    }
    return true;
}

// Every glyph's rectangle, as large as its oversampled box with the padding.
int measure_glyphs(const AtlasOrder& o, std::vector<Source>& sources) {
    int surface = 0;
    for (std::size_t i = 0; i < o.sources.size(); ++i) {
        const ImFontConfig& cfg = o.sources[i];
        Source& s = sources[i];
        if (s.codepoints.empty()) continue;
        s.rects.assign(s.codepoints.size(), stbrp_rect{});
        s.packed.assign(s.codepoints.size(), stbtt_packedchar{});
        s.range.font_size = cfg.SizePixels;
        s.range.first_unicode_codepoint_in_range = 0;
        s.range.array_of_unicode_codepoints = s.codepoints.data();
        s.range.num_chars = int(s.codepoints.size());
        s.range.chardata_for_range = s.packed.data();
        s.range.h_oversample = static_cast<unsigned char>(cfg.OversampleH);
        s.range.v_oversample = static_cast<unsigned char>(cfg.OversampleV);
        const float scale = cfg.SizePixels > 0 ? stbtt_ScaleForPixelHeight(&s.info, cfg.SizePixels)
                                               : stbtt_ScaleForMappingEmToPixels(&s.info, -cfg.SizePixels);
        for (std::size_t g = 0; g < s.codepoints.size(); ++g) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            const int glyph = stbtt_FindGlyphIndex(&s.info, s.codepoints[g]);
            stbtt_GetGlyphBitmapBoxSubpixel(&s.info, glyph, scale * float(cfg.OversampleH), scale * float(cfg.OversampleV),
                                            0, 0, &x0, &y0, &x1, &y1);
            s.rects[g].w = stbrp_coord(x1 - x0 + o.padding + cfg.OversampleH - 1);
            s.rects[g].h = stbrp_coord(y1 - y0 + o.padding + cfg.OversampleV - 1);
            surface += s.rects[g].w * s.rects[g].h;
        }
    }
    return surface;
}

// Packs the custom rectangles (first, at the top left) and the glyphs into
// `width`; the height the packed rectangles reach.
int pack(const AtlasOrder& o, std::vector<Source>& sources, int width, stbtt_pack_context& spc,
         std::vector<std::array<int, 2>>& places) {
    int height = 0;
    stbtt_PackBegin(&spc, nullptr, width, kPackHeight, 0, o.padding, nullptr);
    auto* context = static_cast<stbrp_context*>(spc.pack_info);
    std::vector<stbrp_rect> rects(o.rects.size(), stbrp_rect{});
    for (std::size_t i = 0; i < rects.size(); ++i) {
        rects[i].w = stbrp_coord(o.rects[i][0]);
        rects[i].h = stbrp_coord(o.rects[i][1]);
    }
    if (!rects.empty()) stbrp_pack_rects(context, rects.data(), int(rects.size()));
    places.assign(o.rects.size(), {-1, -1});
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].was_packed) {
            places[i] = {rects[i].x, rects[i].y};
            height = std::max(height, rects[i].y + rects[i].h);
        }
    for (Source& s : sources) {
        if (s.codepoints.empty()) continue;
        stbrp_pack_rects(context, s.rects.data(), int(s.rects.size()));
        for (const stbrp_rect& r : s.rects)
            if (r.was_packed) height = std::max(height, r.y + r.h);
    }
    return height;
}

}  // namespace

AtlasOrder order_of(ImFontAtlas& atlas, std::vector<RectFill> fills) {
    if (atlas.ConfigData.Size == 0) atlas.AddFontDefault();
    ImFontAtlasBuildInit(&atlas);
    AtlasOrder o;
    for (const ImFontConfig& cfg : atlas.ConfigData) {
        o.sources.push_back(cfg);
        if (o.sources.back().GlyphRanges == nullptr) o.sources.back().GlyphRanges = atlas.GetGlyphRangesDefault();
        int index = 0;
        while (index < atlas.Fonts.Size && atlas.Fonts[index] != cfg.DstFont) ++index;
        o.font_of.push_back(index);
    }
    for (const ImFontAtlasCustomRect& r : atlas.CustomRects) o.rects.push_back({int(r.Width), int(r.Height)});
    o.fills = std::move(fills);
    o.desired_width = atlas.TexDesiredWidth;
    o.padding = atlas.TexGlyphPadding;
    o.flags = atlas.Flags;
    return o;
}

AtlasTexels make_atlas_texels(const AtlasOrder& o, const std::atomic<bool>* stop) {
    AtlasTexels t;
    std::vector<Source> sources(o.sources.size());
    if (!list_glyphs(o, sources) || stopped(stop)) return t;
    const int surface = measure_glyphs(o, sources);

    // ImGui takes the width from the glyphs alone; a custom rectangle wider
    // than that is left unpacked, so the atlas is packed again wide enough.
    int width = o.desired_width > 0 ? o.desired_width : width_for(surface);
    stbtt_pack_context spc{};
    int height = pack(o, sources, width, spc, t.rects);
    int widest = 0;
    for (std::size_t i = 0; i < o.rects.size(); ++i)
        if (t.rects[i][0] < 0) widest = std::max(widest, o.rects[i][0] + o.padding);
    if (widest > 0) {
        stbtt_PackEnd(&spc);
        width = std::max(width, 1);
        while (width < widest && width < 16384) width *= 2;
        spc = stbtt_pack_context{};
        height = pack(o, sources, width, spc, t.rects);
    }
    t.width = width;
    t.height = (o.flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? height + 1 : upper_power_of_two(height);
    t.alpha.assign(std::size_t(t.width) * std::size_t(t.height), 0);
    spc.pixels = t.alpha.data();
    spc.height = t.height;

    for (std::size_t i = 0; i < sources.size() && !stopped(stop); ++i) {
        Source& s = sources[i];
        const ImFontConfig& cfg = o.sources[i];
        if (s.codepoints.empty()) continue;
        stbtt_PackFontRangesRenderIntoRects(&spc, &s.info, &s.range, 1, s.rects.data());
        if (cfg.RasterizerMultiply != 1.0f) {
            unsigned char table[256];
            ImFontAtlasBuildMultiplyCalcLookupTable(table, cfg.RasterizerMultiply);
            for (const stbrp_rect& r : s.rects)
                if (r.was_packed) ImFontAtlasBuildMultiplyRectAlpha8(table, t.alpha.data(), r.x, r.y, r.w, r.h, t.width);
        }
    }
    stbtt_PackEnd(&spc);
    if (stopped(stop)) return t;

    // The glyphs' quads and advances, and the fonts' line metrics.
    t.sources.resize(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Source& s = sources[i];
        AtlasTexels::Source& out = t.sources[i];
        if (s.codepoints.empty()) continue;
        const float scale = stbtt_ScaleForPixelHeight(&s.info, o.sources[i].SizePixels);
        int ascent = 0, descent = 0, gap = 0;
        stbtt_GetFontVMetrics(&s.info, &ascent, &descent, &gap);
        out.used = true;
        out.ascent = ImFloor(float(ascent) * scale + (ascent > 0 ? +1 : -1));
        out.descent = ImFloor(float(descent) * scale + (descent > 0 ? +1 : -1));
        out.glyphs.reserve(s.codepoints.size());
        for (std::size_t g = 0; g < s.codepoints.size(); ++g) {
            stbtt_aligned_quad q{};
            float x = 0, y = 0;
            stbtt_GetPackedQuad(s.packed.data(), t.width, t.height, int(g), &x, &y, &q, 0);
            out.glyphs.push_back({ImWchar(s.codepoints[g]), q.x0, q.y0, q.x1, q.y1, q.s0, q.t0, q.s1, q.t1,
                                  s.packed[g].xadvance});
        }
    }

    // The texture in RGBA, white at the glyphs' coverage, with the pictures
    // of the rectangles written in.
    t.rgba.resize(t.alpha.size());
    for (std::size_t i = 0; i < t.alpha.size(); ++i) t.rgba[i] = IM_COL32(255, 255, 255, t.alpha[i]);
    for (const RectFill& f : o.fills) {
        if (stopped(stop)) return t;
        if (f.rect < 0 || std::size_t(f.rect) >= t.rects.size() || t.rects[std::size_t(f.rect)][0] < 0 || !f.write)
            continue;
        f.write(t.rgba.data(), t.width, t.rects[std::size_t(f.rect)][0], t.rects[std::size_t(f.rect)][1]);
    }
    t.ok = true;
    return t;
}

bool place_atlas_texels(ImFontAtlas& atlas, AtlasTexels& t) {
    if (!t.ok || std::size_t(atlas.ConfigData.Size) != t.sources.size() ||
        std::size_t(atlas.CustomRects.Size) != t.rects.size())
        return false;
    atlas.ClearTexData();
    atlas.TexID = ImTextureID{};
    atlas.TexWidth = t.width;
    atlas.TexHeight = t.height;
    atlas.TexUvScale = ImVec2(1.0f / float(t.width), 1.0f / float(t.height));
    atlas.TexUvWhitePixel = ImVec2(0.0f, 0.0f);
    for (int i = 0; i < atlas.CustomRects.Size; ++i) {
        const std::array<int, 2>& at = t.rects[std::size_t(i)];
        atlas.CustomRects[i].X = at[0] < 0 ? 0xFFFF : static_cast<unsigned short>(at[0]);
        atlas.CustomRects[i].Y = at[1] < 0 ? 0xFFFF : static_cast<unsigned short>(at[1]);
    }
    for (int i = 0; i < atlas.ConfigData.Size; ++i) {
        const AtlasTexels::Source& s = t.sources[std::size_t(i)];
        if (!s.used) continue;
        ImFontConfig& cfg = atlas.ConfigData[i];
        ImFont* font = cfg.DstFont;
        ImFontAtlasBuildSetupFont(&atlas, font, &cfg, s.ascent, s.descent);
        const float off_x = cfg.GlyphOffset.x, off_y = cfg.GlyphOffset.y + IM_ROUND(font->Ascent);
        for (const AtlasTexels::Glyph& g : s.glyphs)
            font->AddGlyph(&cfg, g.codepoint, g.x0 + off_x, g.y0 + off_y, g.x1 + off_x, g.y1 + off_y, g.u0, g.v0, g.u1,
                           g.v1, g.advance);
    }
    // ImGui's finishing step draws its own rectangles (the white texel, the
    // mouse cursors, the thick lines) into the coverage, registers the
    // rectangles that are glyphs and builds the look-up tables; its
    // rectangles then go into the RGBA texture as its conversion puts them.
    atlas.TexPixelsAlpha8 = t.alpha.data();
    ImFontAtlasBuildFinish(&atlas);
    atlas.TexPixelsAlpha8 = nullptr;
    for (const int id : {atlas.PackIdMouseCursors, atlas.PackIdLines}) {
        const ImFontAtlasCustomRect* r = id >= 0 ? atlas.GetCustomRectByIndex(id) : nullptr;
        if (r == nullptr || !r->IsPacked()) continue;
        for (int y = r->Y; y < r->Y + r->Height; ++y)
            for (int x = r->X; x < r->X + r->Width; ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(t.width) + std::size_t(x);
                t.rgba[at] = IM_COL32(255, 255, 255, t.alpha[at]);
            }
    }
    return true;
}

}  // namespace qel::ui
