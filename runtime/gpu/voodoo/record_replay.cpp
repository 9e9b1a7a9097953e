// GPU Voodoo renderer: dispatch of the state records of the register stream
// to the replayed chip state.
#include "runtime/gpu/voodoo/record_replay.h"

namespace qel::gpu {

// Each record kind is checked for its least payload and its words are handed to one method of the
// state. Vertex packets and checkpoints pass their count on unchecked. True means the record was
// handed over, not that a value in the state differs.
bool apply_state_record(VoodooState& state, unsigned kind, const uint32_t* words, uint64_t count) {
    switch (kind) {
    case record_kind::register_write:
        if (count < 2) return false;
        // Words go in pairs and an odd last word is dropped: 5 words make two writes. A first word
        // of 0x1234 is split into 0x12 and 0x34.
        for (uint64_t i = 0; i + 1 < count; i += 2) state.write_register(words[i] >> 8, words[i] & 0xFF, words[i + 1]);
        return true;
    case record_kind::vertex_packet:
        state.vertex_packet(words, count);
        return true;
    case record_kind::texture_run:
        if (count < 2) return false;
        // The first word is the start address: with a count of 4, three words go to +0, +4 and +8.
        for (uint64_t i = 1; i < count; ++i) state.write_texture(words[0] + uint32_t(4 * (i - 1)), words[i]);
        return true;
    case record_kind::lfb_write:
        if (count < 3) return false;
        for (uint64_t i = 0; i + 2 < count; i += 3) state.write_lfb(words[i], words[i + 1], words[i + 2]);
        return true;
    case record_kind::swap:
        if (count < 1) return false;
        state.swap(words[0]);
        return true;
    case record_kind::layout:
        if (count < 13) return false;
        state.set_layout(words, count);
        return true;
    case record_kind::init_enable:
        if (count < 1) return false;
        state.set_init_enable(words[0]);
        return true;
    case record_kind::reset:
        state.reset();
        return true;
    case record_kind::checkpoint:
        state.restore_checkpoint(words, count);
        return true;
    default:
        return false;
    }
}

}  // namespace qel::gpu
