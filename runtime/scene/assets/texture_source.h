// TextureSource: the game's textures and light maps read from its own data
// files on the disk. A texture id (model set << 16 | texture index) names a
// texture record in guest RAM; the source finds where the record's texels lie
// in the set's textures.rom, follows the game's texture animation (a record
// repointed at another texture's texels maps to that texture's id), falls
// back to an identical texture of another set when a set's own file lacks
// the data, and decodes the texels to RGBA8 images.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "runtime/scene/assets/file_source.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"

namespace qel::scene {

// A copy of one 80-byte guest texture record.
struct TextureDesc {
    uint32_t id = 0;
    uint32_t record = 0;          // guest address of the record
    uint8_t flags0 = 0;
    uint8_t flags1 = 0;
    uint8_t format = 0;
    uint8_t flags3 = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t data_offset = 0;     // +0x08 as found in RAM
    uint32_t words[3] = {};       // +0x0C, +0x10, +0x14
    uint32_t content_word = 0;    // +0x1C without bit 0
    uint8_t content_bit = 0;      // bit 0 of +0x1C
    int16_t aux = 0;              // +0x1A
    uint32_t table[12] = {};      // +0x20, the NCC table of the YIQ formats
};

// Where a texture's texels lie.
struct TextureKey {
    std::string path;
    uint32_t offset = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t format = 0;
    std::array<uint32_t, 12> ncc = {};  // the record's table for formats 1 and 9, else zeros
    std::string player_dir;              // "players/..." for a player's set, else empty

    bool operator==(const TextureKey&) const = default;
};

struct Image {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> rgba;  // R, G, B, A per texel, rows in file order
};

class TextureSource {
public:
    // The file source is not owned; null makes every operation fail softly.
    explicit TextureSource(FileSource* files) : files_(files) {}

    // Texture-record data of one set's file: the texels' offset and the alias
    // half-word (0 marks a primary record).
    struct Original {
        uint32_t data_offset = 0;
        uint16_t alias = 0;
    };

    std::string model_dir(const GuestRam& ram, uint32_t set) const;
    std::vector<std::string> texture_names(const GuestRam& ram, uint32_t set) const;
    bool describe(const GuestRam& ram, uint32_t id, TextureDesc& desc) const;
    uint32_t frame_id(const GuestRam& ram, uint32_t id);
    int alias(const GuestRam& ram, const TextureDesc& desc);
    bool resolve(const GuestRam& ram, uint32_t id, TextureKey& key);
    bool read(const TextureKey& key, Image& image) const;
    bool load(const GuestRam& ram, uint32_t id, Image& image);

    static void describe_lightmap(LightMapDesc& desc) { lightmap_size(desc); }
    bool lightmap_file_offset(const GuestRam& ram, const LightMapDesc& desc, uint32_t& offset) const;
    bool read_lightmap(const std::string& set_dir, const LightMapDesc& desc, uint32_t offset, Image& image) const;
    bool load_lightmap(const GuestRam& ram, const LightMapDesc& desc, Image& image) const;

    // Forgets the indexed sets, the primary-record index and the alias table.
    void reset();

private:
    using AliasKey = std::tuple<uint32_t, uint8_t, uint8_t, uint16_t, uint16_t>;

    void index_model(const GuestRam& ram, uint32_t set);
    void build_aliases(const GuestRam& ram);
    // Whether a record's own set file holds its texels; `elsewhere` when the
    // file exists but lacks them or the record's size is out of range.
    enum class Placed { yes, no, elsewhere };
    Placed place(const GuestRam& ram, const TextureDesc& desc, TextureKey& key) const;
    bool read_texels(const std::string& path, uint32_t offset, uint16_t width, uint16_t height, uint32_t format,
                     const uint32_t* ncc, Image& image) const;

    FileSource* files_;
    std::unordered_map<uint32_t, std::vector<Original>> originals_;
    // Primary records by texel offset, each list in set order, then index order.
    std::unordered_map<uint32_t, std::vector<uint32_t>> primaries_;
    bool aliases_built_ = false;
    std::map<AliasKey, uint32_t> aliases_;
};

}  // namespace qel::scene
