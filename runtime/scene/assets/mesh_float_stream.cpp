// The float packet stream: four-byte packet heads (op, texture-coordinate
// slot, normal or second slot or tag, position slot) followed by vertex data
// in floats or 16-bit integers. Vertex parts fill slot tables that later
// vertices may reuse; every vertex goes to the triangle assembler.
#include <array>

#include "runtime/scene/assets/mesh.h"

namespace qel::scene {
namespace {

// Walks a float packet stream in guest RAM and turns it into mesh vertices and triangles.
// decode_float_stream starts the mesh, then run steps from packet to packet: packet reads the head
// and changes the strip's texture, ends the stream, or goes on to vertex, directly or through
// state. vertex fills or reuses slots, adds the vertex to the mesh and hands its index to the
// strip, so slots, texture and state carry over between packets. The end marker sets complete to
// 1, while fault clears it and records a status bit.
constexpr uint32_t kWindow = 0x80000;
constexpr uint32_t kMaxPacketBytes = 64;  // the largest packet is 44 bytes

// One slot for each value of a head byte, so a uint8_t index needs no range check. filled tells a
// slot that was written from one that still holds its initial zeros.
template <int N>
struct Slots {
    std::array<std::array<float, N>, 256> value{};
    std::array<bool, 256> filled{};
};

class FloatStream {
public:
    FloatStream(const GuestRam& ram, uint32_t model_set, int type, Mesh& mesh)
        : ram_(ram), model_set_(model_set), type_(type), mesh_(mesh), strip_(mesh) {}

    void run(uint32_t start) {
        const uint64_t end = uint64_t{start} + kWindow;
        // The end is formed in 64 bits. A start above 0xFFF7FFFF would put it past 32 bits, and p
        // could then wrap to a low address before reaching it.
        if (end > 0xFFFFFFFFu) return fault(mesh_status::kNoEndMarker);
        uint32_t p = start;
        // One check of 64 bytes covers the reads that packet, state and vertex make from p. The
        // 44-byte maximum is 12 state bytes + 12 position + 12 normal + 8 coordinates, or 24 + 12
        // + 4 + 4 with a light map.
        while (GuestRam::valid(p, kMaxPacketBytes)) {
            uint32_t next = 0;
            if (!packet(p, next)) return;
            p = next;
            if (p >= end) break;
        }
        fault(mesh_status::kNoEndMarker);
    }

private:
    void fault(uint32_t bit) {
        mesh_.complete = 0;
        mesh_.status |= bit;
    }
    bool normals() const { return type_ == 2 || type_ == 3 || type_ == 15; }
    bool lightmapped() const { return type_ == 7; }

    // One packet at p; false when the stream ends here (end marker or fault).
    bool packet(uint32_t p, uint32_t& next) {
        const uint8_t op = ram_.u8(p);
        const uint8_t m = ram_.u8(p + 1);
        const uint8_t o = ram_.u8(p + 2);
        const uint8_t h = ram_.u8(p + 3);
        // The top three bits choose the packet kind; lower bits tell vertex which parts to reuse.
        // An op of 0x30 gives kind 1, a state packet whose vertex reuses its position.
        switch (op >> 5) {
        case 0:
            return vertex(p + 4, op, m, o, h, next);
        case 5:
            strip_.texture = model_set_ << 16 | (uint32_t{m} | uint32_t{o} << 8 | uint32_t{h} << 16);
            strip_.texture2 = 0xFFFFFFFFu;
            strip_.layer_mode = 255;
            strip_.lightmap = -1;
            next = p + 4;
            return true;
        case 6:
            strip_.texture = model_set_ << 16 | ram_.u16(p + 6);
            strip_.texture2 = model_set_ << 16 | ram_.u16(p + 4);
            strip_.layer_mode = o;
            strip_.layer_param = m;
            strip_.lightmap = -1;
            mesh_.status |= mesh_status::kFloatTexturePair;
            ++mesh_.layer_changes;
            next = p + 8;
            return true;
        case 7:
            mesh_.complete = 1;
            return false;
        default:
            return state(p, op, m, o, h, next);
        }
    }

