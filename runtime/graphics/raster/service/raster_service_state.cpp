// Voodoo2 raster service: construction, the drain, register reads and the
// device-side layout and option setters.
#include <mutex>
#include <stdexcept>
#include <string>

#include "runtime/graphics/raster/dither.h"
#include "runtime/graphics/raster/service/setup_validation.h"
#include "runtime/graphics/raster/service/voodoo_raster_impl.h"

namespace qel::graphics {
namespace {

using voodoo::voodoo_regs;

// Decides how read_register answers: none is refused, passive returns the stored value after a
// drain, and stats also folds the pixel counters in first.
enum class ReadKind : uint8_t { none = 0, passive = 1, stats = 2 };

// The registers the drawing engine answers; the clocked device answers the rest.
constexpr ReadKind read_kind(uint32_t index) {
    // Indices count 32-bit registers, not bytes: byte offset 0x14C is index 0x53, the first of the
    // stats group.
    if (index == 0x01) return ReadKind::passive;
    if (index >= 0x41 && index <= 0x47) return ReadKind::passive;
    if (index >= 0x50 && index <= 0x52) return ReadKind::passive;
    if (index >= 0x53 && index <= 0x57) return ReadKind::stats;
    if (index == 0x78 || index == 0x79 || index == 0x7B || index == 0x7C) return ReadKind::passive;
    if (index == 0x80 || (index >= 0x82 && index <= 0x85) || index == 0x87) return ReadKind::passive;
    if (index >= 0x91 && index <= 0x93) return ReadKind::passive;
    if (index == 0x96 || index == 0x97) return ReadKind::passive;
    if (index >= 0xB0 && index <= 0xB6) return ReadKind::passive;
    if (index >= 0xB8 && index <= 0xBC) return ReadKind::passive;
    if (index == 0xBE) return ReadKind::passive;
    return ReadKind::none;
}

// Supplies the name for the refusal message only. A register missing here is reported as invalid,
// so this list has no influence on which reads are accepted.
const char* read_name(uint32_t index) {
    switch (index) {
        case 0x00: return "status";
        case 0x7A: return "cmdfifoptr";
        case 0x7D: return "cmdfifodepth";
        case 0x7E: return "cmdfifoholes";
        case 0x81: return "vretrace";
        case 0x86: return "fbiinit2";
        case 0x90: return "hvretrace";
        default: return "invalid";
    }
}

// kAbsentBuffer is accepted as the marker for a buffer that does not exist. Callers that need a
// real buffer must test for it themselves.
bool offset_ok(uint32_t offset) { return offset < kFrameBufferBytes || offset == kAbsentBuffer; }

// process-wide: tables made once, then only read
std::once_flag dither_once;

}  // namespace

// Always throws, so code after a call can rely on the checked condition, and register_value needs
// no return in its default case.
void raster_refusal(const std::string& message) { throw std::runtime_error("Voodoo raster service: " + message); }

// The texture units, the framebuffer pointer and the dither tables are set up before the renderer,
// whose constructor takes pointers to the unit registers and may already draw its self-test. An
// exception from that test leaves this constructor too.
VoodooRaster::Impl::Impl()
    : tables(std::make_unique<voodoo::shared_tables>()),
      fb_memory(kFrameBufferBytes),
      tmu_memory{decltype(fb_memory)(kTextureMemoryBytes), decltype(fb_memory)(kTextureMemoryBytes)} {
    for (uint32_t u = 0; u < 2; ++u) {
        TextureUnitState& unit = tmu[u];
        unit.index = u;
        unit.memory = tmu_memory[u].data();
        unit.lookups = tables->texel;
    }
    fb.memory = fb_memory.data();
    std::call_once(dither_once, [] { voodoo::dither_helper::init_static(); });

    const RasterRendererSwitches& switches = raster_renderer_switches();
    {
        // The binding covers only the renderer's construction and ends with this block. If queue
        // is still empty afterwards, the renderer's own queue is adopted, so later option changes
        // have a queue to act on.
        raster_work::BindQueue bind(&queue);
        renderer = std::make_unique<RasterRenderer>(machine, tables->rgb565, fbi, &tmu[0].regs, &tmu[1].regs, switches,
                                                    [this] { mark_tables_changed(); });
    }
    if (!queue) queue = renderer->work_queue();
    renderer->tmu0_registers = &tmu[0].regs;
    renderer->tmu1_registers = &tmu[1].regs;
    renderer->fbi_registers = &fbi;
    // Starting values that hold until set_device_layout replaces the row length and the origin.
    renderer->rowpixels = 64;
    renderer->yorigin = 63;
    renderer->bilinear_mask = 0xFF;
    renderer->fogdelta_mask = 0xFC;
}

VoodooRaster::Impl::~Impl() {
    try {
        // Draining here, while the members still exist, matters because the flush callback writes
        // to the texture units. The null check covers an object without a renderer.
        if (renderer) drain();
    } catch (...) {
        // A drawing failure at teardown has nobody left to report to.
    }
}

SetupTarget VoodooRaster::Impl::target() {
    return SetupTarget{fbi, tmu[0], tmu[1], fb, *renderer, draw_count, forced_clip, setup_switches()};
}

// Marks everything derived from texture registers, palettes and NCC tables as stale in both units.
// The renderer calls it from drain() when the table_fix switch is on and work was pending.
void VoodooRaster::Impl::mark_tables_changed() {
    for (TextureUnitState& unit : tmu) {
        unit.texture_changed = true;
        unit.palette_changed = unit.palette_alpha_changed = true;
        unit.ncc0_changed = unit.ncc1_changed = true;
    }
}

// Moves the per-thread and framebuffer-write counts into the guest-visible registers. Each block
// is reset after it is added, so a second read doesn't count pixels twice. The caller must drain
// first, since workers may still be updating the blocks.
void VoodooRaster::Impl::fold_statistics() {
    auto fold = [this](voodoo::thread_stats_block& block) {
        fbi[voodoo_regs::fbiPixelsIn] += uint32_t(block.pixels_in);
        fbi[voodoo_regs::fbiPixelsOut] += uint32_t(block.pixels_out);
        fbi[voodoo_regs::fbiChromaFail] += uint32_t(block.chroma_fail);
        fbi[voodoo_regs::fbiZfuncFail] += uint32_t(block.zfunc_fail);
        fbi[voodoo_regs::fbiAfuncFail] += uint32_t(block.afunc_fail);
        block.reset();
    };
    for (voodoo::thread_stats_block& block : renderer->thread_stats) fold(block);
    fold(lfb_stats);
}

uint32_t VoodooRaster::Impl::read_register(uint16_t offset) {
    // Only multiples of four below 0x400 are accepted, so the index stays within 0 to 255. Refused
    // reads throw before the drain and change nothing.
    if (offset >= 0x400 || (offset & 3)) raster_refusal("invalid read register offset");
    const uint32_t index = offset / 4u;
    const ReadKind kind = read_kind(index);
    if (kind == ReadKind::none)
        raster_refusal(std::string("register read requires a clocked device or is invalid: ") + read_name(index));
    drain();
    if (kind == ReadKind::stats) fold_statistics();
    return fbi[index];
}

// Returns the stored value without draining or folding, so statistics registers can lag behind the
// drawing. read_register is the call that brings them up to date.
uint32_t VoodooRaster::Impl::register_value(uint32_t bank, uint8_t index) const {
    switch (bank) {
        case 0: return fbi[index];
        case 1: return tmu[0].regs[index];
        case 2: return tmu[1].regs[index];
        default: raster_refusal("invalid register bank");
    }
}

void VoodooRaster::Impl::set_device_register(uint8_t index, uint32_t value, bool recompute) {
    // Work already queued finishes under the old value before the register changes.
    drain();
    fbi[index] = value;
    // Without recompute the value is only stored. With it, just the five fbiInit registers listed
    // below trigger further effects.
    if (!recompute) return;
    switch (index) {
        case voodoo_regs::fbiInit1:
        case voodoo_regs::fbiInit2:
        case voodoo_regs::fbiInit3:
        case voodoo_regs::fbiInit5:
        case voodoo_regs::fbiInit6: init_register_effects(index); break;
        default: break;
    }
}

void VoodooRaster::Impl::set_device_layout(const DeviceLayout& layout) {
    // All checks come before the drain and the first store, so a refused layout leaves the current
    // one whole. The front and back indices must be checked here because they are used as array
    // subscripts further down.
    if (layout.row_pixels > 2048 || layout.lfb_stride_shift < 1 || layout.lfb_stride_shift > 11 ||
        layout.y_origin >= 2048 || layout.front_buffer >= 3 || layout.back_buffer >= 3)
        raster_refusal("invalid device layout metadata");
    for (uint32_t offset : layout.color_offsets)
        if (!offset_ok(offset)) raster_refusal("invalid device color-buffer offset");
    if (!offset_ok(layout.aux_offset)) raster_refusal("invalid device auxiliary-buffer offset");
    // A colour buffer may be absent only while neither index selects it. The auxiliary buffer may
    // be absent in any layout.
    if (layout.color_offsets[layout.front_buffer] == kAbsentBuffer ||
        layout.color_offsets[layout.back_buffer] == kAbsentBuffer)
        raster_refusal("selected device color buffer is absent");
    drain();
    for (int i = 0; i < 3; ++i) fb.color_offsets[i] = layout.color_offsets[i];
    fb.aux_offset = layout.aux_offset;
    fb.front = layout.front_buffer;
    fb.back = layout.back_buffer;
    fb.lfb_stride_shift = layout.lfb_stride_shift;
    if (renderer->rowpixels != int32_t(layout.row_pixels)) {
        renderer->wait("set_rowpixels");
        renderer->rowpixels = int32_t(layout.row_pixels);
    }
    if (renderer->yorigin != int32_t(layout.y_origin)) {
        renderer->wait("set_yorigin");
        renderer->yorigin = int32_t(layout.y_origin);
    }
}

// Rebuilds the layout from the live fields that set_device_layout writes, so the two must be
// extended together when a field is added.
VoodooRaster::DeviceLayout VoodooRaster::Impl::device_layout() const {
    DeviceLayout layout;
    layout.row_pixels = uint32_t(renderer->rowpixels);
    for (int i = 0; i < 3; ++i) layout.color_offsets[i] = fb.color_offsets[i];
    layout.aux_offset = fb.aux_offset;
    layout.front_buffer = uint8_t(fb.front);
    layout.back_buffer = uint8_t(fb.back);
    layout.lfb_stride_shift = fb.lfb_stride_shift;
    layout.y_origin = uint32_t(renderer->yorigin);
    return layout;
}

void VoodooRaster::Impl::set_render_options(uint32_t workers, uint32_t filter) {
    // Worker and filter settings change only after the queued work has finished with the old ones.
    drain();
    raster_work::set_options(queue, workers, filter);
}

void VoodooRaster::Impl::set_pixel_mode(PixelMode mode) {
    // The comparison relies on count_only being the last enumerator. A mode added after it would
    // be refused until this line changes.
    if (uint32_t(mode) > uint32_t(PixelMode::count_only)) raster_refusal("invalid pixel mode");
    drain();
    renderer->pixel_mode = mode;
}

}  // namespace qel::graphics
