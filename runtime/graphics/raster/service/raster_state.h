// Plain state records of the Voodoo2 raster service: one texture unit, the
// frame-buffer layout and the saved clip of a forced-clip triangle.
#pragma once

#include <cstdint>

#include "runtime/graphics/raster/raster_types.h"
#include "runtime/graphics/raster/voodoo_regs.h"

namespace qel::graphics {

// Frame-buffer and texture memory sizes of the modelled board.
inline constexpr uint32_t kFrameBufferBytes = 0x200000;
inline constexpr uint32_t kTextureMemoryBytes = 0x400000;
inline constexpr uint32_t kAbsentBuffer = 0xFFFFFFFF;

// One texture unit (TMU0 or TMU1) with its registers, palettes and the flags
// that say which of its derived decode states must be rebuilt.
struct TextureUnitState {
    uint32_t index = 0;
    uint8_t* memory = nullptr;
    uint32_t memory_mask = kTextureMemoryBytes - 1;
    uint32_t base_mask = 0xFFFFF;  // texture base addresses count 8-byte units
    uint8_t base_shift = 3;
    voodoo::voodoo_regs regs;
    bool texture_changed = true;
    const voodoo::rgb_t* const* lookups = nullptr;  // the shared table of each texel format
    bool palette_changed = true;
    bool palette_alpha_changed = true;
    bool ncc0_changed = true;
    bool ncc1_changed = true;
    uint32_t palette[256] = {};        // 0xFF000000 | 24-bit colour
    uint32_t palette_alpha[256] = {};  // ARGB
};

// Where the colour and auxiliary buffers lie in frame-buffer memory.
struct FrameBufferState {
    uint8_t* memory = nullptr;
    uint32_t memory_mask = kFrameBufferBytes - 1;
    uint32_t chip_mask = 7;  // bit 0 FBI, bit 1 TMU0, bit 2 TMU1 present
    uint32_t color_offsets[3] = {0, 0x2000, kAbsentBuffer};
    uint32_t aux_offset = 0x4000;
    uint32_t front = 0;
    uint32_t back = 1;
    uint32_t lfb_stride_shift = 10;
};

// The registers a forced-clip triangle replaces, kept until it is enqueued.
struct ForcedClipSave {
    uint32_t fbz_mode = 0;
    uint32_t clip_left_right = 0;
    uint32_t clip_low_y_high_y = 0;
    bool active = false;
};

}  // namespace qel::graphics
