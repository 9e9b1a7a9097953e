// GPU Voodoo renderer: applies one record of the device's register stream
// (header kind | count << 8, then the payload) to the replayed chip state.
#pragma once

#include <cstdint>

#include "runtime/gpu/voodoo/voodoo_state.h"

namespace qel::gpu {

// Record kinds the device writes.
namespace record_kind {
enum : unsigned {
    register_write = 1, vertex_packet = 2, texture_run = 3, lfb_write = 4, swap = 5, frame_marker = 6,
    scanout = 7, layout = 8, dac_tables = 9, init_enable = 11, register_reads = 12, reset = 13,
    checkpoint = 14, frame_request = 128, stop = 129, rescale = 130,
};
}  // namespace record_kind

// Applies the state records (register writes, vertex packets, texture runs,
// frame-buffer writes, swaps, layouts, init enable, resets without the back
// end's reset, checkpoints). Records shorter than their least payload and
// kinds that belong to the renderer thread are left alone; returns whether
// the record changed the state.
bool apply_state_record(VoodooState& state, unsigned kind, const uint32_t* words, uint64_t count);

}  // namespace qel::gpu
