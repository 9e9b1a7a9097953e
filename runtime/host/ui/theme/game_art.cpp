// The menu theme's game art: reading the disk once, the title lettering's
// glyphs, and the pictures and fonts in the font atlas.
#include "runtime/host/ui/theme/game_art.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>

#include "runtime/disk/fsys_disk.h"
#include "runtime/host/ui/theme/emblem_art.h"
#include "runtime/host/ui/kit/embedded_fonts.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/theme/picture_bank.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "runtime/host/ui/kit/ui_switches.h"

namespace qel::menu_theme {
namespace {

constexpr const char* kInitialStatus = "Game art: not loaded (no game disk image was named)";
constexpr int kAtlasOwner = 15104;  // the theme's hook among the atlas users
// The title face's glyphs are drawn this much larger than the font's size;
// its line ascent and descent stay those of the nominal size.
constexpr float kTitleGlyphScale = 1.24f;
constexpr float kThemeFontPixels = 32.0f;
// The HUD texture holding the game's HUD font, and its size.
constexpr const char* kHudFontKey = "a31e5e1ec700002b";
constexpr std::uint32_t kHudFontW = 128, kHudFontH = 64;

struct Glyph {
    int x = 0, y = 0, width = 0;
    bool present = false;
};

struct ArtRecord {
    bool tried = false;
    bool own_emblems_taken = false;
    bool read = false;
    std::string status = kInitialStatus;
    BankPicture pictures[kArtCount];
    std::vector<std::uint8_t> mask;
    std::uint32_t mask_w = 0, mask_h = 0;
    int cell = 32;
    Glyph glyphs[128];
};

struct LetteringBitmap {
    int code;
    int rect;
    int w, h;
    std::vector<std::uint8_t> alpha;
};

struct AtlasRecord {
    ImFontAtlas* atlas = nullptr;
    std::uint32_t generation = 0;
    bool placed = false;           // the theme's fonts are in this atlas and generation
    bool pictures_placed = false;  // and the art's pictures as they are now
    ImFont* title = nullptr;
    ImFont* gothic = nullptr;
    int rects[kArtCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int logo = -1;
    bool logo_smooth = false;
    std::vector<std::uint32_t> logo_texels;  // 8 × the logo's size
    int hud = -1;
    std::uint32_t hud_w = 0, hud_h = 0;
    std::vector<std::uint32_t> hud_texels;
    std::uint64_t hd_revision = 0;  // the HD texture packs' revision the two above were made at
    bool title_scaled = false;      // the title is the embedded face, drawn kTitleGlyphScale larger
    bool title_lettering = false;   // the title is the game's lettering
    std::vector<LetteringBitmap> lettering;
};

ArtRecord& art() {
    static ArtRecord* r = new ArtRecord();
    return *r;
}
AtlasRecord g_atlas;
bool g_hooked = false;

bool art_off() { return ui::ui_switches().menu_art_off; }

bool game_lettering() { return ui::ui_switches().game_lettering; }

std::int32_t i32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::int32_t(std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
                        (std::uint32_t(b[at + 3]) << 24));
}

// The title-lettering metrics: cell height, then {code, width, x, y} records.
void read_lettering_metrics(ArtRecord& r, const std::vector<std::uint8_t>& fnt) {
    r.cell = std::clamp(int(i32(fnt, 4)), 8, 64);
    for (Glyph& g : r.glyphs) g = {};
    const auto pw = std::int64_t(r.mask_w), ph = std::int64_t(r.mask_h);
    for (std::size_t at = 12; at + 16 <= fnt.size(); at += 16) {
        const std::int64_t code = i32(fnt, at), w = i32(fnt, at + 4), x = i32(fnt, at + 8), y = i32(fnt, at + 12);
        if (code < 33 || code > 127 || w < 1 || w > 64 || x < 0 || y < 0) continue;
        if (x + w > pw || y + r.cell > ph) continue;
        r.glyphs[code] = {int(x), int(y), int(w), true};
    }
    r.glyphs[35].present = false;  // "#" is never drawn from the lettering
}

void read_disk(ArtRecord& r, const std::string& disk_path) {
    std::error_code ec;
    if (disk_path.empty()) return;
    if (!std::filesystem::is_regular_file(disk_path, ec)) {
        r.status = "Game art: the disk image was not found; drawn theme";
        return;
    }
    try {
        FsysDisk disk(disk_path, 0);
        const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
        Bank statics, shop;
        statics.objects = disk.read_file("/static/objects.rom", 0, all);
        statics.textures = disk.read_file("/static/textures.rom", 0, all);
        shop.objects = disk.read_file("/shop/objects.rom", 0, all);
        shop.textures = disk.read_file("/shop/textures.rom", 0, all);
        const std::vector<std::uint8_t> fnt = disk.read_file("/fonts/font32.fnt", 0, all);
        bool any = false;
        auto take = [&](const Bank& bank, const char* name, int k) {
            BankPicture p;
            if (!bank.decode(name, p)) return;
            r.pictures[k] = std::move(p);
            any = true;
        };
        take(statics, "LOGO_B", 0);
        take(statics, "TEXTSCROLL", 1);
        take(statics, "RED_TEXTSCROLL", 2);
        take(shop, "S2_MID", 3);
        take(shop, "SHP_BORDER_TOP", 4);
        BankPicture font32;
        if (statics.decode("FONT32", font32, &r.mask) && fnt.size() > 27) {
            r.mask_w = font32.width;
            r.mask_h = font32.height;
            read_lettering_metrics(r, fnt);
        } else {
            r.mask.clear();
            r.mask_w = r.mask_h = 0;
        }
        r.read = any || !r.mask.empty();
        if (!r.read) {
            r.status = "Game art: not found in the disk image; drawn theme";
        } else {
            r.status = "Game art: logo, parchment scrolls, pewter frames and title lettering read from " +
                       std::filesystem::path(disk_path).filename().string() + " (in memory only)";
        }
    } catch (const std::exception& e) {
        r.status = std::string("Game art: could not read the disk image (") + e.what() + "); drawn theme";
        for (int k = 0; k < 7; ++k) r.pictures[k] = {};
        r.mask.clear();
        r.mask_w = r.mask_h = 0;
        r.read = false;
    }
}

// Bilinear sample of the lettering mask, clamped to the glyph's cell.
float sample(const ArtRecord& r, const Glyph& g, float sx, float sy) {
    sx = std::clamp(sx, float(g.x), float(g.x + g.width - 1));
    sy = std::clamp(sy, float(g.y), float(g.y + r.cell - 1));
    const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
    const int x1 = std::min(x0 + 1, g.x + g.width - 1), y1 = std::min(y0 + 1, g.y + r.cell - 1);
    const float fx = sx - float(x0), fy = sy - float(y0);
    auto at = [&](int x, int y) { return float(r.mask[std::size_t(y) * r.mask_w + std::size_t(x)]); };
    const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
    const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
    return top + (bottom - top) * fy;
}

// The lettering font of size 32 built from custom glyph rectangles.
ImFont* add_lettering(ImFontAtlas& atlas) {
    const ArtRecord& r = art();
    static const ImWchar space_only[] = {0x20, 0x20, 0};
    ImFontConfig config;
    config.SizePixels = 32;
    config.GlyphRanges = space_only;
    std::snprintf(config.Name, sizeof config.Name, "Tolvane Ashkeep FONT32");
    ImFont* font = atlas.AddFontDefault(&config);
    if (font == nullptr) return nullptr;
    const float e = 32.0f / float(r.cell);
    const float d = 1.0f;  // 1.86 rasterises at the baked size: density 1
    const float ed = e * d;
    const int n = ed < 1 ? 3 : 1;
    atlas.AddCustomRectFontGlyph(font, ' ', 1, 1, 9 * e);
    for (int code = 33; code < 128; ++code) {
        const Glyph& g = r.glyphs[code];
        if (!g.present || code == '_') continue;
        LetteringBitmap b;
        b.code = code;
        b.w = std::max(1, int(std::ceil(float(g.width) * ed)));
        b.h = std::max(1, int(std::ceil(float(r.cell) * ed)));
        b.alpha.resize(std::size_t(b.w) * std::size_t(b.h));
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x) {
                float sum = 0;
                for (int sy = 0; sy < n; ++sy)
                    for (int sx = 0; sx < n; ++sx)
                        sum += sample(r, g, ((float(sx) + 0.5f) / float(n) + float(x)) / ed - 0.5f + float(g.x),
                                      ((float(sy) + 0.5f) / float(n) + float(y)) / ed - 0.5f + float(g.y));
                b.alpha[std::size_t(y) * std::size_t(b.w) + std::size_t(x)] =
                    std::uint8_t(std::clamp(std::lround(sum / float(n * n)), 0L, 255L));
            }
        b.rect = atlas.AddCustomRectFontGlyph(font, ImWchar(code), b.w, b.h, float(g.width + 1) * e);
        g_atlas.lettering.push_back(std::move(b));
    }
    return font;
}

ImFont* add_embedded(ImFontAtlas& atlas, const unsigned char* data, std::uint32_t size, float pixels, const char* name,
                     bool merge) {
    if (data == nullptr || size == 0) return nullptr;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the faces stay in the program's read-only data
    config.MergeMode = merge;
    config.OversampleH = 2;
    config.OversampleV = 2;
    config.GlyphRanges = ui::face_glyph_ranges();
    std::snprintf(config.Name, sizeof config.Name, "%s", name);
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), int(size), pixels, &config);
}

