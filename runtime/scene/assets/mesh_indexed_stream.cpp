// The 16-bit indexed stream: vertex commands name a position slot and a
// texture-coordinate slot and carry the coordinates inline; positions come
// from a separate vertex-data stream and normals or tags from an extra-data
// stream. Escape words (0xFFFF) carry state words, textures and the end.
#include <array>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/assets/model_sets.h"

namespace qel::scene {
namespace {

// Decodes a mesh from three guest RAM streams that advance together, each with its own cursor:
// commands at c_, vertex data at j_ and extra data at b_. run calls command until it stops, runs
// out of data or passes the window; command handles escapes and passes vertex words to vertex,
// which fills or reuses slots and feeds the strip. Because no stream stores positions for the
// others, each command must consume exactly its own bytes or all later vertices read the wrong
// data. Running out of data and passing the window both end in the no-end-marker fault.
constexpr uint32_t kWindow = 0x80000;

class IndexedStream {
public:
    IndexedStream(const GuestRam& ram, uint32_t model_set, int type, Mesh& mesh)
        : ram_(ram), model_set_(model_set), type_(type), family10_(type == 10 || type == 14), mesh_(mesh),
          strip_(mesh) {}

    void run(uint32_t commands, uint32_t vertices, uint32_t extra) {
        c_ = commands;
        j_ = vertices;
        b_ = extra;
        const uint64_t end = uint64_t{commands} + kWindow;
        if (end > 0xFFFFFFFFu) return fault(mesh_status::kNoEndMarker);
        while (GuestRam::valid(c_, 16)) {
            const Step step = command();
            if (step == Step::stop) return;
            if (step == Step::out_of_data) break;
            if (c_ >= end) break;
        }
        fault(mesh_status::kNoEndMarker);
    }

private:
    enum class Step { next, stop, out_of_data };

    void fault(uint32_t bit) {
        mesh_.complete = 0;
        mesh_.status |= bit;
    }

    Step command() {
        uint16_t cmd = ram_.u16(c_);
        if (cmd != 0xFFFF) {
            c_ += 2;
            return vertex(cmd);
        }
        const uint16_t word = ram_.u16(c_ + 2);
        switch (word >> 14) {
        case 3:
            mesh_.complete = 1;
            return Step::stop;
        case 2: {
            const uint32_t base = family10_ ? 0x2A003u : 0xA803u;
            // Rebuilds a full state word from 16 bits: bits 2 to 9 stay in place, bits 11 to 13
            // move up to 22 to 24, and the base supplies the rest. Outside family10_, word 0x8810
            // gives 0x10 | 0xA803 | 0x400000 = 0x40A813.
            strip_.state = (word & 0x3FCu) | base | ((uint32_t{word} << 11) & 0x1C00000u);
            if ((word & 0x38) != 0x10) strip_.restart();
            ++mesh_.state_changes;
            cmd = ram_.u16(c_ + 4);
            c_ += 6;
            // The word after a state word goes straight to vertex, without a test for another
            // escape.
            return vertex(cmd);
        }
        case 0:
            c_ += 4;
            if (!GuestRam::valid(j_, 2)) return Step::out_of_data;
            // Texture indexes lie in the vertex-data stream between the positions, so j_ must move
            // past them before the next position is read.
            strip_.texture = model_set_ << 16 | ram_.u16(j_);
            strip_.texture2 = 0xFFFFFFFFu;
            strip_.layer_mode = 255;
            small_normals_ = false;
            j_ += 2;
            return Step::next;
        default: {
            c_ += 4;
            if (!GuestRam::valid(j_, 6)) return Step::out_of_data;
            const uint16_t x = ram_.u16(j_);
            const uint32_t mode = (x >> 8) & 0x3F;
            strip_.texture = model_set_ << 16 | ram_.u16(j_ + 2);
            strip_.texture2 = model_set_ << 16 | ram_.u16(j_ + 4);
            strip_.layer_mode = uint8_t(mode);
            strip_.layer_param = uint8_t(x & 0xFF);
            // Two bits of the mode's table entry choose the normal size, which holds until the
            // next texture command. For x = 0x4512 the mode is 5, the parameter 0x12 and the entry
            // is at 0x1572EC + 24 * 5 = 0x157364.
            small_normals_ = (ram_.u8(model_sets::kLayerModeTable + model_sets::kLayerModeBytes * mode) & 3) != 0;
            strip_.layer_flag = small_normals_ ? 1 : 0;
            mesh_.status |= mesh_status::kIndexedTexturePair;
            ++mesh_.layer_changes;
            j_ += 6;
            return Step::next;
        }
        }
    }