    bool state(uint32_t p, uint8_t op, uint8_t m, uint8_t o, uint8_t h, uint32_t& next) {
        const uint32_t s = ram_.u32(p + 8);
        if ((s & 7) != 3) {
            fault(mesh_status::kBadStateWord);
            return false;
        }
        uint32_t data = p + 12;
        if (lightmapped()) {
            LightMapDesc desc;
            desc.model_set = model_set_;
            desc.record = p + 12;
            desc.texture_mode = ram_.u32(p + 16);
            desc.lod = ram_.u32(p + 20);
            lightmap_size(desc);
            strip_.lightmap = find_lightmap(desc);
            strip_.texture2 = 0xFFFFFFFFu;
            strip_.layer_mode = 255;
            data = p + 24;
        }
        strip_.state = s;
        // The strip runs on across a state change only when bits 3 to 5 of the word are 0x10. The
        // restart comes before vertex so that this packet's own vertex falls after it.
        if ((s & 0x38) != 0x10) strip_.restart();
        ++mesh_.state_changes;
        return vertex(data, op, m, o, h, next);
    }

    int32_t find_lightmap(const LightMapDesc& desc) {
        auto& maps = mesh_.lightmaps;
        // Searches from the newest entry back. strip_.lightmap holds the returned index, so
        // entries are appended and never moved.
        for (size_t i = maps.size(); i-- > 0;) {
            const LightMapDesc& d = maps[i];
            if (d.model_set == desc.model_set && d.record == desc.record && d.texture_mode == desc.texture_mode &&
                d.lod == desc.lod)
                return int32_t(i);
        }
        maps.push_back(desc);
        return int32_t(maps.size() - 1);
    }

    bool vertex(uint32_t at, uint8_t op, uint8_t m, uint8_t o, uint8_t h, uint32_t& next) {
        // A set bit means reuse; a clear bit means the part follows inline, in the fixed order
        // position, second, texture coordinates. With op 0 a type 2 vertex takes 12 + 12 + 8 = 32
        // bytes and a type 7 vertex 12 + 4 + 4 = 20.
        if (!(op & 0x10)) {
            positions_.value[h] = {ram_.f32(at), ram_.f32(at + 4), ram_.f32(at + 8)};
            positions_.filled[h] = true;
            at += 12;
        }
        if (!(op & 0x08)) {
            if (normals()) {
                second_.value[o] = {ram_.f32(at), ram_.f32(at + 4), ram_.f32(at + 8)};
                second_.filled[o] = true;
                at += 12;
            } else if (lightmapped()) {
                second_.value[o] = {float(ram_.i16(at)), float(ram_.i16(at + 2)), 0.0f};
                second_.filled[o] = true;
                at += 4;
            }
        }
        if (!(op & 0x04)) {
            if (lightmapped()) {
                uvs_.value[m] = {float(ram_.i16(at)), float(ram_.i16(at + 2))};
                at += 4;
            } else {
                uvs_.value[m] = {ram_.f32(at), ram_.f32(at + 4)};
                at += 8;
            }
            uvs_.filled[m] = true;
        }
        if (!positions_.filled[h] || !uvs_.filled[m]) {
            fault(mesh_status::kEmptySlot);
            return false;
        }
        // Unlike position and coordinates, an unfilled second slot is no fault: the vertex goes on
        // with a null pointer.
        const float* second = second_.filled[o] ? second_.value[o].data() : nullptr;
        uint32_t index;
        if (normals())
            index = add_vertex(mesh_, positions_.value[h].data(), uvs_.value[m].data(), nullptr, -1, second);
        else if (lightmapped())
            index = add_vertex(mesh_, positions_.value[h].data(), uvs_.value[m].data(), second, -1, nullptr);
        else
            index = add_vertex(mesh_, positions_.value[h].data(), uvs_.value[m].data(), nullptr, o, nullptr);
        strip_.vertex(index);
        next = at;
        return true;
    }

    const GuestRam& ram_;
    uint32_t model_set_;
    int type_;
    Mesh& mesh_;
    Strip strip_;
    Slots<3> positions_;
    Slots<2> uvs_;
    Slots<3> second_;
};

}  // namespace

void decode_float_stream(const GuestRam& ram, uint32_t model_set, uint32_t address, int stream_type, Mesh& mesh) {
    start_mesh(ram, model_set, address, 1, uint8_t(stream_type), mesh);
    if (!GuestRam::valid(address, mesh_header::kSize)) {
        mesh.complete = 0;
        mesh.status = mesh_status::kNoEndMarker;
        return;
    }
    FloatStream(ram, model_set, stream_type, mesh).run(address + ram.u32(address + mesh_header::kTriangleTable));
}

}  // namespace qel::scene