// A picture of `w` × `h` texels in bytes R, G, B, A, as packed texels.
std::vector<std::uint32_t> packed(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::vector<std::uint32_t> out(count);
    for (std::size_t i = 0; i < count && 4 * i + 3 < bytes.size(); ++i)
        out[i] = ui::rgba(bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]);
    return out;
}

void copy_padded(ImFontAtlas& atlas, int rect_index, const std::uint32_t* src, std::uint32_t w, std::uint32_t h,
                 int magnify) {
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(rect_index);
    if (rect == nullptr || !rect->IsPacked()) return;
    const int tw = atlas.TexWidth;
    const int ow = int(w) * magnify, oh = int(h) * magnify;
    for (int y = -1; y <= oh; ++y)
        for (int x = -1; x <= ow; ++x) {
            const int sx = std::clamp(x, 0, ow - 1) / magnify, sy = std::clamp(y, 0, oh - 1) / magnify;
            atlas.TexPixelsRGBA32[std::size_t(rect->Y + 1 + y) * std::size_t(tw) + std::size_t(rect->X + 1 + x)] =
                src[std::size_t(sy) * w + std::size_t(sx)];
        }
}

// A rectangle the atlas no longer needs: ImGui 1.86 cannot take one out, so
// it shrinks to one texel until the atlas is cleared.
void retire_rect(ImFontAtlas& atlas, int& index) {
    if (index >= 0 && index < atlas.CustomRects.Size) {
        atlas.CustomRects[index].Width = 1;
        atlas.CustomRects[index].Height = 1;
    }
    index = -1;
}

