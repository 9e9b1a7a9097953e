// Voodoo2 raster service: texture downloads through the texture window, each
// word stored where the unit's current texture registers place it.
#include <cstring>

#include "runtime/graphics/raster/renderer.h"
#include "runtime/graphics/raster/service/voodoo_raster_impl.h"

namespace qel::graphics {
namespace {

using R = voodoo::voodoo_regs;

}  // namespace

void VoodooRaster::Impl::write_texture(uint32_t offset, uint32_t data) {
    if (offset >= 0x800000 || (offset & 3)) raster_refusal("out-of-range texture-port write");
    if (offset >= 0x400000) return;  // units 2 and 3 do not exist
    const uint32_t level = (offset >> 17) & 0xF;
    if (level > 8) return;
    const uint32_t u = (offset >> 21) & 1;
    TextureUnitState& unit = tmu[u];

    // The addressing follows the unit's decode state, rebuilt (after queued
    // drawing is done with the old one) when its registers changed.
    SetupTarget t = target();
    const voodoo::rasterizer_texture& tex = setup.prepare_texture(t, u);

    const uint32_t sixteen = (unit.regs[R::textureMode] >> 11) & 1;
    const uint32_t shift = (!sixteen && (tmu[0].regs[R::textureMode] & 0x80000000u)) ? 2 : 1;
    const uint32_t x = ((offset >> 2) << shift) & 0xFE;
    const uint32_t row = (offset >> 9) & 0xFF;
    const uint32_t width = (uint32_t(tex.wmask) >> level) + 1;
    const uint32_t address = ((((row * width + x) << sixteen) & ~3u) + tex.lodoffset[level]) & tex.mask;
    if (tex.ram != unit.memory || uint64_t(address) + 4 > kTextureMemoryBytes)
        raster_refusal("texture download crosses the selected TMU allocation");
    if (!(fb.chip_mask & (2u << u))) return;

    const uint32_t tlod = unit.regs[R::tLOD];
    if (tlod & (1u << 27)) voodoo::voodoo_renderer::fatalerror("qel_voodoo_raster: Unsupported texture direct write");
    if (tlod & (1u << 25)) data = __builtin_bswap32(data);
    if (tlod & (1u << 26)) data = (data << 16) | (data >> 16);
    drain();
    std::memcpy(unit.memory + address, &data, 4);
}

}  // namespace qel::graphics