    static bool in_ram(uint32_t a) { return a >= 0x80000000u && a <= 0x807FFFFFu; }

    Step vertex(uint16_t cmd) {
        const uint32_t pslot = cmd & 0x7F;
        // family10_ uses bit 9 as its normal-reuse flag, which leaves six bits for the coordinate
        // slot instead of seven. Command 0x0A85 names position slot 5 with reuse and inline
        // coordinates; its coordinate slot is 5, or 2 in family10_. Both slot numbers stay below
        // 128, the array size.
        const uint32_t tslot = family10_ ? uint32_t(cmd >> 10) : uint32_t(cmd >> 9);
        if (!(cmd & 0x80)) {
            if (!GuestRam::valid(j_, 6)) return Step::out_of_data;
            // Signed 8.8 fixed point: 384 becomes 1.5.
            positions_[pslot] = {ram_.i16(j_) / 256.0f, ram_.i16(j_ + 2) / 256.0f, ram_.i16(j_ + 4) / 256.0f};
            pos_filled_[pslot] = true;
            j_ += 6;
        }
        if (!(cmd & 0x100)) {
            uvs_[tslot] = {float(ram_.i16(c_)), float(ram_.i16(c_ + 2))};
            uv_filled_[tslot] = true;
            c_ += 4;
        }
        if (!pos_filled_[pslot] || !uv_filled_[tslot]) {
            fault(mesh_status::kEmptySlot);
            return Step::stop;
        }
        int tag = -1;
        const float* normal = nullptr;
        if (type_ == 11) {
            if (!in_ram(b_)) return Step::out_of_data;
            tag = ram_.u8(b_);
            b_ += 1;
        } else if (family10_ && (cmd & 0x200)) {
            if (!in_ram(b_)) return Step::out_of_data;
            const uint8_t slot = ram_.u8(b_);
            // A reused normal is passed on only while small_normals_ is set and its slot is
            // filled, but the slot byte is consumed either way to keep b_ in step.
            if (small_normals_ && normal_filled_[slot]) normal = normals_[slot].data();
            b_ += 1;
        } else if (family10_) {
            // An inline normal is a slot byte and three signed components, so 0xC0 reads as -64 /
            // 128 = -0.5. The five-byte form has one more byte, which is skipped unread.
            const uint32_t k = small_normals_ ? 4 : 5;
            if (!GuestRam::valid(b_, k)) return Step::out_of_data;
            const uint8_t slot = ram_.u8(b_);
            normals_[slot] = {int8_t(ram_.u8(b_ + 1)) / 128.0f, int8_t(ram_.u8(b_ + 2)) / 128.0f,
                              int8_t(ram_.u8(b_ + 3)) / 128.0f};
            normal_filled_[slot] = true;
            normal = normals_[slot].data();
            b_ += k;
        }
        const uint32_t index = add_vertex(mesh_, positions_[pslot].data(), uvs_[tslot].data(), nullptr, tag, normal);
        strip_.vertex(index);
        return Step::next;
    }

    const GuestRam& ram_;
    uint32_t model_set_;
    int type_;
    bool family10_;
    Mesh& mesh_;
    Strip strip_;
    uint32_t c_ = 0, j_ = 0, b_ = 0;
    bool small_normals_ = false;
    std::array<std::array<float, 3>, 128> positions_{};
    std::array<bool, 128> pos_filled_{};
    std::array<std::array<float, 2>, 128> uvs_{};
    std::array<bool, 128> uv_filled_{};
    std::array<std::array<float, 3>, 256> normals_{};
    std::array<bool, 256> normal_filled_{};
};

}  // namespace

void decode_indexed_stream(const GuestRam& ram, uint32_t model_set, uint32_t address, int stream_type, Mesh& mesh) {
    start_mesh(ram, model_set, address, 1, uint8_t(stream_type), mesh);
    if (!GuestRam::valid(address, mesh_header::kSize)) {
        mesh.complete = 0;
        mesh.status = mesh_status::kNoEndMarker;
        return;
    }
    // For this stream the header word at kTriangleCount is used as the offset of the extra data.
    // Like the other two, it is relative to the mesh address.
    IndexedStream(ram, model_set, stream_type, mesh)
        .run(address + ram.u32(address + mesh_header::kTriangleTable),
             address + ram.u32(address + mesh_header::kVertexTable),
             address + ram.u32(address + mesh_header::kTriangleCount));
}

}  // namespace qel::scene