// The HD HUD font and the 8× logo, made again whenever the HD texture packs
// change.
void place_hd(ImFontAtlas& atlas, std::uint64_t revision) {
    retire_rect(atlas, g_atlas.logo);
    retire_rect(atlas, g_atlas.hud);
    g_atlas.hd_revision = revision;
    g_atlas.hud_texels.clear();
    g_atlas.hud_w = g_atlas.hud_h = 0;
    std::vector<std::uint8_t> out;
    std::uint32_t scale = 0;
    if (textures::replacement_key(kHudFontKey, kHudFontW, kHudFontH, out, true, &scale, nullptr) && scale >= 1) {
        g_atlas.hud_w = kHudFontW * scale;
        g_atlas.hud_h = kHudFontH * scale;
        g_atlas.hud_texels = packed(out, std::size_t(g_atlas.hud_w) * g_atlas.hud_h);
        g_atlas.hud = atlas.AddCustomRectRegular(int(g_atlas.hud_w), int(g_atlas.hud_h));
    }
    const BankPicture& logo = art().pictures[0];
    g_atlas.logo_smooth = false;
    g_atlas.logo_texels.clear();
    if (logo.pixels.empty()) return;
    const std::size_t big = std::size_t(8 * logo.width) * std::size_t(8 * logo.height);
    out.clear();
    scale = 0;
    if (textures::replacement(reinterpret_cast<const std::uint8_t*>(logo.pixels.data()), logo.width, logo.height, out,
                              true, &scale, std::string()) &&
        scale == 8 && out.size() >= 4 * big) {
        g_atlas.logo_texels = packed(out, big);
        g_atlas.logo_smooth = true;
    } else {
        g_atlas.logo_texels.resize(big);
        const std::uint32_t w8 = 8 * logo.width;
        for (std::size_t i = 0; i < big; ++i)
            g_atlas.logo_texels[i] = logo.pixels[(i / w8 / 8) * logo.width + (i % w8) / 8];
    }
    g_atlas.logo = atlas.AddCustomRectRegular(8 * int(logo.width) + 2, 8 * int(logo.height) + 2);
}

