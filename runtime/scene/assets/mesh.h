// Meshes decoded from the game's model data in guest RAM. The game stores a
// model part's geometry in one of three encodings behind a 32-byte header: a
// fixed-point vertex-and-triangle table, a packet stream with float vertex
// data, or a 16-bit command stream with fixed-point vertex data. Each decoder
// turns one header into flat vertex arrays and a triangle list; guest data is
// never trusted, so a damaged mesh decodes partially and says so in `status`.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/scene/guest_ram.h"

namespace qel::scene {

struct MeshTri {
    uint32_t vert0 = 0;
    uint32_t vert1 = 0;
    uint32_t vert2 = 0;
    uint32_t texture = 0;               // model set << 16 | texture index
    uint32_t texture2 = 0xFFFFFFFFu;    // second-layer texture id, all ones for none
    int32_t lightmap = -1;              // index into Mesh::lightmaps, -1 none
    uint8_t one_sided = 0;              // 0: the consumer draws both windings
    uint8_t keep_winding = 0;           // with one_sided: 1 = (vert0, vert1, vert2) faces front
    uint8_t layer_mode = 255;           // 255 none
    uint8_t layer_param = 0;
    uint8_t layer_flag = 0;
};

struct LightMapDesc {
    uint32_t model_set = 0;
    uint32_t record = 0;        // guest address of the 12-byte light-map record
    uint32_t texture_mode = 0;  // texel format in bits 8-11
    uint32_t lod = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t format = 0;
};

// Width, height and format of a light map from its LOD and texture-mode words.
void lightmap_size(LightMapDesc& desc);

namespace mesh_status {
constexpr uint32_t kEmptyHeader = 0x1;
constexpr uint32_t kBadHeader = 0x2;           // also compact vertices running past RAM
constexpr uint32_t kBadIndex = 0x4;
constexpr uint32_t kHeaderFlag4 = 0x8;
constexpr uint32_t kFloatTexturePair = 0x10;
constexpr uint32_t kIndexedTexturePair = 0x20;
constexpr uint32_t kBadStateWord = 0x40;
constexpr uint32_t kEmptySlot = 0x80;
constexpr uint32_t kNoEndMarker = 0x100;
constexpr uint32_t kStreamType13 = 0x200;       // types 13 and 15
constexpr uint32_t kStreamType14 = 0x400;       // types 14 and 15
}  // namespace mesh_status

struct Mesh {
    uint8_t encoding = 0;       // 0 fixed-point, 1 stream
    uint8_t stream_type = 255;  // 255 for fixed-point meshes
    uint8_t complete = 1;
    uint32_t status = 0;
    int32_t state_changes = 0;
    int32_t layer_changes = 0;
    uint32_t model_set = 0;
    uint32_t address = 0;
    uint32_t set_base = 0;      // the set's base word at decode time
    std::vector<float> positions;      // 3 per vertex
    std::vector<float> uvs;            // 2 per vertex
    std::vector<float> uv2;            // 2 per vertex, light-map coordinates
    std::vector<float> normals;        // 3 per vertex
    std::vector<int16_t> tags;         // one per vertex, -1 none
    std::vector<uint8_t> vertex_flags; // bit 1 has uv2, bit 0 has a normal
    std::vector<MeshTri> tris;
    std::vector<LightMapDesc> lightmaps;

    uint32_t vertex_count() const { return uint32_t(tags.size()); }
};

// The guest mesh header (offsets from its address).
namespace mesh_header {
constexpr uint32_t kSize = 32;
constexpr uint32_t kFlags = 0x04;
constexpr uint32_t kVertexCount = 0x08;     // fixed-point
constexpr uint32_t kVertexTable = 0x0C;     // fixed-point: from the set base; streams: vertex data from the header
constexpr uint32_t kTriangleCount = 0x10;   // fixed-point; streams: extra data from the header
constexpr uint32_t kTriangleTable = 0x14;   // fixed-point: from the set base; streams: commands from the header
constexpr uint32_t kNormalTable = 0x1C;     // fixed-point; streams: the stream type
constexpr uint32_t kStreamFlag = 0x08;      // bit 3 of the flags marks a stream mesh
}  // namespace mesh_header

// Decodes the mesh at a guest header into out. False when the header is not
// in RAM or names an unsupported stream type; a fixed-point mesh always
// counts as decoded.
bool decode_lod(const GuestRam& ram, uint32_t model_set, uint32_t address, Mesh& out);
void decode_c_path(const GuestRam& ram, uint32_t model_set, uint32_t address, Mesh& out);
void decode_float_stream(const GuestRam& ram, uint32_t model_set, uint32_t address, int stream_type, Mesh& out);
void decode_indexed_stream(const GuestRam& ram, uint32_t model_set, uint32_t address, int stream_type, Mesh& out);

// Appends one vertex to all six per-vertex arrays; absent inputs are zeros.
uint32_t add_vertex(Mesh& mesh, const float* pos3, const float* uv, const float* second_uv, int tag,
                    const float* normal);

// Empties the mesh and sets its header fields for a decode.
void start_mesh(const GuestRam& ram, uint32_t model_set, uint32_t address, uint8_t encoding, uint8_t stream_type,
                Mesh& mesh);

// The triangle assembler of the stream meshes: separate triangles, strips
// and fans by the state word's primitive kind (bits 3-5), fan bit 22,
// one-sided bit 23, winding bit 24 and no-alternation bit 25.
struct Strip {
    explicit Strip(Mesh& m) : mesh(m) {}

    void vertex(uint32_t index);
    void restart() {
        held = 0;
        parity = 0;
    }

    Mesh& mesh;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t held = 0;
    uint32_t parity = 0;
    uint32_t state = 0;
    uint32_t texture = 0xFFFFFFFFu;
    uint32_t texture2 = 0xFFFFFFFFu;
    uint8_t layer_mode = 255;
    uint8_t layer_param = 0;
    uint8_t layer_flag = 0;
    int32_t lightmap = -1;
};

}  // namespace qel::scene
