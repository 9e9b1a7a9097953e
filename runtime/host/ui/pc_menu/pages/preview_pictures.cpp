// The focused option's before and after pictures at the right end of the
// menu's help strip: read from the preview cache when the option, the room
// or the job's results change, placed side by side in one texture of the
// interface's registry, and drawn with their two labels.
#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/scene_source/previews/preview_cache.h"
#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/scene_source/previews/preview_job.h"
#include "runtime/settings/graphics_options.h"

namespace qel {

namespace {

// Turns the focused option's key into two drawn pictures and returns how much width they took, or
// 0 when none are drawn. What to show comes from the cache fields that preview_refresh keeps on
// the menu, so that call runs before they are read. The files are read and scaled only when the
// option, the shown height or the job's generation changes; other frames reuse the texture. The
// texture keeps one size, enough for two 640 x 360 pictures, and smaller ones fill only its top
// left part.
constexpr int kTextureWidth = 1280, kTextureHeight = 360;

int rnd(float v) { return int(std::lround(v)); }

// The cached 320 x 180 picture at the shown size: doubled, as it is, or
// box-filtered down.
previews::Image fit(const previews::Image& source, int width, int height) {
    // Exact doubling turns each source pixel into a 2 x 2 block with no blending: output pixel (5,
    // 3) copies source pixel (2, 1).
    if (height == 2 * source.height && width == 2 * source.width) {
        previews::Image out;
        out.width = width;
        out.height = height;
        out.pixels.resize(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    source.pixels[std::size_t(y / 2) * std::size_t(source.width) + std::size_t(x / 2)];
        return out;
    }
    if (height == source.height && width == source.width) return source;
    return previews::downscale(source, width, height);
}

}  // namespace

// The result includes a left margin of 16 * s. The message can be set even when the result is 0,
// as for a preview that is not ready.
float PcMenu::Impl::preview_images(ImDrawList* list, const ImRect& rect, float s, const std::string& key,
                                   std::string& message) {
    message.clear();
    if (key.empty() || find_graphics_option(key) == nullptr || tab != 1) return 0;
    preview_refresh();
    if (!previews_ready) return 0;
    const previews::JobService service = previews::job_service();
    // The service may have no status function; the job then counts as not running.
    const bool running = service.status && service.status().state == previews::Running;
    const previews::Preview p =
        previews::preview_for(key, previews_folder, previews_version, previews_manifest, running);
    message = p.message;
    if (p.state != previews::PreviewState::ready || textures == nullptr) return 0;

    const float label_h = ui::text_size("Off", ui::Font::Label, 12.5f).y;
    // With s = 1, a strip 240 high and a label 16 high, 240 - 12 - 16 - 22 leaves 190, which gives
    // h = 180.
    const int room = int(rect.GetHeight() - float(rnd(12 * s)) - label_h - float(rnd(22 * s)));
    int h = 0;
    // The steps at 360 and 180 let fit double or copy a 320 x 180 picture exactly. Below 180 any
    // height down to 36 is used, and under that nothing is drawn.
    if (room >= 360) h = 360;
    else if (room >= 180) h = 180;
    else if (room >= 36) h = room;
    else return 0;
    // Integer 16:9 width, rounded down: 360 gives 640, 180 gives 320 and 100 gives 177.
    const int w = h * 80 / 45;

    PreviewPictures& pics = preview_pictures;
    const std::string wanted = key + "|" + std::to_string(h) + "|" + std::to_string(previews_generation);
    if (wanted != pics.key) {
        // The key is stored before the files are read, so a failed read is not repeated every
        // frame. Clearing valid keeps the last option's pictures from showing under the new one.
        pics.key = wanted;
        pics.valid = false;
        previews::Image before, after;
        if (previews::read_png(p.before_file, before) && previews::read_png(p.after_file, after)) {
            const previews::Image a = fit(before, w, h), b = fit(after, w, h);
            std::vector<std::uint32_t> texels(std::size_t(kTextureWidth) * kTextureHeight, 0u);
            for (int y = 0; y < h; ++y) {
                // Rows are copied one at a time because a picture row is w texels and a texture
                // row is 1280. At w = 320 the first picture fills columns 0 to 319 and the second
                // 320 to 639.
                std::copy_n(a.pixels.begin() + std::ptrdiff_t(y) * w, w, texels.begin() + std::ptrdiff_t(y) * kTextureWidth);
                std::copy_n(b.pixels.begin() + std::ptrdiff_t(y) * w, w,
                            texels.begin() + std::ptrdiff_t(y) * kTextureWidth + w);
            }
            // Created once, then updated in place for each later option; this works because texels
            // has the same full size each time.
            if (pics.texture == 0) pics.texture = textures->create(kTextureWidth, kTextureHeight, std::move(texels));
            else textures->update(pics.texture, std::move(texels));
            pics.width = w;
            pics.height = h;
            pics.valid = true;
        }
    }
    if (pics.texture == 0 || !pics.valid) return 0;
    textures->mark_used(pics.texture);

    const ui::Palette& pal = ui::palette();
    const float gap = float(rnd(10 * s)), border = float(std::max(1, rnd(2 * s)));
    // With s = 1 and w = 320 the border is 2 and the gap 10, so the total is 2 * 324 + 10 = 658
    // and the function returns 674.
    const float total = 2 * (float(w) + 2 * border) + gap;
    const float x0 = float(rnd(rect.Max.x - total));
    const float label_y = float(rnd(rect.Min.y + float(rnd(12 * s))));
    const float band = float(rnd(float(rnd(4 * s)) + label_y + label_h));
    const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(pics.texture));
    for (int i = 0; i < 2; ++i) {
        const float x = x0 + float(i) * (float(w) + 2 * border + gap);
        ui_layout::text(list, "help", "preview_label" + std::to_string(i), ImVec2(x, label_y),
                        i == 0 ? p.before_label : p.after_label, ui::Font::Label, 12.5f,
                        i == 0 ? pal.text_dim : pal.accent, float(w));
        const ImVec2 a(x + border, band + border), b(a.x + float(w), a.y + float(h));
        // The dark frame is drawn first so that the lighter one stays on top where their strokes
        // meet.
        list->AddRect(ImVec2(a.x - 2 * border, a.y - 2 * border), ImVec2(b.x + 2 * border, b.y + 2 * border),
                      IM_COL32(0, 0, 0, 220), 0, 0, 2 * border);
        list->AddRect(ImVec2(a.x - border, a.y - border), ImVec2(b.x + border, b.y + border),
                      IM_COL32(0x96, 0x8E, 0xA0, 0xFF), 0, 0, border);
        // Only the filled part is sampled: at w = 320 and h = 180 the second picture spans 0.25 to
        // 0.5 across and 0 to 0.5 down.
        list->AddImage(id, a, b, ImVec2(float(i * w) / kTextureWidth, 0),
                       ImVec2(float((i + 1) * w) / kTextureWidth, float(h) / kTextureHeight));
        ui_layout::item("help", "preview_image" + std::to_string(i), ImRect(a, b), float(w), float(w));
    }
    return float(rnd(16 * s)) + total;
}

}  // namespace qel