// The title font: the game's lettering when asked for, else the embedded
// title face with the label face merged in for the characters it lacks.
void add_theme_fonts(ImFontAtlas& atlas) {
    const ArtRecord& r = art();
    if (game_lettering() && !r.mask.empty()) g_atlas.title = add_lettering(atlas);
    g_atlas.title_lettering = g_atlas.title != nullptr;
    if (g_atlas.title == nullptr) {
        g_atlas.title = add_embedded(atlas, ui::qel_font_title, ui::qel_font_title_size,
                                     kThemeFontPixels * kTitleGlyphScale, "New Rocker", false);
        g_atlas.title_scaled = g_atlas.title != nullptr;
    }
    if (g_atlas.title != nullptr) {
        // Merging adds to the font added last, which the title font is here.
        add_embedded(atlas, ui::qel_font_label, ui::qel_font_label_size, kThemeFontPixels, "Cinzel", true);
    } else {
        g_atlas.title = add_embedded(atlas, ui::qel_font_label, ui::qel_font_label_size, kThemeFontPixels, "Cinzel", false);
    }
    g_atlas.gothic = add_embedded(atlas, ui::qel_font_gothic, ui::qel_font_gothic_size, kThemeFontPixels, "Grenze Gotisch",
                                  false);
}

// Before each build: the theme's fonts and rectangles, once per atlas and
// font generation (they stay in the atlas until it is cleared), and the HD
// pictures whenever the texture packs change.
void add_to_atlas(ImFontAtlas& atlas) {
    bool hd_due = textures::revision.load() != g_atlas.hd_revision;
    if (!(g_atlas.placed && g_atlas.atlas == &atlas && g_atlas.generation == ui::fonts_generation())) {
        g_atlas = AtlasRecord{};
        g_atlas.atlas = &atlas;
        g_atlas.generation = ui::fonts_generation();
        g_atlas.placed = true;
        add_theme_fonts(atlas);
    }
    // The pictures again when the art changed since they were placed (the
    // disk read after the fonts, emblems installed).
    if (!g_atlas.pictures_placed) {
        g_atlas.pictures_placed = true;
        const ArtRecord& r = art();
        for (int k = 0; k < kArtCount; ++k) {
            retire_rect(atlas, g_atlas.rects[k]);
            const BankPicture& p = r.pictures[k];
            if (!p.pixels.empty()) g_atlas.rects[k] = atlas.AddCustomRectRegular(int(p.width) + 2, int(p.height) + 2);
        }
        hd_due = true;
    }
    if (hd_due) place_hd(atlas, textures::revision.load());
}

