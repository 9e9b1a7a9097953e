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
#include <memory>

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

// The texels a picture keeps, shared with the atlas builds that copy them
// into an atlas (on their worker): never changed once made.
using Texels = std::shared_ptr<const std::vector<std::uint32_t>>;

struct Picture {
    std::uint32_t width = 0, height = 0;
    Texels pixels;
    bool empty() const { return !pixels || pixels->empty(); }
};

Picture picture_of(BankPicture p) {
    return {p.width, p.height, std::make_shared<const std::vector<std::uint32_t>>(std::move(p.pixels))};
}

struct ArtRecord {
    bool tried = false;
    bool own_emblems_taken = false;
    bool read = false;
    std::string status = kInitialStatus;
    std::uint64_t revision = 1;  // counts the changes of the pictures and the lettering below
    Picture pictures[kArtCount];
    std::vector<std::uint8_t> mask;
    std::uint32_t mask_w = 0, mask_h = 0;
    int cell = 32;
    Glyph glyphs[128];
};

// A glyph of the title lettering: its coverage, rasterised from the mask.
struct LetteringGlyph {
    int code = 0;
    int w = 0, h = 0;
    float advance = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> alpha;
};

// What the theme writes into an atlas beside its fonts, made once for the
// art at one revision and the HD texture packs at one revision, and shared
// by the atlases built meanwhile.
struct AtlasArt {
    std::uint64_t art = 0, hd = 0;
    bool made = false;
    Texels logo;  // 8 × the logo's size
    Texels logo_of;  // the logo it was made of
    bool logo_smooth = false;
    Texels hud;
    std::uint32_t hud_w = 0, hud_h = 0;
    std::vector<LetteringGlyph> lettering;
};

// What the theme placed in one atlas: the one in use, or a build's under way.
struct Placement {
    ImFontAtlas* atlas = nullptr;
    std::uint32_t generation = 0;
    std::uint64_t art = 0, hd = 0;  // the revisions it was made of
    ImFont* title = nullptr;
    ImFont* gothic = nullptr;
    int rects[kArtCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int logo = -1;
    bool logo_smooth = false;
    int hud = -1;
    std::uint32_t hud_w = 0, hud_h = 0;
    bool title_scaled = false;     // the title is the embedded face, drawn kTitleGlyphScale larger
    bool title_lettering = false;  // the title is the game's lettering
};

ArtRecord& art() {
    // process-wide: the disk's menu art, read at the first call for the whole process: every screen draws the same pictures
    static ArtRecord* r = new ArtRecord();
    return *r;
}
// process-wide: the texels made of that art, and where each context's atlas holds them
AtlasArt g_art;
std::vector<Placement> g_placed;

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
            r.pictures[k] = picture_of(std::move(p));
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

// The title lettering's glyphs at size 32, rasterised from the mask.
std::vector<LetteringGlyph> lettering_glyphs() {
    const ArtRecord& r = art();
    std::vector<LetteringGlyph> out;
    const float e = 32.0f / float(r.cell);
    const float d = 1.0f;  // 1.86 rasterises at the baked size: density 1
    const float ed = e * d;
    const int n = ed < 1 ? 3 : 1;
    for (int code = 33; code < 128; ++code) {
        const Glyph& g = r.glyphs[code];
        if (!g.present || code == '_') continue;
        LetteringGlyph b;
        b.code = code;
        b.w = std::max(1, int(std::ceil(float(g.width) * ed)));
        b.h = std::max(1, int(std::ceil(float(r.cell) * ed)));
        b.advance = float(g.width + 1) * e;
        std::vector<std::uint8_t> alpha(std::size_t(b.w) * std::size_t(b.h));
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x) {
                float sum = 0;
                for (int sy = 0; sy < n; ++sy)
                    for (int sx = 0; sx < n; ++sx)
                        sum += sample(r, g, ((float(sx) + 0.5f) / float(n) + float(x)) / ed - 0.5f + float(g.x),
                                      ((float(sy) + 0.5f) / float(n) + float(y)) / ed - 0.5f + float(g.y));
                alpha[std::size_t(y) * std::size_t(b.w) + std::size_t(x)] =
                    std::uint8_t(std::clamp(std::lround(sum / float(n * n)), 0L, 255L));
            }
        b.alpha = std::make_shared<const std::vector<std::uint8_t>>(std::move(alpha));
        out.push_back(std::move(b));
    }
    return out;
}

