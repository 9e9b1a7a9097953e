// The mesh decoders' common steps: header set-up, vertex appending, the
// triangle assembler of the streams, and the choice of decoder by header.
#include "runtime/scene/assets/mesh.h"

#include "runtime/scene/assets/model_sets.h"

namespace qel::scene {

// The LOD word gives the longer side as 256 shifted right by bits 2-5, and bits 21-22 halve the
// shorter side that many times. A shift of 2 with an aspect of 1 gives 64 by 32 when bit 20 is set
// and 32 by 64 when it is clear. A shift above 8 leaves both sides 0.
void lightmap_size(LightMapDesc& desc) {
    const uint32_t k = (desc.lod >> 2) & 15;
    const uint32_t aspect = (desc.lod >> 21) & 3;
    const uint32_t big = 256u >> k;
    const uint32_t small = big >> aspect;
    const bool wide = (desc.lod >> 20) & 1;
    desc.width = uint16_t(wide ? big : small);
    desc.height = uint16_t(wide ? small : big);
    desc.format = uint8_t((desc.texture_mode >> 8) & 15);
}

// Every array is emptied so that a reused mesh keeps no vertices or triangles of its last decode.
// The set's base word is read once here, and decode_c_path takes its table addresses from that
// stored value.
void start_mesh(const GuestRam& ram, uint32_t model_set, uint32_t address, uint8_t encoding, uint8_t stream_type,
                Mesh& mesh) {
    mesh.positions.clear();
    mesh.uvs.clear();
    mesh.uv2.clear();
    mesh.normals.clear();
    mesh.tags.clear();
    mesh.vertex_flags.clear();
    mesh.tris.clear();
    mesh.lightmaps.clear();
    mesh.encoding = encoding;
    mesh.stream_type = stream_type;
    mesh.complete = 1;
    mesh.status = 0;
    mesh.state_changes = 0;
    mesh.layer_changes = 0;
    mesh.model_set = model_set;
    mesh.address = address;
    mesh.set_base = model_sets::base_word(ram, model_set);
}

uint32_t add_vertex(Mesh& mesh, const float* pos3, const float* uv, const float* second_uv, int tag,
                    const float* normal) {
    // The index is the tag count before the appends. All six arrays grow together, so one index
    // fits them all.
    const uint32_t index = mesh.vertex_count();
    for (int i = 0; i < 3; ++i) mesh.positions.push_back(pos3 ? pos3[i] : 0.0f);
    for (int i = 0; i < 2; ++i) mesh.uvs.push_back(uv ? uv[i] : 0.0f);
    for (int i = 0; i < 2; ++i) mesh.uv2.push_back(second_uv ? second_uv[i] : 0.0f);
    for (int i = 0; i < 3; ++i) mesh.normals.push_back(normal ? normal[i] : 0.0f);
    mesh.tags.push_back(int16_t(tag));
    // Absent inputs are stored as zeros, so these bits are what tells a missing normal or uv2 from
    // a real zero one.
    mesh.vertex_flags.push_back(uint8_t((second_uv ? 2 : 0) | (normal ? 1 : 0)));
    return index;
}

// The first two vertices after a restart only fill a and b; from the third on, a vertex completes
// a triangle with them.
void Strip::vertex(uint32_t index) {
    const uint32_t p = parity++;
    if (held < 2) {
        (held == 0 ? a : b) = index;
        ++held;
        return;
    }
    const uint32_t kind = state & 0x38;
    const bool fan = (state >> 22) & 1;
    const bool alternates = kind != 0 && !fan && !((state >> 25) & 1);
    MeshTri t;
    t.vert0 = a;
    t.vert1 = b;
    t.vert2 = index;
    t.texture = texture;
    t.texture2 = texture2;
    t.lightmap = lightmap;
    t.one_sided = uint8_t((state >> 23) & 1);
    // The parity counts from the restart, the two held vertices included: the third vertex has p =
    // 2 and keeps the state's winding, the fourth has p = 3 and flips it. Fans and separate
    // triangles take the state bit unchanged.
    t.keep_winding = uint8_t(((state >> 24) & 1) ^ (alternates ? (p & 1) : 0));
    t.layer_mode = layer_mode;
    t.layer_param = layer_param;
    t.layer_flag = layer_flag;
    mesh.tris.push_back(t);
    if (kind == 0) {
        held = 0;
        return;
    }
    // A fan keeps its first vertex in a, a strip slides on: vertices 0, 1, 2, 3 give (0,1,2) and
    // (0,2,3) as a fan, (0,1,2) and (1,2,3) as a strip.
    if (!fan) a = b;
    b = index;
}

bool decode_lod(const GuestRam& ram, uint32_t model_set, uint32_t address, Mesh& out) {
    if (!GuestRam::valid(address, mesh_header::kSize)) return false;
    // The flag decides the kind first: a fixed-point header keeps its normal
    // table offset where a stream header keeps its type.
    if (!(ram.u8(address + mesh_header::kFlags) & mesh_header::kStreamFlag)) {
        decode_c_path(ram, model_set, address, out);
        return true;
    }
    const uint32_t type = ram.u32(address + mesh_header::kNormalTable);
    switch (type) {
    case 9:
    case 10:
    case 11:
    case 14:
        decode_indexed_stream(ram, model_set, address, int(type), out);
        break;
    case 2:
    case 3:
    case 5:
    case 7:
    case 12:
    case 13:
    case 15:
        decode_float_stream(ram, model_set, address, int(type), out);
        break;
    default:
        // Neither failing return has called a decoder, so out still holds what the caller passed
        // in.
        return false;
    }
    // These bits are added after the decoder has run, because start_mesh zeroes the status. Type
    // 15 gets both.
    if (type == 13 || type == 15) out.status |= mesh_status::kStreamType13;
    if (type == 14 || type == 15) out.status |= mesh_status::kStreamType14;
    return true;
}

}  // namespace qel::scene