// The embedded title face, baked kTitleGlyphScale larger: its size and line
// metrics go back to the nominal size and every glyph (the merged label
// face's too) moves up so that the baseline sits at the nominal ascent.
void settle_title(ImFont* title) {
    const float ascent = title->Ascent, nominal = std::round(ascent / kTitleGlyphScale);
    const float lift = std::round(ascent) - nominal;
    for (ImFontGlyph& g : title->Glyphs) {
        g.Y0 -= lift;
        g.Y1 -= lift;
    }
    title->FontSize = kThemeFontPixels;
    title->Ascent = nominal;
    title->Descent = std::round(title->Descent / kTitleGlyphScale);
}

// After each build: the texels into the (re-packed) rectangles.
void fill_atlas(ImFontAtlas& atlas) {
    if (g_atlas.atlas != &atlas || atlas.TexPixelsRGBA32 == nullptr) return;
    const ArtRecord& r = art();
    for (int k = 0; k < kArtCount; ++k)
        if (g_atlas.rects[k] >= 0)
            copy_padded(atlas, g_atlas.rects[k], r.pictures[k].pixels.data(), r.pictures[k].width, r.pictures[k].height, 1);
    if (g_atlas.logo >= 0)
        copy_padded(atlas, g_atlas.logo, g_atlas.logo_texels.data(), 8 * r.pictures[0].width, 8 * r.pictures[0].height, 1);
    if (const ImFontAtlasCustomRect* rect = g_atlas.hud >= 0 ? atlas.GetCustomRectByIndex(g_atlas.hud) : nullptr;
        rect != nullptr && rect->IsPacked())
        for (std::uint32_t y = 0; y < g_atlas.hud_h; ++y)
            std::memcpy(&atlas.TexPixelsRGBA32[std::size_t(rect->Y + y) * std::size_t(atlas.TexWidth) + rect->X],
                        &g_atlas.hud_texels[std::size_t(y) * g_atlas.hud_w], g_atlas.hud_w * sizeof(std::uint32_t));
    for (const LetteringBitmap& b : g_atlas.lettering) {
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(b.rect);
        if (rect == nullptr || !rect->IsPacked()) continue;
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x)
                atlas.TexPixelsRGBA32[std::size_t(rect->Y + y) * std::size_t(atlas.TexWidth) + std::size_t(rect->X + x)] =
                    ui::rgba(255, 255, 255, b.alpha[std::size_t(y) * std::size_t(b.w) + std::size_t(x)]);
    }
    if (g_atlas.title != nullptr && g_atlas.title_scaled) {
        settle_title(g_atlas.title);
    } else if (g_atlas.title != nullptr && g_atlas.title_lettering) {
        g_atlas.title->Ascent = std::ceil(0.8f * 32);
        g_atlas.title->Descent = std::floor(-0.2f * 32);
    }
}

bool current() {
    return ImGui::GetCurrentContext() != nullptr && g_atlas.placed && g_atlas.atlas == ImGui::GetIO().Fonts &&
           g_atlas.generation == ui::fonts_generation() && ImGui::GetIO().Fonts->IsBuilt();
}

Image image_of_rect(int index, ImVec2 size, bool inset) {
    Image img;
    if (!current() || index < 0) return img;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(index);
    if (rect == nullptr || !rect->IsPacked()) return img;
    atlas->CalcCustomRectUV(rect, &img.uv0, &img.uv1);
    if (inset) {
        img.uv0 = ImVec2(img.uv0.x + atlas->TexUvScale.x, img.uv0.y + atlas->TexUvScale.y);
        img.uv1 = ImVec2(img.uv1.x - atlas->TexUvScale.x, img.uv1.y - atlas->TexUvScale.y);
    }
    img.texture = atlas->TexID;
    img.size = size;
    img.valid = true;
    return img;
}

}  // namespace

