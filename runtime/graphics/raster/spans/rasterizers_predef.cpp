// Specialised Voodoo span rasterizers: frequent pipeline keys compiled with
// all seven words fixed, so that their mode tests fold away.
#include "runtime/graphics/raster/spans/rasterizer_impl.h"

namespace voodoo {

// Row order: generic, fbzColorPath, alphaMode, fogMode, fbzMode, textureMode0, textureMode1.
#define QEL_RASTER_ROW(g, cp, am, fog, fbz, t0, t1) \
    {&span_of<g, cp, fbz, am, fog, t0, t1>, rasterizer_params{g, cp, am, fog, fbz, t0, t1}}

extern const predef_raster_row s_predef_raster_table[] = {
    // Textured, fogged, blended scene geometry.
    QEL_RASTER_ROW(0x5, 0x00482435, 0x00045119, 0xC1, 0x000B0779, 0x00000ACF, 0xFFFFFFFF),
    QEL_RASTER_ROW(0xB, 0x00602439, 0x00045119, 0xC1, 0x000B0779, 0x00000009, 0x0000080F),
    QEL_RASTER_ROW(0xA, 0x00600C09, 0x00045119, 0x00, 0x000B0779, 0xFFFFFFFF, 0x000000DF),
    QEL_RASTER_ROW(0x3, 0x00602409, 0x00045119, 0xC1, 0x000B0779, 0x0A452A0F, 0x0E47200F),
    // Flat colour overlays.
    QEL_RASTER_ROW(0x0, 0x0102001A, 0x00045119, 0x01, 0x000A0321, 0xFFFFFFFF, 0xFFFFFFFF),
    // Gouraud-shaded, depth-tested geometry (with and without dithering).
    QEL_RASTER_ROW(0x0, 0x00000000, 0x00000000, 0x00, 0x00000631, 0xFFFFFFFF, 0xFFFFFFFF),
    QEL_RASTER_ROW(0x0, 0x00000000, 0x00000000, 0x00, 0x00000731, 0xFFFFFFFF, 0xFFFFFFFF),
    // Point-sampled texture passed through, depth-tested and dithered.
    QEL_RASTER_ROW(0x5, 0x00000001, 0x00000000, 0x00, 0x00000731, 0x00000A00, 0xFFFFFFFF),
    // Clamped iterated colours, depth-tested without dithering: Gouraud, and
    // a clamped point-sampled RGB 5:6:5 texture passed through.
    QEL_RASTER_ROW(0x0, 0x10000000, 0x00000000, 0x00, 0x00000631, 0xFFFFFFFF, 0xFFFFFFFF),
    QEL_RASTER_ROW(0x5, 0x10000005, 0x00000000, 0x00, 0x00000631, 0x00000AC0, 0xFFFFFFFF),
    {nullptr, rasterizer_params{0xFFFFFFFF, 0, 0, 0, 0, 0, 0}},
};

#undef QEL_RASTER_ROW

}  // namespace voodoo