// The lettering font of size 32 built from custom glyph rectangles, whose
// coverage goes into the texture in white.
ImFont* add_lettering(ImFontAtlas& atlas, std::vector<ui::RectFill>& fills) {
    const ArtRecord& r = art();
    static const ImWchar space_only[] = {0x20, 0x20, 0};
    ImFontConfig config;
    config.SizePixels = 32;
    config.GlyphRanges = space_only;
    std::snprintf(config.Name, sizeof config.Name, "Tolvane Ashkeep FONT32");
    ImFont* font = atlas.AddFontDefault(&config);
    if (font == nullptr) return nullptr;
    atlas.AddCustomRectFontGlyph(font, ' ', 1, 1, 9 * (32.0f / float(r.cell)));
    for (const LetteringGlyph& b : g_art.lettering) {
        const int rect = atlas.AddCustomRectFontGlyph(font, ImWchar(b.code), b.w, b.h, b.advance);
        fills.push_back({rect, [w = b.w, h = b.h, alpha = b.alpha](std::uint32_t* rgba, int width, int x, int y) {
                             for (int j = 0; j < h; ++j)
                                 for (int i = 0; i < w; ++i)
                                     rgba[std::size_t(y + j) * std::size_t(width) + std::size_t(x + i)] =
                                         ui::rgba(255, 255, 255, (*alpha)[std::size_t(j) * std::size_t(w) + std::size_t(i)]);
                         }});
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

// Writes a picture of `w` × `h` texels with a one-texel border that repeats
// its edge texels, at x, y of the texture.
ui::RectTexels padded(Texels src, std::uint32_t w, std::uint32_t h) {
    return [src = std::move(src), w, h](std::uint32_t* rgba, int width, int x0, int y0) {
        const int ow = int(w), oh = int(h);
        for (int y = -1; y <= oh; ++y)
            for (int x = -1; x <= ow; ++x) {
                const int sx = std::clamp(x, 0, ow - 1), sy = std::clamp(y, 0, oh - 1);
                rgba[std::size_t(y0 + 1 + y) * std::size_t(width) + std::size_t(x0 + 1 + x)] =
                    (*src)[std::size_t(sy) * w + std::size_t(sx)];
            }
    };
}

// The lettering's glyphs, made for the art's revision; the HD HUD font, made
// for the HD texture packs' revision; the 8× logo, made for the logo and
// the packs' revision.
void make_atlas_art(std::uint64_t hd_revision) {
    const ArtRecord& r = art();
    if (!g_art.made || g_art.art != r.revision) {
        g_art.lettering = game_lettering() && !r.mask.empty() ? lettering_glyphs() : std::vector<LetteringGlyph>{};
        g_art.art = r.revision;
    }
    const Picture& logo = r.pictures[0];
    const bool hd_due = !g_art.made || g_art.hd != hd_revision;
    const bool logo_due = hd_due || g_art.logo_of != logo.pixels;
    g_art.made = true;
    g_art.hd = hd_revision;
    std::vector<std::uint8_t> out;
    std::uint32_t scale = 0;
    if (hd_due) {
        g_art.hud.reset();
        g_art.hud_w = g_art.hud_h = 0;
        if (textures::replacement_key(kHudFontKey, kHudFontW, kHudFontH, out, true, &scale, nullptr) && scale >= 1) {
            g_art.hud_w = kHudFontW * scale;
            g_art.hud_h = kHudFontH * scale;
            g_art.hud =
                std::make_shared<const std::vector<std::uint32_t>>(packed(out, std::size_t(g_art.hud_w) * g_art.hud_h));
        }
    }
    if (!logo_due) return;
    g_art.logo_of = logo.pixels;
    g_art.logo_smooth = false;
    g_art.logo.reset();
    if (logo.empty()) return;
    const std::size_t big = std::size_t(8 * logo.width) * std::size_t(8 * logo.height);
    out.clear();
    scale = 0;
    if (textures::replacement(reinterpret_cast<const std::uint8_t*>(logo.pixels->data()), logo.width, logo.height, out,
                              true, &scale, std::string()) &&
        scale == 8 && out.size() >= 4 * big) {
        g_art.logo = std::make_shared<const std::vector<std::uint32_t>>(packed(out, big));
        g_art.logo_smooth = true;
    } else {
        std::vector<std::uint32_t> texels(big);
        const std::uint32_t w8 = 8 * logo.width;
        for (std::size_t i = 0; i < big; ++i) texels[i] = (*logo.pixels)[(i / w8 / 8) * logo.width + (i % w8) / 8];
        g_art.logo = std::make_shared<const std::vector<std::uint32_t>>(std::move(texels));
    }
}

// The title font: the game's lettering when asked for, else the embedded
// title face with the label face merged in for the characters it lacks.
void add_theme_fonts(ImFontAtlas& atlas, Placement& p, std::vector<ui::RectFill>& fills) {
    const ArtRecord& r = art();
    if (game_lettering() && !r.mask.empty()) p.title = add_lettering(atlas, fills);
    p.title_lettering = p.title != nullptr;
    if (p.title == nullptr) {
        p.title = add_embedded(atlas, ui::qel_font_title, ui::qel_font_title_size, kThemeFontPixels * kTitleGlyphScale,
                               "New Rocker", false);
        p.title_scaled = p.title != nullptr;
    }
    if (p.title != nullptr) {
        // Merging adds to the font added last, which the title font is here.
        add_embedded(atlas, ui::qel_font_label, ui::qel_font_label_size, kThemeFontPixels, "Cinzel", true);
    } else {
        p.title = add_embedded(atlas, ui::qel_font_label, ui::qel_font_label_size, kThemeFontPixels, "Cinzel", false);
    }
    p.gothic = add_embedded(atlas, ui::qel_font_gothic, ui::qel_font_gothic_size, kThemeFontPixels, "Grenze Gotisch",
                            false);
}

// Each build: the theme's fonts, its pictures and the HD pictures declared
// in the atlas being made, with what writes their texels.
void add_to_atlas(ImFontAtlas& atlas, std::vector<ui::RectFill>& fills) {
    const ArtRecord& r = art();
    make_atlas_art(textures::revision.load());
    Placement p;
    p.atlas = &atlas;
    p.generation = ui::fonts_generation();
    p.art = g_art.art;
    p.hd = g_art.hd;
    add_theme_fonts(atlas, p, fills);
    for (int k = 0; k < kArtCount; ++k) {
        const Picture& pic = r.pictures[k];
        if (pic.empty()) continue;
        p.rects[k] = atlas.AddCustomRectRegular(int(pic.width) + 2, int(pic.height) + 2);
        fills.push_back({p.rects[k], padded(pic.pixels, pic.width, pic.height)});
    }
    if (g_art.hud) {
        p.hud_w = g_art.hud_w;
        p.hud_h = g_art.hud_h;
        p.hud = atlas.AddCustomRectRegular(int(p.hud_w), int(p.hud_h));
        fills.push_back({p.hud, [hud = g_art.hud, w = p.hud_w, h = p.hud_h](std::uint32_t* rgba, int width, int x, int y) {
                             for (std::uint32_t j = 0; j < h; ++j)
                                 std::memcpy(&rgba[std::size_t(y + int(j)) * std::size_t(width) + std::size_t(x)],
                                             &(*hud)[std::size_t(j) * w], w * sizeof(std::uint32_t));
                         }});
    }
    if (g_art.logo) {
        const Picture& logo = r.pictures[0];
        p.logo_smooth = g_art.logo_smooth;
        p.logo = atlas.AddCustomRectRegular(8 * int(logo.width) + 2, 8 * int(logo.height) + 2);
        fills.push_back({p.logo, padded(g_art.logo, 8 * logo.width, 8 * logo.height)});
    }
    std::erase_if(g_placed, [&](const Placement& q) { return q.atlas == &atlas; });
    g_placed.push_back(p);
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

Placement* placement_of(const ImFontAtlas* atlas) {
    for (Placement& p : g_placed)
        if (p.atlas == atlas) return &p;
    return nullptr;
}

// Once the atlas is built: the title's line metrics.
void built_atlas(ImFontAtlas& atlas) {
    const Placement* p = placement_of(&atlas);
    if (p == nullptr || p->title == nullptr) return;
    if (p->title_scaled) {
        settle_title(p->title);
    } else if (p->title_lettering) {
        p->title->Ascent = std::ceil(0.8f * 32);
        p->title->Descent = std::floor(-0.2f * 32);
    }
}

void forget_atlas(ImFontAtlas* atlas) {
    std::erase_if(g_placed, [&](const Placement& q) { return q.atlas == atlas; });
}

// The theme's placement in the atlas in use, or null.
const Placement* current() {
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const Placement* p = placement_of(atlas);
    return p != nullptr && p->generation == ui::fonts_generation() && atlas->IsBuilt() ? p : nullptr;
}

// A rectangle of the theme's placement in the atlas in use (-1: none).
Image image_of_rect(int index, ImVec2 size, bool inset) {
    Image img;
    if (current() == nullptr || index < 0) return img;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(index);
    if (r == nullptr || !r->IsPacked()) return img;
    atlas->CalcCustomRectUV(r, &img.uv0, &img.uv1);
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
    if (!r.own_emblems_taken && r.pictures[7].empty()) {
        if (const std::vector<std::uint32_t>* own = drawn_emblems()) {
            r.own_emblems_taken = true;
            r.pictures[7] = {kEmblemAtlasSide, kEmblemAtlasSide, std::make_shared<const std::vector<std::uint32_t>>(*own)};
            ++r.revision;
        }
    }
    if (!r.tried) {
        r.tried = true;
        if (art_off()) {
            r.status = "Game art: off (QEL_MENU_ART=0); drawn theme";
        } else {
            read_disk(r, disk_path);
            ++r.revision;
        }
    }
    if (!ui::atlas_hook_set(kAtlasOwner)) ui::set_atlas_hook(kAtlasOwner, {add_to_atlas, built_atlas, forget_atlas});
    // A new atlas is asked for when neither the one in use nor a build's
    // under way holds the art and the HD pictures as they are now.
    const std::uint64_t hd = textures::revision.load();
    const bool held = std::any_of(g_placed.begin(), g_placed.end(), [&](const Placement& p) {
        return p.generation == ui::fonts_generation() && p.art == r.revision && p.hd == hd &&
               (p.atlas == ImGui::GetIO().Fonts || ui::atlas_build_running());
    });
    if (!held) ui::request_atlas_build();  // made between frames, or on the atlas worker
}

bool game_art_loaded() { return art().read; }
std::string art_status() { return art().status; }

Image image(Art a) {
    const int k = static_cast<int>(a);
    if (k < 0 || k >= kArtCount) return {};
    const Picture& pic = art().pictures[k];
    const Placement* p = current();
    return image_of_rect(p != nullptr ? p->rects[k] : -1, ImVec2(float(pic.width), float(pic.height)), true);
}

Image logo_8x(bool* smooth) {
    const Placement* p = current();
    if (smooth != nullptr) *smooth = p != nullptr && p->logo_smooth;
    const Picture& pic = art().pictures[0];
    return image_of_rect(p != nullptr ? p->logo : -1, ImVec2(float(pic.width), float(pic.height)), true);
}

Image hud_font_atlas() {
    const Placement* p = current();
    if (p == nullptr) return {};
    return image_of_rect(p->hud, ImVec2(float(p->hud_w), float(p->hud_h)), false);
}

ImFont* title_font() {
    const Placement* p = current();
    return p != nullptr && p->title != nullptr ? p->title : ui::font(ui::Font::Label);
}

ImFont* gothic_font() {
    const Placement* p = current();
    if (p != nullptr && p->gothic != nullptr) return p->gothic;
    return title_font();
}

bool gothic_face_loaded() {
    const Placement* p = current();
    return p != nullptr && p->gothic != nullptr;
}

void install_emblems(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> rgba) {
    if (std::size_t(width) * height != rgba.size()) return;
    ArtRecord& r = art();
    r.own_emblems_taken = true;
    r.pictures[7] = {width, height, std::make_shared<const std::vector<std::uint32_t>>(std::move(rgba))};
    ++r.revision;
}

const std::vector<std::uint32_t>& emblem_texels(std::uint32_t* width, std::uint32_t* height) {
    static const std::vector<std::uint32_t> none;
    const Picture& p = art().pictures[7];
    if (width != nullptr) *width = p.width;
    if (height != nullptr) *height = p.height;
    return p.pixels ? *p.pixels : none;
}

bool lettering_has(int code) {
    if (code == ' ') return true;
    if (code == '_' || code < 0 || code > 127) return false;
    return art().glyphs[code].present;
}

void reset_game_art() {
    const std::uint64_t revision = art().revision;
    art() = ArtRecord{};
    art().revision = revision + 1;  // nothing placed before stands for the art from now on
    g_art = AtlasArt{};
    g_placed.clear();
}

}  // namespace qel::menu_theme