void ensure_loaded(const std::string& disk_path) {
    if (ImGui::GetCurrentContext() == nullptr) return;
    ArtRecord& r = art();
    // The program's own emblems, unless others were installed first: taken
    // once drawn (the drawing started at start may still be under way).
    if (!r.own_emblems_taken && r.pictures[7].pixels.empty()) {
        if (const std::vector<std::uint32_t>* own = drawn_emblems()) {
            r.own_emblems_taken = true;
            r.pictures[7] = {kEmblemAtlasSide, kEmblemAtlasSide, *own};
            g_atlas.pictures_placed = false;
        }
    }
    if (!r.tried) {
        r.tried = true;
        if (art_off()) {
            r.status = "Game art: off (QEL_MENU_ART=0); drawn theme";
        } else {
            read_disk(r, disk_path);
            g_atlas.pictures_placed = false;
            // The game's lettering replaces the title font: the fonts are
            // placed again (once; the earlier title font stays unused).
            if (game_lettering() && !r.mask.empty() && !g_atlas.title_lettering) g_atlas.placed = false;
        }
    }
    if (!g_hooked) {
        g_hooked = true;
        ui::set_atlas_hook(kAtlasOwner, {add_to_atlas, fill_atlas});
    }
    if (!(g_atlas.placed && g_atlas.atlas == ImGui::GetIO().Fonts && g_atlas.generation == ui::fonts_generation()) ||
        !g_atlas.pictures_placed || g_atlas.hd_revision != textures::revision.load())
        ui::request_atlas_build();  // done between frames, while the atlas is unlocked
}

bool game_art_loaded() { return art().read; }
std::string art_status() { return art().status; }

Image image(Art a) {
    const int k = static_cast<int>(a);
    if (k < 0 || k >= kArtCount) return {};
    const BankPicture& p = art().pictures[k];
    return image_of_rect(g_atlas.rects[k], ImVec2(float(p.width), float(p.height)), true);
}

Image logo_8x(bool* smooth) {
    if (smooth != nullptr) *smooth = g_atlas.logo_smooth;
    const BankPicture& p = art().pictures[0];
    return image_of_rect(g_atlas.logo, ImVec2(float(p.width), float(p.height)), true);
}

Image hud_font_atlas() { return image_of_rect(g_atlas.hud, ImVec2(float(g_atlas.hud_w), float(g_atlas.hud_h)), false); }

ImFont* title_font() { return current() && g_atlas.title != nullptr ? g_atlas.title : ui::font(ui::Font::Label); }

ImFont* gothic_font() {
    if (current() && g_atlas.gothic != nullptr) return g_atlas.gothic;
    return title_font();
}

bool gothic_face_loaded() { return current() && g_atlas.gothic != nullptr;
}

void install_emblems(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> rgba) {
    if (std::size_t(width) * height != rgba.size()) return;
    art().own_emblems_taken = true;
    art().pictures[7] = {width, height, std::move(rgba)};
    g_atlas.pictures_placed = false;
}

const std::vector<std::uint32_t>& emblem_texels(std::uint32_t* width, std::uint32_t* height) {
    const BankPicture& p = art().pictures[7];
    if (width != nullptr) *width = p.width;
    if (height != nullptr) *height = p.height;
    return p.pixels;
}

bool lettering_has(int code) {
    if (code == ' ') return true;
    if (code == '_' || code < 0 || code > 127) return false;
    return art().glyphs[code].present;
}

void reset_game_art() {
    art() = ArtRecord{};
    g_atlas = AtlasRecord{};
}

}  // namespace qel::menu_theme
