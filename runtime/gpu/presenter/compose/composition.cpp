// Arithmetic of the built-in composition and the ambient light.
#include "runtime/gpu/presenter/compose/composition.h"

#include <algorithm>
#include <cmath>

namespace qel::gpu {
namespace {

void put4(float* dst, float a, float b, float c, float d) {
    dst[0] = a;
    dst[1] = b;
    dst[2] = c;
    dst[3] = d;
}

}  // namespace

// A gamma of zero or less gives the neutral exponent 1; a gamma of 2.2 gives about 0.455.
float inverse_gamma(const PresentOptions& o) { return o.gamma > 0 ? 1.0f / o.gamma : 1.0f; }

// Each group is written only when its control departs from neutral; otherwise `c` keeps what it
// held, so callers pass a fresh record.
void shared_constants(const CompositionOutput& out, const PresentOptions& o, Constants& c) {
    // Nits are stored in units of 80, the scRGB value of 1.0: paper white 200 becomes 2.5 and a
    // peak of 1000 becomes 12.5. The floor of 1 nit keeps both values above zero.
    if (out.output != OutputFormat::sdr8)
        put4(c.hdr, 1, std::max(out.paper_white_nits, 1.0f) / 80, std::max(out.peak_nits, 1.0f) / 80,
             out.srgb_decode ? 1.0f : 0.0f);
    if (o.saturation != 1.0f || o.brightness != 0.0f || o.contrast != 1.0f)
        put4(c.adjust, o.contrast, o.brightness, o.saturation, 1);
    // The 3 by 3 matrix is read row by row (row 1, column 2 is element 5) into the first three
    // columns. The fourth column is left for other values: the 1 set here, and the opacity in
    // layer_constants.
    if (o.colour_assist) {
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) c.assist[row][col] = o.assist_matrix[std::size_t(row * 3 + col)];
        c.assist[0][3] = 1;
    }
}

// The steps build on each other: the arcade size and the layer's aspect decide the picture
// rectangle, which in turn places the layer and picks the filter.
CompositionLayout compose_layout(const GpuImage& p, std::uint32_t rw, std::uint32_t rh, std::uint32_t saw,
                                 std::uint32_t sah, const PresentOptions& o, bool sharpen_once) {
    CompositionLayout l;
    // Width and height fall back to the picture's size separately, each when its own argument is
    // 0.
    l.arcade_width = saw ? saw : p.width;
    l.arcade_height = sah ? sah : p.height;
    l.layer_with_aspect = p.layer && p.layer_aspect > 0.1f;
    l.picture = fit_picture(rw, rh, l.arcade_width, l.arcade_height, p.aspect, l.layer_with_aspect, o);
    const hud_layout::Rect pr{l.picture.x, l.picture.y, l.picture.width, l.picture.height};
    // A missing layer, or one without a size, takes the whole picture rectangle.
    if (!p.layer || p.layer_width == 0 || p.layer_height == 0)
        l.layer = pr;
    else
        l.layer = hud_layout::layer_rect(
            pr, {p.layer_width, p.layer_height, l.layer_with_aspect ? p.layer_aspect : 0.0f, p.aspect, p.layer_integer});
    l.crop = l.layer_with_aspect && p.crop_to_layer;
    l.filter = picture_filter(o, p.width, p.height, l.arcade_width, l.arcade_height, l.picture);
    // With `sharpen_once`, sharpening already in the picture is deducted: 0.8 asked and 0.5
    // applied leaves 0.3, and a surplus leaves 0 instead of a negative strength.
    l.sharpen = sharpen_once ? std::max(o.sharpness - p.applied_sharpening, 0.0f) : o.sharpness;
    return l;
}

Constants picture_constants(const GpuImage& p, const CompositionLayout& l, const CompositionOutput& out,
                            const PresentOptions& o) {
    Constants c;
    // The texture may be larger than the picture in it, so texel steps come from the texture: a
    // 640-wide picture in a 1024-wide texture steps by 1/1024. A texture size of 0 falls back to
    // the picture's.
    const std::uint32_t tw = p.texture_width ? p.texture_width : p.width;
    const std::uint32_t th = p.texture_height ? p.texture_height : p.height;
    put4(c.sizes, float(p.width), float(p.height), l.picture.width, l.picture.height);
    put4(c.effect, float(l.filter), inverse_gamma(o), o.scanlines, l.sharpen);
    put4(c.extra, float(l.arcade_height), 1.0f / float(tw), 1.0f / float(th), 0);
    shared_constants(out, o, c);
    return c;
}

// Needs a layer with non-zero width and height, since both are divided by for the texel steps.
Constants layer_constants(const GpuImage& p, const CompositionLayout& l, const CompositionOutput& out,
                          const PresentOptions& o) {
    Constants c;
    put4(c.uv_rect, p.logo_rect[0], p.logo_rect[1], p.logo_rect[2], p.logo_rect[3]);
    put4(c.sizes, float(p.layer_width), float(p.layer_height), l.layer.width, l.layer.height);
    put4(c.effect, float(p.layer_filter), inverse_gamma(o), o.scanlines, 0);
    put4(c.extra, float(l.arcade_height), 1.0f / float(p.layer_width), 1.0f / float(p.layer_height), 0);
    shared_constants(out, o, c);
    // The HUD opacity counts only while `hud_in_play` is set; otherwise the layer is fully opaque,
    // which is stored as 0 in the fourth column, beside the assist matrix.
    const float opacity = p.hud_in_play ? o.hud_opacity : 1.0f;
    c.assist[1][3] = opacity > 0.0f && opacity < 1.0f ? opacity : 0.0f;
    c.assist[2][3] = 0;
    return c;
}

float ambient_blend_weight(double dt) {
    // A grid left for more than half a second takes the new colours at
    // once; else it settles over about 0.15 s.
    if (dt > 0.5) return 1.0f;
    // Exponential decay makes the result independent of the frame rate: two steps of 0.05 s leave
    // as much of the old colour as one of 0.1 s. After 0.15 s the weight is about 0.63; a negative
    // `dt` counts as 0 and changes nothing.
    return 1.0f - float(std::exp(-std::max(dt, 0.0) / 0.15));
}

AmbientSource ambient_source(const GpuImage& p, const CompositionLayout& l) {
    AmbientSource s;
    // The limit lies 0.01 above 4:3, so rounding in a 4:3 aspect does not count as wide. Wide
    // pictures and layers with their own aspect light the bars from the layer, and only when the
    // picture is cropped to it; otherwise the source is returned unlit.
    if (l.layer_with_aspect || p.aspect > 1.3433334f) {
        if (!p.crop_to_layer || !p.layer || p.layer_width == 0 || p.layer_height == 0) return s;
        s.from_layer = true;
        s.width = p.layer_width;
        s.height = p.layer_height;
        s.inv_width = 1.0f / float(p.layer_width);
        s.inv_height = 1.0f / float(p.layer_height);
        s.rect = l.layer;
    } else {
        const std::uint32_t tw = p.texture_width ? p.texture_width : p.width;
        const std::uint32_t th = p.texture_height ? p.texture_height : p.height;
        s.width = p.width;
        s.height = p.height;
        // These are 0 only when both the texture and the picture give no size, which avoids an
        // infinite step.
        s.inv_width = tw ? 1.0f / float(tw) : 0.0f;
        s.inv_height = th ? 1.0f / float(th) : 0.0f;
        s.rect = {l.picture.x, l.picture.y, l.picture.width, l.picture.height};
    }
    s.lit = s.width >= 1 && s.height >= 1;
    return s;
}

// The source's edges are rounded outwards and held to the near and far sides of the target, so a
// pixel it covers only in part belongs to no bar. On 1920 by 1080, a full-height source from x 240
// to 1680 gives the bars 0 to 240 and 1680 to 1920.
std::vector<ScissorRect> ambient_bars(const hud_layout::Rect& r, std::uint32_t rw, std::uint32_t rh) {
    const auto x0 = static_cast<std::int32_t>(std::floor(std::max(r.x, 0.0f)));
    const auto y0 = static_cast<std::int32_t>(std::floor(std::max(r.y, 0.0f)));
    const auto x1 = static_cast<std::int32_t>(std::ceil(std::min(r.x + r.width, float(rw))));
    const auto y1 = static_cast<std::int32_t>(std::ceil(std::min(r.y + r.height, float(rh))));
    const auto w = std::int32_t(rw), h = std::int32_t(rh);
    std::vector<ScissorRect> bars;
    if (x0 == 0 && y0 == 0 && x1 == w && y1 == h) return bars;
    if (x0 > 0 && h > 0) bars.push_back({0, 0, x0, h});
    if (x1 < w && h > 0) bars.push_back({x1, 0, w, h});
    // The side bars take the full height, so the top and bottom bars span only the columns between
    // them and no pixel is lit twice.
    if (x0 < x1 && y0 > 0) bars.push_back({x0, 0, x1, y0});
    if (x0 < x1 && y1 < h) bars.push_back({x0, y1, x1, h});
    return bars;
}

Constants ambient_grid_constants(const AmbientSource& s, float weight) {
    Constants c;
    // The source area is given in texels, while the steps in `extra` turn texels into texture
    // coordinates.
    put4(c.uv_rect, 0, 0, float(s.width), float(s.height));
    put4(c.sizes, float(kAmbientGridWidth), float(kAmbientGridHeight), float(kAmbientGridWidth),
         float(kAmbientGridHeight));
    put4(c.effect, weight, 0, 0, 0);
    put4(c.extra, 0, s.inv_width, s.inv_height, 0);
    return c;
}

Constants ambient_draw_constants(const AmbientSource& s, std::uint32_t rw, std::uint32_t rh,
                                 const CompositionOutput& out, const PresentOptions& o) {
    Constants c;
    // Here the four values are the left, top, right and bottom edges on the target, not an origin
    // and a size.
    put4(c.uv_rect, s.rect.x, s.rect.y, s.rect.x + s.rect.width, s.rect.y + s.rect.height);
    put4(c.sizes, float(kAmbientGridWidth), float(kAmbientGridHeight), float(rw), float(rh));
    put4(c.effect, 0.9f, inverse_gamma(o), 0, 0);
    shared_constants(out, o, c);
    // Must follow shared_constants, which fills these rows when the colour assist is on; clearing
    // them keeps the assist out of the ambient pass.
    for (auto& row : c.assist)
        for (float& v : row) v = 0;
    return c;
}

}  // namespace qel::gpu
